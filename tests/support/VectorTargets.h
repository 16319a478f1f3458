#pragma once
// The vector targets the kernels were compiled for that this processor runs, the emulated one
// among them: tests of a kernel family run under each in turn and compare the bytes with a
// scalar reference (or with the emulated target's), so that no form drifts from the others.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "hwy/highway.h"
#include "hwy/targets.h"

namespace test {

// Every target this build has and this processor runs, best first (the emulated one last).
inline std::vector<int64_t> VectorTargetsHere()
{
    hwy::SetSupportedTargetsForTest(0);
    return hwy::SupportedAndGeneratedTargets();
}

// The kernels dispatch to `target` from now on (until UseBestVectorTarget).
void UseVectorTarget(int64_t target);
void UseBestVectorTarget();

// The target's vector width in bits, asked of the target (the one in use stays in use).
uint32_t VectorTargetBits(int64_t target);

// The emulated target: every build has it and every processor runs it.
constexpr int64_t kEmulatedTarget = HWY_EMU128;

// A fixture mix-in run once per target: the target chosen before the test, the best one back
// afterwards.
template <class Base>
class EachVectorTarget : public Base, public ::testing::WithParamInterface<int64_t> {
protected:
    void SetUp() override
    {
        Base::SetUp();
        UseVectorTarget(GetParam());
    }
    void TearDown() override
    {
        UseBestVectorTarget();
        Base::TearDown();
    }
};

// For INSTANTIATE_TEST_SUITE_P: every target here, named as the library names them ("AVX2").
inline auto EveryVectorTarget() { return ::testing::ValuesIn(VectorTargetsHere()); }
struct VectorTargetNames {
    std::string operator()(const ::testing::TestParamInfo<int64_t>& info) const
    {
        return hwy::TargetName(info.param);
    }
};

} // namespace test
