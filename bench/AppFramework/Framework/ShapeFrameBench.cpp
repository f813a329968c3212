// One frame of 10,000 shape nodes (rectangles, ellipses, lines, rounded rectangles, polygons, pen strokes,
// custom paths and stars, 24 px each, filled and stroked) over a 1920x1080 32-bit-alpha canvas: the bounds
// pass and the draw pass through a commune's 2-D drawer, reported as a share of the 16.7 ms frame budget.
// The drawer against Cairo on the same paths is Graphics_bench's BM_DrawerTenThousandPaths pair.
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Shapes/ICustomShape2d.h"
#include "AppFramework/Framework/Shapes/ISimpleShape2d.h"
#include "AppFramework/Framework/Shapes/IVisualPen.h"
#include "AppFramework/Framework/Shapes/IVisualRegPolygon2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "Support/BenchRatios.h"

namespace {

// At 101 columns by 98 rows the grid has 9,898 places, so the last 102 nodes wrap around and lie
// over the first ones.
constexpr int kShapeFrameNodes = 10000;
constexpr int kShapeFrameWidth = 1920, kShapeFrameHeight = 1080;
// One sixtieth of a second in nanoseconds, about 16,666,667.
constexpr double kShapeFrameBudgetNs = 1e9 / 60.0;

// Sets one property through the node's general property interface: the value is wrapped in a
// one-element list, and Set gets the list's begin and end as named iterators.
void shapeFrameSet(ISceneGNode& node, const _data_member_info* info, IVariant value) {
    std::vector<IProperty> props{IProperty(nullptr, info, value)};
    auto it = props.begin(), end = props.end();
    node.Set(it, end);
}

// Builds node i of a fixed mix, the kind chosen by i % 8, so each run of eight consecutive indices
// holds the same eight kinds. The result depends on i alone, which gives both benchmarks the same
// layout. The caller receives a raw pointer to a new node.
AShapeNode* shapeFrameNode(int i) {
    const int columns = kShapeFrameWidth / 19;
    // Columns are 19 px apart and rows 11 px, less than the 24 px cell, so neighbours overlap.
    // Node 205 is in column 205 % 101 = 3 and row 205 / 101 = 2, so its corner is (57, 22). The
    // largest corner, (1900, 1067), is still inside the canvas, though cells there stick out past
    // its edge.
    const float x = float(i % columns) * 19.0f, y = float((i / columns) % (kShapeFrameHeight / 11)) * 11.0f;
    const tRect<float> cell(x, y, x + 24, y + 24);
    AShapeNode* node = nullptr;
    switch (i % 8) {
    case 0:
    case 1:
    case 2:
    case 3: {
        auto* s = new ISimpleShape2d();
        s->SetWorldRect(cell, true);
        // In these four cases i % 8 is below 4, so i % 4 equals the case number and each case gets
        // its own geometry type.
        s->SetGeometryType(ISimpleShape2d::GeometryType_t(i % 4));
        node = s;
        break;
    }
    case 4: {
        auto* p = new IVisualPolygon2d();
        p->SetPolygon(IGeoPolygon2d{{x + 2, y}, {x + 24, y + 6}, {x + 20, y + 24}, {x, y + 21}});
        node = p;
        break;
    }
    case 5: // its points come after activation, which empties a stroke
        node = new IVisualPen();
        break;
    case 6: {
        auto* c = new ICustomShape2d();
        IGeoPath2d path;
        path.AddMoveTo(x, y + 24);
        path.AddLineTo(x + 12, y);
        path.AddCCurveTo(x + 24, y + 24, x + 16, y + 8, x + 22, y + 16);
        c->SetPath2d(path);
        node = c;
        break;
    }
    default: {
        auto* r = new IVisualRegPolygon2d();
        // The centre is the middle of the 24 px cell, and the outer radius of 12 set below reaches
        // from there to the cell's edges.
        r->SetLocation(tPoint<float>(x + 12, y + 12), false);
        shapeFrameSet(*r, &g_PropDef_NumSides, IVariant(5));
        shapeFrameSet(*r, &g_PropDef_OuterRadius, IVariant(12));
        shapeFrameSet(*r, &g_PropDef_IsStar, IVariant(true));
        node = r;
        break;
    }
    }
    IPenAttributes pen;
    pen.m_color = IRGB(200, 30, 30);
    pen.m_width = 2;
    node->SetFrameAttributes(pen);
    IBrushAttributes brush;
    brush.m_color = IRGB(30, 160, 60);
    // Pen strokes (case 5) get only the frame attributes; the other kinds get both frame and fill.
    if (i % 8 != 5)
        node->SetFillAttributes(brush);
    return node;
}

void BM_ShapeFrameTenThousand(benchmark::State& state) {
    MGroup group;
    // The child limit is raised before the inserts, with room for twice the nodes added below.
    group.SetMaxChildren(2 * kShapeFrameNodes);
    // Position i holds node i, which the pen loop below relies on when it picks nodes by index and
    // casts them.
    std::vector<AShapeNode*> nodes;
    for (int i = 0; i < kShapeFrameNodes; ++i) {
        nodes.push_back(shapeFrameNode(i));
        group.InsertChild(nodes.back(), -1);
    }
    group.onActiveTraversal(true);
    // Starting at 5 in steps of 8 visits exactly the indices with i % 8 == 5, the ones built as
    // IVisualPen, so the static_cast below holds. A change to the switch in shapeFrameNode must be
    // matched here.
    for (int i = 5; i < kShapeFrameNodes; i += 8) {
        // The same grid formula as in shapeFrameNode; the two must agree for the strokes to lie in
        // their own cells.
        const int columns = kShapeFrameWidth / 19;
        const float x = float(i % columns) * 19.0f, y = float((i / columns) % (kShapeFrameHeight / 11)) * 11.0f;
        // Six points 4 px apart, with y offsets 0, 7, 14, 21, 4 and 11: a zigzag that stays within
        // the 24 px cell.
        for (int k = 0; k < 6; ++k)
            static_cast<IVisualPen*>(nodes[size_t(i)])->AddPoint(tPoint<float>(x + float(k) * 4, y + float((k * 7) % 24)));
    }
    auto* canvas = new qxSkiaCanvas(nullptr);
    if (!canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), kShapeFrameWidth, kShapeFrameHeight,
                        kPix32Alpha)) {
        state.SkipWithError("no canvas");
        return;
    }
    IArtistCommune commune(kPix32Alpha, nullptr);
    commune.adoptRenderers({CountedPointer<APrimitiveRenderer>(new IPrimitiveRenderer2d_Skia(nullptr))});
    commune.AttachCanvas(canvas);
    int drawn = 0;
    for (auto _ : state) {
        // The bounds pass finishes for the whole list before drawing starts. Nodes are called
        // directly, not through the group, each with a fresh context so that no bounds accumulate
        // from one to the next.
        for (AShapeNode* node : nodes) {
            IWorldBoundsTraversalContext bounds;
            node->WorldBoundsTraversal(bounds);
        }
        IDrawContext ctx(&commune, nullptr, tRect<int>(0, 0, kShapeFrameWidth, kShapeFrameHeight));
        // Reset per frame, so after the loop the count is that of the last frame alone.
        drawn = 0;
        for (AShapeNode* node : nodes)
            drawn += node->DrawTraversal(ctx) ? 1 : 0;
    }
    // A shape that draws nothing would make the frame look cheaper than it is, so the run counts
    // only if DrawTraversal returned true for each of the 10,000 nodes.
    if (drawn != kShapeFrameNodes)
        state.SkipWithError("some shapes drew nothing");
    // The commune lives until the end of the function, so it must let go of the canvas before the
    // canvas is released.
    commune.AttachCanvas(nullptr);
    SmartBody::release(canvas);
}

// The bounds pass alone over the same nodes: what the frame costs besides drawing.
void BM_ShapeBoundsTenThousand(benchmark::State& state) {
    MGroup group;
    group.SetMaxChildren(2 * kShapeFrameNodes);
    std::vector<AShapeNode*> nodes;
    for (int i = 0; i < kShapeFrameNodes; ++i) {
        nodes.push_back(shapeFrameNode(i));
        group.InsertChild(nodes.back(), -1);
    }
    group.onActiveTraversal(true);
    for (auto _ : state)
        for (AShapeNode* node : nodes) {
            IWorldBoundsTraversalContext bounds;
            node->WorldBoundsTraversal(bounds);
            // Keeps the computed bounds in use, so the compiler cannot drop the work as dead.
            benchmark::DoNotOptimize(bounds.m_canvasBounds);
        }
}

// The times arrive in each benchmark's own unit, milliseconds here, hence the 1e6 to reach
// nanoseconds: 5 ms gives 5,000,000 / 16,666,667 = 0.300 of the budget. A benchmark that did not
// run, for example because of a filter, has no entry and is passed over.
void printShapeFrameBudget(const benchratio::Times& times) {
    for (const char* name : {"BM_ShapeFrameTenThousand", "BM_ShapeBoundsTenThousand"}) {
        auto it = times.find(name);
        if (it != times.end())
            std::printf("%s: %.4g ms per frame, %.3f of the 16.7 ms frame budget\n", name, it->second,
                        it->second * 1e6 / kShapeFrameBudgetNs);
    }
}

// The millisecond unit is part of the report's arithmetic; changing it here would make
// printShapeFrameBudget print wrong figures.
BENCHMARK(BM_ShapeFrameTenThousand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeBoundsTenThousand)->Unit(benchmark::kMillisecond);
const benchratio::Report shapeFrameBenchReport(&printShapeFrameBudget);

} // namespace
