/*
 * Implements the message loop's filter and handler lists, and keeps one process-wide state that
 * the free functions below change and read. AppModuleInit raises the module flag and AppModuleTerm
 * lowers it and forgets the loops, while counters, message ids and the host-class flag last until
 * ResetAppModule. Filters, handlers and loops are held as plain pointers and never deleted here.
 */
#include "platform/app/OsAppModule.h"

#include <algorithm>
#include <map>
#include <string>

#include "platform/os/OsCallLog.h"
#include "platform/os/OsSync.h"

namespace os {

void MessageLoop::AddMessageFilter(MessageFilter* filter) { mFilters.push_back(filter); }

void MessageLoop::RemoveMessageFilter(MessageFilter* filter)
{
    // Takes out each entry equal to the pointer, so a filter added twice goes with one call and an
    // unknown one changes nothing.
    mFilters.erase(std::remove(mFilters.begin(), mFilters.end(), filter), mFilters.end());
}

void MessageLoop::AddIdleHandler(IdleHandler* handler) { mIdleHandlers.push_back(handler); }

void MessageLoop::RemoveIdleHandler(IdleHandler* handler)
{
    mIdleHandlers.erase(std::remove(mIdleHandlers.begin(), mIdleHandlers.end(), handler), mIdleHandlers.end());
}

bool MessageLoop::PreTranslateMessage(Msg* msg)
{
    // The test reads i before lowering it: three filters give 2, 1, 0, and an empty list ends at
    // once without the unsigned index wrapping.
    for (size_t i = mFilters.size(); i-- > 0;) {
        if (mFilters[i]->PreTranslateMessage(msg))
            return true;
    }
    return false;
}

void MessageLoop::RunIdleHandlers(int idleCount)
{
    // A handler may remove itself (or add others): walk a copy.
    const std::vector<IdleHandler*> handlers = mIdleHandlers;
    for (IdleHandler* handler : handlers)
        handler->OnIdle(idleCount);
}

namespace {
struct AppModuleState {
    AppModuleCounters mCounters;
    bool mbModule = false;
    bool mbHostClasses = false;
    std::map<std::string, uint32_t> mMessages;
    std::map<uint32_t, MessageLoop*> mLoops;
};

AppModuleState& GetState()
{
    static AppModuleState state;
    return state;
}
} // namespace

void TimeBeginPeriod(uint32_t) { ++GetState().mCounters.timeBeginPeriod; }
void TimeEndPeriod(uint32_t) { ++GetState().mCounters.timeEndPeriod; }
void CoInitializeEx(uint32_t)
{
    RecordCall("CoInitializeEx");
    ++GetState().mCounters.coInitialize;
}
void CoUninitialize()
{
    RecordCall("CoUninitialize");
    ++GetState().mCounters.coUninitialize;
}
void InitCommonControlsEx(uint32_t, uint32_t) { ++GetState().mCounters.initCommonControls; }
void InitCommonControls() {}

void AppModuleInit(uint64_t)
{
    AppModuleState& s = GetState();
    s.mbModule = true;
    ++s.mCounters.moduleInit;
    // The flag outlives AppModuleTerm, so a second init raises moduleInit to 2 and leaves
    // hostClassesRegistered at 1.
    if (!s.mbHostClasses) {
        s.mbHostClasses = true;
        ++s.mCounters.hostClassesRegistered;
    }
}

void AppModuleTerm()
{
    RecordCall("AppModuleTerm");
    AppModuleState& s = GetState();
    s.mbModule = false;
    s.mLoops.clear();
    ++s.mCounters.moduleTerm;
}

bool AppModuleExists() { return GetState().mbModule; }

uint32_t RegisterWindowMessage(const char* name)
{
    auto& messages = GetState().mMessages;
    auto it = messages.find(name);
    if (it != messages.end())
        return it->second;
    // Ids follow the map's size: the first name gets 0xC000, the second 0xC001, and a repeated
    // name its earlier id.
    const uint32_t id = 0xC000 + (uint32_t)messages.size();
    messages[name] = id;
    return id;
}

void AddMessageLoop(uint32_t threadId, MessageLoop* loop) { GetState().mLoops[threadId] = loop; }

MessageLoop* GetMessageLoop(uint32_t threadId)
{
    auto it = GetState().mLoops.find(threadId);
    return it == GetState().mLoops.end() ? nullptr : it->second;
}

AppModuleCounters GetAppModuleCounters() { return GetState().mCounters; }
void ResetAppModule() { GetState() = AppModuleState(); }

} // namespace os
