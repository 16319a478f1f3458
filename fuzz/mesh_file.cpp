// Loads the input as a mesh through the object cache (a fresh cache per input), as the engine
// loads "x.d3dmesh": members, triangle sets, the index buffer and the vertex streams, raw or
// compressed. A mesh that loads must have passed every check; its geometry operations then run
// over every set (bounding volumes, face normals, skinning, alpha, outlines, strips) and it is
// written back and read again. Nothing may crash, leak or read outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDevice.h"
#include "FuzzEnvironment.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderLines.h"
#include "render/objects/D3DMesh.h"
#include "resources/cache/Handle.h"

namespace {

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
        if (D3DMesh* mesh = handle.GetPtr())
            Exercise(*mesh);
    }
    return 0;
}
