#include "anim/PlaybackController.h"
#include "path/NavCam.h"
#include "scene/SceneServices.h"

NavCam::NavCam() { GetList().AddTail(this); }

NavCam::~NavCam() { GetList().Remove(this); }

LinkedList<NavCam>& NavCam::GetList()
{
    static LinkedList<NavCam> list;
    return list;
}

void NavCam::UpdateAll() {}

void NavCam::ResetAll()
{
    for (NavCam* camera : GetList().Walk())
        camera->mbResetPending = true;
    GetSceneServices().RaiseRenderDelay(1);
}

void NavCam::SetSettle(bool settle)
{
    mbSettle = settle;
    if (settle)
        Update();
}

void NavCam::Update() {}

void NavCam::SetAnimationTime(float time)
{
    mAnimationTime = time;
    // The controller's time is its own field until controllers check and loop the times they
    // are given.
    if (mpInternalController)
        mpInternalController->mTime = time;
}
