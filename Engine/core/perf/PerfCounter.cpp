/*
 * Keeps one process-wide active counter and builds a call tree from it. Enter stamps the start
 * time in the active counter's record of the new one and makes the new one active; Leave adds the
 * elapsed time to that record and restores the parent. Each Leave must therefore get the pointer
 * its own Enter returned, innermost first. PrintReport walks the finished tables recursively,
 * sharing an indent and a stack of open frames.
 */
#include "core/perf/PerfCounter.h"

#include "core/console/ConsoleBase.h"
#include "platform/os/OsTime.h"

namespace {

PerfCounter* sActive = nullptr;
int sReportIndent = 0;

// The counters whose report is being printed, innermost first; a counter met again among its own
// descendants is printed but not entered a second time.
struct ReportFrame {
    const PerfCounter* mpCounter;
    const ReportFrame* mpOuter;
};
const ReportFrame* sReportStack = nullptr;

bool IsBeingReported(const PerfCounter* pCounter)
{
    for (const ReportFrame* f = sReportStack; f; f = f->mpOuter)
        if (f->mpCounter == pCounter)
            return true;
    return false;
}

} // namespace

PerfCounterChildCallInfo::PerfCounterChildCallInfo() : mStart(os::ReadTimeStampCounter()) {}

LinkedList<PerfCounter>& PerfCounter::GetCounterList()
{
    // Built on first use, so a counter constructed during static initialisation in another source
    // file finds the list ready.
    static LinkedList<PerfCounter> sList;
    return sList;
}

DArray<PerfCounter*>& PerfCounter::GetRootCounters()
{
    static DArray<PerfCounter*> sRoots;
    return sRoots;
}

PerfCounter::PerfCounter(const char* name) : mName(name) { GetCounterList().AddHead(this); }

PerfCounter::~PerfCounter()
{
    // Otherwise the next Enter would write into the table of a destroyed counter.
    if (sActive == this)
        sActive = nullptr;
    GetCounterList().Remove(this);
}

PerfCounter* PerfCounter::GetActive() { return sActive; }

PerfCounter* PerfCounter::Enter()
{
    PerfCounter* pParent = sActive;
    if (pParent)
        pParent->mChildren[this].mStart = os::ReadTimeStampCounter();
    sActive = this;
    return pParent;
}

void PerfCounter::Leave(PerfCounter* pParent)
{
    if (pParent) {
        ChildCallInfo& info = pParent->mChildren[this];
        uint64_t elapsed = os::ReadTimeStampCounter() - info.mStart;
        info.mCalls += 1;
        // Divided as doubles, then narrowed: 3000000 ticks at 3000000000 per second add 0.001.
        info.mTime += (float)((double)elapsed / (double)os::GetTimeStampFrequency());
    }
    sActive = pParent;
}

void PerfCounter::PrintReport(float total)
{
    sReportIndent += 4;
    // The frame lives in this call's own stack space, so it must be unlinked before returning.
    const ReportFrame frame{this, sReportStack};
    sReportStack = &frame;

    float childTime = 0.0f;
    for (auto& [pChild, info] : mChildren) {
        ConsoleOut() << String((size_t)sReportIndent, ' ') << pChild->mName << " : " << info.mTime << " ("
                     << info.mCalls << ")\n";
        // With A calling B and B calling A, the inner A gets its line but no children, which ends
        // the recursion.
        if (!IsBeingReported(pChild))
            pChild->PrintReport(info.mTime);
        childTime += info.mTime;
    }
    // A total of 0.5 with children of 0.2 and 0.1 prints 0.2.
    if (!mChildren.empty() && total > 0.0001)
        ConsoleOut() << String((size_t)sReportIndent, ' ') << "Other: " << total - childTime << "\n";

    sReportStack = frame.mpOuter;
    sReportIndent -= 4;
}

uint64_t gFrameClockStartStamp = os::ReadTimeStampCounter();
uint64_t gScriptCollectionStamp = os::ReadTimeStampCounter();

PerfCounter gPerfCounterTop("top");
static const bool sTopRegistered = (PerfCounter::GetRootCounters().Add(&gPerfCounterTop), true);
PerfCounter gPerfCounterGameEngineLoop("GameEngine::Loop");
PerfCounter gPerfCounterRendering("Rendering");
PerfCounter gPerfCounterClearZBuffer("clearZBufferStat");
PerfCounter gPerfCounterPresent("presentStat");
PerfCounter gPerfCounterSetState("Set State");
PerfCounter gPerfCounterSetPalette("Set Palette");
PerfCounter gPerfCounterSetDiffuseTexture("Set Diffuse Texture");
