/*
 * Checks the descriptions of the small value types (vectors, quaternion, colour, shapes, ranges,
 * flags, fixed arrays and object pointers) and what the operations do through them. The fixture
 * installs the intrinsic operations before each test. The tests then fetch a type's description,
 * make or change objects through it, and compare fields, console lines or stored bytes. Stored
 * yields the bytes of a value and ReadBack sends a value through a stream into a second object.
 * Two records defined here show what changes when such a type is a member instead of standing
 * alone.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "core/container/DCArray.h"
#include "core/container/Map.h"
#include "core/container/Ptr.h"
#include "core/container/SArray.h"
#include "core/math/BoundingBox.h"
#include "core/math/Color.h"
#include "core/math/Quaternion.h"
#include "core/math/Sphere.h"
#include "core/math/Transform.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "meta/Flags.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaMembers.h"
#include "meta/Range.h"
#include "meta/Rect.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/SerializedVersionInfo.h"
#include "support/Bytes.h"
#include "support/ConsoleCapture.h"
#include "support/DescriptionProbe.h"
#include "support/MetaStreamHarness.h"

namespace {
using test::MemberNames;
using test::OperationIds;


// The installers that give value types their operations, without the animation mixers (whose
// operation 7 would change the operation lists checked here).
struct ValueFixture : test::ConsoleTest {
    // The first test compares operation ids in list order, so both the choice of installers here
    // and their effect on each list are part of what it checks.
    void SetUp() override
    {
        Meta::InstallIntrinsicSerialize();
        Meta::InstallIntrinsicToString();
        Meta::InstallIntrinsicFromString();
        Meta::InstallIntrinsicObjectState();
        Meta::InstallIntrinsicEquivalence();
        Meta::InstallIntrinsicInterpolate();
        Meta::InstallIntrinsicConvertFrom();
    }
};

// A failed operation is only recorded, and the bytes are returned all the same. Callers that read
// at an offset therefore assert the size first.
template <class T>
std::vector<uint8_t> Stored(T& value)
{
    MetaOpResult result;
    std::vector<uint8_t> body = test::StoredForm(value, &result);
    EXPECT_NE(result, eMetaOp_Fail);
    return body;
}

// Writes one object and reads it into another. False means that the stream did not open, that the
// operation did not succeed, or that the stream was marked failed. The result of the write is not
// looked at, so callers compare the fields afterwards.
template <class T>
bool ReadBack(const T& written, T& read)
{
    // One serialize operation serves both writing and reading, so it runs on a copy and the const
    // argument stays out of its reach.
    T copy = written;
    std::vector<uint8_t> file = test::WriteStream([&](MetaStream& s) { test::RunOp(copy, eMetaOpSerialize, &s); }, true);
    MetaStream r;
    if (!test::OpenForRead(r, file))
        return false;
    return test::RunOp(read, eMetaOpSerialize, &r) == eMetaOp_Succeed && !r.Failed();
}

// Copies the bytes instead of casting the pointer, as a byte buffer must not be read through a
// float pointer. Whole floats only: 24 bytes give 6, and 26 would also give 6, so a stray tail
// does not show here.
std::vector<float> Floats(const std::vector<uint8_t>& bytes)
{
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// A record holding a Sphere, then a BoundingBox: the sphere is blocked, the box is not.
struct ShapeHolder {
    Sphere mSphere;
    BoundingBox mBox;
    // Static, because the description is linked to these entries and they have to outlive the call
    // that fills them.
    static inline MetaMemberDescription sMembers[2];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        // The member type is passed as the address of its getter, not as a description, so this
        // function does not itself fetch the descriptions of Sphere or BoundingBox.
        Meta::SetMember(sMembers[0], d, "mSphere", offsetof(ShapeHolder, mSphere), &GetMetaClassDescription<Sphere>);
        Meta::SetMember(sMembers[1], d, "mBox", offsetof(ShapeHolder, mBox), &GetMetaClassDescription<BoundingBox>);
        // The count has to match the array. The order of the entries is also the stored order,
        // which puts the sphere ahead of the box in the bytes checked below.
        Meta::LinkMembers(d, sMembers, 2);
    }
};

// Agent and DlgNode are only declared. They serve as arguments of Ptr, and no test needs an object
// of either.
struct Agent;
struct DlgNode;
// The pointer sits between two ints so that leaving it out is visible: the second int then follows
// the first directly in the stored bytes.
struct PointerHolder {
    int mBefore = 0;
    Ptr<Agent> mpAgent;
    int mAfter = 0;
    static inline MetaMemberDescription sMembers[3];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        Meta::SetMember(sMembers[0], d, "mBefore", offsetof(PointerHolder, mBefore), &GetMetaClassDescription<int>);
        // Registered as Ptr<PtrBase> although the field is a Ptr<Agent>: object pointers share
        // that one description, whatever they point to.
        Meta::SetMember(sMembers[1], d, "mpAgent", offsetof(PointerHolder, mpAgent),
                        &GetMetaClassDescription<Ptr<PtrBase>>);
        Meta::SetMember(sMembers[2], d, "mAfter", offsetof(PointerHolder, mAfter), &GetMetaClassDescription<int>);
        Meta::LinkMembers(d, sMembers, 3);
    }
};

} // namespace

QV_META_TYPE_NAME(ShapeHolder, "struct ShapeHolder");
QV_META_TYPE_NAME(PointerHolder, "struct PointerHolder");
// Naming needs no more than the declaration, so the two undefined types can have names too.
QV_META_TYPE_NAME(Agent, "class Agent");
QV_META_TYPE_NAME(DlgNode, "class DlgNode");

TEST_F(ValueFixture, DescriptionsHoldTheirFlagsMembersAndOperations)
{
    struct Row {
        MetaClassDescription* d;
        // Expected without the class keyword and without spaces, so unsigned short appears as
        // unsignedshort. The console line checked in TypesWithoutOperationsGetTheDefaults does
        // show the keyword, as in "class Transform".
        const char* name;
        // Bit 2 decides the stored form as a member: BoundingBox has it and is written bare,
        // Sphere lacks it and gets a length block.
        uint32_t flags;
        std::vector<std::string> members;
        // Compared in order, not as a set. An empty list means that the type has nothing of its
        // own and the default operations answer for it.
        std::vector<int> ops;
    };
    const std::vector<Row> rows = {
        {GetMetaClassDescription<Transform>(), "Transform", 0, {"mRot", "mTrans"}, {}},
        {GetMetaClassDescription<BoundingBox>(), "BoundingBox", 2, {"mMin", "mMax"}, {}},
        {GetMetaClassDescription<Sphere>(), "Sphere", 0, {"mCenter", "mRadius"}, {}},
        {GetMetaClassDescription<Vector2>(), "Vector2", 6, {"x", "y"}, {}},
        // Vector3 gets Interpolate (12) from the intrinsic installer as well.
        {GetMetaClassDescription<Vector3>(), "Vector3", 6, {"x", "y", "z"}, {20, 23, 10, 9, 12}},
        {GetMetaClassDescription<Quaternion>(), "Quaternion", 6, {"x", "y", "z", "w"}, {20, 23, 10, 9}},
        {GetMetaClassDescription<Color>(), "Color", 6, {"r", "g", "b", "a"}, {23, 10, 9}},
        {GetMetaClassDescription<Range>(), "Range", 2, {"min", "max"}, {}},
        {GetMetaClassDescription<Flags>(), "Flags", 2, {"mFlags"}, {6, 4}},
        {GetMetaClassDescription<TRect<float>>(), "TRect<float>", 2, {"left", "right", "top", "bottom"}, {}},
        {GetMetaClassDescription<Rect>(), "Rect", 2, {"left", "right", "top", "bottom"}, {}},
        {GetMetaClassDescription<SArray<unsigned short, 4>>(), "SArray<unsignedshort,4>", 0, {}, {20}},
        {GetMetaClassDescription<SArray<int, 3>>(), "SArray<int,3>", 0, {}, {20}},
        {GetMetaClassDescription<SArray<float, 3>>(), "SArray<float,3>", 0, {}, {20}},
        {GetMetaClassDescription<SArray<int, 4>>(), "SArray<int,4>", 0, {}, {20}},
        {GetMetaClassDescription<Ptr<PtrBase>>(), "Ptr<PtrBase>", 1, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.d->GetTypeName(), row.name);
        // The initialized bit records that the description has been built, not a trait of the
        // type, so it is masked out before comparing.
        EXPECT_EQ(row.d->mFlags & ~MetaFlag_Initialized, row.flags);
        EXPECT_EQ(MemberNames(row.d), row.members);
        EXPECT_EQ(OperationIds(row.d), row.ops);
        // Resolving a member's type sets a bit as well, and whether that has happened depends on
        // earlier use. No other member flag may be set.
        for (MetaMemberDescription* m = row.d->mpFirstMember; m; m = m->mpNextMember)
            EXPECT_EQ(m->mFlags & ~MemberFlag_TypeResolved, 0u);
    }
    // Comparing addresses is enough, since asking twice for the same type gives the same
    // description object.
    EXPECT_EQ(GetMetaClassDescription<Transform>()->mpFirstMember->GetMemberTypeDescription(),
              GetMetaClassDescription<Quaternion>());
    EXPECT_EQ(GetMetaClassDescription<Flags>()->mpFirstMember->GetMemberTypeDescription(), GetMetaClassDescription<int>());
    EXPECT_EQ(GetMetaClassDescription<TRect<float>>()->mpFirstMember->GetMemberTypeDescription(),
              GetMetaClassDescription<float>());
    // Sizes follow the fields; the one pointer description records our 8-byte pointer where a
    // 32-bit build records 4.
    EXPECT_EQ(GetMetaClassDescription<Transform>()->mClassSize, 28u);
    // Range is two 4-byte ints, Flags a single word, and four 2-byte shorts make 8 bytes with no
    // room for a count.
    EXPECT_EQ(GetMetaClassDescription<Range>()->mClassSize, 8u);
    EXPECT_EQ(GetMetaClassDescription<Flags>()->mClassSize, 4u);
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // template arguments.
    EXPECT_EQ((GetMetaClassDescription<SArray<unsigned short, 4>>()->mClassSize), 8u);
    EXPECT_EQ(GetMetaClassDescription<Ptr<PtrBase>>()->mClassSize, 8u);
}

// New returns an untyped pointer to a constructed object, so each cast has to name the type whose
// description made it, and the same description has to delete it.
TEST_F(ValueFixture, ObjectsMadeThroughTheDescriptions)
{
    auto* t = static_cast<Transform*>(GetMetaClassDescription<Transform>()->New());
    ASSERT_NE(t, nullptr);
    // A fresh rotation is the identity, with w last, and not four zeros. In the same way a fresh
    // Color below is black with alpha 1.
    EXPECT_EQ(t->mRot, Quaternion(0, 0, 0, 1));
    EXPECT_EQ(t->mTrans, Vector3(0, 0, 0));
    GetMetaClassDescription<Transform>()->Delete(t);

    auto* c = static_cast<Color*>(GetMetaClassDescription<Color>()->New());
    EXPECT_EQ(*c, Color(0, 0, 0, 1));
    GetMetaClassDescription<Color>()->Delete(c);

    auto* f = static_cast<Flags*>(GetMetaClassDescription<Flags>()->New());
    EXPECT_EQ(f->mFlags, 0u);
    Flags copy;
    f->mFlags = 0x8000;
    // The target comes first and the source second: copy goes from its default to the 0x8000 just
    // set on f.
    GetMetaClassDescription<Flags>()->CopyConstruct(&copy, f);
    EXPECT_EQ(copy.mFlags, 0x8000u);
    GetMetaClassDescription<Flags>()->Delete(f);

    auto* a = static_cast<SArray<int, 4>*>(GetMetaClassDescription<SArray<int, 4>>()->New());
    // The OR of the four elements is 0 only if each of them is 0, so one check covers the array.
    EXPECT_EQ((*a)[0] | (*a)[1] | (*a)[2] | (*a)[3], 0);
    GetMetaClassDescription<SArray<int, 4>>()->Delete(a);

    auto* box = static_cast<BoundingBox*>(GetMetaClassDescription<BoundingBox>()->New());
    EXPECT_EQ(box->mMin, Vector3::Zero);
    EXPECT_EQ(box->mMax, Vector3::Zero);
    GetMetaClassDescription<BoundingBox>()->Delete(box);

    // The shared pointer description has no object functions.
    EXPECT_EQ(GetMetaClassDescription<Ptr<PtrBase>>()->New(), nullptr);
    // Deleting null must be harmless both for descriptions with object functions and for the
    // pointer description, which has none.
    for (MetaClassDescription* d : {GetMetaClassDescription<Transform>(), GetMetaClassDescription<Flags>(),
                                    GetMetaClassDescription<Ptr<PtrBase>>()})
        d->Delete(nullptr);
}

// A value stored on its own has no length block, whatever its flags, so these sizes are just the
// sums of the fields. The holder at the end shows the difference for members.
TEST_F(ValueFixture, StoredFormsHaveTheirSizes)
{
    BoundingBox box(Vector3(1, 2, 3), Vector3(4, 5, 6));
    EXPECT_EQ(Floats(Stored(box)), (std::vector<float>{1, 2, 3, 4, 5, 6}));

    Transform t(Quaternion(0.5f, 0.25f, 0.125f, 1), Vector3(7, 8, 9));
    // The rotation comes before the translation, as in the member list. The fractions are exact in
    // binary, so comparing without a tolerance works.
    EXPECT_EQ(Floats(Stored(t)), (std::vector<float>{0.5f, 0.25f, 0.125f, 1, 7, 8, 9}));

    Range r(-3, 12);
    std::vector<uint8_t> range = Stored(r);
    ASSERT_EQ(range.size(), 8u);
    // The word is read as unsigned, and -3 comes back as 0xFFFFFFFD until it is cast.
    EXPECT_EQ((int32_t)test::ReadWordAt(range, 0), -3);
    EXPECT_EQ(test::ReadWordAt(range, 4), 12u);

    Flags f(0x1002);
    std::vector<uint8_t> flags = Stored(f);
    ASSERT_EQ(flags.size(), 4u);
    EXPECT_EQ(test::ReadWordAt(flags, 0), 0x1002u);

    Vector2 v2(1, 2);
    EXPECT_EQ(Floats(Stored(v2)), (std::vector<float>{1, 2}));
    Color col(0.5f, 0.25f, 1, 0);
    EXPECT_EQ(Floats(Stored(col)), (std::vector<float>{0.5f, 0.25f, 1, 0}));
    Sphere sphere(Vector3(1, 2, 3), 4);
    EXPECT_EQ(Floats(Stored(sphere)), (std::vector<float>{1, 2, 3, 4}));
    TRect<float> rect(1, 2, 3, 4);
    EXPECT_EQ(Floats(Stored(rect)), (std::vector<float>{1, 2, 3, 4}));

    SArray<int, 3> ints;
    ints[0] = 1, ints[1] = 2, ints[2] = 3;
    std::vector<uint8_t> sarray = Stored(ints);
    ASSERT_EQ(sarray.size(), 12u);  // no count
    // Offset 8 is the third element, 2 * 4 bytes in, which also shows that no count precedes the
    // first.
    EXPECT_EQ(test::ReadWordAt(sarray, 8), 3u);
    SArray<unsigned short, 4> shorts;
    // Only the size matters here: the shorts keep their 2 bytes each and are not widened to words.
    EXPECT_EQ(Stored(shorts).size(), 8u);

    // As members: a length block around the sphere (its flags lack 2), none around the box.
    ShapeHolder h;
    h.mSphere = Sphere(Vector3(1, 2, 3), 4);
    h.mBox = box;
    std::vector<uint8_t> holder = Stored(h);
    // 4 bytes of length, 16 for the sphere's four floats and 24 for the box's six make 44.
    ASSERT_EQ(holder.size(), 4u + 16 + 24);
    // The length counts its own field: 4 + 16 = 20. The box therefore starts at byte 20, where the
    // next check begins.
    EXPECT_EQ(test::ReadWordAt(holder, 0), 20u);
    EXPECT_EQ(Floats(std::vector<uint8_t>(holder.begin() + 20, holder.end())), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // The version information has to agree with the bytes seen above: blocked for the sphere, not
    // for the box.
    EXPECT_TRUE(GetMetaClassDescription<Sphere>()->GetSerializedVersionInfo()->mbBlocked);
    EXPECT_FALSE(GetMetaClassDescription<BoundingBox>()->GetSerializedVersionInfo()->mbBlocked);

    ShapeHolder in;
    ASSERT_TRUE(ReadBack(h, in));
    EXPECT_EQ(in.mSphere.mCenter, Vector3(1, 2, 3));
    EXPECT_EQ(in.mSphere.mRadius, 4.0f);
    EXPECT_EQ(in.mBox.mMax, Vector3(4, 5, 6));
    Transform tin;
    ASSERT_TRUE(ReadBack(t, tin));
    EXPECT_EQ(tin.mRot, t.mRot);
    EXPECT_EQ(tin.mTrans, t.mTrans);
}

TEST_F(ValueFixture, ObjectPointersShareOneUnserialisedDescription)
{
    // Called for their effect alone: they have the two container descriptions built before the
    // containers are asked for their element type. The NeverHeld test below leaves this step out.
    GetMetaClassDescription<DCArray<Ptr<Agent>>>();
    GetMetaClassDescription<DCArray<Ptr<DlgNode>>>();
    EXPECT_EQ(DCArray<Ptr<Agent>>().GetContainerDataClassDescription(), GetMetaClassDescription<Ptr<PtrBase>>());
    EXPECT_EQ(DCArray<Ptr<DlgNode>>().GetContainerDataClassDescription(), GetMetaClassDescription<Ptr<PtrBase>>());

    // A pointer member is neither written nor part of the version record.
    PointerHolder h;
    h.mBefore = 1;
    h.mAfter = 2;
    std::vector<uint8_t> body = Stored(h);
    // Two ints of 4 bytes. With the pointer skipped, mAfter lies at offset 4, right behind
    // mBefore.
    ASSERT_EQ(body.size(), 8u);
    EXPECT_EQ(test::ReadWordAt(body, 4), 2u);
    EXPECT_EQ(GetMetaClassDescription<PointerHolder>()->GetSerializedVersionInfo()->mMembers.size(), 2u);
}

// A type that no container description of this program names.
struct NeverHeld;

TEST_F(ValueFixture, ObjectPointerContainersAnswerTheSharedDescriptionWithoutTheirOwn)
{
    // No description of these containers is built: the element slot of every Ptr is bound
    // before main, so they still answer the shared, unserialised description.
    MetaClassDescription* shared = GetMetaClassDescription<Ptr<PtrBase>>();
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->mFlags & MetaFlag_NotSerialized);
    // The containers are temporaries, but the descriptions they return outlive them. For the Map
    // the answer describes the value type, not the int key. The Agent array is here because the
    // test above may already have built its description, which must not change the answer.
    const std::vector<std::pair<const char*, MetaClassDescription*>> cases = {
        {"DCArray<Ptr<NeverHeld>>", DCArray<Ptr<NeverHeld>>().GetContainerDataClassDescription()},
        {"Map<int, Ptr<NeverHeld>>", Map<int, Ptr<NeverHeld>>().GetContainerDataClassDescription()},
        {"DCArray<Ptr<Agent>>", DCArray<Ptr<Agent>>().GetContainerDataClassDescription()},
    };
    for (const auto& [what, answer] : cases)
        EXPECT_EQ(answer, shared) << what;
}

TEST_F(ValueFixture, FlagsConvertOnlyFromInt)
{
    Flags f(7);
    int i = 0x20;
    // A typed object pairs an address with a description, and the conversion accepts or refuses
    // the source by that description.
    MetaTypedObject fromInt{&i, GetMetaClassDescription<int>()};
    EXPECT_EQ(test::RunOp(f, eMetaOpConvertFrom, &fromInt), eMetaOp_Succeed);
    EXPECT_EQ(f.mFlags, 0x20u);

    // Taken before the refused conversions, so that the later comparison shows they add no console
    // line.
    size_t lines = mCapture.Lines().size();
    float fl = 3.0f;
    unsigned int u = 9;
    for (MetaTypedObject source : {MetaTypedObject{&fl, GetMetaClassDescription<float>()},
                                   MetaTypedObject{&u, GetMetaClassDescription<unsigned int>()}}) {
        // Even unsigned int is refused, though it has the size of the int that was accepted: the
        // type has to match, not just the width.
        EXPECT_EQ(test::RunOp(f, eMetaOpConvertFrom, &source), eMetaOp_Fail);
        EXPECT_EQ(f.mFlags, 0x20u);
    }
    EXPECT_EQ(mCapture.Lines().size(), lines);  // nothing logged
    EXPECT_EQ(test::RunOp(f, 4, nullptr), eMetaOp_Succeed);

    // int's own conversion takes the flag word.
    int target = 0;
    // In the other direction the operation runs on the int and Flags is the source. f still holds
    // 0x20 because the refused conversions left it alone.
    MetaTypedObject fromFlags{&f, GetMetaClassDescription<Flags>()};
    EXPECT_EQ(test::RunOp(target, eMetaOpConvertFrom, &fromFlags), eMetaOp_Succeed);
    EXPECT_EQ(target, 0x20);
}

TEST_F(ValueFixture, TypesWithoutOperationsGetTheDefaults)
{
    Transform t;
    // A marker: if the failing operation wrote to its output, the text would no longer be "kept".
    String out = "kept";
    EXPECT_EQ(test::RunOp(t, eMetaOpToString, &out), eMetaOp_Fail);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(LastLine(), "Type is: class Transform");

    Range r(1, 2);
    String text = "5";
    EXPECT_EQ(test::RunOp(r, eMetaOpFromString, &text), eMetaOp_Fail);
    EXPECT_EQ(r, Range(1, 2));

    Vector2 a, b;
    // Vector2 has no equality of its own, and the default does not fall back on comparing x and y.
    // It fails and names the type on the console.
    MetaEquivalence eq{true, &b};
    EXPECT_EQ(test::RunOp(a, eMetaOpEquivalence, &eq), eMetaOp_Fail);
    EXPECT_EQ(LastLine(), "Need to implement MetaOperation_Equivalence for \"Vector2\"");
    BoundingBox box;
    Sphere sphere;
    MetaEquivalence boxEq{false, &box};
    EXPECT_EQ(test::RunOp(box, eMetaOpEquivalence, &boxEq), eMetaOp_Fail);
    MetaEquivalence sphereEq{false, &sphere};
    EXPECT_EQ(test::RunOp(sphere, eMetaOpEquivalence, &sphereEq), eMetaOp_Fail);
}

TEST_F(ValueFixture, VectorQuaternionAndColourOperations)
{
    Vector3 v(1, 2, 3);
    String out;
    EXPECT_EQ(test::RunOp(v, eMetaOpToString, &out), eMetaOp_Succeed);
    EXPECT_EQ(out, "1.000000,2.000000,3.000000");
    // Leading blanks are skipped, a part that is not a number counts as 0 without failing the
    // whole, and exponents are read, so -1e1 gives -10.
    String text = " 4.5, x,-1e1";
    EXPECT_EQ(test::RunOp(v, eMetaOpFromString, &text), eMetaOp_Succeed);
    EXPECT_EQ(v, Vector3(4.5f, 0, -10));

    // The y values lie on either side of the tolerance: a difference of 0.00005 from v still
    // counts as equal, 0.001 does not.
    Vector3 near(4.5f, 0.00005f, -10), far(4.5f, 0.001f, -10);
    // The flag starts at the opposite of the expected answer, here and in the comparisons below,
    // so an operation that never wrote it would be noticed.
    MetaEquivalence eq{false, &near};
    EXPECT_EQ(test::RunOp(v, eMetaOpEquivalence, &eq), eMetaOp_Succeed);
    EXPECT_TRUE(eq.mbEqual);
    eq = {true, &far};
    test::RunOp(v, eMetaOpEquivalence, &eq);
    EXPECT_FALSE(eq.mbEqual);

    Vector3 from(0, 10, -4), to(4, 20, 4);
    MetaInterpolate in{0.25f, &to};
    EXPECT_EQ(test::RunOp(from, eMetaOpInterpolate, &in), eMetaOp_Succeed);
    // Each field moves a quarter of the way and the result replaces the start value: 0 + 0.25 * 4
    // = 1, 10 + 0.25 * 10 = 12.5, -4 + 0.25 * 8 = -2.
    EXPECT_EQ(from, Vector3(1, 12.5f, -2));

    // The difference of 1e-7 is far below what Vector3 lets pass, yet it makes two quaternions
    // unequal.
    Quaternion q(0, 0, 0, 1), q2(0, 0, 1e-7f, 1);
    MetaEquivalence qeq{true, &q2};
    test::RunOp(q, eMetaOpEquivalence, &qeq);
    EXPECT_FALSE(qeq.mbEqual);  // exact comparison
    // Emptied so that the check does not depend on whether ToString replaces or appends.
    out.clear();
    test::RunOp(q, eMetaOpToString, &out);
    EXPECT_EQ(out, "0.000000,0.000000,0.000000,1.000000");

    Color c;
    // A single number fills all four channels, alpha included.
    text = "0.5";
    test::RunOp(c, eMetaOpFromString, &text);
    EXPECT_EQ(c, Color(0.5f, 0.5f, 0.5f, 0.5f));
    Color d(0.5f, 0.5f, 0.5f, 0.50001f);
    MetaEquivalence ceq{true, &d};
    test::RunOp(c, eMetaOpEquivalence, &ceq);
    EXPECT_FALSE(ceq.mbEqual);

    // A short read leaves a vector as it was and fails.
    std::vector<uint8_t> file = test::WriteStream([](MetaStream& s) { s.WriteData("\0\0\x80?\0\0", 6); }, false);
    // The stream holds 6 of the 12 bytes a Vector3 takes. That is enough for x, so reading field
    // by field straight into the object would already have changed it.
    MetaStream r;
    ASSERT_TRUE(test::OpenForRead(r, file));
    Vector3 keep(7, 7, 7);
    EXPECT_EQ(test::RunOp(keep, eMetaOpSerialize, &r), eMetaOp_Fail);
    EXPECT_EQ(keep, Vector3(7, 7, 7));
    EXPECT_TRUE(r.Failed());
}
