#pragma once
// Image and maths library stand-in, constant tables: the named constants and samplers of one
// compiled program and the registers they occupy. Setting a constant writes float4 registers on
// the device, with SetVertexShaderConstantF for a vertex program's table and
// SetPixelShaderConstantF for a pixel program's; a name the table does not declare changes
// nothing and answers D3DERR_INVALIDCALL. The shader compiler fills tables from the program's
// registration; tests may also declare constants with Declare.
#include <deque>
#include <string>

#include "platform/d3dx/D3DXMath.h"

namespace os::d3d {
class IDirect3DDevice9;
}

namespace os::d3dx {

// A constant or sampler of a table (and, in effects, a parameter, technique or pass): null for
// none; stable for the owner's life. Where a handle is asked for, the name also serves.
using D3DXHANDLE = const char*;

class ID3DXConstantTable {
public:
    // How a constant lies in its registers. A matrix takes one register per column when column
    // major (the compiler's default, so SetMatrix writes the transpose) and one per row when row
    // major; a vector or float one register.
    enum class Class { Scalar, Vector, MatrixColumns, MatrixRows };

    struct Constant {
        std::string name;
        Class kind = Class::Vector;
        os::d3d::UINT registerIndex = 0;
        os::d3d::UINT registerCount = 1;  // all registers, of every element of an array
    };

    struct Sampler {
        std::string name;
        os::d3d::UINT index = 0;  // s0-s15
    };

    // Which constants the table's setters write.
    enum class Target { Vertex, Pixel };

    static ID3DXConstantTable* Make(Target target = Target::Vertex) { return new ID3DXConstantTable(target); }
    os::d3d::UINT AddRef() { return ++mRefs; }
    os::d3d::UINT Release();

    void Declare(const Constant& constant) { mConstants.push_back(constant); }
    void DeclareSampler(const Sampler& sampler) { mSamplers.push_back(sampler); }
    // By handle or by name; null when absent.
    const Constant* Find(const char* name) const;
    Target GetTarget() const { return mTarget; }

    // The handle of a top-level constant or sampler (`parent` must be null); null when absent.
    D3DXHANDLE GetConstantByName(D3DXHANDLE parent, const char* name) const;
    // The sampler register of a sampler; (UINT)-1 when `sampler` names none.
    os::d3d::UINT GetSamplerIndex(D3DXHANDLE sampler) const;

    os::d3d::HRESULT SetVector(os::d3d::IDirect3DDevice9* device, const char* name, const D3DXVECTOR4* v);
    os::d3d::HRESULT SetMatrix(os::d3d::IDirect3DDevice9* device, const char* name, const D3DXMATRIX* m);
    // More matrices than the constant holds: the ones that fit are written and the call answers
    // D3DERR_INVALIDCALL.
    os::d3d::HRESULT SetMatrixArray(os::d3d::IDirect3DDevice9* device, const char* name, const D3DXMATRIX* m,
                                    os::d3d::UINT count);
    // Written as (f, 0, 0, 0).
    os::d3d::HRESULT SetFloat(os::d3d::IDirect3DDevice9* device, const char* name, float f);

private:
    explicit ID3DXConstantTable(Target target) : mTarget(target) {}
    ~ID3DXConstantTable() = default;

    os::d3d::HRESULT WriteMatrices(os::d3d::IDirect3DDevice9* device, const Constant& c, const D3DXMATRIX* m,
                                   os::d3d::UINT count);
    os::d3d::HRESULT Write(os::d3d::IDirect3DDevice9* device, os::d3d::UINT start, const float* data,
                           os::d3d::UINT count);

    // Deques keep every element (and its name, the handle) in place as more are declared.
    std::deque<Constant> mConstants;
    std::deque<Sampler> mSamplers;
    Target mTarget;
    os::d3d::UINT mRefs = 1;
};

} // namespace os::d3dx
