#pragma once
// The instruction widths of the rasteriser's list and row paths, for tests that draw the same
// things in each width the machine has and compare them with the narrow form: a test of a
// fixture made with EachWidth runs once per width (and target format), and a width the
// processor lacks is skipped, saying so.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/d3d/D3DTypes.h"
#include "platform/raster/RasterInternal.h"

namespace raster_test {

// The narrow forms (128 bits), the 256-bit ones, and the 512-bit ones.
enum class Width : uint32_t { Narrow = 128, Wide = 256, Widest = 512 };

inline const char* WidthName(Width width)
{
    return width == Width::Narrow ? "Narrow" : (width == Width::Wide ? "Wide" : "Widest");
}

inline bool MachineHas(Width width) { return (uint32_t)width <= os::raster::detail::MachineWidth(); }

// Every width switch of the lists and rows set to `width` (a width the processor lacks leaves
// the widest it has).
inline void UseWidth(Width width)
{
    using namespace os::raster::detail;
    const bool wide = width != Width::Narrow, widest = width == Width::Widest;
    SetWideTriangles(wide);
    SetWidestLists(widest);
    SetWideSampling(wide);
    SetWidestSampling(widest);
    SetWidestQuads(widest);
}

// Every switch back at its default: the batches, the rows of quads and the widest forms on.
inline void UseDefaultPaths()
{
    os::raster::detail::SetTriangleBatches(true);
    os::raster::detail::SetDirectQuads(true);
    UseWidth(Width::Widest);
}

// A width and the target's format.
struct WidthAndTarget {
    Width width;
    os::d3d::D3DFORMAT target;
};

inline const auto kEveryWidth = ::testing::Values(Width::Narrow, Width::Wide, Width::Widest);
inline const auto kEveryWidthAndTarget = ::testing::Values(
    WidthAndTarget{Width::Narrow, os::d3d::D3DFMT_X8R8G8B8}, WidthAndTarget{Width::Narrow, os::d3d::D3DFMT_A8R8G8B8},
    WidthAndTarget{Width::Wide, os::d3d::D3DFMT_X8R8G8B8}, WidthAndTarget{Width::Wide, os::d3d::D3DFMT_A8R8G8B8},
    WidthAndTarget{Width::Widest, os::d3d::D3DFMT_X8R8G8B8}, WidthAndTarget{Width::Widest, os::d3d::D3DFMT_A8R8G8B8});

// What a failure prints of the parameter.
inline void PrintTo(Width width, std::ostream* out) { *out << WidthName(width); }
inline void PrintTo(const WidthAndTarget& p, std::ostream* out)
{
    *out << WidthName(p.width) << (p.target == os::d3d::D3DFMT_A8R8G8B8 ? ", A8R8G8B8" : ", X8R8G8B8");
}

// Test names: "Wide", "Wide_A8R8G8B8".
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

// A fixture run once per Width (or WidthAndTarget): skipped where the processor lacks the
// width; every switch back at its default afterwards.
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
        if (!MachineHas(TestedWidth()))
            GTEST_SKIP() << "the " << (uint32_t)TestedWidth() << "-bit instructions are not on this processor (it has "
                         << os::raster::detail::MachineWidth() << "): not run here";
    }
    void TearDown() override
    {
        UseDefaultPaths();
        Base::TearDown();
    }
};

} // namespace raster_test
