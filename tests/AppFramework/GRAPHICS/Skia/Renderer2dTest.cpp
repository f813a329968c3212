/*
 * Tests the 2D drawer by drawing on a 64x64 canvas and reading the pixels back. The Drawer fixture
 * owns the canvas and the drawer attached to it and keeps a draw open; its readers end that draw,
 * copy the pixels and begin a new one, so tests can mix drawing and probing. One parameterised
 * test compares a list of scenes with the raw output of a Python script that is given the scene's
 * name. The others probe dashes, arrowheads, erasing, clipping, transforms and extreme paths, and
 * two of them break the Cairo context or surface on purpose to see drawing go on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "Platform/CairoImage.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace renderer2dtest {

// The scenes and the reference pictures are laid out for this size. A raw picture is 64 x 64 x 4 =
// 16384 bytes, and a reference of another size fails the scene test.
constexpr int kSide = 64;

// Takes the matrix row by row: a, b, tx, then c, d, ty. The fields are written directly, so the
// flags are set by hand, and a pure scale is marked as rotated and not axis-aligned too. Singular
// and NaN matrices can be built this way.
ITransform2d affine(float a, float b, float tx, float c, float d, float ty) {
    ITransform2d t;
    t.a = a;
    t.b = b;
    t.tx = tx;
    t.c = c;
    t.d = d;
    t.ty = ty;
    t.m_flags = ITransform2d::kTranslate | ITransform2d::kScale | ITransform2d::kRotate;
    t.m_bAxisAligned = false;
    return t;
}

// Style 0 is a solid line. Width 0 is a valid pen as well, and the dash tests expect it to dash
// like width 1.
IPenAttributes makePen(IRGB color, uint16_t width, int style = 0) {
    IPenAttributes pen;
    pen.m_color = color;
    pen.m_width = width;
    pen.m_style = style;
    return pen;
}

IBrushAttributes makeBrush(IRGB color) {
    IBrushAttributes brush;
    brush.m_color = color;
    return brush;
}

// A drawer on a fresh 64x64 canvas of the given format, all words 0 (kPix32Alpha) or opaque black.
class Drawer : public ::testing::Test {
protected:
    void SetUp() override { makeCanvas(kPix32Alpha); }
    // Also called by makeCanvas to drop the previous pair. The drawer is released before the
    // canvas it is attached to.
    void TearDown() override {
        if (m_drawer)
            SmartBody::release(m_drawer);
        if (m_canvas)
            SmartBody::release(m_canvas);
    }
    // Replaces canvas and drawer together, so alpha, clip and colour key start afresh. It leaves
    // one draw open, which the readers below rely on.
    void makeCanvas(PixelFormat_t format) {
        TearDown();
        m_canvas = new qxSkiaCanvas(nullptr);
        ASSERT_TRUE(m_canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), kSide, kSide, format));
        m_drawer = new IPrimitiveRenderer2d_Skia(nullptr);
        ASSERT_TRUE(m_drawer->AttachCanvas(m_canvas));
        m_drawer->BeginDraw();
    }
    // Writes the word straight into the pixels, past the drawer's clip, alpha and blending.
    // Filling with 0 serves as a reset between the cases of a test.
    void fillCanvas(uint32_t word) {
        uint8_t* p = m_canvas->GetPtr(true, kMemoryWrite);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                std::memcpy(p + size_t(y) * size_t(m_canvas->GetStride()) + size_t(x) * 4, &word, 4);
        m_canvas->ReturnPtr();
    }
    // Ends the open draw first, so that what was drawn has reached the pixels, and opens it again
    // before returning. The draw depth is the same afterwards. The word has alpha in the top byte.
    uint32_t word(int x, int y) {
        m_drawer->EndDraw();
        uint8_t* p = m_canvas->GetPtr(true, kMemoryRead);
        uint32_t w;
        std::memcpy(&w, p + size_t(y) * size_t(m_canvas->GetStride()) + size_t(x) * 4, 4);
        m_canvas->ReturnPtr();
        m_drawer->BeginDraw();
        return w;
    }
    uint8_t alphaAt(int x, int y) { return uint8_t(word(x, y) >> 24); }
    // Useful on the default kPix32Alpha canvas, where untouched pixels are 0. On an opaque black
    // canvas it would count all 4096.
    int countNonZero() {
        int n = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                n += word(x, y) != 0;
        return n;
    }
    // Copies row by row because the canvas stride may be larger than 256 bytes. The result has no
    // padding, like the reference files, so the two can be compared byte by byte.
    std::string rawCanvas() {
        m_drawer->EndDraw();
        std::string out(size_t(kSide) * kSide * 4, '\0');
        const uint8_t* p = m_canvas->GetPtr(true, kMemoryRead);
        for (int y = 0; y < kSide; ++y)
            std::memcpy(&out[size_t(y) * kSide * 4], p + size_t(y) * size_t(m_canvas->GetStride()),
                        kSide * 4);
        m_canvas->ReturnPtr();
        m_drawer->BeginDraw();
        return out;
    }

    qxSkiaCanvas* m_canvas = nullptr;
    IPrimitiveRenderer2d_Skia* m_drawer = nullptr;
};

// ---- The drawings against pycairo drawing the same primitives --------------------------------------------

struct SceneCase {
    // Used twice: it tells the Python script which scene to draw and it ends the name of the
    // generated test, so it must consist of letters, digits and underscores.
    const char* name;
    std::function<void(IPrimitiveRenderer2d_Skia&)> draw;
};

// The script draws the same shapes from its own copy of these numbers, so a change to a scene here
// has to be made there as well.
const SceneCase kScenes[] = {
    {"rect",
     [](IPrimitiveRenderer2d_Skia& r) {
         r.SetBrushAttributes(makeBrush(IRGB(30, 200, 90)));
         r.SetPenAttributes(makePen(IRGB(200, 20, 40), 3));
         // Fill before outline: the stroke is 3 wide and centred on the edge, so its inner half
         // covers the fill.
         r.DrawRectFill(8, 8, 48, 38, nullptr);
         r.DrawRect(8, 8, 48, 38, nullptr);
     }},
    {"ellipse",
     [](IPrimitiveRenderer2d_Skia& r) {
         IBrushAttributes brush = makeBrush(IRGB(40, 60, 220, 200));
         // Scales the ellipse by 2 and 1.5 and moves its centre to (32, 32): x from -12 to 12
         // becomes 8 to 56, and y from -10 to 10 becomes 17 to 47.
         const ITransform2d t = affine(2, 0, 32, 0, 1.5f, 32);
         r.FillEllipse(-12, -10, 12, 10, brush, &t);
     }},
    {"dashed",
     [](IPrimitiveRenderer2d_Skia& r) {
         r.SetPenAttributes(makePen(IRGB(250, 250, 0), 4, IPenAttributes::kDash));
         r.DrawLine(2, 20, 62, 40, nullptr);
     }},
    {"hairline",
     [](IPrimitiveRenderer2d_Skia& r) {
         r.SetPenAttributes(makePen(IRGB(255, 255, 255), 0));
         const ITransform2d t = affine(3, 0, 0, 0, 3, 0);
         // Scaled by 3, the corners 2.5 and 17.5 land on 7.5 and 52.5. These are pixel centres,
         // where a line one pixel wide fills a single row or column.
         r.DrawRect(2.5f, 2.5f, 17.5f, 17.5f, &t);
     }},
    {"roundrect",
     [](IPrimitiveRenderer2d_Skia& r) {
         IPenAttributes pen = makePen(IRGB(20, 20, 20), 2);
         pen.m_joinStyle = 2;
         r.SetBrushAttributes(makeBrush(IRGB(120, 30, 160, 128)));
         r.SetPenAttributes(pen);
         // The last number is a mask of the corners to round, and 15 rounds all four. The brush is
         // half transparent, so the fill shows where the outline overlaps it.
         r.FillRoundRect(6, 10, 58, 50, 10, 6, 15, nullptr);
         r.DrawRoundRect(6, 10, 58, 50, 10, 6, 15, nullptr);
     }},
    {"polygon",
     [](IPrimitiveRenderer2d_Skia& r) {
         // The last point lies inside the triangle of the other three, which makes the polygon
         // concave. Pen and brush are passed with the call instead of being installed before.
         const tPoint<float> pts[] = {{10, 10}, {54, 14}, {30, 56}, {32, 20}};
         const IPenAttributes pen = makePen(IRGB(90, 0, 0), 2, IPenAttributes::kDashDot);
         const IBrushAttributes brush = makeBrush(IRGB(10, 180, 180));
         r.RenderPolygon(pts, 4, true, ITransform2d::Identity(), &pen, &brush);
     }},
    {"gradient",
     [](IPrimitiveRenderer2d_Skia& r) {
         IBrushAttributes lin;
         lin.m_useGradient = true;
         lin.m_gradientColor1 = IRGB(255, 0, 0);
         lin.m_gradientColor2 = IRGB(0, 0, 255, 128);
         // The gradient runs from x = 10 to 50 while the rectangle covers 0 to 64, so the colours
         // beyond both ends are compared too.
         lin.m_drawPoint1X = 10;
         lin.m_drawPoint1Y = 0;
         lin.m_drawPoint2X = 50;
         lin.m_drawPoint2Y = 0;
         r.SetBrushAttributes(lin);
         r.DrawRectFill(0, 0, 64, 30, nullptr);
         // Starts from the linear brush, so the fields not set again keep their values. The second
         // point is 14 below the first, less than the ellipse's half height of 16, and the area
         // past the gradient's end is drawn as well.
         IBrushAttributes rad = lin;
         rad.m_gradientType = 1;
         rad.m_gradientColor1 = IRGB(255, 255, 255);
         rad.m_gradientColor2 = IRGB(0, 128, 0);
         rad.m_drawPoint1X = 32;
         rad.m_drawPoint1Y = 46;
         rad.m_drawPoint2X = 32;
         rad.m_drawPoint2Y = 60;
         r.FillEllipse(16, 30, 48, 62, rad, nullptr);
     }},
    {"path",
     [](IPrimitiveRenderer2d_Skia& r) {
         IGeoPath2d path;
         path.AddMoveTo(4, 60);
         path.AddQCurveTo(30, 8, 4, 8);
         path.AddCCurveTo(60, 60, 40, 8, 60, 30);
         // Operations and numbers are pushed by hand here. The numbers form one flat list that the
         // operations use up in order, six for the arc and four for the ellipse, so a wrong count
         // would shift all that follow.
         path.m_ops.push_back(IGeoPath2d::kArc);
         path.m_coords.insert(path.m_coords.end(), {10, 30, 20, 16, 30, -200});
         path.m_ops.push_back(IGeoPath2d::kEllipse);
         path.m_coords.insert(path.m_coords.end(), {40, 4, 20, 12});
         IPenAttributes pen = makePen(IRGB(0, 90, 255), 2);
         pen.m_capStyle = 2;
         r.DrawPath(path, false, ITransform2d::Identity(), &pen, nullptr);
     }},
    {"arrow",
     [](IPrimitiveRenderer2d_Skia& r) {
         IPenAttributes pen = makePen(IRGB(255, 128, 0), 2);
         pen.m_endArrowHead = true;
         r.SetPenAttributes(pen);
         r.DrawLine(10, 32, 50, 32, nullptr);
     }},
};

// Joins the canvas fixture with the scene parameter, so each scene runs as a test of its own on a
// new canvas.
class DrawerScenes : public Drawer, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(DrawerScenes, MatchCairoDrawingTheSamePrimitives) {
    testsupport::ScopedTempDir dir;
    const std::string file = dir / "reference.raw";
    testsupport::runProgram({"/usr/bin/python3",
                             testsupport::dataPath("AppFramework/GRAPHICS/drawer_reference.py"),
                             GetParam().name, file});
    std::ifstream in(file, std::ios::binary);
    const std::string reference((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing or short file is caught here, before the loop indexes both pictures with one
    // counter.
    ASSERT_EQ(reference.size(), size_t(kSide) * kSide * 4);

    GetParam().draw(*m_drawer);
    const std::string ours = rawCanvas();
    int worst = 0, drawn = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        // The bytes go through uint8_t because char may be signed; 0xFF and 0x00 would then differ
        // by 1 instead of 255.
        const int diff = std::abs(int(uint8_t(ours[i])) - int(uint8_t(reference[i])));
        if (diff > worst) {
            worst = diff;
            worstAt = i;
        }
        drawn += ours[i] != 0;
    }
    // The message turns the byte index back into a place: 2570 / 4 = 642 is pixel 642, which is x
    // = 642 % 64 = 2 and y = 642 / 64 = 10, and 2570 % 4 = 2 is the channel.
    EXPECT_LE(worst, 2) << GetParam().name << " at x " << worstAt / 4 % kSide << " y " << worstAt / 4 / kSide
                        << " channel " << worstAt % 4 << " ours " << int(uint8_t(ours[worstAt])) << " cairo "
                        << int(uint8_t(reference[worstAt]));
    // Counts bytes and not pixels, so an opaque white pixel adds 4. It catches a scene that is
    // blank in both pictures.
    EXPECT_GT(drawn, 40) << "the scene drew next to nothing";
}

INSTANTIATE_TEST_SUITE_P(Scenes, DrawerScenes, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Dashes ----------------------------------------------------------------------------------------------

TEST(DrawerDashes, IntervalsByStyleWidthAndOffset) {
    // Patterns are in pen widths: style 1 is 3 on and 1 off, so width 4 gives 12 and 4, and width
    // 0 counts as 1. A custom pattern of odd length gets a closing 1, {5, 2, 1} becoming {5, 2, 1,
    // 1}, and an empty one becomes {1, 1}. Styles outside 0 to 5 give {0, 0}, which the drawer has
    // to treat as solid.
    struct Case {
        int style;
        uint16_t width;
        std::vector<float> custom;
        float offset;
        std::vector<double> intervals;
        double phase;
    } cases[] = {
        {0, 1, {}, 0, {}, 0},
        {1, 1, {}, 0, {3, 1}, 0},
        {1, 4, {}, 0, {12, 4}, 0},
        {1, 0, {}, 0, {3, 1}, 0},
        {2, 3, {}, 0, {3, 3}, 0},
        {3, 1, {}, 0, {3, 1, 1, 1}, 0},
        {4, 2, {}, 0, {6, 2, 2, 2, 2, 2}, 0},
        {5, 1, {5, 2, 1}, 0, {5, 2, 1, 1}, 0},
        {5, 2, {5, 2, 1}, 0, {10, 4, 2, 2}, 0},
        {5, 1, {}, 0, {1, 1}, 0},
        {1, 4, {}, 0.5f, {12, 4}, 2},
        {6, 1, {}, 0, {0, 0}, 0},
        {-1, 1, {}, 0, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        IPenAttributes pen = makePen(IRGB(0, 0, 0), c.width, c.style);
        pen.m_customDashPattern = c.custom;
        pen.m_dashOffset = c.offset;
        // Starts at a value that no case expects, so a call that left the phase unset would fail.
        double phase = -1;
        EXPECT_EQ(IPrimitiveRenderer2d_Skia::DashIntervals(pen, c.width, phase), c.intervals) << c.style;
        EXPECT_DOUBLE_EQ(phase, c.phase) << c.style;
    }
}

// Which of the pixels x = 0..15 of row y are drawn.
std::string dashRow(std::function<uint32_t(int, int)> at, int y) {
    std::string s;
    // Sixteen pixels hold four periods of the 3-and-1 dash at width 1, or one full period of 12
    // and 4 at width 4.
    for (int x = 0; x < 16; ++x)
        s += at(x, y) ? '#' : '.';
    return s;
}

// Draws the patterns as lines and reads them back as text. An offset of 0.5 gives a phase of 2 at
// both widths: at width 1 that leaves 3 - 2 = 1 pixel of the first dash, at width 4 it leaves 12 -
// 2 = 10.
TEST_F(Drawer, DashesOnPixels) {
    struct Case {
        uint16_t width;
        int style;
        std::vector<float> custom;
        float offset;
        float y;
        const char* row;
    } cases[] = {
        {1, 1, {}, 0, 10.5f, "###.###.###.###."},    {0, 1, {}, 0, 10.5f, "###.###.###.###."},
        {4, 1, {}, 0, 12.0f, "############...."},    {1, 5, {5, 2, 1}, 0, 10.5f, "#####..#.#####.."},
        {1, 1, {}, 0.5f, 10.5f, "#.###.###.###.##"}, {4, 1, {}, 0.5f, 12.0f, "##########....##"},
    };
    for (const Case& c : cases) {
        fillCanvas(0);
        IPenAttributes pen = makePen(IRGB(255, 255, 255), c.width, c.style);
        pen.m_customDashPattern = c.custom;
        pen.m_dashOffset = c.offset;
        // Without antialiasing a pixel is either drawn or not, so a row can be compared as a
        // string.
        pen.m_antiAlias = false;
        m_drawer->SetPenAttributes(pen);
        m_drawer->DrawLine(0, c.y, 64, c.y, nullptr);
        // A line of width 4 at y = 12 covers rows 10 to 13, and row 11 lies safely inside. A thin
        // line at 10.5 fills row 10.
        EXPECT_EQ(dashRow([this](int x, int y) { return word(x, y); }, int(c.y) - (c.width == 4 ? 1 : 0)),
                  c.row)
            << "width " << c.width << " style " << c.style << " offset " << c.offset;
    }
}

// Patterns that cannot be dashed must come out as solid lines. A second line with the same pen
// shows that the first has not spoiled the context.
TEST_F(Drawer, BadDashesDrawSolidAndLeaveLaterDrawsWorking) {
    for (int style : {6, 9, -3}) {
        fillCanvas(0);
        IPenAttributes pen = makePen(IRGB(255, 255, 255), 1, style);
        pen.m_antiAlias = false;
        m_drawer->SetPenAttributes(pen);
        m_drawer->DrawLine(0, 10.5f, 64, 10.5f, nullptr);
        EXPECT_EQ(dashRow([this](int x, int y) { return word(x, y); }, 10), "################") << style;
        m_drawer->DrawLine(0, 20.5f, 64, 20.5f, nullptr);
        EXPECT_NE(word(5, 20), 0u) << style;
    }
    for (float bad : {-1.0f, std::numeric_limits<float>::infinity(), 0.0f}) {
        fillCanvas(0);
        IPenAttributes pen = makePen(IRGB(255, 255, 255), 1, 5);
        pen.m_customDashPattern = {2, bad};
        // A single zero beside a positive length is a valid pattern, so the zero case replaces the
        // whole pattern by {0, 0}.
        if (bad == 0.0f)
            pen.m_customDashPattern = {0, 0};
        pen.m_antiAlias = false;
        m_drawer->SetPenAttributes(pen);
        m_drawer->DrawLine(0, 10.5f, 64, 10.5f, nullptr);
        EXPECT_EQ(dashRow([this](int x, int y) { return word(x, y); }, 10), "################") << bad;
    }
    // Cairo puts a context into a lasting error state when given a negative dash or nothing but
    // zeros. A count of 0 shows that such patterns were held back and not passed on and repaired
    // afterwards.
    EXPECT_EQ(m_drawer->GetVectorCanvas()->Recoveries(), 0);
}

// ---- Arrowheads ------------------------------------------------------------------------------------------

TEST_F(Drawer, ArrowheadOnAShortLine) {
    // For the two pens in this test half the base of the head is the width plus 2, and its length
    // L is that times the square root of 3: width 2 gives 4 and 6.93, width 4 gives 6 and 10.39.
    IPenAttributes pen = makePen(IRGB(0, 0, 0), 2);
    pen.m_endArrowHead = true;
    m_drawer->SetPenAttributes(pen);
    IGeoPath2d path;
    path.AddMoveTo(0, 0);
    // The line is 3 long, shorter than the head's 6.93. The base is then put at the start of the
    // line and the tip runs past its end.
    path.AddLineTo(3, 0);
    Platform::VectorPath arrows;
    // Fills the second argument with the triangles and changes the first in place, moving the
    // path's end so that the stroke stops underneath the head.
    m_drawer->GenerateArrowheadsOnPathEnds(path, arrows);
    ASSERT_EQ(arrows.Verbs().size(), 4u);
    EXPECT_NEAR(arrows.Numbers()[0], 6.9282f, 1e-3); // the tip
    EXPECT_NEAR(arrows.Numbers()[2], 0.0f, 1e-3);    // the base at the start
    // The sign is left open, because either corner of the base may come first.
    EXPECT_NEAR(std::fabs(arrows.Numbers()[3]), 4.0f, 1e-4);
    // The line ends three quarters of L behind the tip: 6.93 - 5.20 = 1.73.
    EXPECT_NEAR(path.m_coords[2], 1.7320508f, 1e-3); // the line now ends here
    EXPECT_NEAR(path.m_coords[3], 0.0f, 1e-6);

    // Start arrowhead on a long line: tip at the start, the start pulled in by L / 4 ... of d - 0.75 L.
    IPenAttributes both = makePen(IRGB(0, 0, 0), 4);
    both.m_startArrowHead = true;
    m_drawer->SetPenAttributes(both);
    IGeoPath2d longPath;
    longPath.AddMoveTo(10, 10);
    longPath.AddLineTo(10, 50);
    Platform::VectorPath startArrow;
    m_drawer->GenerateArrowheadsOnPathEnds(longPath, startArrow);
    const float L = 1.7320508f * 6.0f;
    ASSERT_EQ(startArrow.Verbs().size(), 4u);
    EXPECT_NEAR(startArrow.Numbers()[1], 10.0f, 1e-4);
    // The line is 40 long and L is 10.39, so the start moves from 10 to 50 - (40 - 7.79) = 17.79,
    // which lies under the head.
    EXPECT_NEAR(longPath.m_coords[1], 50.0f - (40.0f - 0.75f * L), 1e-3);
}

TEST_F(Drawer, ClosedPathsGetNoArrowheads) {
    IPenAttributes pen = makePen(IRGB(255, 255, 255), 2);
    pen.m_endArrowHead = true;
    pen.m_startArrowHead = true;
    // The same two points are drawn closed and then open, so the closing flag is the only thing
    // that decides about the arrowheads.
    const tPoint<float> pts[] = {{20, 20}, {40, 20}};
    m_drawer->RenderPolygon(pts, 2, true, ITransform2d::Identity(), &pen, nullptr);
    // The stroke covers rows 19 and 20. A head with its tip at x = 40 is about 2.3 to 2.9 high on
    // either side of the line above pixel 35, so row 21 would be filled by it.
    EXPECT_EQ(alphaAt(35, 21), 0) << "no arrowhead wing beside the end";
    EXPECT_EQ(alphaAt(30, 20), 255);
    fillCanvas(0);
    m_drawer->RenderPolygon(pts, 2, false, ITransform2d::Identity(), &pen, nullptr);
    EXPECT_EQ(alphaAt(35, 21), 255) << "the open line has its arrowhead";
}

// Changing the alpha leaves 0xFFFF as the width of the stored pen, while the pen paint keeps the
// real 2. Line and arrowhead must take their size from the paint.
TEST_F(Drawer, ArrowheadSizeUsesTheInstalledWidthAfterAlphaChanges) {
    IPenAttributes pen = makePen(IRGB(255, 255, 255), 2);
    pen.m_endArrowHead = true;
    m_drawer->SetPenAttributes(pen);
    m_drawer->SetAlphaTrans(200);
    EXPECT_EQ(m_drawer->GetPen().m_width, 0xFFFF);
    m_drawer->DrawLine(10, 32, 50, 32, nullptr);
    EXPECT_FLOAT_EQ(m_drawer->GetPenPaint().width, 2.0f);
    EXPECT_EQ(alphaAt(30, 28), 0) << "a 0xFFFF-wide stroke would cover this";
    EXPECT_EQ(alphaAt(30, 32), 200);
}

// ---- Erasing ---------------------------------------------------------------------------------------------

TEST_F(Drawer, ErasingRulesByFormatAndColourKey) {
    // The table fixes two rules. A brush of alpha 0 erases on a kPix32Alpha canvas without colour
    // key, and an opaque black pen erases there with the colour key on. On kPix32 neither of them
    // does.
    struct Case {
        PixelFormat_t format;
        bool colorKey;
        bool pen; // stroke with opaque black, else fill with a brush of alpha 0
        bool erases;
    } cases[] = {
        {kPix32Alpha, false, false, true}, {kPix32Alpha, true, false, false}, {kPix32, false, false, false},
        {kPix32Alpha, true, true, true},   {kPix32Alpha, false, true, false}, {kPix32, true, true, false},
    };
    for (const Case& c : cases) {
        makeCanvas(c.format);
        fillCanvas(0xFF336699u);
        // Set before the pen or brush is installed, so that their paint is made with this setting.
        // makeCanvas gave this case a drawer of its own, so nothing remains from the case before.
        m_drawer->GetRenderContext().m_colorKey = c.colorKey;
        if (c.pen) {
            IPenAttributes pen = makePen(IRGB(0, 0, 0), 4);
            m_drawer->SetPenAttributes(pen);
            m_drawer->DrawLine(0, 32, 64, 32, nullptr);
        } else {
            IBrushAttributes brush = makeBrush(IRGB(255, 255, 255, 0));
            m_drawer->SetBrushAttributes(brush);
            m_drawer->DrawRectFill(10, 10, 50, 50, nullptr);
        }
        // The pixel lies both in the filled rectangle and in the stroke, which covers rows 30 to
        // 33, so one probe serves both kinds of case.
        const uint32_t after = word(30, 32);
        EXPECT_EQ(c.pen ? m_drawer->GetPenPaint().clear : m_drawer->GetBrushPaint().clear, c.erases);
        if (c.erases)
            EXPECT_EQ(after, 0u) << c.format << c.colorKey << c.pen;
        else
            EXPECT_EQ(after, c.pen ? 0xFF000000u : 0xFF336699u) << c.format << c.colorKey << c.pen;
        // Outside both shapes, to show that erasing is confined to the shape and does not clear
        // the canvas.
        EXPECT_EQ(word(2, 2), 0xFF336699u);
    }
}

// ---- Shapes, paths and transforms ------------------------------------------------------------------------

TEST_F(Drawer, RoundRectsAndPolygonsEdges) {
    m_drawer->SetBrushAttributes(makeBrush(IRGB(255, 255, 255, 0)));
    m_drawer->GetRenderContext().m_colorKey = true;
    // Installed again now that the colour key is on, under which a brush of alpha 0 no longer
    // erases.
    m_drawer->SetBrushAttributes(makeBrush(IRGB(255, 255, 255, 0)));
    m_drawer->FillRoundRect(10, 10, 50, 50, 8, 8, 15, nullptr);
    EXPECT_EQ(countNonZero(), 0) << "a transparent brush draws no rounded rectangle";

    IBrushAttributes brush = makeBrush(IRGB(255, 255, 255));
    // With soft edges off, the area comes out as a whole number of pixels: 50 - 10 = 40 each way,
    // 1600 in all.
    brush.m_antiAlias = false;
    m_drawer->SetBrushAttributes(brush);
    m_drawer->FillRoundRect(10, 10, 50, 50, 8, 8, 0, nullptr);
    EXPECT_EQ(countNonZero(), 40 * 40) << "corner mask 0 is a plain rectangle";
    fillCanvas(0);
    // Bit 1 rounds the upper left corner and bit 4 the lower right one. The probes use 49 because
    // the edge at 50 is exclusive.
    m_drawer->FillRoundRect(10, 10, 50, 50, 8, 8, 1 | 4, nullptr);
    EXPECT_EQ(word(10, 10), 0u) << "upper left rounded";
    EXPECT_NE(word(49, 10), 0u) << "upper right square";
    EXPECT_EQ(word(49, 49), 0u) << "lower right rounded";
    EXPECT_NE(word(10, 49), 0u) << "lower left square";

    fillCanvas(0);
    // A single point makes no line and no area, and must not leave a dot although the pen is 10
    // wide.
    const tPoint<float> one[] = {{5, 5}};
    const IPenAttributes pen = makePen(IRGB(255, 255, 255), 10);
    m_drawer->RenderPolygon(one, 1, false, ITransform2d::Identity(), &pen, &brush);
    EXPECT_EQ(countNonZero(), 0);
}

TEST_F(Drawer, UnknownOpsConsumeNothing) {
    IGeoPath2d path;
    // The list holds numbers for the move and the line alone. If the unknown operation took any,
    // the line would be left without its end point at x = 60.
    path.m_ops = {IGeoPath2d::kMoveTo, 'x', IGeoPath2d::kLineTo};
    path.m_coords = {4, 10.5f, 60, 10.5f};
    IPenAttributes pen = makePen(IRGB(255, 255, 255), 1);
    pen.m_antiAlias = false;
    m_drawer->DrawPath(path, false, ITransform2d::Identity(), &pen, nullptr);
    EXPECT_NE(word(30, 10), 0u);
    EXPECT_NE(word(5, 10), 0u);
    EXPECT_EQ(word(62, 10), 0u);
}

TEST_F(Drawer, SingularTransformsAndNonFiniteNumbersDrawNothingAndBreakNothing) {
    IPenAttributes pen = makePen(IRGB(255, 255, 255), 3);
    IBrushAttributes brush = makeBrush(IRGB(255, 255, 255));
    m_drawer->SetPenAttributes(pen);
    m_drawer->SetBrushAttributes(brush);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ITransform2d zero = affine(0, 0, 32, 0, 0, 32);
    // The second row is twice the first, so the determinant is 1 x 4 - 2 x 2 = 0 and the plane
    // collapses to a line. The matrix before it collapses everything to the point (32, 32).
    const ITransform2d flat = affine(1, 2, 0, 2, 4, 0);
    const ITransform2d bad = affine(nan, 0, 0, 0, 1, 0);
    // Cairo puts a context into an error state when it is given a matrix that cannot be inverted.
    // Rectangles and paths are both tried, since each kind of call has to keep such a matrix away
    // from it.
    for (const ITransform2d* t : {&zero, &flat, &bad}) {
        m_drawer->DrawRectFill(-10, -10, 10, 10, t);
        m_drawer->DrawRect(-10, -10, 10, 10, t);
        IGeoPath2d path;
        path.AddMoveTo(0, 0);
        path.AddLineTo(20, 20);
        m_drawer->DrawPath(path, true, *t, &pen, &brush);
    }
    IGeoPath2d nanPath;
    nanPath.AddMoveTo(0, 0);
    // The bad point stands between two good ones, so it is not enough to check the ends of a path.
    nanPath.AddLineTo(nan, 20);
    nanPath.AddLineTo(20, 40);
    m_drawer->DrawPath(nanPath, true, ITransform2d::Identity(), &pen, &brush);
    IPenAttributes nanDash = makePen(IRGB(255, 255, 255), 1, 5);
    nanDash.m_dashOffset = nan;
    m_drawer->SetPenAttributes(nanDash);
    m_drawer->DrawLine(0, 5, 64, 5, nullptr);
    EXPECT_EQ(countNonZero() > 0, true) << "the NaN offset line draws solid";
    // Clears what the solid line left, so the square drawn next is judged on an empty canvas.
    fillCanvas(0);
    EXPECT_EQ(countNonZero(), 0);
    m_drawer->SetPenAttributes(pen);
    m_drawer->DrawRectFill(20, 20, 30, 30, nullptr);
    EXPECT_EQ(word(25, 25), 0xFFFFFFFFu) << "later draws still work";
    // Still 0 after all these inputs: they were turned away before they could put the context into
    // an error state.
    EXPECT_EQ(m_drawer->GetVectorCanvas()->Recoveries(), 0);
}

TEST_F(Drawer, AContextInAnErrorStateIsMadeAgainWithItsClip) {
    // The clip is set before the context is broken. A new context starts without one, so the
    // drawer has to apply it again by itself.
    ASSERT_TRUE(m_drawer->SetClipRect(tRect<int>(0, 0, 32, 64)));
    m_drawer->GetVectorCanvas()->BreakForTest();
    m_drawer->SetBrushAttributes(makeBrush(IRGB(255, 255, 255)));
    m_drawer->DrawRectFill(0, 0, 64, 64, nullptr);
    // The draw that meets the broken context repairs it once and is carried out, as the pixel
    // checked next shows; it is not lost.
    EXPECT_EQ(m_drawer->GetVectorCanvas()->Recoveries(), 1);
    EXPECT_EQ(word(10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(word(40, 10), 0u) << "the clip survives";
}

// When Cairo latches a failure on the surface (pixman failing to make an image for an absurd gradient, for
// one), every context made later, a fresh drawer's included, would inherit it. The canvas puts a new surface
// over the same pixels instead: the pixels drawn before stay, and the same drawer and a fresh one draw on.
TEST_F(Drawer, ASurfaceLeftInAnErrorStateIsMadeAgainOverTheSamePixels) {
    m_drawer->SetBrushAttributes(makeBrush(IRGB(0xFF0000FFu)));
    m_drawer->DrawRectFill(40, 40, 50, 50, nullptr);
    // Breaks the surface and not just a context on it, so making a new context would not be
    // enough.
    m_canvas->GetImage()->BreakSurfaceForTest();
    m_drawer->SetBrushAttributes(makeBrush(IRGB(0xFF00FF00u)));
    m_drawer->DrawRectFill(20, 40, 30, 50, nullptr);
    // One repair, made by the draw just before. The blue square below was drawn on the old surface
    // and must still be there.
    EXPECT_EQ(m_canvas->GetImage()->Repairs(), 1);
    EXPECT_EQ(word(45, 45), 0xFF0000FFu) << "the pixels drawn before stay";
    EXPECT_EQ(word(25, 45), 0xFF00FF00u) << "the drawing after the failure draws";

    m_drawer->SetBrushAttributes(makeBrush(IRGB(255, 255, 255)));
    m_drawer->DrawRectFill(0, 0, 4, 4, nullptr);
    EXPECT_EQ(word(2, 2), 0xFFFFFFFFu) << "the same drawer draws on";
    // Works on the same canvas while the fixture's drawer is attached too, which shows that the
    // repaired state belongs to the canvas and not to one drawer.
    auto* fresh = new IPrimitiveRenderer2d_Skia(nullptr);
    ASSERT_TRUE(fresh->AttachCanvas(m_canvas));
    fresh->BeginDraw();
    fresh->SetBrushAttributes(makeBrush(IRGB(0xFFFF0000u)));
    fresh->DrawRectFill(10, 0, 14, 4, nullptr);
    // Ends the draw before the release, so that its pixels are finished when the canvas is read
    // through the other drawer.
    fresh->EndDraw();
    SmartBody::release(fresh);
    EXPECT_EQ(word(12, 2), 0xFFFF0000u) << "a fresh drawer draws";
}

// An arc swept through a turn or more is one whole turn, however many turns it asks for (Cairo traced each of
// them: a crafted sweep of billions of degrees over a huge radius took gigabytes).
TEST_F(Drawer, ArcsOfMoreThanATurnDrawOneTurn) {
    // Draws the same arc with the given sweep on an empty canvas and returns the whole picture, so
    // two sweeps count as equal only if all bytes agree.
    auto arcCanvas = [this](float sweep) {
        fillCanvas(0);
        IGeoPath2d path;
        path.AddMoveTo(4, 4);
        path.AddArc(tPoint<float>(10, 10), Dimensions<float>{40, 30}, 30.0f, sweep);
        const IPenAttributes pen = makePen(IRGB(0xFFFFFFFFu), 3);
        m_drawer->DrawPath(path, false, ITransform2d::Identity(), &pen, nullptr);
        return rawCanvas();
    };
    const std::string once = arcCanvas(360.0f);
    // Guards the comparisons below, which blank pictures would pass.
    EXPECT_NE(once, std::string(once.size(), '\0'));
    EXPECT_EQ(arcCanvas(720.0f), once);
    EXPECT_EQ(arcCanvas(7.2e9f), once);
    // Backward sweeps are compared with each other and not with the forward picture, whose stroke
    // runs the other way round.
    EXPECT_EQ(arcCanvas(-360.0f), arcCanvas(-7.2e9f));

    // The crafted arc itself: a sweep of about 1e20 degrees on a radius of about 1e19 now takes one turn.
    IGeoPath2d huge;
    huge.AddMoveTo(2, 2);
    // The box starts at -1e19 and is 2e19 wide, so the ellipse is centred on the origin with a
    // radius of 1e19.
    huge.AddArc(tPoint<float>(-1e19f, -1e19f), Dimensions<float>{2e19f, 2e19f}, 0.0f, 1e20f);
    const IBrushAttributes white = makeBrush(IRGB(0xFFFFFFFFu));
    m_drawer->DrawPath(huge, true, ITransform2d::Identity(), nullptr, &white);
    // No pixels are checked here: the point is that the call comes back without having broken the
    // context.
    EXPECT_EQ(m_drawer->GetVectorCanvas()->Recoveries(), 0);
}

// Cairo's fixed-point device coordinates end below 2^23: a path reaching beyond 2^22 pixels, its stroke
// included, draws nothing (a fuzzed custom shape with control points near 1e33 made Cairo take gigabytes
// stroking it). Paths inside the range draw as before, however the transform brings them there.
TEST_F(Drawer, PathsBeyondTheDeviceRangeDrawNothing) {
    struct Case {
        const char* name;
        ITransform2d transform;
        // The curve's second control point, in the units before the transform. It is the one point
        // that leaves the canvas, and the range check has to look at it although the curve itself
        // stays nearer.
        float farX, farY;
        uint16_t penWidth; // 0: filled
        bool draws;
    };
    // The limit is 2^22 = 4194304 device pixels. A coordinate of 1 scaled by 1e7 is beyond it, and
    // 1e11 scaled by 1e-5 is 1e6 and within. With the wide pen, 4.1e6 plus half the width is still
    // only 4.13e6, so the allowance for the stroke has to be larger than half the width, as
    // pointed joins reach further.
    const Case cases[] = {
        {"stroke with a control point near 1e33", ITransform2d::Identity(), 2.5e18f, 7.9e32f, 1, false},
        {"fill with a control point near 1e33", ITransform2d::Identity(), 2.5e18f, 7.9e32f, 0, false},
        {"a small path scaled beyond the range", affine(1e7f, 0, 0, 0, 1e7f, 0), 1.0f, 1.0f, 1, false},
        {"a wide pen carries the stroke beyond it", ITransform2d::Identity(), 4.1e6f, 20.0f, 60000, false},
        {"the same path with a thin pen draws", ITransform2d::Identity(), 4.1e6f, 20.0f, 1, true},
        {"a path a million pixels long", ITransform2d::Identity(), 1.0e6f, 20.0f, 3, true},
        {"a huge path scaled down into the range", affine(1e-5f, 0, 0, 0, 1e-5f, 0), 1.0e11f, 2.0e7f, 0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillCanvas(0);
        // In user units: the start and the curve's first control point sit inside the canvas (under the
        // scaled-down transform, their images do).
        const float unit = c.transform.a;
        IGeoPath2d path;
        // Dividing by the scale cancels it: under 1e7 the point 10 / 1e7 is drawn at 10. This
        // works because the transforms in the table scale both axes alike and do not move.
        path.AddMoveTo(10 / unit, 10 / unit);
        path.AddCCurveTo(40 / unit, 10 / unit, c.farX, c.farY, 40 / unit, 40 / unit);
        path.AddLineTo(10 / unit, 40 / unit);
        const IPenAttributes pen = makePen(IRGB(0xFFFFFFFFu), c.penWidth);
        const IBrushAttributes brush = makeBrush(IRGB(0xFFFFFFFFu));
        if (c.penWidth > 0)
            m_drawer->DrawPath(path, false, c.transform, &pen, nullptr);
        else
            m_drawer->DrawPath(path, true, c.transform, nullptr, &brush);
        EXPECT_EQ(countNonZero() > 0, c.draws);
        EXPECT_EQ(m_drawer->GetVectorCanvas()->Recoveries(), 0);
        // Neither the context nor the surface needed repair, so paths out of range were refused
        // before Cairo saw them.
        EXPECT_EQ(m_canvas->GetImage()->Repairs(), 0);
    }
}

TEST_F(Drawer, ClipAlphaAndDrawDepth) {
    m_drawer->SetBrushAttributes(makeBrush(IRGB(255, 255, 255)));
    // The rectangle reaches past the canvas on the left and at the bottom and is cut to it. Right
    // and bottom are exclusive: column 47 is drawn and 48 is not.
    EXPECT_TRUE(m_drawer->SetClipRect(tRect<int>(-5, 16, 48, 100)));
    m_drawer->DrawRectFill(0, 0, 64, 64, nullptr);
    EXPECT_EQ(word(0, 15), 0u);
    EXPECT_EQ(word(0, 16), 0xFFFFFFFFu);
    EXPECT_EQ(word(47, 63), 0xFFFFFFFFu);
    EXPECT_EQ(word(48, 40), 0u);
    // This rectangle starts at x = 70, right of the canvas, so nothing is left of it and the call
    // reports that.
    EXPECT_FALSE(m_drawer->SetClipRect(tRect<int>(70, 0, 80, 10)));

    fillCanvas(0);
    // The clip lasts from one draw to the next, so it is opened to the whole canvas before the
    // alpha test.
    EXPECT_TRUE(m_drawer->SetClipRect(tRect<int>(0, 0, 64, 64)));
    // Acts on the brush installed earlier, without setting it again: white at alpha 128 becomes
    // 0x80FFFFFF, with the colour channels not scaled by the alpha.
    m_drawer->SetAlphaTrans(128);
    m_drawer->DrawRectFill(0, 0, 64, 64, nullptr);
    EXPECT_EQ(alphaAt(5, 5), 128);
    EXPECT_EQ(m_drawer->GetBrushPaint().argb, 0x80FFFFFFu);

    // The fixture already holds a draw open, so the depth is compared with this starting value and
    // not with 0. Begin and end must pair up.
    const int depth = m_drawer->GetDrawDepth();
    m_drawer->BeginDraw();
    m_drawer->BeginDraw();
    EXPECT_EQ(m_drawer->GetDrawDepth(), depth + 2);
    m_drawer->EndDraw();
    m_drawer->EndDraw();
    EXPECT_EQ(m_drawer->GetDrawDepth(), depth);
}

TEST_F(Drawer, PensCapsAndJoinsReachThePaint) {
    // Styles 0, 1 and 2 are butt, square and round for caps, and miter, bevel and round for joins.
    // Values outside that range must still give a usable paint: cap 7 becomes square and 8 butt,
    // while joins 3 and -1 become miter.
    struct Case {
        int cap, join;
        Platform::VectorPaint::Cap paintCap;
        Platform::VectorPaint::Join paintJoin;
    } cases[] = {
        {0, 0, Platform::VectorPaint::Cap::Butt, Platform::VectorPaint::Join::Miter},
        {1, 1, Platform::VectorPaint::Cap::Square, Platform::VectorPaint::Join::Bevel},
        {2, 2, Platform::VectorPaint::Cap::Round, Platform::VectorPaint::Join::Round},
        {7, 3, Platform::VectorPaint::Cap::Square, Platform::VectorPaint::Join::Miter},
        {8, -1, Platform::VectorPaint::Cap::Butt, Platform::VectorPaint::Join::Miter},
    };
    for (const Case& c : cases) {
        IPenAttributes pen = makePen(IRGB(1, 2, 3, 200), 5);
        pen.m_capStyle = c.cap;
        pen.m_joinStyle = c.join;
        m_drawer->SetPenAttributes(pen);
        EXPECT_EQ(m_drawer->GetPenPaint().cap, c.paintCap) << c.cap;
        EXPECT_EQ(m_drawer->GetPenPaint().join, c.paintJoin) << c.join;
        // Alpha 200 is 0xC8, followed by red 1, green 2 and blue 3 in that order.
        EXPECT_EQ(m_drawer->GetPenPaint().argb, 0xC8010203u) << "colours go unswapped";
    }
}

} // namespace renderer2dtest
