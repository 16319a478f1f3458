// Cache entries and handles: counts, locks, load on demand, unload and save.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <vector>

#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaMembers.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/Handle.h"
#include "resources/cache/ObjCacheMgr.h"
#include "support/ConsoleCapture.h"
#include "support/TempFileSystem.h"

namespace {

// A resource type whose files are the entries of gFiles (name -> value) and whose meta
// operations count their calls.
struct Calls {
    int load = 0, setInfo = 0, setName = 0, lock = 0, unlock = 0, dependents = 0;
    String lastLoadName, lastSetName;
    // Stays at -1 until Dependents runs on an object that knows its entry, so 0 clearly means that
    // it ran without a lock.
    int lockCountInDependents = -1;
};
Calls gCalls;
// Keys must be in lower case, because a handle asks for its entry's name, and the cache lowers
// that: "A.tres" is loaded as "a.tres".
std::map<String, int> gFiles;
// Counts the live TestRes objects. SetUp does not reset it, so a test that leaves an object behind
// upsets the absolute numbers that later tests expect.
int gLive = 0;
int gFrame = 0;

struct TestRes {
    TestRes() { ++gLive; }
    ~TestRes() { --gLive; }
    int mValue = 0;
    // Filled in by SetInfo when an object is stored into an entry; null for an object that has
    // never been in one.
    HandleObjectInfo* mpEntry = nullptr;
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// Stands in for a file loader. A name missing from gFiles fails and leaves the request without an
// object; otherwise the object is made by the description's New and handed over through the
// request.
MetaOpResult LoadRes(void*, MetaClassDescription* d, MetaMemberDescription*, void* u)
{
    auto* r = static_cast<MetaLoadRequest*>(u);
    ++gCalls.load;
    gCalls.lastLoadName = r->mName;
    auto it = gFiles.find(r->mName);
    if (it == gFiles.end())
        return eMetaOp_Fail;
    auto* obj = static_cast<TestRes*>(d->New());
    obj->mValue = it->second;
    r->mpObject = obj;
    r->mbLoaded = true;
    return eMetaOp_Succeed;
}
MetaOpResult SetInfo(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    ++gCalls.setInfo;
    static_cast<TestRes*>(p)->mpEntry = static_cast<HandleObjectInfo*>(u);
    return eMetaOp_Succeed;
}
MetaOpResult SetName(void*, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    ++gCalls.setName;
    gCalls.lastSetName = *static_cast<String*>(u);
    return eMetaOp_Succeed;
}
MetaOpResult Lock(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    ++gCalls.lock;
    return eMetaOp_Succeed;
}
MetaOpResult Unlock(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    ++gCalls.unlock;
    return eMetaOp_Succeed;
}
MetaOpResult Dependents(void* p, MetaClassDescription*, MetaMemberDescription*, void*)
{
    ++gCalls.dependents;
    HandleObjectInfo* e = static_cast<TestRes*>(p)->mpEntry;
    // Samples the lock count while the operation is running, the only moment at which a lock held
    // just for the call can be seen.
    gCalls.lockCountInDependents = e ? e->mLockCount : -1;
    return eMetaOp_Succeed;
}

// Defined out of the class because it needs the operation functions, and these need the complete
// TestRes.
void TestRes::InitMetaClassDescription(MetaClassDescription& d)
{
    static MetaOperationDescription sOps[6];
    d.mpExt = "tres";
    sOps[0] = {eMetaOpLoad, &LoadRes, nullptr};
    sOps[1] = {eMetaOpSetHandleObjectInfo, &SetInfo, nullptr};
    sOps[2] = {eMetaOpSetObjectName, &SetName, nullptr};
    sOps[3] = {eMetaOpLockDependents, &Lock, nullptr};
    sOps[4] = {eMetaOpUnlockDependents, &Unlock, nullptr};
    sOps[5] = {eMetaOpLoadDependentResources, &Dependents, nullptr};
    for (auto& op : sOps)
        d.InstallSpecializedMetaOperation(&op);
}

// A resource type with one stored member and the default Load and Serialize.
struct StoredRes {
    int mValue = 0;
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        // The description is linked to this member by address, so it must outlive the call. The
        // stored value is found by its offset and the getter of its type.
        static MetaMemberDescription sMember;
        d.mpExt = "sres";
        Meta::SetMember(sMember, d, "mValue", offsetof(StoredRes, mValue), &GetMetaClassDescription<int>);
        Meta::LinkMembers(d, &sMember, 1);
    }
};

} // namespace

QV_META_TYPE_NAME(TestRes, "class TestRes");
QV_META_TYPE_NAME(StoredRes, "class StoredRes");

namespace {

struct HandleFixture : ::testing::Test {
    test::ConsoleCapture capture;
    ObjCacheMgr* mgr = nullptr;

    void SetUp() override
    {
        GetCacheServices() = CacheServices();
        // The hook reads gFrame at each call, so a test moves time on by assigning to it.
        GetCacheServices().mpGetFrameNumber = [] { return gFrame; };
        gCalls = Calls();
        gFiles.clear();
        gFrame = 0;
        // Registers the "tres" extension before the manager exists and before a test looks up a
        // name.
        GetMetaClassDescription<TestRes>();
        mgr = new ObjCacheMgr;
    }
    void TearDown() override
    {
        // The manager is deleted while the hooks are still in place, and only then do the services
        // go back to their defaults.
        delete mgr;
        GetCacheServices() = CacheServices();
    }

    // Lines whose text starts with the prefix.
    std::vector<TextBuffer::Line> LinesStartingWith(const std::string& prefix)
    {
        std::vector<TextBuffer::Line> out;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // test for a prefix.
        for (auto& l : capture.Lines())
            if (l.text.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }
    // Compares addresses and never looks into e, so it may be asked about an entry that has
    // already been freed.
    bool InGlobalList(const HandleObjectInfo* e)
    {
        for (HandleObjectInfo* x : HandleObjectInfo::GetGlobalList().Walk())
            if (x == e)
                return true;
        return false;
    }
};

TEST_F(HandleFixture, HandleCountsThroughCopyAssignAndClear)
{
    struct Row {
        const char* what;
        std::function<void(HandleBase& a, HandleBase& b, HandleObjectInfo* y)> act;
        // Expected while a and b are still alive. The row starts with a on x and b empty; countY
        // leaves out the reference that keepY holds, which the check adds back.
        int countX, countY;
        bool xSurvives;
    };
    const std::vector<Row> rows = {
        {"copy", [](HandleBase& a, HandleBase&, HandleObjectInfo*) { HandleBase c(a); HandleBase d = c; (void)d; }, 1, 0, true},
        {"assign same entry", [](HandleBase& a, HandleBase& b, HandleObjectInfo*) { b = a; }, 2, 0, true},
        {"self-assign", [](HandleBase& a, HandleBase&, HandleObjectInfo*) { HandleBase& alias = a; a = alias; }, 1, 0, true},
        {"assign other entry", [](HandleBase& a, HandleBase&, HandleObjectInfo* y) { a = HandleBase(y); }, 0, 1, false},
        {"clear", [](HandleBase& a, HandleBase&, HandleObjectInfo*) { a.Clear(); }, 0, 0, false},
        {"drop and raise in a frame", [](HandleBase& a, HandleBase& b, HandleObjectInfo*) {
             HandleObjectInfo* x = a.GetHandleObjectInfo();
             // The count falls to 0 and is raised to 1 again before the next pass. The pass must
             // go by the count it finds then, not by the entry once having reached zero.
             a.Clear();
             b.SetObjectInfo(x);
         }, 1, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HandleObjectInfo* x = HandleObjectInfo::Create("x.tres", GetMetaClassDescription<TestRes>(), nullptr);
        HandleObjectInfo* y = HandleObjectInfo::Create("y.tres", GetMetaClassDescription<TestRes>(), nullptr);
        HandleBase keepY(y);
        {
            HandleBase a(x), b;
            row.act(a, b, y);
            EXPECT_EQ(x->mHandleCount, row.countX);
            EXPECT_EQ(y->mHandleCount, row.countY + 1);
            // Runs inside the scope of a and b, so their references still protect x. Where the row
            // dropped the last one, x is freed here and only its address may be used afterwards.
            HandleObjectInfo::DeleteUnreferenced();
            EXPECT_EQ(InGlobalList(x), row.xSurvives);
        }
    }
}

TEST_F(HandleFixture, CountReachingZeroIsFreedOnlyByTheNextPass)
{
    HandleObjectInfo* x = HandleObjectInfo::Create("x.tres", GetMetaClassDescription<TestRes>(), nullptr);
    // Taken after Create and compared relatively. A new entry that no handle has held yet is not
    // counted as unreferenced; only a count that falls back to zero adds one.
    int before = HandleObjectInfo::GetUnreferencedCount();
    {
        HandleBase h(x);
    }
    EXPECT_EQ(HandleObjectInfo::GetUnreferencedCount(), before + 1);
    EXPECT_TRUE(InGlobalList(x));
    HandleObjectInfo::DeleteUnreferenced();
    EXPECT_FALSE(InGlobalList(x));
    // The pass deals with all the waiting entries, those of earlier tests included, so the count
    // is an absolute 0 here.
    EXPECT_EQ(HandleObjectInfo::GetUnreferencedCount(), 0);
}

TEST_F(HandleFixture, EmptyNameResolvesToTheSharedFailedEntry)
{
    // The braces around String() keep the second declaration from being read as a function. Both
    // forms of an empty name must give the same entry.
    Handle<TestRes> a(""), b{String()};
    ASSERT_NE(a.GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(a.GetHandleObjectInfo(), HandleObjectInfo::GetEmptyNameEntry());
    EXPECT_EQ(a.GetObjectName(), "");
    EXPECT_FALSE(a.IsLoaded());
    // The shared entry counts as failed from the start, so asking it for its object below gives
    // null without calling the type's load.
    EXPECT_TRUE(a.IsLoadFailed());
    EXPECT_EQ(a.GetHandleObjectPointer(), nullptr);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(gCalls.load, 0);

    // Without an object cache a named handle stays empty.
    delete mgr;
    mgr = nullptr;
    Handle<TestRes> c("a.tres");
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_FALSE(c.IsLoaded());
    EXPECT_EQ(c.GetObjectName(), "");
    // Gives TearDown a manager to delete again, as in every other test.
    mgr = new ObjCacheMgr;
}

TEST_F(HandleFixture, EqualityByObjectThenByEntry)
{
    // Plain ints serve as objects because only their addresses are compared here; nothing runs an
    // operation on them.
    int shared = 0, other = 0;
    MetaClassDescription* d = GetMetaClassDescription<TestRes>();
    HandleBase a(HandleObjectInfo::Create("a", d, &shared)), b(HandleObjectInfo::Create("b", d, &shared));
    HandleBase c(HandleObjectInfo::Create("c", d, &other));
    HandleBase n1(HandleObjectInfo::Create("n", d, nullptr)), n2(n1), n3(HandleObjectInfo::Create("n", d, nullptr));
    HandleBase e1, e2;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_TRUE(n1 == n2);
    // Same name, same type and no object, but two separate entries. With no object to compare,
    // only the identity of the entry counts.
    EXPECT_FALSE(n1 == n3);
    EXPECT_FALSE(n1 == a);
    EXPECT_TRUE(e1 == e2);
    EXPECT_FALSE(e1 == a);
    EXPECT_FALSE(a == e1);
    EXPECT_TRUE(e1 < a);
    // a and b are equal by the check above, since they share an object, and yet one orders before
    // the other. Code that sorts handles can't treat "neither is less" as the same thing as ==.
    EXPECT_TRUE(a < b);
}

TEST_F(HandleFixture, LoadsOnFirstAccessThroughTheTypesLoad)
{
    gFiles["a.tres"] = 7;
    Handle<TestRes> h("A.tres");
    EXPECT_EQ(h.GetObjectName(), "a.tres");
    EXPECT_FALSE(h.IsLoaded());
    EXPECT_FALSE(h.IsNotLoadPending());
    // Making the handle, asking for its name and asking for its state must not load. The first
    // call that wants the object does.
    EXPECT_EQ(gCalls.load, 0);

    gFrame = 12;
    Ptr<TestRes> p = h.GetPtr();
    ASSERT_NE(p.Get(), nullptr);
    EXPECT_EQ(p->mValue, 7);
    EXPECT_EQ(p->mpEntry, h.GetHandleObjectInfo());  // operation 0 with the entry
    EXPECT_EQ(gCalls.setInfo, 1);
    EXPECT_EQ(gCalls.setName, 0);  // loaded from its own name
    EXPECT_EQ(gCalls.lastLoadName, "a.tres");
    EXPECT_TRUE(h.IsLoaded());
    EXPECT_TRUE(h.IsNotLoadPending());
    EXPECT_EQ(h.GetHandleObjectInfo()->mLastUsedFrame, 12);
    // The top eight bits are left out of the comparison. The load must have cleared the pending
    // state, as the remaining bits have to match exactly.
    EXPECT_EQ(h.GetHandleObjectInfo()->mFlags & 0xFFFFFF,
              (uint32_t)(HandleObjectInfo::ePurgeable | HandleObjectInfo::eLoaded));

    EXPECT_EQ(h.GetPtr().Get(), p.Get());
    EXPECT_EQ(gCalls.load, 1);
    auto lines = LinesStartingWith("Loaded: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Loaded: a.tres");
    EXPECT_EQ(lines[0].level, 2);
    EXPECT_STREQ(lines[0].channel, "Cache");
}

TEST_F(HandleFixture, FailedLoadIsLoggedOnceAndRememberedUntilReload)
{
    Handle<TestRes> h("missing.tres");
    EXPECT_EQ(h.GetHandleObjectPointer(), nullptr);
    EXPECT_EQ(h.GetHandleObjectPointer(), nullptr);
    // Three requests in a row, and the load below has run once: the failed state on the entry
    // answers the later ones, so a missing file is not searched for at every access.
    EXPECT_FALSE(h.GetHandleObjectInfo()->EnsureIsLoaded());
    EXPECT_TRUE(h.IsLoadFailed());
    EXPECT_FALSE(h.IsLoaded());
    EXPECT_EQ(gCalls.load, 1);
    auto lines = LinesStartingWith("Failed to load: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Failed to load: missing.tres");
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_STREQ(lines[0].channel, "Cache");

    gFiles["missing.tres"] = 3;
    // Adding the file alone changes nothing for the entry. Reload is what tries again in spite of
    // the remembered failure.
    EXPECT_TRUE(h.GetHandleObjectInfo()->Reload());
    EXPECT_EQ(gCalls.load, 2);
    ASSERT_NE(h.GetPtr().Get(), nullptr);
    EXPECT_EQ(h.GetPtr()->mValue, 3);
    EXPECT_FALSE(h.IsLoadFailed());
}

TEST_F(HandleFixture, LoadFromAnotherFileNamesTheObjectAfterTheEntry)
{
    gFiles["backup.tres"] = 9;
    Handle<TestRes> h("a.tres");
    // The file is read under the other name, but the entry keeps its own. Since the two differ,
    // the object is told the entry's name, which a load from its own name skips.
    EXPECT_TRUE(h.GetHandleObjectInfo()->EnsureIsLoaded("backup.tres"));
    EXPECT_EQ(gCalls.lastLoadName, "backup.tres");
    EXPECT_EQ(gCalls.setName, 1);
    EXPECT_EQ(gCalls.lastSetName, "a.tres");
    EXPECT_EQ(h.GetPtr()->mValue, 9);
}

TEST_F(HandleFixture, LocksRunDependentsOnceAndKeepTheObject)
{
    gFiles["a.tres"] = 1;
    Handle<TestRes> h("a.tres");
    ASSERT_NE(h.GetHandleObjectPointer(), nullptr);
    HandleObjectInfo* e = h.GetHandleObjectInfo();
    gFrame = 5;
    {
        HandleLock<TestRes> l1(h);
        HandleLock<TestRes> l2(l1);
        EXPECT_EQ(e->mLockCount, 2);
        EXPECT_EQ(e->mHandleCount, 4);  // the bucket, h, l1, l2
        // Only the step from 0 to 1 locks the dependents; the second lock raises the count alone.
        // Unlocking mirrors this on the step back to 0.
        EXPECT_EQ(gCalls.lock, 1);
        EXPECT_FALSE(e->Unload());
        EXPECT_NE(e->mpObject, nullptr);
        EXPECT_EQ(gCalls.unlock, 0);
    }
    EXPECT_EQ(e->mLockCount, 0);
    EXPECT_EQ(gCalls.lock, 1);
    EXPECT_EQ(gCalls.unlock, 1);

    gFrame = 9;
    EXPECT_TRUE(e->Unload());
    EXPECT_EQ(e->mpObject, nullptr);
    EXPECT_EQ(gLive, 0);
    // Both bits are set after an unload: pending lets the next access load again, and unloaded
    // tells the entry from one that was never loaded.
    EXPECT_EQ(e->mFlags & HandleObjectInfo::eLoadStateMask,
              (uint32_t)(HandleObjectInfo::eLoadPending | HandleObjectInfo::eUnloaded));
    EXPECT_EQ(e->mLastUsedFrame, 9);
    auto lines = LinesStartingWith("HandleObjectInfo::Unload");
    ASSERT_EQ(lines.size(), 1u);
    // The age is the frame of the unload less that of the last use, 9 - 0 = 9. The object was
    // fetched at frame 0; the locks taken at frame 5 do not count as use, or this would read 4.
    EXPECT_EQ(lines[0].text, "HandleObjectInfo::Unload : Unloading: a.tres (9 frames old.)");
    EXPECT_EQ(lines[0].level, 2);
    EXPECT_EQ(lines[0].channel, nullptr);

    // Refused without an object, and for load-pending entries; the next access loads again.
    EXPECT_FALSE(e->Unload());
    ASSERT_NE(h.GetHandleObjectPointer(), nullptr);
    EXPECT_EQ(gCalls.load, 2);
}

TEST_F(HandleFixture, UnloadRefusals)
{
    MetaClassDescription* d = GetMetaClassDescription<TestRes>();
    struct Row {
        const char* what;
        uint32_t flags;
        int locks;
        bool object;
    };
    // Each row breaks one condition for unloading and leaves the others met, so every refusal has
    // a single cause.
    const Row rows[] = {
        {"no object", HandleObjectInfo::eLoaded, 0, false},
        {"locked", HandleObjectInfo::eLoaded, 1, true},
        {"non-purgeable", HandleObjectInfo::eLoaded | HandleObjectInfo::eNonPurgeable, 0, true},
        {"load pending", HandleObjectInfo::eLoadPending, 0, true},
        {"load failed", HandleObjectInfo::eLoadFailed, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestRes obj;
        HandleBase h(HandleObjectInfo::Create("r.tres", d, row.object ? &obj : nullptr));
        HandleObjectInfo* e = h.GetHandleObjectInfo();
        // All rows are marked purgeable so that no refusal comes from lacking that flag. The
        // non-purgeable row carries both flags, and the refusal must win.
        e->mFlags |= row.flags | HandleObjectInfo::ePurgeable;
        e->mLockCount = row.locks;
        EXPECT_FALSE(e->Unload());
        EXPECT_EQ(e->mpObject, row.object ? &obj : nullptr);
        // The lock was written straight into the count and the object lives on the stack. Both are
        // taken back before the handle goes, since the entry may outlive this round.
        e->mLockCount = 0;
        e->mpObject = nullptr;
    }
    EXPECT_TRUE(LinesStartingWith("HandleObjectInfo::Unload").empty());
}

TEST_F(HandleFixture, ObjectStoredIntoALockedEntryLocksItsDependents)
{
    Handle<TestRes> h("a.tres");
    HandleObjectInfo* e = h.GetHandleObjectInfo();
    HandleLock<TestRes> l(h);
    EXPECT_EQ(gCalls.lock, 0);  // no object yet
    auto* obj = new TestRes;
    // The entry is already locked, so storing an object makes up for the lock that could not reach
    // any dependents before. The object also learns its entry through SetInfo.
    e->SetHandleObjectPointer(obj);
    EXPECT_EQ(gCalls.setInfo, 1);
    EXPECT_EQ(gCalls.lock, 1);
    e->SetHandleObjectPointer(obj);  // the same object: nothing
    EXPECT_EQ(gCalls.setInfo, 1);
    l.Clear();
    EXPECT_EQ(gCalls.unlock, 1);
    // Counted as loaded, so the cache deletes the object when it goes.
    e->mFlags = (e->mFlags & ~HandleObjectInfo::eLoadStateMask) | HandleObjectInfo::eLoaded;
}

TEST_F(HandleFixture, IsLoadedAndLeavesUnloadedEntriesAlone)
{
    gFiles["a.tres"] = 1;
    Handle<TestRes> h("a.tres");
    bool yes = true, no = false;
    EXPECT_TRUE(h.IsLoadedAnd(&yes));  // loads
    EXPECT_EQ(gCalls.load, 1);
    EXPECT_FALSE(h.IsLoadedAnd(&no));
    // After an unload the call answers from the flag alone: it returns true although there is no
    // object, and does not load. Only an entry that has not been loaded before is loaded by
    // asking.
    ASSERT_TRUE(h.GetHandleObjectInfo()->Unload());
    EXPECT_TRUE(h.IsLoadedAnd(&yes));
    EXPECT_EQ(gCalls.load, 1);
    EXPECT_EQ(h.GetHandleObjectInfo()->mpObject, nullptr);
    EXPECT_FALSE(HandleBase().IsLoadedAnd(&yes));
    Handle<TestRes> missing("missing.tres");
    EXPECT_FALSE(missing.IsLoadedAnd(&yes));
}

TEST_F(HandleFixture, EntryMadeForAnObjectIsOutsideTheCache)
{
    auto* obj = new TestRes;
    HandleObjectInfo* e;
    {
        Handle<TestRes> h("Runtime.tres", obj);
        e = h.GetHandleObjectInfo();
        // The name keeps its capitals because it never passes through the cache's lookup, which
        // would lower them.
        EXPECT_EQ(h.GetObjectName(), "Runtime.tres");
        EXPECT_EQ(e->mFlags & ~HandleObjectInfo::eBucketMask, 0u);
        // The bucket is the top byte of the name's CRC, a number from 0 to 255, and is taken from
        // the name as written.
        EXPECT_EQ(e->GetBucketIndex(), String("Runtime.tres").CRC32() >> 24);
        // The entry has no load state at all, as the check of its flags shows. Holding an object
        // is enough to count as loaded.
        EXPECT_TRUE(h.IsLoaded());
        EXPECT_EQ(h.GetPtr().Get(), obj);
        EXPECT_FALSE(mgr->ExistCachedObject("runtime.tres"));
        EXPECT_EQ(mgr->UnloadAll(), 0);
        EXPECT_EQ(h.GetPtr().Get(), obj);
    }
    HandleObjectInfo::DeleteUnreferenced();
    EXPECT_FALSE(InGlobalList(e));
    EXPECT_EQ(gLive, 1);  // the object is not deleted with its entry
    // The caller keeps ownership of an object handed to such an entry and has to delete it.
    delete obj;
}

TEST_F(HandleFixture, QuickSaveRefusesNamesThatAreNoPath)
{
    test::TempFileSystem files;  // holds no file of the name
    gFiles["a.tres"] = 1;
    Handle<TestRes> h("a.tres");
    EXPECT_FALSE(h.QuickSave());
    // Saving needs the object, so the load comes before the search for a file. The failure above
    // is therefore about the path, not about a missing object.
    EXPECT_EQ(gCalls.load, 1);  // loaded first
    auto lines = LinesStartingWith("HandleObjectInfo::QuickSave");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "HandleObjectInfo::QuickSave: No file named \"a.tres\" could be found!");
    EXPECT_EQ(lines[0].level, 0);
    EXPECT_STREQ(lines[0].channel, "FileSystem");
    EXPECT_FALSE(HandleBase().QuickSave());
}

TEST_F(HandleFixture, QuickSaveOfThePreferencesGoesToTheirSave)
{
    // Static so that the hooks can reach them without a capture. The count is set to zero by hand
    // because a static keeps its value if the test is repeated.
    static HandleObjectInfo* sPrefs;
    static int sSaves;
    sSaves = 0;
    test::TempFileSystem files;
    gFiles["c:\\user\\prefs.tres"] = 1;
    Handle<TestRes> h("c:\\user\\prefs.tres");
    sPrefs = h.GetHandleObjectInfo();
    GetCacheServices().mpGetPrefsEntry = [] { return sPrefs; };
    GetCacheServices().mpSavePrefs = [](bool force) {
        // A call with force adds 1 and one without adds 100, so a total of 1 proves both a single
        // call and the forced kind; two forced calls would give 2.
        sSaves += force ? 1 : 100;
        return true;
    };
    EXPECT_TRUE(h.QuickSave());
    EXPECT_EQ(sSaves, 1);
    auto lines = LinesStartingWith("HandleObjectInfo::QuickSave");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "HandleObjectInfo::QuickSave: Saved to \"c:\\user\\prefs.tres\".");
    EXPECT_STREQ(lines[0].channel, "FileSystem");
}

TEST_F(HandleFixture, QuickSaveWritesTheObjectThatTheDefaultLoadReadsBack)
{
    test::TempFileSystem files;
    Meta::InstallIntrinsics();
    GetMetaClassDescription<StoredRes>();
    files.AddFolder("Saves");
    String path = files.EnginePath("Saves\\slot.sres");

    // An entry outside the cache, holding an object made in memory.
    StoredRes made;
    made.mValue = 41;
    // Made with an object, the entry is outside the cache and does not own it, so the object may
    // live on the stack. The entry's name is the full path that the save writes to.
    Handle<StoredRes> out(path, &made);
    EXPECT_TRUE(out.QuickSave());
    EXPECT_TRUE(files.FileExists("Saves/slot.sres"));

    // Loaded by the bare name through the search list and the type's default Load.
    Handle<StoredRes> in("slot.sres");
    ASSERT_NE(in.GetPtr().Get(), nullptr);
    EXPECT_EQ(in.GetPtr()->mValue, 41);

    // Saving the cached entry resolves its bare name to the file it came from.
    in.GetPtr()->mValue = 42;
    EXPECT_TRUE(in.QuickSave());
    // Reload reads the file again, so the 42 checked next comes from disk and not from the object
    // changed in memory. The object is asked for anew, as a pointer from before a reload may no
    // longer hold.
    EXPECT_TRUE(in.GetHandleObjectInfo()->Reload());
    EXPECT_EQ(in.GetPtr()->mValue, 42);

    // An entry without an object writes nothing and keeps the file.
    Handle<StoredRes> none(path, static_cast<StoredRes*>(nullptr));
    EXPECT_FALSE(none.QuickSave());
    // Reloading shows that the refused save left the file's contents alone, rather than emptying
    // it before noticing that there was nothing to write.
    EXPECT_TRUE(in.GetHandleObjectInfo()->Reload());
    EXPECT_EQ(in.GetPtr()->mValue, 42);
}

TEST_F(HandleFixture, LoadDependentResourcesRunsUnderALock)
{
    gFiles["a.tres"] = 1;
    MetaClassDescription* base = GetMetaClassDescription<HandleBase>();
    Handle<TestRes> h("a.tres");
    // The handle has not been loaded yet, so the operation has to load the object first and then
    // pass the request on to it.
    EXPECT_EQ(Meta::PerformOperation(&h, base, nullptr, eMetaOpLoadDependentResources, nullptr), eMetaOp_Succeed);
    EXPECT_EQ(gCalls.dependents, 1);
    // The lock is held just around the call: 1 while the object's operation runs and 0 right
    // after. It keeps the object from being unloaded in the middle of its own work.
    EXPECT_EQ(gCalls.lockCountInDependents, 1);
    EXPECT_EQ(h.GetHandleObjectInfo()->mLockCount, 0);
    EXPECT_EQ(gCalls.lock, 1);
    EXPECT_EQ(gCalls.unlock, 1);

    HandleBase empty;
    Handle<TestRes> missing("missing.tres");
    EXPECT_EQ(Meta::PerformOperation(&empty, base, nullptr, eMetaOpLoadDependentResources, nullptr), eMetaOp_Fail);
    // A failed load gives no object to lock or to ask, so the operation fails before it reaches
    // the dependents, and their count stays at 1.
    EXPECT_EQ(Meta::PerformOperation(&missing, base, nullptr, eMetaOpLoadDependentResources, nullptr), eMetaOp_Fail);
    EXPECT_EQ(gCalls.dependents, 1);
}

TEST_F(HandleFixture, EntryDescriptionCountsScriptReferencesAndNamesTheEntry)
{
    MetaClassDescription* d = GetMetaClassDescription<HandleObjectInfo>();
    EXPECT_STREQ(d->mpTypeInfoName, "class HandleObjectInfo");
    std::vector<std::string> members;
    for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember)
        members.push_back(m->mpName);
    // Compared as a sequence, so the order of the linked members matters as well as their names.
    EXPECT_EQ(members, (std::vector<std::string>{"mObjectName", "mFlags", "mHandleCount", "mLockCount"}));

    HandleObjectInfo* e = HandleObjectInfo::Create("s.tres", GetMetaClassDescription<TestRes>(), nullptr);
    int before = HandleObjectInfo::GetUnreferencedCount();
    EXPECT_EQ(Meta::PerformOperation(e, d, nullptr, eMetaOpAddScriptRef, nullptr), eMetaOp_Succeed);
    // A reference from a script counts as a handle, which keeps the entry alive through the same
    // count.
    EXPECT_EQ(e->mHandleCount, 1);
    EXPECT_EQ(Meta::PerformOperation(e, d, nullptr, eMetaOpRemoveScriptRef, nullptr), eMetaOp_Succeed);
    EXPECT_EQ(e->mHandleCount, 0);
    // Dropping the last reference only queues the entry for the next pass. It is not freed at
    // once, which is why the string forms below can still use it.
    EXPECT_EQ(HandleObjectInfo::GetUnreferencedCount(), before + 1);
    String text;
    Meta::PerformOperation(e, d, nullptr, eMetaOpToString, &text);
    EXPECT_EQ(text, "s.tres");
    Meta::PerformOperation(e, d, nullptr, eMetaOpGetDebugName, &text);
    EXPECT_EQ(text, "Cached Object: s.tres");
}

} // namespace
