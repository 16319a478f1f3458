// A text agent through the whole program: the harbor project with Sign, whose class set inherits
// the text module written by the module writers, in a font written by the font writer; a story
// script sets Sign's text and pages through it over frames, choosing each page by the share of
// the text displayed, and prints the page numbers and line counts the text object gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "meta/MetaOperations.h"
#include "platform/window/OsWindow.h"
#include "propset/PropertySet.h"
#include "render/device/Font.h"
#include "render/objects/RenderObject_Text.h"
#include "resources/cache/HandleDescriptions.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "support/ConsoleCapture.h"
#include "support/EngineProject.h"
#include "support/HarborProject.h"
#include "support/HarborStory.h"
#include "support/MetaStreamHarness.h"

namespace {

using Strings = std::vector<std::string>;

const char* const kSignClass = "sign.prop";

// A key set by a script reaches the text object at the next frame's pending changes, and the
// layout is built when the object is next drawn: the story waits three frames before it reads.
const char* const kBoot =
    "function Harbor() end\n"
    "function EngineOnSceneOpenFinished(scene) ThreadStart(Story) end\n"
    "function Story()\n"
    "  TextSet('Sign', 'one\\ntwo\\nthree\\nfour\\nfive')\n"
    "  Yield()\n"
    "  Yield()\n"
    "  Yield()\n"
    "  local pages = TextGetNumPages('Sign')\n"
    "  print('pages ' .. pages .. ' lines ' .. TextGetNumLines('Sign'))\n"
    "  for _, share in ipairs({0.1, 0.5, 0.9}) do\n"
    "    AgentSetProperty('Sign', 'Text Percent To Display', share)\n"
    "    Yield()\n"
    "    TextAdvancePage('Sign')\n"
    "    print('page ' .. TextGetCurPage('Sign'))\n"
    "  end\n"
    "  stage = 'done'\n"
    "end\n"
    "SceneOpen('Harbor')\n";

// A font of 256 glyphs on one page that records its size without an image.
std::vector<uint8_t> FontFile()
{
    Font font;
    font.mName = "sign.font";
    font.mHeight = 12.0f;
    for (int c = 0; c < 256; ++c) {
        Font::GlyphInfo g;
        const float left = (float)(c % 16) / 16.0f;
        g.mGlyph = TRect<float>(left, left + (float)(1 + c % 4) / 64.0f, 0.0f, 1.0f);
        font.mGlyphInfo.Add(g);
    }
    K5Texture* page = font.mTexturePages.AddDefaultElement();
    page->mWidth = 128;
    page->mHeight = 16;
    return test::WriteStream([&](MetaStream& s) { test::RunOp(font, eMetaOpSerialize, &s); });
}

std::vector<uint8_t> SignClassSet()
{
    PropertySet set;
    set.SetKeyValue<Handle<Font>>(Symbol("Text Font"), Handle<Font>(String("sign.font")));
    set.SetKeyValue<int>(Symbol("Text Max Lines To Display"), 2);
    set.mParentList.push_back(Handle<PropertySet>(String("module_text.prop")));
    return test::WritePropertySetFile(set);
}

std::vector<uint8_t> SignArchive()
{
    test::HarborProject project;
    Scene::AgentInfo* sign = project.mHarbor.AddRecord("Sign", {kSignClass});
    project.mHarbor.SetKey<bool>(sign, "Scene: Start Visibility", true);
    project.AddScript("_boot.lua", kBoot);
    std::vector<test::NamedFile> files = project.Files();
    files.emplace_back(kSignClass, SignClassSet());
    files.emplace_back("sign.font", FontFile());
    return test::WriteArchiveFile(files);
}

class TextEndToEnd : public test::HarborStory {
protected:
    TextEndToEnd() : HarborStory(&SignArchive) {}

    void Turn(int turn) override
    {
        if (turn == 1) {
            SetConsole(&mCapture.mConsole);
            mMark = mCapture.Mark();
        }
        for (const test::ConsoleLine& line : mCapture.LinesSince(mMark))
            if (line.channel == "ScriptOutput" && !line.text.empty())
                mPrinted.push_back(line.text);
        mMark = mCapture.Mark();
        if (Agent* sign = test::FindAgentNamed("Sign"))
            mHadTextObject |= sign->GetNode() && sign->GetNode()->GetObjData<RenderObject_Text>(Symbol(), false);
        const std::string stage = test::ScriptStage();
        if (stage == "done" || turn > 200)
            os::ShowWindow(GameEngine::GetGameWindow()->GetHandle(), os::SW_HIDE);
    }

    size_t mMark = 0;
    Strings mPrinted;
    bool mHadTextObject = false;
};

TEST_F(TextEndToEnd, AScriptPagesThroughASignsTextOverFrames)
{
    test::RunProgramToExit();
    EXPECT_TRUE(mHadTextObject);
    // "one\ntwo\n", "three\nfour\n" and "five": pages start at 0, 8 and 19 of 23 characters.
    EXPECT_EQ(mPrinted, (Strings{"pages 3 lines 5", "page 0", "page 1", "page 2"}));
}

} // namespace
