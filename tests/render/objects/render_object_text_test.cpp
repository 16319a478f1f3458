// The text render object as a described record: its members in order, its stored form with the
// font handle as the font's name, its place among a node's object data and its module step; the
// seven alignment names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meta/MetaIntrinsics.h"
#include "propset/RuntimeProperties.h"
#include "render/objects/RenderObject_Text.h"
#include "resources/cache/HandleDescriptions.h"
#include "scene/AgentModuleProps.h"
#include "scene/SceneSubsystem.h"
#include "support/MetaStreamHarness.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

// The text module's step needs a node pool for the agents' nodes and the registered module
// property sets, so the fixture builds both around each test.
class RenderObjectTextTest : public test::ScriptObjectTest {
protected:
    RenderObjectTextTest()
    {
        test::EnsureNodePool();
        // A set is created under each module's name before the registration, so that the names
        // exist when the modules are registered.
        for (int i = 0; i < kAgentModuleCount; ++i)
            GetOrCreateRuntimePropertySet(GetAgentModulePropsName(i));
        RegisterAgentModuleProps();
    }
    ~RenderObjectTextTest() override
    {
        // The scene side is reset first, while the module property sets that its agents may have
        // as parents are still held.
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
    }
};

TEST_F(RenderObjectTextTest, DescribedMembersInOrderAndOurSize)
{
    MetaClassDescription* d = GetMetaClassDescription<RenderObject_Text>();
    std::vector<std::string> names;
    // The names are gathered by following the member list, so a member that is added, dropped,
    // renamed or moved changes the vector and fails the comparison.
    for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember)
        names.push_back(m->mpName);
    EXPECT_EQ(names, (std::vector<std::string>{"mFlags", "mpAgent", "mhFont", "mbDraw", "mText", "mScale",
                                               "mScaleNonProportional", "mColor", "mShadowColor", "mbWorldSpaceZ"}));
    // The second member is mpAgent, and its described type has to be the counted pointer to an
    // agent.
    EXPECT_EQ(d->mpFirstMember->mpNextMember->GetMemberTypeDescription(), GetElementClassDescription<Ptr<Agent>>());
    EXPECT_EQ(d->mClassSize, (uint32_t)sizeof(RenderObject_Text));
}

TEST_F(RenderObjectTextTest, StoredFormNamesTheFontAndSkipsTheAgent)
{
    test::ScopedAgent agent("sign");
    RenderObject_Text text;
    text.mFlags = Flags(0x142);
    // The agent is set on purpose: the reading side must still come back with null, which shows
    // that the pointer does not travel with the stored form.
    text.mpAgent = agent.GetPtr();
    text.mhFont = Handle<Font>(String("sans.font"));
    text.mbDraw = false;
    // The last character is a byte above 0x7F, so the text has to survive as raw bytes and not
    // just as ASCII.
    text.mText = "Harbor \xE9";
    text.mScale = 2.5f;
    text.mScaleNonProportional = Vector3(1.0f, 2.0f, 3.0f);
    text.mColor = Color(0.1f, 0.2f, 0.3f, 0.4f);
    text.mShadowColor = Color(0.5f, 0.6f, 0.7f, 0.8f);
    text.mbWorldSpaceZ = true;
    // The same object makes the round trip through both stream layouts. The raw bytes are searched
    // in the unblocked one only.
    for (bool blocked : {false, true}) {
        std::vector<uint8_t> file =
            test::WriteStream([&](MetaStream& s) { test::RunOp(text, eMetaOpSerialize, &s); }, blocked);
        if (!blocked) {
            const std::vector<uint8_t> body = test::StreamBody(file);
            const std::string bytes(body.begin(), body.end());
            // The font is stored as a four byte little-endian length, 9, and then its nine
            // characters, 13 bytes in all. The length is passed explicitly because the zeros would
            // otherwise end the string after its first byte.
            EXPECT_NE(bytes.find(std::string("\x09\0\0\0sans.font", 13)), std::string::npos);
        }
        RenderObject_Text back;
        MetaStream s;
        ASSERT_TRUE(test::OpenForRead(s, file));
        ASSERT_EQ(test::RunOp(back, eMetaOpSerialize, &s), eMetaOp_Succeed);
        EXPECT_EQ(back.mFlags.mFlags, 0x142u);
        EXPECT_EQ(back.mpAgent.Get(), nullptr);
        EXPECT_EQ(back.mhFont.GetObjectName(), "sans.font");
        // Only the name was stored, yet the handle read back compares equal to the one written.
        EXPECT_TRUE(back.mhFont == text.mhFont);
        EXPECT_FALSE(back.mbDraw);
        EXPECT_EQ(back.mText, text.mText);
        EXPECT_EQ(back.mScale, 2.5f);
        EXPECT_EQ(back.mScaleNonProportional, text.mScaleNonProportional);
        EXPECT_EQ(back.mColor, text.mColor);
        EXPECT_EQ(back.mShadowColor, text.mShadowColor);
        EXPECT_TRUE(back.mbWorldSpaceZ);
    }

    // The font handle from text and from a handle of another type of the same name.
    MetaClassDescription* h = GetMetaClassDescription<Handle<Font>>();
    Handle<Font> byText;
    String name("serif.font");
    EXPECT_EQ(Meta::PerformOperation(&byText, h, nullptr, eMetaOpFromString, &name), eMetaOp_Succeed);
    EXPECT_EQ(byText.GetObjectName(), "serif.font");
    Handle<K5Texture> other(HandleObjectInfo::Create("mono.font", GetMetaClassDescription<K5Texture>(), nullptr));
    // The conversion receives an untyped address, so the source handle's description has to travel
    // with it.
    MetaTypedObject from{&other, GetMetaClassDescription<Handle<K5Texture>>()};
    Handle<Font> converted;
    EXPECT_EQ(Meta::PerformOperation(&converted, h, nullptr, eMetaOpConvertFrom, &from), eMetaOp_Succeed);
    EXPECT_EQ(converted.GetObjectName(), "mono.font");
}

TEST_F(RenderObjectTextTest, ObjectDataAndTheModuleStep)
{
    test::ScopedAgent plain("plain");
    test::ScopedAgent sign("sign");
    // The text module's place in the fixed module order (the writers' slots are another order).
    const int textModule = 8;
    // The index is written by hand. Should the module order change, the test stops here instead of
    // going on with another module.
    ASSERT_STREQ(GetAgentModulePropsName(textModule), "module_text.prop");
    Handle<PropertySet>& module = GetAgentModuleProps(textModule);
    for (Agent* a : {plain.Get(), sign.Get()})
        a->mhProps = GetOrCreateRuntimePropertySet(String(a->mName) + "_runtime.prop");
    // Only this agent gets the text module as a parent of its properties. That is the single
    // difference between the two agents, and it decides whether the step attaches a text object.
    PropertySet::FromHandle(sign->mhProps)->AddParent(module, false);

    RenderObject_Text::SetupAgent(plain.GetPtr(), module);
    // With false as its second argument the lookup creates nothing and returns null when no such
    // object is attached.
    EXPECT_EQ(plain->mpNode->GetObjData<RenderObject_Text>(Symbol(), false), nullptr);

    RenderObject_Text::SetupAgent(sign.GetPtr(), module);
    // The step files its object under the empty symbol, so the lookup uses the same name.
    auto* text = sign->mpNode->GetObjData<RenderObject_Text>(Symbol(), false);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->mpAgent.Get(), sign.Get());
    // A second step keeps the one attached.
    RenderObject_Text::SetupAgent(sign.GetPtr(), module);
    int count = 0;
    // A lookup returns one object and would hide a second one, so the entries of this type are
    // counted in the node's whole list.
    for (auto* e = sign->mpNode->GetObjDataList().GetHead(); e; e = LinkedList<ObjOwner::ObjDataEntry, 0>::Next(e))
        count += e->mpType == GetMetaClassDescription<RenderObject_Text>();
    EXPECT_EQ(count, 1);

    // Another name gets its own object through the description, created on request.
    auto* other = sign->mpNode->GetObjData<RenderObject_Text>(Symbol("caption"), true);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, text);
    // The object was built through the class description, and the default scale of 1 shows that
    // its constructor ran.
    EXPECT_EQ(other->mScale, 1.0f);
    // AddObjData returns the attached object, so the default colour can be read straight from the
    // result.
    EXPECT_EQ(sign->mpNode->AddObjData<RenderObject_Text>(new RenderObject_Text(), Symbol("third"))->mColor,
              Color(1.0f, 1.0f, 1.0f, 1.0f));
}

TEST(TextAlignmentNames, SevenProcessWideNames)
{
    EXPECT_EQ(RenderObject_Text::AlignCentered(), "Centered");
    EXPECT_EQ(RenderObject_Text::AlignLeftJustified(), "Left Justified");
    EXPECT_EQ(RenderObject_Text::AlignRightJustified(), "Right Justified");
    EXPECT_EQ(RenderObject_Text::AlignTop(), "Top");
    EXPECT_EQ(RenderObject_Text::AlignMiddle(), "Middle");
    EXPECT_EQ(RenderObject_Text::AlignBottom(), "Bottom");
    EXPECT_EQ(RenderObject_Text::AlignNone(), "None");
    // Two calls give the same address: the name is one shared string and not a new one for each
    // call.
    EXPECT_EQ(&RenderObject_Text::AlignTop(), &RenderObject_Text::AlignTop());
}

} // namespace
