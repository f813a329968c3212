// The text node: sizing to its measured text around its centre and the lock cases, selection clamping and
// the highlight, line feeds drawn as spaces, drawing against pycairo, ink boxes under scale 2 and 30 degrees
// (upright and "AllowRotation") against pango-view, properties, records of old and current files, and the
// registration with the automation manager.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/Files/ValueStreams.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRecords.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/StubRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StillVideoCard.h"
#include "Utils/Storage/MemStorage.h"

namespace textnodetest {

using R = tRect<float>;

IFontDesc font(const char* face, int points) {
    return IFontDesc(QXString<char>(face), points, 0, 0, 0.0f, 0);
}

// The graphics system in no-display mode: its commune's font renderer is the one text nodes measure with.
class TextNode : public ::testing::Test {
protected:
    // The system must be initialised before a mode is set. The small size does not limit the
    // tests, which draw on canvases of their own.
    void SetUp() override {
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new testsupport::StillVideoCard());
        ASSERT_EQ(IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32), 0);
    }
    void TearDown() override { IGraphicsSystem::Instance()->Shutdown(); }

    // Width (advance + 2 + overhangs) and height (line height + 2) measured directly.
    static std::pair<float, float> measured(const wchar_t* text, IFontDesc desc) {
        auto* r = static_cast<APrimitiveRendererFont*>(
            IGraphicsSystem::Instance()->GetCommune()->GetPrimitiveCaligrapher());
        // Leaves `desc` selected in the shared renderer; the first test reads the vertical metrics
        // of that font straight afterwards.
        r->UseFont(desc);
        float w = 0, h = 0, lo = 0, ro = 0;
        r->GetDimensionsUnicode(text, w, h, -1, 0, &lo, &ro);
        // A negative overhang counts as 0 and does not narrow the box: an advance of 24 with
        // overhangs of -1 and 0.5 gives 26.5.
        return {w + 2 + std::max(lo, 0.0f) + std::max(ro, 0.0f), h + 2};
    }
    // Plain advance of `count` characters from `start`, without margin or overhangs. Mind the
    // order of the arguments: (2, 0) on "abcdef" measures "ab", (3, 2) measures "cde". A count of
    // -1 runs to the end.
    static float advance(const wchar_t* text, int count, int start, IFontDesc desc) {
        auto* r = static_cast<APrimitiveRendererFont*>(
            IGraphicsSystem::Instance()->GetCommune()->GetPrimitiveCaligrapher());
        r->UseFont(desc);
        float w = 0, h = 0;
        r->GetDimensionsUnicode(text, w, h, count, unsigned(start), nullptr, nullptr);
        return w;
    }
};

TEST_F(TextNode, NewNodeIsSizedToItsTextAroundItsCentre) {
    IVisualText node;
    EXPECT_EQ(node.GetText(), "Text");
    EXPECT_EQ(node.GetSizeTo(), MSizeMove::kSizeToContent);
    EXPECT_TRUE(node.AllowsRotation());
    const auto [w, h] = measured(L"Text", font("Arial", 10));
    EXPECT_GT(w, 10);
    auto* renderer = static_cast<APrimitiveRendererFont*>(
        IGraphicsSystem::Instance()->GetCommune()->GetPrimitiveCaligrapher());
    APrimitiveRendererFont::VerticalFontMetrics metrics;
    // Refers to the font selected by the measuring call above, so no other text may be measured
    // between the two.
    renderer->GetVerticalFontMetrics(metrics);
    EXPECT_EQ(h, metrics.m_textHeight + 2);
    tRect<float> r;
    node.GetRect(r);
    EXPECT_EQ(r, R(-w / 2, -h / 2, w / 2, h / 2));

    node.SetText("A longer line");
    const auto [w2, h2] = measured(L"A longer line", font("Arial", 10));
    node.GetRect(r);
    EXPECT_EQ(r, R(-w2 / 2, -h2 / 2, w2 / 2, h2 / 2)) << "the centre stays";
    // The node is sized to its content, so the text decides and the requested 500 by 500 is
    // dropped.
    node.SetSize(500, 500, true);
    tRect<float> same;
    node.GetRect(same);
    EXPECT_EQ(same, r) << "SetSize changes nothing";

    node.SetText("");
    node.GetRect(r);
    EXPECT_EQ(r.right - r.left, 0);
    // Compared with the height measured for "Text": the line height comes from the font, not from
    // the characters.
    EXPECT_EQ(r.bottom - r.top, h) << "an empty text keeps the line height";
}

TEST_F(TextNode, RequestedRectanglesAndLocks) {
    IVisualText node;
    const auto [w, h] = measured(L"Text", font("Arial", 10));
    // An unlocked axis centres the text on the request: 10 to 110 has its centre at 60. A locked
    // axis keeps the request's left or top edge, and ignoreLocks brings centring back. With Y
    // locked, the request (0, 4, 10, 4) gives the centre x = 5 and the top 4.
    struct Case {
        MSizeMove::PosLocked_t locks;
        bool ignoreLocks;
        R requested, expected;
    } cases[] = {
        {MSizeMove::kPosUnlocked, false, R(0, 0, 0, 0), R(-w / 2, -h / 2, w / 2, h / 2)},
        {MSizeMove::kPosUnlocked, false, R(10, 20, 110, 40),
         R(60 - w / 2, 30 - h / 2, 60 + w / 2, 30 + h / 2)},
        {MSizeMove::kPosLockX, false, R(0, 0, 0, 0), R(0, -h / 2, w, h / 2)},
        {MSizeMove::kPosLockX, true, R(0, 0, 0, 0), R(-w / 2, -h / 2, w / 2, h / 2)},
        {MSizeMove::kPosLockBoth, false, R(5, 7, 9, 9), R(5, 7, 5 + w, 7 + h)},
        {MSizeMove::kPosLockY, false, R(0, 4, 10, 4), R(5 - w / 2, 4, 5 + w / 2, 4 + h)},
    };
    // One node serves for the whole table, so a result must follow from the request and the locks
    // and not from the rectangle before it.
    for (const auto& c : cases) {
        node.SetPositionLocked(c.locks);
        node.SetWorldRect(c.requested, c.ignoreLocks);
        tRect<float> r;
        node.GetRect(r);
        EXPECT_EQ(r, c.expected) << int(c.locks) << " " << c.ignoreLocks << " " << c.requested.left;
    }
    node.SetPositionLocked(MSizeMove::kPosUnlocked);
    tRect<float> before;
    node.GetRect(before);
    // A rectangle reversed in either axis returns false and leaves the old one in place, which the
    // comparison below checks.
    EXPECT_FALSE(node.SetWorldRect(R(10, 0, 5, 0), false)) << "right < left is refused";
    EXPECT_FALSE(node.SetWorldRect(R(0, 10, 0, 5), false));
    tRect<float> after;
    node.GetRect(after);
    EXPECT_EQ(after, before);
}

TEST_F(TextNode, SizingOptions) {
    IVisualText node;
    node.SetSizeTo(MSizeMove::kSizeToOwnRect);
    EXPECT_EQ(node.GetSizeTo(), MSizeMove::kSizeToOwnRect);
    EXPECT_FALSE(node.GetClassFlags() & AVisual::kTextSizeToContent);
    // Without an enclosing actor, sizing to the actor still keeps the text's own size.
    node.SetSizeTo(MSizeMove::kSizeToActor);
    EXPECT_EQ(node.GetSizeTo(), MSizeMove::kSizeToActor);
    // The request is far wider than the text, so keeping the measured width shows that the
    // request's size was not taken.
    node.SetWorldRect(R(0, 0, 300, 300), false);
    tRect<float> r;
    node.GetRect(r);
    const auto [w, h] = measured(L"Text", font("Arial", 10));
    EXPECT_FLOAT_EQ(r.right - r.left, w);
    node.SetSizeTo(MSizeMove::kSizeToContent);
    EXPECT_EQ(node.GetSizeTo(), MSizeMove::kSizeToContent);
    // Going back to content must also clear the actor flag; the two modes are separate bits in the
    // class flags.
    EXPECT_FALSE(node.GetClassFlags() & AVisual::kSizeToActorFlag);
}

// A group that offers the actor interface (12): the enclosing actor of its children.
class FakeActor : public MGroup {
public:
    // Answers id 12 with its own address and 0; other ids are left to MGroup.
    int GetInterface(tSGInterfaceID id, void** out) override {
        if (id == 12) {
            *out = this;
            return 0;
        }
        return MGroup::GetInterface(id, out);
    }
};

TEST_F(TextNode, SizedToAnEnclosingActorTakesTheRequestedRectangle) {
    FakeActor actor;
    // Placed in the actor rather than on the stack, because sizing to the actor depends on what
    // encloses the node.
    auto* node = new IVisualText();
    ASSERT_TRUE(actor.InsertChild(node, -1));
    node->SetSizeTo(MSizeMove::kSizeToActor);
    // The order matters: the last request is an empty rectangle at (5, 5), and its centre is what
    // the check after the loop expects.
    for (const R& requested : {R(0, 0, 300, 40), R(-7, 3, 2, 90), R(5, 5, 5, 5)}) {
        node->SetWorldRect(requested, false);
        tRect<float> r;
        node->GetRect(r);
        EXPECT_EQ(r, requested);
    }
    // Back to its content: its own size around the centre.
    node->SetSizeTo(MSizeMove::kSizeToContent);
    tRect<float> r;
    node->GetRect(r);
    EXPECT_FLOAT_EQ(r.right - r.left, node->GetMetrics().m_totalWidth);
    EXPECT_FLOAT_EQ((r.left + r.right) * 0.5f, 5.0f);
}

TEST_F(TextNode, SelectionIsClampedToTheText) {
    IVisualText node;
    node.SetText("abcdef");
    // The two ends are clamped to 0 to 6 separately and not sorted: (9, 12) collapses to (6, 6),
    // while (5, 2) stays reversed.
    struct Case {
        int begin, end, wantBegin, wantEnd;
    } cases[] = {
        {2, 4, 2, 4}, {-3, 2, 0, 2}, {1, 40, 1, 6}, {9, 12, 6, 6}, {5, 2, 5, 2}, {-4, -1, 0, 0},
    };
    for (const auto& c : cases) {
        node.SetSelection(TSelection(c.begin, c.end));
        TSelection s;
        node.GetSelection(s);
        EXPECT_EQ(s, TSelection(c.wantBegin, c.wantEnd)) << c.begin << "," << c.end;
    }
    // The selection is valid when set and overruns only once the text shrinks to 3 characters, so
    // SetText itself must clamp it.
    node.SetSelection(TSelection(2, 6));
    node.SetText("abc");
    TSelection s;
    node.GetSelection(s);
    EXPECT_EQ(s, TSelection(2, 3)) << "a shorter text cuts the selection";
}

TEST_F(TextNode, SelectionLocation) {
    IVisualText node;
    IFontDesc desc = font("Liberation Sans", 14);
    node.SetFontDesc(desc);
    node.SetText("abcdef");
    // For the selection from 2 to 5, x is the width of "ab" and w that of "cde".
    const float x = advance(L"abcdef", 2, 0, desc), w = advance(L"abcdef", 3, 2, desc);
    const auto [tw, th] = measured(L"abcdef", desc);
    tRect<float> out;
    node.GetSelectionLocation(TSelection(2, 5), out);
    // The box is relative to the start of the text, and its height is the line height without the
    // 2 that the node's own box adds.
    EXPECT_EQ(out, R(x, 0, x + w, th - 2));
    node.GetSelectionLocation(TSelection(5, 2), out);
    EXPECT_EQ(out, R(x, 0, x + w, th - 2)) << "reversed ends give the same box";
    node.GetSelectionLocation(TSelection(2, 50), out);
    EXPECT_FLOAT_EQ(out.right, advance(L"abcdef", -1, 0, desc)) << "an end past the text is cut";
    // Both ends are cut to 6, which leaves an empty range and so an empty box, like the range (3,
    // 3) below.
    node.GetSelectionLocation(TSelection(9, 40), out);
    EXPECT_EQ(out, R(0, 0, 0, 0)) << "nothing past the end";
    node.GetSelectionLocation(TSelection(3, 3), out);
    EXPECT_EQ(out, R(0, 0, 0, 0));
}

// A white canvas with a drawing context, and the pixels' ink box.
struct Target {
    // Cleared to opaque white because ink() takes each pixel that differs from that exact word as
    // drawn.
    Target(int w, int h)
        : width(w), height(h), commune(IGraphicsSystem::Instance()->CreateCommune(
                                   w, h, kPix32, 7, SurfaceType_t(1), VideoMemoryLocation_t(0))) {
        IRGB white(255, 255, 255);
        commune->GetCanvas()->Clear(&white);
    }
    // Borrows and returns the canvas memory for a single pixel, so drawing can follow at once. The
    // row is found through the stride, which need not be width * 4.
    uint32_t at(int x, int y) const {
        ACanvas* c = commune->GetCanvas();
        uint8_t* p = c->GetPtr(true, kMemoryRead);
        uint32_t word;
        std::memcpy(&word, p + size_t(y) * size_t(c->GetStride()) + size_t(x) * 4, 4);
        c->ReturnPtr();
        return word;
    }
    // Lays the node out under `xform` and draws it.
    void draw(IVisualText& node, const ITransform2d& xform) {
        IWorldBoundsTraversalContext bounds;
        bounds.m_transform = xform;
        // The bounds pass must come first: it receives the transform, while the draw context below
        // carries none.
        node.WorldBoundsTraversal(bounds);
        IDrawContext ctx(commune.get(), nullptr, tRect<int>(0, 0, width, height));
        node.DrawTraversal(ctx);
    }
    // Right and bottom are exclusive: a single pixel at (3, 5) gives 3 to 4 and 5 to 6, a width of
    // 1. The starting values let the first pixel set all four sides; with no ink they remain and
    // count is 0, so the sides mean nothing then.
    struct Ink {
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
    };
    Ink ink(uint32_t background = 0xFFFFFFFFu) const {
        Ink k;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y) != background) {
                    k.left = std::min(k.left, x);
                    k.right = std::max(k.right, x + 1);
                    k.top = std::min(k.top, y);
                    k.bottom = std::max(k.bottom, y + 1);
                    ++k.count;
                }
        return k;
    }
    // Counts exact matches, so the blended pixels at glyph edges are not included.
    int count(uint32_t colour) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += at(x, y) == colour;
        return n;
    }
    int width, height;
    std::unique_ptr<IArtistCommune> commune;
};

// The angle is in degrees and the scale is the same in both directions; the defaults give a plain
// move.
ITransform2d moved(float x, float y, float angle = 0, float scale = 1) {
    ITransform2d t;
    t.SetViaParameters(x, y, angle, scale, scale);
    return t;
}

TEST_F(TextNode, DrawsWhatCairoDraws) {
    IVisualText node;
    IFontDesc desc = font("Liberation Sans", 12);
    node.SetFontDesc(desc);
    node.SetText("HeAVy, fig");
    node.SetAllowRotation(false);
    Target target(140, 40);
    // The fractions .3 and .6 make the rounding matter; a whole position would not tell floor from
    // rounding.
    target.draw(node, moved(70.3f, 20.6f));
    // Upright text starts at the floor of its box's left edge plus the left overhang, the line's top at the
    // box's top.
    const TextMetrics& m = node.GetMetrics();
    tRect<float> r;
    node.GetRect(r);
    // The floor is taken once, of the whole sum. Rounding the parts separately could land one
    // pixel to the left.
    const int x = int(std::floor(r.left + 70.3f + m.m_leftOverhang));
    const int top = int(std::floor(r.top + 20.6f));
    EXPECT_EQ(node.GetDrawPos(), tPoint<int>(x, top));
    testsupport::ScopedTempDir dir;
    const std::string raw = dir / "ref.raw";
    // The script works in pixels: 12 points times 1.3333334 is 16. It gets the position computed
    // above, so a wrong position shows up as differing pixels.
    testsupport::runProgram({"/usr/bin/python3",
                             testsupport::dataPath("AppFramework/GRAPHICS/text_reference.py"),
                             "Liberation Sans", std::to_string(12 * 1.3333334), "HeAVy, fig",
                             std::to_string(x), std::to_string(top + 15), "140", "40", raw});
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint32_t> ref(140 * 40);
    in.read(reinterpret_cast<char*>(ref.data()), std::streamsize(ref.size() * 4));
    // The read asks for exactly 140 * 40 * 4 = 22400 bytes; a shorter file sets the stream's fail
    // state and ends the test here.
    ASSERT_TRUE(in);
    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int px = 0; px < 140; ++px) {
            const uint32_t ours = target.at(px, y), theirs = ref[size_t(y) * 140 + size_t(px)];
            inked += theirs != 0xFFFFFFFFu;
            // The channels are compared one by one with a tolerance of 2. The assertion stops at
            // the first pixel that differs more, which avoids thousands of messages.
            for (int shift = 0; shift < 32; shift += 8)
                ASSERT_LE(std::abs(int((ours >> shift) & 0xFF) - int((theirs >> shift) & 0xFF)), 2)
                    << px << "," << y << std::hex << " ours " << ours << " pycairo " << theirs;
        }
    // Makes sure the reference shows text, since two white pictures would agree too.
    EXPECT_GT(inked, 100);
}

TEST_F(TextNode, LineFeedsAreDrawnAsSpacesAndMeasuredAsStored) {
    // Measured as stored, the two texts differ in width: their left edges are pinned to compare the pixels.
    auto drawn = [](const char* text) {
        IVisualText node;
        node.SetAllowRotation(false);
        // With X locked the requested left edge -40 is kept whatever the width; after the move by
        // 60 both texts start from a left edge at 20.
        node.SetPositionLocked(MSizeMove::kPosLockX);
        node.SetText(text);
        node.SetWorldRect(R(-40, 0, -40, 0), false);
        Target target(120, 30);
        target.draw(node, moved(60, 15));
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x)
                pixels.push_back(target.at(x, y));
        return pixels;
    };
    // The line feed and the carriage return each become one space, so nothing is skipped and the
    // letters behind them stay in place.
    EXPECT_EQ(drawn("ab\ncd\re"), drawn("ab cd e"));
    IVisualText a, b;
    a.SetText("ab\ncd");
    b.SetText("ab cd");
    // The expected width is measured with the line feed still in the string; the exchange for a
    // space belongs to drawing.
    EXPECT_EQ(a.GetMetrics().m_totalWidth, measured(L"ab\ncd", font("Arial", 10)).first);
}

TEST_F(TextNode, HighlightPaintsTheSelectedRange) {
    IVisualText node;
    IFontDesc desc = font("Liberation Sans", 16);
    node.SetFontDesc(desc);
    node.SetText("abcdef");
    node.SetAllowRotation(false);
    // The node's highlight colour is not set in this test, so this opaque yellow is its default.
    const uint32_t yellow = 0xFFFFFF00u;
    // Painting needs begin < end: an empty range and a reversed one both leave no yellow, although
    // GetSelectionLocation returns a box for reversed ends.
    struct Case {
        int begin, end;
        bool highlighted;
    } cases[] = {{1, 4, true}, {3, 3, false}, {4, 2, false}, {0, 6, true}};
    for (const auto& c : cases) {
        node.SetSelection(TSelection(c.begin, c.end));
        Target target(160, 40);
        target.draw(node, moved(80, 20));
        const int painted = target.count(yellow);
        if (!c.highlighted) {
            EXPECT_EQ(painted, 0) << c.begin << "," << c.end;
            continue;
        }
        // A minimum is asked for, not an exact area, because the glyphs cover part of the box.
        EXPECT_GT(painted, 20);
        // The yellow box spans the selected characters from the drawing position.
        int left = 1 << 30, right = -1;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 160; ++x)
                if (target.at(x, y) == yellow) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                }
        tRect<float> loc;
        node.GetSelectionLocation(TSelection(c.begin, c.end), loc);
        // The location is relative to the start of the text, so the drawing position is added; 2
        // pixels are allowed for rounding.
        EXPECT_NEAR(left, node.GetDrawPos().x + loc.left, 2) << c.begin;
        EXPECT_NEAR(right, node.GetDrawPos().x + loc.right, 2) << c.begin;
        // Fully black pixels must be left, so the box is painted beneath the text and not over it.
        EXPECT_GT(target.count(0xFF000000u), 0) << "highlighted text keeps its own colour";
    }
}

// pango-view's ink box (ImageMagick -trim) of the text in the family at that pixel size, rotated.
std::pair<int, int> pangoInk(const std::string& family, int pixels, const std::string& text, int rotate) {
    // Deleted with its contents when the function returns; the picture is read before that.
    testsupport::ScopedTempDir dir;
    const std::string png = dir / "p.png";
    // Kerning and ligatures are switched off in the markup. The text goes into it unescaped, so
    // callers must not pass characters such as & or <.
    testsupport::runProgram({"pango-view", "--no-display", "-q", "--pixels", "--hint-metrics=on", "--markup",
                             "--margin=20", "--rotate=" + std::to_string(rotate),
                             "--font=" + family + " " + std::to_string(pixels) + "px", "-t",
                             "<span font_features=\"kern 0, liga 0\">" + text + "</span>", "-o", png});
    // Trimming removes the margin and leaves the ink's width and height as two numbers. If they
    // cannot be parsed, the width stays or becomes 0 and the caller's comparison fails.
    std::istringstream in(testsupport::runProgram({"convert", png, "-trim", "-format", "%w %h", "info:"}));
    int w = 0, h = 0;
    in >> w >> h;
    return {w, h};
}

TEST_F(TextNode, InkUnderScaleAndRotationAgreesWithPango) {
    IFontDesc desc = font("Liberation Sans", 12);
    const ITransform2d xform = moved(150, 100, 30, 2);
    // Upright: the point size doubles (24 pt, 32 px) and the text does not turn.
    {
        IVisualText node;
        node.SetFontDesc(desc);
        node.SetText("Hello, Tiger");
        node.SetAllowRotation(false);
        Target target(300, 200);
        target.draw(node, xform);
        // The scale 2 ends up in the font, so the glyphs are made at double size and not
        // stretched.
        EXPECT_FLOAT_EQ(node.GetFontScale(), 2.0f);
        const Target::Ink ink = target.ink();
        const auto [w, h] = pangoInk("Liberation Sans", 32, "Hello, Tiger", 0);
        // One pixel is allowed on the upright text and two on the turned one below, whose slanted
        // edges blend into the background.
        EXPECT_LE(std::abs((ink.right - ink.left) - w), 1) << "width " << w;
        EXPECT_LE(std::abs((ink.bottom - ink.top) - h), 1) << "height " << h;
    }
    // "AllowRotation": drawn through the transform at its own point size.
    {
        IVisualText node;
        node.SetFontDesc(desc);
        node.SetText("Hello, Tiger");
        Target target(300, 200);
        target.draw(node, xform);
        // Here the transform carries both scale and turn. The reference still uses 32 pixels,
        // because 12 points are 16 pixels and the transform doubles them.
        EXPECT_FLOAT_EQ(node.GetFontScale(), 1.0f);
        const Target::Ink ink = target.ink();
        // The node turns clockwise on the screen for a positive angle; pango-view counter-clockwise.
        const auto [w, h] = pangoInk("Liberation Sans", 32, "Hello, Tiger", -30);
        EXPECT_LE(std::abs((ink.right - ink.left) - w), 2) << "width " << w;
        EXPECT_LE(std::abs((ink.bottom - ink.top) - h), 2) << "height " << h;
    }
}

TEST_F(TextNode, PropertiesRouteToTextFontAndStyle) {
    IVisualText node;
    std::vector<IProperty> in;
    in.emplace_back(nullptr, &g_PropDef_Text, IVariant(QXString<char>("Hi there")));
    in.emplace_back(nullptr, &g_PropDef_AutoHLBGColor, IVariant(QXString<char>("1,2,3,4")));
    in.emplace_back(nullptr, &g_PropDef_AllowRotation, IVariant(false));
    // A Set call takes one property and moves `it` past it. The assertion also protects the loop:
    // a call that returned 0 would leave `it` in place for ever.
    auto it = in.begin();
    auto end = in.end();
    while (it != end)
        ASSERT_EQ(node.Set(it, end), 1u);
    EXPECT_EQ(node.GetText(), "Hi there");
    // The text's fourth number is the alpha, kept here as 4.
    EXPECT_EQ(node.GetAutoHLBGColor(), IRGB(1, 2, 3, 4));
    EXPECT_FALSE(node.AllowsRotation());

    // A point size through the font description's property re-measures.
    const float before = node.GetMetrics().m_totalWidth;
    std::vector<IProperty> size;
    size.emplace_back(nullptr, &g_PropDef_FontPointSize, IVariant(int32_t(20)));
    it = size.begin();
    end = size.end();
    ASSERT_EQ(node.Set(it, end), 1u);
    EXPECT_EQ(node.GetFontDesc().m_pointSize, 20);
    // Twice the point size roughly doubles the advance, but the added margin of 2 does not grow,
    // so the test asks for 1.5 times and not 2.
    EXPECT_GT(node.GetMetrics().m_totalWidth, before * 1.5f);
    // A style property goes to the style; a short run of the whole style is refused.
    std::vector<IProperty> style;
    style.emplace_back(nullptr, &g_PropDef_FontFG, IVariant(QXString<char>("10,20,30,255")));
    it = style.begin();
    end = style.end();
    ASSERT_EQ(node.Set(it, end), 1u);
    // The colour was given with alpha 255 and equals one built from three values, which is
    // therefore opaque.
    EXPECT_EQ(node.GetFontStyle().m_textColor, IRGB(10, 20, 30));
    std::vector<IProperty> shortRun;
    // A whole style is a run of 5 entries, as Get shows below. One entry alone changes nothing and
    // is not consumed.
    shortRun.emplace_back(nullptr, &g_PropDef_FontStyle, IVariant(QXString<char>("0,0,0,255")));
    it = shortRun.begin();
    end = shortRun.end();
    EXPECT_EQ(node.Set(it, end), 0u);

    IPropertyList out;
    EXPECT_EQ(node.Get(&g_PropDef_Text, out, ISceneGNode::ValueAs_t(0)), 1u);
    EXPECT_EQ(node.Get(&g_PropDef_AutoHLTextColor, out, ISceneGNode::ValueAs_t(0)), 1u);
    EXPECT_EQ(node.Get(&g_PropDef_SizeTo, out, ISceneGNode::ValueAs_t(0)), 1u);
    EXPECT_EQ(node.Get(&g_PropDef_FontDesc, out, ISceneGNode::ValueAs_t(0)), 6u);
    EXPECT_EQ(node.Get(&g_PropDef_FontStyle, out, ISceneGNode::ValueAs_t(0)), 5u);
    // 1 + 1 + 1 + 6 + 5 entries, appended in the order of the calls: the font description fills 3
    // to 8 and the style 9 to 13. Index 4 is thus the description's second entry, the point size
    // 20.
    ASSERT_EQ(out.size(), 14u);
    EXPECT_EQ(out[0].value.toString(), "Hi there");
    EXPECT_EQ(out[1].value.toString(), "0,0,0,255");
    EXPECT_EQ(out[2].value.toInt32(), 1);
    EXPECT_EQ(out[4].value.toInt32(), 20);
}

TEST_F(TextNode, CloneCopiesTextAndMeasurements) {
    IVisualText node;
    node.SetText("Copy me");
    // Set after the text, because the selection is clamped to the text held at that moment.
    node.SetSelection(TSelection(1, 3));
    node.SetAutoHLTextColor(IRGB(9, 8, 7));
    std::unique_ptr<ISceneGNode> copy(node.Clone());
    auto* text = dynamic_cast<IVisualText*>(copy.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), "Copy me");
    TSelection s;
    text->GetSelection(s);
    EXPECT_EQ(s, TSelection(1, 3));
    EXPECT_EQ(text->GetAutoHLTextColor(), IRGB(9, 8, 7));
    // The clone must be measured without a further call, so that it can be placed and drawn like
    // its source.
    EXPECT_EQ(text->GetMetrics().m_totalWidth, node.GetMetrics().m_totalWidth);
    std::unique_ptr<ISceneGNode> made(static_cast<ISceneGNode*>(IVisualText::CreateObject()));
    EXPECT_STREQ(made->GetClassInfoV().m_name, "IVisualText");
}

// Writes text records by hand as files of different versions held them and reads them into nodes
// of one file. That file's font and style tables resolve the ids, so a test registers its fonts
// and styles before it reads.
class TextRecord : public TextNode {
protected:
    // A record of `version`: node base, size operations, rectangle, [inset flag], text, then the font and
    // style (whole records or ids) and the colours.
    ByteString record(uint32_t version, uint16_t word, const R& rect, const char* text, uint32_t fontID,
                      uint32_t styleID) {
        // The version decides which fields are present. They carry no tags, so one field too many
        // or too few would shift everything behind it.
        MemStorage out(true);
        // `word` holds the class flags under test, such as sizing to the actor and allowing
        // rotation.
        out << uint32_t(1) << uint32_t(0) << word << uint16_t(0x0004);
        if (version >= 0x90015)
            out << int32_t(0);
        if (version >= 0x90040)
            out << std::map<QXString<char>, IVariant>();
        out << uint8_t(0) << rect.left << rect.top << rect.right << rect.bottom;
        // This bound excludes 0x90028 itself, unlike the >= tests above, so a record of exactly
        // that version has no such field.
        if (version > 0x90028)
            out << uint16_t(0);
        out << QXString<char>(text);
        if (version <= 0x90006) {
            // Face, size (16 bits), effects, angle; colours with red and blue exchanged, no alpha.
            out << QXString<char>("Liberation Serif") << int16_t(18) << uint8_t(0) << 0.0f;
            // With red and blue exchanged, 0x00030201 means red 1, green 2, blue 3, the same text
            // colour as the style that newer records name by id.
            out << uint32_t(0x00030201) << uint32_t(0x00FFFFFF) << uint8_t(1) << uint8_t(0) << uint8_t(0);
        } else {
            out << fontID << styleID;
            // Older records end before the two highlight colours, so a node read from them keeps
            // its defaults.
            if (version >= 0x90009)
                out << uint32_t(0xFF112233) << uint32_t(0xFF445566);
        }
        return out.m_buffer;
    }
    IVisualText* read(const ByteString& bytes, uint32_t version) {
        // Names the version in hexadecimal, so a failure inside the helper can be traced to its
        // row.
        std::ostringstream what;
        what << std::hex << version;
        return scenetest::readRecord(m_file, bytes, version, new IVisualText(), what.str());
    }
    FileBase m_file{"Scene"};
};

TEST_F(TextRecord, OldFilesAreBroughtToTheCurrentBehaviour) {
    IFontDesc serif = font("Liberation Serif", 18);
    // Takes up an entry before the serif font, so a reader that ignored the stored id and used the
    // first font would be noticed.
    m_file.GetFontTable().RegisterFont(font("Arial", 10));
    const uint32_t serifID = m_file.GetFontTable().RegisterFont(serif);
    const uint32_t styleID =
        m_file.GetStyleTable().RegisterStyle(IFontStyle(IRGB(1, 2, 3), IRGB(255, 255, 255), true, 0, 0, 0));
    // Both flags are set in each record of the table, so differences between the rows come from
    // the version alone.
    const uint16_t actorAndRotation = AVisual::kSizeToActorFlag | IVisualText::kTextAllowRotation;
    // The centre lies at x = 10, and the width of 80 is not the text's own, so a rectangle taken
    // over unchanged would fail the width check.
    const R stored(-30, -10, 50, 10);
    // The versions stand in pairs around the changes: the actor flag counts from 0x90019 but not
    // at 0x90018, rotation counts at 0x90027 but not at 0x90019, and the overhangs are added at
    // 0x90027 but no longer at 0x90028. For 0x90009 the stored 0xFF112233 turns into 0x00332211.
    struct Case {
        uint32_t version;
        bool sizedToContent, rotation, widened;
        uint32_t highlight;
    } cases[] = {
        {0x90006, true, false, true, 0xFF000000u},
        {0x90009, true, false, true, 0x00332211u}, // colours of then: red and blue exchanged, no alpha
        {0x90018, true, false, true, 0xFF112233u},
        {0x90019, false, false, true, 0xFF112233u},
        {0x90027, false, true, true, 0xFF112233u},
        {0x90028, false, true, false, 0xFF112233u},
        {0x90044, false, true, false, 0xFF112233u},
    };
    for (const auto& c : cases) {
        IVisualText* node =
            read(record(c.version, actorAndRotation, stored, "Quail", serifID, styleID), c.version);
        EXPECT_EQ(node->GetText(), "Quail");
        EXPECT_EQ(node->GetFontDesc().m_faceName, "Liberation Serif") << std::hex << c.version;
        EXPECT_EQ(node->GetFontDesc().m_pointSize, 18);
        EXPECT_EQ(node->GetFontStyle().m_textColor, IRGB(1, 2, 3)) << std::hex << c.version;
        EXPECT_EQ(node->GetSizeTo() == MSizeMove::kSizeToContent, c.sizedToContent) << std::hex << c.version;
        EXPECT_EQ(node->AllowsRotation(), c.rotation) << std::hex << c.version;
        EXPECT_EQ(node->GetAutoHLTextColor().GetPacked(), c.highlight) << std::hex << c.version;
        const TextMetrics& m = node->GetMetrics();
        // The text's own size around the stored centre, moved by half the overhangs where they were added.
        const float shift = c.widened ? (m.m_rightOverhang - m.m_leftOverhang) * 0.5f : 0.0f;
        tRect<float> r;
        node->GetRect(r);
        EXPECT_FLOAT_EQ((r.left + r.right) * 0.5f, 10 + shift) << std::hex << c.version;
        // Holds for the rows that keep sizing to the actor as well: with no actor around it, the
        // node takes its text's size.
        EXPECT_FLOAT_EQ(r.right - r.left, m.m_totalWidth);
        EXPECT_FLOAT_EQ(r.bottom - r.top, m.m_height);
    }
    // Ids the tables do not hold give their defaults.
    IVisualText* missing = read(record(0x90044, 0, stored, "x", 77, 99), 0x90044);
    EXPECT_EQ(missing->GetFontDesc(), IFontDesc());
    EXPECT_EQ(missing->GetFontStyle(), IFontStyle());
}

TEST_F(TextRecord, WriteStoresTableIdsAndReadsBack) {
    // Set before anything is written, so the record has the layout that the later read is told to
    // expect.
    m_file.SetFormatVersion(NodeProps::kCurrentFormatVersion);
    auto* node = new IVisualText();
    m_file.InsertChild(node, -1);
    IFontDesc desc = font("DejaVu Sans", 15);
    node->SetFontDesc(desc);
    // Font, style, colours and the rotation flag are set away from a new node's values, so a field
    // lost on the way cannot pass for one that was read.
    IFontStyle style(IRGB(200, 10, 10), IRGB(0, 0, 0), false, 1, 2, 3);
    node->SetFontStyle(style);
    node->SetText("Round trip");
    node->SetAutoHLTextColor(IRGB(1, 2, 3, 4));
    node->SetAutoHLBGColor(IRGB(5, 6, 7, 8));
    node->SetAllowRotation(false);
    // An empty rectangle serves as a point: the text is centred on (100, 50).
    node->SetWorldRect(R(100, 50, 100, 50), false);
    // Must come before Write: the record stores table ids in place of the font and style, and
    // those ids exist once both are registered.
    node->RegisterSharedResources(m_file);
    MemStorage out(true);
    node->Write(out);
    // Read through the same file, because the ids have a meaning only in the tables that issued
    // them.
    IVisualText* back = read(out.m_buffer, NodeProps::kCurrentFormatVersion);
    EXPECT_EQ(back->GetText(), "Round trip");
    EXPECT_EQ(back->GetFontDesc(), desc);
    EXPECT_EQ(back->GetFontStyle(), style);
    EXPECT_EQ(back->GetAutoHLTextColor(), IRGB(1, 2, 3, 4));
    EXPECT_EQ(back->GetAutoHLBGColor(), IRGB(5, 6, 7, 8));
    EXPECT_FALSE(back->AllowsRotation());
    tRect<float> a, b;
    node->GetRect(a);
    back->GetRect(b);
    EXPECT_EQ(a, b);
    MemStorage again(true);
    back->Write(again);
    // Compares the bytes, table ids included, which also covers fields without a check of their
    // own above.
    EXPECT_EQ(again.m_buffer, out.m_buffer);
}

// Counts the registrations that reach it.
class FakeAutomation : public IAutomationMgr {
public:
    // Stores the pointer and does nothing else. The node is not owned, so the lists may be
    // compared but not followed once it is gone.
    void RegisterControl(ISceneGNode* node) override { registered.push_back(node); }
    void UnregisterControl(ISceneGNode* node) override { unregistered.push_back(node); }
    std::vector<ISceneGNode*> registered, unregistered;
};

// A runtime host whose answer about automation is fixed when it is built; the rest comes from the
// stub.
class AutomationHost : public testsupport::StubRuntimeHost {
public:
    explicit AutomationHost(bool allowed) : m_allowed(allowed) {}
    bool IsAutomationAllowed() override { return m_allowed; }

private:
    bool m_allowed;
};

TEST_F(TextNode, ActiveNodesRegisterWithAutomationWhenAllowed) {
    // Runs the same steps with and without permission; the refused round shows that the node asks
    // the host before it registers.
    for (bool allowed : {false, true}) {
        FakeAutomation automation;
        AutomationHost host(allowed);
        // Both installs put the address of a local object into global state, so both must be
        // undone before this round of the loop ends.
        IAutomationMgr::install(&automation);
        NodeRuntimeHost::install(&host);
        {
            // The inner block destroys the node while the host and the manager are still
            // installed.
            IVisualText node;
            node.onActiveTraversal(true);
            node.onActiveTraversal(false);
            // Comparing whole lists checks the number of calls too: one registration and one
            // removal, or neither.
            const std::vector<ISceneGNode*> expected =
                allowed ? std::vector<ISceneGNode*>{&node} : std::vector<ISceneGNode*>{};
            EXPECT_EQ(automation.registered, expected) << allowed;
            EXPECT_EQ(automation.unregistered, expected) << allowed;
        }
        // Reached even after a failed check, because EXPECT carries on where ASSERT would leave
        // the function with the pointers still installed.
        NodeRuntimeHost::install(nullptr);
        IAutomationMgr::install(nullptr);
    }
}

TEST_F(TextNode, WithoutACommuneTheNodeStaysEmpty) {
    // Takes away the renderer that text nodes measure with. TearDown calls Shutdown again, so a
    // second call has to be harmless.
    IGraphicsSystem::Instance()->Shutdown();
    IVisualText node;
    node.SetWorldRect(R(10, 10, 30, 20), false);
    tRect<float> r;
    node.GetRect(r);
    // With no measurement the width and height are 0, and the request from 10 to 30 and 10 to 20
    // still gives its centre, (20, 15).
    EXPECT_EQ(r, R(20, 15, 20, 15)) << "collapsed onto the requested centre";
}

// The visitor reaches the node's own operation.
TEST_F(TextNode, VisitorCallsTheTextOperation) {
    struct Visitor : IVisitor {
        // Counted as well, so a node that took the general operation, alone or in addition, would
        // be noticed.
        void Visit_General(ISceneGNode*) override { ++general; }
        void Visit_IVisualText(IVisualText&) override { ++text; }
        int general = 0, text = 0;
    } visitor;
    IVisualText node;
    node.Visit(visitor);
    EXPECT_EQ(visitor.text, 1);
    EXPECT_EQ(visitor.general, 0);
}

} // namespace textnodetest
