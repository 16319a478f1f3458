#pragma once
// K5IndexBuffer: one device index buffer of 16-bit or 32-bit indices with a CPU lock, indexed
// access and its stored form. Meshes keep one for all their triangle sets; the render device
// binds it with SetIndices.
//
// Stored form: the described members mbLocked, mFormat, mNumIndicies and mFlags (all bare), then
// the payload: mNumIndicies * mIndexSize raw bytes, or with mFlags bit 0 the compressed index
// stream (first index as 16 bits, a 32-bit byte count B, B bytes of groups read least
// significant bit first: a 4-bit width W, a 7-bit run N, N values of a sign bit and a W-bit
// magnitude added to the previous index, modulo 65536).
#include <cstdint>

#include "core/TypeName.h"
#include "meta/Flags.h"
#include "meta/MetaOperations.h"
#include "platform/d3d/D3DTypes.h"

class MetaClassDescription;
class MetaStream;
namespace os::d3d {
class IDirect3DIndexBuffer9;
}

class K5IndexBuffer {
public:
    static constexpr uint32_t kFlagCompressed = 1;
    // The largest buffer made: anything above is a damaged or hostile stream.
    static constexpr int64_t kMaxBytes = 256ll * 1024 * 1024;

    K5IndexBuffer() = default;
    ~K5IndexBuffer() { ReleaseD3DBuffer(); }
    // A copy shares the other's device buffer (one more reference on it), starts unlocked and
    // takes the format, count, index size and flags.
    K5IndexBuffer(const K5IndexBuffer& other);
    K5IndexBuffer& operator=(const K5IndexBuffer& other);

    // Releases the old device buffer, sets mFormat, mNumIndicies and mIndexSize (2 for INDEX16,
    // 4 for any other format) and, for a count above 0, asks the device for a write-only
    // system-memory buffer of count * mIndexSize bytes. Answers whether a device buffer exists
    // afterwards: false without a device, for a count below 1, a size above kMaxBytes or a
    // format the device refuses.
    bool Create(int32_t count, os::d3d::D3DFORMAT format);
    // False without a device buffer; true at once when already locked.
    bool Lock();
    // False without a device buffer; true when it ends unlocked.
    bool Unlock();
    // The index at i of the locked data (0 when not locked, i outside or another index size).
    uint32_t GetIndex(int32_t i) const;
    // Writes the value at i with the index size (nothing when not locked or i outside).
    void SetIndex(int32_t i, uint32_t value);
    // Releases the device buffer; the count, format and index size become 0.
    void Release();
    void ReleaseD3DBuffer();
    os::d3d::IDirect3DIndexBuffer9* GetD3DBuffer() const { return mpD3DBuffer; }
    bool IsCompressed() const { return (mFlags.mFlags & kFlagCompressed) != 0; }
    // mNumIndicies * mIndexSize in 64 bits; -1 when negative or above kMaxBytes.
    int64_t GetByteSize() const;

    // Reads or writes the payload after the members (the members must be in place). A
    // compressed buffer is written raw with the bit cleared by the mesh writer, so writing here
    // moves the raw bytes. Reading makes the device buffer (when there is none yet) only once
    // the count is known to fit the payload: the raw bytes left in the stream, or the bits of the
    // compressed block (MostCompressedIndices). Reading answers null or the reason it refused: a
    // cut-short stream, a count the block cannot hold, runs past the count, fields past the
    // bytes, no device buffer.
    const char* SerializePayload(MetaStream* stream);

    // Type description: the four members; Serialize (20) as the stored form above, returning
    // success with the stream marked failed when the payload could not be read.
    static void InitMetaClassDescription(MetaClassDescription& d);
    static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData);

    bool mbLocked = false;
    int32_t mFormat = os::d3d::D3DFMT_INDEX16;
    int32_t mNumIndicies = 0;
    int32_t mIndexSize = 0;
    void* mpData = nullptr;
    Flags mFlags;

private:
    // Creates the device buffer of the members' count and format unless one exists.
    bool MakeForReading();

    os::d3d::IDirect3DIndexBuffer9* mpD3DBuffer = nullptr;
};

QV_META_TYPE_NAME(K5IndexBuffer, "class K5IndexBuffer");

// The most indices a compressed block of `byteCount` bytes can give, the first (stored before
// the block) included: each group of the block takes 11 bits and gives at most 127 values of at
// least one bit (the sign).
int64_t MostCompressedIndices(uint32_t byteCount);

// Decodes a compressed index stream into `out` (count indices of indexSize bytes): the first
// index, then the groups of `bits` (`byteCount` bytes). Answers null or the reason of a refusal;
// nothing is written past `count` indices and nothing read past the bytes.
const char* DecodeCompressedIndices(uint16_t first, const uint8_t* bits, uint32_t byteCount, void* out,
                                    int32_t count, int32_t indexSize);
