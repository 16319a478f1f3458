#pragma once
// The node-based dialog system's manager: one process-wide object, started and stopped with
// every engine cycle.
class DlgManager {
public:
    static void Initialize();
    static void Shutdown();
    // The process-wide manager; never null.
    static DlgManager& Instance();

    bool IsRunning() const { return mbRunning; }

private:
    bool mbRunning = false;
};
