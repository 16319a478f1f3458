#include "scene/CursorRollover.h"

#include "input/Rollover.h"
#include "propset/PropertySet.h"
#include "render/device/RenderCursor.h"
#include "scene/Agent.h"
#include "scene/SceneServices.h"
#include "scene/Selectable.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {
// Releasing the cursor's handles (render device) also forgets the agent under the cursor.
const bool sReleaseHookInstalled = (SetCursorReleaseHook(&ForgetHoveredAgent), true);
} // namespace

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
        const String callee = state.mRolledOffCallback;
        ScriptManager::CallFunction(callee, Ptr<ScriptObject>(ScriptManager::RetrieveAgentScriptObject(agent)),
                                    Ptr<ScriptObject>());
    } else {
        CursorLook& look = GetCursorLook();
        look.mhCurrentProps = look.mhDefaultProps;
        ApplyCursorProps();
    }
    GetCursorRolloverState().mHoveredAgent = WeakRef();
}

void RollOnCursorAgent(Agent* agent)
{
    Rollover* rollover = Rollover::Find(agent);
    if (!rollover)
        return;
    CursorRolloverState& state = GetCursorRolloverState();
    state.mHoveredAgent = WeakRef(agent);
    if (!state.mRolledOnCallback.empty()) {
        const String callee = state.mRolledOnCallback;
        ScriptManager::CallFunction(callee, Ptr<ScriptObject>(ScriptManager::RetrieveAgentScriptObject(agent)),
                                    Ptr<ScriptObject>());
        return;
    }
    CursorLook& look = GetCursorLook();
    look.mhCurrentProps = rollover->GetCursorProps();
    if (PropertySet::FromHandle(look.mhCurrentProps))
        ApplyCursorProps();
    else
        look.mhCurrentProps = look.mhDefaultProps;
}

// ---- The frame's cursor -------------------------------------------------------------------------

namespace {

bool CursorCanShow()
{
    const SceneServices& services = GetSceneServices();
    return IsCursorShown() && services.GameWindowExists() && !services.IsMouseOutside();
}

// Rolls off the hovered agent when the cursor left it, and onto the agent now under the cursor.
// The rolled-off callback may destroy the picked agent: it is looked up again before it is
// rolled on.
void UpdateRollover(Agent* picked)
{
    if (!picked) {
        RollOffCursorAgent();
        return;
    }
    if (picked == GetCursorRolloverState().mHoveredAgent.Resolve())
        return;
    const WeakRef next(picked);
    RollOffCursorAgent();
    if (Agent* agent = next.Resolve())
        RollOnCursorAgent(agent);
}

} // namespace

void DrawCursor()
{
    if (!CursorCanShow())
        return;
    int32_t x = -1;
    int32_t y = -1;
    GetSceneServices().GetCursorClientPos(&x, &y);
    UpdateRollover(Selectable::PickGameAgentAt(x, y));
    // The callbacks may have changed or released the look: the quad reads it afterwards.
    DrawCursorQuad(x, y);
}
