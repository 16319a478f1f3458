#pragma once
// Writing a preference file. The file is written whole to a fresh temporary file in the same
// folder, flushed to disk and renamed into place (the meta stream's Close does so for every
// file), so a full disk or a crash while writing never destroys the previous copy.
#include "core/string/String.h"

class PropertySet;

// Writes the set at the full path (a folder the file system knows, followed by the file name).
// True once the file is in place; false leaves the previous file as it was.
bool WritePropertySetFile(PropertySet& set, const String& path);
