#pragma once
// A small hierarchical profiler. Each PerfCounter is a named static object with a table of the
// counters that ran inside it: per child, how often it ran and how long. PrintReport prints that
// call tree on the console with the time its children leave uncovered. Counters are entered and
// left through PerfCounter::Scope; times are taken from the processor's time-stamp counter and
// reported in seconds.
#include <cstdint>

#include "core/container/DArray.h"
#include "core/container/LinkedList.h"
#include "core/container/Map.h"
#include "core/string/String.h"

class PerfCounter;

// PerfCounter::ChildCallInfo: one child's record in a counter's table. A new record starts now,
// with no calls and no time; a copy keeps the source's fields.
struct PerfCounterChildCallInfo {
    PerfCounterChildCallInfo();

    uint64_t mStart;      // time-stamp counter value at the start of the current call
    int32_t mCalls = 0;
    float mTime = 0.0f;   // seconds
};

QV_META_TYPE_NAME(PerfCounter, "class PerfCounter");
QV_META_TYPE_NAME(PerfCounterChildCallInfo, "struct PerfCounter::ChildCallInfo");

class PerfCounter : public ListNode<PerfCounter> {
public:
    using ChildCallInfo = PerfCounterChildCallInfo;


    // Makes the counter active for its lifetime, as a child of the counter active before it; the
    // outermost counter of a nest records nothing for itself.
    class Scope {
    public:
        explicit Scope(PerfCounter& counter) : mpCounter(&counter), mpParent(counter.Enter()) {}
        ~Scope() { mpCounter->Leave(mpParent); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        PerfCounter* mpCounter;
        PerfCounter* mpParent;
    };

    // Linked at the head of the list of all counters.
    explicit PerfCounter(const char* name);
    ~PerfCounter();
    PerfCounter(const PerfCounter&) = delete;
    PerfCounter& operator=(const PerfCounter&) = delete;

    // Prints the children on the console, 4 spaces deeper than the caller, each followed by its
    // own children; then, when there are children and total (this counter's own time) is above
    // 0.0001, the time they leave uncovered as "Other: ".
    void PrintReport(float total);

    // Called once a frame by the main loop; measures nothing.
    static void FrameHook() {}

    // Starts a call of this counter inside the active one and answers that one (null when none).
    PerfCounter* Enter();
    // Ends the call: the parent's record of this counter gains one call and the elapsed time,
    // and the parent becomes active again.
    void Leave(PerfCounter* pParent);

    static PerfCounter* GetActive();
    static LinkedList<PerfCounter>& GetCounterList();
    // The root counters; the start-up counter "top" is the first.
    static DArray<PerfCounter*>& GetRootCounters();

    String mName;
    Map<PerfCounter*, ChildCallInfo> mChildren;
};

// The engine's fixed counters.
extern PerfCounter gPerfCounterTop;               // "top"
extern PerfCounter gPerfCounterGameEngineLoop;    // "GameEngine::Loop"
extern PerfCounter gPerfCounterRendering;         // "Rendering"
extern PerfCounter gPerfCounterClearZBuffer;      // "clearZBufferStat"
extern PerfCounter gPerfCounterPresent;           // "presentStat"
extern PerfCounter gPerfCounterSetState;          // "Set State"
extern PerfCounter gPerfCounterSetPalette;        // "Set Palette"
extern PerfCounter gPerfCounterSetDiffuseTexture; // "Set Diffuse Texture"

// Time-stamp counter values taken when the process starts: the frame clock's start and the
// previous stamp of the script-collection statistics line.
extern uint64_t gFrameClockStartStamp;
extern uint64_t gScriptCollectionStamp;
