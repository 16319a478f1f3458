#pragma once
// Image and maths library stand-in, constant tables: the named constants of one compiled
// vertex-shader program and the registers they occupy. Setting a constant writes float4
// registers on the device with SetVertexShaderConstantF; a name the table does not declare
// changes nothing and answers D3DERR_INVALIDCALL. The shader compiler fills tables; until it
// exists, tables are declared in code with Declare.
#include <string>
#include <vector>

#include "platform/d3dx/D3DXMath.h"

namespace os::d3d {
class IDirect3DDevice9;
}

namespace os::d3dx {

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

    static ID3DXConstantTable* Make() { return new ID3DXConstantTable(); }
    os::d3d::UINT AddRef() { return ++mRefs; }
    os::d3d::UINT Release();

    void Declare(const Constant& constant) { mConstants.push_back(constant); }
    const Constant* Find(const char* name) const;

    os::d3d::HRESULT SetVector(os::d3d::IDirect3DDevice9* device, const char* name, const D3DXVECTOR4* v);
    os::d3d::HRESULT SetMatrix(os::d3d::IDirect3DDevice9* device, const char* name, const D3DXMATRIX* m);
    os::d3d::HRESULT SetMatrixArray(os::d3d::IDirect3DDevice9* device, const char* name, const D3DXMATRIX* m,
                                    os::d3d::UINT count);
    // Written as (f, 0, 0, 0).
    os::d3d::HRESULT SetFloat(os::d3d::IDirect3DDevice9* device, const char* name, float f);

private:
    ID3DXConstantTable() = default;
    ~ID3DXConstantTable() = default;

    os::d3d::HRESULT WriteMatrices(os::d3d::IDirect3DDevice9* device, const Constant& c, const D3DXMATRIX* m,
                                   os::d3d::UINT count);

    std::vector<Constant> mConstants;
    os::d3d::UINT mRefs = 1;
};

} // namespace os::d3dx
