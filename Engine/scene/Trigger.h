#pragma once
// Triggers: areas of a scene that call scripts when agents enter or leave them.
class Agent;

class Trigger {
public:
    // Steps every trigger once per frame; no trigger exists until scenes hold them.
    static void UpdateAll();
    // The agent leaves every other agent's trigger it is counted inside, without callbacks (it is
    // being destroyed). No trigger exists yet, so there is nothing to leave.
    static void RemoveAgentFromAll(Agent* agent);
};
