// The object cache manager: buckets, flushing, bulk unloads, per-frame freeing and the loading
// callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "meta/function/Function1.h"
#include "core/memory/ScratchPool.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/stream/MetaSerialize.h"
#include "platform/os/OsTime.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/Handle.h"
#include "resources/cache/ObjCacheMgr.h"
#include "support/ConsoleCapture.h"

namespace {

// Stands in for the disk: the key is a file name and the value ends up in mValue of the object
// loaded from it. A name that is not in the map makes LoadRes fail, which is how tests get a
// failed load.
std::map<String, int> gFiles;
// Constructions minus destructions of CachedRes, so an object that was unloaded can be told from
// one merely dropped. SetUp does not reset it, so an object leaked by one test shifts the counts
// seen by later ones in the same process.
int gLive = 0;
// Handed to the cache as the current frame number. It stays 0 here; tests that need entries of
// different age write mLastUsedFrame directly.
int gFrame = 0;

struct CachedRes {
    CachedRes() { ++gLive; }
    ~CachedRes() { --gLive; }
    int mValue = 0;
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// The load operation installed for CachedRes. It looks the name up before it creates anything, so
// a failed load leaves the request untouched and gLive unchanged.
MetaOpResult LoadRes(void*, MetaClassDescription* d, MetaMemberDescription*, void* u)
{
    auto* r = static_cast<MetaLoadRequest*>(u);
    auto it = gFiles.find(r->mName);
    if (it == gFiles.end())
        return eMetaOp_Fail;
    // Created through the description rather than with a plain new, to match the Delete of the
    // same description that destroys such an object.
    auto* obj = static_cast<CachedRes*>(d->New());
    obj->mValue = it->second;
    r->mpObject = obj;
    r->mbLoaded = true;
    return eMetaOp_Succeed;
}

void CachedRes::InitMetaClassDescription(MetaClassDescription& d)
{
    // Static, so that the pointer given to InstallSpecializedMetaOperation still points to a live
    // object after this function has returned.
    static MetaOperationDescription sLoad;
    // Lookups that pass no type find CachedRes through this extension.
    d.mpExt = "cres";
    sLoad = {eMetaOpLoad, &LoadRes, nullptr};
    d.InstallSpecializedMetaOperation(&sLoad);
}

// A second type, there so that lookups can ask for the wrong one. It has no load operation, and
// its entries below use names ending in .nope, so their type comes only from the description
// passed in.
struct OtherRes {
    static void InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "ores"; }
};

} // namespace

// These two lines stand at global scope, which is why the anonymous namespace is closed before
// them and reopened after. The names include "class ", while the log lines expected below show the
// bare type name.
QV_META_TYPE_NAME(CachedRes, "class CachedRes");
QV_META_TYPE_NAME(OtherRes, "class OtherRes");

namespace {

// Gives each test a new manager, default services apart from the frame number, and an empty
// gFiles. Most tests hold plain entry pointers, which are good only while a bucket or a handle
// keeps the entry alive.
struct CacheFixture : ::testing::Test {
    test::ConsoleCapture capture;
    ObjCacheMgr* mgr = nullptr;

    void SetUp() override
    {
        // The whole service table is replaced first, so no hook from an earlier test stays in
        // place.
        GetCacheServices() = CacheServices();
        GetCacheServices().mpGetFrameNumber = [] { return gFrame; };
        gFiles.clear();
        gFrame = 0;
        // Both descriptions are asked for before any name is looked up, since a lookup without a
        // type has only the extension to go by.
        GetMetaClassDescription<CachedRes>();
        GetMetaClassDescription<OtherRes>();
        mgr = new ObjCacheMgr;
    }
    void TearDown() override
    {
        delete mgr;
        // The loading callback is set through static functions and is not tied to one manager, so
        // it has to be reset separately or the next test would start with it.
        ObjCacheMgr::ResetLoadingCallback();
        GetCacheServices() = CacheServices();
        // Done here for derived fixtures as well: LoadingCallbackFixture switches the manual clock
        // on and has no TearDown of its own.
        os::SetManualClock(false);
    }

    // Returns the captured lines that begin with the prefix, oldest first, so callers can check
    // the order of flushes as well as their number. It covers the whole test up to now; use
    // capture.Mark() to look at a single step.
    std::vector<std::string> TextsStartingWith(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (auto& l : capture.Lines())
            if (l.text.rfind(prefix, 0) == 0)
                out.push_back(l.text);
        return out;
    }
    // Compares addresses and never reads through e, so it may be asked about an entry that has
    // already been freed. Ask before new entries are made, as one of them could get the same
    // address.
    bool InGlobalList(const HandleObjectInfo* e)
    {
        for (HandleObjectInfo* x : HandleObjectInfo::GetGlobalList().Walk())
            if (x == e)
                return true;
        return false;
    }
    // A cache entry whose object is loaded.
    HandleObjectInfo* Loaded(const char* name, int value = 1)
    {
        // The file has to exist before EnsureIsLoaded, or the load fails. The pointer returned is
        // not a reference: after the call only the bucket holds the entry, unless the caller makes
        // a handle.
        gFiles[name] = value;
        HandleObjectInfo* e = mgr->RetrieveCachedObject(name, nullptr);
        EXPECT_TRUE(e->EnsureIsLoaded());
        return e;
    }
};

TEST_F(CacheFixture, NamesAreCaseInsensitiveAndBucketedByTheirCrc)
{
    // Taken before the first insertion, so that the growth measured below is the cost of one entry
    // in its bucket.
    int64_t setBytes = GetHandleSetPool().GetUsedBytes();
    HandleObjectInfo* a = mgr->RetrieveCachedObject("Scene/Intro.CRES", nullptr);
    HandleObjectInfo* b = mgr->RetrieveCachedObject("scene/intro.cres", nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->mObjectName, "scene/intro.cres");
    EXPECT_EQ(a->mpObjectDescription, GetMetaClassDescription<CachedRes>());
    EXPECT_EQ(mgr->GetCachedCount(), 1);
    EXPECT_EQ(a->mHandleCount, 1);  // held by its bucket
    EXPECT_EQ(GetHandleSetPool().GetUsedBytes(), setBytes + (int64_t)sizeof(HandleSetAllocUnit));  // one set node
    // The bucket is the top eight bits of the CRC of the lower-case name, so it lies in 0 to 255.
    // A CRC of 0xA1B2C3D4, for example, would give 0xA1, bucket 161.
    uint32_t bucket = String("scene/intro.cres").CRC32() >> 24;
    EXPECT_EQ(a->GetBucketIndex(), bucket);
    ASSERT_EQ(mgr->GetBucket((int)bucket).size(), 1u);
    EXPECT_EQ(mgr->GetBucket((int)bucket).begin()->GetHandleObjectInfo(), a);
    // The flags word also holds the bucket index, which differs from name to name, so those bits
    // are masked off before the comparison.
    EXPECT_EQ(a->mFlags & ~HandleObjectInfo::eBucketMask,
              (uint32_t)(HandleObjectInfo::ePurgeable | HandleObjectInfo::eLoadPending));
    EXPECT_TRUE(mgr->ExistCachedObject("SCENE/INTRO.cres"));
    EXPECT_EQ(mgr->FindCachedObject("Scene/Intro.cres").Get(), a);
}

TEST_F(CacheFixture, TypedLookUpsNeverAnswerAnEntryOfAnotherType)
{
    HandleObjectInfo* empty = HandleObjectInfo::GetEmptyNameEntry();
    // Held here too, so that no flush pass of a load takes them out of the cache.
    HandleBase pendingHeld(mgr->RetrieveCachedObject("pending.cres", nullptr));
    HandleBase otherHeld(mgr->RetrieveCachedObject("plain.nope", GetMetaClassDescription<OtherRes>()));
    HandleObjectInfo* pending = pendingHeld.GetHandleObjectInfo();
    HandleObjectInfo* other = otherHeld.GetHandleObjectInfo();
    HandleObjectInfo* loaded = Loaded("loaded.cres");
    // If one of these were the empty-name entry, the rows that expect a refusal could not be told
    // from the rows that expect a real entry.
    ASSERT_TRUE(pending != empty && loaded != empty && other != empty);
    MetaClassDescription* res = GetMetaClassDescription<CachedRes>();
    MetaClassDescription* ores = GetMetaClassDescription<OtherRes>();

    // One lookup and its outcome. A non-null answer, be it a real entry or the empty one, also
    // means that the cache must not grow; a null answer means that it grows by exactly one.
    struct Case {
        const char* what;
        const char* name;
        MetaClassDescription* asked;
        HandleObjectInfo* answer;  // null: a new entry of the type asked for
        const char* line;          // the refusal logged, or null
    };
    const Case cases[] = {
        // Another type's entry, whether loaded or not yet: its description says what it is.
        {"entry not loaded", "Pending.CRES", ores, empty, "\"Pending.CRES\" is of type CachedRes, not OtherRes as asked"},
        {"loaded entry", "loaded.cres", ores, empty, "\"loaded.cres\" is of type CachedRes, not OtherRes as asked"},
        {"entry of a name no type claims", "plain.nope", res, empty,
         "\"plain.nope\" is of type OtherRes, not CachedRes as asked"},
        // No entry yet, but the extension is another type's own: nothing is made.
        {"name of another type", "later.cres", ores, empty, "\"later.cres\" is of type CachedRes, not OtherRes as asked"},
        // Lookups of the entry's own type, and untyped ones, are as before.
        {"same type", "PENDING.cres", res, pending, nullptr},
        {"same type, loaded", "loaded.cres", res, loaded, nullptr},
        {"untyped", "pending.cres", nullptr, pending, nullptr},
        {"untyped, of a name no type claims", "plain.nope", nullptr, other, nullptr},
        {"new name of the type", "new.cres", res, nullptr, nullptr},
        {"new name no type claims", "new.nope", ores, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted again for each row, because the last two rows add entries.
        const int count = mgr->GetCachedCount();
        // Compared after the lookup to show that neither a refusal nor a match leaves an extra
        // reference behind.
        const int handles = pending->mHandleCount;
        // Limits the log check to what this one lookup writes.
        const size_t mark = capture.Mark();
        HandleObjectInfo* got = mgr->RetrieveCachedObject(c.name, c.asked);
        if (c.answer) {
            EXPECT_EQ(got, c.answer);
            EXPECT_EQ(mgr->GetCachedCount(), count);
        } else {
            ASSERT_NE(got, empty);
            EXPECT_EQ(got->mpObjectDescription, c.asked);
            EXPECT_EQ(mgr->GetCachedCount(), count + 1);
        }
        EXPECT_EQ(pending->mHandleCount, handles);
        const std::vector<test::ConsoleLine> lines = capture.LinesSince(mark);
        if (c.line) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].text, c.line);
            EXPECT_EQ(lines[0].channel, "Cache");
        } else {
            EXPECT_TRUE(lines.empty()) << (lines.empty() ? "" : lines[0].text);
        }
    }
    // The refused row for this name must not have left an entry behind.
    EXPECT_FALSE(mgr->ExistCachedObject("later.cres"));
}

TEST_F(CacheFixture, UnknownNamesGiveTheEmptyNameEntry)
{
    HandleObjectInfo* empty = HandleObjectInfo::GetEmptyNameEntry();
    EXPECT_EQ(mgr->RetrieveCachedObject("thing.nope", nullptr).Get(), empty);
    EXPECT_EQ(mgr->RetrieveCachedObject("noextension", nullptr).Get(), empty);
    // An empty name gets the empty entry even when a type is given, unlike the unknown extension
    // at the end of this test.
    EXPECT_EQ(mgr->RetrieveCachedObject("", GetMetaClassDescription<CachedRes>()).Get(), empty);
    EXPECT_EQ(mgr->GetCachedCount(), 0);
    EXPECT_EQ(mgr->FindCachedObject("missing.cres").Get(), empty);
    EXPECT_FALSE(mgr->ExistCachedObject("missing.cres"));
    EXPECT_FALSE(mgr->ExistCachedObject(""));
    // A given type wins over the extension.
    HandleObjectInfo* e = mgr->RetrieveCachedObject("thing.nope", GetMetaClassDescription<OtherRes>());
    EXPECT_EQ(e->mpObjectDescription, GetMetaClassDescription<OtherRes>());
}

TEST_F(CacheFixture, InsertingASecondEntryOfANameKeepsTheFirst)
{
    HandleObjectInfo* first = mgr->AddCachedObject("A.cres", nullptr, GetMetaClassDescription<CachedRes>());
    HandleObjectInfo* second;
    {
        // Create makes an entry outside the cache, with fresh as its owner. The insertion finds
        // "a.cres" already taken by "A.cres" and returns that entry, so the new one loses its last
        // reference at the end of this block.
        Ptr<HandleObjectInfo> fresh = HandleObjectInfo::Create("a.cres", GetMetaClassDescription<CachedRes>(), nullptr);
        second = fresh;
        EXPECT_EQ(mgr->InsertCachedObject(fresh).Get(), first);
    }
    EXPECT_EQ(mgr->GetCachedCount(), 1);
    // An entry without references stays in the global list until this call, so it has to come
    // before the check that the second one is gone.
    HandleObjectInfo::DeleteUnreferenced();
    EXPECT_FALSE(InGlobalList(second));
    EXPECT_TRUE(InGlobalList(first));
    HandleObjectInfo* empty = HandleObjectInfo::GetEmptyNameEntry();
    // The empty-name entry is handed back but not cached: had it been taken in, it would have
    // become purgeable like other cached entries.
    EXPECT_EQ(mgr->InsertCachedObject(empty).Get(), empty);
    EXPECT_FALSE(empty->mFlags & HandleObjectInfo::ePurgeable);
}

TEST_F(CacheFixture, FlushedEntryLivesOnForItsHandles)
{
    HandleObjectInfo* e = Loaded("a.cres", 4);
    Handle<CachedRes> held(e);
    ASSERT_TRUE(mgr->FlushHandle(held));
    EXPECT_FALSE(mgr->ExistCachedObject("a.cres"));
    EXPECT_EQ(mgr->GetCachedCount(), 0);
    EXPECT_FALSE(e->mFlags & HandleObjectInfo::ePurgeable);
    // Two references before the flush, one from the bucket and one from held; the flush drops the
    // bucket's, which leaves 1.
    EXPECT_EQ(e->mHandleCount, 1);
    EXPECT_EQ(TextsStartingWith("ObjCacheMgr::FlushCachedObject"),
              std::vector<std::string>{"ObjCacheMgr::FlushCachedObject: Flushing \"a.cres\""});
    // Usable outside the cache: the flush unloaded the object, the next access loads it again.
    HandleObjectInfo::DeleteUnreferenced();
    EXPECT_TRUE(InGlobalList(e));
    ASSERT_NE(held.GetPtr().Get(), nullptr);
    EXPECT_EQ(held.GetPtr()->mValue, 4);

    // Two entries now share one name: the flushed one, which only held keeps alive, and a new one
    // in the bucket.
    HandleObjectInfo* fresh = mgr->RetrieveCachedObject("a.cres", nullptr);
    EXPECT_NE(fresh, e);
    // Flushing the old entry again leaves the new one in its bucket.
    mgr->FlushCachedObject(e);
    EXPECT_TRUE(mgr->ExistCachedObject("a.cres"));
    EXPECT_EQ(mgr->GetCachedCount(), 1);
    held.Clear();
    HandleObjectInfo::DeleteUnreferenced();
    EXPECT_FALSE(InGlobalList(e));
    // The new entry was never loaded, so the only object was the one of the flushed entry, and it
    // went with that entry.
    EXPECT_EQ(gLive, 0);
}

TEST_F(CacheFixture, UnloadAllUnloadableFlushesUnloadsOrLeavesAlone)
{
    // Four loaded entries, one for each treatment: held by the cache alone, held by a handle,
    // locked, and marked non-purgeable. Only the first two may lose their object.
    HandleObjectInfo* onlyCache = Loaded("only.cres");
    HandleObjectInfo* shared = Loaded("shared.cres");
    HandleObjectInfo* locked = Loaded("locked.cres");
    HandleObjectInfo* pinned = Loaded("pinned.cres");
    pinned->SetNonPurgeable(true);
    Handle<CachedRes> hold(shared);
    // The braces matter: with parentheses this line would declare a function instead of creating a
    // lock.
    HandleLock<CachedRes> lock{Handle<CachedRes>(locked)};
    Handle<CachedRes> holdPinned(pinned);

    // The 2 counts objects, not flushed entries: only.cres is unloaded and leaves the cache, while
    // shared.cres is unloaded but its entry stays for the handle.
    EXPECT_EQ(mgr->UnloadAllUnloadable(), 2);
    EXPECT_FALSE(mgr->ExistCachedObject("only.cres"));
    // The flush takes the entry out of its bucket without freeing it at once, so it can still be
    // read here. After the UnloadAll below it is gone, and only its address is compared.
    EXPECT_EQ(onlyCache->mpObject, nullptr);
    EXPECT_TRUE(mgr->ExistCachedObject("shared.cres"));
    EXPECT_EQ(shared->mpObject, nullptr);
    EXPECT_TRUE(shared->mFlags & HandleObjectInfo::eUnloaded);
    EXPECT_NE(locked->mpObject, nullptr);
    EXPECT_NE(pinned->mpObject, nullptr);
    EXPECT_EQ(TextsStartingWith("ObjCacheMgr::UnloadAllUnloadable").back(),
              "ObjCacheMgr::UnloadAllUnloadable : Unloaded 2 objects");
    // Four objects were loaded and two unloaded; the locked and the non-purgeable one remain.
    EXPECT_EQ(gLive, 2);

    // Once nothing but the cache holds it, the unloaded entry goes with UnloadAll.
    hold.Clear();
    // Only shared.cres counts. only.cres left the cache earlier, and the other two are still
    // protected.
    EXPECT_EQ(mgr->UnloadAll(), 1);
    EXPECT_FALSE(mgr->ExistCachedObject("shared.cres"));
    EXPECT_FALSE(InGlobalList(shared));
    EXPECT_FALSE(InGlobalList(onlyCache));
    EXPECT_NE(locked->mpObject, nullptr);
}

TEST_F(CacheFixture, UnloadAllEndsWhenAnUnloadIsRefused)
{
    HandleObjectInfo* e = Loaded("a.cres");
    Handle<CachedRes> hold(e);
    e->ResetLoadState();  // load pending while the object is still held: Unload refuses
    // That the call returns at all is part of the check: an entry that refuses to unload must not
    // keep UnloadAll going round.
    EXPECT_EQ(mgr->UnloadAll(), 0);
    EXPECT_NE(e->mpObject, nullptr);
    hold.Clear();
    // The object still exists, so the state is set back to loaded by hand; the entry then agrees
    // with its object again before TearDown deletes the manager.
    e->mFlags = (e->mFlags & ~HandleObjectInfo::eLoadStateMask) | HandleObjectInfo::eLoaded;
}

TEST_F(CacheFixture, PerFrameStepFlushesUnloadedEntriesAndFreesUnreferenced)
{
    HandleObjectInfo* pending = mgr->RetrieveCachedObject("pending.cres", nullptr);
    HandleObjectInfo* loaded = Loaded("loaded.cres");
    // Never put in the cache. The short-lived handle on the next line takes the count up and back
    // to zero, which leaves an entry that nothing refers to.
    HandleObjectInfo* loose = HandleObjectInfo::Create("loose.cres", GetMetaClassDescription<CachedRes>(), nullptr);
    { HandleBase once(loose); }

    mgr->Update();
    EXPECT_FALSE(InGlobalList(pending));
    EXPECT_FALSE(InGlobalList(loose));
    EXPECT_TRUE(InGlobalList(loaded));
    EXPECT_TRUE(mgr->ExistCachedObject("loaded.cres"));
    // The heap reports plenty of room: the low-memory branch never runs.
    EXPECT_TRUE(TextsStartingWith("ObjCacheMgr::ManageMemory").empty());
    EXPECT_TRUE(TextsStartingWith("Reclaimed").empty());
}

TEST_F(CacheFixture, EveryWayOfBecomingUnreferencedAndUnloadedIsFlushedByTheNextStep)
{
    // Each make function brings an entry, by a different route, to the same state: in the cache,
    // held by nothing else and without a loaded object. The next Update has to flush it whichever
    // route it took.
    struct Case {
        const char* what;
        std::function<HandleObjectInfo*(CacheFixture&)> make;
    };
    const Case cases[] = {
        {"last outside handle goes while load pending",
         [](CacheFixture&) {
             // The handle is destroyed on return, after the pointer has been read; the entry
             // survives because its bucket still holds it.
             Handle<CachedRes> held("pending.cres");
             return held.GetHandleObjectInfo();
         }},
        {"load fails", [](CacheFixture& f) {
             HandleObjectInfo* e = f.mgr->RetrieveCachedObject("missing.cres", nullptr);
             // Nothing adds missing.cres to gFiles, so LoadRes reports failure.
             EXPECT_FALSE(e->EnsureIsLoaded());
             return e;
         }},
        {"unloaded", [](CacheFixture& f) {
             HandleObjectInfo* e = f.Loaded("unloaded.cres");
             EXPECT_TRUE(e->Unload());
             return e;
         }},
        {"load state reset", [](CacheFixture& f) {
             HandleObjectInfo* e = f.Loaded("reset.cres");
             // The cache no longer counts the object as its own: the test deletes it.
             e->mpObjectDescription->Delete(e->mpObject);
             e->mpObject = nullptr;
             e->ResetLoadState();
             return e;
         }},
        {"non-purgeable cleared", [](CacheFixture& f) {
             HandleObjectInfo* e = f.mgr->RetrieveCachedObject("pinned.cres", nullptr);
             e->SetNonPurgeable(true);
             ObjCacheMgr::ManageMemory();  // a step while pinned leaves it
             EXPECT_TRUE(f.mgr->ExistCachedObject("pinned.cres"));
             // The step above has already passed this entry over once, so clearing the flag must
             // make it a candidate again.
             e->SetNonPurgeable(false);
             return e;
         }},
        {"held again, then let go", [](CacheFixture& f) {
             HandleObjectInfo* e = f.mgr->RetrieveCachedObject("again.cres", nullptr);
             {
                 Handle<CachedRes> held(e);
                 ObjCacheMgr::ManageMemory();  // held: stays
                 EXPECT_TRUE(f.mgr->ExistCachedObject("again.cres"));
             }
             return e;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made in the first round and found again in the later ones, since a loaded entry survives
        // Update.
        HandleObjectInfo* loaded = Loaded("loaded.cres");
        HandleObjectInfo* e = c.make(*this);
        // Copied because Update frees the entry; after that only the address of e may be used.
        const String name = e->mObjectName;
        // Makes sure that the entry is still cached at this point, otherwise the flush checked
        // below could not be credited to Update.
        ASSERT_TRUE(mgr->ExistCachedObject(name));
        mgr->Update();
        EXPECT_FALSE(mgr->ExistCachedObject(name));
        EXPECT_FALSE(InGlobalList(e));
        // Loaded entries that only the cache holds stay.
        EXPECT_TRUE(InGlobalList(loaded));
        EXPECT_TRUE(mgr->ExistCachedObject("loaded.cres"));
    }
    // After six rounds only loaded.cres is left.
    EXPECT_EQ(mgr->GetCachedCount(), 1);
}

TEST_F(CacheFixture, FlushesFollowTheOrderOfTheGlobalList)
{
    // Released in reverse order of creation, flushed in order of creation.
    {
        Handle<CachedRes> a("a.cres"), b("b.cres"), c("c.cres");
        c.Clear();
        b.Clear();
    }
    ObjCacheMgr::ManageMemory();
    EXPECT_EQ(TextsStartingWith("ObjCacheMgr::FlushCachedObject"),
              (std::vector<std::string>{"ObjCacheMgr::FlushCachedObject: Flushing \"a.cres\"",
                                        "ObjCacheMgr::FlushCachedObject: Flushing \"b.cres\"",
                                        "ObjCacheMgr::FlushCachedObject: Flushing \"c.cres\""}));

    // Once sorted by last use, in the list's new order.
    HandleObjectInfo* d = Loaded("d.cres");
    HandleObjectInfo* e = Loaded("e.cres");
    HandleObjectInfo* f = Loaded("f.cres");
    // Sorted by these frames the order is e (10), f (20), d (30), which differs from the order of
    // creation, so the flush lines show which of the two was followed.
    d->mLastUsedFrame = 30;
    e->mLastUsedFrame = 10;
    f->mLastUsedFrame = 20;
    HandleObjectInfo::SortByLastUse(nullptr);
    for (HandleObjectInfo* x : {d, e, f})
        ASSERT_TRUE(x->Unload());
    HandleObjectInfo* g = mgr->RetrieveCachedObject("g.cres", nullptr);  // made after the sort: last
    // Three entries whose objects were unloaded above, plus g, which never had one: entries
    // without an object count too.
    EXPECT_EQ(mgr->UnloadAll(), 4);
    EXPECT_FALSE(InGlobalList(g));
    std::vector<std::string> flushes = TextsStartingWith("ObjCacheMgr::FlushCachedObject");
    // The capture still holds the lines for a, b and c from the first half. Erasing them needs at
    // least three elements, hence the assertion first.
    ASSERT_GE(flushes.size(), 3u);
    flushes.erase(flushes.begin(), flushes.begin() + 3);
    EXPECT_EQ(flushes,
              (std::vector<std::string>{"ObjCacheMgr::FlushCachedObject: Flushing \"e.cres\"",
                                        "ObjCacheMgr::FlushCachedObject: Flushing \"f.cres\"",
                                        "ObjCacheMgr::FlushCachedObject: Flushing \"d.cres\"",
                                        "ObjCacheMgr::FlushCachedObject: Flushing \"g.cres\""}));
}

TEST_F(CacheFixture, SortByLastUsePutsTheOldestOfTheTypeFirst)
{
    HandleObjectInfo* a = Loaded("a.cres");
    HandleObjectInfo* b = Loaded("b.cres");
    HandleObjectInfo* c = Loaded("c.cres");
    HandleObjectInfo* notLoaded = mgr->RetrieveCachedObject("d.cres", nullptr);
    a->mLastUsedFrame = 30;
    b->mLastUsedFrame = 10;
    c->mLastUsedFrame = 20;
    HandleObjectInfo::SortByLastUse(GetMetaClassDescription<CachedRes>());
    std::vector<HandleObjectInfo*> order;
    for (HandleObjectInfo* e : HandleObjectInfo::GetGlobalList().Walk())
        order.push_back(e);
    // Guards the indexing and the begin() + 3 below, which would run past the end of a shorter
    // list.
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], b);
    EXPECT_EQ(order[1], c);
    EXPECT_EQ(order[2], a);
    // An entry that is not loaded is only required to come after the sorted ones, at whatever
    // position.
    EXPECT_NE(std::find(order.begin() + 3, order.end(), notLoaded), order.end());

    // With another type the unloadable entries go to the tail instead, newest last.
    HandleObjectInfo::SortByLastUse(GetMetaClassDescription<OtherRes>());
    order.clear();
    for (HandleObjectInfo* e : HandleObjectInfo::GetGlobalList().Walk())
        order.push_back(e);
    // Here the frames fall towards the end: a (30) is third from last and b (10) is last, the
    // reverse of the first sort. The place of c is not checked.
    EXPECT_EQ(order[order.size() - 3], a);
    EXPECT_EQ(order[order.size() - 1], b);
}

TEST_F(CacheFixture, WalkVisitsBucketsInOrderAndEndsOnTheEmptyNameEntry)
{
    const char* names[] = {"one.cres", "two.cres", "three.cres", "four.cres", "five.cres"};
    for (const char* n : names)
        mgr->RetrieveCachedObject(n, nullptr);
    // Built from the buckets themselves, so the test does not depend on which bucket each name
    // hashes to.
    std::vector<std::string> expected;
    for (int b = 0; b < ObjCacheMgr::kBucketCount; ++b)
        for (const HandleBase& h : mgr->GetBucket(b))
            expected.push_back(h.GetObjectName().c_str());

    HandleObjectInfo* empty = HandleObjectInfo::GetEmptyNameEntry();
    std::vector<std::string> walked;
    for (HandleObjectInfo* e = mgr->FirstCachedObject(); e != empty; e = mgr->NextCachedObject())
        walked.push_back(e->mObjectName.c_str());
    EXPECT_EQ(walked, expected);
    // A finished walk stays at the end and does not start over, however often it is asked for
    // more.
    EXPECT_EQ(mgr->NextCachedObject().Get(), empty);
    EXPECT_EQ(mgr->NextCachedObject().Get(), empty);

    // A bucket whose first entry failed is passed over by the start of a walk.
    HandleObjectInfo* first = mgr->FindCachedObject(expected[0].c_str());
    first->mFlags |= HandleObjectInfo::eLoadFailed;
    HandleObjectInfo* start = mgr->FirstCachedObject();
    EXPECT_NE(start, first);
    // The whole bucket is skipped, not just the failed entry.
    EXPECT_NE(start->GetBucketIndex(), first->GetBucketIndex());

    Set<String> names2;
    String mask = "t*";
    mgr->GetCachedObjectNames(&names2, &mask);
    EXPECT_EQ(names2, (Set<String>{"three.cres", "two.cres"}));
    names2.clear();
    mgr->GetCachedObjectNames(&names2, nullptr);
    // A null mask lists all five names, including that of the entry marked as failed above.
    EXPECT_EQ(names2.size(), 5u);
}

TEST_F(CacheFixture, FindsTheEntryOfAnObject)
{
    HandleObjectInfo* e = Loaded("a.cres");
    EXPECT_EQ(mgr->FindCachedObjectByPointer(e->mpObject).Get(), e);
    // The address of a local that no entry owns, to get the not-found answer.
    int other = 0;
    EXPECT_EQ(mgr->FindCachedObjectByPointer(&other).Get(), HandleObjectInfo::GetEmptyNameEntry());
}

TEST_F(CacheFixture, DestructionUnloadsEverythingAndFlushesFailures)
{
    Loaded("a.cres");
    HandleObjectInfo* failed = mgr->RetrieveCachedObject("missing.cres", nullptr);
    EXPECT_FALSE(failed->EnsureIsLoaded());
    HandleObjectInfo* pinned = Loaded("pinned.cres");
    pinned->SetNonPurgeable(true);
    EXPECT_EQ(gLive, 2);
    // Both objects must go, even that of the non-purgeable entry: the flag protects against
    // flushing but not against the end of the manager.
    delete mgr;
    mgr = nullptr;
    EXPECT_EQ(gLive, 0);
    EXPECT_EQ(ObjCacheMgr::Get(), nullptr);
    // The empty-name entry goes away with the manager, so a pointer to it must not be kept across
    // managers.
    EXPECT_EQ(HandleObjectInfo::GetEmptyNameEntry(), nullptr);
    auto flushes = TextsStartingWith("ObjCacheMgr::FlushCachedObject");
    EXPECT_NE(std::find(flushes.begin(), flushes.end(), "ObjCacheMgr::FlushCachedObject: Flushing \"missing.cres\""),
              flushes.end());
    // Leaves a live manager for TearDown, as the other tests do.
    mgr = new ObjCacheMgr;
}

// ---- Loading callback ----

std::vector<std::string> gCommands;
int gRenderDelay = 0;
bool gAsThreads = false;
// Starts at a value that differs from the 0 expected while a command runs; the flag below likewise
// starts as true where false is expected.
int gDelaySeenByCommand = -1;
bool gThreadsSeenByCommand = true;
std::vector<int> gCallbackValues;

// Adds a clock that moves only when told to, a render device that counts as created, and an
// execute hook that records each command together with the delay and thread flag it saw.
struct LoadingCallbackFixture : CacheFixture {
    void SetUp() override
    {
        // Must come first: it replaces the whole service table and would wipe out the hooks set
        // below.
        CacheFixture::SetUp();
        os::SetManualClock(true, 1000000000ull);
        gCommands.clear();
        gCallbackValues.clear();
        // Non-zero, like the thread flag below, so that both the clearing and the restoring can be
        // observed.
        gRenderDelay = 4;
        gAsThreads = true;
        CacheServices& s = GetCacheServices();
        s.mpIsRenderDeviceCreated = [] { return true; };
        s.mpExecuteCommand = [](const String& c) {
            gCommands.push_back(c.c_str());
            gDelaySeenByCommand = gRenderDelay;
            gThreadsSeenByCommand = gAsThreads;
        };
        s.mpRenderDelayFrames = &gRenderDelay;
        s.mpRunCallbacksAsThreads = &gAsThreads;
    }
    // The clock counts nanoseconds, so 11000 ms becomes 11,000,000,000, more than 32 bits can
    // hold; hence the 64-bit arithmetic.
    static void AdvanceMs(int ms) { os::AdvanceManualClock((uint64_t)ms * 1000000ull); }
};

TEST_F(LoadingCallbackFixture, RunsAtMostOnceEvery150Milliseconds)
{
    ObjCacheMgr::SetLoadingCallback("ShowLoading()");
    ObjCacheMgr::CallLoadingCallback();  // just set: counts as run now
    EXPECT_TRUE(gCommands.empty());
    AdvanceMs(160);
    gFiles["a.cres"] = 1;
    gFiles["b.cres"] = 1;
    Handle<CachedRes> a("a.cres"), b("b.cres");
    a.GetHandleObjectPointer();  // a load gives the callback its turn
    EXPECT_EQ(gCommands, std::vector<std::string>{"ShowLoading()"});
    AdvanceMs(100);
    b.GetHandleObjectPointer();  // a second load within 0.15 s
    EXPECT_EQ(gCommands.size(), 1u);
    // Counted from SetLoadingCallback, the command ran at 160 ms, was held back at 260 ms, only
    // 100 ms later, and is due again at 320 ms.
    AdvanceMs(60);
    ObjCacheMgr::CallLoadingCallback();
    EXPECT_EQ(gCommands.size(), 2u);

    // The command runs with the render delay and the thread flag cleared; both come back.
    EXPECT_EQ(gDelaySeenByCommand, 0);
    EXPECT_FALSE(gThreadsSeenByCommand);
    EXPECT_EQ(gRenderDelay, 4);
    EXPECT_TRUE(gAsThreads);
}

TEST_F(LoadingCallbackFixture, FlushesAndSerialisationGiveItATurnToo)
{
    ObjCacheMgr::SetLoadingCallback("Tick()");
    AdvanceMs(200);
    mgr->FlushCachedObject(mgr->RetrieveCachedObject("a.cres", nullptr));
    EXPECT_EQ(gCommands.size(), 1u);
    AdvanceMs(200);
    // The pointer through which serialisation reaches the callback; calling it directly spares the
    // test a real stream.
    ASSERT_NE(Meta::gpCallLoadingCallback, nullptr);
    Meta::gpCallLoadingCallback();
    EXPECT_EQ(gCommands.size(), 2u);
}

TEST_F(LoadingCallbackFixture, WaitsForTheDeviceAndTheScratchBuffer)
{
    static bool sDevice;
    // Assigned on each run, because a static keeps its last value when the test is repeated in the
    // same process.
    sDevice = false;
    GetCacheServices().mpIsRenderDeviceCreated = [] { return sDevice; };
    mgr->AddCallback(new Function1<int>([](int v) { gCallbackValues.push_back(v); }));
    ObjCacheMgr::SetLoadingCallback("Tick()");
    AdvanceMs(200);
    ObjCacheMgr::CallLoadingCallback();
    EXPECT_TRUE(gCommands.empty());
    EXPECT_TRUE(gCallbackValues.empty());

    sDevice = true;
    ScratchPool::Lock();
    ObjCacheMgr::CallLoadingCallback();
    ScratchPool::Unlock();
    EXPECT_TRUE(gCommands.empty());
    EXPECT_EQ(gCallbackValues, std::vector<int>{0});  // callback objects run even then

    // The clock has not moved since the blocked calls, yet the command runs: being held back does
    // not use up the 150 ms. The callback objects run a second time at the same instant, so that
    // limit does not apply to them.
    ObjCacheMgr::CallLoadingCallback();
    EXPECT_EQ(gCommands.size(), 1u);
    EXPECT_EQ(gCallbackValues.size(), 2u);
}

TEST_F(LoadingCallbackFixture, ClearingIsDeferredToTheThirdFrameStep)
{
    ObjCacheMgr::SetLoadingCallback("Old()");
    ObjCacheMgr::SetLoadingCallback("");
    // An empty command only requests a clear: steps 1 and 2 still show the old command and step 3
    // removes it.
    for (int step = 1; step <= 2; ++step) {
        ObjCacheMgr::UpdateLoadingCallback();
        EXPECT_EQ(ObjCacheMgr::GetLoadingCallback(), "Old()") << step;
    }
    ObjCacheMgr::UpdateLoadingCallback();
    EXPECT_EQ(ObjCacheMgr::GetLoadingCallback(), "");

    // A new command set while the clear is pending replaces it at the next step.
    ObjCacheMgr::SetLoadingCallback("Old()");
    ObjCacheMgr::SetLoadingCallback("");
    ObjCacheMgr::UpdateLoadingCallback();
    ObjCacheMgr::SetLoadingCallback("New()");
    EXPECT_EQ(ObjCacheMgr::GetLoadingCallback(), "Old()");
    ObjCacheMgr::UpdateLoadingCallback();
    EXPECT_EQ(ObjCacheMgr::GetLoadingCallback(), "New()");
    // This is the third step since the clear was requested, when it would have taken effect; the
    // new command must have cancelled it.
    ObjCacheMgr::UpdateLoadingCallback();
    EXPECT_EQ(ObjCacheMgr::GetLoadingCallback(), "New()");

    // A non-empty command replaces the current one at once; a reset clears everything.
    ObjCacheMgr::SetLoadingCallback("Other()");
    EXPECT_EQ(ObjCacheMgr::GetLoadingCallback(), "Other()");
    ObjCacheMgr::SetLoadingCallback("");
    // Takes effect at once, without waiting for three steps, and drops the pending clear as well.
    ObjCacheMgr::ResetLoadingCallback();
    EXPECT_EQ(ObjCacheMgr::GetLoadingCallback(), "");
    ObjCacheMgr::UpdateLoadingCallback();
    EXPECT_EQ(ObjCacheMgr::GetLoadingCallback(), "");
}

TEST_F(LoadingCallbackFixture, RunsOnlyInTheFirstTenSecondsOrThreeSecondsAfterSetting)
{
    ObjCacheMgr::SetLoadingCallback("Tick()");
    AdvanceMs(200);
    ObjCacheMgr::CallLoadingCallback();  // first call: stamps the start
    ASSERT_EQ(gCommands.size(), 1u);
    AdvanceMs(11000);
    ObjCacheMgr::SetLoadingCallback("Tick()");
    // In milliseconds from the first setting, the first call is at 200, the second setting at
    // 11200, and the next two calls at 12200 and 14200. At 12200 the first ten seconds are over
    // and only 1 s has passed since setting, so nothing runs; at 14200 it is exactly 3 s, which is
    // enough.
    AdvanceMs(1000);
    ObjCacheMgr::CallLoadingCallback();  // 11.2 s after the first call, 1 s after setting
    EXPECT_EQ(gCommands.size(), 1u);
    AdvanceMs(2000);
    ObjCacheMgr::CallLoadingCallback();  // 3 s after setting
    EXPECT_EQ(gCommands.size(), 2u);
}

TEST_F(LoadingCallbackFixture, EntriesLetGoDuringAFlushPassGoInItWhenTheyLieAhead)
{
    // Static so that the lambda, which captures nothing, can reach the handles. They point to
    // locals of this test, so the command must not run after it ends; the clock stands still after
    // the first run, and the 150 ms limit holds back another.
    static Handle<CachedRes>* sBefore;
    static Handle<CachedRes>* sAfter;
    // The order of creation matters: before, first, after is also their order in the global list,
    // and the flush pass moves through it from front to back.
    Handle<CachedRes> before("before.cres");
    mgr->RetrieveCachedObject("first.cres", nullptr);  // held by nothing but the cache
    Handle<CachedRes> after("after.cres");
    sBefore = &before;
    sAfter = &after;
    GetCacheServices().mpExecuteCommand = [](const String& c) {
        gCommands.push_back(c.c_str());
        sBefore->Clear();
        sAfter->Clear();
    };
    ObjCacheMgr::SetLoadingCallback("Tick()");
    AdvanceMs(200);
    ObjCacheMgr::ManageMemory();  // the flush of first.cres runs the command
    ASSERT_EQ(gCommands.size(), 1u);
    EXPECT_FALSE(mgr->ExistCachedObject("first.cres"));
    EXPECT_FALSE(mgr->ExistCachedObject("after.cres"));  // further back in the global list
    EXPECT_TRUE(mgr->ExistCachedObject("before.cres"));  // already passed: the next step's
    // Needs no further command: the handle was cleared during the first pass, so this step finds
    // the entry held by the cache alone.
    ObjCacheMgr::ManageMemory();
    EXPECT_FALSE(mgr->ExistCachedObject("before.cres"));
}

TEST_F(LoadingCallbackFixture, ACommandThatLoadsDoesNotRunItselfAgain)
{
    static ObjCacheMgr* sMgr;
    sMgr = mgr;
    gFiles["inner.cres"] = 1;
    GetCacheServices().mpExecuteCommand = [](const String& c) {
        gCommands.push_back(c.c_str());
        // Half a second, well over the 150 ms limit, passes inside the command. The load below
        // therefore gives the callback a turn that is due by time, and only the fact that a
        // command is already running can stop it.
        os::AdvanceManualClock(500000000ull);
        Handle<CachedRes> inner("inner.cres");
        inner.GetHandleObjectPointer();
    };
    ObjCacheMgr::SetLoadingCallback("Loads()");
    AdvanceMs(200);
    ObjCacheMgr::CallLoadingCallback();
    EXPECT_EQ(gCommands.size(), 1u);
    // The inner load itself must still complete, and the entry stays loaded after its handle is
    // gone because the cache holds it.
    EXPECT_TRUE(sMgr->FindCachedObject("inner.cres")->mFlags & HandleObjectInfo::eLoaded);
}

} // namespace
