#include "render/device/DiffuseEnvMap.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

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

// The texel value at (u, v), given u * u and v * v, every step rounded to single precision as it
// is formed: hi at the centre, lo on and outside the unit circle.
int EnvValue(float uu, float vv, int lo, int hi)
{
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
    // The square of each row's and column's coordinate (the same for both), formed once.
    std::vector<float> square((size_t)size);
    for (int k = 0; k < size; ++k) {
        const float coordinate = 2.0f * (float)k / last - 1.0f;
        square[(size_t)k] = coordinate * coordinate;
    }
    auto put = [&](int row, int column, int value) {
        uint8_t* texel = bits + (size_t)row * pitch + (size_t)column * 4;
        texel[0] = texel[1] = texel[2] = (uint8_t)value;
        texel[3] = 0;
    };
    // Column j, row i. The sum of the squares is the same either way round, so the map is
    // symmetric about its diagonal: each value is formed once and written to both texels. A single
    // texel has no extent: it lies on the rim.
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i <= j; ++i) {
            const int value = size > 1 ? EnvValue(square[(size_t)j], square[(size_t)i], lo, hi) : lo;
            put(i, j, value);
            put(j, i, value);
        }
    }
    texture->UnlockRect(0);
    return texture;
}
