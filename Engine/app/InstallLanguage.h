#pragma once
// The language the game was installed in: the value "Language" of the machine-wide registry
// key "Software\Quorvane Games\" followed by the program file's name.
#include "core/string/String.h"

// False when the key or the value is missing or the value needs 1024 bytes or more.
bool ReadInstallLanguage(String* language);
