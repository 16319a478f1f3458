// The text layout: word and line widths, the text height, line offsets, pages, the display
// fraction and the page it selects, the walk that places the glyphs of a range on lines, and the
// build of the current page's glyph quads along that walk.
// Every sum is a 32-bit float, each step rounded before the next, so that the same text breaks at
// the same word and lands on the same pixel everywhere.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#include "core/console/ConsoleBase.h"
#include "platform/d3d/D3DTypes.h"
#include "render/objects/RenderObject_Text.h"

namespace {

constexpr uint8_t kSpace = 32;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kTab = 9;
constexpr uint8_t kReturn = 13;

constexpr bool IsWhitespace(uint8_t c) { return c == kSpace || c == kLineFeed || c == kTab || c == kReturn; }
constexpr bool IsLineEnd(uint8_t c) { return c == kLineFeed || c == kReturn; }

// Whether a count of line breaks has reached the last line a limit allows. The limit is a key any
// script or class set may set, the int minimum included, so one less is taken in 64 bits: a limit
// of 0 or less never stops the count.
constexpr bool OnLastLine(int breaks, int maxLines) { return (int64_t)breaks == (int64_t)maxLines - 1; }

// What the walks ask of a byte, looked up once.
enum : uint8_t { kClassWhitespace = 1, kClassLineEnd = 2, kClassTab = 4, kClassSpace = 8 };

// One glyph's quad at the pen: four corners (12 bytes each) and their texture coordinates (8
// bytes each). Each group is put together in vector registers and stored whole: values stored one
// by one into a local array and copied out as wider words would make every wide load wait for the
// narrow stores (they are not forwarded). The quads' indices depend on nothing but their number:
// they are written after the walk (WriteQuadIndices).
typedef float GlyphF4 __attribute__((vector_size(16)));
typedef uint16_t GlyphU8 __attribute__((vector_size(16)));
static_assert(sizeof(TRect<float>) == 16, "a glyph rectangle is four floats");

// p and t point at the quad's place in the two arrays.
inline void WriteGlyphQuad(float* p, float* t, float penX, float penY, float advance, float height, GlyphF4 r)
{
    const float x1 = penX + advance;
    const float y1 = penY + height;
    const GlyphF4 p0 = {penX, y1, 1.0f, penX}, p1 = {penY, 1.0f, x1, penY}, p2 = {1.0f, x1, y1, 1.0f};
    std::memcpy(p, &p0, 16);
    std::memcpy(p + 4, &p1, 16);
    std::memcpy(p + 8, &p2, 16);
    // r: left, right, top, bottom
    const GlyphF4 t0 = __builtin_shufflevector(r, r, 0, 2, 0, 3);  // left top, left bottom
    const GlyphF4 t1 = __builtin_shufflevector(r, r, 1, 3, 1, 2);  // right bottom, right top
    std::memcpy(t, &t0, 16);
    std::memcpy(t + 4, &t1, 16);
}

// The two triangles of quads [0, quads): v, v + 1, v + 2, v + 2, v + 3, v for quad v / 4. Four
// quads are 24 indices, three vectors, each the last four quads' plus 16.
void WriteQuadIndices(uint16_t* i, int quads)
{
    GlyphU8 a = {0, 1, 2, 2, 3, 0, 4, 5}, b = {6, 6, 7, 4, 8, 9, 10, 10}, c = {11, 8, 12, 13, 14, 14, 15, 12};
    const GlyphU8 step = {16, 16, 16, 16, 16, 16, 16, 16};
    int q = 0;
    for (; q + 4 <= quads; q += 4, i += 24) {
        std::memcpy(i, &a, 16);
        std::memcpy(i + 8, &b, 16);
        std::memcpy(i + 16, &c, 16);
        a += step, b += step, c += step;
    }
    for (; q < quads; ++q, i += 6) {
        const uint16_t v = (uint16_t)(4 * q);
        const uint16_t six[6] = {v, (uint16_t)(v + 1), (uint16_t)(v + 2), (uint16_t)(v + 2), (uint16_t)(v + 3), v};
        std::memcpy(i, six, sizeof(six));
    }
}

} // namespace

namespace text_layout {

// The metrics of one font and kerning for one computation: the advance and height of each byte
// in canvas units, the advance times the kerning (the products every sum adds: multiplying is
// commutative and doubling exact, so one table serves the word, line and pen sums), its glyph
// rectangle and the pen step of a tab. A glyph on a page the font lacks measures 0, and a font
// without glyphs measures every byte 0.
// What the walks ask of a byte, the same for every font.
struct ByteClasses {
    uint8_t mClass[256];
    constexpr ByteClasses() : mClass()
    {
        for (int c = 0; c < 256; ++c) {
            const uint8_t b = (uint8_t)c;
            mClass[c] = (uint8_t)((IsWhitespace(b) ? kClassWhitespace : 0) | (IsLineEnd(b) ? kClassLineEnd : 0) |
                                  (b == kTab ? kClassTab : 0) | (b == kSpace ? kClassSpace : 0));
        }
    }
};
constexpr ByteClasses kByteClasses{};

struct GlyphMetrics {
    float mAdvance[256];
    float mKerned[256];         // advance x kerning
    float mKernedMeasure[256];  // the same, a tab counted twice
    float mHeight[256];
    static constexpr const uint8_t* mClass = kByteClasses.mClass;
    GlyphF4 mRect[256];  // left, right, top, bottom
    float mTabPen = 0.0f;
    float mFontHeight = 0.0f;

    // Every entry is written once (the tables are not cleared first): they are made on each build.
    GlyphMetrics(const Font* font, float kerning)
    {
        const GlyphF4 noRect = {0.0f, 0.0f, 0.0f, 0.0f};
        float tabPageWidth = 0.0f;
        // The page of the glyph before, and its size as stored in its file (kept when the loaded
        // image has another): glyphs mostly share a page.
        const K5Texture* lastPage = nullptr;
        float w = 0.0f, h = 0.0f;
        for (int c = 0; c < 256; ++c) {
            const Font::GlyphInfo* g = font ? font->GetGlyphInfo(c) : nullptr;
            const K5Texture* page = g ? font->GetPage(g->mTexturePage) : nullptr;
            if (!page) {
                mAdvance[c] = 0.0f;
                mHeight[c] = 0.0f;
                mRect[c] = noRect;
                continue;
            }
            if (page != lastPage) {
                lastPage = page;
                w = (float)page->mFileWidth;
                h = (float)page->mFileHeight;
            }
            mAdvance[c] = (g->mGlyph.right - g->mGlyph.left) * w;
            mHeight[c] = (g->mGlyph.bottom - g->mGlyph.top) * h;
            std::memcpy(&mRect[c], &g->mGlyph, 16);
            if (c == kTab)
                tabPageWidth = w;
        }
        for (int c = 0; c < 256; ++c) {
            mKerned[c] = mAdvance[c] * kerning;
            mKernedMeasure[c] = mKerned[c];
        }
        mKernedMeasure[kTab] = kerning * (2.0f * mAdvance[kTab]);
        // Twice the space glyph's width measured with the tab glyph's page.
        const float spaceWidth = mRect[kSpace][1] - mRect[kSpace][0];
        mTabPen = 2.0f * (spaceWidth * tabPageWidth);
        mFontHeight = font ? font->mHeight : 0.0f;
    }
};

// The fields one layout computation reads, and the measurements the walks repeat.
struct Layout {
    const uint8_t* mText;
    int mLength;
    const GlyphMetrics& mMetrics;
    uint32_t mFlags;
    float mKerning;
    float mWrapWidth;
    int mMaxLines;
    // The word width at each whitespace byte, when one build measures the same text many times,
    // and the text height once a pagination has counted it.
    const float* mWordWidths = nullptr;
    bool mbHeightKnown = false;
    float mKnownHeight = 0.0f;

    bool Wraps() const { return (mFlags & RenderObject_Text::kFlagWrap) != 0; }

    bool Whitespace(uint8_t c) const { return (mMetrics.mClass[c] & kClassWhitespace) != 0; }
    bool LineEnd(uint8_t c) const { return (mMetrics.mClass[c] & kClassLineEnd) != 0; }

    float WordWidth(int start) const
    {
        if (start >= mLength)
            return 0.0f;
        float sum = 0.0f;
        bool seenLetter = false;
        for (int i = std::max(start, 0); i < mLength; ++i) {
            const uint8_t c = mText[i];
            if (c == kSpace) {
                if (seenLetter)
                    return sum;
            } else {
                seenLetter = true;
                if (c == kLineFeed || c == kTab || c == kReturn)
                    return sum;
            }
            sum = mMetrics.mKerned[c] + sum;
        }
        return sum;
    }

    // The word width at a whitespace byte, from the cache when there is one.
    float WordWidthAt(int i) const { return mWordWidths ? mWordWidths[i] : WordWidth(i); }

    float LineWidth(int start) const
    {
        if (start >= mLength)
            return 0.0f;
        float sum = 0.0f;
        const bool wraps = Wraps();
        for (int i = std::max(start, 0); i < mLength; ++i) {
            const uint8_t c = mText[i];
            if (wraps && Whitespace(c) && sum + WordWidthAt(i) > mWrapWidth)
                return sum;
            if (LineEnd(c))
                return sum;
            sum = mMetrics.mKernedMeasure[c] + sum;
        }
        return sum;
    }

    // The text-height count, one byte at a time, so that a pagination can run it alongside.
    struct HeightCount {
        int mBreaks = 0;
        float mSum = 0.0f;
        bool mbDone = false;
    };
    // wordWidth: the word width at c when c is whitespace and wrapping is on.
    void HeightStep(HeightCount& h, uint8_t c, float wordWidth) const
    {
        bool lineBreak = LineEnd(c);
        if (Wraps()) {
            if (Whitespace(c) && h.mSum + wordWidth > mWrapWidth)
                lineBreak = true;
            else
                h.mSum = mMetrics.mKernedMeasure[c] + h.mSum;
        }
        if (lineBreak) {
            h.mSum = 0.0f;
            if (OnLastLine(h.mBreaks, mMaxLines))
                h.mbDone = true;
            else
                ++h.mBreaks;
        }
    }
    float HeightOf(const HeightCount& h) const { return (float)(h.mBreaks - 1) * mMetrics.mFontHeight; }

    float TextHeight() const
    {
        if (mbHeightKnown)
            return mKnownHeight;
        HeightCount h;
        const bool wraps = Wraps();
        for (int i = 0; i < mLength && !h.mbDone; ++i) {
            const uint8_t c = mText[i];
            HeightStep(h, c, wraps && Whitespace(c) ? WordWidthAt(i) : 0.0f);
        }
        return HeightOf(h);
    }

    float LineOffsetX(int lineStart) const
    {
        if (mFlags & RenderObject_Text::kAlignLeft)
            return 0.0f;
        const float w = LineWidth(lineStart);
        if (mFlags & RenderObject_Text::kAlignCentered)
            return -(w * 0.5f);
        return -w;
    }

    float LineOffsetY() const
    {
        const float f = mMetrics.mFontHeight;
        if (mFlags & RenderObject_Text::kAlignTop)
            return -f;
        if (mFlags & RenderObject_Text::kAlignBottom)
            return f + TextHeight();
        return TextHeight() * 0.5f;
    }

    // Whether the pen, tested at the whitespace at k, passes the wrap limit of its alignment.
    bool WrapBreakAt(int k, float penX) const
    {
        float t = penX;
        float limit = mWrapWidth;
        if (mFlags & RenderObject_Text::kAlignCentered)
            t = 2.0f * penX;
        else if (mFlags & RenderObject_Text::kAlignRight)
            limit = 0.0f;
        return WordWidthAt(k) + t > limit;
    }
};

// One computation over the object's own text.
Layout LayoutOf(const RenderObject_Text& t, const GlyphMetrics& metrics)
{
    return Layout{reinterpret_cast<const uint8_t*>(t.mText.c_str()), (int)t.mText.size(), metrics, t.mFlags.mFlags,
                  t.mKerning, t.mWrapWidth, t.mMaxLines};
}

// Where a run of letters and single spaces leaves the walk: the next byte, the quads written, the
// pen and the bounds.
struct RunState {
    int mK;
    int mQuads;
    float mPenX, mMinX, mMaxX, mMaxY;
    bool mbPlaced;
};

// Packing the pen and the three bounds into one vector register (as GCC's straight-line
// vectoriser does with them) costs a shuffle out and in for every letter.
#if defined(__GNUC__) && !defined(__clang__)
#define QV_SCALAR_BOUNDS __attribute__((noinline, optimize("no-tree-slp-vectorize")))
#else
#define QV_SCALAR_BOUNDS __attribute__((noinline))
#endif

// The letters and single spaces from s.mK on, on the pen's line y: a letter is no whitespace,
// line end or tab, so only the break of a word wider than the line is tested before it; a space
// ends the run when the line breaks there. stop[c] is nonzero for every byte that is not a
// letter the walk places (whitespace, line ends, tabs, and glyphs without advance unless empty
// characters are drawn): the run ends at those but single spaces, and the walk takes them. Out
// of line, with its state in locals, so that the pen, the bounds and the quad count stay in
// registers from letter to letter.
template <bool kWrites, bool kWraps>
QV_SCALAR_BOUNDS RunState PlaceRun(const Layout& layout, const uint8_t* stop, int end, RunState s, float y,
                                   float* positions, float* texCoords, int maxQuads, bool emptyChars)
{
    const GlyphMetrics& m = layout.mMetrics;
    const uint8_t* text = layout.mText;
    const float wrapWidth = layout.mWrapWidth;
    int k = s.mK, q = s.mQuads;
    float x = s.mPenX, lowX = s.mMinX, highX = s.mMaxX, highY = s.mMaxY;
    bool placed = s.mbPlaced;
    float* p = kWrites ? positions + 12 * (size_t)q : nullptr;
    float* t = kWrites ? texCoords + 8 * (size_t)q : nullptr;
    while (k < end) {
        const uint8_t d = text[k];
        if (stop[d] != 0) {
            if (d != kSpace || (kWraps && layout.WrapBreakAt(k, x)))
                break;
            if (m.mAdvance[kSpace] > 0.0f || emptyChars) {
                placed = true;
                lowX = std::min(lowX, x);
                x = x + m.mKerned[kSpace];
                highX = std::max(highX, x);
                highY = std::max(highY, y + m.mHeight[kSpace]);
            }
            ++k;
            continue;
        }
        if (kWraps && x > wrapWidth)
            break;
        const float h = m.mHeight[d];
        if (q < maxQuads) {
            if constexpr (kWrites) {
                WriteGlyphQuad(p, t, x, y, m.mAdvance[d], h, m.mRect[d]);
                p += 12, t += 8;
            }
            ++q;
        }
        placed = true;
        lowX = std::min(lowX, x);
        x = x + m.mKerned[d];
        highX = std::max(highX, x);
        highY = std::max(highY, y + h);
        ++k;
    }
    return RunState{k, q, x, lowX, highX, highY, placed};
}

} // namespace text_layout

using text_layout::GlyphMetrics;
using text_layout::Layout;
using text_layout::LayoutOf;

float RenderObject_Text::GetWordWidth(int start)
{
    const GlyphMetrics metrics(LoadFont(), mKerning);
    const Layout layout = LayoutOf(*this, metrics);
    return layout.WordWidth(start);
}

float RenderObject_Text::GetLineWidth(int start)
{
    const GlyphMetrics metrics(LoadFont(), mKerning);
    const Layout layout = LayoutOf(*this, metrics);
    return layout.LineWidth(start);
}

float RenderObject_Text::GetTextHeight()
{
    const GlyphMetrics metrics(LoadFont(), mKerning);
    const Layout layout = LayoutOf(*this, metrics);
    return layout.TextHeight();
}

float RenderObject_Text::GetLineOffsetX(int lineStart)
{
    const GlyphMetrics metrics(LoadFont(), mKerning);
    const Layout layout = LayoutOf(*this, metrics);
    return layout.LineOffsetX(lineStart);
}

float RenderObject_Text::GetLineOffsetY()
{
    const GlyphMetrics metrics(LoadFont(), mKerning);
    const Layout layout = LayoutOf(*this, metrics);
    return layout.LineOffsetY();
}

void RenderObject_Text::ComputePages()
{
    const GlyphMetrics metrics(LoadFont(), mKerning);
    ComputePages(LayoutOf(*this, metrics), nullptr, nullptr);
}

void RenderObject_Text::ComputePages(const Layout& layout, float* textHeight, float* wordWidths)
{
    const int length = layout.mLength;
    const uint8_t* text = layout.mText;
    const bool wraps = layout.Wraps();
    // Kept in locals: the stores of the word widths could otherwise alias them.
    const float wrapWidth = mWrapWidth;
    const int maxLines = mMaxLines;
    mPageStarts.ClearElements();
    mPageStarts.Add(0);
    int lines = 0;
    float sum = 0.0f;
    // The text height is counted over every byte alongside, when asked for; the pagination skips
    // the run of spaces behind a wrap break. Each word width is measured once, and kept when asked.
    Layout::HeightCount height;
    height.mbDone = !textHeight;
    int skipTo = 0;
    const GlyphMetrics& m = layout.mMetrics;
    for (int i = 0; i < length; ++i) {
        const uint8_t c = text[i];
        if (wraps && c == kSpace && i >= skipTo && i + 1 < length && m.mClass[text[i + 1]] == 0) {
            // One space and the word behind it, in one pass: the word width the break test needs,
            // and the sums both ways the test can go (the space added, or a new line from 0). The
            // sums add the same values in the same order as one byte at a time would.
            float word = m.mKerned[kSpace] + 0.0f;
            float kept = m.mKernedMeasure[kSpace] + sum;
            float keptHeight = m.mKernedMeasure[kSpace] + height.mSum;
            float fresh = 0.0f;
            int e = i + 1;
            do {
                const uint8_t d = text[e];
                word = m.mKerned[d] + word;
                kept = m.mKernedMeasure[d] + kept;
                keptHeight = m.mKernedMeasure[d] + keptHeight;
                fresh = m.mKernedMeasure[d] + fresh;
                ++e;
            } while (e < length && m.mClass[text[e]] == 0);
            if (wordWidths)
                wordWidths[i] = word;
            if (!height.mbDone) {
                if (height.mSum + word > layout.mWrapWidth) {
                    if (OnLastLine(height.mBreaks, maxLines))
                        height.mbDone = true;
                    else
                        ++height.mBreaks;
                    height.mSum = fresh;
                } else {
                    height.mSum = keptHeight;
                }
            }
            if (sum + word > wrapWidth) {
                // A wrap break at the space: the next line begins with the word.
                skipTo = i + 1;
                ++lines;
                if (lines == maxLines) {
                    mPageStarts.Add(i + 1);
                    lines = 0;
                }
                sum = fresh;
            } else {
                sum = kept;
            }
            i = e - 1;
            continue;
        }
        const bool measured = wraps && layout.Whitespace(c);
        float wordWidth = 0.0f;
        if (measured) {
            wordWidth = layout.WordWidthAt(i);
            if (wordWidths)
                wordWidths[i] = wordWidth;
        }
        if (!height.mbDone)
            layout.HeightStep(height, c, wordWidth);
        if (i < skipTo)
            continue;
        if (measured && sum + wordWidth > wrapWidth) {
            // A wrap break: the next line begins after the run of spaces behind it.
            int j = i;
            while (j < length - 1 && text[j + 1] == kSpace)
                ++j;
            skipTo = j + 1;
            ++lines;
            sum = 0.0f;
            if (lines == maxLines) {
                mPageStarts.Add(j + 1);
                lines = 0;
            }
            continue;
        }
        if (wraps)
            sum = layout.mMetrics.mKernedMeasure[c] + sum;
        if (layout.LineEnd(c)) {
            ++lines;
            sum = 0.0f;
            if (lines == maxLines) {
                mPageStarts.Add(i + 1);
                lines = 0;
            }
        }
    }
    mPageStarts.Add(length);
    if (textHeight)
        *textHeight = layout.HeightOf(height);
}

int RenderObject_Text::GetNumPages()
{
    if (mPageStarts.mSize == 0 || mbDirty)
        ComputePages();
    return mPageStarts.mSize - 1;
}

float RenderObject_Text::GetDisplayFraction()
{
    if (mPercentToDisplay < 1.0f)
        return mPercentToDisplay;
    PlaybackController* controller = mpController.Get();
    if (!controller || !(controller->GetLength() > 0.75f))
        return 1.0f;
    const float f = controller->GetTime() / (controller->GetLength() - 0.75f);
    return std::min(std::max(f, 0.0f), 1.0f);
}

int RenderObject_Text::GetCurPageFromController()
{
    if (mPageStarts.mSize == 0)
        ComputePages();
    const float f = GetDisplayFraction();
    const int entries = mPageStarts.mSize;
    const float length = (float)mText.size();
    int k = entries;
    for (int j = 0; j < entries; ++j) {
        if ((float)mPageStarts[j] / length > f) {
            k = j;
            break;
        }
    }
    // A fraction below 0 (a negative share to display) would select page -1: the first page.
    return std::max(std::min(k - 1, entries - 2), 0);
}

bool RenderObject_Text::AdvanceControllerToPageEnd()
{
    PlaybackController* controller = mpController.Get();
    if (!controller)
        return false;
    if (mPageStarts.mSize == 0 || mbDirty)
        ComputePages();
    // An empty text ends at fraction 1: there is nothing to divide by.
    float e = 1.0f;
    if (mCurPage < mPageStarts.mSize - 1 && !mText.empty())
        e = (float)mPageStarts[mCurPage + 1] / (float)mText.size();
    const float delta = e * controller->GetLength() - controller->GetTime();
    Ptr<PlaybackController> root = controller->GetRootController();
    root->SetTime(std::min(root->GetTime() + delta, root->GetLength()));
    root->mFlags |= PlaybackController::kPlaybackRealignSound;
    return true;
}

float RenderObject_Text::GetLineWidthOf(const String& text)
{
    const String kept = mText;
    mText = text;
    const float width = GetLineWidth(0);
    mText = kept;
    return width;
}

float RenderObject_Text::GetTextHeightOf(const String& text)
{
    const String kept = mText;
    mText = text;
    const float height = GetTextHeight();
    mText = kept;
    return height;
}

RenderObject_Text::WalkResult RenderObject_Text::LayoutWalk(int first, int end, float* positions, float* texCoords,
                                                            uint16_t* indices, int maxQuads)
{
    const GlyphMetrics metrics(LoadFont(), mKerning);
    return LayoutWalk(LayoutOf(*this, metrics), first, end, positions, texCoords, indices, maxQuads);
}

RenderObject_Text::WalkResult RenderObject_Text::LayoutWalk(const Layout& layout, int first, int end, float* positions,
                                                            float* texCoords, uint16_t* indices, int maxQuads)
{
    const GlyphMetrics& m = layout.mMetrics;
    const uint8_t* text = layout.mText;
    end = std::min(end, layout.mLength);
    first = std::max(first, 0);
    const bool wraps = layout.Wraps();
    const bool left = (mFlags.mFlags & kAlignLeft) != 0;
    const float lineSpacing = m.mFontHeight * mLeading;
    const bool writes = positions && texCoords && indices;
    // Kept in locals: the stores into the buffers could otherwise alias them.
    const float wrapWidth = mWrapWidth;
    const int maxLines = mMaxLines;
    const bool emptyChars = sbRenderEmptyChars;
    int quads = 0;
    float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f;
    // The bytes a run of letters stops at (see PlaceRun).
    uint8_t stop[256];
    for (int c = 0; c < 256; ++c)
        stop[c] = (uint8_t)(m.mClass[c] | (m.mAdvance[c] > 0.0f || emptyChars ? 0 : 0x80));

    float penX = layout.LineOffsetX(first);
    float penY = layout.LineOffsetY();
    int lineCount = 0;
    int lastBreak = 0;  // counted from the first character of the range
    int k = first;
    while (k < end) {
        const uint8_t c = text[k];
        if (wraps && layout.Whitespace(c) && layout.WrapBreakAt(k, penX)) {
            lastBreak = k - first;
            bool skipped = false;
            while (k < end - 1 && text[k] == kSpace) {
                ++k;
                skipped = true;
            }
            if (OnLastLine(lineCount, maxLines))
                break;
            ++lineCount;
            if (!skipped)
                ++k;
            penX = layout.LineOffsetX(k);
            penY = penY - lineSpacing;
            continue;
        }
        if (wraps && !layout.Whitespace(c) && penX > wrapWidth) {
            // A word wider than the line is broken where the pen passes the wrap width.
            if (OnLastLine(lineCount, maxLines))
                break;
            ++lineCount;
            penX = left ? 0.0f : layout.LineOffsetX(first + lastBreak + 1);
            penY = penY - lineSpacing;
        }
        if (layout.LineEnd(c)) {
            penX = layout.LineOffsetX(k + 1);
            penY = penY - lineSpacing;
            ++k;
            continue;
        }
        if (c == kTab) {
            penX = penX + m.mTabPen;
            ++k;
            continue;
        }
        const float a = m.mAdvance[c];
        if (a > 0.0f || emptyChars) {
            const float h = m.mHeight[c];
            if (c != kSpace && quads < maxQuads) {
                if (writes)
                    WriteGlyphQuad(positions + 12 * (size_t)quads, texCoords + 8 * (size_t)quads, penX, penY, a, h,
                                   m.mRect[c]);
                ++quads;
            }
            minX = std::min(minX, penX);
            penX = penX + m.mKerned[c];
            maxX = std::max(maxX, penX);
            minY = std::min(minY, penY);
            maxY = std::max(maxY, penY + h);
        }
        ++k;
        // The letters and single spaces that follow, placed as above in a loop of their own. The
        // pen's line stays, so its lowest point is taken once for the run (again would change
        // nothing).
        const text_layout::RunState start{k, quads, penX, minX, maxX, maxY, false};
        using text_layout::PlaceRun;
        const text_layout::RunState r =
            writes ? (wraps ? PlaceRun<true, true>(layout, stop, end, start, penY, positions, texCoords, maxQuads,
                                                   emptyChars)
                            : PlaceRun<true, false>(layout, stop, end, start, penY, positions, texCoords, maxQuads,
                                                    emptyChars))
                   : (wraps ? PlaceRun<false, true>(layout, stop, end, start, penY, nullptr, nullptr, maxQuads,
                                                    emptyChars)
                            : PlaceRun<false, false>(layout, stop, end, start, penY, nullptr, nullptr, maxQuads,
                                                     emptyChars));
        k = r.mK, quads = r.mQuads;
        penX = r.mPenX, minX = r.mMinX, maxX = r.mMaxX, maxY = r.mMaxY;
        const bool placed = r.mbPlaced;
        if (placed)
            minY = std::min(minY, penY);
    }
    if (writes)
        WriteQuadIndices(indices, quads);
    WalkResult r;
    r.mQuads = quads;
    r.mMinX = minX, r.mMaxX = maxX, r.mMinY = minY, r.mMaxY = maxY;
    return r;
}

int RenderObject_Text::GetNumLines()
{
    const GlyphMetrics metrics(LoadFont(), mKerning);
    const Layout layout = LayoutOf(*this, metrics);
    const GlyphMetrics& m = metrics;
    const uint8_t* text = layout.mText;
    const int end = layout.mLength;
    const bool wraps = layout.Wraps();
    int count = 1;
    float penX = layout.LineOffsetX(0);
    int k = 0;
    // A wrap break examines its character again on the new line; a second break at the same
    // character (possible only with odd measures such as a negative kerning) is not taken again,
    // so the count always moves on.
    int lastWrapAt = -1;
    while (k < end) {
        const uint8_t c = text[k];
        if (wraps && layout.Whitespace(c) && k != lastWrapAt && layout.WrapBreakAt(k, penX)) {
            while (k < end && text[k] == kSpace)
                ++k;
            if (count == mMaxLines)
                return count;
            ++count;
            penX = layout.LineOffsetX(k);
            lastWrapAt = k;
            continue;
        }
        if (wraps && !layout.Whitespace(c) && penX > mWrapWidth) {
            if (count == mMaxLines)
                return count;
            ++count;
            penX = layout.LineOffsetX(k + 1);
        }
        if (layout.LineEnd(c)) {
            ++count;
            penX = layout.LineOffsetX(k + 1);
            ++k;
            continue;
        }
        if (c == kTab) {
            penX = penX + m.mTabPen;
            ++k;
            continue;
        }
        const float a = m.mAdvance[c];
        if (a > 0.0f || sbRenderEmptyChars)
            penX = penX + m.mKerned[c];
        ++k;
    }
    return count;
}

void RenderObject_Text::BuildVertexBuffer()
{
    mbDirty = false;
    const Font* font = LoadFont();
    if (!font)
        return;
    RefreshDialogText();
    // One set of metrics for the whole build, and each word width measured once.
    const GlyphMetrics metrics(font, mKerning);
    Layout layout = LayoutOf(*this, metrics);
    // Only the entries at whitespace bytes are written and read.
    std::unique_ptr<float[]> wordWidths;
    if (layout.Wraps() && layout.mLength > 0)
        wordWidths.reset(new float[(size_t)layout.mLength]);
    ComputePages(layout, &layout.mKnownHeight, wordWidths.get());
    layout.mbHeightKnown = true;
    layout.mWordWidths = wordWidths.get();
    if (mText.empty() && !mFlags.IsSet(kFlagBackground))
        return;

    const int page = GetCurPageFromController();
    mCurPage = page;
    const int first = mPageStarts[page];
    const int count = mPageStarts[page + 1] - first;
    if ((int64_t)count * 6 > 65535)
        ConsoleOut() << "Text is too long...\n";
    // Vertex numbers are 16 bits: the quads past the cap are neither built nor drawn.
    const int quads = std::min(count, kMaxGlyphQuads);

    mGlyphIndices.Create(6 * quads, os::d3d::D3DFMT_INDEX16);
    mNumGlyphVerts = 4 * quads;
    mGlyphPositions.Create(4 * quads, 12, 1);
    mGlyphTexCoords.Create(4 * quads, 8, 3);
    const bool locked = quads > 0 && mGlyphIndices.Lock() && mGlyphPositions.Lock() && mGlyphTexCoords.Lock();
    float* positions = locked ? static_cast<float*>(mGlyphPositions.mpLockedData) : nullptr;
    float* texCoords = locked ? static_cast<float*>(mGlyphTexCoords.mpLockedData) : nullptr;
    uint16_t* indices = locked ? static_cast<uint16_t*>(mGlyphIndices.mpData) : nullptr;
    const WalkResult walk = LayoutWalk(layout, first, first + count, positions, texCoords, indices, quads);
    if (locked)
        std::fill(indices + 6 * walk.mQuads, indices + 6 * quads, (uint16_t)0);
    mGlyphIndices.Unlock();
    mGlyphPositions.Unlock();
    mGlyphTexCoords.Unlock();

    if (mFlags.IsSet(kFlagBackground))
        BuildBackground(walk.mMinX, walk.mMaxX, walk.mMinY, walk.mMaxY);
}
