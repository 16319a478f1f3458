/*
 * Measures how far a call pushes up the peak of the process's address space, from the kernel's own
 * status figures. An unreadable figure makes the result -1.
 */
#include "support/VirtualSize.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>

namespace test {

namespace {

// A field of /proc/self/status in bytes; -1 when it cannot be read.
int64_t StatusBytes(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    const size_t length = std::strlen(field);
    char line[256];
    int64_t kib = -1;
    while (std::fgets(line, sizeof(line), f))
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            long long value = 0;
            if (std::sscanf(line + length + 1, "%lld", &value) == 1)
                kib = value;
            break;
        }
    std::fclose(f);
    return kib < 0 ? -1 : kib * 1024;
}

} // namespace

int64_t PeakVirtualGrowth(const std::function<void()>& run)
{
    const int64_t peak = StatusBytes("VmPeak"), size = StatusBytes("VmSize");
    if (peak < 0 || size < 0)
        return -1;
    void* filler = MAP_FAILED;
    // The peak moves only once the size passes it. With a peak of 500 MB and a size of 300, a
    // filler of 200 closes the gap, so growth in the run shows at once.
    const size_t gap = (size_t)(peak - size);
    if (gap > 0)
        filler = mmap(nullptr, gap, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // Read again, as the filler itself may have raised the peak.
    const int64_t before = StatusBytes("VmPeak");
    run();
    const int64_t after = StatusBytes("VmPeak");
    if (filler != MAP_FAILED)
        munmap(filler, gap);
    return before < 0 || after < 0 ? -1 : after - before;
}

} // namespace test
