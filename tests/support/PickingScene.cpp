/*
 * Builds a scene with one camera and boxes placed by pixel. AddBox asks the camera where two
 * screen corners lie in the world at the given depth and spans a box between them, so the camera
 * must keep its place and lens for the boxes to go on matching their pixels.
 */
#include "support/PickingScene.h"

#include <algorithm>

#include "render/objects/Camera.h"
#include "scene/Selectable.h"

namespace test {

PickingScene::PickingScene(const char* name)
{
    mScene.SetName(String(name));
    mScene.PushCameraLayer(mScene.GetName(), 0);
    mCameraAgent = std::make_unique<ScopedAgent>("PickCamera", &mScene);
    mpCamera = (*mCameraAgent)->mpNode->AddObjData<Camera>(new Camera, Symbol());
    mpCamera->SetAgent(mCameraAgent->GetPtr());
    mpCamera->SetHFOV(60.0f);
    mpCamera->mNearClip = 0.1f;
    mpCamera->mFarClip = 1000.0f;
    mScene.PushCamera(mpCamera);
}

PickingScene::~PickingScene()
{
    // Box agents go first, then the camera's agent, while mScene, to which they belong, still
    // exists.
    mAgents.clear();
    mCameraAgent.reset();
}

Agent* PickingScene::AddBox(const char* name, const Rect& pixels, float depth)
{
    mAgents.push_back(std::make_unique<ScopedAgent>(name, &mScene));
    Agent* agent = mAgents.back()->Get();
    Selectable* selectable = agent->mpNode->AddObjData<Selectable>(new Selectable, Symbol());
    selectable->SetAgent(mAgents.back()->GetPtr());
    const Vector3 a = mpCamera->GetWorldPosFromScreenPos(pixels.left, pixels.top, depth, false);
    const Vector3 b = mpCamera->GetWorldPosFromScreenPos(pixels.right, pixels.bottom, depth, false);
    // Screen and world axes can run in opposite directions, so the smaller and larger coordinates
    // are sorted out per axis instead of taking a as the minimum.
    selectable->mBoundingBox = BoundingBox(Vector3(std::min(a.x, b.x), std::min(a.y, b.y), depth),
                                           Vector3(std::max(a.x, b.x), std::max(a.y, b.y), depth + 1.0f));
    return agent;
}

Selectable* PickingScene::SelectableOf(Agent* agent)
{
    return agent ? agent->mpNode->GetObjData<Selectable>(Symbol(), false) : nullptr;
}

} // namespace test
