#pragma once
// The two things the instruction guard does at every call and return of every function, done on
// the library's own records: whether the function of a thread's current call record is native,
// and restarting the thread's hook count. The library's public ways (lua_getinfo, lua_sethook)
// cost more than the rest of the guard's work.
//
// The reading mirrors the few fields it needs of the packaged library's thread, call record and
// closure (Lua 5.1.5, 64-bit). Before it is used, Check sets a hook count and runs a native
// function called from a script function, and compares every field with what the public
// interface says about them; when one differs, IsReadable stays false and callers use the public
// interface.
#include <cstdint>
#include <cstring>

#include "script/LuaApi.h"

namespace LuaCallRecord {

// Offsets in the library's structures.
constexpr size_t kThreadTop = 16;
constexpr size_t kThreadBase = 24;
constexpr size_t kThreadCallInfo = 40;
constexpr size_t kThreadStack = 64;
constexpr size_t kThreadEndCallInfo = 72;
constexpr size_t kThreadBaseCallInfo = 80;
constexpr size_t kThreadHookMask = 100;
constexpr size_t kThreadBaseHookCount = 104;
constexpr size_t kThreadHookCount = 108;
constexpr size_t kCallInfoSize = 40;
constexpr size_t kCallInfoBase = 0;
constexpr size_t kCallInfoFunction = 8;
constexpr size_t kValueSize = 16;
constexpr size_t kValueType = 8;
constexpr size_t kClosureIsNative = 10;

template <class T>
inline T ReadField(const void* record, size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof(T));
    return value;
}

namespace Detail {
// Set by Check when every field matched.
extern bool sbReadable;
} // namespace Detail

// Runs the comparison once per process (L must have room for three values); answers whether the
// records can be read.
bool Check(lua_State* L);
// Asked at every event of the guard: inline.
inline bool IsReadable() { return Detail::sbReadable; }

// Only when IsReadable: whether the function of L's current call record is native.
inline bool IsNative(lua_State* L)
{
    const char* callInfo = ReadField<const char*>(L, kThreadCallInfo);
    const char* function = ReadField<const char*>(callInfo, kCallInfoFunction);
    const char* closure = ReadField<const char*>(function, 0);
    return ReadField<uint8_t>(closure, kClosureIsNative) != 0;
}

// Only when IsReadable: the count hook of L fires after its full count again, as lua_sethook
// with the same hook, mask and count would make it.
inline void RestartHookCount(lua_State* L)
{
    char* thread = reinterpret_cast<char*>(L);
    std::memcpy(thread + kThreadHookCount, thread + kThreadBaseHookCount, sizeof(int));
}

} // namespace LuaCallRecord
