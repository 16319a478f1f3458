/*
 * Keeps vertex shader objects in one registry and turns program text into device objects for them.
 * The compile methods run text through D3DX, then AssembleInto makes the device shader from the
 * code or logs the failure, and frees both buffers. For named constants, TableOf checks the
 * variant and device, the constant table does the write, and success marks the render device's
 * register mirror stale. ReleaseAll drops the device objects but keeps the shaders, so a later
 * CreateAll can build them again, while ClearAll deletes the shaders themselves.
 */
#include "render/effects/D3DShader.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "core/string/String.h"
#include "platform/d3d/D3DDevice.h"
#include "platform/d3dx/D3DXShader.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/effects/D3DShaderClasses.h"
#include "resources/files/FileWin32.h"
#include "resources/files/WindowsError.h"

using namespace os::d3d;
using os::d3dx::D3DXMATRIX;
using os::d3dx::D3DXVECTOR4;
using os::d3dx::ID3DXBuffer;
using os::d3dx::ID3DXConstantTable;

namespace {
std::vector<D3DShader*>& Registry()
{
    // Built on first use, so a shader constructed during another file's static initialisation
    // still finds a list to join.
    static std::vector<D3DShader*> registry;
    return registry;
}

// Takes the pointer by reference so the caller's own slot becomes null, which makes a second
// release of the same slot do nothing.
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
    // The range test uses the four slots that exist, not the object's variant count. A slot
    // without a table also gives null, so callers need just one test.
    if (!shader || variant < 0 || variant >= D3DShader::kVariantCount || !render_device::CurrentDevice())
        return nullptr;
    return shader->GetVariant(variant).mpConstantTable;
}

// A constant table writes to the device without going through RenderDevice, whose mirror of the
// registers would otherwise still show the old values.
HRESULT MarkStaleOnSuccess(HRESULT hr)
{
    if (SUCCEEDED(hr))
        RenderDevice::MarkVertexShaderConstantsStale();
    return hr;
}

} // namespace

void LogShaderCompileFailure(HRESULT hr, ID3DXBuffer* errors, const char* operation, const char* echo)
{
    if (errors && errors->GetBufferSize() > 0) {
        std::string text((const char*)errors->GetBufferPointer(), errors->GetBufferSize());
        // Cuts the copy at its first zero byte, so that the newline test sees the last real
        // character. Six bytes holding "abc", a newline and two zeros become four characters, and
        // no second newline is added.
        text.resize(std::strlen(text.c_str()));
        if (text.empty() || text.back() != '\n')
            text += '\n';
        ConsoleOut() << text.c_str();
    }
    if (hr == E_OUTOFMEMORY)
        ConsoleOut() << "Direct3D could not allocate sufficient memory to complete the call.\n";
    else if (hr == D3DERR_INVALIDCALL)
        ConsoleOut() << "The method call is invalid. For example, a method's parameter may have an invalid value.\n";
    else if (hr == os::d3dx::D3DXERR_INVALIDDATA)
        ConsoleOut() << "The data is invalid.\n";
    ConsoleOut() << operation << "\n";
    LogLastWindowsError();
    if (echo) {
        std::string text(echo);
        if (text.empty() || text.back() != '\n')
            text += '\n';
        ConsoleOut() << text.c_str();
    }
}
// The object is listed before the derived constructor body runs, so its name is still empty here
// and lookups cannot find it until mName is set.
D3DShader::D3DShader() { Registry().push_back(this); }

D3DShader::~D3DShader()
{
    ReleaseDeviceObjects();
    std::vector<D3DShader*>& registry = Registry();
    const auto it = std::find(registry.begin(), registry.end(), this);
    if (it != registry.end())
        registry.erase(it);
}

// By default there is one pass per variant and pass n binds variant n, so two variants give passes
// 0 and 1.
int D3DShader::GetNumPasses(ShaderParams*) { return mVariantCount; }
int D3DShader::GetPassVariant(int pass, ShaderParams*) { return pass; }
bool D3DShader::UsesConstantTable() { return false; }

namespace {
// The registered object of the name; a miss is logged with the text given for the name.
D3DShader* FindRegisteredShader(const Symbol& name, const char* text)
{
    // Objects that were never named carry the empty name too, so a search for it could return an
    // arbitrary one of them.
    if (name.IsEmpty())
        return nullptr;
    // The walk follows construction order, so of two objects with the same name the older one is
    // found.
    for (D3DShader* shader : Registry())
        if (shader->GetName() == name)
            return shader;
    ConsoleOut(kConsoleLevelNotice, "Render") << "D3DShader::FindShader:Unable to find shader \"" << text << "\"\n";
    return nullptr;
}
} // namespace

D3DShader* D3DShader::FindShader(const char* name)
{
    const char* text = name ? name : "";
    return FindRegisteredShader(Symbol(text), text);
}

D3DShader* D3DShader::FindShader(const Symbol& name)
{
    // A Symbol keeps no text: the line gives the name's hash, which is all the lookup has.
    char text[24];
    // The hash is padded to 16 digits, so 0x1a2b prints as 0000000000001a2b. With the terminator
    // that takes 17 of the 24 bytes.
    std::snprintf(text, sizeof text, "%016" PRIx64, (uint64_t)name.GetCRC());
    return FindRegisteredShader(name, text);
}

int D3DShader::GetCount() { return (int)Registry().size(); }
const std::vector<D3DShader*>& D3DShader::GetAll() { return Registry(); }

void D3DShader::CreateAll()
{
    render_device::JournalStep("D3DShader::CreateAll");
    // Newly constructed built-in objects have already created their device objects, so returning
    // here avoids building everything twice.
    if (Registry().empty()) {
        ConstructBuiltInVertexShaders();
        return;
    }
    // Create adds no objects; a copy keeps the walk safe all the same.
    const std::vector<D3DShader*> shaders = Registry();
    for (D3DShader* shader : shaders)
        shader->Create();
}

void D3DShader::ReleaseDeviceObjects()
{
    // Every slot, also past the variant count: a slot filled before the count was set is not
    // leaked.
    for (Variant& v : mVariants) {
        ReleaseAndClear(v.mpVertexShader);
        ReleaseAndClear(v.mpDeclaration);
        ReleaseAndClear(v.mpConstantTable);
    }
}

void D3DShader::ReleaseAll()
{
    render_device::JournalStep("D3DShader::ReleaseAll");
    for (D3DShader* shader : Registry())
        shader->ReleaseDeviceObjects();
}

void D3DShader::ClearAll()
{
    render_device::JournalStep("D3DShader::ClearAll");
    // The destructor takes the object out of the registry, which is what moves the front on and
    // ends the loop. Iterating over the vector instead would break as it shrinks.
    while (!Registry().empty())
        delete Registry().front();
}

// Without a device, or with a variant out of range, the slot is left as it was. Once creation has
// been tried the old declaration goes in either case, so a failure leaves the slot null.
bool D3DShader::CreateDeclaration(int variant, const D3DVERTEXELEMENT9* elements)
{
    IDirect3DDevice9* device = render_device::CurrentDevice();
    if (!device || variant < 0 || variant >= kVariantCount)
        return false;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (FAILED(device->CreateVertexDeclaration(elements, &declaration)))
        declaration = nullptr;
    ReleaseAndClear(mVariants[variant].mpDeclaration);
    mVariants[variant].mpDeclaration = declaration;
    return declaration != nullptr;
}

// A success without an error text makes the device shader (its result not inspected); anything
// else is logged. Both buffers are released.
bool D3DShader::AssembleInto(HRESULT hr, ID3DXBuffer* code, ID3DXBuffer* errors, int variant, const char* operation,
                             const char* echo)
{
    bool made = false;
    // An error buffer counts as failure even when the result is a success, so a program that
    // compiles with warnings is logged and not used.
    if (SUCCEEDED(hr) && !errors && code) {
        // Released only on this path: after a failed compile the variant keeps the vertex shader
        // it had.
        ReleaseAndClear(mVariants[variant].mpVertexShader);
        if (IDirect3DDevice9* device = render_device::CurrentDevice())
            if (FAILED(device->CreateVertexShader((const DWORD*)code->GetBufferPointer(),
                                                  &mVariants[variant].mpVertexShader)))
                mVariants[variant].mpVertexShader = nullptr;
        // True speaks for the compile alone. With no device the slot is null and the answer is
        // still true.
        made = true;
    } else {
        LogShaderCompileFailure(hr, errors, operation, echo);
    }
    if (code)
        code->Release();
    if (errors)
        errors->Release();
    return made;
}

bool D3DShader::CompileVertexShader(const char* text)
{
    // Null text compiles nothing and just asks whether variant 0 already has a shader.
    if (!text)
        return mVariants[0].mpVertexShader != nullptr;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr =
        os::d3dx::D3DXAssembleShader(text, (UINT)std::strlen(text), nullptr, nullptr, 0, &code, &errors);
    AssembleInto(hr, code, errors, 0, "D3DShader::CompileVertexShader", text);
    // The answer is whether variant 0 holds a shader now, which after a failed assembly can be the
    // earlier one.
    return mVariants[0].mpVertexShader != nullptr;
}

bool D3DShader::CompileVertexShaderHLSL(const char* text, int variant)
{
    if (variant < 0 || variant >= kVariantCount || !text)
        return false;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    ID3DXConstantTable* table = nullptr;
    const HRESULT hr = os::d3dx::D3DXCompileShader(text, (UINT)std::strlen(text), nullptr, nullptr, "VS_main",
                                                   "vs_1_1", 0, &code, &errors, &table);
    // The slot takes over the reference D3DX returned, and the old table is released first so that
    // recompiling does not leak it. The local starts null, so a compile that yields no table
    // empties the slot.
    ReleaseAndClear(mVariants[variant].mpConstantTable);
    mVariants[variant].mpConstantTable = table;
    return AssembleInto(hr, code, errors, variant, "D3DShader::CompileVertexShaderHLSL", nullptr);
}

bool D3DShader::CompileVertexShaderFromFile(const char* path)
{
    static const char* const kOperation = "D3DShader::CompileVertexShaderFromFile";
    FileWin32 file;
    std::string text;
    // Each way of failing to load the text is turned into a result code, so one exit below logs
    // them all.
    HRESULT hr = D3D_OK;
    if (!path || !file.Open(String(path), FileInterface::kModeRead, 0)) {
        hr = D3DERR_INVALIDCALL;
    } else {
        const int64_t size = file.GetSize();
        // Checked before the resize, so the file cannot force a large allocation. A file of
        // exactly 65536 bytes is accepted and one of 65537 is refused.
        if (size < 0 || size > kMaxProgramFileSize) {
            ConsoleOut() << kOperation << ": the file is larger than " << (int)kMaxProgramFileSize << " bytes\n";
            hr = os::d3dx::D3DXERR_INVALIDDATA;
        } else {
            text.resize((size_t)size);
            // A short read counts as a failure, so a partly filled text never reaches the
            // assembler. An empty file skips the read and is assembled with length zero.
            if (size > 0 && file.Read(text.data(), (int)size) != (int)size)
                hr = D3DERR_INVALIDCALL;
        }
    }
    if (FAILED(hr)) {
        LogShaderCompileFailure(hr, nullptr, kOperation, nullptr);
        return mVariants[0].mpVertexShader != nullptr;
    }
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    hr = os::d3dx::D3DXAssembleShader(text.c_str(), (UINT)text.size(), nullptr, nullptr, 7, &code, &errors);
    AssembleInto(hr, code, errors, 0, kOperation, nullptr);
    return mVariants[0].mpVertexShader != nullptr;
}

// A constant register has four parts and Vector3 three, so the caller chooses w.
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
    // A negative count must stop here, because the cast to UINT below would turn -1 into
    // 4294967295.
    if (!table || count < 0)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = table->SetMatrixArray(render_device::CurrentDevice(), name, matrices, (UINT)count);
    // Too many matrices still writes the ones that fit.
    const ID3DXConstantTable::Constant* c = table->Find(name);
    // The result alone does not tell whether registers changed. With 12 matrices for a constant of
    // 10, ten are written and the call still fails, so the mirror is marked here. The other
    // conditions leave out calls with nothing to write or no matrix constant of that name.
    if (hr == D3DERR_INVALIDCALL && count > 0 && matrices && c &&
        (c->kind == ID3DXConstantTable::Class::MatrixColumns || c->kind == ID3DXConstantTable::Class::MatrixRows))
        RenderDevice::MarkVertexShaderConstantsStale();
    return MarkStaleOnSuccess(hr);
}

HRESULT D3DShader::SetConstantFloat(D3DShader* shader, int variant, const char* name, float f)
{
    ID3DXConstantTable* table = TableOf(shader, variant);
    // Assembly programs have no constant table, so named constants for them end here and the
    // device is not touched.
    if (!table)
        return D3DERR_INVALIDCALL;
    return MarkStaleOnSuccess(table->SetFloat(render_device::CurrentDevice(), name, f));
}
