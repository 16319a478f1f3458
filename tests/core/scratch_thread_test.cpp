/*
 * Checks two threading helpers. The TlsPtr cases count constructions to show that the object is
 * made by the first Get, then follow the process-wide list that links the pointers themselves. The
 * ScopedCriticalSection case asks a second thread whether the section is free, because the owning
 * thread can enter again and would learn nothing from trying.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/thread/ScopedCriticalSection.h"
#include "core/thread/TlsPtr.h"

namespace {

struct Counted {
    static inline int sMade = 0;
    static inline int sDestroyed = 0;
    Counted() { ++sMade; }
    ~Counted() { ++sDestroyed; }
    int mValue = 42;
};

} // namespace

TEST(TlsPtr, MakesOneInstanceOnFirstUseAndDestroysItWithThePointer)
{
    // The counters are static and keep their values between tests, so they start from zero here.
    Counted::sMade = Counted::sDestroyed = 0;
    {
        TlsPtr<Counted> p;
        EXPECT_EQ(Counted::sMade, 0);
        Counted* first = p.Get();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->mValue, 42);
        EXPECT_EQ(p.Get(), first);
        EXPECT_EQ(Counted::sMade, 1);
    }
    EXPECT_EQ(Counted::sDestroyed, 1);

    { TlsPtr<Counted> unused; }
    // A pointer on which Get is never called makes no object, so both counters stay at 1.
    EXPECT_EQ(Counted::sMade, 1);
    EXPECT_EQ(Counted::sDestroyed, 1);
}

TEST(TlsPtr, PointersAreListedInOrderOfMaking)
{
    // Other TlsPtr objects may already be listed, so the checks compare with this starting point
    // instead of with zero.
    const int before = TlsPtrBase::GetCount();
    TlsPtrBase* oldTail = TlsPtrBase::GetTail();
    auto* a = new TlsPtr<int>;
    auto* b = new TlsPtr<Counted>;
    auto* c = new TlsPtr<double>;
    EXPECT_EQ(TlsPtrBase::GetCount(), before + 3);
    EXPECT_EQ(TlsPtrBase::GetTail(), c);
    EXPECT_EQ(a->GetPrev(), oldTail);
    EXPECT_EQ(a->GetNext(), b);
    EXPECT_EQ(b->GetNext(), c);

    delete b; // unlinks from the middle
    EXPECT_EQ(a->GetNext(), c);
    EXPECT_EQ(c->GetPrev(), a);
    delete c; // from the tail
    EXPECT_EQ(TlsPtrBase::GetTail(), a);
    EXPECT_EQ(a->GetNext(), nullptr);
    delete a;
    EXPECT_EQ(TlsPtrBase::GetCount(), before);
    EXPECT_EQ(TlsPtrBase::GetTail(), oldTail);
    if (before == 0) {
        EXPECT_EQ(TlsPtrBase::GetHead(), nullptr);
    }
}

TEST(ScopedCriticalSection, HoldsTheSectionForItsScopeAndMayBeNested)
{
    os::CriticalSection cs;
    // Joins the thread before returning, so the captured locals outlive its use of them, and
    // leaves the section again if it got in.
    auto otherThreadCanEnter = [&cs] {
        std::atomic<bool> entered{false};
        std::thread t([&] {
            if (cs.TryEnter()) {
                entered = true;
                cs.Leave();
            }
        });
        t.join();
        return entered.load();
    };

    {
        ScopedCriticalSection outer(&cs);
        {
            ScopedCriticalSection inner(&cs); // the owning thread enters again
            EXPECT_FALSE(otherThreadCanEnter());
        }
        // The end of the inner scope undoes only one of the two enters.
        EXPECT_FALSE(otherThreadCanEnter()); // still held by the outer scope
    }
    EXPECT_TRUE(otherThreadCanEnter());
}
