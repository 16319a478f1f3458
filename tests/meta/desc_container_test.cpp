/*
 * Checks how container types are described to the meta system and how they behave when it
 * serializes, compares, converts from text, checksums and searches them. Most tests turn an object
 * or a hand-written body into an in-memory stream with the helpers in the anonymous namespace,
 * then check the stored bytes, the operation's result, the stream's own failure state and the
 * container afterwards. Small local types supply described members, an intrusive list node and a
 * pointer target. A large part covers element counts taken from a stream, which must be refused
 * before storage is reserved when the stream cannot back them. The last test releases the
 * descriptions and builds them again.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "core/container/DArray.h"
#include "core/container/DCArray.h"
#include "core/container/LinkedList.h"
#include "core/container/List.h"
#include "core/container/Map.h"
#include "core/container/Ptr.h"
#include "core/container/SArray.h"
#include "core/container/Set.h"
#include "core/math/Vector3.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaMembers.h"
#include "meta/Range.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/SerializedVersionInfo.h"
#include "support/Bytes.h"
#include "support/ConsoleCapture.h"
#include "support/DescriptionProbe.h"
#include "support/MetaStreamHarness.h"

namespace {
using test::MemberNames;
using test::OperationIds;


// SetUp runs before each test, so the intrinsic descriptions are installed again even when an
// earlier test has called ReleaseAllDescriptions.
struct ContainerFixture : test::ConsoleTest {
    void SetUp() override { Meta::InstallIntrinsics(); }
};

// Uses EXPECT rather than ASSERT because ASSERT can only return from a void function. The body is
// therefore handed back even when the write failed, and callers check its size before they index
// into it.
template <class T>
std::vector<uint8_t> Stored(T& value)
{
    MetaOpResult result;
    std::vector<uint8_t> body = test::StoredForm(value, &result);
    EXPECT_EQ(result, eMetaOp_Succeed);
    return body;
}

// Writes four raw bytes with no framing, which is the stored form of both a container's count and
// an int element. That is why the hand-made bodies below can use it for either one.
void WriteInt(MetaStream& s, int32_t v) { s.WriteData(&v, 4); }

// Writes a hand-made body and reads it into the object; answers the read's result.
template <class T>
MetaOpResult ReadInto(T& obj, const std::function<void(MetaStream&)>& body, bool* failed = nullptr,
                      bool blocked = true)
{
    std::vector<uint8_t> file = test::WriteStream(body, blocked);
    MetaStream r;
    EXPECT_TRUE(test::OpenForRead(r, file));
    MetaOpResult result = test::RunOp(obj, eMetaOpSerialize, &r);
    // The operation's answer and the stream's failure state are separate results, and the state is
    // only meaningful once the operation has run. Callers that pass a flag check that the two
    // agree.
    if (failed)
        *failed = r.Failed();
    return result;
}

// The answer is the read's alone; the write's result is not looked at. The object read into is not
// cleared first, so a container that already holds elements keeps them and gains the stored ones.
template <class T>
MetaOpResult RoundTrip(T& written, T& read)
{
    std::vector<uint8_t> file = test::WriteStream([&](MetaStream& s) { test::RunOp(written, eMetaOpSerialize, &s); });
    MetaStream r;
    EXPECT_TRUE(test::OpenForRead(r, file));
    return test::RunOp(read, eMetaOpSerialize, &r);
}

// An intrusive list node with one described value. The member record is static because the
// description links to it rather than to anything in a Node object, so it has to outlive the
// function that fills it in.
struct Node : ListNode<Node> {
    int mValue = 0;
    static inline MetaMemberDescription sMembers[1];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        // The links come first in the object; the described value follows them.
        Node probe;
        // The offset is measured on a live object because Node has data both in its base and in
        // itself. It is thus not a standard-layout type, for which offsetof is not guaranteed to
        // work.
        Meta::SetMember(sMembers[0], d, "mValue",
                        (size_t)(reinterpret_cast<char*>(&probe.mValue) - reinterpret_cast<char*>(&probe)),
                        &GetMetaClassDescription<int>);
        Meta::LinkMembers(d, sMembers, 1);
    }
};

// Two Vector3 members and an array of Vector3.
struct Points {
    // The int between the vectors gives typed collection something to pass over. The members are
    // stored in the order they are linked below, so the array comes last, at byte 28, after 12 + 4
    // + 12 bytes.
    Vector3 mA;
    int mCount = 0;
    Vector3 mB;
    DCArray<Vector3> mMore;
    static inline MetaMemberDescription sMembers[4];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        Points probe;
        // Gives the distance in bytes from the start of the probe to one of its members, so the
        // offsets follow the real layout if a field is moved or added.
        auto offset = [&](const void* p) { return (size_t)(static_cast<const char*>(p) - reinterpret_cast<char*>(&probe)); };
        Meta::SetMember(sMembers[0], d, "mA", offset(&probe.mA), &GetMetaClassDescription<Vector3>);
        Meta::SetMember(sMembers[1], d, "mCount", offset(&probe.mCount), &GetMetaClassDescription<int>);
        Meta::SetMember(sMembers[2], d, "mB", offset(&probe.mB), &GetMetaClassDescription<Vector3>);
        Meta::SetMember(sMembers[3], d, "mMore", offset(&probe.mMore), &GetMetaClassDescription<DCArray<Vector3>>);
        // The count has to match both the array's size and the number of SetMember calls above; a
        // new member means changing all three.
        Meta::LinkMembers(d, sMembers, 4);
    }
};

// Stays an incomplete type. Ptr<Agent> and Agent* can still be described, stored and read, because
// nothing here needs the definition of what they point to.
struct Agent;

} // namespace

// These stand outside the anonymous namespace, after the types are declared. The strings carry the
// struct or class keyword, which the readable name drops: Node appears as "LinkedList<Node,0>" and
// a pointer to Agent as "Agent*", while mpTypeInfoName keeps "class Agent *".
QV_META_TYPE_NAME(Node, "struct Node");
QV_META_TYPE_NAME(Points, "struct Points");
QV_META_TYPE_NAME(Agent, "class Agent");

TEST_F(ContainerFixture, DescriptionsByKind)
{
    // One expected description. Members and operation ids are compared as vectors, so their order
    // counts as well as their presence.
    struct Row {
        MetaClassDescription* d;
        const char* name;
        uint32_t flags;
        uint32_t size;
        std::vector<std::string> members;
        std::vector<int> ops;
    };
    // Sizes are those of our 64-bit layout (a 32-bit build records 16 for DCArray, Map and Set and
    // 12 for List, DArray and LinkedList): an 8-byte virtual-table word and pointers, the standard
    // tree's 48-byte header and the list's 24 bytes.
    const std::vector<Row> rows = {
        {GetMetaClassDescription<DCArray<int>>(), "DCArray<int>", 0x100, 24,
         {"Baseclass_ContainerInterface", "mSize", "mCapacity"}, {20, 15, 9, 10, 23}},
        {GetMetaClassDescription<Map<String, bool>>(), "Map<String,bool,less<String>>", 0x100, 56,
         {"Baseclass_ContainerInterface"}, {20, 15}},
        {GetMetaClassDescription<Set<String>>(), "Set<String,less<String>>", 0x100, 56,
         {"Baseclass_ContainerInterface"}, {20}},
        {GetMetaClassDescription<List<int>>(), "List<int>", 0, 24, {}, {20, 15}},
        {GetMetaClassDescription<DArray<int>>(), "DArray<int>", 0, 16, {"mSize", "mCapacity"}, {20, 15}},
        {GetMetaClassDescription<SArray<int, 3>>(), "SArray<int,3>", 0, 12, {}, {20}},
        {GetMetaClassDescription<LinkedList<Node, 0>>(), "LinkedList<Node,0>", 1, 32, {}, {15}},
        {GetMetaClassDescription<ContainerInterface>(), "ContainerInterface", 0, 8, {}, {18, 19, 28, 34}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.d->GetTypeName(), row.name);
        // The initialized bit is masked out so that the rows list only what belongs to the type.
        // The 0x100 in the rows is MetaFlag_Container, as the rebuild test at the end confirms.
        EXPECT_EQ(row.d->mFlags & ~MetaFlag_Initialized, row.flags);
        // A Map's 56 bytes, for example, are the 8-byte table word plus the 48-byte tree, and
        // SArray<int, 3> is nothing but its three 4-byte elements.
        EXPECT_EQ(row.d->mClassSize, row.size);
        EXPECT_EQ(MemberNames(row.d), row.members);
        EXPECT_EQ(OperationIds(row.d), row.ops);
        // DArray has described members too, but its flags are 0 and its first member is mSize, not
        // a base class, so the flag test keeps it out of this branch.
        if (row.d->mpFirstMember && row.flags == 0x100) {
            EXPECT_EQ(row.d->mpFirstMember->mFlags & ~MemberFlag_TypeResolved, (uint32_t)MemberFlag_BaseClass);
            EXPECT_EQ(row.d->mpFirstMember->GetMemberTypeDescription(), GetMetaClassDescription<ContainerInterface>());
        }
    }
    DCArray<int> a;
    MetaMemberDescription* size = GetMetaClassDescription<DCArray<int>>()->GetMemberDescription("mSize");
    EXPECT_EQ(reinterpret_cast<char*>(&a) + size->mOffset, reinterpret_cast<char*>(&a.mSize));
    EXPECT_EQ(size->GetMemberTypeDescription(), GetMetaClassDescription<int>());
    // The interface is abstract: no object of it is made.
    EXPECT_EQ(GetMetaClassDescription<ContainerInterface>()->New(), nullptr);
    // Arrays of different element types share the version record of the array layout.
    EXPECT_EQ(GetMetaClassDescription<DCArray<int>>()->GetSerializedVersionInfo()->mVersionCrc,
              GetMetaClassDescription<DCArray<String>>()->GetSerializedVersionInfo()->mVersionCrc);
    // Blocked means that the array is preceded by a length word when it is stored as a member;
    // ContainerMembersStandInLengthBlocks shows the bytes.
    EXPECT_TRUE(GetMetaClassDescription<DCArray<int>>()->GetSerializedVersionInfo()->mbBlocked);

    // New makes an empty container, Delete of null does nothing.
    auto* m = static_cast<Map<String, bool>*>(GetMetaClassDescription<Map<String, bool>>()->New());
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->empty());
    GetMetaClassDescription<Map<String, bool>>()->Delete(m);
    GetMetaClassDescription<Map<String, bool>>()->Delete(nullptr);
}

TEST_F(ContainerFixture, ArrayStoredFormsAndAppendingReads)
{
    DCArray<int> empty;
    // The body is the bare count: an empty array still takes four bytes, and each int adds four
    // more, so two ints make 4 + 2 * 4 = 12.
    std::vector<uint8_t> body = Stored(empty);
    ASSERT_EQ(body.size(), 4u);
    EXPECT_EQ(test::ReadWordAt(body, 0), 0u);

    DCArray<int> values;
    values.Add(7);
    values.Add(8);
    body = Stored(values);
    ASSERT_EQ(body.size(), 12u);
    EXPECT_EQ(test::ReadWordAt(body, 0), 2u);
    EXPECT_EQ(test::ReadWordAt(body, 4), 7u);
    EXPECT_EQ(test::ReadWordAt(body, 8), 8u);

    // Reading appends after what the array holds; an empty stored array changes nothing.
    DCArray<int> target;
    target.Add(5);
    EXPECT_EQ(ReadInto(target, [](MetaStream& s) { WriteInt(s, 0); }), eMetaOp_Succeed);
    ASSERT_EQ(target.mSize, 1);
    EXPECT_EQ(ReadInto(target, [](MetaStream& s) { WriteInt(s, 2), WriteInt(s, 1), WriteInt(s, 2); }), eMetaOp_Succeed);
    ASSERT_EQ(target.mSize, 3);
    EXPECT_EQ(target[0], 5);
    EXPECT_EQ(target[1], 1);
    EXPECT_EQ(target[2], 2);
    // The capacity grows by the count read, not to the size needed: it ends at 6 after adding 2,
    // although only three elements are held.
    EXPECT_EQ(target.mCapacity, 6);  // one growth by the count read

    // Elements without a Serialize of their own are written member-wise, back to back.
    DCArray<Range> ranges;
    ranges.Add(Range(1, 2));
    ranges.Add(Range(3, 4));
    // Each Range takes two 4-byte words, so the second one starts at 4 + 8 = 12, where its first
    // value, 3, is found.
    body = Stored(ranges);
    ASSERT_EQ(body.size(), 4u + 16);
    EXPECT_EQ(test::ReadWordAt(body, 12), 3u);

    DArray<int> darray;
    for (int v : {4, 5, 6})
        darray.Add(v);
    DArray<int> dread;
    EXPECT_EQ(RoundTrip(darray, dread), eMetaOp_Succeed);
    EXPECT_EQ(dread.mSize, 3);
    // Starting from no storage, the single growth by the stored count of 3 leaves no spare room.
    EXPECT_EQ(dread.mCapacity, 3);
    EXPECT_EQ(dread[2], 6);

    SArray<int, 3> fixed;
    fixed[0] = 9, fixed[1] = 8, fixed[2] = 7;
    // The length is part of the type, so no count is stored: 3 * 4 = 12 bytes. Reading fills the
    // existing elements instead of appending.
    EXPECT_EQ(Stored(fixed).size(), 12u);
    SArray<int, 3> fixedRead;
    EXPECT_EQ(RoundTrip(fixed, fixedRead), eMetaOp_Succeed);
    EXPECT_EQ(fixedRead[2], 7);

    List<String> list;
    list.push_back("a");
    list.push_back("bc");
    List<String> listRead;
    listRead.push_back("first");
    EXPECT_EQ(RoundTrip(list, listRead), eMetaOp_Succeed);
    EXPECT_EQ(std::vector<String>(listRead.begin(), listRead.end()), (std::vector<String>{"first", "a", "bc"}));
}

TEST_F(ContainerFixture, MapsMergeAndSetsDropDuplicates)
{
    Map<String, bool> empty;
    EXPECT_EQ(Stored(empty).size(), 4u);

    Map<String, bool> map{{"a", false}, {"keep", true}};
    // An entry is stored as its key followed by its value. Going through PerformOperation gives
    // the strings and bools the same stored form the map reader expects, without spelling out that
    // form here.
    auto body = [](MetaStream& s) {
        WriteInt(s, 2);
        String a = "a", b = "b";
        bool t = true;
        Meta::PerformOperation(&a, GetMetaClassDescription<String>(), nullptr, eMetaOpSerialize, &s);
        Meta::PerformOperation(&t, GetMetaClassDescription<bool>(), nullptr, eMetaOpSerialize, &s);
        Meta::PerformOperation(&b, GetMetaClassDescription<String>(), nullptr, eMetaOpSerialize, &s);
        Meta::PerformOperation(&t, GetMetaClassDescription<bool>(), nullptr, eMetaOpSerialize, &s);
    };
    // The stored "a" replaces the value false with true, "b" is added, and "keep" survives because
    // reading does not clear the map.
    EXPECT_EQ(ReadInto(map, body), eMetaOp_Succeed);
    EXPECT_EQ(map, (Map<String, bool>{{"a", true}, {"b", true}, {"keep", true}}));

    // A key read twice keeps the value read last.
    Map<int, int> ints;
    EXPECT_EQ(ReadInto(ints, [](MetaStream& s) { WriteInt(s, 2), WriteInt(s, 3), WriteInt(s, 10), WriteInt(s, 3), WriteInt(s, 20); }),
              eMetaOp_Succeed);
    EXPECT_EQ(ints, (Map<int, int>{{3, 20}}));

    // Values without a Serialize of their own are written member-wise.
    Map<int, Range> ranges{{2, Range(5, 6)}, {1, Range(3, 4)}};
    std::vector<uint8_t> stored = Stored(ranges);
    // Each entry is a 4-byte key plus an 8-byte Range, giving 4 + 2 * 12 = 28 bytes. Although key
    // 2 is listed first above, key 1 is written first, at offset 4, with its Range following at
    // offset 8.
    ASSERT_EQ(stored.size(), 4u + 2 * 12);
    EXPECT_EQ(test::ReadWordAt(stored, 4), 1u);  // key order
    EXPECT_EQ(test::ReadWordAt(stored, 8), 3u);

    Set<String> set{"x"};
    auto twice = [](MetaStream& s) {
        WriteInt(s, 3);
        for (const char* text : {"y", "x", "y"}) {
            String t = text;
            s.SerializeString(t);
        }
    };
    // Three strings are read but only "y" is new: "x" is already in the set and the second "y"
    // repeats the first. A duplicate is not an error, so the size can grow by less than the stored
    // count.
    EXPECT_EQ(ReadInto(set, twice), eMetaOp_Succeed);
    EXPECT_EQ(set, (Set<String>{"x", "y"}));

    // A count of 0 or below reads nothing more.
    for (int32_t count : {0, -5}) {
        Map<int, int> m{{1, 1}};
        // Starts as the opposite of what is expected, so the check below also shows that ReadInto
        // has set it.
        bool failed = true;
        EXPECT_EQ(ReadInto(m, [&](MetaStream& s) { WriteInt(s, count), WriteInt(s, 9), WriteInt(s, 9); }, &failed),
                  eMetaOp_Succeed);
        EXPECT_EQ(m.size(), 1u);
        EXPECT_FALSE(failed);
    }
}

TEST_F(ContainerFixture, BadCountsFailBeforeAnythingIsAllocated)
{
    // The lambda in each case hides the container's type, so a single loop can drive them all. The
    // containers are captured by reference and live outside the loop, which lets the checks after
    // it see whether any refused read left storage behind.
    struct Case {
        const char* what;
        std::function<MetaOpResult(const std::function<void(MetaStream&)>&, bool*)> read;
        int32_t count;
        int trailingInts;
    };
    DCArray<int> ints;
    DCArray<Range> ranges;
    DCArray<Ptr<Agent>> pointers;
    Map<String, int> map;
    Set<int> set;
    List<int> list;
    DArray<int> darray;
    // For example, three ints need 12 bytes where only two ints, 8 bytes, follow the count, and
    // three Ranges need 24 where 16 follow. The pointer case cannot be judged by bytes at all, so
    // its count sits one above the fixed limit of 1 << 24.
    const std::vector<Case> cases = {
        {"more ints than bytes", [&](auto& b, bool* f) { return ReadInto(ints, b, f); }, 3, 2},
        {"the largest count", [&](auto& b, bool* f) { return ReadInto(ints, b, f); }, INT32_MAX, 2},
        {"member-wise elements", [&](auto& b, bool* f) { return ReadInto(ranges, b, f, false); }, 3, 4},
        {"elements stored as nothing", [&](auto& b, bool* f) { return ReadInto(pointers, b, f); }, (1 << 24) + 1, 0},
        {"map entries", [&](auto& b, bool* f) { return ReadInto(map, b, f); }, 100, 10},
        {"set", [&](auto& b, bool* f) { return ReadInto(set, b, f); }, 1000, 4},
        {"list", [&](auto& b, bool* f) { return ReadInto(list, b, f); }, 1000, 4},
        {"plain array", [&](auto& b, bool* f) { return ReadInto(darray, b, f); }, 1000, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool failed = false;
        auto body = [&](MetaStream& s) {
            // The body is written by hand and never serializes a Range, so the stream must be
            // given Range's version record explicitly. The case is picked by its text; renaming it
            // in the table without changing this line drops the record.
            if (std::string(c.what) == "member-wise elements")
                s.AddVersion(GetMetaClassDescription<Range>()->GetSerializedVersionInfo());
            WriteInt(s, c.count);
            for (int i = 0; i < c.trailingInts; ++i)
                WriteInt(s, i);
        };
        EXPECT_EQ(c.read(body, &failed), eMetaOp_Fail);
        EXPECT_TRUE(failed);
        // The refusal must come from the count check that these containers share, not from a later
        // element that ran out of bytes.
        EXPECT_NE(LastLine().find("Meta::ReadContainerCount: "), std::string::npos);
    }
    EXPECT_EQ(ints.mCapacity, 0);
    EXPECT_EQ(ranges.mCapacity, 0);
    EXPECT_EQ(pointers.mCapacity, 0);
    EXPECT_TRUE(map.empty() && set.empty() && list.empty());
    EXPECT_EQ(darray.mCapacity, 0);

    // Counts that fit are read: pointers are stored as nothing at all.
    bool failed = true;
    // No bytes follow the count, yet three null pointers are made, since an element that stores
    // nothing needs none.
    EXPECT_EQ(ReadInto(pointers, [](MetaStream& s) { WriteInt(s, 3); }, &failed), eMetaOp_Succeed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(pointers.mSize, 3);
    EXPECT_EQ(pointers[2].Get(), nullptr);
    EXPECT_EQ(ReadInto(ranges, [](MetaStream& s) {
                  s.AddVersion(GetMetaClassDescription<Range>()->GetSerializedVersionInfo());
                  WriteInt(s, 1), WriteInt(s, 4), WriteInt(s, 5);
              }),
              eMetaOp_Succeed);
    ASSERT_EQ(ranges.mSize, 1);
    EXPECT_EQ(ranges[0], Range(4, 5));

    // An element that fails makes the answer 0; what was read stays, the failed element too.
    DCArray<String> strings;
    failed = false;
    // The count of 2 and the first string are sound. The second string claims a length of 100 but
    // only three bytes follow, so the failure arises inside an element, after the count has been
    // accepted.
    auto truncated = [](MetaStream& s) {
        WriteInt(s, 2);
        String ab = "ab";
        s.SerializeString(ab);
        WriteInt(s, 100);
        s.WriteData("xyz", 3);
    };
    EXPECT_EQ(ReadInto(strings, truncated, &failed, false), eMetaOp_Fail);
    EXPECT_TRUE(failed);
    ASSERT_EQ(strings.mSize, 2);
    EXPECT_EQ(strings[0], "ab");
    EXPECT_EQ(strings[1], "");

    // A truncated count fails the read.
    DCArray<int> shortRead;
    failed = false;
    // Two bytes stand where the count needs four, so the read fails before there is any count to
    // act on.
    EXPECT_EQ(ReadInto(shortRead, [](MetaStream& s) { s.WriteData("\x01\x00", 2); }, &failed, false), eMetaOp_Fail);
    EXPECT_TRUE(failed);
    EXPECT_EQ(shortRead.mCapacity, 0);
}


TEST_F(ContainerFixture, ACountOfElementsOfUnknownSizeReservesOnlyWhatTheFileCanHold)
{
    // Found by fuzzing: a short file made an array of such elements reserve 256 MB at once.
    // Range is not in the type table, so its stored size is not known.
    DArray<Range> unlisted;
    // Nothing follows the count, while 100000 Ranges would need 800000 bytes. The read has to fail
    // on its first elements, with the capacity still at a handful.
    EXPECT_EQ(ReadInto(unlisted, [](MetaStream& s) { WriteInt(s, 100000); }), eMetaOp_Fail);
    EXPECT_LE(unlisted.mCapacity, 8);
    // Pointers take no bytes: a count beyond the file still reads, element by element.
    DCArray<Ptr<Agent>> pointers;
    EXPECT_EQ(ReadInto(pointers, [](MetaStream& s) { WriteInt(s, 1000); }), eMetaOp_Succeed);
    EXPECT_EQ(pointers.mSize, 1000);
    // Within the bytes that remain the storage grows once for the whole count.
    DCArray<Ptr<Agent>> few;
    // Two filler words leave 8 bytes after the count, and 3 does not exceed 8, so the whole count
    // is reserved at once. The filler itself is never read.
    EXPECT_EQ(ReadInto(few, [](MetaStream& s) { WriteInt(s, 3), WriteInt(s, 0), WriteInt(s, 0); }), eMetaOp_Succeed);
    EXPECT_EQ(few.mCapacity, 3);
}
TEST_F(ContainerFixture, ElementsThatReadNothingAreBoundedByTheStreamsBytes)
{
    // Pointers read no bytes. All the counts of one stream together may claim as many of them as
    // the stream has bytes (its header included), plus kFreeUnsizedElements; a count beyond that
    // fails at once, before any element is made (a 26-byte input used to build 16 million).
    using Pointers = DCArray<Ptr<Agent>>;
    using Nested = DCArray<DCArray<Ptr<Agent>>>;
    // The cases are built from the constant rather than a literal, so they stay on the right side
    // of the limit if it is changed.
    const int32_t free = (int32_t)Meta::kFreeUnsizedElements;
    struct Case {
        const char* what;
        std::vector<int32_t> words;  // the stored words: counts, then any filler
        bool nested;
        bool reads;
    };
    // In the filler case the stream holds 11 words, 44 bytes before its header is counted, which
    // covers the 40 elements beyond the allowance. The two nested inner counts of free / 2 add up
    // to no more than the allowance, while three full ones ask for three times as much.
    const std::vector<Case> cases = {
        {"the largest count the engine allows", {1 << 24}, false, false},
        {"the free allowance", {free}, false, true},
        {"past the allowance", {free + 1000}, false, false},
        {"filler bytes raise the allowance", {free + 40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false, true},
        // Nested arrays share the stream's allowance: the inner counts do not each get their own.
        {"nested within the allowance", {2, free / 2, free / 2}, true, true},
        {"nested past the allowance", {3, free, free, free}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto body = [&](MetaStream& s) {
            for (int32_t w : c.words)
                WriteInt(s, w);
        };
        bool failed = false;
        size_t elements = 0;
        MetaOpResult result;
        if (c.nested) {
            Nested nested;
            result = ReadInto(nested, body, &failed, false);
            for (int32_t i = 0; i < nested.mSize; ++i)
                elements += (size_t)nested[i].mSize;
        } else {
            Pointers pointers;
            result = ReadInto(pointers, body, &failed, false);
            elements = (size_t)pointers.mSize;
            // Checked only for the flat array, where a refused count must leave no storage. A
            // nested read may already have accepted the outer count and some inner arrays before
            // the one that fails.
            if (!c.reads) {
                EXPECT_EQ(pointers.mCapacity, 0);
            }
        }
        EXPECT_EQ(result == eMetaOp_Succeed, c.reads);
        EXPECT_EQ(failed, !c.reads);
        // The bound is the total claimed by the largest nested case, so it holds whether or not
        // the read succeeds.
        EXPECT_LE(elements, (size_t)(3 * free));
        if (!c.reads) {
            EXPECT_NE(LastLine().find("Meta::ReadContainerCount: "), std::string::npos);
        }
    }
}

TEST_F(ContainerFixture, ContainerMembersStandInLengthBlocks)
{
    Points p;
    p.mA = Vector3(1, 1, 1);
    p.mMore.Add(Vector3(2, 2, 2));
    std::vector<uint8_t> body = Stored(p);
    // mA, mCount, mB unblocked; the array in a block of 4 + count + one element.
    ASSERT_EQ(body.size(), 12u + 4 + 12 + 4 + 4 + 12);
    // The block length counts its own word: 4 + 4 + 12 = 20 at offset 28. The array's count
    // follows at 32 and its one element at 36.
    EXPECT_EQ(test::ReadWordAt(body, 28), 4u + 4 + 12);
    EXPECT_EQ(test::ReadWordAt(body, 32), 1u);

    Points in;
    EXPECT_EQ(RoundTrip(p, in), eMetaOp_Succeed);
    ASSERT_EQ(in.mMore.mSize, 1);
    EXPECT_EQ(in.mMore[0], Vector3(2, 2, 2));
}

TEST_F(ContainerFixture, EquivalenceTextAndObjectState)
{
    DCArray<float> a, b;
    // Before each run the answer is preset to the opposite of the expected one, so an operation
    // that left it untouched would be noticed.
    MetaEquivalence eq{false, &b};
    EXPECT_EQ(test::RunOp(a, eMetaOpEquivalence, &eq), eMetaOp_Succeed);
    EXPECT_TRUE(eq.mbEqual);  // both empty
    a.Add(1.0f);
    eq = {true, &b};
    test::RunOp(a, eMetaOpEquivalence, &eq);
    EXPECT_FALSE(eq.mbEqual);  // sizes differ
    b.Add(1.0f);
    eq = {false, &b};
    test::RunOp(a, eMetaOpEquivalence, &eq);
    EXPECT_TRUE(eq.mbEqual);
    // The two zeros compare equal as floats but differ in the sign bit, which is enough to make
    // the arrays unequal.
    a.Add(0.0f);
    b.Add(-0.0f);
    eq = {true, &b};
    test::RunOp(a, eMetaOpEquivalence, &eq);
    EXPECT_FALSE(eq.mbEqual);  // element equivalence compares bit patterns

    DCArray<int> ints;
    ints.Add(1);
    String text = "1,2,3";
    // The text is not parsed into elements: the operation succeeds and leaves the array empty.
    // ToString likewise reports success without writing to its output string.
    EXPECT_EQ(test::RunOp(ints, eMetaOpFromString, &text), eMetaOp_Succeed);
    EXPECT_EQ(ints.mSize, 0);
    DCArray<String> strings;
    for (const char* s : {"a", "b", "c"})
        strings.Add(s);
    String out = "unchanged";
    EXPECT_EQ(test::RunOp(strings, eMetaOpToString, &out), eMetaOp_Succeed);
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(test::RunOp(strings, eMetaOpFromString, &text), eMetaOp_Succeed);
    EXPECT_EQ(strings.mSize, 0);
    // The shared FromString leaves a keyed container as it is.
    Map<int, int> keyed{{1, 2}};
    EXPECT_EQ(Meta::ArrayFromString(&keyed, GetMetaClassDescription<Map<int, int>>(), nullptr, &text), eMetaOp_Succeed);
    EXPECT_EQ(keyed.size(), 1u);

    // ObjectState: the CRC over every element's bytes in order; a map folds key, then value.
    int32_t words[4] = {3, 30, 4, 40};
    DCArray<int> state;
    for (int v : {3, 30, 4, 40})
        state.Add(v);
    MetaObjectState s1{0, false};
    EXPECT_EQ(test::RunOp(state, eMetaOpObjectState, &s1), eMetaOp_Succeed);
    EXPECT_EQ(s1.mCrc, ComputeCRC32(0, words, 16));
    Map<int, int> map{{4, 40}, {3, 30}};
    MetaObjectState s2{0, false};
    EXPECT_EQ(test::RunOp(map, eMetaOpObjectState, &s2), eMetaOp_Succeed);
    EXPECT_EQ(s2.mCrc, s1.mCrc);
    List<int> list{3, 30, 4, 40};
    MetaObjectState s3{0, false};
    test::RunOp(list, eMetaOpObjectState, &s3);
    EXPECT_EQ(s3.mCrc, s1.mCrc);

    Node n1, n2;
    n1.mValue = 3;
    n2.mValue = 30;
    LinkedList<Node, 0> linked;
    linked.AddTail(&n1);
    linked.AddTail(&n2);
    MetaObjectState s4{0, false};
    EXPECT_EQ(test::RunOp(linked, eMetaOpObjectState, &s4), eMetaOp_Succeed);
    // Only the first 8 bytes, 3 and 30, are covered: each node adds its described value, and its
    // links, which hold addresses, stay out.
    EXPECT_EQ(s4.mCrc, ComputeCRC32(0, words, 8));
    // The list links nodes that belong to this function, so both are taken out before the locals
    // are destroyed.
    linked.Remove(&n1);
    linked.Remove(&n2);
}

TEST_F(ContainerFixture, CollectTypedReachesMembersAndElements)
{
    Points p;
    for (int i = 0; i < 3; ++i)
        p.mMore.Add(Vector3((float)i, 0, 0));
    MetaCollectTyped request(GetMetaClassDescription<Vector3>());
    ASSERT_NE(request.mpCollection, nullptr);
    EXPECT_EQ(request.mReserved, 0);
    EXPECT_EQ(test::RunOp(p, eMetaOpCollectTyped, &request), eMetaOp_Succeed);
    // The addresses are taken after the last Add, because growing the array can move its elements.
    // Five are expected: two members and three elements, with mCount passed over. Comparing as
    // sets leaves the order of collection open.
    std::set<void*> expected = {&p.mA, &p.mB, &p.mMore[0], &p.mMore[1], &p.mMore[2]};
    EXPECT_EQ(std::set<void*>(request.mpCollection->begin(), request.mpCollection->end()), expected);

    // Only the exact description counts: the array itself is collected when it is the wanted type.
    MetaCollectTyped arrays(GetMetaClassDescription<DCArray<Vector3>>());
    test::RunOp(p, eMetaOpCollectTyped, &arrays);
    EXPECT_EQ(std::set<void*>(arrays.mpCollection->begin(), arrays.mpCollection->end()), std::set<void*>{&p.mMore});

    // Map values are reached through the interface too.
    Map<String, Vector3> map{{"a", Vector3()}, {"b", Vector3()}};
    MetaCollectTyped values(GetMetaClassDescription<Vector3>());
    // The String keys do not match the wanted type, so only the two values are counted.
    test::RunOp(map, eMetaOpCollectTyped, &values);
    EXPECT_EQ(values.mpCollection->size(), 2u);
}

TEST_F(ContainerFixture, PlainPointerValuesHaveNameAndSizeOnly)
{
    MetaClassDescription* d = GetMetaClassDescription<Agent*>();
    EXPECT_EQ(String(d->mpTypeInfoName), "class Agent *");
    EXPECT_EQ(d->GetTypeName(), "Agent*");
    EXPECT_EQ(d->mClassSize, sizeof(Agent*));
    EXPECT_EQ(d->mpFirstMember, nullptr);
    EXPECT_EQ(d->mpOperations, nullptr);
    EXPECT_EQ(d->mpObjectFunctions, nullptr);
    EXPECT_EQ(d->New(), nullptr);

    // A map of plain pointers writes its keys; the values have nothing to write.
    Map<int, Agent*> map{{1, nullptr}, {2, nullptr}};
    std::vector<uint8_t> body = Stored(map);
    // The count and two 4-byte keys make 12 bytes. On reading, each key still creates an entry
    // although no value bytes follow it.
    ASSERT_EQ(body.size(), 4u + 2 * 4);
    Map<int, Agent*> read;
    EXPECT_EQ(RoundTrip(map, read), eMetaOp_Succeed);
    EXPECT_EQ(read.size(), 2u);
}

TEST_F(ContainerFixture, DescriptionsRebuildAfterRelease)
{
    GetMetaClassDescription<DCArray<int>>();
    GetMetaClassDescription<Map<String, int>>();
    // Descriptions are fetched anew after this call; pointers obtained earlier are not used again.
    // The lookup by symbol finds nothing until GetMetaClassDescription builds the type once more.
    Meta::ReleaseAllDescriptions();
    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol("DCArray<int>")), nullptr);
    MetaClassDescription* d = GetMetaClassDescription<DCArray<int>>();
    // The rebuilt lists must match those of the first build exactly, so a member or operation that
    // was linked twice or lost on the way would show up here.
    EXPECT_EQ(MemberNames(d), (std::vector<std::string>{"Baseclass_ContainerInterface", "mSize", "mCapacity"}));
    EXPECT_EQ(OperationIds(d), (std::vector<int>{20, 15, 9, 10, 23}));
    EXPECT_EQ(d->mFlags, MetaFlag_Container | MetaFlag_Initialized);
    EXPECT_EQ(OperationIds((GetMetaClassDescription<Map<String, int>>())), (std::vector<int>{20, 15}));
    MetaClassDescription* map = GetMetaClassDescription<Map<String, int>>();
    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol("Map<String,int,less<String>>")), map);
}
