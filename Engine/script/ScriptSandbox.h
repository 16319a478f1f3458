#pragma once
// What game scripts may reach. Games travel as archives, script folders, mods and save packs,
// so scripts are untrusted: after the libraries are open (Lua50::OpenLibraries), Open narrows
// them to the game.
// - io and os reach files only as the engine's script file functions do (ScriptPaths in
//   ScriptHandleParameters.h): io.open, io.lines, io.input and io.output read inside the fixed
//   folders (user, project, game data, tool) and write, like os.remove and os.rename, only
//   where the engine's script writes may. A refusal is logged on "FileSystem" and answered as
//   the library answers a file it cannot open.
// - io.popen, os.execute, os.exit and os.tmpname work only while starting programs is allowed
//   (QV_SCRIPT_EXECUTE is "1", the setting of the Execute script function); otherwise they
//   answer nil and a message.
// - debug keeps traceback and getinfo (which answers no native function, so that no guarded
//   library function is handed out from a frame under its guard); the rest (hooks, locals, upvalues, the registry,
//   metatables and environments of any value) only when QV_SCRIPT_DEBUG is "1" at the start of
//   the state, so no script reaches the instruction guard or the engine's registry entries.
// - A "__gc" handler runs wherever the collector runs, also outside any protected call, where a
//   script error would end the process: newproxy makes userdata with a metatable only when the
//   debug setting is on, and the engine's own metatable of collected values is protected.
// - The matcher of string.find, string.match, string.gmatch, string.gfind and string.gsub
//   recurses once per capture bracket and per item with a repetition or an optional mark; a
//   pattern that could recurse deeper than 200 levels is a script error.
// - Script memory has a cap (QV_SCRIPT_MEMORY_MB megabytes, 1024 by default): an allocation that
//   would pass it while a script runs fails as "not enough memory" (ScriptManager::Alloc).
//
// The settings are read from the environment when the program starts; tests set them directly.
// The debug setting takes effect at the next start of the script state, the others at once.
#include <cstddef>

#include "script/LuaApi.h"

namespace ScriptSandbox {

constexpr int kMaxPatternDepth = 200;
constexpr int kDefaultMemoryMb = 1024;

bool IsExecuteAllowed();
void SetExecuteAllowed(bool allowed);
bool IsDebugAllowed();
void SetDebugAllowed(bool allowed);
// The cap on the script state's memory, in bytes.
size_t GetMemoryLimit();
void SetMemoryLimitMb(int megabytes);
// Reads the three settings from the environment again. A memory setting that is not a whole
// number of megabytes from 1 to 1048576 gives the default.
void ReadSettings();

// Narrows the libraries of a state that Lua50::OpenLibraries opened.
void Open(lua_State* L);
// Hides a metatable of the registry from getmetatable (it answers false), so that no script
// changes the handlers of the engine's values.
void ProtectMetaTable(lua_State* L, const char* name);

// The io and os functions that name files (ScriptIoLibrary.cpp).
void OpenFileFunctions(lua_State* L);

// The bytes the script state holds, counted by its allocator; whether `more` bytes still fit
// under the cap.
size_t GetScriptBytes();
void CountScriptBytes(size_t oldSize, size_t newSize);
bool FitsUnderCap(size_t more);

// The deepest the matcher can recurse for the pattern (its first `size` bytes; the matcher
// stops at a zero byte).
int PatternDepth(const char* pattern, size_t size);

} // namespace ScriptSandbox
