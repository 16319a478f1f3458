// The effect state manager: its interface ids and reference count, the slot order of its
// operations, the fixed-function slots it does not implement, what it forwards to the render
// device, and a fresh instance after the release.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "../device/WindowDeviceFixture.h"
#include "platform/d3d/D3DResources.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderStaticResources.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/K5EffectStateManager.h"

namespace {

using namespace os::d3d;
using namespace os::d3dx;

class EffectStateManagerTest : public test::WindowDeviceFixture {
protected:
    void TearDown() override
    {
        ReleaseEffectStateManager();
        test::WindowDeviceFixture::TearDown();
    }
};

// The table slot of a virtual operation, from the member pointer (an odd offset into the table
// for a virtual function, in the ABI both compilers of the project follow).
template <class M>
long Slot(M member)
{
    struct {
        uintptr_t ptr;
        ptrdiff_t adjust;
    } rep;
    static_assert(sizeof(member) == sizeof(rep));
    std::memcpy(&rep, &member, sizeof(rep));
    return (long)((rep.ptr - 1) / sizeof(void*));
}

TEST_F(EffectStateManagerTest, OperationsSitInTheInterfaceSlotOrder)
{
    using I = ID3DXEffectStateManager;
    EXPECT_EQ(Slot(&I::QueryInterface), 0);
    EXPECT_EQ(Slot(&I::AddRef), 1);
    EXPECT_EQ(Slot(&I::Release), 2);
    EXPECT_EQ(Slot(&I::SetTransform), 3);
    EXPECT_EQ(Slot(&I::LightEnable), 6);
    EXPECT_EQ(Slot(&I::SetRenderState), 7);
    EXPECT_EQ(Slot(&I::SetTexture), 8);
    EXPECT_EQ(Slot(&I::SetSamplerState), 10);
    EXPECT_EQ(Slot(&I::SetNPatchMode), 11);
    EXPECT_EQ(Slot(&I::SetFVF), 12);
    EXPECT_EQ(Slot(&I::SetVertexShader), 13);
    EXPECT_EQ(Slot(&I::SetVertexShaderConstantB), 16);
    EXPECT_EQ(Slot(&I::SetPixelShader), 17);
    EXPECT_EQ(Slot(&I::SetPixelShaderConstantB), 20);
}

TEST_F(EffectStateManagerTest, InterfaceIdsAndReferenceCount)
{
    K5EffectStateManager* manager = GetEffectStateManager();
    EXPECT_EQ(GetEffectStateManager(), manager);  // one per process
    EXPECT_EQ(manager->GetRefCount(), 1u);
    for (const IID& iid : {IID_IUnknown, IID_ID3DXEffectStateManager}) {
        void* out = nullptr;
        EXPECT_EQ(manager->QueryInterface(iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<ID3DXEffectStateManager*>(manager));
    }
    EXPECT_EQ(manager->GetRefCount(), 3u);
    IID other = IID_ID3DXEffectStateManager;
    other.Data4[7] ^= 1;
    void* out = manager;
    EXPECT_EQ(manager->QueryInterface(other, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(manager->GetRefCount(), 3u);
    EXPECT_EQ(manager->AddRef(), 4u);
    EXPECT_EQ(manager->Release(), 3u);
    EXPECT_EQ(manager->Release(), 2u);
    EXPECT_EQ(manager->Release(), 1u);
}

TEST_F(EffectStateManagerTest, FixedFunctionSlotsAreNotImplemented)
{
    K5EffectStateManager* manager = GetEffectStateManager();
    D3DMATRIX identity = {};
    EXPECT_EQ(manager->SetTransform(D3DTS_WORLD, &identity), E_NOTIMPL);
    EXPECT_EQ(manager->SetMaterial(nullptr), E_NOTIMPL);
    EXPECT_EQ(manager->SetLight(0, nullptr), E_NOTIMPL);
    EXPECT_EQ(manager->LightEnable(0, 1), E_NOTIMPL);
    EXPECT_EQ(manager->SetNPatchMode(2.0f), E_NOTIMPL);
}

TEST_F(EffectStateManagerTest, StateChangesReachTheDevice)
{
    K5EffectStateManager* manager = GetEffectStateManager();
    EXPECT_EQ(manager->SetRenderState(D3DRS_ZWRITEENABLE, 0), S_OK);
    EXPECT_EQ(Live().renderStates[D3DRS_ZWRITEENABLE], 0u);
    EXPECT_EQ(manager->SetSamplerState(3, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), S_OK);
    EXPECT_EQ(Live().samplerStates[3][D3DSAMP_ADDRESSU], (DWORD)D3DTADDRESS_CLAMP);
    EXPECT_EQ(manager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X), S_OK);
    EXPECT_EQ(Live().stageStates[1][D3DTSS_COLOROP], (DWORD)D3DTOP_MODULATE2X);
    EXPECT_EQ(manager->SetFVF(0x102), S_OK);
    EXPECT_EQ(Live().fvf, 0x102u);
    EXPECT_EQ(manager->SetVertexShader(nullptr), D3D_OK);
    const float constant[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    EXPECT_EQ(manager->SetVertexShaderConstantF(5, constant, 1), D3D_OK);
    EXPECT_EQ(Live().vertexConstants[5][2], 3.0f);

    // A null texture binds the default texture, recorded as the render device records its own.
    K5Texture* grey = GetStaticDefaultTexture();
    ASSERT_TRUE(grey && grey->GetD3DTexture());
    EXPECT_EQ(manager->SetTexture(0, nullptr), S_OK);
    EXPECT_EQ(Live().textures[0], grey->GetD3DTexture());
    EXPECT_EQ(RenderSettings::Get().mBoundTextures[0], grey->GetD3DTexture());
    // Stages past the device's 0-15 change nothing and still succeed.
    IDirect3DBaseTexture9* before = Live().textures[15];
    for (DWORD stage : {16u, 17u, 0xFFFFFFFFu})
        EXPECT_EQ(manager->SetTexture(stage, grey->GetD3DTexture()), S_OK) << stage;
    EXPECT_EQ(Live().textures[15], before);
}

TEST_F(EffectStateManagerTest, ReleaseForgetsTheInstanceAndTheReadyFlag)
{
    InitEffectSystem();
    K5EffectStateManager* first = GetEffectStateManager();
    first->AddRef();  // still held elsewhere: the release drops only the registry's reference
    ReleaseEffectStateManager();
    EXPECT_FALSE(IsEffectSystemReady());
    EXPECT_FALSE(HasEffectStateManager());
    EXPECT_EQ(first->GetRefCount(), 1u);
    K5EffectStateManager* second = GetEffectStateManager();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetRefCount(), 1u);
    EXPECT_EQ(first->Release(), 0u);
    ReleaseEffectStateManager();
    ReleaseEffectStateManager();  // nothing left: harmless
    EXPECT_FALSE(HasEffectStateManager());
}

} // namespace
