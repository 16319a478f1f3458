#pragma once
// A scene for picking tests: a camera agent at the world origin looking along +z (as the scene's
// camera), and agents whose selectable boxes cover given client pixels at given depths as seen
// through that camera. The camera's conversions read the window through the scene services, so
// those must describe a window before boxes are placed.
#include <memory>
#include <vector>

#include "meta/Rect.h"
#include "scene/Scene.h"
#include "support/SceneFixture.h"

class Camera;
class Selectable;

namespace test {

class PickingScene {
public:
    explicit PickingScene(const char* name = "Picking");
    ~PickingScene();
    PickingScene(const PickingScene&) = delete;
    PickingScene& operator=(const PickingScene&) = delete;

    Scene& Get() { return mScene; }
    Agent* GetCameraAgent() const { return mCameraAgent->Get(); }
    Camera* GetCamera() const { return mpCamera; }

    // An agent of the scene with a selectable (not bound to any property set) whose box covers
    // the client pixels from (left, top) to (right, bottom), edges included, from the depth to
    // one unit behind it.
    Agent* AddBox(const char* name, const Rect& pixels, float depth);
    // The agent's selectable attached to its node.
    static Selectable* SelectableOf(Agent* agent);

private:
    Scene mScene;
    std::unique_ptr<ScopedAgent> mCameraAgent;
    Camera* mpCamera = nullptr;
    std::vector<std::unique_ptr<ScopedAgent>> mAgents;
};

} // namespace test
