#pragma once
// DialogManager: the one manager of classic dialog runs. Only what script threads and the
// dialog's neighbours rely on is here: the running instances by id, looked up by
// GetDialogInstance, and their removal.
#include <cstdint>

#include "core/container/Map.h"

class DialogInstance;
class ScriptObject;

class DialogManager {
public:
    // The running instance with that id, or null.
    static DialogInstance* GetDialogInstance(int id);
    // Takes ownership of a new instance and holds it as running under the next free id (ids are
    // positive, handed out in increasing order from 1, going on at 1 after the largest, skipping
    // ids in use); answers the id.
    static int AddRunningInstance(DialogInstance* instance);
    // Deletes every running instance; their end callbacks do not run.
    static void StopAllDialogs();
    // Sets up the manager (start-up); ReleaseResources releases what it holds (shutdown).
    static void Initialize();
    static void ReleaseResources();
    // Per frame: steps the running dialogs; none runs until scripts start them.
    static void Update();

private:
    static DialogManager& Get();

    Map<int, DialogInstance*> mRunningInstances;
    int32_t miNextInstanceID = 1;
};

// Script threads: records the dialog in the thread and sleeps it until the dialog instance with
// that id ends (a wake-up callback on the instance's end callbacks); nothing for the id -1. When
// no instance has the id, only the id is recorded. (DialogScriptWaits.cpp)
void WaitForDialogEnd(ScriptObject* thread, int dialogId);
