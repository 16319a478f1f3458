// Compressed vertex streams: the four readers on blocks from the test-side writer, refusals of
// malformed blocks, the value codings, the size rules and the octree position compressor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "core/math/MathUtil.h"
#include "core/memory/EngineHeap.h"
#include "meta/MetaIntrinsics.h"
#include "platform/d3d/D3DResources.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/Octree.h"
#include "render/device/VertexCodings.h"
#include "support/ConsoleCapture.h"
#include "support/HeadlessDevice.h"
#include "support/MetaStreamHarness.h"
#include "support/VertexStreamWriter.h"

namespace {

using test::StreamBlock;
using test::StreamKind;
using test::StreamRun;
using test::VertexCodes;

// Feeds compressed vertex blocks to the four stream readers and checks the floats that land in the
// device buffer, then tests the value codings, the size rules and the octree position compressor.
// A test describes a block as a header vertex plus runs, Read encodes it, ReadBytes wraps the
// bytes in a meta stream and calls the reader for the kind, and Vertex takes the result out again.
// These helpers share one buffer, which must have its count, vertex size and compressed flag
// before a read.
class VertexStreamTest : public test::ConsoleTest {
protected:
    // A compressed buffer of `count` vertices of `size` bytes, filled with 0xEE.
    void MakeBuffer(int32_t count, int32_t size)
    {
        mBuffer.Create(count, size, 0);
        // The flag comes after Create because it stays clear on a buffer with no vertices.
        mBuffer.SetCompressed(true);
        if (mBuffer.Lock()) {
            // 0xEE marks bytes that no reader has written, so a test can tell an untouched field
            // from a decoded 0.
            std::memset(mBuffer.mpLockedData, 0xEE, (size_t)count * size);
            mBuffer.Unlock();
        }
    }

    // Reads the block with the kind's reader.
    bool Read(const StreamBlock& block, const std::vector<Vector2>* angles = nullptr, int32_t angleCount = -1)
    {
        const std::vector<uint8_t> bytes = test::EncodeBlock(block);
        return ReadBytes(block.kind, bytes, angles, angleCount);
    }

    // Takes the block as raw bytes, so a test can also bypass the encoder, for instance with a
    // header that is cut short.
    bool ReadBytes(StreamKind kind, const std::vector<uint8_t>& bytes, const std::vector<Vector2>* angles = nullptr,
                   int32_t angleCount = -1)
    {
        const std::vector<uint8_t> file =
            test::WriteStream([&](MetaStream& s) { s.WriteData(bytes.data(), (uint32_t)bytes.size()); });
        MetaStream stream;
        // EXPECT is used because ASSERT returns without a value, which doesn't compile in a
        // function returning bool.
        EXPECT_TRUE(test::OpenForRead(stream, file));
        const String mesh("box.d3dmesh");
        switch (kind) {
        case StreamKind::Positions: return mBuffer.SerializePositions(&stream, mesh, nullptr);
        case StreamKind::Directions:
            // A given count wins over the vector's size, so a test can claim fewer angles than it
            // passes; without a vector the pointer is null and the count 0.
            return mBuffer.SerializeDirections(&stream, mesh, angles ? angles->data() : nullptr,
                                               angleCount >= 0 ? angleCount : (angles ? (int32_t)angles->size() : 0),
                                               nullptr);
        case StreamKind::TexCoords: return mBuffer.SerializeTexCoords(&stream, mesh, 7, nullptr);
        default: return mBuffer.SerializeWeights(&stream, mesh);
        }
    }

    // Steps by the buffer's own vertex size and copies the leading floats. The device buffer must
    // exist and the index be in range, as neither is checked here.
    std::vector<float> Vertex(int32_t index, int floats = 3) const
    {
        std::vector<float> v((size_t)floats);
        std::memcpy(v.data(), mBuffer.mpD3DBuffer->Bytes() + (size_t)index * mBuffer.mVertSize, (size_t)floats * 4);
        return v;
    }

    test::HeadlessDevice mDevice;
    K5VertexBuffer mBuffer;
};

// Widths that are not listed keep the defaults of StreamRun. The range code picks a point between
// the block's rangeMin and rangeMax; 255, the largest 8-bit code, gives rangeMax.
StreamRun MakeRun(std::vector<VertexCodes> vertices, std::initializer_list<uint32_t> widths, uint32_t rangeCode = 255)
{
    StreamRun run;
    run.rangeCode = rangeCode;
    int i = 0;
    for (uint32_t w : widths)
        run.widths[i++] = w;
    run.vertices = std::move(vertices);
    return run;
}

TEST_F(VertexStreamTest, RepeatedPositionsCopyTheFirst)
{
    MakeBuffer(5, 16);
    StreamBlock block;
    // The header itself holds vertex 0, so four run vertices fill a buffer of five.
    block.first[0] = 1;
    block.first[1] = 2;
    block.first[2] = 3;
    // The repeat bit must win over the codes: an 8-bit code 0 read as a delta would move the
    // vertex by minus the range.
    block.runs.push_back(MakeRun(std::vector<VertexCodes>(4, VertexCodes{true, {}}), {8, 8, 8}));
    ASSERT_TRUE(Read(block));
    EXPECT_FALSE(mBuffer.mbLocked);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Vertex(i), (std::vector<float>{1, 2, 3})) << i;
    // The fourth float of each vertex is not touched.
    EXPECT_EQ(mBuffer.mpD3DBuffer->Bytes()[12], 0xEE);
}

TEST_F(VertexStreamTest, RangesDeltasAndBitCounts)
{
    MakeBuffer(4, 12);
    StreamBlock block;
    block.rangeMin = 0.5f;
    block.rangeMax = 4.0f;
    // Raw range 2: code 255 of 8 bits is +2, code 0 is -2; z has no bits and stays.
    StreamRun raw = MakeRun({{false, {255, 0, 0}}}, {8, 8, 0});
    raw.quantised = false;
    raw.rawRange = 2.0f;
    block.runs.push_back(raw);
    // A run with L = 0 changes nothing but the range and the counts.
    block.runs.push_back(MakeRun({}, {1, 1, 1}, 0));
    // Range code 255 of R = 8 is the maximum 4 exactly; code 0 the minimum 0.5.
    block.runs.push_back(MakeRun({{false, {1, 0, 1}}}, {1, 1, 1}, 255));
    block.runs.push_back(MakeRun({{false, {1, 1, 0}}}, {1, 1, 1}, 0));
    ASSERT_TRUE(Read(block));
    // Deltas add up from vertex to vertex. With range r a code is worth -r + 2r * code / (2^bits -
    // 1), so a single bit means -r or +r. From (0, 0, 0) the steps are (+2, -2, 0), then (+4, -4,
    // +4), then (+0.5, +0.5, -0.5).
    EXPECT_EQ(Vertex(1), (std::vector<float>{2, -2, 0}));
    EXPECT_EQ(Vertex(2), (std::vector<float>{6, -6, 4}));
    EXPECT_EQ(Vertex(3), (std::vector<float>{6.5f, -5.5f, 3.5f}));

    // R = 0 with Q = 1: the range is the maximum.
    MakeBuffer(2, 12);
    StreamBlock zero;
    zero.rangeBits = 0;
    zero.rangeMax = 3.0f;
    zero.runs.push_back(MakeRun({{false, {1, 0, 1}}}, {1, 1, 1}, 0));
    ASSERT_TRUE(Read(zero));
    EXPECT_EQ(Vertex(1), (std::vector<float>{3, -3, 3}));
}

TEST_F(VertexStreamTest, DirectionsWeightsAndTextureCoordinates)
{
    MakeBuffer(3, 12);
    StreamBlock directions;
    directions.kind = StreamKind::Directions;
    // Vertex 1 takes its reference angles (no delta bits); vertex 2 repeats them with deltas
    // of +1 on theta and code 128 of 255 on phi.
    directions.runs.push_back(MakeRun({{false, {0, 0}}}, {0, 0}));
    directions.runs.push_back(MakeRun({{true, {255, 128}}}, {8, 8}));
    directions.rangeMax = 1.0f;
    const float halfPi = 1.5707964f;
    // Only the middle entry may be used: vertex 0 takes its angles from the header and vertex 2
    // starts from those of vertex 1. The 9s would show up in the result if either read its own
    // entry.
    const std::vector<Vector2> angles = {{9, 9}, {0, halfPi}, {9, 9}};
    ASSERT_TRUE(Read(directions, &angles));
    const std::vector<float> up = Vertex(0), side = Vertex(1), turned = Vertex(2);
    // Theta 0 and phi 0 give +z, and turning phi to half pi gives +x.
    EXPECT_EQ(up, (std::vector<float>{0, 0, 1}));
    EXPECT_NEAR(side[0], 1.0f, 1e-6f);
    EXPECT_NEAR(side[1], 0.0f, 1e-6f);
    EXPECT_NEAR(side[2], 0.0f, 1e-6f);
    // An even number of steps has no code for 0, so 128 of 255 is a small step: -1 + 256 / 255 is
    // about 0.0039.
    const float delta = -1.0f + 2.0f * 1.0f * 128.0f / 255.0f;  // the code-128 delta of phi
    EXPECT_NEAR(turned[0], std::cos(1.0f) * std::sin(halfPi + delta), 1e-6f);
    EXPECT_NEAR(turned[1], std::sin(1.0f) * std::sin(halfPi + delta), 1e-6f);

    MakeBuffer(2, 12);
    StreamBlock weights;
    weights.kind = StreamKind::Weights;
    // Only two weights are stored and the third is 1 minus their sum, here 0.5. The run then adds
    // +0.25 and -0.25, giving 0.5 and 0, and the third stays 0.5.
    weights.first[0] = 0.25f;
    weights.first[1] = 0.25f;
    weights.runs.push_back(MakeRun({{false, {255, 0}}}, {8, 8}));
    weights.rangeMax = 0.25f;
    ASSERT_TRUE(Read(weights));
    EXPECT_EQ(Vertex(0), (std::vector<float>{0.25f, 0.25f, 0.5f}));
    EXPECT_EQ(Vertex(1), (std::vector<float>{0.5f, 0.0f, 0.5f}));

    MakeBuffer(3, 8);
    StreamBlock uv;
    uv.kind = StreamKind::TexCoords;
    uv.first[0] = 0.5f;
    uv.first[1] = 0.5f;
    uv.runs.push_back(MakeRun({{false, {255, 0}}, {false, {0, 255}}}, {8, 8}));
    ASSERT_TRUE(Read(uv));
    // From (0.5, 0.5) the first codes add (+1, -1) and the second ones (-1, +1), which leads back
    // to the start.
    EXPECT_EQ(Vertex(1, 2), (std::vector<float>{1.5f, -0.5f}));
    EXPECT_EQ(Vertex(2, 2), (std::vector<float>{0.5f, 0.5f}));
}

TEST_F(VertexStreamTest, MalformedBlocksAreRefusedWithoutTouchingMemoryOutside)
{
    // One broken block: damage fills and spoils it, reason is a part of the message expected, and
    // an angleCount of -1 passes the full number of angles.
    struct Case {
        const char* name;
        StreamKind kind;
        int32_t verts, size;
        std::function<void(StreamBlock&)> damage;
        const char* reason;
        int32_t angleCount = -1;
    };
    // The header vertex and one run vertex: a sound block for a buffer of two, which a case then
    // spoils in one place.
    auto twoVertices = [](StreamBlock& b) { b.runs.push_back(MakeRun({{false, {1, 1, 1}}}, {1, 1, 1})); };
    // Some cases need more than one change. A bit count of 33 doesn't fit in a 5-bit field, so
    // that case widens the field to 6 first. The long run claims 3 vertices where the header
    // vertex leaves room for 2 in a buffer of 3.
    const Case cases[] = {
        {"header width", StreamKind::Positions, 2, 12, [&](StreamBlock& b) { twoVertices(b); b.widthBits[1] = 33; }, "a width above 32"},
        {"range width", StreamKind::Positions, 2, 12, [&](StreamBlock& b) { twoVertices(b); b.rangeBits = 40; }, "a width above 32"},
        {"run bit count", StreamKind::Positions, 2, 12, [&](StreamBlock& b) { twoVertices(b); b.widthBits[0] = 6; b.runs[0].widths[0] = 33; }, "a bit count above 32"},
        {"long run", StreamKind::Weights, 3, 12, [&](StreamBlock& b) { b.runs.push_back(MakeRun({{true, {}}}, {1, 1})); b.runs[0].lengthOverride = 3; }, "a run longer"},
        {"short byte count", StreamKind::Positions, 2, 12, [&](StreamBlock& b) { twoVertices(b); b.byteCountOverride = 1; }, "more vertices than the block's bits can hold"},
        {"byte count past stream", StreamKind::Positions, 2, 12, [&](StreamBlock& b) { twoVertices(b); b.byteCountOverride = 1000; }, "runs past the stream"},
        {"too few vertices", StreamKind::Positions, 4, 12, twoVertices, "the block ends"},
        {"small vertex", StreamKind::Positions, 2, 8, twoVertices, "vertex size is too small"},
        {"small texcoord vertex", StreamKind::TexCoords, 2, 4, [&](StreamBlock& b) { b.runs.push_back(MakeRun({{false, {1, 1}}}, {1, 1})); }, "vertex size is too small"},
        {"few angles", StreamKind::Directions, 3, 12, [&](StreamBlock& b) { b.runs.push_back(MakeRun({{false, {}}, {false, {}}}, {0, 0})); }, "fewer reference angles", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeBuffer(c.verts, c.size);
        StreamBlock block;
        block.kind = c.kind;
        c.damage(block);
        const std::vector<Vector2> angles((size_t)c.verts);
        // Marks the console here so that the single line expected below belongs to this case
        // alone.
        const size_t mark = mCapture.Mark();
        EXPECT_FALSE(Read(block, &angles, c.angleCount));
        // A refusal must not leave the buffer locked, however far the reader got before it gave
        // up.
        EXPECT_FALSE(mBuffer.mbLocked);
        const std::vector<test::ConsoleLine> lines = mCapture.LinesSince(mark);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].channel, "Render");
        EXPECT_NE(lines[0].text.find("box.d3dmesh"), std::string::npos) << lines[0].text;
        EXPECT_NE(lines[0].text.find(c.reason), std::string::npos) << lines[0].text;
    }
    // A truncated header.
    MakeBuffer(2, 12);
    EXPECT_FALSE(ReadBytes(StreamKind::Positions, {8, 1, 1}));
}

// A buffer that has no device buffer yet gets one only when the block's bits can hold its count:
// one run of 255 vertices (runBits 8) holds 256 texture coordinates, which take no bits with zero
// widths, while weights take at least their S bit each.
TEST_F(VertexStreamTest, ABufferIsMadeOnlyForACountItsBlockCanHold)
{
    struct Case {
        StreamKind kind;
        int32_t count;
        bool read;
    };
    // The limit is the header vertex plus the 255 of the run, 256 in all. Each kind is tried with
    // a count that fits and with one above the limit.
    const Case cases[] = {
        {StreamKind::TexCoords, 256, true},
        {StreamKind::TexCoords, 257, false},
        {StreamKind::Weights, 256, true},
        {StreamKind::Weights, 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Drops the device buffer and sets the fields by hand, so that making a buffer is left to
        // the reader. The count has to be set before the compressed flag, which stays clear
        // without vertices.
        mBuffer.ReleaseD3DBuffer();
        mBuffer.mNumVerts = c.count;
        mBuffer.mVertSize = 12;
        mBuffer.SetCompressed(true);
        StreamBlock block;
        block.kind = c.kind;
        block.runBits = 8;
        block.first[0] = 0.25f;
        block.runs.push_back(MakeRun(std::vector<VertexCodes>(255, VertexCodes{true, {}}), {0, 0}));
        const size_t mark = mCapture.Mark();
        EXPECT_EQ(Read(block), c.read);
        if (c.read) {
            ASSERT_NE(mBuffer.mpD3DBuffer, nullptr);
            // Looks at the last vertex, because it is right only if the run was followed to its
            // end.
            EXPECT_EQ(Vertex(c.count - 1, 2), (std::vector<float>{0.25f, 0.0f}));
        } else {
            EXPECT_EQ(mBuffer.mpD3DBuffer, nullptr);
            const std::vector<test::ConsoleLine> lines = mCapture.LinesSince(mark);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].text.find("more vertices than the block's bits can hold"), std::string::npos)
                << lines[0].text;
        }
    }
}

TEST_F(VertexStreamTest, UncompressedStreamsAndWritingCompressedOnes)
{
    Meta::InstallIntrinsics();
    mBuffer.Create(2, 16, 0);
    ASSERT_TRUE(mBuffer.Lock());
    // Two vertices of four floats; the 9s lie past the position and must not turn up in the
    // arrays.
    const float v[8] = {1, 2, 3, 9, 4, 5, 6, 9};
    std::memcpy(mBuffer.mpLockedData, v, 32);
    mBuffer.Unlock();
    DCArray<Vector3> positions;
    DCArray<Vector2> uvs;
    bool written = false, texWritten = false;
    const std::vector<uint8_t> file = test::WriteStream([&](MetaStream& s) {
        written = mBuffer.SerializePositions(&s, String("m"), &positions);
        texWritten = mBuffer.SerializeTexCoords(&s, String("m"), 0, &uvs);
    });
    EXPECT_TRUE(written);
    EXPECT_TRUE(texWritten);
    ASSERT_EQ(positions.GetSize(), 2);
    EXPECT_EQ(positions[1], Vector3(4, 5, 6));
    ASSERT_EQ(uvs.GetSize(), 2);
    // The texture coordinates are read from the start of each vertex, so the second one is (4, 5).
    EXPECT_EQ(uvs[1].y, 5.0f);
    EXPECT_EQ(test::StreamBody(test::WriteStream([&](MetaStream& s) { mBuffer.SerializeData(&s); }, false)).size(), 32u);

    mBuffer.SetCompressed(true);
    uint32_t before = 0, after = 0;
    test::WriteStream([&](MetaStream& s) {
        before = s.GetLogicalPosition();
        // Writing a compressed buffer is refused before a byte goes out and before the array is
        // touched: the stream position stays and the array keeps its two entries.
        EXPECT_FALSE(mBuffer.SerializePositions(&s, String("m"), &positions));
        after = s.GetLogicalPosition();
    });
    EXPECT_EQ(before, after);
    EXPECT_EQ(positions.GetSize(), 2);

    K5VertexBuffer none;
    none.SetCompressed(true);  // no vertices: the flag stays clear
    EXPECT_FALSE(none.IsCompressed());
}

TEST(VertexCodings, ExactEndsQuantizeUpFixedNormalsAndWeights)
{
    for (uint32_t bits : {1u, 7u, 8u, 16u, 31u, 32u}) {
        SCOPED_TRACE(bits);
        // Shifting a 32-bit value by 32 is undefined, so the full mask is written out for that
        // width.
        const uint32_t m = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        // The ends are compared for equality, not nearness: computing the upper one as -0.3 + 7.4
        // in floats could miss 7.1 by a rounding step.
        EXPECT_EQ(DequantizeExact(0, bits, -0.3f, 7.1f), -0.3f);
        EXPECT_EQ(DequantizeExact(m, bits, -0.3f, 7.1f), 7.1f);
        for (float value : {-0.3f, 0.0f, 0.1f, 3.3333f, 7.0999f}) {
            const uint32_t code = QuantizeUp(value, bits, -0.3f, 7.1f);
            // The code is rounded up, so a decoded value never falls below the one that went in.
            EXPECT_GE(DequantizeExact(code, bits, -0.3f, 7.1f), value);
            // Where neighbouring codes decode to different floats, the one below falls short.
            if (code > 0 && bits <= 16) {
                // Stops at 16 bits because a float has 24 significant bits: at 31 or 32 bits many
                // neighbouring codes decode to the same float, and the code below would not fall
                // short.
                EXPECT_LT(-0.3f + (7.1f + 0.3f) * (float)(code - 1) / (float)m, value);
            }
        }
    }
    EXPECT_EQ(DequantizeExact(5, 0, 1, 2), 2.0f);  // R = 0: code 0 is the maximum
    // Equal bounds: the climb starts at 0 and stops at the first code not below the value (every
    // code decodes to the bound), so a value above the bound takes the largest code.
    const struct {
        float value;
        uint32_t bits, code;
    } equal[] = {{5, 8, 255}, {2, 8, 0}, {1, 8, 0}, {2.5f, 32, 0xFFFFFFFFu}, {-1, 32, 0}, {2.0000002f, 1, 1}};
    // The last entry is the float just above 2, so even the smallest excess over the bound takes
    // the largest code, which is 1 for a single bit.
    for (const auto& e : equal)
        EXPECT_EQ(QuantizeUp(e.value, e.bits, 2, 2), e.code) << e.value << " " << e.bits;

    struct Fixed {
        float value;
        int bits;
        uint16_t code;
    };
    // The value is scaled by 2^bits and cut, not rounded: 1.5 * 1024 = 1536, -0.25 * 1024 = -256 =
    // 0xFF00, and 0.0009 * 1024 = 0.92 becomes 0. Of the widths tried, 10 and 11 are scaled, while
    // 8 and 12 give 0.
    for (const Fixed& f : {Fixed{1.5f, 10, 1536}, Fixed{1.5f, 11, 3072}, Fixed{-0.25f, 10, 0xFF00},
                           Fixed{0.0009f, 10, 0}, Fixed{1.5f, 12, 0}, Fixed{1.5f, 8, 0}})
        EXPECT_EQ(ToFixed16(f.value, f.bits), f.code) << f.value << " " << f.bits;

    // x sits in the low seven bits, y in the next seven, and bit 14 (0x4000) turns z negative. 63
    // is next to the middle of 0 to 127, so x and y are close to 0 and z is close to 1.
    const Vector3 flat = UnpackNormal15(63 | (63 << 7));
    EXPECT_NEAR(flat.z, 1.0f, 0.02f);
    EXPECT_GT(flat.z, 0.0f);
    EXPECT_LT(UnpackNormal15(63 | (63 << 7) | 0x4000).z, 0.0f);
    EXPECT_EQ(UnpackNormal15(127).x, 1.0f);
    EXPECT_EQ(UnpackNormal15(127).z, 0.0f);  // 1 - x^2 below 0 is taken as 0

    EXPECT_EQ(PackWeights16(Vector3(0, 0, 0)), 255u);  // (1, 0)
    EXPECT_EQ(PackWeights16(Vector3(-1, -2, 0)), 255u);
    // Each stored weight is a byte cut down, not rounded: 0.5 * 255 = 127.5 gives 127 and 0.25 *
    // 255 = 63.75 gives 63. The third weight isn't stored.
    EXPECT_EQ(PackWeights16(Vector3(0.5f, 0.25f, 0.25f)), (uint16_t)(127 | (63 << 8)));
    const Vector3 w = UnpackWeights16(255 | (0 << 8));
    EXPECT_EQ(w, Vector3(1, 0, 0));
    // 0.2 packs to 51. The expected value repeats the two subtractions in float, since 0.6f itself
    // could differ in the last bit.
    EXPECT_EQ(UnpackWeights16(PackWeights16(Vector3(0.2f, 0.2f, 0.6f))).z, 1.0f - 51.0f / 255.0f - 51.0f / 255.0f);
}

TEST_F(VertexStreamTest, DataSizesByType)
{
    mBuffer.Create(10, 32, 0);
    EXPECT_EQ(mBuffer.GetDataSize(), 320);
    mBuffer.SetCompressed(true);
    // For 10 vertices types 2 and 4 come to 2 bytes each and type 3 to 4, while types 0 and 5 keep
    // the full 32. Type 1 would need 6144 + 10 * 4 bytes, so the plain size is taken.
    const int64_t expected[] = {320, 320, 20, 40, 20, 320};  // types 0-5; type 1 min(6184, 320)
    for (int type = 0; type < 6; ++type) {
        mBuffer.mType = type;
        EXPECT_EQ(mBuffer.GetDataSize(), expected[type]) << type;
    }
    mBuffer.Create(1000, 32, 1);
    mBuffer.SetCompressed(true);
    // 6144 + 1000 * 4 = 10144 is below the plain 32000, so here the compressed size counts.
    EXPECT_EQ(mBuffer.GetDataSize(), 10144);
    EXPECT_EQ(CompressedPositionsSize(1000), 10144);
}

TEST_F(VertexStreamTest, OctreeCompressesWithinEachBoxStep)
{
    MakeBuffer(300, 12);
    std::vector<Vector3> points;
    ASSERT_TRUE(mBuffer.Lock());
    for (int i = 0; i < 300; ++i) {
        // The moduli 17, 23 and 29 share no factor, so no two of the 300 points are equal and the
        // octree gets more than 256 leaves to reduce.
        const Vector3 p((float)(i % 17) * 0.37f, (float)((i * 7) % 23) * 0.11f, (float)((i * 13) % 29) * 0.53f);
        points.push_back(p);
        std::memcpy(static_cast<uint8_t*>(mBuffer.mpLockedData) + i * 12, &p, 12);
    }
    mBuffer.Unlock();
    int64_t size = 0;
    // The returned block belongs to the caller, who has to give it back through EngineHeap::Free.
    void* block = mBuffer.CompressPositions(&size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, CompressedPositionsSize(300));
    const uint8_t* b = static_cast<const uint8_t*>(block);
    uint32_t largestBox = 0;
    for (int i = 0; i < 300; ++i) {
        uint32_t code;
        // The block starts with 256 boxes of 24 bytes, each three minimum and three maximum
        // floats, which makes 6144 bytes. One 4-byte code per vertex follows, with the box index
        // in its top byte.
        std::memcpy(&code, b + 6144 + i * 4, 4);
        const uint32_t box = code >> 24;
        largestBox = std::max(largestBox, box);
        float bounds[6];
        std::memcpy(bounds, b + box * 24, 24);
        // This reads the buffer as CompressPositions left it, which is why the original positions
        // were kept in points.
        const std::vector<float> decoded = Vertex(i);
        const float p[3] = {points[i].x, points[i].y, points[i].z};
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(p[a], bounds[a]);
            EXPECT_LE(p[a], bounds[a + 3]);
            // An axis is cut into 255 steps across its box, so an error of up to one step is
            // allowed. The factor and the added 1e-6 absorb float rounding, also for a box that is
            // flat on this axis.
            EXPECT_LE(std::fabs(decoded[a] - p[a]), (bounds[a + 3] - bounds[a]) / 255.0f * 1.0001f + 1e-6f);
        }
    }
    EXPECT_LT(largestBox, 256u);
    EngineHeap::Free(block);

    // The octree itself: at most 256 leaves after the reduction.
    std::vector<OctreePoint> octreePoints;
    for (int i = 0; i < 300; ++i)
        octreePoints.push_back({points[i], i});
    Octree octree;
    octree.Build(octreePoints);
    // Makes sure that Reduce has work to do; with fewer leaves the check after it would prove
    // nothing.
    EXPECT_GT(octree.mLeaves.size(), 256u);
    octree.Reduce(256);
    EXPECT_LE(octree.mLeaves.size(), 256u);
}

TEST_F(VertexStreamTest, OctreeEdgeCasesAndLimits)
{
    // All points equal: one leaf, nothing merged, displacement 0.
    std::vector<OctreePoint> same(50, OctreePoint{Vector3(1.25f, -2, 3), 0});
    Octree octree;
    octree.Build(same);
    EXPECT_EQ(octree.mLeaves.size(), 1u);
    EXPECT_EQ(octree.Reduce(256), 0);
    EXPECT_EQ(LastLine(), "Complete: Maxmimum vertex displacement = 0mm");

    // One vertex is refused; 100 vertices of 12 bytes get the whole block.
    MakeBuffer(1, 12);
    EXPECT_FALSE(mBuffer.CanCompressPositions(5, String("one")));
    int64_t size = -1;
    EXPECT_EQ(mBuffer.CompressPositions(&size), nullptr);
    MakeBuffer(100, 12);
    ASSERT_TRUE(mBuffer.Lock());
    for (int i = 0; i < 100; ++i) {
        const float p[3] = {(float)i, (float)(i % 10), 0.5f};
        std::memcpy(static_cast<uint8_t*>(mBuffer.mpLockedData) + i * 12, p, 12);
    }
    mBuffer.Unlock();
    void* block = mBuffer.CompressPositions(&size);
    ASSERT_NE(block, nullptr);
    // 6144 + 100 * 4 = 6544, although the plain vertices take only 1200 bytes. The compressor
    // doesn't weigh the two; GetDataSize is where the smaller one is chosen.
    EXPECT_EQ(size, 6544);
    EngineHeap::Free(block);

    // A limit of -1 forces the refusal and has a message of its own, without a displacement; the
    // same buffer passes with limits of 0 and 1000.
    EXPECT_FALSE(mBuffer.CanCompressPositions(-1, String("crate")));
    EXPECT_EQ(LastLine(), "Can't compress vertex buffer for mesh:crate forced as UNCOMPRESSED");
    EXPECT_TRUE(mBuffer.CanCompressPositions(0, String("crate")));
    EXPECT_TRUE(mBuffer.CanCompressPositions(1000, String("crate")));
    MakeBuffer(100, 12);
    ASSERT_TRUE(mBuffer.Lock());
    for (int i = 0; i < 100; ++i) {
        // The points spread over 9900 units in x and 2000 in z, so the compressed positions miss
        // the limit of 1.
        const float p[3] = {(float)i * 100.0f, 0.0f, (float)(i % 3) * 1000.0f};
        std::memcpy(static_cast<uint8_t*>(mBuffer.mpLockedData) + i * 12, p, 12);
    }
    mBuffer.Unlock();
    const bool fits = mBuffer.CanCompressPositions(1, String("crate"));
    if (!fits) {
        EXPECT_EQ(LastLine(), "Can't compress vertex buffer for mesh: crate: maxmimum vertex displacement > than max "
                              "error 1mm");
    }
    EXPECT_FALSE(fits);
}

} // namespace

namespace {

// Runs far from the block's end are read without a check per field, the last run field by
// field: the same run must decode to the same bits either way.
TEST_F(VertexStreamTest, RunsAwayFromTheEndDecodeAsTheLastRunDoes)
{
    // The fixed seed makes the blocks the same on each run. The generator relies on unsigned
    // arithmetic wrapping at 2^32.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const uint32_t widths[] = {0, 1, 5, 12, 31};
    for (StreamKind kind : {StreamKind::Positions, StreamKind::Directions, StreamKind::TexCoords, StreamKind::Weights}) {
        SCOPED_TRACE((int)kind);
        StreamBlock block;
        block.kind = kind;
        block.first[0] = 0.25f;
        block.first[1] = -1.5f;
        block.first[2] = 3.0f;
        StreamRun run;
        run.rangeCode = next() & 0xFF;
        for (int axis = 0; axis < 3; ++axis)
            run.widths[axis] = widths[next() % 5];
        for (int v = 0; v < 40; ++v) {
            VertexCodes codes;
            // Texture coordinates carry no repeat bit, and testing the kind first means that no
            // number is drawn for them.
            codes.repeat = kind != StreamKind::TexCoords && (next() % 7) == 0;
            // A code is masked to its width, so 5 bits keep 0 to 31; a width of 0 needs code 0.
            for (int axis = 0; axis < 3; ++axis)
                codes.codes[axis] = run.widths[axis] ? next() & (uint32_t)((1ull << run.widths[axis]) - 1) : 0;
            run.vertices.push_back(codes);
        }
        block.runs.push_back(run);
        const int32_t count = 1 + (int32_t)run.vertices.size();
        const int32_t size = kind == StreamKind::TexCoords ? 8 : 12;
        // 64 angles cover the longer of the two blocks, which has 1 + 40 + 20 = 61 vertices.
        const std::vector<Vector2> angles(64, Vector2(0.3f, 0.7f));

        MakeBuffer(count, size);
        ASSERT_TRUE(Read(block, &angles));
        // Copied out because MakeBuffer below creates the device buffer anew.
        const std::vector<uint8_t> last(mBuffer.mpD3DBuffer->Bytes(), mBuffer.mpD3DBuffer->Bytes() + (size_t)count * size);

        // The same run followed by a run long enough that the first is far from the end.
        block.runs.push_back(MakeRun(std::vector<VertexCodes>(20, VertexCodes{false, {200, 100, 50}}), {8, 8, 8}));
        MakeBuffer(count + 20, size);
        ASSERT_TRUE(Read(block, &angles));
        // Takes only the vertices both blocks share; the 20 of the added run are left out.
        const std::vector<uint8_t> early(mBuffer.mpD3DBuffer->Bytes(), mBuffer.mpD3DBuffer->Bytes() + (size_t)count * size);
        EXPECT_EQ(early, last);
    }
}

} // namespace

namespace {

// Directions reuse the sine and cosine of an angle that repeats; every vector must still be bit
// for bit the spherical formula of its angles, also where only the sign of zero changes, where
// one angle of the pair changes, and for angles far out or not a number. The block is read once
// run by run to its end and once with a long run after it, so both ways of reading a run are seen.
TEST_F(VertexStreamTest, DirectionsAreTheSphericalFormulaBitForBit)
{
    const float nan = std::nanf("");
    // Neighbouring entries differ by the sign of zero, by one angle or not at all, and the last
    // follows a NaN, so a sine or cosine kept too long would show.
    const std::vector<Vector2> expected = {{-0.0f, 1.0f}, {0.0f, 1.0f},  {0.0f, 1.0f},  {0.5f, 2.0f},
                                           {0.5f, -2.0f}, {7.0f, -2.0f}, {7.0f, -2.0f}, {1e6f, 3.0f},
                                           {nan, 3.0f},   {0.5f, 3.0f}};
    // S = 1 where the angles repeat the previous vertex's, else the reference angles; no delta bits.
    const std::vector<bool> repeats = {false, false, true, false, false, false, true, false, false, false};
    std::vector<Vector2> angles = expected;
    angles[0] = Vector2(9.0f, 9.0f);  // the first vertex comes from the header
    angles.resize(64, Vector2(0.25f, 0.75f));

    for (bool tail : {false, true}) {
        SCOPED_TRACE(tail);
        StreamBlock block;
        block.kind = StreamKind::Directions;
        // The first pair goes into the header, so the run below starts at entry 1.
        block.first[0] = expected[0].x;
        block.first[1] = expected[0].y;
        std::vector<VertexCodes> head;
        for (size_t i = 1; i < expected.size(); ++i)
            head.push_back(VertexCodes{repeats[i], {}});
        block.runs.push_back(MakeRun(head, {0, 0}));
        // 10 vertices, or 40 with the tail, which the 64 angles still cover.
        const int32_t count = (int32_t)expected.size() + (tail ? 30 : 0);
        if (tail)
            block.runs.push_back(MakeRun(std::vector<VertexCodes>(30, VertexCodes{false, {200, 100}}), {8, 8}));
        MakeBuffer(count, 12);
        ASSERT_TRUE(Read(block, &angles));
        for (size_t i = 0; i < expected.size(); ++i) {
            const Vector3 n = SphericalToNormal(expected[i].x, expected[i].y);
            const float want[3] = {n.x, n.y, n.z};
            // Compares bytes because == would take -0 and 0 as equal and a NaN as different from
            // itself.
            EXPECT_EQ(std::memcmp(mBuffer.mpD3DBuffer->Bytes() + i * 12, want, 12), 0) << "vertex " << i;
        }
    }
}

} // namespace
