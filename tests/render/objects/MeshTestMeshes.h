#pragma once
// Meshes the mesh tests build: a tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1) in two sets of
// two triangles, with any vertex slot filled from a per-slot pattern, and a cube for outlines.
#include <cstring>
#include <memory>
#include <vector>

#include "platform/d3d/D3DTypes.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5VertexBuffer.h"
#include "render/objects/D3DMesh.h"

namespace test {

inline const float kTetraPositions[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
inline const uint16_t kTetraIndices[12] = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};

// The stride each slot is given in the test meshes.
inline int32_t SlotStride(int slot)
{
    switch (slot) {
    case D3DMesh::kSlotBlendIndices:
    case D3DMesh::kSlotVertexAlpha: return 4;
    case D3DMesh::kSlotTexCoords0:
    case D3DMesh::kSlotTexCoords1:
    case D3DMesh::kSlotTexCoords2:
    case D3DMesh::kSlotTexCoords3: return 8;
    default: return 12;
    }
}

// A buffer of `count` vertices whose bytes are the given floats (or, for bone indices, bytes).
inline K5VertexBuffer* MakeBuffer(int32_t count, int32_t stride, const void* data)
{
    auto* vb = new K5VertexBuffer;
    vb->Create(count, stride, 0);
    if (count > 0 && vb->Lock()) {
        std::memcpy(vb->mpLockedData, data, (size_t)count * (size_t)stride);
        vb->Unlock();
    }
    return vb;
}

inline std::vector<uint8_t> BufferBytes(K5VertexBuffer* vb)
{
    std::vector<uint8_t> out;
    if (vb && vb->GetByteSize() > 0 && vb->Lock()) {
        const auto* p = static_cast<const uint8_t*>(vb->mpLockedData);
        out.assign(p, p + vb->GetByteSize());
        vb->Unlock();
    }
    return out;
}

inline std::vector<uint32_t> Indices(K5IndexBuffer* ib)
{
    std::vector<uint32_t> out;
    if (ib && ib->Lock()) {
        for (int32_t i = 0; i < ib->mNumIndicies; ++i)
            out.push_back(ib->GetIndex(i));
        ib->Unlock();
    }
    return out;
}

// Two sets over the tetrahedron's 12 indices; positions and indices only.
inline std::unique_ptr<D3DMesh> MakeTetra()
{
    auto mesh = std::make_unique<D3DMesh>();
    mesh->mName = "tetra.d3dmesh";
    mesh->mpPositions = MakeBuffer(4, 12, kTetraPositions);
    mesh->mpIndexBuffer = new K5IndexBuffer;
    mesh->mpIndexBuffer->Create(12, os::d3d::D3DFMT_INDEX16);
    mesh->mpIndexBuffer->Lock();
    for (int i = 0; i < 12; ++i)
        mesh->mpIndexBuffer->SetIndex(i, kTetraIndices[i]);
    mesh->mpIndexBuffer->Unlock();
    for (int k = 0; k < 2; ++k) {
        D3DMesh::TriangleSet* set = mesh->mTriangleSets.AddDefaultElement();
        set->mStartIndex = 6 * k;
        set->mNumPrimitives = 2;
        set->mMinVertIndex = 0;
        set->mMaxVertIndex = 3;
    }
    return mesh;
}

// Fills a slot of the mesh with a pattern of its stride: floats k + slot / 16 (bytes k * 7 + slot
// for bone indices).
inline void FillSlot(D3DMesh& mesh, int slot, int32_t count = 4)
{
    const int32_t stride = SlotStride(slot);
    std::vector<uint8_t> bytes((size_t)count * (size_t)stride);
    if (slot == D3DMesh::kSlotBlendIndices) {
        for (size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = (uint8_t)(k * 7 + (size_t)slot);
    } else {
        for (size_t k = 0; k < bytes.size() / 4; ++k) {
            const float v = (float)k + (float)slot / 16.0f;
            std::memcpy(&bytes[k * 4], &v, 4);
        }
    }
    delete mesh.VertexSlot(slot);
    mesh.VertexSlot(slot) = MakeBuffer(count, stride, bytes.data());
}

} // namespace test
