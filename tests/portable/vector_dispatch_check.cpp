// The vector library on the machine the build is for: a small kernel compiled once per target
// (this file includes itself through foreach_target.h) gives every target this processor runs
// the same bytes as a scalar loop, over lengths that end mid-vector. Built into the portable
// check program (cmake/PortableCheck.cmake), which a cross build runs under an emulator.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/portable/vector_dispatch_check.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

HWY_BEFORE_NAMESPACE();
namespace portable_check {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// out[i] = a[i] x b[i] + c (a product, then a sum: never fused), and its nearest and truncated
// integers; the last part of a vector four lanes at a time, then one lane at a time.
void ScaleRound(const float* a, const float* b, float c, size_t count, float* out, int32_t* nearest,
                int32_t* truncated)
{
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype(d)> di;
    const size_t lanes = hn::Lanes(d);
    const auto vc = hn::Set(d, c);
    size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const auto v = hn::Add(hn::Mul(hn::LoadU(d, a + i), hn::LoadU(d, b + i)), vc);
        hn::StoreU(v, d, out + i);
        hn::StoreU(hn::NearestInt(v), di, nearest + i);
        hn::StoreU(hn::ConvertTo(di, v), di, truncated + i);
    }
    const hn::CappedTag<float, 4> d4;
    const hn::RebindToSigned<decltype(d4)> di4;
    const auto vc4 = hn::Set(d4, c);
    for (; i + 4 <= count; i += 4) {
        const auto v = hn::Add(hn::Mul(hn::LoadU(d4, a + i), hn::LoadU(d4, b + i)), vc4);
        hn::StoreU(v, d4, out + i);
        hn::StoreU(hn::NearestInt(v), di4, nearest + i);
        hn::StoreU(hn::ConvertTo(di4, v), di4, truncated + i);
    }
    for (; i < count; ++i) {
        const float v = a[i] * b[i] + c;
        out[i] = v;
        nearest[i] = (int32_t)std::nearbyint(v);
        truncated[i] = (int32_t)v;
    }
}

// The lanes of the widest float vector.
size_t FloatLanes() { return hn::Lanes(hn::ScalableTag<float>()); }

} // namespace HWY_NAMESPACE
} // namespace portable_check
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "support/VectorTargets.h"

namespace portable_check {

HWY_EXPORT(ScaleRound);
HWY_EXPORT(FloatLanes);

namespace {

struct Results {
    std::vector<float> out;
    std::vector<int32_t> nearest, truncated;
};

Results RunKernel(const std::vector<float>& a, const std::vector<float>& b, float c, size_t count)
{
    Results r{std::vector<float>(count + 1, -1.0f), std::vector<int32_t>(count + 1, -1),
              std::vector<int32_t>(count + 1, -1)};
    HWY_DYNAMIC_DISPATCH(ScaleRound)(a.data(), b.data(), c, count, r.out.data(), r.nearest.data(),
                                     r.truncated.data());
    return r;
}

TEST(PortableVectorDispatch, EveryTargetMatchesTheScalarLoop)
{
    // Values whose sums land on halves (ties round to even) and on both sides of zero.
    std::vector<float> a(67), b(67);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = (float)i * 0.75f - 20.0f;
        b[i] = (i % 3 == 0) ? 0.5f : -1.25f;
    }
    const float c = 0.25f;
    const std::vector<int64_t> targets = test::VectorTargetsHere();
    ASSERT_FALSE(targets.empty());
    bool emulated = false;
    for (int64_t target : targets) {
        emulated |= target == test::kEmulatedTarget;
        test::UseVectorTarget(target);
        std::printf("[ target   ] %s: %zu float lanes\n", hwy::TargetName(target),
                    HWY_DYNAMIC_DISPATCH(FloatLanes)());
        for (size_t count = 0; count <= a.size(); ++count) {
            SCOPED_TRACE(::testing::Message() << hwy::TargetName(target) << ", " << count << " values");
            const Results r = RunKernel(a, b, c, count);
            for (size_t i = 0; i < count; ++i) {
                const float v = a[i] * b[i] + c;
                ASSERT_EQ(0, std::memcmp(&v, &r.out[i], sizeof v)) << "value " << i;
                ASSERT_EQ((int32_t)std::nearbyint(v), r.nearest[i]) << "value " << i;
                ASSERT_EQ((int32_t)v, r.truncated[i]) << "value " << i;
            }
            // Nothing written past the end.
            ASSERT_EQ(-1.0f, r.out[count]);
            ASSERT_EQ(-1, r.nearest[count]);
            ASSERT_EQ(-1, r.truncated[count]);
        }
    }
    test::UseBestVectorTarget();
    EXPECT_TRUE(emulated) << "the emulated target is missing";
#if HWY_ARCH_ARM_A64
    EXPECT_NE(targets.end(), std::find(targets.begin(), targets.end(), (int64_t)HWY_NEON))
        << "no NEON target on a 64-bit ARM processor";
#endif
}

} // namespace
} // namespace portable_check
#endif // HWY_ONCE
