#include "resources/files/FileNameListing.h"

#include <typeinfo>

#include "platform/os/OsFind.h"
#include "resources/files/DirectoryWin32.h"
#include "resources/files/FileSysBase.h"

namespace {

// Lower-cased as the platform's folder indexes compare names: ASCII letters only.
std::string LowerAscii(std::string lower)
{
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
    return lower;
}

// A name that the platform's search takes for one entry of one folder, spelled as the entry is
// listed. Others (masks, the folder's own entries, paths, a name cut short at a zero byte) are
// asked of the file system as they are.
bool IsPlainName(const String& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '*' || c == '?' || c == '\\' || c == '/' || c == '\0')
            return false;
    return true;
}

} // namespace

FileNameListing::FileNameListing(FileSysBase* fs) : mpFs(fs) {}

bool FileNameListing::Exists(const String& name)
{
    if (!mpFs || name.empty())
        return false;
    if (!IsPlainName(name))
        return mpFs->Exists(name);
    const std::string lower = LowerAscii(std::string(name.c_str(), name.size()));
    LinkedList<FileSys_Directory>& list = mpFs->GetSearchList();
    for (FileSys_Directory* d = list.GetHead(); d; d = LinkedList<FileSys_Directory>::Next(d)) {
        // The file system's own answer, with its side effects (the working directory follows a
        // file found), for any name that may be there.
        if (MayFind(*d, name, lower))
            return mpFs->Exists(name);
    }
    return false;
}

bool FileNameListing::MayFind(FileSys_Directory& directory, const String& name, const std::string& lower)
{
    // Only plain folders are listed; every other kind (archives, zip files, or a folder type
    // with questions of its own) answers for itself and its children.
    if (typeid(directory) != typeid(DirectoryWin32))
        return directory.FindFile(name) != nullptr;
    if (directory.IsDisabled())
        return false;
    const Folder& folder = FolderOf(static_cast<DirectoryWin32&>(directory));
    if (folder.mListed ? folder.mLowerNames.count(lower) != 0 : directory.Exists(name))
        return true;
    for (FileSys_Directory* child : directory.GetChildren()) {
        if (child && MayFind(*child, name, lower))
            return true;
    }
    return false;
}

const FileNameListing::Folder& FileNameListing::FolderOf(DirectoryWin32& directory)
{
    auto [it, added] = mFolders.try_emplace(&directory);
    Folder& folder = it->second;
    if (!added)
        return folder;
    const String path = directory.GetPath();
    // Every entry of the folder: files, subfolders, hidden names and links, as the question for
    // one name finds them. A folder that cannot be searched is asked name by name instead.
    os::FindSearch search;
    os::FindData entry;
    if (!search.First((path + "*").c_str(), &entry))
        return folder;
    do {
        folder.mLowerNames.insert(LowerAscii(entry.name));
    } while (search.Next(&entry));
    folder.mListed = true;
    return folder;
}
