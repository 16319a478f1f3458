/*
 * Holds one screen image for the process, which D3DSetFrontBuffer replaces and D3DReadFrontBuffer
 * copies out.
 */
#include "platform/d3d/OsD3DFrontBuffer.h"

#include "platform/d3d/OsD3DDevice.h"
#include "platform/os/OsCallLog.h"

namespace os {

namespace {
D3DImage& Screen()
{
    static D3DImage screen;
    return screen;
}
} // namespace

bool D3DReadFrontBuffer(D3DImage* out)
{
    if (!out || !D3DDeviceExists())
        return false;
    RecordCall("Device.ReadFrontBuffer");
    const D3DImage& screen = Screen();
    // A 2 by 2 image needs exactly 16 bytes; a mismatch fails after journalling and leaves out
    // untouched.
    if (screen.width == 0 || screen.height == 0 ||
        screen.pixels.size() != (size_t)screen.width * screen.height * 4)
        return false;
    *out = screen;
    return true;
}

void D3DSetFrontBuffer(const D3DImage& image) { Screen() = image; }

} // namespace os
