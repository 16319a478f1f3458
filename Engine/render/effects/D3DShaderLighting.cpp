// D3DShader::SetLightingConstants: the lights of one draw in the registers the assembly vertex
// programs read. Colours go in as r, g, b, a; positions and directions as x, y, z with w.
#include <utility>

#include "core/math/Quaternion.h"
#include "render/device/RenderDevice.h"
#include "render/effects/D3DShader.h"
#include "render/effects/ShaderParams.h"
#include "render/objects/LightGroup.h"
#include "render/objects/LightInstance.h"
#include "render/objects/LightType.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"

namespace {

void SetRegister(int reg, float x, float y, float z, float w)
{
    RenderDevice::SetVertexShaderConstant(reg, Vector3(x, y, z), w);
}
void SetRegister(int reg, const Vector3& v, float w) { RenderDevice::SetVertexShaderConstant(reg, v, w); }
void SetRegister(int reg, const Color& c) { SetRegister(reg, c.r, c.g, c.b, c.a); }

const Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);
const Color kBlack(0.0f, 0.0f, 0.0f, 1.0f);

Color Scaled(const Color& c, float s) { return Color(c.r * s, c.g * s, c.b * s, c.a * s); }

// One point light into its position and colour registers: the position relative to the object's
// origin turned into the object's frame, with the intensity; the colour times the dimmer, with
// the range. No light: a zero position and black.
void SetPointLight(const LightInstance* light, int positionReg, int colourReg, const Quaternion& toObject,
                   const Vector3& origin)
{
    if (!light) {
        SetRegister(positionReg, 0.0f, 0.0f, 0.0f, 0.0f);
        SetRegister(colourReg, kBlack);
        return;
    }
    SetRegister(positionReg, toObject * (light->GetWorldPosition() - origin), light->mIntensity);
    const Color& c = light->mColor;
    SetRegister(colourReg, c.r * light->mDimmer, c.g * light->mDimmer, c.b * light->mDimmer, light->mMaxDistance);
}

} // namespace

void D3DShader::SetLightingConstants(Ptr<Agent> agent, ShaderParams* params, int flags)
{
    Scene* scene = agent ? agent->mpScene.Get() : nullptr;
    Node* node = agent ? agent->mpNode.Get() : nullptr;
    LightGroup* group =
        scene && node && params ? scene->GetLightGroup(params->GetLightingGroup(), false) : nullptr;
    if (!group) {
        SetRegister(9, kWhite);
        SetRegister(11, kBlack);
        SetRegister(13, kBlack);
        SetRegister(15, kBlack);
        SetRegister(23, 0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }

    const Transform& global = node->GetGlobalTransform();
    const Quaternion q = global.mRot;
    const Vector3 o = global.mTrans;
    const Quaternion toObject = q.Conjugate();

    // A self-illuminated material takes no light.
    LightInstance *l1 = nullptr, *l2 = nullptr, *directional = nullptr, *bump = nullptr;
    const bool selfIlluminated = params->IsSelfIlluminated();
    if (!selfIlluminated)
        group->SelectLights(q * params->GetBoundingBoxCenter() + o, nullptr, l1, l2, directional, bump);

    if (selfIlluminated) {
        SetRegister(9, kWhite);
    } else if (flags & kLightAmbient) {
        const Color a = params->GetAmbientColor();
        const Color& s = scene->mAmbientColor;
        SetRegister(9, a.r + s.r, a.g + s.g, a.b + s.b, a.a + s.a);
    } else {
        SetRegister(9, kBlack);
    }

    if (flags & kLightPoints) {
        SetPointLight(l1, 10, 11, toObject, o);
        SetPointLight(l2, 12, 13, toObject, o);
    } else {
        SetRegister(11, kBlack);
        SetRegister(13, kBlack);
    }

    if ((flags & kLightDirectional) && directional) {
        SetRegister(14, toObject * directional->GetDirection(), 0.0f);
        SetRegister(15, Scaled(directional->mColor, directional->mIntensity * directional->mDimmer));
    } else {
        SetRegister(15, kBlack);
    }

    if (!(flags & (kLightBump | kLightBumpAtInfinity))) {
        SetRegister(23, 0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    const Vector3 eye = RenderDevice::GetCameraPosition();
    Color b = kBlack;
    if (bump) {
        b = Scaled(params->GetSpecularColor(), bump->mDimmer);
        if ((flags & kLightBumpAtInfinity) || bump->mLightType == LightType::kDirectional) {
            SetRegister(8, 1.0f, 1.0f, 1.0f, 0.0f);
            if (bump->mLightType == LightType::kDirectional) {
                // 29000 units ahead of the light's agent: its shader position is 1000 behind.
                SetRegister(22, bump->GetShaderPosition() + bump->GetDirection() * 30000.0f, 0.0f);
            } else {
                // A point far beyond the object on the side away from the light.
                Vector3 d = o - bump->GetShaderPosition();
                const float length = d.Length();
                if (!(length < 1e-20f))
                    d = Vector3(d.x * 300000.0f / length, d.y * 300000.0f / length, d.z * 300000.0f / length);
                SetRegister(22, o + d, 0.0f);
            }
        } else {
            SetRegister(8, 0.0f, 0.0f, 0.0f, 1.0f);
            if (bump == l2)
                std::swap(l1, l2);
            if (!(flags & kLightPoints) && bump == l1)
                SetPointLight(l1, 10, 11, toObject, o);
            SetRegister(22, bump->GetShaderPosition(), 0.0f);
        }
    } else {
        // No bump light: the eye stands in for it.
        SetRegister(8, 0.0f, 0.0f, 0.0f, 1.0f);
        SetRegister(22, eye, 0.0f);
        SetRegister(10, toObject * (eye - o), 1.0f);
        SetRegister(11, 0.0f, 0.0f, 0.0f, 100000.0f);
    }
    SetRegister(23, b.r, b.g, b.b, 0.30f * b.r + 0.59f * b.g + 0.11f * b.b);
    SetRegister(21, eye, 0.0f);
}
