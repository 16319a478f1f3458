#pragma once
// The classic dialog system's settings and its user interface.
class DialogSystem {
public:
    // Reads the classic dialog preferences (start-up); the system defines none yet.
    static void LoadPrefs();
};

// Clears the dialog user interface's timed texts and state.
void ResetDialogUIForward();
