// Transforms composed down a chain of 10,000 nodes (each node's world transform is its parent's times its
// own), and a point mapped through every world transform, against cairo_matrix_multiply and
// cairo_matrix_transform_point on the same numbers in the same run.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <cairo.h>

#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "Support/BenchRatios.h"

namespace transformbench {

constexpr int kChainLength = 10000;

// Node i: a translation, every third node turned, every fifth scaled or mirrored.
std::vector<ITransform2d> makeLocals() {
    std::vector<ITransform2d> locals(kChainLength);
    for (int i = 0; i < kChainLength; ++i) {
        const float angle = i % 3 == 0 ? static_cast<float>(i % 360) * 0.01f : 0.0f;
        const float scale = i % 5 == 0 ? (i % 10 == 0 ? -1.0001f : 1.0001f) : 1.0f;
        locals[i].SetViaParameters(static_cast<float>(i % 7) * 0.5f, static_cast<float>(i % 11) * -0.25f,
                                   angle, scale, 1.0f);
    }
    return locals;
}

std::vector<cairo_matrix_t> toCairo(const std::vector<ITransform2d>& locals) {
    std::vector<cairo_matrix_t> out(locals.size());
    for (size_t i = 0; i < locals.size(); ++i) {
        const ITransform2d& t = locals[i];
        cairo_matrix_init(&out[i], t.a, t.c, t.b, t.d, t.tx, t.ty);
    }
    return out;
}

void BM_ChainMultiplyTransform(benchmark::State& state) {
    const std::vector<ITransform2d> locals = makeLocals();
    std::vector<ITransform2d> world(kChainLength);
    for (auto _ : state) {
        world[0] = locals[0];
        for (int i = 1; i < kChainLength; ++i)
            world[i].Multiply(world[i - 1], locals[i]);
        float sum = 0.0f;
        for (int i = 0; i < kChainLength; ++i) {
            tPoint<float> p(1.0f, 2.0f);
            world[i].Transform(p);
            sum += p.x + p.y;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_ChainMultiplyTransformCairo(benchmark::State& state) {
    const std::vector<cairo_matrix_t> locals = toCairo(makeLocals());
    std::vector<cairo_matrix_t> world(kChainLength);
    for (auto _ : state) {
        world[0] = locals[0];
        // Cairo's multiply(result, a, b) applies a first: the node's own transform, then its parent's.
        for (int i = 1; i < kChainLength; ++i)
            cairo_matrix_multiply(&world[i], &locals[i], &world[i - 1]);
        double sum = 0.0;
        for (int i = 0; i < kChainLength; ++i) {
            double x = 1.0, y = 2.0;
            cairo_matrix_transform_point(&world[i], &x, &y);
            sum += x + y;
        }
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_ChainMultiplyTransform);
BENCHMARK(BM_ChainMultiplyTransformCairo);
const benchratio::Pair chainPair("BM_ChainMultiplyTransform", "BM_ChainMultiplyTransformCairo");

} // namespace transformbench
