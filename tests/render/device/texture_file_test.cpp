// The .d3dtx stored form: round trips with every member, nested textures and data blocks, the
// enciphered prefix, the stored size limit, rebuilt mips, arrays of textures, and hostile files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <limits>
#include <vector>

#include "core/container/DCArray.h"
#include "core/memory/EngineHeap.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaIntrinsics.h"
#include "platform/d3d/D3DFormats.h"
#include "platform/d3d/D3DResources.h"
#include "platform/d3dx/D3DXTexture.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderSettings.h"
#include "render/device/TextureFileWriter.h"
#include "support/ConsoleCapture.h"
#include "support/HeadlessDevice.h"
#include "support/MetaStreamHarness.h"
#include "support/TempFileSystem.h"

namespace {

using namespace os::d3d;

// Writes K5Texture objects through the meta serialiser into bytes, reads them into fresh textures
// and compares members, texels and console lines. Write() and Read() are the two halves of a round
// trip in memory; the tests about file names use a temporary file system instead, because the
// error line must name the file being read. MakeImage(), Block() and Chain() build the input, and
// LevelBytes() and AllLevels() turn locked levels into plain vectors that can be compared. The
// headless device has to exist for any of this, as the texels live in device textures, and the
// intrinsic types are installed before each test.
class TextureFileTest : public test::ConsoleTest {
protected:
    void SetUp() override { Meta::InstallIntrinsics(); }
    test::HeadlessDevice mDevice;
};

// Returns the bytes even when the operation fails, and reports the outcome only through `ok`. The
// tests with spoiled textures rely on that: they write a bad member on purpose and expect the
// reader to refuse it.
std::vector<uint8_t> Write(K5Texture& t, bool* ok = nullptr)
{
    MetaOpResult result = eMetaOp_Fail;
    std::vector<uint8_t> file =
        test::WriteStream([&](MetaStream& s) { result = test::RunOp(t, eMetaOpSerialize, &s); }, false);
    if (ok)
        *ok = result == eMetaOp_Succeed;
    return file;
}

// Reads the file into the texture; false when the stream or the operation failed.
bool Read(const std::vector<uint8_t>& file, K5Texture& t)
{
    MetaStream s;
    if (!test::OpenForRead(s, file))
        return false;
    // Both checks are needed: the operation reports its own result, while the stream remembers a
    // read that went past its end or otherwise failed.
    return test::RunOp(t, eMetaOpSerialize, &s) == eMetaOp_Succeed && !s.Failed();
}

// Drops the padding at the end of each row, since the pitch may exceed width x bytesPerTexel and
// its spare bytes would spoil a comparison. It steps row by texel row, so it suits uncompressed
// formats only; AllLevels() handles the block-compressed ones. A level that cannot be locked gives
// an empty vector.
std::vector<uint8_t> LevelBytes(K5Texture& t, uint32_t bytesPerTexel, uint32_t level = 0)
{
    uint32_t w = 0, h = 0;
    t.GetLevelSize(level, &w, &h);
    int32_t pitch = 0;
    const auto* bits = static_cast<const uint8_t*>(t.LockRect(&pitch, level));
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; bits && y < h; ++y)
        bytes.insert(bytes.end(), bits + (size_t)y * pitch, bits + (size_t)y * pitch + (size_t)w * bytesPerTexel);
    t.UnlockRect(level);
    return bytes;
}

// A w x h A8R8G8B8 texture of one level whose texels are (x, y, seed, 255 - x).
void MakeImage(K5Texture& t, uint32_t w, uint32_t h, uint8_t seed)
{
    // ASSERT_TRUE leaves only this helper, not the test that called it, so after a failure the
    // caller carries on with a texture that has no image.
    ASSERT_TRUE(t.CreateWithFormat(w, h, D3DFMT_A8R8G8B8));
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(t.LockRect(&pitch, 0));
    ASSERT_NE(bits, nullptr);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = bits + (size_t)y * pitch + x * 4;
            // Position goes into the first two bytes and the seed into the third, so a swapped
            // row, a shifted column or a mixed-up nested texture each changes the bytes. With seed
            // 77, texel (3, 2) is 3, 2, 77, 252.
            p[0] = (uint8_t)x, p[1] = (uint8_t)y, p[2] = seed, p[3] = (uint8_t)(255 - x);
        }
    t.UnlockRect(0);
}

// A null texture or a failed query gives D3DFMT_UNKNOWN, so a comparison with a real format fails
// without a crash.
D3DFORMAT LevelFormatOf(IDirect3DTexture9* texture)
{
    D3DSURFACE_DESC desc;
    return texture && SUCCEEDED(texture->GetLevelDesc(0, &desc)) ? desc.Format : D3DFMT_UNKNOWN;
}

// Gives `size` bytes counting up from `first`, so Block(5, 10) is 10, 11, 12, 13, 14. The memory
// comes from the engine's heap because it is handed to a texture member; the tests do not free it
// themselves.
uint8_t* Block(int32_t size, uint8_t first)
{
    auto* bytes = static_cast<uint8_t*>(EngineHeap::Alloc((size_t)size));
    for (int32_t i = 0; i < size; ++i)
        bytes[i] = (uint8_t)(first + i);
    return bytes;
}

TEST_F(TextureFileTest, EveryMemberTexelBlockAndNestedTextureRoundTrips)
{
    K5Texture t;
    MakeImage(t, 8, 4, 77);
    t.mName = "stone.d3dtx";
    t.mImportName = "stone.tga";
    t.mbIsMipMapped = false;
    t.mbIsWrapU = t.mbIsWrapV = t.mbIsFiltered = false;
    t.mbEmbedMipMaps = true;
    t.mWiiForceWidth = 64;
    t.mWiiForceHeight = 32;
    t.mbWiiForceUncompressed = true;
    t.mType = 4;
    // Bit 0x40 is left out. The sum is 0x3F + 0x80 + 0x100 = 0x1BF, the value expected back below.
    // Elsewhere in these tests bit 0x1 goes with the image, 0x4 with the JPEG block and 0x8 with
    // the bump map.
    t.mTextureDataFormats = Flags(0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x80 | 0x100);
    t.mTplTexutreDataSize = 5;
    t.mpTplTextureData = Block(5, 10);
    t.mTplAlphaDataSize = 3;
    t.mpTplAlphaData = Block(3, 50);
    t.mJPEGTextureDataSize = 7;
    t.mpJPEGTextureData = Block(7, 90);
    t.mAlphaMode = 2;
    t.mWiiTextureFormat = 2;
    t.mbAlphaHDR = true;
    t.mbEncrypted = true;
    // This value is also the key that picks which entry of mDetailMaps is written, so it must
    // equal a key of the map, here 0.5.
    t.mDetailMapBrightness = 0.5f;
    t.mNormalMapFmt = 2;
    t.mpBumpMap = new K5Texture;
    MakeImage(*t.mpBumpMap, 4, 4, 1);
    t.mpNormalMap = new K5Texture;
    MakeImage(*t.mpNormalMap, 4, 2, 2);
    t.mpNormalMap->mpBumpMap = new K5Texture;  // nested twice, as deep as the engine writes
    MakeImage(*t.mpNormalMap->mpBumpMap, 2, 2, 3);
    // Each texture has its own flags, and the parent's do not stand in for them: the bit for a
    // bump map is set here on the texture that holds one.
    t.mpNormalMap->mTextureDataFormats.Set(0x8);
    K5Texture* detail = new K5Texture;
    MakeImage(*detail, 4, 4, 4);
    t.mDetailMaps[0.5f] = detail;
    t.mDetailMaps[0.25f] = new K5Texture;  // only the map under the stored brightness is written

    bool ok = false;
    const std::vector<uint8_t> file = Write(t, &ok);
    ASSERT_TRUE(ok);
    K5Texture back;
    ASSERT_TRUE(Read(file, back));
    EXPECT_EQ(back.mName, "stone.d3dtx");
    EXPECT_EQ(back.mImportName, "stone.tga");
    EXPECT_TRUE(back.mbHasTextureData);
    EXPECT_FALSE(back.mbIsMipMapped || back.mbIsWrapU || back.mbIsWrapV || back.mbIsFiltered);
    EXPECT_TRUE(back.mbEmbedMipMaps);
    EXPECT_EQ(back.mNumMipLevels, 1u);
    EXPECT_EQ(back.mD3DFormat, (int32_t)D3DFMT_A8R8G8B8);
    EXPECT_EQ(back.mWidth, 8u);
    EXPECT_EQ(back.mHeight, 4u);
    EXPECT_EQ(back.mWiiForceWidth, 64u);
    EXPECT_EQ(back.mWiiForceHeight, 32u);
    EXPECT_TRUE(back.mbWiiForceUncompressed);
    EXPECT_EQ(back.mType, 4);
    EXPECT_EQ(back.mTextureDataFormats.mFlags, 0x1BFu);
    EXPECT_EQ(back.mAlphaMode, 2);
    EXPECT_EQ(back.mWiiTextureFormat, 2);
    EXPECT_TRUE(back.mbAlphaHDR);
    EXPECT_TRUE(back.mbEncrypted);
    EXPECT_EQ(back.mDetailMapBrightness, 0.5f);
    EXPECT_EQ(back.mNormalMapFmt, 2u);
    EXPECT_EQ(LevelBytes(back, 4), LevelBytes(t, 4));
    ASSERT_EQ(back.mTplTexutreDataSize, 5);
    EXPECT_EQ(std::vector<uint8_t>(back.mpTplTextureData, back.mpTplTextureData + 5),
              std::vector<uint8_t>(t.mpTplTextureData, t.mpTplTextureData + 5));
    ASSERT_EQ(back.mTplAlphaDataSize, 3);
    // Checking the last byte proves the whole length arrived: Block(3, 50) ends in 52, and
    // Block(7, 90) below ends in 96.
    EXPECT_EQ(back.mpTplAlphaData[2], 52);
    ASSERT_EQ(back.mJPEGTextureDataSize, 7);
    EXPECT_EQ(back.mpJPEGTextureData[6], 96);

    ASSERT_NE(back.mpBumpMap, nullptr);
    // The test never sets a type on the nested textures; 2 for a bump map and 3 for a normal map
    // are given to them on the way through the file.
    EXPECT_EQ(back.mpBumpMap->mType, 2);
    EXPECT_TRUE(back.mpBumpMap->mbEmbedMipMaps);  // stored as its parent
    EXPECT_EQ(LevelBytes(*back.mpBumpMap, 4), LevelBytes(*t.mpBumpMap, 4));
    ASSERT_NE(back.mpNormalMap, nullptr);
    EXPECT_EQ(back.mpNormalMap->mType, 3);
    EXPECT_EQ(LevelBytes(*back.mpNormalMap, 4), LevelBytes(*t.mpNormalMap, 4));
    ASSERT_NE(back.mpNormalMap->mpBumpMap, nullptr);
    EXPECT_EQ(LevelBytes(*back.mpNormalMap->mpBumpMap, 4), LevelBytes(*t.mpNormalMap->mpBumpMap, 4));
    // Two detail maps went in and one came out: the entry under 0.25 does not match the stored
    // brightness.
    ASSERT_EQ(back.mDetailMaps.size(), 1u);
    K5Texture** stored = back.mDetailMaps.Find(0.5f);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(LevelBytes(**stored, 4), LevelBytes(*detail, 4));
}

TEST_F(TextureFileTest, BitZeroClearStoresNoImage)
{
    K5Texture t;
    MakeImage(t, 4, 4, 0);
    // The texture still has its device image and says so; clearing the bit alone must be enough to
    // keep the image out.
    t.mTextureDataFormats.Clear(0x1);
    ASSERT_TRUE(t.mbHasTextureData);
    const std::vector<uint8_t> file = Write(t);
    const std::vector<uint8_t> body = test::StreamBody(file);
    // The image is stored as a 32-bit byte count followed by its bytes, at the end of the body
    // here. Four zero bytes are thus a count of 0 with nothing after it.
    EXPECT_EQ(std::vector<uint8_t>(body.end() - 4, body.end()), std::vector<uint8_t>(4, 0));
    K5Texture back;
    ASSERT_TRUE(Read(file, back));
    EXPECT_FALSE(back.HasD3DTexture());
    EXPECT_FALSE(back.mbHasTextureData);
}

TEST_F(TextureFileTest, EncipheredPrefixes)
{
    // The prefix covers whole 8-byte blocks, at most 2048 bytes.
    for (const auto& [count, changed] : std::vector<std::pair<uint32_t, uint32_t>>{{2049, 2048}, {13, 8}, {7, 0},
                                                                                    {4096, 2048}}) {
        std::vector<uint8_t> bytes(count);
        for (uint32_t i = 0; i < count; ++i)
            bytes[i] = (uint8_t)(i * 31 + 5);
        const std::vector<uint8_t> plain = bytes;
        // The return value is the number of bytes altered. A count of 13 holds one whole block, so
        // 8 bytes change and the last 5 stay as they were; 7 holds none; 4096 stops at the limit
        // of 2048.
        EXPECT_EQ(K5Texture::CipherImagePrefix(bytes.data(), count, true), changed) << count;
        for (uint32_t at = 0; at < count; at += 8)
            EXPECT_EQ(std::memcmp(&bytes[at], &plain[at], std::min(8u, count - at)) != 0, at < changed)
                << count << " at " << at;
        // Deciphering must be given the same count as enciphering, since the count decides how
        // many blocks are touched.
        K5Texture::CipherImagePrefix(bytes.data(), count, false);
        EXPECT_EQ(bytes, plain) << count;
    }

    // A real block of 2049 bytes: the 128-byte header and 1921 one-byte texels.
    K5Texture t;
    ASSERT_TRUE(t.CreateWithFormat(17, 113, D3DFMT_L8));
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(t.LockRect(&pitch, 0));
    ASSERT_NE(bits, nullptr);
    for (int y = 0; y < 113; ++y)
        for (int x = 0; x < 17; ++x)
            bits[y * pitch + x] = (uint8_t)(x * 13 + y);
    t.UnlockRect(0);
    t.mbEmbedMipMaps = true;
    // The texture is written twice with only mbEncrypted changed in between, so any difference
    // between the two bodies comes from the flag itself or from the cipher.
    const std::vector<uint8_t> plain = test::StreamBody(Write(t));
    t.mbEncrypted = true;
    const std::vector<uint8_t> file = Write(t);
    const std::vector<uint8_t> enciphered = test::StreamBody(file);
    ASSERT_EQ(plain.size(), enciphered.size());
    ASSERT_GT(plain.size(), 2049u + 4);
    // With no further data behind it, the image block is the tail of the body, and its start is
    // found by counting back from the end.
    const size_t block = plain.size() - 2049;
    // The low two bytes of the little-endian count are enough for this size: 2049 is 0x0801,
    // stored as 01 08, and 1 | (8 << 8) gives 2049.
    EXPECT_EQ(plain[block - 4] | (plain[block - 3] << 8), 2049);
    size_t memberDifferences = 0;
    for (size_t i = 0; i < block; ++i)
        memberDifferences += plain[i] != enciphered[i];
    EXPECT_EQ(memberDifferences, 1u);  // mbEncrypted
    for (size_t at = 0; at < 2048; at += 8)
        EXPECT_NE(std::memcmp(&plain[block + at], &enciphered[block + at], 8), 0) << at;
    // Byte 2048 of the block, the last one, lies just past the enciphered prefix and must be the
    // same in both.
    EXPECT_EQ(plain.back(), enciphered.back());
    K5Texture back;
    ASSERT_TRUE(Read(file, back));
    EXPECT_EQ(LevelBytes(back, 1), LevelBytes(t, 1));
}

TEST_F(TextureFileTest, WideImageIsStoredAtMostFourThousandWide)
{
    K5Texture t;
    ASSERT_TRUE(t.CreateWithFormat(5000, 4, D3DFMT_A8R8G8B8));
    t.mbIsMipMapped = false;
    const std::vector<uint8_t> file = Write(t);
    // The mark is set after writing, so only lines printed by the read are searched for the
    // warning.
    const size_t mark = mCapture.Mark();
    K5Texture back;
    ASSERT_TRUE(Read(file, back));
    EXPECT_EQ(back.mWidth, 4096u);
    // Width alone is cut to the limit. The height stays at 4 and is not scaled down in proportion,
    // while mFileWidth keeps the original 5000.
    EXPECT_EQ(back.mHeight, 4u);
    EXPECT_EQ(back.mFileWidth, 5000u);
    EXPECT_TRUE(back.SurfaceSizeDiffers());
    bool warned = false;
    for (const test::ConsoleLine& line : mCapture.LinesSince(mark))
        warned = warned || (line.text == "WARNING - Texture image size does not match actual image size in file" &&
                            line.channel == "Render" && line.level == 2);
    EXPECT_TRUE(warned);
}

// The largest image stored without its chain (4096 x 4096 A8R8G8B8: a 64 MiB block and its
// header) reads back from the engine's own file; the same file cut short is refused with a line
// that names the file read and says it is short.
TEST_F(TextureFileTest, LargestImageWithoutMipsReadsBackAndAShortFileSaysSo)
{
    test::TempFileSystem files;
    constexpr uint32_t kSide = K5Texture::kMaxStoredSide;
    // A value in each corner: (right?, bottom?, value).
    const uint8_t marks[][3] = {{0, 0, 11}, {1, 0, 22}, {0, 1, 33}, {1, 1, 44}};
    {
        // The inner scope frees this texture, with its 64 MiB of texels, before the file is read
        // into another of the same size.
        K5Texture big;
        ASSERT_TRUE(big.CreateWithFormat(kSide, kSide, D3DFMT_A8R8G8B8));
        // The texture's name differs from the name of its file, so the error line checked at the
        // end can be seen to report both.
        big.mName = "cliff";
        big.mbIsMipMapped = false;
        int32_t pitch = 0;
        auto* bits = static_cast<uint8_t*>(big.LockRect(&pitch, 0));
        ASSERT_NE(bits, nullptr);
        // Marking all four corners shows a lost row, a wrong pitch or a cut end without comparing
        // 64 MiB. The mark (1, 0, 22) goes to row 0 at byte 4095 x 4 = 16380.
        for (const auto& m : marks)
            std::memset(bits + (size_t)(m[1] ? kSide - 1 : 0) * pitch + (size_t)(m[0] ? kSide - 1 : 0) * 4, m[2], 4);
        big.UnlockRect(0);
        ASSERT_TRUE(WriteTextureFile(big, files.EnginePath("cliff.d3dtx")));
    }
    const uintmax_t size = std::filesystem::file_size(files.HostPath("cliff.d3dtx"));
    // The texels take 4096 x 4096 x 4 = 67108864 bytes and the DDS header 128; the file must be
    // larger still, because the texture's members are stored too.
    ASSERT_GT(size, (uintmax_t)kSide * kSide * 4 + 128);
    {
        MetaStream s;
        ASSERT_TRUE(s.Open(String("cliff.d3dtx"), eMetaStream_Read));
        K5Texture back;
        ASSERT_EQ(test::RunOp(back, eMetaOpSerialize, &s), eMetaOp_Succeed);
        EXPECT_FALSE(s.Failed());
        EXPECT_EQ(back.mWidth, kSide);
        EXPECT_EQ(back.mHeight, kSide);
        EXPECT_EQ(back.GetLevelCount(), 1u);
        int32_t pitch = 0;
        const auto* bits = static_cast<const uint8_t*>(back.LockRect(&pitch, 0));
        ASSERT_NE(bits, nullptr);
        for (const auto& m : marks)
            EXPECT_EQ(bits[(size_t)(m[1] ? kSide - 1 : 0) * pitch + (size_t)(m[0] ? kSide - 1 : 0) * 4], m[2]);
        back.UnlockRect(0);
    }

    std::filesystem::copy_file(files.HostPath("cliff.d3dtx"), files.HostPath("short.d3dtx"));
    // Cutting from the end leaves the members and the image count whole, so the reader already
    // knows the name "cliff" when it finds too few bytes for the image.
    std::filesystem::resize_file(files.HostPath("short.d3dtx"), size - 1000);
    MetaStream s;
    ASSERT_TRUE(s.Open(String("short.d3dtx"), eMetaStream_Read));
    K5Texture back;
    EXPECT_EQ(test::RunOp(back, eMetaOpSerialize, &s), eMetaOp_Fail);
    EXPECT_FALSE(back.HasD3DTexture());
    const std::string line = mCapture.LastLine();
    EXPECT_NE(line.find("Texture file \"short.d3dtx\", texture \"cliff\": "), std::string::npos) << line;
    EXPECT_NE(line.find("the file is short"), std::string::npos) << line;
}

TEST_F(TextureFileTest, MipsAreRebuiltWhenNotStored)
{
    K5Texture t;
    ASSERT_TRUE(t.CreateWithFormat(8, 8, D3DFMT_A8R8G8B8));
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(t.LockRect(&pitch, 0));
    ASSERT_NE(bits, nullptr);
    // Each 2 x 2 block holds 0, 2, 4 and 6: its box mean is 3.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            std::memset(bits + y * pitch + x * 4, (x % 2) * 2 + (y % 2) * 4, 4);
    t.UnlockRect(0);
    // The flag, not the number of levels in the source, asks for the chain: the source has a
    // single level, yet the reader builds 8, 4, 2 and 1.
    t.mbIsMipMapped = true;
    K5Texture back;
    ASSERT_TRUE(Read(Write(t), back));
    EXPECT_EQ(back.GetLevelCount(), 4u);
    EXPECT_EQ(back.mNumMipLevels, 4u);
    EXPECT_TRUE(back.mbIsMipMapped);
    // Level 1 is 4 x 4 texels of 4 bytes, and each of the 64 bytes is (0 + 2 + 4 + 6) / 4 = 3.
    EXPECT_EQ(LevelBytes(back, 4, 1), std::vector<uint8_t>(4 * 4 * 4, 3));
    EXPECT_EQ(LevelBytes(back, 4, 0), LevelBytes(t, 4, 0));
}

// Every byte of every level of a device texture, rows packed.
std::vector<std::vector<uint8_t>> AllLevels(IDirect3DTexture9* texture)
{
    std::vector<std::vector<uint8_t>> levels;
    for (uint32_t i = 0; texture && i < texture->GetLevelCount(); ++i) {
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT locked;
        // A level that cannot be described or locked ends the list early, so the result then
        // differs in length from a complete one.
        if (FAILED(texture->GetLevelDesc(i, &desc)) || FAILED(texture->LockRect(i, &locked, nullptr, 0)))
            break;
        const auto* bits = static_cast<const uint8_t*>(locked.pBits);
        // Sizing the copy by format rather than by texel makes this work for compressed levels: a
        // 64 x 32 DXT1 level is 16 x 8 blocks of 8 bytes, 1024 in all. It takes the level as one
        // run and so relies on rows that lie without padding.
        levels.emplace_back(bits, bits + ImageBytes(desc.Format, desc.Width, desc.Height));
        texture->UnlockRect(i);
    }
    return levels;
}

// A texture read from its file holds what the image library makes of the stored DDS bytes from
// memory: the levels the file holds at their bytes, the others filtered; one level when not
// mip-mapped; the stored format's conversion when it differs from the file's; level 0 and a
// rebuilt chain when the mips are not stored. The cases put the image's first levels inside
// the block's first 2048 bytes and across their end, enciphered or not.
TEST_F(TextureFileTest, ImageBlocksReadAsTheLibraryMakesThem)
{
    // One row is one way of storing an image. A `levels` of 0 asks CreateTexture() for the full
    // chain, and `stored` replaces the format the texture announces while its device image keeps
    // `format`.
    struct Case {
        const char* what;
        D3DFORMAT format;
        uint32_t width, height, levels;
        bool mipMapped, embedded, encrypted;
        D3DFORMAT stored;  // UNKNOWN: the image's own
    };
    // Sizes are counted with the 128-byte header. The 16 x 8 DXT5 chain is 336 bytes and lies
    // wholly in the first 2048; the 64 x 64 DXT1 image has a level 0 of 2048 bytes by itself, so
    // the prefix ends inside it.
    const Case cases[] = {
        {"DXT1 chain", D3DFMT_DXT1, 64, 32, 0, true, true, false, D3DFMT_UNKNOWN},
        {"DXT1 chain enciphered", D3DFMT_DXT1, 64, 64, 0, true, true, true, D3DFMT_UNKNOWN},
        {"DXT5 chain inside the head", D3DFMT_DXT5, 16, 8, 0, true, true, true, D3DFMT_UNKNOWN},
        {"odd sides", D3DFMT_DXT5, 37, 5, 0, true, true, false, D3DFMT_UNKNOWN},
        {"three levels of a chain", D3DFMT_DXT1, 32, 32, 3, true, true, false, D3DFMT_UNKNOWN},
        {"A8R8G8B8 chain", D3DFMT_A8R8G8B8, 40, 24, 0, true, true, true, D3DFMT_UNKNOWN},
        {"a chain read as one level", D3DFMT_DXT1, 64, 64, 0, false, true, false, D3DFMT_UNKNOWN},
        {"another stored format", D3DFMT_DXT1, 32, 16, 0, true, true, false, D3DFMT_DXT5},
        {"R8G8B8 stored", D3DFMT_X8R8G8B8, 8, 8, 0, true, true, false, D3DFMT_R8G8B8},
        {"bump format, three levels", D3DFMT_V8U8, 16, 16, 3, true, true, false, D3DFMT_UNKNOWN},
        {"mips not stored", D3DFMT_DXT1, 64, 32, 0, true, false, true, D3DFMT_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IDirect3DTexture9* source = nullptr;
        ASSERT_EQ(RenderSettings::Get().mpDevice->CreateTexture(c.width, c.height, c.levels, 0, c.format,
                                                                D3DPOOL_MANAGED, &source, nullptr),
                  D3D_OK);
        for (uint32_t level = 0; level < source->GetLevelCount(); ++level) {
            D3DSURFACE_DESC desc;
            D3DLOCKED_RECT locked;
            ASSERT_EQ(source->GetLevelDesc(level, &desc), D3D_OK);
            ASSERT_EQ(source->LockRect(level, &locked, nullptr, 0), D3D_OK);
            auto* bits = static_cast<uint8_t*>(locked.pBits);
            // The multiplication scatters the bytes, and the level number shifts them by 17 per
            // level, so a lower level is not what filtering the one above would give. A reader
            // that rebuilt stored levels instead of loading them would be caught.
            for (uint64_t i = 0; i < ImageBytes(desc.Format, desc.Width, desc.Height); ++i)
                bits[i] = (uint8_t)((i * 2654435761u >> 11) + level * 17);
            source->UnlockRect(level);
        }
        K5Texture t;
        // The texture takes over the reference that CreateTexture() returned; nothing is added
        // here, and the test never releases `source`.
        t.mpD3DTexture = source;
        t.RefreshFromD3DTexture();
        t.mbIsMipMapped = c.mipMapped;
        t.mbEmbedMipMaps = c.embedded;
        t.mbEncrypted = c.encrypted;
        // This has to come after RefreshFromD3DTexture(), which takes the format from the device
        // image and would overwrite the one set here.
        if (c.stored != D3DFMT_UNKNOWN)
            t.mD3DFormat = c.stored;

        // What the reader hands the library: the stored DDS bytes, deciphered.
        os::d3dx::ID3DXBuffer* dds = nullptr;
        // The two forms follow what gets stored: the whole chain when mips are embedded, otherwise
        // a DDS of level 0 alone.
        if (c.embedded) {
            ASSERT_EQ(os::d3dx::D3DXSaveTextureToFileInMemory(&dds, os::d3dx::D3DXIFF_DDS, source, nullptr), D3D_OK);
        } else {
            IDirect3DSurface9* top = nullptr;
            ASSERT_EQ(source->GetSurfaceLevel(0, &top), D3D_OK);
            ASSERT_EQ(os::d3dx::D3DXSaveSurfaceToFileInMemory(&dds, os::d3dx::D3DXIFF_DDS, top, nullptr, nullptr),
                      D3D_OK);
            top->Release();
        }
        // The pointer leads into the buffer object, so `dds` is released only once the expected
        // texture has been built from it.
        const void* bytes = dds->GetBufferPointer();
        const UINT count = dds->GetBufferSize();
        IDirect3DDevice9* device = RenderSettings::Get().mpDevice;
        const UINT levels = c.mipMapped ? os::d3dx::D3DX_DEFAULT : 1;
        const D3DFORMAT format = (D3DFORMAT)t.mD3DFormat;
        IDirect3DTexture9* expected = nullptr;
        if (c.embedded) {
            ASSERT_EQ(os::d3dx::D3DXCreateTextureFromFileInMemoryEx(
                          device, bytes, count, c.width, c.height, levels, 0, format, D3DPOOL_MANAGED,
                          os::d3dx::D3DX_DEFAULT, os::d3dx::D3DX_DEFAULT, 0, nullptr, nullptr, &expected),
                      D3D_OK);
        } else {
            ASSERT_EQ(os::d3dx::D3DXCreateTexture(device, c.width, c.height, levels, 0, format, D3DPOOL_MANAGED,
                                                  &expected),
                      D3D_OK);
            IDirect3DSurface9* top = nullptr;
            ASSERT_EQ(expected->GetSurfaceLevel(0, &top), D3D_OK);
            ASSERT_EQ(os::d3dx::D3DXLoadSurfaceFromFileInMemory(top, nullptr, nullptr, bytes, count, nullptr,
                                                               os::d3dx::D3DX_DEFAULT, 0, nullptr),
                      D3D_OK);
            top->Release();
            // Only level 0 was loaded, so the levels below hold nothing useful until they are
            // filtered from it. The box filter is named outright because the reader's result is
            // compared byte for byte.
            ASSERT_EQ(os::d3dx::D3DXFilterTexture(expected, nullptr, 0, os::d3dx::D3DX_FILTER_BOX), D3D_OK);
        }
        dds->Release();

        // Data after the image block is still read in its place.
        t.mTextureDataFormats.Set(0x4);
        t.mJPEGTextureDataSize = 5;
        t.mpJPEGTextureData = Block(5, 40);
        K5Texture back;
        ASSERT_TRUE(Read(Write(t), back));
        // The expected format is read from the texture the library made, not from the table, since
        // the library may put a supported format in place of the one asked for.
        EXPECT_EQ(back.mD3DFormat, (int32_t)LevelFormatOf(expected));
        EXPECT_EQ(back.GetLevelCount(), expected->GetLevelCount());
        // Comparing inside EXPECT_TRUE keeps a failure from printing every byte of both chains.
        EXPECT_TRUE(AllLevels(back.GetD3DTexture()) == AllLevels(expected));
        ASSERT_NE(back.mpJPEGTextureData, nullptr);
        EXPECT_EQ(std::memcmp(back.mpJPEGTextureData, t.mpJPEGTextureData, 5), 0);
        expected->Release();
    }
}

// A bump map stored without its chain gets its lower levels back on reading: derived from the
// level above as signed slopes, they equal the levels made from the heights (a ramp along x).
TEST_F(TextureFileTest, BumpMapChainIsRebuiltFromItsSlopes)
{
    for (D3DFORMAT format : {D3DFMT_X8L8V8U8, D3DFMT_V8U8, D3DFMT_L6V5U5}) {
        SCOPED_TRACE(format);
        RenderSettings::Get().mBumpFormat = format;
        // X8L8V8U8 has 32 bits per texel, the other two formats 16; LevelBytes() needs this to
        // know how long a row is.
        const uint32_t bytes = format == D3DFMT_X8L8V8U8 ? 4 : 2;
        K5Texture heights;
        ASSERT_TRUE(heights.CreateWithFormat(8, 8, D3DFMT_A8R8G8B8));
        int32_t pitch = 0;
        auto* bits = static_cast<uint8_t*>(heights.LockRect(&pitch, 0));
        ASSERT_NE(bits, nullptr);
        // Heights rise by 16 per column and 8 per row and peak at 16 x 7 + 8 x 7 = 168, so no byte
        // wraps and the slope is even. The three colour bytes are equal, and alpha gets an
        // unrelated constant.
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                std::memset(bits + y * pitch + x * 4, (int)(16 * x + 8 * y), 3), bits[y * pitch + x * 4 + 3] = 200;
        heights.UnlockRect(0);
        K5Texture* bump = heights.GetBumpMap(1.0f);
        ASSERT_EQ(bump->GetLevelCount(), 4u);
        // These two flags leave the lower levels out of the file and make the reader rebuild them,
        // while `bump` keeps its own levels, made from the heights, to compare with.
        bump->mbIsMipMapped = true;
        bump->mbEmbedMipMaps = false;
        K5Texture back;
        ASSERT_TRUE(Read(Write(*bump), back));
        ASSERT_EQ(back.mD3DFormat, (int32_t)format);
        ASSERT_EQ(back.GetLevelCount(), 4u);
        for (uint32_t level = 0; level < 4; ++level)
            EXPECT_EQ(LevelBytes(back, bytes, level), LevelBytes(*bump, bytes, level)) << "level " << level;
    }
}

TEST_F(TextureFileTest, ArraysOfTexturesReadInPlace)
{
    DCArray<K5Texture> textures;
    // Room for all three is reserved first, so adding an element never has to move textures that
    // are already in the array.
    textures.Reallocate(3);
    for (int i = 0; i < 3; ++i) {
        K5Texture* t = textures.AddDefaultElement();
        ASSERT_NE(t, nullptr);
        MakeImage(*t, 4, 4, (uint8_t)i);
    }
    MetaClassDescription* d = GetMetaClassDescription<DCArray<K5Texture>>();
    ASSERT_TRUE(d->mFlags & 0x100);
    std::vector<uint8_t> file =
        test::WriteStream([&](MetaStream& s) { Meta::PerformOperation(&textures, d, nullptr, eMetaOpSerialize, &s); },
                          false);
    DCArray<K5Texture> back;
    MetaStream s;
    ASSERT_TRUE(test::OpenForRead(s, file));
    ASSERT_EQ(Meta::PerformOperation(&back, d, nullptr, eMetaOpSerialize, &s), eMetaOp_Succeed);
    ASSERT_EQ(back.GetSize(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(LevelBytes(back[i], 4), LevelBytes(textures[i], 4)) << i;
    MetaObjectState state;
    EXPECT_EQ(Meta::PerformOperation(&back, d, nullptr, eMetaOpObjectState, &state), eMetaOp_Succeed);
    // Equivalence: counts first, then element by element (a texture has no equivalence of its
    // own, so only empty arrays compare equal).
    DCArray<K5Texture> none, alsoNone;
    // Each flag starts at the opposite of the answer expected, false here and true for the unequal
    // pair below, so an operation that left it alone would fail the check.
    MetaEquivalence empty{false, &alsoNone};
    EXPECT_EQ(Meta::PerformOperation(&none, d, nullptr, eMetaOpEquivalence, &empty), eMetaOp_Succeed);
    EXPECT_TRUE(empty.mbEqual);
    MetaEquivalence different{true, &none};
    Meta::PerformOperation(&back, d, nullptr, eMetaOpEquivalence, &different);
    EXPECT_FALSE(different.mbEqual);
}

// An array that already holds textures takes no more it would have to move: the line names the
// file read.
TEST_F(TextureFileTest, ArrayWithoutRoomNamesTheFile)
{
    test::TempFileSystem files;
    MetaClassDescription* d = GetMetaClassDescription<DCArray<K5Texture>>();
    {
        DCArray<K5Texture> pages;
        pages.Reallocate(2);
        for (int i = 0; i < 2; ++i)
            MakeImage(*pages.AddDefaultElement(), 4, 4, (uint8_t)i);
        MetaStream w;
        ASSERT_TRUE(w.Open(files.EnginePath("pages.font"), eMetaStream_Write));
        ASSERT_EQ(Meta::PerformOperation(&pages, d, nullptr, eMetaOpSerialize, &w), eMetaOp_Succeed);
        // The writer is closed before the same file is opened for reading; the surrounding scope
        // also frees the two written pages.
        ASSERT_TRUE(w.Close());
    }
    DCArray<K5Texture> held;
    // There is room for exactly one texture, and it is taken. The two in the file would force the
    // array to grow and move the one it holds.
    held.Reallocate(1);
    MakeImage(*held.AddDefaultElement(), 2, 2, 7);
    MetaStream r;
    ASSERT_TRUE(r.Open(String("pages.font"), eMetaStream_Read));
    EXPECT_EQ(Meta::PerformOperation(&held, d, nullptr, eMetaOpSerialize, &r), eMetaOp_Fail);
    // The refusal comes before anything is changed: the array keeps its size, and the texture in
    // it keeps its image.
    EXPECT_EQ(held.GetSize(), 1);
    EXPECT_TRUE(held[0].HasD3DTexture());
    EXPECT_EQ(mCapture.LastLine(),
              "Texture file \"pages.font\": Array of textures: no room for 2 more textures read after 1");
}

// A texture whose bump map holds a bump map, `depth` textures below the first.
K5Texture* Chain(int depth)
{
    // The caller owns the returned top texture, and the others hang below it through mpBumpMap.
    // Chain(0) is a single texture, and Chain(4) is five in all. None has an image, so only the
    // nesting can make a read fail.
    auto* top = new K5Texture;
    K5Texture* at = top;
    for (int i = 0; i < depth; ++i) {
        at->mTextureDataFormats.Set(0x8);
        at->mpBumpMap = new K5Texture;
        at = at->mpBumpMap;
    }
    return top;
}

TEST_F(TextureFileTest, HostileFilesFailCleanly)
{
    K5Texture good;
    MakeImage(good, 8, 8, 9);
    good.mbEmbedMipMaps = true;
    good.mTextureDataFormats = Flags(0x1 | 0x2 | 0x4 | 0x10);
    good.mTplTexutreDataSize = 6;
    good.mpTplTextureData = Block(6, 0);
    good.mJPEGTextureDataSize = 9;
    good.mpJPEGTextureData = Block(9, 0);
    good.mDetailMapBrightness = 1.0f;
    good.mDetailMaps[1.0f] = new K5Texture;
    MakeImage(*good.mDetailMaps[1.0f], 4, 4, 1);
    const std::vector<uint8_t> file = Write(good);
    {
        K5Texture back;
        // The whole file must read first; otherwise the failures of the shortened copies below
        // would prove nothing.
        ASSERT_TRUE(Read(file, back));
    }

    // Truncated anywhere: the read fails and leaves no image.
    for (size_t cut = 0; cut < file.size(); cut += (cut < 400 ? 1 : 37)) {
        // Each length below 400 is tried, starting with an empty file, and after that each 37th,
        // which keeps the number of reads down while still cutting into the image, the data blocks
        // and the detail map.
        K5Texture back;
        std::vector<uint8_t> part(file.begin(), file.begin() + (long)cut);
        EXPECT_FALSE(Read(part, back)) << cut;
        EXPECT_FALSE(back.HasD3DTexture()) << cut;
        EXPECT_TRUE(back.mDetailMaps.empty()) << cut;
    }

    struct Case {
        const char* what;
        std::function<void(K5Texture&)> spoil;
    };
    const Case cases[] = {
        {"negative console block", [](K5Texture& t) { t.mTplTexutreDataSize = -5; }},
        {"negative JPEG block", [](K5Texture& t) { t.mJPEGTextureDataSize = INT32_MIN; }},
        {"NaN brightness", [](K5Texture& t) { t.mDetailMapBrightness = std::numeric_limits<float>::quiet_NaN(); }},
        {"format the device refuses", [](K5Texture& t) { t.mD3DFormat = 0x7FFFFFFF; }},
    };
    for (const Case& c : cases) {
        K5Texture t;
        MakeImage(t, 4, 4, 3);
        t.mName = "bad";
        t.mbEmbedMipMaps = true;
        // The bits for the two data blocks are set so that their spoiled sizes really reach the
        // file.
        t.mTextureDataFormats = Flags(0x1 | 0x2 | 0x4);
        c.spoil(t);
        const std::vector<uint8_t> bad = Write(t);
        K5Texture back;
        EXPECT_FALSE(Read(bad, back)) << c.what;
        EXPECT_FALSE(back.HasD3DTexture()) << c.what;
        // One line naming the texture (the console keeps only recent lines: the last one is it).
        const TextBuffer::Line last = mCapture.LastLineRecord();
        EXPECT_NE(mCapture.LastLine().find("Texture \"bad\": "), std::string::npos) << c.what;
        // Level 1 marks an error here; the size warning tested earlier is printed at level 2.
        EXPECT_EQ(last.level, 1) << c.what;
    }

    // An image count beyond the bytes left.
    {
        K5Texture t;
        MakeImage(t, 4, 4, 3);
        t.mbEmbedMipMaps = true;
        std::vector<uint8_t> bad = Write(t);
        // The block is 128 + 64 = 192 bytes. That fits in one byte, so checking bad[at] is enough
        // to show that the count field has been found.
        const size_t count = 128 + 4 * 4 * 4;
        const size_t at = bad.size() - count - 4;
        ASSERT_EQ(bad[at], count);
        // The values are a count far too large, one with all bits set, which is -1 if read as
        // signed, and 193, a single byte more than the file still holds.
        for (uint32_t value : {0x00FFFFFFu, 0xFFFFFFFFu, (uint32_t)count + 1}) {
            for (int i = 0; i < 4; ++i)
                bad[at + i] = (uint8_t)(value >> (8 * i));
            K5Texture back;
            EXPECT_FALSE(Read(bad, back)) << value;
            EXPECT_FALSE(back.HasD3DTexture());
        }
    }

    // Nesting: four textures below the first read, five fail.
    for (int depth : {4, 5}) {
        // Deleting the top has to take the whole chain with it, as nothing else holds the textures
        // below.
        std::unique_ptr<K5Texture> chain(Chain(depth));
        K5Texture back;
        EXPECT_EQ(Read(Write(*chain), back), depth == 4) << depth;
    }
}

} // namespace
