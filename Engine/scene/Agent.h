#pragma once
// Agent: an object in a scene.
class Agent {
public:
    // Finishes the agents created since the last frame; none are created until scenes open.
    static void SetupPendingAgents();
};
