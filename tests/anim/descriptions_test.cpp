/*
 * Pins down the reflection data of the animation value types: names, sizes, flags, member lists,
 * operations and object functions. The helpers flatten the linked member and operation lists of a
 * description into vectors, so that a test compares order and content in one step. A description
 * is built when its getter runs and is then found in a registry by the Symbol of its clean name.
 * Types are compared by description address, which works because a getter keeps returning the same
 * description until all are released. The last tests use the descriptions to make mixers, and
 * rebuild them after a full release.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/AnimationMixer.h"
#include "anim/CompressedPackedKeys.h"
#include "anim/ProceduralLookAtValue.h"
#include "anim/SingleVector3Value.h"
#include "anim/AnimatedValueRegistration.h"
#include "meta/MetaIntrinsics.h"
#include "audio/SoundData.h"
#include "render/device/K5Texture.h"
#include "render/objects/D3DMesh.h"
#include "meta/stream/SerializedVersionInfo.h"
#include "support/ConsoleCapture.h"

namespace {

// A resource type of the tests' own, for the handle families.
struct TestMesh {
    static void InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "tmesh"; }
};

struct AnimDescriptionFixture : test::ConsoleTest {
    void SetUp() override { Meta::InstallIntrinsics(); }
};

// One member of a description in a form that can be compared and printed. The type is held as a
// pointer and not owned.
struct MemberRow {
    std::string mName;
    uint32_t mFlags;
    MetaClassDescription* mpType;
};

// Returns the members in list order, base classes included. The type-resolved bit is masked out so
// that the rows come out the same whether or not a member's type has been looked up before.
std::vector<MemberRow> Members(MetaClassDescription* d)
{
    std::vector<MemberRow> rows;
    for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember)
        rows.push_back({m->mpName, m->mFlags & ~(uint32_t)MemberFlag_TypeResolved, m->GetMemberTypeDescription()});
    return rows;
}

// Keeps list order and duplicates, so comparing the result also catches an operation that was
// added twice or in another place.
std::vector<int32_t> OperationIds(MetaClassDescription* d)
{
    std::vector<int32_t> ids;
    for (MetaOperationDescription* op = d->mpOperations; op; op = op->mpNext)
        ids.push_back(op->mId);
    return ids;
}

// The vector comparison inside EXPECT_EQ needs this operator. Names are compared as text, types by
// address.
bool operator==(const MemberRow& a, const MemberRow& b)
{
    return a.mName == b.mName && a.mFlags == b.mFlags && a.mpType == b.mpType;
}

// GoogleTest calls this to print a row when an expectation fails. The type is not printed, so two
// rows that differ only in type look the same in the message.
void PrintTo(const MemberRow& r, std::ostream* os) { *os << r.mName << "/" << r.mFlags; }

template <class X>
void ExpectRegistered(const char* cleanName)
{
    // The getter has to run before the lookup, since it is what puts the description into the
    // registry. The size check ties the description to X itself and not just to a matching name.
    MetaClassDescription* d = GetMetaClassDescription<X>();
    EXPECT_EQ(d->GetTypeName(), cleanName);
    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol(cleanName)), d) << cleanName;
    EXPECT_EQ(d->mClassSize, sizeof(X)) << cleanName;
}

// Every family of one value type.
template <class T>
void ExpectFamilyRegistered(const std::string& t)
{
    // The argument t is the clean name of T, and the names below are built around it:
    // "Handle<TestMesh>" gives "KeyframedValue<Handle<TestMesh>>::Sample". For types that are
    // already registered this call is a repeat and has to leave the lookups intact.
    Meta::RegisterAnimatedValueGroup<T>();
    ExpectRegistered<KeyframedValue<T>>(("KeyframedValue<" + t + ">").c_str());
    ExpectRegistered<CompressedKeys<T>>(("CompressedKeys<" + t + ">").c_str());
    ExpectRegistered<SingleValue<T>>(("SingleValue<" + t + ">").c_str());
    ExpectRegistered<typename KeyframedValue<T>::Sample>(("KeyframedValue<" + t + ">::Sample").c_str());
    ExpectRegistered<DCArray<typename KeyframedValue<T>::Sample>>(("DCArray<KeyframedValue<" + t + ">::Sample>").c_str());
    ExpectRegistered<AnimatedValueInterface<T>>(("AnimatedValueInterface<" + t + ">").c_str());
    ExpectRegistered<AnimationMixer<T, 0>>(("AnimationMixer<" + t + ",0>").c_str());
}

// The description of a family member that lists only its base.
template <class X>
void ExpectOnlyBase(const char* baseName, MetaClassDescription* base, std::vector<int32_t> ops)
{
    MetaClassDescription* d = GetMetaClassDescription<X>();
    // The initialized bit only says that the description has been built, so it is masked out. What
    // remains must be zero.
    EXPECT_EQ(d->mFlags & ~(uint32_t)MetaFlag_Initialized, 0u) << d->GetTypeName();
    EXPECT_EQ(Members(d), (std::vector<MemberRow>{{baseName, MemberFlag_BaseClass, base}})) << d->GetTypeName();
    EXPECT_EQ(OperationIds(d), ops) << d->GetTypeName();
    // A null object has to stay null through the cast, even where the base lies at an offset that
    // would otherwise be added to it.
    EXPECT_EQ(d->CastToBaseClass(nullptr, base), nullptr);
}

} // namespace

// TestMesh is declared as a struct, but its text says class. The texts of templates over it repeat
// this one, as in "class Handle<class TestMesh> ", while the clean name drops the keyword.
QV_META_TYPE_NAME(TestMesh, "class TestMesh");

TEST_F(AnimDescriptionFixture, EveryFamilyIsFoundInTheRegistryAfterItsGetterRuns)
{
    Meta::RegisterAnimatedValueTypes();
    ExpectFamilyRegistered<bool>("bool");
    ExpectFamilyRegistered<int>("int");
    ExpectFamilyRegistered<float>("float");
    ExpectFamilyRegistered<String>("String");
    ExpectFamilyRegistered<Color>("Color");
    ExpectFamilyRegistered<Vector3>("Vector3");
    ExpectFamilyRegistered<Quaternion>("Quaternion");
    ExpectFamilyRegistered<PhonemeKey>("PhonemeKey");
    ExpectFamilyRegistered<ScriptEnum>("ScriptEnum");
    ExpectFamilyRegistered<AnimOrChore>("AnimOrChore");
    ExpectFamilyRegistered<Handle<TestMesh>>("Handle<TestMesh>");
    ExpectFamilyRegistered<Handle<D3DMesh>>("Handle<D3DMesh>");
    ExpectFamilyRegistered<Handle<K5Texture>>("Handle<K5Texture>");
    ExpectFamilyRegistered<Handle<SoundData>>("Handle<SoundData>");
    // The family helper covers only mixers whose second argument is 0, so this one is checked by
    // itself.
    ExpectRegistered<AnimationMixer<Vector3, 1>>("AnimationMixer<Vector3,1>");
    ExpectRegistered<AnimationValueInterfaceBase>("AnimationValueInterfaceBase");
    ExpectRegistered<KeyframedValueInterface>("KeyframedValueInterface");
    ExpectRegistered<SingleVector3Value>("SingleVector3Value");
    ExpectRegistered<SingleQuaternionValue>("SingleQuaternionValue");
    ExpectRegistered<Procedural_LookAt_Value>("Procedural_LookAt_Value");
    ExpectRegistered<CompressedVector3Keys2>("CompressedVector3Keys2");
    ExpectRegistered<CompressedQuaternionKeys2>("CompressedQuaternionKeys2");
    ExpectRegistered<CompressedPhonemeKeys>("CompressedPhonemeKeys");
    ExpectRegistered<PhonemeKey>("PhonemeKey");
    ExpectRegistered<ScriptEnum>("ScriptEnum");
    ExpectRegistered<AnimOrChore>("AnimOrChore");
    // The texts the type Symbols hash.
    using MeshSamples = DCArray<KeyframedValue<Handle<TestMesh>>::Sample>;
    // Unlike the clean names, these texts keep the class and struct keywords and the space between
    // two closing brackets. A change of even one space would change the Symbol.
    EXPECT_STREQ(GetMetaClassDescription<MeshSamples>()->mpTypeInfoName,
                 "class DCArray<struct KeyframedValue<class Handle<class TestMesh> >::Sample>");
    using QuaternionMixer = AnimationMixer<Quaternion, 0>;
    EXPECT_STREQ(GetMetaClassDescription<QuaternionMixer>()->mpTypeInfoName,
                 "class AnimationMixer<class Quaternion,0>");
}

TEST_F(AnimDescriptionFixture, KeyframedValueAndSampleMembers)
{
    MetaClassDescription* d = GetMetaClassDescription<KeyframedValue<String>>();
    EXPECT_EQ(d->mFlags & ~(uint32_t)MetaFlag_Initialized, 0u);
    EXPECT_EQ(Members(d), (std::vector<MemberRow>{
                              {"Baseclass_AnimatedValueInterface<T>", MemberFlag_BaseClass,
                               GetMetaClassDescription<AnimatedValueInterface<String>>()},
                              {"Baseclass_KeyframedValueInterface", MemberFlag_BaseClass,
                               GetMetaClassDescription<KeyframedValueInterface>()},
                              {"mMinVal", 0, GetMetaClassDescription<String>()},
                              {"mMaxVal", 0, GetMetaClassDescription<String>()},
                              {"mSamples", 0, GetMetaClassDescription<DCArray<KeyframedValue<String>::Sample>>()},
                          }));
    EXPECT_EQ(OperationIds(d), std::vector<int32_t>{eMetaOpSerialize});
    EXPECT_EQ(d->GetOperationSpecialization(eMetaOpSerialize), &KeyframedValue<String>::MetaOperation_Serialize);
    // The interface part lies first in the object, the typed part after it.
    EXPECT_EQ(d->mpFirstMember->mpNextMember->mOffset, 0);
    // List order is not address order: the typed base is the first member listed but does not
    // start the object. A cast between the whole object and that base therefore has to move the
    // pointer.
    EXPECT_GT(d->mpFirstMember->mOffset, 0);

    // The tangent mode is described as a plain int with the enum flag, and its names hang on the
    // member, not on a type of their own.
    MetaClassDescription* s = GetMetaClassDescription<KeyframedValue<String>::Sample>();
    EXPECT_EQ(Members(s), (std::vector<MemberRow>{
                              {"mTime", 0, GetMetaClassDescription<float>()},
                              {"mbInterpolateToNextKey", 0, GetMetaClassDescription<bool>()},
                              {"mTangentMode", MemberFlag_EnumInt, GetMetaClassDescription<int>()},
                              {"mValue", 0, GetMetaClassDescription<String>()},
                              {"mRecipTimeToNextSample", 0x21, GetMetaClassDescription<float>()},
                          }));
    EXPECT_TRUE(OperationIds(s).empty());
    std::vector<std::pair<std::string, int32_t>> modes;
    for (MetaEnumDescription* e = s->GetMemberDescription("mTangentMode")->GetEnumValues(); e; e = e->mpNext)
        modes.push_back({e->mpEnumName, e->mEnumIntValue});
    // The list runs from the highest value down to 0, and the comparison fixes that order as well
    // as the values.
    EXPECT_EQ(modes, (std::vector<std::pair<std::string, int32_t>>{
                         {"eTangentFlat", 4}, {"eTangentSmooth", 3}, {"eTangentKnot", 2}, {"eTangentStepped", 1},
                         {"eTangentUnknown", 0}}));

    MetaClassDescription* array = GetMetaClassDescription<DCArray<KeyframedValue<String>::Sample>>();
    EXPECT_TRUE(array->mFlags & MetaFlag_Container);
    // The array has five operations of its own, while the sample type it holds has none.
    EXPECT_EQ(OperationIds(array), (std::vector<int32_t>{eMetaOpToString, eMetaOpFromString, eMetaOpEquivalence,
                                                         eMetaOpObjectState, eMetaOpSerialize}));

    // The stored layout leaves the derived field out.
    SerializedVersionInfo* version = s->GetSerializedVersionInfo();
    std::vector<std::string> stored;
    for (const auto& m : version->mMembers)
        stored.push_back(m.mName.c_str());
    // Four of the five members are stored, in the order in which they are declared. Changing a
    // name or the order here changes the stored layout.
    EXPECT_EQ(stored, (std::vector<std::string>{"mTime", "mbInterpolateToNextKey", "mTangentMode", "mValue"}));
}

TEST_F(AnimDescriptionFixture, BaseInterfaceAndSingleBaseFamilies)
{
    MetaClassDescription* base = GetMetaClassDescription<AnimationValueInterfaceBase>();
    EXPECT_EQ(Members(base), (std::vector<MemberRow>{{"mName", 0, GetMetaClassDescription<Symbol>()},
                                                     {"mFlags", 0, GetMetaClassDescription<int>()}}));
    EXPECT_EQ(OperationIds(base), std::vector<int32_t>{34});
    // The operation has to succeed with no object, no member and no user data.
    EXPECT_EQ(Meta::PerformOperation(nullptr, base, nullptr, 34, nullptr), eMetaOp_Succeed);
    // The base description creates no object, unlike the keyframed interface below, whose New
    // returns a usable one.
    EXPECT_EQ(base->New(), nullptr);

    MetaClassDescription* keys = GetMetaClassDescription<KeyframedValueInterface>();
    EXPECT_EQ(keys->mFlags & ~(uint32_t)MetaFlag_Initialized, (uint32_t)MetaFlag_NotSerialized);
    EXPECT_EQ(keys->mpFirstMember, nullptr);
    EXPECT_TRUE(OperationIds(keys).empty());
    auto* bare = static_cast<KeyframedValueInterface*>(keys->New());
    ASSERT_NE(bare, nullptr);
    // An interface object without a typed track behind it reports no keys and no flags.
    EXPECT_EQ(bare->GetNumKeys(), 0);
    EXPECT_EQ(bare->GetFlagByte(), 0);
    keys->Delete(bare);

    MetaClassDescription* b = GetMetaClassDescription<AnimationValueInterfaceBase>();
    const char* kBase = "Baseclass_AnimationValueInterfaceBase";
    // The last argument lists the expected operations. An empty list means that the type has no
    // serialize operation of its own; the single value types have one.
    ExpectOnlyBase<AnimatedValueInterface<float>>(kBase, b, {});
    ExpectOnlyBase<CompressedKeys<String>>(kBase, b, {});
    ExpectOnlyBase<AnimationMixer<Color, 0>>(kBase, b, {});
    ExpectOnlyBase<AnimationMixer<Vector3, 1>>(kBase, b, {});
    ExpectOnlyBase<SingleValue<Quaternion>>(kBase, b, {eMetaOpSerialize});
    ExpectOnlyBase<SingleVector3Value>(kBase, b, {eMetaOpSerialize});
    ExpectOnlyBase<SingleQuaternionValue>(kBase, b, {eMetaOpSerialize});
    ExpectOnlyBase<CompressedVector3Keys2>(kBase, b, {});
    ExpectOnlyBase<CompressedQuaternionKeys2>(kBase, b, {});
    ExpectOnlyBase<CompressedPhonemeKeys>(kBase, b, {});
    // This type derives from the typed quaternion interface, so the general base is not among its
    // own members and is reached one level further up.
    ExpectOnlyBase<Procedural_LookAt_Value>("Baseclass_AnimatedValueInterface<Quaternion>",
                                            GetMetaClassDescription<AnimatedValueInterface<Quaternion>>(),
                                            {eMetaOpSerialize});

    // The eye value answers with the look-at value's description.
    Procedural_Eyes_Value eyes;
    // Code that tells types apart by description therefore sees an eye value as a look-at value.
    EXPECT_EQ(eyes.GetMetaClassDescription(), GetMetaClassDescription<Procedural_LookAt_Value>());

    // Value types of the families.
    EXPECT_EQ(GetMetaClassDescription<AnimOrChore>()->mFlags & ~(uint32_t)MetaFlag_Initialized, 4u);
    EXPECT_EQ(Members(GetMetaClassDescription<AnimOrChore>()),
              (std::vector<MemberRow>{{"mhAnim", 0, GetMetaClassDescription<Handle<Animation>>()},
                                      {"mhChore", 0, GetMetaClassDescription<Handle<Chore>>()}}));
    EXPECT_EQ(Members(GetMetaClassDescription<ScriptEnum>()),
              (std::vector<MemberRow>{{"mCurValue", 0, GetMetaClassDescription<String>()}}));
    // Only the names and their order are compared here, not flags or types.
    std::vector<std::string> phonemeMembers;
    for (const MemberRow& r : Members(GetMetaClassDescription<PhonemeKey>()))
        phonemeMembers.push_back(r.mName);
    EXPECT_EQ(phonemeMembers, (std::vector<std::string>{"mPhoneme", "mFadeInTime", "mHoldTime", "mFadeOutTime",
                                                        "mTargetContribution"}));
}

TEST_F(AnimDescriptionFixture, ObjectFunctionsReachTheWholeObject)
{
    MetaClassDescription* kd = GetMetaClassDescription<KeyframedValue<String>>();
    // New returns an untyped pointer to the start of the whole object, so it has to be cast to
    // exactly this type and not to one of its bases.
    auto* track = static_cast<KeyframedValue<String>*>(kd->New());
    ASSERT_NE(track, nullptr);
    // A new track contributes fully, whereas an empty mixer reports 0.
    EXPECT_EQ(track->GetContribution(0.0f), 1.0f);
    EXPECT_EQ(track->mFlags, 0);
    track->mName = Symbol("brow");
    track->mMinVal = "a";
    // Each sample holds its own index as text, which is why sample 3 of the copy is expected to
    // read "3".
    for (int i = 0; i < 5; ++i)
        track->mSamples.AddDefaultElement()->mValue = String(i);
    EXPECT_EQ(track->mSamples[4].mRecipTimeToNextSample, 1.0f);
    EXPECT_TRUE(track->mSamples[4].mbInterpolateToNextKey);

    // From the typed part's address, through the base description, to the whole object.
    void* p = static_cast<AnimationValueInterfaceBase*>(track);
    // If both addresses were equal, the cast below would pass without moving anything, so the test
    // first makes sure that they differ.
    ASSERT_NE(p, static_cast<void*>(track));
    MetaClassDescription* d = GetMetaClassDescription<AnimationValueInterfaceBase>();
    // Both arguments are read and written: p moves from the typed part to the start of the track,
    // and d changes from the base description to that of the concrete type.
    d->CastToConcreteObject(&p, &d);
    EXPECT_EQ(p, static_cast<void*>(track));
    EXPECT_EQ(d, kd);
    // Starting from the whole object and its own description, the call has to leave both as they
    // are.
    kd->CastToConcreteObject(&p, &d);
    EXPECT_EQ(p, static_cast<void*>(track));
    EXPECT_EQ(d, kd);

    // A copy holds every sample, at the source's capacity.
    alignas(KeyframedValue<String>) unsigned char storage[sizeof(KeyframedValue<String>)];
    // CopyConstruct builds into memory supplied by the caller, so the buffer needs the alignment
    // and size of the type and must hold no live object yet.
    kd->CopyConstruct(storage, track);
    auto* copy = reinterpret_cast<KeyframedValue<String>*>(storage);
    EXPECT_EQ(copy->mName, Symbol("brow"));
    EXPECT_EQ(copy->mMinVal, "a");
    EXPECT_EQ(copy->mSamples.mSize, 5);
    EXPECT_EQ(copy->mSamples.GetCapacity(), track->mSamples.GetCapacity());
    EXPECT_EQ(copy->mSamples[3].mValue, "3");
    // The copy lives in a local buffer, so Destroy only ends its life. Delete would also try to
    // free the memory and is meant for what New returned, such as the track.
    kd->Destroy(copy);
    kd->Delete(track);
    kd->Delete(nullptr);

    // Every family builds through its description.
    for (MetaClassDescription* family :
         {GetMetaClassDescription<SingleValue<Color>>(), GetMetaClassDescription<CompressedKeys<Quaternion>>(),
          GetMetaClassDescription<AnimationMixer<String, 0>>(), GetMetaClassDescription<AnimatedValueInterface<int>>(),
          GetMetaClassDescription<SingleVector3Value>(), GetMetaClassDescription<CompressedPhonemeKeys>(),
          GetMetaClassDescription<Procedural_LookAt_Value>(), GetMetaClassDescription<KeyframedValue<int>::Sample>()}) {
        // Each object goes back through the description that made it, since a bare void pointer
        // carries no type to destroy.
        void* obj = family->New();
        ASSERT_NE(obj, nullptr) << family->GetTypeName();
        family->Delete(obj);
        family->Delete(nullptr);
    }
    auto* single = static_cast<SingleValue<Color>*>(GetMetaClassDescription<SingleValue<Color>>()->New());
    // A new color is opaque black, not all zeros: the fourth component starts at 1.
    EXPECT_EQ(single->mValue, Color(0, 0, 0, 1));
    // Asked through the base pointer, the object still answers with the description of its own
    // type.
    EXPECT_EQ(static_cast<AnimationValueInterfaceBase*>(single)->GetMetaClassDescription(),
              GetMetaClassDescription<SingleValue<Color>>());
    delete single;
}

TEST_F(AnimDescriptionFixture, CreateAnimMixerMakesAnEmptyMixerOfTheType)
{
    Meta::InstallCreateAnimMixer<Vector3>();
    Meta::InstallCreateAnimMixer<Quaternion>();
    Meta::InstallCreateAnimMixer<float>();
    Meta::InstallCreateAnimMixer<int>();
    Meta::InstallCreateAnimMixer<bool>();
    Meta::InstallCreateAnimMixer<String>();
    Meta::InstallCreateAnimMixer<Color>();
    Meta::InstallCreateAnimMixer<AnimOrChore>();
    Meta::InstallCreateAnimMixer<PhonemeKey>();
    Meta::InstallCreateAnimMixer<Handle<TestMesh>>();
    Meta::InstallCreateAnimMixer<float>();  // a second run changes nothing

    // Pairs a value type with the mixer description that its operation has to produce.
    struct Row {
        MetaClassDescription* mpType;
        MetaClassDescription* mpMixer;
    };
    const Row rows[] = {
        {GetMetaClassDescription<Vector3>(), GetMetaClassDescription<AnimationMixer<Vector3, 0>>()},
        {GetMetaClassDescription<Quaternion>(), GetMetaClassDescription<AnimationMixer<Quaternion, 0>>()},
        {GetMetaClassDescription<float>(), GetMetaClassDescription<AnimationMixer<float, 0>>()},
        {GetMetaClassDescription<int>(), GetMetaClassDescription<AnimationMixer<int, 0>>()},
        {GetMetaClassDescription<bool>(), GetMetaClassDescription<AnimationMixer<bool, 0>>()},
        {GetMetaClassDescription<String>(), GetMetaClassDescription<AnimationMixer<String, 0>>()},
        {GetMetaClassDescription<Color>(), GetMetaClassDescription<AnimationMixer<Color, 0>>()},
        {GetMetaClassDescription<AnimOrChore>(), GetMetaClassDescription<AnimationMixer<AnimOrChore, 0>>()},
        {GetMetaClassDescription<PhonemeKey>(), GetMetaClassDescription<AnimationMixer<PhonemeKey, 0>>()},
        {GetMetaClassDescription<Handle<TestMesh>>(), GetMetaClassDescription<AnimationMixer<Handle<TestMesh>, 0>>()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mpType->GetTypeName().c_str());
        // Adds 1 for each matching id. The total must be exactly 1, so the second install for
        // float above would show up here as 2.
        int ids = 0;
        for (int32_t id : OperationIds(r.mpType))
            ids += id == eMetaOpCreateAnimMixer;
        EXPECT_EQ(ids, 1);
        // The operation hands its result back through the user data, as the address of this
        // pointer. The variable has to be a pointer to the base interface, because the type is
        // lost on the way. The caller owns the mixer and deletes it at the end of the loop body.
        AnimationValueInterfaceBase* mixer = nullptr;
        EXPECT_EQ(Meta::PerformOperation(nullptr, r.mpType, nullptr, eMetaOpCreateAnimMixer, &mixer), eMetaOp_Succeed);
        ASSERT_NE(mixer, nullptr);
        EXPECT_EQ(mixer->GetMetaClassDescription(), r.mpMixer);
        // The mixer's own description and that of the value it yields are two different things: a
        // float mixer reports AnimationMixer<float,0> for the first and float for the second.
        EXPECT_EQ(mixer->GetValueClassDescription(), r.mpType);
        EXPECT_EQ(mixer->GetContribution(1.0f), 0.0f);
        EXPECT_EQ(mixer->mFlags, 0);
        EXPECT_EQ(mixer->mName, Symbol());
        delete mixer;
    }

    // A type without the operation makes no mixer.
    AnimationValueInterfaceBase* none = nullptr;
    EXPECT_EQ(Meta::PerformOperation(nullptr, GetMetaClassDescription<double>(), nullptr, eMetaOpCreateAnimMixer, &none),
              eMetaOp_Fail);
    // A failed operation leaves the caller's pointer as it was.
    EXPECT_EQ(none, nullptr);
}

TEST_F(AnimDescriptionFixture, DescriptionsAreRebuiltAfterRelease)
{
    Meta::RegisterAnimatedValueTypes();
    // Description pointers fetched before this call must not be used after it, so the test looks
    // them all up again. The intrinsics are installed before the animation types are registered
    // once more.
    Meta::ReleaseAllDescriptions();
    Meta::InstallIntrinsics();
    Meta::RegisterAnimatedValueTypes();
    Meta::RegisterAnimatedValueTypes();

    MetaClassDescription* s = GetMetaClassDescription<KeyframedValue<float>::Sample>();
    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol("KeyframedValue<float>::Sample")), s);
    // Were members added to a list left from the first build, there would be 10 here and not 5.
    // The enum values and operations below are counted for the same reason.
    EXPECT_EQ(Members(s).size(), 5u);
    int modes = 0;
    for (MetaEnumDescription* e = s->GetMemberDescription("mTangentMode")->GetEnumValues(); e; e = e->mpNext)
        ++modes;
    EXPECT_EQ(modes, 5);
    EXPECT_EQ(OperationIds(GetMetaClassDescription<KeyframedValue<float>>()), std::vector<int32_t>{eMetaOpSerialize});
    EXPECT_EQ(OperationIds(GetMetaClassDescription<AnimationValueInterfaceBase>()), std::vector<int32_t>{34});
    // Walks the whole chain of descriptions and counts how often this one occurs: 0 would mean
    // that it was not linked again after the release, 2 that it was linked twice.
    int found = 0;
    for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNext)
        found += d == GetMetaClassDescription<KeyframedValue<Vector3>>();
    EXPECT_EQ(found, 1);
}
