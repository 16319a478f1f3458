#pragma once
// Writing one module property file: the authoring step every module's default-file writer shares.
#include "core/string/String.h"

class PropertySet;

// Writes the set as the file of that name in the module folder of the game-data directory
// (directory 2 + "Properties\\Modules\\"). The file is made writeable first and read-only again
// afterwards. When the stream cannot be opened nothing is written; a set that fails to serialise
// leaves the file as it was. Answers whether the file was written.
bool WriteModulePropertyFile(const String& fileName, PropertySet& set);
