/*
 * Tests an intrusive linked list whose links sit in a ListNode base of each object, picked by an
 * index. The order cases read the list as text in both directions, so a link left wrong on either
 * side shows up as a wrong string. The walk cases remove or add elements in the middle of an
 * iteration and compare what was visited with what remains. The last two cases empty a list that
 * holds heap objects, once through their destructors and once by giving back plain blocks.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "core/container/LinkedList.h"

namespace {
// The index makes the two bases different types, so an Item carries two separate pairs of links
// and can be in a List0 and a List1 at the same time.
struct Item : ListNode<Item, 0>, ListNode<Item, 1> {
    explicit Item(char n = '?') : mName(n) {}
    virtual ~Item() = default;
    char mName;
};
using List0 = LinkedList<Item, 0>;
using List1 = LinkedList<Item, 1>;

std::string Names(const List0& l)
{
    std::string s;
    // Next is static: the link is read from the object, and the index in List0 says which of its
    // two link pairs to follow.
    for (Item* p = l.GetHead(); p; p = List0::Next(p))
        s += p->mName;
    return s;
}
std::string NamesBackward(const List0& l)
{
    std::string s;
    for (Item* p = l.GetTail(); p; p = List0::Prev(p))
        s += p->mName;
    return s;
}

// Builds a list "abcde"... from the items; checks the count, both directions and null ends.
void ExpectList(const List0& l, const std::string& names)
{
    EXPECT_EQ(Names(l), names);
    // The backward text must mirror the forward one: for "axbc" it is "cbxa". This catches a Prev
    // link that an insert or removal forgot to update while the forward order still looks right.
    EXPECT_EQ(NamesBackward(l), std::string(names.rbegin(), names.rend()));
    EXPECT_EQ(l.GetCount(), (int)names.size());
    if (names.empty()) {
        EXPECT_EQ(l.GetHead(), nullptr);
        EXPECT_EQ(l.GetTail(), nullptr);
    } else {
        EXPECT_EQ(List0::Prev(l.GetHead()), nullptr);
        EXPECT_EQ(List0::Next(l.GetTail()), nullptr);
    }
}
} // namespace

TEST(LinkedList, InsertAndRemoveFromAnywhere)
{
    // Each case starts from the list "abc" (or empty) and applies one operation.
    struct Case {
        // Also the build order: each letter is appended in turn, and an empty string leaves the
        // list empty.
        const char* start;
        char op;      // 'i' insert, 'r' remove, 't' remove tail
        char target;  // object inserted or removed ('x' is a fresh object)
        // The new object goes in front of this one, so 'x' at 'b' turns "abc" into "axbc". A null
        // position appends, which gives "abcx".
        char position;  // insert position, '-' for null
        const char* result;
    } cases[] = {
        {"", 'i', 'x', '-', "x"},
        {"abc", 'i', 'x', '-', "abcx"},
        {"abc", 'i', 'x', 'a', "xabc"},
        {"abc", 'i', 'x', 'b', "axbc"},
        {"abc", 'i', 'x', 'c', "abxc"},
        {"abc", 'r', 'a', '-', "bc"},
        {"abc", 'r', 'b', '-', "ac"},
        {"abc", 'r', 'c', '-', "ab"},
        {"abc", 'r', 'x', '-', "abc"},  // in no list: unchanged
        {"a", 'r', 'a', '-', ""},
        {"abc", 't', '-', '-', "ab"},
        {"", 't', '-', '-', ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.op + c.target + c.position);
        // Declared before the list, so the list is destroyed first, while the items that are still
        // linked into it exist.
        Item items[4] = {Item('a'), Item('b'), Item('c'), Item('x')};
        // Answers null for '-', which is how a table row passes a null position to Insert.
        auto byName = [&](char n) -> Item* {
            for (Item& it : items)
                if (it.mName == n)
                    return &it;
            return nullptr;
        };
        List0 l;
        for (const char* s = c.start; *s; ++s)
            l.Insert(nullptr, byName(*s));
        if (c.op == 'i') {
            l.Insert(byName(c.position), byName(c.target));
        } else if (c.op == 'r') {
            l.Remove(byName(c.target));
            // A removed object must not keep pointing at its old neighbours. The row with 'x'
            // passes too, because an object that was never inserted has null links from the start.
            EXPECT_EQ(List0::Next(byName(c.target)), nullptr);
            EXPECT_EQ(List0::Prev(byName(c.target)), nullptr);
        } else {
            l.RemoveTail();
        }
        ExpectList(l, c.result);
    }
}

TEST(LinkedList, RemoveAnswersTheFollowingObject)
{
    Item a('a'), b('b'), c('c');
    List0 l;
    l.AddTail(&a);
    l.AddTail(&b);
    l.AddTail(&c);
    // The result is the object that came after the removed one. With b gone, c follows a, so the
    // second call answers c again; removing the last object answers null.
    EXPECT_EQ(l.Remove(&b), &c);
    EXPECT_EQ(l.Remove(&a), &c);
    EXPECT_EQ(l.Remove(&c), nullptr);
    ExpectList(l, "");
}

TEST(LinkedList, OneObjectSitsInTwoListsAtOnce)
{
    Item a('a'), b('b');
    List0 l0;
    List1 l1;
    l0.AddTail(&a);
    l0.AddTail(&b);
    // Added in the opposite order, so the two link pairs of each object differ: b is followed by a
    // in l1 but is the tail of l0.
    l1.AddTail(&b);
    l1.AddTail(&a);
    EXPECT_EQ(l1.GetHead(), &b);
    EXPECT_EQ(List1::Next(&b), &a);
    // Must touch only the index 0 links of a; its place in l1 and the count of l1 stay as they
    // were.
    l0.Remove(&a);
    EXPECT_EQ(l1.GetCount(), 2);
    EXPECT_EQ(List1::Next(&b), &a);
    ExpectList(l0, "b");
    l0.Remove(&b);
    l1.Remove(&b);
    l1.Remove(&a);
}

TEST(LinkedList, WalksSurviveRemovalOfTheCurrentAndTheNextElement)
{
    struct Case {
        const char* name;
        char removeAt;  // element during whose visit the removal happens
        const char* remove;  // elements removed then
        // Elements whose body ran, in order. An element removed before its turn is missing, but
        // one removed during its own visit still counts: removing b and c while on b gives "abde"
        // visited and "ade" left.
        const char* visited;
        const char* remaining;
    } cases[] = {
        {"current", 'b', "b", "abcde", "acde"},
        {"next", 'b', "c", "abde", "abde"},
        {"current and next", 'b', "bc", "abde", "ade"},
        {"next and the one after", 'b', "cd", "abe", "abe"},
        {"tail while on it", 'e', "e", "abcde", "abcd"},
        {"everything from the head", 'c', "abcde", "abc", ""},
        {"earlier element", 'd', "a", "abcde", "bcde"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Item items[5] = {Item('a'), Item('b'), Item('c'), Item('d'), Item('e')};
        List0 l;
        for (Item& it : items)
            l.AddTail(&it);
        std::string visited;
        // The body unlinks elements the walk stands on or is about to reach. As Remove clears the
        // links of what it takes out, the walk can't rely on the current object's Next and has to
        // keep its place in another way.
        for (Item* p : l.Walk()) {
            visited += p->mName;
            // The items are stored in letter order, so a letter minus 'a' is its index: 'c' gives
            // 2.
            if (p->mName == c.removeAt)
                for (const char* r = c.remove; *r; ++r)
                    l.Remove(&items[*r - 'a']);
        }
        EXPECT_EQ(visited, c.visited);
        ExpectList(l, c.remaining);
    }
}

TEST(LinkedList, WalksVisitElementsAddedAheadAndRunBackward)
{
    Item a('a'), b('b'), c('c'), x('x'), y('y');
    List0 l;
    l.AddTail(&a);
    l.AddTail(&b);
    l.AddTail(&c);
    std::string visited;
    for (Item* p : l.Walk()) {
        visited += p->mName;
        if (p == &c)
            l.AddTail(&x);  // appended while on the tail: still visited
        if (p == &a)
            l.AddHead(&y);  // behind the walk: not visited
    }
    EXPECT_EQ(visited, "abcx");

    visited.clear();
    // The list is now y, a, b, c, x. Going backward, b is removed while the walk is on c, so the
    // next element must be a, which gives "xcay".
    auto walk = l.WalkBackward();
    while (Item* p = walk.Next()) {
        visited += p->mName;
        if (p == &c)
            l.Remove(&b);
    }
    EXPECT_EQ(visited, "xcay");
    ExpectList(l, "yacx");
}

TEST(LinkedList, NestedWalksAndTheListGoingAway)
{
    Item a('a'), b('b'), c('c');
    std::string visited;
    {
        List0 l;
        l.AddTail(&a);
        l.AddTail(&b);
        l.AddTail(&c);
        // Two walks over one list must both be corrected by a single removal. In the first round
        // the inner walk sees a, b and c, removing b on the way; the outer walk then goes from a
        // straight to c, where the inner one sees only a and c.
        for (Item* outer : l.Walk()) {
            for (Item* inner : l.Walk()) {
                visited += inner->mName;
                if (outer == &a && inner == &b)
                    l.Remove(&b);  // current of the inner walk, next of the outer one
            }
            visited += '|';
        }
        l.Remove(&a);
        l.Remove(&c);
    }
    EXPECT_EQ(visited, "abc|ac|");

    // Made on the heap so that the list can end before the walk does. The final Next must answer
    // null without reading the deleted list.
    auto* l = new List0;
    Item d('d');
    l->AddTail(&d);
    auto walk = l->Walk();
    EXPECT_EQ(walk.Next(), &d);
    l->Remove(&d);
    delete l;
    EXPECT_EQ(walk.Next(), nullptr);
}

namespace {
struct Owned : ListNode<Owned, 0> {
    static inline std::vector<std::string> sLog;
    // Has to point at a live list before any Owned is destroyed, since the destructor reads the
    // count through it without a null check.
    static inline LinkedList<Owned, 0>* spList = nullptr;
    explicit Owned(char n) : mName(n) {}
    virtual ~Owned()
    {
        // Records the state of the links at the moment of destruction, which can't be examined
        // once the object is gone.
        bool unlinked = LinkedList<Owned, 0>::Next(this) == nullptr && LinkedList<Owned, 0>::Prev(this) == nullptr;
        sLog.push_back(std::string(1, mName) + (unlinked ? " unlinked" : " linked") + " count " +
                       std::to_string(spList->GetCount()));
    }
    char mName;
};
struct Record : ListNode<Record, 0> {
    int mValue;
};
} // namespace

TEST(LinkedList, DeleteAllUnlinksEachObjectBeforeItsDestructor)
{
    LinkedList<Owned, 0> l;
    Owned::spList = &l;
    l.AddTail(new Owned('a'));
    l.AddTail(new Owned('b'));
    l.AddTail(new Owned('c'));
    l.DeleteAll();
    // Objects go from head to tail, each taken out of the list before its destructor runs. That is
    // why a already sees a count of 2, not 3.
    const std::vector<std::string> expected = {"a unlinked count 2", "b unlinked count 1", "c unlinked count 0"};
    EXPECT_EQ(Owned::sLog, expected);
    EXPECT_EQ(l.GetHead(), nullptr);
    EXPECT_EQ(l.GetTail(), nullptr);
}

TEST(LinkedList, FreeAllReturnsPlainRecordsToTheHeap)
{
    LinkedList<Record, 0> l;
    for (int i = 0; i < 3; ++i) {
        // Placement new constructs the record, including its links, in a block taken straight from
        // EngineHeap, the kind of memory FreeAll is meant to give back.
        auto* r = new (EngineHeap::Alloc(sizeof(Record))) Record;
        r->mValue = i;
        l.AddTail(r);
    }
    l.FreeAll();
    EXPECT_EQ(l.GetCount(), 0);
    EXPECT_EQ(l.GetHead(), nullptr);
}
