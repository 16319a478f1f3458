// The navigation camera's key setters, its global list and the reset of every navigation camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "anim/PlaybackController.h"
#include "path/NavCam.h"
#include "scene/SceneServices.h"

namespace {

// Kept at namespace scope because the hook below is a lambda without captures and can reach
// nothing but globals and statics.
int sNavRenderDelay = 0;

class NavCamKeysTest : public ::testing::Test {
protected:
    // gtest builds a fresh fixture for each test but the counter outlives it, so it is zeroed here
    // before the hook goes in.
    NavCamKeysTest()
    {
        sNavRenderDelay = 0;
        // The hook keeps the largest request: with 3 already held, a call asking for 1 leaves 3.
        GetSceneServices().mpRaiseRenderDelay = [](int atLeast) {
            sNavRenderDelay = std::max(sNavRenderDelay, atLeast);
        };
    }
    // Assigning a default SceneServices drops the hook, so code run after this test no longer
    // writes to this file's counter.
    ~NavCamKeysTest() override { GetSceneServices() = SceneServices(); }
};

TEST_F(NavCamKeysTest, ANewCameraStartsAtItsDefaultsAtTheTailOfTheList)
{
    NavCam first;
    NavCam second;
    EXPECT_EQ(NavCam::GetList().GetTail(), &second);
    // Together with the tail check this pins the order: construction appends, so the older camera
    // sits directly before the newer one.
    EXPECT_EQ(LinkedList<NavCam>::Prev(&second), &first);
    EXPECT_EQ(second.mMode, 2);
    EXPECT_EQ(second.mHomePos, Vector3());
    EXPECT_EQ(second.mTargetOffset, Vector3());
    EXPECT_EQ(second.mHorizontalTriggerPercentage, 0.25f);
    EXPECT_EQ(second.mVerticalTriggerPercentage, 0.25f);
    EXPECT_EQ(second.mDampenValue, 5.0f);
    EXPECT_EQ(second.mAnimationTime, 0.0f);
    EXPECT_FALSE(second.mbOrbitRelative);
    EXPECT_FALSE(second.mbAlwaysActive);
    EXPECT_TRUE(second.mbResetOnActivate);
    EXPECT_TRUE(second.mbResetPending);
    EXPECT_EQ(second.mpInternalController, nullptr);
}

TEST_F(NavCamKeysTest, EachSetterStoresItsValueUnchecked)
{
    NavCam cam;
    // The mode is filled through its raw value, which lets a number such as 42 reach SetMode and
    // shows that it is stored without being clamped.
    NavCam::EnumMode outOfRange;
    outOfRange.mVal = 42;
    struct Row {
        const char* setter;
        std::function<void()> set;
        std::function<bool()> stored;
    };
    // The rows share one camera and run in order. Each setter touches a field the other rows don't
    // read, so an earlier row can't make a later one pass.
    const Row rows[] = {
        {"SetMode", [&] { cam.SetMode(outOfRange); }, [&] { return cam.mMode == 42; }},
        {"SetHomePosition", [&] { cam.SetHomePosition(Vector3(1, -2, 3)); },
         [&] { return cam.mHomePos == Vector3(1, -2, 3); }},
        {"SetTargetOffset", [&] { cam.SetTargetOffset(Vector3(0, 1.5f, 0)); },
         [&] { return cam.mTargetOffset == Vector3(0, 1.5f, 0); }},
        {"SetTriggerHorizontalPercentage", [&] { cam.SetTriggerHorizontalPercentage(1.5f); },
         [&] { return cam.mHorizontalTriggerPercentage == 1.5f; }},
        {"SetTriggerVerticalPercentage", [&] { cam.SetTriggerVerticalPercentage(-0.5f); },
         [&] { return cam.mVerticalTriggerPercentage == -0.5f; }},
        {"SetDampen", [&] { cam.SetDampen(-3.0f); }, [&] { return cam.mDampenValue == -3.0f; }},
        {"SetAnimationTime", [&] { cam.SetAnimationTime(2.5f); }, [&] { return cam.mAnimationTime == 2.5f; }},
        {"SetOrbitRelative", [&] { cam.SetOrbitRelative(true); }, [&] { return cam.mbOrbitRelative; }},
        {"SetAlwaysActive", [&] { cam.SetAlwaysActive(true); }, [&] { return cam.mbAlwaysActive; }},
        {"SetDynamicConversationDistance", [&] { cam.SetDynamicConversationDistance(12.0f); },
         [&] { return cam.mDynamicConversationDistance == 12.0f; }},
        {"SetResetOnActivate", [&] { cam.SetResetOnActivate(false); },
         [&] { return !cam.mbResetOnActivate && !cam.mbResetPending; }},
    };
    for (const Row& row : rows) {
        // Checked before the call so that a default equal to the test value can't pass for a
        // working setter. The SetResetOnActivate row relies on both flags starting true.
        EXPECT_FALSE(row.stored()) << row.setter << " holds the value before";
        row.set();
        EXPECT_TRUE(row.stored()) << row.setter;
    }
}

TEST_F(NavCamKeysTest, TheAnimationTimeAlsoMovesTheInternalController)
{
    NavCam cam;
    cam.mpInternalController = new PlaybackController;
    cam.SetAnimationTime(1.25f);
    EXPECT_EQ(cam.mAnimationTime, 1.25f);
    EXPECT_EQ(cam.mpInternalController->mTime, 1.25f);
    // The pointer is cleared before the controllers are freed, so the camera never points at one
    // that the next call destroys.
    cam.mpInternalController = nullptr;
    PlaybackController::FreeUnreferenced();
}

TEST_F(NavCamKeysTest, ResetAllMarksEveryCameraAndSkipsTheNextFrame)
{
    // No camera: the frame is skipped all the same.
    NavCam::ResetAll();
    EXPECT_EQ(sNavRenderDelay, 1);
    // A longer delay already asked for stays.
    sNavRenderDelay = 3;
    NavCam::ResetAll();
    EXPECT_EQ(sNavRenderDelay, 3);

    // The global list links cameras by address, so they are held through unique_ptr: the vector
    // may move its pointers as it grows, but the cameras stay put.
    std::vector<std::unique_ptr<NavCam>> cams;
    for (int i = 0; i < 3; ++i) {
        cams.push_back(std::make_unique<NavCam>());
        // A new camera already has its reset pending. Without clearing the flag, the check after
        // ResetAll would pass even if ResetAll did nothing.
        cams.back()->mbResetPending = false;
    }
    NavCam::ResetAll();
    for (const auto& cam : cams)
        EXPECT_TRUE(cam->mbResetPending);

    // Turning "Reset on Activate" off withdraws the reset before the camera's next update;
    // turning it on asks for one.
    cams[0]->SetResetOnActivate(false);
    EXPECT_FALSE(cams[0]->mbResetPending);
    cams[0]->SetResetOnActivate(true);
    EXPECT_TRUE(cams[0]->mbResetPending);

    // Destroying the middle camera must unlink it from the global list, leaving its two
    // neighbours. The count covers the whole list, so a camera left over from elsewhere would also
    // show up here.
    cams.erase(cams.begin() + 1);
    EXPECT_EQ(NavCam::GetList().GetCount(), 2);
}

} // namespace
