// Property-set change notification: the pending queue, key callbacks in scripted sequences,
// callback registry, PropertyKeyFunction and post-load batches.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "meta/function/Method1.h"
#include "meta/MetaIntrinsics.h"
#include "propset/PropertyKeyFunction.h"
#include "propset/PropertySet.h"
#include "propset/PropertySetPostLoadQueue.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/ObjCacheMgr.h"
#include "support/ConsoleCapture.h"
#include "support/MetaStreamHarness.h"

namespace {

// Shared by every Recorder and by OnString. SetUp and Drain empty it, so a test that triggers
// callbacks without Drain has to clear it first or it sees older entries.
std::vector<std::string> gLog;

// Types are matched by descriptor address, so only these four exact types get a text and anything
// else logs as "?". Change and key-set callbacks receive the set itself, which is why they log
// "=set".
std::string ValueText(void* value, MetaClassDescription* type)
{
    if (type == GetMetaClassDescription<int>())
        return std::to_string(*static_cast<int*>(value));
    if (type == GetMetaClassDescription<String>())
        return static_cast<String*>(value)->c_str();
    if (type == GetMetaClassDescription<bool>())
        return *static_cast<bool*>(value) ? "true" : "false";
    if (type == GetMetaClassDescription<PropertySet>())
        return "set";
    return "?";
}

// Logs "tag=value" for every call, then runs its action.
class Recorder : public FunctionBase {
public:
    using Action = std::function<void(void*, MetaClassDescription*)>;
    Recorder(std::string tag, Action action = {}, void* owner = nullptr)
        : mTag(std::move(tag)), mAction(std::move(action)), mpOwner(owner)
    {
    }
    // The object's own address serves as the id, so two live recorders never share one, even with
    // the same tag.
    uintptr_t GetFunctionId() const override { return reinterpret_cast<uintptr_t>(this); }
    void* GetObject() const override { return mpOwner; }
    using FunctionBase::Call;
    void Call(void* value, MetaClassDescription* type) override
    {
        gLog.push_back(mTag + "=" + ValueText(value, type));
        if (mAction)
            mAction(value, type);
    }

    std::string mTag;
    Action mAction;
    // Only an identity to compare against; it is never dereferenced here, so the address of any
    // object will do.
    void* mpOwner;
};

using Log = std::vector<std::string>;

const Symbol kA("a"), kB("b");

struct PropNotifyTest : test::ConsoleTest {
    void SetUp() override
    {
        GetCacheServices() = CacheServices();
        Meta::InstallIntrinsics();
        mCache = new ObjCacheMgr;
        gLog.clear();
    }
    void TearDown() override
    {
        // Handles what a test left queued while the sets from Make still exist. The test body's
        // locals are already gone by now, so an action on such a set must not capture them if a
        // change could still be pending.
        PropertySet::ProcessPendingChanges();
        mSets.clear();
        delete mCache;
    }

    // The handle gets a raw pointer and mSets keeps the ownership. Each set has its own
    // allocation, so its address stays valid when the vector grows with later calls.
    Handle<PropertySet> Make(const char* name)
    {
        mSets.push_back(std::make_unique<PropertySet>());
        return Handle<PropertySet>(String(name), mSets.back().get());
    }
    static PropertySet& Of(const Handle<PropertySet>& h) { return *PropertySet::FromHandle(h); }
    static void Record(PropertySet& set, Symbol key, const char* tag, Recorder::Action action = {})
    {
        set.AddKeyCallback(key, new Recorder(tag, std::move(action)));
    }
    // Clears first, so the result holds only the calls made by this run of the queue. Tests also
    // call it after their setup and ignore the result, to get rid of changes queued by the
    // preparation.
    static Log Drain()
    {
        gLog.clear();
        PropertySet::ProcessPendingChanges();
        return gLog;
    }

    ObjCacheMgr* mCache = nullptr;
    std::vector<std::unique_ptr<PropertySet>> mSets;
};

TEST_F(PropNotifyTest, ChangesReachTheChildrenThatSeeThem)
{
    Handle<PropertySet> parent = Make("parent"), child = Make("child"), other = Make("other"),
                        grandchild = Make("grandchild"), sibling = Make("sibling");
    Of(child).AddParent(parent, false);
    Of(grandchild).AddParent(child, false);
    Of(sibling).AddParent(parent, false);
    Of(other).AddParent(parent, false);
    Record(Of(child), kA, "child.a");
    Record(Of(grandchild), kA, "grandchild.a");
    Record(Of(sibling), kA, "sibling.a");
    Drain();

    // The parent has no callbacks: it is not queued, but its children are.
    Of(parent).SetKeyValue(kA, 1);
    EXPECT_FALSE(Of(parent).IsInPendingQueue());
    // Child, grandchild and sibling. "other" inherits the key too, but has no callbacks and so
    // stays out of the queue like the parent.
    EXPECT_EQ(PropertySet::GetPendingQueueCount(), 3);
    // The grandchild comes before the sibling: a change goes down through one child's descendants
    // before it reaches the parent's next child.
    EXPECT_EQ(Drain(), (Log{"child.a=1", "grandchild.a=1", "sibling.a=1"}));

    // A child that overrides the key hides the change from itself and its descendants.
    Of(child).SetKeyValue(kA, 2);
    EXPECT_EQ(Drain(), (Log{"child.a=2", "grandchild.a=2"}));
    Of(parent).SetKeyValue(kA, 3);
    // The child holds its own 2, and the grandchild inherits from the child, so neither sees the
    // parent's 3.
    EXPECT_EQ(Drain(), (Log{"sibling.a=3"}));

    // Setting a key twice before the drain calls once, with the latest value.
    Of(child).SetKeyValue(kA, 4);
    Of(child).SetKeyValue(kA, 5);
    EXPECT_EQ(Drain(), (Log{"child.a=5", "grandchild.a=5"}));
}

TEST_F(PropNotifyTest, ChainedChangesRunInPassesOfAtMostTen)
{
    PropertySet set;
    std::vector<Symbol> keys;
    for (int i = 0; i < 12; ++i)
        keys.push_back(Symbol(std::string("k").append(std::to_string(i)).c_str()));
    // Registered last to first, so each change made by a callback waits for the next pass.
    for (int i = 11; i >= 0; --i) {
        // Callbacks run in registration order, here k11 down to k0. When k0's callback sets k1,
        // the place of k1 in this pass is already behind, so each pass advances the chain by one
        // key. Registered first to last, the chain would not need a pass per key and the limit
        // would go untested.
        Record(set, keys[i], std::string("k").append(std::to_string(i)).c_str(), [&set, &keys, i](void*, MetaClassDescription*) {
            if (i + 1 < 12)
                set.SetKeyValue(keys[i + 1], i + 1);
        });
    }
    set.SetKeyValue(keys[0], 0);
    Log log = Drain();
    // Ten passes call k0 to k9. The callback of k9 has set k10 by then, but no pass is left to
    // call it.
    ASSERT_EQ(log.size(), 10u);
    EXPECT_EQ(log.back(), "k9=9");
    // The set leaves the queue although k10 is still pending, so another drain alone would not
    // reach it.
    EXPECT_FALSE(set.IsInPendingQueue());

    // The eleventh waits for the next handling of the set.
    set.QueuePendingChange(0);
    // The first pass calls k10, whose callback sets k11 for the second pass.
    EXPECT_EQ(Drain(), (Log{"k10=10", "k11=11"}));
}

TEST_F(PropNotifyTest, SetsAreHandledFirstInFirstOut)
{
    PropertySet a, b, c;
    // Queues c while the queue is being worked through. It lands behind b, which was already
    // waiting, and is still handled in the same drain.
    Record(a, kA, "a", [&c](void*, MetaClassDescription*) { c.SetKeyValue(kA, 3); });
    Record(b, kA, "b");
    Record(c, kA, "c");
    a.SetKeyValue(kA, 1);
    b.SetKeyValue(kA, 2);
    EXPECT_EQ(Drain(), (Log{"a=1", "b=2", "c=3"}));
}

TEST_F(PropNotifyTest, RemovedKeysAreErasedBeforeTheCallbacksRun)
{
    Handle<PropertySet> parent = Make("parent"), child = Make("child");
    Of(child).AddParent(parent, false);
    Of(parent).SetKeyValue(kA, 1);
    Of(child).SetKeyValue(kA, 2);
    Of(child).SetKeyValue(kB, 3);
    Record(Of(child), kA, "a");
    Record(Of(child), kB, "b");
    Drain();
    Of(child).RemoveKey(kA);
    Of(child).RemoveKey(kB);
    // Without its own 2, the child falls back to the parent's 1, so kA still has a value to
    // report. kB exists nowhere in the chain, so its callback is not called.
    EXPECT_EQ(Drain(), (Log{"a=1"}));
    EXPECT_FALSE(Of(child).ExistKey(kB, true));
}

TEST_F(PropNotifyTest, AKeyLeftPendingWithoutAValueStillHearsLaterChanges)
{
    Handle<PropertySet> parent = Make("parent"), set = Make("set"), child = Make("child");
    Of(set).AddParent(parent, false);
    Of(child).AddParent(set, false);
    Of(set).SetKeyValue(kA, 1);
    Record(Of(set), kA, "set.a");
    Record(Of(child), kA, "child.a");
    Drain();
    // Removed with nothing to inherit: no callback runs and the entry stays pending.
    Of(set).RemoveKey(kA);
    EXPECT_EQ(Drain(), Log{});
    // The set no longer has its own kA, so the parent's value passes through it to the child. The
    // entry left over from the removal must not make this change look already queued.
    Of(parent).SetKeyValue(kA, 7);
    EXPECT_EQ(Drain(), (Log{"set.a=7", "child.a=7"}));
    // A second round shows that the leftover entry was used up and that both sets can be queued
    // again.
    Of(parent).SetKeyValue(kA, 8);
    EXPECT_EQ(Drain(), (Log{"set.a=8", "child.a=8"}));
}

TEST_F(PropNotifyTest, ACallbackMayStoreTheValueItReceives)
{
    PropertySet set;
    int calls = 0;
    set.AddKeyCallback(kA, new Recorder("a", [&](void* value, MetaClassDescription*) {
        ++calls;
        // The pointer received may refer to the set's own storage, so this can assign a string to
        // itself. The text is long enough for a heap block, so releasing the old value before
        // copying would damage it.
        set.SetKeyValue(kA, *static_cast<String*>(value));
    }));
    set.SetKeyValue(kA, String("a value long enough to need its own block"));
    Drain();
    // Storing the key from within its own callback does not start another call.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(*set.GetKeyValuePtr<String>(kA, false), "a value long enough to need its own block");
}

TEST_F(PropNotifyTest, ChangeAndKeySetCallbacks)
{
    PropertySet set;
    set.GetChangeCallbacks().AddCallback(new Recorder("changed"));
    set.GetKeySetCallbacks().AddCallback(new Recorder("keys"));
    set.SetKeyValue(kA, 1);
    EXPECT_TRUE(set.IsInPendingQueue());
    // kA is new to the set, yet setting it leaves the key-set callbacks silent. AddKey below does
    // call them, ahead of the change callbacks.
    EXPECT_EQ(Drain(), (Log{"changed=set"}));
    set.AddKey(kB, GetMetaClassDescription<int>());
    EXPECT_EQ(Drain(), (Log{"keys=set", "changed=set"}));
    // Once a value changed, every later handling calls the change callbacks.
    set.QueuePendingChange(0);
    EXPECT_EQ(Drain(), (Log{"changed=set"}));
}

TEST_F(PropNotifyTest, HandlingWithChildrenPassesThePendingBitsOn)
{
    Handle<PropertySet> parent = Make("parent"), child = Make("child");
    Of(child).AddParent(parent, false);
    Of(child).GetKeySetCallbacks().AddCallback(new Recorder("child keys"));
    Of(parent).QueuePendingChange(PropertySet::ePendingKeysAdded);
    gLog.clear();
    // With true the children are handled within this call, so the child's callback runs without a
    // drain and the child is not left in the queue.
    Of(parent).HandlePendingChanges(true);
    EXPECT_EQ(gLog, (Log{"child keys=set"}));
    EXPECT_EQ(PropertySet::GetPendingQueueCount(), 0);
    EXPECT_EQ(Of(child).mPendingFlags & (PropertySet::ePendingQueued | PropertySet::ePendingKeysAdded), 0u);
}

TEST_F(PropNotifyTest, CallbacksCalledAtOnce)
{
    PropertySet set;
    int ownerA = 0, ownerB = 0;
    set.SetKeyValue(kA, 1);
    Drain();
    set.AddKeyCallback(kA, new Recorder("ownerA", {}, &ownerA));
    set.AddKeyCallback(kA, new Recorder("ownerB", {}, &ownerB));
    // kB never gets a value, so this callback is skipped even when all are called.
    set.AddKeyCallback(kB, new Recorder("no value", {}, &ownerA));
    gLog.clear();
    set.CallCallbacksOfOwner(&ownerB);
    EXPECT_EQ(gLog, (Log{"ownerB=1"}));
    gLog.clear();
    set.CallAllCallbacks();
    EXPECT_EQ(gLog, (Log{"ownerA=1", "ownerB=1"}));
    EXPECT_FALSE(set.IsInPendingQueue());
}

struct Listener {
    void OnBool(bool value) { mValues.push_back(value); }
    std::vector<bool> mValues;
};
// Kept apart from Listener::mValues so the test can tell the free function's calls from the
// method's.
std::vector<bool> gBools;
void OnBool(bool value) { gBools.push_back(value); }
void OnString(const String& value) { gLog.push_back(value.c_str()); }

TEST_F(PropNotifyTest, CallbacksAreRemovedByFunctionAndByOwner)
{
    PropertySet set;
    Listener listener;
    gBools.clear();
    set.AddKeyCallback(kA, &OnBool);
    set.AddKeyCallback(kA, new Method1<Listener, bool>(&listener, &Listener::OnBool));
    set.AddKeyCallback(kB, &OnString);
    set.SetKeyValue(kA, true);
    set.SetKeyValue(kB, String("text"));
    EXPECT_EQ(Drain(), (Log{"text"}));
    EXPECT_EQ(gBools, (std::vector<bool>{true}));
    EXPECT_EQ(listener.mValues, (std::vector<bool>{true}));

    // A separate object wrapping the same function: the match goes by the function, not by the
    // callback object's address. It lives on the stack, so the set must not keep it.
    Function1<bool> search(&OnBool);
    set.RemoveKeyCallback(kA, &search);
    set.RemoveAllCallbacks(&listener);
    // Both callbacks are gone, but the key's entry remains. True therefore does not mean that a
    // change will call anything; the same holds after ClearKeyCallbacks below.
    EXPECT_TRUE(set.HasKeyCallback(kA));
    set.SetKeyValue(kA, false);
    Drain();
    EXPECT_EQ(gBools.size(), 1u);
    EXPECT_EQ(listener.mValues.size(), 1u);

    set.ClearKeyCallbacks(kB);
    EXPECT_TRUE(set.HasKeyCallback(kB));
    set.SetKeyValue(kB, String("again"));
    EXPECT_EQ(Drain(), Log{});
    EXPECT_FALSE(set.HasKeyCallback(Symbol("none")));
}

TEST_F(PropNotifyTest, PropertyKeyFunctionMirrorsAValueIntoAnotherSet)
{
    PropertySet source, target;
    PropertyKeyFunction* mirror = PropertyKeyFunction::Create(&target, kB);
    EXPECT_EQ(mirror->mKind, 3);
    EXPECT_EQ(mirror->GetFunctionId(), 0u);
    EXPECT_EQ(mirror->GetObject(), nullptr);
    source.AddKeyCallback(kA, mirror);
    Record(target, kB, "target.b");
    source.SetKeyValue(kA, 42);
    // The mirror writes kB during the drain, which queues the target, and the same drain then
    // handles it.
    EXPECT_EQ(Drain(), (Log{"target.b=42"}));
    EXPECT_EQ(*target.GetKeyValuePtr<int>(kB, false), 42);
}

TEST_F(PropNotifyTest, SetsReadInNestedBatchesAttachAtTheOuterEnd)
{
    auto* base = new PropertySet;
    mCache->AddCachedObject("base.prop", base);
    base->SetKeyValue(kA, 5);
    Drain();
    std::vector<uint8_t> bytes;
    {
        PropertySet written;
        // Put straight into the list instead of through AddParent, so base does not learn of this
        // temporary set as a child.
        written.mParentList.push_back(Handle<PropertySet>("base.prop"));
        bytes = test::WriteStream([&](MetaStream& s) {
            Meta::PerformOperation(&written, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize, &s);
        });
    }
    EXPECT_TRUE(base->mChildren.empty());

    PropertySet read;
    Handle<PropertySet> entry(String("read"), &read);
    HandleObjectInfo* info = entry.GetHandleObjectInfo();
    MetaStream stream;
    ASSERT_TRUE(test::OpenForRead(stream, bytes));
    PropertySetPostLoadQueue::BeginBatch();
    PropertySetPostLoadQueue::BeginBatch();
    Meta::PerformOperation(&read, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
    EXPECT_TRUE(read.mPropertyFlags.IsSet(PropertySet::eWaitsForPostLoad));
    // Given its entry while it waits, the set locks it.
    Meta::PerformOperation(&read, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSetHandleObjectInfo, info);
    EXPECT_TRUE(read.mPropertyFlags.IsSet(PropertySet::eLockedForPostLoad));
    EXPECT_EQ(info->mLockCount, 1);
    // Depth goes from 2 to 1, so the set stays queued and unattached. Only the end that reaches 0
    // attaches it to base and releases the lock.
    PropertySetPostLoadQueue::EndBatch();
    EXPECT_FALSE(base->IsChild(&read));
    EXPECT_EQ(PropertySetPostLoadQueue::GetQueuedCount(), 1);
    PropertySetPostLoadQueue::EndBatch();
    EXPECT_TRUE(base->IsChild(&read));
    EXPECT_EQ(info->mLockCount, 0);
    EXPECT_EQ(read.mPropertyFlags.mFlags & PropertySet::eRunTimeOnlyFlags, 0u);
    EXPECT_EQ(PropertySetPostLoadQueue::GetDepth(), 0);
    // The stream carried no value for kA; the 5 comes from base, through the parent link made at
    // the outer end.
    EXPECT_EQ(*read.GetKeyValuePtr<int>(kA, true), 5);
    // An end without a begin changes nothing.
    PropertySetPostLoadQueue::EndBatch();
    EXPECT_EQ(PropertySetPostLoadQueue::GetDepth(), 0);

    // A set destroyed while it waits leaves the queue.
    PropertySetPostLoadQueue::BeginBatch();
    {
        PropertySet doomed;
        MetaStream again;
        ASSERT_TRUE(test::OpenForRead(again, bytes));
        Meta::PerformOperation(&doomed, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize, &again);
        EXPECT_EQ(PropertySetPostLoadQueue::GetQueuedCount(), 1);
    }
    // Destruction has to take the set out of the queue, or the EndBatch below would work on a dead
    // object.
    EXPECT_EQ(PropertySetPostLoadQueue::GetQueuedCount(), 0);
    PropertySetPostLoadQueue::EndBatch();
}

} // namespace
