#pragma once
// The vector widths of the rasteriser's list and row paths, for tests that draw the same things
// under each vector target the kernels were compiled for and this processor runs, and compare
// them with the emulated target's form: a test of a fixture made with EachWidth runs once per
// target (and render-target format).
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/d3d/D3DTypes.h"
#include "platform/raster/RasterInternal.h"
#include "support/VectorTargets.h"

namespace raster_test {

// A width is a vector target (the library's bit for it): the emulated 128-bit one is the narrow
// form every machine runs.
struct Width {
    int64_t target;
    static const Width Narrow;
    bool operator==(const Width&) const = default;
};
inline const Width Width::Narrow{test::kEmulatedTarget};

inline const char* WidthName(Width width) { return hwy::TargetName(width.target); }

// The kernels dispatched to `width`'s target.
inline void UseWidth(Width width) { test::UseVectorTarget(width.target); }

// Every switch back at its default: the best target, the batches, the rows of quads and the
// widest forms on.
inline void UseDefaultPaths()
{
    os::raster::detail::SetTriangleBatches(true);
    os::raster::detail::SetDirectQuads(true);
    UseWidth(Width{hwy::SupportedAndGeneratedTargets().front()});
    test::UseBestVectorTarget();
}

// A width and the target's format.
struct WidthAndTarget {
    Width width;
    os::d3d::D3DFORMAT target;
};

// Every target here; every target here with each render-target format.
inline std::vector<Width> EveryWidth()
{
    std::vector<Width> widths;
    for (int64_t target : test::VectorTargetsHere())
        widths.push_back(Width{target});
    return widths;
}
inline std::vector<WidthAndTarget> EveryWidthAndTarget()
{
    std::vector<WidthAndTarget> all;
    for (Width width : EveryWidth())
        for (os::d3d::D3DFORMAT format : {os::d3d::D3DFMT_X8R8G8B8, os::d3d::D3DFMT_A8R8G8B8})
            all.push_back({width, format});
    return all;
}
inline const auto kEveryWidth = ::testing::ValuesIn(EveryWidth());
inline const auto kEveryWidthAndTarget = ::testing::ValuesIn(EveryWidthAndTarget());

// What a failure prints of the parameter.
inline void PrintTo(Width width, std::ostream* out) { *out << WidthName(width); }
inline void PrintTo(const WidthAndTarget& p, std::ostream* out)
{
    *out << WidthName(p.width) << (p.target == os::d3d::D3DFMT_A8R8G8B8 ? ", A8R8G8B8" : ", X8R8G8B8");
}

// Test names: "AVX2", "AVX2_A8R8G8B8".
struct WidthNames {
    std::string operator()(const ::testing::TestParamInfo<Width>& info) const { return WidthName(info.param); }
    std::string operator()(const ::testing::TestParamInfo<WidthAndTarget>& info) const
    {
        return std::string(WidthName(info.param.width)) +
               (info.param.target == os::d3d::D3DFMT_A8R8G8B8 ? "_A8R8G8B8" : "_X8R8G8B8");
    }
};

// "" when two pictures (or depth images) `width` words a row are the same, else how many words
// differ and the first one: "3 words differ, the first at (4, 1): 0x80FF2010 for 0xFFFF2010".
inline std::string Differences(const std::vector<uint32_t>& want, const std::vector<uint32_t>& got, uint32_t width)
{
    if (want.size() != got.size())
        return "sizes " + std::to_string(got.size()) + " for " + std::to_string(want.size());
    size_t count = 0, first = 0;
    for (size_t i = want.size(); i-- > 0;)
        if (want[i] != got[i])
            ++count, first = i;
    if (!count)
        return "";
    char line[160];
    std::snprintf(line, sizeof line, "%zu words differ, the first at (%zu, %zu): 0x%08X for 0x%08X", count,
                  first % width, first / width, got[first], want[first]);
    return line;
}

// A fixture run once per Width (or WidthAndTarget), under that width's target; every switch back
// at its default afterwards.
template <class Base, class Param = Width>
class EachWidth : public Base, public ::testing::WithParamInterface<Param> {
protected:
    Width TestedWidth() const
    {
        if constexpr (std::is_same_v<Param, Width>)
            return this->GetParam();
        else
            return this->GetParam().width;
    }
    void SetUp() override
    {
        Base::SetUp();
        UseWidth(TestedWidth());
    }
    void TearDown() override
    {
        UseDefaultPaths();
        Base::TearDown();
    }
};

} // namespace raster_test
