#include "platform/os/OsPath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <mutex>

namespace os {

namespace {

std::mutex gRootsMutex;
std::vector<std::string>& Roots()
{
    static std::vector<std::string>* roots = new std::vector<std::string>;
    return *roots;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

std::vector<std::string> SplitComponents(const std::string& path)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    return parts;
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool Exists(const std::string& osPath)
{
    struct stat st;
    return lstat(osPath.c_str(), &st) == 0;
}

// The name in a folder that equals `name` without regard to case, or empty.
std::string FindNoCase(const std::string& folder, const std::string& name)
{
    DIR* d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d)
        return std::string();
    std::string best;
    while (dirent* e = readdir(d)) {
        std::string entry = e->d_name;
        if (EqualsNoCase(entry, name) && (best.empty() || entry < best))
            best = entry;
    }
    closedir(d);
    return best;
}

// Lower-cased components of a path with "." removed, for comparing locations.
std::vector<std::string> NormalComponents(const std::string& path)
{
    std::vector<std::string> out;
    for (std::string& part : SplitComponents(path)) {
        if (part == ".")
            continue;
        for (char& c : part)
            c = Lower(c);
        out.push_back(part);
    }
    return out;
}

} // namespace

std::string ToOsPath(const std::string& path)
{
    std::string out = path;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string ToEnginePath(const std::string& path)
{
    std::string out = path;
    for (char& c : out)
        if (c == '/')
            c = '\\';
    return out;
}

std::string ResolvePath(const std::string& path)
{
    const std::string osPath = ToOsPath(path);
    if (osPath.empty() || Exists(osPath))
        return osPath;

    std::string cur = osPath[0] == '/' ? "/" : "";
    bool missing = false;
    for (const std::string& part : SplitComponents(osPath)) {
        const std::string exact = Join(cur, part);
        if (missing || part == "." || part == ".." || Exists(exact)) {
            cur = exact;
            continue;
        }
        const std::string found = FindNoCase(cur, part);
        if (found.empty()) {
            missing = true;
            cur = exact;
        } else {
            cur = Join(cur, found);
        }
    }
    if (osPath.back() == '/' && (cur.empty() || cur.back() != '/'))
        cur += '/';
    return cur;
}

bool IsAbsolutePath(const std::string& path)
{
    if (path.empty())
        return false;
    if (path[0] == '/' || path[0] == '\\')
        return true;
    const char c = Lower(path[0]);
    return path.size() >= 2 && c >= 'a' && c <= 'z' && path[1] == ':';
}

void AddAllowedRoot(const std::string& root)
{
    std::lock_guard<std::mutex> g(gRootsMutex);
    Roots().push_back(root);
}

void ClearAllowedRoots()
{
    std::lock_guard<std::mutex> g(gRootsMutex);
    Roots().clear();
}

std::vector<std::string> GetAllowedRoots()
{
    std::lock_guard<std::mutex> g(gRootsMutex);
    return Roots();
}

bool IsPathConfined(const std::string& path, std::string* reason)
{
    auto refuse = [&](const char* why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (path.empty())
        return refuse("empty path");
    for (const std::string& part : SplitComponents(path))
        if (part == "..")
            return refuse("path climbs out of its folder");
    if (!IsAbsolutePath(path))
        return true;
    // A drive-letter path never lies inside a POSIX root.
    if (path[0] != '/' && path[0] != '\\')
        return refuse("path is outside the allowed folders");

    const std::vector<std::string> target = NormalComponents(path);
    std::lock_guard<std::mutex> g(gRootsMutex);
    for (const std::string& root : Roots()) {
        if (!IsAbsolutePath(root))
            continue;
        const std::vector<std::string> r = NormalComponents(root);
        bool climbs = false;
        for (const std::string& part : r)
            climbs = climbs || part == "..";
        if (climbs || r.size() > target.size())
            continue;
        bool inside = true;
        for (size_t i = 0; i < r.size() && inside; ++i)
            inside = r[i] == target[i];
        // An empty root component list is "/": never an allowed root on its own.
        if (inside && !r.empty())
            return true;
    }
    return refuse("path is outside the allowed folders");
}

} // namespace os
