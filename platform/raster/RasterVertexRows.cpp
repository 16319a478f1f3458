// Software rasteriser: the common vertex's kernel (see RasterVertexRows.h). The kernel is
// compiled once per vector target (this file includes itself through foreach_target.h); the
// dispatching entry point once, under HWY_ONCE.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/raster/RasterVertexRows.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <cstring>

#include "platform/raster/RasterVertexRows.h"

HWY_BEFORE_NAMESPACE();
namespace os::raster::detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A vertex's four columns (or colour channels) in the lanes of one register, on every target.
using Four = hn::FixedTag<float, 4>;
using FourVec = hn::Vec<Four>;

// Bytes B, G, R, A at p as (r, g, b, a) divided by 255.
HWY_INLINE FourVec Colour(const uint8_t* p, FourVec unit)
{
    uint32_t word;
    std::memcpy(&word, p, 4);
    word = (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16);
    uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    const hn::FixedTag<uint8_t, 4> d8;
    const hn::FixedTag<int32_t, 4> di;
    return hn::Div(hn::ConvertTo(Four(), hn::PromoteTo(di, hn::LoadU(d8, bytes))), unit);
}

void CommonVertices(const float m[4][4], const uint8_t* position, uint64_t positionStride,
                    const ColourSource* colours, uint32_t colourCount, uint64_t count, float* out, uint32_t stride)
{
    const Four d;
    // The same products and sums in the same order as the plain code, the four columns in
    // lanes; w is 1, so the last row is 1 x m[3].
    const FourVec m0 = hn::LoadU(d, m[0]), m1 = hn::LoadU(d, m[1]), m2 = hn::LoadU(d, m[2]),
                  m3 = hn::Mul(hn::Set(d, 1.0f), hn::LoadU(d, m[3]));
    const FourVec unit = hn::Set(d, 255.0f);
    auto transform = [&](const uint8_t* bytes, float* o) {
        // (Copied out: a stream's offset and stride need not keep its floats aligned.)
        float p[3];
        std::memcpy(p, bytes, sizeof p);
        const FourVec x = hn::Set(d, p[0]), y = hn::Set(d, p[1]), z = hn::Set(d, p[2]);
        hn::StoreU(hn::Add(hn::Add(hn::Add(hn::Mul(x, m0), hn::Mul(y, m1)), hn::Mul(z, m2)), m3), d, o);
    };
    if (colourCount == 1 && !colours[0].fixed) {
        // A position and one colour: the pointers stepped along.
        const uint8_t* c = colours[0].bytes;
        const uint64_t cStride = colours[0].stride;
        for (uint64_t i = 0; i < count; ++i, position += positionStride, c += cStride, out += stride) {
            transform(position, out);
            hn::StoreU(Colour(c, unit), d, out + 4);
        }
        return;
    }
    for (uint64_t i = 0; i < count; ++i, out += stride) {
        transform(position + i * positionStride, out);
        float* slot = out + 4;
        for (uint32_t g = 0; g < colourCount; ++g, slot += 4) {
            if (colours[g].fixed)
                std::memcpy(slot, colours[g].fixed, 16);
            else
                hn::StoreU(Colour(colours[g].bytes + i * colours[g].stride, unit), d, slot);
        }
    }
}

} // namespace HWY_NAMESPACE
} // namespace os::raster::detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace os::raster::detail {

HWY_EXPORT(CommonVertices);

void CommonVertices(const float m[4][4], const uint8_t* position, uint64_t positionStride,
                    const ColourSource* colours, uint32_t colourCount, uint64_t count, float* out, uint32_t stride)
{
    HWY_DYNAMIC_DISPATCH(CommonVertices)(m, position, positionStride, colours, colourCount, count, out, stride);
}

} // namespace os::raster::detail
#endif // HWY_ONCE
