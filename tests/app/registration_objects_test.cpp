// Object functions and the small descriptions that start-up registration gives: New, Construct,
// CopyConstruct and Delete over the whole registry, the defaults of the start-up records, the
// concrete-object casts, the intrinsic installers' order with DebugString, and the one-int records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "anim/ProceduralLookAt.h"
#include "app/MovieCaptureInfo.h"
#include "app/SaveGame.h"
#include "chore/IdleSlotDefaults.h"
#include "core/memory/EngineHeap.h"
#include "dlg/DlgNode.h"
#include "lang/LanguageResProxy.h"
#include "lang/LanguageResource.h"
#include "meta/DebugString.h"
#include "meta/MetaContainerDescriptions.h"
#include "app/MetaInitialize.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaObjectFunctions.h"
#include "meta/MetaOperations.h"
#include "core/math/TRange.h"
#include "meta/MetaValueDescriptions.h"
#include "path/NavCam.h"
#include "render/objects/CameraFacingTypes.h"
#include "render/objects/LightType.h"
#include "render/objects/TextAlignmentType.h"
#include "render/objects/ZTestFunction.h"
#include "script/PolarDescription.h"
#include "support/Bytes.h"
#include "support/ConsoleCapture.h"
#include "support/MetaStreamHarness.h"
#include "tool/Note.h"

namespace {

// Gives each test a freshly built registry. The release comes first so that descriptions
// registered earlier in the process are not mixed with the new ones, and the destructor leaves the
// registry released for whoever runs next.
struct ObjectsFixture : test::ConsoleTest {
    ObjectsFixture()
    {
        Meta::ReleaseAllDescriptions();
        Meta::InitializeAllTypes();
    }
    ~ObjectsFixture() override { Meta::ReleaseAllDescriptions(); }
};

// Runs the object-state operation and returns its CRC. The tests use it to compare two objects of
// a type known only by its description, where no operator== can be called.
uint32_t StateOf(void* p, MetaClassDescription* d)
{
    MetaObjectState state;
    Meta::PerformOperation(p, d, nullptr, eMetaOpObjectState, &state);
    return state.mCrc;
}

// Storage for one object of the description. "long" and "unsigned long" are recorded as 4 bytes
// (their stored width) while the in-memory value is a 64-bit long.
size_t StorageSize(MetaClassDescription* d)
{
    // The registry's type names carry no spaces, hence "unsignedlong". A block of mClassSize bytes
    // for these two would be overrun as soon as a value was constructed in it.
    String name = d->GetTypeName();
    return (name == "long" || name == "unsignedlong") ? sizeof(long) : d->mClassSize;
}

// Creates an object through its description's New and returns it typed. The caller owns it and
// gives it back through Delete of the same description, as the tests below do.
template <class T>
T* NewOf()
{
    return static_cast<T*>(GetMetaClassDescription<T>()->New());
}

} // namespace

TEST_F(ObjectsFixture, EveryDescriptionCreatesCopiesAndDeletesItsDefault)
{
    // Counts the objects really made, so that an empty or nearly empty registry cannot pass by
    // giving the loop nothing to check.
    int created = 0;
    for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNext) {
        SCOPED_TRACE(d->GetTypeName().c_str());
        const MetaObjectFunctions* f = d->mpObjectFunctions;
        ASSERT_NE(f, nullptr);
        // Delete of null does nothing, through the description and through the table itself.
        d->Delete(nullptr);
        ASSERT_NE(f->Delete, nullptr);
        f->Delete(nullptr);
        // These two entries may be missing from a table, so they are tested before the call. Where
        // present, they must accept a null target and do nothing.
        if (f->Construct)
            f->Construct(nullptr);
        if (f->CopyConstruct)
            f->CopyConstruct(nullptr, nullptr);

        void* p = d->New();
        // The one type for which New is expected to answer null. It is skipped before the count,
        // and the object comparisons below do not apply to it.
        if (d->GetTypeName() == "LanguageResource") {
            EXPECT_EQ(p, nullptr);  // made only by its database
            continue;
        }
        ASSERT_NE(p, nullptr);
        ++created;
        // An object built in place is the same as a new one, and so is a copy of the new one.
        size_t size = StorageSize(d);
        void* built = EngineHeap::Alloc(size);
        void* copy = EngineHeap::Alloc(size);
        // The blocks get known bytes first because some Construct entries do nothing, as for
        // NavCam::EnumMode, and the state of such an object would otherwise be read from
        // uninitialised memory.
        std::memset(built, 0, size);
        std::memset(copy, 0, size);
        d->Construct(built);
        // Copies into raw memory: the target holds no object yet, so nothing in it has to be
        // destroyed first.
        d->CopyConstruct(copy, p);
        EXPECT_EQ(StateOf(built, d), StateOf(p, d));
        EXPECT_EQ(StateOf(copy, d), StateOf(p, d));
        // Objects built in the caller's block are ended in two steps, Destroy for the object and
        // Free for the memory. The one from New needs only Delete, which covers both.
        d->Destroy(built);
        d->Destroy(copy);
        EngineHeap::Free(built);
        EngineHeap::Free(copy);
        d->Delete(p);
    }
    EXPECT_GT(created, 100);
}

TEST_F(ObjectsFixture, StartupRecordsHaveTheirDefaults)
{
    IdleSlotDefaults* idle = NewOf<IdleSlotDefaults>();
    ASSERT_NE(idle, nullptr);
    // The three transitions share one default, so a change to it has to reach all of them.
    for (const IdleTransitionSettings* t :
         {&idle->mTransitionInDefault, &idle->mTransitionDefault, &idle->mTransitionOutDefault}) {
        EXPECT_EQ(t->mTransitionTime, 0.25f);
        EXPECT_EQ(t->mTransitionStyle, 4);
    }
    EXPECT_EQ(idle->mBasePriority, 100);
    // Seven 4-byte words: a time and a style for each of three transitions, 3 * 2 = 6, and the
    // priority as the seventh. The 28 bytes leave no room for padding or a further field.
    EXPECT_EQ(sizeof(IdleSlotDefaults), 7 * 4u);
    GetMetaClassDescription<IdleSlotDefaults>()->Delete(idle);

    MovieCaptureInfo* movie = NewOf<MovieCaptureInfo>();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->mFPS, 30);
    EXPECT_EQ(movie->mCType.mVal, 1);
    GetMetaClassDescription<MovieCaptureInfo>()->Delete(movie);

    auto* constraint = NewOf<Procedural_LookAt::Constraint>();
    ASSERT_NE(constraint, nullptr);
    // The side limits mirror each other at 30 and -30, but the vertical ones do not: 35 up against
    // -20 down.
    EXPECT_EQ(constraint->mMaxLeftRight, 30.0f);
    EXPECT_EQ(constraint->mMinLeftRight, -30.0f);
    EXPECT_EQ(constraint->mMaxUp, 35.0f);
    EXPECT_EQ(constraint->mMinUp, -20.0f);
    EXPECT_EQ(constraint->mLeftRightFixedOffsset, 0.0f);
    EXPECT_EQ(constraint->mUpDownFixedOffsset, 0.0f);
    GetMetaClassDescription<Procedural_LookAt::Constraint>()->Delete(constraint);

    auto* agent = NewOf<SaveGame::AgentInfo>();
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->mAgentName.empty());
    EXPECT_EQ(agent->mPosition, Vector3(0, 0, 0));
    // The identity rotation, with w last. An all-zero quaternion would not be a rotation.
    EXPECT_EQ(agent->mQuaternion, Quaternion(0, 0, 0, 1));
    EXPECT_FALSE(agent->mbAttached);
    EXPECT_TRUE(agent->mAttachedToAgent.empty());
    EXPECT_EQ(agent->mAttachedToNode, Symbol());
    EXPECT_FALSE(agent->mbApplied);
    // The copy takes every field, the run-time mark too.
    agent->mAgentName = "Guard";
    agent->mbApplied = true;
    SaveGame::AgentInfo copy;
    // The declaration above has already constructed this object, while CopyConstruct expects raw
    // memory. Destroying it first keeps its strings from being overwritten while alive, and the
    // copy built in its place is then ended by the ordinary destructor at the end of the scope.
    GetMetaClassDescription<SaveGame::AgentInfo>()->Destroy(&copy);
    GetMetaClassDescription<SaveGame::AgentInfo>()->CopyConstruct(&copy, agent);
    EXPECT_EQ(copy.mAgentName, "Guard");
    EXPECT_TRUE(copy.mbApplied);
    GetMetaClassDescription<SaveGame::AgentInfo>()->Delete(agent);

    ZTestFunction* z = NewOf<ZTestFunction>();
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->mZTestType, 3);
    GetMetaClassDescription<ZTestFunction>()->Delete(z);

    TRange<float>* range = NewOf<TRange<float>>();
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->min, 0.0f);
    EXPECT_EQ(range->max, 0.0f);
    GetMetaClassDescription<TRange<float>>()->Delete(range);

    LanguageResProxy* proxy = NewOf<LanguageResProxy>();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->mID, 0u);
    GetMetaClassDescription<LanguageResProxy>()->Delete(proxy);
}

TEST_F(ObjectsFixture, SharedObjectFunctionsOfWordsEnumsAndOwnerMadeRecords)
{
    // The one-int records share the functions of the 4-byte values; ZTestFunction has its own
    // default and so its own New.
    const MetaObjectFunctions* word = Meta::WordObjectFunctions();
    // Compares the address of the table itself, so these types must share one table and not merely
    // have equal entries.
    for (MetaClassDescription* d : {GetMetaClassDescription<CameraFacingTypes>(), GetMetaClassDescription<LightType>(),
                                    GetMetaClassDescription<TextAlignmentType>()}) {
        EXPECT_EQ(d->mpObjectFunctions, word) << d->GetTypeName();
        EXPECT_EQ(d->mClassSize, 4u);
    }
    EXPECT_EQ(word->New, &Meta::NewZeroedWord);
    EXPECT_EQ(word->CopyConstruct, &Meta::CopyWord);
    EXPECT_EQ(word->Delete, &Meta::EngineOperatorDelete);
    EXPECT_NE(GetMetaClassDescription<ZTestFunction>()->mpObjectFunctions->New, &Meta::NewZeroedWord);

    // Enums share copying and deleting with the words above but differ in creation: their New is
    // another function, and their Construct leaves the memory as it finds it.
    const MetaObjectFunctions* e = GetMetaClassDescription<NavCam::EnumMode>()->mpObjectFunctions;
    EXPECT_EQ(e->New, &Meta::NewWord);
    EXPECT_EQ(e->Construct, &Meta::ConstructNothing);
    EXPECT_EQ(e->CopyConstruct, &Meta::CopyWord);
    EXPECT_EQ(e->Delete, &Meta::EngineOperatorDelete);

    // Records without a destructor share the plain free and a Destroy that does nothing.
    const MetaObjectFunctions* plain = GetMetaClassDescription<IdleSlotDefaults>()->mpObjectFunctions;
    EXPECT_EQ(plain->Delete, &Meta::EngineOperatorDelete);
    EXPECT_EQ(plain->Destroy, &Meta::DestroyNothing);

    // Language resources are made only by their database: no New, and Delete leaves the object.
    MetaClassDescription* res = GetMetaClassDescription<LanguageResource>();
    EXPECT_EQ(res->New(), nullptr);
    // Lives on the stack, so a Delete that really freed its argument would hand the heap an
    // address it never gave out.
    LanguageResource kept;
    res->Delete(&kept);
    EXPECT_EQ(std::string(res->mpExt), "langres");
}

TEST_F(ObjectsFixture, PolymorphicTypesReportTheirConcreteObject)
{
    MetaClassDescription* lookAt = GetMetaClassDescription<Procedural_LookAt>();
    auto* object = static_cast<Procedural_LookAt*>(lookAt->New());
    ASSERT_NE(object, nullptr);
    Animation* base = object;
    void* p = base;
    MetaClassDescription* d = GetMetaClassDescription<Animation>();
    // Both arguments are read and written. It goes in with the base pointer and the Animation
    // description, and comes out with the concrete object and the description of its real type.
    d->CastToConcreteObject(&p, &d);
    EXPECT_EQ(d, lookAt);
    EXPECT_EQ(p, object);
    GetMetaClassDescription<Animation>()->Delete(base);  // the virtual destructor frees the whole object

    // The cast from void* goes to the exact type New made, and only then to the base. Casting
    // straight to DlgNode* would skip any address adjustment between the two.
    DlgNode* node = static_cast<DlgNodeText*>(GetMetaClassDescription<DlgNodeText>()->New());
    ASSERT_NE(node, nullptr);
    void* q = node;
    MetaClassDescription* nd = GetMetaClassDescription<DlgNode>();
    nd->CastToConcreteObject(&q, &nd);
    EXPECT_EQ(nd, GetMetaClassDescription<DlgNodeText>());
    GetMetaClassDescription<DlgNode>()->Delete(node);

    // Notes are polymorphic but give no cast.
    EXPECT_EQ(GetMetaClassDescription<Note>()->mpObjectFunctions->CastToConcreteObject, nullptr);
    // A base class is recorded as an ordinary member, marked by its flag and standing first in the
    // list.
    EXPECT_EQ(lookAt->mpFirstMember->mFlags, (uint32_t)MemberFlag_BaseClass);
    EXPECT_STREQ(lookAt->mpFirstMember->mpName, "Baseclass_Animation");
}

TEST_F(ObjectsFixture, IntrinsicInstallersDescribeInTheirOrder)
{
    // The fixture has already registered every type. The registry is emptied so that only what the
    // intrinsic installers add is listed below.
    Meta::ReleaseAllDescriptions();
    Meta::InstallStartupIntrinsics();
    std::vector<std::string> order;
    // New descriptions are put at the head of the registry, so walking it gives the newest first.
    // Inserting each name at the front turns this back into the order of installation.
    for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNext)
        order.insert(order.begin(), d->GetTypeName().c_str());
    const std::vector<std::string> expected = {
        "float", "double", "bool", "int", "unsignedint", "char", "short", "long", "unsignedchar", "unsignedshort",
        "unsignedlong", "String", "unsigned__int64", "DebugString", "DebugString", "Vector3", "Quaternion", "Color",
        "AnimOrChore", "PhonemeKey"};
    EXPECT_EQ(order, expected);
    // Three 4-byte floats.
    EXPECT_EQ(GetMetaClassDescription<Vector3>()->mClassSize, 12u);
    // Interpolate reached Vector3 after the step that described it.
    EXPECT_NE(GetMetaClassDescription<Vector3>()->GetOperationSpecialization(eMetaOpInterpolate), nullptr);
    // Operation 14 only on int and float.
    EXPECT_NE(GetMetaClassDescription<int>()->GetOperationSpecialization(14), nullptr);
    EXPECT_EQ(GetMetaClassDescription<unsigned int>()->GetOperationSpecialization(14), nullptr);
}

TEST_F(ObjectsFixture, DebugStringHasTwoDescriptionsAndDropsItsText)
{
    MetaClassDescription* first = GetMetaClassDescription<DebugString>();
    // The lookup by type answers with the first description only. The second has the same type
    // symbol and is reached through its own function.
    MetaClassDescription* second = Meta::GetSecondDebugStringDescription();
    ASSERT_NE(first, second);
    EXPECT_EQ(first->mTypeSymbol, second->mTypeSymbol);
    for (MetaClassDescription* d : {first, second}) {
        EXPECT_NE(d->GetOperationSpecialization(eMetaOpToString), nullptr);
        EXPECT_NE(d->GetOperationSpecialization(eMetaOpSerialize), nullptr);
        EXPECT_NE(d->GetOperationSpecialization(eMetaOpConvertFrom), nullptr);
        EXPECT_NE(d->GetOperationSpecialization(eMetaOpObjectState), nullptr);
        EXPECT_EQ(d->GetOperationSpecialization(eMetaOpEquivalence), nullptr);
    }
    // The two are not interchangeable: only the first can be set from text.
    EXPECT_NE(first->GetOperationSpecialization(eMetaOpFromString), nullptr);
    EXPECT_EQ(second->GetOperationSpecialization(eMetaOpFromString), nullptr);

    DebugString text(String("held"));
    String out;
    // Goes through the second description, while the conversion below uses the first: both work on
    // the same object.
    EXPECT_EQ(Meta::PerformOperation(&text, second, nullptr, eMetaOpToString, &out), eMetaOp_Succeed);
    EXPECT_EQ(out, "held");
    String source("from string");
    // ConvertFrom gets the source together with its description, which is how the operation learns
    // what type the pointer leads to.
    MetaTypedObject convert{&source, GetMetaClassDescription<String>()};
    EXPECT_EQ(Meta::PerformOperation(&text, first, nullptr, eMetaOpConvertFrom, &convert), eMetaOp_Succeed);
    EXPECT_EQ(text, "from string");
    // The state is the CRC of the characters alone: 11 is the length of "from string" without its
    // terminator.
    EXPECT_EQ(StateOf(&text, first), ComputeCRC32(0, "from string", 11));

    // Written as the empty string; a stored text is read and dropped.
    std::vector<uint8_t> file = test::WriteStream(
        [&](MetaStream& s) {
            EXPECT_EQ(Meta::PerformOperation(&text, first, nullptr, eMetaOpSerialize, &s), eMetaOp_Succeed);
            // A second string with real text follows the empty one, to stand for a file in which
            // the text was stored.
            String stored("dropped");
            s.SerializeString(stored);
        },
        false);
    // Skips the stream's header: 8 bytes, then 12 for each entry counted by the word at offset 4.
    // With two entries the body would start at 8 + 2 * 12 = 32. The body's first word is the
    // string's length, 0 here.
    size_t body = 8 + test::ReadWordAt(file, 4) * 12;
    EXPECT_EQ(test::ReadWordAt(file, body), 0u);
    MetaStream r;
    ASSERT_TRUE(test::OpenForRead(r, file));
    DebugString in;
    Meta::PerformOperation(&in, first, nullptr, eMetaOpSerialize, &r);  // the empty one
    // Reads the entry that holds "dropped". Its characters must still be consumed, or whatever
    // follows in a stream would be read from the wrong place; the object stays empty all the same.
    EXPECT_EQ(Meta::PerformOperation(&in, first, nullptr, eMetaOpSerialize, &r), eMetaOp_Succeed);
    EXPECT_TRUE(in.empty());
    EXPECT_FALSE(r.Failed());
}

TEST_F(ObjectsFixture, SmallDescriptionsOfOtherSubsystems)
{
    // Text alignment: the alignment names, case-sensitively; anything else keeps the value.
    TextAlignmentType align;
    MetaClassDescription* ad = GetMetaClassDescription<TextAlignmentType>();
    struct Case {
        const char* mpText;
        int mExpected;
    };
    for (const Case& c : {Case{"Centered", 2}, Case{"Left Justified", 1}, Case{"Right Justified", 4}, Case{"Top", 8},
                          Case{"Middle", 16}, Case{"Bottom", 32}, Case{"None", 0}}) {
        // Set to a value no case expects, so that even "None" with its 0 shows that the operation
        // wrote something.
        align.mAlignmentType = -1;
        String text(c.mpText);
        EXPECT_EQ(Meta::PerformOperation(&align, ad, nullptr, eMetaOpFromString, &text), eMetaOp_Succeed);
        EXPECT_EQ(align.mAlignmentType, c.mExpected) << c.mpText;
    }
    // The last case left the value at 0, and that is what remains below. Unknown text still
    // answers success, so the result code alone does not tell it from a known name; the console
    // line does.
    String lower("centered");
    EXPECT_EQ(Meta::PerformOperation(&align, ad, nullptr, eMetaOpFromString, &lower), eMetaOp_Succeed);
    EXPECT_EQ(align.mAlignmentType, 0);
    EXPECT_EQ(LastLine(), "Attempt to set unknown text alignment type \"centered\"");
    // Operation 4 then FromString.
    EXPECT_EQ(ad->mpOperations->mId, eMetaOpFromString);
    // Operations are linked in at the head, so the one added last, FromString, comes first and
    // operation 4 stands behind it.
    EXPECT_EQ(ad->mpOperations->mpNext->mId, 4);
    EXPECT_STREQ(ad->mpFirstMember->mpName, "mAlignmentType");

    // The language proxy: ToString needs both pointers, ObjectState answers success.
    MetaClassDescription* pd = GetMetaClassDescription<LanguageResProxy>();
    LanguageResProxy proxy;
    proxy.mID = 7;
    String out("kept");
    EXPECT_EQ(Meta::PerformOperation(&proxy, pd, nullptr, eMetaOpToString, nullptr), eMetaOp_Fail);
    EXPECT_EQ(Meta::PerformOperation(nullptr, pd, nullptr, eMetaOpToString, &out), eMetaOp_Fail);
    // The text given beforehand is untouched: a failing ToString writes nothing to its output.
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(Meta::PerformOperation(&proxy, pd, nullptr, eMetaOpToString, &out), eMetaOp_Succeed);
    EXPECT_EQ(out, "");  // no language database holds record 7
    MetaObjectState state;
    EXPECT_EQ(Meta::PerformOperation(&proxy, pd, nullptr, eMetaOpObjectState, &state), eMetaOp_Succeed);
    uint32_t id = 7;
    // The state covers just the 4 bytes of the id as they lie in memory, so it does not depend on
    // whether the resource can be found.
    EXPECT_EQ(state.mCrc, ComputeCRC32(0, &id, 4));

    // An exchange entry's kind carries its value names, the last one first.
    MetaClassDescription* entry = GetMetaClassDescription<DlgNodeExchange::Entry>();
    MetaMemberDescription* type = entry->mpFirstMember->mpNextMember;
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->mpName, "mType");
    EXPECT_EQ(type->mFlags, (uint32_t)MemberFlag_EnumInt);
    // The names are linked like the operations, newest at the head: eNote was added after eLine,
    // which holds 1.
    EXPECT_STREQ(type->GetEnumValues()->mpEnumName, "eNote");
    EXPECT_STREQ(type->GetEnumValues()->mpNext->mpEnumName, "eLine");
    EXPECT_EQ(type->GetEnumValues()->mpNext->mEnumIntValue, 1);
    EXPECT_EQ(entry->mpOperations, nullptr);

    // Note: two base members, the entries left unserialised, the name; 20, 4 and 32.
    MetaClassDescription* note = GetMetaClassDescription<Note>();
    std::vector<std::string> members;
    // Joins each name with its flags, so one comparison covers the members, their order and how
    // they are marked. Both bases come before the record's own fields.
    for (MetaMemberDescription* m = note->mpFirstMember; m; m = m->mpNextMember)
        members.push_back(std::string(m->mpName) + ":" + std::to_string(m->mFlags));
    EXPECT_EQ(members, (std::vector<std::string>{"Baseclass_UID::Generator:16", "Baseclass_UID::Owner:16",
                                                 "mEntries:1", "mName:0"}));
    std::vector<int> ops;
    // The list runs from the newest to the oldest, so each id is inserted at the front to get the
    // order of adding.
    for (MetaOperationDescription* op = note->mpOperations; op; op = op->mpNext)
        ops.insert(ops.begin(), op->mId);
    EXPECT_EQ(ops, (std::vector<int>{20, 4, 32}));
    Note n;
    EXPECT_TRUE(note->IsDerivedFrom(GetMetaClassDescription<UID::Owner>()));
    // Owner is the second base, so its part of a Note need not start at the object's own address.
    // The cast through the description must give the same address as the compiler's own.
    EXPECT_EQ(note->CastToBaseClass(&n, GetMetaClassDescription<UID::Owner>()), static_cast<UID::Owner*>(&n));

    // Polar: three floats, Equivalence and the text form of the value types.
    MetaClassDescription* polar = GetMetaClassDescription<Polar>();
    std::vector<int> polarOps;
    for (MetaOperationDescription* op = polar->mpOperations; op; op = op->mpNext)
        polarOps.push_back(op->mId);
    // Sorted because only the set of operations matters here and not the order in which they were
    // added. The expected list must therefore stand in ascending order of id.
    std::sort(polarOps.begin(), polarOps.end());
    EXPECT_EQ(polarOps, (std::vector<int>{eMetaOpEquivalence, eMetaOpFromString, eMetaOpToString}));
    // Near 0.25 neighbouring floats are about 3e-8 apart, so adding 1e-7 gives a value that really
    // differs. The two are equal only within a tolerance, which an exact comparison would miss.
    Polar a(2.0f, 0.5f, 0.25f), b(2.0f, 0.5f, 0.25f + 1e-7f);
    // The answer starts as false, so the true checked below must have been written by the
    // operation.
    MetaEquivalence eq{false, &b};
    EXPECT_EQ(Meta::PerformOperation(&a, polar, nullptr, eMetaOpEquivalence, &eq), eMetaOp_Succeed);
    EXPECT_TRUE(eq.mbEqual);
    String polarText;
    Meta::PerformOperation(&a, polar, nullptr, eMetaOpToString, &polarText);
    // Each float is written with six decimals, separated by commas without spaces. Reading is less
    // strict: the input below has whole numbers and a single decimal.
    EXPECT_EQ(polarText, "2.000000,0.500000,0.250000");
    Polar parsed;
    String polarInput("3,1,0.5");
    Meta::PerformOperation(&parsed, polar, nullptr, eMetaOpFromString, &polarInput);
    EXPECT_TRUE(parsed.IsEquivalent(Polar(3.0f, 1.0f, 0.5f)));

    // The idle defaults list their three transitions, then the priority.
    std::vector<std::string> idle;
    // Members are listed front to back in the order they were described, so no reversal is needed
    // here, unlike for the operations.
    for (MetaMemberDescription* m = GetMetaClassDescription<IdleSlotDefaults>()->mpFirstMember; m; m = m->mpNextMember)
        idle.push_back(m->mpName);
    EXPECT_EQ(idle, (std::vector<std::string>{"mTransitionInDefault", "mTransitionDefault", "mTransitionOutDefault",
                                              "mBasePriority"}));
}
