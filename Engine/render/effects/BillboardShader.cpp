#include "render/effects/BillboardShader.h"

#include "core/string/Symbol.h"
#include "platform/d3d/D3DTypes.h"
#include "render/device/RenderDevice.h"
#include "render/effects/D3DShader.h"
#include "render/effects/programs/BillboardProgram.h"

using namespace os::d3d;
using os::d3dx::D3DXMATRIX;
using os::d3dx::ID3DXConstantTable;

namespace {
constexpr int kMatrixRegister = 0;
constexpr int kOffsetRegister = 10;
constexpr int kSizeRegister = 11;
constexpr int kColourRegister = 12;
} // namespace

void RegisterBillboardShader()
{
    RegisterBillboardProgram();
    const Symbol name("Billboard");
    if (D3DShader::FindShader(name))
        return;
    D3DShader* shader = D3DShader::Create(name);
    D3DShader::VariantSource source;
    source.mpProgram = kBillboardProgramText;
    source.mDeclaration = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {1, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0},
    };
    // The registers the upload writes, named for callers that set them through the table.
    source.mConstants = {
        {"Projection", ID3DXConstantTable::Class::MatrixColumns, kMatrixRegister, 4},
        {"Offset", ID3DXConstantTable::Class::Vector, kOffsetRegister, 1},
        {"Size", ID3DXConstantTable::Class::Vector, kSizeRegister, 1},
        {"Colour", ID3DXConstantTable::Class::Vector, kColourRegister, 1},
    };
    shader->SetVariantSource(0, std::move(source));
    shader->SetUpload(UploadBillboardConstants);
}

void UploadBillboardConstants(D3DShader&, const ShaderParams& params)
{
    D3DXMATRIX transposed;
    D3DXMATRIX matrix;
    if (const D3DXMATRIX* projection = params.GetProjectionMatrix())
        matrix = *projection;
    else
        os::d3dx::D3DXMatrixIdentity(&matrix);
    os::d3dx::D3DXMatrixTranspose(&transposed, &matrix);
    RenderDevice::SetVertexShaderConstants(kMatrixRegister, &transposed.m[0][0], 4);

    const Vector3 offset = params.GetBillboardOffset();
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
