/*
 * Narrows a Lua state's libraries by swapping entries in their tables for C closures that hold the
 * library's function as upvalue 1, check a condition and then forward the call. Open installs
 * these wrappers once per state, after the libraries are in place, and the debug setting decides
 * there whether the debug table is cut down. The file-scope settings come from the environment at
 * program start and can be changed later by ReadSettings or the setters. The script byte count
 * sits beside them; an allocator reports to it and asks FitsUnderCap whether more fits.
 */
#include "script/ScriptSandbox.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace ScriptSandbox {
namespace {

bool IsSwitchedOn(const char* name)
{
    const char* setting = std::getenv(name);
    // The value must be exactly "1": an unset variable, "true" or "01" all count as off.
    return setting && std::strcmp(setting, "1") == 0;
}

int MemorySettingMb()
{
    const char* setting = std::getenv("QV_SCRIPT_MEMORY_MB");
    if (!setting || !*setting)
        return kDefaultMemoryMb;
    long megabytes = 0;
    for (const char* c = setting; *c; ++c) {
        // A sign, a space or a unit suffix gives the default, so "-5" and "512MB" both do.
        if (!std::isdigit((unsigned char)*c))
            return kDefaultMemoryMb;
        megabytes = megabytes * 10 + (*c - '0');
        // Checked after each digit, so the number stays below about ten million and a long digit
        // string cannot overflow the long.
        if (megabytes > (1L << 20))
            return kDefaultMemoryMb;
    }
    return megabytes >= 1 ? (int)megabytes : kDefaultMemoryMb;
}

// Read at each call of a wrapped function, so a change applies to states that are already open.
bool sbExecuteAllowed = IsSwitchedOn("QV_SCRIPT_EXECUTE");
// Open reads this once to decide on trimming debug, while NewProxy reads it at each call.
bool sbDebugAllowed = IsSwitchedOn("QV_SCRIPT_DEBUG");
// The cast comes before the shift because an int would overflow from 2048 MB on; 1024 MB gives
// 1073741824 bytes.
size_t sMemoryLimit = (size_t)MemorySettingMb() << 20;
size_t sScriptBytes = 0;

// ---- Functions that start programs or end the process --------------------------------------

int RefuseExecute(lua_State* L)
{
    lua_pushnil(L);
    lua_pushliteral(L, "starting programs from scripts is not enabled (QV_SCRIPT_EXECUTE)");
    return 2;
}

// Calls the library's function (upvalue 1) while starting programs is allowed.
int CallWhenExecuteAllowed(lua_State* L)
{
    if (!sbExecuteAllowed)
        return RefuseExecute(L);
    // The function goes beneath its arguments, as lua_call expects. With two arguments the top is
    // then 3, so two are passed; afterwards the stack holds just the results, and its height is
    // their count.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

void GuardExecute(lua_State* L, const char* library, const char* name)
{
    lua_getfield(L, LUA_GLOBALSINDEX, library);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, name);
        if (lua_isfunction(L, -1)) {
            // The closure takes the original off the stack as its upvalue, and the field then
            // refers to the closure alone. A missing library or function is left missing.
            lua_pushcclosure(L, CallWhenExecuteAllowed, 1);
            lua_setfield(L, -2, name);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

// ---- debug -----------------------------------------------------------------------------------

// Leaves traceback and getinfo in the debug table (the same table package.loaded holds).
void TrimDebug(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "debug");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const int debug = lua_gettop(L);
    lua_newtable(L);
    const int names = lua_gettop(L);
    int count = 0;
    lua_pushnil(L);
    // The first pass only gathers keys and the second clears them, so the table does not change
    // under lua_next. Popping the value leaves the key on top for the next step.
    while (lua_next(L, debug)) {
        lua_pop(L, 1);
        // The type is tested first because lua_tostring turns a number key into a string in place,
        // which would confuse lua_next. Keys that are not strings are removed too.
        const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
        if (!name || (std::strcmp(name, "traceback") != 0 && std::strcmp(name, "getinfo") != 0)) {
            lua_pushvalue(L, -1);
            lua_rawseti(L, names, ++count);
        }
    }
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, names, i);
        lua_pushnil(L);
        lua_rawset(L, debug);
    }
    lua_pop(L, 2);
}

// newproxy(true) and newproxy(proxy) give a userdata a metatable whose "__gc" a script fills;
// newproxy() and newproxy(false) make a plain userdata.
int NewProxy(lua_State* L)
{
    // Arguments that ask for a metatable raise an error, which does not return here; others go on
    // to the library's function.
    if (!sbDebugAllowed && (lua_toboolean(L, 1) || lua_isuserdata(L, 1)))
        return luaL_error(L, "newproxy with a metatable needs the debug setting (QV_SCRIPT_DEBUG)");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

void GuardNewProxy(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "newproxy");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcclosure(L, NewProxy, 1);
    lua_setfield(L, LUA_GLOBALSINDEX, "newproxy");
}

// debug.getinfo without the native functions: a guarded library function (the matcher under
// its pattern check) calls back into scripts (string.gsub's replacement), and its frame must not
// hand the unguarded function out. Levels are counted from the caller, as the library does.
int GetInfo(lua_State* L)
{
    // With a thread as first argument the level or function moves to argument 2. Another thread's
    // stack has no frame of this wrapper, so its levels are not shifted.
    const int levelArg = lua_isthread(L, 1) ? 2 : 1;
    const bool sameThread = levelArg == 1 || lua_tothread(L, 1) == L;
    if (sameThread && lua_type(L, levelArg) == LUA_TNUMBER) {
        // This function's own frame lies between the caller and the library's.
        lua_pushnumber(L, lua_tonumber(L, levelArg) + 1);
        lua_replace(L, levelArg);
    }
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, 1);
    // A level beyond the stack gives nil instead of a table, and "func" is absent if the options
    // did not ask for it; both pass through unchanged. Script functions keep their "func".
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "func");
        const bool native = lua_iscfunction(L, -1);
        lua_pop(L, 1);
        if (native) {
            lua_pushnil(L);
            lua_setfield(L, -2, "func");
        }
    }
    return 1;
}

void GuardGetInfo(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "debug");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "getinfo");
        if (lua_isfunction(L, -1)) {
            lua_pushcclosure(L, GetInfo, 1);
            lua_setfield(L, -2, "getinfo");
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

// ---- Patterns --------------------------------------------------------------------------------

// Calls the library's matching function (upvalue 1) when its pattern (argument 2) cannot make
// the matcher recurse too deep. string.find with `plain` matches no pattern.
int CallWithPatternCheck(lua_State* L)
{
    size_t size = 0;
    const char* pattern = lua_tolstring(L, 2, &size);
    // Upvalue 2 is true for string.find alone. Argument 4 of string.gsub is a replacement count,
    // which also tests as true and must not skip the check.
    const bool plain = lua_toboolean(L, lua_upvalueindex(2)) && lua_toboolean(L, 4);
    // A pattern that is neither string nor number gives null here and goes on to the library,
    // which raises its own argument error. A depth of exactly 200 still passes.
    if (pattern && !plain && PatternDepth(pattern, size) > kMaxPatternDepth)
        return luaL_error(L, "pattern too complex");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

void GuardPattern(lua_State* L, int strings, const char* name, bool hasPlain)
{
    lua_getfield(L, strings, name);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    // Pushed after the function, so the function becomes upvalue 1 and this flag upvalue 2, as
    // CallWithPatternCheck reads them.
    lua_pushboolean(L, hasPlain);
    lua_pushcclosure(L, CallWithPatternCheck, 2);
    lua_setfield(L, strings, name);
}

void GuardPatterns(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "string");
    if (lua_istable(L, -1)) {
        const int strings = lua_gettop(L);
        GuardPattern(L, strings, "find", true);
        GuardPattern(L, strings, "match", false);
        GuardPattern(L, strings, "gmatch", false);
        GuardPattern(L, strings, "gfind", false);
        GuardPattern(L, strings, "gsub", false);
    }
    lua_pop(L, 1);
}

// The end of the character class that starts at p (as the library reads it); null when the
// pattern ends inside it.
const char* ClassEnd(const char* p, const char* end)
{
    // An escape takes two characters, and a '%' at the very end has nothing to escape.
    if (*p == '%')
        return p + 1 < end && p[1] ? p + 2 : nullptr;
    if (*p != '[')
        return p + 1;
    ++p;
    if (p < end && *p == '^')
        ++p;
    // The first character of a set is part of it, even a ']'.
    do {
        if (p >= end || !*p)
            return nullptr;
        // An escaped character inside a set is skipped with its '%', so the ']' in "[%]a]" does
        // not close the set.
        if (*p++ == '%' && p < end && *p)
            ++p;
    } while (p >= end || *p != ']');
    return p + 1;
}

} // namespace

bool IsExecuteAllowed() { return sbExecuteAllowed; }
void SetExecuteAllowed(bool allowed) { sbExecuteAllowed = allowed; }
bool IsDebugAllowed() { return sbDebugAllowed; }
void SetDebugAllowed(bool allowed) { sbDebugAllowed = allowed; }
size_t GetMemoryLimit() { return sMemoryLimit; }
void SetMemoryLimitMb(int megabytes) { sMemoryLimit = (size_t)(megabytes >= 1 ? megabytes : kDefaultMemoryMb) << 20; }

void ReadSettings()
{
    // Replaces whatever the setters chose. The byte count is left alone, since it follows memory
    // that is still held.
    sbExecuteAllowed = IsSwitchedOn("QV_SCRIPT_EXECUTE");
    sbDebugAllowed = IsSwitchedOn("QV_SCRIPT_DEBUG");
    sMemoryLimit = (size_t)MemorySettingMb() << 20;
}

void Open(lua_State* L)
{
    OpenFileFunctions(L);
    GuardExecute(L, "io", "popen");
    GuardExecute(L, "os", "execute");
    GuardExecute(L, "os", "exit");
    GuardExecute(L, "os", "tmpname");
    // The wrappers keep library functions in upvalues, which debug.getupvalue could read, so
    // trimming debug also keeps those originals out of reach.
    if (!sbDebugAllowed) {
        TrimDebug(L);
        GuardGetInfo(L);
    }
    GuardPatterns(L);
    // Installed whatever the debug setting is, because NewProxy tests it itself.
    GuardNewProxy(L);
}

void ProtectMetaTable(lua_State* L, const char* name)
{
    luaL_getmetatable(L, name);
    if (lua_istable(L, -1)) {
        // The value has to be false and not nil, since a nil field would leave the metatable
        // visible. The metatable must already be registered under this name, or nothing happens.
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
    }
    lua_pop(L, 1);
}

size_t GetScriptBytes() { return sScriptBytes; }

// A new block has old size 0 and a freed one new size 0; with 100 bytes held, shrinking a block
// from 40 to 10 leaves 70. Old sizes must match what was counted before, or the unsigned total
// wraps.
void CountScriptBytes(size_t oldSize, size_t newSize) { sScriptBytes = sScriptBytes - oldSize + newSize; }

// The first test keeps the subtraction from wrapping below zero. With a limit of 100 and 90 held,
// 10 more fit and 11 do not. A cap lowered beneath the current use refuses further requests until
// enough is freed.
bool FitsUnderCap(size_t more) { return more <= sMemoryLimit && sScriptBytes <= sMemoryLimit - more; }

// Counts one level per bracket and per repeated or optional item; plain items are matched in a
// loop and add none. "(%a+)%s*" gives 4: the two brackets, "%a+" and "%s*".
int PatternDepth(const char* pattern, size_t size)
{
    const char* p = pattern;
    const char* const end = pattern + size;
    int depth = 0;
    while (p < end && *p) {
        const char* next = nullptr;
        switch (*p) {
        case '(':
        case ')':
            // A capture opens or closes: one level each.
            ++depth;
            ++p;
            continue;
        case '%':
            // "%bxy" is one item of four characters and takes no repetition mark, so a '*' after
            // it is an ordinary character.
            if (p + 1 < end && p[1] == 'b') {
                p += 4;
                continue;
            }
            if (p + 1 < end && p[1] == 'f') {
                p += 2;
                // Only the set after "%f" is skipped; the frontier itself adds no level.
                if (p < end && *p == '[' && !(p = ClassEnd(p, end)))
                    return depth;
                continue;
            }
            // A back reference such as "%1" takes no repetition mark either.
            if (p + 1 < end && std::isdigit((unsigned char)p[1])) {
                p += 2;
                continue;
            }
            break;
        case '$':
            // '$' is an anchor only as the last character; elsewhere it is an ordinary character
            // that may be repeated.
            if (p + 1 >= end || !p[1]) {
                ++p;
                continue;
            }
            break;
        default:
            break;
        }
        next = ClassEnd(p, end);
        // The pattern breaks off inside a class, so nothing can follow that would add a level.
        if (!next)
            return depth;
        // The test for a zero byte is needed because strchr also finds the terminator of its own
        // string.
        if (next < end && *next && std::strchr("?*+-", *next)) {
            ++depth;
            ++next;
        }
        p = next;
    }
    return depth;
}

} // namespace ScriptSandbox
