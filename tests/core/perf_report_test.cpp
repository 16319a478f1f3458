/*
 * Times nested scopes on a hand-driven clock and compares the printed call tree with exact text.
 * Opening a PerfCounter::Scope makes its counter the active one and records the call under the
 * counter that was active before; closing it hands that place back. PrintReport then walks the
 * recorded children and writes to the captured console. The last two tests check how child records
 * are created and the global lists that counters join.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/perf/PerfCounter.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "platform/os/OsTime.h"
#include "support/ConsoleCapture.h"

namespace {

constexpr uint64_t kMs = 1000000;  // time-stamp ticks per millisecond

// Real time would make the printed durations vary, so the clock moves only when a test advances
// it. The tick count starts well above zero, which lets a start time be told apart from a zeroed
// field.
struct PerfFixture : test::ConsoleTest {
    size_t firstLine = 0;
    void SetUp() override
    {
        os::SetManualClock(true, 1000 * kMs);
        // The last captured line is the open one, where the next output will land, so reading
        // starts there.
        firstLine = mCapture.Lines().size() - 1;
    }
    void TearDown() override { os::SetManualClock(false); }
    // Returns the lines completed since the previous call and moves the mark on, so each report is
    // checked alone. The open last line is left out. The saved index holds only while the capture
    // drops no earlier lines.
    std::vector<std::string> NewLines()
    {
        std::vector<std::string> out;
        auto lines = mCapture.Lines();
        for (size_t i = firstLine; i + 1 < lines.size(); ++i)
            out.push_back(lines[i].text);
        firstLine = lines.size() - 1;
        return out;
    }
};

// Members lie at increasing addresses, so the children print in this order.
struct Counters {
    PerfCounter root{"root"};
    PerfCounter a{"Physics"};
    PerfCounter b{"Render"};
    PerfCounter c{"Sort"};
};

// The clock has to advance while the scope is open; the scope's destructor then charges those
// ticks to the counter.
void TimeCall(PerfCounter& counter, uint64_t ticks)
{
    PerfCounter::Scope scope(counter);
    os::AdvanceManualClock(ticks);
}

} // namespace

TEST_F(PerfFixture, ReportPrintsTheCallTreeWithUncoveredTime)
{
    Counters k;
    {
        PerfCounter::Scope root(k.root);
        TimeCall(k.a, 1 * kMs);
        TimeCall(k.a, 2 * kMs);
        {
            PerfCounter::Scope render(k.b);
            os::AdvanceManualClock(3 * kMs);
            TimeCall(k.c, 1 * kMs);
        }
        EXPECT_EQ(PerfCounter::GetActive(), &k.root);
    }
    EXPECT_EQ(PerfCounter::GetActive(), nullptr);
    EXPECT_EQ(k.root.mChildren[&k.a].mCalls, 2);
    EXPECT_EQ(k.b.mChildren[&k.c].mCalls, 1);

    // The argument is the root's total in seconds; it is not measured. Physics took 1 + 2 = 3 ms
    // and Render 3 + 1 = 4 ms, so Other is 0.010 - 0.007 = 0.003. Render's own Other is its
    // measured 0.004 less 0.001 for Sort.
    k.root.PrintReport(0.01f);
    EXPECT_EQ(NewLines(), (std::vector<std::string>{
                              "    Physics : 0.003 (2)",
                              "    Render : 0.004 (1)",
                              "        Sort : 0.001 (1)",
                              "        Other: 0.003",
                              "    Other: 0.003",
                          }));

    // The indentation is back at 0 for the next report.
    k.b.PrintReport(0.0f);
    EXPECT_EQ(NewLines(), (std::vector<std::string>{"    Sort : 0.001 (1)"}));
}

TEST_F(PerfFixture, OtherLineNeedsChildrenAndATotalAboveATenthOfAMillisecond)
{
    Counters k;
    k.root.PrintReport(5.0f);
    EXPECT_TRUE(NewLines().empty());

    {
        PerfCounter::Scope root(k.root);
        TimeCall(k.a, 2 * kMs);
    }
    // A total of exactly 0.0001 is still too small for an Other line.
    for (float total : {0.0001f, 0.0f, -1.0f}) {
        k.root.PrintReport(total);
        EXPECT_EQ(NewLines(), (std::vector<std::string>{"    Physics : 0.002 (1)"})) << total;
    }
    // Just above the limit the line appears, even when the children exceed the total: 0.00011 -
    // 0.002 = -0.00189.
    k.root.PrintReport(0.00011f);
    EXPECT_EQ(NewLines(), (std::vector<std::string>{"    Physics : 0.002 (1)", "    Other: -0.00189"}));
}

TEST_F(PerfFixture, ACounterInsideItselfIsReportedWithoutEndlessNesting)
{
    // The inner call makes Physics a child of itself. The report has to list it once and not
    // descend into it, or it would print the same child forever.
    Counters k;
    {
        PerfCounter::Scope outer(k.a);
        TimeCall(k.a, 1 * kMs);
    }
    k.a.PrintReport(0.0f);
    EXPECT_EQ(NewLines(), (std::vector<std::string>{"    Physics : 0.001 (1)"}));
}

TEST_F(PerfFixture, NewChildRecordsStartNow)
{
    os::AdvanceManualClock(5 * kMs);
    const uint64_t now = os::ReadTimeStampCounter();
    MetaClassDescription* d = GetMetaClassDescription<PerfCounter::ChildCallInfo>();
    EXPECT_STREQ(d->mpTypeInfoName, "struct PerfCounter::ChildCallInfo");
    auto* info = static_cast<PerfCounter::ChildCallInfo*>(d->New());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mStart, now);
    EXPECT_EQ(info->mCalls, 0);
    EXPECT_EQ(info->mTime, 0.0f);
    d->Delete(info);

    // Through the table's container interface: without a value the record starts now, with one
    // it is a copy.
    Counters k;
    PerfCounter* key = &k.a;
    // The container takes the address of the key, and the key is itself a pointer, hence the
    // double indirection.
    k.root.mChildren.SetElement(0, &key, nullptr, nullptr);
    EXPECT_EQ(k.root.mChildren[&k.a].mStart, now);
    PerfCounter::ChildCallInfo given;
    // A start of 7 can't be mistaken for the current time, so finding it again proves the record
    // was copied.
    given.mStart = 7;
    given.mCalls = 3;
    key = &k.b;
    k.root.mChildren.AddElement(0, &key, &given, d);
    EXPECT_EQ(k.root.mChildren[&k.b].mStart, 7u);
    EXPECT_EQ(k.root.mChildren[&k.b].mCalls, 3);
}

TEST_F(PerfFixture, TheEnginesCountersAreListedWithTopAsRoot)
{
    ASSERT_GE(PerfCounter::GetRootCounters().GetSize(), 1);
    EXPECT_EQ(PerfCounter::GetRootCounters()[0], &gPerfCounterTop);

    // The exact list requires that no other counter is alive, which holds because counters made by
    // tests leave the list when destroyed.
    std::vector<std::string> names;
    for (PerfCounter* p = PerfCounter::GetCounterList().GetHead(); p; p = LinkedList<PerfCounter>::Next(p))
        names.emplace_back(p->mName.c_str());
    // Each new counter goes to the head: the list runs from the last made to the first.
    EXPECT_EQ(names, (std::vector<std::string>{"Set Diffuse Texture", "Set Palette", "Set State", "presentStat",
                                               "clearZBufferStat", "Rendering", "GameEngine::Loop", "top"}));
    {
        PerfCounter extra("extra");
        EXPECT_EQ(PerfCounter::GetCounterList().GetHead(), &extra);
        EXPECT_EQ(PerfCounter::GetCounterList().GetCount(), 9);
    }
    EXPECT_EQ(PerfCounter::GetCounterList().GetCount(), 8);
    PerfCounter::FrameHook();
    EXPECT_TRUE(gPerfCounterTop.mChildren.empty());
}
