// The stored form of rules: round trips in memory and through the file system and the object
// cache, the layout of a rules file, runtime sets and their names, repair of malformed groups on
// read, and damaged or hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/GameLogic.h"
#include "propset/RuntimeProperties.h"
#include "meta/MetaIntrinsics.h"
#include "rules/Rules.h"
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

// Symbols are built once and shared by the tests below. kInactive is the key under which a rule's
// runtime set stores its switched-off state: true there makes Rule::IsActive answer false.
const Symbol kDoor("Door Open"), kCount("Count"), kName("Name"), kSpeed("Speed"), kInactive("Inactive");

MetaClassDescription* RulesType() { return GetMetaClassDescription<Rules>(); }


// A logic group's stored form written by hand: operator, item map, sub-groups, group operator,
// type and name; each sub-group holds the next level.
void PutGroup(MetaStream& s, int depth)
{
    // The calls follow the stored order exactly, since DeeplyNestedGroupsAreRefused compares this
    // output byte for byte with the real writer's.
    PutWord(s, 1);
    // An item map with a count of zero. The block is still needed around it, because the reader
    // expects one for each container.
    s.BeginBlock();
    PutWord(s, 0);
    s.EndBlock();
    s.BeginBlock();
    // A depth of 0 writes a count of zero and ends the recursion. PutGroup(s, 3) therefore writes
    // four groups: the outer one and three nested inside it, one per level.
    PutWord(s, depth > 0 ? 1 : 0);
    if (depth > 0)
        PutGroup(s, depth - 1);
    // The block is closed only after the nested group is written, so an outer block encloses all
    // the levels below it.
    s.EndBlock();
    PutWord(s, 1);
    PutWord(s, 1);
    s.BeginBlock();
    // The text has to be what a default-constructed group writes for its name, or the byte
    // comparison with the writer fails.
    PutText(s, "0");
    s.EndBlock();
}

// Gives each test its own object cache, game logic set and temporary file system, plus helpers
// that push a Rules object through the same eMetaOpSerialize operation in both directions. Fill
// and ExpectFilled are a pair: a value changed in one has to be changed in the other.
struct RulesFileTest : test::ConsoleTest {
    void SetUp() override
    {
        // The services object is shared by the whole process, so it is put back to its default
        // state before a new cache is made.
        GetCacheServices() = CacheServices();
        Meta::InstallIntrinsics();
        // The cache has to exist before the logic set is requested, because runtime sets are found
        // through it by name.
        mCache = new ObjCacheMgr;
        GetGameLogicProps() = GetOrCreateRuntimePropertySet("game_logic.prop");
        mLogic = GetGameLogicProps().GetPtr().Get();
    }
    void TearDown() override
    {
        // Order matters here: pending changes are processed while the sets still exist, then the
        // global handle lets go of the logic set, and only then is the cache deleted. A global
        // handle left filled would outlive the cache it refers to.
        PropertySet::ProcessPendingChanges();
        GetGameLogicProps().Clear();
        delete mCache;
    }

    // Takes a non-const reference because writing can change the rules: malformed groups are
    // repaired in the source too. Tests that look at raw bytes or cut them pass false for blocked.
    static std::vector<uint8_t> Write(Rules& rules, bool blocked = true)
    {
        return test::WriteStream(
            [&](MetaStream& s) { Meta::PerformOperation(&rules, RulesType(), nullptr, eMetaOpSerialize, &s); }, blocked);
    }
    // A stream that cannot even be opened counts as a failed read, so callers that feed in damaged
    // bytes have one result to check. The mode of the stream, not the operation, decides that this
    // call reads.
    static MetaOpResult Read(Rules& rules, const std::vector<uint8_t>& bytes)
    {
        MetaStream s;
        if (!test::OpenForRead(s, bytes))
            return eMetaOp_Fail;
        return Meta::PerformOperation(&rules, RulesType(), nullptr, eMetaOpSerialize, &s);
    }
    // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, and
    // the calling test goes on.
    void SaveFile(Rules& rules, const char* name)
    {
        MetaStream s;
        ASSERT_TRUE(s.Open(mFiles.EnginePath(name), eMetaStream_Write, 0));
        EXPECT_EQ(Meta::PerformOperation(&rules, RulesType(), nullptr, eMetaOpSerialize, &s), eMetaOp_Succeed);
        ASSERT_TRUE(s.Close());
    }
    // Compares whole console texts, so the expected string has to be complete.
    bool Logged(const std::string& text) const
    {
        auto texts = Texts();
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t == text; });
    }

    // Two rules: "door" with conditions on the game logic and an agent, actions and an else
    // group; "lamp" with actions only.
    static void Fill(Rules& rules)
    {
        Rule* door = rules.AddRule("door");
        door->mAgentCategory = "guards";
        // Adds 0x20 to the flags a new rule starts with, 0x3, which gives the 0x23 that
        // ExpectFilled looks for.
        door->mFlags.Set(Rule::eDeactivateAfterActions);
        // An empty target name stands for the game logic. The same item is found later under
        // GameLogicItemName.
        LogicGroup::LogicItem* logic = door->mConditions.GetItem("", true);
        logic->SetKeyValue(kDoor, true);
        logic->SetKeyValue(kName, String("hall"));
        // The negation turns the test round: this key holds when the logic set's Name is something
        // other than "hall".
        logic->mKeyNegateList[kName] = true;
        door->mConditions.GetItem("Guard", true)->SetKeyValue(kSpeed, 1.5f);
        // With operator 2 one true item is enough, so the rule can hold on the game-logic item
        // alone, whatever becomes of "Guard".
        door->mConditions.mOperator = 2;
        door->mActions.GetItem("", true)->SetKeyValue(kCount, 3);
        door->mElse.GetItem("", true)->SetKeyValue(kCount, 4);
        door->mElse.mName = "else";
        // Comes after the items are made, so that the game-logic item receives the logic set as
        // its parent.
        door->SetPropertySet(GetGameLogicProps());
        Rule* lamp = rules.AddRule("lamp");
        // The actions group itself has no items. Items and sub-groups side by side would be
        // malformed, and the writer would drop the sub-group.
        LogicGroup* sub = lamp->mActions.mLogicGroups.AddDefaultElement();
        sub->GetItem("", true)->SetKeyValue(kDoor, false);
        sub->mName = "sub";
        lamp->SetPropertySet(GetGameLogicProps());
    }

    // Checks what Fill built, whether in the source after writing or in a copy that was read.
    // ruleCount lets a caller add rules of its own beside "door" and "lamp".
    static void ExpectFilled(Rules& rules, const Handle<PropertySet>& logicProps, size_t ruleCount = 2)
    {
        ASSERT_EQ(rules.mRuleMap.size(), ruleCount);
        Rule* door = rules.GetRule("door");
        ASSERT_NE(door, nullptr);
        EXPECT_EQ(door->mName, "door");
        EXPECT_EQ(door->mAgentCategory, "guards");
        EXPECT_EQ(door->mFlags.mFlags, 0x23u);
        EXPECT_EQ(door->mConditions.mOperator, 2);
        EXPECT_EQ(door->mhLogicProps, logicProps);
        LogicGroup::LogicItem* logic = door->mConditions.FindItem(GameLogicItemName);
        ASSERT_NE(logic, nullptr);
        EXPECT_EQ(*logic->GetKeyValuePtr<bool>(kDoor, false), true);
        EXPECT_EQ(*logic->GetKeyValuePtr<String>(kName, false), "hall");
        EXPECT_TRUE(logic->IsNegated(kName));
        EXPECT_FALSE(logic->IsNegated(kDoor));
        // Exactly one parent: the logic set is attached again after reading, and it is not added
        // twice.
        ASSERT_EQ(logic->mParentList.size(), 1u);
        EXPECT_EQ(logic->mParentList.front(), logicProps);
        ASSERT_NE(door->mConditions.FindItem("Guard"), nullptr);
        EXPECT_EQ(*door->mConditions.FindItem("Guard")->GetKeyValuePtr<float>(kSpeed, false), 1.5f);
        EXPECT_EQ(*door->mActions.GetItem("", false)->GetKeyValuePtr<int>(kCount, false), 3);
        EXPECT_EQ(door->mActions.mType, LogicGroup::eTypeAction);
        EXPECT_EQ(door->mElse.mName, "else");
        EXPECT_EQ(*door->mElse.GetItem("", false)->GetKeyValuePtr<int>(kCount, false), 4);
        Rule* lamp = rules.GetRule("lamp");
        ASSERT_NE(lamp, nullptr);
        ASSERT_EQ(lamp->mActions.mLogicGroups.mSize, 1);
        LogicGroup& sub = lamp->mActions.mLogicGroups[0];
        EXPECT_EQ(sub.mName, "sub");
        ASSERT_NE(sub.GetItem("", false), nullptr);
        // The logic set has to reach items inside sub-groups as well as those at the top of a
        // group.
        EXPECT_EQ(sub.GetItem("", false)->mParentList.size(), 1u);
    }

    // Holds the files a test writes and supplies the engine paths for them.
    test::TempFileSystem mFiles;
    // Owned by the fixture: made in SetUp and deleted in TearDown.
    ObjCacheMgr* mCache = nullptr;
    // A borrowed pointer to the set behind the global game logic handle, used to set and inspect
    // values directly.
    PropertySet* mLogic = nullptr;
};

TEST_F(RulesFileTest, RoundTripInMemoryKeepsEveryStoredMember)
{
    Rules source;
    Fill(source);
    std::vector<uint8_t> bytes = Write(source, false);
    // The logic set is written once, as the collection's; never as an item's parent.
    std::string text(bytes.begin(), bytes.end());
    // A second occurrence would mean that an item had stored its parent, which reading would then
    // attach on top of the one given by the collection.
    size_t first = text.find("game_logic.prop");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("game_logic.prop", first + 1), std::string::npos);
    // Writing leaves the source as it was.
    ExpectFilled(source, GetGameLogicProps());

    Rules read;
    // Clears eNotActivated before the read. The source has that flag set, so finding it set
    // afterwards shows that the stored flags replaced the old ones.
    read.SetActive(true);
    EXPECT_EQ(Read(read, Write(source)), eMetaOp_Succeed);
    ExpectFilled(read, GetGameLogicProps());
    EXPECT_TRUE(read.mFlags.IsSet(Rules::eNotActivated));

    // Read rules act on the game logic.
    mLogic->SetKeyValue(kDoor, true);
    // "cellar" differs from "hall", so the negated Name key holds, and Door Open is true as the
    // condition asks.
    mLogic->SetKeyValue(kName, String("cellar"));
    mLogic->SetKeyValue(kCount, 0);
    EXPECT_TRUE(read.GetRule("door")->EvaluateConditions());
    // "door" has to run before "lamp": it stores 3 while Door Open is still true, and then "lamp"
    // sets Door Open to false. In the other order the game-logic item of "door" would fail.
    read.ExecuteAll();
    EXPECT_EQ(*mLogic->GetKeyValuePtr<int>(kCount, false), 3);
    EXPECT_EQ(*mLogic->GetKeyValuePtr<bool>(kDoor, false), false);
}

TEST_F(RulesFileTest, StoredLayoutOfARulesFile)
{
    Rules rules;
    // Added out of order on purpose, so that the stored order shows sorting by name and not
    // insertion.
    rules.AddRule("b");
    rules.AddRule("a");
    std::vector<uint8_t> bytes = Write(rules, false);
    MetaStream s;
    ASSERT_TRUE(test::OpenForRead(s, bytes));
    EXPECT_EQ(GetWord(s), 1u);  // mFlags: four bytes, no length word
    // A block length counts its own word: 4 bytes for it, 4 for the text length and 15 for the
    // characters make 23.
    EXPECT_EQ(GetWord(s), 4u + 4u + 15u);
    EXPECT_EQ(GetText(s), "game_logic.prop");
    // Taken before the length is read, because the length is measured from its own first byte.
    int32_t blockStart = s.GetLogicalPosition();
    uint32_t blockLength = GetWord(s);
    // Start plus length has to land on the end of the stream, so the rule map is the last thing
    // stored.
    EXPECT_EQ(blockStart + (int32_t)blockLength, (int32_t)s.GetLogicalPosition() + (int32_t)s.GetRemainingBytes());
    // The count and all the names come first, and the rules follow in the same order.
    EXPECT_EQ(GetWord(s), 2u);  // the names, in name order
    EXPECT_EQ(GetText(s), "a");
    EXPECT_EQ(GetText(s), "b");
    // Rule "a": mName in its block, then mFlags.
    EXPECT_EQ(GetWord(s), 4u + 4u + 1u);
    EXPECT_EQ(GetText(s), "a");
    // The flags of a rule fresh from AddRule.
    EXPECT_EQ(GetWord(s), 3u);
}

TEST_F(RulesFileTest, RuntimeSetsAreNamedByFileAndRuleAndKeepInactive)
{
    {
        // The inner scope destroys the source before the file is loaded, so nothing checked below
        // can come from it.
        Rules rules;
        Fill(rules);
        // A name with characters that the runtime set's name leaves out: "a.b/c" becomes "abc".
        rules.AddRule("a.b/c");
        SaveFile(rules, "game.rules");
    }
    // An earlier switch-off of "door" is kept; "lamp" is new.
    Handle<PropertySet> doorRuntime = GetOrCreateRuntimePropertySet("game:  door");
    // Set before the file is loaded: loading has to pick up this existing set and leave its value
    // alone.
    doorRuntime.GetPtr()->SetKeyValue(kInactive, true);

    Handle<Rules> handle("game.rules");
    // Asking the handle for its pointer is what loads the file through the cache.
    Rules* rules = handle.GetPtr().Get();
    ASSERT_NE(rules, nullptr);
    ExpectFilled(*rules, GetGameLogicProps(), 3);
    Rule* odd = rules->GetRule("a.b/c");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->mhRuntimeProps.GetObjectName(), "game:  abc");
    // The rule's handle and a lookup by name lead to the same cache entry, which is how a later
    // load finds the earlier state.
    EXPECT_EQ(mCache->FindCachedObject("game:  abc").Get(), odd->mhRuntimeProps.GetHandleObjectInfo());
    PropertySet* oddRuntime = odd->mhRuntimeProps.GetPtr().Get();
    ASSERT_NE(oddRuntime, nullptr);
    EXPECT_TRUE(oddRuntime->mPropertyFlags.IsSet(PropertySet::eRuntimeProperties));
    // A new runtime set holds the key itself with the value false, not merely a missing key.
    ASSERT_NE(oddRuntime->GetKeyValuePtr<bool>(kInactive, false), nullptr);
    EXPECT_FALSE(*oddRuntime->GetKeyValuePtr<bool>(kInactive, false));
    EXPECT_TRUE(odd->IsActive());
    EXPECT_FALSE(rules->GetRule("door")->IsActive());
    EXPECT_TRUE(rules->GetRule("lamp")->IsActive());

    // Switched off, unloaded, read again: still off.
    rules->GetRule("lamp")->SetInactive();
    // Drops the loaded Rules but not the runtime sets, where SetInactive stored the state.
    mCache->UnloadAll();
    EXPECT_EQ(handle.GetHandleObjectInfo()->mpObject, nullptr);
    // The earlier pointer is invalid after the unload, so it is fetched again, which reads the
    // file a second time.
    rules = handle.GetPtr().Get();
    ASSERT_NE(rules, nullptr);
    EXPECT_FALSE(rules->GetRule("lamp")->IsActive());
    EXPECT_FALSE(rules->GetRule("door")->IsActive());
    EXPECT_TRUE(rules->GetRule("a.b/c")->IsActive());
    // "lamp" has no conditions and would hold if it were active, so false here comes from the
    // inactive state alone.
    EXPECT_FALSE(rules->GetRule("lamp")->EvaluateConditions());
}

TEST_F(RulesFileTest, MalformedGroupsAreRepairedOnRead)
{
    Rules rules;
    Rule* bad = rules.AddRule("bad");
    bad->mConditions.GetItem("", true)->SetKeyValue(kDoor, true);
    // The conditions now have both an item and a sub-group. Repair keeps the items and drops the
    // sub-groups.
    bad->mConditions.mLogicGroups.AddDefaultElement()->GetItem("", true)->SetKeyValue(kCount, 1);
    // Deeper down, under a group without items.
    LogicGroup* sub = bad->mActions.mLogicGroups.AddDefaultElement();
    sub->GetItem("", true)->SetKeyValue(kCount, 2);
    // "sub" has an item and a sub-group, while the actions group above it has only "sub". Repair
    // must descend to find this.
    sub->mLogicGroups.AddDefaultElement();
    Rule* good = rules.AddRule("good");
    // Sub-groups without items beside them are well formed and have to survive.
    good->mConditions.mLogicGroups.AddDefaultElement()->GetItem("", true)->SetKeyValue(kCount, 1);

    // Build the stored form before the writer's own repair runs.
    std::vector<uint8_t> bytes = Write(rules);
    // Writing repairs the object in memory as well.
    EXPECT_TRUE(bad->mConditions.mLogicGroups.IsEmpty());

    Rules read;
    ASSERT_EQ(Read(read, bytes), eMetaOp_Succeed);
    EXPECT_TRUE(Logged("Fixing conditions for rule named bad"));
    EXPECT_TRUE(Logged("Fixing actions for rule named bad"));
    EXPECT_FALSE(Logged("Fixing conditions for rule named good"));
    Rule* readBad = read.GetRule("bad");
    ASSERT_NE(readBad, nullptr);
    EXPECT_TRUE(readBad->mConditions.mLogicGroups.IsEmpty());
    EXPECT_EQ(readBad->mConditions.mItems.size(), 1u);
    // The upper sub-group stays because its parent has no items. Only the one nested beside an
    // item goes.
    ASSERT_EQ(readBad->mActions.mLogicGroups.mSize, 1);
    EXPECT_TRUE(readBad->mActions.mLogicGroups[0].mLogicGroups.IsEmpty());
    EXPECT_EQ(read.GetRule("good")->mConditions.mLogicGroups.mSize, 1);
}

TEST_F(RulesFileTest, DamagedFilesFailWithoutCrashing)
{
    Rules source;
    Fill(source);
    // Unblocked, so that cuts and flips land directly on the stored members.
    std::vector<uint8_t> bytes = Write(source, false);

    // Every truncation fails, and none crashes.
    for (size_t length = 1; length < bytes.size(); ++length) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + (std::ptrdiff_t)length);
        Rules read;
        EXPECT_EQ(Read(read, cut), eMetaOp_Fail) << length;
    }
    // Bytes flipped one at a time never crash.
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::vector<uint8_t> flipped = bytes;
        // Changes four bits of the byte: 0x01, for example, becomes 0xA4.
        flipped[i] ^= 0xA5;
        Rules read;
        // The result is not checked, because some flips still give a readable file, such as one
        // inside the characters of a name.
        Read(read, flipped);
    }

    // A single rule answers what its members answered.
    {
        Rule rule;
        rule.mName = "lost";
        std::vector<uint8_t> one = test::WriteStream(
            [&](MetaStream& s) {
                EXPECT_EQ(Meta::PerformOperation(&rule, GetMetaClassDescription<Rule>(), nullptr, eMetaOpSerialize, &s),
                          eMetaOp_Succeed);
            },
            false);
        // Cuts into the members at the end, so the earlier ones read well and the failure has to
        // be carried up to the rule's own result.
        one.resize(one.size() - 6);
        MetaStream s;
        ASSERT_TRUE(test::OpenForRead(s, one));
        Rule read;
        EXPECT_EQ(Meta::PerformOperation(&read, GetMetaClassDescription<Rule>(), nullptr, eMetaOpSerialize, &s),
                  eMetaOp_Fail);
        // A rule that failed to read takes no runtime set.
        EXPECT_TRUE(read.mhRuntimeProps.IsEmpty());
    }

    // Through the cache, a damaged file does not load.
    bytes.resize(bytes.size() - 10);
    mFiles.WriteFile("broken.rules", bytes);
    Handle<Rules> broken("broken.rules");
    // A caller learns of the failure by getting null from the handle.
    EXPECT_EQ(broken.GetPtr().Get(), nullptr);
}

TEST_F(RulesFileTest, DeeplyNestedGroupsAreRefused)
{
    MetaClassDescription* groupType = GetMetaClassDescription<LogicGroup>();
    // The hand-written form is the writer's form.
    LogicGroup three;
    // Each call adds one level, which gives the shape that PutGroup writes for a depth of 3.
    three.mLogicGroups.AddDefaultElement()->mLogicGroups.AddDefaultElement()->mLogicGroups.AddDefaultElement();
    auto written = test::WriteStream(
        [&](MetaStream& s) { Meta::PerformOperation(&three, groupType, nullptr, eMetaOpSerialize, &s); }, false);
    auto byHand = test::WriteStream(
        [&](MetaStream& s) {
            // The version entry is added by hand because PutGroup bypasses the type's own
            // serializer.
            s.AddVersion(groupType->GetSerializedVersionInfo());
            PutGroup(s, 3);
        },
        false);
    // Checked first, so that the refusal below is down to the depth and not to a mistake in the
    // hand-written layout.
    ASSERT_EQ(written, byHand);

    auto deep = test::WriteStream(
        [&](MetaStream& s) {
            s.AddVersion(groupType->GetSerializedVersionInfo());
            // Far beyond the limit of 32. Without a limit, the reader would recurse once per
            // level.
            PutGroup(s, 5000);
        },
        false);
    MetaStream s;
    ASSERT_TRUE(test::OpenForRead(s, deep));
    LogicGroup read;
    EXPECT_EQ(Meta::PerformOperation(&read, groupType, nullptr, eMetaOpSerialize, &s), eMetaOp_Fail);
    // The stream is marked as failed too, so the levels above stop reading.
    EXPECT_TRUE(s.Failed());
    // The name in the message is empty because a group's name is stored after its sub-groups and
    // has not been read yet.
    EXPECT_EQ(LastLine(), "LogicGroup::Serialize: (\"\") logic groups are nested more than 32 deep.");
}

TEST_F(RulesFileTest, ASubGroupCountBeyondTheFileReservesNoStorageForIt)
{
    // Found by fuzzing: a rules file of 227 bytes made a group's sub-group array reserve 256 MB.
    MetaClassDescription* groupType = GetMetaClassDescription<LogicGroup>();
    auto bytes = test::WriteStream(
        [&](MetaStream& s) {
            s.AddVersion(groupType->GetSerializedVersionInfo());
            // Apart from the sub-group count the group is well formed, so the count is the only
            // cause of failure.
            PutWord(s, 1);
            s.BeginBlock();
            PutWord(s, 0);
            s.EndBlock();
            s.BeginBlock();
            PutWord(s, 1000000);  // sub-groups, none of which follows
            s.EndBlock();
            PutWord(s, 1);
            PutWord(s, 1);
            s.BeginBlock();
            PutText(s, "0");
            s.EndBlock();
        },
        false);
    MetaStream s;
    ASSERT_TRUE(test::OpenForRead(s, bytes));
    LogicGroup read;
    EXPECT_EQ(Meta::PerformOperation(&read, groupType, nullptr, eMetaOpSerialize, &s), eMetaOp_Fail);
    EXPECT_TRUE(s.Failed());
    // The array may grow only as elements are really read. Sizing it from the stored count would
    // reserve room for a million groups first.
    EXPECT_LE(read.mLogicGroups.mCapacity, 4);
}

} // namespace
