#pragma once
// Holds a critical section for the lifetime of a scope. The section is re-entrant, so a thread
// that already holds it may take it again.
#include "platform/os/OsSync.h"

class ScopedCriticalSection {
public:
    explicit ScopedCriticalSection(os::CriticalSection* section) : mpSection(section)
    {
        mpSection->Enter();
    }
    ~ScopedCriticalSection() { mpSection->Leave(); }
    ScopedCriticalSection(const ScopedCriticalSection&) = delete;
    ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

private:
    os::CriticalSection* mpSection;
};
