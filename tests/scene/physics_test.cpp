// Physical movement through real scripts: motions started, stepped by an injected game time and
// retired, their done-moving callbacks, the refusals of impossible motions, and scripts that
// stop, start, destroy or close everything from inside a callback.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/Periodic.h"
#include "propset/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/Physics.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/SceneServices.h"
#include "scene/SceneSubsystem.h"
#include "support/MathExpect.h"
#include "support/SceneBuilder.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

float sGameTime = 0.0f;

constexpr const char* kRefusal = "Physics: motion of \"Guy\" refused: time and speed must be positive and finite.";

class PhysicsTest : public test::ScriptObjectTest {
protected:
    PhysicsTest()
    {
        Meta::InitializeAllTypes();
        test::EnsureNodePool();
        sGameTime = 10.0f;
        GetSceneServices().mpGetGameTime = [] { return sGameTime; };
        test::WriteSceneModuleFile(mFs);
        PropertySet actor;
        mFs.WriteFile("actor.prop", test::WritePropertySetFile(actor));
        test::SceneBuilder harbor("Harbor.scene");
        for (const char* name : {"Guy", "Boat", "Lamp"})
            harbor.AddRecord(name, {"actor.prop"});
        mFs.WriteFile("Harbor.scene", harbor.Write());
        Scene::RequestOpen(String("Harbor.scene"), String());
        Scene::ProcessPendingScenes();
        // The callback every test reads: the names it was called with, in order.
        Command("done = {} function OnDone(name) table.insert(done, name) end");
    }
    ~PhysicsTest() override
    {
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
        PropertySet::ProcessPendingChanges();
        GetSceneServices().mpGetGameTime = nullptr;
    }

    static Agent* Find(const char* name) { return Agent::FindAgent(String(name)).Get(); }
    static Vector3 Pos(const char* name) { return Find(name)->GetNode()->GetLocalPosition(); }
    static void Place(const char* name, const Vector3& p) { Find(name)->GetNode()->SetLocalPosition(p); }
    // One frame of the per-frame objects after the game time advanced by dt.
    static void Step(float dt)
    {
        sGameTime += dt;
        Periodic::CallAll();
    }
    void ClearLines() { mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize); }
    static Strings Done() { return Command("return unpack(done)"); }
    static bool Moving(const char* name) { return Physics::GetState(Find(name)) != nullptr; }
};

// ---- Starting a motion ----

TEST_F(PhysicsTest, AtTheTargetTheMotionEndsWithoutCallbackAndTheOwnPositionBySpeedKeepsIt)
{
    Command("PhysicsSetDoneMovingCallback('OnDone')");
    Place("Guy", {1, 0, 0});
    Command("PhysicsMoveAgentToByTime('Guy', {x = 5, y = 0, z = 0}, 4)");
    ASSERT_TRUE(Moving("Guy"));

    // The own position by speed: nothing happens, the motion goes on.
    Command("PhysicsMoveAgentToBySpeed('Guy', {x = 1, y = 0, z = 0}, 3)");
    EXPECT_TRUE(Moving("Guy"));
    Command("PhysicsMoveAgentThroughBySpeed('Guy', {x = 1, y = 0, z = 0}, 3, false, false, 'time', 0)");
    EXPECT_TRUE(Moving("Guy"));
    // Distance 0 comes before the speed: no refusal either.
    Command("PhysicsMoveAgentToBySpeed('Guy', {x = 1, y = 0, z = 0}, 0)");
    EXPECT_TRUE(Moving("Guy"));
    EXPECT_TRUE(Lines("ScriptError").empty());

    // Within 1e-4 by time: the motion ends, nothing starts and no callback follows.
    Command("PhysicsMoveAgentToByTime('Guy', {x = 1.00005, y = 0, z = 0}, 2)");
    EXPECT_FALSE(Moving("Guy"));
    EXPECT_TRUE(Physics::GetMovingAgents().empty());
    Step(5.0f);
    EXPECT_TRUE(Done().empty());
    test::ExpectNear(Pos("Guy"), Vector3(1, 0, 0), 0.0f);
}

TEST_F(PhysicsTest, ImpossibleMotionsAreRefusedAndTheCurrentOneGoesOn)
{
    Command("PhysicsMoveAgentToByTime('Guy', {x = 5, y = 0, z = 0}, 4, true)");
    Step(1.0f);
    const Vector3 before = Physics::GetState(Find("Guy"))->mVelocity;
    const char* calls[] = {
        "PhysicsMoveAgentToByTime('Guy', {x = 1, y = 0, z = 0}, 0)",
        "PhysicsMoveAgentToByTime('Guy', {x = 1, y = 0, z = 0}, -2)",
        "PhysicsMoveAgentToByTime('Guy', {x = 1, y = 0, z = 0}, 1/0)",
        "PhysicsMoveAgentToByTime('Guy', {x = 0/0, y = 0, z = 0}, 1)",
        "PhysicsMoveAgentToBySpeed('Guy', {x = 9, y = 0, z = 0}, 0)",
        "PhysicsMoveAgentToBySpeed('Guy', {x = 9, y = 0, z = 0}, -1)",
        "PhysicsMoveAgentToBySpeed('Guy', {x = 1/0, y = 0, z = 0}, 1)",
        "PhysicsMoveAgentThroughByTime('Guy', {x = 1, y = 0, z = 0}, 0, false, true, 'stopped', 0)",
        "PhysicsMoveAgentThroughBySpeed('Guy', {x = 1, y = 0, z = 0}, 0/0, false, true, 'stopped', 0)",
        "PhysicsMoveAgent('Guy', {x = 1/0, y = 0, z = 0}, {x = 0, y = 0, z = 0}, true, 'stopped', 0)",
        "PhysicsMoveAgent('Guy', {x = 1, y = 0, z = 0}, {x = 0, y = 0/0, z = 0}, true, 'stopped', 0)",
        // Finite arguments whose velocity overflows: a tiny time, a far target, a long arc.
        "PhysicsMoveAgentToByTime('Guy', {x = 1, y = 0, z = 0}, 1e-40)",
        "PhysicsMoveAgentToByTime('Guy', {x = 3e38, y = 0, z = 0}, 0.001)",
        "PhysicsMoveAgentThroughByTime('Guy', {x = 1, y = 0, z = 0}, 1e38, false, true, 'time', 0)",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        ClearLines();
        Command(call);
        EXPECT_EQ(Lines("ScriptError"), Strings{kRefusal});
        ASSERT_TRUE(Moving("Guy"));
        test::ExpectNear(Physics::GetState(Find("Guy"))->mVelocity, before, 0.0f);
    }
    // Still on its way: 3 more seconds reach the target.
    Step(3.0f);
    test::ExpectNear(Pos("Guy"), Vector3(5, 0, 0), 1e-5f);
}

// ---- Trajectories ----

TEST_F(PhysicsTest, GravityArcReachesTheTargetAfterItsTimeOfScaledTime)
{
    Command("PhysicsSetDoneMovingCallback('OnDone')");
    Find("Guy")->mpScene->mTimeScale = 0.5f;
    Place("Guy", {0, 1, 0});
    Command("PhysicsMoveAgentToByTime('Guy', {x = 4, y = 3, z = 0}, 2, true, true)");
    const Physics::State* s = Physics::GetState(Find("Guy"));
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->mVelocity.y, 2.0f / 2.0f + 9.8f);
    EXPECT_FLOAT_EQ(s->mVelocity.x, 2.0f);
    test::ExpectNear(s->mAcceleration, Vector3(0, -9.8f, 0), 0.0f);

    // A paused frame moves nothing, nor does a frame of a scene whose time stands still.
    Step(0.0f);
    test::ExpectNear(Pos("Guy"), Vector3(0, 1, 0), 0.0f);
    Find("Guy")->mpScene->mTimeScale = 0.0f;
    Step(1.0f);
    test::ExpectNear(Pos("Guy"), Vector3(0, 1, 0), 0.0f);
    Find("Guy")->mpScene->mTimeScale = 0.5f;

    // 3 s of game time are 1.5 s of scaled time: not there yet, and above the straight line.
    Step(3.0f);
    EXPECT_GT(Pos("Guy").y, 3.0f);
    EXPECT_TRUE(Done().empty());
    // Past the end the motion stops at the target, and the callback hears the name.
    Step(1.5f);
    test::ExpectNear(Pos("Guy"), Vector3(4, 3, 0), 1e-4f);
    EXPECT_EQ(Done(), Strings{"Guy"});
    EXPECT_FALSE(Moving("Guy"));
    Step(1.0f);
    EXPECT_EQ(Done(), Strings{"Guy"});
}

TEST_F(PhysicsTest, StoppedRuleEndsInAnUpdateWithoutElapsedTime)
{
    Command("PhysicsSetDoneMovingCallback('OnDone')");
    Command("PhysicsMoveAgent('Guy', {x = 1, y = 0, z = 0}, {x = 0, y = 0, z = 0}, true, 'STOPPED', 5)");
    EXPECT_EQ(Physics::GetState(Find("Guy"))->mDuration, 0.0f);
    Step(0.0f);
    EXPECT_EQ(Done(), Strings{"Guy"});

    // Moving more than 0.01 a frame keeps it going; braking to rest ends it.
    Command("done = {}");
    // x = t - t*t/2: the step from 0.8 s to 0.9 s moves 0.015, the one to 1 s moves 0.005.
    Command("PhysicsMoveAgent('Boat', {x = 1, y = 0, z = 0}, {x = -1, y = 0, z = 0}, true, 'any text', 0)");
    for (int i = 0; i < 9; ++i)
        Step(0.1f);
    EXPECT_TRUE(Done().empty());
    Step(0.1f);
    EXPECT_EQ(Done(), Strings{"Boat"});
}

TEST_F(PhysicsTest, LandingsBounceLoseHeightAndShortHopsKeepIt)
{
    // Dropped from 4.9 m: the ground comes after 1 s, the bounce keeps half the speed.
    Place("Guy", {0, 4.9f, 0});
    Command("PhysicsMoveAgent('Guy', {x = 0, y = 0, z = 0}, {x = 0, y = -9.8, z = 0}, true, 'time', 10, true, 0.5)");
    Physics::State* s = Physics::GetState(Find("Guy"));
    EXPECT_NEAR(s->mTimeToLanding, 1.0f, 1e-5f);
    Step(1.25f);
    EXPECT_NEAR(s->mVelocity.y, 4.9f, 1e-4f);
    EXPECT_NEAR(s->mFlightTime, 0.25f, 1e-5f);
    EXPECT_NEAR(s->mTimeToLanding, 1.0f - 0.25f, 1e-4f);
    EXPECT_NEAR(Pos("Guy").y, 4.9f * 0.25f - 4.9f * 0.0625f, 1e-4f);
    EXPECT_FLOAT_EQ(s->mRestitution, 0.5f);

    // A hop under 0.1 s sets the restitution to 1.
    Physics::State hop;
    hop.mbLanding = true;
    hop.mStartPos = Vector3(0, 0.01f, 0);
    hop.mAcceleration = Vector3(0, -9.8f, 0);
    hop.mRestitution = 0.5f;
    hop.ComputeNextLanding(false);
    EXPECT_LT(hop.mTimeToLanding, 0.1f);
    EXPECT_FLOAT_EQ(hop.mRestitution, 1.0f);

    // No real landing: no vertical acceleration, or a path that never comes down to the ground.
    struct Row {
        Vector3 start, velocity, acceleration;
    };
    const Row rows[] = {{{0, 2, 0}, {0, -1, 0}, {0, 0, 0}}, {{0, 2, 0}, {0, 1, 0}, {0, 9.8f, 0}},
                        {{0, -1, 0}, {0, 0, 0}, {0, -9.8f, 0}}};
    for (const Row& row : rows) {
        Physics::State none;
        none.mbLanding = true;
        none.mStartPos = row.start;
        none.mVelocity = row.velocity;
        none.mAcceleration = row.acceleration;
        none.ComputeNextLanding(false);
        EXPECT_FALSE(none.mbLanding);
        EXPECT_EQ(none.mTimeToLanding, -1.0f);
    }
}

TEST_F(PhysicsTest, TimeRuleWithLandingsStopsAtTheDurationsPosition)
{
    // Thrown up at 4.9 m/s from the ground: back down after 1 s. With 1.5 s the last position is
    // half a second into the second hop, whatever the last frame's overshoot.
    Command("PhysicsMoveAgent('Guy', {x = 0, y = 4.9, z = 0}, {x = 0, y = -9.8, z = 0}, true, 'time', 1.5, true, "
            "1)");
    Step(0.9f);
    Step(1.0f);
    EXPECT_NEAR(Pos("Guy").y, 4.9f * 0.5f - 4.9f * 0.25f, 1e-4f);
}

TEST_F(PhysicsTest, APathLeavingTheFloatRangeEndsAtItsLastFinitePosition)
{
    // A speed near the float limit, and a bounce whose restitution throws the agent back up
    // faster than a float holds: the motion ends with its callbacks where the path was last
    // finite (the place of the last frame, or the landing), and the node never holds an infinity.
    Command("PhysicsSetDoneMovingCallback('OnDone')");
    struct Row {
        const char* motion;
        Vector3 last;
    };
    const Row rows[] = {
        {"PhysicsMoveAgent('Guy', {x = 3e38, y = 0, z = 0}, {x = 0, y = 0, z = 0}, true, 'time', 10)",
         Vector3(1.5e38f, 4.9f, 0)},
        {"PhysicsMoveAgent('Guy', {x = 0, y = 0, z = 0}, {x = 0, y = -9.8, z = 0}, true, 'time', 10, true, 1e38)",
         Vector3(0, 0, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.motion);
        Command("done = {}");
        Place("Guy", {0, 4.9f, 0});
        Command(row.motion);
        Step(0.5f);
        EXPECT_TRUE(Done().empty());
        Step(0.75f);
        EXPECT_EQ(Done(), Strings{"Guy"});
        test::ExpectNear(Pos("Guy"), row.last, 1e-5f);
        EXPECT_FALSE(Moving("Guy"));
    }
}

TEST_F(PhysicsTest, ABounceAfterAnInfiniteFrameEndsAtTheLastFramesPosition)
{
    // A scene time scale so large that one frame lasts longer than a float holds: the landing
    // due in that frame lies at an undefined time, and the motion ends where the last frame put
    // the agent instead of handing the node what the bounce computed.
    Command("PhysicsSetDoneMovingCallback('OnDone')");
    Place("Guy", {0, 4.9f, 0});
    Command("PhysicsMoveAgent('Guy', {x = 1, y = 20, z = 0}, {x = 0, y = -9.8, z = 0}, true, 'stopped', 0, true, "
            "0.8)");
    Step(0.5f);
    const Vector3 last = Pos("Guy");
    EXPECT_TRUE(Done().empty());
    Find("Guy")->mpScene->mTimeScale = 1e38f;
    Step(10.0f);
    EXPECT_EQ(Done(), Strings{"Guy"});
    test::ExpectNear(Pos("Guy"), last, 0.0f);
}

TEST_F(PhysicsTest, CommonFramesAndFullStepsPlaceTheAgentAlike)
{
    // The same throw on the time rule (its frames before the end and between landings are the
    // common ones) and on the rest rule (every frame takes the full step): the nodes hold the
    // same bits after every frame, in a scene with a scaled clock and uneven frames.
    struct Row {
        Vector3 velocity, acceleration;
        bool landing;
    };
    const Row rows[] = {{{1.5f, 6.25f, -0.3f}, {0, -9.8f, 0}, false},
                        {{2.0f, 3.1f, 0.7f}, {0, -9.8f, 0}, true},
                        {{-1.1f, 0.0f, 1.3f}, {0.25f, 0.0f, -0.125f}, false}};
    Find("Guy")->mpScene->mTimeScale = 0.7f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.landing);
        Place("Guy", {0.5f, 1.25f, 0});
        Place("Boat", {0.5f, 1.25f, 0});
        Physics::MoveAgent(Agent::FindAgent(String("Guy")), row.velocity, row.acceleration, true,
                           Physics::kEndAfterTime, 1e6f, row.landing, 0.9f);
        Physics::MoveAgent(Agent::FindAgent(String("Boat")), row.velocity, row.acceleration, true,
                           Physics::kEndWhenStopped, 0.0f, row.landing, 0.9f);
        for (int frame = 0; frame < 90; ++frame) {
            Step(frame % 3 == 0 ? 1.0f / 30.0f : 1.0f / 61.0f);
            ASSERT_TRUE(Moving("Guy") && Moving("Boat")) << frame;
            const Vector3 a = Pos("Guy"), b = Pos("Boat");
            ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << frame;
        }
        Physics::StopAllMovingAgents(false);
    }
}

// ---- Stopping and callbacks ----

TEST_F(PhysicsTest, StopAllCallsLastStartedFirstAndTwiceRegisteredCallbacksRunTwice)
{
    Command("PhysicsSetDoneMovingCallback('OnDone') PhysicsSetDoneMovingCallback('OnDone')");
    for (const char* name : {"Boat", "Guy", "Lamp"})
        Command(std::string("PhysicsMoveAgentToByTime('") + name + "', {x = 5, y = 0, z = 0}, 4)");
    Command("PhysicsStopMovingAgent('Guy')");
    EXPECT_TRUE(Done().empty());
    Command("PhysicsMoveAgentToByTime('Guy', {x = 5, y = 0, z = 0}, 4)");
    Command("PhysicsStopAllMovingAgents(true)");
    EXPECT_EQ(Done(), (Strings{"Guy", "Guy", "Lamp", "Lamp", "Boat", "Boat"}));
    EXPECT_TRUE(Physics::GetMovingAgents().empty());

    Command("done = {} PhysicsMoveAgentToByTime('Lamp', {x = 5, y = 0, z = 0}, 4)");
    Command("PhysicsStopMovingAgent('Lamp', true) PhysicsStopMovingAgent('Lamp', true)");
    EXPECT_EQ(Done(), (Strings{"Lamp", "Lamp"}));
}

TEST_F(PhysicsTest, PositionOfAnAgentThatDoesNotMove)
{
    Command("PhysicsMoveAgentToByTime('Guy', {x = 4, y = 0, z = 0}, 4)");
    Step(1.0f);
    EXPECT_EQ(Command("local v = PhysicsGetMovingAgentPos('Guy') return v.x, v.y, v.z"), (Strings{"1", "0", "0"}));
    EXPECT_EQ(Pos("Guy").x, 0.0f);  // not applied to the node

    ClearLines();

    EXPECT_EQ(Command("local v = PhysicsGetMovingAgentPos('Boat') return v.x, v.y, v.z"), (Strings{"0", "0", "0"}));
    EXPECT_EQ(Lines(nullptr), Strings{"Warning, unable to locate physics positions for agent: Boat"});
    ClearLines();
    EXPECT_EQ(Command("local v = PhysicsGetMovingAgentPos('Nobody') return v.x, v.y, v.z"),
              (Strings{"0", "0", "0"}));
    EXPECT_EQ(Lines(nullptr).size(), 0u);
}

// ---- Scripts that change everything from inside ----

TEST_F(PhysicsTest, DestroyingAMovingAgentEndsItsMotionSilently)
{
    Command("PhysicsSetDoneMovingCallback('OnDone')");
    Command("PhysicsMoveAgentToByTime('Guy', {x = 4, y = 0, z = 0}, 1, true)");
    Command("PhysicsMoveAgentToByTime('Boat', {x = 4, y = 0, z = 0}, 1, true)");
    Ptr<Agent> guy = Agent::FindAgent(String("guy"));
    guy->DetachNodeHierarchy();
    Agent::Destroy(guy);
    EXPECT_EQ(Physics::GetMovingAgents().size(), 1u);
    Step(2.0f);
    EXPECT_EQ(Done(), Strings{"Boat"});
}

TEST_F(PhysicsTest, CallbacksMayStartStopDestroyAndCloseEverything)
{
    // Boat's end restarts Boat, stops Lamp with callbacks and starts Guy again.
    // The registered function is bound when registered; it calls through a global so that the test
    // can change what it does.
    Command("function Chain(name) react(name) end");
    Command("function react(name) if name == 'Boat' and not restarted then restarted = true "
            "PhysicsMoveAgentToByTime('Boat', {x = 2, y = 0, z = 0}, 1) PhysicsStopMovingAgent('Lamp', true) "
            "PhysicsMoveAgentToByTime('Guy', {x = 9, y = 0, z = 0}, 1) end end");
    Command("PhysicsSetDoneMovingCallback('Chain') PhysicsSetDoneMovingCallback('OnDone')");
    Command("PhysicsMoveAgentToByTime('Lamp', {x = 4, y = 0, z = 0}, 5)");
    Command("PhysicsMoveAgentToByTime('Guy', {x = 4, y = 0, z = 0}, 1)");
    Command("PhysicsMoveAgentToByTime('Boat', {x = 4, y = 0, z = 0}, 1)");
    Step(1.0f);
    // Boat's callbacks run in registration order: Chain (which stops Lamp with its callbacks)
    // before OnDone; Guy's first motion is reported after its restart.
    EXPECT_EQ(Done(), (Strings{"Lamp", "Boat", "Guy"}));
    EXPECT_TRUE(Moving("Boat"));
    EXPECT_TRUE(Moving("Guy"));
    EXPECT_EQ(Physics::GetMovingAgents().size(), 2u);

    // Boat's second end closes every scene while Guy's end waits to be called.
    Command("function react(name) SceneRemoveAll() end");
    Step(1.0f);
    EXPECT_EQ(Find("Guy"), nullptr);
    EXPECT_TRUE(Physics::GetMovingAgents().empty());
    Step(1.0f);
}

TEST_F(PhysicsTest, ClosingEverySceneEndsEveryMotionWithoutCallbacks)
{
    Command("PhysicsSetDoneMovingCallback('OnDone')");
    Command("PhysicsMoveAgentToByTime('Guy', {x = 4, y = 0, z = 0}, 1, true)");
    Command("PhysicsMoveAgentToByTime('Boat', {x = 4, y = 0, z = 0}, 1, true)");
    Scene::RemoveAllScenes();
    EXPECT_TRUE(Physics::GetMovingAgents().empty());
    Step(2.0f);
    EXPECT_TRUE(Done().empty());
}

} // namespace
