// The agent script functions of place and turn, through real scripts: positions and rotations
// (local, world and of a named node), the Euler angles they read and write, frame conversions,
// forward and right, angles and distances to targets, facing and turning step by step. Results
// are compared with the float the same formula gives here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/math/MathUtil.h"
#include "core/math/Quaternion.h"
#include "core/math/Transform.h"
#include "core/math/Vector3.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/SceneServices.h"
#include "scene/SceneSubsystem.h"
#include "script/ScriptManager.h"
#include "support/MathExpect.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

float sSceneFrameTime = 0.0f;

Quaternion Euler(float x, float y, float z)
{
    Quaternion q;
    q.SetEuler(x * kDegToRad, y * kDegToRad, z * kDegToRad);
    return q;
}

Vector3 EulerDegrees(const Quaternion& q)
{
    Vector3 r;
    q.GetEuler(r.x, r.y, r.z);
    return r * kRadToDeg;
}

class AgentPlacementTest : public test::ScriptObjectTest {
protected:
    AgentPlacementTest()
    {
        Meta::InitializeAllTypes();
        test::EnsureNodePool();
        GetSceneServices().mpGetFrameTime = [] { return sSceneFrameTime; };
        sSceneFrameTime = 0.0f;
    }
    ~AgentPlacementTest() override
    {
        GetSceneServices().mpGetFrameTime = nullptr;
        SceneSubsystem::Reset();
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
    static float Num(const std::string& expression) { return std::stof(Command("return " + expression).at(0)); }
    void ClearLines() { mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize); }

    // Hangs the child agent's node below the parent's, keeping its local place.
    static void Attach(Agent* child, Agent* parent) { child->GetNode()->AttachTo(parent->GetNode(), false); }
};

// ---- Answers without an agent ----

TEST_F(AgentPlacementTest, EveryFunctionAnswersAsItsOwnWithoutAnAgent)
{
    struct Row {
        const char* call;
        Strings results;
    };
    const Row rows[] = {
        {"AgentSetPos('Nobody', {x = 1, y = 2, z = 3})", {}},
        {"AgentGetPos('Nobody')", {"nil"}},
        {"AgentGetPos('Nobody', 'Hand')", {"nil"}},
        {"AgentGetWorldPos('Nobody')", {"nil"}},
        {"AgentSetWorldPos('Nobody', {x = 1, y = 2, z = 3})", {}},
        {"AgentGetRot('Nobody')", {"nil"}},
        {"AgentSetRot('Nobody', {x = 1, y = 2, z = 3})", {}},
        {"AgentGetWorldRot('Nobody')", {"nil"}},
        {"AgentSetWorldRot('Nobody', {x = 1, y = 2, z = 3})", {"nil"}},
        {"AgentIncYRot('Nobody', 10)", {}},
        {"AgentIncRot('Nobody', {x = 0, y = 1, z = 0}, 10)", {}},
        {"AgentGetForwardVec('Nobody')", {"nil"}},
        {"AgentGetRightVec('Nobody', true)", {"nil"}},
        {"AgentLocalToWorld('Nobody', {x = 1, y = 2, z = 3})", {"nil"}},
        {"AgentWorldToLocal('Nobody', {x = 1, y = 2, z = 3})", {"nil"}},
        {"AgentRotateToWorld('Nobody', {x = 1, y = 2, z = 3})", {"nil"}},
        {"AgentRotateToLocal('Nobody', {x = 1, y = 2, z = 3})", {"nil"}},
        {"AgentGetAnglesTo('Nobody', {x = 1, y = 2, z = 3})", {"0", "0"}},
        {"AgentDistanceToAgent('Nobody', 'Nobody')", {"0"}},
        {"AgentFacePos('Nobody', {x = 1, y = 2, z = 3})", {}},
        {"AgentTurnTowards('Nobody', 90, {x = 1, y = 2, z = 3})", {"false"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(Command(std::string("return ") + row.call), row.results);
    }
    // An explicit nil is silent as well.
    EXPECT_EQ(Command("return AgentGetWorldPos(nil)"), Strings{"nil"});
    EXPECT_TRUE(Lines("ScriptError").empty());
}

// ---- Positions and rotations ----

TEST_F(AgentPlacementTest, EulerAnglesReadBackAsTheirOwnOrderGivesThem)
{
    test::ScopedAgent guy("Guy");
    struct Row {
        Vector3 set;
        Vector3 about;  // the angles read back, to two decimals
    };
    const Row rows[] = {
        {{30, 40, 0}, {30, 40, 0}},
        {{30, 0, 40}, {30, 0, 40}},
        {{0, 30, 40}, {-22.76f, 37.00f, 33.83f}},
        // Past the pole threshold the Z angle reads as exactly 90 and X as 0.
        {{0, 0, 89}, {0, 0, 90}},
        {{20, 0, 90}, {0, 20, 90}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.set.x << ", " << row.set.y << ", " << row.set.z);
        Command("AgentSetRot('Guy', {x = " + std::to_string(row.set.x) + ", y = " + std::to_string(row.set.y) +
                ", z = " + std::to_string(row.set.z) + "})");
        const Quaternion expected = Euler(row.set.x, row.set.y, row.set.z);
        EXPECT_EQ(guy->GetNode()->GetLocalQuaternion(), expected);
        const Vector3 read = Vec("AgentGetRot('Guy')");
        EXPECT_EQ(read, EulerDegrees(expected));
        test::ExpectNear(read, row.about, 0.01f);
        // Without a parent the world rotation reads the same.
        EXPECT_EQ(Vec("AgentGetWorldRot('Guy')"), read);
    }
}

TEST_F(AgentPlacementTest, WorldPlaceUnderATurnedMovedParentIsKeptInTheParentsFrame)
{
    test::ScopedAgent ship("Ship");
    test::ScopedAgent guy("Guy");
    Attach(guy, ship);
    Command("AgentSetPos('Ship', {x = 10, y = 0, z = 0}) AgentSetRot('Ship', {x = 0, y = 90, z = 0})");
    Command("AgentSetWorldPos('Guy', {x = 1, y = 2, z = 3})");
    test::ExpectNear(Vec("AgentGetWorldPos('Guy')"), Vector3(1, 2, 3), 1e-5f);
    const Quaternion shipRot = Euler(0, 90, 0);
    const Vector3 local = shipRot.Conjugate() * (Vector3(1, 2, 3) - Vector3(10, 0, 0));
    EXPECT_EQ(Vec("AgentGetPos('Guy')"), local);

    // A world rotation is kept relative to the parent as well.
    Command("AgentSetWorldRot('Guy', {x = 30, y = 0, z = 0})");
    EXPECT_EQ(guy->GetNode()->GetLocalQuaternion(), shipRot.Conjugate() * Euler(30, 0, 0));
    test::ExpectNear(Vec("AgentGetWorldRot('Guy')"), Vector3(30, 0, 0), 1e-4f);

    // Without an agent the position is not even read: no reader's line.
    ClearLines();
    EXPECT_TRUE(Command("AgentSetWorldPos('Nobody', 5)").empty());
    EXPECT_TRUE(Lines("ScriptError").empty());
}

TEST_F(AgentPlacementTest, AVectorThatIsNoVectorIsReportedAndReadsAsZero)
{
    test::ScopedAgent guy("Guy");
    guy->GetNode()->SetLocalPosition(Vector3(4, 5, 6));
    guy->GetNode()->SetLocalQuaternion(Euler(10, 20, 30));
    Command("AgentSetPos('Guy', 5)");
    EXPECT_EQ(guy->GetNode()->GetLocalPosition(), Vector3());
    Command("AgentSetRot('Guy', true)");
    EXPECT_EQ(guy->GetNode()->GetLocalQuaternion(), Quaternion::Identity);
    const Strings lines = Lines("ScriptError");
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines)
        EXPECT_NE(line.find("Vector3 parameter is not a string or lua table!"), std::string::npos) << line;
    // Vector text is a vector.
    Command("AgentSetPos('Guy', '1,2,3')");
    EXPECT_EQ(guy->GetNode()->GetLocalPosition(), Vector3(1, 2, 3));
}

TEST_F(AgentPlacementTest, TurnsAreAboutTheAgentsOwnAxes)
{
    test::ScopedAgent guy("Guy");
    const Quaternion tilted = Euler(0, 0, 90);
    struct Row {
        const char* call;
        Quaternion turn;  // r, multiplied on the right
    };
    const Row rows[] = {
        {"AgentIncYRot('Guy', 90)", Quaternion::FromAxisHalfAngle(Vector3::Up, 90 * kDegToRad * 0.5f)},
        {"AgentIncRot('Guy', {x = 1, y = 0, z = 0}, 45)",
         Quaternion::FromAxisHalfAngle(Vector3::PositiveX, 45 * kDegToRad * 0.5f)},
        // The axis is not normalised: a longer one turns further.
        {"AgentIncRot('Guy', {x = 0, y = 2, z = 0}, 90)",
         Quaternion::FromAxisHalfAngle(Vector3(0, 2, 0), 90 * kDegToRad * 0.5f)},
        {"AgentIncRot('Guy', {x = 0, y = 0, z = 0}, 90)", Quaternion::Identity},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        guy->GetNode()->SetLocalQuaternion(tilted);
        Command(row.call);
        EXPECT_EQ(guy->GetNode()->GetLocalQuaternion(), tilted * row.turn);
    }
    // After the tilt the own up axis points along world -X: forward turns within the tilted
    // plane, not about world Y.
    guy->GetNode()->SetLocalQuaternion(tilted);
    Command("AgentIncYRot('Guy', 90)");
    test::ExpectNear(guy->GetNode()->GetWorldQuaternion() * Vector3::Forward, Vector3(0, 1, 0), 1e-6f);
}

TEST_F(AgentPlacementTest, NamedNodesAreTheAgentsOwnAndAMissingOneIsReported)
{
    test::ScopedAgent ship("Ship");
    test::ScopedAgent guy("Guy");
    test::ScopedAgent boat("Boat");
    Attach(guy, ship);
    Attach(boat, ship);  // a neighbour of Guy's, hanging beside it
    guy->GetNode()->SetLocalPosition(Vector3(1, 0, 0));
    Ptr<Node> hand = test::MakeNode(Symbol("Hand"), guy);
    hand->AttachTo(guy->GetNode(), false);
    hand->SetLocalPosition(Vector3(0, 1, 0));
    hand->SetLocalQuaternion(Euler(0, 45, 0));
    Ptr<Node> mast = test::MakeNode(Symbol("Mast"), boat);
    mast->AttachTo(boat->GetNode(), false);

    struct Row {
        const char* call;
        Strings results;
        const char* missing;  // the name in the "Unable to find node" line, or null
    };
    const Row rows[] = {
        {"AgentGetPos('Guy', '').x", {"1"}, nullptr},
        {"AgentGetPos('Guy', nil).x", {"1"}, nullptr},
        {"AgentGetPos('Guy', 'Hand').y", {"1"}, nullptr},
        {"AgentGetPos('Guy', 'HAND').y", {"1"}, nullptr},  // names compare without case
        {"AgentGetWorldPos('Guy', 'Hand').x", {"1"}, nullptr},
        {"AgentGetWorldPos('Guy', 'Hand').y", {"1"}, nullptr},
        {"AgentGetRot('Guy', 'Hand').y", {"45"}, nullptr},
        {"AgentGetPos('Guy', 'Nowhere')", {"nil"}, "Nowhere"},
        {"AgentGetWorldPos('Guy', 'Nowhere')", {"nil"}, "Nowhere"},
        {"AgentGetRot('Guy', 'Nowhere').y", {"0"}, "Nowhere"},
        // A neighbour's node and a neighbour's bone are not this agent's.
        {"AgentGetPos('Guy', 'Boat')", {"nil"}, "Boat"},
        {"AgentGetPos('Guy', 'Mast')", {"nil"}, "Mast"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        ClearLines();
        const Strings results = Command(std::string("return ") + row.call);
        ASSERT_EQ(results.size(), row.results.size());
        if (row.results[0] == "nil")
            EXPECT_EQ(results, row.results);
        else
            EXPECT_NEAR(std::stof(results[0]), std::stof(row.results[0]), 1e-5f);
        const Strings expected = row.missing ? Strings{"Unable to find node named \"" + std::string(row.missing) + "\""}
                                             : Strings{};
        EXPECT_EQ(Lines("ScriptError"), expected);
    }
    EXPECT_EQ(Command("return AgentGetRot('Guy', 'Nowhere').x, AgentGetRot('Guy', 'Nowhere').z"), (Strings{"0", "0"}));

    // A rotation goes to the named node only; a missing node changes nothing.
    Command("AgentSetRot('Guy', {x = 0, y = 90, z = 0}, 'Hand')");
    EXPECT_EQ(hand->GetLocalQuaternion(), Euler(0, 90, 0));
    EXPECT_EQ(guy->GetNode()->GetLocalQuaternion(), Quaternion::Identity);
    ClearLines();
    Command("AgentSetRot('Guy', {x = 0, y = 10, z = 0}, 'Nowhere')");
    EXPECT_EQ(hand->GetLocalQuaternion(), Euler(0, 90, 0));
    EXPECT_EQ(guy->GetNode()->GetLocalQuaternion(), Quaternion::Identity);
    EXPECT_EQ(Lines("ScriptError"), Strings{"Unable to find node named \"Nowhere\""});
    // The name is read only as the third argument.
    Command("AgentSetRot('Guy', {x = 0, y = 10, z = 0})");
    EXPECT_EQ(guy->GetNode()->GetLocalQuaternion(), Euler(0, 10, 0));

    hand->Detach(false);
    mast->Detach(false);
}

// ---- Frames, directions, facing and turning ----

TEST_F(AgentPlacementTest, ForwardAndRightInTheParentsFrameOrTheWorld)
{
    test::ScopedAgent ship("Ship");
    test::ScopedAgent guy("Guy");
    Attach(guy, ship);
    ship->GetNode()->SetLocalQuaternion(Euler(0, 90, 0));
    const Quaternion world = guy->GetNode()->GetWorldQuaternion();
    struct Row {
        const char* call;
        Vector3 expected;
    };
    const Row rows[] = {
        {"AgentGetForwardVec('Guy')", Vector3::Forward},
        {"AgentGetForwardVec('Guy', false)", Vector3::Forward},
        {"AgentGetForwardVec('Guy', true)", world * Vector3::Forward},
        {"AgentGetForwardVec('Guy', 0)", world * Vector3::Forward},
        // The flag counts only as the second of exactly two arguments.
        {"AgentGetForwardVec('Guy', true, 1)", Vector3::Forward},
        {"AgentGetRightVec('Guy')", Vector3(-1, 0, 0)},
        {"AgentGetRightVec('Guy', true)", world * Vector3::Right},
        {"AgentGetRightVec('Guy', true, 1)", Vector3(-1, 0, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(Vec(row.call), row.expected);
    }
    test::ExpectNear(world * Vector3::Forward, Vector3(1, 0, 0), 1e-6f);
}

TEST_F(AgentPlacementTest, PointsAndDirectionsGoBetweenTheAgentsFrameAndTheWorld)
{
    test::ScopedAgent ship("Ship");
    test::ScopedAgent guy("Guy");
    Attach(guy, ship);
    ship->GetNode()->SetLocalPosition(Vector3(10, 0, -4));
    ship->GetNode()->SetLocalQuaternion(Euler(0, 90, 0));
    guy->GetNode()->SetLocalPosition(Vector3(1, 2, 3));
    guy->GetNode()->SetLocalQuaternion(Euler(10, 20, 30));
    const Transform world = guy->GetNode()->GetGlobalTransform();
    const Vector3 p(0.5f, -2, 7);
    EXPECT_EQ(Vec("AgentLocalToWorld('Guy', {x = 0.5, y = -2, z = 7})"), world.mTrans + world.mRot * p);
    EXPECT_EQ(Vec("AgentWorldToLocal('Guy', {x = 0.5, y = -2, z = 7})"), world.mRot.Conjugate() * (p - world.mTrans));
    EXPECT_EQ(Vec("AgentRotateToWorld('Guy', {x = 0.5, y = -2, z = 7})"), world.mRot * p);
    EXPECT_EQ(Vec("AgentRotateToLocal('Guy', {x = 0.5, y = -2, z = 7})"), world.mRot.Conjugate() * p);
    test::ExpectNear(Vec("AgentWorldToLocal('Guy', AgentLocalToWorld('Guy', {x = 0.5, y = -2, z = 7}))"), p, 1e-5f);
    test::ExpectNear(Vec("AgentRotateToLocal('Guy', AgentRotateToWorld('Guy', {x = 0.5, y = -2, z = 7}))"), p, 1e-5f);
}

TEST_F(AgentPlacementTest, AnglesToATargetAreYawThenPitchInTheAgentsFrame)
{
    test::ScopedAgent guy("Guy");
    test::ScopedAgent turned("Turned");
    turned->GetNode()->SetLocalQuaternion(Euler(0, 90, 0));
    struct Row {
        const char* call;
        float yaw;
        float pitch;
    };
    const Row rows[] = {
        {"AgentGetAnglesTo('Guy', {x = 0, y = 0, z = 5})", 0, 0},
        {"AgentGetAnglesTo('Guy', {x = 0, y = 5, z = 5})", 0, -45},   // above: negative pitch
        {"AgentGetAnglesTo('Guy', {x = 5, y = 0, z = 0})", 90, 0},    // +X: yaw 90
        {"AgentGetAnglesTo('Guy', {x = -5, y = 0, z = 0})", -90, 0},
        // The offset raises the eye in world axes.
        {"AgentGetAnglesTo('Guy', {x = 0, y = 5, z = 5}, {x = 0, y = 5, z = 0})", 0, 0},
        // The own position is too short a direction: both angles 0.
        {"AgentGetAnglesTo('Guy', {x = 0, y = 0, z = 0})", 0, 0},
        // Measured in the agent's frame: turned toward +X, +X is ahead.
        {"AgentGetAnglesTo('Turned', {x = 5, y = 0, z = 0})", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        const Strings r = Command(std::string("return ") + row.call);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_NEAR(std::stof(r[0]), row.yaw, 1e-4f);
        EXPECT_NEAR(std::stof(r[1]), row.pitch, 1e-4f);
    }
    // The exact float of the formula.
    EXPECT_EQ(Num("AgentGetAnglesTo('Guy', {x = 5, y = 0, z = 0})"), 1.5707964f * kRadToDeg);
}

TEST_F(AgentPlacementTest, DistanceBetweenAgentsIsZeroWhenEitherIsMissing)
{
    test::ScopedAgent guy("Guy");
    test::ScopedAgent boat("Boat");
    boat->GetNode()->SetLocalPosition(Vector3(3, 4, 0));
    EXPECT_EQ(Num("AgentDistanceToAgent('Guy', 'Boat')"), 5.0f);
    EXPECT_EQ(Num("AgentDistanceToAgent('Boat', 'Guy')"), 5.0f);
    EXPECT_EQ(Num("AgentDistanceToAgent('Guy', 'Nobody')"), 0.0f);
    EXPECT_EQ(Num("AgentDistanceToAgent('Nobody', 'Boat')"), 0.0f);
}

TEST_F(AgentPlacementTest, FacingTurnsForwardTowardAPointAndTheOwnPositionResets)
{
    test::ScopedAgent guy("Guy");
    guy->GetNode()->SetLocalPosition(Vector3(1, 0, 1));
    Command("AgentFacePos('Guy', {x = 6, y = 0, z = 1})");
    test::ExpectNear(guy->GetNode()->GetWorldQuaternion() * Vector3::Forward, Vector3(1, 0, 0), 1e-6f);
    Command("AgentFacePos('Guy', {x = 1, y = 0, z = 1})");
    EXPECT_EQ(guy->GetNode()->GetLocalQuaternion(), Quaternion::Identity);
}

// A point that is not a number or lies at infinity: the agent takes the identity, and neither it
// nor the agent hanging on it gets a place that is not a number.
TEST_F(AgentPlacementTest, FacingAPointThatIsNotANumberGivesTheIdentity)
{
    test::ScopedAgent guy("Guy");
    test::ScopedAgent hat("Hat");
    guy->GetNode()->SetLocalPosition(Vector3(1, 0, 1));
    hat->GetNode()->SetLocalPosition(Vector3(0, 2, 0));
    Attach(hat, guy);
    for (const char* point : {"{x = 0/0, y = 0, z = 0}", "{x = 1/0, y = 0, z = 0}", "{x = 0, y = -1/0, z = 1}"}) {
        SCOPED_TRACE(point);
        Command("AgentFacePos('Guy', {x = 6, y = 0, z = 1})");
        Command(std::string("AgentFacePos('Guy', ") + point + ")");
        EXPECT_EQ(guy->GetNode()->GetLocalQuaternion(), Quaternion::Identity);
        const Vector3 hatAt = hat->GetWorldPosition();
        EXPECT_TRUE(std::isfinite(hatAt.x) && std::isfinite(hatAt.y) && std::isfinite(hatAt.z));
        EXPECT_EQ(Command("local p = AgentGetWorldPos('Hat') return tostring(p.x == p.x and p.z == p.z)"),
                  Strings{"true"});
    }
}

TEST_F(AgentPlacementTest, TurningTowardATargetStepsByRateAndFrameTime)
{
    test::ScopedAgent guy("Guy");
    sSceneFrameTime = 0.5f;
    const float yawToX = std::atan2(5.0f, 0.0f);
    struct Row {
        const char* call;
        const char* result;
        float step;  // radians about the own up axis
    };
    const Row rows[] = {
        // Rate 0 never turns and never arrives, a target ahead included.
        {"AgentTurnTowards('Guy', 0, {x = 5, y = 0, z = 0})", "false", 0},
        {"AgentTurnTowards('Guy', 0, {x = 0, y = 0, z = 5})", "false", 0},
        {"AgentTurnTowards('Guy', 60, {x = 5, y = 0, z = 0})", "false", 60 * kDegToRad * 0.5f},
        {"AgentTurnTowards('Guy', 60, {x = -5, y = 0, z = 0})", "false", -(60 * kDegToRad * 0.5f)},
        // A step that covers the yaw turns exactly the yaw.
        {"AgentTurnTowards('Guy', 1000, {x = 5, y = 0, z = 0})", "true", yawToX},
        // Straight above is straight ahead.
        {"AgentTurnTowards('Guy', 10, {x = 0, y = 5, z = 0})", "true", 0},
        // The target is the third argument, the rate the second.
        {"AgentTurnTowards('Guy', '60', '5,0,0')", "false", 60 * kDegToRad * 0.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        guy->GetNode()->SetLocalQuaternion(Quaternion::Identity);
        EXPECT_EQ(Command(std::string("return ") + row.call), Strings{row.result});
        Quaternion r;
        r.SetEuler(0, row.step, 0);
        EXPECT_EQ(guy->GetNode()->GetLocalQuaternion(), Quaternion::Identity * r);
    }
    // The turn is about the agent's own up axis, after its current rotation.
    guy->GetNode()->SetLocalQuaternion(Euler(0, 0, 90));
    const Quaternion before = guy->GetNode()->GetLocalQuaternion();
    Command("AgentTurnTowards('Guy', 60, {x = 0, y = 5, z = 1})");
    Quaternion r;
    r.SetEuler(0, 60 * kDegToRad * 0.5f, 0);
    EXPECT_EQ(guy->GetNode()->GetLocalQuaternion(), before * r);
    EXPECT_TRUE(Lines("ScriptError").empty());
}

} // namespace
