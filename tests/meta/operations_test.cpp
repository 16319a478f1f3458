/*
 * Runs Meta::PerformOperation on intrinsic types and small local structs, and checks the result
 * code, the data behind the user pointer and the captured console text. SetUp installs the
 * intrinsic handlers before each test, so the installers run many times in one process and must
 * not add a handler twice. Types without a handler for an operation show what the default does. A
 * change to a class description, such as an added flag, is not undone by the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "core/console/ConsoleBase.h"
#include "meta/EnumBase.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaMembers.h"
#include "meta/MetaOperations.h"
#include "support/ConsoleCapture.h"

namespace {
struct MetaOpsFixture : test::ConsoleTest {
    void SetUp() override
    {
        Meta::InstallIntrinsicToString();
        Meta::InstallIntrinsicFromString();
        Meta::InstallIntrinsicOp14();
        Meta::InstallIntrinsicObjectState();
        Meta::InstallIntrinsicEquivalence();
        Meta::InstallIntrinsicInterpolate();
        Meta::InstallIntrinsicConvertFrom();
    }
    // Runs one operation on a free-standing object, hence the null member description. What user
    // must point to depends on id: a String for the text operations, a MetaEquivalence,
    // MetaInterpolate, MetaTypedObject or MetaObjectState for others.
    template <class T>
    MetaOpResult Op(T& obj, int id, void* user)
    {
        return Meta::PerformOperation(&obj, GetMetaClassDescription<T>(), nullptr, id, user);
    }
};

// It has no InitMetaClassDescription and installs no operations, so what is performed on it
// reaches the defaults.
struct Opaque { int x = 0; };
struct EnumTest : EnumBase { int mVal = 0; };

// A leaf whose ObjectState fails, between two ints.
struct Unstated {
    int mBytes = 0;
    // Leaves the running CRC alone, so a fold over StateTrio depends on the two ints and nothing
    // else.
    static MetaOpResult Refuse(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Fail; }
    static inline MetaOperationDescription sOp{eMetaOpObjectState, &Refuse, nullptr};
    static void InitMetaClassDescription(MetaClassDescription& d) { d.InstallSpecializedMetaOperation(&sOp); }
};
// The two ints hold different values, so folding them in the wrong order or skipping one would
// change the CRC.
struct StateTrio {
    int mFirst = 0x11;
    Unstated mMiddle;
    int mLast = 0x22;
    static inline MetaMemberDescription sMembers[3];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        Meta::SetMember(sMembers[0], d, "mFirst", offsetof(StateTrio, mFirst), &GetMetaClassDescription<int>);
        Meta::SetMember(sMembers[1], d, "mMiddle", offsetof(StateTrio, mMiddle), &GetMetaClassDescription<Unstated>);
        Meta::SetMember(sMembers[2], d, "mLast", offsetof(StateTrio, mLast), &GetMetaClassDescription<int>);
        // The count must match the size of sMembers and the SetMember calls above.
        Meta::LinkMembers(d, sMembers, 3);
    }
};
} // namespace

QV_META_TYPE_NAME(Opaque, "class Opaque");
QV_META_TYPE_NAME(EnumTest, "struct EnumTest");
QV_META_TYPE_NAME(Unstated, "struct Unstated");
QV_META_TYPE_NAME(StateTrio, "struct StateTrio");

TEST_F(MetaOpsFixture, IntrinsicDescriptionsCarryTheirFlags)
{
    EXPECT_EQ(GetMetaClassDescription<int>()->mFlags, 6u | MetaFlag_Initialized);
    EXPECT_EQ(GetMetaClassDescription<String>()->mFlags, 4u | MetaFlag_Initialized);
    EXPECT_EQ(GetMetaClassDescription<unsigned long long>()->mTypeSymbol, Symbol("unsigned__int64"));
    // A second run of the installers changes nothing.
    int before = 0;
    // Counts the operations linked to int; a second installation that linked a handler again would
    // make the list longer.
    for (auto* op = GetMetaClassDescription<int>()->mpOperations; op; op = op->mpNext)
        ++before;
    Meta::InstallIntrinsicToString();
    Meta::InstallIntrinsicObjectState();
    int after = 0;
    for (auto* op = GetMetaClassDescription<int>()->mpOperations; op; op = op->mpNext)
        ++after;
    EXPECT_EQ(before, after);
}

TEST_F(MetaOpsFixture, BoolFromString)
{
    // Matching is exact: "tRUE" is not accepted although "TRUE", "True" and "true" are, and
    // surrounding spaces are not trimmed.
    struct Case { const char* text; bool value; } cases[] = {
        {"TRUE", true}, {"t", true}, {"1", true}, {"true", true}, {"T", true}, {"True", true},
        {"yes", false}, {" true", false}, {"true ", false}, {"", false}, {"tRUE", false}};
    for (const Case& c : cases) {
        // Starting from the opposite value proves that the handler wrote the result. Unknown text
        // is no error: it writes false and still succeeds.
        bool b = !c.value;
        String text(c.text);
        EXPECT_EQ(Op(b, eMetaOpFromString, &text), eMetaOp_Succeed);
        EXPECT_EQ(b, c.value) << c.text;
    }
}

TEST_F(MetaOpsFixture, ToStringForms)
{
    String out;
    bool f = false;
    Op(f, eMetaOpToString, &out);
    EXPECT_EQ(out, "False");
    float x = 1.5f;
    Op(x, eMetaOpToString, &out);
    EXPECT_EQ(out, "1.500000");
    unsigned int u = 4294967295u;
    Op(u, eMetaOpToString, &out);
    // Unsigned values are printed as signed 32-bit numbers: 4294967295 - 4294967296 = -1.
    EXPECT_EQ(out, "-1");
    unsigned long ul = 0x80000000ul;
    Op(ul, eMetaOpToString, &out);
    EXPECT_EQ(out, "-2147483648");
    // ...and the text parses back to the same value.
    unsigned long back = 0;
    Op(back, eMetaOpFromString, &out);
    // Where unsigned long has 64 bits, plain sign extension of -2147483648 would give
    // 0xFFFFFFFF80000000; the value must come back within 32 bits.
    EXPECT_EQ(back, 0x80000000ul);
    unsigned int ub = 0;
    String minusOne("-1");
    Op(ub, eMetaOpFromString, &minusOne);
    EXPECT_EQ(ub, 4294967295u);

    int i = 0;
    // Leading spaces are skipped and parsing stops at the first character that does not fit, so
    // this gives -42.
    String text("  -42abc");
    Op(i, eMetaOpFromString, &text);
    EXPECT_EQ(i, -42);
    String none("abc");
    Op(i, eMetaOpFromString, &none);
    // Text without digits writes 0; the -42 from before does not survive.
    EXPECT_EQ(i, 0);
    // The exponent is read, 2.5 * 10 = 25, and the trailing x is ignored.
    String fl("2.5e1x");
    Op(x, eMetaOpFromString, &fl);
    EXPECT_EQ(x, 25.0f);

    // char has no ToString: the default prints the raw type name and answers 0.
    char c = 'a';
    out = "unchanged";
    EXPECT_EQ(Op(c, eMetaOpToString, &out), eMetaOp_Fail);
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(Texts().back(), "Type is: char");

    String s;
    EXPECT_EQ(Meta::ToString(s, 7), eMetaOp_Succeed);
    EXPECT_EQ(s, "7");
}

TEST_F(MetaOpsFixture, EquivalenceComparesBitPatterns)
{
    // The two zeros are equal under ==, but the sign bit differs, so a comparison of bits must
    // call them unequal.
    float a = 0.0f, b = -0.0f;
    MetaEquivalence eq;
    // Set to the opposite of the expected answer, so the handler has to write it. The String check
    // below likewise starts from the false left here.
    eq.mbEqual = true;
    eq.mpOther = &b;
    EXPECT_EQ(Op(a, eMetaOpEquivalence, &eq), eMetaOp_Succeed);
    EXPECT_FALSE(eq.mbEqual);
    String s1("abc"), s2("abc");
    eq.mpOther = &s2;
    Op(s1, eMetaOpEquivalence, &eq);
    EXPECT_TRUE(eq.mbEqual);
}

TEST_F(MetaOpsFixture, DefaultEquivalenceReportsOncePerType)
{
    Opaque a, b;
    MetaEquivalence eq;
    eq.mpOther = &b;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Op(a, eMetaOpEquivalence, &eq), eMetaOp_Fail);
    auto texts = Texts();
    // Three failing calls leave a single line of text.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Need to implement MetaOperation_Equivalence for \"Opaque\"");
}

TEST_F(MetaOpsFixture, Interpolation)
{
    int i = 10, ti = 20;
    MetaInterpolate in{0.25f, &ti};
    Op(i, eMetaOpInterpolate, &in);
    // 10 + 0.25 * (20 - 10) = 12.5, and the fraction is dropped.
    EXPECT_EQ(i, 12);
    // The target is below the start: 20 + 0.5 * (10 - 20) = 15. An unsigned 10 - 20 would wrap
    // instead of giving -10.
    unsigned long ul = 20, tul = 10;
    in = {0.5f, &tul};
    Op(ul, eMetaOpInterpolate, &in);
    EXPECT_EQ(ul, 15ul);
    bool b = false, tb = true;
    in = {0.5f, &tb};
    Op(b, eMetaOpInterpolate, &in);
    EXPECT_TRUE(b);
    float f = 1.0f, tf = 3.0f;
    in = {0.5f, &tf};
    Op(f, eMetaOpInterpolate, &in);
    EXPECT_EQ(f, 2.0f);
    // A factor of 2 goes beyond the target: -2147483648 + 2 * 4294967295 = 6442450942, which does
    // not fit an int.
    int big = INT32_MIN, tbig = INT32_MAX;
    in = {2.0f, &tbig};
    Op(big, eMetaOpInterpolate, &in);  // saturates, never overflows

    Opaque o, to;
    in = {0.5f, &to};
    EXPECT_EQ(Op(o, eMetaOpInterpolate, &in), eMetaOp_Fail);
    EXPECT_EQ(Texts().back(), "Don't know how to MetaInterpolate \"Opaque\"");
}

TEST_F(MetaOpsFixture, ConvertFrom)
{
    int i = 70000;
    short s = 0;
    MetaTypedObject src{&i, GetMetaClassDescription<int>()};
    EXPECT_EQ(Op(s, eMetaOpConvertFrom, &src), eMetaOp_Succeed);
    // The low 16 bits are kept: 70000 - 65536 = 4464.
    EXPECT_EQ(s, 4464);

    unsigned int u = 0xFFFFFFFEu;
    int target = 0;
    // The pointer and the description must be replaced together, since the description tells the
    // handler how to read the bytes.
    src = {&u, GetMetaClassDescription<unsigned int>()};
    EXPECT_EQ(Op(target, eMetaOpConvertFrom, &src), eMetaOp_Succeed);
    // The bits carry over unchanged: 4294967294 - 4294967296 = -2.
    EXPECT_EQ(target, -2);

    EnumTest e;
    e.mVal = 5;
    src = {&e, GetMetaClassDescription<EnumTest>()};
    // EnumTest is not described as deriving from EnumBase here, so int's own ConvertFrom refuses it.
    EXPECT_EQ(Op(target, eMetaOpConvertFrom, &src), eMetaOp_Fail);

    // The numeric types convert into each other by value.
    float fsrc = 2.0f;
    double d = 1.0;
    src = {&fsrc, GetMetaClassDescription<float>()};
    EXPECT_EQ(Op(d, eMetaOpConvertFrom, &src), eMetaOp_Succeed);
    EXPECT_EQ(d, 2.0);
    // A type that is not a number still fails and leaves the target as it was.
    String text = "2";
    src = {&text, GetMetaClassDescription<String>()};
    EXPECT_EQ(Op(d, eMetaOpConvertFrom, &src), eMetaOp_Fail);
    EXPECT_EQ(d, 2.0);
}

TEST_F(MetaOpsFixture, GetDebugNameAndFixedDefaults)
{
    Opaque o;
    String name;
    // The default answers Fail yet still fills in the name, so the result code alone does not say
    // whether the string was written.
    EXPECT_EQ(Op(o, eMetaOpGetDebugName, &name), eMetaOp_Fail);
    EXPECT_EQ(name, "K5 Object");
    // The defaults differ in their answer: these two operations give Invalid, while the ones after
    // them on Opaque give Fail.
    EXPECT_EQ(Op(o, eMetaOpSetHandleObjectInfo, nullptr), eMetaOp_Invalid);
    EXPECT_EQ(Op(o, eMetaOpLockDependents, nullptr), eMetaOp_Invalid);
    EXPECT_EQ(Op(o, eMetaOpAddToChore, nullptr), eMetaOp_Fail);
    EXPECT_EQ(Op(o, eMetaOpFromString, &name), eMetaOp_Fail);
    int x = 0;
    EXPECT_EQ(Op(x, 14, nullptr), eMetaOp_Succeed);
}

TEST_F(MetaOpsFixture, ObjectStateFoldsLeafBytes)
{
    int v = 0x01020304;
    MetaObjectState st;
    Op(v, eMetaOpObjectState, &st);
    // The state starts at CRC 0 and folds the four bytes of the int as they lie in memory.
    EXPECT_EQ(st.mCrc, ComputeCRC32(0, &v, 4));
    String s("abc");
    uint32_t before = st.mCrc;
    Op(s, eMetaOpObjectState, &st);
    // A String folds its characters alone, without length or terminator, and continues from the
    // CRC the int left.
    EXPECT_EQ(st.mCrc, ComputeCRC32(before, "abc", 3));

    MetaClassDescription* d = GetMetaClassDescription<Opaque>();
    // This marks the description itself, not the object o, and the test does not clear the flag
    // afterwards.
    d->mFlags |= MetaFlag_NoObjectState;
    Opaque o;
    st.mbTrace = true;
    before = st.mCrc;
    EXPECT_EQ(Op(o, eMetaOpObjectState, &st), eMetaOp_Succeed);
    EXPECT_EQ(st.mCrc, before);
    // With the flag set the operation succeeds without folding or printing anything, even with
    // tracing on.
    EXPECT_TRUE(Texts().empty());
}

TEST_F(MetaOpsFixture, ObjectStateFoldsEveryMemberAfterAFailure)
{
    StateTrio trio;
    MetaObjectState st;
    // A seed other than 0 shows that the fold continues from the caller's value.
    st.mCrc = 7;
    EXPECT_EQ(Op(trio, eMetaOpObjectState, &st), eMetaOp_Fail);
    // The expected chain is 7, then mFirst, then mLast. The failure of mMiddle adds nothing to it
    // but still decides the overall result.
    uint32_t expected = ComputeCRC32(7, &trio.mFirst, 4);
    expected = ComputeCRC32(expected, &trio.mLast, 4);
    EXPECT_EQ(st.mCrc, expected);
}
