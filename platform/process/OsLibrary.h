#pragma once
// Dynamic-library stand-in: optional libraries the program never links against, loaded at run
// time by their file name and used through named exports. A library is looked for only in the
// folder of the running program: a name with a folder part is refused, and neither the current
// folder nor any search path is consulted, so a file planted elsewhere is never loaded.
//
// Tests install libraries of their own in the process (a name and its exports); an installed
// library is found before the program's folder is looked at. Loads are counted like the
// platform's references: every load adds one, FreeLibrary takes one away.
#include <map>
#include <string>

namespace os {

struct LibraryObject;
using HMODULE = LibraryObject*;

// Null when the name has a folder part or no library of that name can be loaded.
HMODULE LoadLibrary(const char* name);
// Null for an unknown handle or a missing export.
void* GetProcAddress(HMODULE library, const char* name);
// False for an unknown handle. A library whose last reference goes is unloaded.
bool FreeLibrary(HMODULE library);

// ---- Test API ----
// Installs an in-process library under the name (compared without regard to case).
void InstallTestLibrary(const std::string& name, const std::map<std::string, void*>& exports);
// Forgets the installed library; handles still open become unknown.
void RemoveTestLibrary(const std::string& name);
// The references currently held on the library of that name (0 when it is not loaded).
int GetLibraryReferences(const std::string& name);

} // namespace os
