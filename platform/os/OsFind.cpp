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

} // namespace

bool MatchFindMask(const std::string& mask, const std::string& name)
{
    if (Glob(mask.c_str(), name.c_str()))
        return true;
    if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0)
        return Glob(mask.substr(0, mask.size() - 2).c_str(), name.c_str());
    return false;
}

FindHandle FindFirstFile(const char* pattern, FindData* out)
{
    if (internal::TakeInjectedFailure())
        return nullptr;
    const std::string osPattern = ToOsPath(pattern ? pattern : "");
    const size_t slash = osPattern.rfind('/');
    const std::string folderPart = slash == std::string::npos ? std::string() : osPattern.substr(0, slash + 1);
    const std::string mask = slash == std::string::npos ? osPattern : osPattern.substr(slash + 1);
    if (mask.empty()) {
        SetLastError(kErrorFileNotFound);
        return nullptr;
    }
    std::string folder = folderPart.empty() ? std::string(".") : ResolvePath(folderPart);

    // A mask without wildcards names one entry: when it exists in exactly that spelling it is
    // the answer, without reading the whole folder (lookups by name are the common case).
    if (mask.find_first_of("*?") == std::string::npos) {
        const std::string exact = folder + (folder.back() == '/' ? "" : "/") + mask;
        struct stat st;
        if (stat(exact.c_str(), &st) == 0 || lstat(exact.c_str(), &st) == 0) {
            FindObject* single = new (std::nothrow) FindObject;
            if (!single) {
                SetLastError(kErrorNotEnoughMemory);
                return nullptr;
            }
            single->entries.push_back(FindData{mask, AttributesOf(mask, st)});
            single->next = 1;
            ++gOpenFinds;
            if (out)
                *out = single->entries[0];
            return single;
        }
    }

    DIR* d = opendir(folder.c_str());
    if (!d) {
        SetLastError(errno == ENOMEM ? kErrorNotEnoughMemory : kErrorPathNotFound);
        return nullptr;
    }
    if (folder.back() != '/')
        folder += '/';
    FindObject* search = new (std::nothrow) FindObject;
    if (!search) {
        closedir(d);
        SetLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (!MatchFindMask(mask, name))
            continue;
        struct stat st;
        if (stat((folder + name).c_str(), &st) != 0 && lstat((folder + name).c_str(), &st) != 0)
            continue; // vanished meanwhile
        search->entries.push_back(FindData{name, AttributesOf(name, st)});
    }
    closedir(d);
    if (search->entries.empty()) {
        delete search;
        SetLastError(kErrorFileNotFound);
        return nullptr;
    }
    std::sort(search->entries.begin(), search->entries.end(), LessByName);
    ++gOpenFinds;
    if (out)
        *out = search->entries[0];
    search->next = 1;
    return search;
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
