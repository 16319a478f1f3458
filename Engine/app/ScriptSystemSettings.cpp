/*
 * Captures the usage-tracking switch and version text from the environment into two file-level
 * variables during static initialisation; the setters then change only these copies, not the
 * environment. The execute switch has no copy here and is passed through to ScriptSandbox.
 */
#include "app/ScriptSystemSettings.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "script/ScriptSandbox.h"

namespace {

bool IsSwitchedOn(const char* name)
{
    const char* setting = std::getenv(name);
    // The match is exact: "true", "01" or an unset name all give false.
    return setting && std::strcmp(setting, "1") == 0;
}

std::string TextSetting(const char* name, const char* byDefault)
{
    const char* setting = std::getenv(name);
    // A name that is set but empty also gets the default.
    return setting && *setting ? setting : byDefault;
}

bool sbUsageTracking = IsSwitchedOn("QV_USAGE_TRACKING");
std::string sTrackingVersion = TextSetting("QV_USAGE_TRACKING_VERSION", "2.5.0.3");

} // namespace

namespace ScriptSystemSettings {

// One setting with the script libraries' io.popen and os.execute.
bool IsExecuteAllowed() { return ScriptSandbox::IsExecuteAllowed(); }
void SetExecuteAllowed(bool allowed) { ScriptSandbox::SetExecuteAllowed(allowed); }

bool IsUsageTrackingEnabled() { return sbUsageTracking; }
void SetUsageTrackingEnabled(bool enabled) { sbUsageTracking = enabled; }
String GetUsageTrackingVersion() { return String(sTrackingVersion.c_str()); }
void SetUsageTrackingVersion(const String& version) { sTrackingVersion = version.c_str(); }

} // namespace ScriptSystemSettings
