#pragma once
// Small readers shared by the script functions of resources, files, property sets, containers
// and rules: argument texts, the cache entry and typed object behind a handle, and the
// confinement of paths that scripts hand over. (Agents named by a text or an agent object are
// read by scene: scene/AgentScript.h.)
#include "core/container/Ptr.h"
#include "core/string/String.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "resources/cache/HandleBase.h"
#include "script/LuaApi.h"

namespace ScriptArgs {

// The text of a string or number argument (a number gives its text form, the argument keeps its
// type); anything else, and a missing argument, gives the empty text.
String Text(lua_State* L, int index);
// A number argument truncated toward zero and held within the int range; NaN and anything that
// is not a number give 0.
int Int(lua_State* L, int index);
// The argument's truth value when it is given, else the default.
bool Flag(lua_State* L, int index, bool byDefault);

} // namespace ScriptArgs

// The handle's cache entry; null for an empty handle and for the entry of the empty name, which
// the cache gives for names it cannot type.
HandleObjectInfo* GetCacheEntry(const HandleBase& handle);

// The object of the handle's entry, loaded on demand, when the entry holds a T; null otherwise.
// A handle reached through another resource type's name is never used as a T.
template <class T>
T* GetHandleObject(const HandleBase& handle)
{
    HandleObjectInfo* entry = GetCacheEntry(handle);
    if (!entry || entry->mpObjectDescription != GetMetaClassDescription<T>())
        return nullptr;
    return static_cast<T*>(handle.GetHandleObjectPointer());
}

// Paths that scripts hand over. Refusals are logged on "FileSystem".
namespace ScriptPaths {

// A path used to write, create, delete or change a file: no ".." component, and an absolute
// path inside the user, project or tool folder.
bool CheckWrite(const String& path);
// A path that is read or made current: no ".." component, and an absolute path inside one of
// the four fixed folders of the file system (the game data included).
bool CheckRead(const String& path);
// As CheckRead for a path the operating system resolves against the process's current folder:
// a relative path is taken from there, so it must lie inside those folders as well.
bool CheckFromCurrentFolder(const String& path);

} // namespace ScriptPaths
