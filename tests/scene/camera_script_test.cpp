// The camera script functions through real scripts on a scene opened from a file: two camera
// agents whose class set inherits the camera module (so the module chain gives them their
// cameras), a plain agent, and a navigation camera hung on a camera agent's node by the test.
// Camera switching is watched through a script's camera-change callback and the render delay the
// scene services receive.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "anim/AnimOrChore.h"
#include "app/MetaInitialize.h"
#include "core/math/Vector3.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "path/NavCam.h"
#include "propset/PropertySet.h"
#include "render/objects/Camera.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/SceneServices.h"
#include "scene/SceneSubsystem.h"
#include "support/SceneBuilder.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

// Holds the largest delay asked for since it was last zeroed. The service hook keeps the maximum,
// so a later, smaller request never lowers it, and a test that wants to see a new request must set
// it back to 0 first.
int sRenderDelay = 0;

// The constructor builds the whole world from in-memory files and opens the scene, so each test
// starts with two cameras, an empty base layer and an empty callback record. Script calls go
// through Command, and their effect is checked on the engine objects, on the error lines or on the
// names collected in the script global seen.
class CameraScriptTest : public test::ScriptObjectTest {
protected:
    // The order matters here. Types and the node pool come before any property set or scene is
    // made, the services are filled in before the scene opens, and the files are written before
    // the open that reads them.
    CameraScriptTest()
    {
        Meta::InitializeAllTypes();
        test::EnsureNodePool();
        sRenderDelay = 0;
        SceneServices& services = GetSceneServices();
        services.mpRaiseRenderDelay = [](int atLeast) { sRenderDelay = std::max(sRenderDelay, atLeast); };
        services.mpGameWindowExists = [] { return true; };
        // A fixed rectangle stands in for the window, so nothing in these tests depends on a real
        // one.
        services.mpGetClientRect = [](Rect* out) {
            *out = Rect(0, 1024, 0, 768);
            return true;
        };

        PropertySet sceneModule;
        // This set is what the scene's own record names as its class set further down, so it has
        // to exist as a file under that exact name.
        SceneInstData::AddModuleKeys(sceneModule);
        mFs.WriteFile(SceneInstData::kModulePropsName, test::WritePropertySetFile(sceneModule));
        // The camera module's own file is empty; the class set below holds the camera's keys.
        PropertySet cameraModule;
        mFs.WriteFile("module_camera.prop", test::WritePropertySetFile(cameraModule));
        RegisterAgentModuleProps();
        PropertySet cameraClass;
        cameraClass.AddParent(Handle<PropertySet>(String("module_camera.prop")), false);
        // The value 45 is what the tests later read back from both cameras, which shows that the
        // class set's keys reached the Camera objects.
        cameraClass.SetKeyValue<float>(Symbol("Field of View"), 45.0f);
        cameraClass.SetKeyValue<float>(Symbol("Clip Plane - Near"), 0.5f);
        cameraClass.SetKeyValue<float>(Symbol("Clip Plane - Far"), 500.0f);
        mFs.WriteFile("camera.prop", test::WritePropertySetFile(cameraClass));

        test::SceneBuilder b("Harbor.scene");
        // The record that bears the scene's file name carries the scene module. CamA and CamB
        // share one class set, while Guy gets none and so ends up without a camera.
        b.AddRecord("Harbor.scene", {SceneInstData::kModulePropsName});
        b.AddRecord("CamA", {"camera.prop"});
        b.AddRecord("CamB", {"camera.prop"});
        b.AddRecord("Guy");
        for (Scene::AgentInfo* info = b.Get().mAgentList.GetHead(); info; info = LinkedList<Scene::AgentInfo>::Next(info))
            b.SetKey(info, "Scene: Start Visibility", true);
        mFs.WriteFile("Harbor.scene", b.Write());
        // The lookups that follow dereference their results without a check, so the request and
        // the processing of pending scenes must both be done by then.
        Scene::RequestOpen(String("Harbor.scene"), String());
        Scene::ProcessPendingScenes();

        mpScene = Find("CamA")->mpScene.Get();
        mpA = CameraOf("CamA");
        mpB = CameraOf("CamB");
        // Each name is followed by a semicolon, so one string records both the order and the
        // number of calls: pushing CamA and then CamB leaves "CamA;CamB;".
        Command("seen = '' function OnCamera(name) seen = seen .. name .. ';' end");
        Command("SceneAddOnCameraChangeCallback('Harbor', 'OnCamera')");
        ClearLines();
    }
    // The scene goes first, while the module properties it was built from are still registered.
    // Pending property changes are worked off after that, and the services are reset last, so the
    // steps before still find the hooks installed.
    ~CameraScriptTest() override
    {
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
        PropertySet::ProcessPendingChanges();
        GetSceneServices() = SceneServices();
    }

    // The name is lowered before the search, so callers can write it as the record does. The
    // helpers below use the result unchecked, so pass them names of agents the fixture made.
    static Agent* Find(const char* name) { return Agent::FindAgent(String(name).LowerCaseCopy()).Get(); }
    static Camera* CameraOf(const char* name) { return Find(name)->GetNode()->GetObjData<Camera>(Symbol(), false); }
    // Adds the object under the same default Symbol that CameraOf searches with. The script
    // functions look there too: a NavCam stored under another name is not found.
    static NavCam* AddNavCam(const char* name)
    {
        return Find(name)->GetNode()->AddObjData<NavCam>(new NavCam, Symbol());
    }
    // The at(0) throws when the expression returns no value at all, so a function that wrongly
    // returns nothing fails the test instead of passing as an empty string.
    static std::string One(const std::string& expression) { return Command("return " + expression).at(0); }
    void ClearLines() { mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize); }

    // The names the camera-change callback received since the last call.
    static std::string Seen() { return Command("local s = seen seen = '' return s").at(0); }
    // The cameras of the scene's base layer, front first.
    std::vector<Camera*> BaseLayer() const
    {
        std::vector<Camera*> out;
        Scene::CameraLayer* layer = mpScene->GetBaseCameraLayer();
        // The layer stores camera ids, not pointers, so each is resolved here. A camera pushed
        // twice appears twice in the result, which the stack tests rely on.
        for (int32_t i = 0; i < layer->mCameras.GetSize(); ++i)
            out.push_back(Camera::FromId(layer->mCameras[i].mId));
        return out;
    }

    // The agent's own key: its value when it holds a T, else null.
    template <class T>
    static const T* OwnKey(const char* agent, const char* key)
    {
        PropertySet* props = PropertySet::FromHandle(Find(agent)->mhProps);
        PropertySet::KeyInfo* info = props ? props->GetKeyInfo(Symbol(key), false, false) : nullptr;
        // The type must match exactly, so a non-null result proves both that the key is there and
        // that it was stored as a T. A null result does not tell the two failures apart.
        if (!info || info->GetValueType() != GetMetaClassDescription<T>())
            return nullptr;
        return info->GetValuePtr<T>();
    }

    Scene* mpScene = nullptr;
    Camera* mpA = nullptr;
    Camera* mpB = nullptr;
};

// ---- The scene's camera stack ----

TEST_F(CameraScriptTest, TheFixtureGivesBothCameraAgentsTheirCamerasAndTheScriptTheirNames)
{
    ASSERT_NE(mpA, nullptr);
    ASSERT_NE(mpB, nullptr);
    EXPECT_EQ(CameraOf("Guy"), nullptr);
    EXPECT_FLOAT_EQ(mpA->mHFOV, 45.0f);
    // The class set has no "Camera Push" key, so opening the scene pushes neither camera and the
    // stack tests start from an empty layer.
    EXPECT_TRUE(BaseLayer().empty());
}

TEST_F(CameraScriptTest, PushAndPopSwitchTheSceneCameraAndCallTheCallbacksWithItsName)
{
    Command("CameraPush('CamA') CameraPush('CamB')");
    EXPECT_EQ(mpScene->GetCamera(), mpB);
    Command("CameraPop('CamB')");
    EXPECT_EQ(mpScene->GetCamera(), mpA);
    // The third name comes from the pop: removing CamB brings CamA back to the front, and that
    // counts as a camera change like a push.
    EXPECT_EQ(Seen(), "CamA;CamB;CamA;");
    EXPECT_EQ(BaseLayer(), std::vector<Camera*>{mpA});

    // The current camera is not pushed again.
    Command("CameraPush('CamA')");
    EXPECT_EQ(BaseLayer(), std::vector<Camera*>{mpA});
    EXPECT_EQ(Seen(), "");
}

TEST_F(CameraScriptTest, ACameraDeeperInTheLayerIsPushedAgainAndOnePopRemovesOnlyTheFront)
{
    Command("CameraPush('CamA') CameraPush('CamB') CameraPush('CamA')");
    // CamA is pushed a second time because CamB was current at that moment. Only the front camera
    // is compared, not the whole layer.
    EXPECT_EQ(BaseLayer(), (std::vector<Camera*>{mpA, mpB, mpA}));
    Seen();
    Command("CameraPop('CamA')");
    EXPECT_EQ(mpScene->GetCamera(), mpB);
    EXPECT_EQ(BaseLayer(), (std::vector<Camera*>{mpB, mpA}));
    EXPECT_EQ(Seen(), "CamB;");

    // A camera below the current one goes without a callback.
    Command("CameraPop('CamA')");
    EXPECT_EQ(BaseLayer(), std::vector<Camera*>{mpB});
    EXPECT_EQ(Seen(), "");
    // One that is not in the layer changes nothing.
    Command("CameraPop('CamA')");
    EXPECT_EQ(BaseLayer(), std::vector<Camera*>{mpB});
    EXPECT_EQ(Seen(), "");
    // None of the pushes and pops above asked for a render delay; that belongs to CameraActivate.
    EXPECT_EQ(sRenderDelay, 0);
}

TEST_F(CameraScriptTest, ActivateStartsTheBaseLayerOverAndAlwaysSkipsTheNextFrame)
{
    Command("CameraPush('CamA') CameraPush('CamB')");
    Seen();
    Command("CameraActivate('CamA')");
    EXPECT_EQ(BaseLayer(), std::vector<Camera*>{mpA});
    // Two cameras leave the layer and one comes in, yet a single name is reported. The empty layer
    // in between does not show up in the callback.
    EXPECT_EQ(Seen(), "CamA;");
    EXPECT_EQ(sRenderDelay, 1);

    // The only camera already: nothing changes and no callback runs, but the frame is skipped.
    sRenderDelay = 0;
    // The delay had to be zeroed first, or the 1 left by the earlier activation would hide a
    // missing request here.
    Command("CameraActivate('CamA')");
    EXPECT_EQ(BaseLayer(), std::vector<Camera*>{mpA});
    EXPECT_EQ(Seen(), "");
    EXPECT_EQ(sRenderDelay, 1);

    // No camera, no delay.
    sRenderDelay = 0;
    Command("CameraActivate('Guy') CameraActivate('Nobody')");
    EXPECT_EQ(sRenderDelay, 0);
    EXPECT_EQ(BaseLayer(), std::vector<Camera*>{mpA});
}

TEST_F(CameraScriptTest, AChoreLayerInFrontKeepsItsCameraWhileActivateChangesTheBaseLayer)
{
    Command("CameraActivate('CamA')");
    Scene::CameraLayer* chore = mpScene->PushCameraLayer("Chore", 7);
    chore->PushCamera(mpB);
    Seen();
    // CamB is already what the scene looks through, by way of the chore layer. The base layer must
    // still change from CamA to CamB, so the decision cannot rest on the scene's current camera.
    Command("CameraActivate('CamB')");
    EXPECT_EQ(BaseLayer(), std::vector<Camera*>{mpB});
    Command("CameraActivate('CamA')");
    EXPECT_EQ(BaseLayer(), std::vector<Camera*>{mpA});
    EXPECT_EQ(mpScene->GetCamera(), mpB);
    // Pushing and popping the base layer never changes what the scene looks through either.
    Command("CameraPush('CamB') CameraPop('CamB')");
    EXPECT_EQ(mpScene->GetCamera(), mpB);
    EXPECT_EQ(mpScene->GetCurrentCameraLayer(), chore);
}

TEST_F(CameraScriptTest, CallbackNamesThatHoldNoFunctionAreNeverCalled)
{
    // The string is itself a valid script call. Were it run as code, "text;" would turn up in
    // seen, so the check for exactly "CamA;" below also proves that it was not.
    Command("notAFunction = 'OnCamera(\"text\")' SceneAddOnCameraChangeCallback('Harbor', 'notAFunction')");
    Command("SceneAddOnCameraChangeCallback('Harbor', 'missingGlobal')");
    Command("CameraPush('CamA')");
    EXPECT_EQ(Seen(), "CamA;");
    EXPECT_EQ(One("notAFunction"), "OnCamera(\"text\")");
    // Each is only reported as missing; the text of the string is never run.
    EXPECT_EQ(Lines("ScriptError"),
              (Strings{"Function \"notAFunction\" does not exist.", "Function \"missingGlobal\" does not exist."}));
}

// ---- Field of view and screen positions ----

TEST_F(CameraScriptTest, FieldOfViewRoundTripsAndScreenPositionsComeFromTheCamera)
{
    Command("CameraSetFOV('CamA', 60)");
    EXPECT_EQ(One("CameraGetFOV('CamA')"), "60");
    EXPECT_FLOAT_EQ(mpA->mHFOV, 60.0f);
    // CamB still has the class set's 45, so setting the angle on one camera leaves the other,
    // which shares that set, alone.
    EXPECT_EQ(One("CameraGetFOV('CamB')"), "45");
    // A non-number reads 0.
    Command("CameraSetFOV('CamB', {})");
    EXPECT_FLOAT_EQ(mpB->mHFOV, 0.0f);

    Find("CamA")->GetNode()->SetLocalPosition(Vector3(1, 2, -3));
    const Vector3 world(4, 1, 20);
    const Vector3 expected = mpA->GetScreenPosFromWorldPos(world);
    const Strings got = Command("local v = CameraGetScreenPosFromWorldPos('CamA', {x = 4, y = 1, z = 20}) "
                                "return v.x, v.y, v.z");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_FLOAT_EQ(std::stof(got[0]), expected.x);
    EXPECT_FLOAT_EQ(std::stof(got[1]), expected.y);
    EXPECT_FLOAT_EQ(std::stof(got[2]), expected.z);
    // The camera stands at z = -3 without rotation and the point lies at z = 20, so the depth is
    // 20 - (-3) = 23.
    EXPECT_FLOAT_EQ(expected.z, 23.0f);
    EXPECT_TRUE(Lines("ScriptError").empty());
}

TEST_F(CameraScriptTest, AnAgentWithoutCameraIsReportedOnceByEachCameraFunction)
{
    struct Row {
        const char* call;
        Strings results;
    };
    const Row rows[] = {
        {"CameraActivate('Guy')", {}},
        {"CameraPush('Guy')", {}},
        {"CameraPop('Guy')", {}},
        {"CameraGetFOV('Guy')", {"0"}},
        {"CameraSetFOV('Guy', 60)", {}},
        {"CameraGetScreenPosFromWorldPos('Guy', {x = 1, y = 2, z = 3})", {"nil"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        ClearLines();
        // The added "return" exposes how many values come back. An empty list means none, while
        // "nil" means one nil value: the screen position function gives one nil for Guy, but
        // nothing for an unknown agent.
        EXPECT_EQ(Command(std::string("return ") + row.call), row.results);
        EXPECT_EQ(Lines("ScriptError"), Strings{"Agent \"Guy\" is not a camera."});
    }
    EXPECT_TRUE(BaseLayer().empty());
    EXPECT_EQ(Seen(), "");
}

TEST_F(CameraScriptTest, WithoutAnAgentEachFunctionAnswersItsDefaultSilently)
{
    // With a moving navigation camera CamA would answer "false" to CameraGetSettled, so the "true"
    // expected for Nobody is the function's own default.
    AddNavCam("CamA")->mbMoving = true;
    struct Row {
        const char* call;
        Strings results;
    };
    const Row rows[] = {
        {"CameraActivate('Nobody')", {}},
        {"CameraPush(nil)", {}},
        {"CameraPop('Nobody')", {}},
        {"CameraGetFOV('Nobody')", {"0"}},
        {"CameraSetFOV('Nobody', 60)", {}},
        {"CameraGetScreenPosFromWorldPos('Nobody', {x = 1, y = 2, z = 3})", {}},
        {"CameraSettle('Nobody')", {}},
        {"CameraGetSettled('Nobody')", {"true"}},
        {"CameraSetNavTarget('CamA', 'Nobody')", {}},
        {"CameraSetNavTarget('Nobody', 'CamA')", {}},
        {"CameraSetNavTargetOffset('Nobody', 1, 2, 3)", {}},
        {"CameraSetNavHome('Nobody', 1, 2, 3)", {}},
        {"CameraSetNavMode('Nobody', 'eOrbit')", {}},
        {"CameraSetNavResetOnActivate('Nobody', true)", {}},
        {"CameraSetNavChore('Nobody', 'Walk')", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(Command(std::string("return ") + row.call), row.results);
    }
    EXPECT_TRUE(Lines("ScriptError").empty());
    // The row that aims CamA at an unknown target must leave the key unwritten, not store an empty
    // name.
    EXPECT_EQ(OwnKey<String>("CamA", "NavCam - Target Agent"), nullptr);
    EXPECT_TRUE(BaseLayer().empty());
}

// ---- The navigation camera ----

TEST_F(CameraScriptTest, SettleTakesItsFlagOnlyFromExactlyTwoArguments)
{
    NavCam* nav = AddNavCam("CamA");
    struct Row {
        const char* call;
        bool settle;
    };
    // All rows act on one NavCam, so most flip the value left by the row before. Script truth
    // applies to the flag: nil is false and 0 is true. With three arguments the flag is ignored
    // and the default true is used, even though both extra values are false.
    const Row rows[] = {
        {"CameraSettle('CamA', false)", false}, {"CameraSettle('CamA')", true},
        {"CameraSettle('CamA', nil)", false},   {"CameraSettle('CamA', true)", true},
        {"CameraSettle('CamA', 0)", true},      {"CameraSettle('CamA', false)", false},
        {"CameraSettle('CamA', false, false)", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        Command(row.call);
        EXPECT_EQ(nav->GetSettle(), row.settle);
    }
    // An agent without a navigation camera is passed over without a word.
    Command("CameraSettle('Guy') CameraSettle('CamB', true)");
    EXPECT_TRUE(Lines("ScriptError").empty());
}

TEST_F(CameraScriptTest, OnlyAMovingNavigationCameraIsUnsettled)
{
    EXPECT_EQ(One("CameraGetSettled('Guy')"), "true");
    EXPECT_EQ(One("CameraGetSettled('CamA')"), "true");
    NavCam* nav = AddNavCam("CamA");
    EXPECT_EQ(One("CameraGetSettled('CamA')"), "true");
    // Set by hand, since no frame update runs here to move the camera.
    nav->mbMoving = true;
    EXPECT_EQ(One("CameraGetSettled('CamA')"), "false");
    // A navigation camera under another name is not the agent's.
    Find("Guy")->GetNode()->AddObjData<NavCam>(new NavCam, Symbol("Other"))->mbMoving = true;
    EXPECT_EQ(One("CameraGetSettled('Guy')"), "true");
}

TEST_F(CameraScriptTest, NavigationKeysAreWrittenIntoTheAgentsOwnSetWithTheirTypes)
{
    // No navigation camera is needed: the module reads the keys once it is there.
    Command("CameraSetNavTarget('CamA', 'guy')");
    // The arguments cover a number, a numeric string and a text that is no number, which are
    // stored as 1, 2.5 and 0.
    Command("CameraSetNavTargetOffset('CamA', 1, '2.5', 'x')");
    Command("CameraSetNavHome('CamA', -4, 5, 6)");
    // In script 0 counts as true, so this stores true; the later call without the argument stores
    // false.
    Command("CameraSetNavResetOnActivate('CamA', 0)");
    Command("CameraSetNavMode('CamA', 'eAnimation_Pos_ProceduralLookAt')");

    const String* target = OwnKey<String>("CamA", "NavCam - Target Agent");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(*target, "Guy");  // the agent's own name, not the text that found it
    const Vector3* offset = OwnKey<Vector3>("CamA", "NavCam - Target Offset");
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(*offset, Vector3(1, 2.5f, 0));
    const Vector3* home = OwnKey<Vector3>("CamA", "NavCam - Home Position");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(*home, Vector3(-4, 5, 6));
    const bool* reset = OwnKey<bool>("CamA", "NavCam - Reset on Activate");
    ASSERT_NE(reset, nullptr);
    EXPECT_TRUE(*reset);
    const NavCam::EnumMode* mode = OwnKey<NavCam::EnumMode>("CamA", "NavCam - Mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->mVal, 6);

    Command("CameraSetNavResetOnActivate('CamA')");
    EXPECT_FALSE(*OwnKey<bool>("CamA", "NavCam - Reset on Activate"));
    EXPECT_TRUE(Lines("ScriptError").empty());
}

TEST_F(CameraScriptTest, ModeNamesAreComparedWithCaseAndLength)
{
    struct Row {
        const char* name;
        int stored;  // the mode afterwards; the previous one when the name is refused
    };
    // The order of the rows is part of the test. The first name must be accepted, since CamB has
    // no mode key of its own yet, and each refused name must leave the last accepted mode:
    // 'eorbit' keeps 3, and the refusals after 'eAnimation_Time' keep 5. The last row shows that a
    // valid name still works after them.
    const Row rows[] = {
        {"'eNone'", 1},
        {"'eLookAt'", 2},
        {"'eOrbit'", 3},
        {"'eorbit'", 3},
        {"'eAnimation_Track'", 4},
        {"'eAnimation_Time'", 5},
        {"'eScenePosition'", 5},
        {"'eDynamicConversationCamera'", 5},
        {"'eNone '", 5},
        {"'eLook'", 5},
        {"7", 5},
        {"nil", 5},
        {"'eAnimation_Pos_ProceduralLookAt'", 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Command(std::string("CameraSetNavMode('CamB', ") + row.name + ")");
        const NavCam::EnumMode* mode = OwnKey<NavCam::EnumMode>("CamB", "NavCam - Mode");
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->mVal, row.stored);
    }
}

TEST_F(CameraScriptTest, TheNavigationChoreIsAChoreWithoutAnimation)
{
    Command("CameraSetNavChore('CamA', 'Walk')");
    const AnimOrChore* value = OwnKey<AnimOrChore>("CamA", "NavCam - Animation");
    ASSERT_NE(value, nullptr);
    EXPECT_FALSE(value->mhChore.IsEmpty());
    // The script gave 'Walk' without an extension; the stored name is in lower case with ".chore"
    // added.
    EXPECT_EQ(value->mhChore.GetObjectName(), "walk.chore");
    EXPECT_TRUE(value->mhAnim.IsEmpty());

    // Nothing that names a chore stores an empty one.
    Command("CameraSetNavChore('CamA', {})");
    // Fetched again because the command has written the key since. Unlike a refused mode name, a
    // value that names no chore replaces the old one, so "walk.chore" must be gone.
    value = OwnKey<AnimOrChore>("CamA", "NavCam - Animation");
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->mhChore.IsEmpty());
    EXPECT_TRUE(value->mhAnim.IsEmpty());
}

} // namespace
