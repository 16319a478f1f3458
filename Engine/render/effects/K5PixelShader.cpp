#include "render/effects/K5PixelShader.h"

#include <vector>

#include "platform/d3d/D3DResources.h"

namespace {
// The built-in shaders; "Default" is the fixed pipeline and has no device interface.
std::vector<K5PixelShader*> MakeBuiltIns() { return {new K5PixelShader(Symbol("Default"))}; }

std::vector<K5PixelShader*>& Registry()
{
    static std::vector<K5PixelShader*> registry = MakeBuiltIns();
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
    for (K5PixelShader* shader : Registry())
        if (shader->mName == name)
            return shader;
    return nullptr;
}

void K5PixelShader::CreateAll()
{
    for (K5PixelShader* builtIn : MakeBuiltIns()) {
        if (FindShader(builtIn->GetName()))
            delete builtIn;
        else
            Registry().push_back(builtIn);
    }
}

void K5PixelShader::ReleaseDeviceObjects()
{
    for (K5PixelShader* shader : Registry()) {
        if (shader->mpD3DShader)
            shader->mpD3DShader->Release();
        shader->mpD3DShader = nullptr;
    }
}

void K5PixelShader::ClearAll()
{
    std::vector<K5PixelShader*> shaders;
    shaders.swap(Registry());
    for (K5PixelShader* shader : shaders)
        delete shader;
}
