// The text object and its module: the module file with its 28 keys and defaults, the object an
// inheriting agent gets, what each key does to the object (thresholds, clamps and the dirty
// mark), alignment names, pages chosen by SetCurPage and the playback controller it holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/container/Set.h"
#include "dialog/DialogResource.h"
#include "resources/cache/HandleDescriptions.h"
#include "render/objects/TextTestFixture.h"

namespace {

// Drives the text object from outside, mostly by setting property keys on an agent and reading the
// object's fields, flags and dirty mark straight back. The first tests follow the defaults from
// the module file through the agent's properties into the object; the later ones change single
// keys, parse alignment names, move between pages and swap playback controllers. Where a test sets
// several keys in turn they act on one shared object, so each step starts from what the step
// before it left. Tests clear the dirty mark by hand before they check whether a change sets it.
class TextObjectTest : public test::TextFixture {};

TEST_F(TextObjectTest, TheModuleFileHoldsTheTwentyEightKeysInOrderWithTheirDefaults)
{
    // The folder is made on disk and then added to the engine's file system before the writer
    // runs. The file is afterwards read back through a stream, which checks the serialised form
    // and not a set still in memory.
    std::filesystem::create_directories(mFs.HostPath("Properties/Modules"));
    mFs.AddFolder("Properties/Modules");
    // Ties the writer registered under kModuleWriterText to the function called next, so the file
    // checked below is what the registered writer produces.
    ASSERT_EQ(GetModulePropWriter(kModuleWriterText), &RenderObject_Text::CreateModuleProps);
    RenderObject_Text::CreateModuleProps();
    PropertySet set;
    PropertySet* p = &set;
    MetaStream stream;
    ASSERT_TRUE(stream.Open(mFs.EnginePath("Properties/Modules/module_text.prop"), eMetaStream_Read, 0));
    // The serialize operation works in both directions; the stream was opened for reading, so here
    // it fills the set.
    ASSERT_EQ(Meta::PerformOperation(p, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream),
              eMetaOp_Succeed);
    stream.Close();
    Set<Symbol> keys;
    set.GetKeys(keys, false);
    // The size rules out extra keys and the loop below rules out missing ones; neither check is
    // enough alone.
    EXPECT_EQ(keys.size(), 28u);
    const char* const order[] = {"Text Color", "Text Font", "Text Scale", "Non-Proportional Text Scale",
                                 "Text Kerning", "Text Leading", "Text String", "Text Background", "Text Confine",
                                 "Text Alignment Horizontal", "Text Alignment Vertical", "Text Shadow Color",
                                 "Text Shadow Height", "Text Background Color", "Text Width", "Text Min Width",
                                 "Text Min Height", "Text Extrude X", "Text Extrude Y", "Text Offset",
                                 "Text Playback Speed", "Text Percent To Display", "Text Max Lines To Display",
                                 "Text Render Layer", "Text Dialog File", "Text Dialog Text Resource",
                                 "Text Reference Screen Size", "Text World Space Z"};
    // The bound comes from the class while the array holds the names above, so a new module key
    // needs its name added there at the same position. The order is checked through
    // GetModuleKeyName; for the file itself only the presence of each key is checked.
    for (int i = 0; i < RenderObject_Text::kModuleKeyCount; ++i) {
        EXPECT_STREQ(RenderObject_Text::GetModuleKeyName(i), order[i]);
        EXPECT_TRUE(set.ExistKey(Symbol(order[i]), false)) << order[i];
    }
    // The key must exist with a float value, since the returned pointer is dereferenced at once.
    auto f = [&](const char* key) { return *set.GetKeyValuePtr<float>(Symbol(key), false); };
    EXPECT_EQ(f("Text Scale"), 1.0f);
    EXPECT_EQ(f("Text Kerning"), 1.0f);
    EXPECT_EQ(f("Text Leading"), 1.0f);
    EXPECT_EQ(f("Text Shadow Height"), 1.0f);
    EXPECT_EQ(f("Text Width"), 0.0f);
    EXPECT_EQ(f("Text Extrude X"), 2.0f);
    EXPECT_EQ(f("Text Extrude Y"), 2.0f);
    EXPECT_EQ(f("Text Playback Speed"), 5.0f);
    EXPECT_EQ(f("Text Percent To Display"), 1.0f);
    EXPECT_EQ(*set.GetKeyValuePtr<int>(Symbol("Text Max Lines To Display"), false), 0);
    EXPECT_EQ(*set.GetKeyValuePtr<Color>(Symbol("Text Background Color"), false),
              Color(0.27451f, 0.447059f, 0.843137f, 1.0f));
    EXPECT_EQ(*set.GetKeyValuePtr<Color>(Symbol("Text Shadow Color"), false), Color(0.0f, 0.0f, 0.0f, 1.0f));
    // Alignment is kept as flag bits: 2 is the centred bit that returns in the object's 0x42 in
    // the next test, and 0 sets none of the vertical bits under mask 0x38.
    EXPECT_EQ(set.GetKeyValuePtr<TextAlignmentType>(Symbol("Text Alignment Horizontal"), false)->mAlignmentType, 2);
    EXPECT_EQ(set.GetKeyValuePtr<TextAlignmentType>(Symbol("Text Alignment Vertical"), false)->mAlignmentType, 0);
    const Vector2 reference = *set.GetKeyValuePtr<Vector2>(Symbol("Text Reference Screen Size"), false);
    EXPECT_EQ(reference.x, 800.0f);
    EXPECT_EQ(reference.y, 600.0f);
    EXPECT_TRUE(set.GetKeyValuePtr<Handle<Font>>(Symbol("Text Font"), false)->IsEmpty());
    EXPECT_TRUE(set.GetKeyValuePtr<Handle<DialogResource>>(Symbol("Text Dialog File"), false)->IsEmpty());
    EXPECT_FALSE(*set.GetKeyValuePtr<bool>(Symbol("Text World Space Z"), false));
}

TEST_F(TextObjectTest, ConstructionValuesThenTheModuleDefaultsThroughTheKeys)
{
    // Several constructor values differ from the module defaults: extrusion 20 against 2, line
    // limit 2 against 0, reference height 450 against 600, playback speed 0 against 5. When the
    // agent's object below shows the module's value, the constructor cannot be its source.
    RenderObject_Text fresh;
    EXPECT_EQ(fresh.mFlags.mFlags, 0u);
    EXPECT_FALSE(fresh.mbDirty);
    EXPECT_EQ(fresh.mShadowHeight, 2.0f);
    EXPECT_EQ(fresh.mExtrudeX, 20.0f);
    EXPECT_EQ(fresh.mMaxLines, 2);
    EXPECT_EQ(fresh.mBackgroundColor, Color(0.5f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(fresh.mReferenceScreenSize.x, 800.0f);
    EXPECT_EQ(fresh.mReferenceScreenSize.y, 450.0f);
    EXPECT_EQ(fresh.mPlaybackSpeed, 0.0f);

    Agent* agent = MakeAgent("sign", "Hello");
    RenderObject_Text* text = TextOf(agent);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetAgent(), agent);
    EXPECT_EQ(text->GetScene(), &mpScene->Get());
    EXPECT_EQ(text->mText, "Hello");
    // The module's own font is empty, so this name comes from the fixture's setup of the agent.
    EXPECT_EQ(text->mhFont.GetObjectName(), "sans.font");
    // Centred, shadow (height 1), no wrap, no background.
    EXPECT_EQ(text->mFlags.mFlags, 0x42u);
    EXPECT_EQ(text->mExtrudeX, 2.0f);
    EXPECT_EQ(text->mMaxLines, 0);
    EXPECT_EQ(text->mPlaybackSpeed, 5.0f);
    EXPECT_EQ(text->mReferenceScreenSize.y, 600.0f);
    EXPECT_TRUE(text->mbDirty);
    // A second step keeps the one attached.
    RenderObject_Text::SetupAgent(mAgents.back()->GetPtr(), ModuleSet());
    EXPECT_EQ(TextOf(agent), text);
}

TEST_F(TextObjectTest, KeysSetTheirFieldsFlagsAndDirtyMark)
{
    Agent* agent = MakeAgent("sign", "Hi");
    RenderObject_Text* text = TextOf(agent);
    // One row of the table: set changes a key, holds reads the outcome from the object, and dirty
    // is the exact mark expected afterwards. A false there is a check too, as that key must leave
    // the mark clear.
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<bool()> holds;
        bool dirty;
    };
    // Widths are stored times 100, and wrapping needs more than 0.1: a key of 0.1 stores 10 with
    // flag 0x100 off, while 0.11 turns it on. The shadow limit is inclusive, so 0.1 is on and 0.09
    // off. The rows depend on their order: extrusion -3 is clamped from 2 to 0 and marks the
    // object, then -5 clamps to the same 0 and does not. The bottom row also checks that the left
    // alignment set just before it survives.
    const Case cases[] = {
        {"width 0.1 keeps wrapping off", [&] { SetKey<float>(agent, "Text Width", 0.1f); },
         [&] { return text->mWrapWidth == 10.0f && !text->mFlags.IsSet(0x100); }, true},
        {"width 0.11 turns it on", [&] { SetKey<float>(agent, "Text Width", 0.11f); },
         [&] { return text->mWrapWidth == 0.11f * 100.0f && text->mFlags.IsSet(0x100); }, true},
        {"shadow 0.1 on", [&] { SetKey<float>(agent, "Text Shadow Height", 0.1f); },
         [&] { return text->mFlags.IsSet(0x40) && text->mShadowHeight == 0.1f; }, false},
        {"shadow 0.09 off", [&] { SetKey<float>(agent, "Text Shadow Height", 0.09f); },
         [&] { return !text->mFlags.IsSet(0x40); }, false},
        {"extrude -3 stores 0", [&] { SetKey<float>(agent, "Text Extrude X", -3.0f); },
         [&] { return text->mExtrudeX == 0.0f; }, true},
        {"extrude -5 leaves 0 clean", [&] { SetKey<float>(agent, "Text Extrude X", -5.0f); },
         [&] { return text->mExtrudeX == 0.0f; }, false},
        {"extrude y 3", [&] { SetKey<float>(agent, "Text Extrude Y", 3.0f); }, [&] { return text->mExtrudeY == 3.0f; },
         true},
        {"background on", [&] { SetKey<bool>(agent, "Text Background", true); },
         [&] { return text->mFlags.IsSet(0x80); }, true},
        {"confine on", [&] { SetKey<bool>(agent, "Text Confine", true); }, [&] { return text->mFlags.IsSet(0x200); },
         false},
        {"left justified", [&] { SetKey<TextAlignmentType>(agent, "Text Alignment Horizontal", TextAlignmentType{1}); },
         [&] { return (text->mFlags.mFlags & 7) == 1; }, true},
        {"bottom", [&] { SetKey<TextAlignmentType>(agent, "Text Alignment Vertical", TextAlignmentType{32}); },
         [&] { return (text->mFlags.mFlags & 0x38) == 32 && (text->mFlags.mFlags & 7) == 1; }, true},
        {"colour", [&] { SetKey<Color>(agent, "Text Color", Color(1, 0, 0, 0.5f)); },
         [&] { return text->mColor == Color(1, 0, 0, 0.5f); }, true},
        {"shadow colour", [&] { SetKey<Color>(agent, "Text Shadow Color", Color(0, 0, 1, 1)); },
         [&] { return text->mShadowColor == Color(0, 0, 1, 1); }, true},
        {"min width", [&] { SetKey<float>(agent, "Text Min Width", 1.5f); },
         [&] { return text->mMinWidth == 150.0f; }, true},
        {"max lines", [&] { SetKey<int>(agent, "Text Max Lines To Display", 3); },
         [&] { return text->mMaxLines == 3; }, true},
        {"scale", [&] { SetKey<float>(agent, "Text Scale", 2.0f); }, [&] { return text->mScale == 2.0f; }, false},
        {"offset", [&] { SetKey<Vector3>(agent, "Text Offset", Vector3(1, 2, 3)); },
         [&] { return text->mOffset == Vector3(1, 2, 3); }, false},
        {"render layer", [&] { SetKey<int>(agent, "Text Render Layer", 4); },
         [&] { return text->GetRenderLayer() == 4; }, false},
        {"world space z", [&] { SetKey<bool>(agent, "Text World Space Z", true); },
         [&] { return text->mbWorldSpaceZ; }, false},
    };
    for (const Case& c : cases) {
        // Cleared before each row so that a set mark can only come from that row's key.
        text->mbDirty = false;
        c.set();
        EXPECT_TRUE(c.holds()) << c.name;
        EXPECT_EQ(text->mbDirty, c.dirty) << c.name;
    }

    // A value of another type under a text key is ignored.
    text->mbDirty = false;
    SetKey<int>(agent, "Text Kerning", 3);
    EXPECT_EQ(text->mKerning, 1.0f);
    EXPECT_FALSE(text->mbDirty);
}

TEST_F(TextObjectTest, AlignmentNamesAreExactAndOthersAreReported)
{
    MetaClassDescription* d = GetMetaClassDescription<TextAlignmentType>();
    // Starts at 16, a value neither name stands for, so the 4 below has to come from the parse.
    // That 4 is then the value an unknown name must leave alone.
    TextAlignmentType value{16};
    String name("Right Justified");
    EXPECT_EQ(Meta::PerformOperation(&value, d, nullptr, eMetaOpFromString, &name), eMetaOp_Succeed);
    EXPECT_EQ(value.mAlignmentType, 4);
    // Taken just before the failing call, so the single line counted below belongs to that call.
    const size_t mark = mCapture.Mark();
    String lower("centered");
    // An unknown name, here only a difference in case, still returns success. The caller can tell
    // only from the reported line and the unchanged value.
    EXPECT_EQ(Meta::PerformOperation(&value, d, nullptr, eMetaOpFromString, &lower), eMetaOp_Succeed);
    EXPECT_EQ(value.mAlignmentType, 4);
    const auto lines = mCapture.LinesSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Attempt to set unknown text alignment type \"centered\"");
}

TEST_F(TextObjectTest, SetCurPageTakesOnlyAnotherExistingPageAndTheTextReturnsToTheFirst)
{
    // With one line a page, the four line ends give page starts 0, 2, 4, 6 and 8. The last page is
    // empty but counts, which makes five.
    Agent* agent = MakeAgent("sign", "A\nB\nC\nD\n");
    SetKey<int>(agent, "Text Max Lines To Display", 1);
    RenderObject_Text* text = TextOf(agent);
    // Before any pagination there are no pages to go to.
    text->mPageStarts.ClearElements();
    text->mbDirty = false;
    text->SetCurPage(1);
    EXPECT_EQ(text->mCurPage, 0);
    // Fills the emptied page list although the mark is clear. It has to come before the loop,
    // because SetCurPage accepts only pages that are in the list.
    EXPECT_EQ(text->GetNumPages(), 5);
    // One below the range, the page already shown, and one past the last index 4. Each leaves both
    // page and mark untouched.
    for (int page : {-1, 0, 5}) {
        text->SetCurPage(page);
        EXPECT_EQ(text->mCurPage, 0) << page;
        EXPECT_FALSE(text->mbDirty) << page;
    }
    text->SetCurPage(3);
    EXPECT_EQ(text->mCurPage, 3);
    EXPECT_TRUE(text->mbDirty);
    // The new string has a single page, so the old index 3 would point past its end if it were
    // kept.
    SetKey<String>(agent, "Text String", String("E"));
    EXPECT_EQ(text->mCurPage, 0);
}

TEST_F(TextObjectTest, TheObjectHoldsOneReferenceOnItsControllerAndLineHeightFollowsLeading)
{
    Agent* agent = MakeAgent("sign", "Hi");
    RenderObject_Text* text = TextOf(agent);
    PlaybackController* a = new PlaybackController();
    PlaybackController* b = new PlaybackController();
    text->SetPlaybackController(Ptr<PlaybackController>(a));
    EXPECT_EQ(a->mRefCount, 1);
    // Replacing the controller must release the old one as well as hold the new one; a missed
    // release would leave the first count at 1.
    text->SetPlaybackController(Ptr<PlaybackController>(b));
    EXPECT_EQ(a->mRefCount, 0);
    EXPECT_EQ(b->mRefCount, 1);
    text->SetPlaybackController(nullptr);
    EXPECT_EQ(b->mRefCount, 0);

    SetKey<float>(agent, "Text Leading", 1.5f);
    EXPECT_EQ(text->GetLineHeight(), test::kTextFontHeight * 1.5f);
    // Without a loaded font there are no glyph sizes to measure with, so height and width both
    // come out as 0, whatever the leading.
    SetKey<Handle<Font>>(agent, "Text Font", Handle<Font>(String("missing.font")));
    EXPECT_EQ(text->GetLineHeight(), 0.0f);
    EXPECT_EQ(text->GetLineWidth(0), 0.0f);
}

} // namespace
