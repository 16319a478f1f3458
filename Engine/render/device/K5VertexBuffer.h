#pragma once
// A vertex stream in one managed device buffer, with its vertex count, stride, stream type and
// flags (bit 0: the stream is stored compressed). Meshes keep one per stream, the text object
// builds its glyph quads in one, and the static render resources keep three.
//
// Stored form: the described members mNumVerts, mVertSize, mType and mFlags; the vertex bytes
// follow separately (SerializeData, or the stream readers of compressed streams).
#include <cstdint>

#include "core/TypeName.h"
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
    void ReleaseD3DBuffer();
    // The same, answering the buffer's remaining reference count (0 without a buffer).
    uint32_t ReleaseD3DBufferCount();
    bool IsCompressed() const { return (mFlags.mFlags & kFlagCompressed) != 0; }
    // The raw vertex bytes, mVertSize * mNumVerts of them, in the stream's direction.
    bool SerializeData(MetaStream* stream);
    // mNumVerts * mVertSize in 64 bits; -1 when it is negative or above kMaxBytes.
    int64_t GetByteSize() const;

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
