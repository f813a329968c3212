// The 2-D drawer drawing 10,000 small paths (24 px rectangles, 0.275 ellipses, quadrilaterals and stars,
// filled, then stroked 2 px wide) over a 1920x1080 32-bit-alpha canvas, against Cairo drawing the same paths
// with the same paint directly on a surface of the same size, in the same run. Goal: within 1.5x.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <cairo.h>

#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "Support/BenchRatios.h"

namespace {

// Draws one prepared list of paths through the drawer and through Cairo, each on its own canvas of
// equal size. The paths are built before timing starts, so an iteration covers drawing alone. The
// Cairo side replays the operations and coordinates stored in the same IGeoPath2d type, which
// keeps the geometry identical. Colours and line width are written out separately on each side and
// must be changed together, or the ratio compares different work.
constexpr int kRenderer2dPathCount = 10000;
constexpr int kRenderer2dWidth = 1920, kRenderer2dHeight = 1080;
constexpr float kRenderer2dSize = 24.0f;

// Path i at its grid cell: the four kinds in turn.
IGeoPath2d renderer2dBenchPath(int i) {
    // There are 1920 / 19 = 101 columns and 1080 / 11 = 98 rows, so 9,898 cells; the last 102
    // paths wrap round to the top. Path 250 is in column 48 and row 2, at (912, 22), and is of
    // kind 2. Cells are smaller than the 24-pixel shapes, so neighbours overlap.
    const int columns = kRenderer2dWidth / 19;
    const float x = float(i % columns) * 19.0f, y = float((i / columns) % (kRenderer2dHeight / 11)) * 11.0f;
    // k is 0.275 * 24 = 6.6, close to the 0.5523 * 12 = 6.63 that makes four cubics approximate a
    // circle of radius 12.
    const float r = x + kRenderer2dSize, b = y + kRenderer2dSize, cx = x + kRenderer2dSize / 2, cy = y + kRenderer2dSize / 2, k = 0.275f * kRenderer2dSize;
    IGeoPath2d p;
    switch (i % 4) {
    case 0:
        p.AddMoveTo(x, y);
        p.AddLineTo(r, y);
        p.AddLineTo(r, b);
        p.AddLineTo(x, b);
        break;
    case 1:
        p.AddMoveTo(x, cy);
        // Four quarter arcs run from the left point through top, right and bottom, back to the
        // left.
        p.AddCCurveTo(cx, y, x, cy - k, cx - k, y);
        p.AddCCurveTo(r, cy, cx + k, y, r, cy - k);
        p.AddCCurveTo(cx, b, r, cy + k, cx + k, b);
        p.AddCCurveTo(x, cy, cx - k, b, x, cy + k);
        break;
    case 2:
        p.AddMoveTo(x + 2, y);
        p.AddLineTo(r, y + 6);
        p.AddLineTo(r - 4, b);
        p.AddLineTo(x, b - 3);
        break;
    default:
        // Ten corners 36 degrees apart alternate between radius 12 and 6, giving five points.
        // Corner 0 is at (cx + 12, cy), corner 1 at about (cx + 4.85, cy + 3.53).
        for (int v = 0; v < 10; ++v) {
            const float a = float(v) * 0.62831853f, radius = v % 2 == 0 ? kRenderer2dSize / 2 : kRenderer2dSize / 4;
            const float px = cx + std::cos(a) * radius, py = cy + std::sin(a) * radius;
            if (v == 0)
                p.AddMoveTo(px, py);
            else
                p.AddLineTo(px, py);
        }
        break;
    }
    return p;
}

std::vector<IGeoPath2d> renderer2dBenchPaths() {
    std::vector<IGeoPath2d> paths;
    for (int i = 0; i < kRenderer2dPathCount; ++i)
        paths.push_back(renderer2dBenchPath(i));
    return paths;
}

void BM_DrawerTenThousandPaths(benchmark::State& state) {
    const std::vector<IGeoPath2d> paths = renderer2dBenchPaths();
    auto* canvas = new qxSkiaCanvas(nullptr);
    if (!canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), kRenderer2dWidth, kRenderer2dHeight, kPix32Alpha)) {
        state.SkipWithError("no canvas");
        return;
    }
    auto* drawer = new IPrimitiveRenderer2d_Skia(nullptr);
    drawer->AttachCanvas(canvas);
    IPenAttributes pen;
    pen.m_color = IRGB(200, 30, 30);
    pen.m_width = 2;
    IBrushAttributes brush;
    brush.m_color = IRGB(30, 160, 60);
    for (auto _ : state) {
        drawer->BeginDraw();
        for (const IGeoPath2d& path : paths)
            drawer->DrawPath(path, true, ITransform2d::Identity(), &pen, &brush);
        drawer->EndDraw();
    }
    // The drawer goes first because the canvas is still attached to it.
    SmartBody::release(drawer);
    SmartBody::release(canvas);
}

// Leaves the path current in cr for the caller to fill and stroke. f is the offset of the current
// operation's first float and must advance by that operation's own count, or later points are read
// from the wrong place. The closing call supplies the last side, which the rectangle, for one,
// does not store.
void renderer2dBenchCairoPath(cairo_t* cr, const IGeoPath2d& path) {
    cairo_new_path(cr);
    size_t f = 0;
    for (uint8_t op : path.m_ops) {
        const float* c = &path.m_coords[f];
        if (op == IGeoPath2d::kMoveTo)
            cairo_move_to(cr, c[0], c[1]);
        else if (op == IGeoPath2d::kLineTo)
            cairo_line_to(cr, c[0], c[1]);
        else // AddCCurveTo stores the end point first, then the two controls
            cairo_curve_to(cr, c[2], c[3], c[4], c[5], c[0], c[1]);
        f += IGeoPath2d::FloatCountOf(op);
    }
    cairo_close_path(cr);
}

void BM_CairoTenThousandPaths(benchmark::State& state) {
    const std::vector<IGeoPath2d> paths = renderer2dBenchPaths();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kRenderer2dWidth, kRenderer2dHeight);
    cairo_t* cr = cairo_create(surface);
    // Matches pen.m_width in the drawer benchmark.
    cairo_set_line_width(cr, 2);
    cairo_set_miter_limit(cr, 4);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (auto _ : state) {
        for (const IGeoPath2d& path : paths) {
            renderer2dBenchCairoPath(cr, path);
            cairo_set_source_rgba(cr, 30 / 255.0, 160 / 255.0, 60 / 255.0, 1);
            // Keeps the path for the stroke; a plain cairo_fill would clear it and the outline
            // would vanish.
            cairo_fill_preserve(cr);
            cairo_set_source_rgba(cr, 200 / 255.0, 30 / 255.0, 30 / 255.0, 1);
            cairo_stroke(cr);
        }
        // Inside the loop, so any drawing Cairo still has pending counts towards the iteration.
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// One iteration is the whole list, so 1 ms here means 100 ns per path.
BENCHMARK(BM_DrawerTenThousandPaths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoTenThousandPaths)->Unit(benchmark::kMillisecond);
const benchratio::Pair renderer2dBenchPair("BM_DrawerTenThousandPaths", "BM_CairoTenThousandPaths");

} // namespace
