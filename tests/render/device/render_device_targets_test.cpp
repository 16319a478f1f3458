// The render-target and depth-stencil stacks, the states and quad of a full-screen pass, and the
// single-register constant setters, on a headless device.
#include <gtest/gtest.h>

#include "WindowDeviceFixture.h"
#include "platform/d3d/D3DResources.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDeviceInternal.h"

namespace {

using namespace os::d3d;

// Checks that saved render state comes back exactly. Pushes and pops of the render-target and
// depth-stencil stacks are compared by bound surface and by reference count, and the post-effect
// pair by the states a recorded draw saw and those left afterwards. NewTarget makes surfaces whose
// references the fixture holds until TearDown. Live() shows what the device has bound, while the
// call log and draw records show what was sent to it; both records are emptied on reading, so a
// check covers what happened since the last take.
class RenderDeviceTargetsTest : public test::WindowDeviceFixture {
protected:
    void TearDown() override
    {
        // The vectors own one reference per object, from GetSurfaceLevel and CreateTexture. They
        // are given back before the base fixture's teardown runs.
        for (IDirect3DSurface9* surface : mSurfaces)
            surface->Release();
        for (IDirect3DTexture9* texture : mTextures)
            texture->Release();
        // The mirror flag is static state that outlives the fixture object, so it is put back here
        // for the next test.
        RenderDevice::SetMirrored(false);
        test::WindowDeviceFixture::TearDown();
    }

    // Level 0 of a new render-target texture; the test holds the surface's reference.
    IDirect3DSurface9* NewTarget()
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(Device()->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                          nullptr),
                  D3D_OK);
        mTextures.push_back(texture);
        IDirect3DSurface9* surface = nullptr;
        texture->GetSurfaceLevel(0, &surface);
        mSurfaces.push_back(surface);
        return surface;
    }

    DWORD State(D3DRENDERSTATETYPE state) const { return Live().renderStates[state]; }

    std::vector<IDirect3DTexture9*> mTextures;
    std::vector<IDirect3DSurface9*> mSurfaces;
};

TEST_F(RenderDeviceTargetsTest, NestedPushesRestoreEachTargetAndGiveBackEveryReference)
{
    IDirect3DSurface9* backBuffer = Live().renderTargets[0];
    ASSERT_NE(backBuffer, nullptr);
    IDirect3DSurface9* first = NewTarget();
    IDirect3DSurface9* second = NewTarget();
    // Taken before the push, so it is the count that two balanced push and pop pairs must bring
    // back.
    const uint32_t backBufferRefs = backBuffer->GetRefCount();

    RenderDevice::PushRenderTarget();
    Device()->SetRenderTarget(0, first);
    // Read while first is bound, so whatever the binding itself adds is already in the number; the
    // inner push and pop must return to it.
    const uint32_t firstRefs = first->GetRefCount();
    RenderDevice::PushRenderTarget();
    Device()->SetRenderTarget(0, second);
    // The depth counts pushes, not targets set: two pushes give 2, although three surfaces have
    // been bound in turn.
    EXPECT_EQ(RenderDevice::GetRenderTargetStackDepth(), 2);

    RenderDevice::PopRenderTarget();
    EXPECT_EQ(Live().renderTargets[0], first);
    EXPECT_EQ(first->GetRefCount(), firstRefs);
    RenderDevice::PopRenderTarget();
    EXPECT_EQ(Live().renderTargets[0], backBuffer);
    EXPECT_EQ(backBuffer->GetRefCount(), backBufferRefs);
    EXPECT_EQ(RenderDevice::GetRenderTargetStackDepth(), 0);

    // The depth-stencil stack works the same way.
    IDirect3DSurface9* depth = Live().depthStencil;
    ASSERT_NE(depth, nullptr);
    const uint32_t depthRefs = depth->GetRefCount();
    RenderDevice::PushDepthStencil();
    // Unbinding the surface makes the restore visible: the pop has to bind depth again instead of
    // finding it still there.
    Device()->SetDepthStencilSurface(nullptr);
    RenderDevice::PopDepthStencil();
    EXPECT_EQ(Live().depthStencil, depth);
    EXPECT_EQ(depth->GetRefCount(), depthRefs);
}

TEST_F(RenderDeviceTargetsTest, APopWithoutAPushChangesNothing)
{
    IDirect3DSurface9* target = NewTarget();
    Device()->SetRenderTarget(0, target);
    IDirect3DSurface9* depth = Live().depthStencil;
    os::SetCallLogEnabled(true);
    // Drains what is already logged, so the emptiness check below speaks for the two pops alone.
    // The bound surfaces are read afterwards as a second check.
    TakeCallRecords();
    RenderDevice::PopRenderTarget();
    RenderDevice::PopDepthStencil();
    EXPECT_TRUE(TakeCallRecords().empty());
    EXPECT_EQ(Live().renderTargets[0], target);
    EXPECT_EQ(Live().depthStencil, depth);
}

TEST_F(RenderDeviceTargetsTest, TargetsStillPushedAtShutdownAreReleased)
{
    RenderDevice::PushRenderTarget();
    RenderDevice::PushDepthStencil();
    // Nothing is popped first, so Shutdown itself must release the references held by both stacks.
    // One left over would show as a live surface or a line in the leak report, and the depths must
    // fall back to 0 as well.
    RenderDevice::Shutdown();
    EXPECT_EQ(RenderDevice::GetRenderTargetStackDepth(), 0);
    EXPECT_EQ(RenderDevice::GetDepthStencilStackDepth(), 0);
    EXPECT_TRUE(GetLeakReport().empty());
    EXPECT_EQ(GetLiveCounts().Live(ObjectKind::Surface), 0);
}

TEST_F(RenderDeviceTargetsTest, PushPostEffectStatesDrawsTheStaticQuadOnlyWithAWindow)
{
    os::SetCallLogEnabled(true);
    TakeCallRecords();
    const os::HWND window = RenderSettings::Get().mWindow;
    RenderSettings::Get().mWindow = nullptr;
    RenderDevice::PushPostEffectStates();
    // The window is put back before the check, because the second half needs it to get its quad.
    RenderSettings::Get().mWindow = window;
    EXPECT_TRUE(TakeCallRecords().empty());

    // Depth testing and culling start out opposite to what the pass wants, so the 0 and
    // D3DCULL_NONE in the draw record must come from PushPostEffectStates.
    Device()->SetRenderState(D3DRS_ZENABLE, 1);
    Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    SetDrawRecording(true);
    ASSERT_TRUE(RenderDevice::BeginScene());
    RenderDevice::PushPostEffectStates();
    RenderDevice::EndScene();
    const std::vector<DrawRecord> draws = TakeDrawRecords();
    ASSERT_EQ(draws.size(), 1u);
    const DrawRecord& draw = draws[0];
    EXPECT_EQ(draw.method, "Device.DrawPrimitive");
    // Start vertex 0 and two primitives: a fan of two triangles uses four vertices, one for each
    // corner of the quad.
    EXPECT_EQ(draw.args, (std::vector<double>{(double)D3DPT_TRIANGLEFAN, 0, 2}));
    EXPECT_EQ(draw.renderStates[D3DRS_CLIPPING], 1u);
    EXPECT_EQ(draw.renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_NONE);
    EXPECT_EQ(draw.renderStates[D3DRS_ZENABLE], 0u);
    EXPECT_EQ(draw.renderStates[D3DRS_ZWRITEENABLE], 0u);
    EXPECT_EQ(draw.streams[0].buffer, GetStaticVertexBuffer(0).mpD3DBuffer->GetId());
    // The strides give the layout: 12 bytes are three floats of position in stream 0, and 8 bytes
    // are two floats of texture coordinate in stream 1.
    EXPECT_EQ(draw.streams[0].stride, 12u);
    EXPECT_EQ(draw.streams[1].buffer, GetStaticVertexBuffer(1).mpD3DBuffer->GetId());
    EXPECT_EQ(draw.streams[1].stride, 8u);
}

TEST_F(RenderDeviceTargetsTest, PopPostEffectStatesTurnsDepthOnAndRestoresTheCullModeThroughTheMirror)
{
    const struct {
        // With the mirror on, the two winding orders swap: a saved D3DCULL_CW comes back as
        // D3DCULL_CCW and the other way round. D3DCULL_NONE has no opposite and stays as it is.
        DWORD saved;
        bool mirrored;
        DWORD restored;
    } cases[] = {
        {D3DCULL_CW, false, D3DCULL_CW},
        {D3DCULL_CW, true, D3DCULL_CCW},
        {D3DCULL_CCW, true, D3DCULL_CW},
        {D3DCULL_NONE, true, D3DCULL_NONE},
    };
    // A value other than 0, so a pair that reset the variant and did not put it back would be
    // noticed.
    RenderSettings::Get().mCurrentVariant = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.saved << (c.mirrored ? " mirrored" : ""));
        Device()->SetRenderState(D3DRS_CULLMODE, c.saved);
        // Unlike the cull mode, the depth function is not returned to its earlier value:
        // D3DCMP_ALWAYS goes in and D3DCMP_LESSEQUAL is expected after the pop.
        Device()->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        RenderDevice::PushPostEffectStates();
        // Switched on between push and pop, so the cull mode was saved unmirrored and the mirror
        // applies when it is restored.
        RenderDevice::SetMirrored(c.mirrored);
        RenderDevice::PopPostEffectStates();
        RenderDevice::SetMirrored(false);
        EXPECT_EQ(State(D3DRS_CULLMODE), c.restored);
        EXPECT_EQ(State(D3DRS_CLIPPING), 1u);
        EXPECT_EQ(State(D3DRS_ZENABLE), 1u);
        EXPECT_EQ(State(D3DRS_ZWRITEENABLE), 1u);
        EXPECT_EQ(State(D3DRS_ZFUNC), (DWORD)D3DCMP_LESSEQUAL);
        EXPECT_EQ(Live().vertexShader, nullptr);
        EXPECT_EQ(Live().pixelShader, nullptr);
        EXPECT_EQ(RenderSettings::Get().mCurrentVariant, 3);
    }
}

TEST_F(RenderDeviceTargetsTest, SingleConstantsFillOneRegister)
{
    // The two overloads fill a register differently: three components plus a separate w here, a
    // whole four-component vector in the next call.
    RenderDevice::SetVertexShaderConstant(5, Vector3(1.0f, 2.0f, 3.0f), 4.0f);
    RenderDevice::SetVertexShaderConstant(6, os::d3dx::D3DXVECTOR4{5.0f, 6.0f, 7.0f, 8.0f});
    const float expected[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(Live().vertexConstants[5 + i][k], expected[i][k]);
            // The mirror is indexed by the same register number as the device, so both must show
            // the same four floats.
            EXPECT_EQ(RenderDevice::GetVertexShaderConstantMirror()[5 + i][k], expected[i][k]);
        }
    // The register after the last one written still holds 0, so neither call ran past its own four
    // floats.
    EXPECT_EQ(Live().vertexConstants[7][0], 0.0f);
}

} // namespace
