#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "core/bits/CodeTree.h"
#include "core/memory/CopyBytes.h"
#include "core/memory/EngineHeap.h"
#include "platform/os/OsHeap.h"

TEST(EngineHeap, ReportsAnUnlimitedHeap)
{
    EXPECT_EQ(EngineHeap::GetTotalBytes() - EngineHeap::GetUsedBytes(), 0xFFFFFFFFu);
    EXPECT_EQ(EngineHeap::GetFreeBlockBytes(-1), 0u);
    void* p = EngineHeap::Alloc(1 << 20);
    EXPECT_EQ(EngineHeap::GetTotalBytes() - EngineHeap::GetUsedBytes(), 0xFFFFFFFFu);
    EngineHeap::Free(p);
}

TEST(EngineHeap, ReallocFollowsTheSystemHeapRules)
{
    EngineHeap::Free(nullptr);
    ::operator delete(nullptr);

    char* p = static_cast<char*>(EngineHeap::Realloc(nullptr, 16));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "0123456789abcdef", 16);
    p = static_cast<char*>(EngineHeap::Realloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);

    // A failed resize keeps the old block valid.
    os::HeapFailNext(1);
    EXPECT_EQ(EngineHeap::Realloc(p, 1 << 20), nullptr);
    EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);

    EXPECT_EQ(EngineHeap::Realloc(p, 0), nullptr);
}

// New-expressions whose results go unused may be left out by the optimiser, and an armed
// failure would then strike a later allocation: the results are kept through this.
void* volatile sKept = nullptr;

TEST(EngineHeap, ExhaustionThrowsFromPlainNewAndAnswersNullElsewhere)
{
    os::HeapFailNext(1);
    EXPECT_EQ(EngineHeap::Alloc(64), nullptr);
    os::HeapFailNext(1);
    EXPECT_EQ(EngineAlloc(64), nullptr);

    // Plain new keeps the language's contract: it never answers null.
    os::HeapFailNext(1);
    EXPECT_THROW(sKept = ::operator new(64), std::bad_alloc);
    os::HeapFailNext(1);
    EXPECT_THROW(sKept = new int[16], std::bad_alloc);
    std::vector<int> library;
    os::HeapFailNext(1);
    EXPECT_THROW(library.reserve(100), std::bad_alloc);

    // The no-throw forms answer null.
    os::HeapFailNext(1);
    sKept = new (std::nothrow) int(5);
    EXPECT_EQ(sKept, nullptr);
    os::HeapFailNext(1);
    sKept = new (std::nothrow) int[16];
    EXPECT_EQ(sKept, nullptr);
    os::HeapFailNext(0);

    void* q = ::operator new(64);
    EXPECT_NE(q, nullptr);
    ::operator delete(q);
}

TEST(EngineHeap, EnginePathsThatExpectExhaustionStillAnswerFalse)
{
    CodeTree tree;
    os::HeapFailNext(1);
    EXPECT_FALSE(tree.AddFrequency(7, 1));
    EXPECT_TRUE(tree.GetLeaves().IsEmpty());
    EXPECT_EQ(tree.FindLeaf(7), nullptr);
    EXPECT_TRUE(tree.AddFrequency(7, 1));
}

TEST(CopyBytes, CopiesExactlyCountBytes)
{
    char src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    char dst[8] = {};
    CopyBytes(dst, src, 5);
    const char expected[8] = {1, 2, 3, 4, 5, 0, 0, 0};
    EXPECT_EQ(std::memcmp(dst, expected, 8), 0);
    CopyBytes(nullptr, nullptr, 0);
}
