#pragma once
// Confinement of paths that come from scripts, save games or data files and are used to
// write, create or delete: such a path must not climb with ".." and, when it is absolute,
// must lie inside the user, project or tool folder (the allowed roots). Locations are checked
// where they really lie, links resolved, so a link inside an allowed folder cannot lead out.
#include <vector>

#include "core/string/String.h"

class DataPathGuard {
public:
    // Whether the path is absolute: a leading '\' or '/', or a drive letter and ':'. The one
    // rule every name given for writing is read by; any other name is relative to a folder.
    static bool IsAbsolute(const String& path);
    // Where a name given for writing lands: an absolute name as it is, when Check allows it; a
    // relative one in the folder, when CheckIn allows it. Empty (refused and logged) otherwise.
    static String WritePath(const String& folder, const String& name);

    // Whether the path may be used; a refused path is logged on "FileSystem".
    static bool Check(const String& path);
    // Whether a name may be used in a folder: Check of the name, and the real location of the
    // folder's path followed by the name lies inside an allowed root (for a folder outside them,
    // inside the folder itself). A refused name is logged with the whole path.
    static bool CheckIn(const String& folder, const String& name);
    // Check with the given folders in place of the allowed roots: for paths that are read or
    // made current, which may also lie in the game data. Logged the same way.
    static bool CheckAmong(const String& path, const std::vector<String>& folders);

    static void AddRoot(const String& root);
    static void ClearRoots();
};
