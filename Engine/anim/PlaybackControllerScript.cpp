// Script threads that wait for the end of a playback controller, and the controllers that go when
// the script state shuts down. The script layer reaches these through ScriptFeatureHooks.
//
// A waiting thread holds one counted reference to its controller and hangs a wake-up callback
// bound to itself on the controller's end callbacks; both go when the thread wakes or ends.
#include "anim/PlaybackController.h"
#include "meta/function/Method1.h"
#include "script/ScriptFeatureHooks.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {

using ControllerCallback = Method1<ScriptObject, PlaybackController, Ptr<ScriptObject>>;

// Takes the thread's wake-up callbacks off the controller it waits for and releases it; the
// script layer clears the field.
void DropControllerWait(ScriptObject* thread)
{
    PlaybackController* controller = thread->mpWaitedController;
    if (!controller)
        return;
    ControllerCallback search(thread, &ScriptObject::OnControllerEnd);
    while (controller->mEndCallbacks.RemoveCallback(search)) {
    }
    PlaybackController::ModifyRefCount(controller, -1);
}

// Installed with the program, so that every way of starting the engine (and every test) has
// them.
const bool sControllerHooksInstalled = [] {
    ScriptFeatureHooks& hooks = GetScriptFeatureHooks();
    hooks.mpDropControllerWait = &DropControllerWait;
    hooks.mpFreeUnreferencedControllers = &PlaybackController::FreeUnreferenced;
    return true;
}();

} // namespace

void ScriptManager::SleepThreadOnController(ScriptObject* thread, PlaybackController* controller)
{
    if (!thread)
        return;
    SleepThread(thread);
    if (!controller)
        return;
    // A wait on another controller is dropped first: its callback must not outlive the thread.
    if (thread->mpWaitedController != controller) {
        DropControllerWait(thread);
        PlaybackController::ModifyRefCount(controller, 1);
        thread->mpWaitedController = controller;
    }
    if (FunctionBase* callback = new ControllerCallback(thread, &ScriptObject::OnControllerEnd))
        controller->mEndCallbacks.AddCallback(callback);
}
