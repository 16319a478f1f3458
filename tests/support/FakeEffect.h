#pragma once
// An effect without the effect library, for tests of the registry and the quality path: it
// validates the techniques it is given, answers a pass count for them, and records the calls
// that reach it.
#include <set>
#include <string>
#include <vector>

#include "render/effects/EffectRegistry.h"
#include "render/effects/K5Effect.h"

namespace test {

class FakeEffect : public K5Effect {
public:
    FakeEffect(const String& name, std::set<std::string> techniques, uint64_t usedParameters = 0)
        : K5Effect(name, String("Fake.fx")), mTechniques(std::move(techniques))
    {
        mUsedParameters = usedParameters;
    }

    // Made and entered in the registry under its name with the feature bits.
    static FakeEffect* Enter(const String& name, std::set<std::string> techniques, uint32_t featureBits = 0,
                             uint64_t usedParameters = 0)
    {
        auto* effect = new FakeEffect(name, std::move(techniques), usedParameters);
        EnterEffect(effect, featureBits);
        return effect;
    }

    bool SetFloat(int, float) override { return false; }
    bool SetVector(int id, const os::d3dx::D3DXVECTOR4&) override { return Record("SetVector", id); }
    bool SetMatrix(int, const os::d3dx::D3DXMATRIX&) override { return false; }
    bool SetMatrixArray(int, int, const os::d3dx::D3DXMATRIX*) override { return false; }
    bool SetTexture(int id, K5Texture*) override { return Record("SetTexture", id); }
    bool SetSamplerWrap(int, bool, bool) override { return false; }
    int GetNumPasses(const String& technique) override { return Knows(technique) ? mPasses : 0; }
    int Begin(const String& technique) override
    {
        mCalls.push_back("Begin " + std::string(technique));
        return Knows(technique) ? mPasses : 0;
    }
    void End() override { mCalls.push_back("End"); }
    void BeginEffectPass(int pass) override { mCalls.push_back("BeginPass " + std::to_string(pass)); }
    void EndPass() override { mCalls.push_back("EndPass"); }
    void CommitChanges() override { mCalls.push_back("CommitChanges"); }
    bool ValidateTechnique(const String& technique) override
    {
        mCalls.push_back("Validate " + std::string(technique));
        return Knows(technique);
    }
    void CollectUsedParameters(uint64_t& mask) override { mask |= mUsedParameters; }
    const os::d3d::DWORD* GetPassVertexShader(const String&, int) override { return nullptr; }

    bool Knows(const String& technique) const { return mTechniques.count(std::string(technique)) != 0; }

    std::set<std::string> mTechniques;
    std::vector<std::string> mCalls;
    int mPasses = 2;

private:
    bool Record(const char* what, int id)
    {
        mCalls.push_back(std::string(what) + " " + std::to_string(id));
        return true;
    }
};

} // namespace test
