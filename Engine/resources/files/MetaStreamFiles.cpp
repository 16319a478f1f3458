// The file layer's side of meta streams (the table of meta/stream/MetaStreamFiles.h): the open
// file's operations, and opening and closing a meta stream through the file system: reading finds
// the bare name through the search list; writing builds the body in memory and writes the file
// when the stream closes.
#include "resources/files/MetaStreamFiles.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "meta/stream/MetaStreamFiles.h"
#include "resources/files/FileInterface.h"
#include "resources/files/FileInterface_MemBuffer.h"
#include "resources/files/FileReplacement.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/FileSys_Directory.h"
#include "resources/files/MetaStreamMemory.h"

namespace {
// A write path names its folder: a drive letter or a network path, or here an absolute path
// (which the engine writes with a leading backslash).
bool IsQualifiedPath(const String& path)
{
    if (path.size() >= 2 && (path[1] == ':' || path[1] == '\\'))
        return true;
    return !path.empty() && (path[0] == '\\' || path[0] == '/');
}

bool OpenStream(MetaStream& s, const String& path, MetaStreamMode mode, int32_t startOffset)
{
    FileSysBase* fs = FileSysBase::Get();
    if (!fs)
        return false;

    if (mode == eMetaStream_Read) {
        s.mpFile = fs->OpenFile(s.mName, FileInterface::kModeRead, FileSysBase::kSourceAnyDirectory);
        if (!s.mpFile) {
            ConsoleOut(kConsoleLevelMessage) << "MetaStream::Open: Unable to open \"" << s.mName << "\".\n";
            return false;
        }
        s.mPath = fs->GetWorkingDirectoryPath() + s.mName;
        bool unknownMagic = false;
        if (!s.ReadHeader(startOffset, &unknownMagic)) {
            // Not a meta stream: the stream is closed; a bad table leaves the file open until Close.
            if (unknownMagic)
                s.Close();
            return false;
        }
        return true;
    }

    if (!fs->SetWorkingDirectory(path.FilePath())) {
        // A failed write is always reported: the caller may have nothing else to say.
        ConsoleOut(kConsoleLevelMessage) << "MetaStream::Open: Unable to open \"" << path
                                         << "\" for writing: no directory answers for its folder.\n";
        return false;
    }
    s.mPath = fs->GetWorkingDirectoryPath() + s.mName;
    if (!IsQualifiedPath(s.mPath)) {
        ConsoleOut(kConsoleLevelMessage) << "MetaStreams open for write should have a qualified path name! Saving to home directory.\n";
        fs->SetWorkingDirectory(FileSysBase::kGameDataDirectory);
    }
    String folder = s.mPath.FilePath();
    folder.ForwardSlashesToBackslashes();
    if (!fs->SetWorkingDirectory(folder)) {
        ConsoleOut(kConsoleLevelMessage) << "MetaStream::Open: Unable to find directory \"" << folder << "\"\n";
        fs->SetWorkingDirectory(FileSysBase::kGameDataDirectory);
    }
    s.mTargetFolder = fs->GetWorkingDirectoryPath();
    s.mName = s.mName.FileName();
    MetaStreamMemory::Begin(s);
    return true;
}

// Whether the file, read back from its start in pieces the size of the buffer, holds exactly the
// bytes written.
bool ReadsBack(FileInterface* file, const std::vector<uint8_t>& written, std::vector<uint8_t>& piece)
{
    if (file->GetSize() != (int64_t)written.size() || file->Seek(0, FileInterface::kSeekStart) != 0)
        return false;
    for (size_t at = 0; at < written.size(); at += piece.size()) {
        const int count = (int)std::min(piece.size(), written.size() - at);
        if (file->Read(piece.data(), count) != count || std::memcmp(piece.data(), written.data() + at, (size_t)count) != 0)
            return false;
    }
    return true;
}

// A save's read-back goes through one buffer per thread that stays: a buffer made for every check
// would be fresh pages from the system each time, which cost more than reading the file. Its
// pieces are large enough that a save of megabytes takes a few reads, not dozens (each call to
// the system costs microseconds here), and small enough that each is still in the processor's
// cache when it is compared.
bool SaveReadsBack(FileInterface* file, const std::vector<uint8_t>& written)
{
    thread_local std::vector<uint8_t> piece(512 * 1024);
    return ReadsBack(file, written, piece);
}

// Whether the folder's file of that name already holds exactly these bytes. The file is read
// through a buffer of its own: this runs at shutdown too, after the thread's buffer has gone.
bool HoldsBytes(FileSys_Directory& dir, const String& name, const std::vector<uint8_t>& bytes)
{
    if (!dir.Exists(name))
        return false;
    FileInterface* file = dir.OpenFile(name, FileInterface::kModeRead);
    if (!file)
        return false;
    std::vector<uint8_t> piece(std::clamp<size_t>(bytes.size(), 1, 64 * 1024));
    const bool same = ReadsBack(file, bytes, piece);
    FileSysBase::CloseFile(file);
    return same;
}

bool CloseStream(MetaStream& s)
{
    if (!s.mpFile)
        return true;
    if (s.IsReading()) {
        FileInterface* file = s.mpFile;
        s.mpFile = nullptr;
        FileSysBase::CloseFile(file);
        return true;
    }
    FileSysBase* fs = FileSysBase::Get();

    Ptr<FileSys_Directory> dir = fs ? fs->FindDirectory(s.mTargetFolder) : Ptr<FileSys_Directory>();
    // A stream whose body could not be produced whole writes nothing over the file.
    if (!dir || dir->IsDisabled() || s.Failed()) {
        if (s.Failed())
            ConsoleOut(kConsoleLevelMessage, "FileSystem") << "MetaStream::Close: \"" << s.mName << "\" was not written whole; the file is left as it was.\n";
        delete s.mpFile;
        s.mpFile = nullptr;
        s.SetFailed();
        return false;
    }
    fs->SetWorkingDirectory(dir);
    // The whole file is built in memory first; a body that cannot be read whole writes nothing.
    const bool built = MetaStreamMemory::Build(s);
    const std::vector<uint8_t>& bytes = s.GetWrittenBytes();
    // A file that already holds exactly the new bytes is left as it is: writing it again would
    // only cost two flushes to disk and a rename (the preferences are saved after every save
    // game and twice at shutdown, mostly unchanged).
    if (built && !s.mbWriteInPlace && HoldsBytes(*dir, s.mName, bytes)) {
        s.ReleaseWrittenBytes();
        return true;
    }
    bool done = false;
    if (built) {
        FileInterface* target = s.mbWriteInPlace ? dir->OpenFile(s.mName, FileInterface::kModeWriteFresh)
                                                 : FileReplacement::Begin(*dir, s.mName);
        if (!target) {
            ConsoleOut(kConsoleLevelMessage, "FileSystem") << "MetaStream::Close: Unable to open for writing \"" << s.mName << "\".\n";
            s.ReleaseWrittenBytes();
            s.SetFailed();
            return false;
        }
        const bool written = target->Write(bytes.data(), (int)bytes.size()) == (int)bytes.size();
        if (s.mbWriteInPlace) {
            bool flushed = written && target->Flush();
            if (flushed && s.mbReadBackCheck && !SaveReadsBack(target, bytes)) {
                ConsoleOut(kConsoleLevelMessage, "FileSystem") << "MetaStream::Close: \"" << s.mName << "\" does not read back as written.\n";
                flushed = false;
            }
            done = fs->CloseFile(target) && flushed;
        } else {
            done = FileReplacement::Commit(*dir, target, s.mName, written);
        }
    }
    s.ReleaseWrittenBytes();
    if (!done) {
        ConsoleOut(kConsoleLevelMessage, "FileSystem") << "MetaStream::Close: Unable to write \"" << s.mName << "\"; the file is left as it was.\n";
        s.SetFailed();
    }
    return done;
}

int Read(FileInterface* f, void* buffer, int count) { return f->Read(buffer, count); }
int Write(FileInterface* f, const void* buffer, int count) { return f->Write(buffer, count); }
int64_t Seek(FileInterface* f, int64_t offset, int origin) { return f->Seek(offset, origin); }
int64_t GetPosition(FileInterface* f) { return f->GetPosition(); }
int64_t GetSize(FileInterface* f) { return f->GetSize(); }
int CopyTo(FileInterface* f, FileInterface* destination) { return f->CopyTo(destination); }
bool HasDebugStrings(FileInterface* f) { return f->HasDebugStrings(); }
bool HasMemberBlocks(FileInterface* f) { return f->HasMemberBlocks(); }

// A view onto a caller's block lends the block's bytes from its position to the block's end.
const uint8_t* ViewBytes(FileInterface* f, int64_t* count)
{
    const auto* memory = dynamic_cast<const FileInterface_MemBuffer*>(f);
    if (!memory || !memory->mpBuffer)
        return nullptr;
    const int64_t start = (int64_t)memory->mPosition - memory->mBufferStart;
    if (start < 0 || start >= memory->mSize)
        return nullptr;
    *count = memory->mSize - start;
    return reinterpret_cast<const uint8_t*>(memory->mpBuffer) + start;
}

bool Exists(const String& name)
{
    FileSysBase* fs = FileSysBase::Get();
    return fs && fs->Exists(name);
}

constexpr MetaStreamFiles kStreamFiles = {
    &Read, &Write, &Seek, &GetPosition, &GetSize, &CopyTo, &HasDebugStrings, &HasMemberBlocks, &ViewBytes,
    &OpenStream, &CloseStream, &Exists,
};

} // namespace

void InstallMetaStreamFiles() { Meta::InstallStreamFiles(&kStreamFiles); }
