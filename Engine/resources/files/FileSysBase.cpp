/*
 * Turns names into directories and opens files through them. A lookup walks the search list from
 * its head and the first directory that answers wins, so list order decides between files of the
 * same name. Opening a file stores its directory in it, which is how CloseFile finds the way back,
 * and moves the working directory there. The working directory and the last platform error belong
 * to the thread data, while the fixed directories and the search list belong to the object.
 * Changes to the fixed directories also rebuild the folder roots that DataPathGuard checks paths
 * against.
 */
#include "resources/files/FileSysBase.h"

#include "core/console/ConsoleBase.h"
#include "meta/MetaClassDescription.h"
#include "platform/os/OsError.h"
#include "resources/files/DataPathGuard.h"
#include "resources/files/FileInterface.h"
#include "resources/files/FileWin32.h"
#include "resources/files/MetaStreamFiles.h"

namespace {

FileSysBase* gFileSystem = nullptr;

// Indexed by DirectoryIndex, so the order must follow that enum.
const char* const kDirectoryLogNames[FileSysBase::kDirectoryCount] = {
    "User directory is: ",
    "Project directory is: ",
    "Game Data directory is: ",
    "Tool directory is: ",
};

bool IsValidIndex(int index) { return index >= 0 && index < FileSysBase::kDirectoryCount; }

} // namespace

FileSysBase::FileSysBase()
{
    gFileSystem = this;
    // FileWin32 asks about media errors through this pointer, which is why IsMediaError is static
    // and finds the object through Get.
    FileWin32::sIsMediaError = &FileSysBase::IsMediaError;
    InstallMetaStreamFiles();
}

FileSysBase::~FileSysBase()
{
    // Directories outlive the file system; they leave its list unlinked.
    while (FileSys_Directory* d = mSearchList.GetHead())
        mSearchList.Remove(d);
    // The global pointer is still set here, so a directory destroyed during these steps can still
    // reach ForgetDirectory through Get.
    for (Ptr<FileSys_Directory>& d : mDirectories)
        d = nullptr;
    DataPathGuard::ClearRoots();
    if (FileWin32::sIsMediaError == &FileSysBase::IsMediaError)
        FileWin32::sIsMediaError = nullptr;
    // A file system constructed later has taken over the global pointer, and must keep it when
    // this one goes.
    if (gFileSystem == this)
        gFileSystem = nullptr;
}

FileSysBase* FileSysBase::Get() { return gFileSystem; }

// ---------------------------------------------------------------------------------------------
// Fixed directories and the search list

void FileSysBase::SetDirectory(int index, FileSys_Directory* directory)
{
    if (!IsValidIndex(index))
        return;
    mDirectories[index] = directory;
    // The path is read back from the slot just set, so setting null logs an empty path.
    ConsoleOut(kConsoleLevelNotice) << kDirectoryLogNames[index] << GetDirectoryPath(index) << "\n";
    if (index != kGameDataDirectory)
        UpdateAllowedRoots();
}

Ptr<FileSys_Directory> FileSysBase::GetDirectory(int index)
{
    if (!IsValidIndex(index))
        return nullptr;
    return mDirectories[index];
}

String FileSysBase::GetDirectoryPath(int index)
{
    Ptr<FileSys_Directory> d = GetDirectory(index);
    return d ? d->GetPath() : String();
}

bool FileSysBase::IsInSearchList(FileSys_Directory* directory)
{
    for (FileSys_Directory* d = mSearchList.GetHead(); d; d = LinkedList<FileSys_Directory>::Next(d)) {
        if (d == directory)
            return true;
    }
    return false;
}

void FileSysBase::AddDirectory(FileSys_Directory* directory, bool front)
{
    // A directory is linked at most once. Adding it again keeps its old place, even when the other
    // end is asked for.
    if (!directory || IsInSearchList(directory))
        return;
    if (front)
        mSearchList.AddHead(directory);
    else
        mSearchList.AddTail(directory);
}

void FileSysBase::RemoveDirectory(FileSys_Directory* directory)
{
    if (!directory)
        return;
    ConsoleOut(kConsoleLevelNotice, "FileSystem") << "FileSysBase::RemoveDirectoryA" << ": Removing -: " << directory->GetPath() << "\n";
    if (IsInSearchList(directory))
        mSearchList.Remove(directory);
}

// Drops the fixed directories, the working directory and the guard's roots together. The search
// list stays as it is.
void FileSysBase::ReleaseDirectories()
{
    for (Ptr<FileSys_Directory>& d : mDirectories)
        d = nullptr;
    StoreWorkingDirectory(nullptr);
    DataPathGuard::ClearRoots();
}

// The user, project and tool folders bound the paths that data may write, create or delete.
void FileSysBase::UpdateAllowedRoots()
{
    // The roots are rebuilt from nothing, so the folder a slot held before does not stay allowed.
    // An empty slot adds no root.
    DataPathGuard::ClearRoots();
    for (int index : {kUserDirectory, kProjectDirectory, kToolDirectory}) {
        if (mDirectories[index])
            DataPathGuard::AddRoot(mDirectories[index]->GetPath());
    }
}

void FileSysBase::ForgetDirectory(FileSys_Directory* directory)
{
    if (IsInSearchList(directory))
        mSearchList.Remove(directory);
    // The roots need a rebuild only when a user, project or tool slot is cleared, since game data
    // is not one of them.
    bool rootsChanged = false;
    for (int i = 0; i < kDirectoryCount; ++i) {
        if (mDirectories[i] == directory) {
            mDirectories[i] = nullptr;
            rootsChanged = rootsChanged || i != kGameDataDirectory;
        }
    }
    if (rootsChanged)
        UpdateAllowedRoots();
    ThreadData* data = GetThreadData();
    if (data && data->mpWorkingDirectory == directory) {
        // If the dying directory was also the game-data one, the loop above has emptied that slot,
        // so the fallback fails and the working directory becomes null instead of a dangling
        // pointer.
        if (!SetWorkingDirectory(kGameDataDirectory) || data->mpWorkingDirectory == directory)
            data->mpWorkingDirectory = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Working directory

bool FileSysBase::SetWorkingDirectory(FileSys_Directory* directory)
{
    // The directory must become current before it is stored, so a failed MakeCurrent leaves the
    // stored one in place.
    if (!directory || !directory->MakeCurrent())
        return false;
    StoreWorkingDirectory(directory);
    return true;
}

bool FileSysBase::SetWorkingDirectory(int index) { return SetWorkingDirectory(GetDirectory(index).Get()); }

bool FileSysBase::SetWorkingDirectory(const String& path) { return SetWorkingDirectory(FindDirectory(path).Get()); }

Ptr<FileSys_Directory> FileSysBase::GetWorkingDirectory()
{
    ThreadData* data = GetThreadData();
    return data ? data->mpWorkingDirectory : nullptr;
}

// Sets the pointer without MakeCurrent and accepts null, which SetWorkingDirectory refuses;
// ReleaseDirectories depends on that.
void FileSysBase::StoreWorkingDirectory(FileSys_Directory* directory)
{
    if (ThreadData* data = GetThreadData())
        data->mpWorkingDirectory = directory;
}

String FileSysBase::GetWorkingDirectoryPath()
{
    Ptr<FileSys_Directory> d = GetWorkingDirectory();
    return d ? d->GetPath() : String();
}

// An empty result means no match or no working directory.
String FileSysBase::FindFirst(const String& mask)
{
    Ptr<FileSys_Directory> d = GetWorkingDirectory();
    return d ? d->FindFirstFile(mask) : String();
}

// The working directory is looked up again on each call. A lookup or open between FindFirst and
// FindNext may move it, and the search would then continue in another folder.
String FileSysBase::FindNext(const String& mask)
{
    Ptr<FileSys_Directory> d = GetWorkingDirectory();
    return d ? d->FindNextFile(mask) : String();
}

// ---------------------------------------------------------------------------------------------
// Names

Ptr<FileSys_Directory> FileSysBase::FindDirectory(const String& path)
{
    for (FileSys_Directory* d = mSearchList.GetHead(); d; d = LinkedList<FileSys_Directory>::Next(d)) {
        if (Ptr<FileSys_Directory> found = d->FindDirectory(path))
            return found;
    }
    return nullptr;
}

// Finding a file can have a side effect: when the base FindFile gets its answer from a child
// directory, it makes that child the working directory.
Ptr<FileSys_Directory> FileSysBase::FindFileDirectory(const String& name)
{
    for (FileSys_Directory* d = mSearchList.GetHead(); d; d = LinkedList<FileSys_Directory>::Next(d)) {
        if (Ptr<FileSys_Directory> found = d->FindFile(name))
            return found;
    }
    return nullptr;
}

bool FileSysBase::Exists(const String& name)
{
    if (name.empty())
        return false;
    return FindFileDirectory(name) != nullptr;
}

// True for a name that is already a path, or that the search list can turn into one. In the second
// case the caller's string is replaced by the full path.
bool FileSysBase::IsPathName(String& name)
{
    if (name.empty())
        return false;
    // Only the part before a semicolon is tested for a backslash: "a.dat;b\c" is cut to "a.dat"
    // and does not count as a path here. The tests below use the whole name.
    String cut = name;
    const size_t semicolon = cut.find(';');
    if (semicolon != String::npos)
        cut.resize(semicolon);
    if (cut.find('\\') != String::npos)
        return true;
    // A drive letter, or an absolute path of the host system.
    if (name.size() > 2 && name[1] == ':')
        return true;
    if (name[0] == '/')
        return true;
    for (FileSys_Directory* d = mSearchList.GetHead(); d; d = LinkedList<FileSys_Directory>::Next(d)) {
        if (d->ResolveFileName(name))
            return true;
    }
    return false;
}

void FileSysBase::GetResourceNames(Set<String>* out, const String& mask)
{
    if (!out)
        return;
    // The set merges names, so a file present in several directories is listed once.
    for (FileSys_Directory* d = mSearchList.GetHead(); d; d = LinkedList<FileSys_Directory>::Next(d))
        d->GetResourceNames(out, mask);
}

void FileSysBase::GetResourceNamesOfType(Set<String>* out, MetaClassDescription* type)
{
    if (!out || !type || !type->mpExt)
        return;
    // The mask supplies the dot, so an extension "abc" gives "*.abc".
    GetResourceNames(out, String("*.") + type->mpExt);
}

Ptr<FileSys_Directory> FileSysBase::CreatePath(const String& path)
{
    // Paths that scripts and data name must stay inside the engine's own folders.
    if (path.empty() || !DataPathGuard::Check(path))
        return nullptr;

    // Walks up the path until a known directory is found, then creates the missing parts
    // downwards. With only "c:\a\" known, "c:\a\b\c\" first gives up "c", then "b"; push_front
    // leaves the parts as b, c, the order in which they must be created.
    String rest = path;
    Ptr<FileSys_Directory> d = FindDirectory(rest);
    List<String> parts;
    while (!d) {
        // Each round must shorten the path; the length is kept so that a path that stops shrinking
        // ends the loop instead of repeating it for ever.
        const size_t before = rest.size();
        // The trailing separator goes, so that the last part becomes the file-name part.
        if (rest.size() > 1 && (rest.back() == '\\' || rest.back() == '/'))
            rest.pop_back();
        parts.push_front(rest.FileName());
        rest = rest.FilePath();
        // No part of the path names a known directory: nothing to create the rest in.
        if (rest.empty() || rest.size() >= before)
            return nullptr;
        d = FindDirectory(rest);
    }
    for (const String& part : parts) {
        // Each new directory is the parent of the next part. If one fails, null is returned and
        // the folders already created stay.
        d = d->CreateDirectory(part);
        if (!d)
            break;
    }
    return d;
}

// ---------------------------------------------------------------------------------------------
// Files

FileInterface* FileSysBase::OpenFile(const String& name, int mode, SourceKind sourceKind)
{
    Ptr<FileSys_Directory> d;
    // Only kModeWrite works without an existing file. Other modes need a directory of the search
    // list that already has the name.
    if (mode == FileInterface::kModeWrite) {
        // A write goes to the directory the name's path names, else to the game data.
        if (!SetWorkingDirectory(name.FilePath()) && !SetWorkingDirectory(kGameDataDirectory))
            return nullptr;
        d = GetWorkingDirectory();
    } else {
        d = FindFileDirectory(name);
        // The test applies to the first directory that has the name. If that is a loose folder the
        // open fails, even when an archive further down the list has the file too.
        if (d && sourceKind == kSourceArchiveOnly && !d->GetName().Extension().EqualsNoCase("qvarch"))
            d = nullptr;
    }
    if (!d)
        return nullptr;
    FileInterface* file = d->OpenFile(name, mode);
    if (!file)
        return nullptr;
    // CloseFile later closes the file through this directory.
    file->SetDirectory(d.Get());
    SetWorkingDirectory(d.Get());
    return file;
}

// A mode starting with 'r' opens for reading, "rb" and "r+" alike. Writing needs exactly "wb";
// others, such as "ab", give null.
FileInterface* FileSysBase::OpenFileByMode(const char* name, const char* mode)
{
    if (!name || !mode)
        return nullptr;
    if (mode[0] == 'r')
        return OpenFile(name, FileInterface::kModeRead, kSourceAnyDirectory);
    if (String(mode) == "wb")
        return OpenFile(name, FileInterface::kModeWrite, kSourceAnyDirectory);
    return nullptr;
}

FileInterface* FileSysBase::OpenOwnFile(const String& path, int mode, int mediaFlag)
{
    // Without a file system a bare name cannot be resolved and gives null, while a path with a
    // folder part is still opened straight from disk.
    FileSysBase* fs = Get();
    const String folder = path.FilePath();
    FileInterface* file = nullptr;
    if (folder.empty()) {
        file = fs ? fs->OpenFile(path, mode, kSourceAnyDirectory) : nullptr;
    } else {
        // Only the folder's own directory: an archive may answer for a folder path too.
        Ptr<FileSys_Directory> owner = fs ? fs->FindDirectory(folder) : nullptr;
        if (owner && owner->GetPath().EqualsNoCase(folder)) {
            file = owner->OpenFile(path.FileName(), mode);
        } else {
            FileWin32* loose = new FileWin32();
            if (loose && !loose->Open(path, mode, mediaFlag)) {
                loose->Close();
                delete loose;
                loose = nullptr;
            }
            file = loose;
        }
    }
    if (file)
        file->SetDirectory(nullptr);
    return file;
}

// Takes ownership of the file: the pointer must not be used afterwards, whatever the result. Null
// answers false.
bool FileSysBase::CloseFile(FileInterface* file)
{
    if (!file)
        return false;
    if (Ptr<FileSys_Directory> d = file->GetDirectory())
        return d->CloseFile(file);
    const bool closed = file->Close();
    delete file;
    return closed;
}

bool FileSysBase::CloseFileAndClear(FileInterface*& file)
{
    FileInterface* closing = file;
    // The caller's pointer is cleared before the close, so code that runs during it cannot find a
    // file that is being deleted through that pointer.
    file = nullptr;
    return CloseFile(closing);
}

bool FileSysBase::DeleteFile(const String& name)
{
    Ptr<FileSys_Directory> d = FindFileDirectory(name);
    if (!d)
        return false;
    // True means that a directory had the name; the outcome of the delete itself is not reported.
    d->DeleteFile(name);
    return true;
}

bool FileSysBase::CopyFile(const String& from, const String& to)
{
    Ptr<FileSys_Directory> d = FindFileDirectory(from);
    if (!d)
        return false;
    // The directory that holds the source does the copy and receives the target name as given. As
    // with DeleteFile, true means that the source was found.
    d->CopyFile(from, to);
    return true;
}

int FileSysBase::GetFileAccess(const String& name)
{
    Ptr<FileSys_Directory> d = FindFileDirectory(name);
    // 0 also stands for a name that no directory has.
    return d ? d->GetFileAccess(name) : 0;
}

bool FileSysBase::SetWriteable(const String& name, int access)
{
    Ptr<FileSys_Directory> d = FindFileDirectory(name);
    return d ? d->SetFileAccess(name, access) : false;
}

bool FileSysBase::PrefetchFile(const String& name, int flag)
{
    Ptr<FileSys_Directory> d = FindFileDirectory(name);
    return d ? d->PrefetchFile(name, flag) : false;
}

// ---------------------------------------------------------------------------------------------
// Errors

void FileSysBase::RecordWindowsError(int kind)
{
    // Must be called right after the failing platform call, because a later call can overwrite the
    // code that is read here.
    if (ThreadData* data = GetThreadData()) {
        data->mLastError = int32_t(os::GetLastError());
        data->mErrorKind = kind;
    }
}

// Judges the error last stored by RecordWindowsError on this thread, not the platform's current
// one. The initial value 0 is not a media error.
bool FileSysBase::IsMediaError()
{
    FileSysBase* fs = Get();
    ThreadData* data = fs ? fs->GetThreadData() : nullptr;
    if (!data)
        return false;
    switch (data->mLastError) {
    case 3:   // path not found
    case 6:   // invalid handle
    case 20:  // bad unit
    case 21:  // not ready
    case 30:  // read fault
    case 34:  // wrong disk
    case 110: // open failed
        return true;
    default:
        return false;
    }
}
