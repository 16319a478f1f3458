#pragma once
// Walk animators: the walking and idle animation of agents that move.
class WalkAnimator {
public:
    // Per frame with the frame time; no walk animator exists until agents walk.
    static void UpdateAll(float frameTime);
};
