#include "render/objects/RenderObject_Text.h"

#include <cstddef>

#include "core/string/Symbol.h"
#include "meta/ElementDescription.h"
#include "meta/MetaMembers.h"
#include "propset/PropertySet.h"
#include "resources/cache/HandleDescriptions.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"

namespace {

// Made while the program starts, before any text object compares against them.
const String kAlignCentered("Centered");
const String kAlignLeftJustified("Left Justified");
const String kAlignRightJustified("Right Justified");
const String kAlignTop("Top");
const String kAlignMiddle("Middle");
const String kAlignBottom("Bottom");
const String kAlignNone("None");

} // namespace

const String& RenderObject_Text::AlignCentered() { return kAlignCentered; }
const String& RenderObject_Text::AlignLeftJustified() { return kAlignLeftJustified; }
const String& RenderObject_Text::AlignRightJustified() { return kAlignRightJustified; }
const String& RenderObject_Text::AlignTop() { return kAlignTop; }
const String& RenderObject_Text::AlignMiddle() { return kAlignMiddle; }
const String& RenderObject_Text::AlignBottom() { return kAlignBottom; }
const String& RenderObject_Text::AlignNone() { return kAlignNone; }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void RenderObject_Text::InitMetaClassDescription(MetaClassDescription& d)
{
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

void RenderObject_Text::SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps)
{
    if (!ModulePropsOfAgent(agent, moduleProps))
        return;
    if (agent->mpNode->GetObjData<RenderObject_Text>(Symbol(), false))
        return;
    auto* text = new RenderObject_Text();
    text->mpAgent = agent;
    agent->mpNode->AddObjData<RenderObject_Text>(text, Symbol());
}
