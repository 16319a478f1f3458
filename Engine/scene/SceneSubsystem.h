#pragma once
// The scene subsystem's state as a whole. Reset brings it back to where a fresh start finds it:
// the shutdown runs it once the object cache is unloaded (before the node pool goes), and test
// fixtures run it between tests.
class SceneSubsystem {
public:
    // Empties the scene queues and the agents' set-up state, and releases what is left in lists
    // that must be empty by now (active scenes, agents), with a console line for each. The
    // global scene volumes go back to 1.0; the done-moving callbacks and the cursor's rollover
    // state (callback names, hovered agent) are forgotten.
    static void Reset();
    // Every loaded scene gives up its locks on the scenes it references. Scenes that reference
    // each other would otherwise keep each other in the cache for good; the shutdown runs it
    // before the cache is unloaded.
    static void ReleaseReferenceLocks();
};
