/*
 * Answers the processor count, which tests can override, and the user's language, matched from
 * environment settings against a fixed table.
 */
#include "platform/os/OsSystemInfo.h"

#include <cstdlib>
#include <cstring>
#include <thread>

namespace os {

namespace {
int sProcessorCount = 0;  // set by tests; 0 asks the system
} // namespace

void SetProcessorCount(int count) { sProcessorCount = count < 0 ? 0 : count; }

int GetProcessorCount()
{
    if (sProcessorCount > 0)
        return sProcessorCount;
    const unsigned count = std::thread::hardware_concurrency();
    // The library may return 0 when it cannot tell the number.
    return count == 0 ? 1 : (int)count;
}

std::string GetUserLanguageName()
{
    static const struct {
        const char* code;
        const char* name;
    } kLanguages[] = {
        {"cs", "Czech"},   {"de", "German"},  {"en", "English"}, {"es", "Spanish"},    {"fr", "French"},
        {"hu", "Hungarian"}, {"it", "Italian"}, {"ja", "Japanese"}, {"ko", "Korean"},   {"nl", "Dutch"},
        {"pl", "Polish"},  {"pt", "Portuguese"}, {"ru", "Russian"}, {"zh", "Chinese"},
    };
    // The first setting that is present decides, as the C library does.
    const char* setting = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as absent, so the search goes on to the next.
        if (value && *value) {
            setting = value;
            break;
        }
    }
    if (setting && std::strlen(setting) >= 2) {
        // The two letters must be followed by the end, '_' or '.': "de_DE.UTF-8" gives German,
        // while "deu" falls through to English.
        for (const auto& language : kLanguages)
            if (std::strncmp(setting, language.code, 2) == 0 && (setting[2] == '\0' || setting[2] == '_' || setting[2] == '.'))
                return language.name;
    }
    return "English";
}

} // namespace os
