#include "render/effects/D3DShader.h"

#include <cstring>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3dx/D3DXShader.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/effects/BillboardShader.h"

using namespace os::d3d;
using os::d3dx::D3DXMATRIX;
using os::d3dx::D3DXVECTOR4;
using os::d3dx::ID3DXBuffer;
using os::d3dx::ID3DXConstantTable;

namespace {
std::vector<D3DShader*>& Registry()
{
    static std::vector<D3DShader*> registry;
    return registry;
}

template <class T>
void ReleaseAndClear(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// The constant table of a usable variant with the device it writes to; null when either is
// missing.
ID3DXConstantTable* TableOf(D3DShader* shader, int variant)
{
    if (!shader || variant < 0 || variant >= D3DShader::kVariantCount || !render_device::CurrentDevice())
        return nullptr;
    return shader->GetVariant(variant).mpConstantTable;
}

HRESULT MarkStaleOnSuccess(HRESULT hr)
{
    if (SUCCEEDED(hr))
        RenderDevice::MarkVertexShaderConstantsStale();
    return hr;
}
} // namespace

D3DShader* D3DShader::Create(const Symbol& name)
{
    D3DShader* shader = new D3DShader(name);
    Registry().push_back(shader);
    return shader;
}

D3DShader* D3DShader::FindShader(const Symbol& name)
{
    for (D3DShader* shader : Registry())
        if (shader->mName == name)
            return shader;
    return nullptr;
}

void D3DShader::CreateAll()
{
    render_device::JournalStep("D3DShader::CreateAll");
    IDirect3DDevice9* device = render_device::CurrentDevice();
    if (!device)
        return;
    RegisterBillboardShader();
    for (D3DShader* shader : Registry()) {
        for (int i = 0; i < kVariantCount; ++i) {
            const VariantSource& source = shader->mSources[i];
            Variant& v = shader->mVariants[i];
            if (!source.mpProgram || v.mpVertexShader)
                continue;
            ID3DXBuffer* code = nullptr;
            ID3DXBuffer* errors = nullptr;
            const HRESULT hr = os::d3dx::D3DXAssembleShader(source.mpProgram, (UINT)std::strlen(source.mpProgram),
                                                            nullptr, nullptr, 0, &code, &errors);
            // A success that comes with an error text counts as a failure.
            if (SUCCEEDED(hr) && !errors &&
                FAILED(device->CreateVertexShader((const DWORD*)code->GetBufferPointer(), &v.mpVertexShader)))
                v.mpVertexShader = nullptr;
            if (code)
                code->Release();
            if (errors)
                errors->Release();
            if (!source.mDeclaration.empty() &&
                FAILED(device->CreateVertexDeclaration(source.mDeclaration.data(), &v.mpDeclaration)))
                v.mpDeclaration = nullptr;
            v.mpConstantTable = ID3DXConstantTable::Make();
            for (const ID3DXConstantTable::Constant& c : source.mConstants)
                v.mpConstantTable->Declare(c);
        }
    }
}

void D3DShader::ReleaseVariants()
{
    for (Variant& v : mVariants) {
        ReleaseAndClear(v.mpConstantTable);
        ReleaseAndClear(v.mpVertexShader);
        ReleaseAndClear(v.mpDeclaration);
    }
}

void D3DShader::ReleaseAll()
{
    render_device::JournalStep("D3DShader::ReleaseAll");
    for (D3DShader* shader : Registry())
        shader->ReleaseVariants();
}

void D3DShader::ClearAll()
{
    render_device::JournalStep("D3DShader::ClearAll");
    std::vector<D3DShader*> shaders;
    shaders.swap(Registry());
    for (D3DShader* shader : shaders)
        delete shader;
}

D3DShader::~D3DShader() { ReleaseVariants(); }

void D3DShader::UploadConstants(const ShaderParams& params)
{
    if (mpUpload)
        mpUpload(*this, params);
}

HRESULT D3DShader::SetConstantVector(D3DShader* shader, int variant, const char* name, const Vector3& v, float w)
{
    ID3DXConstantTable* table = TableOf(shader, variant);
    if (!table)
        return D3DERR_INVALIDCALL;
    const D3DXVECTOR4 value{v.x, v.y, v.z, w};
    return MarkStaleOnSuccess(table->SetVector(render_device::CurrentDevice(), name, &value));
}

HRESULT D3DShader::SetConstantVector(D3DShader* shader, int variant, const char* name, const Color& c)
{
    ID3DXConstantTable* table = TableOf(shader, variant);
    if (!table)
        return D3DERR_INVALIDCALL;
    const D3DXVECTOR4 value{c.r, c.g, c.b, c.a};
    return MarkStaleOnSuccess(table->SetVector(render_device::CurrentDevice(), name, &value));
}

HRESULT D3DShader::SetConstantMatrix(D3DShader* shader, int variant, const char* name, const D3DXMATRIX* m)
{
    ID3DXConstantTable* table = TableOf(shader, variant);
    if (!table)
        return D3DERR_INVALIDCALL;
    return MarkStaleOnSuccess(table->SetMatrix(render_device::CurrentDevice(), name, m));
}

HRESULT D3DShader::SetConstantMatrixArray(D3DShader* shader, int variant, const char* name, int count,
                                          const D3DXMATRIX* matrices)
{
    ID3DXConstantTable* table = TableOf(shader, variant);
    if (!table || count < 0)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = table->SetMatrixArray(render_device::CurrentDevice(), name, matrices, (UINT)count);
    // Too many matrices still writes the ones that fit.
    const ID3DXConstantTable::Constant* c = table->Find(name);
    if (hr == D3DERR_INVALIDCALL && count > 0 && matrices && c &&
        (c->kind == ID3DXConstantTable::Class::MatrixColumns || c->kind == ID3DXConstantTable::Class::MatrixRows))
        RenderDevice::MarkVertexShaderConstantsStale();
    return MarkStaleOnSuccess(hr);
}

HRESULT D3DShader::SetConstantFloat(D3DShader* shader, int variant, const char* name, float f)
{
    ID3DXConstantTable* table = TableOf(shader, variant);
    if (!table)
        return D3DERR_INVALIDCALL;
    return MarkStaleOnSuccess(table->SetFloat(render_device::CurrentDevice(), name, f));
}
