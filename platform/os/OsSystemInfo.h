#pragma once
// Operating-system stand-in: facts about the machine and the user's settings.
#include <string>

namespace os {

// The number of processors the system reports; at least 1.
int GetProcessorCount();
// Tests: the number GetProcessorCount answers from now on; 0 goes back to the system's.
void SetProcessorCount(int count);

// The English name of the user's language ("English", "French", ...), taken from the locale
// settings (LC_ALL, LC_MESSAGES, LANG); "English" when they name none this table knows.
std::string GetUserLanguageName();

} // namespace os
