// The drawn cursor in the started engine: real agents with selectables seen through a scene
// camera, rollover data on their nodes, Lua callbacks that record their calls, and the game
// window stand-in (800 x 450 client area at (30, 30)) with the cursor placed on it. A frame of the
// cursor is DrawCursor inside a scene; the quad's place and size are read back from the constants
// the "Billboard" shader received.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "input/Rollover.h"
#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DJournal.h"
#include "platform/d3d/D3DObject.h"
#include "platform/window/OsMouseEvent.h"
#include "platform/window/OsWindow.h"
#include "propset/PropertySet.h"
#include "propset/RuntimeProperties.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderCursor.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/objects/Camera.h"
#include "scene/AgentModuleProps.h"
#include "scene/AgentScriptArgs.h"
#include "scene/CursorRollover.h"
#include "scene/Selectable.h"
#include "scene/WeakRef.h"
#include "script/ScriptManager.h"
#include "support/EngineProject.h"
#include "support/PickingScene.h"

namespace {

using namespace os::d3d;

constexpr int32_t kLeft = 30;
constexpr int32_t kTop = 30;
constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 450;

// Test script functions: destroy an agent at once, release the cursor's handles.
int DestroyNow(lua_State* L)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    if (agent) {
        agent->GetNode()->Detach(true);
        Agent::Destroy(agent);
    }
    return 0;
}

int ReleaseCursor(lua_State* L)
{
    AgentArgs::Clear(L);
    ReleaseCursorHandles();
    return 0;
}

const char* const kCallbacks =
    "calls = ''\n"
    "function On(a) calls = calls .. 'on ' .. AgentGetName(a) .. ';' end\n"
    "function Off(a) calls = calls .. 'off ' .. AgentGetName(a) .. ';' end\n"
    "RolloverSetRolledOnCallback('On') RolloverSetRolledOffCallback('Off')\n";

struct Quad {
    bool drawn = false;
    float x = 0, y = 0, w = 0, h = 0;
    Color colour;
    uint32_t texture = 0;
};

class CursorTest : public ::testing::Test {
protected:
    CursorTest()
    {
        GetCursorLook() = CursorLook();
        mpWindow = GameEngine::GetGameWindow();
        Post(os::WM_ACTIVATE, 1, 0);
        Post(os::WM_ACTIVATEAPP, 1, 0);
        PumpWindowMessages();
        // The project names no start-up script: the script state is started here.
        if (!ScriptManager::GetState())
            ScriptManager::Initialize();
        lua_register(ScriptManager::GetState(), "DestroyNow", &DestroyNow);
        lua_register(ScriptManager::GetState(), "ReleaseCursor", &ReleaseCursor);

        mArrow = MakeTexture("arrow.d3dtx", Color(1.0f, 0.0f, 0.0f, 1.0f));
        mHand = MakeTexture("hand.d3dtx", Color(0.0f, 0.0f, 1.0f, 1.0f));
        mDefaultSet = GetOrCreateRuntimePropertySet(String("default_cursor.prop"));
        Set(mDefaultSet)->SetKeyValue<float>(Symbol("Cursor Size"), 32.0f);
        Set(mDefaultSet)->SetKeyValue<Handle<K5Texture>>(Symbol("Cursor Texture"), mArrow.handle);
        mHandSet = GetOrCreateRuntimePropertySet(String("hand_cursor.prop"));
        Set(mHandSet)->SetKeyValue<float>(Symbol("Cursor Size"), 48.0f);
        Set(mHandSet)->SetKeyValue<Color>(Symbol("Cursor Color"), Color(0.5f, 0.5f, 0.5f, 1.0f));
        Set(mHandSet)->SetKeyValue<Handle<K5Texture>>(Symbol("Cursor Texture"), mHand.handle);
        SetDefaultCursor(mDefaultSet);
        SetCursorShown(true);
    }
    ~CursorTest() override
    {
        for (WeakRef& ref : mAgents)
            if (Agent* agent = ref.Resolve()) {
                Ptr<Agent> doomed(agent);
                DestroyAgent(doomed);
            }
        GetCursorLook() = CursorLook();
        ResetCursorRolloverState();
        mScene.reset();
    }

    struct Texture {
        std::unique_ptr<K5Texture> object;
        Handle<K5Texture> handle;
    };
    static Texture MakeTexture(const char* name, const Color& colour)
    {
        Texture t;
        t.object = std::make_unique<K5Texture>();
        EXPECT_TRUE(t.object->CreateSolidColor(colour));
        t.handle = Handle<K5Texture>(String(name), t.object.get());
        return t;
    }
    static PropertySet* Set(const Handle<PropertySet>& h) { return PropertySet::FromHandle(h); }
    static void DestroyAgent(Ptr<Agent>& agent)
    {
        agent->GetNode()->Detach(true);
        Agent::Destroy(agent);
    }

    void Post(uint32_t message, uint64_t wParam, int64_t lParam)
    {
        os::PostMessage(mpWindow->GetHandle(), message, wParam, lParam);
    }
    static void PlaceCursor(int32_t x, int32_t y) { os::SetCursorPos(kLeft + x, kTop + y); }

    // An agent of the scene whose selectable covers the client pixels at the depth; with rollover
    // data holding the cursor set when asked.
    Agent* AddAgent(const char* name, const Rect& pixels, float depth, bool rollover,
                    const Handle<PropertySet>& cursorSet = Handle<PropertySet>())
    {
        Ptr<Agent> agent = Agent::Create(String(name), Ptr<Scene>(&mScene->Get()));
        Selectable* selectable = agent->mpNode->AddObjData<Selectable>(new Selectable, Symbol());
        selectable->SetAgent(agent);
        Camera* camera = mScene->GetCamera();
        const Vector3 a = camera->GetWorldPosFromScreenPos(pixels.left, pixels.top, depth, false);
        const Vector3 b = camera->GetWorldPosFromScreenPos(pixels.right, pixels.bottom, depth, false);
        selectable->mBoundingBox = BoundingBox(Vector3(std::min(a.x, b.x), std::min(a.y, b.y), depth),
                                               Vector3(std::max(a.x, b.x), std::max(a.y, b.y), depth + 1.0f));
        if (rollover) {
            Rollover* data = agent->mpNode->AddObjData<Rollover>(new Rollover, Rollover::GetDataName());
            data->SetCursorProps(cursorSet);
        }
        mAgents.push_back(WeakRef(agent.Get()));
        return agent.Get();
    }

    // One frame of the cursor: what DrawCursor drew, read from the Billboard constants.
    Quad Frame()
    {
        EXPECT_TRUE(RenderDevice::BeginScene());
        return DrawInScene();
    }
    Quad DrawInScene()
    {
        SetDrawRecording(true);
        TakeDrawRecords();
        DrawCursor();
        const std::vector<DrawRecord> draws = TakeDrawRecords();
        SetDrawRecording(false);
        RenderDevice::EndScene();
        Quad q;
        if (draws.empty())
            return q;
        EXPECT_EQ(draws.size(), 1u);
        const float(&c)[256][4] = RenderSettings::Get().mpDevice->GetLiveState().vertexConstants;
        q.drawn = true;
        q.x = c[10][0];
        q.y = c[10][1];
        q.w = c[11][0];
        q.h = c[11][1];
        q.colour = Color(c[12][0], c[12][1], c[12][2], c[12][3]);
        q.texture = draws[0].textures[0];
        return q;
    }
    static uint32_t TextureId(const Texture& t)
    {
        return os::d3d::IdOf(t.object->GetD3DTexture());
    }

    static std::string Calls()
    {
        const auto results = ScriptManager::ExecuteCommand("local c = calls calls = '' return c");
        return results.IsEmpty() ? std::string() : std::string(results[0].c_str());
    }
    static Agent* Hovered() { return GetCursorRolloverState().mHoveredAgent.Resolve(); }

    test::EngineRun mEngine;
    GameWindow* mpWindow = nullptr;
    std::unique_ptr<test::PickingScene> mScene = std::make_unique<test::PickingScene>();
    std::vector<WeakRef> mAgents;
    Texture mArrow;
    Texture mHand;
    Handle<PropertySet> mDefaultSet;
    Handle<PropertySet> mHandSet;
};

TEST_F(CursorTest, MovingBetweenAgentsRollsOffThenOnInOneFrameWithTheAgentsTables)
{
    ScriptManager::ExecuteCommand(kCallbacks);
    Agent* a = AddAgent("A", Rect(0, 399, 0, 449), 5.0f, true);
    Agent* b = AddAgent("B", Rect(401, 799, 0, 449), 5.0f, true);

    PlaceCursor(100, 100);
    Frame();
    EXPECT_EQ(Calls(), "on A;");
    EXPECT_EQ(Hovered(), a);
    Frame();
    EXPECT_EQ(Calls(), "") << "resting on A calls nothing";

    PlaceCursor(600, 100);
    Frame();
    EXPECT_EQ(Calls(), "off A;on B;");
    EXPECT_EQ(Hovered(), b);

    // Over nothing: B rolls off, nothing on.
    PlaceCursor(400, 100);
    Frame();
    EXPECT_EQ(Calls(), "off B;");
    EXPECT_EQ(Hovered(), nullptr);

    // Names are only looked up as global functions: text is never run, and a name that names
    // nothing calls nothing (nor does the look change in its place).
    ScriptManager::ExecuteCommand("RolloverSetRolledOnCallback(\"calls = 'ran'\") "
                                  "RolloverSetRolledOffCallback('NoSuchFunction')");
    RenderDevice::SetCursorSize(20.0f);
    PlaceCursor(100, 100);
    Frame();
    EXPECT_EQ(Hovered(), a);
    PlaceCursor(400, 100);
    Frame();
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(GetCursorLook().mSize, 20.0f);
}

TEST_F(CursorTest, WithoutCallbacksTheLookFollowsTheRolloverSetAndReturnsToTheDefault)
{
    AddAgent("A", Rect(0, 199, 0, 449), 5.0f, true, mHandSet);
    AddAgent("Plain", Rect(200, 399, 0, 449), 5.0f, false);
    AddAgent("Broken", Rect(400, 599, 0, 449), 5.0f, true, Handle<PropertySet>(String("missing_cursor.prop")));
    const CursorLook& look = GetCursorLook();

    PlaceCursor(100, 100);
    Quad q = Frame();
    EXPECT_EQ(look.mSize, 48.0f);
    EXPECT_TRUE(look.mhCurrentProps == mHandSet);
    EXPECT_EQ(q.texture, TextureId(mHand));
    EXPECT_EQ(q.w, 48.0f);
    EXPECT_EQ(q.colour, Color(0.5f, 0.5f, 0.5f, 1.0f));

    // An agent without rollover data: A rolls off to the default look, nothing rolls on.
    PlaceCursor(300, 100);
    q = Frame();
    EXPECT_EQ(Hovered(), nullptr);
    EXPECT_TRUE(look.mhCurrentProps == mDefaultSet);
    EXPECT_EQ(q.texture, TextureId(mArrow));
    EXPECT_EQ(q.w, 32.0f);
    EXPECT_EQ(q.colour, Color(0.5f, 0.5f, 0.5f, 1.0f)) << "the default set holds no colour: it stays";

    // Rollover data whose cursor set does not load: hovered, the default set current, look kept.
    RenderDevice::SetCursorSize(20.0f);
    PlaceCursor(500, 100);
    q = Frame();
    EXPECT_EQ(Hovered()->mName, String("Broken"));
    EXPECT_TRUE(look.mhCurrentProps == mDefaultSet);
    EXPECT_EQ(q.w, 20.0f);
}

TEST_F(CursorTest, ADeletedOrForgottenHoveredAgentRollsOnAfreshWithoutARollOff)
{
    ScriptManager::ExecuteCommand(kCallbacks);
    // B lies behind A over the same pixels.
    Agent* a = AddAgent("A", Rect(0, 799, 0, 449), 5.0f, true);
    Agent* b = AddAgent("B", Rect(0, 799, 0, 449), 10.0f, true);
    PlaceCursor(400, 200);
    Frame();
    EXPECT_EQ(Calls(), "on A;");

    Ptr<Agent> doomed(a);
    DestroyAgent(doomed);
    Frame();
    EXPECT_EQ(Calls(), "on B;");
    EXPECT_EQ(Hovered(), b);

    ScriptManager::ExecuteCommand("RolloverResetStatus()");
    Frame();
    EXPECT_EQ(Calls(), "on B;");

    // Released handles forget the hovered agent too; the look is gone until a set is applied.
    ReleaseCursorHandles();
    EXPECT_TRUE(RenderDevice::GetCursorTexture().IsEmpty());
    const Quad q = Frame();
    EXPECT_EQ(Calls(), "on B;");
    EXPECT_FALSE(q.drawn);
}

TEST_F(CursorTest, CallbacksMayDestroyAgentsForgetTheHoveredOneOrReleaseTheCursor)
{
    struct Case {
        const char* name;
        const char* on;   // body of the rolled-on callback, with the agent as `a`
        const char* off;  // body of the rolled-off callback
        const char* calls;
        bool drawn;
        const char* hoveredAfter;  // name, or "" for none
    };
    // The cursor rests on A, then moves onto B (in front of C).
    const Case cases[] = {
        {"rolled-on destroys its agent", "if AgentGetName(a) == 'B' then DestroyNow(a) end", "", "off A;on B;", true, ""},
        {"rolled-off destroys its agent", "", "DestroyNow(a)", "off A;on B;", true, "B"},
        {"rolled-off destroys the agent under the cursor", "", "DestroyNow('B')", "off A;", true, ""},
        {"rolled-off resets the rollover status", "", "RolloverResetStatus()", "off A;on B;", true, "B"},
        {"rolled-off releases the cursor", "", "ReleaseCursor()", "off A;on B;", false, "B"},
        // Releasing at A's roll-on forgets A as well: B rolls on without A rolling off.
        {"rolled-on releases the cursor", "ReleaseCursor()", "", "on B;", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetDefaultCursor(mDefaultSet);
        ForgetHoveredAgent();
        const std::string script = std::string("calls = ''\n") + "function On(a) calls = calls .. 'on ' .. " +
                                   "AgentGetName(a) .. ';' " + c.on + " end\n" +
                                   "function Off(a) calls = calls .. 'off ' .. AgentGetName(a) .. ';' " + c.off +
                                   " end\nRolloverSetRolledOnCallback('On') RolloverSetRolledOffCallback('Off')\n";
        ScriptManager::ExecuteCommand(String(script.c_str()));
        AddAgent("A", Rect(0, 399, 0, 449), 5.0f, true);
        AddAgent("B", Rect(401, 799, 0, 449), 5.0f, true);
        AddAgent("C", Rect(401, 799, 0, 449), 10.0f, false);
        PlaceCursor(100, 100);
        Frame();
        Calls();
        PlaceCursor(600, 100);
        const Quad q = Frame();
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_EQ(q.drawn, c.drawn);
        Agent* hovered = Hovered();
        EXPECT_EQ(hovered ? std::string(hovered->mName.c_str()) : std::string(), c.hoveredAfter);
        // A second frame over the same place runs clean too.
        Frame();
        Calls();
        for (WeakRef& ref : mAgents)
            if (Agent* agent = ref.Resolve()) {
                Ptr<Agent> doomed(agent);
                DestroyAgent(doomed);
            }
        mAgents.clear();
    }
}

TEST_F(CursorTest, HiddenOrWithTheMouseOutsideNothingIsDrawnAndNothingRolls)
{
    ScriptManager::ExecuteCommand(kCallbacks);
    AddAgent("A", Rect(0, 799, 0, 449), 5.0f, true);
    PlaceCursor(100, 100);

    Post(os::WM_MOUSELEAVE, 0, 0);
    PumpWindowMessages();
    EXPECT_TRUE(mpWindow->mbMouseOutside);
    EXPECT_FALSE(Frame().drawn);
    EXPECT_EQ(Calls(), "");

    Post(os::WM_MOUSEMOVE, 0, os::MakePointParam(100, 100));
    PumpWindowMessages();
    EXPECT_FALSE(mpWindow->mbMouseOutside);
    SetCursorShown(false);
    EXPECT_FALSE(Frame().drawn);
    EXPECT_EQ(Calls(), "");

    SetCursorShown(true);
    EXPECT_TRUE(Frame().drawn);
    EXPECT_EQ(Calls(), "on A;");
}

TEST_F(CursorTest, TheQuadSitsAtTheCursorMovedByTheOffsetsAndClampedToTheArea)
{
    struct Case {
        int32_t x, y;
        float quadX, quadY;
    };
    // Size 32, offsets (1, 1), y up from the bottom of the 450-pixel area.
    const Case cases[] = {
        {0, 0, 1.0f, kHeight - 31.0f},  // the top-left corner: y from h - 31 to h + 1
        {100, 200, 101.0f, kHeight - 200 - 31.0f},
        {-50, -20, 1.0f, kHeight - 31.0f},     // left of and above the client area: clamped to 0
        {900, 600, kWidth + 1.0f, -31.0f},      // beyond: clamped to the width and the height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        PlaceCursor(c.x, c.y);
        const Quad q = Frame();
        ASSERT_TRUE(q.drawn);
        EXPECT_EQ(q.x, c.quadX);
        EXPECT_EQ(q.y, c.quadY);
        EXPECT_EQ(q.w, 32.0f);
        EXPECT_EQ(q.h, 32.0f);
        EXPECT_EQ(q.y + q.h, c.quadY + 32.0f);
        EXPECT_EQ(q.colour, Color(1.0f, 1.0f, 1.0f, 1.0f));
        EXPECT_EQ(q.texture, TextureId(mArrow));
    }

    // Letter-boxed, the position is taken relative to the picture's viewport.
    RenderDevice::SetLetterBoxActive(true);
    ASSERT_TRUE(RenderDevice::BeginScene());
    D3DVIEWPORT9 picture{100, 50, 600, 338, 0.0f, 1.0f};
    RenderSettings::Get().mpDevice->SetViewport(&picture);
    PlaceCursor(150, 100);
    const Quad q = DrawInScene();
    RenderDevice::SetLetterBoxActive(false);
    ASSERT_TRUE(q.drawn);
    EXPECT_EQ(q.x, 50.0f + 1.0f);
    EXPECT_EQ(q.y, 338.0f - 50.0f - 32.0f + 1.0f);
}

TEST_F(CursorTest, ASetWithoutATextureDrawsNothingButRolloverGoesOn)
{
    ScriptManager::ExecuteCommand(kCallbacks);
    AddAgent("A", Rect(0, 799, 0, 449), 5.0f, true);
    const Handle<PropertySet> bare = GetOrCreateRuntimePropertySet(String("bare_cursor.prop"));
    Set(bare)->SetKeyValue<float>(Symbol("Cursor Size"), 16.0f);
    SetDefaultCursor(bare);
    EXPECT_TRUE(RenderDevice::GetCursorTexture().IsEmpty());
    PlaceCursor(100, 100);
    EXPECT_FALSE(Frame().drawn);
    EXPECT_EQ(Calls(), "on A;");
}

TEST_F(CursorTest, SettersChangeSingleValuesUntilASetHoldingTheKeyIsApplied)
{
    HandleObjectInfo* arrow = mArrow.handle.GetHandleObjectInfo();
    HandleObjectInfo* hand = mHand.handle.GetHandleObjectInfo();
    const int32_t arrowLocks = arrow->mLockCount;
    const int32_t handLocks = hand->mLockCount;

    RenderDevice::SetCursorTexture(mHand.handle);
    EXPECT_TRUE(RenderDevice::GetCursorTexture() == mHand.handle);
    EXPECT_EQ(hand->mLockCount, handLocks + 1);
    EXPECT_EQ(arrow->mLockCount, arrowLocks - 1);

    RenderDevice::SetCursorSize(50.0f);
    RenderDevice::SetCursorOffset(-3.0f, 4.0f);
    RenderDevice::SetCursorColor(Color(0.0f, 1.0f, 0.0f, 0.5f));
    PlaceCursor(10, 10);
    Quad q = Frame();
    EXPECT_EQ(q.texture, TextureId(mHand));
    EXPECT_EQ(q.w, 50.0f);
    EXPECT_EQ(q.x, 10.0f - 3.0f);
    EXPECT_EQ(q.y, kHeight - 10.0f - 50.0f + 4.0f);
    EXPECT_EQ(q.colour, Color(0.0f, 1.0f, 0.0f, 0.5f));

    // The current set holds size and texture: both come back, the offsets and colour stay.
    ApplyCursorProps();
    const CursorLook& look = GetCursorLook();
    EXPECT_EQ(look.mSize, 32.0f);
    EXPECT_EQ(look.mOffsetX, -3.0f);
    EXPECT_EQ(look.mColor, Color(0.0f, 1.0f, 0.0f, 0.5f));
    EXPECT_EQ(hand->mLockCount, handLocks);
    EXPECT_EQ(arrow->mLockCount, arrowLocks);

    // A set without "Cursor Size" keeps a size set directly; a set that does not load keeps all.
    RenderDevice::SetCursorSize(50.0f);
    SetDefaultCursor(mHandSet);
    EXPECT_EQ(look.mSize, 48.0f);
    const Handle<PropertySet> textureOnly = GetOrCreateRuntimePropertySet(String("texture_cursor.prop"));
    Set(textureOnly)->SetKeyValue<Handle<K5Texture>>(Symbol("Cursor Texture"), mArrow.handle);
    RenderDevice::SetCursorSize(50.0f);
    SetDefaultCursor(textureOnly);
    EXPECT_EQ(look.mSize, 50.0f);
    SetDefaultCursor(Handle<PropertySet>(String("missing_cursor.prop")));
    EXPECT_EQ(look.mSize, 50.0f);
    EXPECT_TRUE(RenderDevice::GetCursorTexture() == mArrow.handle);

    // Released: every cursor handle empty and unlocked.
    HandleObjectInfo* textureOnlyEntry = textureOnly.GetHandleObjectInfo();
    const int32_t setLocks = textureOnlyEntry->mLockCount;
    SetDefaultCursor(textureOnly);
    EXPECT_EQ(textureOnlyEntry->mLockCount, setLocks + 2) << "default and current set";
    ReleaseCursorHandles();
    EXPECT_TRUE(RenderDevice::GetCursorTexture().IsEmpty());
    EXPECT_TRUE(look.mhDefaultProps.IsEmpty());
    EXPECT_TRUE(look.mhCurrentProps.IsEmpty());
    EXPECT_EQ(textureOnlyEntry->mLockCount, setLocks);
    EXPECT_EQ(arrow->mLockCount, arrowLocks - 1);
}

TEST_F(CursorTest, RolloverDataComesWithTheModuleAndLocksTheAgentsCursorSet)
{
    // The project holds no module files: the rollover module is an empty set in the cache.
    GetOrCreateRuntimePropertySet(GetAgentModulePropsName(kModuleWriterRollover));
    const Handle<PropertySet>& module = GetAgentModuleProps(kModuleWriterRollover);
    struct Case {
        const char* name;
        bool inherits;
        bool withKey;
    };
    for (const Case& c : {Case{"Keyed", true, true}, Case{"Bare", true, false}, Case{"Other", false, true}}) {
        SCOPED_TRACE(c.name);
        Ptr<Agent> agent = Agent::Create(String(c.name), Ptr<Scene>(&mScene->Get()));
        mAgents.push_back(WeakRef(agent.Get()));
        agent->mhProps = GetOrCreateRuntimePropertySet(String(c.name) + "_runtime.prop");
        if (c.inherits)
            Set(agent->mhProps)->AddParent(module, false);
        if (c.withKey)
            Set(agent->mhProps)->SetKeyValue<Handle<PropertySet>>(Symbol("Rollover Cursor Props"), mHandSet);
        const int32_t locks = mHandSet.GetHandleObjectInfo()->mLockCount;
        Rollover::SetupAgent(agent, module);
        Rollover* rollover = Rollover::Find(agent.Get());
        ASSERT_EQ(rollover != nullptr, c.inherits);
        if (!rollover)
            continue;
        EXPECT_EQ(rollover->GetCursorProps() == mHandSet, c.withKey);
        EXPECT_EQ(mHandSet.GetHandleObjectInfo()->mLockCount, locks + (c.withKey ? 1 : 0));
        Ptr<Agent> doomed = agent;
        DestroyAgent(doomed);
        EXPECT_EQ(mHandSet.GetHandleObjectInfo()->mLockCount, locks) << "the lock goes with the agent";
    }
}

} // namespace
