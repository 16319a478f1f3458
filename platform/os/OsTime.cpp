/*
 * Derives every counter from one nanosecond value, either the steady clock since its first reading
 * or a manual time that tests drive, so the units differ but the source is shared.
 */
#include "platform/os/OsTime.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace os {

namespace {
std::atomic<bool> sManual{false};
std::atomic<uint64_t> sManualNs{0};

uint64_t NowNs()
{
    if (sManual.load())
        return sManualNs.load();
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return (uint64_t)duration_cast<nanoseconds>(steady_clock::now() - start).count();
}
} // namespace

// The cast wraps to 0 after 2^32 milliseconds, about 49.7 days.
uint32_t GetTickCount() { return (uint32_t)(NowNs() / 1000000ull); }
uint64_t QueryPerformanceCounter() { return NowNs() / 100ull; }
uint64_t QueryPerformanceFrequency() { return 10000000ull; }
uint64_t ReadTimeStampCounter() { return NowNs(); }
uint64_t GetTimeStampFrequency() { return 1000000000ull; }

void SleepMs(uint32_t ms)
{
    if (sManual.load()) {
        sManualNs.fetch_add((uint64_t)ms * 1000000ull);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetManualClock(bool on, uint64_t startNanoseconds)
{
    // The time is stored before the switch, so a reader that sees manual mode turned on does not
    // get the earlier manual time.
    sManualNs.store(startNanoseconds);
    sManual.store(on);
}

void AdvanceManualClock(uint64_t nanoseconds) { sManualNs.fetch_add(nanoseconds); }
bool IsManualClock() { return sManual.load(); }

} // namespace os
