// Scene-graph nodes: world transforms from the chain of parents, attach and detach with and
// without keeping the world place, child order and name search, facing a position, and the fixed
// pool the nodes come from.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "scene/Agent.h"
#include "scene/Node.h"
#include "support/ConsoleCapture.h"
#include "support/MathExpect.h"
#include "support/SceneFixture.h"

namespace {
// Counts its live objects: hung on nodes as object data, it shows which ones were deleted.
struct CountedData {
    static inline int sLive = 0;
    CountedData() { ++sLive; }
    ~CountedData() { --sLive; }
};

} // namespace

QV_META_TYPE_NAME(CountedData, "struct CountedData");

namespace {

using test::ExpectNear;
using test::MakeNode;

// A quarter turn about +Y.
const Quaternion kQuarterY(0.0f, 0.7071068f, 0.0f, 0.7071068f);

class NodeTest : public test::ConsoleTest {
protected:
    NodeTest() { test::EnsureNodePool(); }
};

TEST_F(NodeTest, ChildWorldTransformComposesTheParentsOnTheLeft)
{
    Ptr<Node> parent = MakeNode(Symbol("parent"));
    Ptr<Node> child = MakeNode(Symbol("child"));
    parent->SetLocalPosition(Vector3(10.0f, 0.0f, 0.0f));
    parent->SetLocalQuaternion(kQuarterY);
    child->SetLocalPosition(Vector3(0.0f, 0.0f, 1.0f));
    ASSERT_TRUE(child->AttachTo(parent, false));

    ExpectNear(child->GetWorldPosition(), Vector3(11.0f, 0.0f, 0.0f), 1e-6f);
    ExpectNear(child->GetWorldQuaternion(), kQuarterY, 1e-7f);

    // Moving the parent moves the child once it is read again.
    parent->SetLocalPosition(Vector3(0.0f, 5.0f, 0.0f));
    EXPECT_FALSE(child->IsGlobalTransformValid());
    ExpectNear(child->GetWorldPosition(), Vector3(1.0f, 5.0f, 0.0f), 1e-6f);
    child->Detach(false);
}

// Attach and detach, each with and without keeping the node's place in the world.
TEST_F(NodeTest, AttachAndDetachKeepTheWorldPlaceOrTheLocalPair)
{
    struct Case {
        bool attach;    // AttachTo the parent (else Detach from it)
        bool preserve;  // keep the world place
    };
    const Vector3 local(1.0f, 2.0f, 3.0f);
    const Quaternion localRot(0.0f, 0.0f, 0.3826834f, 0.9238795f);  // 45 degrees about +Z
    const Vector3 parentPos(-4.0f, 1.0f, 6.0f);

    for (const Case& c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(std::string(c.attach ? "attach" : "detach") + (c.preserve ? " preserving" : " not preserving"));
        Ptr<Node> parent = MakeNode(Symbol("parent"));
        Ptr<Node> node = MakeNode(Symbol("node"));
        parent->SetLocalPosition(parentPos);
        parent->SetLocalQuaternion(kQuarterY);
        node->SetLocalPosition(local);
        node->SetLocalQuaternion(localRot);
        if (!c.attach) {
            ASSERT_TRUE(node->AttachTo(parent, false));
        }
        const Vector3 worldBefore = node->GetWorldPosition();
        const Quaternion rotBefore = node->GetWorldQuaternion();

        if (c.attach)
            ASSERT_TRUE(node->AttachTo(parent, c.preserve));
        else
            node->Detach(c.preserve);

        EXPECT_EQ(node->GetParent(), c.attach ? parent.Get() : nullptr);
        if (c.preserve) {
            ExpectNear(node->GetWorldPosition(), worldBefore, 1e-5f);
            ExpectNear(node->GetWorldQuaternion(), rotBefore, 1e-6f);
        } else {
            // The local pair stays: attached it moves with the parent, detached it is the world pair.
            ExpectNear(node->GetLocalPosition(), local, 0.0f);
            const Vector3 expected = c.attach ? parentPos + kQuarterY * local : local;
            ExpectNear(node->GetWorldPosition(), expected, 1e-5f);
            ExpectNear(node->GetWorldQuaternion(), c.attach ? kQuarterY * localRot : localRot, 1e-6f);
        }
        node->Detach(false);
    }
}

// Finite positions whose sum leaves the float range: the world place cannot be kept, and the
// node keeps its local position instead of taking one that is not finite.
TEST_F(NodeTest, AWorldPlaceBeyondTheFloatRangeKeepsTheLocalPosition)
{
    struct Case {
        const char* what;
        bool attach;        // AttachTo the parent keeping the world place (else Detach from it)
        Vector3 parentPos;
        Vector3 local;
    };
    const float big = 3e38f;
    const Case cases[] = {
        // Attached: parent and local add up to an infinite world place.
        {"detach from a far parent", false, Vector3(big, 0.0f, 0.0f), Vector3(big, 1.0f, 0.0f)},
        // The world place is finite, but its offset from the new parent is not.
        {"attach to a parent far on the other side", true, Vector3(0.0f, -big, 0.0f), Vector3(2.0f, big, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ptr<Node> parent = MakeNode(Symbol("parent"));
        Ptr<Node> node = MakeNode(Symbol("node"));
        parent->SetLocalPosition(c.parentPos);
        node->SetLocalPosition(c.local);
        if (c.attach) {
            ASSERT_TRUE(node->AttachTo(parent, true));
            EXPECT_EQ(node->GetParent(), parent.Get());
        } else {
            ASSERT_TRUE(node->AttachTo(parent, false));
            node->Detach(true);
            EXPECT_EQ(node->GetParent(), nullptr);
        }
        ExpectNear(node->GetLocalPosition(), c.local, 0.0f);
        node->Detach(false);
    }

    // A parent destroyed under its child hands it on the same way.
    Ptr<Node> child = MakeNode(Symbol("child"));
    child->SetLocalPosition(Vector3(0.0f, 0.0f, big));
    {
        Ptr<Node> parent = MakeNode(Symbol("parent"));
        parent->SetLocalPosition(Vector3(0.0f, 0.0f, big));
        ASSERT_TRUE(child->AttachTo(parent, false));
    }
    EXPECT_EQ(child->GetParent(), nullptr);
    ExpectNear(child->GetLocalPosition(), Vector3(0.0f, 0.0f, big), 0.0f);
}

TEST_F(NodeTest, NewestChildComesFirstAndTheSearchReachesLaterSiblings)
{
    Ptr<Node> root = MakeNode(Symbol("root"));
    Ptr<Node> older = MakeNode(Symbol("twin"));
    Ptr<Node> newer = MakeNode(Symbol("twin"));
    Ptr<Node> belowOlder = MakeNode(Symbol("hand"));
    ASSERT_TRUE(belowOlder->AttachTo(older, false));
    ASSERT_TRUE(older->AttachTo(root, false));
    ASSERT_TRUE(newer->AttachTo(root, false));

    EXPECT_EQ(root->GetFirstChild(), newer.Get());
    EXPECT_EQ(newer->GetNextSibling(), older.Get());
    // A namesake attached later is found first.
    EXPECT_EQ(root->FindByName(Symbol("twin")), newer.Get());
    // Started at the first child, the search also covers the later sibling's subtree.
    EXPECT_EQ(newer->FindByName(Symbol("hand")), belowOlder.Get());
    EXPECT_TRUE(newer->Contains(belowOlder));
    EXPECT_FALSE(older->Contains(newer));
    EXPECT_EQ(root->FindByName(Symbol("foot")), nullptr);

    newer->Detach(false);
    EXPECT_EQ(root->GetFirstChild(), older.Get());
    EXPECT_EQ(older->GetPrevSibling(), nullptr);
    belowOlder->Detach(false);
    older->Detach(false);
}

TEST_F(NodeTest, AttachingBelowItselfIsRefused)
{
    Ptr<Node> top = MakeNode(Symbol("top"));
    Ptr<Node> middle = MakeNode(Symbol("middle"));
    Ptr<Node> bottom = MakeNode(Symbol("bottom"));
    ASSERT_TRUE(middle->AttachTo(top, false));
    ASSERT_TRUE(bottom->AttachTo(middle, false));

    EXPECT_FALSE(top->AttachTo(bottom, true));
    EXPECT_FALSE(top->AttachTo(top, false));
    EXPECT_FALSE(middle->AttachTo(middle, false));
    // Nothing moved.
    EXPECT_EQ(top->GetParent(), nullptr);
    EXPECT_EQ(middle->GetParent(), top.Get());
    EXPECT_EQ(bottom->GetParent(), middle.Get());
    EXPECT_EQ(top->FindByName(Symbol("nothing")), nullptr);
    bottom->Detach(false);
    middle->Detach(false);
}

TEST_F(NodeTest, FacePositionTurnsPlusZTowardTheTarget)
{
    Ptr<Node> node = MakeNode(Symbol("eye"));
    node->SetLocalPosition(Vector3(2.0f, 1.0f, -3.0f));

    // Straight above: yaw 0, pitch -90 degrees, local +Z pointing up.
    node->FacePosition(Vector3(2.0f, 11.0f, -3.0f));
    const float half = -0.25f * 3.14159265f;
    ExpectNear(node->GetLocalQuaternion(), Quaternion(std::sin(half), 0.0f, 0.0f, std::cos(half)), 1e-6f);
    ExpectNear(node->GetWorldQuaternion() * Vector3(0.0f, 0.0f, 1.0f), Vector3(0.0f, 1.0f, 0.0f), 1e-6f);

    // At its own position the direction cannot be normalised: identity.
    node->FacePosition(Vector3(2.0f, 1.0f, -3.0f));
    ExpectNear(node->GetLocalQuaternion(), Quaternion::Identity, 0.0f);
    ExpectNear(node->GetLocalPosition(), Vector3(2.0f, 1.0f, -3.0f), 0.0f);
}

// A target that is not a number or lies at infinity gives no direction: the node takes the
// identity, under a turned parent too, and what hangs on it keeps a world place that is a number.
TEST_F(NodeTest, FacingATargetThatIsNotANumberGivesTheIdentity)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vector3 targets[] = {{nan, 0.0f, 0.0f}, {0.0f, 0.0f, nan}, {inf, 0.0f, 0.0f}, {0.0f, -inf, 0.0f},
                               {inf, inf, inf}};
    Ptr<Node> parent = MakeNode(Symbol("parent"));
    Ptr<Node> eye = MakeNode(Symbol("eye"));
    Ptr<Node> held = MakeNode(Symbol("held"));
    parent->SetLocalPosition(Vector3(10.0f, 0.0f, 0.0f));
    parent->SetLocalQuaternion(kQuarterY);
    eye->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
    held->SetLocalPosition(Vector3(0.0f, 0.0f, 1.0f));
    for (bool underParent : {false, true}) {
        if (underParent) {
            ASSERT_TRUE(eye->AttachTo(parent, false));
        }
        ASSERT_TRUE(held->AttachTo(eye, false));
        for (const Vector3& target : targets) {
            SCOPED_TRACE(testing::Message() << underParent << " " << target.x << "," << target.y << "," << target.z);
            eye->SetLocalQuaternion(kQuarterY);
            eye->FacePosition(target);
            EXPECT_EQ(eye->GetLocalQuaternion(), Quaternion::Identity);
            const Vector3 world = held->GetWorldPosition();
            EXPECT_TRUE(std::isfinite(world.x) && std::isfinite(world.y) && std::isfinite(world.z));
        }
    }
    held->Detach(false);
    eye->Detach(false);
}

TEST_F(NodeTest, ARemovedCellIsTheNextOneAllocated)
{
    const int freeBefore = Node::GetFreeCount();
    Ptr<Node> node = Node::Allocate();
    Node* cell = node.Get();
    EXPECT_EQ(Node::GetFreeCount(), freeBefore - 1);
    node = nullptr;
    EXPECT_EQ(Node::GetFreeCount(), freeBefore);
    Ptr<Node> again = Node::Allocate();
    EXPECT_EQ(again.Get(), cell);
    EXPECT_EQ(again->GetRefCount(), 1);
}

// A node that stays live with nobody holding it: only the pool's tear-down ends it.
Node* Unheld(const Ptr<Node>& node)
{
    Node::ModifyRefCount(node, 1);
    return node.Get();
}

TEST_F(NodeTest, FreePoolDeletesTheObjectDataOfLiveNodes)
{
    CountedData::sLive = 0;
    Node* first = Unheld(MakeNode(Symbol("first")));
    Node* second = Unheld(MakeNode(Symbol("second")));
    ASSERT_TRUE(second->AttachTo(first, false));
    ASSERT_NE(first->GetObjData<CountedData>(Symbol(), true), nullptr);
    ASSERT_NE(second->GetObjData<CountedData>(Symbol(), true), nullptr);
    ASSERT_NE(second->GetObjData<CountedData>(Symbol("other"), true), nullptr);
    EXPECT_EQ(CountedData::sLive, 3);

    Node::FreePool();
    EXPECT_EQ(CountedData::sLive, 0);
    EXPECT_FALSE(Node::HasPool());

    Node::CreatePool();
    EXPECT_EQ(Node::GetFreeCount(), Node::kPoolCells);
}

// The pool never grows: the node past the last cell is refused with one line, and an agent that
// needs it is not made; nothing is left behind.
TEST_F(NodeTest, TheNodePastTheLastCellFailsAndNoAgentIsMade)
{
    std::vector<Ptr<Node>> held;
    while (Node::GetFreeCount() > 0)
        held.push_back(Node::Allocate());
    EXPECT_EQ((int)held.size(), Node::kPoolCells);

    size_t mark = mCapture.Mark();
    EXPECT_EQ(Node::Allocate().Get(), nullptr);
    auto lines = mCapture.LinesSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Node::Allocate: the node pool has no free cell");

    const int agentsBefore = Agent::GetAgentList().GetCount();
    mark = mCapture.Mark();
    Ptr<Agent> agent = Agent::Create("Late", nullptr);
    EXPECT_EQ(agent.Get(), nullptr);
    lines = mCapture.LinesSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Agent::Create: no node left for \"Late\"");
    EXPECT_EQ(Agent::GetAgentList().GetCount(), agentsBefore);
    EXPECT_EQ(Agent::GetPendingList().GetCount(), 0);
    EXPECT_EQ(Agent::FindAgent("late").Get(), nullptr);

    held.pop_back();
    agent = Agent::Create("Late", nullptr);
    ASSERT_NE(agent.Get(), nullptr);
    EXPECT_EQ(Node::GetFreeCount(), 0);
    Agent::Destroy(agent);
    EXPECT_EQ(Node::GetFreeCount(), 1);
}

} // namespace
