// Rules and logic groups in memory: evaluation of conditions by operator, negation and target,
// application of actions, execution with its log lines and deactivation, the rule collection's
// messages, and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/GameLogic.h"
#include "propset/RuntimeProperties.h"
#include "meta/MetaIntrinsics.h"
#include "rules/AgentPropsLookup.h"
#include "rules/Rules.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/ObjCacheMgr.h"
#include "support/ConsoleCapture.h"

namespace {

// kLights is the key that neither the logic set nor an agent holds, for the cases where a target
// lacks what an item names.
const Symbol kDoor("Door Open"), kCount("Count"), kName("Name"), kLights("Lights");

// The agents live in a function-local static because the lookup is installed as a plain function
// pointer and cannot reach the fixture. SetUp fills the map and TearDown empties it.
std::map<std::string, Handle<PropertySet>>& Agents()
{
    static std::map<std::string, Handle<PropertySet>> sAgents;
    return sAgents;
}

Handle<PropertySet> FindTestAgent(const String& name)
{
    // Uses find and not the index operator, so asking for an unknown agent gives an empty handle
    // without adding an entry.
    auto it = Agents().find(name.c_str());
    return it == Agents().end() ? Handle<PropertySet>() : it->second;
}

// Sets up a cache, the game logic set and two agents reachable through the installed lookup. Tests
// change the targets directly through mLogic and Agent, then run groups or rules against them.
struct RulesTest : test::ConsoleTest {
    void SetUp() override
    {
        GetCacheServices() = CacheServices();
        Meta::InstallIntrinsics();
        // Made before the first runtime set is requested, since those sets are kept in the cache.
        mCache = new ObjCacheMgr;
        GetGameLogicProps() = GetOrCreateRuntimePropertySet("game_logic.prop");
        mLogic = GetGameLogicProps().GetPtr().Get();
        Agents()["Agent1"] = GetOrCreateRuntimePropertySet("agent1.prop");
        Agents()["Agent2"] = GetOrCreateRuntimePropertySet("agent2.prop");
        // From here on, an item whose target is not the game logic is resolved by name through
        // FindTestAgent.
        SetAgentPropsLookup(&FindTestAgent);
    }
    void TearDown() override
    {
        // The lookup is taken away before the map it reads is emptied. The agents' handles and the
        // global logic handle are then released before the cache is deleted, so no static handle
        // outlives it.
        SetAgentPropsLookup(nullptr);
        Agents().clear();
        PropertySet::ProcessPendingChanges();
        GetGameLogicProps().Clear();
        delete mCache;
    }

    // Meant for the two names made in SetUp. The index operator would add an empty handle for
    // another name.
    static PropertySet* Agent(const char* name) { return Agents()[name].GetPtr().Get(); }

    bool Logged(const std::string& text) const
    {
        auto texts = Texts();
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(text) != std::string::npos; });
    }

    // Owned by the fixture, from SetUp to TearDown.
    ObjCacheMgr* mCache = nullptr;
    // Borrowed from the global game logic handle.
    PropertySet* mLogic = nullptr;
};

// ---- Conditions ----

struct ConditionCase {
    const char* mpName;
    // Fills a fresh group and may also change the logic set, as the inherited-key case does.
    std::function<void(LogicGroup&, PropertySet& logic)> mBuild;
    // What Evaluate has to return once the group is built.
    bool mExpected;
};

// Runs a table of small groups against the same starting state: Door Open true in the logic set
// and Count 1 in both agents. Because items are visited in name order, a case can place its true
// and false items so that the result shows which of them decided it.
TEST_F(RulesTest, ConditionsEvaluateByOperatorNegationAndTarget)
{
    // Item names sort "Agent1", "Agent2", "Game Logic".
    auto itemIs = [](LogicGroup& g, const char* target, bool holds) {
        // Agent1 and Agent2 hold Count 1; an item testing 1 holds, 2 does not.
        g.GetItem(target, true)->SetKeyValue(kCount, holds ? 1 : 2);
    };
    const ConditionCase cases[] = {
        {"empty group", [](LogicGroup&, PropertySet&) {}, true},
        {"only empty sub-groups: the group is empty", [](LogicGroup& g, PropertySet&) { g.mLogicGroups.AddDefaultElement(); },
         true},
        {"an empty sub-group beside a true one gives false",
         [&](LogicGroup& g, PropertySet&) {
             // An empty sub-group counts as false next to one with content, although a group made
             // of nothing but empty ones is itself empty and holds. The default group operator 1
             // then makes the whole false.
             g.mLogicGroups.AddDefaultElement();
             itemIs(*g.mLogicGroups.AddDefaultElement(), "Agent1", true);
         },
         false},
        {"game logic key equal", [](LogicGroup& g, PropertySet&) { g.GetItem("", true)->SetKeyValue(kDoor, true); },
         true},
        {"game logic key differs", [](LogicGroup& g, PropertySet&) { g.GetItem("", true)->SetKeyValue(kDoor, false); },
         false},
        {"negated key with equal values",
         [](LogicGroup& g, PropertySet&) {
             // The values are equal, true against true, and the negation turns that into false.
             LogicGroup::LogicItem* item = g.GetItem("", true);
             item->SetKeyValue(kDoor, true);
             item->mKeyNegateList[kDoor] = true;
         },
         false},
        {"negated key with different values",
         [](LogicGroup& g, PropertySet&) {
             // The values differ, false against true, so the negated key holds.
             LogicGroup::LogicItem* item = g.GetItem("", true);
             item->SetKeyValue(kDoor, false);
             item->mKeyNegateList[kDoor] = true;
         },
         true},
        {"negate list entry false", [](LogicGroup& g, PropertySet&) {
             LogicGroup::LogicItem* item = g.GetItem("", true);
             item->SetKeyValue(kDoor, true);
             // An entry in the negate list is not enough. Its value has to be true for the key to
             // be turned round.
             item->mKeyNegateList[kDoor] = false;
         },
         true},
        {"target lacks the key", [](LogicGroup& g, PropertySet&) { g.GetItem("", true)->SetKeyValue(kLights, true); },
         false},
        {"target holds another type", [](LogicGroup& g, PropertySet&) { g.GetItem("", true)->SetKeyValue(kDoor, 1); },
         false},
        {"key inherited by the target",
         [](LogicGroup& g, PropertySet& logic) {
             Handle<PropertySet> base = GetOrCreateRuntimePropertySet("logic_base.prop");
             base.GetPtr()->SetKeyValue(kName, String("hall"));
             // The logic set gets Name only through this parent, so the test passes only if the
             // target's parents are searched as well. The loop clears the parents before the next
             // case.
             logic.AddParent(base, false);
             g.GetItem("", true)->SetKeyValue(kName, String("hall"));
         },
         true},
        {"operator 1 stops at the first false",
         [&](LogicGroup& g, PropertySet&) {
             // Operator 1 needs all items to hold, so the false "Agent1" decides and the true
             // "Agent2" cannot rescue the group.
             itemIs(g, "Agent1", false);
             itemIs(g, "Agent2", true);
         },
         false},
        {"operator 1 all true",
         [&](LogicGroup& g, PropertySet&) {
             itemIs(g, "Agent1", true);
             itemIs(g, "Agent2", true);
         },
         true},
        {"operator 2 stops at the first true",
         [&](LogicGroup& g, PropertySet&) {
             g.mOperator = 2;
             // Operator 2 needs one item to hold. "Agent1" comes first and settles it, and the
             // false "Agent2" after it changes nothing.
             itemIs(g, "Agent1", true);
             itemIs(g, "Agent2", false);
         },
         true},
        {"operator 2 all false",
         [&](LogicGroup& g, PropertySet&) {
             g.mOperator = 2;
             itemIs(g, "Agent1", false);
             itemIs(g, "Agent2", false);
         },
         false},
        {"other operator: the last item counts",
         [&](LogicGroup& g, PropertySet&) {
             // An operator other than 1 or 2 does not combine results. Each item replaces the one
             // before, so the group answers false from "Agent2" although "Agent1" held.
             g.mOperator = 3;
             itemIs(g, "Agent1", true);
             itemIs(g, "Agent2", false);
         },
         false},
        {"other operator, last true",
         [&](LogicGroup& g, PropertySet&) {
             g.mOperator = 3;
             // The same pair the other way round: the first false is replaced by the last true.
             itemIs(g, "Agent1", false);
             itemIs(g, "Agent2", true);
         },
         true},
        {"no such agent: the item stays false",
         [&](LogicGroup& g, PropertySet&) { itemIs(g, "Nobody", true); }, false},
        {"sub-groups by group operator 2",
         [&](LogicGroup& g, PropertySet&) {
             // Sub-groups are combined by mGroupOperator, while mOperator applies to the items of
             // one group. Here one true sub-group out of two is enough.
             g.mGroupOperator = 2;
             itemIs(*g.mLogicGroups.AddDefaultElement(), "Agent1", false);
             itemIs(*g.mLogicGroups.AddDefaultElement(), "Agent2", true);
         },
         true},
        {"sub-groups by group operator 1",
         [&](LogicGroup& g, PropertySet&) {
             // mGroupOperator is left at its default of 1, so both sub-groups would have to hold.
             itemIs(*g.mLogicGroups.AddDefaultElement(), "Agent1", true);
             itemIs(*g.mLogicGroups.AddDefaultElement(), "Agent2", false);
         },
         false},
        {"items win over sub-groups",
         [&](LogicGroup& g, PropertySet&) {
             itemIs(g, "Agent1", true);
             // If this sub-group were consulted it would give false. The expected true shows that
             // a group with items ignores its sub-groups.
             itemIs(*g.mLogicGroups.AddDefaultElement(), "Agent2", false);
         },
         true},
    };
    for (const ConditionCase& c : cases) {
        // The logic set is shared by all the cases, so keys and parents left by the last one are
        // removed before the starting values are set again.
        mLogic->ClearKeys(false);
        mLogic->ClearParents();
        mLogic->SetKeyValue(kDoor, true);
        Agent("Agent1")->SetKeyValue(kCount, 1);
        Agent("Agent2")->SetKeyValue(kCount, 1);
        LogicGroup group;
        c.mBuild(group, *mLogic);
        // Has to follow mBuild, because only items that already exist can receive the logic set as
        // their parent.
        group.SetPropertySet(GetGameLogicProps());
        // The case name goes into the failure message, as all the cases share this one check.
        EXPECT_EQ(group.Evaluate(GetGameLogicProps()), c.mExpected) << c.mpName;
    }
}

TEST_F(RulesTest, ConditionsNeedALogicSet)
{
    LogicGroup group;
    // Without a logic set even an empty group is false, though the same group holds as soon as a
    // set is given.
    EXPECT_FALSE(group.Evaluate(Handle<PropertySet>()));
    EXPECT_TRUE(group.Evaluate(GetGameLogicProps()));

    // The game-logic item sees the logic set's keys as its parent's, and only the logic set.
    group.GetItem("", true)->SetKeyValue(kCount, 5);
    mLogic->SetKeyValue(kDoor, true);
    group.SetPropertySet(GetGameLogicProps());
    LogicGroup::LogicItem* item = group.FindItem(GameLogicItemName);
    ASSERT_NE(item, nullptr);
    // The item itself holds only Count. Door Open is found because true asks for the parents to be
    // searched too.
    EXPECT_TRUE(item->ExistKey(kDoor, true));
    // Attaching the same set again must not add a second parent.
    group.SetPropertySet(GetGameLogicProps());
    EXPECT_EQ(item->mParentList.size(), 1u);
    // Detaching removes the parent but keeps the item in the group, as the lookup below confirms.
    group.DetachLogicItem();
    EXPECT_TRUE(item->mParentList.empty());
    EXPECT_EQ(group.GetItem("", false), item);
    // With false as the second argument a missing item is reported as null and is not created.
    EXPECT_EQ(group.GetItem("Agent1", false), nullptr);
    // An item made by GetItem starts with this flag. Copies of it do not have it.
    EXPECT_TRUE(item->mPropertyFlags.IsSet(LogicGroup::LogicItem::eNewItem));
}

// ---- Actions ----

TEST_F(RulesTest, ActionsStoreWhatDiffersAndReportAnyChange)
{
    // One row of the table: how the group is built, what Apply has to return, and the Count each
    // agent holds afterwards. Both start at 1.
    struct ApplyCase {
        const char* mpName;
        std::function<void(LogicGroup&)> mBuild;
        // True if at least one target value was changed, wherever in the group that happened.
        bool mChanged;
        int mAgent1Count;
        int mAgent2Count;
    };
    const ApplyCase cases[] = {
        {"nothing to do", [](LogicGroup&) {}, false, 1, 1},
        {"equal value", [](LogicGroup& g) { g.GetItem("Agent1", true)->SetKeyValue(kCount, 1); }, false, 1, 1},
        {"one change", [](LogicGroup& g) { g.GetItem("Agent1", true)->SetKeyValue(kCount, 7); }, true, 7, 1},
        // Only the first item changes its target: the group still reports the change.
        {"first of two items changes",
         [](LogicGroup& g) {
             // "Agent1" goes from 1 to 7 and "Agent2" is given the 1 it already holds. The result
             // has to be gathered over all items, since taking the last one would give false.
             g.GetItem("Agent1", true)->SetKeyValue(kCount, 7);
             g.GetItem("Agent2", true)->SetKeyValue(kCount, 1);
         },
         true, 7, 1},
        {"last of two items changes",
         [](LogicGroup& g) {
             // The mirror case: the first item changes nothing, and the second still has to be
             // applied, from 1 to 9.
             g.GetItem("Agent1", true)->SetKeyValue(kCount, 1);
             g.GetItem("Agent2", true)->SetKeyValue(kCount, 9);
         },
         true, 1, 9},
        {"sub-groups",
         [](LogicGroup& g) {
             // Sub-groups are all applied, and a change in the first is not lost when the second
             // changes nothing.
             g.mLogicGroups.AddDefaultElement()->GetItem("Agent1", true)->SetKeyValue(kCount, 3);
             g.mLogicGroups.AddDefaultElement()->GetItem("Agent2", true)->SetKeyValue(kCount, 1);
         },
         true, 3, 1},
        {"a key the target does not see is not made",
         [](LogicGroup& g) { g.GetItem("Agent1", true)->SetKeyValue(kLights, true); }, false, 1, 1},
        {"a value of another type is refused", [](LogicGroup& g) { g.GetItem("Agent1", true)->SetKeyValue(kCount, 2.0f); },
         false, 1, 1},
        {"no such agent", [](LogicGroup& g) { g.GetItem("Nobody", true)->SetKeyValue(kCount, 2); }, false, 1, 1},
    };
    for (const ApplyCase& c : cases) {
        // Actions really change the agents, so both counts are put back to 1 before each case.
        Agent("Agent1")->SetKeyValue(kCount, 1);
        Agent("Agent2")->SetKeyValue(kCount, 1);
        LogicGroup group(1, LogicGroup::eTypeAction);
        c.mBuild(group);
        EXPECT_EQ(group.Apply(GetGameLogicProps()), c.mChanged) << c.mpName;
        EXPECT_EQ(*Agent("Agent1")->GetKeyValuePtr<int>(kCount, false), c.mAgent1Count) << c.mpName;
        EXPECT_EQ(*Agent("Agent2")->GetKeyValuePtr<int>(kCount, false), c.mAgent2Count) << c.mpName;
        // Checked in all cases, but aimed at the one that names Lights: an action sets keys the
        // target can already see and does not add new ones.
        EXPECT_FALSE(Agent("Agent1")->ExistKey(kLights, true)) << c.mpName;
    }
}

// An action on a key that the target only inherits stores the new value in the target itself,
// leaving the parent and whatever else uses it untouched.
TEST_F(RulesTest, AnInheritedKeyBecomesLocalInTheTarget)
{
    Handle<PropertySet> base = GetOrCreateRuntimePropertySet("logic_base.prop");
    base.GetPtr()->SetKeyValue(kCount, 1);
    // Makes Count visible in the logic set without being stored there, which is enough for an
    // action to be allowed to set it.
    mLogic->AddParent(base, false);
    LogicGroup group(1, LogicGroup::eTypeAction);
    group.GetItem("", true)->SetKeyValue(kCount, 4);
    group.SetPropertySet(GetGameLogicProps());
    EXPECT_TRUE(group.Apply(GetGameLogicProps()));
    // false limits the search to the set itself, so a value here is local and not the parent's.
    ASSERT_NE(mLogic->GetKeyValuePtr<int>(kCount, false), nullptr);
    EXPECT_EQ(*mLogic->GetKeyValuePtr<int>(kCount, false), 4);
    EXPECT_EQ(*base.GetPtr()->GetKeyValuePtr<int>(kCount, false), 1);
    // The logic set now holds 4, equal to the action's value, so a second run has nothing to
    // change.
    EXPECT_FALSE(group.Apply(GetGameLogicProps()));
}

// ---- Rules ----

struct ExecuteCase {
    // Describes one rule, "r", and what running it once has to leave behind.
    const char* mpName;
    // Chooses the branch as well: true runs the actions, false the else group.
    bool mConditionHolds;
    bool mActionsChange;
    bool mDeactivateFlag;
    // The complete console output in order. An empty list means that the run has to stay silent.
    std::vector<std::string> mLines;
    bool mActiveAfter;
};

// A run is logged, and the rule switched off if flagged so, only when an action changed something.
// A rule that ran without effect stays active even with the flag set, so it can still act later.
TEST_F(RulesTest, ExecutionLogsChangesAndDeactivates)
{
    const ExecuteCase cases[] = {
        {"change", true, true, false, {"Executed Rule: \"r\""}, true},
        {"change with flag 0x20", true, true, true, {"Executed Rule: \"r\"", "Setting Rule to Inactive: \"r\""}, false},
        {"no change, flag 0x20", true, false, true, {}, true},
        {"no change", true, false, false, {}, true},
        {"else group changes", false, true, true, {"Executed Rule: \"r\"", "Setting Rule to Inactive: \"r\""}, false},
    };
    for (const ExecuteCase& c : cases) {
        // A capture for each case, so that the lines compared below come from that case alone.
        test::ConsoleCapture capture;
        mLogic->SetKeyValue(kDoor, true);
        // Count starts at 0, so the action value 5 is a change and the value 0 is not.
        mLogic->SetKeyValue(kCount, 0);
        // Named after the case, because a switched-off state is stored in this set and would
        // otherwise carry over into the next case.
        Handle<PropertySet> runtime = GetOrCreateRuntimePropertySet(String("runtime ") + c.mpName);
        Rules rules;
        Rule* rule = rules.AddRule("r");
        // A rule from AddRule has no runtime set, and without one it could not be switched off.
        rule->mhRuntimeProps = runtime;
        if (c.mDeactivateFlag)
            rule->mFlags.Set(Rule::eDeactivateAfterActions);
        // Door Open is true in the logic set, so the tested value is also the outcome: testing
        // true holds, testing false fails.
        rule->mConditions.GetItem("", true)->SetKeyValue(kDoor, c.mConditionHolds);
        LogicGroup& branch = c.mConditionHolds ? rule->mActions : rule->mElse;
        // Only the branch that should run is filled. Had the rule taken the other, Count would
        // stay at 0 and nothing would be logged.
        branch.GetItem("", true)->SetKeyValue(kCount, c.mActionsChange ? 5 : 0);
        rule->SetPropertySet(GetGameLogicProps());

        rules.ExecuteAll();
        // The texts are compared as a whole, so extra lines or another order fail as well.
        EXPECT_EQ(capture.Texts(), c.mLines) << c.mpName;
        EXPECT_EQ(rule->IsActive(), c.mActiveAfter) << c.mpName;
        EXPECT_EQ(*mLogic->GetKeyValuePtr<int>(kCount, false), c.mActionsChange ? 5 : 0) << c.mpName;

        // An inactive rule neither holds nor acts.
        if (!c.mActiveAfter) {
            // Back to 0, so that an action which still ran would show up as 5.
            mLogic->SetKeyValue(kCount, 0);
            EXPECT_FALSE(rule->EvaluateConditions()) << c.mpName;
            // Execute and ExecuteElse check for inactivity themselves, so calling them directly
            // does not get past a rule that is switched off.
            rule->Execute();
            rule->ExecuteElse();
            EXPECT_EQ(*mLogic->GetKeyValuePtr<int>(kCount, false), 0) << c.mpName;
        }
    }
    // The captures made in the loop are gone by now, so the console is pointed back at the
    // fixture's own.
    SetConsole(&mCapture.mConsole);
}

TEST_F(RulesTest, ARuleWithoutConditionsActs)
{
    Rules rules;
    Rule* rule = rules.AddRule("always");
    EXPECT_TRUE(rule->mConditions.IsEmpty());
    // The opposite of the current value, so the run counts as a change and is logged.
    rule->mActions.GetItem("", true)->SetKeyValue(kDoor, false);
    mLogic->SetKeyValue(kDoor, true);
    EXPECT_TRUE(rule->EvaluateConditions());
    rules.ExecuteAll();
    EXPECT_EQ(*mLogic->GetKeyValuePtr<bool>(kDoor, false), false);
    EXPECT_EQ(LastLine(), "Executed Rule: \"always\"");

    // Without a runtime set a rule cannot be switched off.
    rule->SetInactive();
    // The inactive state is kept in the runtime set. This rule has none, so SetInactive has
    // nowhere to store it and the rule goes on running.
    EXPECT_TRUE(rule->IsActive());
    EXPECT_FALSE(rule->IsEmpty());
    // IsEmpty looks at the groups, so clearing them is enough for a rule that still has its name
    // and flags.
    rule->ClearGroups();
    EXPECT_TRUE(rule->IsEmpty());
}

TEST_F(RulesTest, CollectionMessagesAndNames)
{
    Rules rules;
    // The flag is the inverse of the argument to SetActive, and a new collection starts with it
    // set.
    EXPECT_TRUE(rules.mFlags.IsSet(Rules::eNotActivated));
    rules.SetActive(true);
    EXPECT_FALSE(rules.mFlags.IsSet(Rules::eNotActivated));
    rules.SetActive(false);
    EXPECT_TRUE(rules.mFlags.IsSet(Rules::eNotActivated));

    Rule* first = rules.AddRule("door");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mName, "door");
    EXPECT_EQ(first->mFlags.mFlags, 3u);
    // A name already in use gives back the existing rule along with a message, so the caller gets
    // a usable pointer but not a fresh rule.
    EXPECT_EQ(rules.AddRule("door"), first);
    EXPECT_EQ(LastLine(), "Rules::AddRule: A rule name \"door\" already exists.");
    EXPECT_EQ(rules.mRuleMap.size(), 1u);

    // Removing an unknown name only logs a message.
    rules.RemoveRule("window");
    EXPECT_EQ(LastLine(), "Rules::RemoveRule: Rule named \"window\" does not exist.");

    rules.AddRule("lamp");
    // The rule object itself moves to the new key, so pointers to it remain valid. The map key and
    // the rule's own mName change together.
    rules.RenameRule("door", "gate");
    EXPECT_EQ(rules.GetRule("door"), nullptr);
    EXPECT_EQ(rules.GetRule("gate"), first);
    EXPECT_EQ(first->mName, "gate");
    // An unknown source name changes nothing, and "other" is not among the names listed below.
    rules.RenameRule("missing", "other");
    // A rename onto a name in use would lose that rule: refused.
    rules.RenameRule("gate", "lamp");
    // Both rules are still where they were after the refused rename.
    EXPECT_EQ(rules.GetRule("gate"), first);
    EXPECT_NE(rules.GetRule("lamp"), first);

    Set<String> names;
    rules.GetRuleNames(names);
    // The set is ordered, so the names come out sorted.
    EXPECT_EQ(std::vector<String>(names.begin(), names.end()), (std::vector<String>{"gate", "lamp"}));
    rules.RemoveRule("gate");
    EXPECT_EQ(rules.GetRule("gate"), nullptr);
    EXPECT_EQ(rules.mRuleMap.size(), 1u);
}

// SetLogicProps has to reach the rules already in the collection as well as those added
// afterwards.
TEST_F(RulesTest, TheLogicSetReachesEveryRule)
{
    Handle<PropertySet> other = GetOrCreateRuntimePropertySet("other_logic.prop");
    other.GetPtr()->SetKeyValue(kDoor, false);
    mLogic->SetKeyValue(kDoor, true);
    Rules rules;
    Rule* rule = rules.AddRule("r");
    rule->mConditions.GetItem("", true)->SetKeyValue(kDoor, true);
    rule->mElse.GetItem("", true)->SetKeyValue(kCount, 1);
    // A new collection already holds the game logic set, so this hands the rule the set with Door
    // Open true.
    rule->SetPropertySet(rules.mhLogicProps);
    EXPECT_TRUE(rule->EvaluateConditions());

    // The other set has Door Open false, so the same condition now fails without the rule itself
    // being touched.
    rules.SetLogicProps(other);
    EXPECT_EQ(rule->mhLogicProps, other);
    EXPECT_FALSE(rule->EvaluateConditions());
    // AddRule passes on the collection's current set, not the global one.
    EXPECT_EQ(rules.AddRule("new")->mhLogicProps, other);
    // The else group is not handed the logic set.
    EXPECT_TRUE(rule->mElse.FindItem(GameLogicItemName)->mParentList.empty());
}

// Copies are made in two ways, by the description's copy constructor and by assignment, and the
// source is destroyed before either is examined.
TEST_F(RulesTest, CopiesOwnTheirRulesAndKeepEveryMember)
{
    Handle<PropertySet> runtime = GetOrCreateRuntimePropertySet("copy runtime");
    // Made on the heap so that it can be destroyed ahead of its copies.
    auto* rules = new Rules;
    Rule* rule = rules->AddRule("r");
    rule->mAgentCategory = "guards";
    rule->mFlags.Set(Rule::eDeactivateAfterActions);
    rule->mhRuntimeProps = runtime;
    rule->mConditions.GetItem("", true)->SetKeyValue(kDoor, true);
    rule->mConditions.GetItem("", false)->mKeyNegateList[kDoor] = true;
    rule->mActions.GetItem("Agent1", true)->SetKeyValue(kCount, 2);
    rule->mElse.GetItem("Agent2", true)->SetKeyValue(kCount, 3);
    rule->mElse.mName = "otherwise";
    rule->SetPropertySet(GetGameLogicProps());

    // Through the description, as scripts and containers copy it.
    MetaClassDescription* desc = GetMetaClassDescription<Rules>();
    // Raw memory of the described size. CopyConstruct builds the object in it, so it holds no
    // valid Rules before that call.
    void* storage = EngineHeap::Alloc(desc->mClassSize);
    desc->CopyConstruct(storage, rules);
    auto* copy = static_cast<Rules*>(storage);
    Rules assigned;
    // Present only in the target of the assignment. The size of 1 checked below shows that
    // assignment replaces the rules instead of merging them.
    assigned.AddRule("stale");
    assigned = *rules;
    // A copy that merely shared its rules would now point to destroyed ones.
    delete rules;

    for (Rules* r : {copy, &assigned}) {
        ASSERT_EQ(r->mRuleMap.size(), 1u);
        Rule* c = r->GetRule("r");
        ASSERT_NE(c, nullptr);
        // Compares addresses only. The old rule is gone and must not be read through this pointer.
        EXPECT_NE(c, rule);
        EXPECT_EQ(c->mName, "r");
        EXPECT_EQ(c->mAgentCategory, "guards");
        EXPECT_EQ(c->mFlags.mFlags, 0x23u);
        // The handle is copied, not the set, so a copy shares its active state with the source.
        EXPECT_EQ(c->mhRuntimeProps, runtime);
        EXPECT_EQ(c->mhLogicProps, GetGameLogicProps());
        EXPECT_EQ(c->mElse.mName, "otherwise");
        ASSERT_NE(c->mElse.FindItem("Agent2"), nullptr);
        EXPECT_EQ(*c->mElse.FindItem("Agent2")->GetKeyValuePtr<int>(kCount, false), 3);
        LogicGroup::LogicItem* condition = c->mConditions.FindItem(GameLogicItemName);
        ASSERT_NE(condition, nullptr);
        EXPECT_TRUE(condition->IsNegated(kDoor));
        // GetItem set this flag on the source's item, and copying does not carry it over.
        EXPECT_FALSE(condition->mPropertyFlags.IsSet(LogicGroup::LogicItem::eNewItem));
        // The logic set comes across as a parent exactly once.
        ASSERT_EQ(condition->mParentList.size(), 1u);
        EXPECT_EQ(condition->mParentList.front(), GetGameLogicProps());
    }
    // Undoes the two steps separately: the destructor runs first, and then the raw memory is given
    // back.
    desc->Destroy(copy);
    EngineHeap::Free(storage);
}

TEST_F(RulesTest, GroupCopiesAreDeepAndItemAssignmentKeepsKeys)
{
    // The first argument is the operator and the second the type. Neither is the default, so that
    // a member left out of the copy would show.
    LogicGroup source(2, LogicGroup::eTypeAction);
    source.mName = "src";
    source.mGroupOperator = 3;
    source.GetItem("Agent1", true)->SetKeyValue(kCount, 1);
    LogicGroup* sub = source.mLogicGroups.AddDefaultElement();
    sub->GetItem("Agent2", true)->SetKeyValue(kCount, 2);

    LogicGroup target;
    // The target gets content of its own, an item under another name and two sub-groups, all of
    // which the assignment has to replace.
    target.GetItem("Agent2", true);
    target.mLogicGroups.AddDefaultElement();
    target.mLogicGroups.AddDefaultElement();
    target = source;
    EXPECT_EQ(target.mOperator, 2);
    EXPECT_EQ(target.mGroupOperator, 3);
    EXPECT_EQ(target.mType, LogicGroup::eTypeAction);
    EXPECT_EQ(target.mName, "src");
    EXPECT_EQ(target.mItems.size(), 1u);
    ASSERT_EQ(target.mLogicGroups.mSize, 1);
    // Changed after the copy. The target keeps 2 because its sub-groups are objects of their own.
    source.mLogicGroups[0].FindItem("Agent2")->SetKeyValue(kCount, 9);
    EXPECT_EQ(*target.mLogicGroups[0].FindItem("Agent2")->GetKeyValuePtr<int>(kCount, false), 2);

    // An item assignment keeps keys the target held before and leaves its flags.
    LogicGroup::LogicItem a("A"), b("B");
    // The two items hold different keys, so the result shows which of them survive the assignment.
    a.SetKeyValue(kDoor, true);
    b.SetKeyValue(kCount, 4);
    b.mKeyNegateList[kCount] = true;
    // A value unlike the flags of "A", so that copying it by mistake would be noticed.
    b.mPropertyFlags.mFlags = 0x100;
    // Assignment to an item merges: the name, the keys and the negations of "B" come in, while
    // Door Open stays. This differs from groups, where assignment replaces the content.
    a = b;
    EXPECT_EQ(a.mName, "B");
    EXPECT_TRUE(a.ExistKey(kDoor, false));
    EXPECT_EQ(*a.GetKeyValuePtr<int>(kCount, false), 4);
    EXPECT_TRUE(a.IsNegated(kCount));
    // The flag the item got when it was constructed with a name is still there, and 0x100 did not
    // come across.
    EXPECT_EQ(a.mPropertyFlags.mFlags, (uint32_t)LogicGroup::LogicItem::eNewItem);
    LogicGroup::LogicItem c(b);
    // A copy-constructed item starts without flags, neither the source's 0x100 nor eNewItem.
    EXPECT_EQ(c.mPropertyFlags.mFlags, 0u);

    LogicGroup inserted;
    inserted.InsertItem("X", b);
    // The name is already taken by the first insertion. Door Open is held only by "A", so finding
    // it below shows that the second insertion had an effect.
    inserted.InsertItem("X", a);
    ASSERT_NE(inserted.FindItem("X"), nullptr);
    EXPECT_TRUE(inserted.FindItem("X")->ExistKey(kDoor, false));
}

TEST_F(RulesTest, ScriptReferenceOperationsCount)
{
    Rule rule;
    MetaClassDescription* desc = GetMetaClassDescription<Rule>();
    // The count is reached through the type description, and the operation needs no argument.
    EXPECT_EQ(Meta::PerformOperation(&rule, desc, nullptr, eMetaOpAddScriptRef, nullptr), eMetaOp_Succeed);
    Meta::PerformOperation(&rule, desc, nullptr, eMetaOpAddScriptRef, nullptr);
    Meta::PerformOperation(&rule, desc, nullptr, eMetaOpRemoveScriptRef, nullptr);
    // Two added and one removed leave 1, counted from 0 in a new rule.
    EXPECT_EQ(rule.mScriptRefCount, 1);
}

} // namespace
