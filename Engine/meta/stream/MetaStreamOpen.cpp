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
