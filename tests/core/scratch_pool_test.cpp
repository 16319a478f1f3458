#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "core/memory/ScratchPool.h"
#include "core/thread/ThreadMemory.h"
#include "platform/os/OsHeap.h"
#include "platform/os/OsSync.h"

namespace {

// Each test works on a fresh record of its own, made current for the test.
class ScratchPoolTest : public testing::Test {
protected:
    void SetUp() override
    {
        mpSaved = ThreadMemory::GetCurrent();
        ThreadMemory::SetCurrent(&mRecord);
    }
    void TearDown() override { ThreadMemory::SetCurrent(mpSaved); }

    char* Region() const { return mRecord.mpScratchBuffer; }

    ThreadMemory mRecord;
    ThreadMemory* mpSaved = nullptr;
};

} // namespace

TEST(ThreadMemory, SetMainThreadMakesTheMainRecordCurrent)
{
    ThreadMemory::SetCurrent(nullptr);
    SetMainThread();
    EXPECT_EQ(ThreadMemory::GetCurrent(), &ThreadMemory::GetMain());
    EXPECT_EQ(GetMainThreadId(), os::GetCurrentThreadId());
    EXPECT_NE(GetMainThreadId(), 0u);
}

// Before start-up names a current record, scratch work goes to the main record.
TEST(ThreadMemory, ScratchWorkBeforeStartUpUsesTheMainRecord)
{
    ThreadMemory::SetCurrent(nullptr);
    ThreadMemory& main = ThreadMemory::GetMain();
    const int32_t before = main.mScratchUsed;
    void* p = ScratchPool::Alloc(8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(main.mScratchUsed, before + 8);
    ScratchPool::SetMark(before);
    EXPECT_EQ(ThreadMemory::GetCurrent(), nullptr);
}

TEST_F(ScratchPoolTest, FreshRecordMakesItsRegionOnFirstUse)
{
    EXPECT_FALSE(ScratchPool::IsAllocated());
    EXPECT_EQ(ScratchPool::GetFreeSize(), 0x102000);
    EXPECT_EQ(ScratchPool::GetMark(), 0);
    EXPECT_FALSE(ScratchPool::IsLocked());

    void* current = ScratchPool::GetCurrent();
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(ScratchPool::IsAllocated());
    EXPECT_EQ(current, Region());
}

TEST_F(ScratchPoolTest, AllocRoundsToFourBytes)
{
    struct Case {
        uint32_t size;
        int32_t advance;
    };
    const Case cases[] = {{0, 0}, {1, 4}, {3, 4}, {4, 4}, {5, 8}, {1000, 1000}, {1001, 1004}};
    for (const Case& c : cases) {
        const int32_t before = ScratchPool::GetMark();
        char* p = static_cast<char*>(ScratchPool::Alloc(c.size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p, Region() + before);
        EXPECT_EQ(ScratchPool::GetMark(), before + c.advance) << c.size;
        EXPECT_EQ(ScratchPool::GetFreeSize(), 0x102000 - before - c.advance);
    }
}

TEST_F(ScratchPoolTest, AllocThatWouldPassTheEndChangesNothing)
{
    ASSERT_NE(ScratchPool::Alloc(0x102000 - 8), nullptr);
    EXPECT_EQ(ScratchPool::Alloc(9), nullptr);
    EXPECT_EQ(ScratchPool::Alloc(0xFFFFFFFFu), nullptr); // no wrap-around in the rounding
    EXPECT_EQ(ScratchPool::GetMark(), 0x102000 - 8);
    EXPECT_NE(ScratchPool::Alloc(8), nullptr); // exactly to the end
    EXPECT_EQ(ScratchPool::GetFreeSize(), 0);
    EXPECT_EQ(ScratchPool::Alloc(1), nullptr);
}

TEST_F(ScratchPoolTest, BuffersReleasedInReverseOrderRestoreTheMark)
{
    ScratchPool::Alloc(12);
    {
        ScratchBuffer a(100);
        EXPECT_EQ(a.GetMark(), 12);
        EXPECT_EQ(a.GetData(), Region() + 12);
        {
            ScratchBuffer b(33);
            EXPECT_EQ(b.GetData(), Region() + 112);
            EXPECT_EQ(ScratchPool::GetMark(), 112 + 36);
        }
        EXPECT_EQ(ScratchPool::GetMark(), 112);
    }
    EXPECT_EQ(ScratchPool::GetMark(), 12);
}

// Releasing the first buffer also releases the ones taken after it; releasing a later one
// afterwards moves the offset forward to its own mark.
TEST_F(ScratchPoolTest, BufferReleasedOutOfOrderReleasesTheLaterOnes)
{
    std::optional<ScratchBuffer> a(std::in_place, 64);
    std::optional<ScratchBuffer> b(std::in_place, 64);
    a.reset();
    EXPECT_EQ(ScratchPool::GetMark(), 0);
    b.reset();
    EXPECT_EQ(ScratchPool::GetMark(), 64);
}

TEST_F(ScratchPoolTest, BufferThatDoesNotFitComesFromTheHeap)
{
    ScratchPool::Alloc(0x100000);
    {
        ScratchBuffer big(0x3000);
        EXPECT_EQ(big.GetMark(), -1);
        ASSERT_NE(big.GetData(), nullptr);
        char* d = static_cast<char*>(big.GetData());
        EXPECT_TRUE(d + 0x3000 <= Region() || d >= Region() + 0x102000);
        std::memset(d, 1, 0x3000); // the whole buffer is usable
        EXPECT_EQ(ScratchPool::GetMark(), 0x100000);
    }
    EXPECT_EQ(ScratchPool::GetMark(), 0x100000); // released to the heap, offset untouched
}

// When the region itself cannot be made, temporary buffers come from the heap and a bulk user
// is told there is no region rather than handed a bad address.
TEST_F(ScratchPoolTest, RegionThatCannotBeMadeFallsBackToTheHeap)
{
    os::HeapFailNext(1);
    {
        ScratchBuffer b(64);
        EXPECT_EQ(b.GetMark(), -1);
        EXPECT_NE(b.GetData(), nullptr);
    }
    EXPECT_FALSE(ScratchPool::IsAllocated());
    os::HeapFailNext(1);
    EXPECT_EQ(ScratchPool::Lock(), nullptr);
    EXPECT_FALSE(ScratchPool::IsLocked());
    EXPECT_NE(ScratchPool::Lock(), nullptr);
    ScratchPool::Unlock();
}

// A bulk user takes the free part after the temporary buffers and leaves the offset alone.
TEST_F(ScratchPoolTest, BulkUserLocksTheFreePart)
{
    ScratchBuffer temp(40);
    const int32_t freeSize = ScratchPool::GetFreeSize();
    const size_t need = 0x80000;
    ASSERT_LT(need, (size_t)freeSize);
    char* bulk = static_cast<char*>(ScratchPool::Lock());
    ASSERT_EQ(bulk, Region() + 40);
    EXPECT_TRUE(ScratchPool::IsLocked());
    EXPECT_EQ(bulk, ScratchPool::GetCurrent()); // how a bulk user recognises its buffer
    std::memset(bulk, 0xAB, (size_t)freeSize);
    EXPECT_EQ(ScratchPool::GetFreeSize(), freeSize);
    ScratchPool::Unlock();
    EXPECT_FALSE(ScratchPool::IsLocked());
    EXPECT_EQ(ScratchPool::GetFreeSize(), freeSize);
    EXPECT_EQ(ScratchPool::GetMark(), 40);
}

TEST_F(ScratchPoolTest, MarkOutsideTheRegionIsIgnored)
{
    ScratchPool::Alloc(16);
    ScratchPool::SetMark(-1);
    ScratchPool::SetMark(0x102000 + 4);
    EXPECT_EQ(ScratchPool::GetMark(), 16);
    ScratchPool::SetMark(0x102000);
    EXPECT_EQ(ScratchPool::GetFreeSize(), 0);
}
