// Loads the input as a mesh through the object cache (a fresh cache per input), as the engine
// loads "x.d3dmesh": members, triangle sets, the index buffer and the vertex streams, raw or
// compressed. A mesh that loads must have passed every check: every set is queued in the render
// queue and drawn by a sorted and an unsorted flush inside a scene, with an effect of two passes;
// its geometry operations then run over every set (bounding volumes, face normals, skinning,
// alpha, outlines, strips) and it is written back and read again. Nothing may crash, leak or read
// outside its buffers, and no lock may stay on the mesh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDevice.h"
#include "FuzzEnvironment.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderLines.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInstance.h"
#include "render/effects/K5EffectParameterInterface.h"
#include "render/objects/D3DMesh.h"
#include "render/objects/RenderObjectInterface.h"
#include "render/objects/RenderQueue.h"
#include "resources/cache/Handle.h"

namespace {

// An effect of two passes that sets nothing: the draws go to the device with its state.
class QueueEffect : public K5Effect {
public:
    QueueEffect() : K5Effect(String("FuzzQueue"), String("FuzzQueue.fx")) { mUsedParameters = ~0ull; }
    bool SetFloat(int, float) override { return true; }
    bool SetVector(int, const os::d3dx::D3DXVECTOR4&) override { return true; }
    bool SetMatrix(int, const os::d3dx::D3DXMATRIX&) override { return true; }
    bool SetMatrixArray(int, int, const os::d3dx::D3DXMATRIX*) override { return true; }
    bool SetTexture(int, K5Texture*) override { return true; }
    bool SetSamplerWrap(int, bool, bool) override { return true; }
    int GetNumPasses(const String&) override { return 2; }
    int Begin(const String&) override { return 2; }
    void End() override {}
    void BeginEffectPass(int) override {}
    void EndPass() override {}
    void CommitChanges() override {}
    bool ValidateTechnique(const String&) override { return true; }
    void CollectUsedParameters(uint64_t& mask) override { mask = mUsedParameters; }
    const os::d3d::DWORD* GetPassVertexShader(const String&, int) override { return nullptr; }
};

// Matrices whose serial follows the set, so that runs apply and commit.
class QueueInterface : public K5EffectParameterInterface {
public:
    explicit QueueInterface(uint32_t serial) { mSerial = serial; }
    void SetValues(K5Effect*, uint64_t) override {}
};

// An object that draws itself between the sets.
class QueueObject : public RenderObjectInterface {
public:
    QueueObject() : RenderObjectInterface(nullptr) {}
    void Draw(int) override {}
};

void QueueAndFlush(const Handle<D3DMesh>& handle, D3DMesh& mesh)
{
    static QueueEffect* sEffect = new QueueEffect;
    static K5EffectInstance* sInstance = [] {
        auto* instance = new K5EffectInstance(Symbol("FuzzQueue"));
        instance->SetEffect(sEffect);
        return instance;
    }();
    static QueueObject* sObject = new QueueObject;
    const int32_t sets = mesh.mTriangleSets.mSize;
    const int32_t locks = handle.GetHandleObjectInfo()->mLockCount;
    DCArray<RenderObject_Mesh::TriangleSetInstance> tables;
    for (int32_t i = 0; i < sets; ++i) {
        RenderObject_Mesh::TriangleSetInstance* table = tables.AddDefaultElement();
        table->mInterfaces[0] = new QueueInterface((uint32_t)i % 3);
        table->mSerials[0] = (uint32_t)i % 3;
    }
    RenderDevice::BeginScene();
    for (int kind : {RenderQueue::kSorted, RenderQueue::kSubmissionOrder}) {
        for (int32_t i = 0; i < sets; ++i) {
            RenderQueue::Item* item = RenderQueue::Add();
            item->mpObject = sObject;
            item->mpEffect = sInstance;
            item->mpInstance = &tables[i];
            item->mhMesh = handle;
            item->mpTriangleSet = &mesh.mTriangleSets[i];
            item->mpStream5 = mesh.mpVertexAlpha;
            item->mState = RenderQueue::PackState(i % 8, i % 10, (uint32_t)(i % 16) << 16);
            if (i % 4 == 3)
                RenderQueue::Add()->mpObject = sObject;
        }
        RenderQueue::Flush(kind);
    }
    RenderDevice::EndScene();
    if (handle.GetHandleObjectInfo()->mLockCount != locks || RenderQueue::GetCount() != 0)
        std::abort();
}

void Exercise(D3DMesh& mesh)
{
    const int32_t vertices = mesh.GetVertexCount();
    for (int slot = 1; slot < D3DMesh::kSlotCount; ++slot) {
        const K5VertexBuffer* vb = mesh.GetVertexBuffer(slot);
        if (vb && vb->mNumVerts != vertices && (slot != D3DMesh::kSlotVertexAlpha || mesh.mbVertexAlphaSupport) &&
            (slot != D3DMesh::kSlotSmoothNormals || mesh.mbMeshHasSmoothNormalsSupport))
            std::abort();
    }
    mesh.mBoundingBox = BoundingBox();
    mesh.ComputeBoundingVolumes();
    os::d3dx::D3DXMATRIX bones[D3DMesh::kMaxPaletteMatrices];
    for (auto& m : bones)
        os::d3dx::D3DXMatrixScaling(&m, 2.0f, 2.0f, 2.0f);
    for (const D3DMesh::TriangleSet& set : mesh.mTriangleSets)
        mesh.SkinPositions(bones, D3DMesh::kMaxPaletteMatrices, set);
    Vector3 normal;
    for (int32_t v = 0; v + 2 < vertices && v < 64; ++v)
        mesh.ComputeFaceNormal(v, v + 1, v + 2, normal);
    for (int32_t v = 0; v + 1 < vertices && v < 64; v += 2) {
        Edge edge;
        edge.vert1ID = v;
        edge.vert2ID = v + 1;
        edge.faceNorm1 = Vector3(0.0f, 0.0f, 1.0f);
        edge.faceNorm2 = Vector3(0.0f, 0.0f, -1.0f);
        mesh.mEdges.Add(edge);
    }
    mesh.FindSilhouetteEdges();
    mesh.BuildOutlineSegments();
    mesh.SubmitOutlineSegments();
    GetRenderLines().clear();
    mesh.GetAverageVertexAlpha();
    mesh.AdjustVertexAlpha(Vector3(), 1.0f, -0.5f);
    mesh.GetMaxBoneIndex();
    mesh.AreTangentsUsable();
    fuzz::WriteAndReadBack(&mesh, GetMetaClassDescription<D3DMesh>());
    D3DMesh copy(mesh);
    copy.GenerateTriStrips();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MemoryDirectory& files = fuzz::BeginInput();
    fuzz::EnsureDevice();
    files.Put("fuzz.d3dmesh", std::vector<uint8_t>(data, data + size));
    fuzz::CacheScope cache;
    {
        Handle<D3DMesh> handle(String("fuzz.d3dmesh"));
        if (D3DMesh* mesh = handle.GetPtr()) {
            QueueAndFlush(handle, *mesh);
            Exercise(*mesh);
        }
    }
    return 0;
}
