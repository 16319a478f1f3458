#pragma once
// Animation managers: one per animated agent, mixing its playing animations.
class AnimationManager {
public:
    // Per frame (the main loop passes -2); no manager exists until agents are animated.
    static void UpdateAll(int mode);
};
