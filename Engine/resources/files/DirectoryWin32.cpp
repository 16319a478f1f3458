/*
 * Carries out directory operations on the platform's file system and builds the tree of child
 * directories below a folder. Refresh lists the subfolders and makes a child for those that have
 * none, while a per-thread record of the walk stops link loops and excessive depth. A directory
 * has a single search, shared by the file and folder look-ups, so Refresh and CreateDirectory end
 * a search the caller had under way. CreateDirectory, CopyFile, DeleteFile and SetFileAccess put
 * their names through DataPathGuard before they touch the disk.
 */
#include "resources/files/DirectoryWin32.h"

#include <new>
#include <set>

#include "core/console/ConsoleBase.h"
#include "core/container/StdAllocator.h"
#include "platform/os/OsFileSystem.h"
#include "resources/files/DataPathGuard.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/FileWin32.h"
#include "resources/files/WindowsError.h"

namespace {

// A subfolder entry that folder searches answer: not "." or "..", not hidden.
bool IsListedFolder(const os::FindData& entry)
{
    if (entry.name == "." || entry.name == "..")
        return false;
    if (entry.attributes & os::kAttributeHidden)
        return false;
    return (entry.attributes & os::kAttributeDirectory) != 0;
}

bool IsFolder(const os::FindData& entry) { return (entry.attributes & os::kAttributeDirectory) != 0; }

// The pattern up to and including its last backslash.
String FolderOf(const String& pattern)
{
    // "c:\data\*.*" gives "c:\data\"; a pattern without a backslash gives an empty folder.
    const size_t slash = pattern.rfind('\\');
    return slash == String::npos ? String() : pattern.substr(0, slash + 1);
}

// The refresh under way on this thread: the folders it has entered, by identity on disk, and
// how deep it is. A link back to a folder above would otherwise make the walk endless.
struct FolderWalk {
    std::set<os::FileId, std::less<os::FileId>, StdAllocator<os::FileId>> mVisited;
    int mDepth = 0;
};
// Null while no refresh runs on this thread; otherwise it points into the outermost
// FolderWalkStep.
thread_local FolderWalk* tFolderWalk = nullptr;

// Joins the refresh under way, or begins one, for as long as one folder refreshes.
class FolderWalkStep {
public:
    // The outermost step uses its own walk, and steps nested inside it share that one, so visited
    // folders and depth cover the whole refresh.
    FolderWalkStep() : mpWalk(tFolderWalk ? tFolderWalk : &mOwn)
    {
        tFolderWalk = mpWalk;
        ++mpWalk->mDepth;
    }
    ~FolderWalkStep()
    {
        --mpWalk->mDepth;
        // Only the step that owns the walk resets the pointer, since the walk is destroyed with
        // it; a nested step must leave it for the folders still to come.
        if (mpWalk == &mOwn)
            tFolderWalk = nullptr;
    }
    FolderWalkStep(const FolderWalkStep&) = delete;
    FolderWalkStep& operator=(const FolderWalkStep&) = delete;

    FolderWalk* operator->() const { return mpWalk; }

private:
    FolderWalk mOwn;
    FolderWalk* mpWalk;
};

} // namespace

DirectoryWin32::DirectoryWin32() {}

DirectoryWin32::DirectoryWin32(const String& path, bool refresh) { Initialize(path, refresh, 0); }

DirectoryWin32::~DirectoryWin32() { EndFind(); }

void DirectoryWin32::Refresh()
{
    FolderWalkStep walk;
    // The outermost folder counts as depth 1, so depth 64 is still listed and depth 65 is skipped.
    if (walk->mDepth > kMaxFolderDepth) {
        ConsoleOut(kConsoleLevelNotice, "FileSystem") << "DirectoryWin32::Refresh: Skipping \"" << GetPath() << "\": folders nest deeper than "
                                    << kMaxFolderDepth << "\n";
        return;
    }
    os::FileId id;
    // When the identity cannot be read the folder is refreshed all the same, and the depth limit
    // alone bounds the walk.
    if (os::GetFileId(GetPath().c_str(), &id) && !walk->mVisited.insert(id).second) {
        ConsoleOut(kConsoleLevelNotice, "FileSystem") << "DirectoryWin32::Refresh: Skipping \"" << GetPath()
                                    << "\": the folder was entered before (a folder link loop)\n";
        return;
    }
    MakeCurrent();
    // The paths are gathered in full before a child is made, so this directory's search has run
    // out and closed by then. Lower-casing matches the form in which directory paths are stored.
    Set<String> folders;
    for (String path = FindFirstDirectory("*.*"); !path.empty(); path = FindNextDirectory("*.*"))
        folders.insert(path.LowerCaseCopy());
    for (const String& path : folders) {
        // A folder that already has its directory keeps it: a second refresh adds nothing.
        if (HasChildWithPath(path))
            continue;
        // A failed allocation costs only this one folder; the rest are still added.
        DirectoryWin32* child = new (std::nothrow) DirectoryWin32();
        if (!child)
            continue;
        child->Initialize(path, true, mFlags);
        AddChild(child, false);
    }
}

FileInterface* DirectoryWin32::OpenFile(const String& name, int mode)
{
    if (IsDisabled())
        return nullptr;
    const String path = GetPath() + name.FileName();
    FileWin32* file = new (std::nothrow) FileWin32();
    if (!file)
        return nullptr;
    if (!file->Open(path, mode, GetMediaFlag())) {
        CloseFile(file);
        return nullptr;
    }
    file->SetDirectory(this);
    return file;
}

bool DirectoryWin32::GetFileInfo(const String& name, FileInfo* out)
{
    os::FileAttributeData data;
    if (!out || !os::GetFileAttributesEx((GetPath() + name).c_str(), &data))
        return false;
    out->mLastWriteTime = data.lastWriteTime;
    out->mCreationTime = data.creationTime;
    return true;
}

bool DirectoryWin32::MakeCurrent()
{
    if (!os::ChangeDirectory(GetPath().c_str()))
        return false;
    // The file system is told only after the platform has really changed folder, so a failed
    // change leaves its stored working directory as it was.
    if (FileSysBase* fs = FileSysBase::Get())
        fs->StoreWorkingDirectory(this);
    return true;
}

// Answers the directory of the new or already existing folder, or null when the name is empty or
// refused, or no such folder can be found afterwards. The order matters: the folder is made on
// disk first, and an existing child is preferred to a new one, so the same folder does not get two
// children.
Ptr<FileSys_Directory> DirectoryWin32::CreateDirectory(const String& name)
{
    if (name.empty() || !DataPathGuard::CheckIn(GetPath(), name))
        return nullptr;
    const String path = GetPath() + name + "\\";
    MakeCurrent();
    os::MakeDirectory(path.c_str()); // an existing folder is fine
    if (Ptr<FileSys_Directory> existing = FindDirectory(path))
        return existing;
    // The search, not the result of MakeDirectory, decides whether the folder is there. A plain
    // file of that name is passed over by the search and so gives null. The search is closed at
    // once because only its first answer is needed.
    const bool onDisk = !FindFirstDirectory(name).empty();
    EndFind();
    if (!onDisk)
        return nullptr;
    DirectoryWin32* child = new (std::nothrow) DirectoryWin32(path, true);
    if (!child)
        return nullptr;
    child->SetDisabled(IsDisabled(), true, String());
    child->SetFlags(GetMediaFlag());
    AddChild(child, false);
    return child;
}

Ptr<FileSys_Directory> DirectoryWin32::FindDirectory(const String& path)
{
    if (path.empty())
        return nullptr;
    const String wanted = path.LowerCaseCopy();
    const String own = GetPath().LowerCaseCopy();
    // Without a backslash the text is compared with the last folder name alone: "textures" finds
    // "c:\data\textures\". With one, the whole path must match, final backslash included.
    if (wanted.find('\\') == String::npos) {
        String folder = own;
        if (!folder.empty())
            folder.pop_back(); // the final backslash
        if (wanted == folder.FileName())
            return this;
    } else if (wanted == own) {
        return this;
    }
    // The children are searched depth first, so when several folders share a short name the first
    // one met in child order is answered.
    for (FileSys_Directory* child : mChildren) {
        if (Ptr<FileSys_Directory> found = child->FindDirectory(path))
            return found;
    }
    return nullptr;
}

void DirectoryWin32::CopyFile(const String& from, const String& to)
{
    // Both names are checked before anything is copied; if either is refused, nothing happens on
    // disk.
    if (!DataPathGuard::CheckIn(GetPath(), from) || !DataPathGuard::CheckIn(GetPath(), to))
        return;
    if (!os::CopyFile((GetPath() + from).c_str(), (GetPath() + to).c_str(), false))
        ConsoleOut(kConsoleLevelMessage, "FileSystem") << "Failed to copy file: " << from << "\n";
}

void DirectoryWin32::DeleteFile(const String& name)
{
    if (!DataPathGuard::CheckIn(GetPath(), name))
        return;
    const String path = GetPath() + name;
    if (!os::DeleteFile(path.c_str())) {
        ConsoleOut(kConsoleLevelMessage, "FileSystem") << "Unable to delete file: " << path << "\n";
        LogLastWindowsError();
    }
}

bool DirectoryWin32::Exists(const String& name) { return os::FindExists((GetPath() + name).c_str()); }

void DirectoryWin32::Clear()
{
    // An open search can keep Windows from removing the folder, so it is closed before the tree is
    // deleted.
    EndFind();
    mChildren.DeleteAll();
    String path = GetPath();
    if (!path.empty() && path.back() == '\\')
        path.pop_back();
    if (!os::DeleteTree(path.c_str()))
        LogLastWindowsError();
    // The folder itself went with its contents, so it is made again, empty, for this directory to
    // go on using. This runs even when the deletion failed and was logged.
    os::MakeDirectory(GetPath().c_str());
}

String DirectoryWin32::FindFirstDirectory(const String& mask)
{
    if (IsDisabled())
        return String();
    const String pattern = GetPath() + mask;
    os::FindData entry;
    if (!FirstEntry(pattern, &entry))
        return String();
    if (IsListedFolder(entry))
        return FolderOf(pattern) + entry.name.c_str() + "\\";
    // The first entry is often "." or a file; the same open search then goes on to the next listed
    // folder. Folder searches answer a full path ending in a backslash, file searches a bare name.
    return FindNextDirectory(mask);
}

String DirectoryWin32::FindNextDirectory(const String& mask)
{
    if (IsDisabled() || !mhFind.IsOpen())
        return String();
    // The folder part is rebuilt from the mask, so the caller must pass the mask the search began
    // with; the entries themselves come from the open search.
    const String folder = FolderOf(GetPath() + mask);
    os::FindData entry;
    while (NextEntry(&entry)) {
        if (IsListedFolder(entry))
            return folder + entry.name.c_str() + "\\";
    }
    return String();
}

String DirectoryWin32::FindFirstFile(const String& mask)
{
    if (IsDisabled())
        return String();
    // A mask with a path separator is taken as the whole pattern; a plain one such as "*.txt" is
    // looked for in this folder.
    const String pattern = mask.HasPathSeparator() ? mask : GetPath() + mask;
    os::FindData entry;
    if (!FirstEntry(pattern, &entry))
        return String();
    if (!IsFolder(entry))
        return String(entry.name.c_str());
    return FindNextFile(mask);
}

String DirectoryWin32::FindNextFile(const String& mask)
{
    if (IsDisabled() || !mhFind.IsOpen())
        return String();
    os::FindData entry;
    while (NextEntry(&entry)) {
        if (!IsFolder(entry))
            return String(entry.name.c_str());
    }
    return String();
}

// Bit 1 of the answer means writable and bit 2 readable, unlike the platform's modes, where 2 asks
// for writing and 4 for reading. A file that allows both gives 3, and a missing one 0.
int DirectoryWin32::GetFileAccess(const String& name)
{
    const String path = GetPath() + name;
    int access = 0;
    if (os::Access(path.c_str(), 2))
        access |= 1;
    if (os::Access(path.c_str(), 4))
        access |= 2;
    return access;
}

bool DirectoryWin32::SetFileAccess(const String& name, int access)
{
    if (!DataPathGuard::CheckIn(GetPath(), name))
        return false;
    // Takes the same bits as GetFileAccess answers: 2 permits reading only, 3 reading and writing.
    int mode = 0;
    if (access & 1)
        mode |= os::kPermitWrite;
    if (access & 2)
        mode |= os::kPermitRead;
    return os::Chmod((GetPath() + name).c_str(), mode);
}

void DirectoryWin32::EndFind() { mhFind.Close(); }

bool DirectoryWin32::FirstEntry(const String& pattern, os::FindData* entry)
{
    // With 8 retries the platform is asked at most 9 times. ShouldRetry is consulted only after a
    // failure, so a plain "no match" ends the loop as soon as it says no.
    bool found = mhFind.First(pattern.c_str(), entry);
    for (int retry = 0; !found && retry < kMaxRetries && ShouldRetry(); ++retry)
        found = mhFind.First(pattern.c_str(), entry);
    return found;
}

bool DirectoryWin32::NextEntry(os::FindData* entry)
{
    bool found = mhFind.Next(entry);
    for (int retry = 0; !found && retry < kMaxRetries && ShouldRetry(); ++retry)
        found = mhFind.Next(entry);
    // Closing here makes later FindNextFile and FindNextDirectory calls answer empty without
    // asking the platform. A caller that stops before the end leaves the search open until
    // EndFind, a new search or the destructor.
    if (!found)
        mhFind.Close();
    return found;
}
