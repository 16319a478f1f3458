// The text layout in single precision: widths, heights and offsets against sums the test makes
// with the same float formula from the font's glyph table, bit for bit; word and line breaks,
// pagination, the display fraction, the page it selects and the advance to a page's end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "render/objects/TextTestFixture.h"

namespace {

using test::TextAdvance;
constexpr float F = test::kTextFontHeight;

// The sum of the advances of the bytes, each times the kerning, in float, as the layout adds.
float Sum(const std::string& s, float kerning = 1.0f)
{
    float sum = 0.0f;
    for (unsigned char c : s)
        sum = TextAdvance(c) * kerning + sum;
    return sum;
}

struct Quad {
    float x, y;
};

class TextLayoutTest : public test::TextFixture {
protected:
    RenderObject_Text* Make(const char* text, uint32_t align = RenderObject_Text::kAlignLeft)
    {
        RenderObject_Text* t = TextOf(MakeAgent("sign", text));
        t->mFlags.mFlags = (t->mFlags.mFlags & ~7u) | align;
        return t;
    }
    static void Wrap(RenderObject_Text* t, float width)
    {
        t->mWrapWidth = width;
        t->mFlags.Set(RenderObject_Text::kFlagWrap);
    }
    // The lower-left corners of the quads the walk makes over the whole text.
    static std::vector<Quad> Quads(RenderObject_Text* t)
    {
        const int n = (int)t->mText.size();
        std::vector<float> pos(12 * (size_t)n + 12), uv(8 * (size_t)n + 8);
        std::vector<uint16_t> idx(6 * (size_t)n + 6);
        const RenderObject_Text::WalkResult r = t->LayoutWalk(0, n, pos.data(), uv.data(), idx.data(), n);
        std::vector<Quad> quads;
        for (int q = 0; q < r.mQuads; ++q)
            quads.push_back({pos[12 * q + 3], pos[12 * q + 4]});
        return quads;
    }
};

TEST_F(TextLayoutTest, WidthsAndBreaksMatchTheFloatSumsBitForBit)
{
    const std::string hello = "Hello", world = " world";
    RenderObject_Text* t = Make("Hello world");
    t->mKerning = 1.1f;
    EXPECT_EQ(t->GetLineWidth(0), Sum("Hello world", 1.1f));
    EXPECT_EQ(t->GetWordWidth(5), Sum(world, 1.1f));
    EXPECT_EQ(t->GetWordWidth(11), 0.0f);
    EXPECT_EQ(t->GetNumPages(), 1);
    EXPECT_EQ(t->GetNumLines(), 1);

    // A wrap width that holds Hello but not Hello world: the space is not counted and the second
    // line begins at the w.
    t->mKerning = 1.0f;
    Wrap(t, Sum(hello) + Sum(world) * 0.5f);
    EXPECT_EQ(t->GetLineWidth(0), Sum(hello));
    EXPECT_EQ(t->GetLineWidth(6), Sum("world"));
    EXPECT_EQ(t->GetNumLines(), 2);
    std::vector<Quad> q = Quads(t);
    ASSERT_EQ(q.size(), 10u);
    EXPECT_EQ(q[5].x, 0.0f);
    EXPECT_EQ(q[5].y, q[0].y - F);
    EXPECT_EQ(q[4].x, Sum("Hell"));
    // Centred lines start at minus half their width; the first baseline is F below the anchor
    // for top alignment.
    t->mFlags.mFlags = (t->mFlags.mFlags & ~7u) | RenderObject_Text::kAlignCentered | RenderObject_Text::kAlignTop;
    q = Quads(t);
    ASSERT_EQ(q.size(), 10u);
    EXPECT_EQ(q[0].x, -(Sum(hello) * 0.5f));
    EXPECT_EQ(q[0].y, -F);
    EXPECT_EQ(q[5].x, -(Sum("world") * 0.5f));
}

TEST_F(TextLayoutTest, AWordWiderThanTheLineStaysWholeInTheWidthButTheWalkBreaksIt)
{
    RenderObject_Text* t = Make("Harborlights");
    const float wrap = Sum("Harb") + 0.5f;
    Wrap(t, wrap);
    EXPECT_EQ(t->GetLineWidth(0), Sum("Harborlights"));
    const std::vector<Quad> q = Quads(t);
    ASSERT_EQ(q.size(), 12u);
    // Each glyph met with the pen past the wrap width starts the next line at 0.
    float pen = 0.0f;
    int broken = -1, lines = 1;
    for (int i = 0; i < 12; ++i) {
        if (pen > wrap) {
            if (broken < 0)
                broken = i;
            ++lines;
            pen = 0.0f;
        }
        pen = pen + TextAdvance((unsigned char)"Harborlights"[i]);
    }
    ASSERT_GT(broken, 0);
    EXPECT_EQ(q[broken].x, 0.0f);
    EXPECT_EQ(q[broken].y, q[0].y - F);
    EXPECT_EQ(q[broken - 1].y, q[0].y);
    EXPECT_GE(lines, 2);
    EXPECT_EQ(t->GetNumLines(), lines);
}

TEST_F(TextLayoutTest, ATabMeasuresTwiceItsOwnAdvanceButMovesThePenByTwoSpacesWithoutKerning)
{
    RenderObject_Text* t = Make("a\tb");
    t->mKerning = 1.25f;
    const float measured = 1.25f * (2.0f * TextAdvance('\t')) + TextAdvance('a') * 1.25f;
    EXPECT_EQ(t->GetLineWidth(0), 1.25f * TextAdvance('b') + measured);
    const std::vector<Quad> q = Quads(t);
    ASSERT_EQ(q.size(), 2u);  // the tab is a pen move only
    const float pen = 1.25f * TextAdvance('a') + 2.0f * TextAdvance(' ');
    EXPECT_EQ(q[1].x, pen);
}

TEST_F(TextLayoutTest, PagesLinesHeightsAndOffsets)
{
    RenderObject_Text* t = Make("X\nY\nZ");
    t->mMaxLines = 2;
    t->ComputePages();
    EXPECT_EQ(std::vector<int>(t->mPageStarts.begin(), t->mPageStarts.end()), (std::vector<int>{0, 4, 5}));
    t->mText = "X\nY\n";
    t->ComputePages();
    EXPECT_EQ(std::vector<int>(t->mPageStarts.begin(), t->mPageStarts.end()), (std::vector<int>{0, 4, 4}));
    t->mText = "";
    t->ComputePages();
    EXPECT_EQ(std::vector<int>(t->mPageStarts.begin(), t->mPageStarts.end()), (std::vector<int>{0, 0}));

    t->mMaxLines = 0;
    t->mText = "A\r\nB";
    EXPECT_EQ(t->GetNumLines(), 3);

    const struct {
        const char* text;
        float height;
    } heights[] = {{"", -F}, {"A", -F}, {"A\nB", 0.0f}, {"A\nB\nC", F}, {"A\nB\nC\nD", 2.0f * F}};
    for (const auto& h : heights) {
        t->mText = h.text;
        EXPECT_EQ(t->GetTextHeight(), h.height) << h.text;
    }
    // The line limit stops the count.
    t->mMaxLines = 2;
    EXPECT_EQ(t->GetTextHeight(), 0.0f);

    t->mMaxLines = 0;
    t->mText = "A\nB\nC";
    t->mFlags.mFlags = RenderObject_Text::kAlignRight | RenderObject_Text::kAlignBottom;
    EXPECT_EQ(t->GetLineOffsetX(2), -TextAdvance('B'));
    EXPECT_EQ(t->GetLineOffsetY(), F + F);
    t->mFlags.mFlags = RenderObject_Text::kAlignRight | RenderObject_Text::kAlignMiddle;
    EXPECT_EQ(t->GetLineOffsetY(), F * 0.5f);
    t->mFlags.mFlags = RenderObject_Text::kAlignRight | RenderObject_Text::kAlignTop;
    EXPECT_EQ(t->GetLineOffsetY(), -F);

    // Measuring another string leaves the object as it was.
    t->mbDirty = false;
    EXPECT_EQ(t->GetLineWidthOf(String("BB")), TextAdvance('B') + TextAdvance('B'));
    EXPECT_EQ(t->GetTextHeightOf(String("A")), -F);
    EXPECT_EQ(t->mText, "A\nB\nC");
    EXPECT_FALSE(t->mbDirty);
}

TEST_F(TextLayoutTest, EveryLineLimitFromTheKeyCountsWithoutOverflow)
{
    // Four lines: two wrap breaks and a line end. A limit of 1 stops every count at the first line;
    // 0, the negatives down to the int minimum and the int maximum limit nothing.
    Agent* agent = MakeAgent("sign", "aa aa aa\naa");
    RenderObject_Text* t = TextOf(agent);
    t->mFlags.mFlags = (t->mFlags.mFlags & ~0x3Fu) | RenderObject_Text::kAlignLeft | RenderObject_Text::kAlignBottom;
    Wrap(t, Sum("aa") + 0.5f);
    const std::vector<int> whole{0, 11}, onePerPage{0, 3, 6, 9, 11};
    const struct {
        int limit;
        float height;
        int lines;
        size_t quads;
        std::vector<int> pages;
    } cases[] = {
        {0, 2.0f * F, 4, 8, whole},
        {1, -F, 1, 2, onePerPage},
        {-1, 2.0f * F, 4, 8, whole},
        {INT32_MIN, 2.0f * F, 4, 8, whole},
        {INT32_MAX, 2.0f * F, 4, 8, whole},
    };
    for (const auto& c : cases) {
        SetKey<int>(agent, "Text Max Lines To Display", c.limit);
        ASSERT_EQ(t->mMaxLines, c.limit);
        EXPECT_EQ(t->GetTextHeight(), c.height) << c.limit;
        EXPECT_EQ(t->GetLineOffsetY(), F + c.height) << c.limit;
        EXPECT_EQ(t->GetNumLines(), c.lines) << c.limit;
        EXPECT_EQ(Quads(t).size(), c.quads) << c.limit;
        t->ComputePages();
        EXPECT_EQ(std::vector<int>(t->mPageStarts.begin(), t->mPageStarts.end()), c.pages) << c.limit;
        // The build counts the height alongside its pagination.
        t->mbDirty = true;
        t->BuildVertexBuffer();
        EXPECT_EQ(std::vector<int>(t->mPageStarts.begin(), t->mPageStarts.end()), c.pages) << c.limit;
    }
}

TEST_F(TextLayoutTest, TheDisplayFractionSelectsThePageAndTheAdvanceMovesTheRootController)
{
    // 100 characters, a line end at 49, one line a page: pages start at 0, 50 and end at 100.
    std::string text(100, 'a');
    text[49] = '\n';
    RenderObject_Text* t = Make(text.c_str());
    t->mMaxLines = 1;
    t->mbDirty = false;
    EXPECT_EQ(t->GetNumPages(), 2);
    ASSERT_EQ(t->mPageStarts.mSize, 3);
    EXPECT_EQ(t->mPageStarts[1], 50);

    EXPECT_EQ(t->GetDisplayFraction(), 1.0f);
    EXPECT_EQ(t->GetCurPageFromController(), 1);
    t->mPercentToDisplay = 0.5f;
    EXPECT_EQ(t->GetCurPageFromController(), 1);  // 0.5 is not above 0.5
    t->mPercentToDisplay = 0.49f;
    EXPECT_EQ(t->GetCurPageFromController(), 0);
    t->mPercentToDisplay = -2.0f;  // a negative share still selects the first page
    EXPECT_EQ(t->GetCurPageFromController(), 0);
    t->mPercentToDisplay = 1.0f;

    EXPECT_FALSE(t->AdvanceControllerToPageEnd());
    PlaybackController* controller = new PlaybackController();
    t->SetPlaybackController(Ptr<PlaybackController>(controller));
    controller->SetLength(0.5f);
    controller->SetTime(0.1f);
    EXPECT_EQ(t->GetDisplayFraction(), 1.0f);
    controller->SetLength(10.75f);
    controller->SetTime(2.5f);
    EXPECT_EQ(t->GetDisplayFraction(), 2.5f / (10.75f - 0.75f));
    EXPECT_EQ(t->GetCurPageFromController(), 0);

    // On page 0 the end is at fraction 0.5; on the last page the controller's end, capped.
    t->mCurPage = 0;
    EXPECT_TRUE(t->AdvanceControllerToPageEnd());
    EXPECT_EQ(controller->GetTime(), 2.5f + (0.5f * 10.75f - 2.5f));
    EXPECT_TRUE(controller->mFlags & PlaybackController::kPlaybackRealignSound);
    t->mCurPage = 1;
    EXPECT_TRUE(t->AdvanceControllerToPageEnd());
    EXPECT_EQ(controller->GetTime(), 10.75f);

    // An empty text ends at fraction 1: no NaN reaches the controller.
    const struct {
        const char* text;
        float time;
    } empties[] = {{"", 3.0f}, {"", 0.0f}};
    for (const auto& e : empties) {
        t->mText = e.text;
        t->mbDirty = true;
        t->mCurPage = 0;
        controller->SetTime(e.time);
        EXPECT_TRUE(t->AdvanceControllerToPageEnd());
        EXPECT_EQ(controller->GetTime(), 10.75f);
        EXPECT_FALSE(std::isnan(t->GetDisplayFraction()));
        EXPECT_EQ(t->GetCurPageFromController(), 0);
    }
    t->SetPlaybackController(nullptr);
}

TEST_F(TextLayoutTest, TheBuildPlacesTheGlyphsOfItsPageAsTheWalkDoes)
{
    // Wrap breaks, runs of spaces, a tab and line ends, centred, three lines a page.
    RenderObject_Text* t = Make("Harbor  lights over\tthe quiet bay\nand the long   pier tonight\r\nat last",
                                RenderObject_Text::kAlignCentered);
    Wrap(t, Sum("Harbor  lights") + 1.0f);
    t->mMaxLines = 3;
    t->mbDirty = true;
    const std::vector<int> pagesBefore = [&] {
        t->ComputePages();
        return std::vector<int>(t->mPageStarts.begin(), t->mPageStarts.end());
    }();
    ASSERT_GE(pagesBefore.size(), 3u);
    for (int page = 0; page + 1 < (int)pagesBefore.size(); ++page) {
        // Each page by the display fraction that selects it.
        t->mPercentToDisplay = (float)pagesBefore[page] / (float)t->mText.size();
        t->BuildVertexBuffer();
        ASSERT_EQ(t->mCurPage, page);
        EXPECT_EQ(std::vector<int>(t->mPageStarts.begin(), t->mPageStarts.end()), pagesBefore);
        const int first = pagesBefore[page], count = pagesBefore[page + 1] - first;
        std::vector<float> pos(12 * (size_t)count + 12), uv(8 * (size_t)count + 8);
        std::vector<uint16_t> idx(6 * (size_t)count + 6);
        const RenderObject_Text::WalkResult r =
            t->LayoutWalk(first, first + count, pos.data(), uv.data(), idx.data(), count);
        std::vector<float> built;
        if (t->mGlyphPositions.Lock()) {
            const float* p = static_cast<const float*>(t->mGlyphPositions.mpLockedData);
            built.assign(p, p + 12 * r.mQuads);
            t->mGlyphPositions.Unlock();
        }
        EXPECT_EQ(built, std::vector<float>(pos.begin(), pos.begin() + 12 * r.mQuads)) << page;
    }
}

} // namespace
