/*
 * Fetches system error texts and writes them to the console.
 */
#include "resources/files/WindowsError.h"

#include <cstring>
#include <string>

#include "core/console/ConsoleBase.h"
#include "platform/os/OsError.h"

void LogLastWindowsError()
{
    // Read first, since later system calls may replace the thread's last error.
    const uint32_t code = os::GetLastError();
    const char* text = GetWindowsErrorText(int(code));
    ConsoleOut() << "WINDOWS ERROR: (" << code << ")" << text << "\n";
}

const char* GetWindowsErrorText(int code)
{
    static char sBuffer[512];
    const uint32_t which = code == 0 ? os::GetLastError() : uint32_t(code);
    // This string is local, so its text is copied into the static buffer before returning.
    const std::string text = os::GetErrorText(which);
    const size_t n = text.size() < sizeof(sBuffer) - 1 ? text.size() : sizeof(sBuffer) - 1;
    std::memcpy(sBuffer, text.data(), n);
    sBuffer[n] = 0;
    return sBuffer;
}
