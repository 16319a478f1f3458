#include "resources/files/DataPathGuard.h"

#include <string>

#include "core/console/ConsoleBase.h"
#include "platform/os/OsPath.h"

bool DataPathGuard::Check(const String& path)
{
    std::string reason;
    if (os::IsPathConfined(std::string(path.c_str(), path.size()), &reason))
        return true;
    ConsoleOut(kConsoleLevelNotice, "FileSystem") << "DataPathGuard::Check: Refused \"" << path << "\": " << reason.c_str() << "\n";
    return false;
}

void DataPathGuard::AddRoot(const String& root) { os::AddAllowedRoot(std::string(root.c_str(), root.size())); }

void DataPathGuard::ClearRoots() { os::ClearAllowedRoots(); }
