#pragma once
// Image library stand-in: the threads that code a large image in bands of rows side by side.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace os::d3dx {

// Threads kept asleep between images, so that an image does not wait for threads to start (on
// a busy machine a new thread may not run for milliseconds). One image at a time: a second
// caller meanwhile codes its image alone on its own thread.
class BandPool {
public:
    using Code = std::function<void(uint32_t first, uint32_t end)>;

    // The one pool, made on first use and never destroyed: its threads sleep until the process
    // ends, and no image coded while statics are destroyed finds it gone.
    static BandPool& Get();

    // Runs code(first, end) over rows [0, rows) in bands of `bandRows`: the calling thread and up
    // to `helpers` pool threads each take the next band until none is left, so a thread the
    // machine runs less often simply codes fewer bands. Returns when every band is coded.
    void Run(uint32_t rows, uint32_t bandRows, uint32_t helpers, const Code& code);

private:
    struct Job {
        const Code* code;
        uint32_t rows;
        uint32_t bandRows;
        std::atomic<uint32_t> next{0};
    };

    BandPool() = default;
    static void Work(Job& job);
    void Serve();

    std::mutex mRunning;  // held by the caller whose image the pool codes
    std::mutex mMutex;    // guards what follows
    std::condition_variable mWake, mLeft;
    std::vector<std::thread> mThreads;
    Job* mJob = nullptr;     // the image being coded, null between images
    uint32_t mWanted = 0;    // helpers the image may still take
    uint32_t mInside = 0;    // helpers coding bands of mJob
};

} // namespace os::d3dx
