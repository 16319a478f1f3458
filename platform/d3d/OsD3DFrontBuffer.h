#pragma once
// 3D-device stand-in: the front buffer, the image on screen that a snapshot reads. The headless
// device draws nothing, so the screen shows only what a test puts there; reading it is written
// to the call journal as "Device.ReadFrontBuffer".
#include <cstdint>
#include <vector>

namespace os {

// An image of 32-bit pixels (bytes B, G, R, A), rows from the top, width * height * 4 bytes.
struct D3DImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Copies the front buffer; false while there is no device or the screen shows nothing.
bool D3DReadFrontBuffer(D3DImage* out);

// Tests: what the screen shows from now on; an empty image shows nothing.
void D3DSetFrontBuffer(const D3DImage& image);

} // namespace os
