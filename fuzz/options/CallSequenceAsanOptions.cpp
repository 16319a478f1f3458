// AddressSanitizer defaults of the call-sequence targets (ASAN_OPTIONS still overrides them).
//
// Freed memory waits in a quarantine before it is handed out again, so that a use after free
// meets poisoned memory. One input of these targets frees some tens of kilobytes, so 32 MB still
// holds everything freed during the current input and hundreds before it; the default 256 MB
// only makes allocations take cold pages, which cost these short inputs about a quarter of their
// time.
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
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=32:malloc_context_size=12:allocator_release_to_os_interval_ms=-1";
}
