#include "platform/os/OsPath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// Whether the components of a location begin with those of a folder ("/" never counts as a
// folder that holds everything).
bool IsInside(const std::vector<std::string>& location, const std::vector<std::string>& folder)
{
    if (folder.empty() || folder.size() > location.size())
        return false;
    for (size_t i = 0; i < folder.size(); ++i)
        if (folder[i] != location[i])
            return false;
    return true;
}

bool IsUsableRoot(const std::string& root)
{
    if (!IsAbsolutePath(root))
        return false;
    for (const std::string& part : SplitComponents(root))
        if (part == "..")
            return false;
    return true;
}

// By text: the path lies inside one of the roots.
bool IsInsideRootText(const std::string& path, const std::vector<std::string>& roots)
{
    const std::vector<std::string> target = NormalComponents(path);
    for (const std::string& root : roots) {
        if (IsUsableRoot(root) && IsInside(target, NormalComponents(root)))
            return true;
    }
    return false;
}

// By real location: the path, links resolved, lies inside one of the roots, links resolved.
bool IsInsideRootReal(const std::string& path, const std::vector<std::string>& roots)
{
    const std::string real = RealLocation(path);
    if (real.empty())
        return false;
    const std::vector<std::string> target = NormalComponents(real);
    for (const std::string& root : roots) {
        if (!IsUsableRoot(root))
            continue;
        const std::string realRoot = RealLocation(root);
        if (!realRoot.empty() && IsInside(target, NormalComponents(realRoot)))
            return true;
    }
    return false;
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

    const std::vector<std::string> roots = GetAllowedRoots();
    if (!IsInsideRootText(path, roots))
        return refuse("path is outside the allowed folders");
    if (!IsInsideRootReal(path, roots))
        return refuse("path leads outside the allowed folders through a link");
    return true;
}

bool IsLocationConfined(const std::string& folder, const std::string& name, std::string* reason)
{
    if (!IsPathConfined(name, reason))
        return false;
    auto refuse = [&](const char* why) {
        if (reason)
            *reason = why;
        return false;
    };
    const bool separated = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    const std::string location = folder.empty() || separated ? folder + name : folder + "/" + name;
    const std::vector<std::string> roots = GetAllowedRoots();
    if (IsInsideRootReal(location, roots))
        return true;
    // A folder inside the allowed folders may act only inside them.
    if (IsInsideRootText(folder, roots))
        return refuse("path leads outside the allowed folders through a link");
    // Elsewhere the name stays inside its own folder.
    const std::string real = RealLocation(location);
    const std::string realFolder = RealLocation(folder);
    if (!real.empty() && !realFolder.empty() && IsInside(NormalComponents(real), NormalComponents(realFolder)))
        return true;
    return refuse("path leads outside its folder through a link");
}

std::string RealLocation(const std::string& path)
{
    const std::string osPath = ResolvePath(path);
    if (osPath.empty())
        return std::string();
    std::string cur = "/";
    if (osPath[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        if (!cwd)
            return std::string();
        cur = cwd;
        free(cwd);
    }
    bool missing = false;
    for (const std::string& part : SplitComponents(osPath)) {
        if (part == ".")
            continue;
        if (missing) {
            if (part == "..") {
                const size_t slash = cur.rfind('/');
                cur = slash == 0 || slash == std::string::npos ? std::string("/") : cur.substr(0, slash);
            } else {
                cur = Join(cur, part);
            }
            continue;
        }
        const std::string next = Join(cur, part);
        struct stat st;
        if (lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return std::string();
            missing = true;
            cur = next;
            continue;
        }
        // Every link on the way is followed; one that leads nowhere leaves the place unknown.
        char* real = realpath(next.c_str(), nullptr);
        if (!real)
            return std::string();
        cur = real;
        free(real);
    }
    return cur;
}

} // namespace os
