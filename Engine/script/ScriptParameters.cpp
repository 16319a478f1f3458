// Reading the arguments of script functions: script objects, value tables, symbols and resource
// handles (scenes are read by scene/AgentScript.cpp). Every reader takes the value at a stack
// index; a value it cannot read is reported on "ScriptError" after the calling script's
// position, and the output stays as it was.
//
// Number fields are read without metamethods (a missing field reads as 0), so reading an
// argument never runs script code and never raises a script error.
#include <cmath>

#include "core/console/ConsoleBase.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaOperations.h"
#include "resources/cache/HandleObjectInfo.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerState.h"
#include "script/ScriptObject.h"

namespace {

int AbsIndex(lua_State* L, int index)
{
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

float NumberField(lua_State* L, int table, ScriptManager::CachedKey key)
{
    ScriptManager::PushCachedKey(L, key);
    lua_rawget(L, table);
    const float value = (float)lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

// The text of a string or number argument, read from a copy so that the argument keeps its type.
String TextOf(lua_State* L, int index)
{
    lua_pushvalue(L, index);
    size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    String result = text ? String(text, size) : String();
    lua_pop(L, 1);
    return result;
}

void ReportParameter(lua_State* L, int index, const char* reason)
{
    String position;
    ScriptManager::GetScriptPosition(position, L);
    ConsoleOut(kConsoleLevelMessage, kScriptErrorChannel) << position << ": Parameter at index " << index
                                       << " is not a valid K5 object! (" << reason << ")\n";
}

} // namespace

ScriptObject* ScriptManager::GetScriptObjectParameter(lua_State* L, int index, bool quiet)
{
    const int type = lua_type(L, index);
    if (type == LUA_TNONE || type == LUA_TNIL)
        return nullptr;
    if (type != LUA_TTABLE) {
        ReportParameter(L, index, "no table");
        return nullptr;
    }
    PushScriptObjectKey(L);
    lua_rawget(L, AbsIndex(L, index));
    ScriptObject* object = nullptr;
    if (lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) == sizeof(ScriptObject*)) {
        object = *static_cast<ScriptObject**>(lua_touserdata(L, -1));
        if (!object) {
            // The object has gone while the script kept its userdata.
            if (!quiet)
                ReportParameter(L, index, "no script object");
        } else if (!ScriptObject::IsLive(object)) {
            object = nullptr;
            ReportParameter(L, index, "script object not userdata");
        }
    } else if (!lua_isnil(L, -1)) {
        ReportParameter(L, index, "script object not userdata");
    } else if (!quiet) {
        ReportParameter(L, index, "no script object");
    }
    lua_pop(L, 1);
    return object;
}

bool ScriptManager::GetColorParameter(lua_State* L, int index, Color& out)
{
    if (!lua_istable(L, index)) {
        LogScriptError(L, " Color parameter is not a lua table!\n");
        return false;
    }
    const int t = AbsIndex(L, index);
    out = Color(NumberField(L, t, kKeyR), NumberField(L, t, kKeyG), NumberField(L, t, kKeyB), NumberField(L, t, kKeyA));
    return true;
}

Color ScriptManager::GetColorArgument(lua_State* L, int index)
{
    const Color preset(0.0f, 0.0f, 0.0f, 1.0f);
    Color color = preset;
    if (!GetColorParameter(L, index, color))
        return preset;
    const int t = AbsIndex(L, index);
    PushCachedKey(L, kKeyA);
    lua_rawget(L, t);
    if (lua_isnil(L, -1))
        color.a = preset.a;
    lua_pop(L, 1);
    return color;
}

bool ScriptManager::GetVector2Parameter(lua_State* L, int index, Vector2& out)
{
    if (!lua_istable(L, index)) {
        LogScriptError(L, " Vector2 parameter is not a lua table!\n");
        return false;
    }
    const int t = AbsIndex(L, index);
    out = Vector2(NumberField(L, t, kKeyX), NumberField(L, t, kKeyY));
    return true;
}

bool ScriptManager::GetVector3Parameter(lua_State* L, int index, Vector3& out)
{
    // Only a string is vector text: a lone number is no vector and is reported like any other
    // value.
    if (lua_type(L, index) == LUA_TSTRING) {
        String text = TextOf(L, index);
        Meta::PerformOperation(&out, GetMetaClassDescription<Vector3>(), nullptr, eMetaOpFromString, &text);
        return true;
    }
    if (!lua_istable(L, index)) {
        LogScriptError(L, " Vector3 parameter is not a string or lua table!\n");
        return false;
    }
    const int t = AbsIndex(L, index);
    out = Vector3(NumberField(L, t, kKeyX), NumberField(L, t, kKeyY), NumberField(L, t, kKeyZ));
    return true;
}

bool ScriptManager::GetPolarParameter(lua_State* L, int index, Polar& out)
{
    if (!lua_istable(L, index)) {
        LogScriptError(L, " Polar parameter is not a lua table!\n");
        return false;
    }
    const int t = AbsIndex(L, index);
    out = Polar(NumberField(L, t, kKeyR), NumberField(L, t, kKeyYaw), NumberField(L, t, kKeyPitch));
    return true;
}

bool ScriptManager::GetRangeParameter(lua_State* L, int index, TRange<float>& out)
{
    if (!lua_istable(L, index)) {
        LogScriptError(L, " Range parameter is not a lua table!\n");
        return false;
    }
    const int t = AbsIndex(L, index);
    out = TRange<float>(NumberField(L, t, kKeyMin), NumberField(L, t, kKeyMax));
    return true;
}

Symbol ScriptManager::GetSymbolParameter(lua_State* L, int index)
{
    if (lua_isstring(L, index))
        return Symbol(TextOf(L, index));
    ScriptObject* object = GetScriptObjectParameter(L, AbsIndex(L, index), false);
    if (object && object->mState == ScriptObject::kStateSymbol)
        return object->mSymbol;
    return Symbol();
}

HandleBase ScriptManager::ReadHandleParameter(lua_State* L, int index, MetaClassDescription* type,
                                              const char* extension)
{
    if (lua_isstring(L, index)) {
        String name = TextOf(L, index);
        if (extension)
            name.SetExtension(extension);
        if (!type)
            type = MetaClassDescription::FindByExtension(name.Extension().c_str());
        return HandleBase(name, type);
    }
    ScriptObject* object = GetScriptObjectParameter(L, AbsIndex(L, index), false);
    if (!object || !object->mpObject || object->mpType != GetMetaClassDescription<HandleObjectInfo>())
        return HandleBase();
    auto* entry = static_cast<HandleObjectInfo*>(object->mpObject);
    // A typed reader never hands out an entry of another type as one of its own.
    if (type && entry->mpObjectDescription != type)
        return HandleBase();
    return HandleBase(Ptr<HandleObjectInfo>(entry));
}

HandleBase ScriptManager::GetHandleParameter(lua_State* L, int index)
{
    return ReadHandleParameter(L, index, nullptr, nullptr);
}

Ptr<HandleObjectInfo> ScriptManager::GetHandleObjectInfoParameter(lua_State* L, int index)
{
    HandleBase handle = ReadHandleParameter(L, index, nullptr, nullptr);
    return Ptr<HandleObjectInfo>(handle.GetHandleObjectInfo());
}
