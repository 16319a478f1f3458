/*
 * Tracks the agent under the cursor and reacts when the cursor leaves it or reaches another. One
 * function-local state, shared by the setters and both roll functions, holds the callback names
 * and the hovered agent. A non-empty callback name replaces the built-in change of the cursor's
 * look. Rolling on overwrites the hovered agent without notifying the previous one, so a caller
 * must roll off first.
 */
#include "render/device/CursorRollover.h"

#include "input/Rollover.h"
#include "propset/PropertySet.h"
#include "render/device/RenderCursor.h"
#include "scene/Agent.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

CursorRolloverState& GetCursorRolloverState()
{
    static CursorRolloverState state;
    return state;
}

void SetRolledOnCallback(const String& name) { GetCursorRolloverState().mRolledOnCallback = name; }

void SetRolledOffCallback(const String& name) { GetCursorRolloverState().mRolledOffCallback = name; }

void ForgetHoveredAgent() { GetCursorRolloverState().mHoveredAgent = WeakRef(); }

void ClearRolloverFunctions()
{
    CursorRolloverState& state = GetCursorRolloverState();
    state.mRolledOnCallback = String();
    state.mRolledOffCallback = String();
}

void ResetCursorRolloverState() { GetCursorRolloverState() = CursorRolloverState(); }

// Every script call below may destroy agents (the hovered one included), forget the hovered agent
// or release the cursor's handles: no agent pointer, Rollover or callback name is used after one.
void RollOffCursorAgent()
{
    CursorRolloverState& state = GetCursorRolloverState();
    Agent* agent = state.mHoveredAgent.Resolve();
    if (!agent)
        return;
    if (!state.mRolledOffCallback.empty()) {
        // A copy, since the script function may set or clear the callback name while the call is
        // still using it.
        const String callee = state.mRolledOffCallback;
        ScriptManager::CallFunction(callee, Ptr<ScriptObject>(ScriptManager::RetrieveAgentScriptObject(agent)),
                                    Ptr<ScriptObject>());
    } else {
        CursorLook& look = GetCursorLook();
        look.mhCurrentProps = look.mhDefaultProps;
        ApplyCursorProps();
    }
    // Cleared last and whatever the script did, so the agent still counts as hovered during the
    // roll-off call.
    GetCursorRolloverState().mHoveredAgent = WeakRef();
}

void RollOnCursorAgent(Agent* agent)
{
    Rollover* rollover = Rollover::Find(agent);
    if (!rollover)
        return;
    CursorRolloverState& state = GetCursorRolloverState();
    // Set before the call: if the script forgets the hovered agent, that stays in force.
    state.mHoveredAgent = WeakRef(agent);
    if (!state.mRolledOnCallback.empty()) {
        const String callee = state.mRolledOnCallback;
        ScriptManager::CallFunction(callee, Ptr<ScriptObject>(ScriptManager::RetrieveAgentScriptObject(agent)),
                                    Ptr<ScriptObject>());
        return;
    }
    CursorLook& look = GetCursorLook();
    look.mhCurrentProps = rollover->GetCursorProps();
    // A rollover without a usable property set only puts the default handle back; nothing is
    // applied.
    if (PropertySet::FromHandle(look.mhCurrentProps))
        ApplyCursorProps();
    else
        look.mhCurrentProps = look.mhDefaultProps;
}
