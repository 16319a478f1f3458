/*
 * A test passes a RecordingEffect and a TestMaterial to the parameter code, then reads the
 * recorded calls back through Last, Ids and Values. Each setter appends to one list, so the order
 * of the calls can be checked as well as their values. InterfaceScene supplies the world around
 * them: agents are owned by the scene fixture, lights hang on their agents' nodes, and the camera
 * borrows one agent. That borrowing fixes the teardown order, with the camera let go before the
 * agents and the agents before the scene.
 */
#pragma once
// Shared pieces of the parameter-interface tests: an effect that records every value set on it,
// a material whose queries answer its public fields, and a scene with agents, lights and a
// camera made by the tests.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/container/Set.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInterfaces.h"
#include "render/effects/ShaderParams.h"
#include "render/objects/Camera.h"
#include "render/objects/EffectParameterBlock.h"
#include "render/objects/EffectParameterGather.h"
#include "render/objects/LightGroup.h"
#include "render/objects/LightInstance.h"
#include "render/objects/RenderObject_Mesh.h"
#include "support/SceneFixture.h"

namespace test {

// One value set on the effect: floats for numbers, vectors and matrices (row by row), the
// texture for textures, the address modes for a sampler.
struct SetCall {
    std::string what;
    int id = -1;
    std::vector<float> values;
    // Set by SetTexture alone; other kinds leave it null, so a recorded null texture is told from
    // them by what.
    K5Texture* texture = nullptr;
};

// Setters return true whatever the id, so a caller never sees a rejected parameter. The pass
// methods do nothing and leave no trace in the list.
class RecordingEffect : public K5Effect {
public:
    explicit RecordingEffect(uint64_t used) : K5Effect(String("Recording"), String("Recording.fx"))
    {
        mUsedParameters = used;
    }
    bool SetFloat(int id, float value) override { return Add("float", id, {value}); }
    bool SetVector(int id, const os::d3dx::D3DXVECTOR4& v) override { return Add("vector", id, {v.x, v.y, v.z, v.w}); }
    bool SetMatrix(int id, const os::d3dx::D3DXMATRIX& m) override
    {
        // Relies on the sixteen floats being contiguous: element [r][c] lands at index r * 4 + c,
        // so m[3][0] is values[12].
        return Add("matrix", id, std::vector<float>(&m.m[0][0], &m.m[0][0] + 16));
    }
    // Records one call for the whole array, with 16 floats per matrix: three matrices give 48
    // values, and matrix 2 starts at index 32. A count of zero still records a call, with no
    // values.
    bool SetMatrixArray(int id, int count, const os::d3dx::D3DXMATRIX* values) override
    {
        std::vector<float> all;
        for (int i = 0; i < count; ++i)
            all.insert(all.end(), &values[i].m[0][0], &values[i].m[0][0] + 16);
        return Add("matrices", id, all);
    }
    bool SetTexture(int id, K5Texture* texture) override
    {
        // Pushed directly because Add always stores a null texture.
        mCalls.push_back({"texture", id, {}, texture});
        return true;
    }
    // Recorded under the same id as other calls but with its own kind, which Last and Ids skip.
    // After SetTexture(3, t) and SetSamplerWrap(3, true, false), Last(3) is still the texture
    // call; the wrap entry, {1, 0}, has to be read from mCalls.
    bool SetSamplerWrap(int id, bool wrapU, bool wrapV) override
    {
        return Add("wrap", id, {wrapU ? 1.0f : 0.0f, wrapV ? 1.0f : 0.0f});
    }
    int GetNumPasses(const String&) override { return 1; }
    int Begin(const String&) override { return 1; }
    void End() override {}
    void BeginEffectPass(int) override {}
    void EndPass() override {}
    void CommitChanges() override {}
    bool ValidateTechnique(const String&) override { return true; }
    // Ors its bits in, so those already in the caller's mask survive: 0b0100 with used bits 0b0011
    // becomes 0b0111.
    void CollectUsedParameters(uint64_t& mask) override { mask |= mUsedParameters; }
    const os::d3d::DWORD* GetPassVertexShader(const String&, int) override { return nullptr; }

    void SetUsed(uint64_t used) { mUsedParameters = used; }
    // The last call that set the id, or null.
    const SetCall* Last(int id) const
    {
        // Walks backwards so that the newest value wins when an id was set repeatedly. The
        // returned pointer points into mCalls, so the next recorded call may invalidate it.
        for (auto it = mCalls.rbegin(); it != mCalls.rend(); ++it)
            if (it->id == id && it->what != "wrap")
                return &*it;
        return nullptr;
    }
    // Ids in call order with repeats kept, so an id set twice appears twice.
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (const SetCall& call : mCalls)
            if (call.what != "wrap")
                ids.push_back(call.id);
        return ids;
    }

    std::vector<SetCall> mCalls;

private:
    bool Add(const char* what, int id, std::vector<float> values)
    {
        mCalls.push_back({what, id, std::move(values), nullptr});
        return true;
    }
};

// A triangle set's material queries.
class TestMaterial : public ShaderParams {
public:
    float GetBumpHeight() const override { return mBumpHeight; }
    K5Texture* GetBumpMap() const override { return mpBumpMap; }
    K5Texture* GetLightMap() const override { return mpLightMap; }
    float GetEccentricity() const override { return mEccentricity; }
    Color GetSpecularColor() const override { return mSpecularColor; }
    Color GetAmbientColor() const override { return mAmbientColor; }
    bool IsSelfIlluminated() const override { return mbSelfIlluminated; }
    K5Texture* GetEnvMap() const override { return mpEnvMap; }
    K5Texture* GetSpecularColorMap() const override { return mpSpecularMap; }
    K5Texture* GetAmbientMap() const override { return mpAmbientMap; }
    K5Texture* GetDiffuseMap() const override { return mpDiffuseMap; }
    float GetReflectivity() const override { return mReflectivity; }
    Vector3 GetBoundingBoxCenter() const override { return mCentre; }
    // Returns a reference to the field, so it is valid only while this material lives, and a later
    // change to mGroup shows through it.
    const String& GetLightingGroup() const override { return mGroup; }
    float GetGlowIntensity() const override { return mGlow; }
    bool IsBumpAsNormalMap() const override { return mbBumpAsNormalMap; }

    float mBumpHeight = 1.0f;
    K5Texture* mpBumpMap = nullptr;
    K5Texture* mpLightMap = nullptr;
    float mEccentricity = 0.5f;
    // The channels all differ, so a swapped channel shows up in the recorded values.
    Color mSpecularColor = Color(0.25f, 0.5f, 0.75f, 1.0f);
    Color mAmbientColor = Color(0.1f, 0.2f, 0.3f, 0.0f);
    bool mbSelfIlluminated = false;
    K5Texture* mpEnvMap = nullptr;
    K5Texture* mpSpecularMap = nullptr;
    K5Texture* mpAmbientMap = nullptr;
    K5Texture* mpDiffuseMap = nullptr;
    float mReflectivity = 0.4f;
    Vector3 mCentre;
    String mGroup = String("default");
    float mGlow = 0.0f;
    bool mbBumpAsNormalMap = false;
};

// A scene of the test's own with agents, point, directional and ambient lights in its groups, and
// a camera. Lights are their agents' object data, as the light module attaches them.
class InterfaceScene {
public:
    InterfaceScene() { EnsureNodePool(); mScene.SetName(String("Stage")); }
    // The camera must drop its agent while that agent still exists, so it is detached and
    // destroyed before the list is cleared. The scene, being a member, outlives this body and so
    // is still there when the agents go.
    ~InterfaceScene()
    {
        if (mpCamera)
            mpCamera->SetAgent(nullptr);
        mpCamera.reset();
        mAgents.clear();
    }

    // The list owns the agent; the returned pointer holds until RemoveAgent or the end of the
    // fixture.
    Agent* AddAgent(const char* name, const Vector3& position = Vector3())
    {
        mAgents.push_back(std::make_unique<ScopedAgent>(name, &mScene));
        Agent* agent = mAgents.back()->Get();
        agent->mpNode->SetLocalPosition(position);
        return agent;
    }
    LightInstance* AddLight(const char* name, int type, const Vector3& position, const char* group = "default")
    {
        Agent* agent = AddAgent(name, position);
        // AddAgent has just appended this agent, so the last entry is the one the light belongs
        // to.
        auto* light = new LightInstance(mAgents.back()->GetPtr());
        light->mLightType = type;
        light->mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
        light->mMinDistance = 0.5f;
        Set<String> groups;
        groups.insert(String(group));
        // The light joins exactly one group, the one named by the caller.
        light->SetGroups(groups);
        agent->mpNode->AddObjData<LightInstance>(light, Symbol());
        return light;
    }
    // Destroys the agent (and with it its node's light).
    void RemoveAgent(Agent* agent)
    {
        for (auto it = mAgents.begin(); it != mAgents.end(); ++it)
            if ((*it)->Get() == agent) {
                // Erasing invalidates the iterator, so the loop must stop here. An agent that is
                // not in the list leaves everything unchanged.
                mAgents.erase(it);
                return;
            }
    }
    // The camera takes its place from a new agent of its own. A second call replaces the first
    // camera, so the earlier pointer must not be used afterwards.
    Camera* MakeCamera(const char* name, const Vector3& position)
    {
        AddAgent(name, position);
        mpCamera = std::make_unique<Camera>();
        mpCamera->SetAgent(mAgents.back()->GetPtr());
        return mpCamera.get();
    }
    LightGroup* Group(const char* name) { return mScene.GetLightGroup(String(name), true); }

    Scene mScene;
    std::vector<std::unique_ptr<ScopedAgent>> mAgents;
    std::unique_ptr<Camera> mpCamera;
};

// The values of a recorded vector or matrix call.
inline std::vector<float> Values(const SetCall* call) { return call ? call->values : std::vector<float>{}; }

} // namespace test
