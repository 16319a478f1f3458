/*
 * Gives each kind of built-in vertex program its own subclass of D3DShader, so that a draw can go
 * through the base class's virtual methods. Create has to succeed before SetConstants has programs
 * to feed, and its bool carries a failure back to the caller. Classes that override only those two
 * take the base class's answers about passes, variants and the constant table. The toon classes
 * answer UsesConstantTable themselves, and those with an outline also choose their passes from the
 * draw's ShaderParams. No class here declares a data member of its own.
 */
#pragma once
// The 22 vertex-shader classes of the plain road, in the order D3DShader::CreateAll constructs
// them. Each names its object, builds its declarations from the mesh vertex streams (one element
// a stream, offset 0) and compiles its program texts in Create, and writes the per-draw
// constants in SetConstants. Fifteen run assembly programs over numbered registers; the seven
// toon classes run HLSL programs over named constants. The five toon classes with an outline
// have two variants: 0 the silhouette, 1 the shaded surface; a triangle set that computes its
// outline itself draws variant 1 alone.
#include "render/effects/D3DShader.h"

// Constructs one object of each class below in creation order.
void ConstructBuiltInVertexShaders();

class D3DShader_Simple : public D3DShader {
public:
    // Takes no arguments, like the other constructors here, so ConstructBuiltInVertexShaders needs
    // nothing but the class to make an object. A class added to this header also needs its
    // construction there, at the matching place in the order.
    D3DShader_Simple();
    bool Create() override;
    // The base class's SetLightingConstants writes registers among 8 to 15 and 21 to 23, and its
    // flags and the lights it finds decide which. An assembly class that calls it from here has to
    // keep its own constants out of those numbers.
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_SimpleDeform : public D3DShader {
public:
    D3DShader_SimpleDeform();
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_Text : public D3DShader {
public:
    D3DShader_Text();
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_KDXHighlight : public D3DShader {
public:
    D3DShader_KDXHighlight();
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_Lightmap : public D3DShader {
public:
    D3DShader_Lightmap();
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_Bump : public D3DShader {
public:
    D3DShader_Bump();
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_BumpDeform : public D3DShader {
public:
    D3DShader_BumpDeform();
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_BumpLightmap : public D3DShader {
public:
    D3DShader_BumpLightmap();
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_Env : public D3DShader {
public:
    D3DShader_Env();
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_EnvDeform : public D3DShader {
public:
    D3DShader_EnvDeform();
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_EnvLightmap : public D3DShader {
public:
    D3DShader_EnvLightmap();
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_BumpDiffuse : public D3DShader {
public:
    D3DShader_BumpDiffuse();
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_BumpDiffuseDeform : public D3DShader {
public:
    D3DShader_BumpDiffuseDeform();
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_BumpDiffuseLightmap : public D3DShader {
public:
    D3DShader_BumpDiffuseLightmap();
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

// The last class that leaves UsesConstantTable to the base; the classes after it all override it.
class D3DShader_Billboard : public D3DShader {
public:
    D3DShader_Billboard();
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_Cartoon : public D3DShader {
public:
    D3DShader_Cartoon();
    // The count depends on params because the same class draws two passes for one triangle set and
    // a single pass for a set that brings its own outline.
    int GetNumPasses(ShaderParams* params) override;
    // Pass number and variant are not interchangeable. With both passes the silhouette is variant
    // 0 and the surface variant 1, but when the surface is drawn alone the single pass has to give
    // variant 1. This method must therefore judge params by the same rule as GetNumPasses.
    int GetPassVariant(int pass, ShaderParams* params) override;
    // The HLSL compiler chooses the registers of named constants, so they are reached through the
    // program's constant table. Writing to a fixed register number, as SetLightingConstants does,
    // could land on a different constant.
    bool UsesConstantTable() override { return true; }
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_CartoonDeform : public D3DShader {
public:
    D3DShader_CartoonDeform();
    int GetNumPasses(ShaderParams* params) override;
    int GetPassVariant(int pass, ShaderParams* params) override;
    bool UsesConstantTable() override { return true; }
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

// Has no pass overrides, so the base class decides the count and the variant. Adding an outline
// would take both GetNumPasses and GetPassVariant, since one without the other leaves them out of
// step.
class D3DShader_CartoonNoOutline : public D3DShader {
public:
    D3DShader_CartoonNoOutline();
    bool UsesConstantTable() override { return true; }
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_CartoonDeformNoOutline : public D3DShader {
public:
    D3DShader_CartoonDeformNoOutline();
    bool UsesConstantTable() override { return true; }
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

// Declares its own pair of pass overrides, as do the other four outlined classes, so a change to
// the outline rule has to be carried through all five.
class D3DShader_CartoonDeformNoNormals : public D3DShader {
public:
    D3DShader_CartoonDeformNoNormals();
    int GetNumPasses(ShaderParams* params) override;
    int GetPassVariant(int pass, ShaderParams* params) override;
    bool UsesConstantTable() override { return true; }
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_CartoonDeformEnv : public D3DShader {
public:
    D3DShader_CartoonDeformEnv();
    int GetNumPasses(ShaderParams* params) override;
    int GetPassVariant(int pass, ShaderParams* params) override;
    bool UsesConstantTable() override { return true; }
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};

class D3DShader_CartoonEnv : public D3DShader {
public:
    D3DShader_CartoonEnv();
    int GetNumPasses(ShaderParams* params) override;
    int GetPassVariant(int pass, ShaderParams* params) override;
    bool UsesConstantTable() override { return true; }
    bool Create() override;
    void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant, bool debugLighting) override;
};
