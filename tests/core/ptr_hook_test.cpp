/*
 * Checks that Ptr reports each gained or lost reference to the hook declared for its type, and
 * that a type with no hook is held as a plain pointer. The hook decides what a count of zero
 * means: TestNode deletes itself, TestController merely counts, and Logged writes down the calls
 * so their order can be compared. The static counters and the log outlive a test, so each test
 * that reads them resets them first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meta/ElementDescription.h"
#include "core/container/Ptr.h"

namespace {
// A counted node: deleted through its virtual destructor when its count reaches 0.
struct TestNode {
    static inline int sDeleted = 0;
    static inline Ptr<TestNode>* spWatchedSlot = nullptr;
    // Starts as a non-null dummy, so a null found later must have been stored by the destructor.
    static inline TestNode* sSeenInSlot = reinterpret_cast<TestNode*>(1);

    virtual ~TestNode()
    {
        ++sDeleted;
        if (spWatchedSlot)
            sSeenInSlot = spWatchedSlot->Get();
    }
    // A new node has count 0 and its first Ptr raises it to 1. After the delete the node must not
    // be touched, so the return value comes from the parameter.
    static int ModifyRefCount(TestNode* node, int delta)
    {
        node->mRefCount += delta;
        if (node->mRefCount == 0)
            delete node;
        return delta;
    }
    int32_t mRefCount = 0;
};

// A controller: counted, never deleted by its pointers.
struct TestController {
    int32_t mRefCount = 0;
};
void ControllerHook(TestController* c, int delta) { c->mRefCount += delta; }

// Records every hook call.
struct Logged {
    const char* mName;
};
std::vector<std::string> sLog;
void LogHook(Logged* p, int delta) { sLog.push_back(std::string(p->mName) + (delta > 0 ? "+1" : "-1")); }

struct Plain {
    int mValue = 0;
};
struct Agent {};
struct DlgNode {};
} // namespace

QV_PTR_REFCOUNT_HOOK(TestNode, TestNode::ModifyRefCount);
QV_PTR_REFCOUNT_HOOK(TestController, ControllerHook);
QV_PTR_REFCOUNT_HOOK(Logged, LogHook);
QV_META_TYPE_NAME(Agent, "class Agent");

TEST(Ptr, CopiesAndReleasesReportToTheHookNewTargetFirst)
{
    sLog.clear();
    Logged a{"a"}, b{"b"};
    {
        Ptr<Logged> p(&a);
        Ptr<Logged> q(p);
        q = &b;
        q = q;
        p.ClearPtr();
        Ptr<Logged> empty;
        empty = nullptr;
    }
    // In order: p and q take a, q moves to b, q is assigned to itself, p is cleared, and q is
    // destroyed. The empty Ptr and the cleared p add no entries.
    const std::vector<std::string> expected = {"a+1", "a+1", "b+1", "a-1", "b+1", "b-1", "a-1", "b-1"};
    EXPECT_EQ(sLog, expected);
}

TEST(Ptr, SelfAssignmentKeepsTheNodeAlive)
{
    TestNode::sDeleted = 0;
    auto* node = new TestNode;
    Ptr<TestNode> p(node);
    // With a count of 1, releasing before adding would reach 0 and delete the node that is about
    // to be kept.
    p = node;
    p = p;
    EXPECT_EQ(node->mRefCount, 1);
    EXPECT_EQ(TestNode::sDeleted, 0);
    p.ClearPtr();
    EXPECT_EQ(TestNode::sDeleted, 1);
}

TEST(Ptr, ClearingTheLastPtrDeletesTheNodeWithTheSlotAlreadyNull)
{
    TestNode::sDeleted = 0;
    Ptr<TestNode> p(new TestNode);
    Ptr<TestNode> second(p);
    second.ClearPtr();
    EXPECT_EQ(TestNode::sDeleted, 0);
    // While watched, the node's destructor reads p itself. The watch ends before r's nodes die, so
    // their destructors don't look at p.
    TestNode::spWatchedSlot = &p;
    p.ClearPtr();
    TestNode::spWatchedSlot = nullptr;
    EXPECT_EQ(TestNode::sDeleted, 1);
    EXPECT_EQ(TestNode::sSeenInSlot, nullptr);
    EXPECT_EQ(p.Get(), nullptr);

    // Reassigning the last Ptr deletes the old node too.
    TestNode::sDeleted = 0;
    Ptr<TestNode> r(new TestNode);
    // The new node is counted first, then the old one falls to 0 and is deleted.
    r = new TestNode;
    EXPECT_EQ(TestNode::sDeleted, 1);
    r = nullptr;
    EXPECT_EQ(TestNode::sDeleted, 2);
}

TEST(Ptr, ControllerCountFallsButTheControllerStays)
{
    // The controller lives on the stack, so a hook that deleted it at zero would be an error.
    TestController c;
    {
        Ptr<TestController> p(&c);
        Ptr<TestController> q = p;
        EXPECT_EQ(c.mRefCount, 2);
    }
    EXPECT_EQ(c.mRefCount, 0);
}

TEST(Ptr, UncountedTypesArePlainPointersOrderedByAddress)
{
    // Both items sit in one array, which gives their addresses a defined order.
    Plain items[2];
    Ptr<Plain> hi(&items[1]), lo(&items[0]);
    hi->mValue = 3;
    EXPECT_EQ((*hi).mValue, 3);
    EXPECT_TRUE(lo < hi);
    EXPECT_FALSE(hi < lo);
    EXPECT_TRUE(hi == &items[1]);
    Ptr<Plain> none;
    EXPECT_FALSE(none);
    EXPECT_TRUE(none < lo);
    EXPECT_EQ(sizeof(Ptr<Plain>), sizeof(void*));
}

TEST(Ptr, EveryPtrTypeReportsTheSharedDescription)
{
    // DlgNode has no declared type name, yet its Ptr gets the same description object as Agent's.
    // That description has no object functions, so New has nothing to create and returns null.
    MetaClassDescription* d = GetElementClassDescription<Ptr<Agent>>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d, GetElementClassDescription<Ptr<DlgNode>>());
    EXPECT_STREQ(d->mpTypeInfoName, "class Ptr<class PtrBase>");
    EXPECT_EQ(d->GetTypeName(), "Ptr<PtrBase>");
    EXPECT_TRUE(d->mFlags & MetaFlag_NotSerialized);
    EXPECT_EQ(d->mpObjectFunctions, nullptr);
    EXPECT_EQ(d->New(), nullptr);
    // The own name of a Ptr type is still written in full inside container names.
    EXPECT_STREQ(MetaTypeName<Ptr<Agent>>::Get(), "class Ptr<class Agent>");
    // A type with no declared name has no description.
    EXPECT_EQ(GetElementClassDescription<Plain>(), nullptr);
}
