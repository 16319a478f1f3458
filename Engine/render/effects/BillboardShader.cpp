/*
 * Loads the vertex shader constants for one screen billboard and selects alpha blending. The
 * values come from the billboard queries of the params, and the object argument is ignored.
 */
#include "render/effects/BillboardShader.h"

#include "core/string/Symbol.h"
#include "platform/d3d/D3DTypes.h"
#include "render/device/RenderDevice.h"
#include "render/effects/D3DShaderClasses.h"

using namespace os::d3d;
using os::d3dx::D3DXMATRIX;

namespace {
constexpr int kMatrixRegister = 0;
constexpr int kOffsetRegister = 10;
constexpr int kSizeRegister = 11;
constexpr int kColourRegister = 12;
} // namespace

// c0-c3 the transposed projection of the params (identity without one), c10 (offset, 0), c11
// (scale, 0), c12 the colour, then the alpha blend mode. No object: the screen billboard.
void D3DShader_Billboard::SetConstants(const ObjectShaderParams*, ShaderParams* shaderParams, int, bool)
{
    // Null params fall back to a shared default object, so the queries below need no null checks.
    static const ShaderParams kDefaults;
    const ShaderParams& params = shaderParams ? *shaderParams : kDefaults;
    D3DXMATRIX transposed;
    D3DXMATRIX matrix;
    if (const D3DXMATRIX* projection = params.GetProjectionMatrix())
        matrix = *projection;
    else
        os::d3dx::D3DXMatrixIdentity(&matrix);
    // Transposing puts each matrix column in one register, as a dot product per register needs.
    // The x translation in m[3][0], for example, lands in the w of c0.
    os::d3dx::D3DXMatrixTranspose(&transposed, &matrix);
    RenderDevice::SetVertexShaderConstants(kMatrixRegister, &transposed.m[0][0], 4);

    const Vector3 offset = params.GetBillboardOffset();
    // A register holds four floats, so the three-part vectors are padded with a zero w.
    const float offsetRegister[4] = {offset.x, offset.y, offset.z, 0.0f};
    RenderDevice::SetVertexShaderConstants(kOffsetRegister, offsetRegister, 1);
    const Vector3 size = params.GetBillboardScale();
    const float sizeRegister[4] = {size.x, size.y, size.z, 0.0f};
    RenderDevice::SetVertexShaderConstants(kSizeRegister, sizeRegister, 1);
    const Color colour = params.GetBillboardColor();
    const float colourRegister[4] = {colour.r, colour.g, colour.b, colour.a};
    RenderDevice::SetVertexShaderConstants(kColourRegister, colourRegister, 1);

    RenderDevice::SetBlendMode(RenderDevice::kBlendAlpha);
}
