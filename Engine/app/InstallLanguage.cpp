/*
 * Looks up the install language in the registry under a key named after the running program file,
 * and writes the caller's string only on success.
 */
#include "app/InstallLanguage.h"

#include <cstring>

#include "app/GameEngine.h"
#include "platform/registry/Registry.h"

namespace {
constexpr uint32_t kBufferSize = 1024;
}

bool ReadInstallLanguage(String* language)
{
    const String key = String("Software\\Quorvane Games\\") + String(GameEngine::GetExecutablePath()).FileName();
    reg::Key handle = nullptr;
    if (reg::OpenKey(reg::kLocalMachine, key.c_str(), reg::kAccessQueryValue, &handle) != reg::kSuccess)
        return false;
    char buffer[kBufferSize];
    uint32_t size = kBufferSize;
    const int32_t result = reg::QueryValue(handle, "Language", nullptr, buffer, &size);
    // Closed before the result is checked, so the failing return below leaves no key open.
    reg::CloseKey(handle);
    // A size of 1023 passes, 1024 does not.
    if (result != reg::kSuccess || size >= kBufferSize)
        return false;
    // The value as a text: up to its first zero, never past what was read.
    *language = String(buffer, strnlen(buffer, size));
    return true;
}
