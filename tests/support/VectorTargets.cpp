// The float lanes of each vector target, asked of the target itself (SVE's width is the
// processor's): this file is compiled once per target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/support/VectorTargets.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include "support/VectorTargets.h"

HWY_BEFORE_NAMESPACE();
namespace test {
namespace HWY_NAMESPACE {

uint32_t FloatLanes() { return (uint32_t)hwy::HWY_NAMESPACE::Lanes(hwy::HWY_NAMESPACE::ScalableTag<float>()); }

} // namespace HWY_NAMESPACE
} // namespace test
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace test {

HWY_EXPORT(FloatLanes);

namespace {
int64_t gTargetInUse = 0;  // 0: the best one
} // namespace

void UseVectorTarget(int64_t target)
{
    gTargetInUse = target;
    hwy::SetSupportedTargetsForTest(target);
}

void UseBestVectorTarget() { UseVectorTarget(0); }

uint32_t VectorTargetBits(int64_t target)
{
    hwy::SetSupportedTargetsForTest(target);
    const uint32_t bits = 32 * HWY_DYNAMIC_DISPATCH(FloatLanes)();
    hwy::SetSupportedTargetsForTest(gTargetInUse);
    return bits;
}

} // namespace test
#endif // HWY_ONCE
