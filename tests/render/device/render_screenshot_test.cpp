// Screenshots: the extension table, the name check, every format read back by an independent
// reader (Python's standard library for BMP, TGA, PNG and DDS, libjpeg for JPG), and the present
// a screenshot replaces.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "platform/d3d/D3DJournal.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/d3d/D3DResources.h"
#include "support/ConsoleCapture.h"
#include "support/TempFileSystem.h"
#include "WindowDeviceFixture.h"

namespace {

using namespace os::d3d;
using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// The quadrants' colours, R, G, B: top-left, top-right, bottom-left, bottom-right.
constexpr uint8_t kQuadrants[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {230, 230, 230}};

int QuadrantOf(int x, int y) { return (y >= kHeight / 2 ? 2 : 0) + (x >= kWidth / 2 ? 1 : 0); }

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ScreenshotTest : public test::WindowDeviceFixture {
protected:
    void SetUp() override
    {
        WindowDeviceFixture::SetUp();
        // A small back buffer keeps the pure-Python readers quick.
        RenderSettings::Get().mWindowSize = Vector2((float)kWidth, (float)kHeight);
        ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
        int w = 0, h = 0;
        RenderDevice::GetBackBufferSize(&w, &h);
        ASSERT_EQ(w, kWidth);
        ASSERT_EQ(h, kHeight);
        for (int q = 0; q < 4; ++q) {
            const int x = (q & 1) * kWidth / 2, y = (q >> 1) * kHeight / 2;
            const RECT rect{x, y, x + kWidth / 2, y + kHeight / 2};
            // Alpha 0x40: the files must show none of it.
            const D3DCOLOR colour = 0x40000000u | (kQuadrants[q][0] << 16) | (kQuadrants[q][1] << 8) | kQuadrants[q][2];
            ASSERT_EQ(Device()->Clear(1, &rect, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
        }
    }

    // The back buffer's bytes as they lie in memory, rows packed.
    Bytes BackBufferBytes(D3DFORMAT* format)
    {
        IDirect3DSurface9* surface = RenderDevice::GetBackBufferSurface();
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        *format = desc.Format;
        D3DLOCKED_RECT locked{};
        Bytes bytes;
        if (surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            for (int y = 0; y < kHeight; ++y) {
                const auto* row = static_cast<const uint8_t*>(locked.pBits) + (size_t)y * locked.Pitch;
                bytes.insert(bytes.end(), row, row + kWidth * 4);
            }
            surface->UnlockRect();
        }
        surface->Release();
        return bytes;
    }

    // Each texel against its quadrant's colour, within the tolerance; opaque.
    static void ExpectPattern(const uint8_t* bgra, int width, int height, int tolerance, const char* what)
    {
        ASSERT_EQ(width, kWidth) << what;
        ASSERT_EQ(height, kHeight) << what;
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* t = bgra + 4 * (y * kWidth + x);
                const uint8_t* c = kQuadrants[QuadrantOf(x, y)];
                for (int i = 0; i < 3; ++i)
                    if (std::abs((int)t[2 - i] - (int)c[i]) > tolerance)
                        ++wrong;
                if (t[3] != 255)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << what;
    }

    test::TempFileSystem mFiles;
};

TEST_F(ScreenshotTest, EveryFormatReadsBackAsTheBackBufferWithoutAlpha)
{
    for (const char* name : {"shot.bmp", "shot.png", "shot.tga"}) {
        ASSERT_TRUE(RenderDevice::WriteScreenshot(String(name))) << name;
        const std::string out = mFiles.HostPath("decoded");
        const std::string command = std::string(QV_PYTHON3) + " " QV_TEST_SOURCE_DIR "/platform/image_reader.py " +
                                    mFiles.HostPath(name) + " " + out;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const Bytes decoded = ReadAll(out);
        ASSERT_EQ(decoded.size(), 9u + 4u * kWidth * kHeight) << name;
        int32_t w, h;
        std::memcpy(&w, decoded.data(), 4);
        std::memcpy(&h, decoded.data() + 4, 4);
        EXPECT_EQ(decoded[8], 0) << name << " carries alpha";
        ExpectPattern(decoded.data() + 9, w, h, 0, name);
    }

    // DDS: the back buffer's own format and bytes, checked by the independent DDS reader.
    ASSERT_TRUE(RenderDevice::WriteScreenshot(String("shot.dds")));
    D3DFORMAT format = D3DFMT_UNKNOWN;
    const Bytes level0 = BackBufferBytes(&format);
    ASSERT_EQ(format, D3DFMT_A8R8G8B8);  // stored as X8R8G8B8
    ASSERT_EQ(level0.size(), 4u * kWidth * kHeight);
    for (int q = 0; q < 4; ++q) {  // the pattern is what the memory holds
        const int x = (q & 1) * kWidth / 2, y = (q >> 1) * kHeight / 2;
        const uint8_t* t = &level0[4 * (y * kWidth + x)];
        EXPECT_EQ(t[2], kQuadrants[q][0]);
        EXPECT_EQ(t[1], kQuadrants[q][1]);
        EXPECT_EQ(t[0], kQuadrants[q][2]);
    }
    {
        std::ofstream(mFiles.HostPath("level0"), std::ios::binary)
            .write(reinterpret_cast<const char*>(level0.data()), (std::streamsize)level0.size());
        std::ofstream(mFiles.HostPath("list")) << mFiles.HostPath("shot.dds") << " X8R8G8B8 " << kWidth << " "
                                                << kHeight << " 1 " << mFiles.HostPath("level0") << "\n";
    }
    const std::string command =
        std::string(QV_PYTHON3) + " " QV_TEST_SOURCE_DIR "/platform/dds_reader.py " + mFiles.HostPath("list");
    EXPECT_EQ(std::system(command.c_str()), 0) << command;

    // JPG through libjpeg itself. Flat quadrants at quality 90 come back within 12 per channel
    // away from the edges, where the 8x8 blocks mix two colours.
    ASSERT_TRUE(RenderDevice::WriteScreenshot(String("shot.jpg")));
    Bytes file = ReadAll(mFiles.HostPath("shot.jpg"));
    ASSERT_FALSE(file.empty());
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    ASSERT_EQ((int)cinfo.output_width, kWidth);
    ASSERT_EQ((int)cinfo.output_height, kHeight);
    Bytes rgb((size_t)kWidth * kHeight * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &rgb[(size_t)cinfo.output_scanline * kWidth * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (std::abs(x - kWidth / 2) < 8 || std::abs(y - kHeight / 2) < 8)
                continue;
            for (int i = 0; i < 3; ++i)
                if (std::abs((int)rgb[3 * (y * kWidth + x) + i] - (int)kQuadrants[QuadrantOf(x, y)][i]) > 12)
                    ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(ScreenshotTest, ExtensionTableAndNameCheck)
{
    struct Case {
        const char* name;
        const char* written;  // host path below the game data, or null: nothing written
        const char* line;     // a console line that must appear, or null
    };
    const Case cases[] = {
        {"plain", "plain.bmp", nullptr},  // no extension: ".bmp" appended, BMP written
        {"upper.PNG", nullptr, "ERROR: Unknown file type \"PNG.\""},
        {"photo.gif", nullptr, "ERROR: Unknown file type \"gif.\""},
        {"..\\escape.bmp", nullptr, "DataPathGuard::Check: Refused"},
        {"/tmp/qv_screenshot_outside.bmp", nullptr, "DataPathGuard::Check: Refused"},
        {"shots\\..\\..\\up.bmp", nullptr, "DataPathGuard::Check: Refused"},
    };
    for (const Case& c : cases) {
        test::ConsoleCapture console;
        const size_t mark = console.Mark();
        EXPECT_EQ(RenderDevice::WriteScreenshot(String(c.name)), c.written != nullptr) << c.name;
        if (c.written) {
            const Bytes file = ReadAll(mFiles.HostPath(c.written));
            ASSERT_GE(file.size(), 2u) << c.name;
            EXPECT_EQ(file[0], 'B');
            EXPECT_EQ(file[1], 'M');
        }
        if (c.line) {
            bool found = false;
            for (const test::ConsoleLine& line : console.LinesSince(mark))
                found = found || line.text.find(c.line) != std::string::npos;
            EXPECT_TRUE(found) << c.name;
        }
    }
    EXPECT_FALSE(mFiles.FileExists("upper.PNG"));
    EXPECT_FALSE(mFiles.FileExists("photo.gif"));
    EXPECT_TRUE(ReadAll(mFiles.mFolder.mPath + "/../escape.bmp").empty());
    EXPECT_TRUE(ReadAll("/tmp/qv_screenshot_outside.bmp").empty());
}

// The frame a screenshot takes is not presented, and a lost device still writes it.
TEST_F(ScreenshotTest, ARequestWhileLostIsWrittenInPlaceOfThePresent)
{
    LoseDevice();
    RenderDevice::RequestScreenshot(String("lost.png"));
    os::SetCallLogEnabled(true);
    TakeCallRecords();
    RenderDevice::Present();
    for (const CallRecord& r : TakeCallRecords()) {
        EXPECT_NE(r.method, "Device.Present");
        EXPECT_NE(r.method, "Device.TestCooperativeLevel");
    }
    const Bytes file = ReadAll(mFiles.HostPath("lost.png"));
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(std::memcmp(file.data(), "\x89PNG", 4), 0);
    ReturnDevice();
}

} // namespace
