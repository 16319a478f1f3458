/*
 * Puts a mesh stream together piece by piece: the mesh's members, the index buffer, then the
 * vertex buffers, each as a header followed by its payload. For each buffer a compressed payload
 * is preferred, then raw bytes given by the caller, then the buffer's own data. The version and
 * flags are set on the caller's mesh, so it is changed by being written. EncodeIndices makes a
 * payload that can be passed in for slot 0.
 */
#include "support/MeshFileWriter.h"

#include <algorithm>
#include <cstdlib>

#include "meta/stream/MetaSerialize.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5VertexBuffer.h"
#include "render/objects/D3DMesh.h"
#include "support/MetaStreamHarness.h"
#include "support/VertexStreamWriter.h"

namespace test {

std::vector<uint8_t> WriteMeshFile(D3DMesh& mesh, const std::map<int, std::vector<uint8_t>>& compressed,
                                   const std::map<int, std::vector<uint8_t>>& raw, bool blocked)
{
    return WriteStream(
        [&](MetaStream& s) {
            mesh.mVersion = 1;
            uint32_t flags = mesh.mpIndexBuffer ? 1u : 0u;
            // Bit 0 stands for the index buffer and bit n for slot n: an index buffer with slots 1
            // and 3 gives 1 + 2 + 8 = 11.
            for (int slot = 1; slot < D3DMesh::kSlotCount; ++slot)
                if (mesh.GetVertexBuffer(slot))
                    flags |= 1u << slot;
            mesh.mFlags = Flags(flags);
            Meta::MetaOperation_Serialize(&mesh, GetMetaClassDescription<D3DMesh>(), nullptr, &s);
            auto payload = [&](int slot) { return compressed.find(slot); };
            auto given = [&](int slot) { return raw.find(slot); };
            if (K5IndexBuffer* ib = mesh.mpIndexBuffer) {
                const auto block = payload(0);
                // The header goes out before the payload, so the bit that marks a compressed
                // payload must be set before it is serialized.
                ib->mFlags = Flags(block != compressed.end() ? 1u : 0u);
                Meta::MetaOperation_Serialize(ib, GetMetaClassDescription<K5IndexBuffer>(), nullptr, &s);
                if (block != compressed.end())
                    s.WriteData(block->second.data(), (uint32_t)block->second.size());
                else if (given(0) != raw.end())
                    s.WriteData(given(0)->second.data(), (uint32_t)given(0)->second.size());
                else
                    ib->SerializePayload(&s);
            }
            // The order is not numeric: slot 3 comes last. Slots 11 and 3 are written only if the
            // mesh's matching support member is set, even when a buffer is there.
            for (int slot : {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 3}) {
                K5VertexBuffer* vb = mesh.GetVertexBuffer(slot);
                if (!vb || (slot == 11 && !mesh.mbVertexAlphaSupport) || (slot == 3 && !mesh.mbMeshHasSmoothNormalsSupport))
                    continue;
                const auto block = payload(slot);
                vb->mFlags = Flags(block != compressed.end() ? 1u : 0u);
                Meta::MetaOperation_Serialize(vb, GetMetaClassDescription<K5VertexBuffer>(), nullptr, &s);
                if (block != compressed.end())
                    s.WriteData(block->second.data(), (uint32_t)block->second.size());
                else if (given(slot) != raw.end())
                    s.WriteData(given(slot)->second.data(), (uint32_t)given(slot)->second.size());
                else
                    vb->SerializeData(&s);
                vb->mFlags = Flags(0);
            }
        },
        blocked);
}

std::vector<uint8_t> EncodeIndices(const std::vector<uint16_t>& indices)
{
    BitWriter bits;
    // Starts at 1 because the first index is stored whole in front of the groups; with no or one
    // index there are no groups.
    for (size_t at = 1; at < indices.size();) {
        // 127 is the largest count the 7-bit field holds, so 200 indices (199 steps) make groups
        // of 127 and 72.
        const size_t run = std::min<size_t>(127, indices.size() - at);
        uint32_t width = 0;
        for (size_t i = at; i < at + run; ++i) {
            // Steps wrap at 16 bits, which keeps them short across the ends of the range: from
            // 65535 to 0 is a step of 1.
            const int step = (int16_t)(uint16_t)(indices[i] - indices[i - 1]);
            // The width grows to fit the group's largest magnitude: 5 needs 3 bits, and a group of
            // equal indices needs 0, leaving only sign bits.
            while ((uint32_t)std::abs(step) >> width)
                ++width;
        }
        bits.Put(width, 4);
        bits.Put((uint32_t)run, 7);
        for (size_t i = at; i < at + run; ++i) {
            const int step = (int16_t)(uint16_t)(indices[i] - indices[i - 1]);
            bits.Put(step < 0 ? 1 : 0, 1);
            bits.Put((uint32_t)std::abs(step), width);
        }
        at += run;
    }
    // For indices 10, 12, 9 the steps are 2 and -3, so the width is 2 and the group takes 4 + 7 +
    // 2 * (1 + 2) = 17 bits. The index 10 goes in front as the bytes 10 and 0, low byte first,
    // then the byte count.
    std::vector<uint8_t> out;
    const uint16_t first = indices.empty() ? 0 : indices[0];
    out.push_back((uint8_t)first);
    out.push_back((uint8_t)(first >> 8));
    const uint32_t n = (uint32_t)bits.Bytes().size();
    for (int i = 0; i < 4; ++i)
        out.push_back((uint8_t)(n >> (8 * i)));
    out.insert(out.end(), bits.Bytes().begin(), bits.Bytes().end());
    return out;
}

} // namespace test
