// The loading callback: a script command that the game sets to keep a loading screen going while
// resources load. Loads, flushes and long reads give it its turn; it runs at most once every
// 0.15 s, never while the scratch buffer is in use and never inside itself.
#include "core/memory/ScratchPool.h"
#include "platform/os/OsTime.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/ObjCacheMgr.h"

namespace {

struct LoadingCallbackState {
    String mCurrent;
    String mPending;
    bool mbPending = false;
    int32_t mPendingCountdown = 2;
    bool mbRunning = false;
    bool mbFirstCallStamped = false;
    uint64_t mFirstCallTicks = 0;
    uint64_t mCommandSetTicks = 0;
    uint64_t mLastRunTicks = 0;
};

LoadingCallbackState& State()
{
    static LoadingCallbackState sState;
    return sState;
}

uint64_t Now() { return os::ReadTimeStampCounter(); }

double SecondsSince(uint64_t stamp, uint64_t now)
{
    return (double)(int64_t)(now - stamp) * CacheService::GetSecondsPerCycle();
}

} // namespace

void ObjCacheMgr::SetLoadingCallback(const String& command)
{
    LoadingCallbackState& s = State();
    s.mLastRunTicks = s.mCommandSetTicks = Now();
    if (!s.mCurrent.empty() && command.empty()) {
        // Clearing waits a few frames, so a loading screen does not flicker between loads.
        s.mPending = String();
        s.mbPending = true;
    } else if (s.mbPending) {
        s.mPending = command;
    } else {
        s.mCurrent = command;
    }
}

void ObjCacheMgr::UpdateLoadingCallback()
{
    LoadingCallbackState& s = State();
    if (!s.mbPending)
        return;
    if (s.mPending.empty()) {
        int32_t before = s.mPendingCountdown--;
        if (before > 0)
            return;
    }
    s.mCurrent = s.mPending;
    s.mbPending = false;
    s.mPendingCountdown = 2;
}

void ObjCacheMgr::ResetLoadingCallback()
{
    LoadingCallbackState& s = State();
    s.mCurrent = String();
    s.mPending = String();
    s.mbPending = false;
}

const String& ObjCacheMgr::GetLoadingCallback() { return State().mCurrent; }

void ObjCacheMgr::CallLoadingCallback()
{
    if (!CacheService::IsRenderDeviceCreated())
        return;
    if (spGlobalObjCache) {
        int zero = 0;
        spGlobalObjCache->mCallbacks.Invoke(&zero);
    }

    LoadingCallbackState& s = State();
    if (s.mCurrent.empty() || ScratchPool::IsLocked())
        return;
    uint64_t now = Now();
    if (!s.mbFirstCallStamped) {
        s.mbFirstCallStamped = true;
        s.mFirstCallTicks = now;
    }
    bool inWindow = SecondsSince(s.mFirstCallTicks, now) <= 10.0 || SecondsSince(s.mCommandSetTicks, now) >= 3.0;
    if (!inWindow || s.mbRunning)
        return;
    double sinceLastRun = SecondsSince(s.mLastRunTicks, now);
    if (sinceLastRun >= 0.0 && sinceLastRun <= 0.15)
        return;

    s.mbRunning = true;

    CacheServices& services = GetCacheServices();
    int32_t renderDelay = services.mpRenderDelayFrames ? *services.mpRenderDelayFrames : 0;
    bool asThreads = services.mpRunCallbacksAsThreads ? *services.mpRunCallbacksAsThreads : false;
    if (services.mpRenderDelayFrames)
        *services.mpRenderDelayFrames = 0;
    if (services.mpRunCallbacksAsThreads)
        *services.mpRunCallbacksAsThreads = false;
    // The command may set a new loading callback while it runs: run a copy.
    String command = s.mCurrent;
    if (services.mpExecuteCommand)
        services.mpExecuteCommand(command);
    if (services.mpRunCallbacksAsThreads)
        *services.mpRunCallbacksAsThreads = asThreads;
    s.mLastRunTicks = Now();
    if (services.mpRenderDelayFrames)
        *services.mpRenderDelayFrames = renderDelay;
    s.mbRunning = false;
}
