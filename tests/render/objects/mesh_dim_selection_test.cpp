// Dim selection: the screen rectangle of a selectable agent's box, seen through the scene camera
// at the world origin looking along +z (60 degrees across a 1024 x 768 client area), drawn with
// the dimmed-selection quad; and the cases that draw nothing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/d3d/D3DSinks.h"
#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/window/OsWindow.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/objects/AfterEffect.h"
#include "render/objects/Camera.h"
#include "render/objects/RenderObject_Mesh.h"
#include "scene/SceneServices.h"
#include "support/PickingScene.h"
#include "support/ScriptFixture.h"

namespace {

using namespace os::d3d;

struct DrawCount : DrawSink {
    void Draw(const DrawPacket&) override { ++mCount; }
    int mCount = 0;
};

// The quad's corner in pixels of the area with y up (c10) and its size (c11).
struct Placed {
    float x, y, w, h;
};

class DimSelectionDrawTest : public test::ScriptObjectTest {
protected:
    DimSelectionDrawTest()
    {
        // A device for a hidden window with a 1024 x 768 client area.
        os::d3d::ResetForTests();
        RenderSettings::ResetForTests();
        RenderSettings::Get().mbWindowed = true;
        RenderSettings::Get().mWindowSize = Vector2(1024.0f, 768.0f);
        mWindow = os::CreateWindow("dim", os::WindowRect{0, 0, 1024, 768}, 0, 0,
                                   [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
        EXPECT_TRUE(RenderDevice::CreateDevice(mWindow));
        SceneServices& services = GetSceneServices();
        services.mpGameWindowExists = [] { return true; };
        services.mpGetClientRect = [](Rect* out) {
            *out = Rect(0, 1024, 0, 768);
            return true;
        };
        SetDrawSink(&mDraws);
        mpScene = std::make_unique<test::PickingScene>("Dim");
        mParent = MakeSet("box_parent.prop");
    }
    ~DimSelectionDrawTest() override
    {
        SetDrawSink(nullptr);
        mAgents.clear();
        mpScene.reset();
        GetSceneServices() = SceneServices();
        RenderDevice::SetLetterBoxActive(false);
        RenderDevice::Shutdown();
        os::DestroyWindow(mWindow);
        RenderSettings::ResetForTests();
        os::d3d::ResetForTests();
    }

    // An agent of the scene at the position with an after effect (when asked) and its own set,
    // whose parent holds the keys.
    Agent* MakeAgent(const char* name, const Vector3& position, bool afterEffect, bool selectable,
                     Scene* scene = nullptr)
    {
        mAgents.push_back(std::make_unique<test::ScopedAgent>(name, scene ? scene : &mpScene->Get()));
        Agent* agent = mAgents.back()->Get();
        agent->mhProps = MakeSet(name);
        PropertySet::FromHandle(agent->mhProps)->AddParent(mParent, false);
        agent->mpNode->SetLocalPosition(position);
        if (afterEffect)
            agent->mpNode->AddObjData<AfterEffect>(new AfterEffect, Symbol())->mSelectable = selectable;
        return agent;
    }
    void SetBox(const Vector3& min, const Vector3& max)
    {
        PropertySet* parent = PropertySet::FromHandle(mParent);
        parent->SetKeyValue<Vector3>(Symbol("Extents Min"), min);
        parent->SetKeyValue<Vector3>(Symbol("Extents Max"), max);
    }
    // Draws for the agent inside a scene of the device; the answer and the placed quad.
    bool Draw(Agent* agent, Placed* placed = nullptr)
    {
        EXPECT_TRUE(RenderDevice::BeginScene());
        mDraws.mCount = 0;
        const bool drawn = RenderObject_Mesh::DrawDimSelectionDirect(agent);
        RenderDevice::EndScene();
        EXPECT_EQ(mDraws.mCount, drawn ? 1 : 0);
        const LiveState& live = RenderSettings::Get().mpDevice->GetLiveState();
        if (placed)
            *placed = {live.vertexConstants[10][0], live.vertexConstants[10][1], live.vertexConstants[11][0],
                       live.vertexConstants[11][1]};
        return drawn;
    }

    os::HWND mWindow = nullptr;
    DrawCount mDraws;
    std::unique_ptr<test::PickingScene> mpScene;
    Handle<PropertySet> mParent;
    std::vector<std::unique_ptr<test::ScopedAgent>> mAgents;
};

// The pixel the camera shows a world point at, truncated, on an area of that size.
int PixelX(Camera* camera, const Vector3& world, float width)
{
    return (int)(width * camera->GetScreenPosFromWorldPos(world).x);
}
int PixelY(Camera* camera, const Vector3& world, float height)
{
    return (int)(height * camera->GetScreenPosFromWorldPos(world).y);
}

// The box from (-1, -1, -1) to (1, 1, 1) around (0, 0, 6): its near face at depth 5 bounds it on
// the screen, and the quad's y counts up from the bottom of the area.
TEST_F(DimSelectionDrawTest, TheBoxInFrontOfTheCameraFillsItsProjectedRectangle)
{
    SetBox(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    Agent* agent = MakeAgent("Crate", Vector3(0, 0, 6), true, true);
    Camera* camera = mpScene->GetCamera();
    // The camera looks along +z with world x to the left of the screen and y up.
    const int x0 = PixelX(camera, Vector3(1, 1, 5), 1024.0f);
    const int x1 = PixelX(camera, Vector3(-1, -1, 5), 1024.0f);
    const int y0 = PixelY(camera, Vector3(1, 1, 5), 768.0f);
    const int y1 = PixelY(camera, Vector3(-1, -1, 5), 768.0f);
    ASSERT_LT(x0, 512);
    ASSERT_LT(y0, 384);
    Placed p{};
    ASSERT_TRUE(Draw(agent, &p));
    EXPECT_EQ(p.x, (float)x0);
    EXPECT_EQ(p.w, (float)(x1 - x0));
    EXPECT_EQ(p.h, (float)(y1 - y0));
    EXPECT_EQ(p.y, (float)(768 - y0 - (y1 - y0)));

    // The render object's operation draws the same for its own agent.
    RenderObject_Mesh mesh(Ptr<Scene>(&mpScene->Get()));
    mesh.mpAgent = Ptr<Agent>(agent);
    ASSERT_TRUE(RenderDevice::BeginScene());
    mDraws.mCount = 0;
    EXPECT_TRUE(mesh.DrawDimSelection());
    RenderDevice::EndScene();
    EXPECT_EQ(mDraws.mCount, 1);
    mesh.mpAgent = nullptr;

    // The node's rotation turns the box: an eighth turn about z shows the diagonal of the face,
    // wider than its side.
    agent->mpNode->SetLocalQuaternion(Quaternion::FromAxisHalfAngle(Vector3(0, 0, 1), 0.3926991f));
    Placed turned{};
    ASSERT_TRUE(Draw(agent, &turned));
    EXPECT_GT(turned.w, p.w);
}

// Letter-boxed, the fractions are of the 16:9 viewport's size and its top edge is not added.
TEST_F(DimSelectionDrawTest, LetterBoxedFractionsAreOfTheViewport)
{
    SetBox(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    Agent* agent = MakeAgent("Crate", Vector3(0, 0, 6), true, true);
    RenderDevice::SetLetterBoxActive(true);
    Placed p{};
    ASSERT_TRUE(Draw(agent, &p));
    const Rect viewport = RenderDevice::GetViewportRect();
    const int height = viewport.bottom - viewport.top;
    ASSERT_LT(height, 768);
    ASSERT_GT(viewport.top, 0);
    Camera* camera = mpScene->GetCamera();
    const int x0 = PixelX(camera, Vector3(1, 1, 5), 1024.0f);
    const int x1 = PixelX(camera, Vector3(-1, -1, 5), 1024.0f);
    const int y0 = PixelY(camera, Vector3(1, 1, 5), (float)height);
    const int y1 = PixelY(camera, Vector3(-1, -1, 5), (float)height);
    EXPECT_EQ(p.x, (float)x0);
    EXPECT_EQ(p.w, (float)(x1 - x0));
    EXPECT_EQ(p.h, (float)(y1 - y0));
    EXPECT_EQ(p.y, (float)(height - y0 - (y1 - y0)));
}

TEST_F(DimSelectionDrawTest, MissingPiecesDrawNothing)
{
    SetBox(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    Agent* noEffect = MakeAgent("NoEffect", Vector3(0, 0, 6), false, false);
    Agent* unselectable = MakeAgent("Unselectable", Vector3(0, 0, 6), true, false);
    Agent* straddling = MakeAgent("Straddling", Vector3(0, 0, 0.5f), true, true);  // corners at z = -0.5
    Agent* behind = MakeAgent("Behind", Vector3(0, 0, -6), true, true);
    // Under a pixel across and down, centred on no pixel edge.
    Agent* far = MakeAgent("Far", Vector3(499, 89, 5000), true, true);
    Scene cameraless;
    Agent* noCamera = MakeAgent("NoCamera", Vector3(0, 0, 6), true, true, &cameraless);
    EXPECT_FALSE(Draw(nullptr));
    for (Agent* agent : {noEffect, unselectable, straddling, behind, far, noCamera})
        EXPECT_FALSE(Draw(agent)) << agent->mName.c_str();

    // One key alone draws nothing, and the mesh's bounds are no fallback.
    Agent* half = MakeAgent("Half", Vector3(0, 0, 6), true, true);
    Handle<PropertySet> minOnly = MakeSet("min_only.prop");
    PropertySet::FromHandle(minOnly)->SetKeyValue<Vector3>(Symbol("Extents Min"), Vector3(-1, -1, -1));
    PropertySet* own = PropertySet::FromHandle(half->mhProps);
    own->ClearParents();
    own->AddParent(minOnly, false);
    EXPECT_FALSE(Draw(half));
}

TEST_F(DimSelectionDrawTest, TheScenePassDrawsEachShownAgent)
{
    SetBox(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    Agent* shown = MakeAgent("Shown", Vector3(0, 0, 6), true, true);
    Agent* hidden = MakeAgent("Hidden", Vector3(0, 0, 6), true, true);
    Agent* plain = MakeAgent("Plain", Vector3(0, 0, 6), false, false);
    hidden->mbHidden = true;
    Scene& scene = mpScene->Get();
    for (Agent* agent : {shown, hidden, plain})
        test::AddAgentInfo(scene, agent->mName.c_str())->mpAgent = Ptr<Agent>(agent);
    ASSERT_TRUE(RenderDevice::BeginScene());
    mDraws.mCount = 0;
    scene.Render(true, 7);
    RenderDevice::EndScene();
    EXPECT_EQ(mDraws.mCount, 1);
}

} // namespace
