// AddressSanitizer defaults of the call-sequence targets (ASAN_OPTIONS still overrides them).
//
// Freed memory waits in a quarantine before it is handed out again, so that a use after free
// meets poisoned memory. The quarantine is a queue: a freed block is handed out again once the
// given amount has been freed after it, so it must hold at least everything one input frees.
// Each target sets its size (QV_FUZZ_QUARANTINE_MB) from what its inputs free: over corpora of
// 2 700 and 1 160 inputs an agent-call input freed 84 KB on average and at most 5.6 MB (8 MB,
// the heaviest whole and some hundred average ones), a physics input 21 KB on average and at
// most 59 KB (4 MB, still some sixty of the heaviest). A larger queue only hands out blocks whose
// memory (and shadow) left the caches long ago: the default 256 MB cost these short inputs about
// a quarter of their time, for the physics target 32 MB still cost about a third of a corpus
// replay, and for the agent calls 32 MB against 8 MB about a tenth.
//
// Every allocation and free records its call stack. Opening a scene allocates thousands of small
// objects per input, and unwinding 30 frames for each and storing them took about a twentieth of
// the run; 12 frames still reach from the allocator's wrappers into the engine function that
// made or freed the object. What is detected does not change, only how deep a report's
// allocation and free stacks go (the stack of the faulting access stays whole).
//
// The allocator hands the free pages of each size class back to the system every few seconds
// (madvise), and the next allocations fault them in again; on a machine with several cores each
// hand-back also stops the other cores to flush their address translations. With the quarantine
// this small the process's heap stays bounded anyway, so the pages are kept: about a twentieth of
// the run went to handing back and faulting in. Poisoning and quarantine are unchanged.
#ifndef QV_FUZZ_QUARANTINE_MB
#define QV_FUZZ_QUARANTINE_MB 32
#endif
#define QV_FUZZ_TEXT(x) #x
#define QV_FUZZ_NUMBER(x) QV_FUZZ_TEXT(x)

extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=" QV_FUZZ_NUMBER(QV_FUZZ_QUARANTINE_MB)
           ":malloc_context_size=12:allocator_release_to_os_interval_ms=-1";
}
