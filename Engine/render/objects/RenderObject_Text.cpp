// The text object: construction, its described record, the 28 keys of the text module with their
// setters, the module step and the module file's writer.
#include "render/objects/RenderObject_Text.h"

#include <algorithm>
#include <cstddef>

#include "core/console/ConsoleBase.h"
#include "core/string/Symbol.h"
#include "dialog/DialogResource.h"
#include "meta/ElementDescription.h"
#include "meta/MetaMembers.h"
#include "meta/function/Method1.h"
#include "propset/PropertySet.h"
#include "render/objects/ModuleKeyCallback.h"
#include "resources/cache/HandleDescriptions.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"

// One switch shared by all text objects, off at the start.
bool RenderObject_Text::sbRenderEmptyChars = false;

namespace {

// Made while the program starts, before any text object compares against them.
const String kNameCentered("Centered");
const String kNameLeftJustified("Left Justified");
const String kNameRightJustified("Right Justified");
const String kNameTop("Top");
const String kNameMiddle("Middle");
const String kNameBottom("Bottom");
const String kNameNone("None");

// The values index kTextKeyNames, so the two lists must keep the same order: kKeyAlignVertical is
// 10 and picks "Text Alignment Vertical". A new key needs a name, a higher kModuleKeyCount, a
// default in AddModuleKeys and a setter in BindKeys.
enum TextKey {
    kKeyColor,
    kKeyFont,
    kKeyScale,
    kKeyNonProportionalScale,
    kKeyKerning,
    kKeyLeading,
    kKeyString,
    kKeyBackground,
    kKeyConfine,
    kKeyAlignHorizontal,
    kKeyAlignVertical,
    kKeyShadowColor,
    kKeyShadowHeight,
    kKeyBackgroundColor,
    kKeyWidth,
    kKeyMinWidth,
    kKeyMinHeight,
    kKeyExtrudeX,
    kKeyExtrudeY,
    kKeyOffset,
    kKeyPlaybackSpeed,
    kKeyPercentToDisplay,
    kKeyMaxLines,
    kKeyRenderLayer,
    kKeyDialogFile,
    kKeyDialogText,
    kKeyReferenceScreenSize,
    kKeyWorldSpaceZ,
};

// In the order of the module file.
constexpr const char* kTextKeyNames[RenderObject_Text::kModuleKeyCount] = {
    "Text Color",
    "Text Font",
    "Text Scale",
    "Non-Proportional Text Scale",
    "Text Kerning",
    "Text Leading",
    "Text String",
    "Text Background",
    "Text Confine",
    "Text Alignment Horizontal",
    "Text Alignment Vertical",
    "Text Shadow Color",
    "Text Shadow Height",
    "Text Background Color",
    "Text Width",
    "Text Min Width",
    "Text Min Height",
    "Text Extrude X",
    "Text Extrude Y",
    "Text Offset",
    "Text Playback Speed",
    "Text Percent To Display",
    "Text Max Lines To Display",
    "Text Render Layer",
    "Text Dialog File",
    "Text Dialog Text Resource",
    "Text Reference Screen Size",
    "Text World Space Z",
};

// The symbols are built once, on the first call, and then found by index. The key is not checked,
// so only TextKey values may be passed.
const Symbol& TextKeySymbol(TextKey key)
{
    static const ModuleKeySymbols<RenderObject_Text::kModuleKeyCount> sSymbols(kTextKeyNames);
    return sSymbols[key];
}

// Arrays with names, since a string literal cannot be a template argument.
constexpr char kTextOwner[] = "Text";
constexpr char kTextKeyKind[] = "text key";

// T must be given by the caller and has to be the type under which AddModuleKeys stores the key.
// The setter's type is deduced.
template <class T, class Setter>
void BindTextKey(PropertySet& props, RenderObject_Text* text, TextKey key, Setter setter)
{
    BindModuleKey<T, kTextOwner, kTextKeyKind>(props, text, TextKeySymbol(key), setter);
}

} // namespace

// These return references to strings of this file, so no copy is made and the result stays valid
// while the program runs. They must not be called from the start-up code of another source file,
// because the strings may not be built by then.
const String& RenderObject_Text::AlignCentered() { return kNameCentered; }
const String& RenderObject_Text::AlignLeftJustified() { return kNameLeftJustified; }
const String& RenderObject_Text::AlignRightJustified() { return kNameRightJustified; }
const String& RenderObject_Text::AlignTop() { return kNameTop; }
const String& RenderObject_Text::AlignMiddle() { return kNameMiddle; }
const String& RenderObject_Text::AlignBottom() { return kNameBottom; }
const String& RenderObject_Text::AlignNone() { return kNameNone; }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Describes ten of the fields only. Others that the keys set, such as the kerning, leading and
// alignment source values, reach the object through BindKeys instead.
void RenderObject_Text::InitMetaClassDescription(MetaClassDescription& d)
{
    // Static so that the entries outlive this call, as the description is linked to them. The
    // size, the indices 0 to 9 and the count given to LinkMembers must change together.
    static MetaMemberDescription sMembers[10];
    using T = RenderObject_Text;
    Meta::SetMember(sMembers[0], d, "mFlags", offsetof(T, mFlags), &GetMetaClassDescription<Flags>);
    // The owning agent lives longer than its text object and has no stored form here.
    Meta::SetMember(sMembers[1], d, "mpAgent", offsetof(T, mpAgent), &GetElementClassDescription<Ptr<Agent>>,
                    MemberFlag_NotSerialized);
    Meta::SetMember(sMembers[2], d, "mhFont", offsetof(T, mhFont), &GetMetaClassDescription<Handle<Font>>);
    Meta::SetMember(sMembers[3], d, "mbDraw", offsetof(T, mbDraw), &GetMetaClassDescription<bool>);
    Meta::SetMember(sMembers[4], d, "mText", offsetof(T, mText), &GetMetaClassDescription<String>);
    Meta::SetMember(sMembers[5], d, "mScale", offsetof(T, mScale), &GetMetaClassDescription<float>);
    Meta::SetMember(sMembers[6], d, "mScaleNonProportional", offsetof(T, mScaleNonProportional),
                    &GetMetaClassDescription<Vector3>);
    Meta::SetMember(sMembers[7], d, "mColor", offsetof(T, mColor), &GetMetaClassDescription<Color>);
    Meta::SetMember(sMembers[8], d, "mShadowColor", offsetof(T, mShadowColor), &GetMetaClassDescription<Color>);
    Meta::SetMember(sMembers[9], d, "mbWorldSpaceZ", offsetof(T, mbWorldSpaceZ), &GetMetaClassDescription<bool>);
    Meta::LinkMembers(d, sMembers, 10);
}
#pragma GCC diagnostic pop

// Passes on the scene only. The agent comes later through SetAgent, so a new object has none until
// SetupAgent has set it.
RenderObject_Text::RenderObject_Text(const Ptr<Scene>& scene) : RenderObjectInterface(scene) {}

RenderObject_Text::~RenderObject_Text()
{
    // The key callbacks were bound with this object's address. Left in the set, they would call
    // into freed memory at the next change of a key. If the agent has no loaded set there is
    // nothing to take out.
    if (PropertySet* props = LoadedAgentSet())
        props->RemoveAllCallbacks(this);
    mpController = nullptr;
}

// Gives null for an empty handle without asking it for an object. Callers must be ready for null,
// as GetLineHeight is.
Font* RenderObject_Text::LoadFont() const
{
    if (mhFont.IsEmpty())
        return nullptr;
    return static_cast<Font*>(mhFont.GetHandleObjectPointer());
}

// ---- Module ----

void RenderObject_Text::SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps)
{
    // Agents that do not use the text module are left alone.
    if (!ModulePropsOfAgent(agent, moduleProps))
        return;
    // The lookup uses the same empty symbol as AddObjData below, so a second run finds the first
    // object and does not make another.
    if (agent->mpNode->GetObjData<RenderObject_Text>(Symbol(), false))
        return;
    auto* text = new RenderObject_Text(agent->mpScene);
    // Set before the object is added to the node, so nothing can find it there without an agent.
    text->SetAgent(agent);
    agent->mpNode->AddObjData<RenderObject_Text>(text, Symbol());
}

// Connects all 28 keys to their setters. The order differs from the module file, with the
// alignments ahead of the background, which does no harm to the pairing because each key is named
// by its own enum value and not by position.
void RenderObject_Text::BindKeys(PropertySet& props)
{
    using T = RenderObject_Text;
    BindTextKey<Color>(props, this, kKeyColor, &T::SetColor);
    BindTextKey<Handle<Font>>(props, this, kKeyFont, &T::SetFont);
    BindTextKey<float>(props, this, kKeyScale, &T::SetScale);
    BindTextKey<Vector3>(props, this, kKeyNonProportionalScale, &T::SetNonProportionalScale);
    BindTextKey<float>(props, this, kKeyKerning, &T::SetKerning);
    BindTextKey<float>(props, this, kKeyLeading, &T::SetLeading);
    BindTextKey<String>(props, this, kKeyString, &T::SetText);
    BindTextKey<TextAlignmentType>(props, this, kKeyAlignHorizontal, &T::SetAlignmentHorizontal);
    BindTextKey<TextAlignmentType>(props, this, kKeyAlignVertical, &T::SetAlignmentVertical);
    BindTextKey<bool>(props, this, kKeyBackground, &T::SetBackground);
    BindTextKey<Color>(props, this, kKeyBackgroundColor, &T::SetBackgroundColor);
    BindTextKey<Color>(props, this, kKeyShadowColor, &T::SetShadowColor);
    BindTextKey<float>(props, this, kKeyShadowHeight, &T::SetShadowHeight);
    BindTextKey<float>(props, this, kKeyWidth, &T::SetWrapWidth);
    BindTextKey<float>(props, this, kKeyMinWidth, &T::SetMinWidth);
    BindTextKey<float>(props, this, kKeyMinHeight, &T::SetMinHeight);
    BindTextKey<float>(props, this, kKeyExtrudeX, &T::SetExtrudeX);
    BindTextKey<float>(props, this, kKeyExtrudeY, &T::SetExtrudeY);
    BindTextKey<Vector3>(props, this, kKeyOffset, &T::SetOffset);
    BindTextKey<bool>(props, this, kKeyConfine, &T::SetConfine);
    BindTextKey<Vector2>(props, this, kKeyReferenceScreenSize, &T::SetReferenceScreenSize);
    BindTextKey<int>(props, this, kKeyMaxLines, &T::SetMaxLines);
    BindTextKey<float>(props, this, kKeyPlaybackSpeed, &T::SetPlaybackSpeed);
    BindTextKey<float>(props, this, kKeyPercentToDisplay, &T::SetPercentToDisplay);
    BindTextKey<int>(props, this, kKeyRenderLayer, &T::SetRenderLayerKey);
    BindTextKey<Handle<DialogResource>>(props, this, kKeyDialogFile, &T::SetDialog);
    BindTextKey<String>(props, this, kKeyDialogText, &T::SetDialogTextName);
    BindTextKey<bool>(props, this, kKeyWorldSpaceZ, &T::SetWorldSpaceZ);
}

// Sets a default for each of the 28 keys, following the enum order. Each type must stay the same
// as in BindKeys. Values here are in the units of the keys, before setters such as SetWrapWidth
// scale them.
void RenderObject_Text::AddModuleKeys(PropertySet& set)
{
    set.SetKeyValue<Color>(TextKeySymbol(kKeyColor), Color(1.0f, 1.0f, 1.0f, 1.0f));
    set.SetKeyValue<Handle<Font>>(TextKeySymbol(kKeyFont), Handle<Font>());
    set.SetKeyValue<float>(TextKeySymbol(kKeyScale), 1.0f);
    set.SetKeyValue<Vector3>(TextKeySymbol(kKeyNonProportionalScale), Vector3(1.0f, 1.0f, 1.0f));
    set.SetKeyValue<float>(TextKeySymbol(kKeyKerning), 1.0f);
    set.SetKeyValue<float>(TextKeySymbol(kKeyLeading), 1.0f);
    set.SetKeyValue<String>(TextKeySymbol(kKeyString), String());
    set.SetKeyValue<bool>(TextKeySymbol(kKeyBackground), false);
    set.SetKeyValue<bool>(TextKeySymbol(kKeyConfine), false);
    // Only the horizontal alignment starts as centered. The vertical one takes whatever a newly
    // made TextAlignmentType holds.
    TextAlignmentType centered;
    centered.mAlignmentType = kAlignCentered;
    set.SetKeyValue<TextAlignmentType>(TextKeySymbol(kKeyAlignHorizontal), centered);
    set.SetKeyValue<TextAlignmentType>(TextKeySymbol(kKeyAlignVertical), TextAlignmentType());
    set.SetKeyValue<Color>(TextKeySymbol(kKeyShadowColor), Color(0.0f, 0.0f, 0.0f, 1.0f));
    // At or above the 0.1 that SetShadowHeight asks for, so this default turns the shadow on.
    set.SetKeyValue<float>(TextKeySymbol(kKeyShadowHeight), 1.0f);
    set.SetKeyValue<Color>(TextKeySymbol(kKeyBackgroundColor), Color(0.27451f, 0.447059f, 0.843137f, 1.0f));
    // Zero stays below the wrap limit in SetWrapWidth, so text does not wrap until a width is
    // given.
    set.SetKeyValue<float>(TextKeySymbol(kKeyWidth), 0.0f);
    set.SetKeyValue<float>(TextKeySymbol(kKeyMinWidth), 0.0f);
    set.SetKeyValue<float>(TextKeySymbol(kKeyMinHeight), 0.0f);
    set.SetKeyValue<float>(TextKeySymbol(kKeyExtrudeX), 2.0f);
    set.SetKeyValue<float>(TextKeySymbol(kKeyExtrudeY), 2.0f);
    set.SetKeyValue<Vector3>(TextKeySymbol(kKeyOffset), Vector3(0.0f, 0.0f, 0.0f));
    set.SetKeyValue<float>(TextKeySymbol(kKeyPlaybackSpeed), 5.0f);
    set.SetKeyValue<float>(TextKeySymbol(kKeyPercentToDisplay), 1.0f);
    set.SetKeyValue<int>(TextKeySymbol(kKeyMaxLines), 0);
    set.SetKeyValue<int>(TextKeySymbol(kKeyRenderLayer), 0);
    set.SetKeyValue<Handle<DialogResource>>(TextKeySymbol(kKeyDialogFile), Handle<DialogResource>());
    set.SetKeyValue<String>(TextKeySymbol(kKeyDialogText), String());
    set.SetKeyValue<Vector2>(TextKeySymbol(kKeyReferenceScreenSize), Vector2(800.0f, 600.0f));
    set.SetKeyValue<bool>(TextKeySymbol(kKeyWorldSpaceZ), false);
}

// Valid from 0 to 27. Any other index gives an empty string and not null.
const char* RenderObject_Text::GetModuleKeyName(int index)
{
    return index >= 0 && index < kModuleKeyCount ? kTextKeyNames[index] : "";
}

// Writes the defaults alone, so no text object needs to exist.
void RenderObject_Text::CreateModuleProps()
{
    PropertySet set;
    AddModuleKeys(set);
    WriteModuleFile(String("module_text.prop"), set);
}

// ---- Controller and pages ----

void RenderObject_Text::SetPlaybackController(const Ptr<PlaybackController>& controller)
{
    mpController = controller;
}

// A font height of 20 with a leading of 1.5 gives 30. Neither of the two scales is included.
// Without a font the result is 0, so it must not be used as a divisor unchecked.
float RenderObject_Text::GetLineHeight()
{
    const Font* font = LoadFont();
    return font ? font->mHeight * mLeading : 0.0f;
}

void RenderObject_Text::SetCurPage(int page)
{
    // The last entry of mPageStarts cannot be chosen as a page. With three entries the pages are 0
    // and 1, and 2 is refused. With one entry or none the limit is below zero, so every page is
    // refused. Asking for the current page does not mark the text dirty.
    if (page == mCurPage || page < 0 || page > mPageStarts.mSize - 2)
        return;
    mCurPage = page;
    mbDirty = true;
}

// ---- Key setters ----

void RenderObject_Text::SetColor(const Color& color)
{
    // Setters that store a new value and raise mbDirty do so without comparing, unless stated
    // otherwise, so setting the same color again also marks the text dirty.
    mColor = color;
    mbDirty = true;
}

void RenderObject_Text::SetFont(const Handle<Font>& font)
{
    mhFont = font;
    mbDirty = true;
}

// Neither scale raises mbDirty, so a change of size alone does not mark the text as changed. The
// offset, playback speed, percentage and reference screen size behave the same way.
void RenderObject_Text::SetScale(float scale) { mScale = scale; }

void RenderObject_Text::SetNonProportionalScale(const Vector3& scale) { mScaleNonProportional = scale; }

void RenderObject_Text::SetKerning(float kerning)
{
    mKerning = kerning;
    mbDirty = true;
}

// Also changes the result of GetLineHeight at once, since that multiplies by mLeading on each
// call.
void RenderObject_Text::SetLeading(float leading)
{
    mLeading = leading;
    mbDirty = true;
}

void RenderObject_Text::SetText(const String& text)
{
    mText = text;
    // The old page may not exist in the new text. The field is set directly because SetCurPage
    // would check against mPageStarts, which still describes the old text.
    mCurPage = 0;
    mbDirty = true;
}

// The switch lives as one bit in mFlags, so both branches are needed: without the clear, a
// background once shown could not be turned off.
void RenderObject_Text::SetBackground(bool on)
{
    if (on)
        mFlags.Set(kFlagBackground);
    else
        mFlags.Clear(kFlagBackground);
    mbDirty = true;
}

// Changes its flag only and does not raise mbDirty, unlike the background switch.
void RenderObject_Text::SetConfine(bool on)
{
    if (on)
        mFlags.Set(kFlagConfine);
    else
        mFlags.Clear(kFlagConfine);
}

// Each alignment key owns its three bits; a value outside them does not reach the other flags.
void RenderObject_Text::SetAlignmentHorizontal(const TextAlignmentType& alignment)
{
    // The old bits are cleared before the new ones go in. Combining with or alone would leave bits
    // of both alignments set.
    mFlags.mFlags = (mFlags.mFlags & ~(uint32_t)kAlignHorizontalMask) |
                    ((uint32_t)alignment.mAlignmentType & kAlignHorizontalMask);
    mbDirty = true;
}

void RenderObject_Text::SetAlignmentVertical(const TextAlignmentType& alignment)
{
    // A value with no bit inside the vertical mask leaves the vertical bits at zero and does not
    // keep the previous alignment.
    mFlags.mFlags = (mFlags.mFlags & ~(uint32_t)kAlignVerticalMask) |
                    ((uint32_t)alignment.mAlignmentType & kAlignVerticalMask);
    mbDirty = true;
}

void RenderObject_Text::SetShadowColor(const Color& color)
{
    mShadowColor = color;
    mbDirty = true;
}

void RenderObject_Text::SetShadowHeight(float height)
{
    // The height is kept even when it is too small for a shadow: 0.05 is stored but clears the
    // flag, while 0.1 sets it. This setter does not raise mbDirty.
    mShadowHeight = height;
    if (height >= 0.1f)
        mFlags.Set(kFlagShadow);
    else
        mFlags.Clear(kFlagShadow);
}

void RenderObject_Text::SetBackgroundColor(const Color& color)
{
    mBackgroundColor = color;
    mbDirty = true;
}

void RenderObject_Text::SetWrapWidth(float width)
{
    // The key's value is multiplied by 100 before the test, so the limit of 10 applies to the
    // stored width. A key of 0.2 is stored as 20 and wraps, while 0.05 is stored as 5 and does
    // not. Zero and negative widths also turn wrapping off.
    mWrapWidth = width * 100.0f;
    if (mWrapWidth > 10.0f)
        mFlags.Set(kFlagWrap);
    else
        mFlags.Clear(kFlagWrap);
    mbDirty = true;
}

void RenderObject_Text::SetMinWidth(float width)
{
    // The same factor as the wrap width, so the two can be compared directly: 1.5 is stored as
    // 150. There is no lower limit and no flag here.
    mMinWidth = width * 100.0f;
    mbDirty = true;
}

void RenderObject_Text::SetMinHeight(float height)
{
    // Scaled by 100 like the widths, so all three stored sizes share one unit.
    mMinHeight = height * 100.0f;
    mbDirty = true;
}

void RenderObject_Text::SetExtrudeX(float extrude)
{
    // Clamped before the comparison, so -3 becomes 0 and, if the value is already 0, the text is
    // not marked dirty.
    const float value = std::max(extrude, 0.0f);
    if (value == mExtrudeX)
        return;
    mExtrudeX = value;
    mbDirty = true;
}

void RenderObject_Text::SetExtrudeY(float extrude)
{
    // Follows the same rule as the X value but compares with its own field, so a change of one
    // does not depend on the other.
    const float value = std::max(extrude, 0.0f);
    if (value == mExtrudeY)
        return;
    mExtrudeY = value;
    mbDirty = true;
}

void RenderObject_Text::SetOffset(const Vector3& offset) { mOffset = offset; }

void RenderObject_Text::SetPlaybackSpeed(float speed) { mPlaybackSpeed = speed; }

// Stored as given, with no clamp to the range 0 to 1, so code that reads it must allow for values
// outside.
void RenderObject_Text::SetPercentToDisplay(float percent) { mPercentToDisplay = percent; }

// The number is stored unchecked, including zero, which is the module's default, and negative
// values.
void RenderObject_Text::SetMaxLines(int lines)
{
    mMaxLines = lines;
    mbDirty = true;
}

// Passes the layer to the base class, and gives BindKeys a setter that belongs to this class.
void RenderObject_Text::SetRenderLayerKey(int layer) { RenderObjectInterface::SetRenderLayer(layer); }

// The dialog file and the name of the text in it come through separate keys. Each setter stores
// its own half and raises mbDirty, so they can arrive in either order.
void RenderObject_Text::SetDialog(const Handle<DialogResource>& dialog)
{
    mhDialog = dialog;
    mbDirty = true;
}

void RenderObject_Text::SetDialogTextName(const String& name)
{
    mDialogTextName = name;
    mbDirty = true;
}

void RenderObject_Text::SetReferenceScreenSize(const Vector2& size) { mReferenceScreenSize = size; }

// Does not raise mbDirty. The field is also one of the ten in the described record, so it can be
// reached that way as well as by its key.
void RenderObject_Text::SetWorldSpaceZ(bool on) { mbWorldSpaceZ = on; }
