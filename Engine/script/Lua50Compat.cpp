#include "script/Lua50Compat.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <sys/resource.h>

#include "core/math/CheckedConversion.h"
#include "platform/os/OsPath.h"
#include "platform/os/OsRandom.h"
#include "script/InstructionGuard.h"
#include "script/Lua50Source.h"
#include "script/Lua50State.h"

namespace Lua50 {
namespace {

// Registry table, weak in its keys: the sizes that table.setn recorded for tables without "n".
const char kSizesKey[] = "qv.lua50.sizes";

int AbsIndex(lua_State* L, int index)
{
    return (index > 0 || index <= LUA_REGISTRYINDEX) ? index : lua_gettop(L) + index + 1;
}

// The value at index as 5.0's size checks read it: a number (or numeric text), else -1. A
// number that is no int (NaN, beyond the int range) is a script error.
int SizeValue(lua_State* L, int index)
{
    if (!lua_isnumber(L, index))
        return -1;
    const double size = lua_tonumber(L, index);
    if (!IsInInt32Range(size))
        luaL_error(L, "table size out of range");
    return CheckedToInt32(size);
}

// An int argument: a number inside the int range, else a script error (no conversion that
// wraps or is undefined).
int IntArgument(lua_State* L, int arg)
{
    const double value = luaL_checknumber(L, arg);
    if (!IsInInt32Range(value))
        luaL_argerror(L, arg, "number out of the int range");
    return CheckedToInt32(value);
}

int OptIntArgument(lua_State* L, int arg, int byDefault)
{
    return lua_isnoneornil(L, arg) ? byDefault : IntArgument(L, arg);
}

// Whether the table at index holds at least `count` entries: its array border, else its
// entries counted one by one (only for walks longer than the border, which sound scripts do
// not ask for).
bool HoldsAtLeast(lua_State* L, int index, long long count)
{
    if (count <= (long long)lua_objlen(L, index))
        return true;
    long long entries = 0;
    lua_pushnil(L);
    while (lua_next(L, index)) {
        lua_pop(L, 1);
        if (++entries >= count) {
            lua_pop(L, 1);
            return true;
        }
    }
    return false;
}

// How far a walk may reach past the entries a table holds: old scripts walk sizes they set with
// "n" or table.setn over tables that hold few of those positions.
constexpr long long kWalkBeyondEntries = 1LL << 20;

// The positions first..last that a table function is about to walk: a walk more than
// kWalkBeyondEntries positions longer than the entries the table holds is a size that the table
// does not really have, and is refused instead of looping over nothing for billions of steps.
void CheckWalk(lua_State* L, int index, long long first, long long last)
{
    const long long steps = last - first + 1;
    if (steps > kWalkBeyondEntries && !HoldsAtLeast(L, index, steps - kWalkBeyondEntries))
        luaL_error(L, "table size out of range (%d positions to walk)", (int)CheckedToInt32((double)steps));
}

// ---- Loading -----------------------------------------------------------------------------

struct WholeBuffer {
    const char* mpData;
    size_t mSize;
};

// Hands the whole buffer over in one piece, then reports the end.
const char* ReadWhole(lua_State*, void* data, size_t* size)
{
    WholeBuffer* b = static_cast<WholeBuffer*>(data);
    *size = b->mSize;
    b->mSize = 0;
    return *size ? b->mpData : nullptr;
}

// The loader that dofile, loadfile and require use: the function upvalue's light userdata.
FileLoader UpvalueLoader(lua_State* L)
{
    return reinterpret_cast<FileLoader>(lua_touserdata(L, lua_upvalueindex(1)));
}

// nil and the message below it, or the chunk alone.
int LoadResult(lua_State* L, int status)
{
    if (status == kOk)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int LoadString(lua_State* L)
{
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    const char* chunkName = luaL_optstring(L, 2, text);
    return LoadResult(L, LoadBuffer(L, text, size, chunkName));
}

// load(reader [, chunkName]): the pieces the reader answers, joined, compiled as loadstring does.
int Load(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* chunkName = luaL_optstring(L, 2, "=(load)");
    lua_settop(L, 2);
    luaL_Buffer pieces;
    luaL_buffinit(L, &pieces);
    for (;;) {
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        if (lua_isnil(L, -1) || (lua_type(L, -1) == LUA_TSTRING && lua_objlen(L, -1) == 0)) {
            lua_pop(L, 1);
            break;
        }
        if (lua_type(L, -1) != LUA_TSTRING)
            return luaL_error(L, "reader function must return a string");
        luaL_addvalue(&pieces);
    }
    luaL_pushresult(&pieces);
    size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    return LoadResult(L, LoadBuffer(L, text, size, chunkName));
}

int LoadFileGlobal(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    FileLoader loader = UpvalueLoader(L);
    if (!loader)
        return luaL_error(L, "cannot read %s", name);
    return LoadResult(L, loader(L, name));
}

int DoFileGlobal(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    FileLoader loader = UpvalueLoader(L);
    if (!loader)
        return luaL_error(L, "cannot read %s", name);
    if (loader(L, name) != kOk)
        return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

// The searcher of require for script files: the engine loader with the module name as given.
int SearchScript(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    FileLoader loader = UpvalueLoader(L);
    if (!loader) {
        lua_pushfstring(L, "\n\tno file '%s'", name);
        return 1;
    }
    if (loader(L, name) == kOk)
        return 1;
    lua_pushfstring(L, "\n\t%s", lua_tostring(L, -1));
    return 1;
}

int RefuseNativeLibrary(lua_State* L)
{
    lua_pushnil(L);
    lua_pushliteral(L, "loading native libraries from scripts is not enabled");
    lua_pushliteral(L, "absent");
    return 3;
}

// ---- Table functions with 5.0's sizes ----------------------------------------------------

int TableGetN(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushinteger(L, GetN(L, 1));
    return 1;
}

int TableSetN(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    SetN(L, 1, IntArgument(L, 2));
    return 0;
}

// table.insert(t, v) appends; table.insert(t, pos, v) moves the values from pos up by one,
// growing the size to pos when pos lies beyond it.
int TableInsert(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    int valueIndex = lua_gettop(L);
    const int size = GetN(L, 1);
    if (size == INT32_MAX)
        return luaL_error(L, "table size out of range");
    int n = size + 1;
    int pos = n;
    if (valueIndex != 2) {
        pos = IntArgument(L, 2);
        if (pos > n)
            n = pos;
        valueIndex = 3;
        CheckWalk(L, 1, pos, n - 1);
    }
    SetN(L, 1, n);
    while (--n >= pos) {
        lua_rawgeti(L, 1, n);
        lua_rawseti(L, 1, n + 1);
    }
    lua_pushvalue(L, valueIndex);
    lua_rawseti(L, 1, pos);
    return 0;
}

int TableRemove(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    const int n = GetN(L, 1);
    int pos = OptIntArgument(L, 2, n);
    if (n <= 0)
        return 0;
    CheckWalk(L, 1, pos, n);
    SetN(L, 1, n - 1);
    lua_rawgeti(L, 1, pos);
    for (; pos < n; ++pos) {
        lua_rawgeti(L, 1, pos + 1);
        lua_rawseti(L, 1, pos);
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, n);
    return 1;
}

int TableForEachI(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    const int n = GetN(L, 1);
    CheckWalk(L, 1, 1, n);
    for (long long i = 1; i <= n; ++i) {
        lua_pushvalue(L, 2);
        lua_pushinteger(L, (lua_Integer)i);
        lua_rawgeti(L, 1, i);
        lua_call(L, 2, 1);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
    }
    return 0;
}

// table.concat with the 5.0 size as its default end; the library's own function (upvalue)
// does the work.
int TableConcat(lua_State* L)
{
    lua_settop(L, 4);
    luaL_checktype(L, 1, LUA_TTABLE);
    const int last = lua_isnoneornil(L, 4) ? GetN(L, 1) : IntArgument(L, 4);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    if (lua_isnoneornil(L, 2))
        lua_pushliteral(L, "");
    else
        lua_pushvalue(L, 2);
    if (lua_isnoneornil(L, 3))
        lua_pushinteger(L, 1);
    else
        lua_pushvalue(L, 3);
    lua_pushinteger(L, last);
    lua_call(L, 4, 1);
    return 1;
}

int Unpack(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    const int first = OptIntArgument(L, 2, 1);
    const int last = lua_isnoneornil(L, 3) ? GetN(L, 1) : IntArgument(L, 3);
    if (first > last)
        return 0;
    const long long count = (long long)last - first + 1;
    if (count >= 0x7fffffff || !lua_checkstack(L, (int)count))
        return luaL_error(L, "too many results to unpack");
    for (long long i = first; i <= last; ++i)
        lua_rawgeti(L, 1, (int)i);
    return (int)count;
}

// table.find(t, v): the first key whose value equals v (with "__eq"), walking t with next; nil
// when none does. table.contains(t, v): whether one does.
bool FindValue(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        if (lua_equal(L, -1, 2)) {
            lua_pop(L, 1);
            return true;
        }
        lua_pop(L, 1);
    }
    return false;
}

int TableFind(lua_State* L)
{
    if (!FindValue(L))
        lua_pushnil(L);
    return 1;
}

int TableContains(lua_State* L)
{
    const bool found = FindValue(L);
    lua_settop(L, 0);
    lua_pushboolean(L, found);
    return 1;
}

// ---- Base functions ------------------------------------------------------------------------

// gcinfo(): kilobytes in use and the collector threshold in kilobytes.
int GcInfo(lua_State* L)
{
    lua_pushinteger(L, lua_gc(L, LUA_GCCOUNT, 0));
    lua_pushinteger(L, GetGCThreshold(L));
    return 2;
}

// collectgarbage([limit]) sets the threshold (0 collects now); an option text goes to the
// library's own function (upvalue).
int CollectGarbage(lua_State* L)
{
    if (lua_isnoneornil(L, 1) || lua_type(L, 1) == LUA_TNUMBER) {
        SetGCThreshold(L, luaL_optint(L, 1, 0));
        return 0;
    }
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, LUA_MULTRET);
    return lua_gettop(L);
}

// The for-loop helper of Lua50Source.h: a table becomes next, the table and the control value.
int ForIterator(lua_State* L)
{
    lua_settop(L, 3);
    if (lua_type(L, 1) != LUA_TTABLE)
        return 3;
    lua_pushliteral(L, "next");
    lua_rawget(L, LUA_GLOBALSINDEX);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 3);
    return 3;
}

// ---- Math on the engine generator, computed in single precision as 5.0 was ---------------

int MathRandom(lua_State* L)
{
    const float r = (float)(os::Rand() % os::kRandMax) / (float)os::kRandMax;
    switch (lua_gettop(L)) {
    case 0:
        lua_pushnumber(L, r);
        break;
    case 1: {
        const int upper = IntArgument(L, 1);
        luaL_argcheck(L, 1 <= upper, 1, "interval is empty");
        lua_pushnumber(L, (int)std::floor(r * (float)upper) + 1);
        break;
    }
    case 2: {
        const int lower = IntArgument(L, 1);
        const int upper = IntArgument(L, 2);
        luaL_argcheck(L, lower <= upper, 2, "interval is empty");
        // The width of the whole int range does not fit an int.
        const float width = (float)((long long)upper - lower + 1);
        lua_pushnumber(L, std::floor((double)(r * width)) + lower);
        break;
    }
    default:
        return luaL_error(L, "wrong number of arguments");
    }
    return 1;
}

int MathRandomSeed(lua_State* L)
{
    os::SRand((uint32_t)luaL_checkint(L, 1));
    return 0;
}

// ---- Coroutines: a resume starts a new stretch of the instruction guard -------------------

int CoroutineStatus(lua_State* L, lua_State* co)
{
    // 0 suspended, 1 running, 2 normal, 3 dead
    if (L == co)
        return 1;
    switch (lua_status(co)) {
    case LUA_YIELD:
        return 0;
    case 0: {
        lua_Debug ar;
        if (lua_getstack(co, 0, &ar) > 0)
            return 2;
        return lua_gettop(co) == 0 ? 3 : 0;
    }
    default:
        return 3;
    }
}

// Coroutines resumed inside one another nest on the machine stack, and the library counts its
// nested C calls per coroutine only, so the layer bounds the nesting itself: at most as deep as
// the library's own limit of nested C calls, and within a quarter of the stack the process may
// grow (each coroutine may still nest that many C calls of its own on top).
constexpr int kMaxResumeDepth = 200;

size_t ResumeStackBudget()
{
    static const size_t sBudget = [] {
        rlimit limit = {};
        size_t bytes = 8u << 20;
        if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            bytes = (size_t)limit.rlim_cur;
        return bytes / 4;
    }();
    return sBudget;
}

// Counts a resume in; false (nothing counted) when it would nest too deep.
bool EnterResume(lua_State* L)
{
    StateData* data = GetStateData(L);
    if (!data)
        return true;
    const uintptr_t here = (uintptr_t)__builtin_frame_address(0);
    if (data->mResumeDepth == 0)
        data->mResumeStackBase = here;
    else if (data->mResumeDepth >= kMaxResumeDepth ||
             (data->mResumeStackBase > here && data->mResumeStackBase - here > ResumeStackBudget()))
        return false;
    ++data->mResumeDepth;
    return true;
}

void LeaveResume(lua_State* L)
{
    if (StateData* data = GetStateData(L))
        --data->mResumeDepth;
}

// Resumes co with narg arguments from L's top; answers the count of results moved to L, or -1
// with the error message on L.
int AuxResume(lua_State* L, lua_State* co, int narg)
{
    static const char* const kStatusNames[] = {"suspended", "running", "normal", "dead"};
    const int status = CoroutineStatus(L, co);
    if (!lua_checkstack(co, narg))
        luaL_error(L, "too many arguments to resume");
    if (status != 0) {
        lua_pushfstring(L, "cannot resume %s coroutine", kStatusNames[status]);
        return -1;
    }
    if (!EnterResume(L)) {
        // The script hears of it as a failed resume; the log hears of it as well.
        lua_pushliteral(L, "C stack overflow: coroutines nested too deep");
        Alert(L);
        lua_pushliteral(L, "C stack overflow");
        return -1;
    }
    lua_xmove(L, co, narg);
    InstructionGuard::Install(co);
    const int result = lua_resume(co, narg);
    LeaveResume(L);
    if (result == 0 || result == LUA_YIELD) {
        const int count = lua_gettop(co);
        if (!lua_checkstack(L, count + 1))
            luaL_error(L, "too many results to resume");
        lua_xmove(co, L, count);
        return count;
    }
    lua_xmove(co, L, 1);
    return -1;
}

int CoroutineResume(lua_State* L)
{
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    const int count = AuxResume(L, co, lua_gettop(L) - 1);
    if (count < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    lua_insert(L, -(count + 1));
    return count + 1;
}

int WrappedCoroutine(lua_State* L)
{
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    const int count = AuxResume(L, co, lua_gettop(L));
    if (count < 0) {
        if (lua_isstring(L, -1)) {
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        return lua_error(L);
    }
    return count;
}

int CoroutineWrap(lua_State* L)
{
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_pushcclosure(L, WrappedCoroutine, 1);
    return 1;
}

// ---- Set-up --------------------------------------------------------------------------------

void SetFunction(lua_State* L, int table, const char* name, lua_CFunction function)
{
    table = AbsIndex(L, table);
    lua_pushcfunction(L, function);
    lua_setfield(L, table, name);
}

// Replaces t[name] with a closure whose one upvalue is the function it replaces.
void WrapFunction(lua_State* L, int table, const char* name, lua_CFunction function)
{
    table = AbsIndex(L, table);
    lua_getfield(L, table, name);
    lua_pushcclosure(L, function, 1);
    lua_setfield(L, table, name);
}

void SetLoaderFunction(lua_State* L, int table, const char* name, lua_CFunction function, FileLoader loader)
{
    table = AbsIndex(L, table);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(loader));
    lua_pushcclosure(L, function, 1);
    lua_setfield(L, table, name);
}

void OpenStandardLibraries(lua_State* L)
{
    static const luaL_Reg kLibraries[] = {
        {"", luaopen_base},          {LUA_TABLIBNAME, luaopen_table}, {LUA_IOLIBNAME, luaopen_io},
        {LUA_OSLIBNAME, luaopen_os}, {LUA_STRLIBNAME, luaopen_string}, {LUA_MATHLIBNAME, luaopen_math},
        {LUA_DBLIBNAME, luaopen_debug}, {LUA_LOADLIBNAME, luaopen_package},
    };
    for (const luaL_Reg& lib : kLibraries) {
        lua_pushcfunction(L, lib.func);
        lua_pushstring(L, lib.name);
        lua_call(L, 1, 0);
    }
}

void OpenBaseFunctions(lua_State* L, const Options& options)
{
    const int g = LUA_GLOBALSINDEX;
    SetLoaderFunction(L, g, "dofile", DoFileGlobal, options.mpLoadFile);
    SetLoaderFunction(L, g, "loadfile", LoadFileGlobal, options.mpLoadFile);
    SetFunction(L, g, "loadstring", LoadString);
    SetFunction(L, g, "load", Load);
    SetFunction(L, g, "gcinfo", GcInfo);
    WrapFunction(L, g, "collectgarbage", CollectGarbage);
    SetFunction(L, g, "unpack", Unpack);

    lua_getfield(L, g, LUA_STRLIBNAME);
    SetFunction(L, -1, kForIteratorName, ForIterator);
    lua_pop(L, 1);

    lua_getfield(L, g, LUA_TABLIBNAME);
    SetFunction(L, -1, "getn", TableGetN);
    SetFunction(L, -1, "setn", TableSetN);
    SetFunction(L, -1, "insert", TableInsert);
    SetFunction(L, -1, "remove", TableRemove);
    SetFunction(L, -1, "foreachi", TableForEachI);
    WrapFunction(L, -1, "concat", TableConcat);
    SetFunction(L, -1, "find", TableFind);
    SetFunction(L, -1, "contains", TableContains);
    lua_pop(L, 1);

    lua_getfield(L, g, LUA_MATHLIBNAME);
    SetFunction(L, -1, "random", MathRandom);
    SetFunction(L, -1, "randomseed", MathRandomSeed);
    lua_pop(L, 1);

    lua_getfield(L, g, LUA_COLIBNAME);
    SetFunction(L, -1, "resume", CoroutineResume);
    SetFunction(L, -1, "wrap", CoroutineWrap);
    lua_pop(L, 1);
}

// Calls the function in upvalue 1 with the arguments, the first n of them (upvalue 2) mapped from
// engine paths to the operating system's when they are texts.
int CallWithOsPaths(lua_State* L)
{
    const int paths = int(lua_tointeger(L, lua_upvalueindex(2)));
    for (int i = 1; i <= paths && i <= lua_gettop(L); ++i) {
        if (lua_type(L, i) != LUA_TSTRING)
            continue;
        const std::string mapped = os::ResolvePath(lua_tostring(L, i));
        lua_pushlstring(L, mapped.data(), mapped.size());
        lua_replace(L, i);
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

void MapPathArguments(lua_State* L, const char* library, const char* name, int paths)
{
    lua_getfield(L, LUA_GLOBALSINDEX, library);
    lua_getfield(L, -1, name);
    lua_pushinteger(L, paths);
    lua_pushcclosure(L, CallWithOsPaths, 2);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

// Scripts name files as the engine does (backslashes, any letter case, the form
// FileGetUserDirectory answers); the io and os libraries open them as every engine path is
// opened at the operating-system boundary.
void OpenFileBoundary(lua_State* L)
{
    MapPathArguments(L, LUA_IOLIBNAME, "open", 1);
    MapPathArguments(L, LUA_IOLIBNAME, "lines", 1);
    MapPathArguments(L, LUA_IOLIBNAME, "input", 1);
    MapPathArguments(L, LUA_IOLIBNAME, "output", 1);
    MapPathArguments(L, LUA_OSLIBNAME, "remove", 1);
    MapPathArguments(L, LUA_OSLIBNAME, "rename", 2);
}

// require finds scripts through the engine loader; native code only when the setting allows.
void OpenPackageFunctions(lua_State* L, const Options& options)
{
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_LOADLIBNAME);
    const int package = lua_gettop(L);
    lua_getfield(L, package, "loaders");
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, reinterpret_cast<void*>(options.mpLoadFile));
        lua_pushcclosure(L, SearchScript, 1);
        lua_rawseti(L, -2, 2);
        if (!options.mbAllowNativeLibraries) {
            lua_pushnil(L);
            lua_rawseti(L, -2, 4);
            lua_pushnil(L);
            lua_rawseti(L, -2, 3);
        }
    }
    lua_pop(L, 1);
    if (!options.mbAllowNativeLibraries)
        SetFunction(L, package, "loadlib", RefuseNativeLibrary);
    // 5.0 scripts call loadlib as a global.
    lua_getfield(L, package, "loadlib");
    lua_setfield(L, LUA_GLOBALSINDEX, "loadlib");
    lua_pop(L, 1);

    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kSizesKey);
}

} // namespace

int StatusFrom51(int status)
{
    switch (status) {
    case 0:
    case LUA_YIELD:
        return kOk;
    case LUA_ERRRUN:
        return kErrRun;
    case LUA_ERRSYNTAX:
        return kErrSyntax;
    case LUA_ERRMEM:
        return kErrMem;
    case LUA_ERRERR:
        return kErrErr;
    default:
        return kErrFile;
    }
}

// An error outside any protected call: the library ends the program after this returns.
static int Panic(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", message ? message : "");
    return 0;
}

lua_State* NewState(lua_Alloc alloc)
{
    StateData* data = new (std::nothrow) StateData;
    if (!data)
        return nullptr;
    lua_State* L = lua_newstate(alloc, data);
    if (!L) {
        delete data;
        return nullptr;
    }
    lua_atpanic(L, Panic);
    return L;
}

void CloseState(lua_State* L)
{
    if (!L)
        return;
    StateData* data = GetStateData(L);
    lua_close(L);
    delete data;
}

void OpenLibraries(lua_State* L, const Options& options)
{
    OpenStandardLibraries(L);
    OpenBaseFunctions(L, options);
    OpenFileBoundary(L);
    OpenPackageFunctions(L, options);
    InstructionGuard::OpenDebugFunctions(L);
    InstructionGuard::Install(L);
}

int LoadBuffer(lua_State* L, const char* buffer, size_t size, const char* chunkName)
{
    // Precompiled chunks are not checked by the library well enough to be safe from a crafted
    // one; scripts are loaded from source only.
    if (size > 0 && buffer[0] == LUA_SIGNATURE[0]) {
        lua_pushfstring(L, "%s: precompiled chunks are not loaded", chunkName ? chunkName : "?");
        return kErrSyntax;
    }
    std::string adapted;
    if (AdaptSource(buffer, size, adapted)) {
        buffer = adapted.data();
        size = adapted.size();
    }
    WholeBuffer whole{buffer, size};
    return StatusFrom51(lua_load(L, ReadWhole, &whole, chunkName));
}

int DoFile(lua_State* L, const char* name, FileLoader loader)
{
    int status = loader ? loader(L, name) : kErrFile;
    if (!loader)
        lua_pushfstring(L, "cannot read %s", name);
    if (status == kOk)
        status = StatusFrom51(lua_pcall(L, 0, LUA_MULTRET, 0));
    if (status != kOk)
        Alert(L);
    return status;
}

int DoBuffer(lua_State* L, const char* buffer, size_t size, const char* chunkName)
{
    int status = LoadBuffer(L, buffer, size, chunkName);
    if (status == kOk)
        status = StatusFrom51(lua_pcall(L, 0, LUA_MULTRET, 0));
    if (status != kOk)
        Alert(L);
    return status;
}

int DoString(lua_State* L, const char* text) { return DoBuffer(L, text, std::strlen(text), text); }

void Alert(lua_State* L)
{
    lua_pushliteral(L, "_ALERT");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_isfunction(L, -1)) {
        lua_insert(L, -2);
        if (lua_pcall(L, 1, 0, 0) != 0)
            lua_pop(L, 1);
        return;
    }
    const char* message = lua_tostring(L, -2);
    std::fprintf(stderr, "%s\n", message ? message : "(error object is not a string)");
    lua_pop(L, 2);
}

int Ref(lua_State* L) { return luaL_ref(L, LUA_GLOBALSINDEX); }

void Unref(lua_State* L, int ref) { luaL_unref(L, LUA_GLOBALSINDEX, ref); }

void PushRef(lua_State* L, int ref)
{
    if (ref < 0)
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_GLOBALSINDEX, ref);
}

void SetGCThreshold(lua_State* L, int kilobytes)
{
    StateData* data = GetStateData(L);
    if (lua_gc(L, LUA_GCCOUNT, 0) >= kilobytes) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        // After a collection 5.0 waits until the heap has doubled.
        kilobytes = 2 * lua_gc(L, LUA_GCCOUNT, 0);
        if (data)
            data->mGcCollectedThresholdKb = kilobytes;
    }
    if (data)
        data->mGcThresholdKb = kilobytes;
}

void HoldGCBudget(lua_State* L, int budgetKb)
{
    const StateData* data = GetStateData(L);
    const int collected = data ? data->mGcCollectedThresholdKb : 0;
    SetGCThreshold(L, collected > budgetKb ? collected : budgetKb);
}

int GetGCThreshold(lua_State* L)
{
    StateData* data = GetStateData(L);
    if (data && data->mGcThresholdKb >= 0)
        return data->mGcThresholdKb;
    // Before any setting: the library collects when the heap has doubled.
    return 2 * lua_gc(L, LUA_GCCOUNT, 0);
}

int GetN(lua_State* L, int index)
{
    index = AbsIndex(L, index);
    lua_pushliteral(L, "n");
    lua_rawget(L, index);
    int n = SizeValue(L, -1);
    lua_pop(L, 1);
    if (n >= 0)
        return n;
    lua_getfield(L, LUA_REGISTRYINDEX, kSizesKey);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, index);
        lua_rawget(L, -2);
        n = SizeValue(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (n >= 0)
        return n;
    for (n = 1;; ++n) {
        lua_rawgeti(L, index, n);
        const bool end = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (end)
            return n - 1;
    }
}

void SetN(lua_State* L, int index, int n)
{
    index = AbsIndex(L, index);
    lua_pushliteral(L, "n");
    lua_rawget(L, index);
    const bool hasField = lua_isnumber(L, -1) && !(lua_tonumber(L, -1) <= -1.0);
    lua_pop(L, 1);
    if (hasField) {
        lua_pushliteral(L, "n");
        lua_pushinteger(L, n);
        lua_rawset(L, index);
        return;
    }
    lua_getfield(L, LUA_REGISTRYINDEX, kSizesKey);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, index);
        lua_pushinteger(L, n);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

} // namespace Lua50
