#pragma once
// Triggers: areas of a scene that call scripts when agents enter or leave them.
class Trigger {
public:
    // Steps every trigger once per frame; no trigger exists until scenes hold them.
    static void UpdateAll();
};
