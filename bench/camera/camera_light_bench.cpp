// Cameras and lights against their floors:
// - FindThreeNearestPointLights in a group of 64 point lights against a plain loop that keeps the
//   three smallest squared distances over a flat array of the same 64 positions;
// - 10 000 IsBoxVisible calls on a camera's cached planes against a plain loop that places the
//   same eight corners of each box in the world and tests them against the same five planes;
// - UpdateView on a camera whose node did not move against reading that node's world transform.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/math/BoundingBox.h"
#include "render/objects/Camera.h"
#include "render/objects/LightGroup.h"
#include "render/objects/LightInstance.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/SceneServices.h"

namespace {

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

void EnsureNodes()
{
    if (!Node::HasPool())
        Node::CreatePool();
}

// A fixed scatter of numbers in [0, 1), the same every run.
float Scatter(int i, int salt)
{
    uint32_t x = (uint32_t)i * 2654435761u + (uint32_t)salt * 40503u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return (float)(x & 0xFFFFFF) / 16777216.0f;
}

const Vector3 kQuery(0.5f, 1.0f, 2.0f);

// 64 point lights of one group, spread through a 40-unit cube around the query.
struct LitGroup {
    LitGroup()
    {
        EnsureNodes();
        for (int i = 0; i < 64; ++i) {
            agents.push_back(Agent::Create(String(("Lamp" + std::to_string(i)).c_str()), Ptr<Scene>()));
            const Vector3 at(40.0f * Scatter(i, 1) - 20.0f, 40.0f * Scatter(i, 2) - 20.0f,
                             40.0f * Scatter(i, 3) - 20.0f);
            agents.back()->mpNode->SetLocalPosition(at);
            lights.push_back(std::make_unique<LightInstance>(agents.back()));
            lights.back()->mLightType = LightType::kPoint;
            group.AddLight(lights.back().get());
            positions.push_back(agents.back()->mpNode->GetWorldPosition());
        }
    }

    std::vector<Ptr<Agent>> agents;
    std::vector<std::unique_ptr<LightInstance>> lights;
    std::vector<Vector3> positions;
    LightGroup group;
};

LitGroup& Lamps()
{
    static LitGroup* lamps = new LitGroup;
    return *lamps;
}

void BM_FindThreeNearestPointLights(benchmark::State& state)
{
    LitGroup& lamps = Lamps();
    for (auto _ : state) {
        LightInstance *l0, *l1, *l2;
        lamps.group.FindThreeNearestPointLights(kQuery, l0, l1, l2, false);
        benchmark::DoNotOptimize(l0);
        benchmark::DoNotOptimize(l1);
        benchmark::DoNotOptimize(l2);
    }
}
BENCHMARK(BM_FindThreeNearestPointLights);

void BM_PlainThreeNearestSquared(benchmark::State& state)
{
    const std::vector<Vector3>& positions = Lamps().positions;
    const int count = (int)positions.size();
    for (auto _ : state) {
        float b0 = 1e7f, b1 = 1e7f, b2 = 1e7f;
        int i0 = -1, i1 = -1, i2 = -1;
        for (int i = 0; i < count; ++i) {
            const float d = (kQuery - positions[i]).LengthSquared();
            if (!(d < b2))
                continue;
            if (!(d < b1)) {
                b2 = d;
                i2 = i;
                continue;
            }
            b2 = b1;
            i2 = i1;
            if (d < b0) {
                b1 = b0;
                i1 = i0;
                b0 = d;
                i0 = i;
            } else {
                b1 = d;
                i1 = i;
            }
        }
        benchmark::DoNotOptimize(i0);
        benchmark::DoNotOptimize(i1);
        benchmark::DoNotOptimize(i2);
    }
}
BENCHMARK(BM_PlainThreeNearestSquared);

// A camera agent at the origin looking along +z, and 10 000 turned unit boxes, most in view,
// some beside it, some behind.
struct BoxField {
    BoxField()
    {
        EnsureNodes();
        UseWindow();
        agent = Agent::Create(String("Lens"), Ptr<Scene>());
        camera = std::make_unique<Camera>();
        camera->SetAgent(agent);
        camera->SetHFOV(60.0f);
        camera->SetNearClip(0.1f);
        for (int i = 0; i < 10000; ++i) {
            Quaternion turn;
            turn.SetEuler(3.0f * Scatter(i, 4), 3.0f * Scatter(i, 5), 3.0f * Scatter(i, 6));
            const Vector3 at(60.0f * Scatter(i, 7) - 30.0f, 40.0f * Scatter(i, 8) - 20.0f,
                             60.0f * Scatter(i, 9) - 10.0f);
            places.push_back(Transform(turn, at));
        }
    }

    Ptr<Agent> agent;
    std::unique_ptr<Camera> camera;
    std::vector<Transform> places;
    const BoundingBox box = BoundingBox(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
    const Vector3 scale = Vector3(1.0f, 2.0f, 1.0f);
};

BoxField& Boxes()
{
    static BoxField* boxes = new BoxField;
    return *boxes;
}

void BM_IsBoxVisible10000(benchmark::State& state)
{
    BoxField& field = Boxes();
    const Camera& camera = *field.camera;
    for (auto _ : state) {
        int visible = 0;
        for (const Transform& place : field.places)
            visible += camera.IsBoxVisible(field.box, place, field.scale) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
}
BENCHMARK(BM_IsBoxVisible10000);

// The rotation of a vector, written out: (w^2 - u.u) v + 2 (u.v) u + 2 w (u x v).
inline Vector3 PlainTurn(const Quaternion& q, const Vector3& v)
{
    const Vector3 u(q.x, q.y, q.z);
    return v * (q.w * q.w - Dot(u, u)) + u * (2.0f * Dot(u, v)) + Cross(u, v) * (2.0f * q.w);
}

void BM_PlainBoxCorners10000(benchmark::State& state)
{
    BoxField& field = Boxes();
    Camera::Plane planes[Camera::kWorldPlaneCount];
    for (int i = 0; i < Camera::kWorldPlaneCount; ++i)
        planes[i] = field.camera->GetFrustumPlanes()[i];
    for (auto _ : state) {
        int visible = 0;
        for (const Transform& place : field.places) {
            Vector3 corners[8];
            for (int bits = 0; bits < 8; ++bits) {
                Vector3 c;
                field.box.GetCorner(bits, c);
                corners[bits] = PlainTurn(place.mRot, Vector3(c.x * field.scale.x, c.y * field.scale.y,
                                                              c.z * field.scale.z)) +
                                place.mTrans;
            }
            bool seen = true;
            for (const Camera::Plane& plane : planes) {
                bool inside = false;
                for (const Vector3& corner : corners) {
                    if (plane.Distance(corner) > 0.0f) {
                        inside = true;
                        break;
                    }
                }
                if (!inside) {
                    seen = false;
                    break;
                }
            }
            visible += seen ? 1 : 0;
        }
        benchmark::DoNotOptimize(visible);
    }
}
BENCHMARK(BM_PlainBoxCorners10000);

void BM_UpdateViewUnmoved(benchmark::State& state)
{
    BoxField& field = Boxes();
    const Camera& camera = *field.camera;
    camera.UpdateView();
    for (auto _ : state) {
        camera.UpdateView();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateViewUnmoved);

void BM_ReadNodeWorldTransform(benchmark::State& state)
{
    Node* node = Boxes().agent->mpNode.Get();
    for (auto _ : state) {
        Transform pose = node->GetGlobalTransform();
        benchmark::DoNotOptimize(pose);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReadNodeWorldTransform);

} // namespace
