/*
 * Holds one reference on a device index buffer, opens it to the CPU under a lock and moves its
 * contents to and from a stream. The data pointer is of use only between Lock and Unlock, and
 * indexed access checks that state first. Reading goes in a fixed order: members, release of the
 * old device buffer, check of the count against the bytes present, creation, lock, then a raw copy
 * or a decode. The decoder itself knows nothing of the device: it turns a block of bits into
 * indices in plain memory.
 */
#include "render/device/K5IndexBuffer.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "meta/MetaClassDescription.h"
#include "meta/MetaMembers.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"
#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DResources.h"
#include "render/device/RenderSettings.h"

using namespace os::d3d;

namespace {
MetaMemberDescription sMembers[4];
MetaOperationDescription sOps[1];

// A format other than INDEX16 counts as 4 bytes here, even a meaningless one from a stream; it is
// left to the device to refuse it on creation.
int32_t IndexSizeOf(int32_t format) { return format == D3DFMT_INDEX16 ? 2 : 4; }
} // namespace

// The member initializers have run by now, so the assignment finds no device buffer to release.
K5IndexBuffer::K5IndexBuffer(const K5IndexBuffer& other) { *this = other; }

K5IndexBuffer& K5IndexBuffer::operator=(const K5IndexBuffer& other)
{
    // Assigning to itself must stop here: the release below could destroy the buffer before the
    // new reference is taken.
    if (this == &other)
        return *this;
    ReleaseD3DBuffer();
    mFormat = other.mFormat;
    mNumIndicies = other.mNumIndicies;
    mIndexSize = other.mIndexSize;
    mFlags = other.mFlags;
    // The lock and its pointer belong to the other object; this one must lock for itself before it
    // touches indices.
    mbLocked = false;
    mpData = nullptr;
    mpD3DBuffer = other.mpD3DBuffer;
    if (mpD3DBuffer)
        mpD3DBuffer->AddRef();
    return *this;
}

int64_t K5IndexBuffer::GetByteSize() const
{
    // Two 32-bit factors cannot overflow 64 bits. For example 100,000,000 indices of 4 bytes make
    // 400,000,000 bytes, above the limit of 268,435,456, so the answer is -1.
    const int64_t n = (int64_t)mNumIndicies * (int64_t)mIndexSize;
    return n < 0 || n > kMaxBytes ? -1 : n;
}

bool K5IndexBuffer::Create(int32_t count, D3DFORMAT format)
{
    ReleaseD3DBuffer();
    // The members are set before the checks because GetByteSize works from them; they keep the
    // requested values even when no buffer comes of it.
    mFormat = format;
    mNumIndicies = count;
    mIndexSize = IndexSizeOf(format);
    IDirect3DDevice9* device = RenderSettings::Get().mpDevice;
    const int64_t bytes = GetByteSize();
    if (!device || count < 1 || bytes <= 0)
        return false;
    if (FAILED(device->CreateIndexBuffer((UINT)bytes, D3DUSAGE_WRITEONLY, format, D3DPOOL_SYSTEMMEM, &mpD3DBuffer,
                                         nullptr)))
        mpD3DBuffer = nullptr;
    return mpD3DBuffer != nullptr;
}

bool K5IndexBuffer::Lock()
{
    if (!mpD3DBuffer)
        return false;
    // Locks are not counted: a second Lock succeeds at once, and the first Unlock ends both.
    if (mbLocked)
        return true;
    void* data = nullptr;
    if (SUCCEEDED(mpD3DBuffer->Lock(0, 0, &data, 0)) && data) {
        mpData = data;
        mbLocked = true;
    }
    return mbLocked;
}

bool K5IndexBuffer::Unlock()
{
    if (!mpD3DBuffer)
        return false;
    if (!mbLocked)
        return true;
    // When the device refuses, the flag and the pointer stay, so the object still counts as locked
    // and the answer is false.
    if (SUCCEEDED(mpD3DBuffer->Unlock())) {
        mpData = nullptr;
        mbLocked = false;
    }
    return !mbLocked;
}

uint32_t K5IndexBuffer::GetIndex(int32_t i) const
{
    if (!mbLocked || !mpData || i < 0 || i >= mNumIndicies)
        return 0;
    if (mIndexSize == 2) {
        uint16_t v;
        // memcpy reads the bytes without assuming an alignment or a type for the locked memory.
        std::memcpy(&v, static_cast<const uint8_t*>(mpData) + (size_t)i * 2, 2);
        return v;
    }
    if (mIndexSize == 4) {
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(mpData) + (size_t)i * 4, 4);
        return v;
    }
    return 0;
}

void K5IndexBuffer::SetIndex(int32_t i, uint32_t value)
{
    if (!mbLocked || !mpData || i < 0 || i >= mNumIndicies)
        return;
    if (mIndexSize == 2) {
        // Only the low 16 bits are kept: 65537 is stored as 1.
        const uint16_t v = (uint16_t)value;
        std::memcpy(static_cast<uint8_t*>(mpData) + (size_t)i * 2, &v, 2);
    } else if (mIndexSize == 4) {
        std::memcpy(static_cast<uint8_t*>(mpData) + (size_t)i * 4, &value, 4);
    }
}

// The flags are not reset, so the compressed bit survives a release.
void K5IndexBuffer::Release()
{
    ReleaseD3DBuffer();
    mNumIndicies = 0;
    mFormat = 0;
    mIndexSize = 0;
}

// Drops only the device side. Format, count and index size stay, because MakeForReading creates
// the new buffer from them.
void K5IndexBuffer::ReleaseD3DBuffer()
{
    if (!mpD3DBuffer)
        return;
    if (mbLocked)
        mpD3DBuffer->Unlock();
    mpD3DBuffer->Release();
    mpD3DBuffer = nullptr;
    mbLocked = false;
    mpData = nullptr;
}

namespace {

// Fields least significant bit first; a field that would reach past the bytes is refused.
class IndexBits {
public:
    // The total is held in 64 bits: from 536,870,912 bytes on, the number of bits no longer fits
    // 32.
    IndexBits(const uint8_t* data, uint32_t bytes) : mpData(data), mTotal((uint64_t)bytes * 8) {}
    bool Read(uint32_t count, uint32_t* value)
    {
        // A refused read changes neither the position nor the caller's value.
        if (mPosition + count > mTotal)
            return false;
        uint32_t v = 0;
        // The position shifted by 3 picks the byte, its low 3 bits the bit within it. A byte 0xA3
        // read as two 4-bit fields gives 3, then 10. The counts asked for here are at most 15, so
        // the shift stays below 32.
        for (uint32_t i = 0; i < count; ++i, ++mPosition)
            v |= (uint32_t)((mpData[mPosition >> 3] >> (mPosition & 7)) & 1) << i;
        *value = v;
        return true;
    }

private:
    const uint8_t* mpData;
    uint64_t mTotal;
    uint64_t mPosition = 0;
};

void StoreIndex(void* out, int32_t i, int32_t indexSize, uint16_t value)
{
    if (indexSize == 2) {
        std::memcpy(static_cast<uint8_t*>(out) + (size_t)i * 2, &value, 2);
    } else {
        // Decoded values have 16 bits; a 4-byte index gets them zero-extended.
        const uint32_t wide = value;
        std::memcpy(static_cast<uint8_t*>(out) + (size_t)i * 4, &wide, 4);
    }
}

} // namespace

// Example: first index 100, then a group of width 3 and run 2 holding +5 and -2 gives 100, 105,
// 103. That group takes 11 + 2 * 4 = 19 bits, so three bytes. On a refusal the indices decoded so
// far remain in the output.
const char* DecodeCompressedIndices(uint16_t first, const uint8_t* bits, uint32_t byteCount, void* out,
                                    int32_t count, int32_t indexSize)
{
    // Must come before the first index is stored, since an empty output has no room even for that
    // one.
    if (count <= 0)
        return nullptr;
    if (!out || (indexSize != 2 && indexSize != 4))
        return "the buffer cannot hold the indices";
    StoreIndex(out, 0, indexSize, first);
    IndexBits reader(bits, byteCount);
    uint16_t previous = first;
    int32_t stored = 1;
    // A run of 0 stores nothing but still uses up 11 bits, so the loop ends at the latest when the
    // bits run out.
    while (stored < count) {
        uint32_t width, run;
        if (!reader.Read(4, &width) || !reader.Read(7, &run))
            return "the index block ends before every index";
        // Checked before any value of the run is stored; this keeps the writes below inside the
        // output.
        if (run > (uint32_t)(count - stored))
            return "an index run longer than the indices left";
        for (uint32_t j = 0; j < run; ++j) {
            uint32_t sign, magnitude;
            // A width of 0 is valid: the sign bit is still read, the magnitude is 0 and the
            // previous index repeats.
            if (!reader.Read(1, &sign) || !reader.Read(width, &magnitude))
                return "the index block ends before every index";
            // The cast wraps the result to 16 bits: 2 - 5 gives 65533.
            previous = (uint16_t)(sign ? previous - magnitude : previous + magnitude);
            StoreIndex(out, stored++, indexSize, previous);
        }
    }
    return nullptr;
}

// An upper bound, not an exact number: 10 bytes give 80 * 127 / 138 = 73, plus the first makes 74,
// while a single group there has room for only 69 values. It serves to refuse a false count before
// a buffer of that size is made.
int64_t MostCompressedIndices(uint32_t byteCount)
{
    // v values in g groups: v <= 127 g and 11 g + v <= bits, so v <= bits * 127 / 138.
    return 1 + (int64_t)byteCount * 8 * 127 / 138;
}

// An existing buffer is taken as it is, whatever its size, so a caller reading a new count must
// release the old buffer first, as MetaOperation_Serialize does.
bool K5IndexBuffer::MakeForReading()
{
    return mpD3DBuffer || Create(mNumIndicies, (D3DFORMAT)mFormat);
}

const char* K5IndexBuffer::SerializePayload(MetaStream* stream)
{
    if (stream->IsWriting()) {
        const int64_t n = GetByteSize();
        if (n <= 0)
            return nullptr;
        if (!Lock())
            return "the index buffer cannot be locked";
        const bool ok = stream->WriteData(mpData, (uint32_t)n) == (uint32_t)n;
        Unlock();
        return ok ? nullptr : "the indices cannot be written";
    }
    // The index size is not stored; it has to follow from the format just read before GetByteSize
    // can be used.
    mIndexSize = IndexSizeOf(mFormat);
    if (!IsCompressed()) {
        const int64_t n = GetByteSize();
        // Also catches the -1 of a negative or oversized count.
        if (n < 0 || n > (int64_t)stream->GetRemainingBytes())
            return "the index bytes run past the stream";
        if (n == 0)
            return nullptr;
        if (!MakeForReading())
            return "the device index buffer was not created";
        if (!Lock())
            return "the index buffer was not created or cannot be locked";
        const bool ok = stream->ReadData(mpData, (uint32_t)n) == (uint32_t)n;
        Unlock();
        return ok ? nullptr : "the index bytes run past the stream";
    }
    uint8_t head[6];
    if (stream->ReadData(head, 6) != 6)
        return "the index block header is cut short";
    // Both header fields are little-endian and put together byte by byte, so the host's byte order
    // does not matter: bytes 34 12 (hex) give 0x1234.
    const uint16_t first = (uint16_t)(head[0] | (head[1] << 8));
    const uint32_t byteCount = (uint32_t)head[2] | ((uint32_t)head[3] << 8) | ((uint32_t)head[4] << 16) |
                               ((uint32_t)head[5] << 24);
    // Bounds the allocation below by bytes that are really there.
    if (byteCount > stream->GetRemainingBytes())
        return "the index byte count runs past the stream";
    if (mNumIndicies > MostCompressedIndices(byteCount))
        return "more indices than the index block's bits can hold";
    std::vector<uint8_t> bits(byteCount);
    if (byteCount > 0 && stream->ReadData(bits.data(), byteCount) != byteCount)
        return "the index byte count runs past the stream";
    // Asked only after the block has been read, so that the stream stands behind the payload even
    // when there are no indices to decode.
    if (mNumIndicies <= 0)
        return nullptr;
    if (!MakeForReading())
        return "the device index buffer was not created";
    if (!Lock())
        return "the index buffer was not created or cannot be locked";
    const char* refused = DecodeCompressedIndices(first, bits.data(), byteCount, mpData, mNumIndicies, mIndexSize);
    // Unlocks after a refused decode too; the caller then marks the stream as failed.
    Unlock();
    return refused;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void K5IndexBuffer::InitMetaClassDescription(MetaClassDescription& d)
{
    // The index size and the data pointer are not described: the one follows from the format, the
    // other lives only as long as a lock.
    Meta::SetMember(sMembers[0], d, "mbLocked", offsetof(K5IndexBuffer, mbLocked), &GetMetaClassDescription<bool>);
    Meta::SetMember(sMembers[1], d, "mFormat", offsetof(K5IndexBuffer, mFormat), &GetMetaClassDescription<int>);
    Meta::SetMember(sMembers[2], d, "mNumIndicies", offsetof(K5IndexBuffer, mNumIndicies),
                    &GetMetaClassDescription<int>);
    Meta::SetMember(sMembers[3], d, "mFlags", offsetof(K5IndexBuffer, mFlags), &GetMetaClassDescription<Flags>);
    Meta::LinkMembers(d, sMembers, 4);
    sOps[0] = {eMetaOpSerialize, &K5IndexBuffer::MetaOperation_Serialize, nullptr};
    Meta::InstallOperations(d, sOps, 1);
}
#pragma GCC diagnostic pop

MetaOpResult K5IndexBuffer::MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                    MetaMemberDescription* pMember, void* pUserData)
{
    auto* buffer = static_cast<K5IndexBuffer*>(pObj);
    auto* stream = static_cast<MetaStream*>(pUserData);
    if (!buffer || !stream)
        return eMetaOp_Fail;
    const bool stored = buffer->mbLocked;
    buffer->mbLocked = false;  // the stored value says nothing about this buffer
    if (Meta::MetaOperation_Serialize(buffer, pDesc, pMember, stream) == eMetaOp_Fail) {
        stream->SetFailed();
        return eMetaOp_Succeed;
    }
    // Writing puts false into the stream in place of the live flag. The real one returns before
    // the payload is written, because Lock relies on it to recognise a lock already held.
    if (stream->IsWriting())
        buffer->mbLocked = stored;
    else
        buffer->ReleaseD3DBuffer();  // the payload makes the buffer once it is known to fit
    // The reason text is used only as a yes or no here; what reaches the caller is the stream's
    // failed mark.
    if (buffer->SerializePayload(stream))
        stream->SetFailed();
    return eMetaOp_Succeed;
}
