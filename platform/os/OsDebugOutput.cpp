/*
 * Sends debug text to a capture buffer or to standard error, with one mutex guarding both the flag
 * and the buffer.
 */
#include "platform/os/OsDebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace os {

namespace {
std::mutex& Lock()
{
    static std::mutex m;
    return m;
}
bool sCapturing = false;
std::string& Captured()
{
    static std::string* s = new std::string; // outlives every static destructor that logs
    return *s;
}
} // namespace

void OutputDebugText(const char* text)
{
    if (!text)
        return;
    std::lock_guard<std::mutex> g(Lock());
    if (sCapturing) {
        Captured() += text;
        return;
    }
    // The environment is read once, at the first uncaptured text; setting the variable later
    // changes nothing.
    static const bool toStderr = std::getenv("QV_DEBUG_OUTPUT") != nullptr;
    if (toStderr)
        std::fputs(text, stderr);
}

void BeginDebugCapture()
{
    std::lock_guard<std::mutex> g(Lock());
    sCapturing = true;
    // Starting again during a capture drops the text gathered so far.
    Captured().clear();
}

std::string GetDebugCapture()
{
    std::lock_guard<std::mutex> g(Lock());
    return Captured();
}

void EndDebugCapture()
{
    std::lock_guard<std::mutex> g(Lock());
    sCapturing = false;
    Captured().clear();
}

} // namespace os
