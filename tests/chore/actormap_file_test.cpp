// Actor-to-agent maps and phoneme tables: their stored layouts, round trips through the file
// system and the object cache, SetObjectName and the copy rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chore/ActorAgentMapper.h"
#include "chore/PhonemeTable.h"
#include "meta/MetaIntrinsics.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/ObjCacheMgr.h"
#include "support/ConsoleCapture.h"
#include "support/MetaStreamHarness.h"
#include "support/TempFileSystem.h"

namespace {

using test::GetText;
using test::GetWord;
using test::PutSymbol;
using test::PutText;
using test::PutWord;

const Symbol kGuy("Guy"), kAA("AA"), kEE("EE");


// Serializes an object to memory through its meta description and returns the bytes. The layout
// tests pass false for blocked and still find length words in front of the members, so that flag
// does not remove those.
template <class T>
std::vector<uint8_t> Write(T& object, bool blocked = true)
{
    return test::WriteStream(
        [&](MetaStream& s) {
            EXPECT_EQ(Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, eMetaOpSerialize, &s),
                      eMetaOp_Succeed);
        },
        blocked);
}

// Gives each test its own cache manager and temporary file system. The cache is deleted in
// TearDown, while mFiles, being a member, still exists.
struct ActorMapFileTest : test::ConsoleTest {
    void SetUp() override
    {
        // Assigning a default value resets the shared services, so nothing set by an earlier test
        // carries over into the new cache.
        GetCacheServices() = CacheServices();
        Meta::InstallIntrinsics();
        mCache = new ObjCacheMgr;
    }
    void TearDown() override
    {
        // Pending property set changes are handled while the cache still exists, so this has to
        // stay ahead of the delete.
        PropertySet::ProcessPendingChanges();
        delete mCache;
    }

    // Writes the object under the name that a handle later loads it by. A failed ASSERT leaves
    // only this helper, so the calling test runs on and fails again at the load.
    template <class T>
    void SaveFile(T& object, const char* name)
    {
        MetaStream s;
        ASSERT_TRUE(s.Open(mFiles.EnginePath(name), eMetaStream_Write, 0));
        EXPECT_EQ(Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, eMetaOpSerialize, &s),
                  eMetaOp_Succeed);
        ASSERT_TRUE(s.Close());
    }

    // One entry sets only the animation handle and the other only the chore handle, so a mix-up of
    // the two shows. The negative priority checks that the sign survives storage.
    static void FillTable(PhonemeTable& table)
    {
        table.mName = "stored name";
        PhonemeTable::PhonemeEntry& aa = table.mAnimations[kAA];
        aa.mAnimation.mhAnim = Handle<Animation>("talk_aa.anm");
        aa.mRelativePriority = 7;
        PhonemeTable::PhonemeEntry& ee = table.mAnimations[kEE];
        ee.mAnimation.mhChore = Handle<Chore>("talk_ee.chore");
        ee.mRelativePriority = -2;
    }

    // Checks what FillTable stored, whatever name the table has by now. Find returns null for a
    // missing key, and the ASSERT stops before either pointer is used.
    static void ExpectTableEntries(const PhonemeTable& table)
    {
        ASSERT_EQ(table.mAnimations.size(), 2u);
        const PhonemeTable::PhonemeEntry* aa = table.mAnimations.Find(kAA);
        const PhonemeTable::PhonemeEntry* ee = table.mAnimations.Find(kEE);
        ASSERT_TRUE(aa && ee);
        EXPECT_EQ(aa->mAnimation.mhAnim.GetObjectName(), "talk_aa.anm");
        EXPECT_TRUE(aa->mAnimation.mhChore.IsEmpty());
        EXPECT_EQ(aa->mRelativePriority, 7);
        EXPECT_EQ(ee->mAnimation.mhChore.GetObjectName(), "talk_ee.chore");
        EXPECT_EQ(ee->mRelativePriority, -2);
    }

    test::TempFileSystem mFiles;
    ObjCacheMgr* mCache = nullptr;
};

TEST_F(ActorMapFileTest, AnEmptyPhonemeTableStoresTheNameAndACountOfZero)
{
    PhonemeTable table;
    table.mName = "lips";
    std::vector<uint8_t> bytes = Write(table, false);
    MetaStream s;
    ASSERT_TRUE(test::OpenForRead(s, bytes));
    // A block's length word counts itself: 4 for it, 4 for the text length and 4 for the
    // characters of "lips" make 12.
    EXPECT_EQ(GetWord(s), 4u + 4u + 4u);
    EXPECT_EQ(GetText(s), "lips");
    EXPECT_EQ(GetWord(s), 4u + 4u);
    EXPECT_EQ(GetWord(s), 0u);
    EXPECT_EQ(s.GetRemainingBytes(), 0u);
}

TEST_F(ActorMapFileTest, APhonemeEntryIsStoredMemberByMember)
{
    PhonemeTable table;
    table.mAnimations[kAA].mAnimation.mhAnim = Handle<Animation>("a.anm");
    table.mAnimations[kAA].mRelativePriority = 9;
    std::vector<uint8_t> bytes = Write(table, false);
    MetaStream s;
    ASSERT_TRUE(test::OpenForRead(s, bytes));
    EXPECT_EQ(GetWord(s), 4u + 4u);  // the empty name
    EXPECT_EQ(GetWord(s), 0u);
    // Taken before the length word is read, because that word counts its own four bytes. The block
    // therefore ends at mapStart + mapLength.
    int32_t mapStart = s.GetLogicalPosition();
    uint32_t mapLength = GetWord(s);
    EXPECT_EQ(GetWord(s), 1u);
    // The key: eight bytes of the Symbol, low word first, and an empty debug string.
    EXPECT_EQ(GetWord(s), (uint32_t)kAA.mCrc64);
    EXPECT_EQ(GetWord(s), (uint32_t)(kAA.mCrc64 >> 32));
    EXPECT_EQ(GetWord(s), 0u);
    // mAnimation in a block of its own (two handle names, each in a block), then the priority
    // as four bytes without a length word.
    uint32_t animationLength = GetWord(s);
    // With its own length word this is 4 + 13 + 8 = 25: 13 for the block holding "a.anm" and 8 for
    // the block of the unset chore handle.
    EXPECT_EQ(animationLength, 4u + (4u + 4u + 5u) + (4u + 4u));
    EXPECT_EQ(GetWord(s), 4u + 4u + 5u);
    EXPECT_EQ(GetText(s), "a.anm");
    EXPECT_EQ(GetWord(s), 4u + 4u);
    EXPECT_EQ(GetWord(s), 0u);
    EXPECT_EQ(GetWord(s), 9u);
    // The whole map block adds up to 49 bytes: length 4, count 4, key 12, animation 25 and
    // priority 4.
    EXPECT_EQ(s.GetLogicalPosition(), mapStart + (int32_t)mapLength);
    EXPECT_EQ(s.GetRemainingBytes(), 0u);
}

TEST_F(ActorMapFileTest, PhonemeTableRoundTripsThroughTheCacheAndTakesItsName)
{
    {
        // This table is gone before the handle is opened, so the values checked below can only
        // come from the file.
        PhonemeTable table;
        FillTable(table);
        SaveFile(table, "lips.ptable");
    }
    Handle<PhonemeTable> handle("lips.ptable");
    PhonemeTable* table = handle.GetPtr().Get();
    ASSERT_NE(table, nullptr);
    // Loading a file under its own name keeps the stored name. Only the Reload below, from a
    // differently named file, replaces it.
    EXPECT_EQ(table->mName, "stored name");
    ExpectTableEntries(*table);

    // Loaded from another file into an entry, the table takes the entry's name.
    Handle<PhonemeTable> voice("voice.ptable");
    // No voice.ptable was ever written; the entry gets its contents from lips.ptable alone.
    ASSERT_TRUE(voice.GetHandleObjectInfo()->Reload("lips.ptable"));
    table = voice.GetPtr().Get();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->mName, "voice.ptable");
    ExpectTableEntries(*table);

    MetaClassDescription* desc = GetMetaClassDescription<PhonemeTable>();
    String name("other");
    // The same operation called directly takes the new name as a String through the user data
    // pointer. The copy made next must carry this name.
    EXPECT_EQ(Meta::PerformOperation(table, desc, nullptr, eMetaOpSetObjectName, &name), eMetaOp_Succeed);
    EXPECT_EQ(table->mName, "other");

    // A copy through the description is a full copy.
    void* storage = EngineHeap::Alloc(desc->mClassSize);
    desc->CopyConstruct(storage, table);
    auto* copy = static_cast<PhonemeTable*>(storage);
    EXPECT_EQ(copy->mName, "other");
    ExpectTableEntries(*copy);
    // CopyConstruct built the object in raw heap storage, so it must be destroyed first and its
    // memory freed separately.
    desc->Destroy(copy);
    EngineHeap::Free(storage);

    // A damaged table fails to load.
    std::vector<uint8_t> bytes = mFiles.ReadFile("lips.ptable");
    // Even a cut smaller than one four-byte word must make the load yield null, not a partly
    // filled table.
    bytes.resize(bytes.size() - 3);
    mFiles.WriteFile("cut.ptable", bytes);
    Handle<PhonemeTable> cut("cut.ptable");
    EXPECT_EQ(cut.GetPtr().Get(), nullptr);
}

TEST_F(ActorMapFileTest, ActorMapRoundTripsAndKeepsNoName)
{
    {
        ActorAgentMapper map;
        map.mActorAgentMap.SetKeyValue(kGuy, String("guy_agent"));
        // Inserted out of order on purpose of the check below: the set is stored sorted, so "Gal"
        // is read back before "Guy".
        map.mActionActors.insert("Guy");
        map.mActionActors.insert("Gal");
        SaveFile(map, "cast.aam");

        // Layout: the property set in a block, then the set in a block.
        std::vector<uint8_t> bytes = Write(map, false);
        MetaStream s;
        ASSERT_TRUE(test::OpenForRead(s, bytes));
        uint32_t setLength = GetWord(s);
        // The length includes its own word, so a value under 4 would wrap around in the
        // subtraction that sizes the skip buffer.
        ASSERT_GE(setLength, 4u);
        std::vector<uint8_t> skipped(setLength - 4);
        s.ReadData(skipped.data(), (uint32_t)skipped.size());
        // 4 for the length word, 4 for the count and 7 for each three-letter name with its length
        // word, 22 in all.
        EXPECT_EQ(GetWord(s), 4u + 4u + (4u + 3u) + (4u + 3u));
        EXPECT_EQ(GetWord(s), 2u);
        EXPECT_EQ(GetText(s), "Gal");
        EXPECT_EQ(GetText(s), "Guy");
        EXPECT_EQ(s.GetRemainingBytes(), 0u);
    }
    Handle<ActorAgentMapper> handle("cast.aam");
    ActorAgentMapper* map = handle.GetPtr().Get();
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->mActorAgentMap.GetKeyValuePtr<String>(kGuy, false), nullptr);
    EXPECT_EQ(*map->mActorAgentMap.GetKeyValuePtr<String>(kGuy, false), "guy_agent");
    EXPECT_EQ(map->mActionActors, (Set<String>{"Gal", "Guy"}));

    MetaClassDescription* desc = GetMetaClassDescription<ActorAgentMapper>();
    String name("renamed");
    // The mapper has no name to set, yet the operation must report success. The checks after the
    // next call confirm that neither operation disturbs the actors or the map.
    EXPECT_EQ(Meta::PerformOperation(map, desc, nullptr, eMetaOpSetObjectName, &name), eMetaOp_Succeed);
    EXPECT_EQ(Meta::PerformOperation(map, desc, nullptr, 4, nullptr), eMetaOp_Succeed);
    EXPECT_EQ(map->mActionActors.size(), 2u);
    EXPECT_TRUE(map->mActorAgentMap.ExistKey(kGuy, false));

    // A copy keeps the action actors and starts with an empty map.
    void* storage = EngineHeap::Alloc(desc->mClassSize);
    desc->CopyConstruct(storage, map);
    auto* copy = static_cast<ActorAgentMapper*>(storage);
    EXPECT_EQ(copy->mActionActors, map->mActionActors);
    // The source still holds kGuy, as checked above, so an empty map here comes from the copy rule
    // and not from an empty source.
    EXPECT_TRUE(copy->mActorAgentMap.mKeyMap.empty());
    desc->Destroy(copy);
    EngineHeap::Free(storage);
}

} // namespace
