// K5Texture on the headless device: its description, lifetime, the creating operations, format
// conversion and compression, image files and the screen capture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "meta/MetaIntrinsics.h"
#include "meta/MetaOperations.h"
#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/d3d/D3DResources.h"
#include "platform/d3dx/D3DXTexture.h"
#include "platform/window/OsWindow.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderSettings.h"
#include "support/ClaimingImageFiles.h"
#include "support/ConsoleCapture.h"
#include "support/DeviceJournal.h"
#include "support/HeadlessDevice.h"

namespace {

using namespace os::d3d;

// Checks K5Texture against a headless Direct3D 9 device, from its reflected description through
// creation, conversion and file loading to screen capture. Tests compare three views of a texture:
// the device's own level description, K5Texture's members, and the raw bytes read through
// LockRect. The fixture can add or remove formats in the machine record that the device code
// consults, and puts the set back after each test. Log output is checked by marking the capture
// before a call and reading the lines that follow. TextureFiles extends the fixture with a
// temporary folder for tests that read and write image files.
class TextureTest : public test::ConsoleTest {
protected:
    // gtest runs this before each test body. TextureFiles overrides it and therefore has to call
    // it itself.
    void SetUp() override { Meta::InstallIntrinsics(); }
    // Puts back only the format set, on a fresh copy of the machine record, so any other field
    // keeps its current value. Without this, a format offered or withdrawn by one test could still
    // be in force in the next one of the same process.
    void TearDown() override
    {
        Machine machine = GetMachine();
        machine.textureFormats = mOffered;
        SetMachine(machine);
    }
    // Adds formats to those the machine offers for textures, for this test.
    void Offer(std::initializer_list<D3DFORMAT> formats)
    {
        // The edit is made on a local copy and takes effect only at SetMachine. Inserting a format
        // that is already in the set changes nothing.
        Machine machine = GetMachine();
        for (D3DFORMAT f : formats)
            machine.textureFormats.insert(f);
        SetMachine(machine);
    }
    // Counterpart of Offer. Erasing a format that is not in the set does nothing, and TearDown
    // restores the full set, so a test need not pair the two calls.
    void Withdraw(std::initializer_list<D3DFORMAT> formats)
    {
        Machine machine = GetMachine();
        for (D3DFORMAT f : formats)
            machine.textureFormats.erase(f);
        SetMachine(machine);
    }
    // Keeps only the lines on the "Render" channel, so that output on other channels cannot upset
    // the exact line counts the tests expect. The mark has to be taken with mCapture.Mark() before
    // the call under test.
    std::vector<test::ConsoleLine> RenderLines(size_t mark) const
    {
        std::vector<test::ConsoleLine> lines;
        for (const test::ConsoleLine& line : mCapture.LinesSince(mark))
            if (line.channel == "Render")
                lines.push_back(line);
        return lines;
    }

    // Declared before mOffered, and members are initialised in that order, so the device is
    // already set up when the format set is read.
    test::HeadlessDevice mDevice;
    // Read while the fixture object is built, before SetUp and the test body, so it holds the set
    // as it was before any Offer or Withdraw.
    std::set<DWORD> mOffered = GetMachine().textureFormats;
};

// Asks the Direct3D texture rather than K5Texture's members, so a test can hold one against the
// other, as CreationTable does with Format and mD3DFormat.
D3DSURFACE_DESC LevelDesc(const K5Texture& t, uint32_t level = 0)
{
    D3DSURFACE_DESC desc;
    if (t.mpD3DTexture)
        t.mpD3DTexture->GetLevelDesc(level, &desc);
    return desc;
}

// Level 0's bytes, row after row without padding.
std::vector<uint8_t> LevelBytes(K5Texture& t, uint32_t bytesPerTexel, uint32_t level = 0)
{
    // The size is asked for per level, because each level of a chain is smaller than the one
    // before it.
    uint32_t w = 0, h = 0;
    t.GetLevelSize(level, &w, &h);
    int32_t pitch = 0;
    // The pitch may be larger than a row's texels, so rows are copied one by one: a level 5 wide
    // at 4 bytes gives 20 bytes per row whatever the pitch. A null pointer ends the loop at once
    // and yields an empty vector. Block-compressed levels have no such rows, so callers first copy
    // those textures to A8R8G8B8.
    const auto* bits = static_cast<const uint8_t*>(t.LockRect(&pitch, level));
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; bits && y < h; ++y)
        bytes.insert(bytes.end(), bits + (size_t)y * pitch, bits + (size_t)y * pitch + (size_t)w * bytesPerTexel);
    t.UnlockRect(level);
    return bytes;
}

// Fills level 0 of a 4-byte-texel texture through f(x, y, texel).
template <class F>
void Fill(K5Texture& t, F f)
{
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(t.LockRect(&pitch, 0));
    // ASSERT_NE returns from this helper only, so after a failed lock the calling test carries on
    // with an unfilled texture and a recorded failure.
    ASSERT_NE(bits, nullptr);
    for (uint32_t y = 0; y < t.mHeight; ++y)
        for (uint32_t x = 0; x < t.mWidth; ++x)
            f(x, y, bits + (size_t)y * pitch + x * 4);
    t.UnlockRect(0);
}

// Walks the linked list of member descriptions in step with a table of names, so the order of the
// members is checked as well as their spelling.
TEST_F(TextureTest, DescriptionMembersAndOperations)
{
    MetaClassDescription* d = GetMetaClassDescription<K5Texture>();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->mpExt, "d3dtx");
    // Our layout's size (64-bit pointers, our String and Map), not the figure of a 32-bit build.
    EXPECT_EQ(d->mClassSize, (uint32_t)sizeof(K5Texture));
    const char* names[] = {"mName", "mImportName", "mbHasTextureData", "mbIsMipMapped", "mbIsWrapU", "mbIsWrapV",
                           "mbIsFiltered", "mbEmbedMipMaps", "mNumMipLevels", "mD3DFormat", "mWidth", "mHeight",
                           "mWiiForceWidth", "mWiiForceHeight", "mbWiiForceUncompressed", "mType",
                           "mTextureDataFormats", "mTplTexutreDataSize", "mTplAlphaDataSize",
                           "mJPEGTextureDataSize", "mAlphaMode", "mWiiTextureFormat", "mbAlphaHDR", "mbEncrypted",
                           "mDetailMapBrightness", "mNormalMapFmt"};
    // Uses the same index as names: entry 9 belongs to mD3DFormat, 20 to mAlphaMode and 21 to
    // mWiiTextureFormat. A member inserted into the list shifts these indices.
    std::vector<std::string> values[26];
    int i = 0;
    for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember, ++i) {
        // Stops the walk before an extra member would index past the end of names and values.
        ASSERT_LT(i, 26);
        EXPECT_STREQ(m->mpName, names[i]);
        for (auto* e = static_cast<MetaEnumDescription*>(m->mpValueDescriptions); e; e = e->mpNext)
            values[i].push_back(std::string(e->mpEnumName) + "=" + std::to_string(e->mEnumIntValue));
        // The flag and the list of enum values must agree in both directions: a member with values
        // needs the flag, and one without values must not have it.
        EXPECT_EQ((m->mFlags & MemberFlag_EnumInt) != 0, !values[i].empty()) << names[i];
    }
    // Catches a list that is too short; the assertion inside the loop catches one that is too
    // long.
    EXPECT_EQ(i, 26);
    // The DXT values are four-character codes with the first letter in the lowest byte: "DXT1" is
    // 0x31545844, or 827611204. The next digit adds 1 to the top byte, hence the steps of
    // 16777216.
    EXPECT_EQ(values[9], (std::vector<std::string>{"D3DFMT_UNKNOWN=0", "D3DFMT_R8G8B8=20", "D3DFMT_A8R8G8B8=21",
                                                    "D3DFMT_X8R8G8B8=22", "D3DFMT_DXT1=827611204",
                                                    "D3DFMT_DXT2=844388420", "D3DFMT_DXT3=861165636",
                                                    "D3DFMT_DXT4=877942852", "D3DFMT_DXT5=894720068"}));
    EXPECT_EQ(values[20], (std::vector<std::string>{"eTxAlphaUnkown=-1", "eTxNoAlpha=0", "eTxAlphaTest=1",
                                                     "eTxAlphaBlend=2"}));
    EXPECT_EQ(values[21], (std::vector<std::string>{"eTxWiiFormatDefault=0", "eTxWiiFormatAlphaOnly=1",
                                                     "eTxWiiFormatRGBA24=2"}));

    K5Texture t;
    String name("wall.d3dtx");
    EXPECT_EQ(Meta::PerformOperation(&t, d, nullptr, eMetaOpSetObjectName, &name), eMetaOp_Succeed);
    EXPECT_EQ(t.mName, "wall.d3dtx");
    // Starts at a value other than the expected -1, so the check below proves that the operation
    // wrote its answer through the pointer.
    float length = 0.0f;
    EXPECT_EQ(Meta::PerformOperation(&t, d, nullptr, 11, &length), eMetaOp_Succeed);
    EXPECT_EQ(length, -1.0f);
    // These operations get no user data and run on a texture without an image, and still have to
    // report success.
    for (int id : {0, 2, 3, 16, 17, 40})
        EXPECT_EQ(Meta::PerformOperation(&t, d, nullptr, id, nullptr), eMetaOp_Succeed) << id;
}

// Compares a fresh texture with a cleared one. The two differ: Clear drops the image and what
// hangs on it but keeps the name and the wrap flags.
TEST_F(TextureTest, ConstructionDefaultsAndClear)
{
    K5Texture t;
    EXPECT_TRUE(t.mbIsMipMapped && t.mbIsWrapU && t.mbIsWrapV && t.mbIsFiltered);
    EXPECT_FALSE(t.mbHasTextureData || t.mbEmbedMipMaps || t.mbAlphaHDR || t.mbEncrypted || t.mbLocked);
    EXPECT_EQ(t.mTextureDataFormats.mFlags, 1u);
    EXPECT_EQ(t.mNormalMapFmt, 1u);
    // Here -1 means not classified yet; for mAlphaMode it is the enum's eTxAlphaUnkown.
    EXPECT_EQ(t.mAlphaMode, -1);
    EXPECT_EQ(t.mGreyMode, -1);
    EXPECT_EQ(t.mType, 0);
    EXPECT_EQ(t.GetLevelCount(), 0u);

    // Both members are moved away from their defaults, so that a Clear which reset them would be
    // noticed.
    t.mName = "kept";
    t.mbIsWrapU = false;
    ASSERT_TRUE(t.Create(8, 8, true, true));
    // The test hands over this texture and the detail map below without deleting them itself;
    // Clear has to empty both places.
    t.mpBumpMap = new K5Texture;
    t.mDetailMaps[0.5f] = new K5Texture;
    t.mbAlphaHDR = true;
    t.Clear();
    EXPECT_EQ(t.mpD3DTexture, nullptr);
    EXPECT_EQ(t.mpBumpMap, nullptr);
    EXPECT_TRUE(t.mDetailMaps.empty());
    EXPECT_FALSE(t.mbHasTextureData || t.mbAlphaHDR);
    // Not the constructor's value: a new texture starts with flag 1 set, a cleared one has no flag
    // at all.
    EXPECT_EQ(t.mTextureDataFormats.mFlags, 0u);
    // One comparison covers four members: apart from a wrap-around, the unsigned sum is 0 only if
    // each of them is 0.
    EXPECT_EQ(t.mWidth + t.mHeight + t.mNumMipLevels + (uint32_t)t.mD3DFormat, 0u);
    EXPECT_EQ(t.mName, "kept");
    EXPECT_FALSE(t.mbIsWrapU);

    // An empty texture copies; the copy is the same record.
    K5Texture copy(t);
    EXPECT_EQ(copy.mName, "kept");
    EXPECT_FALSE(copy.mbIsWrapU);
}

// The log line depends on the reference count. It appears only when K5Texture's release was the
// last one and the Direct3D texture really went away.
TEST_F(TextureTest, ReleaseLineOnlyAtTheLastRelease)
{
    K5Texture t;
    t.mName = "shared";
    ASSERT_TRUE(t.CreateBlank(4, 4));
    IDirect3DTexture9* held = t.mpD3DTexture;
    // A second reference keeps the count above zero when Clear gives up its own, so no line is
    // expected.
    held->AddRef();
    size_t mark = mCapture.Mark();
    t.Clear();
    EXPECT_TRUE(RenderLines(mark).empty());
    // A result of 0 shows that the test held the last reference, so Clear did release its own even
    // though it logged nothing.
    EXPECT_EQ(held->Release(), 0u);

    ASSERT_TRUE(t.CreateBlank(4, 4));
    mark = mCapture.Mark();
    t.Clear();
    const std::vector<test::ConsoleLine> lines = RenderLines(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "K5Texture::_ReleaseD3DTexture: Released \"shared\"");
    EXPECT_EQ(lines[0].level, 2);
}

// Runs each creating operation at 16 x 8 and checks the device's description against the members.
// A full chain at that size has 5 levels: 16, 8, 4, 2 and 1 texels wide.
TEST_F(TextureTest, CreationTable)
{
    const struct {
        const char* what;
        std::function<bool(K5Texture&)> create;
        D3DFORMAT format;
        uint32_t levels;
        D3DPOOL pool;
        int32_t type;
    } rows[] = {
        {"Create alpha mipped", [](K5Texture& t) { return t.Create(16, 8, true, true); }, D3DFMT_A8R8G8B8, 5,
         D3DPOOL_MANAGED, 0},
        {"Create opaque one level", [](K5Texture& t) { return t.Create(16, 8, false, false); }, D3DFMT_X8R8G8B8, 1,
         D3DPOOL_MANAGED, 0},
        {"CreateWithFormat", [](K5Texture& t) { return t.CreateWithFormat(16, 8, D3DFMT_DXT5); }, D3DFMT_DXT5, 1,
         D3DPOOL_MANAGED, 0},
        {"CreateRenderTarget", [](K5Texture& t) { return t.CreateRenderTarget(16, 8, false); }, D3DFMT_X8R8G8B8, 1,
         D3DPOOL_DEFAULT, 4},
        {"CreateBlank", [](K5Texture& t) { return t.CreateBlank(16, 8); }, D3DFMT_A8R8G8B8, 1, D3DPOOL_MANAGED, 1},
    };
    for (const auto& row : rows) {
        K5Texture t;
        // No row expects type 3, so every creating operation has to set mType itself to pass.
        t.mType = 3;
        ASSERT_TRUE(row.create(t)) << row.what;
        const D3DSURFACE_DESC desc = LevelDesc(t);
        EXPECT_EQ(desc.Format, row.format) << row.what;
        EXPECT_EQ(desc.Pool, row.pool) << row.what;
        EXPECT_EQ(t.GetLevelCount(), row.levels) << row.what;
        EXPECT_EQ(t.mNumMipLevels, row.levels) << row.what;
        // A new texture starts with mbIsMipMapped true, so a one-level creation has to switch it
        // off.
        EXPECT_EQ(t.mbIsMipMapped, row.levels > 1) << row.what;
        EXPECT_EQ(t.mType, row.type) << row.what;
        EXPECT_EQ(t.mWidth, 16u);
        EXPECT_EQ(t.mHeight, 8u);
        EXPECT_EQ(t.mD3DFormat, (int32_t)row.format);
        EXPECT_TRUE(t.mbHasTextureData && t.mTextureDataFormats.IsSet(1));
    }
    K5Texture blank;
    // Odd sides make sure that nothing is rounded up to a power of two: 5 x 3 texels of 4 bytes
    // are 60 zero bytes.
    ASSERT_TRUE(blank.CreateBlank(5, 3));
    EXPECT_EQ(LevelBytes(blank, 4), std::vector<uint8_t>(5 * 3 * 4, 0));

    // Sides of 0 or beyond 16384 create nothing.
    K5Texture t;
    EXPECT_FALSE(t.Create(0, 8, true, true));
    EXPECT_FALSE(t.CreateBlank(16385, 1));
    EXPECT_FALSE(t.CreateWithFormat(1, 0, D3DFMT_A8R8G8B8));
    EXPECT_FALSE(t.CreateRenderTarget(20000, 4, true));
    EXPECT_FALSE(t.HasD3DTexture());
    EXPECT_FALSE(t.mbHasTextureData);
    // A format the device refuses creates nothing either.
    EXPECT_FALSE(t.CreateWithFormat(4, 4, (D3DFORMAT)0x7FFFFFFF));
}

// The same texture is created three times while the machine's formats change, to see which format
// is chosen and how the bytes are laid out in each.
TEST_F(TextureTest, SolidColourBytesPerFormat)
{
    // The expected bytes fit a scale of 254 rounded down: 0.25 * 254 = 63.5 gives 63.
    // CreateGradient differs here, as its full channel is 255.
    const Color colour(1.0f, 0.5f, 0.25f, 0.0f);  // 254, 127, 63
    K5Texture t;
    // Default machine: the 3-byte format becomes X8R8G8B8: B, G, R and the fourth byte as made.
    ASSERT_TRUE(t.CreateSolidColor(colour));
    EXPECT_EQ(LevelDesc(t).Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(t.mWidth, 4u);
    std::vector<uint8_t> bytes = LevelBytes(t, 4);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + i * 4, bytes.begin() + i * 4 + 3),
                  (std::vector<uint8_t>{63, 127, 254}));
    EXPECT_EQ(bytes[3], 0);

    // Offered, the 3-byte format keeps 3 bytes per texel, blue first.
    Offer({D3DFMT_R8G8B8});
    ASSERT_TRUE(t.CreateSolidColor(colour));
    EXPECT_EQ(LevelDesc(t).Format, D3DFMT_R8G8B8);
    bytes = LevelBytes(t, 3);
    // 48 bytes are 4 x 4 texels of 3 bytes, which also confirms the height; only the width is
    // checked directly.
    ASSERT_EQ(bytes.size(), 48u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + i * 3, bytes.begin() + i * 3 + 3),
                  (std::vector<uint8_t>{63, 127, 254}));

    // Without either colour format the library takes A8R8G8B8: B, G, R again.
    Withdraw({D3DFMT_R8G8B8, D3DFMT_X8R8G8B8});
    ASSERT_TRUE(t.CreateSolidColor(Color(0.0f, 1.0f, 0.0f, 1.0f)));
    EXPECT_EQ(LevelDesc(t).Format, D3DFMT_A8R8G8B8);
    bytes = LevelBytes(t, 4);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3), (std::vector<uint8_t>{0, 254, 0}));
}

TEST_F(TextureTest, GradientSteps)
{
    K5Texture t;
    const Color black(0.0f, 0.0f, 0.0f, 0.0f);
    // Steps must lie in 1..width; anything else creates nothing.
    for (uint32_t steps : {0u, 65u}) {
        // Gives t an image before each refused call, so the checks below show that a refusal also
        // drops the image that was there.
        ASSERT_TRUE(t.CreateBlank(4, 4));
        EXPECT_FALSE(t.CreateGradient(64, 2, black, Color(1, 1, 1, 1), steps)) << steps;
        EXPECT_FALSE(t.HasD3DTexture()) << steps;
        EXPECT_FALSE(t.mbHasTextureData) << steps;
    }

    // Red over 7 steps to 0.75: the colour moves by 0.125 after every 10th texel.
    t.mType = 2;
    // Seven steps have six changes between them, and 0.75 / 6 = 0.125. The seventh band is short:
    // only texels 60 to 63.
    ASSERT_TRUE(t.CreateGradient(64, 2, black, Color(0.75f, 0.0f, 0.0f, 0.0f), 7));
    EXPECT_EQ(t.mType, 2);  // left as it was
    std::vector<uint8_t> bytes = LevelBytes(t, 4);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint8_t* texel = &bytes[(y * 64 + x) * 4];
            // 31.875 is 0.125 * 255, and the cast rounds down. For x = 25 the band is 2, so the
            // byte is 63 (from 63.75).
            EXPECT_EQ(texel[2], (uint8_t)(std::min(x / 10, 6u) * 31.875f)) << x;
            EXPECT_EQ(texel[0], 0);
            // Alpha is full although both end colours have an alpha of 0.
            EXPECT_EQ(texel[3], 0xFF);
        }
    // Two steps: the first half from, the second half to.
    ASSERT_TRUE(t.CreateGradient(64, 1, Color(0.0f, 1.0f, 0.0f, 0.0f), Color(1.0f, 0.0f, 0.0f, 0.0f), 2));
    bytes = LevelBytes(t, 4);
    // Texels 31 and 32 lie on either side of the change in a row of 64. Offset 1 is green and
    // offset 2 is red.
    EXPECT_EQ(bytes[31 * 4 + 1], 255);
    EXPECT_EQ(bytes[31 * 4 + 2], 0);
    EXPECT_EQ(bytes[32 * 4 + 1], 0);
    EXPECT_EQ(bytes[32 * 4 + 2], 255);
    // One step: every texel is the first colour.
    ASSERT_TRUE(t.CreateGradient(8, 1, Color(0.5f, 0.5f, 0.5f, 0.0f), black, 1));
    bytes = LevelBytes(t, 4);
    // Looks at the last texel, where a gradient that ran on to the second colour would be black:
    // 0.5 * 255 = 127.5 is stored as 127.
    EXPECT_EQ(bytes[7 * 4], 127);
}

TEST_F(TextureTest, CopyConvertAndCompress)
{
    K5Texture source;
    ASSERT_TRUE(source.Create(8, 8, true, true));
    // Blue and green carry the texel's position, so a copy with shifted or swapped rows would not
    // compare equal.
    Fill(source, [](uint32_t x, uint32_t y, uint8_t* p) { p[0] = (uint8_t)x, p[1] = (uint8_t)y, p[2] = 9, p[3] = 200; });
    K5Texture copy;
    copy.mType = 2;
    ASSERT_TRUE(copy.CopyFrom(source, D3DFMT_UNKNOWN));
    EXPECT_EQ(copy.GetLevelCount(), 4u);
    EXPECT_EQ(copy.mType, 0);  // cleared first; the copy itself sets no type
    EXPECT_EQ(LevelBytes(copy, 4), LevelBytes(source, 4));
    K5Texture empty;
    // A failed copy does not keep the old image: copy held one from the call above and is empty
    // afterwards.
    EXPECT_FALSE(copy.CopyFrom(empty, D3DFMT_UNKNOWN));
    EXPECT_FALSE(copy.HasD3DTexture());

    // The same format changes nothing.
    IDirect3DTexture9* before = source.mpD3DTexture;
    EXPECT_TRUE(source.ConvertFormat(D3DFMT_A8R8G8B8));
    // The same pointer shows that the texture was not rebuilt. A real conversion, as below, makes
    // a new image but keeps all four levels.
    EXPECT_EQ(source.mpD3DTexture, before);
    EXPECT_FALSE(empty.ConvertFormat(D3DFMT_A8R8G8B8));
    ASSERT_TRUE(source.ConvertFormat(D3DFMT_X8R8G8B8));
    EXPECT_EQ(source.mD3DFormat, (int32_t)D3DFMT_X8R8G8B8);
    EXPECT_EQ(source.GetLevelCount(), 4u);

    // Offered so that the rows starting from these formats are created in them and not refused by
    // the device.
    Offer({D3DFMT_R8G8B8, D3DFMT_X8B8G8R8, D3DFMT_A8B8G8R8});
    const struct {
        D3DFORMAT from;
        uint8_t alpha;  // every texel's alpha, written where the format has one
        D3DFORMAT to;
    } rows[] = {
        {D3DFMT_R8G8B8, 0, D3DFMT_DXT1},      {D3DFMT_X8R8G8B8, 0, D3DFMT_DXT1}, {D3DFMT_X8B8G8R8, 0, D3DFMT_DXT1},
        {D3DFMT_A8R8G8B8, 255, D3DFMT_DXT5},  {D3DFMT_A8B8G8R8, 255, D3DFMT_DXT5}, {D3DFMT_A8, 128, D3DFMT_DXT5},
        {D3DFMT_A8, 255, D3DFMT_DXT1},        {D3DFMT_L8, 0, D3DFMT_DXT1},       {D3DFMT_A8L8, 128, D3DFMT_DXT5},
        {D3DFMT_A8L8, 255, D3DFMT_DXT1},      {D3DFMT_R5G6B5, 0, D3DFMT_R5G6B5}, {D3DFMT_DXT3, 0, D3DFMT_DXT3},
    };
    for (const auto& row : rows) {
        K5Texture t;
        ASSERT_TRUE(t.CreateWithFormat(8, 8, row.from)) << row.from;
        int32_t pitch = 0;
        auto* bits = static_cast<uint8_t*>(t.LockRect(&pitch, 0));
        ASSERT_NE(bits, nullptr);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                // Only A8 and A8L8 are written, the two formats listed with both alphas: 128
                // throughout leads to DXT5, 255 throughout to DXT1. An A8L8 texel is two bytes,
                // luminance first and then alpha.
                if (row.from == D3DFMT_A8)
                    bits[y * pitch + x] = row.alpha;
                else if (row.from == D3DFMT_A8L8)
                    bits[y * pitch + x * 2] = 90, bits[y * pitch + x * 2 + 1] = row.alpha;
            }
        t.UnlockRect(0);
        // True also for R5G6B5 and DXT3, which come out in the format they went in with. The
        // result alone therefore does not tell whether the texture is now DXT.
        EXPECT_TRUE(t.CompressToDXT()) << row.from;
        EXPECT_EQ(LevelDesc(t).Format, row.to) << row.from << " alpha " << (int)row.alpha;
        EXPECT_EQ(t.mD3DFormat, (int32_t)row.to);
        EXPECT_EQ(t.mWidth, 8u);
    }
}

class TextureFiles : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        // The process id keeps test processes running at the same time out of each other's folder.
        // Tests within one process reuse the name, which works because TearDown removes the
        // folder.
        mFolder = std::filesystem::temp_directory_path() / ("qv_textures_" + std::to_string(::getpid()));
        std::filesystem::create_directories(mFolder);
    }
    void TearDown() override
    {
        // Also removes files that a test left behind, so no test can rely on a file from an
        // earlier one.
        std::filesystem::remove_all(mFolder);
        TextureTest::TearDown();
    }
    std::string PathOf(const std::string& name) const { return (mFolder / name).string(); }
    std::filesystem::path mFolder;
};

// Writes one picture in five file types and loads each twice. The flags after the path ask, in
// order, for a mip chain, for compression and for the picture's own size instead of powers of two.
TEST_F(TextureFiles, LoadTextureOfEachFileType)
{
    K5Texture image;
    ASSERT_TRUE(image.CreateWithFormat(5, 3, D3DFMT_A8R8G8B8));
    // One flat colour keeps the losses of JPEG and DXT small enough for the tolerance of 12 used
    // below.
    Fill(image, [](uint32_t x, uint32_t y, uint8_t* p) { p[0] = 40, p[1] = 120, p[2] = 200, p[3] = 255; });
    const struct {
        const char* name;
        os::d3dx::D3DXIMAGE_FILEFORMAT format;
    } files[] = {{"a.bmp", os::d3dx::D3DXIFF_BMP}, {"a.tga", os::d3dx::D3DXIFF_TGA}, {"a.png", os::d3dx::D3DXIFF_PNG},
                 {"a.jpg", os::d3dx::D3DXIFF_JPG}, {"a.dds", os::d3dx::D3DXIFF_DDS}};
    for (const auto& file : files) {
        const std::string path = PathOf(file.name);
        ASSERT_TRUE(SUCCEEDED(os::d3dx::D3DXSaveTextureToFileA(path.c_str(), file.format, image.mpD3DTexture, nullptr)));
        K5Texture t;
        t.mType = 4;
        // Rounded up to powers of two, with the whole chain.
        ASSERT_TRUE(t.LoadTexture(path.c_str(), true, false, false)) << file.name;
        EXPECT_EQ(t.mImportName, path.c_str());
        EXPECT_EQ(t.mWidth, 8u) << file.name;
        EXPECT_EQ(t.mHeight, 4u) << file.name;
        // A picture of 5 x 3 becomes 8 x 4, whose chain is 8, 4, 2 and 1 texels wide.
        EXPECT_EQ(t.GetLevelCount(), 4u) << file.name;
        EXPECT_EQ(t.mType, 0);
        // The image's own size, one level, compressed.
        ASSERT_TRUE(t.LoadTexture(path.c_str(), false, true, true)) << file.name;
        EXPECT_EQ(t.mWidth, 5u) << file.name;
        EXPECT_EQ(t.mHeight, 3u) << file.name;
        EXPECT_EQ(t.GetLevelCount(), 1u);
        EXPECT_TRUE(t.IsDXTFormat()) << file.name;
        std::vector<uint8_t> texels;
        K5Texture plain;
        // The loaded texture is DXT, so it is decoded to A8R8G8B8 before single texels are
        // compared.
        ASSERT_TRUE(plain.CopyFrom(t, D3DFMT_A8R8G8B8));
        texels = LevelBytes(plain, 4);
        EXPECT_NEAR(texels[2], 200, 12) << file.name;
        EXPECT_NEAR(texels[1], 120, 12) << file.name;
    }

    K5Texture t;
    size_t mark = mCapture.Mark();
    const std::string missing = PathOf("missing.png");
    EXPECT_FALSE(t.LoadTexture(missing.c_str(), true, false, false));
    EXPECT_FALSE(t.HasD3DTexture());
    std::vector<test::ConsoleLine> lines = RenderLines(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Failed to load texture \"" + missing + "\"");
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_FALSE(t.LoadTexture(nullptr, true, false, false));

    // TIFF is not read: the answer is still true, with no image and a line saying so.
    const std::string tif = PathOf("picture.TIF");
    // The content is a readable PNG, so it is the name's ending that decides, and it counts in
    // upper case too.
    std::filesystem::copy_file(PathOf("a.png"), tif);
    mark = mCapture.Mark();
    // A true result does not promise an image: callers have to ask HasD3DTexture as well.
    EXPECT_TRUE(t.LoadTexture(tif.c_str(), true, false, false));
    EXPECT_FALSE(t.HasD3DTexture());
    EXPECT_FALSE(t.mbHasTextureData);
    EXPECT_EQ(RenderLines(mark).size(), 1u);
}

// Small files that claim a 16384 x 16384 picture (a 1 GB image) are refused before it is
// allocated, with a line naming the file; so is one whose texture, rounded up to powers of two,
// would be beyond the limit, while the same file at its own size loads.
TEST_F(TextureFiles, ImageFilesClaimingHugePicturesAreRefusedWithALine)
{
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* sides;
    } files[] = {{"huge.png", test::ClaimingPng(16384, 16384), "16384 x 16384"},
                 {"huge.jpg", test::ClaimingJpeg(16384, 16384, 33 * 1024), "16384 x 16384"},
                 {"wide.png", test::ClaimingPng(8200, 4100), "8200 x 4100"}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        // Makes sure that the files really are small, so a refusal can only come from the sides
        // they claim.
        ASSERT_LT(file.bytes.size(), 40u * 1024);
        const std::string path = PathOf(file.name);
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(file.bytes.data(), 1, file.bytes.size(), out);
        std::fclose(out);
        K5Texture t;
        const size_t mark = mCapture.Mark();
        // With the last flag false the sides are rounded up: 8200 x 4100 would become 16384 x
        // 8192, about 134 million texels.
        EXPECT_FALSE(t.LoadTexture(path.c_str(), false, false, false));
        EXPECT_FALSE(t.HasD3DTexture());
        const std::vector<test::ConsoleLine> lines = RenderLines(mark);
        // The reason comes first, then the general failure line that a missing file also gives.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].text.rfind("Texture file \"" + path + "\": image of " + file.sides + " texels is beyond", 0),
                  0u)
            << lines[0].text;
        EXPECT_EQ(lines[0].level, 1);
        EXPECT_EQ(lines[1].text, "Failed to load texture \"" + path + "\"");
    }
    // At its own size (33.6 M texels) the wide picture is within the limit.
    K5Texture wide;
    // Reads the file that the loop's last round wrote; the folder stays until TearDown.
    ASSERT_TRUE(wide.LoadTexture(PathOf("wide.png").c_str(), false, false, true));
    EXPECT_EQ(wide.mWidth, 8200u);
    EXPECT_EQ(wide.mHeight, 4100u);
}

TEST_F(TextureFiles, SaveToFileWritesDDS)
{
    K5Texture t;
    ASSERT_TRUE(t.Create(8, 4, true, true));
    const std::string path = PathOf("out.dds");
    ASSERT_TRUE(t.SaveToFile(path.c_str()));
    K5Texture back;
    // Loads with compression off, so the format read back is the one that was saved.
    ASSERT_TRUE(back.LoadTexture(path.c_str(), true, false, true));
    EXPECT_EQ(back.mD3DFormat, (int32_t)D3DFMT_A8R8G8B8);
    EXPECT_EQ(back.GetLevelCount(), 4u);
    K5Texture empty;
    EXPECT_FALSE(empty.SaveToFile(path.c_str()));
}

// Follows the capture from the choice of the rectangle to the finished 256 x 256 DXT1 texture,
// then the case of a failed read.
TEST_F(TextureTest, CaptureScreenCropsToFourByThree)
{
    // 1280 x 720: a red band of 160 columns on each side, green between.
    std::vector<uint8_t> screen(1280 * 720 * 4);
    // The bands cover exactly what the crop must drop: 4:3 at 720 rows is 960 columns, so 320 go,
    // 160 on each side.
    for (size_t i = 0; i < 1280 * 720; ++i) {
        const size_t x = i % 1280;
        const bool band = x < 160 || x >= 1120;
        screen[i * 4 + 1] = band ? 0 : 255;
        screen[i * 4 + 2] = band ? 255 : 0;
        screen[i * 4 + 3] = 255;
    }
    test::ShowOnScreen(1280, 720, screen);
    // Set to full screen so that the rectangle is taken from the screen size; the windowed case,
    // which uses the client area, has its own test below.
    RenderSettings::Get().mbWindowed = false;
    int32_t l = 0, t = 0, r = 0, b = 0;
    ASSERT_TRUE(K5Texture::CaptureRectangle(1280, 720, &l, &t, &r, &b));
    EXPECT_EQ(std::vector<int32_t>({l, t, r, b}), std::vector<int32_t>({160, 0, 1120, 720}));

    K5Texture shot;
    ASSERT_TRUE(shot.CaptureScreen());
    EXPECT_EQ(LevelDesc(shot).Format, D3DFMT_DXT1);
    EXPECT_EQ(shot.mWidth, 256u);
    EXPECT_EQ(shot.mHeight, 256u);
    K5Texture plain;
    ASSERT_TRUE(plain.CopyFrom(shot, D3DFMT_A8R8G8B8));
    const std::vector<uint8_t> texels = LevelBytes(plain, 4);
    int red = 0;
    for (size_t i = 0; i < 256 * 256; ++i)
        red = std::max(red, (int)texels[i * 4 + 2]);
    // Even one red texel would show a crop that is too wide or a filter that reached into the
    // bands while scaling.
    EXPECT_EQ(red, 0);  // nothing of the bands

    // A taller screen loses rows: 4:3 from 1000 x 1000 keeps 750 rows.
    ASSERT_TRUE(K5Texture::CaptureRectangle(1000, 1000, &l, &t, &r, &b));
    EXPECT_EQ(std::vector<int32_t>({l, t, r, b}), std::vector<int32_t>({0, 125, 1000, 875}));

    // A failed read of the front buffer changes nothing.
    test::FailNextFrontBufferRead();
    // CaptureScreen answers true even when the front buffer cannot be read, so only the unchanged
    // pointer shows that the old picture was kept.
    IDirect3DTexture9* before = shot.mpD3DTexture;
    EXPECT_TRUE(shot.CaptureScreen());
    EXPECT_EQ(shot.mpD3DTexture, before);
}

// In windowed mode the client area is first cut to the screen and only then cropped to 4:3; the
// other order would give a different rectangle.
TEST_F(TextureTest, CaptureOfAWindowPartlyOffTheScreenIsClipped)
{
    RenderSettings& settings = RenderSettings::Get();
    os::HWND window = os::CreateWindow("game", os::WindowRect{0, 0, 64, 32}, 0, 0, nullptr);
    ASSERT_NE(window, nullptr);
    settings.mWindow = window;
    settings.mbWindowed = true;
    ASSERT_TRUE(os::SetWindowPos(settings.mWindow, nullptr, -32, 10, 64, 32, os::SWP_NOZORDER));
    int32_t l = 0, t = 0, r = 0, b = 0;
    // The client area (-32, 10)-(32, 42) keeps (0, 10)-(32, 42); 32 x 32 loses 4 rows at each end.
    ASSERT_TRUE(K5Texture::CaptureRectangle(1024, 768, &l, &t, &r, &b));
    // 32 columns allow 24 rows at 4:3, so 8 of the 32 rows go: from 10 + 4 = 14 to 42 - 4 = 38.
    EXPECT_EQ(std::vector<int32_t>({l, t, r, b}), std::vector<int32_t>({0, 14, 32, 38}));
    // Wholly off the screen: nothing is captured.
    ASSERT_TRUE(os::SetWindowPos(settings.mWindow, nullptr, -200, 10, 64, 32, os::SWP_NOZORDER));
    // At -200 the window's right edge is at -136, so no column is left after clipping. Unlike a
    // failed read, this makes CaptureScreen answer false.
    EXPECT_FALSE(K5Texture::CaptureRectangle(1024, 768, &l, &t, &r, &b));
    K5Texture shot;
    EXPECT_FALSE(shot.CaptureScreen());
    // The settings are shared by the whole process, so the window is taken out of them before it
    // is destroyed; otherwise later tests would find a dead handle there.
    settings.mbWindowed = false;
    settings.mWindow = nullptr;
    os::DestroyWindow(window);
}

} // namespace
