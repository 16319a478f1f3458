// The property-set file: round trips of every value type through files and the object cache,
// older stored forms from a test-side writer, damaged files, and runtime sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/GameLogic.h"
#include "propset/RuntimeProperties.h"
#include "core/math/Color.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaIntrinsics.h"
#include "propset/PropertySet.h"
#include "propset/PropertySetPostLoadQueue.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/SerializedVersionInfo.h"
#include "path/NavCam.h"
#include "platform/os/OsRandom.h"
#include "render/device/K5Texture.h"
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

MetaClassDescription* SetType() { return GetMetaClassDescription<PropertySet>(); }

// ---- The test-side writer of stored forms ----
void PutBlock(MetaStream& s, const std::function<void()>& content)
{
    s.BeginBlock();
    content();
    s.EndBlock();
}
// The type table that the member-wise part of a set needs.
void PutSetTypes(MetaStream& s)
{
    s.AddVersion(SetType()->GetSerializedVersionInfo());
    s.AddVersion(GetMetaClassDescription<Flags>()->GetSerializedVersionInfo());
}
// Version, flags and the parent list of a set; the key block follows.
void PutSetHead(MetaStream& s, uint32_t version, uint32_t flags, const std::vector<std::string>& parents)
{
    PutWord(s, version);
    PutWord(s, flags);
    PutBlock(s, [&] {
        PutWord(s, (uint32_t)parents.size());
        for (const std::string& p : parents)
            PutText(s, p);
    });
}

struct PropFileTest : test::ConsoleTest {
    void SetUp() override
    {
        GetCacheServices() = CacheServices();
        Meta::InstallIntrinsics();
        GetMetaClassDescription<Handle<K5Texture>>();
        mCache = new ObjCacheMgr;
    }
    void TearDown() override
    {
        PropertySet::ProcessPendingChanges();
        GetGameLogicProps().Clear();
        delete mCache;
    }

    static std::vector<uint8_t> Write(PropertySet& set, bool blocked = true)
    {
        return test::WriteStream(
            [&](MetaStream& s) { Meta::PerformOperation(&set, SetType(), nullptr, eMetaOpSerialize, &s); }, blocked);
    }
    // Reads a set, then one trailing word when asked: the word shows where the reader stopped.
    static MetaOpResult Read(PropertySet& set, const std::vector<uint8_t>& bytes, uint32_t* trailing = nullptr)
    {
        MetaStream s;
        if (!test::OpenForRead(s, bytes))
            return eMetaOp_Fail;
        MetaOpResult r = Meta::PerformOperation(&set, SetType(), nullptr, eMetaOpSerialize, &s);
        if (trailing) {
            *trailing = 0;
            s.ReadData(trailing, 4);
        }
        return r;
    }
    void SaveFile(PropertySet& set, const char* name)
    {
        MetaStream s;
        ASSERT_TRUE(s.Open(mFiles.EnginePath(name), eMetaStream_Write, 0));
        Meta::PerformOperation(&set, SetType(), nullptr, eMetaOpSerialize, &s);
        ASSERT_TRUE(s.Close());
    }
    bool Logged(const std::string& text) const
    {
        auto texts = Texts();
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(text) != std::string::npos; });
    }

    test::TempFileSystem mFiles;
    ObjCacheMgr* mCache = nullptr;
};

const Symbol kBool("Bool"), kInt("Int"), kFloat("Float"), kString("String"), kSymbol("Symbol"), kVec2("Vector2"),
    kVec3("Vector3"), kQuat("Quaternion"), kColor("Color"), kNames("Names"), kHandle("Handle"), kEnum("Enum"),
    kBase("Base Key");

// A set with a key of every value type and "base.prop" as its parent.
void FillEveryType(PropertySet& set)
{
    set.mParentList.push_back(Handle<PropertySet>("base.prop"));
    set.SetKeyValue(kBool, true);
    set.SetKeyValue(kInt, -42);
    set.SetKeyValue(kFloat, 2.5f);
    set.SetKeyValue(kString, String("a string value"));
    set.SetKeyValue(kSymbol, Symbol("symbol value"));
    set.SetKeyValue(kVec2, Vector2(1, 2));
    set.SetKeyValue(kVec3, Vector3(3, 4, 5));
    set.SetKeyValue(kQuat, Quaternion(0, 0.6f, 0, 0.8f));
    set.SetKeyValue(kColor, Color(0.1f, 0.2f, 0.3f, 0.4f));
    set.SetKeyValue(kNames, Set<String>{"alpha", "beta"});
    set.SetKeyValue(kHandle, Handle<PropertySet>("other.prop"));
    NavCam::EnumMode mode;
    mode.mVal = 3;
    set.SetKeyValue(kEnum, mode);
}

void ExpectEveryType(PropertySet& set)
{
    bool b = false;
    int i = 0;
    float f = 0;
    String text;
    Symbol symbol;
    Vector3 v3;
    Quaternion q;
    Set<String> names;
    EXPECT_TRUE(set.GetKeyValue(kBool, b, false) && b);
    EXPECT_TRUE(set.GetKeyValue(kInt, i, false) && i == -42);
    EXPECT_TRUE(set.GetKeyValue(kFloat, f, false) && f == 2.5f);
    EXPECT_TRUE(set.GetKeyValue(kString, text, false) && text == "a string value");
    EXPECT_TRUE(set.GetKeyValue(kSymbol, symbol, false) && symbol == Symbol("symbol value"));
    Vector2* v2 = set.GetKeyValuePtr<Vector2>(kVec2, false);
    ASSERT_NE(v2, nullptr);
    EXPECT_EQ(v2->y, 2.0f);
    EXPECT_TRUE(set.GetKeyValue(kVec3, v3, false) && v3.z == 5.0f);
    EXPECT_TRUE(set.GetKeyValue(kQuat, q, false) && q.y == 0.6f && q.w == 0.8f);
    Color* c = set.GetKeyValuePtr<Color>(kColor, false);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->a, 0.4f);
    EXPECT_TRUE(set.GetKeyValue(kNames, names, false) && names.count("beta") == 1 && names.size() == 2);
    Handle<PropertySet>* handle = set.GetKeyValuePtr<Handle<PropertySet>>(kHandle, false);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->GetObjectName(), "other.prop");
    NavCam::EnumMode* mode = set.GetKeyValuePtr<NavCam::EnumMode>(kEnum, false);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->mVal, 3);
    ASSERT_EQ(set.mParentList.size(), 1u);
    EXPECT_EQ(set.mParentList.front().GetObjectName(), "base.prop");
}

TEST_F(PropFileTest, EveryValueTypeRoundTripsThroughAFileAndTheCache)
{
    {
        PropertySet base;
        base.SetKeyValue(kBase, 11);
        SaveFile(base, "base.prop");
        PropertySet set;
        FillEveryType(set);
        SaveFile(set, "every.prop");
    }
    Handle<PropertySet> handle("Every.prop");
    PropertySet* set = handle.GetPtr().Get();
    ASSERT_NE(set, nullptr);
    ExpectEveryType(*set);
    EXPECT_EQ(set->mPropVersion, 1);
    // The parent named in the file was loaded and attached when the load's batch ended.
    int inherited = 0;
    EXPECT_TRUE(set->GetKeyValue(kBase, inherited, true));
    EXPECT_EQ(inherited, 11);
    PropertySet* base = PropertySet::FromHandle(set->mParentList.front());
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->IsChild(set));
    EXPECT_EQ(set->GetHandleObjectInfo(), handle.GetHandleObjectInfo());
    EXPECT_EQ(set->mPropertyFlags.mFlags & PropertySet::eRunTimeOnlyFlags, 0u);
}

TEST_F(PropFileTest, WrittenFormOfASetWithoutKeys)
{
    PropertySet set;
    set.mPropertyFlags.Set(PropertySet::eRuntimeProperties | PropertySet::eRunTimeOnlyFlags);
    std::vector<uint8_t> bytes = Write(set, false);
    // The body ends with version, flags, the parent block and a key block holding T = 0.
    ASSERT_GE(bytes.size(), 24u);
    std::vector<uint8_t> body(bytes.end() - 24, bytes.end());
    EXPECT_EQ(body, (std::vector<uint8_t>{1, 0, 0, 0, 0x10, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}));
    // Written as version 1; the run-time bits stay with the set.
    EXPECT_EQ(set.mPropVersion, 1);
    EXPECT_TRUE(set.mPropertyFlags.IsSet(PropertySet::eRunTimeOnlyFlags));

    PropertySet read;
    read.mPropertyFlags.Set(PropertySet::eWaitsForPostLoad);
    EXPECT_EQ(Read(read, bytes), eMetaOp_Succeed);
    EXPECT_EQ(read.mPropVersion, 1);
    EXPECT_EQ(read.mPropertyFlags.mFlags, PropertySet::eRuntimeProperties | PropertySet::eWaitsForPostLoad);
    read.mPropertyFlags.Clear(PropertySet::eWaitsForPostLoad);
}

// The set's writer stores the keys of the common types itself. Its file, type table included,
// must be what the types' own Serialize operations give: here a reference writer that calls the
// operation for every Symbol and value, with the groups and keys in the writer's order.
// The set as its members' serialisation and each key's own type operations write it: the groups
// in the order of their types' Symbols, each group's keys in the map's order.
std::vector<uint8_t> WrittenThroughOperations(PropertySet& set, bool blocked)
{
    return test::WriteStream(
        [&](MetaStream& s) {
            Meta::MetaOperation_Serialize(&set, SetType(), nullptr, &s);
            std::vector<PropertySet::KeyInfo*> keys;
            for (auto& item : set.mKeyMap)
                keys.push_back(item.second);
            std::stable_sort(keys.begin(), keys.end(), [](PropertySet::KeyInfo* a, PropertySet::KeyInfo* b) {
                return a->GetValueType()->mTypeSymbol.mCrc64 < b->GetValueType()->mTypeSymbol.mCrc64;
            });
            auto serialize = [&](void* value, MetaClassDescription* type) {
                Meta::PerformOperation(value, type, nullptr, eMetaOpSerialize, &s);
            };
            s.BeginBlock();
            std::vector<size_t> starts;
            for (size_t i = 0; i < keys.size(); ++i)
                if (i == 0 || keys[i]->GetValueType() != keys[i - 1]->GetValueType())
                    starts.push_back(i);
            PutWord(s, (uint32_t)starts.size());
            starts.push_back(keys.size());
            for (size_t g = 0; g + 1 < starts.size(); ++g) {
                MetaClassDescription* type = keys[starts[g]]->GetValueType();
                Symbol typeSymbol = type->mTypeSymbol;
                serialize(&typeSymbol, GetMetaClassDescription<Symbol>());
                PutWord(s, (uint32_t)(starts[g + 1] - starts[g]));
                for (size_t k = starts[g]; k < starts[g + 1]; ++k) {
                    Symbol key = keys[k]->mKeyName;
                    serialize(&key, GetMetaClassDescription<Symbol>());
                    serialize(keys[k]->GetValuePtr(), type);
                }
            }
            s.EndBlock();
        },
        blocked);
}

TEST_F(PropFileTest, KeysAreWrittenAsTheirTypesOperationsWriteThem)
{
    PropertySet set;
    FillEveryType(set);
    set.SetKeyValue(Symbol("Second Int"), 9);
    set.SetKeyValue(Symbol("Second Symbol"), Symbol("another"));
    set.mPropVersion = 1;
    for (bool blocked : {false, true})
        EXPECT_EQ(Write(set, blocked), WrittenThroughOperations(set, blocked)) << (blocked ? "blocked" : "plain");
}

// Sets beyond the few keys and short texts the writer gathers on its stack: more keys than it
// lists there, texts longer than it gathers at once, and texts that end its gathered bytes
// part-way through a key.
TEST_F(PropFileTest, ManyKeysAndLongTextsAreWrittenAsTheirTypesOperationsWriteThem)
{
    struct Case {
        const char* what;
        int ints;
        std::vector<size_t> textLengths;
    };
    const std::vector<Case> cases = {
        {"39 keys, more than the writer lists on its stack", 34, {3, 5}},
        {"a text longer than the gathered bytes", 2, {600}},
        {"texts that fill the gathered bytes part-way", 30, {200, 150, 100, 80, 0}},
    };
    for (const Case& c : cases) {
        PropertySet set;
        set.mPropVersion = 1;
        for (int i = 0; i < c.ints; ++i)
            set.SetKeyValue(Symbol(("Int " + std::to_string(i)).c_str()), i * 7);
        for (size_t t = 0; t < c.textLengths.size(); ++t)
            set.SetKeyValue(Symbol(("Text " + std::to_string(t)).c_str()), String(c.textLengths[t], char('a' + t)));
        set.SetKeyValue(Symbol("Where"), Vector3(1, 2, 3));
        set.SetKeyValue(Symbol("Tag"), Symbol("tag"));
        set.SetKeyValue(Symbol("Seen"), true);
        for (bool blocked : {false, true})
            EXPECT_EQ(Write(set, blocked), WrittenThroughOperations(set, blocked)) << c.what << (blocked ? ", blocked" : ", plain");
    }
}

// The writer works out how a set's keys are laid out (groups, their order, each key's place) once
// for sets whose keys have the same types in the same order, and takes it up again for the next
// such set. Sets written in turn, alike and not, must each be written as their types' operations
// write them: other names and values, the same types in another order, fewer keys, a type given
// another operation between two sets alike, and a set held as a value written in the middle of
// its holder's keys.
int32_t sReplacedFloatCalls = 0;
MetaOpResult SerializeFloatAsTwoWords(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
{
    ++sReplacedFloatCalls;
    auto* stream = static_cast<MetaStream*>(pUserData);
    const uint32_t words[2] = {*static_cast<uint32_t*>(pObj), 0xA5A5A5A5u};
    stream->WriteData(words, 8);
    return eMetaOp_Succeed;
}

TEST_F(PropFileTest, SetsWrittenInTurnAreEachWrittenAsTheirTypesOperationsWriteThem)
{
    auto ints = [](PropertySet& set, const char* prefix, int count) {
        for (int i = 0; i < count; ++i)
            set.SetKeyValue(Symbol((prefix + std::to_string(i)).c_str()), i * 3 + 1);
    };
    struct Case {
        const char* what;
        std::function<void(PropertySet&)> fill;
    };
    const std::vector<Case> cases = {
        {"ints, a float and a text", [&](PropertySet& s) { ints(s, "Counter ", 4); s.SetKeyValue(Symbol("Distance"), 1.5f); s.SetKeyValue(Symbol("Mood"), String("calm")); }},
        {"the same types, other values", [&](PropertySet& s) { ints(s, "Counter ", 4); s.SetKeyValue(Symbol("Distance"), 7.0f); s.SetKeyValue(Symbol("Mood"), String("restless")); }},
        {"the same types in another map order", [&](PropertySet& s) { ints(s, "Number ", 4); s.SetKeyValue(Symbol("Aaa"), 2.0f); s.SetKeyValue(Symbol("Zzz"), String("last")); }},
        {"one key fewer", [&](PropertySet& s) { ints(s, "Counter ", 3); s.SetKeyValue(Symbol("Distance"), 7.0f); s.SetKeyValue(Symbol("Mood"), String("restless")); }},
        {"no keys", [](PropertySet&) {}},
        {"a set held as a value among ints", [&](PropertySet& s) {
             ints(s, "Counter ", 4);
             // A held set is made empty by the value's type; its keys are given to it in place.
             s.SetKeyValue(Symbol("Held"), PropertySet());
             PropertySet::KeyInfo** held = s.mKeyMap.Find(Symbol("Held"));
             ASSERT_TRUE(held && (*held)->GetValuePtr<PropertySet>());
             (*held)->GetValuePtr<PropertySet>()->SetKeyValue(Symbol("Inner text"), String("inside"));
             (*held)->GetValuePtr<PropertySet>()->SetKeyValue(Symbol("Inner seen"), true);
             s.SetKeyValue(Symbol("Later"), 5.0f);
         }},
        {"ints, a float and a text again", [&](PropertySet& s) { ints(s, "Counter ", 4); s.SetKeyValue(Symbol("Distance"), 1.5f); s.SetKeyValue(Symbol("Mood"), String("calm")); }},
    };
    for (bool blocked : {false, true}) {
        for (const Case& c : cases) {
            PropertySet set;
            set.mPropVersion = 1;
            c.fill(set);
            EXPECT_EQ(Write(set, blocked), WrittenThroughOperations(set, blocked)) << c.what << (blocked ? ", blocked" : ", plain");
        }
    }

    // The float type's operation replaced between two sets alike, then given back (the set's own
    // members hold no float).
    MetaOperationDescription* record = GetMetaClassDescription<float>()->mpSerializeRecord;
    ASSERT_NE(record, nullptr);
    const MetaOperation original = record->mpOpFn;
    PropertySet before, after;
    before.mPropVersion = after.mPropVersion = 1;
    for (PropertySet* set : {&before, &after})
        for (int i = 0; i < 4; ++i)
            set->SetKeyValue(Symbol(("Distance " + std::to_string(i)).c_str()), i * 0.25f);
    EXPECT_EQ(Write(before, false), WrittenThroughOperations(before, false));
    record->mpOpFn = &SerializeFloatAsTwoWords;
    const std::vector<uint8_t> replaced = Write(after, false);
    const int32_t writerCalls = sReplacedFloatCalls;
    const std::vector<uint8_t> expected = WrittenThroughOperations(after, false);
    record->mpOpFn = original;
    EXPECT_EQ(writerCalls, 4);
    EXPECT_EQ(replaced, expected);
    EXPECT_EQ(Write(after, false), WrittenThroughOperations(after, false));
}

// A set without parents has its version, flags and empty parent list written as the member-wise
// serialisation wrote them for the first set with the same version and flags. Each pair written
// twice (made, then reused), after another type entered the stream's table, must give the file,
// type table included, that the member-wise serialisation itself gives.
TEST_F(PropFileTest, MembersOfASetWithoutParentsAreWrittenAsMemberWiseSerialisationWritesThem)
{
    struct Case {
        int32_t version;
        uint32_t flags;
    };
    const Case cases[] = {
        {1, PropertySet::eRuntimeProperties},
        {1, 0},
        {3, PropertySet::eSaveInSaveGames | PropertySet::eRuntimeProperties},
        {7, 0x12340000u | PropertySet::eDontSaveInSaveGames},
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            for (bool blocked : {false, true}) {
                PropertySet set;
                set.mPropVersion = c.version;
                set.mPropertyFlags.mFlags = c.flags;
                Symbol first("first");
                auto writeFirst = [&](MetaStream& s) {
                    Meta::PerformOperation(&first, GetMetaClassDescription<Symbol>(), nullptr, eMetaOpSerialize, &s);
                };
                const std::vector<uint8_t> reference = test::WriteStream(
                    [&](MetaStream& s) {
                        writeFirst(s);
                        Meta::MetaOperation_Serialize(&set, SetType(), nullptr, &s);
                        PutBlock(s, [&] { PutWord(s, 0); });
                    },
                    blocked);
                const std::vector<uint8_t> written = test::WriteStream(
                    [&](MetaStream& s) {
                        writeFirst(s);
                        Meta::PerformOperation(&set, SetType(), nullptr, eMetaOpSerialize, &s);
                    },
                    blocked);
                EXPECT_EQ(written, reference) << "pass " << pass << ", version " << c.version << ", flags " << c.flags
                                              << (blocked ? ", blocked" : ", plain");
                EXPECT_EQ(set.mPropertyFlags.mFlags, c.flags);
            }
        }
    }
}

TEST_F(PropFileTest, ReadingMergesIntoTheKeysASetHolds)
{
    PropertySet source;
    source.SetKeyValue(kInt, 7);
    source.SetKeyValue(kString, String("new"));
    std::vector<uint8_t> bytes = Write(source);

    PropertySet target;
    target.SetKeyValue(kInt, 1);
    target.SetKeyValue(kBool, true);
    EXPECT_EQ(Read(target, bytes), eMetaOp_Succeed);
    EXPECT_EQ(*target.GetKeyValuePtr<int>(kInt, false), 7);
    EXPECT_EQ(*target.GetKeyValuePtr<String>(kString, false), "new");
    EXPECT_TRUE(*target.GetKeyValuePtr<bool>(kBool, false));

    // A key holding another type takes the stored type and value; the keys after it still read.
    PropertySet clash;
    clash.SetKeyValue(kInt, 2.5f);
    clash.SetKeyValue(kString, 3);
    EXPECT_EQ(Read(clash, bytes), eMetaOp_Succeed);
    EXPECT_EQ(clash.GetKeyMetaClassDescription(kInt), GetMetaClassDescription<int>());
    EXPECT_EQ(*clash.GetKeyValuePtr<int>(kInt, false), 7);
    EXPECT_EQ(*clash.GetKeyValuePtr<String>(kString, false), "new");
    EXPECT_EQ(clash.GetKeyInfo(kString, false, false)->mpDataDescription, GetMetaClassDescription<String>());
}

TEST_F(PropFileTest, VersionZeroNamesTypesAndKeys)
{
    std::vector<uint8_t> bytes = test::WriteStream(
        [](MetaStream& s) {
            PutSetTypes(s);
            PutSetHead(s, 0, 0, {"base.prop"});
            PutBlock(s, [&] {
                PutWord(s, 3);
                PutText(s, "int");
                PutWord(s, 1);
                PutText(s, "Count");
                PutWord(s, 7);
                PutText(s, "class String");
                PutWord(s, 1);
                PutText(s, "Title");
                PutText(s, "hello");
                PutText(s, "class Handle<class D3DTexture>");
                PutWord(s, 1);
                PutText(s, "Texture");
                PutText(s, "wall.d3dtx");
            });
        },
        false);
    PropertySet set;
    EXPECT_EQ(Read(set, bytes), eMetaOp_Succeed);
    EXPECT_EQ(set.mPropVersion, 0);
    EXPECT_EQ(*set.GetKeyValuePtr<int>(Symbol("count"), false), 7);
    EXPECT_EQ(*set.GetKeyValuePtr<String>(Symbol("Title"), false), "hello");
    Handle<K5Texture>* texture = set.GetKeyValuePtr<Handle<K5Texture>>(Symbol("Texture"), false);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetObjectName(), "wall.d3dtx");
    EXPECT_EQ(set.mParentList.front().GetObjectName(), "base.prop");

    // Written back, it becomes version 1 and reads the same.
    PropertySet again;
    EXPECT_EQ(Read(again, Write(set)), eMetaOp_Succeed);
    EXPECT_EQ(again.mPropVersion, 1);
    EXPECT_EQ(*again.GetKeyValuePtr<String>(Symbol("Title"), false), "hello");
}

TEST_F(PropFileTest, AnEmbeddedSetIsReadAndDroppedAndNeverWritten)
{
    std::vector<uint8_t> bytes = test::WriteStream([](MetaStream& s) {
        PutSetTypes(s);
        PutSetHead(s, 1, PropertySet::eEmbeddedSetFollows, {});
        PutBlock(s, [&] {
            PutWord(s, 1);
            PutSymbol(s, GetMetaClassDescription<int>()->mTypeSymbol);
            PutWord(s, 1);
            PutSymbol(s, Symbol("outer"));
            PutWord(s, 5);
            PutSetHead(s, 1, 0, {"ghost.prop"});
            PutBlock(s, [&] {
                PutWord(s, 1);
                PutSymbol(s, GetMetaClassDescription<int>()->mTypeSymbol);
                PutWord(s, 1);
                PutSymbol(s, Symbol("inner"));
                PutWord(s, 9);
            });
        });
        PutWord(s, 0xABCD);
    });
    PropertySet set;
    uint32_t trailing = 0;
    EXPECT_EQ(Read(set, bytes, &trailing), eMetaOp_Succeed);
    EXPECT_EQ(trailing, 0xABCDu);
    EXPECT_EQ(*set.GetKeyValuePtr<int>(Symbol("outer"), false), 5);
    EXPECT_FALSE(set.ExistKey(Symbol("inner"), true));
    EXPECT_TRUE(set.mParentList.empty());
    EXPECT_TRUE(set.mPropertyFlags.IsSet(PropertySet::eEmbeddedSetFollows));

    // Writing drops the announcement of a set it does not write, so the engine reads back what
    // it wrote.
    std::vector<uint8_t> rewritten = Write(set);
    EXPECT_FALSE(set.mPropertyFlags.IsSet(PropertySet::eEmbeddedSetFollows));
    PropertySet again;
    EXPECT_EQ(Read(again, rewritten), eMetaOp_Succeed);
    EXPECT_EQ(*again.GetKeyValuePtr<int>(Symbol("outer"), false), 5);
}

// A chain of sets, each announcing an embedded set that follows.
void PutChain(MetaStream& s, int depth)
{
    PutSetHead(s, 1, depth > 0 ? (uint32_t)PropertySet::eEmbeddedSetFollows : 0u, {});
    PutBlock(s, [&] {
        PutWord(s, 0);
        if (depth > 0)
            PutChain(s, depth - 1);
    });
}

TEST_F(PropFileTest, NestedEmbeddedSetsHaveADepthLimit)
{
    auto chain = [](int depth) {
        return test::WriteStream([depth](MetaStream& s) {
            PutSetTypes(s);
            PutChain(s, depth);
        });
    };
    PropertySet shallow;
    EXPECT_EQ(Read(shallow, chain(PropertySet::kMaxNestedSets - 1)), eMetaOp_Succeed);
    PropertySet deep;
    EXPECT_EQ(Read(deep, chain(300)), eMetaOp_Fail);
    EXPECT_TRUE(Logged("property sets are nested more than 16 deep"));
}

TEST_F(PropFileTest, AnUnknownValueTypeSkipsTheRestOfItsBlock)
{
    auto* base = new PropertySet;
    mCache->AddCachedObject("base.prop", base);
    std::vector<uint8_t> bytes = test::WriteStream([](MetaStream& s) {
        PutSetTypes(s);
        PutSetHead(s, 1, 0, {"base.prop"});
        PutBlock(s, [&] {
            PutWord(s, 3);
            PutSymbol(s, GetMetaClassDescription<int>()->mTypeSymbol);
            PutWord(s, 1);
            PutSymbol(s, Symbol("before"));
            PutWord(s, 1);
            PutSymbol(s, Symbol("class NoSuchType"));
            PutWord(s, 1);
            PutSymbol(s, Symbol("unknown"));
            PutWord(s, 0x12345678);
            PutSymbol(s, GetMetaClassDescription<int>()->mTypeSymbol);
            PutWord(s, 1);
            PutSymbol(s, Symbol("after"));
            PutWord(s, 2);
        });
        PutWord(s, 0xBEEF);
    });
    PropertySet set;
    uint32_t trailing = 0;
    EXPECT_EQ(Read(set, bytes, &trailing), eMetaOp_Fail);
    EXPECT_TRUE(Logged("unknown value type"));
    EXPECT_EQ(trailing, 0xBEEFu);
    EXPECT_TRUE(set.ExistKey(Symbol("before"), false));
    EXPECT_FALSE(set.ExistKey(Symbol("after"), false));
    // The set is still finished: attached to its parent.
    EXPECT_TRUE(base->IsChild(&set));
}

TEST_F(PropFileTest, ASetThatCannotBeSerializedWritesNothing)
{
    auto* set = new PropertySet;
    mCache->AddCachedObject("locked.prop", set);
    set->mPropertyFlags.Set(PropertySet::eCannotSerialize);
    MetaOpResult result = eMetaOp_Succeed;
    std::vector<uint8_t> bytes = test::WriteStream(
        [&](MetaStream& s) { result = Meta::PerformOperation(set, SetType(), nullptr, eMetaOpSerialize, &s); }, false);
    EXPECT_EQ(result, eMetaOp_Invalid);
    EXPECT_EQ(LastLine(), "Cannot serialize \"locked.prop\".");
    EXPECT_EQ(bytes.size(), 8u);
}

TEST_F(PropFileTest, DamagedFilesNeverCrash)
{
    PropertySet source;
    FillEveryType(source);
    for (bool blocked : {false, true}) {
        std::vector<uint8_t> good = Write(source, blocked);
        {
            PropertySet check;
            ASSERT_EQ(Read(check, good), eMetaOp_Succeed);
            ExpectEveryType(check);
        }
        for (size_t cut = 0; cut < good.size(); ++cut) {
            PropertySet set;
            Read(set, std::vector<uint8_t>(good.begin(), good.begin() + (long)cut));
        }
        for (size_t i = 0; i < good.size(); ++i) {
            std::vector<uint8_t> bad = good;
            bad[i] ^= 0xFF;
            PropertySet set;
            Read(set, bad);
        }
        os::SRand(7);
        for (int round = 0; round < 200; ++round) {
            std::vector<uint8_t> bad = good;
            for (int flips = 0; flips < 4; ++flips)
                bad[(size_t)os::Rand() % bad.size()] = (uint8_t)os::Rand();
            PropertySet set;
            Read(set, bad);
        }
    }
    PropertySet::ProcessPendingChanges();

    // A key count far beyond the data fails at once.
    std::vector<uint8_t> huge = test::WriteStream([](MetaStream& s) {
        PutSetTypes(s);
        PutSetHead(s, 1, 0, {});
        PutBlock(s, [&] {
            PutWord(s, 1);
            PutSymbol(s, GetMetaClassDescription<int>()->mTypeSymbol);
            PutWord(s, 0x7FFFFFFF);
        });
    });
    PropertySet set;
    EXPECT_EQ(Read(set, huge), eMetaOp_Fail);
    EXPECT_TRUE(Logged("exceeds the data"));
}

TEST_F(PropFileTest, FilesNamingEachOtherAsParentDoNotHang)
{
    // Written by the test-side writer: the engine's writer would attach, and so load, the
    // parents it names.
    auto file = [&](const char* name, const char* parent, Symbol key) {
        mFiles.WriteFile(name, test::WriteStream([&](MetaStream& s) {
            PutSetTypes(s);
            PutSetHead(s, 1, 0, {parent});
            PutBlock(s, [&] {
                PutWord(s, 1);
                PutSymbol(s, GetMetaClassDescription<int>()->mTypeSymbol);
                PutWord(s, 1);
                PutSymbol(s, key);
                PutWord(s, 1);
            });
        }));
    };
    file("left.prop", "right.prop", kInt);
    file("right.prop", "left.prop", kFloat);
    file("self.prop", "self.prop", kBool);
    Handle<PropertySet> left("left.prop");
    PropertySet* leftSet = left.GetPtr().Get();
    ASSERT_NE(leftSet, nullptr);
    // Loading left loads right; right already names left, so left drops right.
    EXPECT_TRUE(Logged("\"right.prop\" cannot be a parent of \"left.prop\""));
    EXPECT_TRUE(leftSet->mParentList.empty());
    Handle<PropertySet> right("right.prop");
    PropertySet* rightSet = right.GetPtr().Get();
    ASSERT_NE(rightSet, nullptr);
    EXPECT_TRUE(rightSet->ExistKey(kInt, true));
    const Symbol missing("missing");
    for (PropertySet* set : {leftSet, rightSet}) {
        EXPECT_FALSE(set->ExistKey(missing, true));
        EXPECT_TRUE(set->GetKeyOwner(missing).IsEmpty());
        EXPECT_TRUE(set->GetKeyPropertySet(missing).IsEmpty());
        EXPECT_FALSE(set->IsMyParent(Handle<PropertySet>("nowhere.prop"), true));
    }
    for (PropertySet* set : {leftSet, rightSet})
        set->SetKeyValue(kString, String("changed"));
    PropertySet::ProcessPendingChanges();

    Handle<PropertySet> self("self.prop");
    PropertySet* selfSet = self.GetPtr().Get();
    ASSERT_NE(selfSet, nullptr);
    EXPECT_TRUE(selfSet->mParentList.empty());

    // Read in one batch, the two are attached only at its end, and still without a cycle.
    mCache->ClearNonPurgeableFlags();
    mCache->UnloadAll();
    PropertySetPostLoadQueue::BeginBatch();
    Handle<PropertySet> l2("left.prop"), r2("right.prop");
    PropertySet* a = l2.GetPtr().Get();
    PropertySet* b = r2.GetPtr().Get();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->mPropertyFlags.IsSet(PropertySet::eLockedForPostLoad));
    EXPECT_FALSE(a->IsChild(b) || b->IsChild(a));
    PropertySetPostLoadQueue::EndBatch();
    EXPECT_TRUE(a->IsChild(b));
    EXPECT_TRUE(a->mParentList.empty());
    EXPECT_FALSE(a->ExistKey(kString, true));
    EXPECT_TRUE(b->ExistKey(kInt, true));
}

TEST_F(PropFileTest, RuntimeSetsAreMadeOnceAndKept)
{
    Handle<PropertySet> made = GetOrCreateRuntimePropertySet("runtime_game_logic.prop");
    PropertySet* set = made.GetPtr().Get();
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->mPropertyFlags.IsSet(PropertySet::eRuntimeProperties));
    HandleObjectInfo* entry = made.GetHandleObjectInfo();
    EXPECT_TRUE(entry->mFlags & HandleObjectInfo::eNonPurgeable);
    EXPECT_TRUE(entry->mFlags & HandleObjectInfo::eLoaded);
    EXPECT_EQ(mCache->FindCachedObject("runtime_game_logic.prop").Get(), entry);
    EXPECT_EQ(GetOrCreateRuntimePropertySet("Runtime_Game_Logic.prop").GetPtr().Get(), set);

    // A set that comes from a file is kept as it is.
    {
        PropertySet stored;
        stored.SetKeyValue(kInt, 3);
        SaveFile(stored, "stored.prop");
    }
    Handle<PropertySet> loaded("stored.prop");
    PropertySet* loadedSet = loaded.GetPtr().Get();
    ASSERT_NE(loadedSet, nullptr);
    EXPECT_EQ(GetOrCreateRuntimePropertySet("stored.prop").GetPtr().Get(), loadedSet);
    EXPECT_FALSE(loadedSet->mPropertyFlags.IsSet(PropertySet::eRuntimeProperties));

    // A name whose file is missing gets a new set in the entry the cache already has.
    Handle<PropertySet> missing("missing.prop");
    EXPECT_EQ(missing.GetPtr().Get(), nullptr);
    Handle<PropertySet> runtime = GetOrCreateRuntimePropertySet("missing.prop");
    EXPECT_EQ(runtime.GetHandleObjectInfo(), missing.GetHandleObjectInfo());
    ASSERT_NE(runtime.GetPtr().Get(), nullptr);

    GetGameLogicProps() = made;
    EXPECT_EQ(GetGameLogicProps().GetPtr().Get(), set);
}

} // namespace
