#pragma once
// The classic dialog system's settings that the engine preferences set.
class DialogSystem {
public:
    // The key callback of the preference "Dialog Debugging Mode".
    static void SetDebuggingMode(bool on);
    static bool GetDebuggingMode();
};
