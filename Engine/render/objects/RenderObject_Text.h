#pragma once
// RenderObject_Text: the render object of an agent's text, attached to the agent's node under the
// empty name. So far it is the described record that names the text's font and settings; the
// layout and drawing come with the text module itself.
//
// The text layout recognises its alignment settings by the seven process-wide names below.
#include <cstdint>

#include "core/container/Ptr.h"
#include "core/math/Color.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "core/TypeName.h"
#include "meta/Flags.h"
#include "render/device/Font.h"
#include "resources/cache/Handle.h"

class Agent;
class MetaClassDescription;
class PropertySet;

class RenderObject_Text {
public:
    // Its step of the agent module chain (scene/AgentModules.h): an agent whose runtime set
    // inherits the text module gets a text object under the empty name, unless it has one.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // Members mFlags, mpAgent (not stored), mhFont, mbDraw, mText, mScale,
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

    Flags mFlags;
    Ptr<Agent> mpAgent;
    Handle<Font> mhFont;
    bool mbDraw = true;
    String mText;  // one byte per character
    float mScale = 1.0f;
    Vector3 mScaleNonProportional = Vector3(1.0f, 1.0f, 1.0f);
    Color mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    Color mShadowColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    bool mbWorldSpaceZ = false;
};

QV_META_TYPE_NAME(RenderObject_Text, "class RenderObject_Text");
