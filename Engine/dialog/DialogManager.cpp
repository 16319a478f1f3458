/*
 * Holds the running dialogs in one map from id to instance and runs an instance's end callbacks
 * when it is stopped. Stopping leaves the instance in the map.
 */
#include "dialog/DialogManager.h"

#include <climits>

#include "dialog/DialogInstance.h"
#include "meta/MetaClassDescriptionGetter.h"

void DialogInstance::Stop()
{
    int32_t id = mInstanceID.mID;
    mEndCallbacks.Call(&id, GetMetaClassDescription<int>());
    // Set after the calls, so a callback still sees the run as unfinished.
    mbFinished = true;
}

DialogManager& DialogManager::Get()
{
    static DialogManager sManager;
    return sManager;
}

DialogInstance* DialogManager::GetDialogInstance(int id)
{
    DialogInstance** found = Get().mRunningInstances.Find(id);
    return found ? *found : nullptr;
}

int DialogManager::AddRunningInstance(DialogInstance* instance)
{
    DialogManager& m = Get();
    if (!instance)
        return -1;
    // Skips ids in use: with 5 and 6 taken, a counter at 5 moves to 7.
    while (m.mRunningInstances.Find(m.miNextInstanceID))
        m.miNextInstanceID = m.miNextInstanceID == INT_MAX ? 1 : m.miNextInstanceID + 1;
    const int id = m.miNextInstanceID;
    m.miNextInstanceID = id == INT_MAX ? 1 : id + 1;
    instance->mInstanceID.mID = id;
    m.mRunningInstances[id] = instance;
    return id;
}

void DialogManager::StopAllDialogs() { Get().mRunningInstances.DeleteAll(); }
