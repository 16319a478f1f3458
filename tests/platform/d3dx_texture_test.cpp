// Image library: DDS files and the texture functions on the device stand-in's textures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/d3d/D3DFormats.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/d3dx/D3DXConvert.h"
#include "platform/d3dx/D3DXDds.h"
#include "platform/d3dx/D3DXTexture.h"
#include "support/HeadlessDevice.h"

namespace {

using namespace os::d3d;
using namespace os::d3dx;
using Bytes = std::vector<uint8_t>;

// The generator gives the same sequence for a seed on every platform, so a failing test can be
// repeated. Only the low byte of each number is kept.
Bytes RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (uint8_t& b : bytes)
        b = (uint8_t)random();
    return bytes;
}

// Writes the lowest byte first, as DDS headers store their numbers: 128 becomes 80 00 00 00 in
// hexadecimal. The four bytes must already exist, since the array is not grown.
void PutU32(Bytes& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = (uint8_t)(v >> (8 * i));
}

// Owns the device and the textures of a test. Create and Load hand their textures to Keep, and
// TearDown releases them while the device member still exists, so tests release only the surfaces
// and buffers they asked for themselves.
class D3DXTextureTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (IDirect3DTexture9* t : mTextures)
            t->Release();
    }

    IDirect3DDevice9* Device() const { return mHeadless.Device(); }

    // The machine also offers the RGB-order and 3-byte formats.
    static void OfferEveryFormat()
    {
        // Adds to a copy of the current machine and puts it back, so its other settings stay. It
        // must run before the textures are created, because the formats on offer decide what a
        // request turns into.
        Machine m = GetMachine();
        for (D3DFORMAT f : {D3DFMT_R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8})
            m.textureFormats.insert(f);
        SetMachine(m);
    }

    // Takes over the caller's reference, so a texture passed here must not be released by the test
    // as well. Null is passed through, which lets failed creations go the same way.
    IDirect3DTexture9* Keep(IDirect3DTexture9* t)
    {
        if (t)
            mTextures.push_back(t);
        return t;
    }

    // A level count of 0 asks for the whole chain down to 1x1. The device may substitute another
    // format, so a caller that needs the exact one has to check it or offer it first.
    IDirect3DTexture9* Create(UINT w, UINT h, UINT levels, D3DFORMAT format)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(D3DXCreateTexture(Device(), w, h, levels, 0, format, D3DPOOL_MANAGED, &t), D3D_OK);
        return Keep(t);
    }

    // Copies the level as one run of bytes without looking at the pitch, so it relies on rows that
    // follow each other without gaps. For block formats the size counts whole blocks, so a 1x1
    // level still has a full block.
    static Bytes Level(IDirect3DTexture9* t, UINT level)
    {
        D3DLOCKED_RECT locked;
        EXPECT_EQ(t->LockRect(level, &locked, nullptr, 0), D3D_OK);
        const size_t n = (size_t)ImageBytes(t->Format(), t->LevelWidth(level), t->LevelHeight(level));
        Bytes bytes((const uint8_t*)locked.pBits, (const uint8_t*)locked.pBits + n);
        t->UnlockRect(level);
        return bytes;
    }

    // The bytes must match the level's size exactly. This catches a texture that was made in
    // another format than the test assumed.
    static void Fill(IDirect3DTexture9* t, UINT level, const Bytes& bytes)
    {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(t->LockRect(level, &locked, nullptr, 0), D3D_OK);
        ASSERT_EQ(bytes.size(), ImageBytes(t->Format(), t->LevelWidth(level), t->LevelHeight(level)));
        std::copy(bytes.begin(), bytes.end(), (uint8_t*)locked.pBits);
        t->UnlockRect(level);
    }

    // Repeats one texel: two texels of {1, 2, 3} give 1, 2, 3, 1, 2, 3. The bytes are in memory
    // order, so a 4-byte colour is listed blue, green, red, alpha.
    static Bytes Flat(uint32_t texels, Bytes texel)
    {
        Bytes out;
        for (uint32_t i = 0; i < texels; ++i)
            out.insert(out.end(), texel.begin(), texel.end());
        return out;
    }

    // Copies the data out before releasing the buffer. A failed save is recorded and gives an
    // empty array, so the test can go on to its own checks.
    static Bytes SaveDds(IDirect3DTexture9* t)
    {
        LPD3DXBUFFER buffer = nullptr;
        EXPECT_EQ(D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_DDS, t, nullptr), D3D_OK);
        if (!buffer)
            return {};
        Bytes bytes((uint8_t*)buffer->GetBufferPointer(), (uint8_t*)buffer->GetBufferPointer() + buffer->GetBufferSize());
        buffer->Release();
        return bytes;
    }

    // Whatever ends up in the out pointer is kept for release, even after a failure, so the caller
    // must start with a null pointer.
    HRESULT Load(const Bytes& file, UINT w, UINT h, UINT levels, D3DFORMAT format, IDirect3DTexture9** out,
                 D3DXIMAGE_INFO* info = nullptr)
    {
        const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(Device(), file.data(), (UINT)file.size(), w, h, levels,
                                                               0, format, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                               0, info, nullptr, out);
        Keep(*out);
        return hr;
    }

    // A one-level DDS of a flat colour in the format.
    Bytes FlatDds(UINT w, UINT h, D3DFORMAT format, Bytes texel)
    {
        // The file gets the format of the texture that was really made. For a format the machine
        // does not offer, such as R8G8B8 by default, OfferEveryFormat has to come first, or the
        // size check in Fill fails.
        IDirect3DTexture9* t = Create(w, h, 1, format);
        Fill(t, 0, Flat(w * h, texel));
        return SaveDds(t);
    }

    // The process id keeps test processes running at the same time from using each other's files.
    static std::string TempPath(const std::string& name)
    {
        return ::testing::TempDir() + "d3dx_" + std::to_string(::getpid()) + "_" + name;
    }

    test::HeadlessDevice mHeadless;
    std::vector<IDirect3DTexture9*> mTextures;
};

// ---- DDS -----------------------------------------------------------------------------------

// Every format with memory, with its mip chain, is written and read back byte for byte (DXT
// and bump levels are copied as stored, never re-encoded).
TEST_F(D3DXTextureTest, DdsRoundTripOfEveryFormatWithMips)
{
    // Without this the RGB-order and 3-byte formats would be replaced on creation, and the loop
    // would test their substitutes.
    OfferEveryFormat();
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8,
                                 D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8,
                                 D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_V8U8,     D3DFMT_L6V5U5,   D3DFMT_X8L8V8U8,
                                 D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5};
    for (D3DFORMAT format : formats) {
        SCOPED_TRACE((unsigned)format);
        // The chain is 9x5, 4x2, 2x1, 1x1. Odd sides test the rounding down, and no level is a
        // whole number of 4x4 blocks, so the block formats have to round up.
        IDirect3DTexture9* source = Create(9, 5, 0, format);
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->GetLevelCount(), 4u);
        // The seed changes with format and level, so levels stored in the wrong order or read at a
        // wrong offset show up.
        for (UINT i = 0; i < 4; ++i)
            Fill(source, i, RandomBytes((size_t)ImageBytes(format, LevelSide(9, i), LevelSide(5, i)), format + i));
        const Bytes file = SaveDds(source);

        D3DXIMAGE_INFO info;
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), (UINT)file.size(), &info), D3D_OK);
        EXPECT_EQ(info.Width, 9u);
        EXPECT_EQ(info.Height, 5u);
        EXPECT_EQ(info.MipLevels, 4u);
        EXPECT_EQ(info.Format, format);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);

        IDirect3DTexture9* back = nullptr;
        // These arguments keep size, level count and format as they are in the file. Other values
        // could bring in scaling or conversion, and the bytes would no longer have to match.
        ASSERT_EQ(Load(file, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, D3DX_FROM_FILE, D3DFMT_UNKNOWN, &back), D3D_OK);
        ASSERT_EQ(back->Format(), format);
        ASSERT_EQ(back->GetLevelCount(), 4u);
        for (UINT i = 0; i < 4; ++i)
            EXPECT_EQ(Level(back, i), Level(source, i)) << "level " << i;
    }
}

TEST_F(D3DXTextureTest, HostileDdsFilesAreRefused)
{
    IDirect3DTexture9* t = Create(4, 4, 0, D3DFMT_A8R8G8B8);
    const Bytes valid = SaveDds(t);
    // The header with its magic takes 128 bytes; the levels 4x4, 2x2 and 1x1 follow at 4 bytes a
    // texel.
    ASSERT_EQ(valid.size(), 128u + 64 + 16 + 4);
    DdsImage image;
    std::string error;
    // The unchanged file has to be readable, otherwise the refusals below would prove nothing
    // about the changes.
    ASSERT_TRUE(ReadDds(valid.data(), valid.size(), image, &error)) << error;

    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
    };
    // Offsets count from the start of the file: 4 is the header size, 12 the height, 16 the width,
    // 28 the level count, 80 the pixel format flags, 84 the four-character code, 92 the red mask
    // and 112 the second capability word. A 4x4 image has three levels, so a count of 4 is one too
    // many. The 16384x16384 image claims 1 GiB in a tiny file, which must fail on the missing
    // bytes.
    const Case cases[] = {
        {"truncated header", [](Bytes& b) { b.resize(127); }},
        {"magic only", [](Bytes& b) { b.resize(4); }},
        {"header size", [](Bytes& b) { PutU32(b, 4, 128); }},
        {"width 0", [](Bytes& b) { PutU32(b, 16, 0); }},
        {"height 0", [](Bytes& b) { PutU32(b, 12, 0); }},
        {"width 16385", [](Bytes& b) { PutU32(b, 16, 16385); }},
        {"height 16385", [](Bytes& b) { PutU32(b, 12, 16385); }},
        {"more levels than the chain", [](Bytes& b) { PutU32(b, 28, 4); }},
        {"huge level count", [](Bytes& b) { PutU32(b, 28, 0xFFFFFFFF); }},
        {"last level's bytes missing", [](Bytes& b) { b.pop_back(); }},
        {"a large image without bytes", [](Bytes& b) { PutU32(b, 16, 16384), PutU32(b, 12, 16384), PutU32(b, 28, 1); }},
        {"unknown four-character code", [](Bytes& b) { PutU32(b, 80, 0x4), PutU32(b, 84, MakeFourCC('A', 'B', 'C', 'D')); }},
        {"extension header", [](Bytes& b) { PutU32(b, 80, 0x4), PutU32(b, 84, MakeFourCC('D', 'X', '1', '0')); }},
        {"unknown masks", [](Bytes& b) { PutU32(b, 92, 0xFF); }},
        {"cube map", [](Bytes& b) { PutU32(b, 112, 0x200 | 0xFC00); }},
        {"volume", [](Bytes& b) { PutU32(b, 112, 0x200000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so changes do not add up.
        Bytes file = valid;
        c.change(file);
        // The same bytes go through the reader, the information query and the texture loader,
        // since each of them can be the first to meet a damaged file.
        EXPECT_FALSE(ReadDds(file.data(), file.size(), image, &error));
        EXPECT_FALSE(error.empty());
        D3DXIMAGE_INFO info;
        EXPECT_TRUE(FAILED(D3DXGetImageInfoFromFileInMemory(file.data(), (UINT)file.size(), &info)));
        IDirect3DTexture9* made = nullptr;
        EXPECT_TRUE(FAILED(Load(file, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, &made)));
        EXPECT_EQ(made, nullptr);
    }
}

// The bump layouts: writers set the du/dv flag for V8U8 and the luminance flag alone for the
// luminance layouts; readers take either bump flag or both, the masks telling the layouts apart.
TEST_F(D3DXTextureTest, DdsBumpFlagsWrittenAloneReadEitherOrBoth)
{
    // The two flag values as they stand in the pixel format flags at offset 80.
    constexpr uint32_t kLuminance = 0x40000, kDuDv = 0x80000;
    const struct {
        D3DFORMAT format;
        uint32_t written;
    } cases[] = {{D3DFMT_V8U8, kDuDv}, {D3DFMT_L6V5U5, kLuminance}, {D3DFMT_X8L8V8U8, kLuminance}};
    for (const auto& c : cases) {
        SCOPED_TRACE((unsigned)c.format);
        IDirect3DTexture9* t = Create(4, 2, 1, c.format);
        Fill(t, 0, RandomBytes((size_t)ImageBytes(c.format, 4, 2), c.format));
        const Bytes file = SaveDds(t);
        // Puts the four flag bytes together, lowest first, and compares the whole word, so an
        // additional flag would fail too.
        ASSERT_EQ(file[80] | file[81] << 8 | file[82] << 16 | file[83] << 24, (int)c.written);
        // The masks stay as written while the flags vary, so the format found can only depend on
        // the masks.
        for (uint32_t flags : {kLuminance, kDuDv, kLuminance | kDuDv}) {
            Bytes variant = file;
            PutU32(variant, 80, flags);
            DdsImage image;
            std::string error;
            ASSERT_TRUE(ReadDds(variant.data(), variant.size(), image, &error)) << flags << " " << error;
            EXPECT_EQ(image.format, c.format) << flags;
            EXPECT_EQ(image.levels[0], Level(t, 0)) << flags;
        }
        // Without any bump flag the masks alone are no bump layout.
        Bytes none = file;
        // With the flags at 0 the file must be refused, not taken for an ordinary colour format
        // with the same masks.
        PutU32(none, 80, 0);
        DdsImage image;
        EXPECT_FALSE(ReadDds(none.data(), none.size(), image, nullptr));
    }
}

// Our files read by a reader of its own (Python's standard library): header fields and level 0.
TEST_F(D3DXTextureTest, OurDdsFilesReadByAnIndependentReader)
{
    // The name goes to the Python reader as text, so it has to be one that the script knows. The
    // level count must fit the sides: 16x8 has five levels at most.
    struct Case {
        D3DFORMAT format;
        const char* name;
        UINT width, height, levels;
    };
    // Needed for the R8G8B8 case, which would otherwise be saved as X8R8G8B8 under the wrong name.
    OfferEveryFormat();
    const Case cases[] = {{D3DFMT_A8R8G8B8, "A8R8G8B8", 16, 8, 5}, {D3DFMT_R8G8B8, "R8G8B8", 5, 3, 1},
                          {D3DFMT_R5G6B5, "R5G6B5", 4, 4, 3},     {D3DFMT_A8L8, "A8L8", 3, 7, 3},
                          {D3DFMT_V8U8, "V8U8", 8, 8, 4},         {D3DFMT_DXT1, "DXT1", 10, 6, 4},
                          {D3DFMT_DXT5, "DXT5", 8, 8, 1}};
    // One run of the reader over a list of the files (starting Python is the slow part).
    const std::string list = TempPath("dds.list");
    std::ofstream lines(list);
    // Collects every file written, starting with the list itself, for removal at the end.
    std::vector<std::string> written{list};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* t = Create(c.width, c.height, c.levels, c.format);
        for (UINT i = 0; i < c.levels; ++i)
            Fill(t, i, RandomBytes((size_t)ImageBytes(c.format, LevelSide(c.width, i), LevelSide(c.height, i)), i + 3));
        const std::string dds = TempPath(std::string(c.name) + ".dds");
        const std::string level0 = TempPath(std::string(c.name) + ".level0");
        ASSERT_EQ(D3DXSaveTextureToFileA(dds.c_str(), D3DXIFF_DDS, t, nullptr), D3D_OK);
        const Bytes bytes = Level(t, 0);
        // The stream is a temporary, so the file is complete and closed when the statement ends.
        std::ofstream(level0, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        // One line for each file, with the fields separated by blanks: DDS path, format name,
        // width, height, levels and the path of the expected level 0.
        lines << dds << " " << c.name << " " << c.width << " " << c.height << " " << c.levels << " " << level0 << "\n";
        written.push_back(dds);
        written.push_back(level0);
    }
    // Closed before Python starts; otherwise the last lines could still be in the stream's buffer.
    lines.close();
    const std::string command = std::string("python3 ") + QV_TEST_SOURCE_DIR + "/platform/dds_reader.py " + list;
    // The reader reports through its exit status, and 0 means that every file matched. The check
    // does not stop the test, so the files are removed after a failure as well.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    for (const std::string& path : written)
        std::remove(path.c_str());
}

// ---- Texture functions ---------------------------------------------------------------------

TEST_F(D3DXTextureTest, CreateTextureSidesLevelsAndFormatSubstitution)
{
    IDirect3DTexture9* t = nullptr;
    // The two default values are refused along with 0 and 16385: there is no image here to take a
    // size from, unlike when loading a file.
    for (UINT side : {0u, 16385u, D3DX_DEFAULT, D3DX_DEFAULT_NONPOW2}) {
        EXPECT_TRUE(FAILED(D3DXCreateTexture(Device(), side, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t))) << side;
        EXPECT_TRUE(FAILED(D3DXCreateTexture(Device(), 4, side, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t))) << side;
        EXPECT_EQ(t, nullptr);
    }
    // 16x4 goes 16, 8, 4, 2, 1 on its longer side, so five levels. 0, the default and a count that
    // is too high all end there, while a smaller count is kept.
    EXPECT_EQ(Create(16, 4, 0, D3DFMT_A8R8G8B8)->GetLevelCount(), 5u);
    EXPECT_EQ(Create(16, 4, D3DX_DEFAULT, D3DFMT_A8R8G8B8)->GetLevelCount(), 5u);
    EXPECT_EQ(Create(16, 4, 99, D3DFMT_A8R8G8B8)->GetLevelCount(), 5u);
    EXPECT_EQ(Create(16, 4, 2, D3DFMT_A8R8G8B8)->GetLevelCount(), 2u);

    // What is asked for, what the default machine makes of it, and what comes out once the
    // additional formats are offered.
    struct Case {
        D3DFORMAT asked, onDefault, whenOffered;
    };
    const Case cases[] = {
        {D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8},
        {D3DFMT_A8B8G8R8, D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8},
        {D3DFMT_X8B8G8R8, D3DFMT_X8R8G8B8, D3DFMT_X8B8G8R8},
        {D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
        {D3DFMT_DXT1, D3DFMT_DXT1, D3DFMT_DXT1},
        {D3DFMT_V8U8, D3DFMT_V8U8, D3DFMT_V8U8},
    };
    // Has to run before the formats are offered, because the same requests are repeated afterwards
    // with a different result.
    for (const Case& c : cases)
        EXPECT_EQ(Create(4, 4, 1, c.asked)->Format(), c.onDefault) << (unsigned)c.asked;
    OfferEveryFormat();
    for (const Case& c : cases)
        EXPECT_EQ(Create(4, 4, 1, c.asked)->Format(), c.whenOffered) << (unsigned)c.asked;
    // Nothing fits a depth format.
    EXPECT_EQ(D3DXCreateTexture(Device(), 4, 4, 1, 0, D3DFMT_D24S8, D3DPOOL_MANAGED, &t), D3DERR_NOTAVAILABLE);
}

TEST_F(D3DXTextureTest, TextureFromFileSizesLevelsAndFormats)
{
    // The sides 5 and 3 are not powers of two, so rounding up (8x4) can be told from keeping the
    // image's size. The file has a single level.
    const Bytes file = FlatDds(5, 3, D3DFMT_X8R8G8B8, {0x20, 0x40, 0x60, 0xFF});
    // The first columns are the arguments of the load; those beginning with made describe the
    // texture expected from them.
    struct Case {
        const char* name;
        UINT width, height, levels;
        D3DFORMAT format;
        UINT madeWidth, madeHeight, madeLevels;
        D3DFORMAT madeFormat;
    };
    // 8x4 has four levels and 5x3 has three (5x3, 2x1, 1x1). Taking the levels from the file gives
    // one, even though the texture is scaled up to 8x4.
    const Case cases[] = {
        {"powers of two", D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, 8, 4, 4, D3DFMT_X8R8G8B8},
        {"zero is default", 0, 0, 0, D3DFMT_UNKNOWN, 8, 4, 4, D3DFMT_X8R8G8B8},
        {"image's own size", D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, D3DFMT_UNKNOWN, 5, 3, 1, D3DFMT_X8R8G8B8},
        {"given size", 16, 16, 2, D3DFMT_UNKNOWN, 16, 16, 2, D3DFMT_X8R8G8B8},
        {"levels from the file", D3DX_DEFAULT, D3DX_DEFAULT, D3DX_FROM_FILE, D3DFMT_UNKNOWN, 8, 4, 1, D3DFMT_X8R8G8B8},
        {"converted", D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 0, D3DFMT_R5G6B5, 5, 3, 3, D3DFMT_R5G6B5},
        {"substituted", D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_X8B8G8R8, 8, 4, 1, D3DFMT_X8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* t = nullptr;
        D3DXIMAGE_INFO info;
        ASSERT_EQ(Load(file, c.width, c.height, c.levels, c.format, &t, &info), D3D_OK);
        // The information describes the file, so it stays the same in every case, whatever size or
        // format the texture gets.
        EXPECT_EQ(info.Width, 5u);
        EXPECT_EQ(info.Height, 3u);
        EXPECT_EQ(info.Format, D3DFMT_X8R8G8B8);
        EXPECT_EQ(t->LevelWidth(0), c.madeWidth);
        EXPECT_EQ(t->LevelHeight(0), c.madeHeight);
        EXPECT_EQ(t->GetLevelCount(), c.madeLevels);
        EXPECT_EQ(t->Format(), c.madeFormat);
        // A flat colour stays flat through every filter and level.
        for (UINT i = 0; i < t->GetLevelCount(); ++i) {
            ImageBGRA image;
            const Bytes bytes = Level(t, i);
            ASSERT_TRUE(ReadTexels(t->Format(), bytes.data(), RowPitch(t->Format(), t->LevelWidth(i)),
                                   t->LevelWidth(i), t->LevelHeight(i), image));
            // In 5:6:5 the colour is stored as blue 4, green 16, red 12. Widened to 8 bits by
            // repeating the top bits, these become 0x21, 0x41 and 0x63.
            const Bytes texel = t->Format() == D3DFMT_R5G6B5 ? Bytes{0x21, 0x41, 0x63, 0xFF} : Bytes{0x20, 0x40, 0x60, 0xFF};
            EXPECT_EQ(image.texels, Flat(t->LevelWidth(i) * t->LevelHeight(i), texel)) << "level " << i;
        }
    }
    // A 3-byte file is made as X8R8G8B8 when the machine does not offer R8G8B8.
    OfferEveryFormat();
    const Bytes rgb = FlatDds(2, 2, D3DFMT_R8G8B8, {1, 2, 3});
    // The file was written while R8G8B8 was on offer; going back to the default machine makes the
    // loader meet a format it cannot create.
    SetMachine(DefaultMachine());
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(Load(rgb, D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN, &t), D3D_OK);
    EXPECT_EQ(t->Format(), D3DFMT_X8R8G8B8);
    // The byte that the 3-byte file lacks is filled with 0xFF.
    EXPECT_EQ(Level(t, 0), Flat(4, {1, 2, 3, 0xFF}));
}

TEST_F(D3DXTextureTest, LoadSurfaceFromSurfaceRefusesRectanglesOutside)
{
    IDirect3DTexture9* source = Create(5, 3, 1, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* dest = Create(4, 4, 1, D3DFMT_A8R8G8B8);
    const Bytes texels = RandomBytes(5 * 3 * 4, 9);
    Fill(source, 0, texels);
    IDirect3DSurface9 *s = nullptr, *d = nullptr;
    ASSERT_EQ(source->GetSurfaceLevel(0, &s), D3D_OK);
    ASSERT_EQ(dest->GetSurfaceLevel(0, &d), D3D_OK);
    // Each rectangle is invalid for the 5x3 source and for the 4x4 destination, so one list serves
    // both arguments. The last two are empty (left equals right) and reversed.
    const RECT refused[] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {0, 0, 6, 3}, {0, 0, 5, 4}, {2, 0, 2, 3}, {3, 0, 1, 3}};
    for (const RECT& r : refused) {
        EXPECT_EQ(D3DXLoadSurfaceFromSurface(d, nullptr, nullptr, s, nullptr, &r, D3DX_FILTER_NONE, 0),
                  D3DERR_INVALIDCALL);
        EXPECT_EQ(D3DXLoadSurfaceFromSurface(d, nullptr, &r, s, nullptr, nullptr, D3DX_FILTER_NONE, 0),
                  D3DERR_INVALIDCALL);
    }
    // A new texture starts as zeros, so 64 zero bytes show that none of the refused calls wrote
    // part of its result.
    EXPECT_EQ(Level(dest, 0), Bytes(64, 0));
    // A 2x2 rectangle from (1, 1) into (2, 0) with no filter.
    const RECT from{1, 1, 3, 3}, to{2, 0, 4, 2};
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(d, nullptr, &to, s, nullptr, &from, D3DX_FILTER_NONE, 0), D3D_OK);
    const Bytes out = Level(dest, 0);
    // Source rows are 5 texels long and destination rows 4. The first texel pair is source index
    // 6, which is (1, 1), and destination index 2, which is (2, 0).
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(Bytes(out.begin() + (y * 4 + 2 + x) * 4, out.begin() + (y * 4 + 3 + x) * 4),
                      Bytes(texels.begin() + ((1 + y) * 5 + 1 + x) * 4, texels.begin() + ((1 + y) * 5 + 2 + x) * 4));
    // The two texels left of the target rectangle must stay as they were.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), Bytes(8, 0));
    s->Release();
    d->Release();
}

TEST_F(D3DXTextureTest, LoadSurfaceFromSurfaceConvertsAndCopiesBumpFormatsOnlyIntoThemselves)
{
    IDirect3DTexture9* colour = Create(8, 8, 1, D3DFMT_X8R8G8B8);
    IDirect3DTexture9* dxt = Create(8, 8, 1, D3DFMT_DXT1);
    IDirect3DTexture9* bump = Create(8, 8, 1, D3DFMT_V8U8);
    IDirect3DTexture9* bump2 = Create(8, 8, 1, D3DFMT_V8U8);
    Fill(colour, 0, Flat(64, {0x10, 0x80, 0xF0, 0xFF}));
    Fill(bump, 0, RandomBytes(128, 4));
    IDirect3DSurface9 *c = nullptr, *x = nullptr, *b = nullptr, *b2 = nullptr;
    colour->GetSurfaceLevel(0, &c);
    dxt->GetSurfaceLevel(0, &x);
    bump->GetSurfaceLevel(0, &b);
    bump2->GetSurfaceLevel(0, &b2);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(x, nullptr, nullptr, c, nullptr, nullptr, D3DX_FILTER_NONE, 0), D3D_OK);
    ImageBGRA decoded;
    const Bytes blocks = Level(dxt, 0);
    // The pitch of a DXT1 level is counted in rows of blocks: 8 texels are two blocks of 8 bytes,
    // so 16.
    ASSERT_TRUE(ReadTexels(D3DFMT_DXT1, blocks.data(), 16, 8, 8, decoded));
    // Green 0x80 is stored as 32 of 63 and widens to 130, or 0x82. Red 0xF0 is nearest to 29 of 31
    // and widens to 239, or 0xEF; cutting off the low bits would have given 30 and 0xF7.
    EXPECT_EQ(decoded.texels, Flat(64, {0x10, 0x82, 0xEF, 0xFF}));  // 5:6:5 rounding
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(b2, nullptr, nullptr, b, nullptr, nullptr, D3DX_FILTER_NONE, 0), D3D_OK);
    EXPECT_EQ(Level(bump2, 0), Level(bump, 0));
    // Refused in both directions: bump texels hold signed offsets and not colours, so there is no
    // meaningful conversion.
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(c, nullptr, nullptr, b, nullptr, nullptr, D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(b, nullptr, nullptr, c, nullptr, nullptr, D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
    // Each surface holds a reference of its own, separate from the textures that TearDown
    // releases.
    for (IDirect3DSurface9* s : {c, x, b, b2})
        s->Release();
}

TEST_F(D3DXTextureTest, FilterTextureBoxMeansAndOddChains)
{
    // 4x4 -> 2x2 -> 1x1: rounded means of 2x2.
    IDirect3DTexture9* t = Create(4, 4, 0, D3DFMT_A8);
    // Rows of four. The first 2x2 block is 0, 1, 1, 2 with mean 1; the second sums to 101, and
    // 25.25 becomes 25. The last level averages the stored values 1, 25, 100 and 7, which gives
    // 33.25 and so 33.
    Fill(t, 0, {0, 1, 10, 20, 1, 2, 30, 41, 100, 100, 7, 7, 100, 101, 7, 8});
    ASSERT_EQ(D3DXFilterTexture(t, nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
    EXPECT_EQ(Level(t, 1), (Bytes{1, 25, 100, 7}));
    EXPECT_EQ(Level(t, 2), (Bytes{33}));

    // 5x3 -> 2x1 -> 1x1 with the default (box) filter: not a halving, so the area average.
    IDirect3DTexture9* odd = Create(5, 3, 0, D3DFMT_A8);
    ASSERT_EQ(odd->GetLevelCount(), 3u);
    Bytes ramp;
    // All three rows are the same, so only the horizontal weights affect the result.
    for (int y = 0; y < 3; ++y)
        for (uint8_t v : {0, 40, 80, 120, 160})
            ramp.push_back(v);
    Fill(odd, 0, ramp);
    ASSERT_EQ(D3DXFilterTexture(odd, nullptr, D3DX_DEFAULT, D3DX_DEFAULT), D3D_OK);
    EXPECT_EQ(odd->LevelWidth(1), 2u);
    EXPECT_EQ(odd->LevelHeight(1), 1u);
    // Each target texel covers two and a half source texels: (0 + 40 + 80/2) / 2.5 = 32 and (80/2
    // + 120 + 160) / 2.5 = 128. Their mean gives the 80 of the last level.
    EXPECT_EQ(Level(odd, 1), (Bytes{32, 128}));
    EXPECT_EQ(Level(odd, 2), (Bytes{80}));

    // The refusals in turn: a source level past the last one (the chain has levels 0 to 2), a
    // filter of 0, and a bump format, which cannot be averaged as colour.
    EXPECT_EQ(D3DXFilterTexture(t, nullptr, 3, D3DX_FILTER_BOX), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXFilterTexture(t, nullptr, 0, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXFilterTexture(Create(4, 4, 0, D3DFMT_V8U8), nullptr, 0, D3DX_FILTER_BOX), D3DERR_INVALIDCALL);
}

TEST_F(D3DXTextureTest, SurfacesLoadFromFilesAndSaveRectangles)
{
    // A 2x2 file into a 4x4 level, scaled with the triangle filter (flat stays flat).
    const Bytes file = FlatDds(2, 2, D3DFMT_A8R8G8B8, {9, 8, 7, 6});
    IDirect3DTexture9* t = Create(4, 4, 1, D3DFMT_A8R8G8B8);
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(s, nullptr, nullptr, file.data(), (UINT)file.size(), nullptr, D3DX_DEFAULT,
                                              0, &info),
              D3D_OK);
    EXPECT_EQ(info.Width, 2u);
    EXPECT_EQ(Level(t, 0), Flat(16, {9, 8, 7, 6}));
    // A single missing byte at the end must be enough for a refusal.
    const Bytes cut(file.begin(), file.end() - 1);
    EXPECT_TRUE(FAILED(D3DXLoadSurfaceFromFileInMemory(s, nullptr, nullptr, cut.data(), (UINT)cut.size(), nullptr,
                                                       D3DX_DEFAULT, 0, nullptr)));

    // A rectangle saved as DDS holds exactly its texels.
    const Bytes texels = RandomBytes(64, 5);
    Fill(t, 0, texels);
    // Right and bottom are exclusive: columns 1 to 3 and rows 2 to 3, so 3x2 texels.
    const RECT r{1, 2, 4, 4};
    LPD3DXBUFFER buffer = nullptr;
    ASSERT_EQ(D3DXSaveSurfaceToFileInMemory(&buffer, D3DXIFF_DDS, s, nullptr, &r), D3D_OK);
    DdsImage image;
    ASSERT_TRUE(ReadDds(buffer->GetBufferPointer(), buffer->GetBufferSize(), image, nullptr));
    buffer->Release();
    ASSERT_EQ(image.width, 3u);
    ASSERT_EQ(image.height, 2u);
    Bytes expected;
    for (int y = 2; y < 4; ++y)
        expected.insert(expected.end(), texels.begin() + (y * 4 + 1) * 4, texels.begin() + (y * 4 + 4) * 4);
    EXPECT_EQ(image.levels[0], expected);
    // Right is 5 on a surface 4 texels wide, one column too many.
    const RECT outside{1, 2, 5, 4};
    EXPECT_EQ(D3DXSaveSurfaceToFileInMemory(&buffer, D3DXIFF_DDS, s, nullptr, &outside), D3DERR_INVALIDCALL);
    // The variable still held the pointer of the buffer released above, so null shows that a
    // refused save clears it.
    EXPECT_EQ(buffer, nullptr);
    s->Release();
}

TEST_F(D3DXTextureTest, TextureSavedToAFileByFullPathLoadsBack)
{
    // 8x4 has power-of-two sides and a full chain. Loading at the default size therefore needs no
    // scaling, and the blocks must come back unchanged although a filter is named in the call.
    IDirect3DTexture9* t = Create(8, 4, 0, D3DFMT_DXT5);
    for (UINT i = 0; i < t->GetLevelCount(); ++i)
        Fill(t, i, RandomBytes((size_t)ImageBytes(D3DFMT_DXT5, LevelSide(8, i), LevelSide(4, i)), 20 + i));
    const std::string path = TempPath("saved.dds");
    ASSERT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_DDS, t, nullptr), D3D_OK);
    IDirect3DTexture9* back = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileExA(Device(), path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                           D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_DEFAULT, 0,
                                           nullptr, nullptr, &back),
              D3D_OK);
    Keep(back);
    ASSERT_EQ(back->GetLevelCount(), t->GetLevelCount());
    for (UINT i = 0; i < t->GetLevelCount(); ++i)
        EXPECT_EQ(Level(back, i), Level(t, i));
    // Removed before the next load, which uses the same path to test a file that does not exist.
    std::remove(path.c_str());
    IDirect3DTexture9* missing = nullptr;
    EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileExA(Device(), path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                                    0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                    nullptr, nullptr, &missing)));
    EXPECT_EQ(missing, nullptr);
}

// ---- Image files ---------------------------------------------------------------------------

Bytes SaveSurface(IDirect3DSurface9* s, D3DXIMAGE_FILEFORMAT format)
{
    // The null rectangle saves the whole surface. As in SaveDds, a failed save is recorded and
    // gives an empty array.
    LPD3DXBUFFER buffer = nullptr;
    EXPECT_EQ(D3DXSaveSurfaceToFileInMemory(&buffer, format, s, nullptr, nullptr), D3D_OK);
    if (!buffer)
        return {};
    Bytes bytes((uint8_t*)buffer->GetBufferPointer(), (uint8_t*)buffer->GetBufferPointer() + buffer->GetBufferSize());
    buffer->Release();
    return bytes;
}

TEST_F(D3DXTextureTest, ImageFilesSavedAndLoadedThroughTheTextureFunctions)
{
    IDirect3DTexture9* t = Create(5, 3, 1, D3DFMT_A8R8G8B8);
    // 5 x 3 texels of 4 bytes. The alpha bytes are random too, which the PNG comparison below
    // depends on.
    Bytes texels = RandomBytes(60, 11);
    Fill(t, 0, texels);
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);

    // Every writer gives a file its reader recognises, at the surface's size.
    for (D3DXIMAGE_FILEFORMAT format : {D3DXIFF_BMP, D3DXIFF_PNG, D3DXIFF_JPG, D3DXIFF_TGA, D3DXIFF_DDS}) {
        // Only the recognised type, size and level count are compared here, since JPEG does not
        // keep exact texels.
        SCOPED_TRACE((unsigned)format);
        const Bytes file = SaveSurface(s, format);
        D3DXIMAGE_INFO info;
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), (UINT)file.size(), &info), D3D_OK);
        EXPECT_EQ(info.ImageFileFormat, format);
        EXPECT_EQ(info.Width, 5u);
        EXPECT_EQ(info.Height, 3u);
        EXPECT_EQ(info.MipLevels, 1u);
    }

    // PNG keeps alpha and every texel; at the default size the texture is 8x4 with a full chain.
    const Bytes png = SaveSurface(s, D3DXIFF_PNG);
    // At the image's own size, with one level, nothing is scaled and the texels can be compared
    // byte for byte.
    IDirect3DTexture9* same = nullptr;
    D3DXIMAGE_INFO info;
    ASSERT_EQ(Load(png, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, D3DFMT_UNKNOWN, &same, &info), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(same->Format(), D3DFMT_A8R8G8B8);
    EXPECT_EQ(Level(same, 0), texels);
    IDirect3DTexture9* rounded = nullptr;
    ASSERT_EQ(Load(png, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, &rounded), D3D_OK);
    EXPECT_EQ(rounded->LevelWidth(0), 8u);
    EXPECT_EQ(rounded->LevelHeight(0), 4u);
    EXPECT_EQ(rounded->GetLevelCount(), 4u);

    // Without alpha the image's format is 3 bytes a texel, made as X8R8G8B8 on this machine.
    IDirect3DTexture9* opaque = Create(5, 3, 1, D3DFMT_X8R8G8B8);
    // The same bytes as before, so the unused fourth byte of each texel holds random values that
    // must not come through as alpha.
    Fill(opaque, 0, texels);
    IDirect3DSurface9* o = nullptr;
    opaque->GetSurfaceLevel(0, &o);
    IDirect3DTexture9* rgb = nullptr;
    ASSERT_EQ(Load(SaveSurface(o, D3DXIFF_PNG), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, D3DFMT_UNKNOWN, &rgb, &info),
              D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
    EXPECT_EQ(rgb->Format(), D3DFMT_X8R8G8B8);
    // The fourth byte is not saved for X8R8G8B8 and comes back as 0xFF, so the expected texels are
    // changed to match.
    for (size_t i = 3; i < texels.size(); i += 4)
        texels[i] = 0xFF;
    EXPECT_EQ(Level(rgb, 0), texels);
    o->Release();
    s->Release();
}

TEST_F(D3DXTextureTest, SwapChainSurfacesAreSavedWithoutAlpha)
{
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // Made directly because Create always uses the managed pool without a usage, and a render
    // target needs the default pool. Keep takes the result for release.
    IDirect3DTexture9* target = Keep([&] {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(D3DXCreateTexture(Device(), 4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t),
                  D3D_OK);
        return t;
    }());
    IDirect3DSurface9* level = nullptr;
    target->GetSurfaceLevel(0, &level);
    // Both surfaces get the same texels with alpha 0x40, so a difference in the saved files can
    // only come from the kind of surface.
    for (IDirect3DSurface9* s : {back, level}) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(s->LockRect(&locked, nullptr, 0), D3D_OK);
        for (uint32_t y = 0; y < s->Height(); ++y)
            for (uint32_t x = 0; x < s->Width(); ++x) {
                // Steps by the pitch, since rows of a surface may be longer than width times 4.
                uint8_t* p = (uint8_t*)locked.pBits + y * locked.Pitch + x * 4;
                p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 0x40;
            }
        s->UnlockRect();
    }
    // Both file types can hold alpha, so its absence from the back buffer's file is the decision
    // of the save call and not a limit of the format.
    for (D3DXIMAGE_FILEFORMAT format : {D3DXIFF_TGA, D3DXIFF_PNG}) {
        ImageBGRA shown, kept;
        const Bytes backFile = SaveSurface(back, format), levelFile = SaveSurface(level, format);
        ASSERT_TRUE(ReadImageFile(backFile.data(), backFile.size(), shown, nullptr));
        ASSERT_TRUE(ReadImageFile(levelFile.data(), levelFile.size(), kept, nullptr));
        EXPECT_FALSE(shown.hasAlpha);
        // The stored alpha 0x40 is dropped for the back buffer and read as opaque, while the
        // render target texture keeps its value.
        EXPECT_EQ(Bytes(shown.texels.begin(), shown.texels.begin() + 4), (Bytes{10, 20, 30, 0xFF}));
        EXPECT_TRUE(kept.hasAlpha);
        EXPECT_EQ(Bytes(kept.texels.begin(), kept.texels.begin() + 4), (Bytes{10, 20, 30, 0x40}));
    }
    // Written by full path and read back as a texture.
    const std::string path = TempPath("shot.bmp");
    ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, back, nullptr, nullptr), D3D_OK);
    IDirect3DTexture9* shot = nullptr;
    // Loaded at its own size with one level, so the first texel can be compared without any
    // scaling.
    ASSERT_EQ(D3DXCreateTextureFromFileExA(Device(), path.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                           D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_DEFAULT, 0,
                                           nullptr, nullptr, &shot),
              D3D_OK);
    Keep(shot);
    EXPECT_EQ(shot->LevelWidth(0), back->Width());
    const Bytes shotTexels = Level(shot, 0);
    EXPECT_EQ(Bytes(shotTexels.begin(), shotTexels.begin() + 4), (Bytes{10, 20, 30, 0xFF}));
    std::remove(path.c_str());
    level->Release();
    back->Release();
}

} // namespace
