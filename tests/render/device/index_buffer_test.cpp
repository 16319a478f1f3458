// Index buffers: creation and locking, indexed access by size, copies that share the device
// buffer, the stored form and the compressed index decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "meta/MetaIntrinsics.h"
#include "platform/d3d/D3DResources.h"
#include "render/device/K5IndexBuffer.h"
#include "support/HeadlessDevice.h"
#include "support/MeshFileWriter.h"
#include "support/MetaStreamHarness.h"
#include "support/VertexStreamWriter.h"

namespace {

using namespace os::d3d;

// Checks index buffers on a headless device, from single calls up to whole stored records. The
// decoder test packs bits by hand and calls DecodeCompressedIndices directly, so it needs no
// buffer; the stored-form test then sends raw and compressed records through the meta serializer
// and reads the result back through a lock. Index access works only between Lock and Unlock, so
// the tests lock before they compare values.
class IndexBufferTest : public ::testing::Test {
protected:
    void SetUp() override { Meta::InstallIntrinsics(); }
    // Outlives the buffers that are locals of a test body, because the fixture is destroyed after
    // the body returns.
    test::HeadlessDevice mDevice;
};

TEST_F(IndexBufferTest, CreateLockAndAccessBySize)
{
    // A count of zero is refused and leaves no device buffer, and without one both Lock and Unlock
    // report failure.
    K5IndexBuffer none;
    EXPECT_FALSE(none.Create(0, D3DFMT_INDEX16));
    EXPECT_EQ(none.GetD3DBuffer(), nullptr);
    EXPECT_FALSE(none.Lock());
    EXPECT_FALSE(none.Unlock());

    K5IndexBuffer wide;
    EXPECT_FALSE(wide.Create(4, (D3DFORMAT)0));  // the device refuses, the sizes stay
    // The size is set even though Create failed, so only the return value tells whether a buffer
    // exists.
    EXPECT_EQ(wide.mIndexSize, 4);

    K5IndexBuffer ib;
    ASSERT_TRUE(ib.Create(3, D3DFMT_INDEX16));
    EXPECT_EQ(ib.mIndexSize, 2);
    ASSERT_TRUE(ib.Lock());
    EXPECT_TRUE(ib.Lock());  // already locked
    ib.SetIndex(0, 7);
    // Only the low 16 bits survive in a 2-byte index: 0x12345 reads back as 0x2345.
    ib.SetIndex(2, 0x12345);  // stored in 16 bits
    ib.SetIndex(3, 9);        // outside: nothing
    EXPECT_EQ(ib.GetIndex(0), 7u);
    EXPECT_EQ(ib.GetIndex(2), 0x2345u);
    EXPECT_EQ(ib.GetIndex(3), 0u);
    EXPECT_TRUE(ib.Unlock());
    // A second Unlock still succeeds, unlike the one above on an object without a buffer.
    EXPECT_TRUE(ib.Unlock());
    // Index 0 still holds 7 in the buffer, so a result of 0 can mean a stored zero, an index out
    // of range or a missing lock.
    EXPECT_EQ(ib.GetIndex(0), 0u);  // not locked

    ib.Release();
    EXPECT_EQ(ib.GetD3DBuffer(), nullptr);
    EXPECT_EQ(ib.mNumIndicies, 0);
    EXPECT_EQ(ib.mFormat, 0);
    EXPECT_EQ(ib.mIndexSize, 0);
}

TEST_F(IndexBufferTest, CopiesShareTheDeviceBufferWithAReferenceEach)
{
    auto* original = new K5IndexBuffer;
    ASSERT_TRUE(original->Create(6, D3DFMT_INDEX32));
    original->Lock();
    IDirect3DIndexBuffer9* device = original->GetD3DBuffer();
    device->AddRef();  // the test's own reference, to read the count
    K5IndexBuffer copy(*original);
    EXPECT_EQ(copy.GetD3DBuffer(), device);
    // The original is locked at this point; the copy shares its buffer but not its lock state.
    EXPECT_FALSE(copy.mbLocked);
    EXPECT_EQ(copy.mIndexSize, 4);
    EXPECT_EQ(copy.mNumIndicies, 6);
    delete original;
    // AddRef returns the new count. Had deleting the original kept its reference, this would be 4.
    EXPECT_EQ(device->AddRef(), 3u);  // copy + test + this one
    device->Release();
    copy.ReleaseD3DBuffer();
    // The copy has let go, so the test's reference is the last one and the device buffer ends
    // here.
    EXPECT_EQ(device->Release(), 0u);
}

// The decoder table: counts 0, 1 and 2, runs of width 0 and 15, wrap at 65536, zero-extension in
// 4-byte buffers, groups without values, and refused blocks.
TEST_F(IndexBufferTest, CompressedIndexDecoderTable)
{
    // One run in the bit stream: 4 bits of width, 7 bits of run length, then a sign bit and width
    // magnitude bits per value. A width therefore goes up to 15 and a run up to 127.
    struct Group {
        uint32_t width;
        uint32_t run;
        std::vector<std::pair<uint32_t, uint32_t>> values;  // sign, magnitude
    };
    struct Case {
        const char* name;
        int32_t count;
        int32_t size;
        uint16_t first;
        std::vector<Group> groups;
        std::vector<uint32_t> expected;  // empty with a refusal
        bool refused;
    };
    // Each value is a signed step from the index before it, modulo 65536. For width 15: 1 + 32767
    // = 32768, then 32768 - 30000 = 2768. Wrapping down, 2 - 5 gives 65533. The first index comes
    // from outside the block, so a count of 4 needs three steps, and a run of two leaves it short.
    const std::vector<Case> cases = {
        {"count 0 reads nothing", 0, 2, 9, {}, {}, false},
        {"count 1 stores the first", 1, 2, 9, {{3, 1, {{0, 5}}}}, {9}, false},
        {"count 2", 2, 2, 9, {{3, 1, {{1, 4}}}}, {9, 5}, false},
        {"width 0 repeats", 6, 2, 40, {{0, 5, {{1, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 0}}}}, {40, 40, 40, 40, 40, 40}, false},
        {"width 15", 3, 2, 1, {{15, 2, {{0, 32767}, {1, 30000}}}}, {1, 32768, 2768}, false},
        {"empty group first", 2, 2, 3, {{5, 0, {}}, {2, 1, {{0, 3}}}}, {3, 6}, false},
        {"wrap up at 65536", 2, 2, 65530, {{4, 1, {{0, 10}}}}, {65530, 4}, false},
        {"wrap down", 2, 2, 2, {{4, 1, {{1, 5}}}}, {2, 65533}, false},
        {"zero-extended", 3, 4, 65535, {{4, 2, {{0, 1}, {1, 1}}}}, {65535, 0, 65535}, false},
        {"run past the count", 2, 2, 1, {{1, 2, {{0, 1}, {0, 1}}}}, {}, true},
        {"block ends early", 4, 2, 1, {{1, 2, {{0, 1}, {0, 1}}}}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::BitWriter bits;
        for (const Group& g : c.groups) {
            bits.Put(g.width, 4);
            bits.Put(g.run, 7);
            for (auto [sign, magnitude] : g.values) {
                // The sign is written even at width 0, so five repeats still take five bits after
                // the group header.
                bits.Put(sign, 1);
                bits.Put(magnitude, g.width);
            }
        }
        // At least one index of room, so that out[0] can be checked when the count is 0. The fill
        // also exposes upper bytes left unwritten in 4-byte output.
        std::vector<uint8_t> out((size_t)std::max(c.count, 1) * (size_t)c.size, 0xAA);
        const char* refused =
            DecodeCompressedIndices(c.first, bits.Bytes().data(), (uint32_t)bits.Bytes().size(), out.data(), c.count, c.size);
        EXPECT_EQ(refused != nullptr, c.refused) << (refused ? refused : "");
        if (c.refused)
            continue;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            // Cleared first because a 2-byte index fills only half of it.
            uint32_t v = 0;
            std::memcpy(&v, out.data() + i * (size_t)c.size, (size_t)c.size);
            EXPECT_EQ(v, c.expected[i]) << "index " << i;
        }
        if (c.count == 0) {
            EXPECT_EQ(out[0], 0xAA);  // nothing written
        }
    }
}

// The stored form both ways: raw, and compressed when reading (the bytes consumed whole so the
// stream stays in place).
TEST_F(IndexBufferTest, StoredFormRawAndCompressed)
{
    K5IndexBuffer ib;
    ASSERT_TRUE(ib.Create(4, D3DFMT_INDEX16));
    ib.Lock();
    for (int i = 0; i < 4; ++i)
        ib.SetIndex(i, (uint32_t)(10 * i + 1));
    ib.Unlock();
    std::vector<uint8_t> file = test::WriteStream([&](MetaStream& s) {
        test::RunOp(ib, eMetaOpSerialize, &s);
        // A marker right after the record: it reads back intact only if the reader consumed
        // exactly the record's bytes.
        test::PutWord(s, 0xCAFEF00D);
    }, false);
    K5IndexBuffer back;
    MetaStream s;
    ASSERT_TRUE(test::OpenForRead(s, file));
    ASSERT_EQ(test::RunOp(back, eMetaOpSerialize, &s), eMetaOp_Succeed);
    EXPECT_FALSE(s.Failed());
    EXPECT_EQ(test::GetWord(s), 0xCAFEF00Du);
    ASSERT_TRUE(back.Lock());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back.GetIndex(i), (uint32_t)(10 * i + 1));
    back.Unlock();

    // The steps between these indices are +1, -2, 0 and +296, so both signs and a repeat are
    // covered.
    const std::vector<uint8_t> payload = test::EncodeIndices({5, 6, 4, 4, 300});
    file = test::WriteStream([&](MetaStream& s2) {
        s2.WriteData("0", 1);
        // This word and the next two match the probe's format, an index count of 5 in place of its
        // 0, and the probe's flags.
        test::PutWord(s2, 102);
        test::PutWord(s2, 5);
        test::PutWord(s2, 1);
        s2.WriteData(payload.data(), (uint32_t)payload.size());
        test::PutWord(s2, 0xCAFEF00D);
    }, false);
    // A body without the type table needs the record listed: write one buffer first to get it.
    K5IndexBuffer compressed;
    MetaStream s3;
    std::vector<uint8_t> withTypes = test::WriteStream([&](MetaStream& s4) {
        K5IndexBuffer probe;
        probe.mFlags = Flags(1);
        probe.mFormat = 102;
        probe.mNumIndicies = 0;
        test::RunOp(probe, eMetaOpSerialize, &s4);
    }, false);
    // Replace the probe's body with the compressed record.
    const std::vector<uint8_t> probeBody = test::StreamBody(withTypes);
    // The body is the tail of the stream, so cutting off its length leaves just the header with
    // the type table. The hand-written body, marker included, then takes its place.
    withTypes.resize(withTypes.size() - probeBody.size());
    const std::vector<uint8_t> body = test::StreamBody(file);
    withTypes.insert(withTypes.end(), body.begin(), body.end());
    ASSERT_TRUE(test::OpenForRead(s3, withTypes));
    ASSERT_EQ(test::RunOp(compressed, eMetaOpSerialize, &s3), eMetaOp_Succeed);
    EXPECT_FALSE(s3.Failed());
    EXPECT_EQ(test::GetWord(s3), 0xCAFEF00Du);
    ASSERT_TRUE(compressed.Lock());
    // Format 102 is D3DFMT_INDEX32, so the decoded indices take 4 bytes each although they would
    // fit in 16 bits.
    EXPECT_EQ(compressed.mIndexSize, 4);
    const uint32_t expected[5] = {5, 6, 4, 4, 300};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(compressed.GetIndex(i), expected[i]);
}

} // namespace
