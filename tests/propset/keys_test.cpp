// Property sets: value holders, lookups through parents, key operations, parents and children.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/math/Vector3.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaIntrinsics.h"
#include "propset/PropertySet.h"
#include "path/NavCam.h"
#include "platform/os/OsDebugOutput.h"
#include "platform/os/OsHeap.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/ObjCacheMgr.h"
#include "support/ConsoleCapture.h"

namespace {

// Exactly 32 bytes, the largest value the holder keeps inline; PropBytes33 is one byte past that
// limit.
struct PropBytes32 {
    char mBytes[32] = {};
};
struct PropBytes33 {
    char mBytes[33] = {};
};
// Two resource types for handle-typed keys.
struct PropResA {
    // The extension matches the names the tests give their entries, such as "one.propresa", and
    // differs from that of PropResB so that the two handle types can be told apart.
    static void InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "propresa"; }
};
struct PropResB {
    static void InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "propresb"; }
};
// Two script enumerations.
struct PropScriptEnumA {
    String mCurValue;
    // The flag marks the type as a script enumeration. A value of one flagged type can be stored
    // into a key of another, while a plain String with the same text is refused.
    static void InitMetaClassDescription(MetaClassDescription& d) { d.mFlags |= MetaFlag_ScriptEnum; }
};
struct PropScriptEnumB {
    String mCurValue;
    static void InitMetaClassDescription(MetaClassDescription& d) { d.mFlags |= MetaFlag_ScriptEnum; }
};

} // namespace

QV_META_TYPE_NAME(PropBytes32, "struct PropBytes32");
QV_META_TYPE_NAME(PropBytes33, "struct PropBytes33");
QV_META_TYPE_NAME(PropResA, "class PropResA");
QV_META_TYPE_NAME(PropResB, "class PropResB");
QV_META_TYPE_NAME(PropScriptEnumA, "ScriptEnum:PropA");
QV_META_TYPE_NAME(PropScriptEnumB, "ScriptEnum:PropB");

namespace {

// The tests share these names but build their own sets, so a key stored in one test is not seen by
// the next.
const Symbol kA("a"), kB("b"), kC("c"), kD("d"), kX("x"), kY("y"), kZ("z"), kW("w");

// Gives each test a cache of its own, a list that owns the sets it makes, and the console capture
// inherited from ConsoleTest.
struct PropKeysTest : test::ConsoleTest {
    void SetUp() override
    {
        // The services are global, so they are put back to their default state before the new
        // cache is created.
        GetCacheServices() = CacheServices();
        Meta::InstallIntrinsics();
        mCache = new ObjCacheMgr;
    }
    void TearDown() override
    {
        // Changes are processed while the test's sets still exist, since the pending queue is
        // shared by sets and reached through a static call. The sets go next, and the cache is
        // deleted after them.
        PropertySet::ProcessPendingChanges();
        mSets.clear();
        delete mCache;
        // Closes a capture that a test may have left open by ending early. For tests that opened
        // none, or closed their own, this is one call more.
        os::EndDebugCapture();
    }

    // A set owned by the test, reached through an entry outside the cache.
    Handle<PropertySet> Make(const char* name)
    {
        // Each set is allocated on its own, so its address stays the same when the vector grows.
        // Handles and references obtained earlier in a test rely on that.
        mSets.push_back(std::make_unique<PropertySet>());
        return Handle<PropertySet>(String(name), mSets.back().get());
    }
    // Needs a handle whose set is alive: FromHandle answers null once the set is destroyed, and
    // that null would be dereferenced here.
    static PropertySet& Of(const Handle<PropertySet>& h) { return *PropertySet::FromHandle(h); }

    // Searches the captured lines for a part of the text, for messages that need not be the last
    // one or that are not compared whole.
    bool Logged(const std::string& text) const
    {
        auto texts = Texts();
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(text) != std::string::npos; });
    }

    // Created in SetUp and deleted by hand in TearDown, because the sets in mSets have to be
    // destroyed first.
    ObjCacheMgr* mCache = nullptr;
    std::vector<std::unique_ptr<PropertySet>> mSets;
};

TEST_F(PropKeysTest, ValuesOfUpTo32BytesLiveInsideTheHolder)
{
    PropertySet set;
    set.SetKeyValue(kA, PropBytes32{});
    set.SetKeyValue(kB, PropBytes33{});
    set.SetKeyValue(kC, Set<String>{"one", "two"});
    EXPECT_TRUE(set.GetKeyInfo(kA, false, false)->mValue.IsInline());
    EXPECT_FALSE(set.GetKeyInfo(kB, false, false)->mValue.IsInline());
    // A heap block is kept for later stores of the key.
    void* block = set.GetKeyValuePtr(kB, false);
    PropBytes33 other;
    // Index 32 is the last of the 33 bytes. A copy cut off at the inline size would leave it 0, so
    // the check below proves that the whole value was stored.
    other.mBytes[32] = 7;
    set.SetKeyValue(kB, other);
    // The untyped overload returns the address of the value itself, so equal addresses mean that
    // the second store reused the block.
    EXPECT_EQ(set.GetKeyValuePtr(kB, false), block);
    EXPECT_EQ(set.GetKeyValuePtr<PropBytes33>(kB, false)->mBytes[32], 7);
    EXPECT_EQ(set.GetKeyValuePtr<Set<String>>(kC, false)->size(), 2u);
    // Typed access asks for the exact type and converts nothing.
    EXPECT_EQ(set.GetKeyValuePtr<PropBytes32>(kB, false), nullptr);
}

// A key takes its type from the first store. Each row makes a second store of another type and
// checks whether it is converted or refused.
TEST_F(PropKeysTest, LaterStoresOfAnotherTypeFollowTheHolderRules)
{
    Handle<PropResA> entryA1("one.propresa"), entryA2("two.propresa");
    Handle<PropResB> entryB("three.propresb");
    // The static type HandleBase says nothing about the resource, so a store of one of these is
    // judged by the entry it refers to. untypedEmpty refers to none.
    HandleBase untypedA(entryA2), untypedB(entryB), untypedEmpty;
    PropScriptEnumB scriptB;
    scriptB.mCurValue = "B";

    // One case: first gives kA its type, second tries to store something else, and heldType is
    // what the key must hold afterwards. In each row that is the type of the first store, whether
    // or not the second is accepted.
    struct Row {
        const char* what;
        std::function<void(PropertySet&)> first, second;
        bool accepted;
        MetaClassDescription* heldType;
    };
    MetaClassDescription* enumType = GetMetaClassDescription<NavCam::EnumMode>();
    MetaClassDescription* handleA = GetMetaClassDescription<Handle<PropResA>>();
    // An int converts into an enum but a float does not. A typed Handle<B> is refused even by an
    // empty Handle<A>, while an untyped handle to a B entry is let in there and refused once the
    // key holds an A entry. Rows that capture do so by reference, so the handles and scriptB above
    // must outlive the table.
    const std::vector<Row> rows = {
        {"float into int", [](PropertySet& s) { s.SetKeyValue(kA, 3); }, [](PropertySet& s) { s.SetKeyValue(kA, 2.5f); },
         false, GetMetaClassDescription<int>()},
        {"int into enum", [](PropertySet& s) { s.SetKeyValue(kA, NavCam::EnumMode{}); },
         [](PropertySet& s) { s.SetKeyValue(kA, 3); }, true, enumType},
        {"float into enum", [](PropertySet& s) { s.SetKeyValue(kA, NavCam::EnumMode{}); },
         [](PropertySet& s) { s.SetKeyValue(kA, 3.0f); }, false, enumType},
        {"Handle<B> into empty Handle<A>", [](PropertySet& s) { s.SetKeyValue(kA, Handle<PropResA>()); },
         [&](PropertySet& s) { s.SetKeyValue(kA, entryB); }, false, handleA},
        {"untyped B into empty Handle<A>", [](PropertySet& s) { s.SetKeyValue(kA, Handle<PropResA>()); },
         [&](PropertySet& s) { s.SetKeyValue(kA, untypedB); }, true, handleA},
        {"untyped A into Handle<A> of A", [&](PropertySet& s) { s.SetKeyValue(kA, entryA1); },
         [&](PropertySet& s) { s.SetKeyValue(kA, untypedA); }, true, handleA},
        {"untyped B into Handle<A> of A", [&](PropertySet& s) { s.SetKeyValue(kA, entryA1); },
         [&](PropertySet& s) { s.SetKeyValue(kA, untypedB); }, false, handleA},
        {"empty untyped into Handle<A> of A", [&](PropertySet& s) { s.SetKeyValue(kA, entryA1); },
         [&](PropertySet& s) { s.SetKeyValue(kA, untypedEmpty); }, false, handleA},
        {"script enum into script enum", [](PropertySet& s) { s.SetKeyValue(kA, PropScriptEnumA{}); },
         [&](PropertySet& s) { s.SetKeyValue(kA, scriptB); }, true, GetMetaClassDescription<PropScriptEnumA>()},
        {"String into script enum", [](PropertySet& s) { s.SetKeyValue(kA, PropScriptEnumA{}); },
         [](PropertySet& s) { s.SetKeyValue(kA, String("B")); }, false, GetMetaClassDescription<PropScriptEnumA>()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh set per row, so that kA has no type yet when first runs.
        PropertySet set;
        row.first(set);
        // Started after the first store, so the captured text comes from the second store alone.
        // An accepted store must print nothing at all.
        os::BeginDebugCapture();
        row.second(set);
        EXPECT_EQ(os::GetDebugCapture(), row.accepted ? "" : "I don't think so!\n");
        os::EndDebugCapture();
        PropertySet::KeyInfo* info = set.GetKeyInfo(kA, false, false);
        EXPECT_EQ(info->GetValueType(), row.heldType);
        // The key records its type beside the holder, and the two must still agree after a refused
        // store.
        EXPECT_EQ(info->mpDataDescription, row.heldType);
    }

    // The accepted values are held as the key's own type.
    PropertySet set;
    set.SetKeyValue(kA, NavCam::EnumMode{});
    set.SetKeyValue(kA, 3);
    // The int 3 arrives as the mVal of an EnumMode; the key did not turn into an int.
    EXPECT_EQ(set.GetKeyValuePtr<NavCam::EnumMode>(kA, false)->mVal, 3);
    set.SetKeyValue(kB, Handle<PropResA>());
    set.SetKeyValue(kB, untypedA);
    EXPECT_EQ(set.GetKeyValuePtr<Handle<PropResA>>(kB, false)->GetObjectName(), "two.propresa");
    // A refused store leaves the value.
    set.SetKeyValue(kC, 3);
    set.SetKeyValue(kC, 2.5f);
    // 2.5f was neither stored nor cut down to 2.
    EXPECT_EQ(*set.GetKeyValuePtr<int>(kC, false), 3);
}

// D has parents B and C, which both have parent A.
struct Diamond {
    Handle<PropertySet> a, b, c, d;
};

TEST_F(PropKeysTest, LookupsGoDepthFirstThroughADiamondOfParents)
{
    Diamond g{Make("a"), Make("b"), Make("c"), Make("d")};
    // The order of the AddParent calls is the search order. D gets B before C, so a lookup from D
    // visits D, B, A and then C.
    Of(g.b).AddParent(g.a, false);
    Of(g.c).AddParent(g.a, false);
    Of(g.d).AddParent(g.b, false);
    Of(g.d).AddParent(g.c, false);
    Of(g.a).SetKeyValue(kX, 1);
    Of(g.a).SetKeyValue(kY, 1);
    Of(g.b).SetKeyValue(kY, 2);
    Of(g.c).SetKeyValue(kX, 3);
    Of(g.c).SetKeyValue(kZ, 3);
    Of(g.b).SetKeyValue(kW, 1.5f);
    Of(g.c).SetKeyValue(kW, 4);
    PropertySet& d = Of(g.d);

    // Shared by the lookups below. kX is 1 in A and 3 in C, and A is reached through B first, so D
    // sees 1. kY is 2 in B, which hides the 1 in A. kZ exists in C alone, so D sees 3 when parents
    // are searched and nothing when they are not.
    int value = 0;
    // B's branch, A included, is searched before C.
    EXPECT_TRUE(d.GetKeyValue(kX, value, true));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(d.GetKeyValue(kY, value, true));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(d.GetKeyValue(kZ, value, true));
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(d.GetKeyValue(kZ, value, false));
    // A parent whose key holds another type is passed over by typed lookups.
    EXPECT_TRUE(d.GetKeyValue(kW, value, true));
    // B holds kW as the float 1.5 and C as the int 4. The lookup for an int skips B and finds 4,
    // while the untyped query for the description stops at B and answers float.
    EXPECT_EQ(value, 4);
    EXPECT_EQ(d.GetKeyMetaClassDescription(kW), GetMetaClassDescription<float>());
    // A local key of another type answers for itself.
    d.SetKeyValue(kZ, String("local"));
    // C still has kZ as an int, but the String now held by D ends the search. Only keys of parents
    // are passed over for their type.
    EXPECT_FALSE(d.GetKeyValue(kZ, value, true));

    EXPECT_EQ(d.GetKeyOwner(kX), g.a);
    EXPECT_EQ(d.GetKeyOwner(kZ), g.d);
    EXPECT_EQ(d.GetKeyPropertySet(kX), g.a);
    EXPECT_TRUE(d.GetKeyOwner(kA).IsEmpty());
    EXPECT_TRUE(d.GetKeyPropertySet(kA).IsEmpty());
    // Local and inherited: the owner is the set itself, the defining set the first ancestor.
    d.SetKeyValue(kY, 9);
    EXPECT_EQ(d.GetKeyOwner(kY), g.d);
    // B holds kY too, yet both D and B name A: the search for the defining set goes on past sets
    // that merely override the key. With no ancestor holding it, as for kZ in C, the set itself is
    // the answer.
    EXPECT_EQ(d.GetKeyPropertySet(kY), g.a);
    EXPECT_EQ(Of(g.b).GetKeyPropertySet(kY), g.a);
    EXPECT_EQ(Of(g.c).GetKeyPropertySet(kZ), g.c);

    Set<Symbol> keys;
    d.GetKeys(keys, false);
    // D itself holds kZ and kY. With parents included, kX and kW join them, and keys found in
    // several sets count once.
    EXPECT_EQ(keys.size(), 2u);
    d.GetKeys(keys, true);
    EXPECT_EQ(keys.size(), 4u);
    EXPECT_TRUE(d.ExistKeyInParents(kX));
    EXPECT_FALSE(Of(g.a).ExistKeyInParents(kX));
    // C holds kX, kZ and kW. D has kZ itself and inherits the other two, so inherited keys count
    // as contained. A lacks kZ and kW.
    EXPECT_TRUE(d.ContainsKeysOf(&Of(g.c)));
    EXPECT_FALSE(Of(g.a).ContainsKeysOf(&Of(g.c)));

    Set<Handle<PropertySet>> parents;
    d.GetParents(parents, true);
    // B, C and A: A is reached along two paths but appears once.
    EXPECT_EQ(parents.size(), 3u);
    EXPECT_TRUE(d.IsMyParent(g.a, true));
    EXPECT_FALSE(d.IsMyParent(g.a, false));
    // A set counts as its own parent, even when only direct parents are asked for. AddParent
    // refuses a set as its own parent with the message for a repeated one.
    EXPECT_TRUE(d.IsMyParent(g.d, false));
}

TEST_F(PropKeysTest, SetKeyValueWithoutReplaceLeavesAnInheritedKeyAlone)
{
    Handle<PropertySet> parent = Make("parent"), child = Make("child");
    Of(child).AddParent(parent, false);
    Of(parent).SetKeyValue(kA, 1);
    // The last argument turns replacing off. kA is already visible through the parent, so no local
    // key is made; kB is found nowhere and is therefore created.
    Of(child).SetKeyValue(kA, 5, false);
    EXPECT_FALSE(Of(child).ExistKey(kA, false));
    Of(child).SetKeyValue(kB, 5, false);
    EXPECT_TRUE(Of(child).ExistKey(kB, false));
    // With the default argument the same store creates a local kA that overrides the inherited
    // one.
    Of(child).SetKeyValue(kA, 5);
    EXPECT_EQ(*Of(child).GetKeyValuePtr<int>(kA, false), 5);
}

TEST_F(PropKeysTest, KeyOperations)
{
    Handle<PropertySet> parent = Make("parent"), child = Make("child");
    PropertySet& p = Of(parent);
    PropertySet& c = Of(child);
    c.AddParent(parent, false);
    p.SetKeyValue(kA, Vector3(1, 2, 3));

    // A removed key stays visible until the pending changes are handled.
    c.SetKeyValue(kB, 1);
    EXPECT_TRUE(c.RemoveKey(kB));
    EXPECT_TRUE(c.ExistKey(kB, false));
    // kC was never stored, so there is nothing to mark for removal and the answer is false.
    EXPECT_FALSE(c.RemoveKey(kC));
    // Restoring withdraws a removal that is still pending. Once the queue has been processed the
    // key is gone, and RestoreKey answers false below.
    EXPECT_TRUE(c.RestoreKey(kB));
    EXPECT_TRUE(c.RemoveKey(kB));
    PropertySet::ProcessPendingChanges();
    EXPECT_FALSE(c.ExistKey(kB, false));
    EXPECT_FALSE(c.RestoreKey(kB));

    c.MakeKeyLocal(kA);
    ASSERT_TRUE(c.ExistKey(kA, false));
    EXPECT_EQ(c.GetKeyValuePtr<Vector3>(kA, false)->y, 2.0f);
    // The local key is a copy with storage of its own, so later changes to it do not write into
    // the parent's value.
    EXPECT_NE(c.GetKeyValuePtr(kA, false), p.GetKeyValuePtr(kA, false));
    // A key that neither the set nor its parents have is not created.
    c.MakeKeyLocal(kZ);
    EXPECT_FALSE(c.ExistKey(kZ, false));
    // The queue was processed above, so it is the work done since then that put the set back into
    // it.
    EXPECT_TRUE(c.IsInPendingQueue());

    PropertySet::KeyInfo* added = c.AddKey(kC, GetMetaClassDescription<String>());
    // Adding a key that exists returns the same KeyInfo and ignores the type asked for. kC stays a
    // String, with the default value it was created with.
    EXPECT_EQ(c.AddKey(kC, GetMetaClassDescription<int>()), added);
    EXPECT_EQ(*c.GetKeyValuePtr<String>(kC, false), "");

    c.ClearKeys(false);
    EXPECT_FALSE(c.ExistKey(kC, false));
    // Clearing takes effect without processing the queue and reaches the child's keys alone, so
    // the parent's kA is still found.
    EXPECT_TRUE(c.ExistKey(kA, true));
}

TEST_F(PropKeysTest, RemoveRedundantKeysDropsLocalCopiesOfInheritedValues)
{
    Handle<PropertySet> parent = Make("parent"), child = Make("child");
    PropertySet& p = Of(parent);
    PropertySet& c = Of(child);
    c.AddParent(parent, false);
    // The pairs below cover one case each, parent against child: kX is 1 and 1, kY is 2 and 5, kZ
    // is the text "1" and the number 1, kW is 1 and 1 with eKeep set, and kA has no counterpart in
    // the parent. Only kX is redundant.
    p.SetKeyValue(kX, 1);
    p.SetKeyValue(kY, 2);
    p.SetKeyValue(kZ, String("1"));
    p.SetKeyValue(kW, 1);
    c.SetKeyValue(kX, 1);
    c.SetKeyValue(kY, 5);
    c.SetKeyValue(kZ, 1);
    c.SetKeyValue(kW, 1);
    // Keys with this flag stay local even when they equal the inherited value.
    c.GetKeyInfo(kW, false, false)->mFlags |= PropertySet::KeyInfo::eKeep;
    c.SetKeyValue(kA, 7);
    c.RemoveRedundantKeys();
    PropertySet::ProcessPendingChanges();
    EXPECT_FALSE(c.ExistKey(kX, false));
    // Dropping the copy changes nothing for lookups through parents, which now read the same 1
    // from the parent.
    EXPECT_EQ(*c.GetKeyValuePtr<int>(kX, true), 1);
    EXPECT_TRUE(c.ExistKey(kY, false));
    EXPECT_TRUE(c.ExistKey(kZ, false));  // another type is never equal
    EXPECT_TRUE(c.ExistKey(kW, false));
    EXPECT_TRUE(c.ExistKey(kA, false));
}

TEST_F(PropKeysTest, ImportFromCopiesValuesAndParents)
{
    Handle<PropertySet> base = Make("base"), source = Make("source"), filter = Make("filter");
    Of(source).AddParent(base, false);
    Of(base).SetKeyValue(kA, 1);
    Of(source).SetKeyValue(kB, 2);
    Of(source).SetKeyValue(kC, String("c"));
    Of(filter).SetKeyValue(kB, 0);

    PropertySet local;
    // With both switches off neither the inherited kA nor the link to base comes along, so kA is
    // not found even when parents are searched.
    local.ImportFrom(&Of(source), false, false, Handle<PropertySet>());
    EXPECT_FALSE(local.ExistKey(kA, true));
    EXPECT_EQ(*local.GetKeyValuePtr<int>(kB, false), 2);
    EXPECT_EQ(*local.GetKeyValuePtr<String>(kC, false), "c");

    PropertySet full;
    full.ImportFrom(&Of(source), true, true, Handle<PropertySet>());
    // With both switches on, the inherited kA becomes a key of the importing set itself, and base
    // is linked as a parent as well.
    EXPECT_EQ(*full.GetKeyValuePtr<int>(kA, false), 1);
    EXPECT_TRUE(full.IsMyParent(base, false));
    full.ImportFrom(&Of(source), true, true, Handle<PropertySet>());
    // Importing from the same source again does not list base twice.
    EXPECT_EQ(full.mParentList.size(), 1u);

    PropertySet filtered;
    filtered.ImportFrom(&Of(source), true, true, filter);
    // The filter chooses keys by name and its values are not used: kB is 2 from the source, not 0
    // from the filter.
    EXPECT_EQ(*filtered.GetKeyValuePtr<int>(kB, false), 2);
    EXPECT_FALSE(filtered.ExistKey(kA, false));
    EXPECT_FALSE(filtered.ExistKey(kC, false));
    ASSERT_EQ(filtered.mParentList.size(), 1u);
    // The filter set takes the place of the source's parents, so base is not linked here.
    EXPECT_EQ(filtered.mParentList.front(), filter);

    // A set imported into itself keeps its values.
    Of(source).ImportFrom(&Of(source), false, false, Handle<PropertySet>());
    EXPECT_EQ(*Of(source).GetKeyValuePtr<String>(kC, false), "c");
}

TEST_F(PropKeysTest, TakeKeysFromMovesOwnKeysLikeImport)
{
    Handle<PropertySet> base = Make("base"), source = Make("source"), target = Make("target");
    Of(source).AddParent(base, false);
    Of(base).SetKeyValue(kA, 1);
    Of(source).SetKeyValue(kB, 2);
    Of(source).SetKeyValue(kC, String("c"));
    // Set so that the check of mFlags below can show that the flag stays behind when the key
    // moves.
    Of(source).GetKeyInfo(kB, false, false)->mFlags |= PropertySet::KeyInfo::eKeep;
    Of(target).SetKeyValue(kC, String("old"));

    Of(target).TakeKeysFrom(&Of(source));
    // Own keys only, no parents; a moved key belongs to the target as a fresh key would.
    EXPECT_FALSE(Of(target).ExistKey(kA, true));
    EXPECT_TRUE(Of(target).mParentList.empty());
    PropertySet::KeyInfo* moved = Of(target).GetKeyInfo(kB, false, false);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(*moved->GetValuePtr<int>(), 2);
    // The owner pointer must follow the key to its new set, or the key would go on pointing at the
    // source.
    EXPECT_EQ(moved->mpOwner, &Of(target));
    EXPECT_EQ(moved->mFlags, 0u);
    EXPECT_FALSE(Of(source).ExistKey(kB, false));
    // A key the target held takes a copy.
    EXPECT_EQ(*Of(target).GetKeyValuePtr<String>(kC, false), "c");
    // Because the target already had kC, the source keeps its own. Only keys new to the target
    // leave the source, as kB did.
    EXPECT_EQ(*Of(source).GetKeyValuePtr<String>(kC, false), "c");
    Of(target).TakeKeysFrom(&Of(target));
    EXPECT_EQ(*Of(target).GetKeyValuePtr<int>(kB, false), 2);

    // A set without keys takes them all at once.
    Handle<PropertySet> empty = Make("empty");
    Of(empty).TakeKeysFrom(&Of(target));
    // The whole map changes hands here, so no key stays behind, unlike the key by key case above.
    // The owner of each key still has to be changed, which is checked next.
    EXPECT_TRUE(Of(target).mKeyMap.empty());
    ASSERT_NE(Of(empty).GetKeyInfo(kC, false, false), nullptr);
    EXPECT_EQ(Of(empty).GetKeyInfo(kC, false, false)->mpOwner, &Of(empty));
    EXPECT_EQ(*Of(empty).GetKeyValuePtr<int>(kB, false), 2);
}

TEST_F(PropKeysTest, AParentEntryIsLockedWhileItHasChildren)
{
    Handle<PropertySet> parent = Make("parent"), first = Make("first"), second = Make("second");
    // The handle keeps this entry alive, so the raw pointer can be used throughout the test.
    HandleObjectInfo* entry = parent.GetHandleObjectInfo();
    EXPECT_EQ(entry->mLockCount, 0);
    Of(first).AddParent(parent, false);
    EXPECT_EQ(entry->mLockCount, 1);
    EXPECT_EQ(Of(parent).GetHandleObjectInfo(), entry);
    Of(second).AddParent(parent, false);
    // The lock stands for having children at all and is not a count of them. It goes 0, 1 with the
    // first child, stays 1 with the second, stays 1 when one leaves and returns to 0 when the last
    // one does.
    EXPECT_EQ(entry->mLockCount, 1);
    EXPECT_TRUE(Of(parent).IsChild(&Of(second)));
    Of(first).RemoveParent(parent, 0);
    EXPECT_EQ(entry->mLockCount, 1);
    Of(second).ClearParents();
    EXPECT_EQ(entry->mLockCount, 0);
    EXPECT_FALSE(Of(parent).IsChild(&Of(second)));
}

TEST_F(PropKeysTest, ParentsThatRepeatOrCloseACycleAreRefused)
{
    Handle<PropertySet> top = Make("top"), middle = Make("middle"), bottom = Make("bottom");
    Of(middle).AddParent(top, false);
    Of(bottom).AddParent(middle, false);

    Of(middle).AddParent(middle, false);
    EXPECT_EQ(LastLine(), "Property set parent is already a parent, can't add twice!");
    // top is already reached from bottom through middle, so an indirect ancestor counts as a
    // repeat too, and bottom keeps its one direct parent.
    Of(bottom).AddParent(top, false);
    EXPECT_EQ(LastLine(), "Property set parent is already a parent, can't add twice!");
    EXPECT_EQ(Of(bottom).mParentList.size(), 1u);

    // A child or any other descendant cannot become a parent.
    Of(top).AddParent(middle, false);
    EXPECT_TRUE(Logged("\"middle\" inherits from this set"));
    Of(top).AddParent(bottom, false);
    EXPECT_TRUE(Logged("\"bottom\" inherits from this set"));
    EXPECT_TRUE(Of(top).mParentList.empty());
    EXPECT_FALSE(Of(top).ExistKey(kA, true));
}

TEST_F(PropKeysTest, WalksOverParentListsThatFormACycleOrRunDeepEnd)
{
    // Parent lists as a file read leaves them before its sets are attached.
    Handle<PropertySet> a = Make("a"), b = Make("b"), c = Make("c");
    // The lists are filled directly because AddParent would refuse these links. They run a to b, b
    // to c and a, and c to a, so each set reaches the other two and itself.
    Of(a).mParentList.push_back(b);
    Of(b).mParentList.push_back(c);
    Of(b).mParentList.push_back(a);
    Of(c).mParentList.push_back(a);
    Of(c).SetKeyValue(kC, 3);
    for (PropertySet* set : {&Of(a), &Of(b), &Of(c)}) {
        // A key that exists nowhere is the hardest case, since no hit ends the walk early: it has
        // to notice the sets it has already visited in order to stop.
        EXPECT_FALSE(set->ExistKey(kZ, true));
        EXPECT_TRUE(set->ExistKey(kC, true));
        EXPECT_TRUE(set->GetKeyOwner(kZ).IsEmpty());
        EXPECT_EQ(set->GetKeyPropertySet(kC), c);
        EXPECT_FALSE(set->IsMyParent(Make("elsewhere"), true));
        Set<Symbol> keys;
        set->GetKeys(keys, true);
        EXPECT_EQ(keys.size(), 1u);
        Set<Handle<PropertySet>> parents;
        set->GetParents(parents, true);
        // The cycle leads back to the starting set, so that set is among its own three parents.
        EXPECT_EQ(parents.size(), 3u);
        set->RemoveRedundantKeys();
    }
    // Attaching finds the cycle and drops the link that would close it.
    Of(a).AttachToParents();
    Of(b).AttachToParents();
    Of(c).AttachToParents();
    EXPECT_TRUE(Logged("cannot be a parent of"));
    // Storing a key and processing the queue must come to an end as well, now that the sets are
    // attached.
    Of(c).SetKeyValue(kC, 4);
    PropertySet::ProcessPendingChanges();

    // A chain deeper than the walks go.
    std::vector<Handle<PropertySet>> chain;
    // link0 is the lowest child, and each link has the next one as its parent.
    for (int i = 0; i < PropertySet::kMaxParentDepth + 10; ++i) {
        chain.push_back(Make(("link" + std::to_string(i)).c_str()));
        if (i > 0)
            Of(chain[i - 1]).AddParent(chain[i], false);
    }
    // kA lies 10 steps above link0, within reach. kB sits in the last link, kMaxParentDepth + 9
    // steps above link0 and too far for it, but only kMaxParentDepth - 11 steps above link20.
    Of(chain[10]).SetKeyValue(kA, 1);
    Of(chain.back()).SetKeyValue(kB, 2);
    EXPECT_TRUE(Of(chain[0]).ExistKey(kA, true));
    EXPECT_FALSE(Of(chain[0]).ExistKey(kB, true));
    EXPECT_TRUE(Of(chain[20]).ExistKey(kB, true));
}

TEST_F(PropKeysTest, RemoveParentKeepsOrRemovesOverridingKeysByMode)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Handle<PropertySet> parent = Make("parent"), child = Make("child");
        Of(parent).SetKeyValue(kA, 1);
        Of(child).AddParent(parent, false);
        Of(child).SetKeyValue(kA, 2);
        Of(child).SetKeyValue(kB, 3);
        // Mode 0 keeps the child's kA, which overrides a key of the parent, and mode 1 removes it.
        // kB has no counterpart in the parent and survives both.
        Of(child).RemoveParent(parent, mode);
        EXPECT_TRUE(Of(child).mParentList.empty());
        // The change is noted at once, but the fate of the keys is checked after the queue has
        // been processed.
        EXPECT_NE(Of(child).mPendingFlags & PropertySet::ePendingParentRemoved, 0u);
        PropertySet::ProcessPendingChanges();
        EXPECT_EQ(Of(child).ExistKey(kA, false), mode == 0);
        EXPECT_TRUE(Of(child).ExistKey(kB, false));
    }
}

TEST_F(PropKeysTest, AChangedCachedSetBecomesNonPurgeable)
{
    auto* set = new PropertySet;
    // The set is handed over to the cache, so the test does not delete it. The entry stores the
    // name in lower case, which is also how the message below shows it.
    Ptr<HandleObjectInfo> entry = mCache->AddCachedObject("Cached.prop", set);
    ASSERT_EQ(set->GetHandleObjectInfo(), entry.Get());
    EXPECT_EQ(entry->mObjectName, "cached.prop");
    set->SetKeyValue(kA, true);
    TextBuffer::Line line = mCapture.LastLineRecord();
    // The message is compared whole, so its wording here must match the logged text letter for
    // letter.
    EXPECT_EQ(line.text, "\"cached.prop\" has been modified, marking it a non-purgable.");
    EXPECT_EQ(line.level, 1);
    EXPECT_TRUE(entry->mFlags & HandleObjectInfo::eNonPurgeable);
}

TEST_F(PropKeysTest, ARefusedStoreAnswersFalseAndChangesNothing)
{
    // The callback is a lambda without captures, turned into a plain function pointer by the plus
    // sign, so it can reach only static data. A static outlives a run of the test, hence the reset
    // to 0 below.
    static int sCalls;
    auto* set = new PropertySet;
    Ptr<HandleObjectInfo> entry = mCache->AddCachedObject("Refusing.prop", set);
    set->SetKeyValue(kA, 3);
    set->AddKeyCallback<int>(kA, +[](int) { ++sCalls; });
    // Works off what the first store and the callback registration left pending. Together with
    // clearing the mark on the entry, this gives a quiet starting point, so any later trace must
    // come from the refused store.
    PropertySet::ProcessPendingChanges();
    sCalls = 0;
    entry->SetNonPurgeable(false);
    const uint32_t pending = set->mPendingFlags;
    const size_t lines = Texts().size();

    PropertySet::KeyInfo* info = set->GetKeyInfo(kA, false, false);
    float f = 2.5f;
    os::BeginDebugCapture();
    EXPECT_FALSE(info->SetValue(&f, GetMetaClassDescription<float>()));
    EXPECT_EQ(os::GetDebugCapture(), "I don't think so!\n");
    os::EndDebugCapture();
    EXPECT_EQ(*set->GetKeyValuePtr<int>(kA, false), 3);
    EXPECT_FALSE(set->IsInPendingQueue());
    EXPECT_EQ(set->mPendingFlags, pending);
    EXPECT_FALSE(entry->mFlags & HandleObjectInfo::eNonPurgeable);
    // The refusal goes to the debug output only; the console gets no line, not even the one about
    // a modified set.
    EXPECT_EQ(Texts().size(), lines);
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(sCalls, 0);

    // An accepted store answers true, marks the entry and notifies.
    int four = 4;
    EXPECT_TRUE(info->SetValue(&four, GetMetaClassDescription<int>()));
    EXPECT_TRUE(entry->mFlags & HandleObjectInfo::eNonPurgeable);
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(sCalls, 1);
}

TEST_F(PropKeysTest, AKeyThatCannotBeAllocatedIsNotCreated)
{
    // Keys and their map nodes come from pools, which earlier tests in this process may have left
    // with free cells: a set of its own takes them until a key needs memory from the heap.
    PropertySet filler;
    bool exhausted = false;
    // The bound of 1 << 20, or 1048576 keys, keeps the loop finite if the failure never shows.
    for (int i = 0; i < (1 << 20) && !exhausted; ++i) {
        const Symbol key(("filler " + std::to_string(i)).c_str());
        // Armed anew for each key. While the pools have free cells no heap memory is asked for and
        // the key is created; the first null shows that the pools have run dry.
        os::HeapFailNext(1);
        exhausted = filler.GetKeyInfo(key, true, false) == nullptr;
        // Disarmed in each round, because a failure that was not used up would strike the next
        // allocation, such as the one for the next key's name.
        os::HeapFailNext(0);
    }
    ASSERT_TRUE(exhausted);
    // filler stays alive to the end of the test, so the cells it took are not given back before
    // this set asks for one.
    PropertySet set;
    os::HeapFailNext(1);
    EXPECT_EQ(set.GetKeyInfo(kA, true, false), nullptr);
    os::HeapFailNext(0);
    // A failed creation leaves no half-made key in the map, and the same call succeeds once the
    // heap works again.
    EXPECT_FALSE(set.ExistKey(kA, false));
    EXPECT_NE(set.GetKeyInfo(kA, true, false), nullptr);
}

TEST_F(PropKeysTest, StoringAKeysOwnValueBackIsSafe)
{
    PropertySet set;
    set.SetKeyValue(kA, String("a string long enough to live outside the string object"));
    set.SetKeyValue(kB, Set<String>{"x", "y"});
    // The source is the value being overwritten. A store that destroyed the old value before
    // copying would read freed memory, which is why both values own memory outside themselves.
    set.SetKeyValue(kA, *set.GetKeyValuePtr<String>(kA, false));
    set.SetKeyValue(kB, *set.GetKeyValuePtr<Set<String>>(kB, false));
    // The same case one level lower, through the KeyInfo and an untyped pointer.
    set.GetKeyInfo(kA, false, false)->SetValue(set.GetKeyValuePtr(kA, false), GetMetaClassDescription<String>());
    EXPECT_EQ(*set.GetKeyValuePtr<String>(kA, false), "a string long enough to live outside the string object");
    EXPECT_EQ(set.GetKeyValuePtr<Set<String>>(kB, false)->size(), 2u);
}

TEST_F(PropKeysTest, HandlesAndDestructionLeaveNothingDangling)
{
    // A set without an entry gets one with an empty name that it holds itself.
    auto* loose = new PropertySet;
    Handle<PropertySet> handle = loose->GetHandle();
    EXPECT_EQ(handle.GetObjectName(), "");
    EXPECT_EQ(PropertySet::FromHandle(handle), loose);
    // One count is the test's handle and the other is the set's own hold on its entry. Deleting
    // the set releases the second, and the entry lives on for the handle with no set behind it.
    EXPECT_EQ(handle.GetHandleObjectInfo()->mHandleCount, 2);
    delete loose;
    EXPECT_EQ(handle.GetHandleObjectInfo()->mHandleCount, 1);
    EXPECT_EQ(PropertySet::FromHandle(handle), nullptr);

    // Children of a destroyed parent no longer reach it; a destroyed child leaves its parent.
    auto parentSet = std::make_unique<PropertySet>();
    // This set is kept out of mSets so that the test can destroy it at a chosen moment while the
    // handle to its entry remains.
    Handle<PropertySet> parent(String("parent"), parentSet.get());
    Handle<PropertySet> child = Make("child");
    Of(child).AddParent(parent, false);
    parentSet->SetKeyValue(kA, 1);
    EXPECT_EQ(parent.GetHandleObjectInfo()->mLockCount, 1);
    parentSet.reset();
    EXPECT_FALSE(Of(child).ExistKey(kA, true));
    // The destroyed parent gave up its children, and with them the lock on its entry.
    EXPECT_EQ(parent.GetHandleObjectInfo()->mLockCount, 0);

    Handle<PropertySet> other = Make("other");
    auto childSet = std::make_unique<PropertySet>();
    childSet->AddParent(other, false);
    EXPECT_EQ(other.GetHandleObjectInfo()->mLockCount, 1);
    childSet.reset();
    EXPECT_TRUE(Of(other).mChildren.empty());
    EXPECT_EQ(other.GetHandleObjectInfo()->mLockCount, 0);

    // A handle to an entry of another type is not taken for a property set.
    Handle<PropResA> resource("thing.propresa");
    EXPECT_EQ(PropertySet::FromHandle(resource), nullptr);
}

// Children are kept in the order they came, whether the parent searches its short list or
// indexes a long one; removals from either keep the rest and the entry's one lock right.
TEST_F(PropKeysTest, ChildrenStayInOrderAsTheListGrowsAndShrinks)
{
    Handle<PropertySet> parent = Make("shared parent");
    std::vector<std::unique_ptr<PropertySet>> children;
    // Checks three things that must agree after each step: the order of the children, the answer
    // of IsChild for current and former children, and the one lock that is there exactly when the
    // list is not empty.
    auto expectChildren = [&](const std::vector<PropertySet*>& expected) {
        EXPECT_EQ(std::vector<PropertySet*>(Of(parent).mChildren.begin(), Of(parent).mChildren.end()), expected);
        for (const auto& child : children)
            EXPECT_EQ(Of(parent).IsChild(child.get()),
                      std::find(expected.begin(), expected.end(), child.get()) != expected.end());
        EXPECT_EQ(parent.GetHandleObjectInfo()->mLockCount, expected.empty() ? 0 : 1);
    };
    // The counts include the last one below kChildIndexFrom and the threshold itself, so the
    // removals start on either side of the change from searching to indexing.
    for (size_t count : {size_t(3), PropertySet::kChildIndexFrom - 1, PropertySet::kChildIndexFrom, size_t(40)}) {
        children.clear();
        std::vector<PropertySet*> expected;
        for (size_t i = 0; i < count; ++i) {
            children.push_back(std::make_unique<PropertySet>());
            children.back()->AddParent(parent, false);
            expected.push_back(children.back().get());
        }
        Of(parent).AddChild(children.front().get(), parent);  // already a child: no second place
        expectChildren(expected);
        // The last, the first and one in the middle leave; the middle one comes back at the end.
        for (PropertySet* leaving : {expected.back(), expected.front(), expected[count / 2]})
            Of(parent).RemoveChild(leaving);
        // For a count of 40 this is child 20. After the removals the order is 1 to 19 and 21 to
        // 38, and then 20 comes back behind 38. For a count of 3 the list runs empty in between,
        // so the lock is released and taken again.
        PropertySet* middle = expected[count / 2];
        // The middle goes first, because erasing the front before it would shift the index by one.
        expected.erase(expected.begin() + long(count / 2));
        expected.erase(expected.begin());
        expected.pop_back();
        Of(parent).RemoveChild(middle);  // no longer a child: nothing changes
        expectChildren(expected);
        Of(parent).AddChild(middle, parent);
        expected.push_back(middle);
        expectChildren(expected);
        // Walks over the test's own list, since the parent's list changes with each child that
        // leaves.
        for (PropertySet* child : expected)
            child->ClearParents();
        expectChildren({});
    }
}

TEST_F(PropKeysTest, ACopyThroughTheDescriptionIsEmpty)
{
    MetaClassDescription* d = GetMetaClassDescription<PropertySet>();
    EXPECT_STREQ(d->mpExt, "prop");
    PropertySet source;
    source.SetKeyValue(kA, 1);
    // Raw memory with the size and alignment of a set. CopyConstruct builds the object in place,
    // and no destructor runs by itself, so Destroy has to be called below.
    alignas(PropertySet) unsigned char storage[sizeof(PropertySet)];
    d->CopyConstruct(storage, &source);
    auto* copy = reinterpret_cast<PropertySet*>(storage);
    EXPECT_FALSE(copy->ExistKey(kA, true));
    d->Destroy(copy);
    EXPECT_EQ(MetaClassDescription::FindByExtension("prop"), d);
}

} // namespace
