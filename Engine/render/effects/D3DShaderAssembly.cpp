// SetConstants of the assembly vertex-shader classes: c0-c3 the transposed world x view x
// projection, the blend mode, the per-object lighting registers, and the registers of each
// family (c16-c19 world for the Bump family, c4 the eye for the skinned Bump programs, c21-c23
// the eye and axes in the object's frame for the Env family, c9 the brightened ambient of
// KDXHighlight with its alpha stream).
#include <algorithm>

#include "core/math/Quaternion.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderStaticResources.h"
#include "render/effects/D3DShaderClasses.h"
#include "render/effects/ObjectShaderParams.h"
#include "render/effects/ShaderParams.h"

using os::d3dx::D3DXMATRIX;

namespace {

void UploadTransposed(int reg, const D3DXMATRIX& m)
{
    D3DXMATRIX t;
    os::d3dx::D3DXMatrixTranspose(&t, &m);
    RenderDevice::SetVertexShaderConstants(reg, &t.m[0][0], 4);
}

// c0-c3: (W x V x P) transposed, from the device's current transforms.
void UploadWorldViewProjection()
{
    D3DXMATRIX wv, wvp;
    os::d3dx::D3DXMatrixMultiply(&wv, &RenderDevice::GetWorldMatrix(), &RenderDevice::GetViewMatrix());
    os::d3dx::D3DXMatrixMultiply(&wvp, &wv, &RenderDevice::GetProjectionMatrix());
    UploadTransposed(0, wvp);
}

void UploadWorld() { UploadTransposed(16, RenderDevice::GetWorldMatrix()); }

void Lighting(const ObjectShaderParams* object, ShaderParams* params, int flags, bool debugLighting)
{
    D3DShader::SetLightingConstants(object, params, flags + (debugLighting ? D3DShader::kLightDebug : 0));
}

void AlphaModeOf(ShaderParams* params) { RenderDevice::SetBlendMode(params ? params->GetAlphaMode() : 0); }

// c21 the eye, c22 the world X axis with the reflectivity (0..1), c23 the world Y axis, all in
// the object's frame.
void EnvironmentRegisters(const ObjectShaderParams* object, ShaderParams* params)
{
    Quaternion q;
    Vector3 p;
    if (object)
        object->GetPlace(q, p);
    const Quaternion toObject = q.Conjugate();
    const float reflectivity = params ? std::min(1.0f, std::max(0.0f, params->GetReflectivity())) : 0.0f;
    RenderDevice::SetVertexShaderConstant(21, toObject * (RenderDevice::GetCameraPosition() - p), 0.0f);
    RenderDevice::SetVertexShaderConstant(22, toObject * Vector3(1.0f, 0.0f, 0.0f), reflectivity);
    RenderDevice::SetVertexShaderConstant(23, toObject * Vector3(0.0f, 1.0f, 0.0f), 1.0f);
}

} // namespace

void D3DShader_Simple::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int, bool debugLighting)
{
    UploadWorldViewProjection();
    AlphaModeOf(params);
    Lighting(object, params, 7, debugLighting);
}

void D3DShader_SimpleDeform::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int, bool debugLighting)
{
    UploadWorldViewProjection();
    AlphaModeOf(params);
    Lighting(object, params, 7, debugLighting);
}

void D3DShader_Text::SetConstants(const ObjectShaderParams*, ShaderParams*, int, bool)
{
    UploadWorldViewProjection();
    RenderDevice::SetBlendMode(RenderDevice::kBlendAlpha);
}

void D3DShader_KDXHighlight::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int, bool debugLighting)
{
    UploadWorldViewProjection();
    RenderDevice::SetBlendMode(RenderDevice::kBlendAlpha);
    // Stream 6: the per-vertex alpha of the mesh object the object's node carries, made on first
    // use; an object without one draws with the static buffer of ones (full alpha).
    K5VertexBuffer* alpha = object ? object->GetAlphaBuffer() : nullptr;
    RenderDevice::SetStreamSource(6, alpha ? alpha : GetStaticConstantOneBuffer());
    Lighting(object, params, 7, debugLighting);
    // The ambient brightened: 1.5 x (material + scene), each channel clamped to 0..1.
    const Color a = params ? params->GetAmbientColor() : Color(0.0f, 0.0f, 0.0f, 1.0f);
    Color s(0.0f, 0.0f, 0.0f, 0.0f);
    if (object)
        object->GetSceneAmbientColor(s);
    const auto channel = [](float m, float n) { return std::min(1.0f, std::max(0.0f, (m + n) * 1.5f)); };
    RenderDevice::SetVertexShaderConstant(
        9, os::d3dx::D3DXVECTOR4{channel(a.r, s.r), channel(a.g, s.g), channel(a.b, s.b), channel(a.a, s.a)});
}

void D3DShader_Lightmap::SetConstants(const ObjectShaderParams*, ShaderParams* params, int, bool)
{
    UploadWorldViewProjection();
    AlphaModeOf(params);
}

void D3DShader_Bump::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int, bool debugLighting)
{
    UploadWorldViewProjection();
    AlphaModeOf(params);
    Lighting(object, params, 15, debugLighting);
    UploadWorld();
}

void D3DShader_BumpDeform::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int, bool debugLighting)
{
    UploadWorldViewProjection();
    AlphaModeOf(params);
    Lighting(object, params, 15, debugLighting);
    UploadWorld();
    RenderDevice::SetVertexShaderConstant(4, RenderDevice::GetCameraPosition(), 0.0f);
}

void D3DShader_BumpLightmap::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int, bool debugLighting)
{
    UploadWorldViewProjection();
    RenderDevice::SetBlendMode(RenderDevice::kBlendNormal);
    Lighting(object, params, 9, debugLighting);
    UploadWorld();
}

void D3DShader_Env::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int, bool debugLighting)
{
    UploadWorldViewProjection();
    AlphaModeOf(params);
    Lighting(object, params, 7, debugLighting);
    EnvironmentRegisters(object, params);
}

void D3DShader_EnvDeform::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int, bool debugLighting)
{
    UploadWorldViewProjection();
    AlphaModeOf(params);
    Lighting(object, params, 7, debugLighting);
    EnvironmentRegisters(object, params);
}

void D3DShader_EnvLightmap::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int, bool)
{
    UploadWorldViewProjection();
    // A light map with HDR alpha draws opaque; otherwise the material's alpha mode.
    K5Texture* lightMap = params ? params->GetLightMap() : nullptr;
    if (lightMap && lightMap->mbAlphaHDR)
        RenderDevice::SetBlendMode(RenderDevice::kBlendNormal);
    else
        AlphaModeOf(params);
    EnvironmentRegisters(object, params);
}

void D3DShader_BumpDiffuse::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int, bool debugLighting)
{
    UploadWorldViewProjection();
    AlphaModeOf(params);
    Lighting(object, params, 15, debugLighting);
    UploadWorld();
}

void D3DShader_BumpDiffuseDeform::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int, bool debugLighting)
{
    UploadWorldViewProjection();
    AlphaModeOf(params);
    Lighting(object, params, 15, debugLighting);
    UploadWorld();
    RenderDevice::SetVertexShaderConstant(4, RenderDevice::GetCameraPosition(), 0.0f);
}

void D3DShader_BumpDiffuseLightmap::SetConstants(const ObjectShaderParams* object, ShaderParams* params, int, bool debugLighting)
{
    UploadWorldViewProjection();
    AlphaModeOf(params);
    Lighting(object, params, 16, debugLighting);
    UploadWorld();
}
