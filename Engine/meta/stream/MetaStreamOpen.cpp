#include "meta/stream/MetaStream.h"

#include "resources/FileInterface.h"

bool MetaStream::Close()
{
    if (!mpFile)
        return true;
    FileInterface* file = mpFile;
    mpFile = nullptr;
    file->Close();
    delete file;
    return IsReading();
}

bool MetaStream::Open(const String& path, MetaStreamMode mode, int32_t)
{
    mVersions.clear();
    mMode = mode;
    mName = path.FileName();
    return false;
}
