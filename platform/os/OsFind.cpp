#include "platform/os/OsFind.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <vector>

#include "platform/os/OsError.h"
#include "platform/os/OsFileInternal.h"
#include "platform/os/OsFolderIndex.h"
#include "platform/os/OsPath.h"

namespace os {

struct FindObject {
    std::vector<FindData> entries;
    size_t next = 0;
};

namespace {

std::atomic<int> gOpenFinds{0};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

bool Glob(const char* mask, const char* name)
{
    // Iterative wildcard match with one back-track point for the last '*'.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*mask == '*') {
            star = mask++;
            resume = name;
        } else if (*mask == '?' || (*mask && Lower(*mask) == Lower(*name))) {
            ++mask;
            ++name;
        } else if (star) {
            mask = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*mask == '*')
        ++mask;
    return *mask == 0;
}

bool LessByName(const FindData& a, const FindData& b)
{
    auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
    const int ra = rank(a.name), rb = rank(b.name);
    if (ra != rb)
        return ra < rb;
    const size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = (unsigned char)Lower(a.name[i]), cb = (unsigned char)Lower(b.name[i]);
        if (ca != cb)
            return ca < cb;
    }
    if (a.name.size() != b.name.size())
        return a.name.size() < b.name.size();
    return a.name < b.name;
}

// What an entry is: a link counts as what it points to, or as itself when that is missing.
// Asks about the link first, so a name that is not there costs one call.
bool StatEntry(const std::string& path, struct stat* st)
{
    if (lstat(path.c_str(), st) != 0)
        return false;
    if (S_ISLNK(st->st_mode)) {
        struct stat target;
        if (stat(path.c_str(), &target) == 0)
            *st = target;
    }
    return true;
}

uint32_t AttributesOf(const std::string& name, const struct stat& st)
{
    uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= kAttributeDirectory;
    if ((st.st_mode & S_IWUSR) == 0)
        attributes |= kAttributeReadOnly;
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attributes |= kAttributeHidden;
    return attributes ? attributes : kAttributeNormal;
}

// A search over the given entries (not empty), answering the first.
FindHandle BeginSearch(std::vector<FindData> entries, FindData* out)
{
    FindObject* search = new (std::nothrow) FindObject;
    if (!search) {
        SetLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    search->entries = std::move(entries);
    search->next = 1;
    ++gOpenFinds;
    if (out)
        *out = search->entries[0];
    return search;
}

} // namespace

bool MatchFindMask(const std::string& mask, const std::string& name)
{
    if (Glob(mask.c_str(), name.c_str()))
        return true;
    if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0)
        return Glob(mask.substr(0, mask.size() - 2).c_str(), name.c_str());
    return false;
}

namespace {

// A pattern split at its last separator: the folder part (ending in '/', or empty for the
// current folder) and the mask.
struct Pattern {
    std::string path; // OS form
    std::string folder;
    std::string mask;

    explicit Pattern(const char* pattern) : path(ToOsPath(pattern ? pattern : ""))
    {
        const size_t slash = path.rfind('/');
        folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        mask = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    // A mask without wildcards names one entry.
    bool NamesOne() const { return mask.find_first_of("*?") == std::string::npos; }
};

// The folder a listing reads: the pattern's folder as spelled when that is a folder, else the
// folder its path resolves to, each component matched without regard to case. LookUpName takes
// the same one, so a listing holds exactly the names that lookups of one name find.
std::string ListedFolder(const std::string& folder)
{
    std::string key = folder;
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    struct stat st;
    if (stat(key.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return folder;
    return ResolvePath(folder);
}

// Looks the mask of a pattern that names one entry up in its folder's index, the folder
// matched without regard to case as well. `folder` receives the folder used (ending in '/').
internal::FolderLookup LookUpName(const Pattern& p, std::string& folder, std::vector<std::string>& names,
                                  bool* settled)
{
    folder = p.folder.empty() ? std::string("./") : p.folder;
    internal::FolderLookup found = internal::FindNamesNoCase(folder, p.mask, &names, settled);
    if (found == internal::FolderLookup::kMissingFolder && !p.folder.empty()) {
        const std::string resolved = ResolvePath(p.folder);
        if (resolved != p.folder) {
            folder = resolved;
            found = internal::FindNamesNoCase(folder, p.mask, &names, settled);
        }
    }
    if (found == internal::FolderLookup::kMissingFolder)
        SetLastError(kErrorPathNotFound);
    else if (found == internal::FolderLookup::kNotFound)
        SetLastError(kErrorFileNotFound);
    return found;
}

// The entry a pattern without wildcards names. Spelled exactly as on disk it is the answer by
// itself, found without reading the folder (lookups by name are the common case); in other
// spellings the folder's index gives its case variants, all of them answers.
FindHandle FindOne(const Pattern& p, FindData* out)
{
    struct stat st;
    if (StatEntry(p.path, &st))
        return BeginSearch({FindData{p.mask, AttributesOf(p.mask, st)}}, out);
    std::string folder;
    std::vector<std::string> names;
    if (LookUpName(p, folder, names, nullptr) != internal::FolderLookup::kFound) {
        // "." and ".." are in no index; in a folder of another spelling they are there all the
        // same.
        const bool dots = p.mask == "." || p.mask == "..";
        if (dots && folder != p.folder && StatEntry(folder + p.mask, &st))
            return BeginSearch({FindData{p.mask, AttributesOf(p.mask, st)}}, out);
        return nullptr;
    }
    if (std::find(names.begin(), names.end(), p.mask) != names.end())
        names = {p.mask};
    std::vector<FindData> entries;
    for (const std::string& name : names) {
        if (StatEntry(folder + name, &st))
            entries.push_back(FindData{name, AttributesOf(name, st)});
    }
    if (entries.empty()) { // removed since the folder was read
        SetLastError(kErrorFileNotFound);
        return nullptr;
    }
    std::sort(entries.begin(), entries.end(), LessByName);
    return BeginSearch(std::move(entries), out);
}

// Every entry of the folder that matches a mask with wildcards.
FindHandle FindMatching(const Pattern& p, FindData* out)
{
    std::string folder = p.folder.empty() ? std::string(".") : ListedFolder(p.folder);
    DIR* d = opendir(folder.c_str());
    if (!d) {
        SetLastError(errno == ENOMEM ? kErrorNotEnoughMemory : kErrorPathNotFound);
        return nullptr;
    }
    if (folder.back() != '/')
        folder += '/';
    std::vector<FindData> entries;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (!MatchFindMask(p.mask, name))
            continue;
        struct stat st;
        if (!StatEntry(folder + name, &st))
            continue; // vanished meanwhile
        entries.push_back(FindData{name, AttributesOf(name, st)});
    }
    closedir(d);
    if (entries.empty()) {
        SetLastError(kErrorFileNotFound);
        return nullptr;
    }
    std::sort(entries.begin(), entries.end(), LessByName);
    return BeginSearch(std::move(entries), out);
}

FindHandle FindFirst(const Pattern& p, FindData* out)
{
    if (p.mask.empty()) {
        SetLastError(kErrorFileNotFound);
        return nullptr;
    }
    return p.NamesOne() ? FindOne(p, out) : FindMatching(p, out);
}

} // namespace

FindHandle FindFirstFile(const char* pattern, FindData* out)
{
    if (internal::TakeInjectedFailure())
        return nullptr;
    return FindFirst(Pattern(pattern), out);
}

bool FindExists(const char* pattern)
{
    if (internal::TakeInjectedFailure())
        return false;
    const Pattern p(pattern);
    if (p.mask.empty() || !p.NamesOne() || p.mask == "." || p.mask == "..") {
        FindHandle search = FindFirst(p, nullptr);
        return search && FindClose(search);
    }
    // The folder's index answers without asking about the entry: one call for a name found in
    // any spelling, and for one that is not there.
    std::string folder;
    std::vector<std::string> names;
    bool settled = false;
    if (LookUpName(p, folder, names, &settled) != internal::FolderLookup::kFound)
        return false;
    if (settled)
        return true;
    struct stat st;
    for (const std::string& name : names) {
        if (StatEntry(folder + name, &st))
            return true;
    }
    SetLastError(kErrorFileNotFound);
    return false;
}

bool FindNextFile(FindHandle search, FindData* out)
{
    if (internal::TakeInjectedFailure())
        return false;
    if (!search) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    if (search->next >= search->entries.size()) {
        SetLastError(kErrorNoMoreFiles);
        return false;
    }
    if (out)
        *out = search->entries[search->next];
    ++search->next;
    return true;
}

bool FindClose(FindHandle search)
{
    if (!search) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    delete search;
    --gOpenFinds;
    return true;
}

int GetOpenFindCount() { return gOpenFinds.load(); }

bool FindSearch::First(const char* pattern, FindData* out)
{
    Close();
    mHandle = FindFirstFile(pattern, out);
    return mHandle != nullptr;
}

bool FindSearch::Next(FindData* out)
{
    if (!mHandle) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    return FindNextFile(mHandle, out);
}

void FindSearch::Close()
{
    if (mHandle) {
        FindClose(mHandle);
        mHandle = nullptr;
    }
}

} // namespace os
