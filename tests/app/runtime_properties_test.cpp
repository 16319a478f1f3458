// Runtime property sets: one set per name, never a set of another type, and the clearing that
// drops the sets nobody holds and empties the others.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "propset/RuntimeProperties.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Scene.h"
#include "support/SaveGameFixture.h"

namespace {

using test::HasLocalKey;

class RuntimeProperties : public test::SaveGameTest {};

HandleObjectInfo* Entry(const char* name)
{
    HandleObjectInfo* entry = ObjCacheMgr::Get()->FindCachedObject(String(name)).Get();
    return entry == HandleObjectInfo::GetEmptyNameEntry() ? nullptr : entry;
}

TEST_F(RuntimeProperties, OneSetPerNameAndNeverAnotherType)
{
    const int before = ObjCacheMgr::Get()->GetCachedCount();
    Handle<PropertySet> first = GetOrCreateRuntimePropertySet("door.prop");
    Handle<PropertySet> second = GetOrCreateRuntimePropertySet("DOOR.prop");
    EXPECT_EQ(first.GetHandleObjectInfo(), second.GetHandleObjectInfo());
    EXPECT_EQ(ObjCacheMgr::Get()->GetCachedCount(), before + 1);
    PropertySet* set = PropertySet::FromHandle(first);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->mPropertyFlags.IsSet(PropertySet::eRuntimeProperties));
    HandleObjectInfo* entry = first.GetHandleObjectInfo();
    EXPECT_TRUE(entry->mFlags & HandleObjectInfo::eNonPurgeable);
    EXPECT_TRUE(entry->mFlags & HandleObjectInfo::eLoaded);

    // A set made elsewhere under a name is kept, without the runtime mark.
    PropertySet* plain = Plain("plain.prop");
    EXPECT_EQ(PropertySet::FromHandle(GetOrCreateRuntimePropertySet("plain.prop")), plain);
    EXPECT_FALSE(plain->mPropertyFlags.IsSet(PropertySet::eRuntimeProperties));

    // An entry of another type neither answers for a set nor takes one.
    Handle<Scene> scene(String("hall.scene"));
    EXPECT_TRUE(GetOrCreateRuntimePropertySet("hall.scene").IsEmpty());
    EXPECT_EQ(scene.GetHandleObjectInfo()->mpObject, nullptr);
    EXPECT_TRUE(Logged("\"hall.scene\" is not a property set"));

    EXPECT_EQ(PropertySet::FromHandle(GetDlgStateProps()),
              PropertySet::FromHandle(GetOrCreateRuntimePropertySet("all_dlg_state.prop")));
}

TEST_F(RuntimeProperties, ClearingDropsWhatNobodyHoldsAndEmptiesTheRest)
{
    PropertySet* parent = Plain("parent.prop");
    PropertySet* held = Runtime("held.prop");
    held->AddParent(Handle<PropertySet>(String("parent.prop")), false);
    held->SetKeyValue<int>("Count", 1);
    PropertySet::FromHandle(GetOrCreateRuntimePropertySet("loose.prop"))->SetKeyValue<int>("Count", 1);
    parent->SetKeyValue<int>("Count", 7);

    SaveGame::ClearRuntimeProperties(false);
    EXPECT_EQ(Entry("loose.prop"), nullptr);
    ASSERT_NE(Entry("held.prop"), nullptr);
    EXPECT_FALSE(HasLocalKey(held, "Count"));
    EXPECT_TRUE(held->IsMyParent(Handle<PropertySet>(String("parent.prop")), false));
    EXPECT_TRUE(Entry("held.prop")->mFlags & HandleObjectInfo::eNonPurgeable);
    // Sets read from files are not runtime sets and keep their keys.
    EXPECT_TRUE(HasLocalKey(parent, "Count"));

    SaveGame::ClearRuntimeProperties(true);
    EXPECT_FALSE(Entry("held.prop")->mFlags & HandleObjectInfo::eNonPurgeable);

    Handle<PropertySet> released = GetOrCreateRuntimePropertySet("released.prop");
    ReleaseRuntimePropertySet(released);
    EXPECT_FALSE(released.GetHandleObjectInfo()->mFlags & HandleObjectInfo::eNonPurgeable);
    EXPECT_EQ(released.GetHandleObjectInfo()->mLastUsedFrame, 0);
    FlushRuntimePropertySet(released);
    EXPECT_TRUE(released.IsEmpty());
    EXPECT_EQ(Entry("released.prop"), nullptr);
}

// Many sets with many keys, cleared while their holders keep them: every holder's count is what
// it was, and keys made again afterwards (in the memory the old ones left) hold their own values.
TEST_F(RuntimeProperties, ClearingManyHeldSetsKeepsTheirCountsAndLetsKeysBeMadeAgain)
{
    constexpr int kSets = 300;
    constexpr int kKeys = 40;
    std::vector<Handle<PropertySet>> sets;
    std::vector<int32_t> counts;
    for (int i = 0; i < kSets; ++i) {
        sets.push_back(GetOrCreateRuntimePropertySet(String(("many_" + std::to_string(i) + ".prop").c_str())));
        PropertySet* set = PropertySet::FromHandle(sets.back());
        ASSERT_NE(set, nullptr);
        for (int k = 0; k < kKeys; ++k)
            set->SetKeyValue<int>(Symbol(("Key " + std::to_string(k)).c_str()), i * kKeys + k);
        counts.push_back(sets.back().GetHandleObjectInfo()->mHandleCount);
    }
    for (int pass = 0; pass < 2; ++pass) {
        SaveGame::ClearRuntimeProperties(false);
        for (int i = 0; i < kSets; ++i) {
            EXPECT_EQ(sets[i].GetHandleObjectInfo()->mHandleCount, counts[i]) << i;
            EXPECT_TRUE(PropertySet::FromHandle(sets[i])->mKeyMap.empty()) << i;
        }
        for (int i = 0; i < kSets; ++i)
            for (int k = 0; k < kKeys; ++k)
                PropertySet::FromHandle(sets[i])->SetKeyValue<int>(Symbol(("Key " + std::to_string(k)).c_str()),
                                                                   -(i * kKeys + k) - pass);
    }
    for (int i = 0; i < kSets; ++i) {
        PropertySet* set = PropertySet::FromHandle(sets[i]);
        ASSERT_EQ(set->mKeyMap.size(), (size_t)kKeys);
        for (int k = 0; k < kKeys; ++k) {
            int value = 0;
            ASSERT_TRUE(set->GetKeyValue<int>(Symbol(("Key " + std::to_string(k)).c_str()), value, false));
            EXPECT_EQ(value, -(i * kKeys + k) - 1);
        }
    }
}

} // namespace
