// Four small lists of script functions: the engine's frame number, emptying the object cache and
// agent set-up callbacks; the install information the installer left in the machine-wide
// registry; debugging hooks that do nothing in the game; and the word dictionary.
//
// Arguments are taken by position: a text that is not a string or number reads as the empty
// text, a number that is not a number as 0. None of these functions reports a failure as a
// script error.
#include <cstring>

#include "app/FrameClock.h"
#include "app/GameRegistry.h"
#include "platform/registry/Registry.h"
#include "resources/cache/ObjCacheMgr.h"
#include "script/Lua50Compat.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptHandleParameters.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "app/WordDictionary.h"

namespace {

void PushText(lua_State* L, const String& text) { lua_pushlstring(L, text.c_str(), text.size()); }

void PushTextOrNil(lua_State* L, const String& text)
{
    if (text.empty())
        lua_pushnil(L);
    else
        PushText(L, text);
}

// One value of the product's install key in the machine-wide part, as a text; empty when the
// key or value is missing or the value needs 1024 bytes or more.
String ReadInstallValue(const String& product, const char* valueName)
{
    constexpr uint32_t kBufferSize = 1024;
    String keyPath;
    if (!MakeMakerSubKey(product, &keyPath))
        return String();
    reg::Key key = nullptr;
    if (reg::OpenKey(reg::kLocalMachine, keyPath.c_str(), reg::kAccessQueryValue, &key) != reg::kSuccess)
        return String();
    char buffer[kBufferSize];
    uint32_t size = kBufferSize;
    const int32_t result = reg::QueryValue(key, valueName, nullptr, buffer, &size);
    reg::CloseKey(key);
    if (result != reg::kSuccess || size >= kBufferSize)
        return String();
    return String(buffer, strnlen(buffer, size));
}

int PushInstallValue(lua_State* L, const char* valueName)
{
    const String product = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    PushTextOrNil(L, ReadInstallValue(product, valueName));
    return 1;
}

} // namespace

// ---- Engine ----------------------------------------------------------------------------------

QV_SCRIPT_FUNCTION(Engine, EngineAddOnAgentSetupCallback)
{
    // The last argument is the callback; the list owns the reference until the state shuts down.
    if (lua_gettop(L) > 0)
        ScriptManager::AddAgentSetupCallback(Lua50::Ref(L));
    lua_settop(L, 0);
    return 0;
}

QV_SCRIPT_FUNCTION(Engine, EngineGetFrameNumber)
{
    lua_settop(L, 0);
    lua_pushnumber(L, (float)FrameClock::Get().mFrameNumber);
    return 1;
}

QV_SCRIPT_FUNCTION(Engine, EngineFlushCache)
{
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->UnloadAll();
    return lua_gettop(L);
}

// ---- Install information ---------------------------------------------------------------------

QV_SCRIPT_FUNCTION(InstallData, InstallGetPath)
{
    const String product = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    PushTextOrNil(L, ReadInstallValue(product, "Install Location").FilePath());
    return 1;
}

QV_SCRIPT_FUNCTION(InstallData, InstallGetLanguage) { return PushInstallValue(L, "Language"); }

QV_SCRIPT_FUNCTION(InstallData, InstallGetManual) { return PushInstallValue(L, "Manual"); }

QV_SCRIPT_FUNCTION(InstallData, InstallGetReadme) { return PushInstallValue(L, "Readme"); }

QV_SCRIPT_FUNCTION(InstallData, InstallGetUninstaller) { return PushInstallValue(L, "Uninstaller"); }

// ---- Debugging -------------------------------------------------------------------------------

QV_SCRIPT_FUNCTION(Debugging, Trace)
{
    // The game's trace sink keeps nothing.
    lua_settop(L, 0);
    return 0;
}

QV_SCRIPT_FUNCTION(Debugging, BreakIntoDebugger) { return lua_gettop(L); }

QV_SCRIPT_FUNCTION(Debugging, ValidateMemory) { return lua_gettop(L); }

QV_SCRIPT_FUNCTION(Debugging, TrackK5Object)
{
    ScriptObject* object = ScriptManager::GetScriptObjectParameter(L, 1);
    lua_settop(L, 0);
    if (object)
        object->Track();
    return 0;
}

// ---- Dictionary ------------------------------------------------------------------------------

QV_SCRIPT_FUNCTION(Dictionary, DictionaryLoad)
{
    const String name = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    WordDictionary::Load(name);
    return 0;
}

QV_SCRIPT_FUNCTION(Dictionary, DictionaryMatch)
{
    const String word = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, WordDictionary::Match(word));
    return 1;
}

QV_SCRIPT_FUNCTION(Dictionary, DictionaryMatchSubString)
{
    const String text = ScriptArgs::Text(L, 1);
    const int minimum = ScriptArgs::Int(L, 2);
    lua_settop(L, 0);
    String word;
    if (WordDictionary::MatchSubString(text, minimum, &word))
        PushText(L, word);
    else
        lua_pushnil(L);
    return 1;
}
