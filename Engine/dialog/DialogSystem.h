#pragma once
// The classic dialog system's settings and its user interface.
class DialogSystem {
public:
    // Reads the classic dialog preferences (start-up); the system defines none yet.
    static void LoadPrefs();
    // The key callback of the preference "Dialog Debugging Mode".
    static void SetDebuggingMode(bool on);
    static bool GetDebuggingMode();
};

// Clears the dialog user interface's timed texts and state.
void ResetDialogUIForward();
