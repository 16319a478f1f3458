/*
 * Gives directories their shared behaviour as nodes of a tree. A name is looked for in the
 * directory itself and then depth first in its children, and archives and zip files are mounted as
 * further children. A disabled directory hides its whole subtree from lookups and listings.
 * Initialize must come before MountArchives, which builds the mounted paths from the directory's
 * own path and hands on its media flag.
 */
#include "resources/files/FileSys_Directory.h"

#include "resources/files/FileInterface.h"
#include "resources/files/FileSysBase.h"

// While a mount function is null, MountArchives leaves files of that kind unmounted.
FileSys_Directory::MountFunction FileSys_Directory::sMountArchive = nullptr;
FileSys_Directory::MountFunction FileSys_Directory::sMountZip = nullptr;

FileSys_Directory::FileSys_Directory() {}

FileSys_Directory::~FileSys_Directory()
{
    // Nothing in the file system may keep pointing here: when this is the working directory the
    // game-data directory takes its place.
    if (FileSysBase* fs = FileSysBase::Get())
        fs->ForgetDirectory(this);
    // The directory owns its children. Each one leaves the file system through its own destructor.
    mChildren.DeleteAll();
}

void FileSys_Directory::Refresh() {}
bool FileSys_Directory::GetFileInfo(const String&, FileInfo*) { return false; }
bool FileSys_Directory::PrefetchFile(const String&, int) { return false; }
void FileSys_Directory::Clear() {}

void FileSys_Directory::Initialize(const String& path, bool refresh, int flags)
{
    SetPath(path);
    // The flags are set before Refresh so that it can already read them, and again through
    // SetFlags afterwards so that children added by the refresh receive them too.
    mFlags = (flags & ~kFlagDisabled) | (mFlags & kFlagDisabled);
    if (refresh)
        Refresh();
    SetFlags(flags);
}

String FileSys_Directory::GetPath() { return mPath; }

void FileSys_Directory::SetPath(const String& path)
{
    mPath = path;
    mPath.ToLower();
}

Ptr<FileSys_Directory> FileSys_Directory::FindFile(const String& name) { return FindFileInTree(name); }

bool FileSys_Directory::ResolveFileName(String& name)
{
    if (IsDisabled())
        return false;
    Ptr<FileSys_Directory> found = FindFileInTree(name);
    if (!found)
        return false;
    // Nothing is put between the two, so paths must end in a separator: "c:\data\" and "a.txt"
    // give "c:\data\a.txt". When nothing is found the name stays unchanged.
    name = found->GetPath() + name;
    return true;
}

Ptr<FileSys_Directory> FileSys_Directory::FindFileInTree(const String& name)
{
    if (IsDisabled())
        return nullptr;
    // The directory's own file comes first and so hides one of the same name in a child.
    if (Exists(name))
        return this;
    for (FileSys_Directory* child : mChildren) {
        Ptr<FileSys_Directory> found = child->FindFile(name);
        if (found) {
            // Each level that receives an answer makes it current, as the file system expects
            // the working directory to follow the last file found.
            if (FileSysBase* fs = FileSysBase::Get())
                fs->SetWorkingDirectory(found.Get());
            return found;
        }
    }
    return nullptr;
}

void FileSys_Directory::AddChild(Ptr<FileSys_Directory> child, bool front)
{
    // The destructor deletes what the list holds, so a child must have one parent only.
    if (!child)
        return;
    if (front)
        mChildren.push_front(child.Get());
    else
        mChildren.push_back(child.Get());
}

Set<String> FileSys_Directory::GetChildPaths()
{
    Set<String> paths;
    for (FileSys_Directory* child : mChildren)
        paths.insert(child->GetPath());
    return paths;
}

bool FileSys_Directory::CloseFile(FileInterface* file)
{
    if (!file)
        return false;
    const bool closed = file->Close();
    delete file;
    return closed;
}

bool FileSys_Directory::AlwaysTrue(int32_t, int32_t, int32_t) { return true; }

void FileSys_Directory::SetFlags(int flags)
{
    // The disabled bit of the argument is ignored and the current one kept, so passing flags down
    // the tree cannot switch a directory on or off. SetDisabled does that.
    mFlags = (flags & ~kFlagDisabled) | (mFlags & kFlagDisabled);
    for (FileSys_Directory* child : mChildren)
        child->SetFlags(flags);
}

bool FileSys_Directory::IsRemovable() { return (mFlags & kFlagRemovable) != 0; }
bool FileSys_Directory::IsMediaKind4() { return (mFlags & kFlagMediaKind4) != 0; }
bool FileSys_Directory::IsMediaKind64() { return (mFlags & kFlagMediaKind64) != 0; }
bool FileSys_Directory::IsDisabled() { return (mFlags & kFlagDisabled) != 0; }

void FileSys_Directory::SetDisabled(bool disabled, bool recursive, const String& match)
{
    // An empty match fits any directory. One that does not match keeps its state, but the
    // recursion still goes on to its children.
    if (match.empty() || mPath.ContainsNoCase(match)) {
        if (disabled)
            mFlags |= kFlagDisabled;
        else
            mFlags &= ~kFlagDisabled;
    }
    if (recursive) {
        for (FileSys_Directory* child : mChildren)
            child->SetDisabled(disabled, recursive, match);
    }
}

// When several media bits are set the first tested wins: removable, then kind 4, then kind 64.
// With none set the answer is 1.
int FileSys_Directory::GetMediaFlag()
{
    if (mFlags & kFlagRemovable)
        return kFlagRemovable;
    if (mFlags & kFlagMediaKind4)
        return kFlagMediaKind4;
    if (mFlags & kFlagMediaKind64)
        return kFlagMediaKind64;
    return 1;
}

bool FileSys_Directory::ShouldRetry()
{
    if (mFlags & kFlagRemovable)
        return FileSysBase::IsMediaError();
    return false;
}

String FileSys_Directory::GetName() { return mPath; }

void FileSys_Directory::EndFind() {}

void FileSys_Directory::GetResourceNames(Set<String>* out, const String& mask)
{
    if (!out || IsDisabled())
        return;
    // An empty name ends the search. It runs to its end before the children start theirs.
    for (String name = FindFirstFile(mask); !name.empty(); name = FindNextFile(mask)) {
        name.ToLower();
        out->insert(name.FileName());
    }
    for (FileSys_Directory* child : mChildren)
        child->GetResourceNames(out, mask);
}

void FileSys_Directory::GetResourcePaths(Map<String, String>* out, const String& mask)
{
    if (!out || IsDisabled())
        return;
    const String path = GetPath();
    for (String name = FindFirstFile(mask); !name.empty(); name = FindNextFile(mask)) {
        name.ToLower();
        String fileName = name.FileName();
        // The first path found for a name is kept, so a file here wins over one of the same name
        // in a child, matching the order of FindFileInTree.
        if (out->find(fileName) == out->end())
            out->emplace(fileName, path + name);
    }
    for (FileSys_Directory* child : mChildren)
        child->GetResourcePaths(out, mask);
}

bool FileSys_Directory::HasChildWithPath(const String& path)
{
    const String wanted = path.LowerCaseCopy();
    for (FileSys_Directory* child : mChildren) {
        if (child->GetPath().LowerCaseCopy() == wanted)
            return true;
    }
    return false;
}

void FileSys_Directory::InsertSorted(FileSys_Directory* child, const String& key)
{
    auto it = mChildren.begin();
    // Stops at the first child whose path is not below the key. The place matters because lookups
    // ask children in list order: "a.qvarch" answers before "b.qvarch".
    while (it != mChildren.end() && (*it)->GetPath().LowerCaseCopy() < key)
        ++it;
    mChildren.insert(it, child);
}

void FileSys_Directory::MountArchives()
{
    MakeCurrent();

    // Archive files not mounted yet, in byte order of their names.
    Set<String> archives;
    // The names are collected first and mounted afterwards, so that opening archives does not
    // interfere with the running search.
    for (String name = FindFirstFile("*.qvarch"); !name.empty(); name = FindNextFile("*.qvarch")) {
        // The key is the path the mounted directory would have, such as "c:\data\x.qvarch\", so a
        // second call skips what is already mounted.
        const String key = mPath + name + "\\";
        if (!FindDirectory(key) && !HasChildWithPath(key))
            archives.insert(name);
    }
    if (sMountArchive) {
        for (const String& name : archives) {
            // An archive that fails to mount is left out and tried again on the next call.
            if (FileSys_Directory* archive = sMountArchive(mPath + name, GetMediaFlag()))
                InsertSorted(archive, mPath + name + "\\");
        }
    }

    // Zip files, likewise mounted once. A zip is opened on its full path, so that zips of the
    // same name in different folders each read their own file.
    Set<String> zips;
    for (String name = FindFirstFile("*.zip"); !name.empty(); name = FindNextFile("*.zip")) {
        const String key = mPath + name + "\\";
        if (!HasChildWithPath(key))
            zips.insert(name);
    }
    if (sMountZip) {
        for (const String& name : zips) {
            if (FileSys_Directory* zip = sMountZip(mPath + name, GetMediaFlag()))
                InsertSorted(zip, mPath + name + "\\");
        }
    }

    // The list now includes the directories just mounted, so they are asked to mount their own
    // archives as well.
    for (FileSys_Directory* child : mChildren)
        child->MountArchives();
}
