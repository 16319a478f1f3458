// The rule and game-logic script functions, called from script text: a rule set in the object
// cache whose rules test and change the game-logic set, single rules given as script objects,
// switching rule sets, rules that switch themselves off, and choosing, reading and clearing the
// game-logic set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/GameLogic.h"
#include "propset/RuntimeProperties.h"
#include "app/MetaInitialize.h"
#include "rules/Rules.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptServices.h"
#include "support/ScriptFixture.h"
#include "support/SceneFixture.h"

using Strings = std::vector<std::string>;

namespace {

Agent* sHero = nullptr;

class ScriptRulesTest : public test::ScriptObjectTest {
protected:
    ScriptRulesTest()
    {
        Meta::InitializeAllTypes();
        GetGameLogicProps() = GetOrCreateRuntimePropertySet("runtime_game_logic.prop");
        Logic()->SetKeyValue<int>("Stage", 1);
        Logic()->SetKeyValue<bool>("DoorOpen", false);
        Logic()->SetKeyValue<bool>("LightOn", false);

        // "a_door": when the stage is 1 the door opens, else the light goes on.
        // "b_light": when the door is open the light goes on; it then switches itself off.
        mpRules = new Rules;
        Rule* door = mpRules->AddRule("a_door");
        door->mConditions.GetItem("", true)->SetKeyValue<int>("Stage", 1);
        door->mActions.GetItem("", true)->SetKeyValue<bool>("DoorOpen", true);
        door->mElse.GetItem("", true)->SetKeyValue<bool>("LightOn", true);
        door->mElse.SetPropertySet(GetGameLogicProps());
        Rule* light = mpRules->AddRule("b_light");
        light->mConditions.GetItem("", true)->SetKeyValue<bool>("DoorOpen", true);
        light->mActions.GetItem("", true)->SetKeyValue<bool>("LightOn", true);
        light->mFlags.Set(Rule::eDeactivateAfterActions);
        light->mhRuntimeProps = GetOrCreateRuntimePropertySet("logic:  b_light");
        for (Rule* rule : {door, light})
            rule->SetPropertySet(GetGameLogicProps());
        mpCache->AddCachedObject("logic.rules", mpRules, GetMetaClassDescription<Rules>())->SetNonPurgeable(true);
        PropertySet::ProcessPendingChanges();

        for (auto [rule, name] : {std::pair{door, "door"}, std::pair{light, "light"}}) {
            ScriptManager::RetrieveScriptObject(rule, GetMetaClassDescription<Rule>())
                ->PushTable(ScriptManager::GetState(), true);
            SetGlobal(name);
        }
        ClearLines();
    }

    ~ScriptRulesTest() override
    {
        ScriptManager::Shutdown();
        GetGameLogicProps().Clear();
        GetScriptServices().mpFindAgent = nullptr;
    }

    static PropertySet* Logic() { return PropertySet::FromHandle(GetGameLogicProps()); }
    static bool Flag(const char* key) { return *Logic()->GetKeyValuePtr<bool>(key, true); }
    void ClearLines() { mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize); }

    Rules* mpRules = nullptr;
};

TEST_F(ScriptRulesTest, SingleRules)
{
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"RuleTestCondition(door)", "true"},
        {"RuleTestCondition(light)", "false"},
        // No rule: true, and nothing runs.
        {"RuleTestCondition(nil)", "true"},
        {"RuleTestCondition(5)", "true"},
        {"RuleTestCondition(Load('runtime_game_logic.prop'))", "true"},
        {"select('#', RuleExecute(nil))", "0"},
        {"select('#', RulePerformActions({}))", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command(c.expression).at(0), c.expected) << c.expression;
    EXPECT_FALSE(Flag("DoorOpen"));
    // The readers' messages for 5 and for a table without an object, and the wrong type of a
    // property set's entry.
    const Strings errors = Lines("ScriptError");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[1].find(": ScriptObject is not of requested type."), std::string::npos);

    // The actions when the conditions hold, else the else actions; PerformActions does not test.
    Command("RuleExecute(door)");
    EXPECT_TRUE(Flag("DoorOpen"));
    EXPECT_FALSE(Flag("LightOn"));
    Logic()->SetKeyValue<int>("Stage", 2);
    Command("RuleExecute(door)");
    EXPECT_TRUE(Flag("LightOn"));
    Logic()->SetKeyValue<bool>("DoorOpen", false);
    Command("RulePerformActions(door)");
    EXPECT_TRUE(Flag("DoorOpen"));
    EXPECT_EQ(Lines(nullptr), (Strings{"Executed Rule: \"a_door\"", "Executed Rule: \"a_door\"",
                                       "Executed Rule: \"a_door\""}));
}

TEST_F(ScriptRulesTest, RuleSetsRunInNameOrderAndRulesSwitchThemselvesOff)
{
    // The door's rule runs first and opens the door, so the light's rule acts too, then turns
    // itself off.
    Command("RulesExecute('logic')");
    EXPECT_TRUE(Flag("DoorOpen"));
    EXPECT_TRUE(Flag("LightOn"));
    EXPECT_EQ(Lines(nullptr), (Strings{"Executed Rule: \"a_door\"", "Executed Rule: \"b_light\"",
                                       "Setting Rule to Inactive: \"b_light\""}));
    EXPECT_EQ(Command("RuleTestCondition(light)"), (Strings{"false"}));
    Logic()->SetKeyValue<bool>("LightOn", false);
    Command("RulesExecute(Load('logic.rules'))");
    EXPECT_FALSE(Flag("LightOn"));
}

TEST_F(ScriptRulesTest, SwitchingARuleSet)
{
    struct Case {
        const char* call;
        bool inactive;
    };
    const Case cases[] = {
        {"RulesSetActive('logic', true)", false},
        {"RulesSetActive('logic', false)", true},
        {"RulesSetActive('logic.anm', true)", false},
        {"RulesSetActive('logic')", true},
        {"RulesSetActive('logic', 1)", false},
        {"RulesSetActive('logic', nil)", true},
    };
    for (const Case& c : cases) {
        Command(c.call);
        EXPECT_EQ(mpRules->mFlags.IsSet(Rules::eNotActivated), c.inactive) << c.call;
    }
    // A missing rule set does nothing.
    EXPECT_EQ(Command("select('#', RulesSetActive('nothing', true))"), (Strings{"0"}));
    EXPECT_EQ(Command("select('#', RulesExecute(nil))"), (Strings{"0"}));
}

TEST_F(ScriptRulesTest, TheGameLogicSet)
{
    auto* parent = new PropertySet;
    auto* other = new PropertySet;
    mpCache->AddCachedObject("parent.prop", parent)->SetNonPurgeable(true);
    mpCache->AddCachedObject("other.prop", other)->SetNonPurgeable(true);
    parent->SetKeyValue<int>("FromParent", 1);

    // A new parent clears the game logic's keys; the same parent again keeps them.
    Command("GameLogicSet('parent')");
    EXPECT_EQ(Command("PropertyGet(GameLogicGet(), 'FromParent'), PropertyExists(GameLogicGet(), 'Stage')"),
              (Strings{"1", "false"}));
    Command("PropertyCreate(GameLogicGet(), 'Kept', 'int', 4)");
    Command("GameLogicSet('parent.prop')");
    EXPECT_EQ(Command("PropertyGet(GameLogicGet(), 'Kept')"), (Strings{"4"}));
    Command("GameLogicSet('other')");
    EXPECT_EQ(Command("PropertyGet(GameLogicGet(), 'Kept'), PropertyGet(GameLogicGet(), 'FromParent')"),
              (Strings{"nil", "nil"}));
    EXPECT_TRUE(Logic()->IsMyParent(Handle<PropertySet>(String("other.prop")), false));
    // A set that cannot be had: the game logic is left cleared, without a parent.
    Command("GameLogicSet('missing')");
    EXPECT_TRUE(Logic()->mParentList.empty());

    // The changed-callback name has no effect.
    EXPECT_EQ(Command("select('#', GameLogicSetChangedCallback('OnChanged'))"), (Strings{"0"}));

    // An agent's set, by name or by object; GameLogicClear then clears that set.
    auto* heroProps = new PropertySet;
    mpCache->AddCachedObject("hero.prop", heroProps)->SetNonPurgeable(true);
    heroProps->SetKeyValue<int>("Health", 3);
    test::ScopedAgent hero("Hero");
    hero->mhProps = Handle<PropertySet>(String("hero.prop"));
    sHero = hero.Get();
    GetScriptServices().mpFindAgent = [](const String& name) { return name == "hero" ? sHero : nullptr; };
    Command("GameLogicSetAgent('nobody')");
    EXPECT_EQ(Command("ResourceGetName(GameLogicGet())"), (Strings{"runtime_game_logic.prop"}));
    Command("GameLogicSetAgent('HERO')");
    EXPECT_EQ(Command("ResourceGetName(GameLogicGet()), PropertyGet(GameLogicGet(), 'Health')"),
              (Strings{"hero.prop", "3"}));
    Command("GameLogicClear()");
    EXPECT_TRUE(heroProps->mKeyMap.empty());
    // The runtime set stays as it was.
    EXPECT_TRUE(Command("PropertyExists('runtime_game_logic', 'Kept')").at(0) == "false");

    GetGameLogicProps() = GetOrCreateRuntimePropertySet("runtime_game_logic.prop");
    ScriptManager::RetrieveAgentScriptObject(hero.Get())->PushTable(ScriptManager::GetState());
    SetGlobal("hero");
    Command("GameLogicSetAgent(hero)");
    EXPECT_EQ(Command("ResourceGetName(GameLogicGet())"), (Strings{"hero.prop"}));
    sHero = nullptr;
}

} // namespace
