/*
 * Keeps one list of pixel-shader objects and manages the device shaders they hold. Constructing an
 * object enters it in the list and destroying it takes it out, so lookup, creation, release and
 * shutdown all walk the same vector. CreateAll fills an empty list or calls Create on the objects
 * already there. ReleaseDeviceObjects drops the device shaders but keeps the objects, so a later
 * CreateAll takes the second path. CompileShader turns assembly text into an object's device
 * shader and leaves the previous one in place when that fails.
 */
#include "render/effects/K5PixelShader.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "render/effects/D3DShader.h"
#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DResources.h"
#include "platform/d3dx/D3DXShader.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/device/RenderSettings.h"
#include "render/effects/PixelShaderStages.h"
#include "resources/files/WindowsError.h"

using namespace os::d3d;

namespace {
// Every live object in construction order.
std::vector<K5PixelShader*>& Registry()
{
    // A function-local static is built on first use, so an object constructed during static
    // initialisation finds the vector ready.
    static std::vector<K5PixelShader*> registry;
    return registry;
}

} // namespace

K5PixelShader::K5PixelShader(const Symbol& name) : mName(name) { Registry().push_back(this); }

K5PixelShader::~K5PixelShader()
{
    if (mpD3DShader)
        mpD3DShader->Release();
    std::vector<K5PixelShader*>& registry = Registry();
    // The find must hit, since erasing end() is undefined: the constructor entered this pointer
    // once, and copying is deleted, so no object exists unregistered.
    registry.erase(std::find(registry.begin(), registry.end(), this));
}

bool K5PixelShader::CompileShader(const char* text)
{
    RenderSettings& rs = RenderSettings::Get();
    if (!rs.mbPixelShadersAvailable) {
        mbUsesPixelProgram = false;
        return true;
    }
    mbUsesPixelProgram = true;
    if (!text)
        return mpD3DShader != nullptr;
    os::d3dx::ID3DXBuffer* code = nullptr;
    os::d3dx::ID3DXBuffer* errors = nullptr;
    const HRESULT hr =
        os::d3dx::D3DXAssembleShader(text, (UINT)std::strlen(text), nullptr, nullptr, 0, &code, &errors);
    // A success that comes with an error text counts as a failure.
    if (SUCCEEDED(hr) && !errors && code && rs.mpDevice) {
        IDirect3DPixelShader9* shader = nullptr;
        if (SUCCEEDED(rs.mpDevice->CreatePixelShader((const DWORD*)code->GetBufferPointer(), &shader))) {
            // The old shader is released only once its replacement exists, so a failed creation
            // leaves the object usable as before.
            if (mpD3DShader)
                mpD3DShader->Release();
            mpD3DShader = shader;
        }
    } else if (FAILED(hr) || errors) {
        LogShaderCompileFailure(hr, errors, "K5PixelShader::CompileShader");
    }
    if (code)
        code->Release();
    if (errors)
        errors->Release();
    return mpD3DShader != nullptr;
}

namespace {
// The registered object of the name (not empty); a miss is logged with the text given for it.
K5PixelShader* FindRegisteredPixelShader(const Symbol& name, const char* text)
{
    for (K5PixelShader* shader : Registry())
        if (shader->GetName() == name)
            return shader;
    ConsoleOut(kConsoleLevelNotice, "Render") << "K5PixelShader::FindShader:Unable to find pixel shader \"" << text
                                              << "\"\n";
    return nullptr;
}
} // namespace

K5PixelShader* K5PixelShader::FindShader(const char* name)
{
    const char* text = name && *name ? name : "Simple";
    return FindRegisteredPixelShader(Symbol(text), text);
}

K5PixelShader* K5PixelShader::FindShader(const Symbol& name)
{
    if (name.IsEmpty())
        return FindShader("Simple");
    // A Symbol keeps no text: the line gives the name's hash, which is all the lookup has.
    char text[24];
    // Sixteen hex digits and the terminator take 17 of the 24 bytes.
    std::snprintf(text, sizeof text, "%016" PRIx64, (uint64_t)name.GetCRC());
    return FindRegisteredPixelShader(name, text);
}

int K5PixelShader::GetCount() { return (int)Registry().size(); }

void K5PixelShader::CreateAll()
{
    render_device::JournalStep("K5PixelShader::CreateAll");
    if (Registry().empty()) {
        ConstructBuiltInPixelShaders();
        return;
    }
    // Create may not add objects; a copy keeps the walk safe all the same.
    const std::vector<K5PixelShader*> shaders = Registry();
    for (K5PixelShader* shader : shaders)
        shader->Create();
}

void K5PixelShader::ReleaseDeviceObjects()
{
    render_device::JournalStep("K5PixelShader::ReleaseDeviceObjects");
    for (K5PixelShader* shader : Registry()) {
        if (shader->mpD3DShader)
            shader->mpD3DShader->Release();
        // The cleared pointer keeps a second call, or the destructor, from releasing the same
        // shader twice.
        shader->mpD3DShader = nullptr;
    }
}

void K5PixelShader::ClearAll()
{
    render_device::JournalStep("K5PixelShader::ClearAll");
    // Each delete shortens the vector through the destructor, which would invalidate a range-for's
    // iterators; asking for the front again each time avoids that.
    while (!Registry().empty())
        delete Registry().front();
}
