#include "platform/d3dx/D3DXShader.h"

namespace os::d3dx {

using namespace os::d3d;

HRESULT D3DXGetShaderInputSemantics(const DWORD* function, D3DXSEMANTIC* semantics, UINT* count)
{
    return D3DERR_INVALIDCALL;
}

HRESULT D3DXGetShaderConstantTable(const DWORD* function, ID3DXConstantTable** table)
{
    if (table)
        *table = nullptr;
    return D3DERR_INVALIDCALL;
}

HRESULT D3DXAssembleShader(const char* source, UINT length, const D3DXMACRO* defines, void* include, DWORD flags,
                           ID3DXBuffer** shader, ID3DXBuffer** errors)
{
    return D3DXERR_INVALIDDATA;
}

HRESULT D3DXCompileShader(const char* source, UINT length, const D3DXMACRO* defines, void* include,
                          const char* entryPoint, const char* profile, DWORD flags, ID3DXBuffer** shader,
                          ID3DXBuffer** errors, ID3DXConstantTable** table)
{
    return D3DXERR_INVALIDDATA;
}

} // namespace os::d3dx
