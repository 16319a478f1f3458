#include "platform/d3dx/D3DXBandPool.h"

#include <algorithm>
#include <system_error>

namespace os::d3dx {

BandPool& BandPool::Get()
{
    static BandPool* pool = new BandPool;
    return *pool;
}

void BandPool::Work(Job& job)
{
    for (uint32_t first; (first = job.next.fetch_add(job.bandRows)) < job.rows;)
        (*job.code)(first, std::min(first + job.bandRows, job.rows));
}

void BandPool::Serve()
{
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mWake.wait(lock, [this] { return mJob != nullptr && mWanted > 0; });
        Job* job = mJob;
        --mWanted;
        ++mInside;
        lock.unlock();
        Work(*job);
        lock.lock();
        if (--mInside == 0)
            mLeft.notify_all();
    }
}

void BandPool::Run(uint32_t rows, uint32_t bandRows, uint32_t helpers, const Code& code)
{
    std::unique_lock<std::mutex> running(mRunning, std::try_to_lock);
    if (helpers == 0 || !running.owns_lock()) {
        code(0, rows);
        return;
    }
    Job job;
    job.code = &code;
    job.rows = rows;
    job.bandRows = std::max<uint32_t>(bandRows, 1);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        try {
            while (mThreads.size() < helpers)
                mThreads.emplace_back([this] { Serve(); });
        } catch (const std::system_error&) {
            // No more threads to be had: those there are and the calling thread code every band.
        }
        mJob = &job;
        mWanted = std::min<uint32_t>(helpers, (uint32_t)mThreads.size());
    }
    mWake.notify_all();
    Work(job);
    // Every band is taken; helpers still coding one finish it, and those that wake from now on
    // find no image.
    std::unique_lock<std::mutex> lock(mMutex);
    mJob = nullptr;
    mWanted = 0;
    mLeft.wait(lock, [this] { return mInside == 0; });
}

} // namespace os::d3dx
