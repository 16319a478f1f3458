/*
 * Keeps one process-wide journal, created on first use; each recorded call is appended while
 * recording is on and then handed to the hook, if set.
 */
#include "platform/os/OsCallLog.h"

#include <utility>

namespace os {

namespace {
struct Journal {
    bool mbEnabled = false;
    std::vector<std::string> mCalls;
    std::function<void(const std::string&)> mHook;
};

Journal& GetJournal()
{
    static Journal journal;
    return journal;
}
} // namespace

void RecordCall(const std::string& call)
{
    Journal& j = GetJournal();
    if (j.mbEnabled)
        j.mCalls.push_back(call);
    if (j.mHook) {
        // The hook may make calls of its own; they are recorded, but do not reach it again.
        auto hook = std::move(j.mHook);
        // A moved-from std::function has an unspecified state, so it is emptied by hand; the test
        // after the call then shows whether the hook installed a successor, which is kept.
        j.mHook = nullptr;
        hook(call);
        if (!j.mHook)
            j.mHook = std::move(hook);
    }
}

void SetCallLogEnabled(bool on) { GetJournal().mbEnabled = on; }
bool IsCallLogEnabled() { return GetJournal().mbEnabled; }
bool IsCallRecordingWanted() { return GetJournal().mbEnabled || (bool)GetJournal().mHook; }

std::vector<std::string> TakeCallLog() { return std::exchange(GetJournal().mCalls, {}); }

void SetCallHook(std::function<void(const std::string&)> hook) { GetJournal().mHook = std::move(hook); }

} // namespace os
