#pragma once
// Writing a preference file. The file is written whole to a temporary file in the same folder
// and renamed into place, so a crash while writing never destroys the previous copy.
#include "core/string/String.h"

class PropertySet;

// Writes the set at the full path (a folder the file system knows, followed by the file name).
// True once the file is in place.
bool WritePropertySetFile(PropertySet& set, const String& path);
