#pragma once
// The Lua 5.0 behaviour that the engine and the game's scripts rely on, given on the packaged
// Lua 5.1. Engine code uses these operations where it would have used the 5.0 interface:
// - states are made with NewState, which keeps the layer's per-state data beside the state;
// - DoFile, DoString and DoBuffer load, call with all results and hand a failure's message to
//   the global "_ALERT";
// - statuses are 5.0's numbers (a run-time error is 1, a file error 2);
// - references live in the globals table; a nil value gets LUA_REFNIL (-1);
// - the collector threshold is set in kilobytes and collects at once when the heap is above it;
// - numbers stay doubles inside scripts and become floats where the engine stores a float.
// OpenLibraries opens the standard libraries and puts back the 5.0 globals scripts call, and adds
// the engine's table.find and table.contains.
#include <cstddef>

#include "script/LuaApi.h"

namespace Lua50 {

constexpr int kOk = 0;
constexpr int kErrRun = 1;
constexpr int kErrFile = 2;
constexpr int kErrSyntax = 3;
constexpr int kErrMem = 4;
constexpr int kErrErr = 5;

// 5.0's number for a status of the 5.1 library.
int StatusFrom51(int status);

// The engine's chunk loader: pushes the compiled chunk, or an error message, and answers a 5.0
// status.
using FileLoader = int (*)(lua_State* L, const char* name);

struct Options {
    // Reads every file that dofile, loadfile and require ask for. Null: they fail.
    FileLoader mpLoadFile = nullptr;
    // Whether scripts may load native code (loadlib, package.loadlib and the native searchers
    // of require).
    bool mbAllowNativeLibraries = false;
};

// A state whose allocations go through `alloc` (its user pointer is the layer's data; the
// function must not use it). Null when the state cannot be made.
lua_State* NewState(lua_Alloc alloc);
void CloseState(lua_State* L);

// Base (with coroutine), table, io and os, string, math, debug and the library loader, in that
// order, then the 5.0 globals and the engine's table functions.
void OpenLibraries(lua_State* L, const Options& options);

// Compiles text with lua_load, 5.0 source forms adapted (Lua50Source.h). Answers a 5.0 status.
int LoadBuffer(lua_State* L, const char* buffer, size_t size, const char* chunkName);
// Loader, protected call with all results (left on the stack), and a failure passed to "_ALERT".
int DoFile(lua_State* L, const char* name, FileLoader loader);
int DoBuffer(lua_State* L, const char* buffer, size_t size, const char* chunkName);
// The chunk name is the text itself.
int DoString(lua_State* L, const char* text);
// Hands the message on top of the stack to the global "_ALERT" (or drops it when there is
// none) and pops it. Nothing that "_ALERT" raises gets out.
void Alert(lua_State* L);

// References in the globals table.
int Ref(lua_State* L);
void Unref(lua_State* L, int ref);
void PushRef(lua_State* L, int ref);

// Sets the collector threshold in kilobytes: a heap at or above it is collected now (0 collects
// always) and the threshold becomes twice what is left. gcinfo reports the threshold.
void SetGCThreshold(lua_State* L, int kilobytes);
int GetGCThreshold(lua_State* L);
// Holds the heap to a budget in kilobytes without undoing the 5.0 rule: the threshold becomes
// the larger of the budget and the threshold the last collection chose, so a heap that holds
// more live data than the budget is collected again only once it has doubled.
void HoldGCBudget(lua_State* L, int budgetKb);

// A number as the engine stores it: 5.0 was built with float numbers.
inline float ToFloat(lua_State* L, int index) { return (float)lua_tonumber(L, index); }

// The size of a table as 5.0's table functions see it: a numeric field "n", else the size set
// with table.setn, else the count of non-nil values from index 1 on. A recorded size that is no
// int (NaN, beyond the int range) is a script error; table.insert, table.remove and
// table.foreachi also refuse a size or position that would walk more positions than the table
// holds entries.
int GetN(lua_State* L, int index);
void SetN(lua_State* L, int index, int n);

} // namespace Lua50
