// Throughput of the quaternion slerp and of transform composition.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/math/Quaternion.h"
#include "core/math/Transform.h"

namespace {

// Times quaternion interpolation and transform multiplication over 256 inputs prepared before the
// loop. Both benchmarks draw their rotations from this function, whose Euler angles grow with the
// index so that neighbouring entries differ. Cycling through the table varies the operands without
// timing their construction.
std::vector<Quaternion> MakeRotations(int count)
{
    std::vector<Quaternion> rotations;
    rotations.reserve(count);
    for (int i = 0; i < count; ++i) {
        Quaternion q;
        q.SetEuler(0.01f * i, -0.02f * i, 0.03f * i);
        rotations.push_back(q);
    }
    return rotations;
}

void BM_QuaternionSlerp(benchmark::State& state)
{
    const std::vector<Quaternion> rotations = MakeRotations(256);
    size_t i = 0;
    float t = 0.0f;
    Quaternion out;
    for (auto _ : state) {
        const Quaternion& from = rotations[i & 255];
        // Masking with 255 wraps the index because the table holds 256 entries, a power of two:
        // for i = 200, 297 & 255 gives 41. A different table size needs a different mask.
        const Quaternion& to = rotations[(i + 97) & 255];
        from.Slerp(to, t, out);
        benchmark::DoNotOptimize(out);
        ++i;
        t += 0.001f;
        // The reset comes before the next call, so Slerp receives a t between 0 and 1.
        if (t > 1.0f)
            t = 0.0f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuaternionSlerp);

void BM_TransformCompose(benchmark::State& state)
{
    const std::vector<Quaternion> rotations = MakeRotations(256);
    std::vector<Transform> locals;
    for (int i = 0; i < 256; ++i)
        locals.emplace_back(rotations[i], Vector3(0.1f * i, 1.0f, -0.5f * i));
    size_t i = 0;
    for (auto _ : state) {
        // Parent times child, as a scene-graph node builds its world transform.
        Transform result = locals[i & 255] * locals[(i + 31) & 255];
        benchmark::DoNotOptimize(result);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransformCompose);

} // namespace
