/*
 * Keeps one Direct3D 9 vertex buffer together with its count and stride, and moves vertex bytes in
 * and out of it. Create sets the size, Lock exposes the memory through mpLockedData, the setters
 * write there, and Unlock hands it back to the device. When a stored object is read, the described
 * members arrive first and Create then makes a buffer from them, so SerializeData has somewhere to
 * put the bytes that follow.
 */
#include "render/device/K5VertexBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/console/ConsoleBase.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaMembers.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"
#include "platform/d3d/D3DDevice.h"
#include "render/device/RenderSettings.h"

using namespace os::d3d;

namespace {
MetaMemberDescription sMembers[4];
MetaOperationDescription sOps[1];
} // namespace

int64_t K5VertexBuffer::GetByteSize() const
{
    // Both factors are widened before the multiplication: 100000 vertices of 40000 bytes make
    // 4000000000, which a 32-bit int cannot hold. Here it is simply above kMaxBytes and gives -1.
    const int64_t n = (int64_t)mNumVerts * (int64_t)mVertSize;
    return n < 0 || n > kMaxBytes ? -1 : n;
}

bool K5VertexBuffer::Create(int32_t numVerts, int32_t vertSize, int32_t type)
{
    // The old buffer goes before the new count and stride are stored, because the setters take
    // their bounds from those members and would otherwise run past a smaller old buffer.
    ReleaseD3DBuffer();
    mNumVerts = numVerts;
    mVertSize = vertSize;
    mType = type;
    if (numVerts <= 0)
        return true;
    const int64_t bytes = GetByteSize();
    if (bytes <= 0) {
        ConsoleOut(kConsoleLevelNotice, "Render") << "K5VertexBuffer::Create: " << numVerts << " vertices of "
                                                  << vertSize << " bytes make no buffer\n";
        return true;
    }
    IDirect3DDevice9* device = RenderSettings::Get().mpDevice;
    if (!device)
        return true;
    DWORD usage = D3DUSAGE_WRITEONLY;
    if (RenderSettings::Get().mbSoftwareVertexProcessing)
        usage |= D3DUSAGE_SOFTWAREPROCESSING;
    // Lock and size 0 aside, the null left by ReleaseD3DBuffer is how later calls recognise that
    // no buffer was made. The managed pool keeps a system memory copy, so the buffer outlives a
    // device reset.
    device->CreateVertexBuffer((UINT)bytes, usage, 0, D3DPOOL_MANAGED, &mpD3DBuffer, nullptr);
    return true;
}

bool K5VertexBuffer::Lock()
{
    if (!mpD3DBuffer)
        return false;
    // Locks do not nest: a second call succeeds without touching the device, and a single Unlock
    // ends both.
    if (mbLocked)
        return true;
    void* data = nullptr;
    // Offset 0 with size 0 asks Direct3D for the whole buffer.
    if (SUCCEEDED(mpD3DBuffer->Lock(0, 0, &data, 0))) {
        mpLockedData = data;
        mbLocked = true;
    }
    return mbLocked;
}

bool K5VertexBuffer::Unlock()
{
    if (!mpD3DBuffer)
        return false;
    if (!mbLocked)
        return true;
    // The state changes only when the device agrees, so after a failed unlock the buffer still
    // counts as locked and the result is false.
    if (SUCCEEDED(mpD3DBuffer->Unlock())) {
        mbLocked = false;
        mpLockedData = nullptr;
    }
    return !mbLocked;
}

void K5VertexBuffer::SetVertex(int32_t index, const void* vertex)
{
    if (!mbLocked || !mpLockedData || !vertex || index < 0 || index >= mNumVerts || mVertSize <= 0)
        return;
    std::memcpy(static_cast<uint8_t*>(mpLockedData) + (size_t)index * (size_t)mVertSize, vertex, (size_t)mVertSize);
}

void K5VertexBuffer::SetAllVertices(const void* vertex)
{
    if (!mbLocked || !mpLockedData || !vertex || mNumVerts <= 0 || mVertSize <= 0)
        return;
    // The first vertex, then the copies made so far copied after themselves: the run doubles
    // each pass, so a buffer of 65 535 takes 17 copies instead of one call per vertex.
    auto* bytes = static_cast<uint8_t*>(mpLockedData);
    // With 5 vertices of 12 bytes the total is 60: 12 bytes are written first, then 12, 24 and a
    // last pass cut by std::min from 48 to 12. Source and target never overlap, since a pass
    // copies at most the bytes already done.
    const size_t total = (size_t)mNumVerts * (size_t)mVertSize;
    std::memcpy(bytes, vertex, (size_t)mVertSize);
    for (size_t done = (size_t)mVertSize; done < total; done *= 2)
        std::memcpy(bytes + done, bytes, std::min(done, total - done));
}

void K5VertexBuffer::ReleaseD3DBuffer() { ReleaseD3DBufferCount(); }

uint32_t K5VertexBuffer::ReleaseD3DBufferCount()
{
    if (!mpD3DBuffer)
        return 0;
    // An open lock is closed while the reference is still held. Clearing the members afterwards
    // makes a repeated release harmless, as it returns 0 at the first test.
    if (mbLocked)
        mpD3DBuffer->Unlock();
    const uint32_t left = mpD3DBuffer->Release();
    mpD3DBuffer = nullptr;
    mbLocked = false;
    mpLockedData = nullptr;
    return left;
}

bool K5VertexBuffer::SerializeData(MetaStream* stream)
{
    const int64_t n = (int64_t)mVertSize * (int64_t)mNumVerts;
    // An empty buffer has nothing to move and counts as success, but a positive size without a
    // stream or device buffer is a failure.
    if (!stream || n <= 0 || !mpD3DBuffer)
        return n == 0;
    if (GetByteSize() < 0)
        return false;
    if (!Lock())
        return false;
    const uint32_t moved = stream->IsWriting() ? stream->WriteData(mpLockedData, (uint32_t)n)
                                               : stream->ReadData(mpLockedData, (uint32_t)n);
    // This also ends a lock the caller held on entry, so mpLockedData must be fetched again after
    // the call.
    Unlock();
    return moved == (uint32_t)n;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void K5VertexBuffer::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::SetMember(sMembers[0], d, "mNumVerts", offsetof(K5VertexBuffer, mNumVerts), &GetMetaClassDescription<int>);
    Meta::SetMember(sMembers[1], d, "mVertSize", offsetof(K5VertexBuffer, mVertSize), &GetMetaClassDescription<int>);
    Meta::SetMember(sMembers[2], d, "mType", offsetof(K5VertexBuffer, mType), &GetMetaClassDescription<int>);
    Meta::SetMember(sMembers[3], d, "mFlags", offsetof(K5VertexBuffer, mFlags), &GetMetaClassDescription<Flags>);
    Meta::LinkMembers(d, sMembers, 4);
    sOps[0] = {eMetaOpSerialize, &K5VertexBuffer::MetaOperation_Serialize, nullptr};
    Meta::InstallOperations(d, sOps, 1);
}
#pragma GCC diagnostic pop

MetaOpResult K5VertexBuffer::MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                     MetaMemberDescription* pMember, void* pUserData)
{
    auto* buffer = static_cast<K5VertexBuffer*>(pObj);
    auto* stream = static_cast<MetaStream*>(pUserData);
    if (!buffer || !stream)
        return eMetaOp_Fail;
    // The members must be read before Create, which takes its count, stride and type from them.
    const MetaOpResult members = Meta::MetaOperation_Serialize(buffer, pDesc, pMember, stream);
    if (stream->IsReading())
        buffer->Create(buffer->mNumVerts, buffer->mVertSize, buffer->mType);
    return members;
}

K5VertexBuffer& GetStaticVertexBuffer(int index)
{
    static K5VertexBuffer sBuffers[3];
    // Out-of-range indices are clamped: -1 gives buffer 0 and 7 gives buffer 2.
    return sBuffers[index < 0 ? 0 : (index > 2 ? 2 : index)];
}
