#pragma once
// D3DShader: a vertex-shader object with up to four compiled variants 0-3. Each variant holds the
// constant table of its program, its vertex shader and its vertex declaration; a variant that was
// not compiled has null pointers. Shaders live in one registry in creation order and are found
// by name. The shader classes that declare programs come later; what exists is the record, the
// registry and the named-constant setters the render device uses.
#include <vector>

#include "core/container/Ptr.h"
#include "core/math/Color.h"
#include "core/math/Vector3.h"
#include "core/string/Symbol.h"
#include "platform/d3d/D3DTypes.h"
#include "platform/d3dx/D3DXConstantTable.h"

class Agent;
class ShaderParams;

namespace os::d3d {
class IDirect3DVertexShader9;
class IDirect3DVertexDeclaration9;
} // namespace os::d3d

class D3DShader {
public:
    static constexpr int kVariantCount = 4;

    // The device objects of one variant (one reference each, released by ReleaseAll).
    struct Variant {
        os::d3dx::ID3DXConstantTable* mpConstantTable = nullptr;
        os::d3d::IDirect3DVertexShader9* mpVertexShader = nullptr;
        os::d3d::IDirect3DVertexDeclaration9* mpDeclaration = nullptr;
    };

    // What CreateAll makes a variant from: the program text it assembles (null: not compiled),
    // the declaration elements up to and including the end marker, and the named constants.
    struct VariantSource {
        const char* mpProgram = nullptr;
        std::vector<os::d3d::D3DVERTEXELEMENT9> mDeclaration;
        std::vector<os::d3dx::ID3DXConstantTable::Constant> mConstants;
    };

    // Makes a shader and appends it to the registry, which owns it until ClearAll.
    static D3DShader* Create(const Symbol& name);
    static D3DShader* FindShader(const Symbol& name);
    // Registers the built-in shaders that are missing ("Billboard"), then creates the device
    // objects of every variant that has a program text and none yet: the text is assembled and
    // the device shader made from the code; a text that does not assemble leaves the variant
    // without a shader.
    static void CreateAll();
    // Releases every variant's device objects (before a reset); a second call does nothing more.
    static void ReleaseAll();
    // Releases and deletes every shader: the registry is empty afterwards (shutdown).
    static void ClearAll();

    const Symbol& GetName() const { return mName; }
    Variant& GetVariant(int variant) { return mVariants[variant]; }
    void SetVariantSource(int variant, VariantSource source) { mSources[variant] = std::move(source); }

    // How a shader writes its constants for the object it draws; a shader without one uploads
    // nothing.
    using UploadFunction = void (*)(D3DShader& shader, const ShaderParams& params);
    void SetUpload(UploadFunction upload) { mpUpload = upload; }
    void UploadConstants(const ShaderParams& params);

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
    };
    // The per-object lighting registers of the assembly programs for one agent and material:
    // the lights its scene's group of the material's lighting-group name chooses at the
    // material's centre, in the object's frame (its node's rotation undone, scale ignored). With
    // no such group, or no agent, scene, node or params, c9 is white, c11, c13 and c15 black and
    // c23 zero, and nothing else is written.
    static void SetLightingConstants(Ptr<Agent> agent, ShaderParams* params, int flags);

    D3DShader(const D3DShader&) = delete;
    D3DShader& operator=(const D3DShader&) = delete;

private:
    explicit D3DShader(const Symbol& name) : mName(name) {}
    ~D3DShader();
    void ReleaseVariants();

    Symbol mName;
    Variant mVariants[kVariantCount];
    VariantSource mSources[kVariantCount];
    UploadFunction mpUpload = nullptr;
};
