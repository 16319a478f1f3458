#include "render/device/DiffuseEnvMap.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/console/ConsoleBase.h"
#include "core/math/CheckedConversion.h"
#include "render/device/K5Texture.h"

namespace {

K5Texture* Fail(K5Texture* texture, int size, const char* what)
{
    delete texture;
    ConsoleOut(kConsoleLevelNotice, "Render") << "CreateDiffuseEnvMap: could not " << what << " the " << size
                                              << " x " << size << " texture\n";
    return nullptr;
}

// The texel value at (u, v), every step rounded to single precision as it is formed: hi at the
// centre, lo on and outside the unit circle.
int EnvValue(float u, float v, int lo, int hi)
{
    const float uu = u * u;
    const float vv = v * v;
    const float s = uu + vv;
    if (!(s < 1.0f))
        return lo;
    const float t = sqrtf(1.0f - s);
    const float tt = t * t;
    const float c = std::clamp(255.0f * tt, 0.0f, 255.0f);
    return CheckedToInt32((float)lo + (float)(hi - lo) * c / 255.0f);
}

} // namespace

K5Texture* CreateDiffuseEnvMap(int size, unsigned char amplitude)
{
    auto* texture = new (std::nothrow) K5Texture();
    if (!texture)
        return Fail(nullptr, size, "allocate");
    // A size below 1 has no texels to make or write.
    if (size < 1)
        return texture;
    // X8R8G8B8 is the 4-byte layout the writes below assume (a 3-byte format would overrun).
    if (!texture->CreateWithFormat((uint32_t)size, (uint32_t)size, os::d3d::D3DFMT_X8R8G8B8) ||
        texture->mD3DFormat != os::d3d::D3DFMT_X8R8G8B8)
        return Fail(texture, size, "create");
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(texture->LockRect(&pitch, 0));
    if (bits && pitch < size * 4)
        texture->UnlockRect(0);
    if (!bits || pitch < size * 4)
        return Fail(texture, size, "lock");

    const int lo = 127 - amplitude;
    const int hi = 127 + amplitude;
    const float last = (float)(size - 1);
    // Columns outer, rows inner. A single texel has no extent: it lies on the rim.
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            int value = lo;
            if (size > 1) {
                const float u = 2.0f * (float)j / last - 1.0f;
                const float v = 2.0f * (float)i / last - 1.0f;
                value = EnvValue(u, v, lo, hi);
            }
            uint8_t* texel = bits + (size_t)i * pitch + (size_t)j * 4;
            texel[0] = texel[1] = texel[2] = (uint8_t)value;
            texel[3] = 0;
        }
    }
    texture->UnlockRect(0);
    return texture;
}
