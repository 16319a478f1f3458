// The handle descriptions: stored form, conversions, string forms and the lock counts of locking
// handles.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "resources/cache/HandleDescriptions.h"
#include "meta/MetaIntrinsics.h"
#include "meta/stream/MetaSerialize.h"
#include "resources/cache/CacheServices.h"
#include "resources/files/FileMemory.h"
#include "resources/cache/Handle.h"
#include "resources/cache/ObjCacheMgr.h"
#include "support/ConsoleCapture.h"
#include "support/MetaStreamHarness.h"

namespace {

// Plain globals because the two operations below get no context of their own. SetUp zeroes both
// before each test, so tests compare them with absolute numbers.
int gLocks = 0, gUnlocks = 0;

MetaOpResult Lock(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    ++gLocks;
    return eMetaOp_Succeed;
}
MetaOpResult Unlock(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    ++gUnlocks;
    return eMetaOp_Succeed;
}

// Two resource types; the first counts lock and unlock of its dependents.
struct Scenery {
    int mValue = 0;
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        // The operations are installed by address, so the array is static and outlives this call.
        static MetaOperationDescription sOps[2];
        d.mpExt = "scenery";
        sOps[0] = {eMetaOpLockDependents, &Lock, nullptr};
        sOps[1] = {eMetaOpUnlockDependents, &Unlock, nullptr};
        for (auto& op : sOps)
            d.InstallSpecializedMetaOperation(&op);
    }
};
struct Puppet {
    static void InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "puppet"; }
};

} // namespace

// These stand outside the anonymous namespace and before the first use of the descriptions. The
// full names show up in the handle types, as in "class Handle<class Scenery>", while the cache's
// log lines give them without "class ".
QV_META_TYPE_NAME(Scenery, "class Scenery");
QV_META_TYPE_NAME(Puppet, "class Puppet");

namespace {

using SceneryHandle = Handle<Scenery>;
using SceneryLock = HandleLock<Scenery>;

struct HandleOpsFixture : ::testing::Test {
    ConsoleBase console;
    ObjCacheMgr* mgr = nullptr;

    void SetUp() override
    {
        console.mbEchoToStdout = false;
        SetConsole(&console);
        // Hooks that another test put into the services are dropped here, before the manager
        // exists.
        GetCacheServices() = CacheServices();
        Meta::InstallIntrinsicSerialize();
        gLocks = gUnlocks = 0;
        // Start-up registers every type, so names find their type by extension.
        Desc<Scenery>();
        Desc<Puppet>();
        // Made after both types are registered, because a lookup without a type goes by the
        // extension: "b.puppet" finds Puppet only once its description exists.
        mgr = new ObjCacheMgr;
    }
    void TearDown() override
    {
        // The manager goes while the console is still set. The console is a member of the fixture,
        // so the global pointer to it is cleared before the fixture dies.
        delete mgr;
        SetConsole(nullptr);
    }

    template <class H>
    static MetaClassDescription* Desc()
    {
        return GetMetaClassDescription<H>();
    }
    // H picks the description, so the same object behaves differently as HandleBase, Handle or
    // HandleLock. What u must point to depends on the id: a MetaStream for Serialize, a String for
    // the string forms, a MetaTypedObject for ConvertFrom.
    template <class H>
    static MetaOpResult Op(H& h, int id, void* u)
    {
        return Meta::PerformOperation(&h, Desc<H>(), nullptr, id, u);
    }
    // The caller passes the source's description by hand, and nothing here checks it against S. A
    // wrong one would make the operation read the source as another type.
    template <class H, class S>
    static MetaOpResult Convert(H& target, S& source, MetaClassDescription* sourceDesc)
    {
        MetaTypedObject src;
        src.mpObject = &source;
        src.mpDesc = sourceDesc;
        return Op(target, eMetaOpConvertFrom, &src);
    }

    // The body bytes that the handle's Serialize writes.
    template <class H>
    static std::vector<uint8_t> Write(H& h)
    {
        MetaStream s;
        s.mMode = eMetaStream_Write;
        auto* body = new FileMemory;
        s.mpFile = body;
        Op(h, eMetaOpSerialize, &s);
        // After writing, the position equals the number of bytes written. It has to be taken
        // before the Seek below, which returns to the start for reading them back.
        std::vector<uint8_t> out((size_t)body->GetPosition());
        body->Seek(0, 0);
        if (!out.empty()) {
            EXPECT_EQ(body->Read(out.data(), (int)out.size()), (int)out.size());
        }
        return out;
    }
    template <class H>
    static void Read(H& h, const std::vector<uint8_t>& bytes)
    {
        MetaStream s;
        s.mMode = eMetaStream_Read;
        s.mpFile = test::MakeMemoryFile(bytes);
        // Success is expected of every input, including a name cut short. Whether a name was taken
        // is told by the handle afterwards, not by this result.
        EXPECT_EQ(Op(h, eMetaOpSerialize, &s), eMetaOp_Succeed);
    }
    // Builds the stored form of a name: a four-byte length, low byte first, then the characters
    // without a terminator. "b.puppet" gives 8, 0, 0, 0 and eight letters. Only the low byte is
    // filled, so names must stay under 256 characters.
    static std::vector<uint8_t> NameBytes(const std::string& name)
    {
        std::vector<uint8_t> out = {(uint8_t)name.size(), 0, 0, 0};
        out.insert(out.end(), name.begin(), name.end());
        return out;
    }

    // A loaded cache entry with an object, so that lock changes run the dependents' operations.
    HandleObjectInfo* LoadedEntry(const char* name, Scenery* object)
    {
        return mgr->AddCachedObject(name, object, GetMetaClassDescription<Scenery>());
    }
};

TEST_F(HandleOpsFixture, DescriptionsOfTheHandleTypes)
{
    MetaClassDescription* h = Desc<SceneryHandle>();
    MetaClassDescription* l = Desc<SceneryLock>();
    MetaClassDescription* b = Desc<HandleBase>();
    EXPECT_STREQ(h->mpTypeInfoName, "class Handle<class Scenery>");
    EXPECT_STREQ(l->mpTypeInfoName, "class HandleLock<class Scenery>");
    // Only the low 20 bits are compared. In them the two kinds differ by 0x20000, which the plain
    // handle has and the locking one lacks.
    EXPECT_EQ(h->mFlags & 0xFFFFF, 0x20004u);
    EXPECT_EQ(l->mFlags & 0xFFFFF, 0x4u);
    EXPECT_TRUE(b->mFlags & MetaFlag_Handle);
    // One entry pointer: 8 bytes in this 64-bit build where the stored layout had 4.
    EXPECT_EQ(h->mClassSize, sizeof(void*));
    EXPECT_EQ(l->mClassSize, sizeof(void*));
    EXPECT_EQ(b->mClassSize, sizeof(void*));
    // The lists differ on purpose of the check: 13 and 24 are specialized for the plain and the
    // untyped handle, but must be absent from the locking one below.
    for (int id : {20, 15, 23, 10, 9, 6, 13, 24})
        EXPECT_NE(h->GetOperationSpecialization(id), nullptr) << id;
    for (int id : {20, 15, 23, 9, 10, 6})
        EXPECT_NE(l->GetOperationSpecialization(id), nullptr) << id;
    for (int id : {13, 7, 24})
        EXPECT_EQ(l->GetOperationSpecialization(id), nullptr) << id;
    for (int id : {20, 6, 15, 13, 24, 9})
        EXPECT_NE(b->GetOperationSpecialization(id), nullptr) << id;
}

TEST_F(HandleOpsFixture, StoredFormIsTheName)
{
    SceneryHandle empty;
    // An empty handle still writes a length of zero, so a reader always finds four bytes to
    // consume.
    EXPECT_EQ(Write(empty), (std::vector<uint8_t>{0, 0, 0, 0}));
    SceneryHandle fresh;
    Read(fresh, {0, 0, 0, 0});
    EXPECT_TRUE(fresh.IsEmpty());

    SceneryHandle named("intro.scene");
    EXPECT_EQ(named.GetObjectName().size(), 11u);
    EXPECT_EQ(Write(named), NameBytes("intro.scene"));

    // Reading refers to the entry of the name with the handle's own type.
    SceneryHandle read;
    // No registered type has the extension "model". The lookup works because a typed handle asks
    // with its own type, and the name comes back in lower case.
    Read(read, NameBytes("Bridge.Model"));
    EXPECT_EQ(read.GetObjectName(), "bridge.model");
    EXPECT_EQ(read.GetTypeDescription(), Desc<Scenery>());

    // An empty name leaves a handle as it was; a truncated one too.
    Read(read, {0, 0, 0, 0});
    EXPECT_EQ(read.GetObjectName(), "bridge.model");
    // The length promises nine bytes and only one follows. The handle must not end up with a
    // partial name such as "x".
    Read(read, {9, 0, 0, 0, 'x'});
    EXPECT_EQ(read.GetObjectName(), "bridge.model");
}

TEST_F(HandleOpsFixture, UntypedFormWritesOnlyEntriesOfTheCache)
{
    Scenery object;
    // Create makes an entry with a name, a type and an object that the manager does not know. That
    // makes it differ from the cached entry below only in where it lives.
    HandleBase outside(HandleObjectInfo::Create("runtime.scenery", Desc<Scenery>(), &object));
    EXPECT_EQ(Write(outside), (std::vector<uint8_t>{0, 0, 0, 0}));
    HandleBase cached(mgr->RetrieveCachedObject("a.scenery", nullptr));
    EXPECT_EQ(Write(cached), NameBytes("a.scenery"));

    // Reading takes the type from the extension; the empty name leaves the target alone.
    HandleBase target(outside);
    // The target starts on the outside entry, so the comparison of entry pointers shows that the
    // empty name neither cleared nor replaced it.
    Read(target, {0, 0, 0, 0});
    EXPECT_EQ(target.GetHandleObjectInfo(), outside.GetHandleObjectInfo());
    Read(target, NameBytes("b.puppet"));
    EXPECT_EQ(target.GetTypeDescription(), Desc<Puppet>());
    Read(target, NameBytes("c.unknown"));
    // An extension that no type claims gives the shared empty-name entry, not a null one. This
    // differs from the zero-length name above, which changes nothing.
    EXPECT_EQ(target.GetHandleObjectInfo(), HandleObjectInfo::GetEmptyNameEntry());
}

TEST_F(HandleOpsFixture, StringFormsStateAndEquivalence)
{
    // "A.SCENERY" and "a.scenery" lead to one cache entry, as lookups ignore case. The equivalence
    // check below relies on it.
    SceneryHandle a("a.scenery"), a2("A.SCENERY"), b("b.scenery"), empty;
    String text;
    EXPECT_EQ(Op(a, eMetaOpToString, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, "a.scenery");
    // The text still holds "a.scenery" from the call before, so this also shows that an empty
    // handle overwrites the result instead of leaving it.
    EXPECT_EQ(Op(empty, eMetaOpGetDebugName, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, "");

    // The operation continues a running CRC. An empty handle leaves the seed 0x1234 as it is; a
    // named one carries it on over the nine characters of "a.scenery".
    MetaObjectState state;
    state.mCrc = 0x1234;
    Op(empty, eMetaOpObjectState, &state);
    EXPECT_EQ(state.mCrc, 0x1234u);
    Op(a, eMetaOpObjectState, &state);
    EXPECT_EQ(state.mCrc, ComputeCRC32(0x1234, "a.scenery", 9));

    MetaEquivalence eq;
    eq.mpOther = &a2;
    Op(a, eMetaOpEquivalence, &eq);
    EXPECT_TRUE(eq.mbEqual);
    eq.mpOther = &b;
    Op(a, eMetaOpEquivalence, &eq);
    EXPECT_FALSE(eq.mbEqual);
}

TEST_F(HandleOpsFixture, ConversionsOfHandles)
{
    // A handle of another type converts by its name to the entry of that name with the target's
    // type; the name of a puppet's entry has no Scenery entry.
    Handle<Puppet> puppet("hero.puppet");
    // The cache knows "hero" as a Scenery, while the next line makes a Puppet entry of the same
    // name outside the cache. The conversion can therefore reach this entry only by looking the
    // name up, not by taking over the source's entry.
    HandleObjectInfo* sceneryEntry = mgr->AddCachedObject("hero", nullptr, Desc<Scenery>());
    Handle<Puppet> puppetNamedLikeScenery(HandleObjectInfo::Create("hero", Desc<Puppet>(), nullptr));
    SceneryHandle target;
    EXPECT_EQ(Convert(target, puppetNamedLikeScenery, Desc<Handle<Puppet>>()), eMetaOp_Succeed);
    EXPECT_EQ(target.GetHandleObjectInfo(), sceneryEntry);
    // "hero.puppet" is cached as a Puppet, so asking for it as a Scenery finds nothing. The
    // operation still succeeds and moves the target to the empty-name entry; callers can't tell
    // this case from the result.
    EXPECT_EQ(Convert(target, puppet, Desc<Handle<Puppet>>()), eMetaOp_Succeed);
    EXPECT_EQ(target.GetHandleObjectInfo(), HandleObjectInfo::GetEmptyNameEntry());

    String name = "Other.Scenery";
    EXPECT_EQ(Convert(target, name, Desc<String>()), eMetaOp_Succeed);
    EXPECT_EQ(target.GetObjectName(), "other.scenery");

    // Locking handles and plain values are no handle sources: the target stays.
    SceneryLock lock(SceneryHandle("locked.scenery"));
    int number = 5;
    // A refused conversion differs from a name of the wrong type: it fails and keeps the target's
    // entry, where the other succeeds and replaces it.
    EXPECT_EQ(Convert(target, lock, Desc<SceneryLock>()), eMetaOp_Fail);
    EXPECT_EQ(Convert(target, number, Desc<int>()), eMetaOp_Fail);
    EXPECT_EQ(target.GetObjectName(), "other.scenery");

    // The untyped handle takes any handle's entry.
    HandleBase untyped;
    EXPECT_EQ(Convert(untyped, puppet, Desc<Handle<Puppet>>()), eMetaOp_Succeed);
    // The entry is shared as it is, with no lookup by name, so the untyped handle goes on
    // referring to a Puppet.
    EXPECT_EQ(untyped.GetHandleObjectInfo(), puppet.GetHandleObjectInfo());
}

// Every way a typed handle is made from a name asks the cache for the name with its own type: the
// entry of another resource of that name never becomes the handle's, loaded or not.
TEST_F(HandleOpsFixture, ANameOfAnotherTypeGivesTheEmptyNameEntryOnEveryPath)
{
    Handle<Puppet> loaded("hero.puppet");
    // Static because the cached entry keeps this pointer until TearDown deletes the manager, by
    // which time the locals of the test are gone.
    static Puppet sObject;
    loaded.GetHandleObjectInfo()->SetHandleObjectPointer(&sObject);
    Handle<Puppet> pending("ghost.puppet");
    HandleObjectInfo* empty = HandleObjectInfo::GetEmptyNameEntry();
    test::ConsoleCapture capture;

    using Path = std::function<HandleBase(const String&)>;
    // Each path returns an untyped copy, and the typed or locking handle it was made with is gone
    // on return. A lock taken on the way must have been released by then.
    struct Row {
        const char* what;
        Path make;
    };
    // A fresh handle of the tag's type after reading, FromString or ConvertFrom of the name.
    auto read = [](auto tag) {
        // The argument only carries a type. The inner lambda uses it inside decltype alone, which
        // evaluates nothing, so no capture is needed.
        return Path([](const String& n) { decltype(tag) h; Read(h, NameBytes(n.c_str())); return HandleBase(h); });
    };
    auto fromString = [](auto tag) {
        return Path([](const String& n) {
            decltype(tag) h;
            // FromString receives a pointer to a String that it may change, while the path gets a
            // const reference; hence the local copy.
            String t = n;
            Op(h, eMetaOpFromString, &t);
            return HandleBase(h);
        });
    };
    auto convertString = [](auto tag) {
        return Path([](const String& n) {
            decltype(tag) h;
            String t = n;
            Convert(h, t, Desc<String>());
            return HandleBase(h);
        });
    };
    const std::vector<Row> rows = {
        {"Handle<T>(name)", [](const String& n) { return HandleBase(SceneryHandle(n)); }},
        {"Handle<T>::SetObject", [](const String& n) { SceneryHandle h; h.SetObject(n); return HandleBase(h); }},
        {"HandleBase::SetObject", [](const String& n) { HandleBase h; h.SetObject(n, Desc<Scenery>()); return h; }},
        {"HandleBase(name, type)", [](const String& n) { return HandleBase(n, Desc<Scenery>()); }},
        {"Serialize", read(SceneryHandle())},
        {"FromString", fromString(SceneryHandle())},
        {"ConvertFrom a String", convertString(SceneryHandle())},
        {"ConvertFrom a handle",
         [](const String& n) {
             SceneryHandle h;
             // The entry is made outside the cache with the Puppet type, so the conversion starts
             // from a handle of another type that bears exactly the tested name.
             Handle<Puppet> p(HandleObjectInfo::Create(n, Desc<Puppet>(), nullptr));
             Convert(h, p, Desc<Handle<Puppet>>());
             return HandleBase(h);
         }},
        {"HandleLock<T>(name)", [](const String& n) { return HandleBase(SceneryLock(n)); }},
        {"HandleLock Serialize", read(SceneryLock())},
        {"HandleLock FromString", fromString(SceneryLock())},
        {"HandleLock ConvertFrom a String", convertString(SceneryLock())},
    };
    for (const Row& row : rows) {
        // Both states are tried with all twelve paths, 24 cases in all: "hero.puppet" holds an
        // object, "ghost.puppet" has none and has never been loaded.
        for (const Handle<Puppet>* puppet : {&loaded, &pending}) {
            SCOPED_TRACE(std::string(row.what) + " of " + puppet->GetObjectName().c_str());
            HandleObjectInfo* entry = puppet->GetHandleObjectInfo();
            const int handles = entry->mHandleCount, locks = entry->mLockCount;
            // The rows repeat the same message for the same name. Without the mark, a line logged
            // by an earlier row would satisfy a row that logs nothing.
            const size_t mark = capture.Mark();
            {
                // The result is still alive when the counts are compared, so a reference to the
                // puppet's entry would show as one more than before.
                HandleBase made = row.make(puppet->GetObjectName());
                EXPECT_EQ(made.GetHandleObjectInfo(), empty);
                EXPECT_EQ(made.GetHandleObjectPointer(), nullptr);
                EXPECT_EQ(entry->mHandleCount, handles);
                EXPECT_EQ(entry->mLockCount, locks);
            }
            const std::string line = "\"" + std::string(puppet->GetObjectName().c_str()) +
                                     "\" is of type Puppet, not Scenery as asked";
            bool logged = false;
            for (const test::ConsoleLine& l : capture.LinesSince(mark))
                logged |= l.text == line && l.channel == "Cache";
            EXPECT_TRUE(logged) << line;
        }
    }
    // The same paths with a name of the handle's own type are as before.
    HandleObjectInfo* own = LoadedEntry("own.scenery", new Scenery);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The upper-case name shows that each path also goes through the cache's lookup, which
        // ignores case, and not just through a comparison of types.
        EXPECT_EQ(row.make("OWN.scenery").GetHandleObjectInfo(), own);
    }
}

TEST_F(HandleOpsFixture, LockingHandleConversionsCountLocks)
{
    HandleObjectInfo* e = mgr->RetrieveCachedObject("a.scenery", nullptr);
    SceneryHandle source(e);
    SceneryLock lock;
    EXPECT_EQ(Convert(lock, source, Desc<SceneryHandle>()), eMetaOp_Succeed);
    EXPECT_EQ(lock.GetHandleObjectInfo(), e);
    EXPECT_EQ(e->mLockCount, 1);
    // The three are the cache itself, the source and the locking handle. A locking handle thus
    // counts twice, once as a handle and once as a lock.
    EXPECT_EQ(e->mHandleCount, 3);

    Handle<Puppet> puppet("p.puppet");
    // Here a handle of another type is refused outright and the lock stays where it was. A plain
    // handle as target would look the name up instead and succeed.
    EXPECT_EQ(Convert(lock, puppet, Desc<Handle<Puppet>>()), eMetaOp_Fail);
    EXPECT_EQ(lock.GetHandleObjectInfo(), e);

    // From a name: an empty locking handle takes the entry and one lock on it.
    SceneryLock empty;
    String name = "voice.scenery";
    EXPECT_EQ(Convert(empty, name, Desc<String>()), eMetaOp_Succeed);
    EXPECT_EQ(empty.GetObjectName(), "voice.scenery");
    EXPECT_EQ(empty.GetHandleObjectInfo()->mLockCount, 1);
    EXPECT_EQ(empty.GetHandleObjectInfo()->mHandleCount, 2);

    // Moving to another entry unlocks the old one.
    EXPECT_EQ(Convert(lock, name, Desc<String>()), eMetaOp_Succeed);
    // The lock has moved to "voice.scenery", which now has two, its own and that of the other
    // locking handle. The old entry keeps two references, from the cache and from the source.
    EXPECT_EQ(e->mLockCount, 0);
    EXPECT_EQ(e->mHandleCount, 2);
    EXPECT_EQ(empty.GetHandleObjectInfo()->mLockCount, 2);
}

TEST_F(HandleOpsFixture, SameNameOrEntryKeepsCountsAndDependentsLocked)
{
    HandleObjectInfo* e = LoadedEntry("a.scenery", new Scenery);
    SceneryLock lock(SceneryHandle("a.scenery"));
    SceneryHandle plain("a.scenery");
    ASSERT_EQ(e->mLockCount, 1);
    // The entry already has an object, so taking the first lock runs the dependents' operation at
    // once. The rows below must add nothing to this.
    ASSERT_EQ(gLocks, 1);
    int handles = e->mHandleCount;

    String name = "a.scenery";
    struct Row {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Row> rows = {
        {"FromString of a locking handle", [&] { Op(lock, eMetaOpFromString, &name); }},
        {"FromString of a handle", [&] { Op(plain, eMetaOpFromString, &name); }},
        {"ConvertFrom a String", [&] { Convert(lock, name, Desc<String>()); }},
        {"ConvertFrom the handle of the entry", [&] { Convert(lock, plain, Desc<SceneryHandle>()); }},
        {"operator= with the entry", [&] { lock = Ptr<HandleObjectInfo>(e); }},
        {"operator= from itself", [&] { SceneryLock& alias = lock; lock = alias; }},
        {"reading the same name", [&] { Read(lock, NameBytes("a.scenery")); }},
    };
    // The rows share one state and run in sequence, so each must leave it untouched. Releasing and
    // retaking the lock would end with the same lock count of 1, but passing through 0 would run
    // the unlock operation, which the two global counters reveal.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.act();
        EXPECT_EQ(lock.GetHandleObjectInfo(), e);
        EXPECT_EQ(e->mLockCount, 1);
        EXPECT_EQ(e->mHandleCount, handles);
        EXPECT_EQ(gUnlocks, 0);
        EXPECT_EQ(gLocks, 1);
    }
}

TEST_F(HandleOpsFixture, AssigningNullUnlocksAndEmpties)
{
    HandleObjectInfo* e = LoadedEntry("a.scenery", new Scenery);
    // The braces matter: with parentheses this line would declare a function taking a parameter
    // named e, not a locking handle.
    SceneryLock lock{SceneryHandle(e)};
    lock = Ptr<HandleObjectInfo>(nullptr);
    EXPECT_TRUE(lock.IsEmpty());
    EXPECT_EQ(e->mLockCount, 0);
    // What remains is the reference of the cache, so the entry outlives the handle.
    EXPECT_EQ(e->mHandleCount, 1);
    EXPECT_EQ(gUnlocks, 1);
    // An empty locking handle touches no count when it goes.
    lock = Ptr<HandleObjectInfo>(nullptr);
    // A second assignment of null must not unlock again, or the count of an entry the handle no
    // longer holds would fall below zero.
    EXPECT_EQ(gUnlocks, 1);
}

TEST_F(HandleOpsFixture, ReadingALockingHandleMovesItsLock)
{
    HandleObjectInfo* oldEntry = LoadedEntry("old.scenery", new Scenery);
    SceneryLock lock{SceneryHandle(oldEntry)};
    ASSERT_EQ(oldEntry->mLockCount, 1);
    Read(lock, NameBytes("new.scenery"));
    EXPECT_EQ(lock.GetObjectName(), "new.scenery");
    // The new entry has no object yet and is locked all the same. The lock belongs to the entry,
    // not to the object.
    EXPECT_EQ(lock.GetHandleObjectInfo()->mLockCount, 1);
    EXPECT_EQ(oldEntry->mLockCount, 0);
    EXPECT_EQ(gUnlocks, 1);

    // Written like the untyped handle: an entry outside the cache writes the empty name.
    Scenery object;
    // A name given together with an object makes an entry outside the cache, as Create does. Its
    // name could not be looked up on reading, so none is written.
    SceneryLock outside(SceneryHandle("x.scenery", &object));
    EXPECT_EQ(Write(outside), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(Write(lock), NameBytes("new.scenery"));
}

TEST_F(HandleOpsFixture, ObjectFunctionsKeepTheCounts)
{
    HandleObjectInfo* e = mgr->RetrieveCachedObject("a.scenery", nullptr);
    SceneryHandle plainSource(e);
    SceneryLock lockSource(plainSource);
    // One reference each from the cache, the plain handle and the locking one. This is the base
    // that every step in the loop must return to.
    ASSERT_EQ(e->mHandleCount, 3);
    for (bool locking : {false, true}) {
        SCOPED_TRACE(locking ? "HandleLock" : "Handle");
        MetaClassDescription* d = locking ? Desc<SceneryLock>() : Desc<SceneryHandle>();
        const void* source = locking ? static_cast<const void*>(&lockSource) : &plainSource;
        void* made = d->New();
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(static_cast<HandleBase*>(made)->IsEmpty());
        d->Delete(made);

        // Raw storage for exactly one handle, which is a single entry pointer. CopyConstruct
        // builds in it, so Destroy ends the handle without freeing memory; Delete is the partner
        // of New only.
        alignas(void*) unsigned char place[sizeof(void*)];
        d->CopyConstruct(place, source);
        EXPECT_EQ(e->mHandleCount, 4);
        // Copying a locking handle takes a lock of its own, 1 + 1 = 2, while copying a plain one
        // leaves the single lock of lockSource.
        EXPECT_EQ(e->mLockCount, locking ? 2 : 1);
        d->Destroy(place);
        EXPECT_EQ(e->mHandleCount, 3);
        EXPECT_EQ(e->mLockCount, 1);
        // A null place is accepted and nothing is built. A handle made anyway would leave the
        // count at 4.
        d->CopyConstruct(nullptr, source);
        EXPECT_EQ(e->mHandleCount, 3);
    }
}

} // namespace
