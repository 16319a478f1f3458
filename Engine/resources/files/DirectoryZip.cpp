/*
 * Presents one zip as a read-only directory of the file system. Load walks the zip's central
 * directory once through an index handle and fills two tables, members by lower-case file name and
 * folders by lower-case path. Searches and lookups then work on these tables without touching the
 * zip. OpenFile passes a member's recorded place to a FileZip, while AcquireHandle and
 * ReleaseHandle lend out the pooled handles one user at a time. Closing the pool detaches the
 * files still using it, so unloading must go through ClosePool before the directory is gone.
 */
#include "resources/files/DirectoryZip.h"

#include <climits>
#include <cstring>
#include <new>

#include "core/console/ConsoleBase.h"
#include "core/thread/ScopedCriticalSection.h"
#include "resources/files/FileZip.h"
#include "resources/files/ZipFileIO.h"

DirectoryZip::DirectoryZip() : mSearchPosition(mMembers.end()) {}

DirectoryZip::~DirectoryZip() { Unload(); }

FileSys_Directory* DirectoryZip::Mount(const String& name, int mediaFlag)
{
    // Null is returned just for a failed allocation, so a caller can't tell from the result
    // whether the zip could be read.
    DirectoryZip* zip = new (std::nothrow) DirectoryZip();
    if (!zip)
        return nullptr;
    zip->SetFlags(mediaFlag);
    // A zip that fails to load is logged: a damaged one keeps the members indexed before the
    // damage, one that cannot be opened stays empty.
    (void)zip->Load(name);
    return zip;
}

void DirectoryZip::InstallMountHook() { FileSys_Directory::sMountZip = &DirectoryZip::Mount; }

void DirectoryZip::Unload()
{
    ClosePool();
    if (mIndexHandle) {
        unzClose(mIndexHandle);
        mIndexHandle = nullptr;
    }
    mMembers.clear();
    mFolders.clear();
    // Clearing the map invalidates iterators into it. At the end position FindNextFile returns an
    // empty string until FindFirstFile starts a new search.
    mSearchPosition = mMembers.end();
}

bool DirectoryZip::Load(const String& zipPath)
{
    Unload();
    // Set before the open so that a zip that fails to open still has its path. GetZipPath relies
    // on exactly one character having been added here.
    SetPath(zipPath + "\\");

    zlib_filefunc_def io;
    MakeZipFileFunctions(&io);
    // This handle stays open after the load; AcquireHandle takes a null one as the sign that there
    // is no zip to read.
    mIndexHandle = unzOpen2(zipPath.c_str(), &io);
    if (!mIndexHandle) {
        ConsoleOut(kConsoleLevelNotice, "FileSystem") << "DirectoryZip::Load: Failed to open zip \"" << zipPath << "\"\n";
        return false;
    }

    unz_global_info global = {};
    int err = unzGetGlobalInfo(mIndexHandle, &global);
    // An empty zip is a valid one, but it has no first entry to go to, so it returns before the
    // walk. A failed query keeps its error in err instead, skips the walk and ends in the damage
    // report below.
    if (err == UNZ_OK && global.number_entry == 0)
        return true;

    const String zipFolder = zipPath.FilePath();
    char nameBuffer[kMaxNameLength + 1];
    if (err == UNZ_OK)
        err = unzGoToFirstFile(mIndexHandle);
    uint32_t indexed = 0;
    while (err == UNZ_OK) {
        // The position is kept so that the member can be reached again later without a search by
        // name.
        unz_file_pos position = {};
        unz_file_info info = {};
        err = unzGetFilePos(mIndexHandle, &position);
        if (err == UNZ_OK)
            err = unzGetCurrentFileInfo(mIndexHandle, &info, nameBuffer, kMaxNameLength, nullptr, 0, nullptr, 0);
        if (err != UNZ_OK)
            break;

        // The stored name, cut to the buffer and at a zero byte, in the engine's path form.
        size_t length = info.size_filename < uLong(kMaxNameLength) ? size_t(info.size_filename) : size_t(kMaxNameLength);
        // minizip ends the name with a zero only when it is shorter than the size passed in, so
        // the scan needs this bound. A stored name of 1500 bytes gives a length of 1024.
        length = strnlen(nameBuffer, length);
        String name(nameBuffer, length);
        name.ForwardSlashesToBackslashes();

        // The prefix taken from the zip's own path is part of the key, so FindDirectory must be
        // asked with the same prefix.
        String folder = zipFolder + name.FilePath();
        folder.ToLower();
        mFolders.insert(folder);

        // The key leaves out the folder: "a\x.txt" and "b\X.TXT" both become "x.txt" and share one
        // entry.
        String fileName = name.FileName();
        fileName.ToLower();
        // A folder's own entry has no file name: it names no member.
        if (!fileName.empty()) {
            // The limit keeps the later cast to a signed 32-bit size in OpenFile from going
            // negative: 2147483647 bytes are accepted, 2147483648 are not.
            if (info.uncompressed_size > uLong(INT32_MAX)) {
                ConsoleOut(kConsoleLevelNotice, "FileSystem") << "DirectoryZip::Load: Member \"" << name << "\" of \"" << zipPath
                                            << "\" is too large and is left out\n";
            } else {
                zipFileInfo& member = mMembers[fileName]; // a later member of the same name wins
                member.mFilePos = position;
                member.mUncompressedSize = uint32_t(info.uncompressed_size);
            }
        }
        // Counts entries walked, including folders and members left out, so it compares directly
        // with number_entry in the report.
        ++indexed;
        err = unzGoToNextFile(mIndexHandle);
    }
    mSearchPosition = mMembers.end();

    // A complete walk ends with this code and not with UNZ_OK; another value means that a step
    // failed part way. The entries gathered until then stay usable.
    if (err != UNZ_END_OF_LIST_OF_FILE) {
        ConsoleOut(kConsoleLevelNotice, "FileSystem") << "DirectoryZip::Load: Damaged zip \"" << zipPath << "\" (error " << err
                                    << "): the index stops after " << indexed << " of " << uint32_t(global.number_entry)
                                    << " members\n";
        return false;
    }
    return true;
}

String DirectoryZip::GetZipPath()
{
    String path = GetPath();
    if (!path.empty())
        path.pop_back();
    return path;
}

bool DirectoryZip::OpenPool()
{
    // AcquireHandle already holds this lock when it calls here, and ClosePool takes it once more
    // on failure, so the lock has to allow re-entry by the same thread.
    ScopedCriticalSection guard(&mPoolLock);
    if (mbPoolOpen)
        return true;
    const String path = GetZipPath();
    zlib_filefunc_def io;
    MakeZipFileFunctions(&io);
    // The pool opens completely or not at all. If the fourth open fails, ClosePool closes the
    // first three, and the next AcquireHandle tries again from the start.
    for (PoolHandle& slot : mPool) {
        slot.mHandle = unzOpen2(path.c_str(), &io);
        if (!slot.mHandle) {
            ConsoleOut(kConsoleLevelNotice, "FileSystem") << "DirectoryZip::OpenPool: Failed to open zip \"" << path << "\"\n";
            ClosePool();
            return false;
        }
    }
    mbPoolOpen = true;
    return true;
}

void DirectoryZip::ClosePool()
{
    // Also runs on a pool that is partly open or was never opened; slots without a handle or user
    // are passed over.
    ScopedCriticalSection guard(&mPoolLock);
    for (PoolHandle& slot : mPool) {
        // A member still open loses its handle here, not later through a dangling one.
        if (slot.mpUser)
            slot.mpUser->DetachFromZip();
        slot.mpUser = nullptr;
        if (slot.mHandle)
            unzClose(slot.mHandle);
        slot.mHandle = nullptr;
    }
    mbPoolOpen = false;
}

unzFile DirectoryZip::AcquireHandle(FileZip* user)
{
    ScopedCriticalSection guard(&mPoolLock);
    // OpenPool is tested last, so a null user or a zip that never opened costs no file handles.
    if (!user || !mIndexHandle || !OpenPool())
        return nullptr;
    for (PoolHandle& slot : mPool) {
        if (!slot.mpUser) {
            slot.mpUser = user;
            return slot.mHandle;
        }
    }
    // With eight members open, a ninth request ends here; it does not wait for a handle.
    return nullptr;
}

void DirectoryZip::ReleaseHandle(unzFile handle)
{
    ScopedCriticalSection guard(&mPoolLock);
    for (PoolHandle& slot : mPool) {
        // Without the null test, a null handle would match every slot that is not open. The zip
        // handle itself stays open for the next user.
        if (handle && slot.mHandle == handle)
            slot.mpUser = nullptr;
    }
}

bool DirectoryZip::IsPoolOpen()
{
    ScopedCriticalSection guard(&mPoolLock);
    return mbPoolOpen;
}

int DirectoryZip::GetFreeHandleCount()
{
    ScopedCriticalSection guard(&mPoolLock);
    // Slots of a pool that is not open have no user and count as free, so the result is then the
    // full pool size.
    int count = 0;
    for (const PoolHandle& slot : mPool)
        count += slot.mpUser ? 0 : 1;
    return count;
}

// ---------------------------------------------------------------------------------------------
// Directory operations

FileInterface* DirectoryZip::OpenFile(const String& name, int mode)
{
    if (mode != FileInterface::kModeRead || IsDisabled())
        return nullptr;
    const zipFileInfo* info = mMembers.Find(name.LowerCaseCopy());
    if (!info)
        return nullptr;
    FileZip* file = new (std::nothrow) FileZip();
    if (!file)
        return nullptr;
    file->SetName(name);
    file->SetDirectory(this);
    // Load admits no member above INT32_MAX, so this cast keeps the value.
    file->mSize = int32_t(info->mUncompressedSize);
    // A member that can't be opened looks to the caller like an unknown name: the file is deleted
    // and null returned.
    if (!file->OpenMember(*info)) {
        delete file;
        return nullptr;
    }
    return file;
}

bool DirectoryZip::GetFileInfo(const String&, FileInfo*) { return false; }
bool DirectoryZip::PrefetchFile(const String&, int) { return false; }
bool DirectoryZip::MakeCurrent() { return true; }
Ptr<FileSys_Directory> DirectoryZip::CreateDirectory(const String&) { return nullptr; }

Ptr<FileSys_Directory> DirectoryZip::FindDirectory(const String& path)
{
    // Folders inside the zip have no objects of their own; the zip stands in for each of them, and
    // a search through the result covers its whole index.
    if (mFolders.find(path.LowerCaseCopy()) != mFolders.end())
        return this;
    return nullptr;
}

void DirectoryZip::CopyFile(const String&, const String&) {}
void DirectoryZip::DeleteFile(const String&) {}
bool DirectoryZip::Exists(const String&) { return false; }
String DirectoryZip::FindFirstDirectory(const String&) { return String(); }
String DirectoryZip::FindNextDirectory(const String&) { return String(); }

String DirectoryZip::FindFirstFile(const String& mask)
{
    // The directory has a single search position, so starting a second search ends the first.
    mSearchPosition = mMembers.begin();
    return FindNextFile(mask);
}

String DirectoryZip::FindNextFile(const String& mask)
{
    if (IsDisabled())
        return String();
    const String lowerMask = mask.LowerCaseCopy();
    while (mSearchPosition != mMembers.end()) {
        const String& name = mSearchPosition->first;
        // Advanced before the test, so that the next call resumes after the name returned here.
        // The reference stays valid because the map is not changed.
        ++mSearchPosition;
        if (lowerMask.MatchSearchMask(name))
            return name;
    }
    return String();
}

int DirectoryZip::GetFileAccess(const String&) { return 2; }
bool DirectoryZip::SetFileAccess(const String&, int) { return false; }

// Zip or archive files among the members are not mounted: such a member would open its own zip
// again through the file system, and a zip that holds its own name would mount without end.
void DirectoryZip::MountArchives() {}

void DirectoryZip::GetResourcePaths(Map<String, String>*, const String&) {}

void DirectoryZip::GetResourceNames(Set<String>* out, const String& mask)
{
    if (!out || IsDisabled())
        return;
    const String lowerMask = mask.LowerCaseCopy();
    // Walks the map with its own iterator and so leaves a running FindFirstFile search
    // undisturbed.
    for (const auto& member : mMembers) {
        if (lowerMask.MatchSearchMask(member.first))
            out->insert(member.first);
    }
}

Ptr<FileSys_Directory> DirectoryZip::FindFile(const String& name)
{
    if (IsDisabled())
        return nullptr;
    // The zip's own members come first and hide files of the same name in its children, which are
    // asked in order until one has it.
    if (mMembers.find(name.LowerCaseCopy()) != mMembers.end())
        return this;
    for (FileSys_Directory* child : mChildren) {
        if (Ptr<FileSys_Directory> found = child->FindFile(name))
            return found;
    }
    return nullptr;
}

bool DirectoryZip::ResolveFileName(String&) { return false; }

Set<String> DirectoryZip::GetChildPaths() { return Set<String>(); }
