#include "platform/d3dx/D3DXEffect.h"

namespace os::d3dx {

using namespace os::d3d;

HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT size, const D3DXMACRO* defines,
                         void* include, DWORD flags, void* pool, ID3DXEffect** effect, ID3DXBuffer** errors)
{
    if (effect)
        *effect = nullptr;
    if (errors)
        *errors = nullptr;
    return D3DXERR_INVALIDDATA;
}

} // namespace os::d3dx
