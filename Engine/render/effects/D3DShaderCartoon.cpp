// SetConstants of the toon vertex-shader classes and their toon lighting: named matrices from
// the device's current transforms, the outline colour and width, the cull side of each pass
// (3 for the silhouette, 2 for the surface, swapped while mirrored) and the depth bias of the
// skinned silhouettes.
#include <utility>

#include "core/math/Quaternion.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/device/RenderDevice.h"
#include "render/effects/D3DShaderClasses.h"
#include "render/effects/ObjectShaderParams.h"
#include "render/effects/ShaderParams.h"

using namespace os::d3d;
using os::d3dx::D3DXMATRIX;

namespace {

// Loads the toon vertex programs with named constants and sets the blend, cull and, for the
// skinned classes, depth-bias state of each pass. SetConstants chooses by variant: in the outlined
// classes 0 is the silhouette and 1 the surface, in the NoOutline classes 0 is the surface, and
// other numbers change nothing. The helpers read the device's current transforms, so those must be
// set first. A skinned silhouette leaves this bias on the device until the surface pass writes 0,
// so the silhouette has to come first.
constexpr DWORD kSilhouetteDepthBias = 16;

struct Transforms {
    D3DXMATRIX world, view, projection, worldView, viewProjection, worldViewProjection, viewInverse;
};

// The products follow Direct3D's row-vector order: world, then view, then projection. The result
// is a snapshot, so it has to be taken again once a device transform changes.
Transforms CurrentTransforms()
{
    Transforms t;
    t.world = RenderDevice::GetWorldMatrix();
    t.view = RenderDevice::GetViewMatrix();
    t.projection = RenderDevice::GetProjectionMatrix();
    os::d3dx::D3DXMatrixMultiply(&t.worldView, &t.world, &t.view);
    os::d3dx::D3DXMatrixMultiply(&t.viewProjection, &t.view, &t.projection);
    os::d3dx::D3DXMatrixMultiply(&t.worldViewProjection, &t.worldView, &t.projection);
    // D3DXMatrixInverse returns null for a matrix it cannot invert; the identity then keeps
    // ViewWorldXf from being filled with unset values.
    if (!os::d3dx::D3DXMatrixInverse(&t.viewInverse, nullptr, &t.view))
        os::d3dx::D3DXMatrixIdentity(&t.viewInverse);
    return t;
}

// 1 - the outline width: 1 - (5 p) x 0.006 x s, with p the camera's pixel scale at the object
// (plus the set's centre where `addCentre`) and s the set's outline size as its query answers it
// (already half the stored size). A scene without a camera draws no outline width.
float SilhouetteSize(const ObjectShaderParams* object, ShaderParams* params, bool addCentre, bool alwaysUnclamped)
{
    // Each early exit returns 1, which is what the formula gives for an outline of zero width.
    if (!params)
        return 1.0f;
    const float s = params->GetToonOutlineSize();
    Quaternion rotation;
    Vector3 position;
    if (!object || !object->GetPlace(rotation, position))
        return 1.0f;
    if (addCentre)
        position = position + params->GetBoundingBoxCenter();
    const float zmax = params->GetToonMaxZConstOutlineSize();
    const float zmin = params->GetToonMinZConstOutlineSize();
    // Two zero limits mean that there are no limits: clamping is requested when at least one of
    // them is non-zero, unless alwaysUnclamped overrides both.
    const bool clamped = !alwaysUnclamped && (zmax != 0.0f || zmin != 0.0f);
    float p = 0.0f;
    if (!object->GetPixelScale(position, clamped, zmax, zmin, p))
        return 1.0f;
    // With p = 0.5 and s = 2 the width is 5 x 0.5 x 0.006 x 2 = 0.03, so the program gets 0.97. A
    // larger p or s lowers the value further, with no floor applied here.
    return 1.0f - (5.0f * p) * 0.006f * s;
}

const Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);

void SilhouettePass(D3DShader* shader, ShaderParams* params, bool depthBias)
{
    const Transforms t = CurrentTransforms();
    D3DShader::SetConstantMatrix(shader, 0, "WorldViewProj", &t.worldViewProjection);
    D3DShader::SetConstantVector(shader, 0, "silhouetteColor", params ? params->GetToonOutlineColor() : kWhite);
    RenderDevice::SetBlendMode(RenderDevice::kBlendNormal);
    // The surface passes cull the opposite winding, so the silhouette draws the faces they drop.
    // Changing one side alone would make both passes draw the same faces.
    RenderDevice::SetCullMode(D3DCULL_CCW);
    if (depthBias)
        RenderDevice::SetRenderState(D3DRS_DEPTHBIAS, kSilhouetteDepthBias);
}

// The Env classes pass toon as false, so their shading program gets the matrices, colour and
// outline size but no toon lighting constants.
void ShadingPass(D3DShader* shader, const ObjectShaderParams* object, ShaderParams* params, bool addCentre, bool toon,
                 bool depthBias)
{
    const Transforms t = CurrentTransforms();
    // Here ViewProjX leaves out the world matrix, which goes separately in WorldXf. SurfacePass
    // puts a different product under the same name.
    D3DShader::SetConstantMatrix(shader, 1, "ViewProjX", &t.viewProjection);
    D3DShader::SetConstantMatrix(shader, 1, "WorldXf", &t.world);
    D3DShader::SetConstantMatrix(shader, 1, "modelViewXf", &t.worldView);
    D3DShader::SetConstantMatrix(shader, 1, "ViewWorldXf", &t.viewInverse);
    D3DShader::SetConstantVector(shader, 1, "materialColor", kWhite);
    D3DShader::SetConstantFloat(shader, 1, "silhouetteSize", SilhouetteSize(object, params, addCentre, false));
    if (toon)
        shader->SetToonLightingConstants(object, params, 7);
    RenderDevice::SetBlendMode(RenderDevice::kBlendNormal);
    RenderDevice::SetCullMode(D3DCULL_CW);
    // Clears the bias left by the skinned silhouette pass, which would otherwise stay on the
    // device and shift this surface and later draws.
    if (depthBias)
        RenderDevice::SetRenderState(D3DRS_DEPTHBIAS, 0);
}

// The single pass of the classes without a silhouette (and the surface of NoNormals).
void SurfacePass(D3DShader* shader, int variant, const ObjectShaderParams* object, ShaderParams* params, bool depthBias)
{
    const Transforms t = CurrentTransforms();
    // Despite its name, ViewProjX takes the full world x view x projection here, because this pass
    // uploads no WorldXf. Sending view x projection alone would lose the object's placement.
    D3DShader::SetConstantMatrix(shader, variant, "ViewProjX", &t.worldViewProjection);
    D3DShader::SetConstantVector(shader, variant, "materialColor", kWhite);
    shader->SetToonLightingConstants(object, params, 7);
    RenderDevice::SetBlendMode(RenderDevice::kBlendNormal);
    RenderDevice::SetCullMode(D3DCULL_CW);
    if (depthBias)
        RenderDevice::SetRenderState(D3DRS_DEPTHBIAS, 0);
}

} // namespace

void D3DShader_Cartoon::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool)
{
    if (variant == 0)
        SilhouettePass(this, params, false);
    else if (variant == 1)
        ShadingPass(this, object, params, true, true, false);
}

void D3DShader_CartoonEnv::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool)
{
    if (variant == 0)
        SilhouettePass(this, params, false);
    else if (variant == 1)
        ShadingPass(this, object, params, true, false, false);
}

void D3DShader_CartoonDeform::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool)
{
    if (variant == 0)
        SilhouettePass(this, params, true);
    else if (variant == 1)
        ShadingPass(this, object, params, false, true, true);
}

void D3DShader_CartoonDeformEnv::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool)
{
    if (variant == 0)
        SilhouettePass(this, params, true);
    else if (variant == 1)
        ShadingPass(this, object, params, false, false, true);
}

void D3DShader_CartoonDeformNoNormals::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool)
{
    if (variant == 0) {
        const Transforms t = CurrentTransforms();
        // SilhouettePass does not fit this class: its outline program takes the matrices
        // separately, along with an offset and a width, all on variant 0.
        SetConstantMatrix(this, 0, "ViewProjX", &t.viewProjection);
        SetConstantMatrix(this, 0, "WorldXf", &t.world);
        SetConstantMatrix(this, 0, "modelViewXf", &t.worldView);
        SetConstantMatrix(this, 0, "ViewWorldXf", &t.viewInverse);
        SetConstantVector(this, 0, "silhouetteColor", params ? params->GetToonOutlineColor() : kWhite);
        const Vector2 offset = params ? params->GetToonOffset() : Vector2();
        SetConstantVector(this, 0, "outlineOffset", Vector3(offset.x, offset.y, 0.0f), 0.0f);
        // The last argument ignores the set's minimum and maximum Z limits, unlike ShadingPass,
        // which honours them.
        SetConstantFloat(this, 0, "silhouetteSize", SilhouetteSize(object, params, false, true));
        RenderDevice::SetBlendMode(RenderDevice::kBlendNormal);
        RenderDevice::SetCullMode(D3DCULL_CCW);
        RenderDevice::SetRenderState(D3DRS_DEPTHBIAS, kSilhouetteDepthBias);
    } else if (variant == 1) {
        SurfacePass(this, 1, object, params, true);
    }
}

void D3DShader_CartoonDeformNoOutline::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool)
{
    if (variant == 0)
        SurfacePass(this, 0, object, params, true);
}

void D3DShader_CartoonNoOutline::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool)
{
    if (variant == 0)
        SurfacePass(this, 0, object, params, false);
}

// Works in the object's frame, so the lights are moved to the object and not the vertices to the
// world. Each intensity is written on every path, zero for an absent light, so that no value from
// the previous object remains.
void D3DShader::SetToonLightingConstants(const ObjectShaderParams* object, ShaderParams* params, int flags)
{
    // The lighting belongs to the shading program, which is variant 1 in the classes with two
    // programs and variant 0 otherwise.
    const int variant = mVariantCount == 2 ? 1 : 0;
    ObjectLighting lighting;
    const bool lit = GatherObjectLighting(object, params, lighting);
    const Quaternion& q = lighting.mRotation;
    const Vector3& origin = lighting.mOrigin;
    const Color& sceneAmbient = lighting.mSceneAmbient;
    const ShaderLights& chosen = lighting.mLights;
    const bool selfLit = lighting.mSelfIlluminated;
    // Without gathered lighting the object draws at full ambient with its lights off; positions
    // and direction are left alone because their intensities are zero.
    if (!lit) {
        SetConstantFloat(this, variant, "ambientLightIntensity", 1.0f);
        SetConstantFloat(this, variant, "light0Intensity", 0.0f);
        SetConstantFloat(this, variant, "light1Intensity", 0.0f);
        SetConstantFloat(this, variant, "lightDirIntensity", 0.0f);
        return;
    }
    // The conjugate undoes a rotation only for a unit quaternion, and it does not undo any scale.
    const Quaternion toObject = q.Conjugate();

    Color ambient(0.0f, 0.0f, 0.0f, 1.0f);
    if (selfLit)
        ambient = kWhite;
    else if (flags & kLightAmbient)
        ambient = sceneAmbient;
    // The three channels become one brightness: white gives 0.3 + 0.59 + 0.11 = 1, pure red gives
    // 0.3. The light colour itself is not passed on.
    SetConstantFloat(this, variant, "ambientLightIntensity", 0.3f * ambient.r + 0.59f * ambient.g + 0.11f * ambient.b);

    if (flags & kLightPoints) {
        const ShaderLight* lights[2] = {&chosen.mPoints[0], &chosen.mPoints[1]};
        // A lone light in the second slot moves to the first, so light0 is filled before light1.
        if (!lights[0]->IsSet() && lights[1]->IsSet())
            std::swap(lights[0], lights[1]);
        const char* positions[2] = {"light0Pos", "light1Pos"};
        const char* intensities[2] = {"light0Intensity", "light1Intensity"};
        for (int i = 0; i < 2; ++i) {
            if (!lights[i]->IsSet()) {
                SetConstantFloat(this, variant, intensities[i], 0.0f);
                continue;
            }
            // The origin is subtracted before rotating. With no rotation, a light at (12, 0, 0)
            // and an origin of (10, 0, 0) give (2, 0, 0).
            SetConstantVector(this, variant, positions[i], toObject * (lights[i]->mWorldPosition - origin), 1.0f);
            SetConstantFloat(this, variant, intensities[i], lights[i]->mIntensity);
        }
    } else {
        SetConstantFloat(this, variant, "light0Intensity", 0.0f);
        SetConstantFloat(this, variant, "light1Intensity", 0.0f);
    }

    const ShaderLight& directional = chosen.mDirectional;
    if ((flags & kLightDirectional) && directional.IsSet()) {
        // A direction has no place, so it is only rotated. Its intensity is also scaled by the
        // dimmer: 0.8 with a dimmer of 0.5 gives 0.4.
        SetConstantVector(this, variant, "lightDir", toObject * directional.mDirection, 1.0f);
        SetConstantFloat(this, variant, "lightDirIntensity", directional.mIntensity * directional.mDimmer);
    } else {
        SetConstantFloat(this, variant, "lightDirIntensity", 0.0f);
    }
}
