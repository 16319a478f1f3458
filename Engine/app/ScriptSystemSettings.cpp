#include "app/ScriptSystemSettings.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsSwitchedOn(const char* name)
{
    const char* setting = std::getenv(name);
    return setting && std::strcmp(setting, "1") == 0;
}

std::string TextSetting(const char* name, const char* byDefault)
{
    const char* setting = std::getenv(name);
    return setting && *setting ? setting : byDefault;
}

bool sbExecuteAllowed = IsSwitchedOn("QV_SCRIPT_EXECUTE");
bool sbUsageTracking = IsSwitchedOn("QV_USAGE_TRACKING");
std::string sTrackingVersion = TextSetting("QV_USAGE_TRACKING_VERSION", "2.5.0.3");

} // namespace

namespace ScriptSystemSettings {

bool IsExecuteAllowed() { return sbExecuteAllowed; }
void SetExecuteAllowed(bool allowed) { sbExecuteAllowed = allowed; }

bool IsUsageTrackingEnabled() { return sbUsageTracking; }
void SetUsageTrackingEnabled(bool enabled) { sbUsageTracking = enabled; }
String GetUsageTrackingVersion() { return String(sTrackingVersion.c_str()); }
void SetUsageTrackingVersion(const String& version) { sTrackingVersion = version.c_str(); }

} // namespace ScriptSystemSettings
