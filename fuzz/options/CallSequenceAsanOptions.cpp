// AddressSanitizer defaults of the call-sequence targets (ASAN_OPTIONS still overrides them).
//
// Freed memory waits in a quarantine before it is handed out again, so that a use after free
// meets poisoned memory. One input of these targets frees some tens of kilobytes, so 32 MB still
// holds everything freed during the current input and hundreds before it; the default 256 MB
// only makes allocations take cold pages, which cost these short inputs about a quarter of their
// time.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }
