#include "platform/os/OsPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <mutex>

#include "platform/os/OsFolderIndex.h"

namespace os {

namespace {

std::mutex gRootsMutex;
std::vector<std::string>& Roots()
{
    static std::vector<std::string>* roots = new std::vector<std::string>;
    return *roots;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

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

// The first n components as a path with their given spelling.
std::string JoinParts(const std::vector<std::string>& parts, size_t n, bool absolute)
{
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < n; ++i)
        out = Join(out, parts[i]);
    return out;
}

// The OS path of the first n components, each matched against its folder without regard to
// case. `missing` tells that some component does not exist; it and those after it keep their
// spelling. The folder of the last component is first tried as spelled, so a path whose only
// other spelling is in its last part costs one folder lookup.
std::string ResolveParts(const std::vector<std::string>& parts, size_t n, bool absolute, bool& missing)
{
    missing = false;
    if (n == 0)
        return absolute ? "/" : "";
    const std::string& part = parts[n - 1];
    std::string folder = JoinParts(parts, n - 1, absolute);
    if (part == "." || part == "..")
        return Join(ResolveParts(parts, n - 1, absolute, missing), part);

    std::vector<std::string> names;
    internal::FolderLookup found = internal::FindNamesNoCase(folder, part, &names);
    if (found == internal::FolderLookup::kMissingFolder && n > 1) {
        const std::string resolved = ResolveParts(parts, n - 1, absolute, missing);
        if (missing || resolved == folder) {
            missing = true; // the folder is missing, or it is not a folder
            return Join(resolved, part);
        }
        folder = resolved;
        found = internal::FindNamesNoCase(folder, part, &names);
    }
    if (found != internal::FolderLookup::kFound) {
        missing = true;
        return Join(folder, part);
    }
    const bool exact = std::find(names.begin(), names.end(), part) != names.end();
    return Join(folder, exact ? part : names.front());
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

namespace {

struct KeptFolder {
    std::vector<std::string> parts; // as the engine spelled them
    bool absolute = false;
};

std::mutex gKeptMutex;
std::vector<KeptFolder>& KeptFolders()
{
    static std::vector<KeptFolder>* kept = new std::vector<KeptFolder>;
    return *kept;
}

bool SameNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// The kept folder with the most components that the path passes through, by its components'
// letters in any case; false when there is none.
bool FindKeptFolder(const std::vector<std::string>& parts, bool absolute, KeptFolder* out)
{
    std::lock_guard<std::mutex> g(gKeptMutex);
    bool found = false;
    for (const KeptFolder& kept : KeptFolders()) {
        if (kept.absolute != absolute || kept.parts.size() > parts.size() ||
            (found && kept.parts.size() <= out->parts.size()))
            continue;
        bool same = true;
        for (size_t i = 0; i < kept.parts.size() && same; ++i)
            same = SameNoCase(kept.parts[i], parts[i]);
        if (same) {
            *out = kept;
            found = true;
        }
    }
    return found;
}

// A path through a kept folder that exists as spelled: the folder's components keep that
// spelling, the rest is matched as usual below it. False when no such folder applies.
bool ResolveThroughKeptFolder(const std::string& osPath, std::string* out)
{
    const std::vector<std::string> parts = SplitComponents(osPath);
    const bool absolute = osPath[0] == '/';
    KeptFolder kept;
    if (!FindKeptFolder(parts, absolute, &kept))
        return false;
    const size_t k = kept.parts.size();
    std::vector<std::string> spelled = kept.parts;
    spelled.insert(spelled.end(), parts.begin() + (std::ptrdiff_t)k, parts.end());
    std::string resolved = JoinParts(spelled, spelled.size(), absolute);
    // A path that exists through the folder's spelling shows that the folder exists too.
    if (!Exists(resolved)) {
        if (spelled.size() == k || !Exists(JoinParts(kept.parts, k, absolute)))
            return false;
        bool missing = false;
        resolved = ResolveParts(spelled, spelled.size(), absolute, missing);
    }
    if (osPath.back() == '/' && (resolved.empty() || resolved.back() != '/'))
        resolved += '/';
    *out = resolved;
    return true;
}

} // namespace

void KeepFolderSpelling(const std::string& folder)
{
    const std::string osPath = ToOsPath(folder);
    if (osPath.empty())
        return;
    KeptFolder kept{SplitComponents(osPath), osPath[0] == '/'};
    if (kept.parts.empty())
        return;
    std::lock_guard<std::mutex> g(gKeptMutex);
    std::vector<KeptFolder>& all = KeptFolders();
    for (KeptFolder& other : all) {
        bool same = other.absolute == kept.absolute && other.parts.size() == kept.parts.size();
        for (size_t i = 0; i < kept.parts.size() && same; ++i)
            same = SameNoCase(other.parts[i], kept.parts[i]);
        if (same) {
            other = kept;
            return;
        }
    }
    all.push_back(kept);
}

void KeepResolvedFolderSpelling(const std::string& folder)
{
    const std::string resolved = ResolvePath(folder);
    if (!resolved.empty() && resolved[0] == '/')
        KeepFolderSpelling(resolved);
}

void ClearKeptFolderSpellings()
{
    std::lock_guard<std::mutex> g(gKeptMutex);
    KeptFolders().clear();
}

std::string ResolvePath(const std::string& path)
{
    const std::string osPath = ToOsPath(path);
    if (osPath.empty())
        return osPath;
    std::string kept;
    if (ResolveThroughKeptFolder(osPath, &kept))
        return kept;
    if (Exists(osPath))
        return osPath;
    const std::vector<std::string> parts = SplitComponents(osPath);
    bool missing = false;
    std::string resolved = ResolveParts(parts, parts.size(), osPath[0] == '/', missing);
    if (osPath.back() == '/' && (resolved.empty() || resolved.back() != '/'))
        resolved += '/';
    return resolved;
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
    return IsPathInside(path, GetAllowedRoots(), reason);
}

bool IsPathInside(const std::string& path, const std::vector<std::string>& folders, std::string* reason)
{
    auto refuse = [&](const char* why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (path.empty())
        return refuse("empty path");
    // The system would cut the name at a zero byte and act on another file.
    if (path.find('\0') != std::string::npos)
        return refuse("path holds a zero byte");
    if (path.size() > kMaxPathLength)
        return refuse("path is too long");
    for (const std::string& part : SplitComponents(path)) {
        if (part == "..")
            return refuse("path climbs out of its folder");
        if (part.size() > kMaxNameLength)
            return refuse("name is too long");
    }
    if (!IsAbsolutePath(path))
        return true;
    // A drive-letter path never lies inside a POSIX root.
    if (path[0] != '/' && path[0] != '\\')
        return refuse("path is outside the allowed folders");

    if (!IsInsideRootText(path, folders))
        return refuse("path is outside the allowed folders");
    if (!IsInsideRootReal(path, folders))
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
