/*
 * Checks how CallbackList calls, removes and frees its callbacks. The callbacks append a line to
 * the shared log sLog, so comparing the log shows both who was called and in which order. The list
 * takes over the callbacks created with new, while removal is given an equal temporary to search
 * for. The hardest case is a callback that edits the list while Invoke is still walking through
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meta/function/CallbackList.h"
#include "meta/function/Function1.h"
#include "meta/function/Method1.h"

namespace {
std::vector<std::string> sLog;

struct Listener {
    explicit Listener(const char* name) : mName(name) {}
    void OnValue(const int& v) { sLog.push_back(mName + " " + std::to_string(v)); }
    void OnOther(const int&) { sLog.push_back(mName + " other"); }
    std::string mName;
};

// A listener that edits the list it is called from.
struct Editor {
    // Has to be set before the list is invoked, as OnValue uses it without a check whenever it
    // edits the list.
    CallbackList* mpList = nullptr;
    std::string mName;
    std::vector<Listener*> mRemoveOwners;  // owners whose callbacks go when this one is called
    bool mbRemoveSelf = false;
    bool mbAddOne = false;
    // Logs first, then removes others, adds, and removes itself last. The self-removal takes away
    // the very callback this call came through, so nothing follows it.
    void OnValue(const int& v)
    {
        sLog.push_back(mName + " " + std::to_string(v));
        for (Listener* l : mRemoveOwners)
            mpList->RemoveCallbacksOf(l);
        if (mbAddOne) {
            // Cleared before adding, so that a later call does not add a second one.
            mbAddOne = false;
            // Static, because the new callback stays in the list after this function returns and
            // keeps pointing at its listener.
            static Listener sLate("late");
            mpList->AddCallback(new Method1<Listener, int>(&sLate, &Listener::OnValue));
        }
        if (mbRemoveSelf)
            mpList->RemoveCallback(Method1<Editor, int>(this, &Editor::OnValue));
    }
};

void FreeCallback(const int& v) { sLog.push_back("free " + std::to_string(v)); }
} // namespace

class CallbackListTest : public ::testing::Test {
protected:
    // The log is global, and lines from an earlier test would otherwise spoil the comparison.
    void SetUp() override { sLog.clear(); }
    Listener a{"a"}, b{"b"}, c{"c"};
};

TEST_F(CallbackListTest, CallsInOrderWithTheValue)
{
    CallbackList list;
    list.AddCallback(new Method1<Listener, int>(&a, &Listener::OnValue));
    list.AddCallback(new Function1<int>(&FreeCallback));
    list.AddCallback(new Method1<Listener, int>(&b, &Listener::OnValue));
    int v = 4;
    list.Invoke(&v);
    const std::vector<std::string> expected = {"a 4", "free 4", "b 4"};
    EXPECT_EQ(sLog, expected);
    // Invoking a list without callbacks has to be a plain no-op.
    CallbackList empty;
    empty.Invoke(&v);
}

TEST_F(CallbackListTest, RemovesTheFirstEqualCallbackOnly)
{
    CallbackList list;
    list.AddCallback(new Method1<Listener, int>(&a, &Listener::OnValue));
    list.AddCallback(new Method1<Listener, int>(&b, &Listener::OnValue));
    list.AddCallback(new Method1<Listener, int>(&a, &Listener::OnValue));
    list.AddCallback(new Method1<Listener, int>(&a, &Listener::OnOther));
    // No callback for c was added, so the search finds nothing and the count stays at 4 until the
    // next line.
    EXPECT_FALSE(list.RemoveCallback(Method1<Listener, int>(&c, &Listener::OnValue)));
    EXPECT_TRUE(list.RemoveCallback(Method1<Listener, int>(&a, &Listener::OnValue)));
    EXPECT_EQ(list.GetCount(), 3);
    int v = 1;
    list.Invoke(&v);
    // The first of the two equal callbacks of a is gone. The second one still runs, now behind b.
    const std::vector<std::string> expected = {"b 1", "a 1", "a other"};
    EXPECT_EQ(sLog, expected);

    // Removal by owner ignores the method: both OnValue and OnOther of a go, and only b is left.
    EXPECT_EQ(list.RemoveCallbacksOf(&a), 2);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.RemoveCallbacksOf(&a), 0);
}

TEST_F(CallbackListTest, CallbacksMayEditTheListWhileItIsCalled)
{
    // The count left over is 4 minus the removed plus the added ones: removing self and the next
    // leaves 2, adding one gives 5. An earlier callback still shows in the log because it ran
    // before it was removed, a later one must not run any more, and an added one is reached by the
    // same Invoke.
    struct Case {
        const char* name;
        bool removeSelf;
        std::vector<Listener*> removeOwners;
        bool addOne;
        std::vector<std::string> calls;
        int remaining;
    };
    // The list is: a, editor, b, c.
    const Case cases[] = {
        {"self", true, {}, false, {"a 1", "editor 1", "b 1", "c 1"}, 3},
        {"the next one", false, {&b}, false, {"a 1", "editor 1", "c 1"}, 3},
        {"self and the next one", true, {&b}, false, {"a 1", "editor 1", "c 1"}, 2},
        {"the next two", false, {&b, &c}, false, {"a 1", "editor 1"}, 2},
        {"an earlier one", false, {&a}, false, {"a 1", "editor 1", "b 1", "c 1"}, 3},
        {"adding one", false, {}, true, {"a 1", "editor 1", "b 1", "c 1", "late 1"}, 5},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        sLog.clear();
        // A new list and editor for each case, so edits do not carry over. The list is declared
        // first and is thus destroyed after the editor.
        CallbackList list;
        Editor editor;
        editor.mpList = &list;
        editor.mName = "editor";
        editor.mbRemoveSelf = tc.removeSelf;
        editor.mRemoveOwners = tc.removeOwners;
        editor.mbAddOne = tc.addOne;
        list.AddCallback(new Method1<Listener, int>(&a, &Listener::OnValue));
        list.AddCallback(new Method1<Editor, int>(&editor, &Editor::OnValue));
        list.AddCallback(new Method1<Listener, int>(&b, &Listener::OnValue));
        list.AddCallback(new Method1<Listener, int>(&c, &Listener::OnValue));
        int v = 1;
        list.Invoke(&v);
        EXPECT_EQ(sLog, tc.calls);
        EXPECT_EQ(list.GetCount(), tc.remaining);
    }
}

TEST_F(CallbackListTest, TheListDeletesItsCallbacks)
{
    FunctionBase::FunctionObjectPool& pool = FunctionBase::GetPool();
    // The pool is shared by the whole program, so usage is measured against this starting value
    // and not against zero.
    int64_t before = pool.GetUsedBytes();
    {
        CallbackList list;
        for (int i = 0; i < 10; ++i)
            list.AddCallback(new Method1<Listener, int>(&a, &Listener::OnValue));
        // Each callback takes one full cell, whatever its own size.
        EXPECT_EQ(pool.GetUsedBytes(), before + 10 * (int64_t)sizeof(FunctionBase::FunctionObjectPoolData));
        list.Clear();
        EXPECT_EQ(pool.GetUsedBytes(), before);
        // Left in the list on purpose: the destructor has to free it, whereas the ten before went
        // through Clear.
        list.AddCallback(new Function1<int>(&FreeCallback));
    }
    EXPECT_EQ(pool.GetUsedBytes(), before);
}
