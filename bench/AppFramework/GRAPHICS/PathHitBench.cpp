// Hit tests of a closed 100-segment path (50 lines and 50 cubics around a wavy ring) at a grid of points:
// ContainsPoint (even-odd) against cairo_in_fill with the even-odd rule, and HitTestEdges against
// cairo_in_stroke with round caps and joins of width twice the tolerance, on the same path and points in the
// same run.
#include <cmath>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>
#include <cairo.h>

#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"
#include "Support/BenchRatios.h"

namespace pathhitbench {

constexpr int kSegments = 100;
constexpr float kTolerance = 1.0f;

// Segment i ends on a ring of radius 100 +- 15; odd segments are cubics bulging outwards.
IGeoPath2d makeRing() {
    IGeoPath2d path;
    auto at = [](int i, float radius) {
        const float angle = static_cast<float>(i) * 6.2831853f / kSegments;
        const float r = radius + (i % 4 == 0 ? 15.0f : (i % 4 == 2 ? -15.0f : 0.0f));
        return tPoint<float>(r * std::cos(angle), r * std::sin(angle));
    };
    const tPoint<float> start = at(0, 100);
    path.AddMoveTo(start.x, start.y);
    for (int i = 1; i <= kSegments; ++i) {
        const tPoint<float> end = at(i % kSegments, 100);
        if (i % 2 == 1) {
            const tPoint<float> c1 = at(i - 1, 112), c2 = at(i, 112);
            path.AddCCurveTo(end.x, end.y, c1.x, c1.y, c2.x, c2.y);
        } else {
            path.AddLineTo(end.x, end.y);
        }
    }
    return path;
}

std::vector<tPoint<float>> makePoints() {
    std::vector<tPoint<float>> points;
    for (int y = -130; y <= 130; y += 13)
        for (int x = -130; x <= 130; x += 13)
            points.emplace_back(static_cast<float>(x) + 0.37f, static_cast<float>(y) + 0.21f);
    return points;
}

struct CairoPath {
    CairoPath() {
        surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cr = cairo_create(surface);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_set_line_width(cr, 2.0 * kTolerance);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        const IGeoPath2d path = makeRing();
        IGeoPath2d::ReadIterator it(path);
        for (; !it.AtEnd(); it.Next()) {
            const float* f = it.CurrentFloats();
            if (it.CurrentOp() == IGeoPath2d::kMoveTo)
                cairo_move_to(cr, f[0], f[1]);
            else if (it.CurrentOp() == IGeoPath2d::kLineTo)
                cairo_line_to(cr, f[0], f[1]);
            else
                cairo_curve_to(cr, f[2], f[3], f[4], f[5], f[0], f[1]);
        }
        cairo_close_path(cr);
    }
    ~CairoPath() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    cairo_surface_t* surface;
    cairo_t* cr;
};

void BM_PathContainsPoint(benchmark::State& state) {
    const IGeoPath2d path = makeRing();
    const std::vector<tPoint<float>> points = makePoints();
    for (auto _ : state) {
        int inside = 0;
        for (const tPoint<float>& p : points)
            inside += path.ContainsPoint(p, true, kTolerance);
        benchmark::DoNotOptimize(inside);
    }
}

void BM_PathContainsPointCairo(benchmark::State& state) {
    CairoPath cairo;
    const std::vector<tPoint<float>> points = makePoints();
    for (auto _ : state) {
        int inside = 0;
        for (const tPoint<float>& p : points)
            inside += cairo_in_fill(cairo.cr, p.x, p.y);
        benchmark::DoNotOptimize(inside);
    }
}

void BM_PathHitTestEdges(benchmark::State& state) {
    const IGeoPath2d path = makeRing();
    const std::vector<tPoint<float>> points = makePoints();
    for (auto _ : state) {
        int hits = 0;
        for (const tPoint<float>& p : points)
            hits += path.HitTestEdges(p, true, kTolerance);
        benchmark::DoNotOptimize(hits);
    }
}

void BM_PathHitTestEdgesCairo(benchmark::State& state) {
    CairoPath cairo;
    const std::vector<tPoint<float>> points = makePoints();
    for (auto _ : state) {
        int hits = 0;
        for (const tPoint<float>& p : points)
            hits += cairo_in_stroke(cairo.cr, p.x, p.y);
        benchmark::DoNotOptimize(hits);
    }
}

// The two sides agree on the grid wherever the point is not within two tolerances of the outline; printed
// once so that a run shows the benchmark measures the same answers.
void printPathAgreement(const benchratio::Times&) {
    const IGeoPath2d path = makeRing();
    CairoPath cairo;
    int fills = 0, strokes = 0, total = 0;
    for (const tPoint<float>& p : makePoints()) {
        ++total;
        fills +=
            path.ContainsPoint(p, true, kTolerance) == static_cast<bool>(cairo_in_fill(cairo.cr, p.x, p.y));
        strokes +=
            path.HitTestEdges(p, true, kTolerance) == static_cast<bool>(cairo_in_stroke(cairo.cr, p.x, p.y));
    }
    std::printf("path hit tests: in_fill agrees on %d of %d points, in_stroke on %d\n", fills, total,
                strokes);
}

BENCHMARK(BM_PathContainsPoint);
BENCHMARK(BM_PathContainsPointCairo);
BENCHMARK(BM_PathHitTestEdges);
BENCHMARK(BM_PathHitTestEdgesCairo);
const benchratio::Pair containsPair("BM_PathContainsPoint", "BM_PathContainsPointCairo");
const benchratio::Pair edgesPair("BM_PathHitTestEdges", "BM_PathHitTestEdgesCairo");
const benchratio::Report agreement(&printPathAgreement);

} // namespace pathhitbench
