#pragma once
// Running chore instances.
class ChoreInst {
public:
    // Per frame; no chore runs until scripts start them.
    static void UpdateAll();
};
