// The agent script functions of an agent's life, through real scripts: how every agent function
// reads an agent, a truth value and a number; what each answers without an agent; creating with
// every arity, duplicating, finding, renaming, reordering, restoring and destroying agents, and
// their destroy callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "propset/PropertySet.h"
#include "resources/cache/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/SceneKeyNames.h"
#include "scene/SceneSubsystem.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "support/MathExpect.h"
#include "support/SceneBuilder.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

// Fixture that writes two class property sets and defines the Lua helpers Note and Answer, but
// opens no scene. A test first calls OpenHarborAndOverlay, or PutScene with its own open request,
// and then drives scripts through Command. It checks the result from three sides: what the script
// got back, the live agent, and the agent's record in the scene.
class AgentLifecycleTest : public test::ScriptObjectTest {
protected:
    AgentLifecycleTest()
    {
        Meta::InitializeAllTypes();
        test::EnsureNodePool();
        test::WriteSceneModuleFile(mFs);
        PropertySet guyClass;
        guyClass.SetKeyValue<float>(Symbol("Speed"), 2.0f);
        mFs.WriteFile("guy_class.prop", test::WritePropertySetFile(guyClass));
        PropertySet boatClass;
        mFs.WriteFile("boat_class.prop", test::WritePropertySetFile(boatClass));
        // The values a call answered: their count, then each as tostring gives it.
        Command("log = {} "
                "function Note(text) log[#log + 1] = text end "
                "function Answer(...) local n = select('#', ...) local t = {} "
                "  for i = 1, n do t[i] = tostring((select(i, ...))) end "
                "  return n .. ':' .. table.concat(t, ',') end");
    }
    ~AgentLifecycleTest() override
    {
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
        PropertySet::ProcessPendingChanges();
    }

    // Builds a scene file in memory and writes it; opening it is left to the caller. The class set
    // depends on the record's name: "Guy" gets guy_class.prop, "Boat" gets boat_class.prop, and
    // another name gets no class set. A test that needs a class, or needs one to be missing,
    // chooses its names accordingly.
    void PutScene(const char* name, std::initializer_list<const char*> records,
                  std::initializer_list<const char*> references = {}) const
    {
        test::SceneBuilder b(name);
        for (const char* record : records) {
            const std::string n(record);
            Scene::AgentInfo* info = n == "Guy"    ? b.AddRecord(record, {"guy_class.prop"})
                                     : n == "Boat" ? b.AddRecord(record, {"boat_class.prop"})
                                                   : b.AddRecord(record);
            // The key is written out for each record, so agents from these files start visible by
            // a stored value and not by a default.
            b.SetKey(info, "Scene: Start Visibility", true);
        }
        for (const char* reference : references)
            b.AddReference(reference);
        mFs.WriteFile(name, b.Write());
    }

    // Harbor (Guy, Boat, an agent named "42") below Overlay (Boat), both open.
    void OpenHarborAndOverlay()
    {
        PutScene("Harbor.scene", {"Guy", "Boat", "42"});
        // Lamp has no class set; the duplicating test relies on that to get a source with nothing
        // to copy.
        PutScene("Overlay.scene", {"Lamp"});
        Scene::RequestOpen(String("Harbor.scene"), String());
        Scene::RequestAdd(String("Overlay.scene"), String());
        // The two requests above only ask for the scenes; they are found as active after this step
        // has run. The same holds wherever a test requests a scene or an agent's destruction.
        Scene::ProcessPendingScenes();
        // A failed ASSERT returns from this helper alone, so the calling test would still go on
        // and could then use a null scene.
        ASSERT_NE(Harbor(), nullptr);
        ASSERT_NE(Overlay(), nullptr);
    }

    static Scene* Harbor() { return Scene::FindActiveScene(String("Harbor.scene")); }
    static Scene* Overlay() { return Scene::FindActiveScene(String("Overlay.scene")); }
    // Looks an agent up by its name in lower case, so a test may spell the name in either case.
    // The result is null when no agent has the name.
    static Agent* Find(const char* name) { return Agent::FindAgent(String(name).LowerCaseCopy()).Get(); }

    static std::string One(const std::string& expression) { return Command("return " + expression).at(0); }
    // Gives the count of returned values before the values, because a call that returns nothing
    // and one that returns nil look alike in many Lua expressions. "0:" is no value, "1:nil" is
    // one nil and "1:" is one empty string.
    static std::string Answer(const std::string& call) { return One("Answer(" + call + ")"); }
    // Joins the notes in the order they were made; an empty result means that no callback has
    // written one yet.
    static std::string Log() { return One("table.concat(log, '|')"); }
    // Starts the captured console lines afresh, so that a following check of Lines sees only what
    // came after this call.
    void ClearLines() { mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize); }

    // Gives the native object behind a Lua global, or null if the global holds no script object.
    // The pop leaves the Lua stack as it was found; the value stays reachable through the global,
    // so the object can still be read afterwards.
    static void* GlobalObject(const char* global)
    {
        lua_State* L = ScriptManager::GetState();
        lua_getglobal(L, global);
        ScriptObject* object = ScriptManager::GetScriptObject(L, -1);
        lua_pop(L, 1);
        return object ? object->mpObject : nullptr;
    }

    // Lists the names of the scene's records in list order. These are the records and not the live
    // agents, so the result shows both reordering and a record added or left behind.
    static Strings RecordNames(Scene* scene)
    {
        Strings names;
        for (Scene::AgentInfo* info = scene->mAgentList.GetHead(); info; info = LinkedList<Scene::AgentInfo>::Next(info))
            names.push_back(info->mAgentName.c_str());
        return names;
    }

    // Reads one key from an agent's record in the scene, as opposed to the runtime set of the live
    // agent. The record must exist, since the lookup is used without a check.
    template <class T>
    static T RecordKey(Scene* scene, const char* agent, Symbol key)
    {
        T value{};
        scene->FindAgentInfo(String(agent))->mAgentSceneProps.GetKeyValue<T>(key, value, true);
        return value;
    }
};

// ---- Restoring ----

TEST_F(AgentLifecycleTest, RestoreReadsItsModeAsANumber)
{
    OpenHarborAndOverlay();
    // A number argument: "3" reads 3, anything that is no number reads 0; then truncated. The
    // mode of AgentRestore: 1 or less restores the placement, 2 or more the visibility, none
    // both.
    Agent* guy = Find("guy");
    PropertySet* runtime = PropertySet::FromHandle(guy->mhProps);
    // The restore takes its values from the agent's runtime set. Both are chosen to differ from
    // the state each round below begins with, so a part that was restored can be told from one
    // that was left alone.
    runtime->SetKeyValue<Vector3>(SceneKeyNames::kStartPosition, Vector3(4.0f, 5.0f, 6.0f));
    runtime->SetKeyValue<bool>(SceneKeyNames::kStartVisibility, false);
    struct Mode {
        const char* argument;  // after the agent, if any
        bool placement;
        bool visibility;
    };
    // Worked cases: 1.9 is cut to 1 and restores the placement, 2.9 is cut to 2 and restores the
    // visibility. The text '3' counts as 3, while a table, 'x' and an explicit nil count as 0,
    // which is not the same as giving no mode. Values far outside the integer range go by their
    // sign, and 0/0, which is not a number, falls on the placement side.
    const Mode modes[] = {
        {"", true, true},        {", 1", true, false},    {", 0", true, false},   {", -1", true, false},
        {", 1.9", true, false},  {", 2", false, true},    {", 2.9", false, true}, {", 3", false, true},
        {", '3'", false, true},  {", {}", true, false},   {", 'x'", true, false}, {", nil", true, false},
        {", 1e30", false, true}, {", -1e30", true, false}, {", 0/0", true, false},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.argument);
        // Each round starts from the same place, shown and away from the stored position, or a
        // result of the round before could pass for this one's.
        guy->GetNode()->SetLocalPosition(Vector3(1.0f, 1.0f, 1.0f));
        guy->SetHidden(false);
        Command(std::string("AgentRestore('Guy'") + mode.argument + ")");
        EXPECT_EQ(guy->GetNode()->GetLocalPosition() == Vector3(4.0f, 5.0f, 6.0f), mode.placement);
        // The stored start visibility is false, so the agent ends up hidden exactly when the
        // visibility was restored.
        EXPECT_EQ(guy->mbHidden, mode.visibility);
    }
}

// The attach keys a capture wrote put an agent back onto its parent's node, a bone included, and
// a rename of the parent carries over to them; a restore of the visibility alone, keys that name
// no agent and a record that says "not attached" leave the node where it hangs.
TEST_F(AgentLifecycleTest, RestorePutsAnAgentBackOntoItsParentByTheAttachKeys)
{
    OpenHarborAndOverlay();
    Agent* guy = Find("guy");
    Agent* boat = Find("boat");
    Agent* answer = Find("42");
    // A second node owned by Guy, hung below his own node, stands in for a bone that a script can
    // name.
    Ptr<Node> hand = test::MakeNode(Symbol("Hand"), guy);
    hand->AttachTo(guy->GetNode(), false);
    // The order matters: the capture runs while Boat hangs on Guy with its local place kept, so
    // the record gets the parent and the local place (1, 0, 0). Only then is Boat detached and
    // moved to (7, 7, 7), which gives the restores below something to undo.
    Command("AgentSetPos('Guy', {x = 10, y = 0, z = 0}) AgentSetPos('Boat', {x = 1, y = 0, z = 0}) "
            "AgentAttach('Boat', 'Guy', false) SceneCaptureAgentInfo('Harbor', 'Boat', 1) "
            "AgentDetach('Boat') AgentSetPos('Boat', {x = 7, y = 7, z = 7})");
    ASSERT_EQ(boat->GetNode()->GetParent(), nullptr);

    // Mode 2 concerns the visibility alone, so neither the parent nor the position may change.
    Command("AgentRestore('Boat', 2)");
    EXPECT_EQ(boat->GetNode()->GetParent(), nullptr);
    EXPECT_EQ(boat->GetNode()->GetLocalPosition(), Vector3(7.0f, 7.0f, 7.0f));
    // With no mode the placement is restored too. The stored place is local to the parent: 1 on X
    // below Guy at 10 gives 11 in the world.
    Command("AgentRestore('Boat')");
    EXPECT_EQ(boat->GetNode()->GetParent(), guy->GetNode());
    EXPECT_EQ(boat->GetNode()->GetLocalPosition(), Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(boat->GetNode()->GetWorldPosition(), Vector3(11.0f, 0.0f, 0.0f));

    // The parent renamed while the child hangs on it: the child's record follows the name.
    Command("AgentSetName('Guy', 'Hero') AgentDetach('Boat') AgentRestore('Boat', 1)");
    // Mode 1 looks the parent up by the name in the keys. Had the keys still said "Guy" after the
    // rename to "Hero", no agent would have been found and Boat would have stayed a root.
    EXPECT_EQ(boat->GetNode()->GetParent(), guy->GetNode());

    // Onto a named node of the parent.
    Command("AgentAttachToNode('42', 'Hero', 'Hand') SceneCaptureAgentInfo('Harbor', '42', 1) "
            "AgentDetach('42') AgentRestore('42', 0)");
    // The parent is the hand and not Hero's own node, so the node's name in the keys was used as
    // well as the agent's.
    EXPECT_EQ(answer->GetNode()->GetParent(), hand.Get());

    // Keys that name no agent: the placement is restored, the node stays a root.
    PropertySet* runtime = PropertySet::FromHandle(boat->mhProps);
    // Spoils only the name of the parent; the stored position stays valid, and the restore must
    // still apply it.
    runtime->SetKeyValue<String>(SceneKeyNames::kAttachAgent, String("Nobody"));
    Command("AgentDetach('Boat') AgentSetPos('Boat', {x = 7, y = 7, z = 7}) AgentRestore('Boat')");
    EXPECT_EQ(boat->GetNode()->GetParent(), nullptr);
    EXPECT_EQ(boat->GetNode()->GetLocalPosition(), Vector3(1.0f, 0.0f, 0.0f));
    // "Not attached" detaches nothing.
    runtime->SetKeyValue<bool>(SceneKeyNames::kAttached, false);
    // Boat is hung on another agent by script while its keys say it is not attached. The restore
    // must take that as nothing to do, not as an order to detach.
    Command("AgentAttach('Boat', '42') AgentRestore('Boat')");
    EXPECT_EQ(boat->GetNode()->GetParent(), answer->GetNode());
    EXPECT_EQ(Lines("ScriptError"), Strings{});

    // Takes the agents out of the tree before the hand is removed from Guy's node and the test
    // lets go of it.
    Command("AgentDetach('Boat') AgentDetach('42')");
    hand->Detach(false);
}

// Pins what each function returns when its agent, or the class set for a new one, can't be found.
// Scripts can tell no value, nil, false and an empty string apart, so changing one into another
// changes what they see.
TEST_F(AgentLifecycleTest, WithoutAnAgentEachFunctionGivesItsOwnAnswer)
{
    OpenHarborAndOverlay();
    // Kept for comparison after the loop: the failed calls may not add, remove, rename or move a
    // record.
    const Strings before = RecordNames(Harbor());
    struct Row {
        const char* call;
        const char* answer;
    };
    const Row rows[] = {
        {"AgentExists('Nobody')", "1:false"},
        {"AgentFind('Nobody')", "1:nil"},
        {"AgentCreate('Nobody', 'missing.prop')", "1:nil"},
        {"AgentDuplicate('Copy', 'Nobody')", "1:nil"},
        {"AgentDestroy('Nobody')", "0:"},
        {"AgentGetName('Nobody')", "1:"},
        {"AgentSetName('Nobody', 'Somebody')", "0:"},
        {"AgentInsert('Nobody', 'Guy')", "0:"},
        {"AgentInsert('Guy', 'Nobody')", "0:"},
        {"AgentRestore('Nobody', 1)", "0:"},
        {"AgentIsReferenced('Nobody')", "1:nil"},
        {"AgentIsValid('Nobody')", "1:nil"},
        {"AgentAddOnDestroyCallback('Nobody', print)", "0:"},
        {"AgentPreLoad('Nobody')", "0:"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(Answer(row.call), row.answer);
    }
    EXPECT_EQ(RecordNames(Harbor()), before);
    EXPECT_EQ(Find("somebody"), nullptr);
    EXPECT_EQ(Find("copy"), nullptr);
}

// ---- Finding ----

TEST_F(AgentLifecycleTest, ExistsAndFindTakeATextAndMatchAnyCase)
{
    OpenHarborAndOverlay();
    struct Row {
        const char* call;
        const char* answer;
        const char* line;  // on "ScriptError", or null
    };
    // AgentExists wants a name, so it refuses even the table of a live agent, while a number is
    // taken as its text. AgentFind writes a line only for a name that finds nothing; an argument
    // that is no name gives nil silently. 'bOAT' answers "Boat", the agent's own spelling and not
    // the caller's.
    const Row rows[] = {
        {"AgentExists('GUY')", "1:true", nullptr},
        {"AgentExists(42)", "1:true", nullptr},
        {"AgentExists('Nobody')", "1:false", nullptr},
        {"AgentExists({})", "1:false", "AgentExists: No agent name specified!"},
        {"AgentExists()", "1:false", "AgentExists: No agent name specified!"},
        {"AgentExists(AgentFind('Guy'))", "1:false", "AgentExists: No agent name specified!"},
        {"AgentGetName(AgentFind('bOAT'))", "1:Boat", nullptr},
        {"AgentGetName(AgentFind(42))", "1:42", nullptr},
        {"AgentFind('Nobody')", "1:nil", "Unable to find an agent named \"Nobody\""},
        {"AgentFind({})", "1:nil", nullptr},
        {"AgentFind()", "1:nil", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        ClearLines();
        EXPECT_EQ(Answer(row.call), row.answer);
        EXPECT_EQ(Lines("ScriptError"), row.line ? Strings{row.line} : Strings{});
    }
    // The same agent always comes back as the same table.
    EXPECT_EQ(One("AgentFind('Guy') == AgentFind('guy')"), "true");
}

// ---- Creating ----

TEST_F(AgentLifecycleTest, CreateReadsItsOptionsOnlyForThreeToSevenArguments)
{
    OpenHarborAndOverlay();
    Quaternion turned;
    // The degrees are multiplied as doubles and only then cut to float. The rotation is compared
    // component by component with ==, so an expected value worked out in another precision could
    // differ in its last bit and fail.
    turned.SetEuler(static_cast<float>(10.0 * 0.01745329238474369), static_cast<float>(90.0 * 0.01745329238474369),
                    static_cast<float>(-30.0 * 0.01745329238474369));
    const Quaternion identity(0.0f, 0.0f, 0.0f, 1.0f);
    const Vector3 origin(0.0f, 0.0f, 0.0f);
    const Vector3 placed(1.0f, 2.0f, 3.0f);
    struct Row {
        const char* args;  // after the name and the set
        Vector3 position;
        Quaternion rotation;
        const char* scene;
        bool hidden;
        bool transient;
    };
    // The name and the set are the first two arguments, so the empty row passes two and the row
    // with both vectors, 'Overlay', true and false passes seven. A nil in between holds an
    // option's place and leaves it at its default. By default an agent is created at the origin,
    // unturned, in Harbor, shown and transient.
    const Row rows[] = {
        {"", origin, identity, "Harbor.scene", false, true},
        {", {x = 1, y = 2, z = 3}", placed, identity, "Harbor.scene", false, true},
        {", {x = 1, y = 2, z = 3}, {x = 10, y = 90, z = -30}", placed, turned, "Harbor.scene", false, true},
        // Text positions and rotations keep their defaults.
        {", '1 2 3', '10 90 -30'", origin, identity, "Harbor.scene", false, true},
        {", nil, nil, 'Overlay'", origin, identity, "Overlay.scene", false, true},
        {", nil, nil, AgentFind('Lamp')", origin, identity, "Overlay.scene", false, true},
        {", nil, nil, nil, true", origin, identity, "Harbor.scene", true, true},
        {", nil, nil, nil, false, false", origin, identity, "Harbor.scene", false, false},
        {", {x = 1, y = 2, z = 3}, {x = 10, y = 90, z = -30}, 'Overlay', true, false",
         placed, turned, "Overlay.scene", true, false},
        // Eight arguments: none of the options is read.
        {", {x = 1, y = 2, z = 3}, {x = 10, y = 90, z = -30}, 'Overlay', true, false, 'more'",
         origin, identity, "Harbor.scene", false, true},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        // A fresh name for each row: a name already in use would give back the existing agent
        // instead of creating one from the options.
        const std::string name = "New" + std::to_string(index++);
        Command("made = AgentCreate('" + name + "', 'guy_class.prop'" + row.args + ")");
        Agent* agent = Find(name.c_str());
        ASSERT_NE(agent, nullptr);
        // The script must get the very agent that the name now finds, not merely some agent.
        EXPECT_EQ(GlobalObject("made"), agent);
        EXPECT_EQ(agent->mpScene.Get(), Scene::FindActiveScene(String(row.scene)));
        EXPECT_EQ(agent->GetNode()->GetLocalPosition(), row.position);
        const Quaternion& q = agent->GetNode()->GetLocalQuaternion();
        EXPECT_TRUE(q.x == row.rotation.x && q.y == row.rotation.y && q.z == row.rotation.z && q.w == row.rotation.w);
        EXPECT_EQ(agent->mbHidden, row.hidden);
        EXPECT_EQ(RecordKey<bool>(agent->mpScene, name.c_str(), SceneKeyNames::kTransient), row.transient);
        // The record stores the opposite of the hidden argument, so that a later restore of the
        // visibility agrees with how the agent was created.
        EXPECT_EQ(RecordKey<bool>(agent->mpScene, name.c_str(), SceneKeyNames::kStartVisibility), !row.hidden);
    }
    EXPECT_EQ(Lines("ScriptError"), Strings{});
}

// Creating under a name in use gives back the live agent and leaves it as it is, yet the scene's
// record may be rewritten. Whether it is depends on the transient argument, which is true when not
// given.
TEST_F(AgentLifecycleTest, CreateWithATakenNameAnswersTheLiveAgentAndRewritesOnlyATransientRecord)
{
    OpenHarborAndOverlay();
    Agent* guy = Find("guy");
    // A place that differs from the one in the call below, so a live agent wrongly moved to X = 5
    // would be noticed.
    guy->GetNode()->SetLocalPosition(Vector3(7.0f, 0.0f, 0.0f));
    Command("guyTable = AgentFind('Guy')");

    ClearLines();
    EXPECT_EQ(One("AgentCreate('Guy', 'boat_class.prop', {x = 5, y = 0, z = 0}, {x = 0, y = 90, z = 0}) == guyTable"),
              "true");
    // The notice is an ordinary console line: it shows among all lines, and the next check finds
    // none on "ScriptError".
    EXPECT_EQ(Lines(nullptr), Strings{"An agent named \"Guy\" already exists!"});
    EXPECT_EQ(Lines("ScriptError"), Strings{});
    // The record now starts where the call said; the live agent has not moved.
    EXPECT_EQ(RecordKey<Vector3>(Harbor(), "Guy", SceneKeyNames::kStartPosition), Vector3(5.0f, 0.0f, 0.0f));
    EXPECT_TRUE(RecordKey<bool>(Harbor(), "Guy", SceneKeyNames::kTransient));
    EXPECT_TRUE(Harbor()->FindAgentInfo(String("Guy"))->mAgentSceneProps.IsMyParent(
        Handle<PropertySet>(String("boat_class.prop")), false));
    EXPECT_EQ(guy->GetNode()->GetLocalPosition(), Vector3(7.0f, 0.0f, 0.0f));
    EXPECT_EQ(Find("guy"), guy);

    // Not transient: the record stays as it was.
    EXPECT_EQ(One("AgentCreate('GUY', 'guy_class.prop', {x = 9, y = 0, z = 0}, nil, nil, false, false) == guyTable"),
              "true");
    // X is still the 5 from the first call and not 9, because the seventh argument, transient, was
    // false here.
    EXPECT_EQ(RecordKey<Vector3>(Harbor(), "Guy", SceneKeyNames::kStartPosition), Vector3(5.0f, 0.0f, 0.0f));
}

TEST_F(AgentLifecycleTest, CreateFailsWithALineAndNil)
{
    OpenHarborAndOverlay();
    ClearLines();
    EXPECT_EQ(Answer("AgentCreate('Ghost', 'missing.prop')"), "1:nil");
    // Without a set argument the call fails just as it does with a set that can't be found.
    EXPECT_EQ(Answer("AgentCreate('Ghost')"), "1:nil");
    // No scene is open.
    Command("SceneRemoveAll()");
    EXPECT_EQ(Answer("AgentCreate(7, 'guy_class.prop')"), "1:nil");
    // One line for each of the three failed calls. The last names the agent "7", so a number given
    // as a name is reported by its text.
    EXPECT_EQ(Lines("ScriptError").size(), 3u);
    EXPECT_EQ(Lines("ScriptError").back(), "Unable to create agent \"7\"");
    EXPECT_EQ(Lines("ScriptError").front(), "Unable to create agent \"Ghost\"");
    EXPECT_EQ(Find("ghost"), nullptr);
    EXPECT_EQ(Find("7"), nullptr);
}

// Creates agents until creation fails, then checks that a failure costs nothing but a nil and one
// line, and that destroying some agents lets creation work again.
TEST_F(AgentLifecycleTest, CreatingPastThePoolFailsOncePerCallAndDestroyingMakesRoom)
{
    OpenHarborAndOverlay();
    ClearLines();
    // More agents than the object ids and nodes can hold.
    Command("failed = 0 made = {} "
            "for i = 1, 5200 do "
            "  local a = AgentCreate('Crowd' .. i, 'boat_class.prop') "
            "  if a then made[#made + 1] = a else failed = failed + 1 end "
            "  if failed == 3 then break end "
            "end");
    // The loop goes on after the first failure and stops at the third. Fewer than three would mean
    // that all 5200 attempts ended before the limit was met often enough.
    const int failed = std::stoi(One("failed"));
    EXPECT_EQ(failed, 3);
    int unable = 0;
    for (const std::string& line : Lines("ScriptError"))
        unable += line.rfind("Unable to create agent \"Crowd", 0) == 0 ? 1 : 0;
    EXPECT_EQ(unable, failed);
    EXPECT_EQ(One("AgentCreate('Late', 'boat_class.prop')"), "nil");

    // The engine runs on: destroyed agents make room again.
    Command("for i = 1, 10 do AgentDestroy(made[i]) end made = nil");
    // The destroy calls only ask; the agents give up their room in this step, so creating "Late"
    // is tried after it.
    Scene::ProcessPendingScenes();
    EXPECT_EQ(One("AgentGetName(AgentCreate('Late', 'boat_class.prop'))"), "Late");
    EXPECT_NE(Find("late"), nullptr);
}

// ---- Destroying ----

TEST_F(AgentLifecycleTest, DestroyIsCarriedOutByTheNextSceneStepOnceWithItsCallbacksInOrder)
{
    OpenHarborAndOverlay();
    // The second callback reads the global guy when it runs and not when it is added, so it may be
    // assigned after it. The comparison shows that the callback gets the same table a script
    // already holds.
    Command("AgentAddOnDestroyCallback('Guy', function(a) Note('first ' .. AgentGetName(a)) end) "
            "AgentAddOnDestroyCallback(AgentFind('Guy'), function(a) Note('second ' .. tostring(a == guy)) end) "
            "guy = AgentFind('Guy')");
    EXPECT_EQ(Find("guy")->mDestroyCallbacks.GetCount(), 2);
    // Twice in one frame, once by name and once by table.
    Command("AgentDestroy('Guy') AgentDestroy(guy)");
    // Until the next scene step the agent can still be found and named, and no callback has run.
    EXPECT_EQ(Answer("AgentGetName(AgentFind('Guy'))"), "1:Guy");
    EXPECT_EQ(Log(), "");
    Scene::ProcessPendingScenes();
    // Two requests, yet each callback ran once, in the order they were added. The first could
    // still read the name "Guy", so the callbacks run before the agent loses its name.
    EXPECT_EQ(Log(), "first Guy|second true");
    EXPECT_EQ(Find("guy"), nullptr);
    // The record goes together with the agent.
    EXPECT_EQ(Harbor()->FindAgentInfo(String("Guy")), nullptr);
    EXPECT_EQ(Answer("AgentIsValid(guy)"), "1:nil");
    // The table of a destroyed agent is an agent no longer.
    EXPECT_EQ(Answer("AgentDestroy(guy)"), "0:");
    Scene::ProcessPendingScenes();
    EXPECT_EQ(Log(), "first Guy|second true");

    // Callbacks called directly rather than as threads get the agent's table all the same.
    ScriptManager::SetRunCallbacksAsThreads(false);
    Command("AgentAddOnDestroyCallback('Boat', function(a) Note('boat ' .. AgentGetName(a)) end) "
            "AgentDestroy('Boat')");
    Scene::ProcessPendingScenes();
    // The setting belongs to the script manager and not to this test, so it is switched back
    // before anything else depends on it.
    ScriptManager::SetRunCallbacksAsThreads(true);
    EXPECT_EQ(Log(), "first Guy|second true|boat Boat");
}

TEST_F(AgentLifecycleTest, ADestroyCallbackAddedFromAScriptThreadRuns)
{
    OpenHarborAndOverlay();
    Command("ThreadStart(function() AgentAddOnDestroyCallback('Boat', function(a) Note('boat gone') end) end)");
    // Gives the started thread a frame to run in. Its function never yields, so it has ended by
    // the time the callback is called; the callback must work without the thread that added it.
    Frame(0.1f);
    ASSERT_EQ(Find("boat")->mDestroyCallbacks.GetCount(), 1);
    Command("AgentDestroy('Boat')");
    Scene::ProcessPendingScenes();
    EXPECT_EQ(Log(), "boat gone");
}

// ---- Duplicating ----

TEST_F(AgentLifecycleTest, ADuplicateIsAFreeAgentOfTheSameClassAtTheSourcesWorldPlace)
{
    OpenHarborAndOverlay();
    Agent* guy = Find("guy");
    Agent* boat = Find("boat");
    guy->GetNode()->SetLocalPosition(Vector3(10.0f, 0.0f, 0.0f));
    Quaternion quarter;
    quarter.SetEuler(0.0f, 1.5707964f, 0.0f);
    // The quarter turn about Y makes Boat's local and world places differ: its local (0, 0, 1)
    // points along the world's +X and lands at about (11, 0, 0). A copy that took the local values
    // would be in the wrong place.
    guy->GetNode()->SetLocalQuaternion(quarter);
    boat->GetNode()->SetLocalPosition(Vector3(0.0f, 0.0f, 1.0f));
    ASSERT_TRUE(boat->GetNode()->AttachTo(guy->GetNode(), false));
    // The source is hidden so that the check below can show that the copy does not take this over.
    boat->SetHidden(true);

    Command("copy = AgentDuplicate('BoatCopy', 'boat')");
    Agent* copy = Find("boatcopy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(GlobalObject("copy"), copy);
    EXPECT_EQ(copy->mpScene, boat->mpScene);
    EXPECT_EQ(copy->GetNode()->GetParent(), nullptr);
    EXPECT_FALSE(copy->mbHidden);
    const Vector3 world = boat->GetNode()->GetWorldPosition();
    // The copy has no parent, so its local place is its world place, and it must equal the
    // source's world place exactly.
    EXPECT_EQ(copy->GetNode()->GetWorldPosition(), world);
    const Quaternion a = copy->GetNode()->GetWorldQuaternion();
    const Quaternion b = boat->GetNode()->GetWorldQuaternion();
    EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w);
    EXPECT_TRUE(RecordKey<bool>(Harbor(), "BoatCopy", SceneKeyNames::kTransient));
    EXPECT_TRUE(Harbor()->FindAgentInfo(String("BoatCopy"))->mAgentSceneProps.IsMyParent(
        Handle<PropertySet>(String("boat_class.prop")), false));

    // A source without a class set has nothing to copy.
    ClearLines();
    EXPECT_EQ(Answer("AgentDuplicate('LampCopy', 'Lamp')"), "1:nil");
    EXPECT_EQ(Answer("AgentDuplicate(nil, 'Nobody')"), "1:nil");
    // The nil name shows up as an empty name in the line, and both failures read like a failed
    // creation.
    EXPECT_EQ(Lines("ScriptError"), (Strings{"Unable to create agent \"LampCopy\"", "Unable to create agent \"\""}));
}

// ---- Names and order ----

TEST_F(AgentLifecycleTest, RenamingMovesTheNameAndKeepsALaterNamesakeFindable)
{
    OpenHarborAndOverlay();
    // A second "Guy" in the scene above, made later: the name finds that one.
    Command("second = AgentCreate('Guy', 'guy_class.prop', nil, nil, 'Overlay') "
            "first = SceneGetAgents('Harbor')[1]");
    // Guards the setup: the two agents must be different ones, or the checks of the rename would
    // say nothing.
    ASSERT_EQ(One("AgentIsValid(first) and first ~= second"), "true");
    EXPECT_EQ(One("AgentFind('guy') == second"), "true");

    Command("AgentSetName(first, 'Hero')");
    EXPECT_EQ(One("AgentFind('HERO') == first"), "true");
    // Both agents were called Guy. Renaming the first may drop only its own hold on the name, not
    // the entry that finds the second.
    EXPECT_EQ(One("AgentFind('guy') == second"), "true");
    EXPECT_EQ(One("AgentGetName(first)"), "Hero");
    EXPECT_NE(Harbor()->FindAgentInfo(String("hero")), nullptr);
    EXPECT_EQ(Harbor()->FindAgentInfo(String("guy")), nullptr);

    // Without an agent: the line has no line end.
    ClearLines();
    Command("AgentSetName(nil, 'Nobody')");
    const auto lines = mCapture.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, "AgentSetName() -- agent is invalid or nil.");
}

// ---- Agents hung on the bones of another ----

// Guy's bones, held as a skeleton holds them: "Arm" below Guy's node, "Hand" below the arm.
struct Bones {
    explicit Bones(Agent* owner)
        : mArm(test::MakeNode(Symbol("Arm"), owner)), mHand(test::MakeNode(Symbol("Hand"), owner))
    {
        mHand->SetLocalPosition(Vector3(0.0f, 1.0f, 0.0f));
        // Checked with EXPECT because ASSERT returns from the function it is in, which a
        // constructor does not allow.
        EXPECT_TRUE(mArm->AttachTo(owner->GetNode(), false));
        EXPECT_TRUE(mHand->AttachTo(mArm, false));
    }
    // The two pointers keep the nodes alive by themselves, so the bones can outlast their agent.
    Ptr<Node> mArm;
    Ptr<Node> mHand;
};

// A rename reaches the records of agents on any of the agent's bones, with the bone's name as
// the node: restoring one finds the bone on the renamed agent.
TEST_F(AgentLifecycleTest, RenamingCarriesTheNewNameToAgentsOnTheBones)
{
    OpenHarborAndOverlay();
    Bones bones(Find("guy"));
    // Lamp belongs to Overlay, so the rename has to reach a record in another scene than Guy's. It
    // also hangs on a different bone than Boat, which shows that the depth of the bone does not
    // matter.
    Command("AgentAttachToNode('Boat', 'Guy', 'Hand') AgentAttachToNode('Lamp', 'Guy', 'Arm') "
            "AgentSetName('Guy', 'Hero')");

    EXPECT_EQ(RecordKey<String>(Harbor(), "Boat", SceneKeyNames::kAttachAgent), String("Hero"));
    EXPECT_EQ(RecordKey<Symbol>(Harbor(), "Boat", SceneKeyNames::kAttachNode), Symbol("Hand"));
    EXPECT_EQ(RecordKey<String>(Overlay(), "Lamp", SceneKeyNames::kAttachAgent), String("Hero"));
    EXPECT_EQ(RecordKey<Symbol>(Overlay(), "Lamp", SceneKeyNames::kAttachNode), Symbol("Arm"));

    // A restore leaves the node alone unless the record says it is attached. No capture has run in
    // this test to write that, so it is set here by hand.
    Harbor()->FindAgentInfo(String("Boat"))->mAgentSceneProps.SetKeyValue<bool>(SceneKeyNames::kAttached, true);
    Command("AgentDetach('Boat') AgentRestore('Boat', 1)");
    EXPECT_EQ(Find("boat")->GetNode()->GetParent(), bones.mHand.Get());
}

// Destroying the agent leaves its bones (held elsewhere) with no owner: the agent on the hand
// stays where it was, and moving and querying it never reaches the destroyed agent.
TEST_F(AgentLifecycleTest, TheBonesOfADestroyedAgentNameNoOwner)
{
    OpenHarborAndOverlay();
    Find("guy")->GetNode()->SetLocalPosition(Vector3(5.0f, 0.0f, 0.0f));
    Bones bones(Find("guy"));
    Command("AgentAttachToNode('Boat', 'Guy', 'Hand') AgentDestroy('Guy')");
    // Read while Guy is still there, since the destruction is only requested so far; it is what
    // the place after the step is compared with.
    const Vector3 boatAt = Find("boat")->GetWorldPosition();
    Scene::ProcessPendingScenes();
    ASSERT_EQ(Find("guy"), nullptr);

    EXPECT_EQ(bones.mArm->GetAgent(), nullptr);
    EXPECT_EQ(bones.mHand->GetAgent(), nullptr);
    EXPECT_EQ(Find("boat")->GetNode()->GetParent(), bones.mHand.Get());
    test::ExpectNear(Find("boat")->GetWorldPosition(), boatAt, 1e-6f);
    EXPECT_EQ(Answer("AgentGetParent('Boat')"), "0:");
    // The search up from Boat passes through bones without an owner and has to end with a plain
    // false.
    EXPECT_EQ(Answer("AgentIsAncestor('Boat', 'Lamp')"), "1:false");
    Command("AgentSetWorldPos('Boat', {x = 1, y = 2, z = 3}) AgentAttach('Lamp', 'Boat')");
    test::ExpectNear(Find("boat")->GetWorldPosition(), Vector3(1.0f, 2.0f, 3.0f), 1e-6f);
    // The second agent is the ancestor asked about. Lamp hangs directly on Boat, a live agent, so
    // the answer is true even though the bones further up have no owner.
    EXPECT_EQ(Answer("AgentIsAncestor('Lamp', 'Boat')"), "1:true");
    EXPECT_EQ(Answer("AgentGetName(AgentGetParent('Lamp'))"), "1:Boat");
}

TEST_F(AgentLifecycleTest, InsertMovesARecordBeforeAnExactlyNamedOne)
{
    OpenHarborAndOverlay();
    const Strings start = RecordNames(Harbor());
    ASSERT_EQ(start, (Strings{"Guy", "Boat", "42"}));
    struct Row {
        const char* call;
        Strings order;
    };
    // Each row starts from the order the row before left. From Guy, Boat, 42 the first gives 42,
    // Guy, Boat; the next two change nothing; the last puts Boat before 42, giving Boat, 42, Guy.
    // It also passes a table and a number where the others pass names.
    const Row rows[] = {
        {"AgentInsert('42', 'guy')", {"42", "Guy", "Boat"}},
        {"AgentInsert('Guy', 'Guy')", {"42", "Guy", "Boat"}},
        // The other agent's scene holds no record of the first.
        {"AgentInsert('Boat', 'Lamp')", {"42", "Guy", "Boat"}},
        {"AgentInsert(AgentFind('boat'), 42)", {"Boat", "42", "Guy"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        Command(row.call);
        EXPECT_EQ(RecordNames(Harbor()), row.order);
        EXPECT_EQ(RecordNames(Overlay()), Strings{"Lamp"});
    }
}

// ---- Other answers ----

TEST_F(AgentLifecycleTest, ReferencedAgentsAndThePassThroughToActors)
{
    PutScene("Dock.scene", {"Crane"});
    PutScene("Harbor.scene", {"Guy"}, {"Dock.scene"});
    Scene::RequestOpen(String("Harbor.scene"), String());
    // Only Harbor is requested; Crane comes in through Harbor's reference to Dock, and that is
    // what makes it a referenced agent.
    Scene::ProcessPendingScenes();
    ASSERT_NE(Find("crane"), nullptr);
    EXPECT_EQ(Answer("AgentIsReferenced('Crane')"), "1:true");
    EXPECT_EQ(Answer("AgentIsReferenced('Guy')"), "1:false");
    EXPECT_EQ(Answer("AgentToActor('Guy', 2)"), "2:Guy,2");
    // The arguments come back unchanged in number and value. A leading nil is counted too, so the
    // answer has three values and not two.
    EXPECT_EQ(Answer("AgentToActor(nil, false, 'x')"), "3:nil,false,x");
    EXPECT_EQ(Answer("AgentToActor()"), "0:");
    EXPECT_EQ(One("AgentToActor(AgentFind('Guy')) == AgentFind('Guy')"), "true");
    EXPECT_EQ(Answer("AgentPreLoad('Guy')"), "0:");
}

} // namespace
