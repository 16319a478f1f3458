#pragma once
// Cameras as the window sees them: after a resize every live camera takes the new aspect.
class Camera {
public:
    // Re-applies the projection of every live camera; no camera exists yet, so nothing changes.
    static void UpdateAllProjections();
};
