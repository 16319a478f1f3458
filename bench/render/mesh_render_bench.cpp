// A static mesh of 20 triangle sets drawn by its render object in the main pass, on each road,
// beside the same device calls issued on the device directly (bench/floors.py: within 3 times
// each):
// - the effect road: Render queues the 20 items and the sorted flush draws them;
// - the plain road: Render draws each set at once with the engine's vertex and pixel shaders.
// The engine's own device and effect set (EngineDevice.h), the mesh and its texture loaded
// through the cache from files the engine's writers make; recording is off and no draw sink is
// installed, as in a game. Each pass is a new frame number.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/device/K5IndexBuffer.h"
#include "render/device/K5Texture.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/device/TextureFileWriter.h"
#include "render/effects/EffectVariants.h"
#include "render/objects/D3DMesh.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/RenderQueue.h"
#include "resources/cache/Handle.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "support/MeshFileWriter.h"

#include "DirectCalls.h"
#include "EngineDevice.h"

namespace {

using namespace os::d3d;

constexpr int kRenderSets = 20;

K5VertexBuffer* FloatBuffer(const std::vector<float>& floats, int32_t stride)
{
    auto* vb = new K5VertexBuffer;
    const int32_t count = (int32_t)(floats.size() * 4 / (size_t)stride);
    vb->Create(count, stride, 0);
    if (vb->Lock()) {
        std::memcpy(vb->mpLockedData, floats.data(), floats.size() * 4);
        vb->Unlock();
    }
    return vb;
}

// 20 sets side by side, each a quad of two triangles facing the camera, with normals, texture
// coordinates and the one texture.
std::unique_ptr<D3DMesh> MakeRenderMesh()
{
    auto mesh = std::make_unique<D3DMesh>();
    mesh->mName = "bench_render.d3dmesh";
    std::vector<float> positions, normals, uvs;
    std::vector<uint16_t> indices;
    for (int k = 0; k < kRenderSets; ++k) {
        const float x = (float)(k % 5) - 2.5f, y = (float)(k / 5) - 2.0f;
        const uint16_t base = (uint16_t)(positions.size() / 3);
        for (int v = 0; v < 4; ++v) {
            positions.insert(positions.end(), {x + (float)(v & 1) * 0.9f, y + (float)(v >> 1) * 0.9f, 0.0f});
            normals.insert(normals.end(), {0.0f, 0.0f, -1.0f});
            uvs.insert(uvs.end(), {(float)(v & 1), (float)(v >> 1)});
        }
        D3DMesh::TriangleSet* set = mesh->mTriangleSets.AddDefaultElement();
        set->mStartIndex = (int32_t)indices.size();
        indices.insert(indices.end(), {base, (uint16_t)(base + 2), (uint16_t)(base + 1), (uint16_t)(base + 1),
                                       (uint16_t)(base + 2), (uint16_t)(base + 3)});
        set->mNumPrimitives = 2;
        set->mMinVertIndex = base;
        set->mMaxVertIndex = base + 3;
        set->mAlphaMode = RenderDevice::kBlendNormal;
        set->mhDiffuseMap = Handle<K5Texture>(String("bench_render.d3dtx"));
        set->mBoundingBox = BoundingBox(Vector3(x, y, 0.0f), Vector3(x + 0.9f, y + 0.9f, 0.0f));
        set->mBoundingSphere = Sphere(Vector3(x + 0.45f, y + 0.45f, 0.0f), 0.65f);
    }
    mesh->mBoundingBox = BoundingBox(Vector3(-2.5f, -2.0f, 0.0f), Vector3(2.4f, 1.9f, 0.0f));
    mesh->mpPositions = FloatBuffer(positions, 12);
    mesh->mpNormals = FloatBuffer(normals, 12);
    mesh->mpTexCoords0 = FloatBuffer(uvs, 8);
    mesh->mpIndexBuffer = new K5IndexBuffer;
    mesh->mpIndexBuffer->Create((int32_t)indices.size(), D3DFMT_INDEX16);
    if (mesh->mpIndexBuffer->Lock()) {
        for (size_t i = 0; i < indices.size(); ++i)
            mesh->mpIndexBuffer->SetIndex((int32_t)i, indices[i]);
        mesh->mpIndexBuffer->Unlock();
    }
    return mesh;
}

// The two mesh objects (one per road) over the mesh, in the engine device's scene; made once.
class RenderSetup {
public:
    static RenderSetup* Get()
    {
        static RenderSetup* sSetup = new RenderSetup;
        return sSetup->mbReady ? sSetup : nullptr;
    }

    RenderObject_Mesh& Object(bool effectRoad) { return effectRoad ? *mpEffectObject : *mpPlainObject; }

    // One frame's main pass of the object: its draw and the flush.
    void Frame(bool effectRoad)
    {
        bench::EngineDevice::NextFrame();
        RenderDevice::SetNewRenderingSystem(effectRoad);
        Object(effectRoad).Render(0);
        RenderQueue::Flush(RenderQueue::kSorted);
    }

    IDirect3DDevice9* Device() const { return RenderSettings::Get().mpDevice; }

private:
    RenderSetup()
    {
        bench::EngineDevice* engine = bench::EngineDevice::Get();
        if (!engine)
            return;
        K5Texture texture;
        texture.CreateSolidColor(Color(0.8f, 0.6f, 0.4f, 1.0f));
        WriteTextureFile(texture, engine->Files().EnginePath("bench_render.d3dtx"));
        engine->Files().WriteFile("bench_render.d3dmesh", test::WriteMeshFile(*MakeRenderMesh()));
        Scene* scene = &engine->GetScene();
        for (int road = 0; road < 2; ++road) {
            Ptr<Agent> agent = Agent::Create(String(road ? "BenchEffectMesh" : "BenchPlainMesh"), Ptr<Scene>(scene));
            agent->mpNode->SetLocalPosition(Vector3(0.0f, 0.0f, 8.0f));
            RenderDevice::SetNewRenderingSystem(road == 1);
            auto object = std::make_unique<RenderObject_Mesh>(Ptr<Scene>(scene));
            object->mpAgent = agent;
            object->SetMesh(Handle<D3DMesh>(String("bench_render.d3dmesh")));
            (road ? mpEffectObject : mpPlainObject) = std::move(object);
            mAgents.push_back(agent);
        }
        // The first frames load the mesh and texture and choose the shaders.
        RenderDevice::BeginScene();
        for (bool effectRoad : {true, false})
            for (int i = 0; i < 2; ++i)
                Frame(effectRoad);
        RenderDevice::EndScene();
        mbReady = true;
    }

    bool mbReady = false;
    std::vector<Ptr<Agent>> mAgents;
    std::unique_ptr<RenderObject_Mesh> mpEffectObject;
    std::unique_ptr<RenderObject_Mesh> mpPlainObject;
};

void RenderRoad(benchmark::State& state, bool effectRoad)
{
    RenderSetup* setup = RenderSetup::Get();
    if (!setup) {
        state.SkipWithError("the device did not start");
        return;
    }
    RenderDevice::BeginScene();
    const int draws = setup->Device()->GetDrawCount();
    setup->Frame(effectRoad);
    const int drawn = setup->Device()->GetDrawCount() - draws;
    for (auto _ : state)
        setup->Frame(effectRoad);
    RenderDevice::EndScene();
    RenderDevice::ResetFrameStatistics();
    state.counters["draws"] = (double)drawn;
    if (drawn != kRenderSets)
        state.SkipWithError("the object did not draw its 20 sets");
}

// The device calls one frame makes, in its order, replayed with the values they left.
void RenderRoadCallsDirect(benchmark::State& state, bool effectRoad)
{
    RenderSetup* setup = RenderSetup::Get();
    if (!setup) {
        state.SkipWithError("the device did not start");
        return;
    }
    RenderDevice::BeginScene();
    // A frame first, as the figure draws before it is timed: the recorded one is a steady frame.
    setup->Frame(effectRoad);
    const bench::DirectCalls calls =
        bench::DirectCalls::Record(setup->Device(), [&] { setup->Frame(effectRoad); });
    calls.Run(state);
    RenderDevice::EndScene();
    RenderDevice::ResetFrameStatistics();
}

void BM_MeshRender20SetsEffectRoad(benchmark::State& state) { RenderRoad(state, true); }
BENCHMARK(BM_MeshRender20SetsEffectRoad)->Unit(benchmark::kMicrosecond);

void BM_MeshRender20SetsEffectRoadCallsDirect(benchmark::State& state) { RenderRoadCallsDirect(state, true); }
BENCHMARK(BM_MeshRender20SetsEffectRoadCallsDirect)->Unit(benchmark::kMicrosecond);

void BM_MeshRender20SetsPlainRoad(benchmark::State& state) { RenderRoad(state, false); }
BENCHMARK(BM_MeshRender20SetsPlainRoad)->Unit(benchmark::kMicrosecond);

void BM_MeshRender20SetsPlainRoadCallsDirect(benchmark::State& state) { RenderRoadCallsDirect(state, false); }
BENCHMARK(BM_MeshRender20SetsPlainRoadCallsDirect)->Unit(benchmark::kMicrosecond);

} // namespace
