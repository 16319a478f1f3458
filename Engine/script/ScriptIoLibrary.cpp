// The io and os functions that name files, held to the confinement of the engine's script file
// functions (ScriptPaths): reading inside the fixed folders, writing, deleting and renaming only
// where the engine's script writes may. A path the operating system takes from the process's
// current folder is checked where it lies. The library's own functions (upvalue 1) do the
// work; the layer under them maps engine paths to the operating system's.
#include <cerrno>
#include <cstring>

#include "core/console/ConsoleBase.h"
#include "core/string/String.h"
#include "platform/os/OsFileSystem.h"
#include "platform/os/OsPath.h"
#include "script/ScriptHandleParameters.h"
#include "script/ScriptSandbox.h"

namespace {

enum class Access { kRead, kWrite };

// Whether a script may use the path at `index` (a text); a refusal is logged on "FileSystem".
bool MayUse(lua_State* L, int index, Access access)
{
    size_t size = 0;
    const char* text = lua_tolstring(L, index, &size);
    if (std::strlen(text) != size) {
        ConsoleOut(kConsoleLevelNotice, "FileSystem") << "Script file access: Refused a path with a zero byte in it\n";
        return false;
    }
    String path(text);
    if (!path.empty() && !os::IsAbsolutePath(text))
        path = String(os::GetCurrentDirectory().c_str()) + "\\" + path;
    return access == Access::kRead ? ScriptPaths::CheckRead(path) : ScriptPaths::CheckWrite(path);
}

void PushRefusal(lua_State* L, int index)
{
    lua_pushfstring(L, "%s: %s (outside the folders scripts may use)", lua_tostring(L, index), std::strerror(EACCES));
}

// nil, the message and the error number, as the library answers a file it cannot open.
int AnswerRefused(lua_State* L, int index)
{
    lua_pushnil(L);
    PushRefusal(L, index);
    lua_pushinteger(L, EACCES);
    return 3;
}

// The argument error the library raises for a file it cannot open.
int RaiseRefused(lua_State* L, int index)
{
    PushRefusal(L, index);
    return luaL_argerror(L, index, lua_tostring(L, -1));
}

int CallLibrary(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

bool IsPath(lua_State* L, int index) { return lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER; }

// A mode that only reads: "r" with nothing but "b" after it.
bool IsReadMode(const char* mode)
{
    if (*mode != 'r')
        return false;
    for (const char* c = mode + 1; *c; ++c)
        if (*c != 'b')
            return false;
    return true;
}

int IoOpen(lua_State* L)
{
    if (IsPath(L, 1)) {
        const char* mode = luaL_optstring(L, 2, "r");
        if (!MayUse(L, 1, IsReadMode(mode) ? Access::kRead : Access::kWrite))
            return AnswerRefused(L, 1);
    }
    return CallLibrary(L);
}

// io.lines, io.input: a name is opened for reading.
int IoRead(lua_State* L)
{
    if (IsPath(L, 1) && !MayUse(L, 1, Access::kRead))
        return RaiseRefused(L, 1);
    return CallLibrary(L);
}

// io.output: a name is opened for writing.
int IoWrite(lua_State* L)
{
    if (IsPath(L, 1) && !MayUse(L, 1, Access::kWrite))
        return RaiseRefused(L, 1);
    return CallLibrary(L);
}

int OsRemove(lua_State* L)
{
    luaL_checkstring(L, 1);
    if (!MayUse(L, 1, Access::kWrite))
        return AnswerRefused(L, 1);
    return CallLibrary(L);
}

int OsRename(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    for (int index = 1; index <= 2; ++index)
        if (!MayUse(L, index, Access::kWrite))
            return AnswerRefused(L, index);
    return CallLibrary(L);
}

void Wrap(lua_State* L, const char* library, const char* name, lua_CFunction function)
{
    lua_getfield(L, LUA_GLOBALSINDEX, library);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, name);
        lua_pushcclosure(L, function, 1);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

} // namespace

void ScriptSandbox::OpenFileFunctions(lua_State* L)
{
    Wrap(L, LUA_IOLIBNAME, "open", IoOpen);
    Wrap(L, LUA_IOLIBNAME, "lines", IoRead);
    Wrap(L, LUA_IOLIBNAME, "input", IoRead);
    Wrap(L, LUA_IOLIBNAME, "output", IoWrite);
    Wrap(L, LUA_OSLIBNAME, "remove", OsRemove);
    Wrap(L, LUA_OSLIBNAME, "rename", OsRename);
}
