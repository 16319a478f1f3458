// Picking against its floor: Selectable::PickAt over a scene's selectables (ten of them under the
// pixel, the others beside the ray) against the same ray transform and segment test over a flat
// array of the same boxes and placements, among 1000 and among 4000 selectables.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/math/BoundingBox.h"
#include "render/objects/Camera.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "scene/Selectable.h"

namespace {

constexpr int32_t kPixelX = 512;
constexpr int32_t kPixelY = 384;
const BoundingBox kBox(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));

// A 1024 x 768 game window, given through the scene services.
void UseWindow()
{
    SceneServices& services = GetSceneServices();
    services.mpGameWindowExists = [] { return true; };
    services.mpGetClientRect = [](Rect* out) {
        *out = Rect(0, 1024, 0, 768);
        return true;
    };
}

// The i-th placement: the first ten stand one behind the other on the centre ray, the others
// beside it; each is turned a little.
Transform Placement(int i)
{
    Quaternion turn;
    turn.SetEuler(0.01f * (float)(i % 7), 0.02f * (float)(i % 5), 0.0f);
    if (i < 10)
        return Transform(turn, Vector3(0.0f, 0.0f, 10.0f + 3.0f * (float)i));
    const float side = (i % 2) ? 1.0f : -1.0f;
    return Transform(turn, Vector3(side * (2.0f + 2.0f * (float)(i % 50)), 2.0f * (float)((i / 50) % 40) - 40.0f,
                                   20.0f + (float)(i % 13)));
}

// A scene with a camera agent at the origin looking along +z and count selectable agents.
struct PickScene {
    explicit PickScene(int count)
    {
        if (!Node::HasPool())
            Node::CreatePool();
        UseWindow();
        scene.SetName("Pick");
        scene.PushCameraLayer(scene.GetName(), 0);
        cameraAgent = Agent::Create(String("PickCamera"), Ptr<Scene>(&scene));
        Camera* camera = cameraAgent->mpNode->AddObjData<Camera>(new Camera, Symbol());
        camera->SetAgent(cameraAgent);
        camera->SetHFOV(60.0f);
        scene.PushCamera(camera);
        for (int i = 0; i < count; ++i) {
            agents.push_back(Agent::Create(String(("Pick" + std::to_string(i)).c_str()), Ptr<Scene>(&scene)));
            const Transform place = Placement(i);
            agents.back()->mpNode->SetLocalPosition(place.mTrans);
            agents.back()->mpNode->SetLocalQuaternion(place.mRot);
            Selectable* s = agents.back()->mpNode->AddObjData<Selectable>(new Selectable, Symbol());
            s->SetAgent(agents.back());
            s->mBoundingBox = kBox;
        }
    }
    ~PickScene()
    {
        for (Ptr<Agent>& agent : agents)
            Agent::Destroy(agent);
        Agent::Destroy(cameraAgent);
        scene.DeleteCameraLayers();
    }

    Scene scene;
    Ptr<Agent> cameraAgent;
    std::vector<Ptr<Agent>> agents;
};

void BM_PickAt(benchmark::State& state)
{
    PickScene pick((int)state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Selectable::PickAt(kPixelX, kPixelY, true));
    if (Selectable::PickAt(kPixelX, kPixelY, true) != pick.agents[0]->mpNode->GetObjData<Selectable>(Symbol(), false))
        state.SkipWithError("the nearest box on the ray was not picked");
}
BENCHMARK(BM_PickAt)->Arg(1000)->Arg(4000);

// The floor: the ray built once, then for each placed box of a flat array the ray taken into the
// box's frame and the segment test, keeping the nearest hit.
void BM_PickFlatFloor(benchmark::State& state)
{
    const int count = (int)state.range(0);
    if (!Node::HasPool())
        Node::CreatePool();
    UseWindow();
    std::vector<Transform> places;
    std::vector<BoundingBox> boxes(count, kBox);
    for (int i = 0; i < count; ++i)
        places.push_back(Placement(i));
    Camera camera;
    camera.SetHFOV(60.0f);
    for (auto _ : state) {
        const Vector3 origin = camera.GetViewTransform().mTrans;
        const Vector3 dir = camera.GetWorldDirFromScreenPos(kPixelX, kPixelY);
        int best = -1;
        float bestT = 10000000.0f;
        for (int i = 0; i < count; ++i) {
            const Quaternion back = places[i].mRot.Conjugate();
            const Vector3 o = back * (origin - places[i].mTrans);
            const Vector3 d = back * dir;
            float t = 0.0f;
            if (boxes[i].IntersectSegment(o, o + d * 10000.0f, &t) && t < bestT) {
                best = i;
                bestT = t;
            }
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_PickFlatFloor)->Arg(1000)->Arg(4000);

} // namespace
