#pragma once
// The render frame's state, made afresh at every engine start-up: the skip-frames counter (other
// code raises it to skip rendering for a number of frames; the cache's loading callback saves and
// restores it), the depth counter that refuses a render from inside a render, and the post-update
// script flag.
#include <cstdint>

struct RenderFrameState {
    int32_t mSkipFrames = 0;
    int32_t mRenderDepth = 0;
    bool mbPostUpdateScriptCall = false;
};

RenderFrameState& GetRenderFrameState();
