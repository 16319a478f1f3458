#pragma once
// Application-module stand-in: the timer resolution, the component runtime, the common
// controls, the application module and its message loops. Nothing here has an effect beyond
// counting: tests read the counters to see what was set up and torn down, and how often.
// The message loop is the part that works: its message filters are asked from the last added to
// the first, and its idle handlers are called in the order they were added.
#include <cstdint>
#include <vector>

#include "platform/window/OsWindow.h"

namespace os {

// Asked before a message is translated and dispatched; true consumes it.
class MessageFilter {
public:
    virtual ~MessageFilter() = default;
    virtual bool PreTranslateMessage(Msg* msg) = 0;
};

// Called once per idle turn; answers whether it did anything.
class IdleHandler {
public:
    virtual ~IdleHandler() = default;
    virtual bool OnIdle(int idleCount) = 0;
};

class MessageLoop {
public:
    void AddMessageFilter(MessageFilter* filter);
    void RemoveMessageFilter(MessageFilter* filter);
    void AddIdleHandler(IdleHandler* handler);
    void RemoveIdleHandler(IdleHandler* handler);
    // The filters from the last added to the first, until one consumes the message.
    bool PreTranslateMessage(Msg* msg);
    // Every idle handler once, in the order added, with the idle count.
    void RunIdleHandlers(int idleCount);

private:
    std::vector<MessageFilter*> mFilters;
    std::vector<IdleHandler*> mIdleHandlers;
};

struct AppModuleCounters {
    int timeBeginPeriod = 0;
    int timeEndPeriod = 0;
    int coInitialize = 0;
    int coUninitialize = 0;
    int initCommonControls = 0;
    int moduleInit = 0;
    int moduleTerm = 0;
    int hostClassesRegistered = 0;
};

void TimeBeginPeriod(uint32_t milliseconds);
void TimeEndPeriod(uint32_t milliseconds);
void CoInitializeEx(uint32_t model);
void CoUninitialize();
void InitCommonControlsEx(uint32_t size, uint32_t classes);
void InitCommonControls();
constexpr uint32_t COINIT_MULTITHREADED = 0x0;

// The application module: initialised with the program's module, it registers the two window
// messages and the host window classes (once per process: a class that exists is not registered
// again), and keeps one message loop per thread.
void AppModuleInit(uint64_t instance);
void AppModuleTerm();
bool AppModuleExists();
uint32_t RegisterWindowMessage(const char* name);
void AddMessageLoop(uint32_t threadId, MessageLoop* loop);
MessageLoop* GetMessageLoop(uint32_t threadId);

AppModuleCounters GetAppModuleCounters();
void ResetAppModule();

} // namespace os
