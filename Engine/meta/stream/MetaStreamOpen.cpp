// Opening and closing a meta stream through the file system: reading finds the bare name through
// the search list; writing builds the body in memory and writes the file when the stream closes.
#include "meta/stream/MetaStream.h"

#include "core/console/ConsoleBase.h"
#include "resources/FileMemory.h"
#include "resources/FileSysBase.h"
#include "resources/FileSys_Directory.h"

namespace {
// A write path names its folder: a drive letter or a network path, or here an absolute path
// (which the engine writes with a leading backslash).
bool IsQualifiedPath(const String& path)
{
    if (path.size() >= 2 && (path[1] == ':' || path[1] == '\\'))
        return true;
    return !path.empty() && (path[0] == '\\' || path[0] == '/');
}
} // namespace

bool MetaStream::Open(const String& path, MetaStreamMode mode, int32_t startOffset)
{
    mVersions.clear();
    mChangedLayoutDepth = 0;
    mbChangedLayoutTooDeep = false;
    mMode = mode;
    mName = path.FileName();
    FileSysBase* fs = FileSysBase::Get();
    if (!fs)
        return false;

    if (mode == eMetaStream_Read) {
        mpFile = fs->OpenFile(mName, FileInterface::kModeRead, 1);
        if (!mpFile) {
            ConsoleOut(0) << "MetaStream::Open: Unable to open \"" << mName << "\".\n";
            return false;
        }
        mPath = fs->GetWorkingDirectoryPath() + mName;
        bool unknownMagic = false;
        if (!ReadHeader(startOffset, &unknownMagic)) {
            // Not a meta stream: the stream is closed; a bad table leaves the file open until Close.
            if (unknownMagic)
                Close();
            return false;
        }
        return true;
    }

    if (!fs->SetWorkingDirectory(path.FilePath()))
        return false;
    mPath = fs->GetWorkingDirectoryPath() + mName;
    mbBlocked = true;
    mBlockSize = 256;
    mCipherPeriod = 8;
    mPlainPeriod = 24;
    if (!IsQualifiedPath(mPath)) {
        ConsoleOut(0) << "MetaStreams open for write should have a qualified path name! Saving to home directory.\n";
        fs->SetWorkingDirectory(2);
    }
    String folder = mPath.FilePath();
    folder.ForwardSlashesToBackslashes();
    if (!fs->SetWorkingDirectory(folder)) {
        ConsoleOut(0) << "MetaStream::Open: Unable to find directory \"" << folder << "\"\n";
        fs->SetWorkingDirectory(2);
    }
    mTargetFolder = fs->GetWorkingDirectoryPath();
    mName = mName.FileName();
    mpFile = new FileMemory;
    return true;
}

bool MetaStream::Close()
{
    if (!mpFile)
        return true;
    if (IsReading()) {
        FileInterface* file = mpFile;
        mpFile = nullptr;
        FileSysBase::CloseFile(file);
        return true;
    }
    FileSysBase* fs = FileSysBase::Get();

    FileInterface* body = mpFile;
    int32_t bodyLength = body->GetPosition();
    body->Seek(0, 0);
    mpFile = nullptr;
    Ptr<FileSys_Directory> dir = fs ? fs->FindDirectory(mTargetFolder) : Ptr<FileSys_Directory>();
    if (!dir || dir->IsDisabled()) {
        delete body;
        return false;
    }
    fs->SetWorkingDirectory(dir);
    FileInterface* target = dir->OpenFile(mName, FileInterface::kModeWrite);
    if (!target) {
        ConsoleOut(0, "FileSystem") << "MetaStream::Close: Unable to open for writing \"" << mName << "\".\n";
        delete body;
        return false;
    }
    WriteHeaderAndBody(target, body, bodyLength);
    delete body;
    return fs->CloseFile(target);
}
