#pragma once
// Replacing a file in one step. The new content is written to a temporary file beside the old
// one (the name followed by ".tmp"), created fresh: a stale file or a link of that name is
// removed first and nothing is ever written through a link. Only once every byte is written and
// flushed to disk does the temporary file take the name, in one rename after which the folder is
// flushed too. Any failure removes the temporary file and leaves the old file as it was.
//
// The meta stream writes every engine file this way; save games use the pieces, as they read
// their temporary file back and append to it before it takes its name.
#include "core/string/String.h"

class FileInterface;
class FileSys_Directory;

namespace FileReplacement {

// The temporary name a file is written under before it replaces `name`.
String TemporaryName(const String& name);

// Opens the temporary file of `name` in the folder for writing; null when it cannot be made.
FileInterface* Begin(FileSys_Directory& folder, const String& name);

// Ends a write begun with Begin: the file is flushed to disk and closed, and when `written` and
// both succeeded the temporary file replaces `name`. The file is always closed. False, with the
// temporary file removed and `name` untouched, when anything failed.
bool Commit(FileSys_Directory& folder, FileInterface* file, const String& name, bool written);

// Moves a complete, flushed temporary file of the folder over `name`; on failure the temporary
// file is removed and false answered.
bool Replace(FileSys_Directory& folder, const String& temporary, const String& name);

// Removes a temporary file of the folder if there is one.
void Discard(FileSys_Directory& folder, const String& temporary);

} // namespace FileReplacement
