// The generated diffuse environment maps: exact single-precision values, symmetry, the 4-byte
// texel layout whatever the machine offers, and the failures that give no map.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/d3d/D3DMachine.h"
#include "render/device/DiffuseEnvMap.h"
#include "render/device/K5Texture.h"
#include "support/ConsoleCapture.h"
#include "support/HeadlessDevice.h"

namespace {

using namespace os::d3d;

class DiffuseEnvMapTest : public test::ConsoleTest {
protected:
    test::HeadlessDevice mDevice;
};

// The texels of a size x size map as values v[row][column], checking that every texel has three
// equal colour bytes and a zero fourth byte.
std::vector<std::vector<int>> Values(K5Texture& map, int size)
{
    std::vector<std::vector<int>> values(size, std::vector<int>(size));
    int32_t pitch = 0;
    auto* bits = static_cast<const uint8_t*>(map.LockRect(&pitch, 0));
    EXPECT_NE(bits, nullptr);
    if (!bits)
        return values;
    EXPECT_GE(pitch, size * 4);
    for (int i = 0; i < size; ++i) {
        for (int j = 0; j < size; ++j) {
            const uint8_t* texel = bits + i * pitch + j * 4;
            EXPECT_EQ(texel[1], texel[0]);
            EXPECT_EQ(texel[2], texel[0]);
            EXPECT_EQ(texel[3], 0);
            values[i][j] = texel[0];
        }
    }
    map.UnlockRect(0);
    return values;
}

bool OnOrOutsideCircle(int i, int j, int size)
{
    const double u = 2.0 * j / (size - 1) - 1.0, v = 2.0 * i / (size - 1) - 1.0;
    return u * u + v * v >= 1.0;
}

struct EnvCase {
    unsigned char amplitude;
    int rim;     // on and outside the circle, and at the corners
    int centre;  // the four texels nearest the centre, the largest value
};

TEST_F(DiffuseEnvMapTest, ValuesOfBothStaticMaps)
{
    for (const EnvCase& c : {EnvCase{127, 0, 253}, EnvCase{40, 87, 166}}) {
        SCOPED_TRACE((int)c.amplitude);
        std::unique_ptr<K5Texture> map(CreateDiffuseEnvMap(128, c.amplitude));
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->mWidth, 128u);
        EXPECT_EQ(map->mHeight, 128u);
        EXPECT_EQ(map->GetLevelCount(), 1u);
        const auto v = Values(*map, 128);
        int lowest = 255, highest = 0;
        for (int i = 0; i < 128; ++i) {
            for (int j = 0; j < 128; ++j) {
                lowest = std::min(lowest, v[i][j]);
                highest = std::max(highest, v[i][j]);
                if (OnOrOutsideCircle(i, j, 128)) {
                    ASSERT_EQ(v[i][j], c.rim) << i << "," << j;
                }
            }
        }
        EXPECT_EQ(lowest, c.rim);
        EXPECT_EQ(highest, c.centre);  // the centre falls between texels: never 127 + amplitude
        for (int i : {63, 64})
            for (int j : {63, 64})
                EXPECT_EQ(v[i][j], c.centre);
        EXPECT_EQ(v[0][0], c.rim);
        EXPECT_EQ(v[127][127], c.rim);
        // Symmetric under transposition and under mirroring either axis.
        for (int i = 0; i < 128; ++i) {
            for (int j = 0; j < 128; ++j) {
                ASSERT_EQ(v[i][j], v[j][i]) << i << "," << j;
                ASSERT_EQ(v[i][j], v[127 - i][j]) << i << "," << j;
                ASSERT_EQ(v[i][j], v[i][127 - j]) << i << "," << j;
            }
        }
    }
}

TEST_F(DiffuseEnvMapTest, TexelsStayFourBytesWhenThreeByteTexturesAreOffered)
{
    Machine machine = DefaultMachine();
    machine.textureFormats.insert(D3DFMT_R8G8B8);
    SetMachine(machine);
    std::unique_ptr<K5Texture> map(CreateDiffuseEnvMap(32, 127));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->mD3DFormat, D3DFMT_X8R8G8B8);
    const auto v = Values(*map, 32);
    EXPECT_EQ(v[0][31], 0);
    EXPECT_GT(v[15][16], 240);
}

TEST_F(DiffuseEnvMapTest, SmallSizes)
{
    // Below 1: a texture without texels.
    for (int size : {0, -3}) {
        std::unique_ptr<K5Texture> map(CreateDiffuseEnvMap(size, 127));
        ASSERT_NE(map, nullptr);
        EXPECT_FALSE(map->HasD3DTexture());
    }
    // One texel has no extent around the centre: it lies on the rim.
    std::unique_ptr<K5Texture> one(CreateDiffuseEnvMap(1, 40));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(Values(*one, 1)[0][0], 87);
}

TEST_F(DiffuseEnvMapTest, FailedCreationOrLockGivesNullAndALine)
{
    struct {
        Op op;
        const char* line;
    } cases[] = {{Op::CreateTexture, "CreateDiffuseEnvMap: could not create the 128 x 128 texture"},
                 {Op::Lock, "CreateDiffuseEnvMap: could not lock the 128 x 128 texture"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t mark = mCapture.Mark();
        const int liveBefore = GetLiveCounts().Live(ObjectKind::Texture);
        InjectFailure(c.op, 1, E_OUTOFMEMORY);
        EXPECT_EQ(CreateDiffuseEnvMap(128, 127), nullptr);
        auto lines = mCapture.LinesSince(mark);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().text, c.line);
        EXPECT_EQ(lines.back().channel, "Render");
        EXPECT_EQ(lines.back().level, 1);
        EXPECT_EQ(GetLiveCounts().Live(ObjectKind::Texture), liveBefore);
    }
}

} // namespace
