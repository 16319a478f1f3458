#include "render/device/CursorRollover.h"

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
