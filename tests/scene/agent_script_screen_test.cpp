// The agent script functions of the screen and the selection boxes, through real scripts: picking
// at the cursor and at a screen point, screen positions of agents, world points under the screen
// and the cursor, pixel scale, the selection box's centre and corners, whether a box is on screen,
// and collision and containment. The scene camera stands at the world origin looking along +z
// on a 1024 x 768 client area, so the centre pixel (512, 384) looks straight down +z. Vector
// results are compared with the float the camera gives for the same pixel and depth.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/math/BoundingBox.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "platform/d3d/Direct3D.h"
#include "platform/window/OsWindow.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/objects/Camera.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "scene/SceneSubsystem.h"
#include "scene/Selectable.h"
#include "support/MathExpect.h"
#include "support/PickingScene.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

bool sWindowExists = true;
bool sWindowActive = true;
int32_t sCursorX = 512;
int32_t sCursorY = 384;

const Rect kCentre(500, 524, 370, 398);
const BoundingBox kUnit(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));

Quaternion Turn(const Vector3& axis, float degrees)
{
    return Quaternion::FromAxisHalfAngle(axis, degrees * 3.14159265f / 360.0f);
}

class AgentScreenTest : public test::ScriptObjectTest {
protected:
    AgentScreenTest()
    {
        Meta::InitializeAllTypes();
        test::EnsureNodePool();
        sWindowExists = true;
        sWindowActive = true;
        sCursorX = 512;
        sCursorY = 384;
        SceneServices& services = GetSceneServices();
        services.mpGameWindowExists = [] { return sWindowExists; };
        services.mpIsGameWindowActive = [] { return sWindowExists && sWindowActive; };
        services.mpGetClientRect = [](Rect* out) {
            if (!sWindowExists)
                return false;
            *out = Rect(0, 1024, 0, 768);
            return true;
        };
        services.mpGetCursorClientPos = [](int32_t* x, int32_t* y) {
            *x = sCursorX;
            *y = sCursorY;
        };
        mScene = std::make_unique<test::PickingScene>("Harbor");
        mBare.SetName(String("Bare"));
    }
    ~AgentScreenTest() override
    {
        mAgents.clear();
        mScene.reset();
        SceneSubsystem::Reset();
        RenderDevice::SetLetterBoxActive(false);
        GetSceneServices() = SceneServices();
    }

    Camera& Cam() const { return *mScene->GetCamera(); }

    // An agent of the camera's scene (or another) at the position, turned, with a selectable of
    // the box when given one.
    Agent* Put(const char* name, const Vector3& position, const BoundingBox* box = nullptr,
               const Quaternion& rotation = Quaternion(), Scene* scene = nullptr)
    {
        mAgents.push_back(std::make_unique<test::ScopedAgent>(name, scene ? scene : &mScene->Get()));
        Agent* agent = mAgents.back()->Get();
        agent->GetNode()->SetLocalPosition(position);
        agent->GetNode()->SetLocalQuaternion(rotation);
        if (box) {
            Selectable* selectable = agent->GetNode()->AddObjData<Selectable>(new Selectable, Symbol());
            selectable->SetAgent(mAgents.back()->GetPtr());
            selectable->mBoundingBox = *box;
        }
        return agent;
    }

    static std::string One(const std::string& call) { return Command("return " + call).at(0); }
    // The name of the agent a call answers, or what else it answers.
    static std::string NameOf(const std::string& call)
    {
        return One("(function(a) if type(a) == 'table' then return AgentGetName(a) end return tostring(a) end)(" +
                   call + ")");
    }
    // The three components of the vector a call answers (the call must answer a vector).
    static Vector3 Vec(const std::string& call)
    {
        const Strings r = Command("local v = " + call + " return v.x, v.y, v.z");
        EXPECT_EQ(r.size(), 3u) << call;
        if (r.size() != 3)
            return Vector3();
        return Vector3(std::stof(r[0]), std::stof(r[1]), std::stof(r[2]));
    }

    std::unique_ptr<test::PickingScene> mScene;
    Scene mBare;  // a scene without camera
    std::vector<std::unique_ptr<test::ScopedAgent>> mAgents;
};

// ---- Answers without an agent, a camera or a box ----

TEST_F(AgentScreenTest, EachFunctionAnswersAsItsOwnWithoutAnAgentACameraOrABox)
{
    Put("Boxed", Vector3(0, 0, 10), &kUnit);
    // Loner stands in a scene without camera and has no selectable.
    Put("Loner", Vector3(0, 0, 10), nullptr, Quaternion(), &mBare);
    struct Row {
        const char* call;  // "%" stands for the agent
        Strings nobody;
        Strings loner;
    };
    const Strings none;
    const Row rows[] = {
        {"AgentIsUnderCursor(%)", {"false"}, {"false"}},
        {"AgentCollide(%, 'Boxed')", {"false"}, {"false"}},
        {"AgentCollide('Boxed', %)", {"false"}, {"false"}},
        {"AgentContaining(%, 'Boxed')", {"false"}, {"false"}},
        {"AgentContaining('Boxed', %)", {"false"}, {"false"}},
        {"AgentGetScreenPos(%) and tostring(AgentGetScreenPos(%).x + AgentGetScreenPos(%).z)", {"nil"}, {"0"}},
        {"AgentGetSelectionScreenPos(%) and tostring(AgentGetSelectionScreenPos(%).y)", {"nil"}, {"0"}},
        {"AgentSetWorldPosFromScreenPos(%, {x = 0.5, y = 0.5})", none, none},
        {"AgentGetWorldPosFromScreenPos(%, {x = 0.5, y = 0.5})", {"nil"}, {"nil"}},
        {"AgentGetWorldPosFromScreenPos(%, {x = 0.5, y = 0.5}, 4)", {"nil"}, {"nil"}},
        {"AgentSetWorldPosFromCursorPos(%)", none, none},
        {"AgentGetWorldPosFromCursorPos(%)", {"nil"}, {"nil"}},
        {"AgentGetPixelScale(%)", {"1"}, {"1"}},
        {"AgentGetSelectionCenter(%)", {"nil"}, {"nil"}},
        {"AgentGetSelectionCenter(%, true)", {"nil"}, {"nil"}},
        {"AgentIsOnScreen(%)", {"false"}, {"false"}},
        {"AgentGetCorner(%, 3) and tostring(AgentGetCorner(%, 3).x)", {"nil"}, {"0"}},
    };
    for (const Row& row : rows) {
        for (const char* agent : {"'Nobody'", "'Loner'"}) {
            std::string call = row.call;
            for (size_t at; (at = call.find('%')) != std::string::npos;)
                call.replace(at, 1, agent);
            SCOPED_TRACE(call);
            EXPECT_EQ(Command("return " + call), agent[1] == 'N' ? row.nobody : row.loner);
        }
    }
    // The set functions left Loner where it was.
    EXPECT_EQ(Vec("AgentGetWorldPos('Loner')"), Vector3(0, 0, 10));
    EXPECT_EQ(Lines("ScriptError"), Strings{});
}

// ---- Picking ----

TEST_F(AgentScreenTest, PickingTakesGameSelectableAgentsOnlyWhileTheWindowIsActive)
{
    mScene->AddBox("Crate", kCentre, 5.0f);
    Agent* ghost = mScene->AddBox("Ghost", Rect(0, 100, 0, 100), 5.0f);
    test::PickingScene::SelectableOf(ghost)->mbGameSelectable = false;

    EXPECT_EQ(NameOf("AgentAtCursorPos()"), "Crate");
    EXPECT_EQ(NameOf("AgentAtScreenPos({x = 0.5, y = 0.5})"), "Crate");
    EXPECT_EQ(One("AgentIsUnderCursor('Crate')"), "true");
    // The script's fractions become pixels of the client area: (0.05, 0.05) is (51, 38), on the
    // box that only the game may not pick.
    EXPECT_EQ(NameOf("AgentAtScreenPos({x = 0.05, y = 0.05})"), "nil");
    sCursorX = 51;
    sCursorY = 38;
    EXPECT_EQ(NameOf("AgentAtCursorPos()"), "nil");
    EXPECT_EQ(One("AgentIsUnderCursor('Ghost')"), "true");
    EXPECT_EQ(One("AgentIsUnderCursor('Crate')"), "false");

    // An inactive window picks nothing; the hit test under the cursor does not ask.
    sCursorX = 512;
    sCursorY = 384;
    sWindowActive = false;
    EXPECT_EQ(NameOf("AgentAtCursorPos()"), "nil");
    EXPECT_EQ(NameOf("AgentAtScreenPos({x = 0.5, y = 0.5})"), "nil");
    EXPECT_EQ(One("AgentIsUnderCursor('Crate')"), "true");

    // A screen position that is no table reads (0, 0), with the reader's line.
    sWindowActive = true;
    EXPECT_EQ(NameOf("AgentAtScreenPos('middle')"), "nil");
    const Strings errors = Lines("ScriptError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Vector2 parameter is not a lua table!"), std::string::npos) << errors[0];
}

// A device on a 1024 x 768 window, letter-boxed, so the drawing area is the device's viewport.
class LetterBoxedScreenTest : public AgentScreenTest {
protected:
    LetterBoxedScreenTest()
    {
        os::d3d::ResetForTests();
        RenderSettings::ResetForTests();
        mWindow = os::CreateWindow("game", os::WindowRect{0, 0, 1024, 768}, 0, 0,
                                   [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
        RenderDevice::CreateDevice(mWindow);
        // A 16:9 box with bars above and below; a device that keeps its viewport as the drawing
        // area gives the centre row at 96 + 288.
        if (os::d3d::IDirect3DDevice9* device = RenderSettings::Get().mpDevice) {
            os::d3d::D3DVIEWPORT9 viewport{0, 96, 1024, 576, 0.0f, 1.0f};
            device->SetViewport(&viewport);
        }
        RenderDevice::SetLetterBoxActive(true);
    }
    ~LetterBoxedScreenTest() override
    {
        RenderDevice::SetLetterBoxActive(false);
        RenderDevice::Shutdown();
        os::DestroyWindow(mWindow);
        RenderSettings::ResetForTests();
        os::d3d::ResetForTests();
    }

    os::HWND mWindow = nullptr;
};

TEST_F(LetterBoxedScreenTest, TheCentreOfTheScreenIsTheCentreOfTheViewportInClientPixels)
{
    const Rect viewport = RenderDevice::GetViewportRect();
    const int32_t w = viewport.right - viewport.left;
    const int32_t h = viewport.bottom - viewport.top;
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    // Boxes are placed in pixels of the drawing area. "Centre" is under the viewport's centre;
    // "Shifted" under the pixel the fractions give before the viewport's offset is added.
    mScene->AddBox("Centre", Rect(w / 2 - 4, w / 2 + 4, h / 2 - 4, h / 2 + 4), 5.0f);
    if (viewport.left != 0 || viewport.top != 0)
        mScene->AddBox("Shifted", Rect(w / 2 - viewport.left - 4, w / 2 - viewport.left + 4,
                                       h / 2 - viewport.top - 4, h / 2 - viewport.top + 4),
                       4.0f);
    EXPECT_EQ(NameOf("AgentAtScreenPos({x = 0.5, y = 0.5})"), "Centre");

    // World points under the screen are not clamped while letter-boxed.
    Put("Guy", Vector3());
    EXPECT_EQ(Vec("AgentGetWorldPosFromScreenPos('Guy', {x = 1.5, y = -0.2}, 5)"),
              Cam().GetWorldPosFromScreenPos((int32_t)(1.5f * (float)w), (int32_t)(-0.2f * (float)h), 5.0f, false));
    // The cursor's client pixel is handed on as a pixel of the drawing area.
    sCursorX = 700;
    sCursorY = 100;
    EXPECT_EQ(Vec("AgentGetWorldPosFromCursorPos('Guy')"), Cam().GetWorldPosFromScreenPos(700, 100, 0.0f, false));
}

// ---- World points under the screen ----

TEST_F(AgentScreenTest, ScreenPointsBecomeWorldPointsAtTheNearClipOrTheGivenDepth)
{
    Put("Guy", Vector3(3, 1, 20));
    struct Row {
        const char* call;
        int32_t x, y;  // the client pixel
        float depth;
    };
    const Row rows[] = {
        {"AgentGetWorldPosFromScreenPos('Guy', {x = 0.25, y = 0.75})", 256, 576, 0.1f},
        {"AgentGetWorldPosFromScreenPos('Guy', {x = 0.25, y = 0.75}, 7)", 256, 576, 7.0f},
        {"AgentGetWorldPosFromScreenPos('Guy', {x = 0.25, y = 0.75}, '7')", 256, 576, 7.0f},
        {"AgentGetWorldPosFromScreenPos('Guy', {x = 0.25, y = 0.75}, nil)", 256, 576, 0.0f},
        // Truncated toward zero.
        {"AgentGetWorldPosFromScreenPos('Guy', {x = 0.0009, y = 0.9999}, 7)", 0, 767, 7.0f},
        // Held to the client area, both edges included.
        {"AgentGetWorldPosFromScreenPos('Guy', {x = 1.5, y = -0.2}, 7)", 1024, 0, 7.0f},
        {"AgentGetWorldPosFromScreenPos('Guy', {x = 0/0, y = 1e30}, 7)", 0, 768, 7.0f},
        {"AgentGetWorldPosFromScreenPos('Guy', {}, 7)", 0, 0, 7.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(Vec(row.call), Cam().GetWorldPosFromScreenPos(row.x, row.y, row.depth, false));
    }
    // The camera looks down +z from the origin, so a depth is the world z of the point.
    EXPECT_NEAR(Vec("AgentGetWorldPosFromScreenPos('Guy', {x = 0.1, y = 0.2}, 7)").z, 7.0f, 1e-5f);

    // The cursor's pixel at the depth of the agent's own world position.
    sCursorX = 2000;
    sCursorY = -5;
    EXPECT_EQ(Vec("AgentGetWorldPosFromCursorPos('Guy')"), Cam().GetWorldPosFromScreenPos(1024, 0, 20.0f, false));

    sWindowExists = false;
    EXPECT_EQ(One("AgentGetWorldPosFromScreenPos('Guy', {x = 0.5, y = 0.5})"), "nil");
    EXPECT_EQ(One("AgentGetWorldPosFromCursorPos('Guy')"), "nil");
    Command("AgentSetWorldPosFromCursorPos('Guy')");
    EXPECT_EQ(Vec("AgentGetWorldPos('Guy')"), Vector3(3, 1, 20));
    EXPECT_EQ(Lines("ScriptError"), Strings{});
}

TEST_F(AgentScreenTest, MovingUnderTheCursorKeepsDepthRotationAndAttachment)
{
    const Quaternion tilt = Turn(Vector3(0, 1, 0), 30.0f);
    Agent* ship = Put("Ship", Vector3(4, -2, 12), nullptr, Turn(Vector3(1, 0, 0), 40.0f));
    Agent* hat = Put("Hat", Vector3(1, 2, 3), nullptr, tilt);
    hat->GetNode()->AttachTo(ship->GetNode(), false);
    const Vector3 before = hat->GetNode()->GetWorldPosition();
    sCursorX = 700;
    sCursorY = 200;
    const Vector3 target = Cam().GetWorldPosFromScreenPos(700, 200, before.z, false);

    EXPECT_EQ(Vec("AgentGetWorldPosFromCursorPos('Hat')"), target);
    Command("AgentSetWorldPosFromCursorPos('Hat')");
    EXPECT_EQ(hat->GetNode()->GetParent(), ship->GetNode());
    EXPECT_EQ(hat->GetNode()->GetLocalQuaternion(), tilt);
    const Vector3 after = hat->GetNode()->GetWorldPosition();
    test::ExpectNear(after, target, 1e-4f);
    EXPECT_NEAR(after.z, before.z, 1e-4f);
    EXPECT_NE(after, before);

    // The same from a screen point, with a depth given.
    Command("AgentSetWorldPosFromScreenPos('Hat', {x = 0.25, y = 0.5}, 9)");
    EXPECT_EQ(hat->GetNode()->GetParent(), ship->GetNode());
    test::ExpectNear(hat->GetNode()->GetWorldPosition(), Cam().GetWorldPosFromScreenPos(256, 384, 9.0f, false), 1e-4f);
}

// ---- Screen positions and pixel scale ----

TEST_F(AgentScreenTest, ScreenPositionsOfTheAgentAndOfItsBoxCentre)
{
    // The box centre lies one unit along the agent's own +x, which its quarter turn about Y
    // carries to world -z: the centre sits at depth 9 in front of the camera.
    const BoundingBox offset(Vector3(0.5f, -0.5f, -0.5f), Vector3(1.5f, 0.5f, 0.5f));
    Put("Buoy", Vector3(0, 0, 10), &offset, Turn(Vector3(0, 1, 0), 90.0f));
    Put("Mast", Vector3(2, 1, 10));

    EXPECT_EQ(Vec("AgentGetScreenPos('Buoy')"), Vector3(0.5f, 0.5f, 10.0f));
    test::ExpectNear(Vec("AgentGetSelectionScreenPos('Buoy')"), Vector3(0.5f, 0.5f, 9.0f), 1e-5f);
    // Without a box: the agent's own position.
    EXPECT_EQ(Vec("AgentGetSelectionScreenPos('Mast')"), Cam().GetScreenPosFromWorldPos(Vector3(2, 1, 10)));
    const Vector3 mast = Vec("AgentGetScreenPos('Mast')");
    EXPECT_LT(mast.x, 0.5f);  // +x is the left of the screen
    EXPECT_LT(mast.y, 0.5f);

    // The world size of a pixel grows with the depth.
    float h = 0.0f, v = 0.0f;
    Cam().GetFOV(h, v);
    EXPECT_FLOAT_EQ(std::stof(One("AgentGetPixelScale('Buoy')")), std::tan(h / 2.0f) * 10.0f * 0.2f);
}

// ---- The selection box ----

TEST_F(AgentScreenTest, CornersAndCentreOfTheSelectionBox)
{
    const BoundingBox box(Vector3(-1, -2, -3), Vector3(4, 5, 6));
    Put("Crate", Vector3(10, 0, 0), &box, Turn(Vector3(0, 0, 1), 90.0f));
    struct Corner {
        const char* index;
        Vector3 corner;
    };
    const Corner corners[] = {
        {"0", box.mMax},
        {"7", box.mMin},
        {"8", box.mMax},  // higher bits are ignored
        {"1", Vector3(-1, 5, 6)},
        {"2", Vector3(4, -2, 6)},
        {"4", Vector3(4, 5, -3)},
        {"5.9", Vector3(-1, 5, -3)},  // truncated
        {"-1", box.mMin},
        {"'x'", box.mMax},  // no number reads 0
    };
    for (const Corner& c : corners) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(Vec(std::string("AgentGetCorner('Crate', ") + c.index + ")"), c.corner);
    }

    // The centre (1.5, 1.5, 1.5) in the agent's frame; in the world the quarter turn about Z
    // carries it to (-1.5, 1.5, 1.5), then the position adds (10, 0, 0).
    const Vector3 local(1.5f, 1.5f, 1.5f);
    struct Centre {
        const char* call;
        bool world;
    };
    const Centre centres[] = {
        {"AgentGetSelectionCenter('Crate')", false},
        {"AgentGetSelectionCenter('Crate', true)", true},
        {"AgentGetSelectionCenter('Crate', 0)", true},
        {"AgentGetSelectionCenter('Crate', false)", false},
        // The switch is read only with exactly two arguments.
        {"AgentGetSelectionCenter('Crate', true, 1)", false},
    };
    for (const Centre& c : centres) {
        SCOPED_TRACE(c.call);
        if (c.world)
            test::ExpectNear(Vec(c.call), Vector3(8.5f, 1.5f, 1.5f), 1e-5f);
        else
            EXPECT_EQ(Vec(c.call), local);
    }
}

TEST_F(AgentScreenTest, ABoxIsOnScreenWhenPartOfItIsInView)
{
    // Each box lies one unit along its agent's +x; a half turn about Y carries it to the other
    // side of the agent.
    const BoundingBox offset(Vector3(0.5f, -0.5f, -0.5f), Vector3(1.5f, 0.5f, 0.5f));
    Put("Ahead", Vector3(0, 0, 10), &kUnit);
    Put("Behind", Vector3(0, 0, -10), &kUnit);
    Put("FarLeft", Vector3(100, 0, 10), &kUnit);
    // At the near plane's depth with its box carried in front by the turn, and the reverse.
    Put("TurnedIn", Vector3(0, 0, -0.5f), &offset, Turn(Vector3(0, 1, 0), -90.0f));
    Put("TurnedOut", Vector3(0, 0, 0.5f), &offset, Turn(Vector3(0, 1, 0), 90.0f));
    struct Row {
        const char* agent;
        bool seen;
    };
    const Row rows[] = {{"Ahead", true}, {"Behind", false}, {"FarLeft", false}, {"TurnedIn", true}, {"TurnedOut", false}};
    for (const Row& row : rows)
        EXPECT_EQ(One(std::string("AgentIsOnScreen('") + row.agent + "')"), row.seen ? "true" : "false") << row.agent;

    Cam().mbCullObjects = false;
    EXPECT_EQ(One("AgentIsOnScreen('Behind')"), "true");
}

// ---- Collision ----

TEST_F(AgentScreenTest, CollideAndContainingCompareThePlacedBoxes)
{
    const BoundingBox big(Vector3(-2, -2, -2), Vector3(2, 2, 2));
    const BoundingBox small(Vector3(-0.2f, -0.2f, -0.2f), Vector3(0.2f, 0.2f, 0.2f));
    // Boxes beside their agents: A's reaches (0, -5)..(5, 0), B's (5, -5)..(10, 0) from B at
    // (9, -9), so the world boxes overlap in (4, -5)..(5, -4). The radii (about 5.02 each) are
    // shorter than the 12.7 between the two positions: rejected before any axis is tried.
    const BoundingBox lowRight(Vector3(0, -5, -0.5f), Vector3(5, 0, 0.5f));
    const BoundingBox upLeft(Vector3(-5, 0, -0.5f), Vector3(0, 5, 0.5f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const BoundingBox broken(Vector3(nan, -1, -1), Vector3(1, 1, 1));

    Put("Hold", Vector3(0, 0, 0), &big);
    Put("Keg", Vector3(1, 1, 1), &small);
    Put("Oar", Vector3(2, 0, 0), &small);  // across Hold's face
    Put("Raft", Vector3(5, 0, 0), &small);
    Put("Reach", Vector3(0, 0, 0), &lowRight);
    Put("Reached", Vector3(9, -9, 0), &upLeft);
    // A unit cube turned 45 degrees about Z reaches 0.707 along each axis diagonal; a small box
    // at (0.85, 0.85) lies inside its axis-aligned bounds and within the spheres, yet outside it.
    Put("Diamond", Vector3(0, 0, 0), &kUnit, Turn(Vector3(0, 0, 1), 45.0f));
    Put("Pebble", Vector3(0.85f, 0.85f, 0), &small);
    Put("Broken", Vector3(0, 0, 0), &broken);
    struct Row {
        const char* a;
        const char* b;
        bool collide;
        bool containing;
    };
    const Row rows[] = {
        {"Hold", "Keg", true, true},        {"Keg", "Hold", true, false},
        {"Hold", "Oar", true, false},       {"Hold", "Raft", false, false},
        {"Reach", "Reached", false, false}, {"Diamond", "Pebble", false, false},
        {"Hold", "Hold", true, true},       {"Hold", "Broken", false, false},
        {"Broken", "Hold", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + ", " + row.b);
        const std::string args = std::string("('") + row.a + "', '" + row.b + "')";
        EXPECT_EQ(One("AgentCollide" + args), row.collide ? "true" : "false");
        EXPECT_EQ(One("AgentContaining" + args), row.containing ? "true" : "false");
    }

    // Moves and turns take effect at once: at (0.6, 0.6) Pebble still clears the turned cube,
    // and overlaps it once it is turned back.
    Command("AgentSetWorldPos('Pebble', {x = 0.6, y = 0.6, z = 0})");
    EXPECT_EQ(One("AgentCollide('Diamond', 'Pebble')"), "false");
    Command("AgentSetRot('Diamond', {x = 0, y = 0, z = 0})");
    EXPECT_EQ(One("AgentCollide('Diamond', 'Pebble')"), "true");
}

} // namespace
