#pragma once
// 3D-device stand-in: the Direct3D object, which answers what the machine offers (adapters,
// capabilities, display modes, multisampling, formats) and creates the device. Creation is
// journalled as "Direct3D.<Method>"; the questions change nothing and are not.
#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DTypes.h"

namespace os::d3d {

class IDirect3D9 : public Object {
public:
    IDirect3D9() : Object(ObjectKind::Direct3D, D3DPOOL_DEFAULT, 0) {}

    UINT GetAdapterCount();
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier);
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode);
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format);
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out);
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels);
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat);
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, os::HWND focusWindow, DWORD behaviour,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device);
};

// Null when the machine has no Direct3D or the version is not 32.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

} // namespace os::d3d
