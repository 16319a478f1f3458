/*
 * Keeps message boxes, the exit hook and the names of absent libraries in one state object,
 * created on first use. MessageBox adds to the record that GetMessageBoxes copies out, while
 * SetExitHook and SetLibraryPresent change what later calls of ExitProcess and ProbeLibrary do.
 * GetModuleFileName uses none of this state and asks the system each time.
 */
#include "platform/process/OsProcess.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

namespace os {

namespace {
struct ProcessState {
    std::vector<MessageBoxRecord> mBoxes;
    std::function<void(int)> mExitHook;
    // Only absent names are held, so an empty set means every library is present.
    std::set<std::string> mMissingLibraries;  // lower-case names
};

ProcessState& GetState()
{
    static ProcessState state;
    return state;
}

std::string Lower(const char* text)
{
    std::string s = text ? text : "";
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return s;
}
} // namespace

int MessageBox(const char* text, const char* title, uint32_t flags)
{
    MessageBoxRecord box{text ? text : "", title ? title : "", flags};
    std::printf("[%s] %s\n", box.title.c_str(), box.text.c_str());
    std::fflush(stdout);
    GetState().mBoxes.push_back(std::move(box));
    return IDOK;
}

std::vector<MessageBoxRecord> GetMessageBoxes() { return GetState().mBoxes; }
void ClearMessageBoxes() { GetState().mBoxes.clear(); }

void ExitProcess(int code)
{
    if (GetState().mExitHook)
        GetState().mExitHook(code);
    else
        std::exit(code);
    // Reached only when a hook returned, which keeps the noreturn promise.
    std::_Exit(code);
}

void SetExitHook(std::function<void(int)> hook) { GetState().mExitHook = std::move(hook); }

bool ProbeLibrary(const char* name) { return !GetState().mMissingLibraries.count(Lower(name)); }

void SetLibraryPresent(const char* name, bool present)
{
    if (present)
        GetState().mMissingLibraries.erase(Lower(name));
    else
        GetState().mMissingLibraries.insert(Lower(name));
}

std::string GetModuleFileName()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return std::string();
    // readlink writes no terminating zero, so the length must come from its result.
    return std::string(buffer, (size_t)n);
}

} // namespace os
