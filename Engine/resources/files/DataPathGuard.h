#pragma once
// Confinement of paths that come from scripts, save games or data files and are used to
// write, create or delete: such a path must not climb with ".." and, when it is absolute,
// must lie inside the user, project or tool folder (the allowed roots).
#include "core/string/String.h"

class DataPathGuard {
public:
    // Whether the path may be used; a refused path is logged on "FileSystem".
    static bool Check(const String& path);

    static void AddRoot(const String& root);
    static void ClearRoots();
};
