// Present on a headless device: loss and recovery through CreateDevice, resets asked for by the
// window-mode setters, screenshots taking a frame's place, and the final release of the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "WindowDeviceFixture.h"
#include "resources/cache/CacheServices.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/d3d/D3DResources.h"
#include "platform/d3d/Direct3D.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/device/RenderStaticResources.h"

namespace {

using namespace os::d3d;

class RenderDevicePresentTest : public test::WindowDeviceFixture {
protected:
    void SetUp() override
    {
        test::WindowDeviceFixture::SetUp();
        os::SetCallLogEnabled(true);
        TakeCallRecords();
    }
    void TearDown() override
    {
        GetCacheServices().mpGetFrameNumber = nullptr;
        render_device::SetWindowedSetting(true);
        test::WindowDeviceFixture::TearDown();
    }

    // How often each of Present, TestCooperativeLevel and Reset reached the device since the
    // last call.
    struct Calls {
        int present = 0, test = 0, reset = 0;
        std::vector<double> lastReset;
    };
    static Calls Frame()
    {
        RenderDevice::Present();
        Calls calls;
        for (const CallRecord& r : TakeCallRecords()) {
            if (r.method == "Device.Present")
                ++calls.present;
            else if (r.method == "Device.TestCooperativeLevel")
                ++calls.test;
            else if (r.method == "Device.Reset") {
                ++calls.reset;
                calls.lastReset = r.args;
            }
        }
        return calls;
    }
    // Asks the device itself; its own test is left out of the next frame's counts.
    static bool Usable()
    {
        const bool ok = RenderSettings::Get().mpDevice->TestCooperativeLevel() == D3D_OK && !RenderDevice::IsResetNeeded();
        TakeCallRecords();
        return ok;
    }
};

TEST_F(RenderDevicePresentTest, ALostDeviceCostsOneTestPerFrameAndIsResetOnceReturned)
{
    Calls c = Frame();
    EXPECT_EQ(c.present, 1);
    EXPECT_EQ(c.test, 0);

    LoseDevice();
    c = Frame();  // the present that notices the loss
    EXPECT_EQ(c.present, 1);
    for (int i = 0; i < 3; ++i) {
        c = Frame();
        EXPECT_EQ(c.present, 0);
        EXPECT_EQ(c.test, 1);
        EXPECT_EQ(c.reset, 0);
    }

    ReturnDevice();
    c = Frame();  // not-reset seen, tested again, reset through CreateDevice
    EXPECT_EQ(c.present, 0);
    EXPECT_EQ(c.test, 2);
    EXPECT_EQ(c.reset, 1);
    EXPECT_TRUE(RenderDevice::IsDeviceCreated());
    EXPECT_TRUE(Usable());
    c = Frame();
    EXPECT_EQ(c.present, 1);
    EXPECT_EQ(c.test, 0);
    EXPECT_EQ(c.reset, 0);
}

TEST_F(RenderDevicePresentTest, TheRecoveringResetRebuildsEveryStaticResourceOnce)
{
    const LiveCounts before = GetLiveCounts();
    ASSERT_GE(before.Live(ObjectKind::Texture), 11);  // five static textures and six toon ramps
    ASSERT_GE(before.Live(ObjectKind::VertexBuffer), 3);
    LoseDevice();
    Frame();
    Frame();
    ReturnDevice();
    os::SetCallLogEnabled(true);
    os::TakeCallLog();
    ASSERT_EQ(Frame().reset, 1);
    const std::vector<std::string> log = os::TakeCallLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "InitStaticResources"), 1);
    EXPECT_TRUE(Usable());

    // Each old copy went before its new one was made.
    const LiveCounts after = GetLiveCounts();
    for (ObjectKind kind : {ObjectKind::Texture, ObjectKind::VertexBuffer, ObjectKind::Surface})
        EXPECT_EQ(after.Live(kind), before.Live(kind)) << KindName(kind);
    EXPECT_GT(after.Created(ObjectKind::Texture), before.Created(ObjectKind::Texture));
    for (K5Texture* texture : {GetStaticWhiteTexture(), GetStaticDefaultTexture(), GetStaticLookupTexture(),
                               GetStaticDiffuseEnvMap(), GetStaticDiffuseBumpLightmapEnvMap()}) {
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(texture->HasD3DTexture());
    }
    for (int levels = 2; levels <= 7; ++levels)
        EXPECT_NE(RenderDevice::GetToonTexture(levels), nullptr) << levels;
    EXPECT_EQ(Frame().present, 1);
}

TEST_F(RenderDevicePresentTest, AScreenshotTakesTheFramesPlaceEvenWhileLost)
{
    LoseDevice();
    Frame();
    RenderDevice::RequestScreenshot(String("shot.bmp"));
    Calls c = Frame();
    EXPECT_EQ(c.present + c.test + c.reset, 0);
    EXPECT_TRUE(RenderSettings::Get().mPendingScreenshot.empty());
    c = Frame();  // the name is used once
    EXPECT_EQ(c.test, 1);

    ReturnDevice();
    Frame();
    RenderDevice::RequestScreenshot(String("shot.bmp"));
    c = Frame();
    EXPECT_EQ(c.present, 0);
    EXPECT_EQ(Frame().present, 1);
}

TEST_F(RenderDevicePresentTest, ModeChangesWaitForTheNextPresentAndShareOneReset)
{
    ASSERT_TRUE(RenderDevice::IsWindowed());
    RenderDevice::SetWindowed(true);  // already in effect
    EXPECT_FALSE(RenderDevice::IsResetNeeded());
    EXPECT_EQ(Frame().reset, 0);

    RenderDevice::ToggleFullscreen();
    RenderDevice::ToggleFullscreen();
    RenderDevice::SetAntiAliasingQuality(-5);
    RenderDevice::SetFullscreenSize(Vector2(1280.0f, 720.0f));
    EXPECT_TRUE(RenderDevice::IsWindowed());
    EXPECT_TRUE(RenderDevice::IsResetNeeded());
    EXPECT_TRUE(TakeCallRecords().empty());  // the setters leave the device alone
    Calls c = Frame();
    EXPECT_EQ(c.present, 1);
    EXPECT_EQ(c.reset, 1);
    EXPECT_FALSE(RenderDevice::IsResetNeeded());
    EXPECT_EQ(RenderSettings::Get().mFullscreenSize, Vector2(1280.0f, 720.0f));
    EXPECT_EQ(Frame().reset, 0);
}

TEST_F(RenderDevicePresentTest, AModeChangeMadeWhileLostIsAppliedByTheRecoveringReset)
{
    // Past the first frames, which always draw windowed.
    GetCacheServices().mpGetFrameNumber = [] { return (int32_t)10; };
    LoseDevice();
    Frame();
    RenderDevice::SetWindowed(false);
    Calls c = Frame();
    EXPECT_EQ(c.reset, 0);  // still lost: not reset into a lost device
    EXPECT_EQ(c.present, 0);
    EXPECT_TRUE(RenderDevice::IsResetNeeded());

    ReturnDevice();
    c = Frame();
    ASSERT_EQ(c.reset, 1);
    EXPECT_EQ(c.lastReset.at(2), 0.0);  // full screen
    EXPECT_TRUE(Usable());
    EXPECT_EQ(Frame().reset, 0);
}

TEST_F(RenderDevicePresentTest, ARefusedResetIsTriedAgainUntilTheDeviceTakesIt)
{
    InjectFailure(Op::Reset, 1, D3DERR_INVALIDCALL);
    RenderDevice::SetWindowed(false);
    EXPECT_EQ(Frame().reset, 1);
    int resets = 0, frames = 0;
    while (!Usable() && frames < 5) {
        resets += Frame().reset;
        ++frames;
    }
    EXPECT_TRUE(Usable());
    EXPECT_EQ(resets, 1);
    EXPECT_LE(frames, 2);
    EXPECT_EQ(Frame().present, 1);
}

// The loss is noticed by a present while the next reset is already due: that reset succeeds
// without the device ever asking for one, and the frames after it are presented again.
TEST_F(RenderDevicePresentTest, AChangeAfterARefusedResetEndsInPresentedFrames)
{
    const std::pair<const char*, void (*)()> changes[] = {
        {"size", [] { RenderDevice::SetScreenSize(Vector2(800.0f, 600.0f)); }},
        {"window mode", [] { RenderDevice::ToggleFullscreen(); }},
    };
    for (const auto& [name, change] : changes) {
        InjectFailure(Op::Reset, 1, D3DERR_INVALIDCALL);
        RenderDevice::SetAntiAliasingQuality(0);
        ASSERT_EQ(Frame().reset, 1) << name;  // refused: the device is lost
        change();
        const Calls c = Frame();  // the present finds the loss; the change's reset recovers
        EXPECT_EQ(c.present, 1) << name;
        EXPECT_EQ(c.reset, 1) << name;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Frame().present, 1) << name << " frame " << i;
        EXPECT_TRUE(Usable()) << name;
    }
}

TEST_F(RenderDevicePresentTest, ATargetLeftAliveKeepsTheDeviceLostUntilReleased)
{
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(Device()->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                      nullptr),
              D3D_OK);
    LoseDevice();
    Frame();
    ReturnDevice();
    for (int i = 0; i < 4; ++i) {
        Frame();
        EXPECT_FALSE(Usable()) << i;
    }
    target->Release();
    for (int i = 0; i < 3 && !Usable(); ++i)
        Frame();
    EXPECT_TRUE(Usable());
    EXPECT_EQ(Frame().present, 1);
}

TEST_F(RenderDevicePresentTest, ShutdownReleasesEverythingAndIsHarmlessWithoutADevice)
{
    EXPECT_TRUE(RenderDevice::Shutdown());
    EXPECT_EQ(RenderSettings::Get().mpDevice, nullptr);
    EXPECT_EQ(RenderSettings::Get().mpD3D, nullptr);
    EXPECT_FALSE(RenderDevice::IsDeviceCreated());
    const LiveCounts live = GetLiveCounts();
    for (int kind = 0; kind < (int)ObjectKind::kCount; ++kind)
        EXPECT_EQ(live.live[kind], 0) << KindName((ObjectKind)kind);
    EXPECT_TRUE(GetLeakReport().empty());
    EXPECT_TRUE(RenderDevice::Shutdown());
    TakeCallRecords();
    RenderDevice::Present();  // no device: nothing
    EXPECT_TRUE(TakeCallRecords().empty());
}

} // namespace
