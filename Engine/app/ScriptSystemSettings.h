#pragma once
// Settings of the script functions that reach outside the game. Each starts from an environment
// setting read when the program starts; tests set them directly.
//
// - Starting programs (`Execute`): off unless QV_SCRIPT_EXECUTE is "1". While off, a script's
//   request starts nothing and answers false. The same setting guards io.popen and os.execute
//   (ScriptSandbox.h).
// - Usage tracking (`KDXSendTracking`): off unless QV_USAGE_TRACKING is "1". Only then is the
//   optional tracking library looked for, and only in the program's folder. The version text
//   it reports is QV_USAGE_TRACKING_VERSION, "2.5.0.3" when that is not set.
#include "core/string/String.h"

namespace ScriptSystemSettings {

bool IsExecuteAllowed();
void SetExecuteAllowed(bool allowed);

bool IsUsageTrackingEnabled();
void SetUsageTrackingEnabled(bool enabled);
String GetUsageTrackingVersion();
void SetUsageTrackingVersion(const String& version);

} // namespace ScriptSystemSettings
