/*
 * Checks the growable arrays DCArray and DArray and the fixed-size SArray. DCArray is driven both
 * through its typed members and through ContainerInterface, where values travel as untyped
 * pointers and a null value asks for a default element. Small helpers turn letters into an array
 * and back into text, so an edit can be compared as a string, and a counting element type shows
 * whether constructors and destructors balance. The type names registered here feed the reflection
 * descriptions, which have to be built before a container can report the description of its
 * elements.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/container/DArray.h"
#include "core/container/DCArray.h"
#include "core/container/SArray.h"
#include "meta/MetaContainerDescriptions.h"

namespace {
// Expands to one GetMetaClassDescription call per type, in the order given, for the sake of
// building the descriptions; the results are dropped.
template <class... T>
void Describe()
{
    (GetMetaClassDescription<T>(), ...);
}

// Stand-ins with the defaults of the engine's vector and colour.
struct Vec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vec3&) const = default;
};
struct Col {
    // Alpha starts at 1, so a default colour differs from zeroed memory and a test can tell a
    // constructed default from cleared bytes.
    float r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Col&) const = default;
};
struct Target {};

// Counts live objects, to see that nothing is built twice or leaks.
struct Counted {
    // Both counters are shared by the tests that use this type, so a test resets what it checks
    // before it starts.
    static inline int sLive = 0;
    static inline int sBuilt = 0;
    // The value -1 marks an element that was built by default.
    Counted() : mValue(-1) { ++sLive, ++sBuilt; }
    explicit Counted(int v) : mValue(v) { ++sLive, ++sBuilt; }
    Counted(const Counted& o) : mValue(o.mValue) { ++sLive, ++sBuilt; }
    // Assignment overwrites an existing object, so it leaves both counters alone.
    Counted& operator=(const Counted&) = default;
    ~Counted() { --sLive; }
    int mValue;
};

// Joins the elements into one string and shows an empty element as "_", so that a default in the
// middle stays visible: "a", "", "b" becomes "a_b".
std::string Text(const DCArray<String>& a)
{
    std::string s;
    for (const String& e : a)
        s += e.empty() ? "_" : e.c_str();
    return s;
}
// Makes one single-character element per letter; an empty string gives an empty array.
DCArray<String> Make(const char* letters)
{
    DCArray<String> a;
    for (const char* p = letters; *p; ++p)
        a.Add(String(p, 1));
    return a;
}
} // namespace

// These names, with their "class" or "struct" prefix, are inserted into the names of containers,
// as in "class DCArray<class Ptr<class Target> >".
QV_META_TYPE_NAME(Vec3, "class Vector3");
QV_META_TYPE_NAME(Col, "class Color");
QV_META_TYPE_NAME(Target, "class Target");
QV_META_TYPE_NAME(Counted, "struct Counted");

TEST(DCArray, EditsThroughTheContainerInterface)
{
    // Each edit has its own rule for an index past the end: an insert appends, a set is ignored
    // and a remove takes the last element. A negative index changes nothing in all three.
    struct Case {
        const char* name;
        const char* start;
        char op;  // a add, s set, r remove, c clear
        int index;
        const char* value;  // null: default element
        const char* result;
    } cases[] = {
        {"insert at 0", "ab", 'a', 0, "c", "cab"},
        {"insert in the middle", "ab", 'a', 1, "c", "acb"},
        {"append at the count", "ab", 'a', 2, "c", "abc"},
        {"index past the end appends", "ab", 'a', 9, "c", "abc"},
        {"negative insert is ignored", "ab", 'a', -1, "c", "ab"},
        {"insert a default", "ab", 'a', 1, nullptr, "a_b"},
        {"set", "abc", 's', 1, "x", "axc"},
        {"set a default", "abc", 's', 0, nullptr, "_bc"},
        {"set past the end is ignored", "abc", 's', 3, "x", "abc"},
        {"set negative is ignored", "abc", 's', -1, "x", "abc"},
        {"remove the first", "abc", 'r', 0, nullptr, "bc"},
        {"remove the middle", "abc", 'r', 1, nullptr, "ac"},
        {"remove past the end removes the last", "abc", 'r', 5, nullptr, "ab"},
        {"remove negative does nothing", "abc", 'r', -1, nullptr, "abc"},
        {"remove on an empty array", "", 'r', 0, nullptr, ""},
        {"clear", "abc", 'c', 0, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DCArray<String> a = Make(c.start);
        ContainerInterface& ci = a;
        String value(c.value ? c.value : "");
        // Null is passed for the default element, which is different from passing a pointer to an
        // empty String even though both store the same text.
        const void* pValue = c.value ? &value : nullptr;
        switch (c.op) {
        case 'a': ci.AddElement(c.index, nullptr, pValue, nullptr); break;
        case 's': ci.SetElement(c.index, nullptr, pValue, nullptr); break;
        case 'r': ci.RemoveElement(c.index); break;
        case 'c': ci.ClearElements(); break;
        }
        EXPECT_EQ(Text(a), c.result);
        // Each element shows as one character in the result, so the length of the expected text is
        // also the expected count.
        EXPECT_EQ(ci.GetSize(), (int)std::string(c.result).size());
    }
}

TEST(DCArray, NullValuesStoreTheDefaultElement)
{
    DCArray<Vec3> v;
    v.Add(Vec3{1, 2, 3});
    // Inserting at 0 puts the default in front of the existing vector, so v[0] is the new element.
    v.AddElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(v[0], Vec3{});
    DCArray<Col> c;
    c.Add(Col{0.5f, 0.5f, 0.5f, 0.5f});
    c.SetElement(0, nullptr, nullptr, nullptr);
    // Alpha 1 shows that the element is replaced by a default-constructed colour and not by zero
    // bytes.
    EXPECT_EQ(c[0], (Col{0, 0, 0, 1}));
    DCArray<bool> b;
    // Starts as true so that a set that does nothing would be noticed.
    b.Add(true);
    b.SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_FALSE(b[0]);
    Target t;
    DCArray<Ptr<Target>> p;
    p.Add(Ptr<Target>(&t));
    // Index 1 equals the count and appends a null pointer; the next call replaces the pointer to t
    // with null.
    p.AddElement(1, nullptr, nullptr, nullptr);
    p.SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(p[0].Get(), nullptr);
    EXPECT_EQ(p[1].Get(), nullptr);
}

TEST(DCArray, CapacityGrowsByDoublingWithAFloorOfFour)
{
    DCArray<int> a;
    EXPECT_EQ(a.mpStorage, nullptr);
    std::vector<int> capacities;
    for (int i = 0; i < 17; ++i) {
        int value = i;
        a.AddElement(a.GetSize(), nullptr, &value, nullptr);
        capacities.push_back(a.GetCapacity());
    }
    // Storage grows when an element no longer fits: the first element gives 4, the fifth 8, the
    // ninth 16 and the seventeenth 32.
    const std::vector<int> expected = {4, 4, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 32};
    EXPECT_EQ(capacities, expected);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(a[i], i);

    // Clearing keeps the storage: refilling allocates nothing.
    int* storage = a.mpStorage;
    a.ClearElements();
    int one = 1;
    a.AddElement(0, nullptr, &one, nullptr);
    EXPECT_EQ(a.GetCapacity(), 32);
    EXPECT_EQ(a.mpStorage, storage);
}

TEST(DCArray, AddingAnElementOfTheSameArrayWhileItGrows)
{
    DCArray<String> a = Make("abcd");
    // The next insert is a real test only if the array is full, so that it has to grow.
    ASSERT_EQ(a.GetCapacity(), 4);
    a.AddElement(0, nullptr, &a[3], nullptr);  // the value lives in storage that is replaced
    EXPECT_EQ(Text(a), "dabcd");
    // Five elements now sit in storage for eight, so this covers the case where the source stays
    // in place.
    a.Add(a[0]);
    EXPECT_EQ(Text(a), "dabcdd");
}

TEST(DCArray, CopyKeepsCapacityAndAssignmentNeverLowersIt)
{
    DCArray<int> src;
    src.Reallocate(8);
    for (int i = 0; i < 3; ++i)
        src.Add(i + 1);
    DCArray<int> copy(src);
    // The copy takes over the capacity of 8, not the 3 elements in use.
    EXPECT_EQ(copy.GetCapacity(), 8);
    ASSERT_EQ(copy.GetSize(), 3);
    EXPECT_EQ(copy[2], 3);
    EXPECT_NE(copy.mpStorage, src.mpStorage);

    struct Case {
        int targetCapacity;
        int sourceCapacity;
        // The result is the larger of the two capacities: 16 from 4 stays 16, while 2 from 4
        // becomes 4.
        int result;
    } cases[] = {{16, 4, 16}, {2, 4, 4}, {0, 4, 4}, {4, 0, 4}};
    for (const Case& c : cases) {
        DCArray<int> source, target;
        source.Reallocate(c.sourceCapacity);
        // The limit keeps the source from growing beyond the capacity under test; with capacity 0
        // it stays empty.
        for (int i = 0; i < std::min(3, c.sourceCapacity); ++i)
            source.Add(7);
        target.Reallocate(c.targetCapacity);
        // Gives the target an element that the assignment must replace. With capacity 0 this
        // already grows the target to 4.
        target.Add(1);
        target = source;
        EXPECT_EQ(target.GetCapacity(), c.result) << c.targetCapacity << " <- " << c.sourceCapacity;
        EXPECT_EQ(target.GetSize(), source.GetSize());
    }
    DCArray<int>& self = src;
    // Self-assignment must keep the elements; clearing the target before copying would lose them.
    src = self;
    EXPECT_EQ(src.GetSize(), 3);
}

TEST(DCArray, AllocateElementsLeavesSlotsForTheCallerAndClearsFirst)
{
    Counted::sLive = Counted::sBuilt = 0;
    {
        DCArray<Counted> a;
        // The size becomes 3 at once, although the slots are raw memory. The caller has to
        // construct them before anything reads or destroys them, including the array's own
        // destructor.
        a.AllocateElements(3);
        EXPECT_EQ(a.GetCapacity(), 3);
        EXPECT_EQ(a.GetSize(), 3);
        EXPECT_EQ(Counted::sBuilt, 0);  // nothing built: the caller builds the three
        for (int i = 0; i < 3; ++i)
            new (a.GetElement(i)) Counted(i);
        EXPECT_EQ(Counted::sLive, 3);

        // On an array that holds elements they are destroyed first, not leaked or built over.
        a.AllocateElements(2);
        EXPECT_EQ(Counted::sLive, 0);
        EXPECT_EQ(a.GetSize(), 2);
        // The count is added to the existing capacity, 3 + 2 = 5, even though the old elements are
        // gone by then.
        EXPECT_EQ(a.GetCapacity(), 5);
        for (int i = 0; i < 2; ++i)
            new (a.GetElement(i)) Counted(10 + i);
        a.AllocateElements(-1);  // ignored
        EXPECT_EQ(a.GetSize(), 2);
        EXPECT_EQ(a[1].mValue, 11);
        // Unlike -1, zero still destroys the two elements, and it adds nothing to the capacity.
        a.AllocateElements(0);
        EXPECT_EQ(a.GetSize(), 0);
        EXPECT_EQ(a.GetCapacity(), 5);
    }
    EXPECT_EQ(Counted::sLive, 0);

    DCArray<String> s = Make("ab");
    s.AllocateElements(1);
    // The array destroys this String later, although the test constructed it.
    new (s.GetElement(0)) String("a string long enough to leave the inline buffer");
    EXPECT_EQ(s.GetSize(), 1);
}

TEST(DCArray, AccessorsNamesAndSearches)
{
    DCArray<int> a;
    ContainerInterface& ci = a;
    // The name is just the index in decimal, without a range check, while GetElement answers null
    // outside the range.
    EXPECT_EQ(ci.GetElementName(7), "7");  // whether or not element 7 exists
    EXPECT_EQ(ci.GetElementName(-2), "-2");
    EXPECT_EQ(ci.GetElement(0), nullptr);
    a.Add(5);
    a.Add(6);
    a.Add(5);
    EXPECT_EQ(ci.GetElement(1), &a[1]);
    EXPECT_EQ(ci.GetElement(3), nullptr);
    EXPECT_EQ(ci.GetElement(-1), nullptr);
    EXPECT_FALSE(ci.IsKeyed());
    EXPECT_EQ(ci.GetKey(0), nullptr);
    EXPECT_EQ(ci.GetContainerKeyClassDescription(), nullptr);
    // The value 5 is stored at positions 0 and 2, and the search returns the first.
    EXPECT_EQ(a.IndexOf(5), 0);
    EXPECT_EQ(a.IndexOf(6), 1);
    EXPECT_EQ(a.IndexOf(9), -1);
    EXPECT_TRUE(a.Contains(6));
    EXPECT_FALSE(a.Contains(7));

    int* p = a.AddDefaultElement();
    EXPECT_EQ(*p, 0);
    EXPECT_EQ(a.GetSize(), 4);
    // The fourth element still fits the initial storage; the fifth doubles it.
    EXPECT_EQ(a.GetCapacity(), 4);
    a.AddDefaultElement();
    EXPECT_EQ(a.GetCapacity(), 8);
}

TEST(DCArray, ElementDescriptionsAndTypeNames)
{
    // A container learns the descriptions of the types it holds when its own description is built.
    Describe<DCArray<String>, DCArray<Vec3>, DCArray<Ptr<Target>>, DCArray<Ptr<Counted>>>();
    EXPECT_EQ(DCArray<String>().GetContainerDataClassDescription(), GetMetaClassDescription<String>());
    EXPECT_EQ(DCArray<Vec3>().GetContainerDataClassDescription(), GetMetaClassDescription<Vec3>());
    MetaClassDescription* ptrDesc = DCArray<Ptr<Target>>().GetContainerDataClassDescription();
    // Pointers to different types share one element description, named after the common base, so
    // it does not tell what a pointer points to.
    EXPECT_EQ(ptrDesc, DCArray<Ptr<Counted>>().GetContainerDataClassDescription());
    EXPECT_EQ(ptrDesc->GetTypeName(), "Ptr<PtrBase>");

    EXPECT_STREQ(MetaTypeName<DCArray<String>>::Get(), "class DCArray<class String>");
    // A space separates the closing brackets of nested types, and built-in types carry no "class"
    // prefix. The description's own GetTypeName drops the prefixes.
    EXPECT_STREQ(MetaTypeName<DCArray<DCArray<String>>>::Get(), "class DCArray<class DCArray<class String> >");
    EXPECT_STREQ(MetaTypeName<DCArray<Ptr<Target>>>::Get(), "class DCArray<class Ptr<class Target> >");
    EXPECT_STREQ(MetaTypeName<DCArray<unsigned long>>::Get(), "class DCArray<unsigned long>");
    EXPECT_STREQ(MetaTypeName<DArray<int>>::Get(), "class DArray<int>");
    EXPECT_STREQ((MetaTypeName<SArray<unsigned short, 4>>::Get()), "class SArray<unsigned short,4>");
    EXPECT_STREQ((MetaTypeName<SArray<int, 3>>::Get()), "class SArray<int,3>");
    EXPECT_EQ(GetMetaClassDescription<DCArray<String>>()->GetTypeName(), "DCArray<String>");
}

TEST(DCArray, ElementsAreCopiedAndDestroyedByTheirOwnOperations)
{
    Counted::sLive = 0;
    {
        DCArray<Counted> a;
        for (int i = 0; i < 5; ++i)
            a.Add(Counted(i));
        DCArray<Counted> b(a);
        b.RemoveElement(0);
        // After the removal b holds 1, 2, 3, 4, and the default goes in at index 2, giving 1, 2,
        // -1, 3, 4.
        b.AddElement(2, nullptr, nullptr, nullptr);
        a = b;
        EXPECT_EQ(a[0].mValue, 1);
        EXPECT_EQ(a[2].mValue, -1);
        // Shrinking below the size cuts the array and destroys the three elements that no longer
        // fit; b keeps its five.
        a.Reallocate(2);
        EXPECT_EQ(a.GetSize(), 2);
        EXPECT_EQ(Counted::sLive, 2 + 5);
    }
    EXPECT_EQ(Counted::sLive, 0);
}

TEST(DArray, GrowsFromEightByDoublingAndCopiesPlainRecords)
{
    DArray<int> a;
    std::vector<int> capacities;
    for (int i = 0; i < 9; ++i) {
        a.Add(i * 10);
        capacities.push_back(a.GetCapacity());
    }
    // DArray starts at 8 where DCArray starts at 4; the ninth element doubles it to 16.
    EXPECT_EQ(capacities.front(), 8);
    EXPECT_EQ(capacities[7], 8);
    EXPECT_EQ(capacities.back(), 16);
    EXPECT_EQ(a[8], 80);

    // Growth by a count to be read, as the stored form does: 3 elements into an empty array.
    DArray<int> read;
    // An explicit Reallocate is exact, 0 + 3 = 3, and is not raised to the starting capacity of 8.
    read.Reallocate(read.GetCapacity() + 3);
    for (int i = 0; i < 3; ++i)
        read.Add(i);
    EXPECT_EQ(read.GetSize(), 3);
    EXPECT_EQ(read.GetCapacity(), 3);

    DArray<int> copy(a);
    EXPECT_EQ(copy.GetCapacity(), 16);
    EXPECT_EQ(copy.GetSize(), 9);
    // Removing index 0 leaves eight elements, so -1 and 8 are both out of range and ignored.
    // DCArray would remove its last element for 8.
    copy.Remove(0);
    copy.Remove(-1);
    copy.Remove(8);
    EXPECT_EQ(copy.GetSize(), 8);
    EXPECT_EQ(copy[0], 10);
    copy = read;
    EXPECT_EQ(copy.GetSize(), 3);
    EXPECT_EQ(copy[2], 2);
    a.Add(a[0]);
    EXPECT_EQ(a[9], 0);
}

TEST(SArray, HoldsExactlyNElementsStartingAtZero)
{
    SArray<int, 3> a;
    // The array stores nothing besides its elements: a count or a virtual table pointer would make
    // it larger.
    EXPECT_EQ(sizeof(a), 3 * sizeof(int));
    EXPECT_EQ(a.GetSize(), 3);
    // The elements are zero although the array was declared without an initialiser, unlike a plain
    // local int array.
    for (int v : a)
        EXPECT_EQ(v, 0);
    a[2] = 4;
    SArray<int, 3> b = a;
    EXPECT_EQ(b[2], 4);
}
