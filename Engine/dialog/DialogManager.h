#pragma once
// DialogManager: the one manager of classic dialog runs, as the application drives it.
class DialogManager {
public:
    // Sets up the manager (start-up); ReleaseResources releases what it holds (shutdown).
    static void Initialize();
    static void ReleaseResources();
    // Per frame: steps the running dialogs; none runs until scripts start them.
    static void Update();
    // Deletes every running dialog instance and pending request.
    static void StopAllDialogs();
};
