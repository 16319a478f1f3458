// Text drawing: the glyph quads and box of a page, one frame's draws (states, the orthographic
// canvas, box, shadow and glyphs with their colours in c9), typing out along a controller, world
// depth, the 16-bit cap on long pages, empty texts, and the pixels the rasteriser makes of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d/D3DSinks.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/device/RenderDevice.h"
#include "render/objects/Camera.h"
#include "render/objects/TextTestFixture.h"
#include "scene/Selectable.h"
#include "support/RasterFixture.h"

namespace {

using namespace os::d3d;
using namespace os::d3dx;
using test::TextAdvance;
constexpr float F = test::kTextFontHeight;

struct Drawn {
    UINT primitives = 0;
    UINT vertices = 0;
    float c9[4] = {};
    D3DMATRIX world, projection;
    DWORD zWrite = 0, zFunc = 0, minFilter = 0;
};

class RecordingSink : public DrawSink {
public:
    // Draws count inside a scene: the sink opens one for its life.
    RecordingSink()
    {
        SetDrawSink(this);
        RenderDevice::BeginScene();
    }
    ~RecordingSink() override
    {
        RenderDevice::EndScene();
        SetDrawSink(nullptr);
    }
    void Draw(const DrawPacket& p) override
    {
        Drawn d;
        d.primitives = p.primitiveCount;
        d.vertices = p.numVertices;
        std::memcpy(d.c9, p.vertexConstants[9], sizeof(d.c9));
        d.world = *p.world;
        d.projection = *p.projection;
        d.zWrite = p.renderStates[D3DRS_ZWRITEENABLE];
        d.zFunc = p.renderStates[D3DRS_ZFUNC];
        d.minFilter = p.samplerStates[0][D3DSAMP_MINFILTER];
        mDraws.push_back(d);
    }
    std::vector<Drawn> mDraws;
};

bool SameColour(const float* c, const Color& k) { return c[0] == k.r && c[1] == k.g && c[2] == k.b && c[3] == k.a; }

class TextDrawTest : public test::TextFixture {
protected:
    RenderObject_Text* Make(const char* text)
    {
        mpAgent = MakeAgent("sign", text);
        return TextOf(mpAgent);
    }
    static std::vector<uint16_t> Indices(K5IndexBuffer& b)
    {
        std::vector<uint16_t> out;
        if (b.Lock()) {
            for (int i = 0; i < b.mNumIndicies; ++i)
                out.push_back((uint16_t)b.GetIndex(i));
            b.Unlock();
        }
        return out;
    }
    static std::vector<float> Floats(K5VertexBuffer& b)
    {
        std::vector<float> out;
        if (b.Lock()) {
            out.resize((size_t)b.mNumVerts * b.mVertSize / 4);
            std::memcpy(out.data(), b.mpLockedData, out.size() * 4);
            b.Unlock();
        }
        return out;
    }
    Agent* mpAgent = nullptr;
};

TEST_F(TextDrawTest, HiThereBuildsSevenQuadsAndTypesFourAtATenthWithSpeedFive)
{
    RenderObject_Text* t = Make("Hi there");
    t->mPercentToDisplay = 0.1f;
    t->PrepareToDraw();
    EXPECT_FALSE(t->mbDirty);
    EXPECT_EQ(t->mNumGlyphVerts, 32);
    const std::vector<uint16_t> idx = Indices(t->mGlyphIndices);
    ASSERT_EQ(idx.size(), 48u);
    // Seven quads (the space gets none), the rest of the indices 0.
    for (int q = 0; q < 7; ++q) {
        const uint16_t v = (uint16_t)(4 * q);
        EXPECT_EQ(std::vector<uint16_t>(idx.begin() + 6 * q, idx.begin() + 6 * q + 6),
                  (std::vector<uint16_t>{v, (uint16_t)(v + 1), (uint16_t)(v + 2), (uint16_t)(v + 2), (uint16_t)(v + 3), v}));
    }
    EXPECT_EQ(std::vector<uint16_t>(idx.begin() + 42, idx.end()), std::vector<uint16_t>(6, 0));
    // Quad 0: corners top-left, bottom-left, bottom-right, top-right; centred, middle alignment.
    const std::vector<float> pos = Floats(t->mGlyphPositions);
    const std::vector<float> uv = Floats(t->mGlyphTexCoords);
    const float x0 = -(t->GetLineWidth(0) * 0.5f), y0 = -F * 0.5f, a = TextAdvance('H');
    const float h = test::TextGlyphHeight('H');
    EXPECT_EQ(std::vector<float>(pos.begin(), pos.begin() + 12),
              (std::vector<float>{x0, y0 + h, 1, x0, y0, 1, x0 + a, y0, 1, x0 + a, y0 + h, 1}));
    const Font::GlyphInfo g = test::TextGlyph('H');
    EXPECT_EQ(std::vector<float>(uv.begin(), uv.begin() + 8),
              (std::vector<float>{g.mGlyph.left, g.mGlyph.top, g.mGlyph.left, g.mGlyph.bottom, g.mGlyph.right,
                                  g.mGlyph.bottom, g.mGlyph.right, g.mGlyph.top}));
    t->mPlaybackSpeed = 5.0f;
    EXPECT_EQ(t->GetTypedCount(), 4);
}

TEST_F(TextDrawTest, OneFrameDrawsBoxShadowAndGlyphsOnTheOrthographicCanvas)
{
    RenderObject_Text* t = Make("Hi there");
    SetKey<bool>(mpAgent, "Text Background", true);
    SetKey<Color>(mpAgent, "Text Color", Color(1.0f, 0.5f, 0.25f, 0.5f));
    SetKey<Color>(mpAgent, "Text Shadow Color", Color(0.0f, 0.0f, 0.5f, 0.5f));
    SetKey<float>(mpAgent, "Text Shadow Height", 3.0f);
    RecordingSink sink;
    t->PrepareToDraw();
    t->Draw(1);
    ASSERT_EQ(sink.mDraws.size(), 3u);
    const Drawn& box = sink.mDraws[0];
    const Drawn& shadow = sink.mDraws[1];
    const Drawn& glyphs = sink.mDraws[2];
    EXPECT_EQ(box.primitives, 14u);
    EXPECT_EQ(box.vertices, 12u);
    EXPECT_TRUE(SameColour(box.c9, t->mBackgroundColor));
    // Eight characters typed: seven quads and the zero indices behind them.
    EXPECT_EQ(shadow.primitives, 16u);
    EXPECT_EQ(glyphs.primitives, 16u);
    EXPECT_TRUE(SameColour(shadow.c9, Color(0.0f, 0.0f, 0.5f, 0.25f)));
    EXPECT_TRUE(SameColour(glyphs.c9, t->mColor));
    EXPECT_EQ(glyphs.zWrite, 0u);
    EXPECT_EQ(glyphs.zFunc, 4u);
    EXPECT_EQ(glyphs.minFilter, 1u);  // the font is not filtered

    // Window 800 x 450, reference (800, 600): the canvas is 600 high and 600 x 800 / 450 wide.
    const float cw = 800.0f * (800.0f / 450.0f) / (800.0f / 600.0f);
    D3DXMATRIX ortho;
    D3DXMatrixOrthoOffCenterLH(&ortho, 0.0f, cw, 0.0f, 600.0f, 0.01f, 100.0f);
    EXPECT_EQ(std::memcmp(&glyphs.projection, &ortho, sizeof(ortho)), 0);
    // The anchor is straight ahead: the middle of the canvas; the shadow lies 3 units right and
    // down.
    EXPECT_FLOAT_EQ(glyphs.world.m[3][0], 0.5f * cw);
    EXPECT_FLOAT_EQ(glyphs.world.m[3][1], 300.0f);
    EXPECT_EQ(glyphs.world.m[3][2], 0.0f);
    EXPECT_FLOAT_EQ(shadow.world.m[3][0] - glyphs.world.m[3][0], 3.0f);
    EXPECT_FLOAT_EQ(glyphs.world.m[3][1] - shadow.world.m[3][1], 3.0f);
}

TEST_F(TextDrawTest, TypingFollowsTheControllerTime)
{
    RenderObject_Text* t = Make("Harbor lights");
    SetKey<float>(mpAgent, "Text Shadow Height", 0.0f);
    PlaybackController* controller = new PlaybackController();
    controller->SetLength(2.75f);
    t->SetPlaybackController(Ptr<PlaybackController>(controller));
    RecordingSink sink;
    for (float time : {0.0f, 0.05f, 0.1f, 0.3f, 2.0f}) {
        controller->SetTime(time);
        sink.mDraws.clear();
        t->Draw(1);
        const float f = std::min(std::max(time / (2.75f - 0.75f), 0.0f), 1.0f);
        const int n = (int)((f - 0.0f) / (1.0f - 0.0f) * 5.0f * 13.0f);
        const int shown = std::min(13, n);
        if (shown > 0) {
            ASSERT_EQ(sink.mDraws.size(), 1u) << time;
            // The quads of the page: 12 (the space has none); the typed count may pass them.
            EXPECT_EQ(sink.mDraws[0].primitives, (UINT)(2 * std::min(shown, 13))) << time;
        } else {
            EXPECT_TRUE(sink.mDraws.empty()) << time;
        }
    }
    t->SetPlaybackController(nullptr);
}

TEST_F(TextDrawTest, WorldSpaceZPlacesTheTextAtTheAnchorsSceneDepth)
{
    RenderObject_Text* t = Make("Hi");
    SetKey<bool>(mpAgent, "Text World Space Z", true);
    SetKey<float>(mpAgent, "Text Shadow Height", 0.0f);
    Camera* camera = mpScene->GetCamera();
    RenderDevice::SetCameraTransforms(camera);
    D3DXMATRIX viewProj;
    D3DXMatrixMultiply(&viewProj, &RenderDevice::GetViewMatrix(), &RenderDevice::GetProjectionMatrix());
    const D3DXVECTOR3 anchor{0.0f, 0.0f, 10.0f};
    D3DXVECTOR4 out;
    D3DXVec3Transform(&out, &anchor, &viewProj);
    const float depth = out.z / out.w;

    RecordingSink sink;
    t->Draw(1);
    ASSERT_EQ(sink.mDraws.size(), 1u);
    EXPECT_EQ(sink.mDraws[0].world.m[3][2], depth - 1.0f);
    EXPECT_EQ(sink.mDraws[0].world.m[2][2], 1.0f);
    EXPECT_EQ(sink.mDraws[0].projection.m[2][2], 1.0f);
    EXPECT_EQ(sink.mDraws[0].projection.m[3][2], 0.0f);
    D3DXMATRIX ortho;
    D3DXMatrixOrthoOffCenterLH(&ortho, 0.0f, 1.0f, 0.0f, 1.0f, camera->mNearClip, camera->mFarClip);
    EXPECT_NE(ortho.m[2][2], 1.0f);
}

TEST_F(TextDrawTest, RenderDrawsOnlyInPassOneWithAFontSomethingVisibleAWindowAndACamera)
{
    RenderObject_Text* t = Make("Hi");
    SetKey<float>(mpAgent, "Text Shadow Height", 0.0f);
    // On the plain road the base draws at once.
    const bool newRoad = RenderDevice::IsNewRenderingSystem();
    RenderDevice::SetNewRenderingSystem(false);
    const struct {
        const char* name;
        int pass;
        std::function<void()> spoil;
        size_t draws;
    } cases[] = {
        {"pass 1", 1, [] {}, 1},
        {"pass 2", 2, [] {}, 0},
        {"invisible colour", 1, [&] { SetKey<Color>(mpAgent, "Text Color", Color(1, 1, 1, 0)); }, 0},
        {"invisible colour with a box", 1, [&] { SetKey<bool>(mpAgent, "Text Background", true); }, 1},
        {"no window", 1, [] { GetSceneServices().mpGameWindowExists = [] { return false; }; }, 0},
        {"no font", 1,
         [&] {
             GetSceneServices().mpGameWindowExists = [] { return true; };
             SetKey<Handle<Font>>(mpAgent, "Text Font", Handle<Font>(String("gone.font")));
         },
         0},
    };
    for (const auto& c : cases) {
        c.spoil();
        RecordingSink sink;
        t->PrepareToDraw();
        t->Render(c.pass);
        // The box alone when the text is invisible.
        EXPECT_EQ(sink.mDraws.size(), c.draws == 1 && t->mFlags.IsSet(0x80) ? 2u : c.draws) << c.name;
    }
    RenderDevice::SetNewRenderingSystem(newRoad);
}

TEST_F(TextDrawTest, TheAnchorFollowsTheBoundingBoxAndConfineKeepsTheTextOnScreen)
{
    RenderObject_Text* t = Make("Hi");
    SetKey<float>(mpAgent, "Text Shadow Height", 0.0f);
    SetKey<TextAlignmentType>(mpAgent, "Text Alignment Horizontal", TextAlignmentType{1});
    SetKey<TextAlignmentType>(mpAgent, "Text Alignment Vertical", TextAlignmentType{8});
    Selectable* selectable = mpAgent->mpNode->AddObjData<Selectable>(new Selectable, Symbol());
    selectable->mBoundingBox = BoundingBox(Vector3(-1.0f, -1.0f, -1.0f), Vector3(1.0f, 3.0f, 1.0f));
    const float cw = 800.0f * (800.0f / 450.0f) / (800.0f / 600.0f);
    {
        // Top alignment: the anchor moves to the top of the box, centre 1 plus half size 2.
        RecordingSink sink;
        t->Draw(1);
        ASSERT_EQ(sink.mDraws.size(), 1u);
        const Vector3 s = mpScene->GetCamera()->GetScreenPosFromWorldPos(Vector3(0.0f, 3.0f, 10.0f));
        EXPECT_EQ(sink.mDraws[0].world.m[3][1], (1.0f - s.y) * 600.0f);
    }
    // Far to either side and confined: held 2.5 % of the canvas from its edge, the line's width
    // (in thousandths) inside the right one.
    SetKey<bool>(mpAgent, "Text Confine", true);
    std::vector<float> xs;
    for (float x : {-100.0f, 100.0f}) {
        mpAgent->mpNode->SetLocalPosition(Vector3(x, 0.0f, 10.0f));
        RecordingSink sink;
        t->Draw(1);
        ASSERT_EQ(sink.mDraws.size(), 1u);
        xs.push_back(sink.mDraws[0].world.m[3][0]);
    }
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<float>{0.025f * cw, (0.975f - t->GetLineWidth(0) * 0.001f) * cw}));
}

TEST_F(TextDrawTest, ALongPageBuildsAtMostTheQuadsSixteenBitIndicesReachAndSaysSoOnce)
{
    RenderObject_Text* t = Make("");
    SetKey<String>(mpAgent, "Text String", String(std::string(20000, 'a').c_str()));
    SetKey<TextAlignmentType>(mpAgent, "Text Alignment Horizontal", TextAlignmentType{1});
    const size_t mark = mCapture.Mark();
    t->PrepareToDraw();
    int said = 0;
    for (const auto& line : mCapture.LinesSince(mark))
        said += line.text == "Text is too long...";
    EXPECT_EQ(said, 1);
    EXPECT_EQ(t->mNumGlyphVerts, 65536);
    const std::vector<uint16_t> idx = Indices(t->mGlyphIndices);
    ASSERT_EQ(idx.size(), 6u * 16384u);
    EXPECT_EQ(idx[6 * 16383 + 4], 65535);
    int misnumbered = 0;
    for (int q = 0; q < 16384; ++q) {
        const uint16_t v = (uint16_t)(4 * q);
        const uint16_t six[6] = {v, (uint16_t)(v + 1), (uint16_t)(v + 2), (uint16_t)(v + 2), (uint16_t)(v + 3), v};
        misnumbered += !std::equal(six, six + 6, idx.begin() + 6 * q);
    }
    EXPECT_EQ(misnumbered, 0);
    EXPECT_EQ(t->GetTypedCount(), 16384);
    RecordingSink sink;
    t->Draw(1);
    ASSERT_EQ(sink.mDraws.size(), 2u);
    EXPECT_EQ(sink.mDraws[1].primitives, 2u * 16384u);
}

TEST_F(TextDrawTest, EmptyTextsAndSpansShowEverythingWithoutDividingByZero)
{
    RenderObject_Text* t = Make("");
    SetKey<float>(mpAgent, "Text Shadow Height", 0.0f);
    // An empty text with a background but no minimum size draws nothing.
    SetKey<bool>(mpAgent, "Text Background", true);
    RecordingSink sink;
    t->Draw(1);
    EXPECT_TRUE(sink.mDraws.empty());
    EXPECT_EQ(t->GetTypedCount(), 0);

    const struct {
        uint32_t align;
        float minX, maxX;
    } boxes[] = {{2, -50.0f, 50.0f}, {1, 0.0f, 100.0f}, {4, -100.0f, 0.0f}};
    SetKey<float>(mpAgent, "Text Min Width", 1.0f);
    for (const auto& b : boxes) {
        SetKey<TextAlignmentType>(mpAgent, "Text Alignment Horizontal", TextAlignmentType{(int)b.align});
        sink.mDraws.clear();
        t->Draw(1);
        ASSERT_EQ(sink.mDraws.size(), 1u) << b.align;  // the box alone
        const std::vector<float> pos = Floats(t->mBackgroundPositions);
        ASSERT_EQ(pos.size(), 36u);
        EXPECT_EQ(pos[0], b.minX - 2.0f) << b.align;   // vertex 0: minX - ex
        EXPECT_EQ(pos[30], b.maxX + 2.0f) << b.align;  // vertex 10: maxX + ex
        EXPECT_EQ(Indices(t->mBackgroundIndices).size(), 42u);
    }

    // Every span of the typing is empty for an empty text; a text whose page is empty (a last page
    // after a final line end) shows what it has.
    const struct {
        const char* text;
        int maxLines;
        float percent;
        int page;
        int typed;
    } spans[] = {{"", 0, 1.0f, 0, 0}, {"", 0, 0.0f, 0, 0}, {"X\nY\n", 2, 1.0f, 1, 0}, {"X\nY\n", 2, 0.05f, 0, 1}};
    for (const auto& s : spans) {
        t->mText = s.text;
        t->mMaxLines = s.maxLines;
        t->mPercentToDisplay = s.percent;
        t->mPlaybackSpeed = 5.0f;
        t->BuildVertexBuffer();
        EXPECT_EQ(t->mCurPage, s.page) << s.text << s.percent;
        EXPECT_EQ(t->GetTypedCount(), s.typed) << s.text << s.percent;
    }
}

// A dirty text is built on the page its controller shows, laid out with its font; one whose font
// is missing keeps the pages the page look-up laid out and is no longer dirty.
TEST_F(TextDrawTest, DirtyPrepareBuildsTheShownPageOrKeepsTheLookUpsPagesWithoutAFont)
{
    RenderObject_Text* t = Make("one\ntwo\nthree");
    SetKey<int>(mpAgent, "Text Max Lines To Display", 1);
    t->mPercentToDisplay = 0.5f;
    ASSERT_TRUE(t->mbDirty);
    t->PrepareToDraw();
    EXPECT_FALSE(t->mbDirty);
    EXPECT_EQ(std::vector<int>(t->mPageStarts.begin(), t->mPageStarts.end()), (std::vector<int>{0, 4, 8, 13}));
    EXPECT_EQ(t->mCurPage, 1);
    EXPECT_EQ(t->mNumGlyphVerts, 4 * 4);  // "two\n"

    SetKey<Handle<Font>>(mpAgent, "Text Font", Handle<Font>(String("missing.font")));
    SetKey<String>(mpAgent, "Text String", String("ab\ncd"));
    ASSERT_TRUE(t->mbDirty);
    t->mPageStarts.ClearElements();
    t->PrepareToDraw();
    EXPECT_FALSE(t->mbDirty);
    EXPECT_EQ(std::vector<int>(t->mPageStarts.begin(), t->mPageStarts.end()), (std::vector<int>{0, 3, 5}));
    EXPECT_EQ(t->mCurPage, 0);            // as the new text left it: not built again
    EXPECT_EQ(t->mNumGlyphVerts, 4 * 4);  // the last build's quads
}

// ---- Pixels ----

class TextPixelsTest : public TextDrawTest {
protected:
    // A text agent on a 64 x 32 canvas, the headless window's size, so that one unit is one pixel;
    // its text's lower-left corner anchored at the canvas centre.
    RenderObject_Text* CanvasText(const char* name, const char* text, const char* font)
    {
        GetSceneServices().mpGetClientRect = [](Rect* out) {
            *out = Rect(0, 64, 0, 32);
            return true;
        };
        RenderObject_Text* t = TextOf(MakeAgent(name, text, font));
        SetKey<Vector2>(mAgents.back()->Get(), "Text Reference Screen Size", Vector2(64.0f, 32.0f));
        SetKey<TextAlignmentType>(mAgents.back()->Get(), "Text Alignment Horizontal", TextAlignmentType{1});
        SetKey<TextAlignmentType>(mAgents.back()->Get(), "Text Alignment Vertical", TextAlignmentType{32});
        return t;
    }

    uint32_t Pixel(uint32_t x, uint32_t y)
    {
        IDirect3DSurface9* back = nullptr;
        mDevice.Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        D3DLOCKED_RECT r{};
        uint32_t word = 0;
        if (back && SUCCEEDED(back->LockRect(&r, nullptr, D3DLOCK_READONLY))) {
            std::memcpy(&word, static_cast<const uint8_t*>(r.pBits) + (size_t)y * r.Pitch + (size_t)x * 4, 4);
            back->UnlockRect();
        }
        if (back)
            back->Release();
        return word & 0xFFFFFFu;
    }
};

TEST_F(TextPixelsTest, GlyphCellsShadowAndBoxLandOnThePixelsTheLayoutGives)
{
    ASSERT_TRUE(test::WriteTextFont(mFs, "cells.font", false, 1, true));
    RenderObject_Text* t = CanvasText("cells", "A", "cells.font");
    SetKey<bool>(mAgents.back()->Get(), "Text Background", true);
    SetKey<Color>(mAgents.back()->Get(), "Text Background Color", Color(1.0f, 0.0f, 0.0f, 1.0f));
    SetKey<Color>(mAgents.back()->Get(), "Text Shadow Color", Color(0.0f, 0.0f, 1.0f, 1.0f));
    RenderDevice::InitStaticResources();  // the box is drawn with the white texture
    test::InstalledRasteriser raster;
    mDevice.Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    ASSERT_TRUE(RenderDevice::BeginScene());
    t->PrepareToDraw();
    t->Draw(1);
    RenderDevice::EndScene();
    // "A" is glyph cell 1, 4 texels wide and 16 high; its lower-left corner is the anchor at
    // (32, 16) of the canvas, y up: pixels x 32..35, rows 0..15. The shadow lies one unit right
    // and down, the box two units around both.
    // The box's white texture holds 254 in each channel.
    const uint32_t white = 0xFFFFFF, blue = 0x0000FF, red = 0xFE0000;
    EXPECT_EQ(Pixel(32, 0), white);
    EXPECT_EQ(Pixel(35, 15), white);
    EXPECT_EQ(Pixel(36, 1), blue);
    EXPECT_EQ(Pixel(33, 16), blue);
    EXPECT_EQ(Pixel(30, 8), red);
    EXPECT_EQ(Pixel(37, 8), red);
    EXPECT_EQ(Pixel(32, 17), red);
    EXPECT_EQ(Pixel(20, 8), 0u);
    RenderDevice::ReleaseStaticResources();
}

TEST_F(TextPixelsTest, AFontOfTwoPagesDrawsEveryGlyphFromTheFirstPage)
{
    // "A" lies on page 1 and "B" on page 0. Page 1 is made transparent once loaded, so a glyph
    // textured from it would leave the cleared pixels.
    ASSERT_TRUE(test::WriteTextFont(mFs, "pages.font", false, 2, true));
    RenderObject_Text* t = CanvasText("pages", "AB", "pages.font");
    Font* font = t->LoadFont();
    ASSERT_TRUE(font);
    ASSERT_EQ(font->mTexturePages.GetSize(), 2);
    ASSERT_EQ(font->GetGlyphInfo('A')->mTexturePage, 1);
    ASSERT_EQ(font->GetGlyphInfo('B')->mTexturePage, 0);
    K5Texture& second = font->mTexturePages[1];
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(second.LockRect(&pitch, 0));
    ASSERT_TRUE(bits);
    for (uint32_t y = 0; y < test::kTextPageHeight; ++y)
        std::memset(bits + (size_t)y * pitch, 0, test::kTextPageWidth * 4);
    second.UnlockRect(0);

    test::InstalledRasteriser raster;
    mDevice.Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    ASSERT_TRUE(RenderDevice::BeginScene());
    t->PrepareToDraw();
    t->Draw(1);
    RenderDevice::EndScene();
    // "A" (cell 1, 4 texels wide) covers x 32..35 and "B" (cell 2, 5 texels wide) x 36..40,
    // rows 0..15, both opaque white from page 0; past "B" the frame stays clear.
    const uint32_t white = 0xFFFFFF;
    for (uint32_t x = 32; x <= 40; ++x) {
        EXPECT_EQ(Pixel(x, 0), white) << x;
        EXPECT_EQ(Pixel(x, 15), white) << x;
    }
    EXPECT_EQ(Pixel(45, 8), 0u);
}

} // namespace
