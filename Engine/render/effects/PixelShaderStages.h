#pragma once
// The eleven built-in pixel-shader classes of the plain road. Each sets texture stages 0-3 from
// one table of rows (class, pass, stage): the texture bound, addressing, filters, colour and
// alpha operations with their arguments, and the bump matrix, a row leaving untouched what it
// does not name. Stages beyond a class's rows keep their state.
#include "render/effects/K5PixelShader.h"

// The classes in the order device creation constructs them.
enum class PixelShaderClass {
    kDefault,
    kSimple,
    kLightmap,
    kBump,
    kBumpLightmap,
    kEnv,
    kEnvLightmap,
    kBumpDiffuse,
    kBumpDiffuseLightmap,
    kCartoon,
    kCartoonNoOutline,
};
constexpr int kPixelShaderClassCount = 11;

// A pixel shader whose stages come from the table rows of its class.
class TablePixelShader : public K5PixelShader {
public:
    TablePixelShader(const char* name, PixelShaderClass cls) : K5PixelShader(Symbol(name)), mClass(cls) {}
    // Default and Simple read neither params nor pass; the others need params (null sets
    // nothing), and the cartoon classes choose their rows by pass.
    void SetupStages(ShaderParams* params, int pass) override;
    // The stage of the class's row whose texture the caller binds.
    int GetDiffuseStage() const override;
    PixelShaderClass GetClass() const { return mClass; }

private:
    PixelShaderClass mClass;
};

class D3DPixelShader_Default : public TablePixelShader {
public:
    D3DPixelShader_Default() : TablePixelShader("Default", PixelShaderClass::kDefault) {}
};
class D3DPixelShader_Simple : public TablePixelShader {
public:
    D3DPixelShader_Simple() : TablePixelShader("Simple", PixelShaderClass::kSimple) {}
};
class D3DPixelShader_Lightmap : public TablePixelShader {
public:
    D3DPixelShader_Lightmap() : TablePixelShader("Lightmap", PixelShaderClass::kLightmap) {}
};
class D3DPixelShader_Bump : public TablePixelShader {
public:
    D3DPixelShader_Bump() : TablePixelShader("Bump", PixelShaderClass::kBump) {}
};
class D3DPixelShader_BumpLightmap : public TablePixelShader {
public:
    D3DPixelShader_BumpLightmap() : TablePixelShader("BumpLightmap", PixelShaderClass::kBumpLightmap) {}
};
class D3DPixelShader_Env : public TablePixelShader {
public:
    D3DPixelShader_Env() : TablePixelShader("Env", PixelShaderClass::kEnv) {}
};
class D3DPixelShader_EnvLightmap : public TablePixelShader {
public:
    D3DPixelShader_EnvLightmap() : TablePixelShader("EnvLightmap", PixelShaderClass::kEnvLightmap) {}
};
class D3DPixelShader_BumpDiffuse : public TablePixelShader {
public:
    D3DPixelShader_BumpDiffuse() : TablePixelShader("BumpDiffuse", PixelShaderClass::kBumpDiffuse) {}
};
class D3DPixelShader_BumpDiffuseLightmap : public TablePixelShader {
public:
    D3DPixelShader_BumpDiffuseLightmap()
        : TablePixelShader("BumpDiffuseLightmap", PixelShaderClass::kBumpDiffuseLightmap)
    {
    }
};
class D3DPixelShader_Cartoon : public TablePixelShader {
public:
    D3DPixelShader_Cartoon() : TablePixelShader("Cartoon", PixelShaderClass::kCartoon) {}
};
class D3DPixelShader_CartoonNoOutline : public TablePixelShader {
public:
    D3DPixelShader_CartoonNoOutline() : TablePixelShader("CartoonNoOutline", PixelShaderClass::kCartoonNoOutline) {}
};

// Constructs one object of each class, in the enum's order (K5PixelShader::CreateAll).
void ConstructBuiltInPixelShaders();
