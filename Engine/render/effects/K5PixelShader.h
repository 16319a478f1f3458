#pragma once
// K5PixelShader: a pixel-shader object of the plain road. Each derived class sets the sampler and
// texture-stage states of a draw for a material and tells the caller on which stage the diffuse
// texture goes. The objects live in one registry in construction order, found by name; device
// creation makes the built-in classes (PixelShaderStages.h), reset and shutdown release them.
#include "core/string/Symbol.h"

namespace os::d3d {
class IDirect3DPixelShader9;
}
class ShaderParams;

class K5PixelShader {
public:
    // Appends to the registry; unlinks (releasing the device shader) when deleted.
    explicit K5PixelShader(const Symbol& name);
    virtual ~K5PixelShader();
    // Called for every object when the device is made again; the built-in classes have nothing
    // to make.
    virtual void Create() {}
    // Sets the stages of one pass of a draw with these material parameters.
    virtual void SetupStages(ShaderParams* params, int pass) = 0;
    // The stage the caller binds the diffuse texture on.
    virtual int GetDiffuseStage() const { return 0; }

    const Symbol& GetName() const { return mName; }
    os::d3d::IDirect3DPixelShader9* GetD3DShader() const { return mpD3DShader; }
    bool UsesPixelProgram() const { return mbUsesPixelProgram; }

    // With pixel shaders 1.1 or better: marks the object as using a program, assembles the text
    // and makes the device shader, answering whether one exists; a failure is logged with the
    // assembler's reason. Without pixel shaders: clears the mark and answers true.
    bool CompileShader(const char* text);

    // The first object of the name; the empty name looks up "Simple". A miss writes one "Render"
    // line naming the name and answers null; a lookup that has only the name's Symbol gives its
    // hash in the name's place.
    static K5PixelShader* FindShader(const char* name);
    static K5PixelShader* FindShader(const Symbol& name);
    static int GetCount();
    // With an empty registry constructs the built-in classes in their fixed order; otherwise
    // calls Create on each object in registry order.
    static void CreateAll();
    // Releases each object's device shader (before a reset); a second call does nothing more.
    static void ReleaseDeviceObjects();
    // Deletes every object, first first, until the registry is empty (shutdown).
    static void ClearAll();

    K5PixelShader(const K5PixelShader&) = delete;
    K5PixelShader& operator=(const K5PixelShader&) = delete;

protected:
    Symbol mName;
    bool mbUsesPixelProgram = false;
    os::d3d::IDirect3DPixelShader9* mpD3DShader = nullptr;  // null: the fixed pipeline
};
