// Vertex buffers on the headless device, their stored form, and the vertex-declaration cache.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory/ScratchPool.h"
#include "meta/MetaIntrinsics.h"
#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/os/OsCallLog.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderSettings.h"
#include "render/device/VertexDeclarations.h"
#include "render/effects/PostEffectMask.h"
#include "support/ConsoleCapture.h"
#include "support/DeviceJournal.h"
#include "support/HeadlessDevice.h"
#include "support/MetaStreamHarness.h"

namespace {

using namespace os::d3d;

// Checks how a vertex buffer is created, locked, filled and stored on a headless device, and how a
// bit mask becomes a vertex declaration that is kept for later calls. The fixture installs the
// meta intrinsics before each test and owns the device that buffers and declarations are made on.
// Results are read from the buffer's own fields, from the bytes of its device buffer and from the
// device's live and created counts, while injected failures stand for a device that refuses.
class VertexBufferTest : public test::ConsoleTest {
protected:
    void SetUp() override { Meta::InstallIntrinsics(); }
    test::HeadlessDevice mDevice;
};

TEST_F(VertexBufferTest, CreateLockAndUnlock)
{
    // With no vertices Create still answers true and records the sizes, but there is no device
    // buffer, so Lock and Unlock both fail.
    K5VertexBuffer empty;
    EXPECT_TRUE(empty.Create(0, 32, 0));
    EXPECT_EQ(empty.mNumVerts, 0);
    EXPECT_EQ(empty.mVertSize, 32);
    EXPECT_EQ(empty.mpD3DBuffer, nullptr);
    EXPECT_FALSE(empty.Lock());
    EXPECT_FALSE(empty.Unlock());

    K5VertexBuffer vb;
    ASSERT_TRUE(vb.Create(4, 12, 0));
    ASSERT_NE(vb.mpD3DBuffer, nullptr);
    D3DVERTEXBUFFER_DESC desc;
    vb.mpD3DBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Size, 48u);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.FVF, 0u);
    EXPECT_TRUE(vb.Lock());
    void* first = vb.mpLockedData;
    EXPECT_TRUE(vb.Lock());  // already locked: one lock
    EXPECT_EQ(vb.mpLockedData, first);
    EXPECT_TRUE(vb.Unlock());
    EXPECT_FALSE(vb.mbLocked);
    EXPECT_EQ(vb.mpLockedData, nullptr);
    void* data = nullptr;
    EXPECT_EQ(vb.mpD3DBuffer->Lock(0, 0, &data, 0), D3D_OK);  // the device's lock is free again
    vb.mpD3DBuffer->Unlock();
    // Unlock on a buffer that exists but is not locked succeeds, unlike on the empty buffer above,
    // which has no device buffer.
    EXPECT_TRUE(vb.Unlock());  // not locked
    // A count of 0 means vb held the last reference, so the device buffer is gone at once and not
    // when vb is destroyed.
    EXPECT_EQ(vb.ReleaseD3DBufferCount(), 0u);
    EXPECT_EQ(GetLiveCounts().Live(ObjectKind::VertexBuffer), 0);
}

// One vertex copied into every slot, for counts that are and are not powers of two; an unlocked
// buffer is left as it was.
TEST_F(VertexBufferTest, SetAllVerticesFillsEverySlot)
{
    const float vertex[3] = {1.5f, -2.0f, 7.25f};
    for (int32_t count : {1, 2, 5, 8, 1000}) {
        SCOPED_TRACE(count);
        K5VertexBuffer vb;
        ASSERT_TRUE(vb.Create(count, 12, 0));
        ASSERT_TRUE(vb.Lock());
        vb.SetAllVertices(vertex);
        vb.Unlock();
        const auto* bytes = static_cast<const uint8_t*>(vb.mpD3DBuffer->Bytes());
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(std::memcmp(bytes + i * 12, vertex, 12), 0) << i;
    }
    K5VertexBuffer unlocked;
    ASSERT_TRUE(unlocked.Create(4, 12, 0));
    // Without a lock there is no mapped memory to write to, so the call must do nothing; comparing
    // the first vertex is enough to show it.
    unlocked.SetAllVertices(vertex);
    EXPECT_NE(std::memcmp(unlocked.mpD3DBuffer->Bytes(), vertex, 12), 0);
}

TEST_F(VertexBufferTest, UsageFollowsSoftwareVertexProcessing)
{
    for (bool software : {false, true}) {
        // The setting must be in place before Create, since the usage is chosen there: 0x8 alone,
        // or 0x8 | 0x10 = 0x18 with software processing.
        RenderSettings::Get().mbSoftwareVertexProcessing = software;
        K5VertexBuffer vb;
        vb.Create(2, 16, 0);
        ASSERT_NE(vb.mpD3DBuffer, nullptr);
        D3DVERTEXBUFFER_DESC desc;
        vb.mpD3DBuffer->GetDesc(&desc);
        EXPECT_EQ(desc.Usage, software ? 0x18u : 0x8u);
    }
}

TEST_F(VertexBufferTest, RefusedAndOversizedBuffersStillAnswerTrue)
{
    K5VertexBuffer vb;
    InjectFailure(Op::CreateVertexBuffer, 1, D3DERR_OUTOFVIDEOMEMORY);
    // A refusal by the device isn't reported through the return value, so a caller has to look at
    // mpD3DBuffer or at the answer of Lock.
    EXPECT_TRUE(vb.Create(10, 12, 0));
    EXPECT_EQ(vb.mpD3DBuffer, nullptr);
    EXPECT_FALSE(vb.Lock());

    struct Case {
        int32_t verts, size;
    };
    // In 32 bits 0x10000 * 0x10000 and (1 << 30) * 4 are both 2^32 and wrap to 0, the last case
    // wraps to 1, and 3 * -12 is negative. None of them may lead to a small device buffer behind a
    // large count.
    for (const Case& c : {Case{0x10000, 0x10000}, Case{1 << 30, 4}, Case{3, -12}, Case{0x7FFFFFFF, 0x7FFFFFFF}}) {
        SCOPED_TRACE(c.verts);
        const int created = GetLiveCounts().Created(ObjectKind::VertexBuffer);
        EXPECT_TRUE(vb.Create(c.verts, c.size, 0));
        EXPECT_EQ(vb.mpD3DBuffer, nullptr);
        EXPECT_EQ(GetLiveCounts().Created(ObjectKind::VertexBuffer), created);
        EXPECT_NE(LastLine().find("make no buffer"), std::string::npos);
        std::vector<uint8_t> bytes(64);
        MetaStream stream;
        ASSERT_TRUE(test::OpenForRead(stream, test::WriteStream([&](MetaStream& s) { s.WriteData(bytes.data(), 64); })));
        EXPECT_FALSE(vb.SerializeData(&stream));
    }
}

TEST_F(VertexBufferTest, StoredFormRoundTripsByteForByte)
{
    K5VertexBuffer source;
    source.Create(3, 12, 5);
    source.mFlags.mFlags = 0;
    ASSERT_TRUE(source.Lock());
    for (int i = 0; i < 3; ++i) {
        const float v[3] = {(float)i, (float)i * 2.5f, -(float)i};
        source.SetVertex(i, v);
    }
    source.Unlock();
    bool dataOk = false;
    const std::vector<uint8_t> file = test::WriteStream([&](MetaStream& s) {
        // The description goes first and the vertex bytes after it; the reading side below has to
        // make its two calls in the same order.
        EXPECT_EQ(test::RunOp(source, eMetaOpSerialize, &s), eMetaOp_Succeed);
        dataOk = source.SerializeData(&s);
    });
    EXPECT_TRUE(dataOk);

    K5VertexBuffer read;
    MetaStream stream;
    ASSERT_TRUE(test::OpenForRead(stream, file));

    ASSERT_EQ(test::RunOp(read, eMetaOpSerialize, &stream), eMetaOp_Succeed);
    EXPECT_EQ(read.mNumVerts, 3);
    EXPECT_EQ(read.mVertSize, 12);
    EXPECT_EQ(read.mType, 5);
    ASSERT_NE(read.mpD3DBuffer, nullptr);  // made by the read
    ASSERT_TRUE(read.SerializeData(&stream));
    EXPECT_FALSE(read.mbLocked);
    EXPECT_EQ(std::memcmp(read.mpD3DBuffer->Bytes(), source.mpD3DBuffer->Bytes(), 36), 0);

    // Zero vertices move nothing and succeed; a short stream fails.
    K5VertexBuffer none;
    none.Create(0, 12, 0);
    EXPECT_TRUE(none.SerializeData(&stream));
    K5VertexBuffer longer;
    longer.Create(100, 12, 0);
    MetaStream shortStream;
    ASSERT_TRUE(test::OpenForRead(shortStream, file));
    EXPECT_FALSE(longer.SerializeData(&shortStream));
}

TEST_F(VertexBufferTest, DeclarationsComeFromTheMaskAndAreCached)
{
    IDirect3DDevice9* device = mDevice.Device();
    ASSERT_EQ(SetVertexDeclarationForMask(0x207), D3D_OK);  // bits 0, 1, 2 and 9
    IDirect3DVertexDeclaration9* declaration = device->GetLiveState().declaration;
    ASSERT_NE(declaration, nullptr);
    const std::vector<D3DVERTEXELEMENT9>& e = declaration->Elements();
    // Four mask bits give four elements, and the end marker with stream 0xFF makes the fifth. Each
    // element's stream is the number of its bit, so every offset is 0.
    ASSERT_EQ(e.size(), 5u);
    const struct {
        uint16_t stream;
        uint8_t type, usage, index;
    } expected[] = {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
                    {1, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
                    {2, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
                    {9, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 2},
                    {0xFF, D3DDECLTYPE_UNUSED, 0, 0}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e[i].Stream, expected[i].stream);
        EXPECT_EQ(e[i].Offset, 0);
        EXPECT_EQ(e[i].Type, expected[i].type);
        EXPECT_EQ(e[i].Method, 0);
        EXPECT_EQ(e[i].Usage, expected[i].usage);
        EXPECT_EQ(e[i].UsageIndex, expected[i].index);
    }
    const int created = GetLiveCounts().Created(ObjectKind::VertexDeclaration);
    // Clearing the device's declaration first shows that the second call sets it again, while the
    // unchanged created count shows that it came from the cache.
    device->SetVertexDeclaration(nullptr);
    EXPECT_EQ(SetVertexDeclarationForMask(0x207), D3D_OK);
    EXPECT_EQ(GetLiveCounts().Created(ObjectKind::VertexDeclaration), created);
    EXPECT_EQ(device->GetLiveState().declaration, declaration);
    EXPECT_FALSE(ScratchPool::IsLocked());

    // A refused creation is kept as null and not asked again.
    InjectFailure(Op::CreateVertexDeclaration, 1, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(SetVertexDeclarationForMask(0x8), D3D_OK);
    EXPECT_EQ(device->GetLiveState().declaration, nullptr);
    os::SetCallLogEnabled(true);
    os::TakeCallLog();
    SetVertexDeclarationForMask(0x8);
    EXPECT_EQ(test::MethodNames(os::TakeCallLog()), std::vector<std::string>{"Device.SetVertexDeclaration"});
    os::SetCallLogEnabled(false);
    ASSERT_EQ(GetVertexDeclarationCache().count(0x8), 1u);
    EXPECT_EQ(GetVertexDeclarationCache().at(0x8), nullptr);

    // Held scratch region: nothing is made.
    ScratchPool::Lock();
    // Unlike a refused creation this leaves no entry, so the mask isn't fixed to null and a later
    // call can still make its declaration.
    EXPECT_EQ(SetVertexDeclarationForMask(0x1), D3DERR_INVALIDCALL);
    ScratchPool::Unlock();
    EXPECT_EQ(GetVertexDeclarationCache().count(0x1), 0u);

    // Makes a cached declaration the current one, so the release has to take it off the device too
    // before the live count can reach 0.
    SetVertexDeclarationForMask(0x207);
    ReleaseVertexDeclarations();
    EXPECT_TRUE(GetVertexDeclarationCache().empty());
    EXPECT_EQ(device->GetLiveState().declaration, nullptr);
    EXPECT_EQ(GetLiveCounts().Live(ObjectKind::VertexDeclaration), 0);
}

TEST(PostEffectMask, SetAndFlipBits)
{
    PostEffectMask() = 0;
    EXPECT_EQ(SetPostEffectMaskBits(0x5, true), 0x5u);
    EXPECT_EQ(PostEffectMask(), 0x5u);
    // 0x5 ^ 0x6 = 0x3: bit 2 goes off and bit 1 comes on, so passing false doesn't simply clear
    // bits.
    SetPostEffectMaskBits(0x6, false);  // bit 2 is set: both bits flip
    EXPECT_EQ(PostEffectMask(), 0x3u);
    SetPostEffectMaskBits(0x8, false);  // none set: nothing
    EXPECT_EQ(PostEffectMask(), 0x3u);
}

} // namespace
