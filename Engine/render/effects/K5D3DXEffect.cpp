/*
 * Adapts a library effect to the id-based interface of K5Effect. Creation resolves names into
 * handles, sampler indices and stream masks, so the setters index arrays instead of searching by
 * name. Techniques are still looked up by name, with the last pass count cached. A null library
 * effect is tolerated throughout: setters answer false, counts are 0 and the pass calls do
 * nothing.
 */
#include "render/effects/K5D3DXEffect.h"

#include <string>
#include <vector>

#include "platform/d3d/D3DResources.h"
#include "platform/d3dx/D3DXShader.h"
#include "platform/os/OsCallLog.h"
#include "render/device/K5Texture.h"
#include "render/effects/K5EffectStateManager.h"

using namespace os::d3d;
using namespace os::d3dx;

namespace {
// A vertex program reads v0-v15 at most.
constexpr UINT kMaxInputSemantics = 16;

// The vertex stream of an input: position 0, first texture coordinates 1, normal 2, blend
// weights 3, blend indices 4, second texture coordinates 5, tangent 7, light-map coordinates 9;
// -1 for inputs that no stream feeds.
int StreamOfSemantic(const D3DXSEMANTIC& s)
{
    switch (s.Usage) {
    case D3DDECLUSAGE_POSITION: return 0;
    case D3DDECLUSAGE_BLENDWEIGHT: return 3;
    case D3DDECLUSAGE_BLENDINDICES: return 4;
    case D3DDECLUSAGE_NORMAL: return 2;
    case D3DDECLUSAGE_TANGENT: return 7;
    case D3DDECLUSAGE_TEXCOORD:
        // Only texture coordinate sets 0, 1 and 2 have a stream; a higher index gives -1, which
        // the caller must test before shifting by it.
        return s.UsageIndex == 0 ? 1 : s.UsageIndex == 1 ? 5 : s.UsageIndex == 2 ? 9 : -1;
    default: return -1;
    }
}
} // namespace

K5D3DXEffect::K5D3DXEffect(ID3DXEffect* effect, const String& name, const String& sourceFile)
    : K5Effect(name, sourceFile), mpEffect(effect)
{
}

K5D3DXEffect* K5D3DXEffect::Create(ID3DXEffect* effect, const String& name, const String& sourceFile)
{
    // The base constructor already puts the effect in the global list and sets the default
    // technique and pass names that the lookups below depend on.
    auto* fx = new K5D3DXEffect(effect, name, sourceFile);
    for (int id = 0; id < kEffectParameterCount; ++id)
        fx->mParameters[id] = effect ? effect->GetParameterByName(nullptr, GetEffectParameterName(id)) : nullptr;
    fx->FindSamplerIndices();
    fx->FindStreamMasks();
    // Must follow the handle loop, because the used-parameter bits are taken from the handles that
    // were found.
    fx->CollectUsedParameters(fx->mUsedParameters);
    return fx;
}

K5D3DXEffect::~K5D3DXEffect()
{
    // Gives back the reference that was handed over at creation.
    if (mpEffect)
        mpEffect->Release();
}

void K5D3DXEffect::FindSamplerIndices()
{
    // Filled before any early return, because the array starts as zeros and 0 is a valid sampler
    // index.
    for (int& sampler : mSamplers)
        sampler = -1;
    if (!mpEffect)
        return;
    // The pixel program's constant table of pass "p0" is made once and asked for every texture
    // parameter's sampler.
    D3DXHANDLE technique = mpEffect->GetTechniqueByName(mDefaultTechnique.c_str());
    D3DXHANDLE pass = technique ? mpEffect->GetPassByName(technique, mPassName.c_str()) : nullptr;
    D3DXPASS_DESC desc = {};
    if (!pass || FAILED(mpEffect->GetPassDesc(pass, &desc)))
        return;
    ID3DXConstantTable* table = nullptr;
    if (FAILED(D3DXGetShaderConstantTable(desc.pPixelShaderFunction, &table)) || !table)
        return;
    std::string name = "Sampler_";
    for (int id = kFirstTextureParameter; id <= kLastTextureParameter; ++id) {
        // Cuts the string back to the eight characters of "Sampler_", dropping the previous
        // parameter's name.
        name.resize(8);
        name += GetEffectParameterName(id);
        D3DXHANDLE sampler = table->GetConstantByName(nullptr, name.c_str());
        const UINT index = sampler ? table->GetSamplerIndex(sampler) : (UINT)-1;
        // The table reports a missing sampler as the largest unsigned value, which is stored here
        // as -1.
        mSamplers[id - kFirstTextureParameter] = index == (UINT)-1 ? -1 : (int)index;
    }
    table->Release();
}

void K5D3DXEffect::FindStreamMasks()
{
    const int passes = GetNumPasses(mDefaultTechnique);
    // Passes past the fourth have no mask slot and are ignored. A pass that is skipped below keeps
    // mask 0.
    for (int pass = 0; pass < passes && pass < kPassStreamMasks; ++pass) {
        const DWORD* function = GetPassVertexShader(mDefaultTechnique, pass);
        // The first call, without an array, only asks for the number of inputs; the second one
        // fills the list.
        UINT count = 0;
        if (!function || FAILED(D3DXGetShaderInputSemantics(function, nullptr, &count)))
            continue;
        // The library writes every input of the program: the list is made to its count.
        if (count == 0 || count > kMaxInputSemantics)
            continue;
        std::vector<D3DXSEMANTIC> semantics(count);
        if (FAILED(D3DXGetShaderInputSemantics(function, semantics.data(), &count)))
            continue;
        // The second call writes count again, so the list's size bounds the loop as well.
        // Position, normal and first texture coordinates map to streams 0, 2 and 1, giving mask 1
        // + 4 + 2 = 7.
        for (UINT i = 0; i < count && i < semantics.size(); ++i)
            if (const int stream = StreamOfSemantic(semantics[i]); stream >= 0)
                mStreamMasks[pass] |= 1u << stream;
    }
}

D3DXHANDLE K5D3DXEffect::GetParameterHandle(int id) const
{
    return id >= 0 && id < kEffectParameterCount ? mParameters[id] : nullptr;
}

int K5D3DXEffect::GetSamplerIndex(int id) const
{
    return id >= kFirstTextureParameter && id <= kLastTextureParameter ? mSamplers[id - kFirstTextureParameter] : -1;
}

bool K5D3DXEffect::SetFloat(int id, float value)
{
    D3DXHANDLE h = GetParameterHandle(id);
    // The tests run left to right, so the library is never called without an effect or with the
    // handle of an undeclared or out-of-range id.
    return mpEffect && h && SUCCEEDED(mpEffect->SetFloat(h, value));
}

bool K5D3DXEffect::SetVector(int id, const D3DXVECTOR4& value)
{
    D3DXHANDLE h = GetParameterHandle(id);
    return mpEffect && h && SUCCEEDED(mpEffect->SetVector(h, &value));
}

bool K5D3DXEffect::SetMatrix(int id, const D3DXMATRIX& value)
{
    D3DXHANDLE h = GetParameterHandle(id);
    return mpEffect && h && SUCCEEDED(mpEffect->SetMatrix(h, &value));
}

bool K5D3DXEffect::SetMatrixArray(int id, int count, const D3DXMATRIX* values)
{
    D3DXHANDLE h = GetParameterHandle(id);
    // A negative count is refused before the cast, which would turn it into a huge unsigned
    // number.
    return mpEffect && h && count >= 0 && SUCCEEDED(mpEffect->SetMatrixArray(h, values, (UINT)count));
}

bool K5D3DXEffect::SetTexture(int id, K5Texture* texture)
{
    D3DXHANDLE h = GetParameterHandle(id);
    // A null texture is passed on as null, which unbinds the parameter; ClearTextures depends on
    // this.
    return mpEffect && h && SUCCEEDED(mpEffect->SetTexture(h, texture ? texture->GetD3DTexture() : nullptr));
}

bool K5D3DXEffect::SetSamplerWrap(int id, bool wrapU, bool wrapV)
{
    const int sampler = GetSamplerIndex(id);
    // Also catches the -1 of a parameter without a sampler, before it is cast to an unsigned
    // sampler number.
    if (sampler < 0 || sampler > 7)
        return false;
    K5EffectStateManager* manager = GetEffectStateManager();
    manager->SetSamplerState((DWORD)sampler, D3DSAMP_ADDRESSU, wrapU ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
    manager->SetSamplerState((DWORD)sampler, D3DSAMP_ADDRESSV, wrapV ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
    return true;
}

int K5D3DXEffect::GetNumPasses(const String& technique)
{
    // Every queued set asks for the count of the same technique: the last answer is kept.
    if (mpEffect && mpEffect == mpCountedEffect && technique == mCountedTechnique)
        return mCountedPasses;
    D3DXHANDLE h = mpEffect ? mpEffect->GetTechniqueByName(technique.c_str()) : nullptr;
    D3DXTECHNIQUE_DESC desc = {};
    const int passes = !h || FAILED(mpEffect->GetTechniqueDesc(h, &desc)) ? 0 : (int)desc.Passes;
    // A failed lookup is remembered too, as 0 passes, so asking again for a missing technique
    // costs no new search.
    mpCountedEffect = mpEffect;
    mCountedTechnique = technique;
    mCountedPasses = passes;
    return passes;
}

int K5D3DXEffect::Begin(const String& technique)
{
    D3DXHANDLE h = mpEffect ? mpEffect->GetTechniqueByName(technique.c_str()) : nullptr;
    // The technique has to be current before Begin, which starts whichever one is set. When this
    // fails, nothing has been begun and there is no End to match.
    if (!h || FAILED(mpEffect->SetTechnique(h)))
        return 0;
    UINT passes = 0;
    // With this flag the library neither saves nor restores device state, so states set by the
    // passes stay in force after End.
    if (FAILED(mpEffect->Begin(&passes, D3DXFX_DONOTSAVESTATE)))
        return 0;
    return (int)passes;
}

void K5D3DXEffect::End()
{
    if (mpEffect)
        mpEffect->End();
}

void K5D3DXEffect::BeginEffectPass(int pass)
{
    if (mpEffect && pass >= 0)
        mpEffect->BeginPass((UINT)pass);
}

void K5D3DXEffect::EndPass()
{
    if (mpEffect)
        mpEffect->EndPass();
}

void K5D3DXEffect::CommitChanges()
{
    // Parameters changed between BeginPass and EndPass reach the device only through this call;
    // without it the next draw uses the old values.
    if (mpEffect)
        mpEffect->CommitChanges();
}

bool K5D3DXEffect::ValidateTechnique(const String& technique)
{
    // Recorded before the lookup, so a request for a technique the effect lacks appears in the
    // call log as well.
    if (os::IsCallRecordingWanted())
        os::RecordCall(std::string("K5Effect::ValidateTechnique ") + mName.c_str() + " " + technique.c_str());
    D3DXHANDLE h = mpEffect ? mpEffect->GetTechniqueByName(technique.c_str()) : nullptr;
    return h && SUCCEEDED(mpEffect->ValidateTechnique(h));
}

void K5D3DXEffect::CollectUsedParameters(uint64_t& mask)
{
    // Adds bits without clearing the ones already in the mask. The 64-bit constant is needed
    // because texture ids run up to 47, and the ids must stay below 64 to fit.
    for (int id = 0; id < kEffectParameterCount; ++id)
        if (mParameters[id])
            mask |= 1ull << id;
}

const DWORD* K5D3DXEffect::GetPassVertexShader(const String& technique, int pass)
{
    // A negative pass stops here, before the cast; a missing technique or pass then falls through
    // as a null handle.
    D3DXHANDLE h = mpEffect && pass >= 0 ? mpEffect->GetTechniqueByName(technique.c_str()) : nullptr;
    D3DXHANDLE p = h ? mpEffect->GetPass(h, (UINT)pass) : nullptr;
    D3DXPASS_DESC desc = {};
    if (!p || FAILED(mpEffect->GetPassDesc(p, &desc)))
        return nullptr;
    return desc.pVertexShaderFunction;
}
