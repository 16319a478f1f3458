#pragma once
// RenderObject_Text: the render object of an agent's text, attached to the agent's node under the
// empty name by the text module. It follows the 28 keys of "module_text.prop" through key
// callbacks: font, size, colours, wrap width, pages, background box and shadow. The text is drawn
// in screen space on a virtual canvas whose height is the reference screen height, at the screen
// position of the agent's anchor, one textured quad per visible glyph of the current page, typed
// out along an optional playback controller.
//
// All layout arithmetic is in single precision, each step rounded to float, so that a text breaks
// at the same word and lands on the same pixel everywhere. The text is a byte string: each byte,
// taken unsigned, is one character and its glyph number.
#include <cstdint>

#include "anim/PlaybackController.h"
#include "core/container/DCArray.h"
#include "core/container/Ptr.h"
#include "core/math/Color.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "core/TypeName.h"
#include "meta/Flags.h"
#include "render/device/Font.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5VertexBuffer.h"
#include "render/objects/RenderObjectInterface.h"
#include "render/objects/TextAlignmentType.h"
#include "resources/cache/Handle.h"

class Agent;
class DialogResource;
namespace text_layout {
struct Layout;
}
class MetaClassDescription;
class PropertySet;
class Scene;

class RenderObject_Text : public RenderObjectInterface {
public:
    // Bits of mFlags.
    enum : uint32_t {
        kAlignLeft = 1,
        kAlignCentered = 2,
        kAlignRight = 4,
        kAlignHorizontalMask = 7,
        kAlignTop = 8,
        kAlignMiddle = 16,
        kAlignBottom = 32,
        kAlignVerticalMask = 0x38,
        kFlagShadow = 0x40,
        kFlagBackground = 0x80,
        kFlagWrap = 0x100,
        kFlagConfine = 0x200,
    };

    // A page builds at most this many glyph quads: their vertex numbers must fit 16-bit indices.
    static constexpr int kMaxGlyphQuads = 16384;
    // Pages whose index count passes 16 bits are reported (the build goes on).
    static constexpr int kLongPageChars = 10923;

    // Whether glyphs without width still take their place in the layout; one switch for all text
    // objects, off at start.
    static bool sbRenderEmptyChars;

    // ---- Module ----
    static constexpr int kModuleKeyCount = 28;
    // The module keys in the order of the module file.
    static const char* GetModuleKeyName(int index);
    static void AddModuleKeys(PropertySet& set);
    // Authoring: writes "module_text.prop" with the module keys and their defaults.
    static void CreateModuleProps();

    // Its step of the agent module chain (scene/AgentModules.h): an agent whose runtime set
    // inherits the text module gets a text object for its scene under the empty name, bound to its
    // keys, unless its node holds one already.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // Members mFlags, mpAgent (the base's, not stored), mhFont, mbDraw, mText, mScale,
    // mScaleNonProportional, mColor, mShadowColor, mbWorldSpaceZ, in that order.
    static void InitMetaClassDescription(MetaClassDescription& d);

    // The alignment names: "Centered", "Left Justified", "Right Justified", "Top", "Middle",
    // "Bottom" and "None".
    static const String& AlignCentered();
    static const String& AlignLeftJustified();
    static const String& AlignRightJustified();
    static const String& AlignTop();
    static const String& AlignMiddle();
    static const String& AlignBottom();
    static const String& AlignNone();

    // Joins the scene's render list (none without a scene); fields at their initial values, which
    // the keys override when the agent is set.
    explicit RenderObject_Text(const Ptr<Scene>& scene = Ptr<Scene>());
    // Drops the key callbacks, the controller and the device buffers.
    ~RenderObject_Text() override;

    // Rebuilds the geometry when the layout is dirty or the controller chose another page.
    void PrepareToDraw() override;
    // Draws in pass 1 only, with a loadable font, something visible, a game window and a camera.
    void Render(int pass) override;
    // Background box, shadow and glyphs.
    void Draw(int pass) override;

    // Holds one reference on the controller (either may be null).
    void SetPlaybackController(const Ptr<PlaybackController>& controller);
    PlaybackController* GetPlaybackController() const { return mpController.Get(); }
    // The font's height times the leading; 0 without a loadable font.
    float GetLineHeight();
    // Another page than the current one, from 0 to the last page; anything else changes nothing.
    void SetCurPage(int page);

    // ---- Key setters ----
    void SetColor(const Color& color);
    void SetFont(const Handle<Font>& font);
    void SetScale(float scale);
    void SetNonProportionalScale(const Vector3& scale);
    void SetKerning(float kerning);
    void SetLeading(float leading);
    void SetText(const String& text);
    void SetBackground(bool on);
    void SetConfine(bool on);
    void SetAlignmentHorizontal(const TextAlignmentType& alignment);
    void SetAlignmentVertical(const TextAlignmentType& alignment);
    void SetShadowColor(const Color& color);
    void SetShadowHeight(float height);
    void SetBackgroundColor(const Color& color);
    void SetWrapWidth(float width);
    void SetMinWidth(float width);
    void SetMinHeight(float height);
    void SetExtrudeX(float extrude);
    void SetExtrudeY(float extrude);
    void SetOffset(const Vector3& offset);
    void SetPlaybackSpeed(float speed);
    void SetPercentToDisplay(float percent);
    void SetMaxLines(int lines);
    void SetRenderLayerKey(int layer);
    void SetDialog(const Handle<DialogResource>& dialog);
    void SetDialogTextName(const String& name);
    void SetReferenceScreenSize(const Vector2& size);
    void SetWorldSpaceZ(bool on);

    // ---- Layout (all in single precision; a missing font measures 0) ----
    float GetWordWidth(int start);
    float GetLineWidth(int start);
    // (lines - 2) times the font height, up to the line limit.
    float GetTextHeight();
    float GetLineOffsetX(int lineStart);
    float GetLineOffsetY();
    void ComputePages();
    int GetNumPages();
    // How much of the whole text is revealed, 0 to 1.
    float GetDisplayFraction();
    int GetCurPageFromController();
    // Moves the root of the controller's chain to the end of the current page.
    bool AdvanceControllerToPageEnd();
    int GetNumLines();
    // Measure another string in place of the text; nothing of the object changes.
    float GetLineWidthOf(const String& text);
    float GetTextHeightOf(const String& text);

    // Where the layout walk put the glyphs of one range: quads written and the bounds.
    struct WalkResult {
        int mQuads = 0;
        float mMinX = 0.0f, mMaxX = 0.0f, mMinY = 0.0f, mMaxY = 0.0f;
    };
    // The layout walk over [first, end): each placed glyph that is not a space becomes the next
    // quad in the three arrays (12-byte positions, 8-byte texture coordinates, 6 indices), at most
    // maxQuads of them; null arrays place without writing.
    WalkResult LayoutWalk(int first, int end, float* positions, float* texCoords, uint16_t* indices, int maxQuads);

    // Builds the glyph and background geometry of the current page.
    void BuildVertexBuffer();
    // Builds it when the text is dirty or the controller shows another page.
    void BuildIfDirtyOrPageMoved();
    // The quads a draw of the current page shows, typed out along the display fraction.
    int GetTypedCount();

    int GetCurPage() const { return mCurPage; }
    bool IsDirty() const { return mbDirty; }
    const DCArray<int>& GetPageStarts() const { return mPageStarts; }
    // The font's object when the handle names a font that loads; null otherwise.
    Font* LoadFont() const;

    // ---- Fields ----
    Flags mFlags;
    Handle<Font> mhFont;
    K5VertexBuffer mGlyphPositions;
    K5VertexBuffer mGlyphTexCoords;
    int32_t mNumGlyphVerts = 0;
    K5IndexBuffer mGlyphIndices;
    K5VertexBuffer mBackgroundPositions;
    K5VertexBuffer mBackgroundTexCoords;
    K5IndexBuffer mBackgroundIndices;
    Handle<DialogResource> mhDialog;
    String mDialogTextName;
    bool mbDirty = false;
    bool mbDraw = true;
    String mText;  // one byte per character
    float mScale = 1.0f;
    Vector3 mScaleNonProportional = Vector3(1.0f, 1.0f, 1.0f);
    float mKerning = 1.0f;
    float mLeading = 1.0f;
    Color mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    float mShadowHeight = 2.0f;
    float mWrapWidth = 0.0f;
    float mMinWidth = 0.0f;
    float mMinHeight = 0.0f;
    float mExtrudeX = 20.0f;
    float mExtrudeY = 20.0f;
    float mPercentToDisplay = 1.0f;
    Vector3 mOffset = Vector3(0.0f, 0.0f, 0.0f);
    Color mBackgroundColor = Color(0.5f, 0.0f, 0.0f, 1.0f);
    Color mShadowColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    int32_t mMaxLines = 2;
    int32_t mCurPage = 0;
    DCArray<int> mPageStarts;
    Vector2 mReferenceScreenSize = Vector2(800.0f, 450.0f);
    Ptr<PlaybackController> mpController;
    float mPlaybackSpeed = 0.0f;
    bool mbWorldSpaceZ = false;

private:
    // The same computations with the metrics and word widths of one build; the pagination also
    // counts the text height and keeps the word widths at whitespace bytes when asked.
    void ComputePages(const text_layout::Layout& layout, float* textHeight, float* wordWidths);
    WalkResult LayoutWalk(const text_layout::Layout& layout, int first, int end, float* positions, float* texCoords,
                          uint16_t* indices, int maxQuads);
    // Binds the 28 key callbacks on the set, in the module's order.
    void BindKeys(PropertySet& props) override;
    // The text of the dialog resource's named line, when both are there.
    void RefreshDialogText();
    void BuildBackground(float minX, float maxX, float minY, float maxY);
    // The advance of a character in canvas units (0 for a glyph the font lacks).
    float Advance(const Font& font, uint8_t c) const;
};

QV_META_TYPE_NAME(RenderObject_Text, "class RenderObject_Text");
