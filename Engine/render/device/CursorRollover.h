#pragma once
// The cursor's rollover state: the agent the cursor is over and the two script functions called
// when the cursor rolls onto or off an agent. The cursor routine keeps it up to date each frame;
// scripts name the callbacks and forget the hovered agent.
#include "core/string/String.h"
#include "scene/WeakRef.h"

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
