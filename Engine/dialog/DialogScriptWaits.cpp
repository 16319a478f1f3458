// Script threads that wait for the end of a dialog. The thread records the dialog's instance id
// and hangs a wake-up callback bound to itself on the instance's end callbacks; the callback goes
// when the thread wakes or ends, through the hook the script layer calls (ScriptFeatureHooks).
#include "dialog/DialogInstance.h"
#include "dialog/DialogManager.h"
#include "meta/function/Method1.h"
#include "script/ScriptFeatureHooks.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {

using DialogCallback = Method1<ScriptObject, int, Ptr<ScriptObject>>;

// Takes the thread's wake-up callbacks off the instance of the dialog it waits for, when the
// instance still runs; the script layer clears the id.
void DropDialogWait(ScriptObject* thread)
{
    if (thread->mWaitedDialog == -1)
        return;
    if (DialogInstance* instance = DialogManager::GetDialogInstance(thread->mWaitedDialog)) {
        DialogCallback search(thread, &ScriptObject::OnDialogEnd);
        while (instance->mEndCallbacks.RemoveCallback(search)) {
        }
    }
}

// Installed with the program, so that every way of starting the engine (and every test) has it.
const bool sDialogHooksInstalled = [] {
    GetScriptFeatureHooks().mpDropDialogWait = &DropDialogWait;
    return true;
}();

} // namespace

void WaitForDialogEnd(ScriptObject* thread, int dialogId)
{
    if (!thread || dialogId == -1)
        return;
    ScriptManager::SleepThread(thread);
    // A wait on another dialog is dropped first: its callback must not outlive the thread.
    if (thread->mWaitedDialog != -1 && thread->mWaitedDialog != dialogId)
        DropDialogWait(thread);
    thread->mWaitedDialog = dialogId;
    if (DialogInstance* instance = DialogManager::GetDialogInstance(dialogId)) {
        if (FunctionBase* callback = new DialogCallback(thread, &ScriptObject::OnDialogEnd))
            instance->mEndCallbacks.AddCallback(callback);
    }
}
