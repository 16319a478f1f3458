// Save games on a started engine: the round trip of runtime sets, which sets a save captures,
// the agents' records and their restore, the image trailer, new games from scripts, and the
// failures that must keep both the running game and the previous save.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/GameEngine.h"
#include "app/GameLogic.h"
#include "core/function/FunctionBase.h"
#include "core/math/Color.h"
#include "core/math/Vector2.h"
#include "propset/RuntimeProperties.h"
#include "app/SaveGameAgents.h"
#include "app/SaveGameFile.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "support/DeviceJournal.h"
#include "support/MetaStreamHarness.h"
#include "render/device/K5Texture.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/MetaStreamMemory.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"
#include "support/SaveGameFixture.h"
#include "support/SceneFixture.h"

namespace {

using test::HasLocalKey;
using test::IntKey;

class SaveGameRoundTrip : public test::SaveGameTest {};

// A change callback that counts its calls.
class CountingCallback : public FunctionBase {
public:
    explicit CountingCallback(int& count) : mCount(count) {}
    uintptr_t GetFunctionId() const override { return reinterpret_cast<uintptr_t>(this); }
    void* GetObject() const override { return nullptr; }
    using FunctionBase::Call;
    void Call(void*, MetaClassDescription*) override { ++mCount; }

private:
    int& mCount;
};

// Reads part A of a save in the user folder.
bool ReadSave(const String& name, SaveFileContents& contents)
{
    FileSysBase* fs = FileSysBase::Get();
    MetaStream stream;
    String reason;
    const bool read =
        SaveGameFile::OpenInFolder(stream, fs->GetDirectory(FileSysBase::kUserDirectory).Get(), name, 0) &&
        SaveGameFile::Read(stream, contents, reason);
    stream.Close();
    return read;
}

// The bytes a save of `stored`'s record should hold: the record, then each set it names in name
// order as stored without its parents, then the reserved bytes.
bool WriteSetsOneAfterTheOther(SaveFileContents& stored, std::vector<uint8_t>& expected)
{
    return MetaStreamMemory::Write(
        [&](MetaStream& s) {
            bool ok = Meta::PerformOperation(&stored.mRecord, GetMetaClassDescription<SaveGame>(), nullptr,
                                             eMetaOpSerialize, &s) == eMetaOp_Succeed;
            for (const String& name : stored.mRecord.mRuntimePropNames) {
                PropertySet* set = PropertySet::FromHandle(Handle<PropertySet>(name));
                if (!set)
                    return false;
                List<Handle<PropertySet>> parents;
                parents.swap(set->mParentList);
                ok = Meta::PerformOperation(set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize,
                                            &s) == eMetaOp_Succeed && ok;
                set->mParentList.swap(parents);
            }
            const std::vector<uint8_t> reserved(SaveGame::kReservedBytes, 0);
            s.WriteData(reserved.data(), SaveGame::kReservedBytes);
            return ok && stored.mRecord.mAdditionalPropNames.empty();
        },
        expected);
}

TEST_F(SaveGameRoundTrip, RuntimeValuesComeBackAndParentsStayInMemoryOnly)
{
    PropertySet* base = Plain("hero_base.prop");
    base->SetKeyValue<int>("Health", 10);
    PropertySet* hero = Runtime("hero_state.prop");
    hero->AddParent(Handle<PropertySet>(String("hero_base.prop")), false);
    hero->SetKeyValue<int>("Health", 10);  // the same as inherited: redundant
    hero->SetKeyValue<int>("Gold", 5);
    PropertySet* logic = PropertySet::FromHandle(GetGameLogicProps());
    ASSERT_NE(logic, nullptr);
    logic->SetKeyValue<int>("Chapter", 2);
    // Held by nobody but the cache: flushed by the load and made again from the save.
    GetOrCreateRuntimePropertySet("loose.prop");
    PropertySet::FromHandle(GetOrCreateRuntimePropertySet("loose.prop"))->SetKeyValue<int>("Door", 1);
    WriteScript("chapter.lua", "chapterScriptRan = true\n");
    ScriptManager::Initialize();
    ASSERT_TRUE(ScriptManager::DoLoad("chapter.lua"));

    ASSERT_TRUE(SaveGame::Save("slot", false));
    EXPECT_TRUE(Logged("Created \"") && Logged("slot.save\"."));
    EXPECT_TRUE(UserFileExists("slot.save"));
    EXPECT_FALSE(UserFileExists("slot.save.tmp"));

    // The live sets keep their parents; the redundant key is gone from them.
    EXPECT_TRUE(hero->IsMyParent(Handle<PropertySet>(String("hero_base.prop")), false));
    EXPECT_FALSE(HasLocalKey(hero, "Health"));
    EXPECT_EQ(IntKey(hero, "Health"), 10);

    SaveFileContents stored;
    ASSERT_TRUE(ReadSave("slot.save", stored));
    EXPECT_EQ(stored.mRecord.mLuaDoFile, "chapter.lua");
    const Set<String> expected = {"hero_state.prop", "loose.prop", "runtime_game_logic.prop"};
    EXPECT_EQ(stored.mRecord.mRuntimePropNames, expected);
    for (const auto& set : stored.mRuntimeSets)
        EXPECT_TRUE(set->mParentList.empty());
    EXPECT_TRUE(stored.mRecord.mAdditionalPropNames.empty());

    hero->SetKeyValue<int>("Gold", 99);
    hero->SetKeyValue<int>("Temporary", 1);
    logic->SetKeyValue<int>("Chapter", 7);
    ASSERT_TRUE(Load("slot"));

    EXPECT_EQ(IntKey(hero, "Gold"), 5);
    EXPECT_EQ(IntKey(hero, "Temporary"), -1);
    EXPECT_EQ(IntKey(hero, "Health"), 10);  // through the parent, which the running game keeps
    EXPECT_EQ(IntKey(PropertySet::FromHandle(GetGameLogicProps()), "Chapter"), 2);
    EXPECT_EQ(IntKey(PropertySet::FromHandle(GetOrCreateRuntimePropertySet("loose.prop")), "Door"), 1);
    EXPECT_TRUE(Logged("Restored from save game:  hero_state.prop"));
    EXPECT_EQ(ScriptManager::GetPendingScriptName(), "chapter.lua");
    EXPECT_EQ(SaveGame::GetPendingLoadName(), "");
}

// The sets are serialised in the order they lie in memory and copied into the file in name
// order: the file is byte for byte the one written set after set in name order, its type table
// included (each type where the first set in name order that uses it enters it). The sets' keys
// lie in memory in the reverse of their names' order, so the types that enter the table (colours,
// 2D and 3D vectors, Symbols) come first in different sets in the two orders; one set refers to
// another through a parent, which the file does not hold.
TEST_F(SaveGameRoundTrip, TheFileIsTheSetsWrittenOneAfterTheOtherInNameOrder)
{
    PropertySet* base = Plain("order_base.prop");
    base->SetKeyValue<int>("Base", 1);
    // The sets are filled first and named after: the capture takes them in the order of their
    // first key's place in memory, and the set whose keys lie lowest takes the last name, so that
    // the two orders are each other's reverse wherever the allocator puts the keys.
    std::vector<std::unique_ptr<PropertySet>> made;
    for (int i = 0; i < 5; ++i) {
        made.push_back(std::make_unique<PropertySet>());
        PropertySet* set = made.back().get();
        set->SetKeyValue<int>("Count", i);
        if (i == 0) {
            set->SetKeyValue<String>("Mood", String("calm"));
            set->SetKeyValue<Vector2>("Offset", Vector2(0.5f, 0.25f));
            set->SetKeyValue<Color>("Tint", Color(1.0f, 0.5f, 0.25f, 1.0f));
        }
        if (i == 1) {
            set->SetKeyValue<Symbol>("Tag", Symbol("red"));
            set->AddParent(Handle<PropertySet>(String("order_base.prop")), false);
        }
        if (i == 3)
            set->SetKeyValue<float>("Distance", 2.5f);
        if (i == 4) {
            set->SetKeyValue<bool>("Seen", true);
            set->SetKeyValue<Vector3>("Where", Vector3(1.0f, 2.0f, 3.0f));
            set->SetKeyValue<Color>("Tint", Color(0.0f, 0.5f, 1.0f, 1.0f));
        }
    }
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) {
        return std::less<const void*>()(&*a->mKeyMap.begin(), &*b->mKeyMap.begin());
    });
    const char* names[] = {"order_e.prop", "order_d.prop", "order_c.prop", "order_b.prop", "order_a.prop"};
    for (int rank = 0; rank < 5; ++rank) {
        PropertySet* set = made[(size_t)rank].get();
        mHeld.push_back(GetOrCreateRuntimePropertySet(String(names[rank]), nullptr, &made[(size_t)rank]));
        ASSERT_EQ(PropertySet::FromHandle(mHeld.back()), set);
    }
    // The sets lie in memory in another order than their names'.
    {
        Set<String> captured;
        std::vector<Handle<PropertySet>> sets;
        std::vector<uint32_t> memoryOrder;
        CaptureRuntimePropertyNames(captured, sets, &memoryOrder);
        ASSERT_EQ(memoryOrder.size(), sets.size());
        std::vector<uint32_t> nameOrder(memoryOrder.size());
        for (uint32_t i = 0; i < nameOrder.size(); ++i)
            nameOrder[i] = i;
        ASSERT_NE(memoryOrder, nameOrder);
        std::vector<uint32_t> sorted = memoryOrder;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, nameOrder);
    }

    ASSERT_TRUE(SaveGame::Save("order", false));
    const std::vector<uint8_t> saved = ReadUserFile("order.save");
    SaveFileContents stored;
    ASSERT_TRUE(ReadSave("order.save", stored));
    ASSERT_EQ(stored.mRecord.mRuntimePropNames.count("order_a.prop"), 1u);

    // The same record and sets, one after the other.
    std::vector<uint8_t> expected;
    ASSERT_TRUE(WriteSetsOneAfterTheOther(stored, expected));
    EXPECT_TRUE(saved == expected) << "saved " << saved.size() << " bytes, expected " << expected.size();
}

// The save keeps its record's set of names from one save to the next and reuses the entries of
// names that stay: after sets are let go and others made (names before, between and after those
// kept), after most are let go and after all are, each save's record names exactly the sets its
// capture finds.
TEST_F(SaveGameRoundTrip, EachSaveNamesExactlyTheSetsItsCaptureFinds)
{
    struct Step {
        std::vector<const char*> made;
        std::vector<const char*> dropped;
    };
    const std::vector<Step> steps = {
        {{"names_b.prop", "names_d.prop", "names_f.prop", "names_h.prop"}, {}},
        {{"names_a.prop", "names_e.prop", "names_i.prop"}, {"names_b.prop", "names_f.prop", "names_h.prop"}},
        {{"names_c.prop"}, {"names_a.prop", "names_d.prop", "names_i.prop"}},
        {{}, {"names_c.prop", "names_e.prop"}},
        {{"names_g.prop"}, {}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        for (const char* name : steps[i].made)
            Runtime(name)->SetKeyValue<int>("Count", (int)i);
        for (const char* name : steps[i].dropped) {
            Handle<PropertySet> handle{String(name)};
            FlushRuntimePropertySet(handle);
        }
        Set<String> captured;
        CaptureRuntimePropertyNames(captured);
        for (const char* name : steps[i].made)
            ASSERT_EQ(captured.count(String(name)), 1u) << name;
        ASSERT_TRUE(SaveGame::Save("names", false));
        SaveFileContents stored;
        ASSERT_TRUE(ReadSave("names.save", stored));
        EXPECT_TRUE(stored.mRecord.mRuntimePropNames == captured) << "step " << i;
    }
}

// The capture hands each stored set to its visitor in the order of where its keys lie, and the
// save serialises the sets in that order: with hundreds of sets (ordered by passes over their addresses and over the
// bytes of their names), of different versions and flags, some with a parent, the file is still
// the sets written one after the other in name order.
TEST_F(SaveGameRoundTrip, ManySetsAreVisitedInMemoryOrderAndWrittenInNameOrder)
{
    PropertySet* base = Plain("many_base.prop");
    base->SetKeyValue<int>("Base", 1);
    constexpr int kSets = 600;
    for (int i = 0; i < kSets; ++i) {
        // Names made in another order than the one they sort in, half of them alike in their
        // first 16 bytes and more.
        const std::string name = std::string(i % 2 ? "many_" : "many_sets_alike_in_more_than_16_bytes_") +
                                 std::to_string((i * 7919) % kSets) + ".prop";
        PropertySet* set = Runtime(name.c_str());
        set->SetKeyValue<int>("Count", i);
        if (i % 3 == 0)
            set->SetKeyValue<String>("Mood", String("calm"));
        if (i % 5 == 0)
            set->mPropVersion = 2;
        if (i % 7 == 0)
            set->mPropertyFlags.Set(PropertySet::eSaveInSaveGames);
        if (i % 11 == 0)
            set->AddParent(Handle<PropertySet>(String("many_base.prop")), false);
    }
    {
        Set<String> captured;
        std::vector<Handle<PropertySet>> sets;
        std::vector<uint32_t> memoryOrder;
        std::vector<PropertySet*> visited;
        std::vector<const void*> keysAt;
        CaptureRuntimePropertyNames(captured, sets, &memoryOrder, [&](PropertySet& set, uint32_t rank) {
            EXPECT_EQ(rank, visited.size());
            visited.push_back(&set);
            keysAt.push_back(set.mKeyMap.empty() ? nullptr : &*set.mKeyMap.begin());
        });
        ASSERT_GE(visited.size(), (size_t)kSets);
        ASSERT_EQ(visited.size(), sets.size());
        ASSERT_EQ(memoryOrder.size(), sets.size());
        for (size_t rank = 0; rank < visited.size(); ++rank) {
            ASSERT_NE(keysAt[rank], nullptr);
            if (rank > 0) {
                EXPECT_LT(keysAt[rank - 1], keysAt[rank]) << rank;
            }
            ASSERT_LT(memoryOrder[rank], sets.size());
            EXPECT_EQ(PropertySet::FromHandle(sets[memoryOrder[rank]]), visited[rank]) << rank;
        }
    }

    // Saved again as they are, then with as many sets as before but two of them others whose
    // names sort elsewhere (the name order of the save before no longer holds), then again.
    for (const char* step : {"first", "same sets", "two sets replaced", "same sets after the replacement"}) {
        if (std::string(step) == "two sets replaced") {
            for (const char* name : {"many_1.prop", "many_sets_alike_in_more_than_16_bytes_2.prop"}) {
                Handle<PropertySet> handle{String(name)};
                FlushRuntimePropertySet(handle);
            }
            Runtime("many_0_replacement.prop")->SetKeyValue<int>("Count", 1);
            Runtime("many_zz_replacement.prop")->SetKeyValue<int>("Count", 2);
        }
        ASSERT_TRUE(SaveGame::Save("many", false)) << step;
        const std::vector<uint8_t> saved = ReadUserFile("many.save");
        SaveFileContents stored;
        ASSERT_TRUE(ReadSave("many.save", stored)) << step;
        ASSERT_GE(stored.mRecord.mRuntimePropNames.size(), (size_t)kSets) << step;
        std::vector<uint8_t> expected;
        ASSERT_TRUE(WriteSetsOneAfterTheOther(stored, expected)) << step;
        EXPECT_TRUE(saved == expected) << step << ": saved " << saved.size() << " bytes, expected " << expected.size();
    }
}

// A set the load flushes is made again from its stored form alone: the parents and the flags the
// file gives it do not come along (only the save flag does), and its keys belong to it.
TEST_F(SaveGameRoundTrip, ASetMadeAgainByTheLoadKeepsOnlyWhatARestoreGives)
{
    PropertySet* base = Plain("door_base.prop");
    base->SetKeyValue<int>("Inherited", 3);
    PropertySet::FromHandle(GetOrCreateRuntimePropertySet("door_state.prop"))->SetKeyValue<int>("Old", 1);

    PropertySet stored;
    stored.AddParent(Handle<PropertySet>(String("door_base.prop")), false);
    stored.SetKeyValue<int>("Door", 4);
    stored.mPropertyFlags.Set(PropertySet::eSaveInSaveGames);
    stored.mPropertyFlags.Set(PropertySet::eDontSaveInSaveGames);
    SaveGame record;
    record.mRuntimePropNames.insert(String("door_state.prop"));
    WriteSaveFile("crafted.save", record, {&stored});
    ASSERT_TRUE(Load("crafted"));

    PropertySet* set = PropertySet::FromHandle(GetOrCreateRuntimePropertySet("door_state.prop"));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(IntKey(set, "Door"), 4);
    EXPECT_EQ(IntKey(set, "Old"), -1);
    EXPECT_EQ(IntKey(set, "Inherited"), -1);
    EXPECT_TRUE(set->mParentList.empty());
    EXPECT_EQ(std::count(base->mChildren.begin(), base->mChildren.end(), set), 0);
    EXPECT_TRUE(set->mPropertyFlags.IsSet(PropertySet::eRuntimeProperties));
    EXPECT_TRUE(set->mPropertyFlags.IsSet(PropertySet::eSaveInSaveGames));
    EXPECT_FALSE(set->mPropertyFlags.IsSet(PropertySet::eDontSaveInSaveGames));
    PropertySet::KeyInfo* door = set->GetKeyInfo(Symbol("Door"), false, false);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->mpOwner, set);
    EXPECT_EQ(door->mFlags, 0u);
    EXPECT_EQ(door->GetKeyType(), GetMetaClassDescription<int>());
    EXPECT_TRUE(Logged("Restored from save game:  door_state.prop"));
}

// A read keeps its stored sets for the next one when it ends. Whatever the first read's sets
// became (parents, more keys, flags, a version, key callbacks), a later read's sets hold exactly
// what sets made for it hold, and a load through kept sets restores the saved values, also into a
// set that the load makes again from a kept one.
TEST_F(SaveGameRoundTrip, SetsKeptFromAnEarlierReadReadLikeNewOnes)
{
    static int heard = 0;
    Plain("kept_base.prop")->SetKeyValue<int>("Inherited", 1);
    std::vector<PropertySet*> held;
    for (int i = 0; i < 40; ++i) {
        held.push_back(Runtime(("kept_" + std::to_string(i) + ".prop").c_str()));
        held.back()->SetKeyValue<int>("Gold", i);
        held.back()->SetKeyValue<String>("Name", String("a text longer than a short string holds"));
        if (i % 3 == 0)
            held.back()->mPropertyFlags.Set(PropertySet::eSaveInSaveGames);
    }
    PropertySet::FromHandle(GetOrCreateRuntimePropertySet("kept_loose.prop"))->SetKeyValue<int>("Door", 2);
    ASSERT_TRUE(SaveGame::Save("first", false));
    size_t listed = 0;
    {
        SaveFileContents first;
        ASSERT_TRUE(ReadSave("first.save", first));
        listed = first.mRuntimeSets.size();
        ASSERT_GE(listed, 41u);
        for (std::unique_ptr<PropertySet>& set : first.mRuntimeSets) {
            set->AddParent(Handle<PropertySet>(String("kept_base.prop")), false);
            set->SetKeyValue<int>("Extra", 7);
            set->mPropertyFlags.Set(PropertySet::eSaveInSaveGames);
            set->mPropVersion = 77;
            set->AddKeyCallback(Symbol("Gold"), new CountingCallback(heard));
        }
    }

    for (size_t i = 0; i < held.size(); ++i)
        held[i]->SetKeyValue<int>("Gold", (int)(100 + i));
    ASSERT_TRUE(SaveGame::Save("second", false));
    SaveFileContents kept;
    SaveFileContents made;
    ASSERT_TRUE(ReadSave("second.save", kept));
    ASSERT_TRUE(ReadSave("second.save", made));
    ASSERT_EQ(kept.mRuntimeSets.size(), listed);
    ASSERT_EQ(made.mRuntimeSets.size(), listed);
    auto bytesOf = [](PropertySet& set) {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(MetaStreamMemory::Write(
            [&](MetaStream& s) {
                return Meta::PerformOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize,
                                              &s) == eMetaOp_Succeed;
            },
            bytes));
        return bytes;
    };
    for (size_t i = 0; i < listed; ++i) {
        PropertySet& a = *kept.mRuntimeSets[i];
        PropertySet& b = *made.mRuntimeSets[i];
        EXPECT_EQ(bytesOf(a), bytesOf(b)) << i;
        EXPECT_EQ(a.mPropertyFlags.mFlags, b.mPropertyFlags.mFlags) << i;
        EXPECT_EQ(a.mPropVersion, b.mPropVersion) << i;
        EXPECT_TRUE(a.mParentList.empty()) << i;
        EXPECT_EQ(a.mKeyMap.size(), b.mKeyMap.size()) << i;
        EXPECT_EQ(a.GetKeyInfo(Symbol("Extra"), false, false), nullptr) << i;
        for (const auto& item : a.mKeyMap)
            EXPECT_EQ(item.second->mpOwner, &a) << i;
    }
    EXPECT_TRUE(PropertySet::FromHandle(Handle<PropertySet>(String("kept_base.prop")))->mChildren.empty());

    ASSERT_TRUE(Load("second"));
    PropertySet::ProcessPendingChanges();
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(IntKey(held[i], "Gold"), (int)(100 + i));
    PropertySet* loose = PropertySet::FromHandle(GetOrCreateRuntimePropertySet("kept_loose.prop"));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(IntKey(loose, "Door"), 2);
    EXPECT_TRUE(loose->mParentList.empty());
    EXPECT_EQ(loose->GetKeyInfo(Symbol("Door"), false, false)->mpOwner, loose);
    EXPECT_EQ(heard, 0);
}

// The keys a load reads belong, once restored, to the set that holds them: a set the test holds
// (kept by the reset, its listener told of the restored keys), and a set that only the running
// script held (let go by the reset and made again).
TEST_F(SaveGameRoundTrip, RestoredKeysBelongToTheSetsThatHoldThem)
{
    PropertySet* held = Runtime("held_state.prop");
    held->SetKeyValue<int>("Gold", 5);
    WriteScript("walk.lua", "walker = SaveLoadGetRuntimeProperties('walker.prop')\n");
    ScriptManager::Initialize();
    ASSERT_TRUE(ScriptManager::DoLoad("walk.lua"));
    const String walkerName("walker.prop");
    PropertySet* walker = PropertySet::FromHandle(GetOrCreateRuntimePropertySet(walkerName));
    ASSERT_NE(walker, nullptr);
    walker->SetKeyValue<int>("Steps", 3);
    ASSERT_TRUE(SaveGame::Save("owners", false));

    walker->SetKeyValue<int>("Steps", 8);
    held->SetKeyValue<int>("Gold", 9);
    PropertySet::ProcessPendingChanges();
    int heard = 0;
    held->GetChangeCallbacks().AddCallback(new CountingCallback(heard));
    ASSERT_TRUE(Load("owners"));
    PropertySet::ProcessPendingChanges();
    EXPECT_GE(heard, 1);

    PropertySet* walkerAfter = PropertySet::FromHandle(GetOrCreateRuntimePropertySet(walkerName));
    ASSERT_NE(walkerAfter, nullptr);
    EXPECT_EQ(IntKey(walkerAfter, "Steps"), 3);
    EXPECT_EQ(IntKey(held, "Gold"), 5);
    for (PropertySet* set : {held, walkerAfter}) {
        for (const auto& item : set->mKeyMap) {
            EXPECT_EQ(item.second->mpOwner, set);
            EXPECT_EQ(item.second->mFlags, 0u);
        }
    }
    EXPECT_NE(walkerAfter, walker);
}

TEST_F(SaveGameRoundTrip, ASaveWithoutAgentsOrSetsStillRestoresItsScript)
{
    WriteScript("empty.lua", "");
    ScriptManager::Initialize();
    ASSERT_TRUE(ScriptManager::DoLoad("empty.lua"));
    SaveGame::ClearRuntimeProperties(false);
    ASSERT_TRUE(SaveGame::Save("bare", true));
    SaveFileContents stored;
    ASSERT_TRUE(ReadSave("bare.save", stored));
    EXPECT_EQ(stored.mRecord.mAgentInfo.GetSize(), 0);
    ASSERT_TRUE(Load("bare.save"));
    EXPECT_EQ(ScriptManager::GetPendingScriptName(), "empty.lua");
}

// ---- Which runtime sets a save captures ----

struct CaptureCase {
    const char* what;
    bool runtime;
    bool dontSave;
    std::vector<std::pair<const char*, int>> parentInts;
    std::vector<std::pair<const char*, bool>> parentBools;
    std::vector<std::pair<const char*, int>> ownInts;
    std::vector<std::pair<const char*, bool>> ownBools;
    bool saved;
};

TEST_F(SaveGameRoundTrip, CaptureTable)
{
    const std::vector<CaptureCase> cases = {
        {"no key of its own", true, false, {}, {}, {}, {}, false},
        {"its only key equals the inherited one", true, false, {{"Level", 1}}, {}, {{"Level", 1}}, {}, false},
        {"its only key differs from the inherited one", true, false, {{"Level", 1}}, {}, {{"Level", 2}}, {}, true},
        {"only visibility, as the scene starts it", true, false, {}, {{"Scene: Start Visibility", true}}, {},
         {{"Runtime: Visible", true}}, false},
        {"only visibility, changed", true, false, {}, {{"Scene: Start Visibility", true}}, {},
         {{"Runtime: Visible", false}}, true},
        {"visibility and another key", true, false, {}, {{"Scene: Start Visibility", true}}, {{"Count", 3}},
         {{"Runtime: Visible", true}}, true},
        {"one other key while the inherited visibility keys agree", true, false, {},
         {{"Scene: Start Visibility", true}, {"Runtime: Visible", true}}, {{"Count", 3}}, {}, true},
        {"marked not to be saved", true, true, {}, {}, {{"Count", 3}}, {}, false},
        {"not a runtime set", false, false, {}, {}, {{"Count", 3}}, {}, false},
    };
    int index = 0;
    for (const CaptureCase& c : cases) {
        const std::string name = "capture" + std::to_string(index++) + ".prop";
        const std::string parentName = "parent_" + name;
        PropertySet* parent = Plain(parentName.c_str());
        for (const auto& [key, value] : c.parentInts)
            parent->SetKeyValue<int>(key, value);
        for (const auto& [key, value] : c.parentBools)
            parent->SetKeyValue<bool>(key, value);
        PropertySet* set = c.runtime ? Runtime(name.c_str()) : Plain(name.c_str());
        set->AddParent(Handle<PropertySet>(String(parentName.c_str())), false);
        if (c.dontSave)
            set->mPropertyFlags.Set(PropertySet::eDontSaveInSaveGames);
        for (const auto& [key, value] : c.ownInts)
            set->SetKeyValue<int>(key, value);
        for (const auto& [key, value] : c.ownBools)
            set->SetKeyValue<bool>(key, value);

        Set<String> names;
        CaptureRuntimePropertyNames(names);
        EXPECT_EQ(names.count(String(name.c_str())), c.saved ? 1u : 0u) << c.what;
    }
}

// ---- Agents ----

class SaveGameAgents : public test::SaveGameTest {};

TEST_F(SaveGameAgents, RecordsOfAttachedAndTransientAgents)
{
    test::ScopedAgent alpha("Alpha");
    alpha->GetNode()->SetLocalPosition(Vector3(1, 2, 3));
    alpha->GetNode()->SetLocalQuaternion(Quaternion(0, 0.6f, 0, 0.8f));
    Ptr<Node> hand = test::MakeNode(Symbol("hand"), alpha);
    hand->AttachTo(alpha->GetNode(), false);
    test::ScopedAgent beta("Beta");
    beta->GetNode()->AttachTo(alpha->GetNode(), false);
    test::ScopedAgent gamma("Gamma");
    gamma->GetNode()->AttachTo(hand, false);

    Scene transientScene;
    transientScene.mFlags = Scene::kExcludeFromSaveGames;
    test::AddAgentInfo(transientScene, "Delta");
    test::ScopedAgent delta("Delta", &transientScene);
    Scene scene;
    test::AddAgentInfo(scene, "Echo");
    test::AddAgentInfo(scene, "Fox");
    test::ScopedAgent echo("Echo", &scene);
    echo->mhProps = GetOrCreateRuntimePropertySet("echo.prop");
    PropertySet::FromHandle(echo->mhProps)->SetKeyValue<bool>("Scene: Transient", true);
    test::ScopedAgent fox("Fox", &scene);
    test::ScopedAgent golf("Golf", &scene);  // not in its scene's table

    DCArray<SaveGame::AgentInfo> records;
    RecordSavedAgents(records);
    ASSERT_EQ(records.GetSize(), 4);
    EXPECT_EQ(records[0].mAgentName, "Alpha");
    EXPECT_EQ(records[0].mPosition, Vector3(1, 2, 3));
    EXPECT_EQ(records[0].mQuaternion, Quaternion(0, 0.6f, 0, 0.8f));
    EXPECT_FALSE(records[0].mbAttached);
    // Attached to the agent's own node: the node's name is not stored.
    EXPECT_EQ(records[1].mAgentName, "Beta");
    EXPECT_TRUE(records[1].mbAttached);
    EXPECT_EQ(records[1].mAttachedToAgent, "Alpha");
    EXPECT_TRUE(records[1].mAttachedToNode.IsEmpty());
    // Attached to a node below another agent's: that node's name is.
    EXPECT_EQ(records[2].mAgentName, "Gamma");
    EXPECT_EQ(records[2].mAttachedToAgent, "Alpha");
    EXPECT_EQ(records[2].mAttachedToNode, Symbol("hand"));
    EXPECT_EQ(records[3].mAgentName, "Fox");
}

TEST_F(SaveGameAgents, SavedAgentsAreRestoredAsTheyAreSetUp)
{
    {
        test::ScopedAgent alpha("Alpha");
        alpha->GetNode()->SetLocalPosition(Vector3(4, 5, 6));
        Ptr<Node> hand = test::MakeNode(Symbol("hand"), alpha);
        hand->AttachTo(alpha->GetNode(), false);
        test::ScopedAgent beta("Beta");
        beta->GetNode()->AttachTo(hand, false);
        beta->GetNode()->SetLocalPosition(Vector3(0, 1, 0));
        Agent::SetupPendingAgents();
        ASSERT_TRUE(SaveGame::Save("agents", false));
    }
    ASSERT_TRUE(Load("agents"));
    ASSERT_EQ(SaveGame::GetLoadedSave().mAgentInfo.GetSize(), 2);

    // Alpha comes back first; Beta's entry waits until Beta exists.
    test::ScopedAgent alpha("Alpha");
    Ptr<Node> hand = test::MakeNode(Symbol("hand"), alpha);
    hand->AttachTo(alpha->GetNode(), false);
    Agent::SetupPendingAgents();
    EXPECT_EQ(alpha->GetNode()->GetLocalPosition(), Vector3(4, 5, 6));
    EXPECT_FALSE(SaveGame::GetLoadedSave().mAgentInfo[1].mbApplied);

    test::ScopedAgent beta("Beta");
    Agent::SetupPendingAgents();
    EXPECT_EQ(beta->GetNode()->GetParent(), hand.Get());
    EXPECT_EQ(beta->GetNode()->GetWorldPosition(), Vector3(4, 6, 6));
    // Applied entries stay applied: moving the agent and setting up others keeps it where it is.
    beta->GetNode()->SetLocalPosition(Vector3(9, 9, 9));
    test::ScopedAgent late("Late");
    Agent::SetupPendingAgents();
    EXPECT_EQ(beta->GetNode()->GetLocalPosition(), Vector3(9, 9, 9));
}

TEST_F(SaveGameAgents, AttachmentsThatCannotBeMadeLeaveTheAgentWhereItIs)
{
    SaveGame& loaded = SaveGame::GetLoadedSave();
    auto entry = [](const char* agent, const char* to, const char* node) {
        SaveGame::AgentInfo info;
        info.mAgentName = agent;
        info.mbAttached = true;
        info.mAttachedToAgent = to;
        if (node)
            info.mAttachedToNode = Symbol(node);
        return info;
    };
    loaded.mAgentInfo.Add(entry("Orphan", "Nobody", nullptr));
    loaded.mAgentInfo.Add(entry("Lost", "Holder", "no such node"));
    // A hostile pair that would hang each agent below the other.
    loaded.mAgentInfo.Add(entry("Left", "Right", nullptr));
    loaded.mAgentInfo.Add(entry("Right", "Left", nullptr));
    loaded.mAgentInfo.Add(entry("Self", "Self", nullptr));

    test::ScopedAgent orphan("Orphan"), holder("Holder"), lost("Lost"), left("Left"), right("Right"), self("Self");
    Agent::SetupPendingAgents();
    EXPECT_EQ(orphan->GetNode()->GetParent(), nullptr);
    EXPECT_EQ(lost->GetNode()->GetParent(), nullptr);
    EXPECT_EQ(left->GetNode()->GetParent(), right->GetNode());
    EXPECT_EQ(right->GetNode()->GetParent(), nullptr);
    EXPECT_EQ(self->GetNode()->GetParent(), nullptr);
    for (const SaveGame::AgentInfo& info : loaded.mAgentInfo)
        EXPECT_TRUE(info.mbApplied) << info.mAgentName.c_str();
    EXPECT_EQ(right->GetNode()->GetWorldPosition(), Vector3(0, 0, 0));
}

// ---- The save image ----

class SaveGameImage : public test::SaveGameTest {
protected:
    void SetUp() override
    {
        // Smooth colours, so that the compressed picture stays close to what was shown.
        std::vector<uint8_t> screen(640 * 480 * 4);
        for (size_t i = 0; i < screen.size() / 4; ++i) {
            const size_t x = i % 640, y = i / 640;
            screen[i * 4 + 0] = (uint8_t)(x * 255 / 639);
            screen[i * 4 + 1] = (uint8_t)(y * 255 / 479);
            screen[i * 4 + 2] = (uint8_t)((x + y) * 255 / 1118);
            screen[i * 4 + 3] = 0xFF;
        }
        test::ShowOnScreen(640, 480, screen);
    }
};

K5Texture* CachedTexture(const char* name)
{
    HandleObjectInfo* entry = ObjCacheMgr::Get()->FindCachedObject(String(name)).Get();
    return entry && entry->mpObject ? static_cast<K5Texture*>(entry->mpObject) : nullptr;
}

// Level 0 of a texture as 8-bit B, G, R, A texels.
std::vector<uint8_t> DecodedTexels(const K5Texture& texture)
{
    K5Texture copy;
    if (!copy.CopyFrom(texture, os::d3d::D3DFMT_A8R8G8B8))
        return {};
    int32_t pitch = 0;
    const auto* bits = static_cast<const uint8_t*>(copy.LockRect(&pitch, 0));
    std::vector<uint8_t> texels;
    for (uint32_t y = 0; bits && y < copy.mHeight; ++y)
        texels.insert(texels.end(), bits + (size_t)y * pitch, bits + (size_t)y * pitch + copy.mWidth * 4);
    copy.UnlockRect(0);
    return texels;
}

TEST_F(SaveGameImage, TrailerMarkerAndTheImageReadBack)
{
    // No image caught yet: a save asked with an image has none.
    ASSERT_TRUE(SaveGame::Save("before", true));
    EXPECT_TRUE(SaveGame::LoadSaveImage("before").IsEmpty());

    SaveGame::CacheSaveImage();
    K5Texture* cached = CachedTexture(SaveGame::kSaveImageName);
    ASSERT_NE(cached, nullptr);
    ASSERT_TRUE(cached->HasD3DTexture());
    EXPECT_EQ(cached->mWidth, 256u);
    EXPECT_EQ(cached->mD3DFormat, (int32_t)os::d3d::D3DFMT_DXT1);

    ASSERT_TRUE(SaveGame::Save("plain", false));
    ASSERT_TRUE(SaveGame::Save("shot", true));
    const std::vector<uint8_t> plain = ReadUserFile("plain.save");
    const std::vector<uint8_t> shot = ReadUserFile("shot.save");
    ASSERT_GT(shot.size(), plain.size() + 8);
    EXPECT_EQ(std::vector<uint8_t>(shot.end() - 4, shot.end()), (std::vector<uint8_t>{0x45, 0x56, 0x41, 0x53}));
    // L, the length of part A, is the size of the same save without image.
    const size_t at = shot.size() - 8;
    const uint32_t partA = shot[at] | (shot[at + 1] << 8) | (shot[at + 2] << 16) | ((uint32_t)shot[at + 3] << 24);
    EXPECT_EQ(partA, plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), shot.begin()));
    for (const std::string& file : UserFiles())
        EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;

    EXPECT_TRUE(SaveGame::LoadSaveImage("plain").IsEmpty());
    Handle<K5Texture> image = SaveGame::LoadSaveImage("shot");
    ASSERT_FALSE(image.IsEmpty());
    K5Texture* read = CachedTexture("shot.d3dtx");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->mWidth, 256u);
    EXPECT_EQ(read->mD3DFormat, (int32_t)os::d3d::D3DFMT_DXT1);
    // The stored picture is compressed again on reading: a DXT1 block of a smooth image keeps
    // every channel within 8 of the picture taken.
    const std::vector<uint8_t> taken = DecodedTexels(*cached);
    const std::vector<uint8_t> back = DecodedTexels(*read);
    ASSERT_EQ(taken.size(), (size_t)256 * 256 * 4);
    ASSERT_EQ(back.size(), taken.size());
    int worst = 0;
    for (size_t i = 0; i < taken.size(); ++i)
        worst = std::max(worst, std::abs((int)taken[i] - (int)back[i]));
    EXPECT_LE(worst, 8);
    EXPECT_TRUE(ObjCacheMgr::Get()->FindCachedObject(String("shot.d3dtx"))->mFlags & HandleObjectInfo::eNonPurgeable);
}

// A picture appended in the earlier layout (name, width, height, byte count, raw texels) does
// not read as a texture of today: the save answers no picture and still loads.
TEST_F(SaveGameImage, EarlierPictureLayoutAnswersNoImage)
{
    ASSERT_TRUE(SaveGame::Save("old", false));
    std::vector<uint8_t> bytes = ReadUserFile("old.save");
    const uint32_t offset = (uint32_t)bytes.size();
    const std::vector<uint8_t> picture = test::WriteStream([](MetaStream& s) {
        test::PutText(s, "SaveLoadImage.d3dtx");
        test::PutWord(s, 16);
        test::PutWord(s, 16);
        test::PutWord(s, 16 * 16 * 4);
        const std::vector<uint8_t> texels(16 * 16 * 4, 0x80);
        s.WriteData(texels.data(), (uint32_t)texels.size());
    });
    bytes.insert(bytes.end(), picture.begin(), picture.end());
    for (uint32_t word : {offset, SaveGame::kImageMarker})
        for (int i = 0; i < 4; ++i)
            bytes.push_back((uint8_t)(word >> (8 * i)));
    WriteUserFile("old.save", bytes);
    EXPECT_TRUE(SaveGame::LoadSaveImage("old").IsEmpty());
    SaveGame::RequestLoad("old");
    EXPECT_TRUE(SaveGame::ProcessPendingLoad());
}

TEST_F(SaveGameImage, BadTrailersYieldNoImage)
{
    SaveGame::CacheSaveImage();
    ASSERT_TRUE(SaveGame::Save("good", true));
    const std::vector<uint8_t> good = ReadUserFile("good.save");
    auto withTail = [&](uint32_t offset, uint32_t marker) {
        std::vector<uint8_t> bytes(good.begin(), good.end() - 8);
        for (uint32_t word : {offset, marker})
            for (int i = 0; i < 4; ++i)
                bytes.push_back((uint8_t)(word >> (8 * i)));
        return bytes;
    };
    const size_t imageAt = good.size() - 8;  // only the trailer's own offset is wrong below
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty file", {}},
        {"shorter than a trailer", {0x45, 0x56, 0x41}},
        {"wrong marker", withTail(1000, 0x53415646)},
        {"offset 0", withTail(0, SaveGame::kImageMarker)},
        {"offset at the trailer", withTail((uint32_t)imageAt, SaveGame::kImageMarker)},
        {"offset beyond the file", withTail(0xFFFFFFF0u, SaveGame::kImageMarker)},
        {"offset into part A", withTail(20, SaveGame::kImageMarker)},
    };
    for (const auto& c : cases) {
        WriteUserFile("bad.save", c.bytes);
        EXPECT_TRUE(SaveGame::LoadSaveImage("bad").IsEmpty()) << c.what;
    }
}

// ---- New games from scripts ----

TEST_F(SaveGameRoundTrip, AScriptNameResetsTheGameAndRunsIt)
{
    Scene scene;
    Scene::RequestOpen(&scene);
    Scene::ProcessPendingScenes();
    PropertySet* held = Runtime("kept.prop");
    held->SetKeyValue<int>("Count", 3);
    SaveGame::AgentInfo info;
    info.mAgentName = "Waiting";
    SaveGame::GetLoadedSave().mAgentInfo.Add(info);
    WriteScript("start.lua", "newGameStarted = true\n");

    SaveGame::RequestLoad("start.lua");
    ASSERT_TRUE(SaveGame::ProcessPendingLoad());
    EXPECT_EQ(Scene::GetSceneList().GetCount(), 0);
    EXPECT_EQ(ScriptManager::GetPendingScriptName(), "start.lua");
    EXPECT_FALSE(HasLocalKey(held, "Count"));
    EXPECT_EQ(SaveGame::GetLoadedSave().mAgentInfo.GetSize(), 1);

    ScriptManager::Update();
    ASSERT_NE(ScriptManager::GetState(), nullptr);
    const DCArray<String> answer = ScriptManager::ExecuteCommand("newGameStarted");
    ASSERT_EQ(answer.GetSize(), 1);
    EXPECT_EQ(answer[0], "true");
}

} // namespace
