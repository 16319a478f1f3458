/*
 * Answers an application's questions about adapters, display modes and formats, and makes the
 * device. The answers come from the configuration that GetMachine() returns, not from real
 * hardware, and the object itself adds no state of its own here. Several calls first ask
 * TakeInjectedFailure, so that a chosen error can be returned in place of the normal answer.
 * CreateDevice checks the window and the behaviour flags, then leaves the rest to
 * IDirect3DDevice9::Make.
 */
#include "platform/d3d/Direct3D.h"

#include <cstdio>

#include "platform/d3d/D3DJournal.h"
#include "platform/d3d/D3DMachine.h"

namespace os::d3d {

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    // Journalled before the checks, so refused calls are on record too.
    Journal("Direct3D.Direct3DCreate9", {(double)sdkVersion});
    HRESULT hr;
    // The injected failure is asked for last, so it is not taken when the version or the machine
    // already refuses.
    if (sdkVersion != D3D_SDK_VERSION || !GetMachine().canCreateDirect3D ||
        TakeInjectedFailure(Op::CreateDirect3D, &hr))
        return nullptr;
    return new IDirect3D9();
}

UINT IDirect3D9::GetAdapterCount()
{
    return (UINT)GetMachine().adapters.size();
}

HRESULT IDirect3D9::GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier)
{
    if (!identifier || adapter >= GetMachine().adapters.size())
        return D3DERR_INVALIDCALL;
    *identifier = D3DADAPTER_IDENTIFIER9();
    std::snprintf(identifier->Description, sizeof(identifier->Description), "%s",
                  GetMachine().adapters[adapter].description.c_str());
    std::snprintf(identifier->Driver, sizeof(identifier->Driver), "headless");
    // Display names count from one: adapter 0 is \\.\DISPLAY1.
    std::snprintf(identifier->DeviceName, sizeof(identifier->DeviceName), "\\\\.\\DISPLAY%u", adapter + 1);
    return D3D_OK;
}

HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    HRESULT hr;
    if (TakeInjectedFailure(Op::GetDeviceCaps, &hr))
        return hr;
    if (!caps || adapter >= GetMachine().adapters.size())
        return D3DERR_INVALIDCALL;
    const AdapterConfig& a = GetMachine().adapters[adapter];
    // Only the HAL type can be turned down; other types get the adapter's configured caps, with
    // the ordinal and type filled in below.
    if (type == D3DDEVTYPE_HAL && !a.halCapsAnswer)
        return D3DERR_NOTAVAILABLE;
    *caps = a.caps;
    caps->AdapterOrdinal = adapter;
    caps->DeviceType = type;
    return D3D_OK;
}

HRESULT IDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    HRESULT hr;
    if (TakeInjectedFailure(Op::GetAdapterDisplayMode, &hr))
        return hr;
    if (!mode || adapter >= GetMachine().adapters.size())
        return D3DERR_INVALIDCALL;
    *mode = CurrentDisplayMode();
    return D3D_OK;
}

// The machine has a single mode list, which belongs to adapter 0; other adapters report no modes.
UINT IDirect3D9::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    if (adapter != 0)
        return 0;
    UINT count = 0;
    for (const D3DDISPLAYMODE& m : GetMachine().modes)
        if (m.Format == format)
            ++count;
    return count;
}

HRESULT IDirect3D9::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out)
{
    if (!out || adapter != 0)
        return D3DERR_INVALIDCALL;
    UINT index = 0;
    // The index advances only on entries of the wanted format, so `mode` counts within that
    // format. If the list holds formats A, B, A, then mode 1 of A is the third entry. A mode past
    // the last match falls through to the error.
    for (const D3DDISPLAYMODE& m : GetMachine().modes)
        if (m.Format == format && index++ == mode) {
            *out = m;
            return D3D_OK;
        }
    return D3DERR_INVALIDCALL;
}

HRESULT IDirect3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed,
                                               D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels)
{
    if (adapter >= GetMachine().adapters.size())
        return D3DERR_INVALIDCALL;
    const auto& answers = GetMachine().multiSample;
    const auto found = answers.find(multiSample);
    // No multisampling is accepted with one quality level, whatever the table says.
    if (multiSample == D3DMULTISAMPLE_NONE) {
        if (qualityLevels)
            *qualityLevels = 1;
        return D3D_OK;
    }
    if (found == answers.end() || !found->second.supported)
        return D3DERR_NOTAVAILABLE;
    if (qualityLevels)
        *qualityLevels = found->second.qualityLevels;
    return D3D_OK;
}

HRESULT IDirect3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat)
{
    if (adapter >= GetMachine().adapters.size())
        return D3DERR_INVALIDCALL;
    // Only textures can be supported, and only the checked format decides; adapter format and
    // usage play no part.
    if (resourceType == D3DRTYPE_TEXTURE)
        return GetMachine().textureFormats.count(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    return D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, os::HWND focusWindow, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device)
{
    Journal("Direct3D.CreateDevice", {(double)adapter, (double)type, (double)behaviour,
                                      params ? (double)params->BackBufferWidth : 0,
                                      params ? (double)params->BackBufferHeight : 0, params ? (double)params->Windowed : 0});
    // Cleared before anything can fail, so an early refusal leaves null and not a stale pointer.
    if (device)
        *device = nullptr;
    HRESULT hr;
    if (TakeInjectedFailure(Op::CreateDevice, &hr))
        return hr;
    // The focus window is preferred and the device window stands in when it is null; the chosen
    // one must be a live window. The null test on params has to come before its use.
    if (!device || !params || adapter >= GetMachine().adapters.size() ||
        !(focusWindow || params->hDeviceWindow) || !os::IsWindow(focusWindow ? focusWindow : params->hDeviceWindow))
        return D3DERR_INVALIDCALL;
    // At least one of the three vertex processing flags must be given.
    const DWORD processing = behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                          D3DCREATE_MIXED_VERTEXPROCESSING);
    if (processing == 0)
        return D3DERR_INVALIDCALL;
    return IDirect3DDevice9::Make(focusWindow, behaviour, *params, device);
}

} // namespace os::d3d
