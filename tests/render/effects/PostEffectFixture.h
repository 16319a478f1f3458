#pragma once
// The post-effect chain on a 1024 x 768 device: the eight screen effects entered in the registry
// as recording effects, the chain created and the render targets sized from the back buffer.
// Every effect writes its calls into one shared log ("FX_Glow Begin"), and each pass notes the
// device's render target 0 as it begins.
#include <map>
#include <string>
#include <vector>

#include "platform/d3d/D3DResources.h"
#include "platform/os/OsCallLog.h"
#include "render/device/WindowDeviceFixture.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/K5Effect.h"
#include "render/effects/PostEffectMask.h"
#include "render/effects/PostEffects.h"
#include "render/effects/RenderTargets.h"

namespace test {

// The texture whose level 0 is the device's render target 0; null for the back buffer.
inline os::d3d::IDirect3DTexture9* CurrentTargetTexture()
{
    os::d3d::IDirect3DSurface9* target = RenderSettings::Get().mpDevice->GetLiveState().renderTargets[0];
    return target ? target->Container() : nullptr;
}

// Vector, matrix array and sampler calls are accepted but leave no trace, so tests can't look for
// them in the log.
class ChainEffect : public K5Effect {
public:
    ChainEffect(const String& name, std::vector<std::string>& log) : K5Effect(name, String("Chain.fx")), mLog(log) {}

    bool SetFloat(int id, float value) override
    {
        // Keeps only the latest value for an id; the log still has a line for every call.
        mFloats[id] = value;
        return Note("SetFloat " + std::to_string(id));
    }
    bool SetVector(int, const os::d3dx::D3DXVECTOR4&) override { return true; }
    bool SetMatrix(int id, const os::d3dx::D3DXMATRIX& value) override
    {
        mMatrices[id] = value;
        return Note("SetMatrix " + std::to_string(id));
    }
    bool SetMatrixArray(int, int, const os::d3dx::D3DXMATRIX*) override { return true; }
    bool SetTexture(int id, K5Texture* texture) override
    {
        mTextures[id] = texture;
        return Note("SetTexture " + std::to_string(id));
    }
    bool SetSamplerWrap(int, bool, bool) override { return true; }
    int GetNumPasses(const String&) override { return mPasses; }
    int Begin(const String&) override
    {
        Note("Begin");
        return mPasses;
    }
    void End() override { Note("End"); }
    void BeginEffectPass(int pass) override
    {
        // Appended on every pass of every Begin and never cleared here, so entries run on across
        // frames. Null means the pass drew to the back buffer.
        mPassTargets.push_back(CurrentTargetTexture());
        Note("Pass " + std::to_string(pass));
    }
    void EndPass() override {}
    void CommitChanges() override {}
    bool ValidateTechnique(const String&) override { return true; }
    void CollectUsedParameters(uint64_t&) override {}
    const os::d3d::DWORD* GetPassVertexShader(const String&, int) override { return nullptr; }

    // Counts whole-line matches for this effect only: on FX_Glow, Count("SetFloat 1") matches
    // "FX_Glow SetFloat 1" but not "FX_Glow SetFloat 12".
    int Count(const std::string& call) const
    {
        int n = 0;
        for (const std::string& line : mLog)
            n += line == std::string(GetName()) + " " + call;
        return n;
    }

    // Returned by both GetNumPasses and Begin, so a test changes it before drawing to get more
    // passes.
    int mPasses = 1;
    std::map<int, float> mFloats;
    std::map<int, os::d3dx::D3DXMATRIX> mMatrices;
    std::map<int, K5Texture*> mTextures;
    std::vector<os::d3d::IDirect3DTexture9*> mPassTargets;

private:
    bool Note(const std::string& call)
    {
        mLog.push_back(std::string(GetName()) + " " + call);
        // Beside the device's calls, for tests that follow a whole frame.
        if (os::IsCallRecordingWanted())
            os::RecordCall("Effect " + mLog.back());
        return true;
    }
    // A reference to the fixture's log, which must outlive every call made on the effect.
    std::vector<std::string>& mLog;
};

inline const char* const kPostEffectNames[] = {"FX_Simple",         "FX_GaussianBlurX1", "FX_GaussianBlurX2",
                                               "FX_GaussianBlurX3", "FX_GaussianBlurX4", "FX_DepthOfField",
                                               "FX_Glow",           "FX_DimSelection"};

class PostEffectFixture : public WindowDeviceFixture {
protected:
    void SetUp() override
    {
        WindowDeviceFixture::SetUp();
        // The chain goes before the registry here as in TearDown, and both are emptied before the
        // new effects are entered.
        DestroyPostEffects();
        ShutdownEffectSystem();
        for (const char* name : kPostEffectNames) {
            auto* effect = new ChainEffect(String(name), mLog);
            EnterEffect(effect, 0);
            // A plain pointer for lookup; the fixture never deletes the effect itself.
            mEffects[name] = effect;
        }
        PostEffectMask() = 0;
        // A failure here returns from SetUp, so no render targets are made and the test body is
        // skipped, though TearDown still runs.
        ASSERT_TRUE(CreatePostEffects());
        CreateRenderTargets();
    }
    void TearDown() override
    {
        EndPostEffects();
        ReleaseRenderTargets();
        DestroyPostEffects();
        ShutdownEffectSystem();
        SetDimSelectionAmount(0.0f);
        PostEffectMask() = 0;
        // Comes last because the base fixture's device has to outlast the targets and effects
        // released above.
        WindowDeviceFixture::TearDown();
    }

    // Throws std::out_of_range for a name not in kPostEffectNames.
    ChainEffect& Effect(const std::string& name) { return *mEffects.at(name); }
    K5Texture* Texture(RenderTargetTexture* t) const { return t ? &t->mTexture : nullptr; }
    static os::d3d::IDirect3DTexture9* D3D(RenderTargetTexture* t) { return t ? t->mTexture.GetD3DTexture() : nullptr; }
    // The id must name an existing target, since the result is dereferenced; a target without a
    // current texture gives null.
    static os::d3d::IDirect3DTexture9* D3DOfTarget(int id) { return D3D(GetRenderTarget(id)->GetCurrentTexture()); }
    // Render target depth first, then depth stencil; equal pairs before and after a call show that
    // its pushes and pops balance.
    static std::pair<int, int> StackDepths()
    {
        return {RenderDevice::GetRenderTargetStackDepth(), RenderDevice::GetDepthStencilStackDepth()};
    }

    std::vector<std::string> mLog;
    std::map<std::string, ChainEffect*> mEffects;
};

} // namespace test
