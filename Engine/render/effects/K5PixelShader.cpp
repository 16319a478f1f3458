#include "render/effects/K5PixelShader.h"

#include <memory>
#include <vector>

#include "platform/d3d/D3DResources.h"
#include "render/device/RenderDeviceInternal.h"

namespace {
// The built-in shaders; "Default" is the fixed pipeline and has no device interface.
void AddBuiltIns(std::vector<std::unique_ptr<K5PixelShader>>& registry)
{
    const Symbol name("Default");
    for (const auto& shader : registry)
        if (shader->GetName() == name)
            return;
    registry.push_back(std::make_unique<K5PixelShader>(name));
}

std::vector<std::unique_ptr<K5PixelShader>>& Registry()
{
    static std::vector<std::unique_ptr<K5PixelShader>> registry = [] {
        std::vector<std::unique_ptr<K5PixelShader>> builtIns;
        AddBuiltIns(builtIns);
        return builtIns;
    }();
    return registry;
}
} // namespace

K5PixelShader::~K5PixelShader()
{
    if (mpD3DShader)
        mpD3DShader->Release();
}

// The fixed pipeline's stages are left as the caller set them.
void K5PixelShader::SetupStages(ShaderParams&, int) {}

K5PixelShader* K5PixelShader::FindShader(const Symbol& name)
{
    for (const auto& shader : Registry())
        if (shader->mName == name)
            return shader.get();
    return nullptr;
}

void K5PixelShader::CreateAll()
{
    render_device::JournalStep("K5PixelShader::CreateAll");
    AddBuiltIns(Registry());
}

void K5PixelShader::ReleaseDeviceObjects()
{
    render_device::JournalStep("K5PixelShader::ReleaseDeviceObjects");
    for (const auto& shader : Registry()) {
        if (shader->mpD3DShader)
            shader->mpD3DShader->Release();
        shader->mpD3DShader = nullptr;
    }
}

void K5PixelShader::ClearAll()
{
    render_device::JournalStep("K5PixelShader::ClearAll");
    std::vector<std::unique_ptr<K5PixelShader>> shaders;
    shaders.swap(Registry());
}
