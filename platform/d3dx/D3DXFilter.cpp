/*
 * Scales BGRA images by working out, for each destination column and row, which source texels
 * contribute and with what weight. The tap builders make those lists, and Separable applies them
 * across and then down. Resample picks the path: a plain copy for NONE, an integer mean when BOX
 * exactly halves, weighted lists otherwise. FilterKind turns a caller's filter value into the kind
 * Resample takes.
 */
#include "platform/d3dx/D3DXFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3dx/D3DXConvert.h"

namespace os::d3dx {

namespace {
// The source texels one destination texel takes along an axis, with their weights.
struct Tap {
    // Weight k belongs to source texel first + k. Separable does not check bounds, so a builder
    // must keep first + weights.size() within the source side.
    uint32_t first = 0;
    std::vector<float> weights;
};

std::vector<Tap> PointTaps(uint32_t source, uint32_t dest)
{
    std::vector<Tap> taps(dest);
    for (uint32_t x = 0; x < dest; ++x) {
        // The destination centre (x + 0.5) * source / dest, doubled to stay in whole numbers. From
        // 4 to 2 texels, x = 0 gives 4 / 4 = 1 and x = 1 gives 12 / 4 = 3.
        const uint64_t s = ((2ull * x + 1) * source) / (2ull * dest);
        taps[x].first = (uint32_t)std::min<uint64_t>(s, source - 1);
        taps[x].weights = {1.0f};
    }
    return taps;
}

// Linear interpolation between the two texels around each destination centre.
std::vector<Tap> LinearTaps(uint32_t source, uint32_t dest)
{
    std::vector<Tap> taps(dest);
    const double scale = (double)source / dest;
    for (uint32_t x = 0; x < dest; ++x) {
        double u = (x + 0.5) * scale - 0.5;
        // Outer centres can fall outside the source: from 2 to 4 texels the positions -0.25, 0.25,
        // 0.75 and 1.25 become 0, 0.25, 0.75 and 1.
        u = std::clamp(u, 0.0, (double)(source - 1));
        const uint32_t i = (uint32_t)u;
        const float f = (float)(u - i);
        taps[x].first = i;
        // A single weight keeps equal-size copies exact and stops the last texel from asking for a
        // neighbour past the end.
        if (f == 0.0f || i + 1 >= source)
            taps[x].weights = {1.0f};
        else
            taps[x].weights = {1.0f - f, f};
    }
    return taps;
}

// Each destination texel covers `scale` source texels: the mean over that span by overlap.
std::vector<Tap> AreaTaps(uint32_t source, uint32_t dest)
{
    std::vector<Tap> taps(dest);
    const double scale = (double)source / dest;
    for (uint32_t x = 0; x < dest; ++x) {
        const double a = x * scale, b = (x + 1) * scale;
        const uint32_t first = (uint32_t)a;
        // Rounding can put b slightly above source, and ceil would then add a texel that does not
        // exist.
        const uint32_t last = std::min<uint32_t>((uint32_t)std::ceil(b), source);
        taps[x].first = first;
        for (uint32_t i = first; i < last; ++i) {
            // From 3 to 2 texels scale is 1.5: x = 0 overlaps texels 0 and 1 by 1 and 0.5, giving
            // weights 2/3 and 1/3.
            const double overlap = std::min<double>(b, i + 1.0) - std::max<double>(a, i);
            taps[x].weights.push_back((float)(overlap / scale));
        }
    }
    return taps;
}

// Chosen per axis, so one image may be averaged across and interpolated down.
std::vector<Tap> TentTaps(uint32_t source, uint32_t dest)
{
    return dest < source ? AreaTaps(source, dest) : LinearTaps(source, dest);
}

uint8_t ToByte(float v) { return (uint8_t)std::clamp(v + 0.5f, 0.0f, 255.0f); }

// Needs width entries in across and height entries in down. The intermediate rows stay floats so
// that rounding happens once, in ToByte. Alpha is filtered like the colours.
ImageBGRA Separable(const ImageBGRA& src, uint32_t width, uint32_t height, const std::vector<Tap>& across,
                    const std::vector<Tap>& down)
{
    // Across each source row into floats, then down each column.
    std::vector<float> rows((size_t)width * src.height * 4);
    for (uint32_t y = 0; y < src.height; ++y) {
        const uint8_t* in = src.texels.data() + (size_t)y * src.width * 4;
        float* out = rows.data() + (size_t)y * width * 4;
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            const Tap& t = across[x];
            for (size_t k = 0; k < t.weights.size(); ++k)
                for (int c = 0; c < 4; ++c)
                    out[c] += t.weights[k] * in[(t.first + k) * 4 + c];
        }
    }
    ImageBGRA dst = MakeImage(width, height);
    std::vector<float> sum((size_t)width * 4);
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const Tap& t = down[y];
        for (size_t k = 0; k < t.weights.size(); ++k) {
            const float* in = rows.data() + (size_t)(t.first + k) * width * 4;
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += t.weights[k] * in[i];
        }
        uint8_t* out = dst.texels.data() + (size_t)y * width * 4;
        for (size_t i = 0; i < sum.size(); ++i)
            out[i] = ToByte(sum[i]);
    }
    return dst;
}

bool Halves(uint32_t source, uint32_t dest) { return dest * 2 == source || (source == 1 && dest == 1); }

// The rounded mean of the 2x2 (2x1, 1x2) texels each destination texel covers.
ImageBGRA HalveBox(const ImageBGRA& src, uint32_t width, uint32_t height)
{
    ImageBGRA dst = MakeImage(width, height);
    const uint32_t sx = src.width / width, sy = src.height / height, n = sx * sy;
    if (sx == 2 && sy == 2) {
        // The usual step of a mip chain: the same means, rounded with a shift.
        const size_t rowBytes = (size_t)src.width * 4;
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* top = src.texels.data() + (size_t)y * 2 * rowBytes;
            const uint8_t* bottom = top + rowBytes;
            uint8_t* out = dst.texels.data() + (size_t)y * width * 4;
            for (uint32_t i = 0; i < width * 4; ++i) {
                // Finds the same channel in the left source texel: i = 5 gives 1 * 8 + 1 = 9, with
                // the right neighbour's byte at 13.
                const uint32_t at = (i / 4) * 8 + i % 4;
                out[i] = (uint8_t)((top[at] + top[at + 4] + bottom[at] + bottom[at + 4] + 2) >> 2);
            }
        }
        return dst;
    }
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                uint32_t total = 0;
                for (uint32_t j = 0; j < sy; ++j)
                    for (uint32_t i = 0; i < sx; ++i)
                        total += src.texels[((size_t)(y * sy + j) * src.width + x * sx + i) * 4 + c];
                dst.texels[((size_t)y * width + x) * 4 + c] = (uint8_t)((total + n / 2) / n);
            }
    return dst;
}
} // namespace

// The default is tested first because its low byte, 0xFF, would otherwise name no filter. LINEAR
// with DITHER, 0x80003, gives 3.
uint32_t FilterKind(uint32_t filter, uint32_t fallback)
{
    if (filter == D3DX_DEFAULT)
        return fallback;
    const uint32_t kind = filter & 0xFF;
    return kind >= D3DX_FILTER_NONE && kind <= D3DX_FILTER_BOX ? kind : 0;
}

ImageBGRA Resample(const ImageBGRA& source, uint32_t width, uint32_t height, uint32_t kind)
{
    // An empty source must stop here: the tap builders compute source - 1, which would wrap at 0.
    if (source.width == 0 || source.height == 0 || kind == D3DX_FILTER_NONE) {
        ImageBGRA dst = MakeImage(width, height);
        const uint32_t w = std::min(width, source.width), h = std::min(height, source.height);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(dst.texels.data() + (size_t)y * width * 4, source.texels.data() + (size_t)y * source.width * 4,
                        (size_t)w * 4);
        dst.hasAlpha = source.hasAlpha;
        return dst;
    }
    ImageBGRA dst;
    // Each axis must halve or stay at 1: 8x1 to 4x1 qualifies, while 6x5 to 3x2 ends in the tent
    // below. So does a kind not named here, 0 included.
    if (kind == D3DX_FILTER_BOX && Halves(source.width, width) && Halves(source.height, height) &&
        (width != source.width || height != source.height))
        dst = HalveBox(source, width, height);
    else if (kind == D3DX_FILTER_POINT)
        dst = Separable(source, width, height, PointTaps(source.width, width), PointTaps(source.height, height));
    else if (kind == D3DX_FILTER_LINEAR)
        dst = Separable(source, width, height, LinearTaps(source.width, width), LinearTaps(source.height, height));
    else
        dst = Separable(source, width, height, TentTaps(source.width, width), TentTaps(source.height, height));
    dst.hasAlpha = source.hasAlpha;
    return dst;
}

} // namespace os::d3dx
