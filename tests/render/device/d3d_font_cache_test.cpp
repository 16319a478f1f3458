// The cache of library text fonts: one entry per face and size, the LOGFONT and library font made
// for it, the GDI objects given back, and ReleaseAllD3DFonts, also from the device's shutdown.
#include <gtest/gtest.h>

#include <string>

#include "platform/d3dx/D3DXFont.h"
#include "platform/os/OsCallLog.h"
#include "platform/window/OsGdi.h"
#include "render/device/D3DFontCache.h"
#include "render/device/RenderSettings.h"
#include "support/ConsoleCapture.h"
#include "support/HeadlessDevice.h"
#include "WindowDeviceFixture.h"

namespace {

class D3DFontCacheTest : public test::ConsoleTest {
protected:
    void TearDown() override { ReleaseAllD3DFonts(); }

    static os::d3dx::D3DXFONT_DESCA Desc(const D3DFontEntry* e)
    {
        os::d3dx::D3DXFONT_DESCA desc;
        EXPECT_EQ(e->mpFont->GetDesc(&desc), os::d3d::D3D_OK);
        return desc;
    }

    test::HeadlessDevice mDevice;
};

TEST_F(D3DFontCacheTest, OneEntryPerFaceAndSizeUntilAllAreReleased)
{
    LinkedList<D3DFontEntry>& list = GetD3DFontList();
    D3DFontEntry* arial12 = FindOrCreateD3DFont("Arial", 12);
    ASSERT_NE(arial12, nullptr);
    ASSERT_NE(arial12->mpFont, nullptr);
    EXPECT_EQ(FindOrCreateD3DFont(String("Arial"), 12), arial12);
    D3DFontEntry* arial14 = FindOrCreateD3DFont("Arial", 14);
    ASSERT_NE(arial14, nullptr);
    EXPECT_NE(arial14, arial12);
    // Faces compare by length and bytes: case and a trailing blank make new entries.
    D3DFontEntry* lower = FindOrCreateD3DFont("arial", 12);
    D3DFontEntry* blank = FindOrCreateD3DFont("Arial ", 12);
    EXPECT_NE(lower, arial12);
    EXPECT_NE(blank, arial12);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetHead(), arial12);
    EXPECT_EQ(list.GetTail(), blank);
    EXPECT_EQ(os::d3dx::GetLiveFontCount(), 4);

    ReleaseAllD3DFonts();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(os::d3dx::GetLiveFontCount(), 0);
    ReleaseAllD3DFonts();  // nothing left: harmless
    EXPECT_NE(FindOrCreateD3DFont("Arial", 12), nullptr);
    EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(D3DFontCacheTest, FontIsMadeFromTheScreenHeightOfTheLogFont)
{
    const int gdiBefore = os::GetLiveFontObjectCount();
    const int contextsBefore = os::GetOpenDeviceContextCount();
    os::SetCallLogEnabled(true);
    os::TakeCallLog();
    D3DFontEntry* e = FindOrCreateD3DFont("Courier New", 12);
    const std::vector<std::string> calls = os::TakeCallLog();
    os::SetCallLogEnabled(false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mFaceName, "Courier New");
    EXPECT_EQ(e->mPointSize, 12);

    // 120 tenths of a point at 96 pixels per inch: 96 x 120 / 720 = 16 pixels, as a character
    // height (negative).
    const os::d3dx::D3DXFONT_DESCA desc = Desc(e);
    EXPECT_EQ(desc.Height, -16);
    EXPECT_EQ(desc.Width, 0u);
    EXPECT_EQ(desc.Weight, 0u);
    EXPECT_EQ(desc.MipLevels, 1u);
    EXPECT_EQ(desc.Italic, 0);
    EXPECT_EQ(desc.CharSet, os::DEFAULT_CHARSET);
    EXPECT_EQ(desc.Quality, os::ANTIALIASED_QUALITY);
    EXPECT_STREQ(desc.FaceName, "Courier New");
    EXPECT_EQ(e->mpFont->GetDevice(), RenderSettings::Get().mpDevice);
    // The GDI font is made, read back and deleted; the screen context is given back.
    EXPECT_EQ(calls, (std::vector<std::string>{"CreateFontIndirectA -16 Courier New", "D3DXCreateFontA -16 Courier New",
                                               "DeleteObject"}));
    EXPECT_EQ(os::GetLiveFontObjectCount(), gdiBefore);
    EXPECT_EQ(os::GetOpenDeviceContextCount(), contextsBefore);

    // Rounded to the nearest pixel: 9 points give 96 x 90 / 720 = 12, 7 points 9.33 -> 9.
    EXPECT_EQ(Desc(FindOrCreateD3DFont("Courier New", 9)).Height, -12);
    EXPECT_EQ(Desc(FindOrCreateD3DFont("Courier New", 7)).Height, -9);
}

TEST_F(D3DFontCacheTest, LongFaceNamesAreCutTo31Characters)
{
    const String face(std::string(40, 'F').c_str());
    const os::LOGFONTA logFont = D3DFontEntry::MakeLogFont(face, 10);
    EXPECT_EQ(std::string(logFont.lfFaceName), std::string(31, 'F'));
    EXPECT_EQ(logFont.lfHeight, 100);
    EXPECT_EQ(logFont.lfCharSet, 1);
    EXPECT_EQ(logFont.lfWeight, 0);

    D3DFontEntry* e = FindOrCreateD3DFont(face, 10);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mFaceName, face);  // the entry keeps the whole name it is found by
    EXPECT_EQ(std::string(Desc(e).FaceName), std::string(31, 'F'));
    EXPECT_EQ(FindOrCreateD3DFont(face, 10), e);
}

TEST_F(D3DFontCacheTest, WithoutADeviceNoFontAndNoEntry)
{
    os::d3d::IDirect3DDevice9* device = RenderSettings::Get().mpDevice;
    RenderSettings::Get().mpDevice = nullptr;
    EXPECT_EQ(FindOrCreateD3DFont("Arial", 12), nullptr);
    RenderSettings::Get().mpDevice = device;
    EXPECT_EQ(GetD3DFontList().GetCount(), 0);
    EXPECT_NE(LastLine().find("could not be made"), std::string::npos);
    EXPECT_EQ(os::GetLiveFontObjectCount(), 0);
}

// The device drops every font when it is made again (a reset) and when it shuts down.
using D3DFontsOfTheDevice = test::WindowDeviceFixture;

TEST_F(D3DFontsOfTheDevice, ResetAndShutdownReleaseEveryFont)
{
    ASSERT_NE(FindOrCreateD3DFont("Arial", 12), nullptr);
    ASSERT_NE(FindOrCreateD3DFont("Arial", 16), nullptr);
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    EXPECT_EQ(GetD3DFontList().GetCount(), 0);
    EXPECT_EQ(os::d3dx::GetLiveFontCount(), 0);

    D3DFontEntry* e = FindOrCreateD3DFont("Arial", 12);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mpFont->GetDevice(), Device());
    RenderDevice::Shutdown();
    EXPECT_EQ(GetD3DFontList().GetCount(), 0);
    EXPECT_EQ(os::d3dx::GetLiveFontCount(), 0);
}

TEST(GdiStandIn, MulDivRoundsAndRefusesWhatDoesNotFit)
{
    struct Case {
        int a, b, c, expected;
    };
    const Case cases[] = {{96, 120, 720, 16}, {96, 70, 720, 9}, {1, 1, 2, 1},  {-1, 1, 2, -1}, {1, -1, 2, -1},
                          {1, 1, -2, -1},     {1, 1, 3, 0},     {5, 1, 0, -1}, {0x40000000, 4, 1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(os::MulDiv(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}

} // namespace
