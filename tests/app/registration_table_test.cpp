// Start-up registration against the written-out tables: every start-up type is found by name, by
// Symbol and by type tag; the registry holds nothing else; a release followed by a second start-up
// rebuilds the same registry; the engine registers at Init and releases at Shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "anim/AnimationValueInterfaceBase.h"
#include "app/GameEngine.h"
#include "core/memory/EngineHeap.h"
#include "support/EngineProject.h"
#include "lang/LanguageResProxy.h"
#include "meta/MetaClassDescription.h"
#include "app/MetaInitialize.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaOperations.h"
#include "support/ConsoleCapture.h"

namespace {

// One row of the written-out tables. It holds bare pointers and owns no text, so whatever they
// point at must outlive the row; the tables use literals, and AllExpected keeps its built names in
// a static.
struct Expected {
    const char* mpName;  // cleaned type name
    // Compared for equality after the initialised bit is masked off, so an extra flag fails the
    // check just as a missing one does.
    uint32_t mFlags;     // class flags without the initialised bit
    // Null is compared as an empty string, so a type listed without a tag fails when its
    // description carries one.
    const char* mpExt;   // type tag, null for none
};

// The descriptions made while other subsystems' global objects are built.
const Expected kEarly[] = {{"Note", 0, "note"}, {"LanguageResource", 0, "langres"}};

// The intrinsic installers, in their order: Serialize, ToString (DebugString twice), then the
// CreateAnimMixer step's math types.
const Expected kIntrinsics[] = {
    {"float", 6, nullptr},         {"double", 6, nullptr},        {"bool", 6, nullptr},
    {"int", 6, nullptr},           {"unsignedint", 6, nullptr},   {"char", 6, nullptr},
    {"short", 6, nullptr},         {"long", 6, nullptr},          {"unsignedchar", 6, nullptr},
    {"unsignedshort", 6, nullptr}, {"unsignedlong", 6, nullptr},  {"String", 4, nullptr},
    {"unsigned__int64", 6, nullptr}, {"DebugString", 0, nullptr}, {"Vector3", 6, nullptr},
    {"Quaternion", 6, nullptr},    {"Color", 6, nullptr},
};

// The start-up getters in their order (types described earlier recur where the sequence names
// them again).
const Expected kTable1[] = {
    // 1
    {"CameraFacingTypes", 0, nullptr},
    {"Color", 6, nullptr},
    // 3
    {"DCArray<bool>", 0x100, nullptr},
    {"DCArray<Color>", 0x100, nullptr},
    {"DCArray<DCArray<String>>", 0x100, nullptr},
    {"DCArray<float>", 0x100, nullptr},
    {"DCArray<Handle<AudioData>>", 0x100, nullptr},
    {"DCArray<Handle<SoundData>>", 0x100, nullptr},
    {"DCArray<Handle<Chore>>", 0x100, nullptr},
    {"DCArray<Handle<Rules>>", 0x100, nullptr},
    {"DCArray<Handle<Scene>>", 0x100, nullptr},
    {"DCArray<Handle<K5Texture>>", 0x100, nullptr},
    {"DCArray<HandleLock<Scene>>", 0x100, nullptr},
    {"DCArray<int>", 0x100, nullptr},
    {"DCArray<String>", 0x100, nullptr},
    {"DCArray<Vector3>", 0x100, nullptr},
    // 4
    {"DialogItem::EnumPlaybackMode", 0x8008, nullptr},
    // 5
    {"Dlg", 0, "dlog"},
    {"Handle<Dlg>", 0x20004, nullptr},
    {"DlgChoice", 0x8, nullptr},
    {"DlgChoicesChildPre", 0x8, nullptr},
    {"DlgChoicesChildPost", 0x8, nullptr},
    {"DlgConditionalCase", 0x8, nullptr},
    {"DlgConditionInput", 0, nullptr},
    {"DlgConditionRule", 0, nullptr},
    {"DlgConditionTime", 0, nullptr},
    {"DlgFolderChild", 0, nullptr},
    {"DlgNodeChoices", 0x8, nullptr},
    {"DlgNodeConditional", 0x8, nullptr},
    {"DlgNodeChore", 0x8, nullptr},
    {"DlgNodeExchange", 0x8, nullptr},
    {"DlgNodeExit", 0x8, nullptr},
    {"DlgNodeIdle", 0x8, nullptr},
    {"DlgNodeJump", 0x8, nullptr},
    {"DlgNodeLogic", 0x8, nullptr},
    {"DlgObjectProps", 0x8, nullptr},
    {"DlgNodeScript", 0x8, nullptr},
    {"DlgNodeSequence", 0x8, nullptr},
    {"DlgNodeSequence::Element", 0x8, nullptr},
    {"DlgNodeStart", 0x8, nullptr},
    {"DlgNodeText", 0x8, nullptr},
    {"DlgNodeWait", 0x8, nullptr},
    // 6
    {"Handle<D3DMesh>", 0x20004, nullptr},
    {"Handle<PhonemeTable>", 0x20004, nullptr},
    {"IdleSlotDefaults", 0, nullptr},
    {"LightType", 0, nullptr},
    // 7
    {"Map<int,LanguageResource,less<int>>", 0x100, nullptr},
    {"Map<String,bool,less<String>>", 0x100, nullptr},
    {"Map<String,int,less<String>>", 0x100, nullptr},
    {"Map<String,float,less<String>>", 0x100, nullptr},
    {"Map<String,String,less<String>>", 0x100, nullptr},
    {"Map<String,StyleGuideRef,less<String>>", 0x100, nullptr},
    // 8
    {"MovieCaptureInfo", 0, nullptr},
    {"NavCam::EnumMode", 0x8008, nullptr},
    {"PhonemeTable", 0, "ptable"},
    {"Polar", 0, nullptr},
    {"Procedural_LookAt", 0, nullptr},
    {"Procedural_LookAt::Constraint", 0, nullptr},
    {"DCArray<Procedural_LookAt::Constraint>", 0x100, nullptr},
    {"ProceduralEyes", 0, nullptr},
    {"Rect", 2, nullptr},
    {"Set<String,less<String>>", 0x100, nullptr},
    {"Symbol", 2, nullptr},
    {"Scene::AgentInfo", 0, nullptr},
    {"TRange<float>", 6, nullptr},
    {"UID::Generator", 0, nullptr},
    {"UID::Owner", 0, nullptr},
    {"Vector2", 6, nullptr},
    {"Vector3", 6, nullptr},
    {"TextAlignmentType", 0, nullptr},
    {"ZTestFunction", 0, nullptr},
    // 9
    {"ActorAgentMapper", 0, "aam"},
    {"Handle<ActorAgentMapper>", 0x20004, nullptr},
    {"Animation", 0, "anm"},
    {"Handle<Animation>", 0x20004, nullptr},
    {"AudioData", 0, nullptr},
    {"Handle<AudioData>", 0x20004, nullptr},
    {"SoundData", 0, nullptr},
    {"Handle<SoundData>", 0x20004, nullptr},
    {"Chore", 0, "chore"},
    {"Handle<Chore>", 0x20004, nullptr},
    {"D3DMesh", 0, "d3dmesh"},
    {"DialogResource", 0, "dlg"},
    {"Handle<DialogResource>", 0x20004, nullptr},
    {"Font", 0, "font"},
    {"Handle<Font>", 0x20004, nullptr},
    {"InputMapper", 0, "imap"},
    {"Handle<InputMapper>", 0x20004, nullptr},
    {"LanguageDatabase", 0, "langdb"},
    {"Handle<LanguageDatabase>", 0x20004, nullptr},
    {"LanguageResource", 0, "langres"},
    {"Handle<LanguageResource>", 0x20004, nullptr},
    {"Rule", 0x804, nullptr},
    {"Handle<Rule>", 0x20004, nullptr},
    {"Rules", 0, "rules"},
    {"Handle<Rules>", 0x20004, nullptr},
    {"SaveGame", 0, "save"},
    {"Handle<SaveGame>", 0x20004, nullptr},
    {"Scene", 0, "scene"},
    {"Handle<Scene>", 0x20004, nullptr},
    {"Skeleton", 0, "skl"},
    {"Handle<Skeleton>", 0x20004, nullptr},
    {"StyleGuide", 0, "style"},
    {"Handle<StyleGuide>", 0x20004, nullptr},
    {"StyleGuideRef", 0, nullptr},
    {"Handle<StyleGuideRef>", 0x20004, nullptr},
    {"K5Texture", 0, "d3dtx"},
    {"Handle<K5Texture>", 0x20004, nullptr},
    {"VoiceData", 0, nullptr},
    {"Handle<VoiceData>", 0x20004, nullptr},
    {"WalkBoxes", 0, "wbox"},
    {"Handle<WalkBoxes>", 0x20004, nullptr},
    // The animation types of entries 1, 2, 3, 8 and 9.
    {"AnimOrChore", 0x4, nullptr},
    {"Handle<AnimOrChore>", 0x20004, nullptr},
    {"DCArray<Handle<AnimOrChore>>", 0x100, nullptr},
    {"PhonemeKey", 0, nullptr},
    {"CompressedPhonemeKeys", 0, nullptr},
    {"CompressedQuaternionKeys2", 0, nullptr},
    {"CompressedVector3Keys2", 0, nullptr},
    {"Procedural_LookAt_Value", 0, nullptr},
    {"SingleQuaternionValue", 0, nullptr},
    {"SingleVector3Value", 0, nullptr},
    {"PropertySet", 0, "prop"},
    {"Handle<PropertySet>", 0x20004, nullptr},
    {"DCArray<Handle<PropertySet>>", 0x100, nullptr},
};

// Start-up types whose own code is built elsewhere; they join the sequence when it lands and are
// accepted in the registry, but not yet required.
const std::vector<std::string> kPending = {};
// Per animatable value type still pending: KeyframedValue<T>, CompressedKeys<T>, SingleValue<T>.
const std::vector<std::string> kAnimatableValueTypes = {};

// Matches whole names only. While both lists are empty it answers false for every name, so any
// unlisted type fails the registry check. Adding "Foo" to kAnimatableValueTypes would let
// "KeyframedValue<Foo>", "CompressedKeys<Foo>" and "SingleValue<Foo>" through.
bool IsPending(const std::string& name)
{
    for (const std::string& p : kPending)
        if (name == p)
            return true;
    for (const std::string& t : kAnimatableValueTypes)
        for (const char* family : {"KeyframedValue<", "CompressedKeys<", "SingleValue<"})
            if (name == std::string(family) + t + ">")
                return true;
    return false;
}

// The animatable value types whose three families are registered at start-up.
const char* const kAnimatedValueTypes[] = {"AnimOrChore", "bool", "Color", "float", "Handle<D3DMesh>",
                                           "Handle<PhonemeTable>", "Handle<K5Texture>", "Handle<SoundData>", "int", "PhonemeKey",
                                           "Quaternion", "ScriptEnum", "String", "Vector3"};

// Joins the tables in sequence and keeps repeats: LanguageResource, Color and Vector3 each come up
// twice. Both rows of such a pair are checked against the same description, so their flags and
// tags must agree.
std::vector<Expected> AllExpected()
{
    std::vector<Expected> all(std::begin(kEarly), std::end(kEarly));
    all.insert(all.end(), std::begin(kIntrinsics), std::end(kIntrinsics));
    all.insert(all.end(), std::begin(kTable1), std::end(kTable1));
    // The rows added below point into these strings, so they must live longer than the returned
    // vector. Being static, they are built once, 14 value types times 3 families giving 42 names,
    // and stay put for later calls.
    static const std::vector<std::string> sFamilies = [] {
        std::vector<std::string> names;
        for (const char* t : kAnimatedValueTypes)
            for (const char* family : {"KeyframedValue<", "CompressedKeys<", "SingleValue<"})
                names.push_back(std::string(family) + t + ">");
        return names;
    }();
    // Taken by reference on purpose: c_str() of a loop copy would dangle as soon as the iteration
    // ended.
    for (const std::string& name : sFamilies)
        all.push_back({name.c_str(), 0, nullptr});
    return all;
}

// What a description holds, in a form two runs can compare.
struct Snapshot {
    uint32_t mFlags = 0;
    uint32_t mClassSize = 0;
    std::string mExt;
    // Joined by slashes, so a member "mX" with flags 0 at offset 4 reads "mX/0/4", and an enum
    // member continues with "/Name=value" for each of its values.
    std::vector<std::string> mMembers;  // name, flags, offset and value names of each member
    // Vectors compare element by element, so the same operations installed in another order make
    // two snapshots differ.
    std::vector<int32_t> mOperationIds;  // in list order
    // Only the presence is kept, not the pointer itself.
    bool mbHasObjectFunctions = false;

    bool operator==(const Snapshot&) const = default;
};

// Copies everything out as values, so the result can still be compared after
// ReleaseAllDescriptions has taken the description away. The description must not be null.
Snapshot Take(MetaClassDescription* d)
{
    Snapshot s;
    s.mFlags = d->mFlags;
    s.mClassSize = d->mClassSize;
    // A null tag and an empty one give the same snapshot.
    s.mExt = d->mpExt ? d->mpExt : "";
    for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember) {
        // The type-resolved bit is masked out so that two runs do not count as different merely
        // because a member's type was resolved in one of them.
        std::string text = std::string(m->mpName) + "/" + std::to_string(m->mFlags & ~MemberFlag_TypeResolved) + "/" +
                           std::to_string(m->mOffset);
        // The value list is read only for members flagged as integer enums; its order becomes part
        // of the text and so of the comparison.
        if (m->mFlags & MemberFlag_EnumInt)
            for (MetaEnumDescription* e = m->GetEnumValues(); e; e = e->mpNext)
                text += std::string("/") + e->mpEnumName + "=" + std::to_string(e->mEnumIntValue);
        s.mMembers.push_back(text);
    }
    for (MetaOperationDescription* op = d->mpOperations; op; op = op->mpNext)
        s.mOperationIds.push_back(op->mId);
    s.mbHasObjectFunctions = d->mpObjectFunctions != nullptr;
    return s;
}

// Keyed by name in a multimap because DebugString is registered twice and a plain map would drop
// one of the two. Entries with equal keys keep their insertion order, so the two DebugStrings must
// also come in the same order in both runs, while the order between different names is not
// compared.
std::multimap<std::string, Snapshot> TakeRegistry()
{
    std::multimap<std::string, Snapshot> all;
    for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNext)
        all.emplace(d->GetTypeName().c_str(), Take(d));
    return all;
}

struct RegistrationFixture : test::ConsoleTest {
    RegistrationFixture()
    {
        // Released first because a start-up over a filled registry adds nothing and removes
        // nothing: descriptions left by earlier code in the process would otherwise stay and show
        // up as extras.
        Meta::ReleaseAllDescriptions();
        Meta::InitializeAllTypes();
    }
    // Leaves the registry empty, so a description added inside one test, such as the late
    // LanguageResProxy, does not reach the next.
    ~RegistrationFixture() override { Meta::ReleaseAllDescriptions(); }

    // Every non-pending expected type: found by its name's Symbol and by the Symbol of its stored
    // name, with the flags of the table; a type tag finds the type. Answers the failures.
    static std::vector<std::string> CheckExpected()
    {
        // Collects texts instead of asserting, so one run reports every mismatch and the restart
        // test can use the same check on the rebuilt registry.
        std::vector<std::string> failures;
        for (const Expected& e : AllExpected()) {
            MetaClassDescription* d = MetaClassDescription::FindBySymbol(Symbol(e.mpName));
            if (!d) {
                failures.push_back(std::string("missing ") + e.mpName);
                // The checks below read through d, so a missing type ends its row here.
                continue;
            }
            // Finding the Symbol does not prove the spelling, since the lookup ignores case; the
            // stored name is therefore compared as exact text.
            if (d->GetTypeName() != e.mpName)
                failures.push_back(std::string("name of ") + e.mpName);
            // The stored type-info name is hashed on its own and must lead back to this very
            // description, not just to one with an equal name.
            if (MetaClassDescription::FindBySymbol(Symbol(d->mpTypeInfoName)) != d)
                failures.push_back(std::string("type-info Symbol of ") + e.mpName);
            // The initialised bit is dropped because the tables leave it out.
            if ((d->mFlags & ~MetaFlag_Initialized) != e.mFlags)
                failures.push_back(std::string("flags of ") + e.mpName);
            std::string ext = d->mpExt ? d->mpExt : "";
            if (ext != (e.mpExt ? e.mpExt : ""))
                failures.push_back(std::string("type tag of ") + e.mpName);
            if (e.mpExt) {
                // Searches by the tag alone, so a second type claiming the same tag and being
                // found first is caught by the name comparison.
                MetaClassDescription* byTag = MetaClassDescription::FindByExtension(e.mpExt);
                if (!byTag || byTag->GetTypeName() != e.mpName)
                    failures.push_back(std::string("lookup by type tag ") + e.mpExt);
            }
        }
        return failures;
    }
};

} // namespace

TEST_F(RegistrationFixture, EveryStartupTypeIsFoundByNameSymbolAndTag)
{
    std::vector<std::string> failures = CheckExpected();
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);

    // Nothing else stands in the registry, apart from start-up types whose code lands later.
    std::set<std::string> names;
    // The set folds the repeated rows together; only membership matters here, and the number of
    // registrations is checked by the next test.
    for (const Expected& e : AllExpected())
        names.insert(e.mpName);
    std::vector<std::string> extra;
    for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNext) {
        std::string name = d->GetTypeName().c_str();
        // This is the reverse of CheckExpected: that one finds listed types that are absent, this
        // one finds registered types that are not listed.
        if (!names.count(name) && !IsPending(name))
            extra.push_back(name);
    }
    std::string extraText;
    for (const std::string& e : extra)
        extraText += e + " ";
    EXPECT_TRUE(extra.empty()) << extraText;

    // The audio extensions find the sound data although it carries no tag.
    ASSERT_NE(MetaClassDescription::FindByExtension("ogg"), nullptr);
    EXPECT_EQ(MetaClassDescription::FindByExtension("ogg")->GetTypeName(), "SoundData");
}

TEST_F(RegistrationFixture, EachNameOnceExceptTheTwoDebugStrings)
{
    // Counts by walking the list, because a lookup by Symbol yields a single description and would
    // hide a duplicate.
    std::map<std::string, int> counts;
    for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNext)
        ++counts[d->GetTypeName().c_str()];
    for (const auto& [name, count] : counts)
        EXPECT_EQ(count, name == "DebugString" ? 2 : 1) << name;
    // Named again in the sequence, described once.
    EXPECT_EQ(counts["Color"], 1);
    // Indexing a map with an unknown name yields 0, so these two lines also fail when the type is
    // not registered at all, a case the loop above cannot see.
    EXPECT_EQ(counts["Vector3"], 1);
}

TEST_F(RegistrationFixture, ArrayOfHandlesFoundBySymbolWithoutAnyEarlierUse)
{
    // No code of this process asked for these before start-up registration.
    MetaClassDescription* d = MetaClassDescription::FindBySymbol(Symbol("DCArray<Handle<Scene>>"));
    ASSERT_NE(d, nullptr);
    // Comparing with the whole mask requires every bit of MetaFlag_Container to be set, not just
    // one of them.
    EXPECT_EQ(d->mFlags & MetaFlag_Container, (uint32_t)MetaFlag_Container);
    // The all-lower-case spelling must find the type too, as Symbols do not distinguish case.
    EXPECT_NE(MetaClassDescription::FindBySymbol(Symbol("dcarray<handle<k5texture>>")), nullptr);
}

TEST_F(RegistrationFixture, ALateGetterGoesToTheHead)
{
    // Must come before the getter call, which itself puts the description into the registry.
    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol("LanguageResProxy")), nullptr);
    MetaClassDescription* proxy = GetMetaClassDescription<LanguageResProxy>();
    // New descriptions go in front, so a walk from GetFirstDescription meets the latest
    // registration first.
    EXPECT_EQ(MetaClassDescription::GetFirstDescription(), proxy);
}

TEST_F(RegistrationFixture, RestartRebuildsTheSameRegistry)
{
    std::multimap<std::string, Snapshot> first = TakeRegistry();

    // A second start-up without a release changes nothing.
    Meta::InitializeAllTypes();
    // Called directly as well, since a repeated install could add another DebugString or list an
    // operation twice; either would change the snapshots.
    Meta::InstallIntrinsics();
    EXPECT_EQ(TakeRegistry(), first);

    Meta::ReleaseAllDescriptions();
    // Shows that the release really emptied the list; without this, the equality below could hold
    // simply because nothing had been removed.
    EXPECT_EQ(MetaClassDescription::GetFirstDescription(), nullptr);
    Meta::InitializeAllTypes();
    std::multimap<std::string, Snapshot> second = TakeRegistry();
    EXPECT_EQ(second, first);
    std::vector<std::string> failures = CheckExpected();
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);

    // Each operation id once per type, each enum value once per member.
    for (const auto& [name, snapshot] : second) {
        // Sorted in a copy so that repeats become neighbours: {20, 9, 20} turns into {9, 20, 20},
        // and adjacent_find stops at the pair. The snapshot itself stays in list order.
        std::vector<int32_t> ids = snapshot.mOperationIds;
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << name;
    }
    for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNext) {
        for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember) {
            if (!(m->mFlags & MemberFlag_EnumInt))
                continue;
            // A fresh set for each member, since two members may well use the same value name;
            // insert reports false on a repeat within one member.
            std::set<std::string> seen;
            for (MetaEnumDescription* e = m->GetEnumValues(); e; e = e->mpNext)
                EXPECT_TRUE(seen.insert(e->mpEnumName).second) << d->GetTypeName() << " " << e->mpEnumName;
        }
    }
    MetaClassDescription* mode = MetaClassDescription::FindBySymbol(Symbol("NavCam::EnumMode"));
    ASSERT_NE(mode, nullptr);
    // Counted on the rebuilt registry: values appended a second time would give 16 instead of 8.
    int values = 0;
    for (MetaEnumDescription* e = mode->mpFirstMember->GetEnumValues(); e; e = e->mpNext)
        ++values;
    EXPECT_EQ(values, 8);
}

// The operation ids of a description in the order they were installed (the list holds the
// last installed first).
std::vector<int32_t> InstallOrder(MetaClassDescription* d)
{
    // Each id is inserted at the front, which turns the list round: a list reading 24, 7, 13 comes
    // out as 13, 7, 24.
    std::vector<int32_t> ids;
    for (MetaOperationDescription* op = d->mpOperations; op; op = op->mpNext)
        ids.insert(ids.begin(), op->mId);
    return ids;
}

TEST_F(RegistrationFixture, EveryHandleTypeMakesItsMixerAndKeepsItsOperationOrder)
{
    // Every handle type, animated or not, gets CreateAnimMixer among its operations in one
    // order, and a restart rebuilds the same.
    const std::vector<int32_t> order = {20, 15, 23, 10, 9, 6, 13, 7, 24};
    const char* const handles[] = {"Handle<Scene>", "Handle<PropertySet>", "Handle<Dlg>", "Handle<Font>",
                                   "Handle<D3DMesh>", "Handle<PhonemeTable>", "Handle<K5Texture>",
                                   "Handle<SoundData>", "Handle<AnimOrChore>", "Handle<WalkBoxes>"};
    // The second pass looks at the registry rebuilt at the end of the first. Descriptions are
    // looked up anew each time, because pointers from before the release are no longer valid.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "after a restart");
        for (const char* name : handles) {
            MetaClassDescription* d = MetaClassDescription::FindBySymbol(Symbol(name));
            ASSERT_NE(d, nullptr) << name;
            EXPECT_EQ(InstallOrder(d), order) << name;
            // The operation makes an empty mixer of values of the handle type.
            AnimationValueInterfaceBase* mixer = nullptr;
            // No object is needed, only the class description; the mixer comes back through the
            // last argument and from then on belongs to the caller.
            EXPECT_EQ(Meta::PerformOperation(nullptr, d, nullptr, eMetaOpCreateAnimMixer, &mixer), eMetaOp_Succeed)
                << name;
            ASSERT_NE(mixer, nullptr) << name;
            // The mixer must name the handle type itself as its value type, so a mixer made for
            // another handle type fails here.
            EXPECT_EQ(mixer->GetValueClassDescription(), d) << name;
            // The mixer's memory goes back to EngineHeap, so it is destroyed by an explicit
            // destructor call first and freed afterwards; the order cannot be swapped.
            mixer->~AnimationValueInterfaceBase();
            EngineHeap::Free(mixer);
        }
        // Also runs after the second pass, leaving a filled registry that the fixture's destructor
        // then releases.
        Meta::ReleaseAllDescriptions();
        Meta::InitializeAllTypes();
    }
}

// Uses no fixture, because the fixture would register the types itself and hide a GameEngine::Init
// that does not.
TEST(RegistrationEngine, InitRegistersAndShutdownReleases)
{
    // Starts from an empty registry, so that whatever is found after Init was put there by Init.
    Meta::ReleaseAllDescriptions();
    test::EngineProject project;
    GameEngine::Init(nullptr);
    EXPECT_NE(MetaClassDescription::FindByExtension("scene"), nullptr);
    // Taken while the engine is up, since Shutdown empties the registry; the copy is what the
    // second Init is measured against.
    std::multimap<std::string, Snapshot> first = TakeRegistry();
    GameEngine::Shutdown();
    EXPECT_EQ(MetaClassDescription::GetFirstDescription(), nullptr);

    project.Enter();
    GameEngine::Init(nullptr);
    // The whole registry is compared, so a second Init in the same process must give the same
    // flags, sizes, members and operation order as the first.
    EXPECT_EQ(TakeRegistry(), first);
    GameEngine::Shutdown();
}
