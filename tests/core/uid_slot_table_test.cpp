/*
 * Checks the tables that turn an object pointer into a 32-bit handle and back. The low 16 bits of
 * a handle are the slot, the high 16 bits a serial that moves on at each reuse, so a handle kept
 * after its release no longer resolves. Released slots are reused last in, first out, and 0 is the
 * null handle. Most tests make a table of their own; the last uses the engine's shared ones.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "core/uid/IdSlotTable.h"

namespace {
int gObjects[8];
}

TEST(IdSlotTable, HandlesCarrySlotAndSerialAndGoStaleOnReuse)
{
    auto table = std::make_unique<ObjectSlotTable<4096>>();
    uint32_t first = table->Acquire(&gObjects[0]);
    EXPECT_EQ(first, 65536u);  // slot 0, serial 1
    EXPECT_EQ(table->Resolve(first), &gObjects[0]);

    // The bare slot number is enough to release; other tests pass the whole handle with the same
    // effect.
    table->Release(first & 0xFFFF);
    EXPECT_EQ(table->Resolve(first), nullptr);
    uint32_t second = table->Acquire(&gObjects[1]);
    EXPECT_EQ(second, 131072u);
    EXPECT_EQ(table->Resolve(first), nullptr);
    EXPECT_EQ(table->Resolve(second), &gObjects[1]);
    // Slot 0 is in use here, but with serial 2, so the serial 0 in a null handle cannot match it.
    EXPECT_EQ(table->Resolve(0), nullptr);
}

TEST(IdSlotTable, TheMostRecentlyReleasedSlotIsReusedFirst)
{
    auto table = std::make_unique<ObjectSlotTable<1024>>();
    uint32_t h[8];
    for (int i = 0; i < 8; ++i)
        h[i] = table->Acquire(&gObjects[i]);
    table->Release(h[5]);
    table->Release(h[2]);
    EXPECT_EQ(table->Acquire(nullptr) & 0xFFFF, 2u);
    EXPECT_EQ(table->Acquire(nullptr) & 0xFFFF, 5u);
    // With both released slots taken again, the table goes on to slot 8, the first one not used
    // yet.
    EXPECT_EQ(table->Acquire(nullptr) & 0xFFFF, 8u);
}

TEST(IdSlotTable, AFullTableAnswersTheNullHandle)
{
    auto table = std::make_unique<ObjectSlotTable<4096>>();
    std::set<uint32_t> handles;
    // The same pointer each time still takes a new slot: the table does not look for objects it
    // already holds.
    for (int i = 0; i < 4096; ++i)
        handles.insert(table->Acquire(&gObjects[0]));
    EXPECT_EQ(handles.size(), 4096u);
    EXPECT_EQ(handles.count(0), 0u);
    EXPECT_EQ(table->Acquire(&gObjects[1]), 0u);
    EXPECT_EQ(table->Resolve(0), nullptr);
}

TEST(IdSlotTable, SerialsWrapPastZeroSoSlotZeroNeverGivesTheNullHandle)
{
    auto table = std::make_unique<ObjectSlotTable<1024>>();
    const uint32_t first = table->Acquire(&gObjects[0]);
    table->Release(first);
    // Serials run 1..65535 and then start again at 1.
    for (int use = 2; use <= 65535; ++use) {
        uint32_t h = table->Acquire(&gObjects[0]);
        ASSERT_NE(h, 0u) << use;
        ASSERT_EQ(h >> 16, (uint32_t)use);
        table->Release(h);
    }
    // A serial of 0 on slot 0 would make handle 0, so it is skipped. The serial is 1 again, and
    // the old handle first now resolves to the new object.
    uint32_t again = table->Acquire(&gObjects[3]);
    EXPECT_EQ(again, first);
    EXPECT_EQ(table->Resolve(first), &gObjects[3]);
}

TEST(IdSlotTable, HandlesAndReleasesOutsideTheTableChangeNothing)
{
    auto table = std::make_unique<ObjectSlotTable<1024>>();
    uint32_t h = table->Acquire(&gObjects[0]);
    for (uint32_t handle : {(1u << 16) | 1024u, (1u << 16) | 4000u, 0x0001FFFFu, 0xFFFFFFFFu})
        EXPECT_EQ(table->Resolve(handle), nullptr) << std::hex << handle;

    table->Release(1024);
    table->Release(0xFFFF);
    EXPECT_EQ(table->Acquire(nullptr) & 0xFFFF, 1u);

    // Releasing a free slot twice does not put it on the free list twice.
    table->Release(h);
    table->Release(h);
    // Had slot 0 been listed twice, both requests would get it and b would replace a's object.
    uint32_t a = table->Acquire(&gObjects[1]);
    uint32_t b = table->Acquire(&gObjects[2]);
    EXPECT_NE(a & 0xFFFF, b & 0xFFFF);
    EXPECT_EQ(table->Resolve(a), &gObjects[1]);
    EXPECT_EQ(table->Resolve(b), &gObjects[2]);
}

TEST(IdSlotTable, TheEnginesTablesAreBuiltOnceWithTheirSizes)
{
    EXPECT_EQ(&IdSlotTable::Instance(), &IdSlotTable::Instance());
    EXPECT_EQ(&GetObjectSlotTable1(), &GetObjectSlotTable1());
    EXPECT_NE(static_cast<void*>(&GetObjectSlotTable1()), static_cast<void*>(&GetObjectSlotTable2()));
    EXPECT_EQ(IdSlotTable::kSlotCount, 4096);
    EXPECT_EQ(GetObjectSlotTable3().kSlotCount, 4096);
    EXPECT_EQ(GetObjectSlotTable4().kSlotCount, 1024);
    EXPECT_EQ(GetObjectSlotTable6().kSlotCount, 1024);

    // Expects slot 0 with serial 1, so nothing in the process may have taken a slot from this
    // shared table before.
    uint32_t h = GetObjectSlotTable5().Acquire(&gObjects[4]);
    EXPECT_EQ(h, 65536u);
    GetObjectSlotTable5().Build();  // a second build changes nothing
    EXPECT_EQ(GetObjectSlotTable5().Resolve(h), &gObjects[4]);
    EXPECT_EQ(GetObjectSlotTable4().Resolve(h), nullptr);
}
