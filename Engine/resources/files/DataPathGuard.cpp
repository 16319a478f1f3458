/*
 * Converts engine strings to standard ones, asks the platform layer whether a path or location is
 * confined, and logs a refusal with the reason that layer gives. The checks share one form: the
 * platform's answer, or else Refuse, which logs and returns false. WritePath builds on them to
 * turn a folder and a name into a path. The allowed roots are kept by the platform layer, not
 * here.
 */
#include "resources/files/DataPathGuard.h"

#include <string>

#include "core/console/ConsoleBase.h"
#include "platform/os/OsPath.h"

namespace {

std::string Std(const String& s) { return std::string(s.c_str(), s.size()); }

// A refused path is logged with at most this many of its bytes: a hostile name may be long.
constexpr size_t kLoggedPathBytes = 260;

bool Refuse(const String& path, const std::string& reason)
{
    // A path of 300 bytes is logged as its first 260 followed by "...".
    const bool cut = path.size() > kLoggedPathBytes;
    const String shown = cut ? String(path.c_str(), kLoggedPathBytes) + "..." : path;
    ConsoleOut(kConsoleLevelNotice, "FileSystem") << "DataPathGuard::Check: Refused \"" << shown << "\": " << reason.c_str() << "\n";
    return false;
}

} // namespace

bool DataPathGuard::IsAbsolute(const String& path) { return os::IsAbsolutePath(Std(path)); }

String DataPathGuard::WritePath(const String& folder, const String& name)
{
    // An absolute name ignores the folder altogether, so it is checked alone.
    if (IsAbsolute(name))
        return Check(name) ? name : String();
    if (folder.empty())
        return Refuse(name, "no folder to write it in"), String();
    if (!CheckIn(folder, name))
        return String();
    // The folder is known not to be empty here, which back() needs. "c:\save" and "a.txt" give
    // "c:\save\a.txt"; a folder already ending in either slash gets no second one.
    const bool separated = folder.back() == '\\' || folder.back() == '/';
    return separated ? folder + name : folder + "\\" + name;
}

bool DataPathGuard::Check(const String& path)
{
    std::string reason;
    return os::IsPathConfined(Std(path), &reason) || Refuse(path, reason);
}

bool DataPathGuard::CheckIn(const String& folder, const String& name)
{
    std::string reason;
    return os::IsLocationConfined(Std(folder), Std(name), &reason) || Refuse(folder + name, reason);
}

bool DataPathGuard::CheckAmong(const String& path, const std::vector<String>& folders)
{
    std::vector<std::string> roots;
    for (const String& folder : folders)
        roots.push_back(Std(folder));
    std::string reason;
    return os::IsPathInside(Std(path), roots, &reason) || Refuse(path, reason);
}

void DataPathGuard::AddRoot(const String& root) { os::AddAllowedRoot(Std(root)); }

void DataPathGuard::ClearRoots() { os::ClearAllowedRoots(); }
