// Meshes and the render queue, each beside a floor of its own work:
// - a mesh of 60 000 vertices in 20 sets with raw buffers (positions, normals, texture
//   coordinates, 16-bit indices) loaded through the object cache from the unblocked file the
//   engine's writer makes, beside the same file read through the object cache as plain bytes
//   (bench/floors.py: within 3 times); the blocked (enciphered) form is reported beside them;
// - the same mesh with its positions and normals stored compressed, beside the stream readers
//   alone decoding the same two blocks (within 2 times);
// - a flush of 2000 items in 40 runs (4 effects x 10 states, 50 items a run over 20 meshes,
//   queued in shuffled order), beside the render-device and effect calls that flush makes,
//   issued directly in its sorted order (within 4 times). Recording is off, as in a game.
// Each load pass has the cache unload the object again, so the next pass reads the file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/console/ConsoleBase.h"
#include "meta/stream/MetaStream.h"
#include "platform/d3d/D3DTypes.h"
#include "platform/os/OsPath.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/effects/D3DShader.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInstance.h"
#include "render/effects/K5EffectParameterInterface.h"
#include "render/objects/D3DMesh.h"
#include "render/objects/RenderObjectInterface.h"
#include "render/objects/RenderQueue.h"
#include "resources/cache/Handle.h"
#include "resources/cache/HandleObjectInfo.h"
#include "resources/cache/ObjCacheMgr.h"
#include "resources/files/DirectoryWin32.h"
#include "resources/files/FileInterface.h"
#include "resources/files/FileInterface_MemBuffer.h"
#include "resources/files/FileSysBase.h"
#include "BenchFiles.h"
#include "support/MeshFileWriter.h"
#include "support/VertexStreamWriter.h"

// The file of a mesh as plain bytes, loaded through the object cache.
struct MeshFileBytes {
    std::vector<uint8_t> mBytes;
    static void InitMetaClassDescription(MetaClassDescription& d);
};
QV_META_TYPE_NAME(MeshFileBytes, "class MeshFileBytes");

namespace {

using namespace os::d3d;

constexpr int32_t kSets = 20;
constexpr int32_t kColumns = 30;
constexpr int32_t kRows = 100;
constexpr int32_t kSetVertices = kColumns * kRows;
constexpr int32_t kVertices = kSets * kSetVertices;  // 60 000

} // namespace

void MeshFileBytes::InitMetaClassDescription(MetaClassDescription& d)
{
    static MetaOperationDescription sLoad;
    d.mpExt = "meshbytes";
    sLoad = {eMetaOpLoad, &bench::LoadFileBytes<MeshFileBytes>, nullptr};
    d.InstallSpecializedMetaOperation(&sLoad);
}

namespace {

// A vertex buffer of the mesh's vertices whose floats come from the function of (vertex, axis).
template <class F>
K5VertexBuffer* MakeBuffer(int32_t stride, F value)
{
    auto* vb = new K5VertexBuffer;
    vb->Create(kVertices, stride, 0);
    if (vb->Lock()) {
        auto* floats = static_cast<float*>(vb->mpLockedData);
        const int axes = stride / 4;
        for (int32_t v = 0; v < kVertices; ++v)
            for (int a = 0; a < axes; ++a)
                floats[(size_t)v * axes + a] = value(v, a);
        vb->Unlock();
    }
    return vb;
}

// Runs of 32 vertices with 10-bit deltas and one repeat in ten, over the whole buffer.
std::vector<uint8_t> TypicalBlock(test::StreamKind kind)
{
    test::StreamBlock block;
    block.kind = kind;
    block.rangeMax = kind == test::StreamKind::Positions ? 0.05f : 0.2f;
    if (kind == test::StreamKind::Directions) {
        block.first[0] = 0.5f;
        block.first[1] = 1.0f;
    }
    int32_t left = kVertices - 1;
    uint32_t seed = 56;
    while (left > 0) {
        test::StreamRun run;
        run.rangeCode = 200;
        for (uint32_t& w : run.widths)
            w = 10;
        for (int v = 0; v < 32 && left > 0; ++v, --left) {
            test::VertexCodes codes;
            seed = seed * 214013u + 2531011u;
            codes.repeat = (seed >> 16) % 10 == 0;
            for (uint32_t& c : codes.codes)
                c = (seed >> 8) & 1023;
            run.vertices.push_back(codes);
        }
        block.runs.push_back(run);
    }
    return test::EncodeBlock(block);
}

// A file system on a temporary folder holding the raw and the compressed mesh files and a copy of
// the raw file for the plain-bytes floor; made once for the process.
class MeshFiles {
public:
    static MeshFiles& Get()
    {
        static MeshFiles* sFiles = new MeshFiles;  // kept: the cache entries name its files
        // Benchmarks with a device of their own reset the device layer when they end.
        bench::EnsureDevice();
        return *sFiles;
    }

    std::vector<uint8_t> mPositionsBlock;
    std::vector<uint8_t> mNormalsBlock;

private:
    MeshFiles()
    {
        static ConsoleBase* console = [] {
            auto* c = new ConsoleBase;
            c->mbEchoToStdout = false;
            return c;
        }();
        SetConsole(console);
        bench::EnsureDevice();
        Meta::InitializeAllTypes();
        if (!ObjCacheMgr::Get())
            new ObjCacheMgr;
        char pattern[] = "/tmp/qv_mesh_bench_XXXXXX";
        if (mkdtemp(pattern))
            mFolder = pattern;
        mpFileSys = std::make_unique<FileSysBase>();
        mpGameData = std::make_unique<DirectoryWin32>(String(os::ToEnginePath(mFolder + "/").c_str()), false);
        mpFileSys->SetDirectory(FileSysBase::kGameDataDirectory, mpGameData.get());
        mpFileSys->AddDirectory(mpGameData.get(), false);
        std::atexit([] { std::filesystem::remove_all(Get().mFolder); });

        std::unique_ptr<D3DMesh> mesh = MakeMesh();
        const std::vector<uint8_t> raw = test::WriteMeshFile(*mesh);
        bench::WriteFileBytes(mFolder + "/bench_raw.d3dmesh", raw);
        bench::WriteFileBytes(mFolder + "/bench_raw.meshbytes", raw);
        bench::WriteFileBytes(mFolder + "/bench_raw_blocked.d3dmesh", test::WriteMeshFile(*mesh, {}, {}, true));
        mPositionsBlock = TypicalBlock(test::StreamKind::Positions);
        mNormalsBlock = TypicalBlock(test::StreamKind::Directions);
        bench::WriteFileBytes(mFolder + "/bench_compressed.d3dmesh",
                              test::WriteMeshFile(*mesh,
                                                  {{D3DMesh::kSlotPositions, mPositionsBlock},
                                                   {D3DMesh::kSlotNormals, mNormalsBlock}}));
    }

    // 20 sets, each a grid of 30 x 100 vertices drawn as 5742 triangles; boxes and spheres as a
    // tool stores them.
    static std::unique_ptr<D3DMesh> MakeMesh()
    {
        auto mesh = std::make_unique<D3DMesh>();
        mesh->mName = "bench.d3dmesh";
        mesh->mpPositions = MakeBuffer(12, [](int32_t v, int a) {
            const int32_t local = v % kSetVertices;
            return a == 0 ? (float)(local % kColumns) : a == 1 ? (float)(local / kColumns) : (float)(v / kSetVertices);
        });
        mesh->mpNormals = MakeBuffer(12, [](int32_t, int a) { return a == 2 ? 1.0f : 0.0f; });
        mesh->mpTexCoords0 = MakeBuffer(8, [](int32_t v, int a) { return (float)((v + a) % 64) / 64.0f; });
        std::vector<uint16_t> indices;
        for (int32_t k = 0; k < kSets; ++k) {
            D3DMesh::TriangleSet* set = mesh->mTriangleSets.AddDefaultElement();
            set->mStartIndex = (int32_t)indices.size();
            const int32_t base = k * kSetVertices;
            for (int32_t y = 0; y + 1 < kRows; ++y)
                for (int32_t x = 0; x + 1 < kColumns; ++x) {
                    const uint16_t a = (uint16_t)(base + y * kColumns + x);
                    const uint16_t b = (uint16_t)(a + 1), c = (uint16_t)(a + kColumns), d = (uint16_t)(c + 1);
                    indices.insert(indices.end(), {a, b, c, b, d, c});
                }
            set->mNumPrimitives = (int32_t)(indices.size() - (size_t)set->mStartIndex) / 3;
            set->mMinVertIndex = base;
            set->mMaxVertIndex = base + kSetVertices - 1;
            set->mBoundingBox = BoundingBox(Vector3(0, 0, (float)k), Vector3(kColumns - 1, kRows - 1, (float)k));
            set->mBoundingSphere = Sphere(Vector3(14.5f, 49.5f, (float)k), 52.0f);
        }
        mesh->mBoundingBox = BoundingBox(Vector3(0, 0, 0), Vector3(kColumns - 1, kRows - 1, kSets - 1));
        mesh->mpIndexBuffer = new K5IndexBuffer;
        mesh->mpIndexBuffer->Create((int32_t)indices.size(), D3DFMT_INDEX16);
        if (mesh->mpIndexBuffer->Lock()) {
            for (size_t i = 0; i < indices.size(); ++i)
                mesh->mpIndexBuffer->SetIndex((int32_t)i, indices[i]);
            mesh->mpIndexBuffer->Unlock();
        }
        return mesh;
    }

    std::string mFolder;
    std::unique_ptr<FileSysBase> mpFileSys;
    std::unique_ptr<DirectoryWin32> mpGameData;
};

// Each pass loads the object through its handle and has the cache unload it again.
template <class T, class Check>
void LoadPasses(benchmark::State& state, const char* name, Check check)
{
    MeshFiles::Get();
    Handle<T> handle{String(name)};
    auto once = [&] {
        T* object = handle.GetPtr();
        const bool ok = object && check(*object);
        benchmark::DoNotOptimize(object);
        return ok && handle.GetHandleObjectInfo()->Unload();
    };
    once();
    for (auto _ : state)
        if (!once()) {
            state.SkipWithError("the file did not load or stayed in memory");
            break;
        }
}

bool WholeMesh(const D3DMesh& mesh)
{
    return mesh.GetVertexCount() == kVertices && mesh.mTriangleSets.mSize == kSets;
}

void BM_LoadMeshRaw(benchmark::State& state) { LoadPasses<D3DMesh>(state, "bench_raw.d3dmesh", WholeMesh); }
BENCHMARK(BM_LoadMeshRaw)->Unit(benchmark::kMillisecond);

// No floor: the same mesh in a blocked file, whose enciphered blocks the stream deciphers.
void BM_LoadMeshRawBlocked(benchmark::State& state)
{
    LoadPasses<D3DMesh>(state, "bench_raw_blocked.d3dmesh", WholeMesh);
}
BENCHMARK(BM_LoadMeshRawBlocked)->Unit(benchmark::kMillisecond);

void BM_ReadMeshFileThroughCache(benchmark::State& state)
{
    LoadPasses<MeshFileBytes>(state, "bench_raw.meshbytes", [](const MeshFileBytes& f) { return !f.mBytes.empty(); });
}
BENCHMARK(BM_ReadMeshFileThroughCache)->Unit(benchmark::kMillisecond);

void BM_LoadMeshCompressed(benchmark::State& state)
{
    LoadPasses<D3DMesh>(state, "bench_compressed.d3dmesh", WholeMesh);
}
BENCHMARK(BM_LoadMeshCompressed)->Unit(benchmark::kMillisecond);

// The stream readers on the compressed mesh's two blocks, read where they lie, with the
// reference angles the mesh's own read predicts.
void BM_DecodeMeshBlocks(benchmark::State& state)
{
    MeshFiles& files = MeshFiles::Get();
    std::vector<Vector2> angles;
    {
        Handle<D3DMesh> handle{String("bench_compressed.d3dmesh")};
        if (D3DMesh* mesh = handle.GetPtr())
            angles = PredictNormalAngles(*mesh);
        handle.GetHandleObjectInfo()->Unload();
    }
    if (angles.size() != (size_t)kVertices) {
        state.SkipWithError("the compressed mesh did not load");
        return;
    }
    K5VertexBuffer positions, normals;
    positions.Create(kVertices, 12, 0);
    positions.SetCompressed(true);
    normals.Create(kVertices, 12, 0);
    normals.SetCompressed(true);
    const String name("bench_compressed.d3dmesh");
    auto read = [&](std::vector<uint8_t>& block, auto decode) {
        MetaStream stream;
        stream.mMode = eMetaStream_Read;
        auto* file = new FileInterface_MemBuffer;
        file->SetBuffer(block.data(), (int)block.size(), 0);
        stream.mpFile = file;
        return decode(stream);
    };
    auto once = [&] {
        const bool ok =
            read(files.mPositionsBlock, [&](MetaStream& s) { return positions.SerializePositions(&s, name, nullptr); }) &&
            read(files.mNormalsBlock, [&](MetaStream& s) {
                return normals.SerializeDirections(&s, name, angles.data(), kVertices, nullptr);
            });
        benchmark::DoNotOptimize(positions.mpD3DBuffer);
        benchmark::DoNotOptimize(normals.mpD3DBuffer);
        return ok;
    };
    once();
    for (auto _ : state)
        if (!once()) {
            state.SkipWithError("a block was refused");
            break;
        }
}
BENCHMARK(BM_DecodeMeshBlocks)->Unit(benchmark::kMillisecond);

// ---- The flush ----

constexpr int kEffects = 4;
constexpr int kStates = 10;
constexpr int kItems = 2000;
constexpr int kMeshes = 20;

// An effect of one pass whose calls cost nothing, so that the flush's own work and the device
// calls are what is measured.
class QuietEffect : public K5Effect {
public:
    QuietEffect() : K5Effect(String("BenchQueue"), String("BenchQueue.fx"))
    {
        mUsedParameters = K5EffectParameterInterface::GetKindMask(0);
    }
    bool SetFloat(int, float) override { return true; }
    bool SetVector(int, const os::d3dx::D3DXVECTOR4&) override { return true; }
    bool SetMatrix(int, const os::d3dx::D3DXMATRIX&) override { return true; }
    bool SetMatrixArray(int, int, const os::d3dx::D3DXMATRIX*) override { return true; }
    bool SetTexture(int, K5Texture*) override { return true; }
    bool SetSamplerWrap(int, bool, bool) override { return true; }
    int GetNumPasses(const String&) override { return 1; }
    int Begin(const String&) override { return 1; }
    void End() override {}
    void BeginEffectPass(int) override {}
    void EndPass() override {}
    void CommitChanges() override {}
    bool ValidateTechnique(const String&) override { return true; }
    void CollectUsedParameters(uint64_t& mask) override { mask = mUsedParameters; }
    const os::d3d::DWORD* GetPassVertexShader(const String&, int) override { return nullptr; }
};

class QuietInterface : public K5EffectParameterInterface {
public:
    explicit QuietInterface(uint32_t serial) { mSerial = serial; }
    void SetValues(K5Effect*, uint64_t) override {}
};

class QuietObject : public RenderObjectInterface {
public:
    QuietObject() : RenderObjectInterface(nullptr) {}
    void Draw(int) override {}
};

struct ItemSpec {
    int effect;
    uint32_t state;
    int mesh;
    int set;
    int table;
};

// Effects, meshes (small ones of two sets in device buffers), tables of five serials and the
// 2000 items in shuffled order; made once.
class QueueSetup {
public:
    static QueueSetup& Get()
    {
        static QueueSetup* sSetup = new QueueSetup;
        return *sSetup;
    }

    K5EffectInstance* mInstances[kEffects];
    std::vector<std::unique_ptr<D3DMesh>> mMeshes;
    std::vector<Handle<D3DMesh>> mHandles;
    RenderObject_Mesh::TriangleSetInstance mTables[5];
    QuietObject mObject;
    std::vector<ItemSpec> mShuffled;
    std::vector<ItemSpec> mSorted;

private:
    QueueSetup()
    {
        bench::EnsureDevice();
        for (int e = 0; e < kEffects; ++e) {
            mInstances[e] = new K5EffectInstance(Symbol(("BenchQueue" + std::to_string(e)).c_str()));
            mInstances[e]->SetEffect(new QuietEffect);
        }
        for (int m = 0; m < kMeshes; ++m) {
            auto mesh = std::make_unique<D3DMesh>();
            const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            mesh->mpPositions = new K5VertexBuffer;
            mesh->mpPositions->Create(4, 12, 0);
            if (mesh->mpPositions->Lock()) {
                std::memcpy(mesh->mpPositions->mpLockedData, corners, sizeof corners);
                mesh->mpPositions->Unlock();
            }
            mesh->mpIndexBuffer = new K5IndexBuffer;
            mesh->mpIndexBuffer->Create(12, D3DFMT_INDEX16);
            for (int k = 0; k < 2; ++k) {
                D3DMesh::TriangleSet* set = mesh->mTriangleSets.AddDefaultElement();
                set->mStartIndex = 6 * k;
                set->mNumPrimitives = 2;
                set->mMaxVertIndex = 3;
            }
            mHandles.emplace_back(String(("queue" + std::to_string(m) + ".d3dmesh").c_str()), mesh.get());
            mMeshes.push_back(std::move(mesh));
        }
        for (uint32_t t = 0; t < 5; ++t) {
            mTables[t].mInterfaces[0] = new QuietInterface(t + 1);
            mTables[t].mSerials[0] = t + 1;
        }
        std::mt19937 random(56);
        for (int i = 0; i < kItems; ++i) {
            const int run = i % (kEffects * kStates);
            // Ten states an effect: its blend modes 0-9.
            const uint32_t state = RenderQueue::PackState(3, run % kStates, RenderQueue::kStateDepthTest |
                                                                                RenderQueue::kStateDepthWrite);
            mShuffled.push_back({run / kStates, state, (int)(random() % kMeshes), (int)(random() % 2),
                                 (int)(random() % 5)});
        }
        std::shuffle(mShuffled.begin(), mShuffled.end(), random);
        // The floor's order: the order the flush sorts into.
        mSorted = mShuffled;
        std::sort(mSorted.begin(), mSorted.end(), [&](const ItemSpec& a, const ItemSpec& b) {
            RenderQueue::Item x, y;
            Fill(&x, a);
            Fill(&y, b);
            return RenderQueue::CompareItems(&x, &y);
        });
    }

public:
    void Fill(RenderQueue::Item* item, const ItemSpec& spec)
    {
        item->mpObject = &mObject;
        item->mpEffect = mInstances[spec.effect];
        item->mpInstance = &mTables[spec.table];
        item->mhMesh = mHandles[(size_t)spec.mesh];
        item->mpTriangleSet = &mMeshes[(size_t)spec.mesh]->mTriangleSets[spec.set];
        item->mState = spec.state;
    }
};

void BM_FlushQueue2000Items40Runs(benchmark::State& state)
{
    QueueSetup& setup = QueueSetup::Get();
    RenderDevice::BeginScene();
    for (auto _ : state) {
        for (const ItemSpec& spec : setup.mShuffled)
            setup.Fill(RenderQueue::Add(), spec);
        RenderQueue::Flush(RenderQueue::kSorted);
    }
    RenderDevice::EndScene();
    RenderDevice::ResetFrameStatistics();
}
BENCHMARK(BM_FlushQueue2000Items40Runs)->Unit(benchmark::kMicrosecond);

// The calls the flush makes, in its order: the run states, the effect's begin, pass and end, the
// mesh's index buffer and stream when it changes, the parameters, the draw, and the closing
// states.
void BM_FlushCallsDirect2000Items40Runs(benchmark::State& state)
{
    QueueSetup& setup = QueueSetup::Get();
    RenderDevice::BeginScene();
    for (auto _ : state) {
        RenderDevice::SetBlendMode(RenderDevice::kBlendNormal);
        const ItemSpec* run = nullptr;
        const D3DMesh* bound = nullptr;
        for (const ItemSpec& spec : setup.mSorted) {
            K5EffectInstance* effect = setup.mInstances[spec.effect];
            bool begin = false;
            if (!run || run->effect != spec.effect || run->state != spec.state) {
                if (run) {
                    setup.mInstances[run->effect]->EndPass();
                    setup.mInstances[run->effect]->End();
                    RenderDevice::SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
                }
                RenderDevice::SetRenderState(D3DRS_ZENABLE, 1);
                RenderDevice::SetRenderState(D3DRS_ZWRITEENABLE, 1);
                RenderDevice::SetDepthFunction(3);
                RenderDevice::SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
                RenderDevice::SetBlendMode((int)(spec.state >> 8) & 0xFF);
                effect->Begin(nullptr, String());
                begin = true;
                run = &spec;
                bound = nullptr;
            }
            const D3DMesh* mesh = setup.mMeshes[(size_t)spec.mesh].get();
            if (mesh != bound) {
                RenderDevice::SetIndices(mesh->mpIndexBuffer);
                RenderDevice::SetStreamSource(0, mesh->mpPositions);
                bound = mesh;
            }
            const bool changed = effect->ApplyParameters(&setup.mTables[spec.table], false);
            if (begin)
                effect->BeginPass(0);
            else if (changed)
                effect->CommitChanges();
            const D3DMesh::TriangleSet& set = mesh->mTriangleSets[spec.set];
            RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, set.mMinVertIndex,
                                               set.mMaxVertIndex - set.mMinVertIndex + 1, set.mStartIndex,
                                               set.mNumPrimitives);
        }
        setup.mInstances[run->effect]->EndPass();
        setup.mInstances[run->effect]->End();
        RenderDevice::SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        RenderDevice::SetDepthFunction(3);
        render_device::CurrentDevice()->SetPixelShader(nullptr);
        RenderDevice::SetVertexShader(nullptr, D3DShader::kVariantCount);
        for (int stream = 0; stream <= 9; ++stream)
            RenderDevice::SetStreamSource(stream, nullptr);
    }
    RenderDevice::EndScene();
    RenderDevice::ResetFrameStatistics();
}
BENCHMARK(BM_FlushCallsDirect2000Items40Runs)->Unit(benchmark::kMicrosecond);

} // namespace
