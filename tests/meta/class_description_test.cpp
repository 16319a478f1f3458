/*
 * Checks a runtime registry of type descriptions against small local types: name cleaning,
 * lookups, base-class casts, object creation and teardown. GetMetaClassDescription builds a type's
 * description on request, and the MetaTypeRegistration specializations fill in its extension or
 * base members. Lookups by symbol or extension then search one list whose head moves with each
 * hit. That list, the member records and the live counter outlast a single test, so tests fetch
 * the descriptions they need instead of counting on an earlier one.
 */
#include <gtest/gtest.h>

#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaMembers.h"

namespace {
struct Base2 { int a = 1; };
// The padding keeps b2 away from offset 0, so a cast that forgets to add the member offset gives a
// wrong address instead of passing by luck.
struct Base1 { char pad[8]; Base2 b2; };
struct Derived { char pad[4]; Base1 b1; };
struct Unrelated { int x = 0; };
// sLive rises in both constructors and falls in the destructor, so it shows whether type-erased
// creation, copying and destruction really ran.
struct Prop { static inline int sLive = 0; Prop() { ++sLive; } Prop(const Prop&) { ++sLive; } ~Prop() { --sLive; } int v = 5; };
struct Scene { int x = 0; };
struct SoundData { int x = 0; };
} // namespace

QV_META_TYPE_NAME(Base2, "struct Base2");
QV_META_TYPE_NAME(Base1, "struct Base1");
QV_META_TYPE_NAME(Unrelated, "struct Unrelated");
QV_META_TYPE_NAME(Prop, "class PropertySet");
QV_META_TYPE_NAME(Scene, "class Scene");
QV_META_TYPE_NAME(SoundData, "class SoundData");

// Static storage is needed because descriptions link to these records by address and outlive the
// function that fills them.
static MetaMemberDescription sB1Member, sB2Member;

template <>
struct MetaTypeRegistration<Base1> {
    static void PreInitialize(MetaClassDescription&) {}
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        // The getter is passed as a function pointer and not called here, so Base2's description
        // need not exist yet when Base1 is set up.
        Meta::SetMember(sB2Member, d, "Baseclass_Base2", offsetof(Base1, b2), &GetMetaClassDescription<Base2>,
                        MemberFlag_BaseClass);
        Meta::LinkMembers(d, &sB2Member, 1);
    }
};
QV_META_TYPE_NAME(Derived, "struct Derived");
template <>
struct MetaTypeRegistration<Derived> {
    static void PreInitialize(MetaClassDescription&) {}
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        Meta::SetMember(sB1Member, d, "Baseclass_Base1", offsetof(Derived, b1), &GetMetaClassDescription<Base1>,
                        MemberFlag_BaseClass);
        Meta::LinkMembers(d, &sB1Member, 1);
    }
};
template <>
struct MetaTypeRegistration<Scene> {
    static void PreInitialize(MetaClassDescription&) {}
    static void InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "scene"; }
};
template <>
struct MetaTypeRegistration<Prop> {
    static void PreInitialize(MetaClassDescription&) {}
    static void InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "prop"; }
};

TEST(MetaClassDescription, CleanTypeName)
{
    // Keywords, the std:: prefix and spaces go, even inside template arguments, while other scopes
    // stay: PropertySet::KeyInfo keeps its qualifier. Dropping spaces also joins "unsigned int"
    // into one word.
    struct Case { const char* raw; const char* clean; } cases[] = {
        {"class Scene", "Scene"},
        {"class Map<class String,int,struct std::less<class String> >", "Map<String,int,less<String>>"},
        {"unsigned int", "unsignedint"},
        {"unsigned __int64", "unsigned__int64"},
        {"struct std::pair<int,int>", "pair<int,int>"},
        {"class Map<class Symbol,class PropertySet::KeyInfo *,struct std::less<class Symbol> >",
         "Map<Symbol,PropertySet::KeyInfo*,less<Symbol>>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Meta::CleanTypeName(c.raw), c.clean) << c.raw;
}

TEST(MetaClassDescription, ComposedTemplateNames)
{
    EXPECT_STREQ(Meta::ComposeTemplateName("class DCArray", {"class String"}), "class DCArray<class String>");
    const char* inner = Meta::ComposeTemplateName("class Handle", {"class Scene"});
    // The inner name is an argument of a second composition, so it must survive that call. A space
    // separates the two closing brackets.
    EXPECT_STREQ(Meta::ComposeTemplateName("class DCArray", {inner}), "class DCArray<class Handle<class Scene> >");
    EXPECT_STREQ(MetaTypeName<Scene*>::Get(), "class Scene *");
}

TEST(MetaClassDescription, LookupsMoveTheHitToTheFront)
{
    MetaClassDescription* scene = GetMetaClassDescription<Scene>();
    MetaClassDescription* prop = GetMetaClassDescription<Prop>();
    // Another description first, whether or not an earlier test made it.
    MetaClassDescription* unrelated = GetMetaClassDescription<Unrelated>();
    // Puts Unrelated at the head first; otherwise Scene might already be there and the next check
    // would prove nothing.
    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol("struct Unrelated")), unrelated);
    EXPECT_EQ(MetaClassDescription::GetFirstDescription(), unrelated);

    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol("Scene")), scene);
    EXPECT_EQ(MetaClassDescription::GetFirstDescription(), scene);
    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol("class Scene")), scene);
    // Symbol matching ignores case, and the raw and cleaned names both lead to the same
    // description.
    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol("scene")), scene);
    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol("NoSuchType")), nullptr);

    EXPECT_EQ(MetaClassDescription::FindByExtension(""), nullptr);
    EXPECT_EQ(MetaClassDescription::FindByExtension("PROP"), prop);
    EXPECT_EQ(MetaClassDescription::GetFirstDescription(), prop);
    EXPECT_EQ(MetaClassDescription::FindByExtension("mp3"), nullptr);  // no SoundData yet
    // Must follow the failed mp3 lookup, since this call is what registers the type.
    MetaClassDescription* sound = GetMetaClassDescription<SoundData>();
    for (const char* ext : {"mp3", "wav", "mid"})
        EXPECT_EQ(MetaClassDescription::FindByExtension(ext), sound) << ext;
    // Unlike the "PROP" lookup above, these sound extensions match only in exact lower case and
    // full length.
    for (const char* ext : {"MP3", "mp3x"})
        EXPECT_EQ(MetaClassDescription::FindByExtension(ext), nullptr) << ext;
}

TEST(MetaClassDescription, FirstInstalledOperationWins)
{
    MetaClassDescription* d = GetMetaClassDescription<Unrelated>();
    // Static because the description keeps a pointer to the record itself, as the mpOperations
    // check shows.
    static MetaOperationDescription first{eMetaOpToString, [](void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }, nullptr};
    static MetaOperationDescription second{eMetaOpToString, [](void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Fail; }, nullptr};
    d->InstallSpecializedMetaOperation(&first);
    d->InstallSpecializedMetaOperation(&second);
    // Installing the same record again must not link it to itself; a null mpNext shows the list
    // still has one entry and ends.
    d->InstallSpecializedMetaOperation(&first);
    EXPECT_EQ(d->GetOperationSpecialization(eMetaOpToString), first.mpOpFn);
    EXPECT_EQ(d->mpOperations, &first);
    EXPECT_EQ(first.mpNext, nullptr);
    EXPECT_EQ(d->GetOperationSpecialization(eMetaOpSerialize), nullptr);
}

TEST(MetaClassDescription, BaseClassWalks)
{
    Derived obj;
    MetaClassDescription* d = GetMetaClassDescription<Derived>();
    EXPECT_EQ(d->CastToBaseClass(&obj, d), &obj);
    EXPECT_EQ(d->CastToBaseClass(&obj, GetMetaClassDescription<Unrelated>()), nullptr);
    // Two steps add up: b1 lies at offset 4 in Derived and b2 at 8 in Base1, so with a 4-byte int
    // the result is obj plus 12.
    EXPECT_EQ(d->CastToBaseClass(&obj, GetMetaClassDescription<Base2>()), &obj.b1.b2);
    EXPECT_TRUE(d->IsDerivedFrom(GetMetaClassDescription<Base2>()));
    EXPECT_FALSE(d->IsDerivedFrom(nullptr));
    EXPECT_FALSE(GetMetaClassDescription<Base2>()->IsDerivedFrom(d));
    // Checked after the casts, which have to pass through this member to reach Base2.
    EXPECT_TRUE(sB1Member.mFlags & MemberFlag_TypeResolved);
    EXPECT_EQ(d->GetMemberDescription("Baseclass_Base1"), &sB1Member);
    EXPECT_EQ(d->GetMemberDescription("baseclass_base1"), nullptr);
}

TEST(MetaClassDescription, ObjectFunctions)
{
    MetaClassDescription* d = GetMetaClassDescription<Prop>();
    void* p = d->New();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Prop::sLive, 1);
    EXPECT_EQ(static_cast<Prop*>(p)->v, 5);
    // Raw aligned bytes, so CopyConstruct builds in place and Destroy ends the object without
    // freeing memory. The count goes 1, 2, then 1 after Destroy and 0 after Delete.
    alignas(Prop) char storage[sizeof(Prop)];
    d->CopyConstruct(storage, p);
    EXPECT_EQ(Prop::sLive, 2);
    d->Destroy(storage);
    d->Delete(p);
    // Null is ignored by both calls; a destructor run here would push the count below zero.
    d->Delete(nullptr);
    d->Destroy(nullptr);
    EXPECT_EQ(Prop::sLive, 0);
    EXPECT_EQ(d->mClassSize, sizeof(Prop));

    MetaClassDescription bare;
    EXPECT_EQ(bare.New(), nullptr);
    bare.Delete(&bare);  // no table: nothing happens
}

TEST(MetaClassDescription, ReleaseEmptiesTheRegistryAndGettersRebuild)
{
    MetaClassDescription* scene = GetMetaClassDescription<Scene>();
    // Fills sB1Member, so that the release has a name to clear.
    GetMetaClassDescription<Derived>();
    Meta::ReleaseAllDescriptions();
    EXPECT_EQ(MetaClassDescription::GetFirstDescription(), nullptr);
    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol("Scene")), nullptr);
    EXPECT_FALSE(scene->IsInitialized());
    EXPECT_EQ(scene->mpExt, nullptr);
    EXPECT_EQ(sB1Member.mpName, nullptr);

    // The same address comes back, so a pointer taken before the release is usable again once the
    // getter has rebuilt the description.
    EXPECT_EQ(GetMetaClassDescription<Scene>(), scene);
    EXPECT_STREQ(scene->mpExt, "scene");
    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol("Scene")), scene);
    Derived obj;
    EXPECT_EQ(GetMetaClassDescription<Derived>()->CastToBaseClass(&obj, GetMetaClassDescription<Base2>()), &obj.b1.b2);
    int count = 0;
    for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNext)
        ++count;
    // Base1 is not requested by name after the release; it returns through Derived's member during
    // the cast. Types used only by earlier tests stay out until asked for again.
    EXPECT_EQ(count, 4);  // Scene, Derived, Base1, Base2
}
