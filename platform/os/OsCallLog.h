#pragma once
// Operating-system stand-in: one journal that the headless stand-ins (window, device, audio,
// input, application module) write their calls into, in the order they happen, so that tests
// can check the order in which the engine drives them. Recording is off until a test turns it
// on; a call hook, when set, sees every call as it is made (also while recording is off).
#include <functional>
#include <string>
#include <vector>

namespace os {

void RecordCall(const std::string& call);

void SetCallLogEnabled(bool on);
bool IsCallLogEnabled();
// Whether a call made now would reach the journal or the hook: stand-ins build the text of a
// call only then, so that nothing is paid while nobody listens.
bool IsCallRecordingWanted();
// The calls recorded since the last take, oldest first; the journal is emptied.
std::vector<std::string> TakeCallLog();
void SetCallHook(std::function<void(const std::string&)> hook);

} // namespace os
