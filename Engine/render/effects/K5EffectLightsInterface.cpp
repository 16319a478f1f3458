#include <utility>

#include "render/device/RenderSettings.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInterfaces.h"
#include "render/effects/ShaderParams.h"
#include "render/objects/LightGroup.h"
#include "render/objects/LightInstance.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"

using namespace os::d3dx;
namespace ep = effect_parameters;

namespace {

constexpr int kLightDirColor = 18;
constexpr int kLightDirDirection = 19;
constexpr int kLightDirIntensity = 20;
constexpr int kLightDirLightMapSpecularOnly = 21;
constexpr int kAmbientLightColor = 22;
// The centre must move this far (squared) before the lights are chosen again.
constexpr float kSelectionMove = 1e-8f;

uint64_t sSelections = 0;

D3DXVECTOR4 LightVector(const Color& c)
{
    D3DXVECTOR4 v;
    v.x = c.r;
    v.y = c.g;
    v.z = c.b;
    v.w = c.a;
    return v;
}

D3DXVECTOR4 FourFloats(float x, float y, float z, float w)
{
    D3DXVECTOR4 v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.w = w;
    return v;
}

Color Scaled(const Color& c, float s) { return Color(c.r * s, c.g * s, c.b * s, c.a * s); }
Color Sum(const Color& a, const Color& b) { return Color(a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a); }

} // namespace

void K5EffectLightsInterface::SelectedLight::Set(LightInstance* light)
{
    mpLight = light;
    mAgent = WeakRef(light ? light->GetAgent() : nullptr);
}

LightInstance* K5EffectLightsInterface::SelectedLight::Resolve() const
{
    if (!mpLight)
        return nullptr;
    Agent* agent = mAgent.Resolve();
    Node* node = agent ? agent->GetNode() : nullptr;
    // The agent may live on without the light: only the light its node still carries counts.
    if (!node || node->GetObjData<LightInstance>(Symbol(), false) != mpLight)
        return nullptr;
    return mpLight;
}

uint64_t K5EffectLightsInterface::GetSelectionCount() { return sSelections; }

uint32_t K5EffectLightsInterface::WriteImage(SerialImage& image) const
{
    image.AddPointer(mpAgent);
    image.AddPointer(mpLightGroup);
    image.AddColor(mAmbientColor);
    return image.GetSize();
}

void K5EffectLightsInterface::GatherValues(const EffectParameterBlock& block, uint64_t usedMask)
{
    mpAgent = block.mpAgent;
    const ShaderParams* set = block.mpTriangleSet;
    // The group is found by name each time rather than read through the kept pointer: the scene
    // deletes its groups, and a kept group is only compared, never followed.
    Scene* scene = mpAgent ? mpAgent->mpScene.Get() : nullptr;
    LightGroup* group = scene && set ? scene->GetLightGroup(set->GetLightingGroup(), false) : nullptr;
    if (group != mpLightGroup) {
        mpLightGroup = group;
        mbHasSelectionCentre = false;
    }
    // Without a group the values and the serial stay as they were.
    if (!group)
        return;

    Node* node = mpAgent->GetNode();
    const Vector3 centre = node ? node->GetGlobalTransform().Apply(set->GetBoundingBoxCenter()) : set->GetBoundingBoxCenter();
    const bool hasLightMap = set->GetLightMap() != nullptr;
    if (set->IsSelfIlluminated() && !hasLightMap) {
        for (SelectedLight& light : mPointLights)
            light.Set(nullptr);
        mDirectionalLight.Set(nullptr);
        mbHasSelectionCentre = false;
    } else if (group->HasChanged() || group->GetMembershipSerial() != mMembershipSerial || !mbHasSelectionCentre ||
               (centre - mSelectionCentre).LengthSquared() >= kSelectionMove) {
        ++sSelections;
        LightInstance* chosen[3] = {};
        const bool useRadius = RenderSettings::Get().mbUseLightsRadiusForDistances;
        if (usedMask & ep::kLight2)
            group->FindThreeNearestPointLights(centre, chosen[0], chosen[1], chosen[2], useRadius);
        else if (usedMask & ep::kLights01)
            group->FindTwoNearestPointLights(centre, chosen[0], chosen[1], useRadius);
        LightInstance* directional = nullptr;
        group->FindNearestDirectionalLight(centre, directional);
        mSelectionCentre = centre;
        mbHasSelectionCentre = true;
        mMembershipSerial = group->GetMembershipSerial();

        // A key light goes first.
        const auto isKey = [](const LightInstance* light) { return light && light->mbKeyLight; };
        if (chosen[0] && !isKey(chosen[0])) {
            if (isKey(chosen[1]))
                std::swap(chosen[0], chosen[1]);
            else if (isKey(chosen[2]))
                std::swap(chosen[0], chosen[2]);
        }
        // No gaps before a chosen light.
        if (!chosen[0]) {
            chosen[0] = chosen[1];
            chosen[1] = chosen[2];
            chosen[2] = nullptr;
        }
        if (!chosen[1]) {
            chosen[1] = chosen[2];
            chosen[2] = nullptr;
        }
        for (int i = 0; i < 3; ++i)
            mPointLights[i].Set(chosen[i]);
        mDirectionalLight.Set(directional);
    }

    if (hasLightMap) {
        mAmbientColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    } else if (set->IsSelfIlluminated()) {
        mAmbientColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    } else {
        LightInstance* ambient = nullptr;
        group->FindNearestAmbientLight(centre, ambient);
        const Color added = ambient ? Scaled(ambient->mColor, ambient->mIntensity) : set->GetAmbientColor();
        mAmbientColor = Sum(scene->mAmbientColor, added);
    }

    SerialImage image;
    WriteImage(image);
    mSerial = image.ComputeSerial(mSerialMemo);
}

void K5EffectLightsInterface::SetValues(K5Effect* effect, uint64_t usedMask)
{
    int count;
    if (usedMask & ep::kLight2)
        count = 3;
    else if (usedMask & ep::kLights01)
        count = 2;
    else
        return;

    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    const Transform object = node ? node->GetGlobalTransform() : Transform();
    const Quaternion toObject = object.mRot.Conjugate();
    for (int i = 0; i < count; ++i) {
        const int base = 6 * i;
        if (LightInstance* light = mPointLights[i].Resolve()) {
            const Vector3 p = toObject * (light->GetShaderPosition() - object.mTrans);
            effect->SetVector3(base + 1, p, 1.0f);
            effect->SetVector(base + 0, LightVector(Scaled(light->mColor, light->mDimmer)));
            effect->SetFloat(base + 2, light->mIntensity);
            float maxDistance = light->mMaxDistance;
            if (maxDistance - light->mMinDistance < 0.001f)
                maxDistance += 0.001f;
            effect->SetFloat(base + 3, maxDistance);
            effect->SetFloat(base + 4, light->mMinDistance);
            effect->SetFloat(base + 5, light->mbDynamicOnLightMap ? 1.0f : 0.0f);
        } else {
            effect->SetVector(base + 1, FourFloats(0.0f, 0.0f, 0.0f, 1.0f));
            effect->SetVector(base + 0, FourFloats(0.0f, 0.0f, 0.0f, 1.0f));
            effect->SetFloat(base + 2, 0.0f);
            effect->SetFloat(base + 3, 0.001f);
            effect->SetFloat(base + 4, 0.0f);
            effect->SetFloat(base + 5, 0.0f);
        }
    }

    if (LightInstance* light = mDirectionalLight.Resolve()) {
        Node* lightNode = light->GetNode();
        const Quaternion lightRotation = lightNode ? lightNode->GetGlobalTransform().mRot : Quaternion::Identity;
        const Vector3 d = toObject * (lightRotation * Vector3(0.0f, 0.0f, 1.0f));
        effect->SetVector3(kLightDirDirection, -d, 1.0f);
        effect->SetVector(kLightDirColor, LightVector(Scaled(light->mColor, light->mDimmer)));
        effect->SetFloat(kLightDirIntensity, light->mIntensity);
        effect->SetFloat(kLightDirLightMapSpecularOnly, light->mbDynamicOnLightMap ? 1.0f : 0.0f);
    } else {
        effect->SetVector(kLightDirDirection, FourFloats(1.0f, 0.0f, 0.0f, 1.0f));
        effect->SetVector(kLightDirColor, FourFloats(0.0f, 0.0f, 0.0f, 1.0f));
        effect->SetFloat(kLightDirIntensity, 0.0f);
        effect->SetFloat(kLightDirLightMapSpecularOnly, 0.0f);
    }
    effect->SetVector(kAmbientLightColor, LightVector(mAmbientColor));
}
