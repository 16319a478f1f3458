#pragma once
// A vertex stream in one managed device buffer, with its vertex count, stride, stream type and
// flags (bit 0: the stream is stored compressed). Meshes keep one per stream, the text object
// builds its glyph quads in one, and the static render resources keep three.
//
// Stored form: the described members mNumVerts, mVertSize, mType and mFlags; the vertex bytes
// follow separately (SerializeData, or the stream readers of compressed streams).
#include <cstdint>

#include "core/TypeName.h"
#include "core/container/DCArray.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "meta/Flags.h"
#include "meta/MetaOperations.h"

class MetaClassDescription;
class MetaStream;
namespace os::d3d {
class IDirect3DVertexBuffer9;
}

class K5VertexBuffer {
public:
    static constexpr uint32_t kFlagCompressed = 1;
    // The largest buffer made: anything above is a damaged or hostile stream.
    static constexpr int64_t kMaxBytes = 256ll * 1024 * 1024;
    // The widest vertex of a compressed stream: its decoder fills 8 or 12 bytes a vertex, and
    // the rest of a wider one would be memory that no byte of the file fills.
    static constexpr int32_t kMostCompressedVertexSize = 256;

    K5VertexBuffer() = default;
    ~K5VertexBuffer() { ReleaseD3DBuffer(); }
    K5VertexBuffer(const K5VertexBuffer&) = delete;
    K5VertexBuffer& operator=(const K5VertexBuffer&) = delete;

    // Releases any buffer, keeps the three values and, for a positive count, creates a
    // write-only managed buffer of numVerts * vertSize bytes (software processing when the
    // device runs it). True in every case: callers find a refused buffer through Lock.
    bool Create(int32_t numVerts, int32_t vertSize, int32_t type);
    // False without a buffer; true at once when already locked.
    bool Lock();
    // False without a buffer; true when it ends unlocked.
    bool Unlock();
    // Copies mVertSize bytes to vertex `index` of the locked buffer; nothing when it is not locked
    // or the index lies outside.
    void SetVertex(int32_t index, const void* vertex);
    // Copies mVertSize bytes to every vertex of the locked buffer; nothing when it is not locked.
    void SetAllVertices(const void* vertex);
    void ReleaseD3DBuffer();
    // The same, answering the buffer's remaining reference count (0 without a buffer).
    uint32_t ReleaseD3DBufferCount();
    bool IsCompressed() const { return (mFlags.mFlags & kFlagCompressed) != 0; }
    // The raw vertex bytes, mVertSize * mNumVerts of them, in the stream's direction.
    bool SerializeData(MetaStream* stream);
    // mNumVerts * mVertSize in 64 bits; -1 when it is negative or above kMaxBytes.
    int64_t GetByteSize() const;

    // Compressed streams (bit 0 of mFlags). Each reader decodes its block straight into the
    // locked buffer when reading, first making the device buffer when there is none and the
    // block's header shows that its bits can hold mNumVerts vertices (and the vertex is at most
    // kMostCompressedVertexSize bytes); a block that does not fit the buffer, the stream or the
    // reference angles is refused with one Render line naming the mesh and the reason, the
    // buffer left unlocked. Uncompressed streams move through SerializeData; writing first
    // appends each vertex's first 12 (positions, directions) or 8 bytes (texture coordinates)
    // to the array when one is given. A compressed stream cannot be written: false, nothing
    // written. The mesh is named in log lines only.
    bool SerializePositions(MetaStream* stream, const String& meshName, DCArray<Vector3>* positionsOut);
    // One (theta, phi) pair of reference angles per vertex.
    bool SerializeDirections(MetaStream* stream, const String& meshName, const Vector2* referenceAngles,
                             int32_t referenceCount, DCArray<Vector3>* vectorsOut);
    // `kind` has no effect.
    bool SerializeTexCoords(MetaStream* stream, const String& meshName, int32_t kind, DCArray<Vector2>* texCoordsOut);
    bool SerializeWeights(MetaStream* stream, const String& meshName);
    // Sets or clears the compressed bit; nothing for a buffer of 0 vertices.
    void SetCompressed(bool on);
    // Bytes of the stream's data: mNumVerts * mVertSize, or for compressed streams by mType:
    // 1 (octree positions) min(6144 + 4n, n * mVertSize), 2 and 4 two bytes a vertex, 3 four.
    int64_t GetDataSize() const;

    // The octree position compressor for tools: at most 256 boxes, 8 bits per axis in each.
    // Limit -1 always refuses, 0 always accepts; otherwise the largest displacement in whole
    // millimetres must not exceed it. Fewer than two vertices are refused.
    bool CanCompressPositions(int32_t maxErrorMm, const String& meshName);
    // The octree block (engine heap, the caller frees it; *outSize its bytes) with the buffer's
    // positions rewritten as decoded; null when refused.
    void* CompressPositions(int64_t* outSize);
    // Rewrites the positions from an octree block of `size` bytes; false when it is too short.
    bool DecompressOctreePositions(const void* block, int64_t size);

    // Type description: the four members, then Create when reading.
    static void InitMetaClassDescription(MetaClassDescription& d);
    static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData);

    int32_t mNumVerts = 0;
    int32_t mVertSize = 0;
    int32_t mType = 0;
    Flags mFlags;

    bool mbLocked = false;
    void* mpLockedData = nullptr;
    os::d3d::IDirect3DVertexBuffer9* mpD3DBuffer = nullptr;
};

QV_META_TYPE_NAME(K5VertexBuffer, "class K5VertexBuffer");

// The three static vertex buffers of the render resources (0-2); filled by the static resources.
K5VertexBuffer& GetStaticVertexBuffer(int index);
