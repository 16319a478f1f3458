#pragma once
// Operating-system stand-in: path forms and the confinement of paths that come from data.
//
// Inside the engine paths have the Windows form: backslash separators and names compared
// without regard to case. At the OS boundary every backslash becomes '/', and each component
// of the path is matched case-insensitively against the names in the real folder, so a file
// stored as "Mixed_Case.PROP" opens as "mixed_case.prop". An exact match wins; among several
// case variants the first in byte order is taken. Components that do not exist yet keep the
// spelling they were given. Other spellings are looked up in an index per folder, kept while
// the folder is unchanged (OsFolderIndex.h).
#include <string>
#include <vector>

namespace os {

// Separators only: '\' becomes '/' (OS form) or '/' becomes '\' (engine form).
std::string ToOsPath(const std::string& path);
std::string ToEnginePath(const std::string& path);

// The OS path for an engine path, each component matched against the real folders.
std::string ResolvePath(const std::string& path);

// Keeps the spelling of a folder the engine made (the user folder), in engine or OS form: a path
// through it resolves the folder's own components to exactly that spelling while a folder of that
// spelling exists, so a sibling whose name differs only in letter case ("p" beside "P") never
// takes its place, even when the path was given in another case. A folder kept again replaces
// the one of the same name in any case.
void KeepFolderSpelling(const std::string& folder);
void ClearKeptFolderSpellings();
// Keeps the spelling a full folder path resolves to now (ResolvePath), for the folders the game
// starts in, which the file layer names in lower case: a look-up below such a folder then starts
// from its spelling instead of matching every component from the root, where a folder on the way
// (the system's temporary folder) may change many times a second and be read again each time.
// While no folder of that spelling exists, paths resolve as without it. A relative path is not
// kept: it would move with the current folder.
void KeepResolvedFolderSpelling(const std::string& folder);

// A qualified path: an absolute POSIX path (leading '/' or '\'), or a drive letter and ':'. The
// one rule for every path the engine is given: anything else is relative to some folder.
bool IsAbsolutePath(const std::string& path);

// The longest path and the longest name of one component that the system takes.
constexpr size_t kMaxPathLength = 4095;
constexpr size_t kMaxNameLength = 255;

// Allowed roots for paths that come from scripts, save games or data files and are used to
// write, create or delete (the user, project and tool folders). Compared without regard to case.
void AddAllowedRoot(const std::string& root);
void ClearAllowedRoots();
std::vector<std::string> GetAllowedRoots();

// Whether such a path may be used: it is not empty, holds no zero byte, is no longer than the
// system takes, has no ".." component (either separator), and when it is absolute it lies
// inside one of the allowed roots, by its text and by its real location (links resolved), so a
// link inside a root cannot lead out of it. A relative path stays below the current folder. On
// refusal `reason` says why.
bool IsPathConfined(const std::string& path, std::string* reason = nullptr);
// The same rule with the given folders in place of the allowed roots.
bool IsPathInside(const std::string& path, const std::vector<std::string>& folders, std::string* reason = nullptr);

// Whether a name used in a folder (to write, create, delete or change access) stays where it may
// act: the name itself passes IsPathConfined, and the real location of folder + name lies inside
// an allowed root, or, for a folder outside every allowed root (the game data), inside that
// folder's own real location.
bool IsLocationConfined(const std::string& folder, const std::string& name, std::string* reason = nullptr);

// The real location of a path, in OS form: the deepest part that exists with every link in it
// resolved, followed by the parts that do not exist yet. Empty when it cannot be told (a link
// that leads nowhere, a file where a folder should be).
std::string RealLocation(const std::string& path);

} // namespace os
