#pragma once
// The cursor's rollover state: the agent the cursor is over and the two script functions called
// when the cursor rolls onto or off an agent. The cursor routine of each frame keeps it up to
// date and then draws the cursor; scripts name the callbacks and forget the hovered agent. The
// cursor's look and its quad are the render device's (render/device/RenderCursor.h).
#include "core/string/String.h"
#include "scene/WeakRef.h"

class Agent;

struct CursorRolloverState {
    String mRolledOnCallback;
    String mRolledOffCallback;
    // Weak, so an agent destroyed while hovered is simply gone at the next frame.
    WeakRef mHoveredAgent;
};

CursorRolloverState& GetCursorRolloverState();

void SetRolledOnCallback(const String& name);
void SetRolledOffCallback(const String& name);
// Forgets the hovered agent without calling anything, so the agent under the cursor counts as
// newly rolled on at the next frame.
void ForgetHoveredAgent();
// Script shutdown: both callback names are emptied (the hovered agent stays).
void ClearRolloverFunctions();
// Everything back to its initial state: no callbacks, no hovered agent.
void ResetCursorRolloverState();

// When the hovered agent still lives: the rolled-off callback with the agent's table, or without
// one the default cursor look; then the hovered agent is forgotten. Nothing when it is gone.
void RollOffCursorAgent();
// For an agent with a Rollover: it becomes the hovered agent, then the rolled-on callback runs
// with its table, or without one the cursor takes the Rollover's cursor set (the default set when
// that does not load). Nothing for an agent without a Rollover.
void RollOnCursorAgent(Agent* agent);

// Rolls agents under the engine's cursor on and off, then draws the cursor over the frame:
// nothing while it is hidden, without a game window or with the mouse outside.
void DrawCursor();
