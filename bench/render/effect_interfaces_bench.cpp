// The effect parameter interfaces against their floors:
// - gathering the seven interfaces of one draw (an agent lit by a group of 16 lights, a camera, a
//   skinned set) against a CRC-32 of the same 432 image bytes plus copying them;
// - applying a run of 1000 items whose serials all match against a run where every item's
//   serials change;
// - SkinningMatrixCache::Get for 18 bones: a miss against 18 plain 4 x 4 products, a hit against
//   the miss.
// The effect keeps what it is given in memory, as the effect library's parameter setters do.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "anim/SkeletonInstance.h"
#include "core/string/Symbol.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInterfaces.h"
#include "render/effects/ShaderParams.h"
#include "render/objects/Camera.h"
#include "render/objects/D3DMesh.h"
#include "render/objects/EffectParameterBlock.h"
#include "render/objects/LightGroup.h"
#include "render/objects/LightInstance.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/SkinningMatrixCache.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"

namespace {

using os::d3dx::D3DXMATRIX;
namespace ep = effect_parameters;

// An effect whose setters store their values in arrays by id.
class StoringEffect : public K5Effect {
public:
    // Marks every parameter as used, so the mask that CollectUsedParameters reports leaves none
    // out.
    StoringEffect() : K5Effect(String("Storing"), String("Storing.fx")) { mUsedParameters = ep::kAll; }
    bool SetFloat(int id, float value) override { return Store(id, &value, 1); }
    bool SetVector(int id, const os::d3dx::D3DXVECTOR4& v) override { return Store(id, &v.x, 4); }
    bool SetMatrix(int id, const D3DXMATRIX& m) override { return Store(id, &m.m[0][0], 16); }
    // The bones have one array of their own, whatever the id. A count above 64 is cut to the
    // array's size; 18 matrices copy 18 x 64 = 1152 bytes.
    bool SetMatrixArray(int id, int count, const D3DXMATRIX* values) override
    {
        const int n = count < 64 ? count : 64;
        std::memcpy(mBones, values, sizeof(D3DXMATRIX) * (size_t)n);
        return id >= 0;
    }
    bool SetTexture(int id, K5Texture* texture) override
    {
        mTextures[id & 63] = texture;
        return true;
    }
    bool SetSamplerWrap(int id, bool, bool) override { return id >= 0; }
    int GetNumPasses(const String&) override { return 1; }
    int Begin(const String&) override { return 1; }
    void End() override {}
    void BeginEffectPass(int) override {}
    void EndPass() override {}
    void CommitChanges() override {}
    bool ValidateTechnique(const String&) override { return true; }
    void CollectUsedParameters(uint64_t& mask) override { mask |= mUsedParameters; }
    const os::d3d::DWORD* GetPassVertexShader(const String&, int) override { return nullptr; }

private:
    // Masking keeps the id inside the 64 rows, so ids 64 apart share one: 70 lands in row 6. A row
    // holds 16 floats, which a matrix fills, so count must not exceed 16.
    bool Store(int id, const float* values, int count)
    {
        std::memcpy(mValues[id & 63], values, sizeof(float) * (size_t)count);
        return true;
    }
    float mValues[64][16] = {};
    K5Texture* mTextures[64] = {};
    D3DXMATRIX mBones[64];
};

// Gives fixed answers for what a draw asks of its material, apart from reflectivity and glow,
// which Stage varies from agent to agent. GetLightingGroup returns a reference to a member, so the
// material must outlive its use.
class Material : public ShaderParams {
public:
    float GetEccentricity() const override { return 0.5f; }
    float GetReflectivity() const override { return mReflectivity; }
    Vector3 GetBoundingBoxCenter() const override { return Vector3(0, 1, 0); }
    const String& GetLightingGroup() const override { return mGroup; }
    float GetGlowIntensity() const override { return mGlow; }

    float mReflectivity = 0.25f;
    float mGlow = 0.0f;
    // The same name as the group Stage puts its 16 lights in; the two have to change together.
    String mGroup = String("default");
};

// Hashes the index and a salt into a repeatable value in [0, 1), so each run gets the same stage.
// The unsigned products wrap; the low 24 bits are then divided by 2^24, so the largest result is
// 16777215 / 16777216, which a float holds exactly.
float Scatter(int i, int salt)
{
    uint32_t x = (uint32_t)i * 2654435761u + (uint32_t)salt * 40503u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return (float)(x & 0xFFFFFF) / 16777216.0f;
}

// A scene with a group of 16 lights, a camera, 1000 agents and one skeleton of 18 bones on the
// first agent, with a mesh whose palette names the 18 bones.
struct Stage {
    Stage()
    {
        if (!Node::HasPool())
            Node::CreatePool();
        scene.SetName(String("Stage"));
        for (int i = 0; i < 16; ++i) {
            lightAgents.push_back(Agent::Create(String(("Lamp" + std::to_string(i)).c_str()), Ptr<Scene>(&scene)));
            // Maps [0, 1) to [-10, 10) on each axis: a scattered 0.75 becomes 5.
            lightAgents.back()->mpNode->SetLocalPosition(
                Vector3(20 * Scatter(i, 1) - 10, 20 * Scatter(i, 2) - 10, 20 * Scatter(i, 3) - 10));
            auto* light = new LightInstance(lightAgents.back());
            light->mLightType = i == 0 ? LightType::kDirectional : LightType::kPoint;
            Set<String> groups;
            groups.insert(String("default"));
            light->SetGroups(groups);
            lightAgents.back()->mpNode->AddObjData<LightInstance>(light, Symbol());
        }
        cameraAgent = Agent::Create(String("Eye"), Ptr<Scene>(&scene));
        camera.SetAgent(cameraAgent);
        for (int i = 0; i < 1000; ++i) {
            agents.push_back(Agent::Create(String(("Guy" + std::to_string(i)).c_str()), Ptr<Scene>(&scene)));
            agents.back()->mpNode->SetLocalPosition(Vector3(Scatter(i, 4), 0, Scatter(i, 5)));
            materials.emplace_back();
            // Gives neighbouring draws different values: agent 7 gets reflectivity 0.007 and glow
            // 0.5, agent 8 gets 0.008 and no glow.
            materials.back().mReflectivity = 0.001f * (float)i;
            materials.back().mGlow = 0.5f * (float)(i & 1);
        }
        skeleton.mpAgent = agents[0].Get();
        skeleton.SetEntryCount(18);
        DCArray<D3DMesh::PaletteEntry> palette;
        for (int b = 0; b < 18; ++b) {
            bones.push_back(Node::Allocate());
            bones.back()->mName = Symbol(("bone" + std::to_string(b)).c_str());
            bones.back()->SetLocalPosition(Vector3(Scatter(b, 6), 1 + Scatter(b, 7), Scatter(b, 8)));
            bones.back()->SetLocalQuaternion(Quaternion::FromAxisHalfAngle(Vector3(0, 1, 0), Scatter(b, 9)));
            skeleton.mNodes.push_back({bones.back().Get(), Quaternion::Identity, Vector3(0, 1, 0)});
            D3DMesh::PaletteEntry entry;
            // Palette slot b names skeleton entry b, the node pushed in this same turn, so the two
            // lists must grow together.
            entry.mSkeletonIndex = b;
            palette.Add(entry);
        }
        mesh.mBonePalettes.Add(palette);
        // The handle is given the address of the member mesh, so the Stage must stay where it was
        // built.
        meshHandle = Handle<D3DMesh>(String("bench.d3dmesh"), &mesh);
    }

    // Describes the draw of agent i with pointers into this stage, so the block is valid only
    // while the stage lives and its vectors do not grow. i must be from 0 to 999.
    EffectParameterBlock Block(int i)
    {
        EffectParameterBlock block;
        block.mpAgent = agents[i].Get();
        block.mpCamera = &camera;
        block.mpTriangleSet = &materials[i];
        block.mObjectScale = Vector3(1, 1, 1);
        block.mShaderScale = Vector3(1, 1, 1);
        block.mXlateU = 0.001f * (float)i;
        // Only draw 0 carries a skeleton and a mesh: the gathering benchmark picks it to include
        // skinning, and the apply runs leave it out.
        if (i == 0) {
            block.mpSkeleton = &skeleton;
            block.mhMesh = meshHandle;
        }
        return block;
    }

    Scene scene;
    std::vector<Ptr<Agent>> lightAgents;
    Ptr<Agent> cameraAgent;
    Camera camera;
    std::vector<Ptr<Agent>> agents;
    std::vector<Material> materials;
    std::vector<Ptr<Node>> bones;
    SkeletonInstance skeleton;
    D3DMesh mesh;
    Handle<D3DMesh> meshHandle;
};

Stage& GetStage()
{
    // Built on the first call and never deleted, so pointers taken from it stay valid until the
    // process ends. Callers fetch it before their timed loop, which keeps the construction out of
    // the figures.
    static Stage* stage = new Stage;
    return *stage;
}

void BM_GatherSevenInterfaces(benchmark::State& state)
{
    Stage& stage = GetStage();
    const EffectParameterBlock block = stage.Block(0);
    RenderObject_Mesh::TriangleSetInstance table;
    for (auto _ : state) {
        for (int kind = 0; kind < K5EffectParameterInterface::kKindCount; ++kind)
            table.BindInterface(kind, block, ep::kAll);
        benchmark::DoNotOptimize(table.mSerials);
    }
}
BENCHMARK(BM_GatherSevenInterfaces);

// The floor: the seven images' 432 bytes checksummed and copied.
void BM_Crc32AndCopyInterfaceBytes(benchmark::State& state)
{
    uint8_t source[432], copy[432];
    for (int i = 0; i < 432; ++i)
        source[i] = (uint8_t)(i * 37);
    // The sizes add up to the buffers' length: 3 x 32 + 76 + 240 + 12 + 8 = 432. Changing one
    // means changing the buffers and the fill loop too, or the offset no longer ends where they
    // do.
    const uint32_t sizes[7] = {32, 32, 32, 76, 240, 12, 8};
    for (auto _ : state) {
        // Makes the source count as unknown in each pass, so the checksums cannot be computed once
        // and reused.
        benchmark::DoNotOptimize(source);
        uint32_t offset = 0;
        uint32_t serials[7];
        for (int k = 0; k < 7; ++k) {
            std::memcpy(copy + offset, source + offset, sizes[k]);
            serials[k] = ComputeCRC32(0, copy + offset, sizes[k]);
            offset += sizes[k];
        }
        benchmark::DoNotOptimize(serials);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Crc32AndCopyInterfaceBytes);

// 1000 tables gathered once; with `same`, every table from the same draw.
std::vector<RenderObject_Mesh::TriangleSetInstance>& Tables(bool same)
{
    // Index 1 holds the run from one draw, index 0 the run from changing draws. Each is filled on
    // first use and kept, so the gathering is paid before timing starts.
    static std::vector<RenderObject_Mesh::TriangleSetInstance> tables[2];
    std::vector<RenderObject_Mesh::TriangleSetInstance>& t = tables[same ? 1 : 0];
    if (t.empty()) {
        Stage& stage = GetStage();
        t.resize(1000);
        for (int i = 0; i < 1000; ++i) {
            // Takes draws 1 to 999 in turn: i = 998 gives draw 999 and i = 999 goes back to draw
            // 1, so no table comes from the same draw as the one before it.
            const EffectParameterBlock block = stage.Block(same ? 1 : 1 + i % 999);
            for (int kind = 0; kind < K5EffectParameterInterface::kKindCount; ++kind)
                t[i].BindInterface(kind, block, ep::kAll);
        }
    }
    return t;
}

void ApplyRun(benchmark::State& state, bool same)
{
    std::vector<RenderObject_Mesh::TriangleSetInstance>& tables = Tables(same);
    StoringEffect effect;
    for (auto _ : state) {
        // Forgets the serials of the previous pass. Without it, the first table of a matching run
        // would find its own serials still bound.
        effect.ClearBoundSerials();
        int applied = 0;
        for (RenderObject_Mesh::TriangleSetInstance& table : tables)
            applied += effect.ApplyParameters(&table, false);
        benchmark::DoNotOptimize(applied);
    }
    SkinningMatrixCache::ReleaseAll();
}

void BM_ApplyRun1000SerialsMatch(benchmark::State& state) { ApplyRun(state, true); }
void BM_ApplyRun1000SerialsChange(benchmark::State& state) { ApplyRun(state, false); }
BENCHMARK(BM_ApplyRun1000SerialsMatch);
BENCHMARK(BM_ApplyRun1000SerialsChange);

SkinningKey BenchKey()
{
    Stage& stage = GetStage();
    SkinningKey key;
    key.mpSkeleton = &stage.skeleton;
    key.mhMesh = stage.meshHandle;
    key.mShaderScale = Vector3(1, 1, 1);
    return key;
}

void BM_SkinningGetMiss18(benchmark::State& state)
{
    const SkinningKey key = BenchKey();
    for (auto _ : state) {
        // Emptying the cache first forces the miss. It runs inside the timed loop, so releasing
        // the previous matrices is part of the figure.
        SkinningMatrixCache::ReleaseAll();
        benchmark::DoNotOptimize(SkinningMatrixCache::Get(key)->mpMatrices);
    }
    SkinningMatrixCache::ReleaseAll();
}
BENCHMARK(BM_SkinningGetMiss18);

void BM_SkinningGetHit18(benchmark::State& state)
{
    const SkinningKey key = BenchKey();
    // Fills the entry before timing, so the loop's calls find it.
    SkinningMatrixCache::Get(key);
    for (auto _ : state)
        benchmark::DoNotOptimize(SkinningMatrixCache::Get(key));
    SkinningMatrixCache::ReleaseAll();
}
BENCHMARK(BM_SkinningGetHit18);

// The floor: 18 products of two 4 x 4 matrices into an array.
void BM_Plain18MatrixProducts(benchmark::State& state)
{
    D3DXMATRIX a[18], b[18], out[18];
    for (int i = 0; i < 18; ++i)
        for (int k = 0; k < 16; ++k) {
            // Element k goes to row k / 4, column k % 4: k = 6 is [1][2]. Salts 0 to 15 fill a and
            // 16 to 31 fill b, so the factors differ.
            a[i].m[k / 4][k % 4] = Scatter(i, k);
            b[i].m[k / 4][k % 4] = Scatter(i, k + 16);
        }
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        for (int i = 0; i < 18; ++i)
            os::d3dx::D3DXMatrixMultiply(&out[i], &a[i], &b[i]);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Plain18MatrixProducts);

} // namespace
