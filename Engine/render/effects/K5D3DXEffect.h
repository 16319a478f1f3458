#pragma once
// K5D3DXEffect: the effect of the effect library behind K5Effect. At creation it looks up, once,
// the handle of every engine parameter the effect declares, the sampler of every texture
// parameter in pass "p0" of "DefaultTechnique", and the vertex streams of the first four passes
// of that technique; parameters the effect does not declare are skipped by every setter.
#include "platform/d3dx/D3DXEffect.h"
#include "render/effects/EffectParameterNames.h"
#include "render/effects/K5Effect.h"

class K5D3DXEffect : public K5Effect {
public:
    // Takes the effect's reference.
    static K5D3DXEffect* Create(os::d3dx::ID3DXEffect* effect, const String& name, const String& sourceFile);
    ~K5D3DXEffect() override;

    bool SetFloat(int id, float value) override;
    bool SetVector(int id, const os::d3dx::D3DXVECTOR4& value) override;
    bool SetMatrix(int id, const os::d3dx::D3DXMATRIX& value) override;
    bool SetMatrixArray(int id, int count, const os::d3dx::D3DXMATRIX* values) override;
    bool SetTexture(int id, K5Texture* texture) override;
    // Through the effect state manager, for samplers 0-7 only.
    bool SetSamplerWrap(int id, bool wrapU, bool wrapV) override;
    int GetNumPasses(const String& technique) override;
    int Begin(const String& technique) override;
    void End() override;
    void BeginEffectPass(int pass) override;
    void EndPass() override;
    void CommitChanges() override;
    bool ValidateTechnique(const String& technique) override;
    void CollectUsedParameters(uint64_t& mask) override;
    const os::d3d::DWORD* GetPassVertexShader(const String& technique, int pass) override;

    os::d3dx::ID3DXEffect* GetD3DXEffect() const { return mpEffect; }
    os::d3dx::D3DXHANDLE GetParameterHandle(int id) const;
    // The sampler of a texture parameter (33-47); -1 when the effect has none.
    int GetSamplerIndex(int id) const;

private:
    K5D3DXEffect(os::d3dx::ID3DXEffect* effect, const String& name, const String& sourceFile);
    // The sampler of every texture parameter, -1 where the effect has none.
    void FindSamplerIndices();
    void FindStreamMasks();

    os::d3dx::ID3DXEffect* mpEffect = nullptr;
    // The pass count of the technique last asked for, and the effect it was read from.
    os::d3dx::ID3DXEffect* mpCountedEffect = nullptr;
    String mCountedTechnique;
    int mCountedPasses = 0;
    os::d3dx::D3DXHANDLE mParameters[kEffectParameterCount] = {};
    int mSamplers[kTextureParameterCount] = {};
};
