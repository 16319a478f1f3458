#pragma once
// D3DShader: a vertex-shader object of the plain road with up to four compiled variants 0-3.
// Each variant holds the constant table of its program (HLSL programs only), its vertex shader
// and its vertex declaration; a variant that was not compiled has null pointers. Every object
// sits in one registry in construction order and is found by name. The derived classes
// (D3DShaderClasses.h) build their declarations and programs in Create and write the per-draw
// constants in SetConstants.
#include <initializer_list>
#include <vector>

#include "core/container/Ptr.h"
#include "core/math/Color.h"
#include "core/math/Vector3.h"
#include "core/string/Symbol.h"
#include "platform/d3d/D3DTypes.h"
#include "platform/d3dx/D3DXBuffer.h"
#include "platform/d3dx/D3DXConstantTable.h"

class ObjectShaderParams;
class ShaderParams;

namespace os::d3d {
class IDirect3DVertexShader9;
class IDirect3DVertexDeclaration9;
} // namespace os::d3d

// Logs a failed shader compile on the console, each as its own line: the compiler's text, the
// result's meaning, the operation, the last system error, and the program text when one is echoed.
void LogShaderCompileFailure(os::d3d::HRESULT hr, os::d3dx::ID3DXBuffer* errors, const char* operation,
                             const char* echo = nullptr);

class D3DShader {
public:
    static constexpr int kVariantCount = 4;
    // The largest program file CompileVertexShaderFromFile reads.
    static constexpr int64_t kMaxProgramFileSize = 64 * 1024;

    // The device objects of one variant (one reference each, released by ReleaseDeviceObjects).
    struct Variant {
        os::d3dx::ID3DXConstantTable* mpConstantTable = nullptr;
        os::d3d::IDirect3DVertexShader9* mpVertexShader = nullptr;
        os::d3d::IDirect3DVertexDeclaration9* mpDeclaration = nullptr;
    };

    // Releases the device objects, then leaves the registry.
    virtual ~D3DShader();
    // How many passes a draw of these params runs, and which variant each pass binds.
    virtual int GetNumPasses(ShaderParams* params);
    virtual int GetPassVariant(int pass, ShaderParams* params);
    // Whether the program takes named constants through its variant's table (the bone palette).
    virtual bool UsesConstantTable();
    // Builds the declarations and compiles the programs; answers the last compile's result.
    virtual bool Create() = 0;
    // Writes the constants and states one draw of a variant needs; the object is null for a draw
    // that shows none.
    virtual void SetConstants(const ObjectShaderParams* object, ShaderParams* params, int variant,
                              bool debugLighting) = 0;

    // The first object of a name; null for the empty name (silently) and for a miss, logged with
    // the name. A lookup that has only the name's Symbol logs its hash in the name's place.
    static D3DShader* FindShader(const char* name);
    static D3DShader* FindShader(const Symbol& name);
    // With an empty registry constructs the 22 built-in objects (each creates its device
    // objects); otherwise runs Create of every object in registry order (device re-created).
    static void CreateAll();
    // Releases every object's device objects (before a reset); the objects stay registered.
    static void ReleaseAll();
    // Deletes every object, first to last: the registry is empty afterwards (shutdown).
    static void ClearAll();
    static int GetCount();
    static const std::vector<D3DShader*>& GetAll();

    // Releases the shader, declaration and constant table of every variant.
    void ReleaseDeviceObjects();

    // Assembles assembly text into variant 0.
    bool CompileVertexShader(const char* text);
    // Compiles HLSL text ("VS_main", "vs_1_1") into a variant with its constant table.
    bool CompileVertexShaderHLSL(const char* text, int variant);
    // Assembles an assembly file (at most kMaxProgramFileSize bytes) into variant 0.
    bool CompileVertexShaderFromFile(const char* path);

    const Symbol& GetName() const { return mName; }
    int GetVariantCount() const { return mVariantCount; }
    Variant& GetVariant(int variant) { return mVariants[variant]; }

    // Named constants of one variant, set through its constant table with the device; each
    // answers the table's result (D3DERR_INVALIDCALL without shader, table or device, for a
    // variant outside 0-3 or a name the table does not declare) and, when it succeeded, marks the
    // render device's register mirror stale.
    static os::d3d::HRESULT SetConstantVector(D3DShader* shader, int variant, const char* name, const Vector3& v,
                                              float w);
    static os::d3d::HRESULT SetConstantVector(D3DShader* shader, int variant, const char* name, const Color& c);
    static os::d3d::HRESULT SetConstantMatrix(D3DShader* shader, int variant, const char* name,
                                              const os::d3dx::D3DXMATRIX* m);
    static os::d3d::HRESULT SetConstantMatrixArray(D3DShader* shader, int variant, const char* name, int count,
                                                   const os::d3dx::D3DXMATRIX* matrices);
    static os::d3d::HRESULT SetConstantFloat(D3DShader* shader, int variant, const char* name, float f);

    // Flags of SetLightingConstants: which register groups the program reads.
    enum LightingFlags {
        kLightAmbient = 1,     // c9
        kLightPoints = 2,      // c10-c13
        kLightDirectional = 4, // c14-c15
        kLightBump = 8,        // c8, c21-c23
        kLightBumpAtInfinity = 16,
        kLightDebug = 32,
    };
    // The per-object lighting registers of the assembly programs for one object and material:
    // the lights its scene's group of the material's lighting-group name chooses at the
    // material's centre, in the object's frame (its node's rotation undone, scale ignored). With
    // no such group, or no object, scene, node or params, c9 is white, c11, c13 and c15 black and
    // c23 zero, and nothing else is written.
    static void SetLightingConstants(const ObjectShaderParams* object, ShaderParams* params, int flags);
    // The toon lighting constants by name, on the table of the shading variant (1 for the
    // two-variant classes, else 0).
    void SetToonLightingConstants(const ObjectShaderParams* object, ShaderParams* params, int flags);

    D3DShader(const D3DShader&) = delete;
    D3DShader& operator=(const D3DShader&) = delete;

protected:
    // Appends the object to the registry: name empty, one variant, every pointer null.
    D3DShader();
    // Creates a variant's declaration from elements closed by the end element (replacing one
    // made before).
    bool CreateDeclaration(int variant, const os::d3d::D3DVERTEXELEMENT9* elements);
    // A variant's declaration from mesh stream numbers 0-8, in element order; stream 4 (the bone
    // indices) is BLENDINDICES for assembly programs and COLOR for HLSL ones.
    bool CreateStreamDeclaration(int variant, std::initializer_list<int> streams, bool hlsl);

    Symbol mName;
    int mVariantCount = 1;
    Variant mVariants[kVariantCount];

private:
    bool AssembleInto(os::d3d::HRESULT hr, os::d3dx::ID3DXBuffer* code, os::d3dx::ID3DXBuffer* errors, int variant,
                      const char* operation, const char* echo);
};
