// The text layout: word and line widths, the text height, line offsets, pages, the display
// fraction and the page it selects, and the walk that places the glyphs of a range on lines.
// Every sum is a 32-bit float, each step rounded before the next, so that the same text breaks at
// the same word and lands on the same pixel everywhere.
#include <algorithm>
#include <cmath>

#include "render/objects/RenderObject_Text.h"

namespace {

constexpr uint8_t kSpace = 32;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kTab = 9;
constexpr uint8_t kReturn = 13;

bool IsWhitespace(uint8_t c) { return c == kSpace || c == kLineFeed || c == kTab || c == kReturn; }
bool IsLineEnd(uint8_t c) { return c == kLineFeed || c == kReturn; }

// The metrics of one font for one computation: the advance and height of each byte in canvas
// units, its glyph rectangle and the pen step of a tab. A glyph on a page the font lacks measures
// 0, and a font without glyphs measures every byte 0.
struct GlyphMetrics {
    float mAdvance[256];
    float mHeight[256];
    TRect<float> mRect[256];
    float mTabPen = 0.0f;
    float mFontHeight = 0.0f;

    explicit GlyphMetrics(const Font* font)
    {
        float pageWidth[256];
        for (int c = 0; c < 256; ++c) {
            mAdvance[c] = 0.0f;
            mHeight[c] = 0.0f;
            mRect[c] = TRect<float>();
            pageWidth[c] = 0.0f;
            const Font::GlyphInfo* g = font ? font->GetGlyphInfo(c) : nullptr;
            const K5Texture* page = g ? font->GetPage(g->mTexturePage) : nullptr;
            if (!page)
                continue;
            // The page's size as stored in its file, kept when the loaded image has another.
            const float w = (float)page->mFileWidth;
            const float h = (float)page->mFileHeight;
            mAdvance[c] = (g->mGlyph.right - g->mGlyph.left) * w;
            mHeight[c] = (g->mGlyph.bottom - g->mGlyph.top) * h;
            mRect[c] = g->mGlyph;
            pageWidth[c] = w;
        }
        // Twice the space glyph's width measured with the tab glyph's page.
        const float spaceWidth = mRect[kSpace].right - mRect[kSpace].left;
        mTabPen = 2.0f * (spaceWidth * pageWidth[kTab]);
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

    bool Wraps() const { return (mFlags & RenderObject_Text::kFlagWrap) != 0; }

    // The advance as the measurements count it: a tab counts twice its own advance.
    float MeasuredAdvance(uint8_t c) const
    {
        const float w = mMetrics.mAdvance[c];
        return c == kTab ? 2.0f * w : w;
    }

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
            sum = mMetrics.mAdvance[c] * mKerning + sum;
        }
        return sum;
    }

    float LineWidth(int start) const
    {
        if (start >= mLength)
            return 0.0f;
        float sum = 0.0f;
        const bool wraps = Wraps();
        for (int i = std::max(start, 0); i < mLength; ++i) {
            const uint8_t c = mText[i];
            if (wraps && IsWhitespace(c) && sum + WordWidth(i) > mWrapWidth)
                return sum;
            if (IsLineEnd(c))
                return sum;
            sum = mKerning * MeasuredAdvance(c) + sum;
        }
        return sum;
    }

    float TextHeight() const
    {
        int breaks = 0;
        float sum = 0.0f;
        const bool wraps = Wraps();
        for (int i = 0; i < mLength; ++i) {
            const uint8_t c = mText[i];
            bool lineBreak = IsLineEnd(c);
            if (wraps) {
                if (IsWhitespace(c) && sum + WordWidth(i) > mWrapWidth)
                    lineBreak = true;
                else
                    sum = mKerning * MeasuredAdvance(c) + sum;
            }
            if (lineBreak) {
                sum = 0.0f;
                if (breaks == mMaxLines - 1)
                    break;
                ++breaks;
            }
        }
        return (float)(breaks - 1) * mMetrics.mFontHeight;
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
        return WordWidth(k) + t > limit;
    }
};

// One computation over the object's own text.
Layout LayoutOf(const RenderObject_Text& t, const GlyphMetrics& metrics)
{
    return Layout{reinterpret_cast<const uint8_t*>(t.mText.c_str()), (int)t.mText.size(), metrics, t.mFlags.mFlags,
                  t.mKerning, t.mWrapWidth, t.mMaxLines};
}

} // namespace

float RenderObject_Text::GetWordWidth(int start)
{
    const GlyphMetrics metrics(LoadFont());
    const Layout layout = LayoutOf(*this, metrics);
    return layout.WordWidth(start);
}

float RenderObject_Text::GetLineWidth(int start)
{
    const GlyphMetrics metrics(LoadFont());
    const Layout layout = LayoutOf(*this, metrics);
    return layout.LineWidth(start);
}

float RenderObject_Text::GetTextHeight()
{
    const GlyphMetrics metrics(LoadFont());
    const Layout layout = LayoutOf(*this, metrics);
    return layout.TextHeight();
}

float RenderObject_Text::GetLineOffsetX(int lineStart)
{
    const GlyphMetrics metrics(LoadFont());
    const Layout layout = LayoutOf(*this, metrics);
    return layout.LineOffsetX(lineStart);
}

float RenderObject_Text::GetLineOffsetY()
{
    const GlyphMetrics metrics(LoadFont());
    const Layout layout = LayoutOf(*this, metrics);
    return layout.LineOffsetY();
}

void RenderObject_Text::ComputePages()
{
    const GlyphMetrics metrics(LoadFont());
    const Layout layout = LayoutOf(*this, metrics);
    const int length = layout.mLength;
    const uint8_t* text = layout.mText;
    const bool wraps = layout.Wraps();
    mPageStarts.ClearElements();
    mPageStarts.Add(0);
    int lines = 0;
    float sum = 0.0f;
    for (int i = 0; i < length; ++i) {
        const uint8_t c = text[i];
        if (wraps && IsWhitespace(c) && sum + layout.WordWidth(i) > mWrapWidth) {
            // A wrap break: the next line begins after the run of spaces behind it.
            while (i < length - 1 && text[i + 1] == kSpace)
                ++i;
            ++lines;
            sum = 0.0f;
            if (lines == mMaxLines) {
                mPageStarts.Add(i + 1);
                lines = 0;
            }
            continue;
        }
        if (wraps)
            sum = mKerning * layout.MeasuredAdvance(c) + sum;
        if (IsLineEnd(c)) {
            ++lines;
            sum = 0.0f;
            if (lines == mMaxLines) {
                mPageStarts.Add(i + 1);
                lines = 0;
            }
        }
    }
    mPageStarts.Add(length);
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
    const GlyphMetrics metrics(LoadFont());
    const Layout layout = LayoutOf(*this, metrics);
    const GlyphMetrics& m = metrics;
    const uint8_t* text = layout.mText;
    end = std::min(end, layout.mLength);
    first = std::max(first, 0);
    const bool wraps = layout.Wraps();
    const bool left = (mFlags.mFlags & kAlignLeft) != 0;
    const float lineSpacing = m.mFontHeight * mLeading;
    const bool writes = positions && texCoords && indices;

    WalkResult r;
    float penX = layout.LineOffsetX(first);
    float penY = layout.LineOffsetY();
    int lineCount = 0;
    int lastBreak = 0;  // counted from the first character of the range
    int k = first;
    while (k < end) {
        const uint8_t c = text[k];
        if (wraps && IsWhitespace(c) && layout.WrapBreakAt(k, penX)) {
            lastBreak = k - first;
            bool skipped = false;
            while (k < end - 1 && text[k] == kSpace) {
                ++k;
                skipped = true;
            }
            if (lineCount == mMaxLines - 1)
                break;
            ++lineCount;
            if (!skipped)
                ++k;
            penX = layout.LineOffsetX(k);
            penY = penY - lineSpacing;
            continue;
        }
        if (wraps && !IsWhitespace(c) && penX > mWrapWidth) {
            // A word wider than the line is broken where the pen passes the wrap width.
            if (lineCount == mMaxLines - 1)
                break;
            ++lineCount;
            penX = left ? 0.0f : layout.LineOffsetX(first + lastBreak + 1);
            penY = penY - lineSpacing;
        }
        if (IsLineEnd(c)) {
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
        if (a > 0.0f || sbRenderEmptyChars) {
            const float h = m.mHeight[c];
            if (c != kSpace) {
                if (writes && r.mQuads < maxQuads) {
                    const TRect<float>& g = m.mRect[c];
                    const int q = r.mQuads;
                    float* p = positions + 12 * q;
                    const float x1 = penX + a;
                    const float y1 = penY + h;
                    p[0] = penX, p[1] = y1, p[2] = 1.0f;
                    p[3] = penX, p[4] = penY, p[5] = 1.0f;
                    p[6] = x1, p[7] = penY, p[8] = 1.0f;
                    p[9] = x1, p[10] = y1, p[11] = 1.0f;
                    float* t = texCoords + 8 * q;
                    t[0] = g.left, t[1] = g.top;
                    t[2] = g.left, t[3] = g.bottom;
                    t[4] = g.right, t[5] = g.bottom;
                    t[6] = g.right, t[7] = g.top;
                    uint16_t* i = indices + 6 * q;
                    const uint16_t v = (uint16_t)(4 * q);
                    i[0] = v, i[1] = (uint16_t)(v + 1), i[2] = (uint16_t)(v + 2);
                    i[3] = (uint16_t)(v + 2), i[4] = (uint16_t)(v + 3), i[5] = v;
                }
                if (r.mQuads < maxQuads)
                    ++r.mQuads;
            }
            r.mMinX = std::min(r.mMinX, penX);
            penX = penX + mKerning * a;
            r.mMaxX = std::max(r.mMaxX, penX);
            r.mMinY = std::min(r.mMinY, penY);
            r.mMaxY = std::max(r.mMaxY, penY + h);
        }
        ++k;
    }
    return r;
}

int RenderObject_Text::GetNumLines()
{
    const GlyphMetrics metrics(LoadFont());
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
        if (wraps && IsWhitespace(c) && k != lastWrapAt && layout.WrapBreakAt(k, penX)) {
            while (k < end && text[k] == kSpace)
                ++k;
            if (count == mMaxLines)
                return count;
            ++count;
            penX = layout.LineOffsetX(k);
            lastWrapAt = k;
            continue;
        }
        if (wraps && !IsWhitespace(c) && penX > mWrapWidth) {
            if (count == mMaxLines)
                return count;
            ++count;
            penX = layout.LineOffsetX(k + 1);
        }
        if (IsLineEnd(c)) {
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
            penX = penX + mKerning * a;
        ++k;
    }
    return count;
}
