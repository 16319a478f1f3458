#include "resources/files/DataPathGuard.h"

#include <string>

#include "core/console/ConsoleBase.h"
#include "platform/os/OsPath.h"

namespace {

std::string Std(const String& s) { return std::string(s.c_str(), s.size()); }

bool Refuse(const String& path, const std::string& reason)
{
    ConsoleOut(kConsoleLevelNotice, "FileSystem") << "DataPathGuard::Check: Refused \"" << path << "\": " << reason.c_str() << "\n";
    return false;
}

} // namespace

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
