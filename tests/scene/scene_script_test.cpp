// The scene script functions through real scripts: the commands that run once a queued scene is
// ready, the add queue's dedupe, writing a new scene file and where it may be written, the scene
// agent's keys, referenced scenes, the records of a scene, and the queries on scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/math/Vector3.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "path/WalkBoxes.h"
#include "propset/PropertySet.h"
#include "resources/cache/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/SceneKeyNames.h"
#include "scene/SceneSubsystem.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "support/SceneBuilder.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

// The key SceneSetRenderPriority is expected to write. The priority test reads it from the scene
// agent's runtime set with parents left out, so a value inherited from the module set cannot pass
// for a written one.
const Symbol kPriority("Scene Render Priority");

// Drives the engine through Lua text. PutScene writes scene files, a script or Open queues them,
// and Scene::ProcessPendingScenes stands in for the next frame. Results come back in four ways:
// strings through One, engine pointers through GlobalObject, the calls the script saw through Log,
// and console lines through Lines.
class SceneScriptTest : public test::ScriptObjectTest {
protected:
    SceneScriptTest()
    {
        // The type descriptions come first because the steps after them write property sets and
        // scenes through the meta system.
        Meta::InitializeAllTypes();
        test::EnsureNodePool();
        test::WriteSceneModuleFile(mFs);
        // Note looks up the global log on each call, so ClearLog can replace the table and these
        // functions go on writing to the new one. Harbor() is the default command of Harbor.scene.
        // The two EngineOn... functions record when the engine reports a finished open or add; the
        // names they log are lower case, as the expected rows show.
        Command("log = {} "
                "function Note(text) log[#log + 1] = text end "
                "function Harbor() Note('Harbor()') end "
                "function Init(n) Note('Init(' .. tostring(n) .. ')') end "
                "function EngineOnSceneOpenFinished(s) Note('open ' .. ResourceGetName(s)) end "
                "function EngineOnSceneAddFinished(s) Note('add ' .. ResourceGetName(s)) end");
    }
    // This body runs before the base class and its members are destroyed, so the file system and
    // the console capture still exist while the scenes are torn down.
    ~SceneScriptTest() override
    {
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
        PropertySet::ProcessPendingChanges();
    }

    // A scene file with the named records; a record named like the scene is its scene agent and
    // inherits the scene module's set.
    void PutScene(const char* name, std::initializer_list<const char*> records,
                  std::initializer_list<const char*> references = {}) const
    {
        // A record counts as the scene agent only when its name equals the file name exactly,
        // extension and letter case included: "Harbor.scene" in Harbor.scene does, "Harbor" would
        // not. A scene listed without such a record has no scene agent, which several tests use on
        // purpose.
        test::SceneBuilder b(name);
        for (const char* record : records) {
            const bool sceneAgent = std::string(record) == name;
            Scene::AgentInfo* info =
                sceneAgent ? b.AddRecord(record, {SceneInstData::kModulePropsName}) : b.AddRecord(record);
            // Gives each record its own start visibility of true, so a test that expects a hidden
            // agent or a changed key starts from a known value.
            b.SetKey(info, "Scene: Start Visibility", true);
        }
        for (const char* reference : references)
            b.AddReference(reference);
        mFs.WriteFile(name, b.Write());
    }

    // Opens the scenes at once, as the next frame would.
    static void Open(const char* name, std::initializer_list<const char*> added = {})
    {
        // The requests are only queued here. ProcessPendingScenes carries them out before Open
        // returns, so Active() and Agent::FindAgent can be used straight afterwards. The added
        // scenes follow in the order given.
        Scene::RequestOpen(String(name), String());
        for (const char* add : added)
            Scene::RequestAdd(String(add), String());
        Scene::ProcessPendingScenes();
    }

    // Gives the first value of an expression as text, with nil as "nil". at(0) throws when the
    // expression yields no value, so such a mistake fails the test. A statement such as
    // SceneHide(...) goes through Command instead, since "return " is put in front here.
    static std::string One(const std::string& expression) { return Command("return " + expression).at(0); }
    // The entries travel as one string joined with '|', so no logged text may contain that
    // character.
    static Strings Log() { return Split(One("table.concat(log, '|')")); }
    static void ClearLog() { Command("log = {}"); }
    // Starts the console's line buffer afresh, so that a following Lines() sees only what the
    // current row wrote. Loops over rows call it before each script call.
    void ClearLines() { mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize); }

    // Cuts at each '|'. "a|b" gives {"a", "b"}, "a|" gives {"a", ""}, and an empty string gives an
    // empty list rather than one empty entry, so an empty log compares equal to Strings{}.
    static Strings Split(const std::string& s)
    {
        Strings out;
        // The condition only keeps an empty string out; for any other string the loop ends through
        // the break, once no further bar is found.
        for (size_t start = 0; !s.empty();) {
            const size_t bar = s.find('|', start);
            out.push_back(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        return out;
    }

    // The engine object behind the script object held by a global.
    static void* GlobalObject(const char* global)
    {
        // Reads the global without running script text, and the pop leaves the Lua stack as it
        // was. The object may be used after the pop because the global still refers to it. A
        // global that holds no script object, such as nil, gives null.
        lua_State* L = ScriptManager::GetState();
        lua_getglobal(L, global);
        ScriptObject* object = ScriptManager::GetScriptObject(L, -1);
        lua_pop(L, 1);
        return object ? object->mpObject : nullptr;
    }

    // Null when no active scene has the name, which the removal tests rely on.
    static Scene* Active(const char* name) { return Scene::FindActiveScene(String(name)); }
};

// ---- Queued opens and adds ----

TEST_F(SceneScriptTest, CommandTextsOfOpensAndAdds)
{
    PutScene("Harbor.scene", {"Guy"});
    PutScene("My Harbor.scene", {"Guy"});
    struct Row {
        const char* call;
        Strings log;
        const char* error;  // the line on "ScriptError", or null
    };
    // The second argument decides the command. Left out, SceneOpen derives it from the scene name:
    // 'Harbor' runs Harbor(). A bare name is called without arguments, so 'Init' logs Init(nil);
    // text with a call in it, such as 'Init(1)', runs as written; an explicit nil runs nothing.
    // SceneAdd has no default command, so its first row logs the add alone. In each row the
    // command comes before the finished callback.
    const Row rows[] = {
        {"SceneOpen('Harbor')", {"Harbor()", "open harbor.scene"}, nullptr},
        {"SceneOpen('Harbor.scene')", {"Harbor()", "open harbor.scene"}, nullptr},
        {"SceneOpen('Harbor', 'Init')", {"Init(nil)", "open harbor.scene"}, nullptr},
        {"SceneOpen('Harbor', 'Init(1)')", {"Init(1)", "open harbor.scene"}, nullptr},
        {"SceneOpen('Harbor', nil)", {"open harbor.scene"}, nullptr},
        // A later open before the frame replaces the earlier one.
        {"SceneOpen('Nowhere', 'Init(2)') SceneOpen('Harbor', 'Init(3)')", {"Init(3)", "open harbor.scene"}, nullptr},
        // A name that is not a plain identifier never becomes script text.
        {"SceneOpen('My Harbor')", {"open my harbor.scene"}, "SceneOpen: no default command for \"My Harbor.scene\""},
        {"SceneOpen('end')", {}, "SceneOpen: no default command for \"end.scene\""},
        {"SceneAdd('Harbor')", {"add harbor.scene"}, nullptr},
        {"SceneAdd('Harbor', 'Init')", {"Init(nil)", "add harbor.scene"}, nullptr},
        {"SceneAdd('Harbor', 'Init(4)')", {"Init(4)", "add harbor.scene"}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        ClearLog();
        ClearLines();
        Command(row.call);
        // The script call has only queued its request, so the log is still empty at this point and
        // fills during this call.
        Scene::ProcessPendingScenes();
        EXPECT_EQ(Log(), row.log);
        // 'My Harbor' shows that a missing default command is reported without stopping the open:
        // its row expects both the error line and the open entry.
        const Strings errors = Lines("ScriptError");
        if (row.error)
            EXPECT_EQ(errors, Strings{row.error});
        else
            EXPECT_EQ(errors, Strings{});
        // Leaves the next row without active scenes. Otherwise Harbor would still be active when
        // the SceneAdd rows ask for it.
        Scene::RemoveAllScenes();
    }
}

TEST_F(SceneScriptTest, AnAddIsQueuedOncePerExactNameAndRemovalsFindAnyCase)
{
    PutScene("Harbor.scene", {"Guy"});
    PutScene("Overlay.scene", {"Boat"});
    // The first request keeps its place and its command. The second has the same exact name and is
    // dropped together with Init(2). The third differs in case and counts as a request of its own,
    // so Init(3) does run. With the plain add of Overlay that makes the five log entries below.
    Command("SceneAdd('Harbor', 'Init(1)') SceneAdd('Harbor', 'Init(2)') SceneAdd('harbor', 'Init(3)') "
            "SceneAdd('Overlay')");
    Scene::ProcessPendingScenes();
    // The second name differs in case: its own request, whose activation is skipped.
    EXPECT_EQ(Log(), (Strings{"Init(1)", "add harbor.scene", "Init(3)", "add harbor.scene", "add overlay.scene"}));
    EXPECT_TRUE(Active("Harbor.scene") && Active("Overlay.scene"));
    // An added scene is prepared for drawing when it is first drawn, or when a script asks.
    EXPECT_FALSE(Active("Overlay.scene")->mbPrepared);
    Command("ScenePrepareToRender('OVERLAY')");
    EXPECT_TRUE(Active("Overlay.scene")->mbPrepared);

    // Removal finds Harbor.scene although the script spells it in capitals and without the
    // extension. The unknown name shows that removing a scene that is not there disturbs nothing.
    Command("SceneRemove('HARBOR') SceneRemove('Nowhere')");
    EXPECT_TRUE(Active("Harbor.scene"));  // carried out by the next frame
    Scene::ProcessPendingScenes();
    EXPECT_FALSE(Active("Harbor.scene"));
    EXPECT_TRUE(Active("Overlay.scene"));

    Command("SceneRemoveAll()");  // at once
    EXPECT_EQ(Scene::GetSceneList().GetCount(), 0);
}

// ---- New scene files ----

TEST_F(SceneScriptTest, SceneCreateWritesASceneWithItsSceneAgentsRecord)
{
    mFs.AddFolder("Scenes");
    PropertySet guySet;
    // An empty property set on disk, which the rows below name or load as the parent of the new
    // record.
    mFs.WriteFile("guy_class.prop", test::WritePropertySetFile(guySet));
    struct Row {
        const char* call;
        const char* file;   // where it lands, below the game data
        const char* scene;  // the scene's name and its one record's
        const char* props;  // the record's parent
        bool hidden;
        const char* line;  // on "FileSystem", naming the file as the script did
    };
    // Four backslashes here are two in the Lua source and one in the Lua string, so the first name
    // is Scenes\New.scene; it lands in the folder Scenes, while the console line repeats the
    // script's spelling. Without a second argument the parent is the scene module's set; otherwise
    // it may be a name or a loaded set. The third argument hides the scene, and the number 1
    // counts as true.
    const Row rows[] = {
        {"SceneCreate('Scenes\\\\New.scene')", "Scenes/New.scene", "New.scene", "module_scene.prop", false,
         "Created \"Scenes\\New.scene\"."},
        {"SceneCreate('Scenes/Shy.scene', 'guy_class.prop', 1)", "Scenes/Shy.scene", "Shy.scene", "guy_class.prop",
         true, "Created \"Scenes/Shy.scene\"."},
        {"SceneCreate('Plain.scene', Load('guy_class.prop'), false)", "Plain.scene", "Plain.scene", "guy_class.prop",
         false, "Created \"Plain.scene\"."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        ClearLines();
        EXPECT_EQ(One(row.call), "true");
        EXPECT_TRUE(mFs.FileExists(row.file));
        EXPECT_EQ(Lines("FileSystem"), Strings{row.line});
        // The scene goes by its file name alone: the folder given to SceneCreate is not part of
        // the handle's name, the scene's name or the name of its one record.
        Handle<Scene> handle{String(row.scene)};
        Scene* scene = static_cast<Scene*>(handle.GetHandleObjectPointer());
        // Stops the test here, since the checks below go through this pointer.
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->GetName(), String(row.scene));
        EXPECT_EQ(scene->mbHidden, row.hidden);
        EXPECT_FALSE(Scene::IsActiveScene(row.scene));  // written, not opened
        ASSERT_EQ(scene->mAgentList.GetCount(), 1);
        Scene::AgentInfo* record = scene->mAgentList.GetHead();
        EXPECT_EQ(record->mAgentName, String(row.scene));
        EXPECT_TRUE(record->mAgentSceneProps.IsMyParent(Handle<PropertySet>(String(row.props)), false));
        bool visible = true;
        // The last argument true lets parent sets answer too, where false elsewhere in these tests
        // asks the set alone. A row with hidden true must read false here, the opposite of the
        // starting value of visible.
        EXPECT_TRUE(record->mAgentSceneProps.GetKeyValue<bool>(SceneKeyNames::kStartVisibility, visible, true));
        EXPECT_EQ(visible, !row.hidden);
    }
}

TEST_F(SceneScriptTest, SceneCreateFailsWithoutItsPropertySet)
{
    // The folder exists, so the property set is the one thing these calls lack, and the absent
    // files at the end cannot be put down to a missing folder.
    mFs.AddFolder("Scenes");
    struct Row {
        const char* call;
        const char* error;
    };
    const Row rows[] = {
        // An explicit nil does not fall back to the scene module's set.
        {"SceneCreate('Scenes\\\\New.scene', nil)",
         "Unable to find scene agent properties; failed to create New.scene."},
        {"SceneCreate('Scenes\\\\Other.scene', 'missing.prop')",
         "Unable to find scene agent properties; failed to create Other.scene."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        ClearLines();
        EXPECT_EQ(One(row.call), "false");
        EXPECT_EQ(Lines("ScriptError"), Strings{row.error});
        // The failure shows on "ScriptError" alone: no "Created" line may appear for a scene that
        // was not written.
        EXPECT_EQ(Lines("FileSystem"), Strings{});
    }
    EXPECT_FALSE(mFs.FileExists("Scenes/New.scene"));
    EXPECT_FALSE(mFs.FileExists("Scenes/Other.scene"));
}

TEST_F(SceneScriptTest, SceneCreateWritesOnlySceneFilesInsideTheGamesFolders)
{
    mFs.AddFolder("Scenes");
    // Three known bytes in a file that is not a scene. They are compared again after the rows, so
    // a call that was refused but had already opened the file for writing would show.
    mFs.WriteFile("Scenes/Keep.prop", {1, 2, 3});
    // A neighbour of the game folder whose path begins with the same text: for a folder /tmp/game
    // this is /tmp/game_outside. A comparison of bare prefixes would take it for inside.
    const std::string outside = mFs.mFolder.mPath + "_outside";
    struct Row {
        std::string name;
        const char* refusal;  // the start of the line on "FileSystem"
    };
    // Two checks answer here. Names that leave the game folder, and the empty name, are refused by
    // DataPathGuard; Scenes\..\..\New.scene goes down one folder and up two, so it ends above the
    // root. Names inside the folder with another extension, or with none, are refused by
    // SceneCreate itself.
    const std::vector<Row> rows = {
        {"..\\\\New.scene", "DataPathGuard::Check: Refused \""},
        {"Scenes\\\\..\\\\..\\\\New.scene", "DataPathGuard::Check: Refused \""},
        {outside + "/New.scene", "DataPathGuard::Check: Refused \""},
        {"Scenes\\\\Keep.prop", "SceneCreate: Refused \"Scenes\\Keep.prop\""},
        {"Scenes\\\\New.lua", "SceneCreate: Refused \"Scenes\\New.lua\""},
        {"Scenes\\\\New", "SceneCreate: Refused \"Scenes\\New\""},
        {"", "DataPathGuard::Check: Refused \""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearLines();
        // The name is pasted between single quotes in Lua source, which is why the rows double
        // their backslashes and why a name with a quote in it would break the call.
        EXPECT_EQ(One("SceneCreate('" + row.name + "')"), "false");
        const Strings lines = Lines("FileSystem");
        // Exactly one line is expected, so whichever check refuses first must end the call. The
        // assertion also guards the access to lines[0].
        ASSERT_EQ(lines.size(), 1u);
        // rfind with position 0 can match only at the start, so this asks whether the line begins
        // with the refusal. The rest of the line is left open.
        EXPECT_EQ(lines[0].rfind(row.refusal, 0), 0u) << lines[0];
    }
    EXPECT_EQ(mFs.ReadFile("Scenes/Keep.prop"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(mFs.FileExists("Scenes/New"));
    EXPECT_FALSE(mFs.FileExists("../New.scene"));

    // The extension is compared without case.
    EXPECT_EQ(One("SceneCreate('Scenes\\\\Upper.SCENE')"), "true");
    // The file keeps the letter case the script gave, although its extension was accepted without
    // regard to case.
    EXPECT_TRUE(mFs.FileExists("Scenes/Upper.SCENE"));

    // A name is absolute only with a separator or a drive letter first: "1:" is part of a name
    // in the game's folder, as it is for every other name given for writing.
    EXPECT_EQ(One("SceneCreate('1:Odd.scene')"), "true");
    EXPECT_TRUE(mFs.FileExists("1:Odd.scene"));
}

// ---- The scene agent's keys ----

TEST_F(SceneScriptTest, RenderPriorityIsTruncatedTowardZeroIntoANewKeyOfTheSceneAgent)
{
    PutScene("Harbor.scene", {"Harbor.scene", "Guy"});
    PutScene("Overlay.scene", {"Boat"});  // no scene agent
    Open("Harbor.scene", {"Overlay.scene"});
    Scene* harbor = Active("Harbor.scene");
    ASSERT_NE(harbor, nullptr);
    Ptr<Agent> agent = harbor->GetSceneAgent();
    ASSERT_TRUE(agent);
    PropertySet* runtime = PropertySet::FromHandle(agent->mhProps);
    // Makes sure the key is not already in the agent's own set. Without this the loop could not
    // show that the script call adds the key.
    ASSERT_FALSE(runtime->ExistKey(kPriority, false));  // inherited from the module set only

    struct Row {
        const char* value;
        int stored;
    };
    // -2.9 tells truncation from rounding down: it must give -2, where a floor would give -3. The
    // row with 7 has to stay last, because the check of the drawing order after the loop needs
    // Harbor above Overlay's 0.
    for (const Row& row : {Row{"2.9", 2}, Row{"-2.9", -2}, Row{"7", 7}}) {
        SCOPED_TRACE(row.value);
        Command(std::string("SceneSetRenderPriority('Harbor', ") + row.value + ")");
        // Lets pending property changes take effect before the scene's own priority is compared
        // with the key.
        PropertySet::ProcessPendingChanges();
        int stored = 0;
        // With parents left out, the call succeeds only if the runtime set itself now holds the
        // key.
        EXPECT_TRUE(runtime->GetKeyValue<int>(kPriority, stored, false));
        EXPECT_EQ(stored, row.stored);
        EXPECT_EQ(harbor->GetRenderPriority(), row.stored);
    }
    // Harbor now draws after the overlay.
    EXPECT_EQ(Scene::GetSceneList().GetHead(), Active("Overlay.scene"));

    // A scene without a scene agent keeps its priority.
    Command("SceneSetRenderPriority('Overlay', 3)");
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(Active("Overlay.scene")->GetRenderPriority(), 0);
}

TEST_F(SceneScriptTest, WalkBoxesThatLoadGoIntoTheSceneAgentsKey)
{
    PutScene("Harbor.scene", {"Harbor.scene"});
    PutScene("Overlay.scene", {"Boat"});
    Open("Harbor.scene", {"Overlay.scene"});
    {
        // Writes an empty WalkBoxes object as a real file. The block ends the stream's life before
        // the script loads the file, and the checked Close makes sure that the writing was
        // finished.
        WalkBoxes boxes;
        MetaStream stream;
        ASSERT_TRUE(stream.Open(mFs.EnginePath("Dock.wbox"), eMetaStream_Write, 0));
        Meta::PerformOperation(&boxes, GetMetaClassDescription<WalkBoxes>(), nullptr, eMetaOpSerialize, &stream);
        ASSERT_TRUE(stream.Close());
    }
    Scene* harbor = Active("Harbor.scene");
    PropertySet* runtime = PropertySet::FromHandle(harbor->GetSceneAgent()->mhProps);
    const Symbol key("Walk Boxes");

    // The script gives the name without its extension; the stored handle is then called dock.wbox.
    // Overlay gets the same call but has no scene agent to hold the key, so its walk boxes stay
    // unset.
    Command("SceneSetWalkBoxes('Harbor', 'Dock') SceneSetWalkBoxes('Overlay', 'Dock')");
    PropertySet::ProcessPendingChanges();
    Handle<WalkBoxes> stored;
    ASSERT_TRUE(runtime->GetKeyValue<Handle<WalkBoxes>>(key, stored, false));
    EXPECT_EQ(stored.GetObjectName(), String("dock.wbox"));
    // Compares cache entries rather than names: the scene and the key must refer to the same
    // loaded object.
    EXPECT_EQ(harbor->GetWalkBoxes().GetHandleObjectInfo(), stored.GetHandleObjectInfo());
    EXPECT_FALSE(Active("Overlay.scene")->GetWalkBoxes().GetHandleObjectInfo());

    // Walk boxes that do not load change nothing.
    Command("SceneSetWalkBoxes('Harbor', 'Missing')");
    ASSERT_TRUE(runtime->GetKeyValue<Handle<WalkBoxes>>(key, stored, false));
    EXPECT_EQ(stored.GetObjectName(), String("dock.wbox"));
}

TEST_F(SceneScriptTest, SceneGetSceneAgentAnswersTheAgentNamedLikeTheSceneOrSaysThereIsNone)
{
    PutScene("Harbor.scene", {"Harbor.scene", "Guy"});
    PutScene("Overlay.scene", {"Boat"});
    Open("Harbor.scene", {"Overlay.scene"});

    // The result goes into a global because GlobalObject can read only globals. Comparing the
    // pointer with FindAgent's proves that it is that very agent and not another one with an equal
    // name.
    Command("got = SceneGetSceneAgent('Harbor')");
    EXPECT_EQ(GlobalObject("got"), Agent::FindAgent("harbor.scene").Get());
    EXPECT_EQ(Lines("ScriptError"), Strings{});

    EXPECT_EQ(One("SceneGetSceneAgent('Overlay')"), "nil");
    // The lines were empty just before the Overlay call, so this single line must come from it.
    // The message names the scene with its extension, which the script had left out.
    EXPECT_EQ(Lines("ScriptError"), Strings{"Unable to get scene agent for scene named 'Overlay.scene'."});
}

// ---- Referenced scenes ----

TEST_F(SceneScriptTest, SceneGetReferencedSceneByIndex)
{
    PutScene("B.scene", {"X"});
    PutScene("C.scene", {"Y"});
    PutScene("Harbor.scene", {"Guy"}, {"B.scene", "Missing.scene", "C.scene"});
    struct Row {
        const char* expression;
        const char* result;
    };
    // The references sit at 0, 1 and 2, and Missing.scene keeps its index although it cannot be
    // loaded, so C.scene is found at 2. A missing index means 0, and 2.7 is cut to 2. An index
    // equal to the count, a negative one and an unknown scene give nil. The last row shows that
    // fetching a reference does not activate the scene.
    const Row rows[] = {
        {"ResourceGetName(SceneGetReferencedScene('Harbor'))", "b.scene"},
        {"ResourceGetName(SceneGetReferencedScene('Harbor', 0))", "b.scene"},
        {"ResourceGetName(SceneGetReferencedScene('Harbor', 2.7))", "c.scene"},
        {"SceneGetReferencedScene('Harbor', 1)", "nil"},  // cannot be loaded
        {"SceneGetReferencedScene('Harbor', 3)", "nil"},  // the count
        {"SceneGetReferencedScene('Harbor', -1)", "nil"},
        {"SceneGetReferencedScene('Nowhere', 0)", "nil"},
        // The answer is a scene argument like any other.
        {"SceneIsActive(SceneGetReferencedScene('Harbor'))", "false"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(One(row.expression), row.result) << row.expression;
}

TEST_F(SceneScriptTest, SceneAddReferenceTakesASceneThatLoads)
{
    PutScene("B.scene", {"X"});
    PutScene("Harbor.scene", {"Guy"});
    // The missing scene must leave no entry, so B takes index 0. The second request for B passes a
    // scene object instead of a name and still counts as the same scene, which is why index 1
    // stays empty.
    Command("SceneAddReference('Harbor', 'Missing') SceneAddReference('Harbor', 'B') "
            "SceneAddReference('Harbor', SceneFind('B'))");
    EXPECT_EQ(One("ResourceGetName(SceneGetReferencedScene('Harbor', 0))"), "b.scene");
    EXPECT_EQ(One("SceneGetReferencedScene('Harbor', 1)"), "nil");
}

// ---- Queries ----

TEST_F(SceneScriptTest, QueriesOnScenes)
{
    PutScene("Harbor.scene", {"Harbor.scene", "Guy", "Boat"});
    PutScene("Overlay.scene", {"Lamp"});
    Open("Harbor.scene", {"Overlay.scene"});
    PutScene("Idle.scene", {"Cat"});  // loaded, not active
    struct Row {
        const char* expression;
        const char* result;  // null: a statement, no values
    };
    // The rows run in order and share one state: each SceneHide row sets what the rows after it
    // see, so they cannot be sorted or split up freely. For an unknown scene SceneIsHidden answers
    // nil, while SceneIsActive answers false.
    const Row rows[] = {
        {"SceneIsHidden('Nowhere')", "nil"},
        {"SceneIsActive('Nowhere')", "false"},
        {"SceneIsActive(nil)", "false"},
        {"SceneIsActive('harbor')", "true"},
        {"SceneIsActive('Idle')", "false"},
        {"SceneIsHidden('Harbor')", "false"},
        {"ResourceGetName(SceneFind('Harbor'))", "harbor.scene"},
        {"SceneFind('Nowhere')", "nil"},
        {"ResourceGetName(SceneGetBottomScene())", "harbor.scene"},
        {"table.concat(SceneGetActiveSceneNames(true), ',')", "Harbor.scene,Overlay.scene"},
        {"table.concat(SceneGetActiveSceneNames(), ',')", "Harbor.scene,Harbor.scene"},
        // Hidden: the bottom scene is the first one shown.
        {"SceneHide('Harbor', true)", nullptr},
        {"SceneIsHidden('Harbor')", "true"},
        {"ResourceGetName(SceneGetBottomScene())", "overlay.scene"},
        {"table.concat(SceneGetActiveSceneNames(true), ',')", "Harbor.scene,Overlay.scene"},
        {"table.concat(SceneGetActiveSceneNames(false), ',')", "Overlay.scene,Overlay.scene"},
        // A missing flag shows the scene.
        {"SceneHide('Harbor')", nullptr},
        {"SceneIsHidden('Harbor')", "false"},
        {"SceneHide('Overlay', true) SceneHide('Harbor', 1)", nullptr},
        {"SceneGetBottomScene()", "nil"},
        {"'[' .. table.concat(SceneGetActiveSceneNames(), ',') .. ']'", "[,]"},
        {"SceneGetAgents('Nowhere')", "nil"},
        {"SceneGetAgentNames('Nowhere')", "nil"},
        {"SceneGetCamera('Harbor')", "nil"},
    };
    for (const Row& row : rows) {
        // A row without a result is run as a statement and must return no values at all. One()
        // would not do here, as it asks for a first value.
        if (row.result)
            EXPECT_EQ(One(row.expression), row.result) << row.expression;
        else
            EXPECT_EQ(Command(row.expression), Strings{}) << row.expression;
    }
}

TEST_F(SceneScriptTest, SceneGetAgentsListsTheLiveAgentsInRecordOrder)
{
    PutScene("Harbor.scene", {"Harbor.scene", "Guy", "Boat"});
    Open("Harbor.scene");
    Scene* harbor = Active("Harbor.scene");
    // Each element is copied into a global of its own, because GlobalObject takes the name of a
    // global and not a table index.
    Command("agents = SceneGetAgents('Harbor') first, second, third = agents[1], agents[2], agents[3]");
    EXPECT_EQ(One("#agents"), "3");
    EXPECT_EQ(GlobalObject("first"), Agent::FindAgent("harbor.scene").Get());
    EXPECT_EQ(GlobalObject("second"), Agent::FindAgent("guy").Get());
    EXPECT_EQ(GlobalObject("third"), Agent::FindAgent("boat").Get());

    // A record without a live agent is left out.
    Scene::AgentInfo* boat = harbor->FindAgentInfo("Boat");
    boat->mpAgent->DetachNodeHierarchy();
    Agent::Destroy(boat->mpAgent);
    // The record of Boat is still in the scene, but the list now holds just the scene agent and
    // Guy.
    EXPECT_EQ(One("#SceneGetAgents('Harbor')"), "2");
}

TEST_F(SceneScriptTest, StartPlacementAndCameraCallbacksGoToTheNamedRecord)
{
    PutScene("Harbor.scene", {"Guy"});
    // The scene is loaded through a handle and not opened, so the calls below change records of a
    // scene that is not active.
    Handle<Scene> held(String("Harbor.scene"));
    Scene* harbor = static_cast<Scene*>(held.GetHandleObjectPointer());
    ASSERT_NE(harbor, nullptr);
    // 'GUY' and 'guy' both find the record Guy, while 'Nobody' must neither match one nor create
    // one. The four quaternion numbers are x, y, z and w; 0.5 and 0.75 differ, so swapped
    // components would show. The last call names no callback and still adds an entry, an empty
    // one.
    Command("SceneSetAgentStartPosition('Harbor', 'GUY', 1, 2.5, -3) "
            "SceneSetAgentStartQuaternion('Harbor', 'guy', 0, 0.5, 0, 0.75) "
            "SceneSetAgentStartPosition('Harbor', 'Nobody', 1, 1, 1) "
            "SceneAddOnCameraChangeCallback('Harbor', 'OnCamera') SceneAddOnCameraChangeCallback('Harbor')");
    Scene::AgentInfo* guy = harbor->FindAgentInfo("Guy");
    Vector3 position;
    Quaternion rotation;
    ASSERT_TRUE(guy->mAgentSceneProps.GetKeyValue<Vector3>(SceneKeyNames::kStartPosition, position, false));
    EXPECT_EQ(position, Vector3(1.0f, 2.5f, -3.0f));
    ASSERT_TRUE(guy->mAgentSceneProps.GetKeyValue<Quaternion>(SceneKeyNames::kStartRotation, rotation, false));
    EXPECT_EQ(rotation.y, 0.5f);
    EXPECT_EQ(rotation.w, 0.75f);
    EXPECT_EQ(harbor->FindAgentInfo("Nobody"), nullptr);
    // The size is asserted first because the next two lines index the array.
    ASSERT_EQ(harbor->mCameraChangeCallbacks.GetSize(), 2);
    EXPECT_EQ(harbor->mCameraChangeCallbacks[0], String("OnCamera"));
    EXPECT_EQ(harbor->mCameraChangeCallbacks[1], String());
}

// ---- Records ----

TEST_F(SceneScriptTest, SceneCaptureAgentInfoTakesOnePartOrAll)
{
    PutScene("Harbor.scene", {"Guy"});
    Open("Harbor.scene");
    Scene::AgentInfo* record = Active("Harbor.scene")->FindAgentInfo("Guy");
    Ptr<Agent> guy = Agent::FindAgent("guy");
    ASSERT_TRUE(guy);
    // Moves and hides the live agent so that it differs from its record in both parts a capture
    // can take.
    guy->GetNode()->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
    guy->SetHidden(true);
    struct Row {
        const char* mask;  // the third argument, if any
        bool placement;
        bool visibility;
    };
    // 1 stands for the placement, 2 for the visibility and 3 for both. 1.9 is cut to 1. A mask of
    // 0, -1, nil or no third argument at all takes both parts.
    const Row rows[] = {
        {", 1", true, false}, {", 2", false, true}, {", 3", true, true},      {", 1.9", true, false},
        {", 0", true, true},  {"", true, true},     {", nil", true, true}, {", -1", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mask);
        // Puts the record back to the origin and visible before each row; otherwise a part
        // captured by an earlier row would pass for one captured by this row.
        record->mAgentSceneProps.SetKeyValue<Vector3>(SceneKeyNames::kStartPosition, Vector3(0.0f, 0.0f, 0.0f));
        record->mAgentSceneProps.SetKeyValue<bool>(SceneKeyNames::kStartVisibility, true);
        Command(std::string("SceneCaptureAgentInfo('Harbor', 'Guy'") + row.mask + ")");
        Vector3 position;
        bool visible = true;
        ASSERT_TRUE(record->mAgentSceneProps.GetKeyValue<Vector3>(SceneKeyNames::kStartPosition, position, false));
        ASSERT_TRUE(record->mAgentSceneProps.GetKeyValue<bool>(SceneKeyNames::kStartVisibility, visible, false));
        // Equality with the row's flag checks both directions: with mask 1 the position must have
        // changed, and the visibility must have stayed true.
        EXPECT_EQ(position == Vector3(1.0f, 2.0f, 3.0f), row.placement);
        EXPECT_EQ(!visible, row.visibility);
    }

    // Restoring every agent takes both parts back from the runtime set.
    PropertySet* runtime = PropertySet::FromHandle(guy->mhProps);
    runtime->SetKeyValue<Vector3>(SceneKeyNames::kStartPosition, Vector3(4.0f, 5.0f, 6.0f));
    runtime->SetKeyValue<bool>(SceneKeyNames::kStartVisibility, true);
    Command("SceneRestoreAllAgents('Harbor')");
    // The last row left the record at (1, 2, 3) and hidden, so this position and the shown agent
    // can come only from the values just set in the runtime set.
    EXPECT_EQ(guy->GetNode()->GetLocalPosition(), Vector3(4.0f, 5.0f, 6.0f));
    EXPECT_FALSE(guy->mbHidden);
}

TEST_F(SceneScriptTest, SceneGetAgentScenePropsByNameAgentOrAgentEntry)
{
    PutScene("Harbor.scene", {"Guy", "Boat"});
    Open("Harbor.scene");
    Scene* harbor = Active("Harbor.scene");
    Ptr<Agent> guy = Agent::FindAgent("guy");
    ASSERT_TRUE(guy);
    HandleObjectInfo* guyProps = harbor->GetAgentSceneProps("Guy").GetHandleObjectInfo();
    // Needed before the rows: with a null here, a call that answered nil would pass the three rows
    // that expect the set.
    ASSERT_NE(guyProps, nullptr);
    // A cache entry holding the agent, as a script may be handed one.
    Handle<Agent> entry(String("guy_entry.agent"), guy.Get());
    lua_State* L = ScriptManager::GetState();
    // Pushing leaves the script object on the Lua stack, and SetGlobal then gives it the name used
    // in the rows.
    ScriptManager::PushScriptObject(L, entry);
    SetGlobal("guyEntry");
    ScriptManager::PushScriptObject(L, MakeSet("other.prop"));
    SetGlobal("otherEntry");
    Command("guyAgent = SceneGetAgents('Harbor')[1]");

    struct Row {
        const char* argument;
        HandleObjectInfo* props;  // null: nil
    };
    // A name in any case, the agent itself and the cache entry holding the agent lead to the same
    // set. An unknown name and nil give nil without complaint. An entry of another type gives nil
    // as well, but reports an error.
    const Row rows[] = {
        {"'GUY'", guyProps},    {"guyAgent", guyProps}, {"guyEntry", guyProps},
        {"'Nobody'", nullptr}, {"nil", nullptr},       {"otherEntry", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.argument);
        ClearLines();
        Command(std::string("got = SceneGetAgentSceneProps('Harbor', ") + row.argument + ")");
        // For a property set the object behind the script object is its cache entry, so the
        // pointers can be compared directly. A nil result gives null from GlobalObject and matches
        // the rows without a set.
        EXPECT_EQ(GlobalObject("got"), row.props);
        const Strings errors = Lines("ScriptError");
        if (std::string(row.argument) == "otherEntry") {
            ASSERT_EQ(errors.size(), 1u);
            // Searches within the line instead of comparing all of it, so other text around the
            // message does not matter.
            EXPECT_NE(errors[0].find("ScriptObject is not of requested type."), std::string::npos);
        } else {
            EXPECT_EQ(errors, Strings{});
        }
    }
    // A record without a live agent still has its scene properties.
    Scene::AgentInfo* boat = harbor->FindAgentInfo("Boat");
    boat->mpAgent->DetachNodeHierarchy();
    Agent::Destroy(boat->mpAgent);
    Command("got = SceneGetAgentSceneProps('Harbor', 'Boat')");
    EXPECT_EQ(GlobalObject("got"), harbor->GetAgentSceneProps("Boat").GetHandleObjectInfo());
}

TEST_F(SceneScriptTest, SceneAddAgentMakesARecordOnceAndSceneGetAgentNamesSortsThem)
{
    PutScene("Harbor.scene", {"Guy", "Boat"});
    PropertySet crate;
    mFs.WriteFile("crate.prop", test::WritePropertySetFile(crate));
    Handle<Scene> held(String("Harbor.scene"));
    Scene* harbor = static_cast<Scene*>(held.GetHandleObjectPointer());
    ASSERT_NE(harbor, nullptr);

    // The order carries the test: Crate is made, Anchor is turned down because its set does not
    // load, Crate is moved to (5, 0, 0), and only then is it added again as 'crate'. A second add
    // that replaced the record would lose the position.
    Command("SceneAddAgent('Harbor', 'Crate', 'crate.prop') SceneAddAgent('Harbor', 'Anchor', 'missing.prop') "
            "SceneSetAgentStartPosition('Harbor', 'Crate', 5, 0, 0) SceneAddAgent('Harbor', 'crate', 'crate.prop')");

    Scene::AgentInfo* record = harbor->FindAgentInfo("Crate");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mAgentName, String("Crate"));
    EXPECT_EQ(harbor->FindAgentInfo("Anchor"), nullptr);
    EXPECT_TRUE(record->mAgentSceneProps.IsMyParent(Handle<PropertySet>(String("crate.prop")), false));
    // The second add left the existing record as it was.
    Vector3 position;
    ASSERT_TRUE(record->mAgentSceneProps.GetKeyValue<Vector3>(SceneKeyNames::kStartPosition, position, false));
    EXPECT_EQ(position, Vector3(5.0f, 0.0f, 0.0f));
    // Guy, Boat and one Crate. A second record for 'crate' would make it four.
    EXPECT_EQ(harbor->mAgentList.GetCount(), 3);
    // The records stand in the order Guy, Boat, Crate, so this result shows that the names are
    // sorted by the function and not taken in record order.
    EXPECT_EQ(One("table.concat(SceneGetAgentNames('Harbor'), ',')"), "Boat,Crate,Guy");
}

// ---- Registration ----

TEST_F(SceneScriptTest, TheSceneAreaHoldsTheTwentySevenFunctionsAsGlobals)
{
    // Kept in sorted order, because the registered names are sorted before the comparison. A new
    // script function needs its name in the right place here and a new count below.
    const Strings expected = {
        "SceneAdd", "SceneAddAgent", "SceneAddOnCameraChangeCallback", "SceneAddReference", "SceneCaptureAgentInfo",
        "SceneCreate", "SceneFind", "SceneGetActiveSceneNames", "SceneGetAgentNames", "SceneGetAgentSceneProps",
        "SceneGetAgents", "SceneGetBottomScene", "SceneGetCamera", "SceneGetReferencedScene", "SceneGetSceneAgent",
        "SceneHide", "SceneIsActive", "SceneIsHidden", "SceneOpen", "ScenePrepareToRender", "SceneRemove",
        "SceneRemoveAll", "SceneRestoreAllAgents", "SceneSetAgentStartPosition", "SceneSetAgentStartQuaternion",
        "SceneSetRenderPriority", "SceneSetWalkBoxes"};
    ASSERT_EQ(expected.size(), 27u);
    Strings registered;
    // Walks the area's linked list of registered functions. Sorting afterwards makes the order of
    // registration irrelevant, while a function registered twice would still show as an extra
    // entry.
    for (ScriptFunctionNode* node = ScriptFunctionList::Get(ScriptArea::Scenes).GetFirst(); node; node = node->mpNext)
        registered.push_back(node->mpName);
    std::sort(registered.begin(), registered.end());
    EXPECT_EQ(registered, expected);
    // Being in the list is not enough: each name must also be a function among the globals of the
    // running Lua state.
    for (const std::string& name : expected)
        EXPECT_EQ(One("type(" + name + ")"), "function") << name;
}

} // namespace
