// The text script functions through the script engine: each with its arguments and its answer
// without an agent or text object, the keys they leave in the agent's set, the area's 22 names,
// and a script that pages through a text agent over frames.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "render/objects/TextTestFixture.h"
#include "script/ScriptManager.h"

namespace {

// Runs the text functions as a script would call them and checks both ends: the key left in the
// agent's property set and the field the text object takes from it. A setter writes a key, and the
// object follows once pending property changes are processed, so tests that change keys must
// process them before looking at the object. Two agents serve all tests, one with a text object
// and one without. The last test leaves the script to run across frames and reads its log at the
// end.
class TextScriptTest : public test::TextFixture {
protected:
    // Crate gets a property set but no text object, so it stands for an agent that the text
    // functions cannot serve. It is added last, and a later test finds it through mAgents.back().
    // The second font is written here so that a font change has something to load.
    TextScriptTest()
    {
        MakeAgent("Sign", "Hi there");
        mAgents.push_back(std::make_unique<test::ScopedAgent>("Crate", &mpScene->Get()));
        mAgents.back()->Get()->mhProps = GetOrCreateRuntimePropertySet(String("Crate_runtime.prop"));
        WriteTextFont(mFs, "serif.font");
    }
    // Gives the first result as text. An expression that returns nothing gives (none), which keeps
    // it apart from an empty string or nil.
    static std::string One(const std::string& expression)
    {
        const std::vector<std::string> results = Command("return " + expression);
        return results.empty() ? "(none)" : results[0];
    }
    // Processing the pending changes after the command is what carries a written key into the text
    // object; with Command alone, a check on the object could still see the old value.
    static void Run(const std::string& text)
    {
        Command(text);
        PropertySet::ProcessPendingChanges();
    }
    static Agent* Sign() { return Agent::FindAgent(String("Sign")).Get(); }
    static RenderObject_Text* Text() { return TextOf(Sign()); }
    // Reads the property set and not the object, so a test can tell what the script wrote from
    // what the object made of it: a width key of 0.1 is a wrap width of 10 in the object.
    template <class T>
    static T Key(const char* key)
    {
        T value{};
        Runtime(Sign())->GetKeyValue<T>(Symbol(key), value, true);
        return value;
    }
};

TEST_F(TextScriptTest, SettersWriteTheKeysAndTheObjectFollows)
{
    Run("TextSet('Sign', 'Harbor')");
    EXPECT_EQ(Text()->mText, "Harbor");
    EXPECT_EQ(One("TextGet('Sign')"), "Harbor");
    Run("TextSet('Sign', 42)");
    EXPECT_EQ(One("TextGet('Sign')"), "42");
    // A missing text argument writes an empty string and does not remove the key, as the ExistKey
    // check below shows.
    Run("TextSet('Sign')");
    EXPECT_EQ(One("TextGet('Sign')"), "");
    EXPECT_TRUE(Runtime(Sign())->ExistKey(Symbol("Text String"), false));

    Run("TextEnableBackground('Sign', true)");
    EXPECT_TRUE(Text()->mFlags.IsSet(RenderObject_Text::kFlagBackground));
    Run("TextSetBackgroundColor('Sign', {r=1, g=0.5, b=0, a=1})");
    EXPECT_EQ(Key<Color>("Text Background Color"), Color(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(One("TextGetBackgroundColor('Sign').g"), "0.5");
    Run("TextSetColor('Sign', {r=0, g=1, b=0, a=0.5})");
    EXPECT_EQ(Text()->mColor, Color(0.0f, 1.0f, 0.0f, 0.5f));
    Run("TextSetKerning('Sign', 1.5)");
    EXPECT_EQ(Text()->mKerning, 1.5f);
    Run("TextSetMinWidth('Sign', 1.5)");
    // The script reads back the key's own unit, 1.5, while the object holds it times 100.
    EXPECT_EQ(One("TextGetMinWidth('Sign')"), "1.5");
    EXPECT_EQ(Text()->mMinWidth, 150.0f);
    Run("TextSetScale('Sign', 2)");
    EXPECT_EQ(Text()->mScale, 2.0f);
    Run("TextSetWidth('Sign', 0.1)");
    EXPECT_EQ(Key<float>("Text Width"), 0.1f);
    EXPECT_EQ(Text()->mWrapWidth, 10.0f);
    EXPECT_FALSE(Text()->mFlags.IsSet(RenderObject_Text::kFlagWrap));

    // Only a font that loads replaces the one set.
    Run("TextSetFont('Sign', 'missing.font')");
    EXPECT_EQ(Key<Handle<Font>>("Text Font").GetObjectName(), "sans.font");
    Run("TextSetFont('Sign', 'serif.font')");
    EXPECT_EQ(Text()->mhFont.GetObjectName(), "serif.font");

    Run("TextRenderEmptyChars(true)");
    EXPECT_TRUE(RenderObject_Text::sbRenderEmptyChars);
    // Nil counts as false. The switch is static and outlives this test's objects, so this call
    // also puts it back for the tests that follow.
    Run("TextRenderEmptyChars(nil)");
    EXPECT_FALSE(RenderObject_Text::sbRenderEmptyChars);
}

TEST_F(TextScriptTest, QueriesPagesAndControllers)
{
    // The doubled backslash leaves a backslash and n for the script, whose own string parser turns
    // them into a line end.
    Run("TextSet('Sign', 'A\\nB\\nC')");
    EXPECT_EQ(One("TextGetNumLines('Sign')"), "3");
    // The expected number also goes through the script engine, so both sides are formatted by the
    // same rules before the strings are compared.
    EXPECT_EQ(One("TextGetLineHeight('Sign')"), One(std::to_string(test::kTextFontHeight)));
    // |lines - 2| font heights: 3 lines, then the one-letter A, then an empty argument.
    EXPECT_EQ(One("TextGetHeight('Sign')"), One(std::to_string(test::kTextFontHeight)));
    Text()->mbDirty = false;
    // GetTextHeight gives minus one font height for a single line; the script function answers
    // with the size alone. Measuring a passed string must leave the object's text and its clear
    // mark as they were.
    EXPECT_EQ(One("TextGetHeight('Sign', 'A')"), One(std::to_string(test::kTextFontHeight)));
    EXPECT_EQ(One("TextGetHeight('Sign', 'A\\nB')"), "0");
    EXPECT_EQ(One("TextGetHeight('Sign', '')"), One(std::to_string(test::kTextFontHeight)));
    EXPECT_EQ(Text()->mText, "A\nB\nC");
    EXPECT_FALSE(Text()->mbDirty);
    EXPECT_EQ(One("TextGetWidth('Sign', 'A') == TextGetWidth('Sign')"), "true");

    Run("TextSetCurPage('Sign', 0)");
    Run("TextSet('Sign', 'A\\nB\\nC\\nD')");
    Runtime(Sign())->SetKeyValue<int>(Symbol("Text Max Lines To Display"), 2);
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(One("TextGetNumPages('Sign')"), "2");
    EXPECT_EQ(One("TextGetCurPage('Sign')"), "0");
    // The fraction is dropped, not rounded: 1.9 selects page 1, where rounding would ask for page
    // 2, which does not exist.
    Run("TextSetCurPage('Sign', 1.9)");
    EXPECT_EQ(One("TextGetCurPage('Sign')"), "1");

    // Without a controller: the page comes from the display fraction and nothing advances.
    EXPECT_EQ(One("TextAdvancePage('Sign')"), "false");
    EXPECT_EQ(One("TextCreatePlaybackController('Sign') ~= nil"), "true");
    PlaybackController* controller = Text()->GetPlaybackController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetName(), "ScriptTextPBC_Sign");
    EXPECT_EQ(controller->GetLength(), 0.0f);
    EXPECT_GE(controller->mRefCount, 1);
    // The new controller has length 0, so it is given a length here; otherwise the end of every
    // page would fall at time 0.
    controller->SetLength(4.75f);
    // The page was left at 1 above. Setting the field directly returns to page 0, so the advance
    // has a page end short of the controller's end to reach: 4 / 7 of 4.75, about 2.71.
    Text()->mCurPage = 0;
    EXPECT_EQ(One("TextAdvancePage('Sign')"), "true");
    // Page 0 ends at 4 of 7 characters.
    EXPECT_EQ(controller->GetTime(), 4.0f / 7.0f * 4.75f - 0.0f);
    Text()->SetPlaybackController(nullptr);
}

TEST_F(TextScriptTest, WithoutAgentOrTextObjectEachAnswersItsEmptyResult)
{
    // Nobody has no agent at all and Crate has an agent without a text object. Queries differ in
    // their empty answer, nil, false or 0, and tostring makes all of them comparable as text.
    const struct {
        const char* call;
        const char* result;
    } cases[] = {{"TextGet('Nobody')", "nil"},           {"TextGetBackgroundColor('Nobody')", "nil"},
                 {"TextGetMinWidth('Crate')", "nil"},    {"TextGetNumPages('Crate')", "nil"},
                 {"TextGetCurPage('Crate')", "nil"},     {"TextAdvancePage('Crate')", "false"},
                 {"TextGetHeight('Crate', 'A')", "0"},   {"TextGetWidth('Crate')", "0"},
                 {"TextCreatePlaybackController('Crate')", "nil"},
                 {"TextGetNumLines('Crate')", "0"},      {"TextGetLineHeight('Crate')", "0"}};
    for (const auto& c : cases)
        EXPECT_EQ(One("tostring(" + std::string(c.call) + ")"), c.result) << c.call;
    for (const char* call : {"TextSet('Nobody', 'x')", "TextSetWidth('Nobody', 2)", "TextSetCurPage('Crate', 1)",
                             "TextSetColor('Crate', {r=1,g=1,b=1,a=1})", "TextSetFont('Nobody', 'serif.font')"})
        Run(call);
    EXPECT_FALSE(Runtime(mAgents.back()->Get())->ExistKey(Symbol("Text Font"), false));
}

TEST_F(TextScriptTest, ColourTablesWithoutAlphaKeepItsPresetOne)
{
    const struct {
        const char* argument;
        Color color;
    } cases[] = {
        {"{r = 1, g = 0, b = 0}", Color(1.0f, 0.0f, 0.0f, 1.0f)},
        {"{r = 1, g = 0, b = 0, a = nil}", Color(1.0f, 0.0f, 0.0f, 1.0f)},
        {"{r = 1, g = 0, b = 0, a = 0}", Color(1.0f, 0.0f, 0.0f, 0.0f)},
        {"{r = 0.5, g = 0.5, b = 0.5, a = 2.5}", Color(0.5f, 0.5f, 0.5f, 2.5f)},
        {"{b = 1, a = -1}", Color(0.0f, 0.0f, 1.0f, -1.0f)},
        {"'red'", Color(0.0f, 0.0f, 0.0f, 1.0f)},
        {"nil", Color(0.0f, 0.0f, 0.0f, 1.0f)},
    };
    // Each case first sets all channels to 0.25, so a channel the argument leaves out cannot pass
    // by keeping its old value: {b = 1, a = -1} must give red 0, not 0.25. Alpha starts at 1 and
    // is replaced by any number given, 0 included, with no clamping of 2.5 or -1. An argument that
    // is not a table gives opaque black.
    for (const char* function : {"TextSetColor", "TextSetBackgroundColor"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(function) + " " + c.argument);
            Run(std::string(function) + "('Sign', {r = 0.25, g = 0.25, b = 0.25, a = 0.25})");
            Run(std::string(function) + "('Sign', " + c.argument + ")");
            const bool foreground = std::string(function) == "TextSetColor";
            EXPECT_EQ(Key<Color>(foreground ? "Text Color" : "Text Background Color"), c.color);
            if (foreground) {
                EXPECT_EQ(Text()->mColor, c.color);
            }
        }
}

TEST_F(TextScriptTest, TheAreaHoldsItsTwentyTwoFunctionsOnce)
{
    const std::vector<std::string> names = test::RegisteredNames(ScriptArea::Text);
    EXPECT_EQ(names.size(), 22u);
    // A set drops duplicates, so equal sizes mean that no name is registered twice.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (const std::string& name : names)
        EXPECT_EQ(One("type(" + name + ")"), "function") << name;
}

TEST_F(TextScriptTest, AScriptPagesThroughATextOverFrames)
{
    // Five lines at two a page make three pages, the last with one line.
    Runtime(Sign())->SetKeyValue<int>(Symbol("Text Max Lines To Display"), 2);
    PropertySet::ProcessPendingChanges();
    // The log is a global so that it can still be read after the thread's function has ended.
    Command("log = ''");
    // The first yield gives the loop outside a chance to process the new string before the pages
    // are counted. With one more yield for each of the three pages, the function needs five runs
    // to finish, which the six frames below cover.
    Command("ThreadStart(function()\n"
            "  TextSet('Sign', 'one\\ntwo\\nthree\\nfour\\nfive')\n"
            "  coroutine.yield()\n"
            "  local pages = TextGetNumPages('Sign')\n"
            "  log = log .. 'pages ' .. pages .. ' lines ' .. TextGetNumLines('Sign')\n"
            "  for page = 0, pages - 1 do\n"
            "    TextSetCurPage('Sign', page)\n"
            "    log = log .. ', page ' .. TextGetCurPage('Sign')\n"
            "    coroutine.yield()\n"
            "  end\n"
            "end)");
    PropertySet::ProcessPendingChanges();
    // Key changes reach the text object between frames.
    for (int frame = 0; frame < 6; ++frame) {
        Frame(0.1f);
        PropertySet::ProcessPendingChanges();
    }
    EXPECT_EQ(Command("log"), (std::vector<std::string>{"pages 3 lines 5, page 0, page 1, page 2"}));
}

} // namespace
