// D3DShader::SetLightingConstants: the lights of one draw in the registers the assembly vertex
// programs read. Colours go in as r, g, b, a; positions and directions as x, y, z with w.
#include <utility>

#include "core/math/Quaternion.h"
#include "render/device/RenderDevice.h"
#include "render/effects/D3DShader.h"
#include "render/effects/ObjectShaderParams.h"
#include "render/effects/ShaderParams.h"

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
void SetPointLight(const ShaderLight& light, int positionReg, int colourReg, const Quaternion& toObject,
                   const Vector3& origin)
{
    if (!light.IsSet()) {
        SetRegister(positionReg, 0.0f, 0.0f, 0.0f, 0.0f);
        SetRegister(colourReg, kBlack);
        return;
    }
    SetRegister(positionReg, toObject * (light.mWorldPosition - origin), light.mIntensity);
    const Color& c = light.mColor;
    SetRegister(colourReg, c.r * light.mDimmer, c.g * light.mDimmer, c.b * light.mDimmer, light.mMaxDistance);
}

} // namespace

bool GatherObjectLighting(const ObjectShaderParams* object, const ShaderParams* params, ObjectLighting& out)
{
    out.mSelfIlluminated = params && params->IsSelfIlluminated();
    if (!object || !params || !object->GetPlace(out.mRotation, out.mOrigin))
        return false;
    const Vector3 centre = out.mRotation * params->GetBoundingBoxCenter() + out.mOrigin;
    return object->GetSceneAmbientColor(out.mSceneAmbient) &&
           object->SelectLights(params->GetLightingGroup(), out.mSelfIlluminated ? nullptr : &centre, out.mLights);
}

void D3DShader::SetLightingConstants(const ObjectShaderParams* object, ShaderParams* params, int flags)
{
    ObjectLighting lighting;
    const bool lit = GatherObjectLighting(object, params, lighting);
    const Quaternion& q = lighting.mRotation;
    const Vector3& o = lighting.mOrigin;
    const Color& sceneAmbient = lighting.mSceneAmbient;
    ShaderLights& lights = lighting.mLights;
    const bool selfIlluminated = lighting.mSelfIlluminated;
    if (!lit) {
        SetRegister(9, kWhite);
        SetRegister(11, kBlack);
        SetRegister(13, kBlack);
        SetRegister(15, kBlack);
        SetRegister(23, 0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }

    const Quaternion toObject = q.Conjugate();
    ShaderLight* l1 = &lights.mPoints[0];
    ShaderLight* l2 = &lights.mPoints[1];
    const ShaderLight& directional = lights.mDirectional;
    const ShaderLight& bump = lights.mBump;

    if (selfIlluminated) {
        SetRegister(9, kWhite);
    } else if (flags & kLightAmbient) {
        const Color a = params->GetAmbientColor();
        const Color& s = sceneAmbient;
        SetRegister(9, a.r + s.r, a.g + s.g, a.b + s.b, a.a + s.a);
    } else {
        SetRegister(9, kBlack);
    }

    if (flags & kLightPoints) {
        SetPointLight(*l1, 10, 11, toObject, o);
        SetPointLight(*l2, 12, 13, toObject, o);
    } else {
        SetRegister(11, kBlack);
        SetRegister(13, kBlack);
    }

    if ((flags & kLightDirectional) && directional.IsSet()) {
        SetRegister(14, toObject * directional.mDirection, 0.0f);
        SetRegister(15, Scaled(directional.mColor, directional.mIntensity * directional.mDimmer));
    } else {
        SetRegister(15, kBlack);
    }

    if (!(flags & (kLightBump | kLightBumpAtInfinity))) {
        SetRegister(23, 0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    const Vector3 eye = RenderDevice::GetCameraPosition();
    Color b = kBlack;
    if (bump.IsSet()) {
        b = Scaled(params->GetSpecularColor(), bump.mDimmer);
        if ((flags & kLightBumpAtInfinity) || bump.mLightType == ShaderLight::kDirectional) {
            SetRegister(8, 1.0f, 1.0f, 1.0f, 0.0f);
            if (bump.mLightType == ShaderLight::kDirectional) {
                // 29000 units ahead of the light's agent: its shader position is 1000 behind.
                SetRegister(22, bump.mShaderPosition + bump.mDirection * 30000.0f, 0.0f);
            } else {
                // A point far beyond the object on the side away from the light.
                Vector3 d = o - bump.mShaderPosition;
                const float length = d.Length();
                if (!(length < 1e-20f))
                    d = Vector3(d.x * 300000.0f / length, d.y * 300000.0f / length, d.z * 300000.0f / length);
                SetRegister(22, o + d, 0.0f);
            }
        } else {
            SetRegister(8, 0.0f, 0.0f, 0.0f, 1.0f);
            if (bump.IsSameLight(*l2))
                std::swap(l1, l2);
            if (!(flags & kLightPoints) && bump.IsSameLight(*l1))
                SetPointLight(*l1, 10, 11, toObject, o);
            SetRegister(22, bump.mShaderPosition, 0.0f);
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
