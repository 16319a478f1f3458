#pragma once
// K5PixelShader: a pixel-shader object of the effects system. What exists is the registry with
// the fixed-pipeline "Default" shader, whose stage set-up sets nothing yet, and the lifecycle
// calls that device creation and shutdown make.
#include "core/string/Symbol.h"

namespace os::d3d {
class IDirect3DPixelShader9;
}
class ShaderParams;

class K5PixelShader {
public:
    explicit K5PixelShader(const Symbol& name) : mName(name) {}
    virtual ~K5PixelShader();
    // Called before the stages are set up for a draw.
    virtual void Begin() {}
    // Sets the texture stages for a draw with these parameters.
    virtual void SetupStages(ShaderParams& params, int flags);

    const Symbol& GetName() const { return mName; }
    os::d3d::IDirect3DPixelShader9* GetD3DShader() const { return mpD3DShader; }

    // The registry starts with "Default"; null for a name it does not hold.
    static K5PixelShader* FindShader(const Symbol& name);
    // Makes the built-in shaders that are missing (after ClearAll) and their device objects.
    static void CreateAll();
    // Releases each shader's device interface (before a reset); a second call does nothing more.
    static void ReleaseDeviceObjects();
    // Deletes every shader (shutdown).
    static void ClearAll();

    K5PixelShader(const K5PixelShader&) = delete;
    K5PixelShader& operator=(const K5PixelShader&) = delete;

protected:
    Symbol mName;
    os::d3d::IDirect3DPixelShader9* mpD3DShader = nullptr;  // null: the fixed pipeline
};
