#pragma once
// Asks FileSysBase::Exists about many names in a row with one listing of each folder on disk.
// Asking the platform about one name costs calls into the system in every folder of the search
// list, and a folder changed in the last moments is read again for every name it lacks; a check
// of a thousand names would pay that a thousand times.
//
// Each folder of the search list (and each subfolder the file system keeps) is listed once, the
// first time a name is asked, and the listing is kept for the object's life: it suits one pass
// over names that ends before new files are expected or the search list changes. Archives and zip files answer from their
// own tables, as they do for Exists. A name that some listing holds is asked of the file system
// itself, so a "yes" is always Exists's own answer; a name that no listing holds is not there. A
// name that is not a plain file name (wildcards, "." or "..", separators, a zero byte), and a
// folder that cannot be listed, are asked of the file system name by name, as before.
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/string/String.h"

class DirectoryWin32;
class FileSysBase;
class FileSys_Directory;

class FileNameListing {
public:
    // Answers for that file system (none: no name exists).
    explicit FileNameListing(FileSysBase* fs);
    FileNameListing(const FileNameListing&) = delete;
    FileNameListing& operator=(const FileNameListing&) = delete;

    // What FileSysBase::Exists answers for the name.
    bool Exists(const String& name);

private:
    struct Folder {
        bool mListed = false; // false: the folder could not be listed, ask it name by name
        std::unordered_set<std::string> mLowerNames;
    };

    // Whether the directory or a descendant may hold the name (lower-cased in `lower`): the same
    // walk as FindFile, with the listings in place of the folders' own questions.
    bool MayFind(FileSys_Directory& directory, const String& name, const std::string& lower);
    const Folder& FolderOf(DirectoryWin32& directory);

    FileSysBase* mpFs;
    // By directory, which stays while the pass lasts.
    std::unordered_map<const FileSys_Directory*, Folder> mFolders;
};
