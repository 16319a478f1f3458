/*
 * Checks the ordered Map and Set and the List. They are used directly, in the style of the
 * standard containers, and Map and Set also through ContainerInterface, which addresses elements
 * by their position in sort order. The fixture installs ToString operations on the String and int
 * descriptions, because a map takes the names of its elements from its key type. A container's own
 * description has to be built before it can report those of its keys and values, so several tests
 * request it first. Other tests cover key order, deep copies, type names and the deletion of owned
 * objects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/container/DCArray.h"
#include "core/container/List.h"
#include "core/container/Map.h"
#include "core/container/Set.h"
#include "meta/MetaContainerDescriptions.h"

namespace {
struct Agent {};

// Key text through the key type's ToString operation, as the reflection layer installs it.
MetaOpResult StringToString(void* obj, MetaClassDescription*, MetaMemberDescription*, void* out)
{
    *static_cast<String*>(out) = *static_cast<String*>(obj);
    return eMetaOp_Succeed;
}
MetaOpResult IntToString(void* obj, MetaClassDescription*, MetaMemberDescription*, void* out)
{
    // Enough for a 32-bit int: the longest text, "-2147483648", needs 11 characters and a
    // terminator.
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%d", *static_cast<int*>(obj));
    *static_cast<String*>(out) = buf;
    return eMetaOp_Succeed;
}
// Both have static storage, so their addresses stay valid after the test that installs them has
// ended.
MetaOperationDescription sStringToString{eMetaOpToString, &StringToString, nullptr};
MetaOperationDescription sIntToString{eMetaOpToString, &IntToString, nullptr};

// Tests that need key names use this fixture. Nothing is uninstalled afterwards, so the operations
// are not undone between tests.
class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetMetaClassDescription<String>()->InstallSpecializedMetaOperation(&sStringToString);
        GetMetaClassDescription<int>()->InstallSpecializedMetaOperation(&sIntToString);
    }
};

// Collects the key texts in iteration order, which is the order the map sorts by. The key type has
// to offer c_str().
template <class M>
std::vector<std::string> Keys(const M& m)
{
    std::vector<std::string> keys;
    for (const auto& item : m)
        keys.emplace_back(item.first.c_str());
    return keys;
}
} // namespace

QV_META_TYPE_NAME(Agent, "class Agent");

namespace {
struct Owned {
    // Goes back to zero only if the destructor has run for each object, which is how the DeleteAll
    // checks detect a leak.
    static inline int sLive = 0;
    Owned() { ++sLive; }
    virtual ~Owned() { --sLive; }
};
} // namespace

TEST(Map, StringKeysFollowUnsignedByteOrder)
{
    Map<String, int> m;
    // Inserted out of order on purpose. The last expected key starts with byte 0xC3; compared as
    // signed characters it would be negative and come first instead of after "~".
    for (const char* k : {"b", "a", "B", "ab", "A", "\xC3\xA9", "~", "aB"})
        m[k] = 1;
    const std::vector<std::string> expected = {"A", "B", "a", "aB", "ab", "b", "~", "\xC3\xA9"};
    EXPECT_EQ(Keys(m), expected);
    EXPECT_EQ(m.size(), 8u);  // keys that differ only in case are two keys
}

TEST(Map, SymbolKeysFollowTheirCrcNotTheirText)
{
    Map<Symbol, String> m;
    std::vector<std::string> names = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
    for (const std::string& n : names)
        m[Symbol(n.c_str())] = n.c_str();
    std::vector<unsigned long long> crcs;
    std::vector<std::string> order;
    // Walks the map once and records the CRC of each key next to the text stored as its value,
    // since the order cannot be read from the text.
    for (const auto& item : m) {
        crcs.push_back(item.first.GetCRC());
        order.emplace_back(item.second.c_str());
    }
    EXPECT_TRUE(std::is_sorted(crcs.begin(), crcs.end()));
    EXPECT_EQ(crcs.size(), names.size());
    std::sort(names.begin(), names.end());
    // The walk differs from alphabetical order, which rules out sorting by text for these names.
    EXPECT_NE(order, names);
    // If case mattered, this lookup would insert a new entry with an empty String and the
    // comparison would fail.
    EXPECT_EQ(m[Symbol("ALPHA")], "alpha");  // same Symbol whatever the case
}

TEST(Map, OtherKeyOrders)
{
    Map<int, int> ints{{5, 0}, {-3, 0}, {0, 0}};
    EXPECT_EQ(ints.begin()->first, -3);
    // Read as a signed 32-bit number, 0xFFFFFFFF would be -1 and come before 1, so this tells the
    // two orders apart.
    Map<unsigned long, int> unsigneds{{0xFFFFFFFFul, 0}, {1, 0}};
    EXPECT_EQ(unsigneds.begin()->first, 1u);
    Map<float, int> floats{{1.5f, 0}, {-2.0f, 0}, {0.25f, 0}};
    EXPECT_EQ(floats.begin()->first, -2.0f);
    Agent agents[2];
    Map<Ptr<Agent>, float> ptrs;
    // The higher address goes in first, so finding agents[0] at the front shows sorting by address
    // and not by insertion.
    ptrs[Ptr<Agent>(&agents[1])] = 1;
    ptrs[Ptr<Agent>(&agents[0])] = 0;
    EXPECT_EQ(ptrs.begin()->first.Get(), &agents[0]);
}

TEST_F(ContainerTest, MapAnswersTheContainerInterface)
{
    Map<String, int> m;
    ContainerInterface& ci = m;
    // A container learns the descriptions of the types it holds when its own description is built.
    GetMetaClassDescription<Map<String, int>>();
    EXPECT_TRUE(ci.IsKeyed());
    EXPECT_EQ(ci.GetContainerDataClassDescription(), GetMetaClassDescription<int>());
    EXPECT_EQ(ci.GetContainerKeyClassDescription(), GetMetaClassDescription<String>());
    // An empty map has no element at any index.
    EXPECT_EQ(ci.GetElement(0), nullptr);
    EXPECT_EQ(ci.GetKey(0), nullptr);
    EXPECT_EQ(ci.GetElementName(0), "");

    // Inserted as b, a, c, so the positions checked below can only come from the key order.
    m["b"] = 2;
    m["a"] = 1;
    m["c"] = 3;
    struct Case {
        int index;
        const char* name;  // null: no element
        // A negative index answers with the first element, while an index at or past the count has
        // none.
        int value;
    } cases[] = {{-1, "a", 1}, {0, "a", 1}, {1, "b", 2}, {2, "c", 3}, {3, nullptr, 0}, {100, nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        if (c.name) {
            EXPECT_EQ(ci.GetElementName(c.index), c.name);
            // The interface returns untyped pointers, so the caller has to cast to the exact key
            // and value types of the map.
            EXPECT_EQ(*static_cast<String*>(ci.GetKey(c.index)), c.name);
            EXPECT_EQ(*static_cast<int*>(ci.GetElement(c.index)), c.value);
        } else {
            EXPECT_EQ(ci.GetElementName(c.index), "");
            EXPECT_EQ(ci.GetKey(c.index), nullptr);
            EXPECT_EQ(ci.GetElement(c.index), nullptr);
        }
    }
    // Values stay in place while other elements come and go.
    int* pB = &m["b"];
    m["d"] = 4;
    m.erase("a");
    EXPECT_EQ(m.Find("b"), pB);
    EXPECT_EQ(m.Find("a"), nullptr);
    // Three keys plus "d" minus "a" leaves three. The failed Find above must not have added an
    // entry, as operator[] would.
    EXPECT_EQ(m.size(), 3u);
}

TEST_F(ContainerTest, MapEditsThroughTheContainerInterface)
{
    // Add and set find their entry by key and ignore the index: adding "b" at index 7 replaces the
    // value of "b". Remove goes by position instead.
    struct Case {
        const char* name;
        char op;  // a add, s set, r remove, c clear, l allocate
        int index;
        const char* key;  // null: no key
        int value;
        bool nullValue;
        const char* result;  // "key=value " pairs
    } cases[] = {
        {"add a new key", 'a', 0, "d", 4, false, "a=1 b=2 c=3 d=4 "},
        {"add a present key replaces", 'a', 7, "b", 9, false, "a=1 b=9 c=3 "},
        {"set a present key", 's', 0, "c", 8, false, "a=1 b=2 c=8 "},
        {"set a null value stores the default", 's', 0, "a", 0, true, "a=0 b=2 c=3 "},
        {"set without a key does nothing", 's', 0, nullptr, 5, false, "a=1 b=2 c=3 "},
        {"remove the first", 'r', 0, nullptr, 0, true, "b=2 c=3 "},
        {"remove the last", 'r', 2, nullptr, 0, true, "a=1 b=2 "},
        {"remove negative", 'r', -1, nullptr, 0, true, "a=1 b=2 c=3 "},
        {"remove at the count", 'r', 3, nullptr, 0, true, "a=1 b=2 c=3 "},
        {"clear does nothing", 'c', 0, nullptr, 0, true, "a=1 b=2 c=3 "},
        {"allocate does nothing", 'l', 5, nullptr, 0, true, "a=1 b=2 c=3 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh map for each case, so one edit does not affect the next.
        Map<String, int> m{{"a", 1}, {"b", 2}, {"c", 3}};
        ContainerInterface& ci = m;
        String key(c.key ? c.key : "");
        const void* pKey = c.key ? &key : nullptr;
        // A null value stands for the default, which is 0 for an int.
        const void* pValue = c.nullValue ? nullptr : &c.value;
        switch (c.op) {
        case 'a': ci.AddElement(c.index, pKey, pValue, nullptr); break;
        case 's': ci.SetElement(c.index, pKey, pValue, nullptr); break;
        // A negative index removes nothing here, although GetElement(-1) answers with the first
        // element.
        case 'r': ci.RemoveElement(c.index); break;
        // On a map this call leaves the elements in place, whereas the same call empties a
        // DCArray. Code that works on the interface cannot count on it to clear a container.
        case 'c': ci.ClearElements(); break;
        case 'l': ci.AllocateElements(c.index); break;
        }
        std::string text;
        for (const auto& item : m)
            text += std::string(item.first.c_str()) + "=" + std::to_string(item.second) + " ";
        EXPECT_EQ(text, c.result);
    }
}

TEST_F(ContainerTest, MapKeyNamesComeFromTheKeyType)
{
    Map<int, float> ints{{12, 0.5f}, {-4, 1.0f}};
    GetMetaClassDescription<Map<int, float>>();
    // The int keys sort by value, so -4 is at position 0 and its name is the text made by the
    // ToString operation.
    EXPECT_EQ(ints.GetElementName(0), "-4");
    EXPECT_EQ(ints.GetElementName(1), "12");
    Map<void*, int> untyped;
    untyped[&untyped] = 1;
    // The element exists but its key has no text. An empty name therefore does not prove that a
    // position is empty; GetElement does.
    EXPECT_EQ(untyped.GetElementName(0), "");
    EXPECT_NE(untyped.GetElement(0), nullptr);
}

TEST_F(ContainerTest, SetAnswersTheContainerInterface)
{
    Set<String> s;
    ContainerInterface& ci = s;
    GetMetaClassDescription<Set<String>>();
    // The elements of a set are its data and not keys: GetKey gives null, and the name is the
    // index, even for a position without an element.
    EXPECT_FALSE(ci.IsKeyed());
    EXPECT_EQ(ci.GetContainerDataClassDescription(), GetMetaClassDescription<String>());
    EXPECT_EQ(ci.GetContainerKeyClassDescription(), nullptr);
    EXPECT_EQ(ci.GetElement(0), nullptr);
    EXPECT_EQ(ci.GetElementName(5), "5");

    String b("b"), a("a");
    // The index is ignored, since the sort order decides the position: "b" added at 99 ends up at
    // position 2.
    ci.AddElement(99, nullptr, &b, nullptr);
    ci.AddElement(0, nullptr, &a, nullptr);
    ci.AddElement(0, nullptr, &a, nullptr);  // present: unchanged
    ci.AddElement(0, nullptr, nullptr, nullptr);  // the default element, an empty String
    ASSERT_EQ(ci.GetSize(), 3);
    // The default element is an empty String, which sorts first, and a negative index answers with
    // the first element.
    EXPECT_EQ(*static_cast<String*>(ci.GetElement(-1)), "");
    EXPECT_EQ(*static_cast<String*>(ci.GetElement(1)), "a");
    EXPECT_EQ(*static_cast<String*>(ci.GetElement(2)), "b");
    EXPECT_EQ(ci.GetElement(3), nullptr);
    EXPECT_EQ(ci.GetElementName(5), "5");
    EXPECT_EQ(ci.GetKey(1), nullptr);

    ci.SetElement(0, nullptr, &b, nullptr);  // does nothing
    ci.ClearElements();
    ci.AllocateElements(4);
    // Both indices are outside the three elements and remove nothing, so reading at -1 works but
    // removing at -1 does not.
    ci.RemoveElement(-1);
    ci.RemoveElement(3);
    EXPECT_EQ(ci.GetSize(), 3);
    // Position 1 is "a", after the empty String and before "b".
    ci.RemoveElement(1);
    EXPECT_EQ(ci.GetSize(), 2);
    EXPECT_EQ(s.count("a"), 0u);
    // As with std::set, the second part of the result says whether the value was new.
    EXPECT_TRUE(s.insert("c").second);
    EXPECT_FALSE(s.insert("c").second);
}

// A walk of the elements meets them in position order, with the keys of a keyed container, and
// stops when the visitor says so: the same elements GetKey and GetElement answer by position.
TEST(ContainerInterface, VisitingMeetsTheElementsOfEachPositionAndStopsWhenAsked)
{
    Map<int, String> map{{3, String("c")}, {1, String("a")}, {2, String("b")}};
    Set<String> set{String("y"), String("x"), String("z")};
    DCArray<int> array;
    for (int v : {7, 8, 9})
        array.Add(v);
    // The casts bring three different container types to one base pointer type, which the
    // initialiser list needs.
    for (ContainerInterface* ci : {static_cast<ContainerInterface*>(&map), static_cast<ContainerInterface*>(&set),
                                   static_cast<ContainerInterface*>(&array)}) {
        std::vector<std::pair<void*, void*>> met;
        ci->ForEachElement([&](void* key, void* element) {
            met.emplace_back(key, element);
            return true;
        });
        // Stops the test on a wrong count, so that the loop below does not index past the visits
        // recorded.
        ASSERT_EQ((int)met.size(), ci->GetSize());
        for (int i = 0; i < ci->GetSize(); ++i) {
            // For the set and the array both sides are null, since they have no keys.
            EXPECT_EQ(met[i].first, ci->GetKey(i)) << i;
            EXPECT_EQ(met[i].second, ci->GetElement(i)) << i;
        }
        int visits = 0;
        // Returns true on the first visit and false on the second, so the walk ends after two of
        // the three elements.
        ci->ForEachElement([&](void*, void*) { return ++visits < 2; });
        EXPECT_EQ(visits, 2);
    }
    Map<int, String> empty;
    bool visited = false;
    // The assignment is also the return value, so the visitor would ask to go on if it were called
    // at all.
    empty.ForEachElement([&](void*, void*) { return visited = true; });
    EXPECT_FALSE(visited);
}

TEST(Map, CopiesAreDeepAndAssignmentReplaces)
{
    Map<String, DCArray<int>> m;
    // Indexing creates an empty array under "x", which then receives its first number.
    m["x"].Add(1);
    Map<String, DCArray<int>> copy(m);
    copy["x"].Add(2);
    EXPECT_EQ(m["x"].GetSize(), 1);
    EXPECT_EQ(copy["x"].GetSize(), 2);
    // The entry under "y" must be gone after the assignment, which replaces the content and does
    // not merge it.
    Map<String, DCArray<int>> other{{"y", {}}};
    other = m;
    EXPECT_EQ(other.size(), 1u);
    EXPECT_EQ(other.count("y"), 0u);
    Map<String, DCArray<int>>& self = other;
    // Assigning a map to itself must not empty it.
    other = self;
    EXPECT_EQ(other.size(), 1u);

    // Through the description's object functions.
    MetaClassDescription* d = GetMetaClassDescription<Map<String, DCArray<int>>>();
    // New returns an untyped, default-constructed map on the heap, which has to go back through
    // Delete of the same description.
    void* made = d->New();
    ASSERT_NE(made, nullptr);
    using StringArrays = Map<String, DCArray<int>>;
    EXPECT_TRUE(static_cast<StringArrays*>(made)->empty());
    d->Delete(made);
    // Raw, suitably aligned memory on the stack. CopyConstruct builds the map in it and Destroy
    // runs the destructor without freeing the memory, so Delete would be wrong here.
    alignas(Map<String, DCArray<int>>) char place[sizeof(Map<String, DCArray<int>>)];
    d->CopyConstruct(place, &m);
    EXPECT_EQ((*reinterpret_cast<Map<String, DCArray<int>>*>(place))["x"][0], 1);
    d->Destroy(place);
}

TEST(Map, TypeNamesCarryTheComparator)
{
    // The comparator is part of the name, even though the code does not spell it out as a template
    // argument.
    EXPECT_STREQ((MetaTypeName<Map<String, int>>::Get()), "class Map<class String,int,struct std::less<class String> >");
    EXPECT_STREQ((MetaTypeName<Map<Symbol, bool>>::Get()), "class Map<class Symbol,bool,struct std::less<class Symbol> >");
    EXPECT_STREQ((MetaTypeName<Map<int, Ptr<Agent>>>::Get()), "class Map<int,class Ptr<class Agent>,struct std::less<int> >");
    EXPECT_STREQ(MetaTypeName<Set<String>>::Get(), "class Set<class String,struct std::less<class String> >");
    EXPECT_STREQ(MetaTypeName<List<DCArray<String>>>::Get(), "class List<class DCArray<class String> >");
    // The description's name leaves out "class", "struct" and "std::" as well as the space between
    // closing brackets.
    EXPECT_EQ((GetMetaClassDescription<Map<String, int>>()->GetTypeName()), "Map<String,int,less<String>>");
    GetMetaClassDescription<Map<int, Ptr<Agent>>>();
    // Values that are pointers report the shared description of Ptr<PtrBase>, not one for Agent.
    EXPECT_EQ((Map<int, Ptr<Agent>>().GetContainerDataClassDescription()), GetElementClassDescription<Ptr<PtrBase>>());
}

TEST(List, KeepsOrderAndDeletesOwnedObjects)
{
    List<String> l;
    l.push_back("b");
    l.push_back("a");
    // Goes in front of the two earlier entries, giving "cba": a list keeps the order of insertion
    // and does not sort.
    l.push_front("c");
    std::string text;
    for (const String& s : l)
        text += s.c_str();
    EXPECT_EQ(text, "cba");
    List<String> copy(l);
    l.clear();
    // The copy has its own elements, so clearing the original leaves its three in place.
    EXPECT_EQ(copy.size(), 3u);

    List<Owned*> owned;
    owned.push_back(new Owned);
    owned.push_back(new Owned);
    // Deletes the objects behind the pointers and also empties the list, so no dangling pointers
    // remain in it.
    owned.DeleteAll();
    EXPECT_EQ(Owned::sLive, 0);
    EXPECT_TRUE(owned.empty());

    Map<int, Owned*> byId{{1, new Owned}};
    // For a map, the values are the owned objects; the keys are plain numbers.
    byId.DeleteAll();
    EXPECT_EQ(Owned::sLive, 0);
}
