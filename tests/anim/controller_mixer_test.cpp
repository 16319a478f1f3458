/*
 * Checks how controllers, their pool, the process-wide controller list and the mixers share
 * ownership, and how a linear allocator hands out a fixed block. A controller joins the list when
 * it is constructed, and pointers raise and lower its count. Reaching zero does not delete it: a
 * separate pass over the list does that, so the tests read counts of controllers after their last
 * pointer has gone. Mixer records hold such pointers, which ties the life of a record to the count
 * of its controller.
 */
#include <gtest/gtest.h>

#include <vector>

#include "anim/AnimationMixer.h"
#include "anim/LinearAllocator.h"
#include "anim/PlaybackController.h"
#include "anim/SingleValue.h"
#include "meta/MetaIntrinsics.h"
#include "support/ConsoleCapture.h"

namespace {

// The controller list is process-wide: each test starts and ends with no controller that nothing
// references, so that its counts are its own.
struct AnimFixture : test::ConsoleTest {
    void SetUp() override
    {
        Meta::InstallIntrinsics();
        PlaybackController::FreeUnreferenced();
    }
    void TearDown() override { PlaybackController::FreeUnreferenced(); }
};

// Compares addresses only and does not read through c, so it can be asked about a controller that
// has already been freed.
bool IsLive(PlaybackController* c)
{
    for (PlaybackController* p = PlaybackController::GetList().GetHead(); p;
         p = LinkedList<PlaybackController>::Next(p))
        if (p == c)
            return true;
    return false;
}

} // namespace

TEST_F(AnimFixture, ControllersComeFromTheirPoolAndGoOnlyWhenUnreferenced)
{
    PlaybackController* a = new PlaybackController;
    PlaybackController* b = new PlaybackController;
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(PlaybackController::GetPool().Owns(a));
    EXPECT_EQ(PlaybackController::GetPool().GetInitialCells(), 512);
    EXPECT_EQ(PlaybackController::GetPool().GetGrowCells(), 512);
    // Construction appends to the list, so the newest controller is its tail.
    EXPECT_EQ(PlaybackController::GetList().GetTail(), b);

    {
        Ptr<PlaybackController> p1(a);
        Ptr<PlaybackController> p2 = p1;
        EXPECT_EQ(a->mRefCount, 2);
        PlaybackController::FreeUnreferenced();  // b has no reference
        EXPECT_TRUE(IsLive(a));
        EXPECT_FALSE(IsLive(b));
    }
    // The last pointer went away without deleting the controller.
    EXPECT_EQ(a->mRefCount, 0);
    EXPECT_TRUE(IsLive(a));
    PlaybackController::FreeUnreferenced();
    EXPECT_FALSE(IsLive(a));
    // The first pass removed b and the second a, so the list is empty again.
    EXPECT_EQ(PlaybackController::GetList().GetCount(), 0);
}

TEST_F(AnimFixture, PoolAllocationWithTheFlagConstructsAndReleaseDestroysInPlace)
{
    PlaybackController::Pool& pool = PlaybackController::GetPool();
    // With true the cell is also constructed, and it is the constructor that links the controller
    // into the list. Free with true runs the destructor, which unlinks it.
    PlaybackController* c = pool.Alloc(true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mRefCount, 0);
    EXPECT_EQ(PlaybackController::GetList().GetTail(), c);
    EXPECT_TRUE(pool.Free(c, true));
    EXPECT_EQ(PlaybackController::GetList().GetCount(), 0);
}

TEST_F(AnimFixture, MixerInputsAreSortedByPriorityAndHoldOneControllerReference)
{
    PlaybackController* low = new PlaybackController;
    PlaybackController* high = new PlaybackController;
    PlaybackController* mid = new PlaybackController;
    low->mPriority = 1;
    high->mPriority = 9;
    mid->mPriority = 5;
    SingleValue<float> v1, v2, v3, v4;

    // Created with new so that the test can destroy it midway and look at the counts afterwards.
    auto* mixer = new AnimationMixer<float>;
    mixer->AddValue(low, &v1, 1.0f, nullptr);
    mixer->AddValue(high, &v2, 1.0f, nullptr);
    mixer->AddValue(mid, &v3, 1.0f, nullptr);
    mixer->AddValue(mid, &v4, 1.0f, nullptr);  // equal priority: the later one first
    // A null controller adds no record: five calls leave four records.
    mixer->AddValue(nullptr, &v4, 1.0f, nullptr);
    std::vector<AnimationValueInterfaceBase*> order;
    for (AnimationMixerValueInfo* i = mixer->mValueList.GetHead(); i; i = LinkedList<AnimationMixerValueInfo>::Next(i))
        order.push_back(i->mpValue);
    // Priorities 1, 9, 5, 5 were added in that order; sorted from high to low they give v2 (9), v4
    // and v3 (5), v1 (1).
    EXPECT_EQ(order, (std::vector<AnimationValueInterfaceBase*>{&v2, &v4, &v3, &v1}));
    // The count follows records, not mixers: mid was added twice to one mixer and so has two
    // references.
    EXPECT_EQ(mid->mRefCount, 2);

    // Only the first record of the controller goes.
    mixer->RemoveValue(mid);
    EXPECT_EQ(mid->mRefCount, 1);
    EXPECT_EQ(mixer->mValueList.GetCount(), 3);
    // This controller gets no reference, so the pass at the end of the test frees it too.
    mixer->RemoveValue(new PlaybackController);  // no record: nothing
    EXPECT_EQ(mixer->mValueList.GetCount(), 3);

    // Destroying the mixer releases every controller; none is deleted until the next pass.
    delete mixer;
    EXPECT_EQ(low->mRefCount + high->mRefCount + mid->mRefCount, 0);
    EXPECT_TRUE(IsLive(high));
    PlaybackController::FreeUnreferenced();
    EXPECT_EQ(PlaybackController::GetList().GetCount(), 0);
}

TEST_F(AnimFixture, ReleasingAMixerInputThroughItsPoolDropsItsController)
{
    PlaybackController* c = new PlaybackController;
    SingleValue<int> value;
    AnimationMixerValueInfo::Pool& pool = AnimationMixerValueInfo::GetPool();
    EXPECT_EQ(pool.GetInitialCells(), 10240);
    EXPECT_EQ(pool.GetGrowCells(), 2048);

    AnimationMixerValueInfo* info = pool.Alloc(true);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mpController.Get(), nullptr);
    EXPECT_EQ(info->mpValue.Get(), nullptr);
    // Assigning the raw pointer takes a reference, which the record's destructor gives back when
    // Free is called with true.
    info->mpController = c;
    info->mpValue = &value;
    EXPECT_EQ(c->mRefCount, 1);
    EXPECT_TRUE(pool.Free(info, true));
    EXPECT_EQ(c->mRefCount, 0);
    EXPECT_TRUE(IsLive(c));

    // The pool's own release rule, as its destructor applies it to live records.
    info = pool.Alloc(true);
    info->mpController = c;
    info->mpValue = &value;
    GPoolCellTraits<AnimationMixerValueInfo>::ReleaseLive(info);
    EXPECT_EQ(info->mpValue.Get(), nullptr);
    EXPECT_EQ(info->mpController.Get(), nullptr);
    EXPECT_EQ(c->mRefCount, 0);
    EXPECT_TRUE(IsLive(c));
    // ReleaseLive has already dropped both pointers, so the cell goes back without the destructor.
    pool.Free(info, false);
}

TEST_F(AnimFixture, MixerFollowsItsFirstInputOfItsType)
{
    PlaybackController* c = new PlaybackController;
    SingleValue<float> value;
    value.mValue = 2.5f;
    SingleValue<int> other;
    AnimationMixer<float> mixer;
    mixer.mValue = 7.0f;
    mixer.ComputeValue(0.0f);
    EXPECT_EQ(mixer.GetContribution(1.0f), 0.0f);
    EXPECT_EQ(mixer.mValue, 7.0f);  // no input: the value stays

    // The int input comes first but does not match the float mixer, so the value and the
    // contribution are taken from the second input.
    mixer.AddValue(c, &other, 1.0f, nullptr);
    mixer.AddValue(c, &value, 0.5f, nullptr);
    mixer.ComputeValue(0.0f);
    EXPECT_EQ(*static_cast<float*>(mixer.GetValuePtr()), 2.5f);
    EXPECT_EQ(mixer.GetContribution(0.0f), 0.5f);

    // A copy shares no input.
    AnimationMixer<float> copy(mixer);
    EXPECT_EQ(copy.mValueList.GetCount(), 0);
    EXPECT_EQ(copy.mValue, 2.5f);
    EXPECT_EQ(copy.mContribution, 0.5f);
    // Both references belong to the records of the first mixer. The mixers are locals and are gone
    // before TearDown makes its pass.
    EXPECT_EQ(c->mRefCount, 2);
}

TEST(LinearAllocator, BumpsByMultiplesOfFourAndNeverPassesTheEndOfItsBlock)
{
    test::ConsoleCapture capture;
    // Ten is no multiple of four: 3 bytes take 4, the next 4 end at 8, and a tail of 2 bytes is
    // left.
    alignas(4) char block[10];
    LinearAllocator a(nullptr, block, sizeof(block));
    EXPECT_EQ(a.Allocate(3), block);
    EXPECT_EQ(a.Allocate(4), block + 4);
    EXPECT_EQ(a.GetRemaining(), 2u);
    EXPECT_EQ(a.Allocate(3), nullptr);
    EXPECT_EQ(capture.LastLine(), "LinearAllocator::Allocate: 3 bytes do not fit the 2 bytes left in the block");
    // Rounding this size up to a multiple of four in 32 bits would wrap to 0 and seem to fit, so
    // it has to be refused before any rounding.
    EXPECT_EQ(a.Allocate(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(a.Allocate(2), block + 8);  // fits exactly; the offset stops at the end
    EXPECT_EQ(a.GetRemaining(), 0u);
    EXPECT_EQ(a.Allocate(1), nullptr);

    // Without a block even a request for zero bytes gives null.
    LinearAllocator empty;
    EXPECT_EQ(empty.Allocate(0), nullptr);
}
