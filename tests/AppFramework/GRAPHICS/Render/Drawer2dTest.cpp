/*
 * Runs the line, rectangle, polyline, arrow and texture code of APrimitiveRenderer2d without a
 * real drawing surface. The canvas supplies a size and a format but no pixels. Calls go in through
 * the renderer's methods, reach the overrides in RecordingDrawer, which log them and mostly hand
 * them back to the base class, and end as a list of plotted pixels. The tests then compare the
 * log, the pixels and the pen position. Log and pixels pile up until they are taken, so a test
 * with several steps empties them in between, or a later comparison would see old entries.
 */
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "RenderTestSupport.h"

namespace drawer2dtest {

using rendertestsupport::Log;
using rendertestsupport::SizedCanvas;
using Pixels = std::vector<std::pair<int, int>>;

// Joins the points as x,y pairs with one space between them, as in "0,0 5,0 5,5". The expected
// strings are compared exactly, so a change of spacing here breaks them.
std::string points(const Point2d* p, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? " " : "") + std::to_string(p[i].x) + "," + std::to_string(p[i].y);
    return text;
}

// A drawer that plots into a list of pixels and logs the operations it is reached through; it keeps pens and
// brushes as a concrete drawer does (the line colour follows the pen).
class RecordingDrawer : public APrimitiveRenderer2d {
public:
    explicit RecordingDrawer(ACanvas* canvas) : APrimitiveRenderer2d("recorder", canvas) {}

    bool IsCompatible(PixelFormat_t) override { return true; }
    void GetPixel(int, int, IRGB&) override {}
    uint32_t GetPixelNative(int, int) override { return 0; }
    void FillEllipse(float, float, float, float, IBrushAttributes&, const ITransform2d*) override {}
    void DrawEllipse(float, float, float, float, IPenAttributes&, const ITransform2d*) override {}
    // The base class is not called, so both the pen and the line colour must be stored here. Lines
    // are plotted with m_lineColor; without that assignment they would keep the colour of the
    // earlier pen.
    void SetPenAttributes(const IPenAttributes& pen) override {
        m_pen = pen;
        m_lineColor = pen.m_color.GetPacked();
        m_log.push_back("pen " + std::to_string(pen.m_width));
    }
    void SetBrushAttributes(const IBrushAttributes& brush) override {
        m_brush = brush;
        char text[32];
        // Eight upper-case hex digits with leading zeros, the form the expected entries use, as in
        // "brush FF0000FF".
        std::snprintf(text, sizeof text, "brush %08X", brush.m_color.GetPacked());
        m_log.push_back(text);
    }
    uint32_t RGBToNative(const IRGB& c) override { return c.GetPacked(); }
    // Logs the outline and plots nothing, as FillPolygon does for the fill. An arrowhead therefore
    // adds no pixels, and m_pixels holds the shaft alone.
    void DrawPolygon(const Point2d* p, int count, IPenAttributes& pen, bool closed) override {
        m_log.push_back("outline " + points(p, count) + " width " + std::to_string(pen.m_width) +
                        (closed ? " closed" : " open"));
    }
    void FillPolygon(const Point2d* p, int count, IBrushAttributes& brush) override {
        char colour[16];
        std::snprintf(colour, sizeof colour, "%08X", brush.m_color.GetPacked());
        m_log.push_back("fill " + points(p, count) + " " + colour);
    }
    // The end of the path for lines and filled rectangles. Pixels get here after the base class
    // has clipped them: a line from x -3 to 3 arrives as columns 0, 1 and 2.
    void drawPixelU(int x, int y, uint32_t color) override {
        m_pixels.emplace_back(x, y);
        m_colors.push_back(color);
    }
    // Logs before forwarding, so an outer call stands ahead of the inner call it causes:
    // "DrawHorzLine 5 -10 20" comes before "drawHorzLineU 5 0 10". The other forwarding overrides
    // keep this order.
    void DrawHorzLine(int y, int x0, int x1) override {
        m_log.push_back("DrawHorzLine " + std::to_string(y) + " " + std::to_string(x0) + " " +
                        std::to_string(x1));
        APrimitiveRenderer2d::DrawHorzLine(y, x0, x1);
    }
    void DrawVertLine(int x, int y0, int y1) override {
        m_log.push_back("DrawVertLine " + std::to_string(x) + " " + std::to_string(y0) + " " +
                        std::to_string(y1));
        APrimitiveRenderer2d::DrawVertLine(x, y0, y1);
    }
    void drawHorzLineU(int y, int x0, int x1) override {
        m_log.push_back("drawHorzLineU " + std::to_string(y) + " " + std::to_string(x0) + " " +
                        std::to_string(x1));
        APrimitiveRenderer2d::drawHorzLineU(y, x0, x1);
    }
    void drawVertLineU(int x, int y0, int y1) override {
        m_log.push_back("drawVertLineU " + std::to_string(x) + " " + std::to_string(y0) + " " +
                        std::to_string(y1));
        APrimitiveRenderer2d::drawVertLineU(x, y0, y1);
    }
    void DrawLine(float x0, float y0, float x1, float y1, const ITransform2d* transform) override {
        char text[96];
        std::snprintf(text, sizeof text, "DrawLine %g %g %g %g", x0, y0, x1, y1);
        m_log.push_back(text);
        APrimitiveRenderer2d::DrawLine(x0, y0, x1, y1, transform);
    }
    void DrawRectFillU(int x0, int y0, int x1, int y1) override {
        m_log.push_back("DrawRectFillU " + std::to_string(x0) + " " + std::to_string(y0) + " " +
                        std::to_string(x1) + " " + std::to_string(y1));
        APrimitiveRenderer2d::DrawRectFillU(x0, y0, x1, y1);
    }
    // The image is ignored. The word "flat" or "perspective" tells which of the two entry points
    // DrawTextureQuad chose.
    void DrawTexturePoly(const Point3d_T* p, int count, IImageBase*) override { quad(p, count, "flat"); }
    void DrawTexturePolyPerspective(const Point3d_T* p, int count, IImageBase*) override {
        quad(p, count, "perspective");
    }

    // The log entries that start with one of the prefixes, in order.
    Log only(std::initializer_list<std::string> prefixes) const {
        Log out;
        // The match is case-sensitive and starts at the first character, so "draw" finds
        // drawHorzLineU but passes over DrawHorzLine.
        for (const std::string& line : m_log)
            for (const std::string& prefix : prefixes)
                if (line.compare(0, prefix.size(), prefix) == 0) {
                    out.push_back(line);
                    // Stops at the first match, so an entry that fits two prefixes is listed once.
                    break;
                }
        return out;
    }
    // The braces select the initializer-list overload; a bare argument would make this method call
    // itself without end.
    Log only(const std::string& prefix) const { return only({prefix}); }
    Log take() { return std::exchange(m_log, Log()); }
    // Entry i of m_colors belongs to entry i of m_pixels, so both lists are emptied together.
    Pixels takePixels() {
        m_colors.clear();
        return std::exchange(m_pixels, Pixels());
    }

    Log m_log;
    Pixels m_pixels;
    std::vector<uint32_t> m_colors;

private:
    // Writes x, u, v and w of each vertex and leaves out y and z. With %g whole numbers have no
    // decimals, so a vertex reads like "(1 2 8 4)".
    void quad(const Point3d_T* p, int count, const char* kind) {
        std::string text = kind;
        char vertex[64];
        for (int i = 0; i < count; ++i) {
            std::snprintf(vertex, sizeof vertex, " (%g %g %g %g)", p[i].x, p[i].u, p[i].v, p[i].w);
            text += vertex;
        }
        m_log.push_back(text);
    }
};

// A canvas and its drawer for one test. The canvas must stay declared first: members are built in
// that order, and the drawer's constructor is given the canvas.
struct Drawing {
    CountedPointer<SizedCanvas> canvas;
    CountedPointer<RecordingDrawer> drawer;
    Drawing(int width, int height)
        : canvas(new SizedCanvas(width, height, kPix32)), drawer(new RecordingDrawer(canvas)) {}
    RecordingDrawer* operator->() { return drawer.get(); }
};

TEST(Drawer2dDefaults, PenBrushAndKind) {
    Drawing d(10, 10);
    EXPECT_EQ(d->GetType(), APrimitiveRenderer::k2d);
    EXPECT_EQ(d->GetPen().m_color.GetPacked(), 0xFF000000u);
    EXPECT_EQ(d->GetPen().m_width, 1);
    EXPECT_EQ(d->GetBrush().m_color.GetPacked(), 0xFFFFFFFFu);
    // Still 0 although the default pen is opaque black: the drawer sets the line colour in
    // SetPenAttributes, which has not been called yet.
    EXPECT_EQ(d->GetLineColor(), 0u);
    EXPECT_EQ(d->GetPenPosition(), tPoint<int>(0, 0));
}

TEST(Drawer2dLines, DigitalDifferentialLines) {
    struct Case {
        int x0, y0, x1, y1;
        Pixels expected;
    };
    // The longer axis moves one pixel per step and the other is rounded. From 4,2 to 0,0 y runs 2,
    // 1.5, 1, 0.5, which gives rows 2, 2, 1, 1. Swapping the ends is not the same line, because
    // the excluded end changes.
    const Case cases[] = {
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}}, // y 0, 0.5, 1.0, 1.5 rounded by +0.5 and truncation
        {0, 0, 0, 3, {{0, 0}, {0, 1}, {0, 2}}},         // the end is not plotted
        {4, 2, 0, 0, {{4, 2}, {3, 2}, {2, 1}, {1, 1}}}, // right to left runs towards the end
        {2, 4, 0, 0, {{2, 4}, {2, 3}, {1, 2}, {1, 1}}}, // bottom to top likewise
        {0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}}},
        {5, 5, 8, 5, {{5, 5}, {6, 5}, {7, 5}}},
        {-3, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}}}, // clipped pixel by pixel
        {3, 3, 3, 3, {}},                        // zero length: nothing, and no endless recursion
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0) + " to " + std::to_string(c.x1) + "," +
                     std::to_string(c.y1));
        Drawing d(10, 10);
        IPenAttributes pen;
        pen.m_color = IRGB(0x11223344u);
        d->SetPenAttributes(pen);
        d->DrawLineU(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(d->m_pixels, c.expected);
        for (uint32_t colour : d->m_colors)
            EXPECT_EQ(colour, 0x11223344u) << "plotted with the line colour";
        // The pen position moves to the requested end even when nothing was plotted, as in the
        // zero-length case.
        EXPECT_EQ(d->GetPenPosition(), tPoint<int>(c.x1, c.y1));
    }
}

TEST(Drawer2dLines, ClippedLinesAndThePenPosition) {
    Drawing d(10, 10);
    d->internalDrawLine(-1, 0, 5, 5);
    EXPECT_TRUE(d->m_pixels.empty()) << "an end outside the clip: nothing";
    EXPECT_EQ(d->GetPenPosition(), tPoint<int>(5, 5));

    d->internalDrawLine(0, 9, 10, 9);
    // x 10 is one past the last column, yet it is accepted as an end because the end is not
    // plotted: columns 0 to 9 make the 10 pixels.
    EXPECT_EQ(d->takePixels().size(), 10u) << "the right edge counts as inside for the end point";
    d->internalDrawLine(5, 5, 2, 11);
    EXPECT_TRUE(d->takePixels().empty());
    EXPECT_EQ(d->GetPenPosition(), tPoint<int>(2, 11));

    d->DrawLine(2.9f, 1.7f, 6.2f, 1.1f, nullptr); // truncated: (2, 1) to (6, 1)
    EXPECT_EQ(d->takePixels(), (Pixels{{2, 1}, {3, 1}, {4, 1}, {5, 1}}));

    d->MoveTo(1, 1);
    d->DrawLineTo(1, 4);
    EXPECT_EQ(d->takePixels(), (Pixels{{1, 1}, {1, 2}, {1, 3}}));
    // Starts at 1,4, where the last line stopped without plotting it, so joined lines plot their
    // shared point once.
    d->DrawLineToU(3, 4);
    EXPECT_EQ(d->takePixels(), (Pixels{{1, 4}, {2, 4}}));
    EXPECT_EQ(d->GetPenPosition(), tPoint<int>(3, 4));
}

TEST(Drawer2dLines, HorizontalAndVerticalClipping) {
    struct Case {
        bool horizontal;
        int at, from, to;
        Log expected;
    };
    // Ranges are cut to 0..10, where 10 is the excluded end. A reversed range such as 7 to 2 is
    // dropped, while the empty range 4 to 4 is still passed on.
    const Case cases[] = {
        {true, 5, -10, 20, {"drawHorzLineU 5 0 10"}},
        {true, 10, 0, 5, {}}, // the bottom edge is outside
        {true, -1, 0, 5, {}},
        {true, 3, 7, 2, {}},
        {true, 3, 4, 4, {"drawHorzLineU 3 4 4"}},
        {false, 0, -5, 3, {"drawVertLineU 0 0 3"}},
        {false, 10, 0, 5, {}},
        {false, 9, 8, 30, {"drawVertLineU 9 8 10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + " " + std::to_string(c.from) + " " + std::to_string(c.to));
        Drawing d(10, 10);
        if (c.horizontal)
            d->DrawHorzLine(c.at, c.from, c.to);
        else
            d->DrawVertLine(c.at, c.from, c.to);
        EXPECT_EQ(d->only("draw"), c.expected);
    }
    Drawing d(10, 10);
    d->DrawHorzLine(5, -10, 20);
    Pixels row;
    for (int x = 0; x < 10; ++x)
        row.emplace_back(x, 5);
    EXPECT_EQ(d->m_pixels, row) << "the clipped end is the excluded end of the line";
}

TEST(Drawer2dShapes, RectanglesAndPolylines) {
    Drawing d(20, 20);
    // 10.5 is truncated to 10. The vertical edges run from 1 to 9, one row inside the horizontal
    // ones.
    d->DrawRect(0.0f, 0.0f, 10.5f, 10.0f, nullptr);
    EXPECT_EQ(d->only({"DrawHorzLine", "DrawVertLine"}), (Log{"DrawHorzLine 0 0 10", "DrawHorzLine 10 0 10",
                                                              "DrawVertLine 0 1 9", "DrawVertLine 10 1 9"}));
    d->take();
    d->takePixels();

    d->DrawRectFill(2.5f, 3.9f, 40.0f, 6.0f, nullptr);
    EXPECT_EQ(d->only("DrawRectFillU"), Log{"DrawRectFillU 2 3 20 6"});
    EXPECT_EQ(d->takePixels().size(), 18u * 3u) << "rows 3 to 5, columns 2 to 19";
    // Without this the entry of the first fill would still be found by the next check, which
    // expects none.
    d->take();
    d->DrawRectFill(25.0f, 0.0f, 30.0f, 5.0f, nullptr);
    EXPECT_EQ(d->only("DrawRectFillU"), Log{}) << "outside the clip";

    d->DrawRectU(1, 1, 4, 3);
    EXPECT_EQ(d->only("draw"), (Log{"drawHorzLineU 1 1 4", "drawHorzLineU 3 1 4", "drawVertLineU 1 2 2",
                                    "drawVertLineU 4 2 2"}));
    d->take();
    d->takePixels();

    const Point2d three[] = {{0, 0}, {5, 0}, {5, 5}};
    d->DrawPoly(three, 3, true);
    EXPECT_EQ(d->only("DrawLine"), (Log{"DrawLine 0 0 5 0", "DrawLine 5 0 5 5"})) << "never closed";
    d->take();
    d->DrawPoly(three, 1, false);
    EXPECT_EQ(d->only("DrawLine"), Log{});
    d->takePixels();
    d->DrawPolyU(three, 3, true);
    // Two segments of 5 pixels each: the corner 5,0 is plotted once and the last point 5,5 not at
    // all. A closing segment would add 5 more.
    EXPECT_EQ(d->takePixels().size(), 10u);
    EXPECT_EQ(d->GetPenPosition(), tPoint<int>(5, 5));
}

TEST(Drawer2dArrows, HeadPointsAndPenRestored) {
    struct Case {
        int width;
        int x0, y0, x1, y1;
        tPoint<int> shaftEnd;
        std::string head;
    };
    // The points fit an equilateral triangle with truncated coordinates. For side 8 the height is
    // about 6.93, so the base lies at 93.07, cut to 93, with corners 4 to each side; for side 10
    // the height is about 8.66 and the base falls at 91.
    const Case cases[] = {
        {1, 0, 0, 100, 0, {93, 0}, "100,0 93,4 93,-4"},     // side 8
        {5, 0, 0, 100, 0, {91, 0}, "100,0 91,5 91,-5"},     // side 10
        {1, 10, 10, 40, 50, {35, 44}, "40,50 32,46 39,42"}, // a diagonal shaft
        {1, 0, 0, 0, 100, {0, 93}, "0,100 -4,93 4,93"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        Drawing d(200, 200);
        IPenAttributes pen;
        pen.m_width = uint16_t(c.width);
        pen.m_color = IRGB(0xFF102030u);
        d->SetPenAttributes(pen);
        IBrushAttributes brush;
        brush.m_color = IRGB(0xFF0000FFu);
        d->SetBrushAttributes(brush);
        // Drops the entries made by the setup, since the whole log is compared below.
        d->take();
        d->drawArrowHead(c.x0, c.y0, c.x1, c.y1);
        const std::string width = std::to_string(c.width);
        // The head is filled in the pen's colour, not the brush's, and outlined with width 1. Pen
        // and brush are both installed again afterwards, in this order.
        EXPECT_EQ(d->take(), (Log{"pen 1", "fill " + c.head + " FF102030",
                                  "outline " + c.head + " width 1 open", "pen " + width, "brush FF0000FF"}));
        EXPECT_EQ(d->GetPen().m_width, c.width) << "the pen held before is back";
        EXPECT_EQ(d->GetBrush().m_color.GetPacked(), 0xFF0000FFu);
        ASSERT_FALSE(d->m_pixels.empty()) << "the shaft";
        EXPECT_EQ(d->m_pixels.front(), std::make_pair(c.x0, c.y0));
        // The shaft ends at the head's base; the pen position is left there before the head is drawn.
        EXPECT_EQ(d->GetPenPosition(), c.shaftEnd);
    }
}

TEST(Drawer2dArrows, LineSpecialPicksTheHead) {
    struct Case {
        bool start, end;
        std::string fill;
    };
    // The start head points the other way: its base at 6.93 is cut to 6, while at the far end
    // 93.07 gives 93.
    const Case cases[] = {
        {false, true, "fill 100,0 93,4 93,-4 FF000000"},
        {true, false, "fill 0,0 6,-4 6,4 FF000000"},
        {true, true, "fill 100,0 93,4 93,-4 FF000000"}, // only the end arrowhead
        {false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fill);
        Drawing d(200, 200);
        IPenAttributes pen;
        pen.m_startArrowHead = c.start;
        pen.m_endArrowHead = c.end;
        d->SetPenAttributes(pen);
        d->take();
        d->drawLineSpecial(0, 0, 100, 0);
        EXPECT_EQ(d->only("fill"), c.fill.empty() ? Log{} : Log{c.fill});
        if (c.fill.empty()) {
            EXPECT_EQ(d->m_pixels.size(), 100u) << "a plain line";
        }
    }
}

TEST(Drawer2dArrows, AlphaChangeMarksPenAndBrushButNotTheHeadSize) {
    Drawing d(200, 200);
    IPenAttributes pen;
    pen.m_width = 5;
    d->SetPenAttributes(pen);
    d->SetAlphaTrans(255);
    EXPECT_EQ(d->GetPen().m_width, 5) << "the current alpha changes nothing";
    EXPECT_EQ(d->GetBrush().m_reserved16, 0);

    d->SetAlphaTrans(128);
    // A second change finds the width already at 0xFFFF. The head drawn below must still be sized
    // from 5, so the mark may not replace the remembered width.
    d->SetAlphaTrans(64);
    EXPECT_EQ(d->GetRenderContext().m_alpha, 64);
    EXPECT_EQ(d->GetPen().m_width, 0xFFFF);
    EXPECT_EQ(d->GetBrush().m_reserved16, 0xFFFF);
    d->take();
    d->drawArrowHead(0, 0, 100, 0);
    EXPECT_EQ(d->only("fill"), Log{"fill 100,0 91,5 91,-5 FF000000"}) << "side 10 from the installed width 5";

    // Width 2 gives side 8 and a base at 93; a leftover width of 5 would give 91.
    pen.m_width = 2;
    d->SetPenAttributes(pen);
    d->take();
    d->drawArrowHead(0, 0, 100, 0);
    EXPECT_EQ(d->only("fill"), Log{"fill 100,0 93,4 93,-4 FF000000"}) << "a newer pen holds";
}

TEST(Drawer2dArrows, ZeroLengthShaftHasNoHead) {
    Drawing d(20, 20);
    d->drawArrowHead(5, 5, 5, 5);
    EXPECT_EQ(d->only("fill"), Log{});
    EXPECT_TRUE(d->m_pixels.empty());
    EXPECT_EQ(d->GetPenPosition(), tPoint<int>(5, 5));
}

TEST(Drawer2dTexture, QuadVerticesPrepared) {
    Drawing d(20, 20);
    Point3d_T p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = Point3d_T{float(i), 0.0f, 0.0f, 0.5f * float(i), 2.0f, 4.0f};
    // With the perspective flag u and v are multiplied by w: vertex 1 has u 0.5, v 2, w 4 and
    // becomes 2, 8, 4. Without it u and v stay and w becomes 1.
    d->DrawTextureQuad(p[0], p[1], p[2], p[3], nullptr, true);
    d->DrawTextureQuad(p[0], p[1], p[2], p[3], nullptr, false);
    EXPECT_EQ(d->take(), (Log{"perspective (0 0 8 4) (1 2 8 4) (2 4 8 4) (3 6 8 4)",
                              "flat (0 0 2 1) (1 0.5 2 1) (2 1 2 1) (3 1.5 2 1)"}));
    // The scaling works on copies. Had the first call changed p, the second would have logged u as
    // 2 here.
    EXPECT_EQ(p[1].u, 0.5f) << "the caller's vertices are not changed";

    CountedPointer<SizedCanvas> texture(new SizedCanvas(2, 2, kPix32));
    d->SetTexture(texture);
    EXPECT_EQ(d->GetRenderContext().GetTexture(), texture.get());
}

} // namespace drawer2dtest
