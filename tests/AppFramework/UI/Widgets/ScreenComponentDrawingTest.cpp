// The screen component drawn on a Cairo ARGB32 canvas: transparency (nested), clipping and effective alpha 0
// against pycairo painting the same rectangles; the frozen snapshot against the live drawing, and, moved,
// against pycairo painting the snapshot under the same matrix; the window's background fill rules.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/UI/Widgets/UIWindow.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "WidgetFakes.h"

namespace screencomponentdrawingtest {

using namespace widgetfakes;

// Width and height of the test canvas in pixels. The reference script is told the same size, and
// pixels() returns kSize * kSize * 4 = 102400 bytes, so the two strings compare byte by byte.
constexpr int kSize = 160;

// A Cairo canvas painted with an opaque background.
struct Canvas {
    // The fill gives each test a known opaque start. The reference for rectangles is passed the
    // same 240, 230, 220 as arguments, so a change here has to be made there too.
    Canvas() : commune(makeCairoCommune(kSize, kSize)) {
        APrimitiveRenderer2d* drawer = commune->GetPrimitiveDrawer();
        IBrushAttributes brush;
        brush.m_color = IRGB(240, 230, 220);
        drawer->BeginDraw();
        drawer->SetBrushAttributes(brush);
        drawer->DrawRectFill(0, 0, kSize, kSize, nullptr);
        drawer->EndDraw();
    }
    // The canvas owns its commune and destroys it here, so a Canvas is used in place and not
    // copied.
    ~Canvas() { destroyCommune(commune); }
    // Draws the tree with a fresh context over the whole canvas and hands on the root's answer. It
    // runs no frame passes: a test that moves or changes nodes calls runFramePasses first.
    bool draw(ISceneGNode& root) {
        IDrawContext ctx(commune, nullptr, tRect<int>(0, 0, kSize, kSize));
        return root.DrawTraversal(ctx);
    }
    // Copies the picture row by row without the padding a stride may add, so the result does not
    // depend on the canvas's row length. The pointer taken by GetPtr is given back before
    // returning.
    std::string pixels() {
        ACanvas* canvas = commune->GetCanvas();
        const uint8_t* p = canvas->GetPtr(true, kMemoryRead);
        std::string out;
        for (int y = 0; y < kSize; ++y)
            out.append(reinterpret_cast<const char*>(p) + size_t(y) * size_t(canvas->GetStride()), kSize * 4);
        canvas->ReturnPtr();
        return out;
    }
    IArtistCommune* commune;
};

// Largest difference between two bytes at the same place. The bytes pass through uint8_t because
// char may be signed: 200 against 100 must count as 100.
int worstChannel(const std::string& a, const std::string& b) {
    int worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
    // 256 is more than two bytes can differ by, so pictures of unequal size, such as an empty
    // reference, fail whatever the tolerance.
    return a.size() == b.size() ? worst : 256;
}

// Peak signal-to-noise ratio in decibels over all bytes; a must not be empty and b at least as
// long. Equal pictures would divide by zero and get 99 instead. A difference of 8 in each byte
// gives a mean square of 64 and 10 * log10(65025 / 64), about 30.1.
double psnr(const std::string& a, const std::string& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Runs the Cairo script and returns the raw pixels it wrote. args[0] is the script's mode and must
// exist; it goes before the output file and the size, and the remaining arguments follow them. The
// file is read while the temporary directory is still in scope.
std::string runReference(const std::vector<std::string>& args) {
    testsupport::ScopedTempDir dir;
    const std::string file = dir / "reference.raw";
    std::vector<std::string> command{"/usr/bin/python3",
                                     testsupport::dataPath("AppFramework/UI/component_drawing.py"),
                                     args[0],
                                     file,
                                     std::to_string(kSize),
                                     std::to_string(kSize)};
    command.insert(command.end(), args.begin() + 1, args.end());
    testsupport::runProgram(command);
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The size option comes before the rect, because a new component is sized to its content and would
// ignore SetWorldRect. The caller inserts the result into a parent.
UIScreenComponent* component(const char* name, tRect<float> rect, int alpha) {
    auto* c = new UIScreenComponent(name);
    c->SetSizeTo(MSizeMove::kSizeToOwnRect);
    c->SetWorldRect(rect, true);
    c->SetAlphaTrans(alpha);
    return c;
}

// One rectangle as the script is told of it. clip is -1 for none, otherwise the index of a clip
// rectangle appended after the list.
struct Rect {
    tRect<float> r;
    IRGB color;
    int alpha;
    int clip;
};

TEST(ScreenComponentDrawing, TransparencyAndClippingMatchCairo) {
    // Outer (alpha 128) holds a red box and an inner component (alpha 128) with a blue box; a clipping
    // component beside them holds a green box that reaches beyond it.
    MGroup root("Root");
    // None of the components is given a location, so their children's coordinates are also those
    // of the root and can go to the reference unchanged.
    UIScreenComponent* outer = component("Outer", tRect<float>(0, 0, 60, 60), 128);
    root.InsertChild(outer, -1);
    outer->InsertChild(new FillBox(tRect<float>(4, 4, 30, 30), IRGB(220, 20, 30)), -1);
    UIScreenComponent* inner = component("Inner", tRect<float>(10, 10, 60, 60), 128);
    outer->InsertChild(inner, -1);
    inner->InsertChild(new FillBox(tRect<float>(20, 20, 50, 50), IRGB(10, 40, 230)), -1);
    UIScreenComponent* clipper = component("Clip", tRect<float>(50, 2, 70, 22), 255);
    clipper->SetClipChildren(true);
    root.InsertChild(clipper, -1);
    clipper->InsertChild(new FillBox(tRect<float>(40, 6, 78, 30), IRGB(20, 200, 60)), -1);
    // Frame alphas are worked out in the passes, so they run before the alphas are read and before
    // drawing. Inner gets 128 * 128 / 255, about 64.
    runFramePasses(root);
    EXPECT_NEAR(outer->GetFrameAlpha(), 128, 1);
    EXPECT_NEAR(inner->GetFrameAlpha(), 64, 1) << "nested: the alphas multiply";
    Canvas canvas;
    EXPECT_TRUE(canvas.draw(root));

    // Listed in drawing order, since later rectangles blend over earlier ones. The alphas are the
    // computed frame alphas, not 128 and 64, so a rounding step of one there does not count again
    // as a colour difference. The green box shows only where the clip lets it: x 50 to 70, y 6 to
    // 22.
    const std::vector<Rect> rects{{{4, 4, 30, 30}, IRGB(220, 20, 30), outer->GetFrameAlpha(), -1},
                                  {{20, 20, 50, 50}, IRGB(10, 40, 230), inner->GetFrameAlpha(), -1},
                                  {{40, 6, 78, 30}, IRGB(20, 200, 60), 255, 0}};
    std::vector<std::string> args{"rects", "240", "230", "220", std::to_string(rects.size())};
    for (const Rect& k : rects)
        for (float v : {k.r.left, k.r.top, k.r.right, k.r.bottom, float(k.color.red), float(k.color.green),
                        float(k.color.blue), float(k.alpha), float(k.clip)})
            args.push_back(std::to_string(v));
    // The single clip rectangle, index 0 above: the clipping component's own rect.
    for (float v : {50.0f, 2.0f, 70.0f, 22.0f})
        args.push_back(std::to_string(v));
    EXPECT_LE(worstChannel(canvas.pixels(), runReference(args)), 2);
}

TEST(ScreenComponentDrawing, EffectiveAlphaZeroDrawsNothing) {
    MGroup root("Root");
    UIScreenComponent* c = component("C", tRect<float>(0, 0, 40, 40), 0);
    root.InsertChild(c, -1);
    c->InsertChild(new FillBox(tRect<float>(0, 0, 40, 40), IRGB(1, 2, 3)), -1);
    runFramePasses(root);
    Canvas canvas;
    const std::string before = canvas.pixels();
    // The component is drawn directly and not through draw(root), so that its own false answer is
    // what the test sees.
    IDrawContext ctx(canvas.commune, nullptr, tRect<int>(0, 0, kSize, kSize));
    EXPECT_FALSE(c->DrawTraversal(ctx));
    EXPECT_EQ(canvas.pixels(), before);
}

// A component at (80, 80) holding boxes around its joint; its rect is 64 x 64.
struct FrozenScene {
    // The rect is set after the translation, so it ends at 48 to 112 even if the move carried it
    // along. The boxes are given relative to the joint: -32 to 8 lands on 48 to 88.
    explicit FrozenScene(bool translucent) {
        root.InsertChild(c, -1);
        c->SetSizeTo(MSizeMove::kSizeToOwnRect);
        c->SetJointTranslation(80, 80, 0);
        c->SetWorldRect(tRect<float>(48, 48, 112, 112), true);
        c->InsertChild(new FillBox(tRect<float>(-32, -32, 8, 8), IRGB(200, 30, 40)), -1);
        c->InsertChild(new FillBox(tRect<float>(-4, -20, 32, 32), IRGB(30, 60, 200, translucent ? 128 : 255)),
                       -1);
        runFramePasses(root);
    }
    // Declared first, so it is built before the component and outlives it; the fake runtime is
    // what supplies or refuses the snapshot's canvas.
    FakeWidgetRuntime runtime;
    MGroup root{"Root"};
    UIScreenComponent* c = new UIScreenComponent("Frozen");
};

TEST(ScreenComponentFreezing, AtIdentityEqualsLive) {
    for (bool translucent : {false, true}) {
        FrozenScene s(translucent);
        Canvas live;
        live.draw(s.root);
        s.c->Freeze();
        ASSERT_TRUE(s.c->IsFrozen());
        runFramePasses(s.root);
        EXPECT_EQ(s.c->GetCanvasRect(), tRect<int>(48, 48, 112, 112));
        Canvas frozen;
        EXPECT_TRUE(frozen.draw(s.root));
        // A half-transparent box is blended into the snapshot first and the snapshot then onto the
        // background, so rounding may differ slightly from live drawing. Opaque boxes must match
        // exactly.
        if (translucent)
            EXPECT_LE(worstChannel(frozen.pixels(), live.pixels()), 2);
        else
            EXPECT_EQ(frozen.pixels(), live.pixels());
    }
}

TEST(ScreenComponentFreezing, MovedSnapshotMatchesCairoAndStaysUntilThaw) {
    FrozenScene s(false);
    s.c->Freeze();
    ASSERT_TRUE(s.c->IsFrozen());
    // The snapshot as it was taken.
    ACanvas* snap = s.c->GetOffscreenCommune()->GetCanvas();
    const int sw = snap->GetWidth(), sh = snap->GetHeight();
    testsupport::ScopedTempDir dir;
    const std::string snapFile = dir / "snapshot.raw";
    {
        std::ofstream out(snapFile, std::ios::binary);
        const uint8_t* p = snap->GetPtr(true, kMemoryRead);
        for (int y = 0; y < sh; ++y)
            out.write(reinterpret_cast<const char*>(p) + size_t(y) * size_t(snap->GetStride()), sw * 4);
        snap->ReturnPtr();
    }
    // Taken before the rotation and scaling below, so it is the matrix the snapshot was made
    // under.
    const ITransform2d before = s.c->GetTransformMatrix();
    // Changing the children does not refresh the snapshot.
    s.c->InsertChild(new FillBox(tRect<float>(-32, 16, -8, 32), IRGB(0, 0, 0)), -1);
    s.c->SetJointRotation(0, 0, 30);
    s.c->SetJointScaling(1.5f, 1.5f, 1);
    runFramePasses(s.root);
    Canvas moved;
    EXPECT_TRUE(moved.draw(s.root));
    // The snapshot's pixels already lie in the old pose. The inverse takes them back to the
    // component's own coordinates and the current matrix places them anew: (80, 80) becomes (0, 0)
    // and then (80, 80) again, while (112, 80) becomes (32, 0) and ends 48 pixels from the joint.
    ITransform2d inverse, full;
    inverse.InverseOf(before);
    full.Multiply(s.c->GetTransformMatrix(), inverse);
    // 48, 48 is where the snapshot's top left corner lay when it was taken, the corner of the
    // component's rect.
    std::vector<std::string> args{"snapshot", snapFile, std::to_string(sw), std::to_string(sh), "48", "48"};
    for (float v : {full.a, full.b, full.c, full.d, full.tx, full.ty})
        args.push_back(std::to_string(v));
    // The reference paints over the same background.
    const std::string reference = runReference(args);
    Canvas background;
    std::string expected = background.pixels();
    // Source-over with premultiplied colours; byte 3 of each pixel is the alpha. With alpha 0 the
    // background byte stays, with 255 it vanishes, and with 128 a background of 240 adds (240 *
    // 127 + 127) / 255 = 120.
    for (size_t i = 0; i + 3 < expected.size(); i += 4) {
        const int a = uint8_t(reference[i + 3]);
        for (int k = 0; k < 4; ++k)
            expected[i + k] =
                char(uint8_t(reference[i + k]) + (uint8_t(expected[i + k]) * (255 - a) + 127) / 255);
    }
    // Resampling leaves small differences at the slanted edges, hence a ratio and not a byte
    // limit. Had the black box entered the snapshot, its 36 x 24 pixels alone would pull the value
    // down to about 17.
    EXPECT_GE(psnr(moved.pixels(), expected), 30.0);

    // Thawed: the live children again, the black box among them.
    s.c->Thaw();
    // Thawing drops the snapshot. The passes run again so that the live children are drawn in the
    // new pose.
    EXPECT_FALSE(s.c->HasOffscreenCanvas());
    runFramePasses(s.root);
    Canvas thawed;
    thawed.draw(s.root);
    EXPECT_NE(thawed.pixels(), moved.pixels());
}

TEST(WindowDrawing, BackgroundFillRules) {
    struct Case {
        bool authoringOnly;
        uint8_t alpha;
        bool filled;
    };
    const Case cases[] = {{true, 255, false}, {false, 255, true}, {false, 0, false}};
    for (const Case& k : cases) {
        MGroup root("Root");
        auto* w = new QX::UIWindow();
        root.InsertChild(w, -1);
        w->SetWorldRect(tRect<float>(10, 10, 30, 30), true);
        w->SetBackgroundAuthoringOnly(k.authoringOnly);
        w->SetBackgroundColor(IRGB(5, 6, 7, k.alpha));
        // This answer depends on the authoring flag alone: with alpha 0 the window still counts as
        // having a visual, though nothing is filled.
        EXPECT_EQ(w->hasVisualToDraw(), !k.authoringOnly);
        runFramePasses(root);
        Canvas canvas;
        const std::string before = canvas.pixels();
        canvas.draw(root);
        const std::string after = canvas.pixels();
        // Byte offset of pixel (20, 20), the middle of the window: (20 * 160 + 20) * 4 = 12880.
        // Red is byte 2 of a pixel, and the background's red is 240, so a 5 there can only come
        // from the fill.
        const size_t inside = (size_t(20) * kSize + 20) * 4;
        EXPECT_EQ(after[inside + 2] == char(5), k.filled) << k.authoringOnly << int(k.alpha);
        EXPECT_EQ(after.substr(0, 4), before.substr(0, 4)) << "nothing outside the window";
    }
    // An invisible window draws nothing and answers true.
    QX::UIWindow hidden;
    // Drawn as the root and without frame passes.
    hidden.SetVisible(false);
    Canvas canvas;
    EXPECT_TRUE(canvas.draw(hidden));
}

} // namespace screencomponentdrawingtest
