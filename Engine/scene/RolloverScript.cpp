// The rollover script functions: naming the callbacks the cursor calls when it rolls onto or off
// an agent, forgetting the agent under the cursor, reading an agent's rollover text, and
// switching an agent between its normal look and its rollover look. A look is switched by
// copying a key's value into the agent's own property set: the rollover value from wherever the
// agent's sets define it, or the normal value back from the agent's scene set, so the look the
// scene gave the agent returns even after a script changed it. They follow the agent function
// conventions (AgentArgs).
#include "core/math/Color.h"
#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "input/InputMapper.h"
#include "propset/PropertySet.h"
#include "render/objects/D3DMesh.h"
#include "scene/Agent.h"
#include "scene/AgentScriptArgs.h"
#include "scene/CursorRollover.h"
#include "scene/WeakRef.h"
#include "script/ScriptFunctionList.h"

namespace {

// Reads the agent (1) and the flag (2), empties the stack and copies the look: with the flag the
// rollover key of the agent's sets, without it the normal key of the agent's scene set (parents
// searched both times), into the normal key of the agent's own set. A read that finds no value
// of type T changes nothing.
template <class T>
int SwitchLook(lua_State* L, const char* rolloverKey, const char* normalKey)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const bool rollover = AgentArgs::Truth(L, 2);
    AgentArgs::Clear(L);
    PropertySet* own = agent ? PropertySet::FromHandle(agent->mhProps) : nullptr;
    if (!own)
        return 0;
    T value{};
    bool found = false;
    if (rollover) {
        found = own->GetKeyValue<T>(Symbol(rolloverKey), value, true);
    } else if (PropertySet* scene = PropertySet::FromHandle(agent->GetSceneProperties())) {
        found = scene->GetKeyValue<T>(Symbol(normalKey), value, true);
    }
    if (found)
        own->SetKeyValue<T>(Symbol(normalKey), value);
    return 0;
}

} // namespace

// No callback runs: at the next frame the agent under the cursor is rolled on afresh.
QV_SCRIPT_FUNCTION(Rollovers, RolloverResetStatus)
{
    AgentArgs::Clear(L);
    InputMapper::SetHoverAgent(WeakRef());
    ForgetHoveredAgent();
    return 0;
}

QV_SCRIPT_FUNCTION(Rollovers, RolloverSetRolledOnCallback)
{
    const String name = AgentArgs::Text(L, 1);
    AgentArgs::Clear(L);
    SetRolledOnCallback(name);
    return 0;
}

QV_SCRIPT_FUNCTION(Rollovers, RolloverSetRolledOffCallback)
{
    const String name = AgentArgs::Text(L, 1);
    AgentArgs::Clear(L);
    SetRolledOffCallback(name);
    return 0;
}

QV_SCRIPT_FUNCTION(Rollovers, RolloverGetText)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    PropertySet* props = agent ? PropertySet::FromHandle(agent->mhProps) : nullptr;
    String text;
    if (props && props->GetKeyValue<String>(Symbol("Rollover Text"), text, true))
        lua_pushlstring(L, text.c_str(), text.size());
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(Rollovers, RolloverEnableTextColor)
{
    return SwitchLook<Color>(L, "Rollover Text Color", "Text Color");
}

QV_SCRIPT_FUNCTION(Rollovers, RolloverEnableTextBackgroundColor)
{
    return SwitchLook<Color>(L, "Rollover Text Background Color", "Text Background Color");
}

QV_SCRIPT_FUNCTION(Rollovers, RolloverEnableRolloverMesh)
{
    return SwitchLook<Handle<D3DMesh>>(L, "Rollover Mesh", "D3D Mesh");
}
