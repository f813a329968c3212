// The canvas node: defaults and the property table ("Rect" with odd sums), canvas size limits, pixel access
// by the canvas's row pitch, the redraw rules seen by a counting child, blit versus textured quad, masks and
// image extraction (flipped and clipped; both also against ImageMagick) and the record round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/ICanvasNode.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StillVideoCard.h"
#include "Utils/Storage/MemStorage.h"

namespace canvasnodetest {

// A child that counts how often it is drawn.
class CountingChild : public MGroup {
public:
    // It draws nothing itself, so the count rises just when the node walks its children to redraw
    // its canvas, not when it shows a canvas it has kept.
    bool DrawTraversal(IDrawContext&) override {
        ++draws;
        return true;
    }
    // It is not reset between runs, so the tests compare running totals.
    int draws = 0;
};

// Each test gets a freshly started graphics system drawing through Skia to a 64 x 32 target of 32
// bits per pixel. The draw contexts in the tests use the same 64 x 32 rectangle, so a change of
// size here has to be made there too.
class CanvasNode : public ::testing::Test {
protected:
    void SetUp() override {
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new testsupport::StillVideoCard());
        // A fatal failure here skips the test body, which needs a render surface, but googletest
        // still runs TearDown.
        ASSERT_EQ(IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32), 0);
    }
    void TearDown() override { IGraphicsSystem::Instance()->Shutdown(); }

    // Returns every entry Get puts in the list, so comparing with a one-element vector also checks
    // that the property gives exactly one value.
    std::vector<int> getInts(ICanvasNode& n, _data_member_info* info) {
        IPropertyList out;
        n.Get(info, out, ISceneGNode::ValueAs_t(0));
        std::vector<int> v;
        for (auto& p : out)
            v.push_back(p.value.toInt32());
        return v;
    }
    // Set takes the iterator by reference and moves it past what it has used, which may be several
    // entries: a "Rect" uses its own and the three "Cont" entries after it. The assertion ends the
    // loop when nothing is taken, which would otherwise spin for ever. It leaves this helper only,
    // so the calling test goes on.
    void set(ICanvasNode& n, std::vector<IProperty> props) {
        auto it = props.begin();
        auto end = props.end();
        while (it != end)
            ASSERT_GT(n.Set(it, end), 0u);
    }
    static IProperty prop(_data_member_info* info, IVariant v) { return IProperty(nullptr, info, v); }
};

TEST_F(CanvasNode, DefaultsAndProperties) {
    ICanvasNode n;
    int w = 0, h = 0;
    n.GetCanvasSize(w, h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(n.GetPixelFormat(), kPix32Alpha);
    EXPECT_EQ(n.GetCanvas(), nullptr);
    EXPECT_EQ(getInts(n, &g_PropDef_UseColorKeying), std::vector<int>{0});
    EXPECT_EQ(getInts(n, &g_PropDef_Optomize), std::vector<int>{1});
    EXPECT_EQ(getInts(n, &g_PropDef_ContentsStatic), std::vector<int>{0});

    // The rectangle that is set, then the canvas size and the node location expected from it.
    struct Case {
        int l, t, r, b;
        int w, h;
        float cx, cy;
    };
    // The location is the rectangle's centre in whole numbers. The first case gives (10 + 50) / 2
    // = 30 and (20 + 40) / 2 = 30. In the second, -3 + 0 is odd and its half, -1.5, has to become
    // -2, where integer division in C++ would give -1.
    for (const Case& c : {Case{10, 20, 50, 40, 40, 20, 30, 30}, Case{-3, 0, 0, 2, 3, 2, -2, 1}}) {
        set(n,
            {prop(&g_PropDef_Rect, IVariant(int32_t(c.l))), prop(&g_PropDef_Cont, IVariant(int32_t(c.t))),
             prop(&g_PropDef_Cont, IVariant(int32_t(c.r))), prop(&g_PropDef_Cont, IVariant(int32_t(c.b)))});
        n.GetCanvasSize(w, h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(n.GetLocation().x, c.cx);
        EXPECT_EQ(n.GetLocation().y, c.cy);
    }
    set(n, {prop(&g_PropDef_BGFillColor, IVariant(IRGB::RGBAtoString(IRGB(10, 20, 30, 255))))});
    // Nothing has switched the fill on by name: setting the colour does it.
    // FilledCanvasReachesTheTarget and MaskClipsWhatFollows depend on this.
    EXPECT_EQ(getInts(n, &g_PropDef_BGFillEnable), std::vector<int>{1});
    EXPECT_EQ(n.GetBGFillColor(), IRGB(10, 20, 30, 255));

    // A size the canvas refuses keeps the old one.
    EXPECT_FALSE(n.resizeCanvas(0, 10));
    // One more than the largest side is the smallest width or height that is too big.
    EXPECT_FALSE(n.resizeCanvas(10, ICanvasNode::kMaxSide + 1));
    n.GetCanvasSize(w, h);
    // The width is still that of the last rectangle set above, which ran from -3 to 0.
    EXPECT_EQ(w, 3);
}

TEST_F(CanvasNode, StaticContentAndPixels) {
    ICanvasNode n;
    n.SetContentStatic(true);
    // Before activation there is no canvas, so there is no content that could be valid.
    EXPECT_FALSE(n.IsContentValid());
    // This call creates the canvas. DefaultsAndProperties shows that GetCanvas is null before it.
    n.onActiveTraversal(true);
    ASSERT_NE(n.GetCanvas(), nullptr);
    // Pixels outside, inside, and by row pitch.
    n.PokePixel(-1, 0, IRGB(1, 2, 3, 4));
    // The default canvas is 100 wide, so its last column is 99 and this is the first one past it.
    // Such writes are dropped and such reads give 0.
    n.PokePixel(100, 0, IRGB(1, 2, 3, 4));
    EXPECT_EQ(n.PeekPixel(-1, 0).GetPacked(), 0u);
    EXPECT_EQ(n.PeekPixel(100, 0).GetPacked(), 0u);
    // The colour parts do not exceed the alpha of 4, so this is a possible premultiplied pixel and
    // has to come back unchanged.
    n.PokePixel(7, 9, IRGB(1, 2, 3, 4));
    EXPECT_EQ(n.PeekPixel(7, 9), IRGB(1, 2, 3, 4));
    ACanvas* c = n.GetCanvas();
    // Reads the same pixel straight from memory. The stride is in bytes and may be larger than 100
    // * 4, so the row offset comes from GetStride and not from the width. ReturnPtr ends the
    // access begun by GetPtr.
    uint8_t* p = c->GetPtr(true, kMemoryRead);
    uint32_t word = 0;
    std::memcpy(&word, p + 9 * c->GetStride() + 7 * 4, 4);
    c->ReturnPtr();
    EXPECT_EQ(word, IRGB(1, 2, 3, 4).GetPacked());

    // A node that was not activated has no canvas: writing has no effect and reading gives 0.
    ICanvasNode none;
    none.PokePixel(0, 0, IRGB(1, 2, 3, 4));
    EXPECT_EQ(none.PeekPixel(0, 0).GetPacked(), 0u);
}

TEST_F(CanvasNode, RedrawRulesSeenByACountingChild) {
    IGraphicsSystem* gs = IGraphicsSystem::Instance();
    // Plays whole frames as a scene would, with the bounds pass before the draw pass because
    // drawing uses the world placement worked out there. Both contexts are new in each frame, so
    // what is remembered between frames is in the node.
    auto run = [&](ICanvasNode& n, int frames) {
        for (int i = 0; i < frames; ++i) {
            IWorldBoundsTraversalContext bounds;
            n.WorldBoundsTraversal(bounds);
            IDrawContext ctx(gs->GetCommune(), nullptr, tRect<int>(0, 0, 64, 32));
            n.DrawTraversal(ctx);
        }
    };
    {
        ICanvasNode n;
        auto* child = new CountingChild();
        n.InsertChild(child, -1);
        n.SetContentStatic(true);
        n.onActiveTraversal(true);
        // The first frame draws the child into the canvas and the next two reuse the result.
        run(n, 3);
        EXPECT_EQ(child->draws, 1);
        n.RefreshContents();
        run(n, 1);
        EXPECT_EQ(child->draws, 1); // static: the refresh does not redraw
        // The flag is already true, yet setting it again makes the content due for one more
        // drawing. Two frames follow and the count goes up by one, from 1 to 2.
        n.SetContentStatic(true);
        run(n, 2);
        EXPECT_EQ(child->draws, 2);
    }
    {
        ICanvasNode n;
        auto* child = new CountingChild();
        n.InsertChild(child, -1);
        // This node keeps the defaults, not static and with optimized updates on. Here a refresh
        // does lead to one redraw, and the frame after it reuses the canvas.
        n.onActiveTraversal(true);
        run(n, 3);
        EXPECT_EQ(child->draws, 1);
        n.RefreshContents();
        run(n, 2);
        EXPECT_EQ(child->draws, 2);
        // With optimized updates off the canvas is redrawn in each frame, so three frames take the
        // count from 2 to 5.
        n.SetOptomizeUpdates(false);
        run(n, 3);
        EXPECT_EQ(child->draws, 5);
    }
}

TEST_F(CanvasNode, UprightBlitsRotatedDrawsAQuad) {
    ICanvasNode n;
    n.resizeCanvas(10, 6);
    n.onActiveTraversal(true);
    IWorldBoundsTraversalContext ctx;
    // The fields are written directly, so the flag saying that the transform is a plain
    // translation has to be set by hand as well.
    ctx.m_transform.tx = 20;
    ctx.m_transform.ty = 10;
    ctx.m_transform.m_flags = ITransform2d::kTranslate;
    n.WorldBoundsTraversal(ctx);
    EXPECT_FALSE(n.IsNotUpright());
    // The translation places the centre of the 10 x 6 canvas: 20 - 5 = 15 and 10 - 3 = 7 for the
    // left and top, 15 + 10 = 25 and 7 + 6 = 13 for the right and bottom.
    EXPECT_EQ(n.GetWorldCanvasRect(), tRect<int>(15, 7, 25, 13));

    ICanvasNode r;
    r.resizeCanvas(10, 6);
    r.onActiveTraversal(true);
    IWorldBoundsTraversalContext rot;
    // A rotation with no translation and a scale of 1, so the angle alone makes the node not
    // upright.
    rot.m_transform.SetViaParameters(tPoint<float>(0, 0), tPoint<float>(0, 0), 30.0f, 1.0f, 1.0f);
    r.WorldBoundsTraversal(rot);
    EXPECT_TRUE(r.IsNotUpright());
}

// The node's filled canvas reaches the target: blitted onto its covered rectangle when upright, drawn as a
// textured quad (its centre covered, the corners of its bounding box not) under a 30-degree rotation.
TEST_F(CanvasNode, FilledCanvasReachesTheTarget) {
    IGraphicsSystem* gs = IGraphicsSystem::Instance();
    ACanvas* target = gs->GetRenderSurface();
    ASSERT_NE(target, nullptr);
    // Reads one target pixel without its alpha, so black counts as 0. The pointer is fetched and
    // returned on each call, which leaves the target free for drawing between reads.
    auto pixel = [&](int x, int y) {
        uint32_t word = 0;
        uint8_t* p = target->GetPtr(true, kMemoryRead);
        std::memcpy(&word, p + y * target->GetStride() + x * 4, 4);
        target->ReturnPtr();
        return word & 0x00FFFFFFu;
    };
    const IRGB red(255, 0, 0, 255);
    struct Case {
        bool rotated;
    };
    for (const Case& c : {Case{false}, Case{true}}) {
        IRGB black(0, 0, 0, 255);
        // The target is shared by both cases, so it is made black again, or the first case's red
        // would show in the second.
        target->Clear(&black);
        ICanvasNode n;
        // The rotated case uses a square of 16. Turned by 30 degrees, its bounding box has sides
        // of about 16 * (0.866 + 0.5) = 21.9, which leaves clear corners to test.
        n.resizeCanvas(c.rotated ? 16 : 10, c.rotated ? 16 : 6);
        set(n, {prop(&g_PropDef_BGFillColor, IVariant(IRGB::RGBAtoString(red)))});
        n.onActiveTraversal(true);
        IWorldBoundsTraversalContext bounds;
        if (c.rotated)
            bounds.m_transform.SetViaParameters(tPoint<float>(32, 16), tPoint<float>(0, 0), 30.0f, 1.0f,
                                                1.0f);
        else {
            bounds.m_transform.tx = 20;
            bounds.m_transform.ty = 10;
            bounds.m_transform.m_flags = ITransform2d::kTranslate;
        }
        n.WorldBoundsTraversal(bounds);
        EXPECT_EQ(n.IsNotUpright(), c.rotated);
        IDrawContext ctx(gs->GetCommune(), nullptr, tRect<int>(0, 0, 64, 32));
        n.DrawTraversal(ctx);
        // This is known only after the bounds pass. For the rotated node it is the bounding box
        // and not the covered area.
        const tRect<int> r = n.GetWorldCanvasRect();
        if (!c.rotated) {
            EXPECT_EQ(r, tRect<int>(15, 7, 25, 13));
            // The window reaches three pixels past the rectangle to the left and right and two
            // above and below, so a blit that is shifted or too large is noticed. Right and bottom
            // are exclusive: column 24 is red and column 25 is black.
            for (int y = 5; y < 15; ++y)
                for (int x = 12; x < 28; ++x) {
                    const bool in = x >= 15 && x < 25 && y >= 7 && y < 13;
                    EXPECT_EQ(pixel(x, y), in ? red.GetPacked() & 0x00FFFFFFu : 0u) << x << "," << y;
                }
        } else {
            EXPECT_EQ(pixel(32, 16), red.GetPacked() & 0x00FFFFFFu);
            EXPECT_EQ(pixel(r.left, r.top), 0u);
            // Right and bottom lie just outside the box, so its last pixel is one less in both
            // directions.
            EXPECT_EQ(pixel(r.right - 1, r.bottom - 1), 0u);
        }
    }
}

// Activated, a canvas node's canvas is a transparent image whatever its format: cleared, it shows what lies
// below it instead of covering it with black.
TEST_F(CanvasNode, AClearedCanvasShowsWhatLiesBelow) {
    IGraphicsSystem* gs = IGraphicsSystem::Instance();
    ACanvas* target = gs->GetRenderSurface();
    ASSERT_NE(target, nullptr);
    for (int format : {16, 17}) {
        const IRGB green(0, 255, 0, 255);
        // Clear takes a pointer to a colour that is not const, hence the cast.
        target->Clear(const_cast<IRGB*>(&green));
        ICanvasNode n;
        n.resizeCanvas(10, 6);
        set(n, {prop(&g_PropDef_PixelFormat, IVariant(format))});
        // The format is set before this call because the canvas is created here.
        n.onActiveTraversal(true);
        ASSERT_NE(n.GetCanvas(), nullptr);
        EXPECT_TRUE(n.GetCanvas()->HasAlpha()) << format;
        n.Clear();
        IWorldBoundsTraversalContext bounds;
        bounds.m_transform.tx = 20;
        bounds.m_transform.ty = 10;
        bounds.m_transform.m_flags = ITransform2d::kTranslate;
        n.WorldBoundsTraversal(bounds);
        IDrawContext ctx(gs->GetCommune(), nullptr, tRect<int>(0, 0, 64, 32));
        n.DrawTraversal(ctx);
        uint32_t word = 0;
        uint8_t* p = target->GetPtr(true, kMemoryRead);
        // Pixel (20, 10) is the centre of the rectangle the node covers, columns 15 to 24 and rows
        // 7 to 12. The whole word is compared, so the green must also keep its alpha of 255.
        std::memcpy(&word, p + 10 * target->GetStride() + 20 * 4, 4);
        target->ReturnPtr();
        EXPECT_EQ(word, green.GetPacked()) << "format " << format;
    }
}

// A mask node draws nothing and clips what follows to its opaque pixels (inverted: to its clear ones).
TEST_F(CanvasNode, MaskClipsWhatFollows) {
    IGraphicsSystem* gs = IGraphicsSystem::Instance();
    ACanvas* target = gs->GetRenderSurface();
    auto pixel = [&](int x, int y) {
        uint32_t word = 0;
        uint8_t* p = target->GetPtr(true, kMemoryRead);
        std::memcpy(&word, p + y * target->GetStride() + x * 4, 4);
        target->ReturnPtr();
        return word & 0x00FFFFFFu;
    };
    const IRGB blue(0, 0, 255, 255);
    for (bool inverted : {false, true}) {
        IRGB black(0, 0, 0, 255);
        target->Clear(&black);
        // The mask and the fill are drawn through the same context, the mask first, since it acts
        // on what is drawn after it.
        IDrawContext ctx(gs->GetCommune(), nullptr, tRect<int>(0, 0, 64, 32));
        ICanvasNode mask, fill;
        for (ICanvasNode* n : {&mask, &fill}) {
            n->resizeCanvas(10, 6);
            n->SetLocation(5, 3); // covers (0, 0, 10, 6) of the target
            // Activation has to come before the pixels are written below, because PokePixel does
            // nothing while there is no canvas.
            n->onActiveTraversal(true);
        }
        set(mask, {prop(&g_PropDef_IsMask, IVariant(true)), prop(&g_PropDef_MaskInvert, IVariant(inverted))});
        // The left five columns become opaque. The right five keep the clear pixels of a new
        // canvas.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 5; ++x)
                mask.PokePixel(x, y, IRGB(255, 255, 255, 255));
        set(fill, {prop(&g_PropDef_BGFillColor, IVariant(IRGB::RGBAtoString(blue)))});
        for (ICanvasNode* n : {&mask, &fill}) {
            IWorldBoundsTraversalContext bounds;
            n->WorldBoundsTraversal(bounds);
            n->DrawTraversal(ctx);
        }
        for (int x = 0; x < 10; ++x) {
            // The two conditions have to differ. Column 7 is outside the opaque half, so it is
            // shown only with the inverted mask: false != true.
            const bool shown = (x < 5) != inverted;
            EXPECT_EQ(pixel(x, 2), shown ? blue.GetPacked() & 0x00FFFFFFu : 0u)
                << x << " inverted " << inverted;
        }
        // An empty mask state removes the clip from the artist, so it does not carry over to the
        // next pass.
        IMaskState none;
        gs->GetCommune()->SetClipMask(none);
    }
}

TEST_F(CanvasNode, ExtractionFlipsAndClips) {
    MGroup group;
    ICanvasNode n;
    n.onActiveTraversal(true);
    // Each pixel holds its own column in red and its row in green, so an extracted pixel tells
    // which source pixel it came from.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            n.PokePixel(x, y, IRGB(uint8_t(x), uint8_t(y), 7, 255));
    // The last argument asks for the flip. The five rows are then taken from the bottom up, so
    // result row y holds source row 4 - y. The new node is added to the group as a child.
    ASSERT_TRUE(ICanvasNode::DoExtractImage(&n, tRect<float>(0, 0, 10, 5), 0, 0, &group, true));
    ASSERT_EQ(group.GetNumChildren(), 1);
    auto* e = dynamic_cast<ICanvasNode*>(group.GetNthChild(0));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(*e->GetName(), QXString<char>("ExtractImg"));
    int w = 0, h = 0;
    e->GetCanvasSize(w, h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(e->PeekPixel(3, 0), IRGB(3, 4, 7, 255)); // row 0 holds source row 4
    EXPECT_EQ(e->PeekPixel(3, 4), IRGB(3, 0, 7, 255));

    // A rectangle reaching past the source: the outside part stays clear.
    ASSERT_TRUE(ICanvasNode::DoExtractImage(&n, tRect<float>(95, 98, 105, 103), 0, 0, &group, false));
    // The image is 10 x 5, but the source ends at column 99 and row 99. Result columns 0 to 4 and
    // rows 0 to 1 have a source: (4, 1) is (99, 99), while (5, 1) would be column 100 and (0, 2)
    // row 100.
    auto* c = dynamic_cast<ICanvasNode*>(group.GetNthChild(1));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->PeekPixel(4, 1), IRGB(99, 99, 7, 255));
    EXPECT_EQ(c->PeekPixel(5, 1).GetPacked(), 0u);
    EXPECT_EQ(c->PeekPixel(0, 2).GetPacked(), 0u);

    // Without a canvas there is nothing to copy, and the call reports failure.
    ICanvasNode none;
    EXPECT_FALSE(ICanvasNode::DoExtractImage(&none, tRect<float>(0, 0, 10, 5), 0, 0, &group, true));
}

// A canvas's words (premultiplied 0xAARRGGBB) as straight RGBA bytes, the raw form ImageMagick reads.
std::string straightRGBA(ICanvasNode& n, int w, int h) {
    std::string out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t word = n.PeekPixel(x, y).GetPacked();
            const uint32_t a = word >> 24;
            // Red, green and blue in turn, each divided by alpha with rounding: 64 under alpha 128
            // gives (64 * 255 + 64) / 128 = 128. Alpha 0 is handled apart to avoid a division by
            // zero, and the limit of 255 keeps a part larger than its alpha from wrapping round in
            // the byte.
            for (int shift : {16, 8, 0})
                out +=
                    char(a == 0 ? 0 : std::min<uint32_t>(255, (((word >> shift) & 0xFF) * 255 + a / 2) / a));
            out += char(a);
        }
    return out;
}

// Writes straight RGBA bytes of a w x h image as `name`.pam in `dir`, for ImageMagick to read.
std::string pamFile(const testsupport::ScopedTempDir& dir, const std::string& name, const std::string& rgba,
                    int w, int h) {
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the program below opens it.
    std::ofstream(dir / (name + ".rgba"), std::ios::binary) << rgba;
    const std::string pam = dir / (name + ".pam");
    // The raw file has no header, so size and depth have to be given on the command line.
    testsupport::runProgram({"/usr/bin/convert", "-size", std::to_string(w) + "x" + std::to_string(h),
                             "-depth", "8", "rgba:" + (dir / (name + ".rgba")), pam});
    return pam;
}

// Runs ImageMagick and returns the image it makes as raw straight RGBA bytes.
std::string magickRGBA(std::vector<std::string> args) {
    // "rgba:-" sends the raw pixels to standard output, which is where the result is read from.
    args.insert(args.end(), {"-depth", "8", "rgba:-"});
    return testsupport::runProgram(args);
}

// A fill canvas of premultiplied colours with every kind of alpha drawn through a mask canvas whose pixels
// are set or clear in a pattern (the mask tests set or clear, not an amount), both at (0, 0) of a cleared
// target: the target's colours are ImageMagick's "DstIn" of the same images premultiplied ("DstOut"
// inverted). With ExtendMaskOpaque the fill is taller than the mask: what lies outside the mask is not drawn,
// as ImageMagick clears what lies outside the overlay.
TEST_F(CanvasNode, MasksEqualImageMagickDstInAndDstOut) {
    IGraphicsSystem* gs = IGraphicsSystem::Instance();
    ACanvas* target = gs->GetRenderSurface();
    struct Case {
        const char* what;
        bool inverted;
        bool extend;
    };
    constexpr int kW = 16, kMaskH = 6;
    for (const Case& c : {Case{"plain", false, false}, Case{"inverted", true, false},
                          Case{"ExtendMaskOpaque", false, true}}) {
        SCOPED_TRACE(c.what);
        // With ExtendMaskOpaque the fill has rows 6 and 7 below the six rows of the mask.
        const int fillH = c.extend ? 8 : kMaskH;
        IRGB black(0, 0, 0, 255);
        target->Clear(&black);
        IDrawContext ctx(gs->GetCommune(), nullptr, tRect<int>(0, 0, 64, 32));
        ICanvasNode mask, fill;
        mask.resizeCanvas(kW, kMaskH);
        fill.resizeCanvas(kW, fillH);
        // A location is the centre of the canvas, so half of each side puts the top left corner at
        // (0, 0).
        mask.SetLocation(kW / 2.0f, kMaskH / 2.0f);
        fill.SetLocation(kW / 2.0f, fillH / 2.0f);
        for (ICanvasNode* n : {&mask, &fill})
            n->onActiveTraversal(true);
        set(mask, {prop(&g_PropDef_IsMask, IVariant(true)), prop(&g_PropDef_MaskInvert, IVariant(c.inverted)),
                   prop(&g_PropDef_ExtendMaskOpaque, IVariant(c.extend))});
        // Two of every five pixels along a row are set. In row 0, column 0 gives 0 and is set,
        // column 1 gives 7 % 5 = 2 and is clear, column 3 gives 21 % 5 = 1 and is set.
        for (int y = 0; y < kMaskH; ++y)
            for (int x = 0; x < kW; ++x)
                mask.PokePixel(x, y, IRGB((x * 7 + y * 3) % 5 < 2 ? 0xFF3080C0u : 0u));
        // The colours are multiplied by alpha and rounded down, so no part exceeds its alpha. At
        // (1, 0) alpha is 37 and red is 16, which is stored as 16 * 37 / 255 = 2.
        for (int y = 0; y < fillH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t a = uint32_t((x * 37 + y * 53) % 256);
                const uint32_t r = (x * 16) % 256, g = (y * 40 + 5) % 256, b = (x * y * 9) % 256;
                fill.PokePixel(
                    x, y, IRGB((a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255)));
            }
        for (ICanvasNode* n : {&mask, &fill}) {
            IWorldBoundsTraversalContext bounds;
            n->WorldBoundsTraversal(bounds);
            n->DrawTraversal(ctx);
        }
        IMaskState none;
        gs->GetCommune()->SetClipMask(none);

        testsupport::ScopedTempDir dir;
        const std::string maskPam = pamFile(dir, "mask", straightRGBA(mask, kW, kMaskH), kW, kMaskH);
        const std::string fillPam = pamFile(dir, "fill", straightRGBA(fill, kW, fillH), kW, fillH);
        // composite takes the overlay first and the background second. The background is the fill,
        // so the result has the fill's size, including the rows outside the mask.
        const std::string expected =
            magickRGBA({"/usr/bin/composite", "-compose", c.inverted ? "DstOut" : "DstIn", maskPam, fillPam});
        // This check comes before GetPtr, so leaving the test here does not skip a ReturnPtr. It
        // also keeps the loop below from reading past the end of the result.
        ASSERT_EQ(expected.size(), size_t(kW * fillH * 4));
        const uint8_t* p = target->GetPtr(true, kMemoryRead);
        for (int y = 0; y < fillH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint32_t word = 0;
                std::memcpy(&word, p + y * target->GetStride() + x * 4, 4);
                const auto* e = reinterpret_cast<const uint8_t*>(expected.data()) + (y * kW + x) * 4;
                int channel = 0;
                // The shifts go through red, green and blue, the order of the bytes in
                // ImageMagick's result. Alpha is not compared because the target was cleared to
                // opaque black, which also adds nothing to the colours drawn over it.
                for (int shift : {16, 8, 0}) {
                    const int want = (e[channel++] * e[3] + 127) / 255; // ImageMagick's answer premultiplied
                    // The fill's colours were divided by alpha for ImageMagick and are multiplied
                    // again here, each time with rounding, so a difference of 1 is allowed.
                    EXPECT_NEAR(int((word >> shift) & 0xFF), want, 1) << x << "," << y << " shift " << shift;
                }
            }
        target->ReturnPtr();
    }
}

// The extracted image of (0, 0, 10, 5) with flip is ImageMagick's crop of the same rectangle flipped.
TEST_F(CanvasNode, FlippedExtractionEqualsImageMagickCropFlip) {
    constexpr int kSide = 24;
    MGroup group;
    ICanvasNode n;
    n.resizeCanvas(kSide, kSide);
    n.onActiveTraversal(true);
    // The largest value is 23 * 10 = 230, so each part fits its byte. All pixels are opaque, so
    // straightRGBA leaves the colours as they are and the comparison can be exact.
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            n.PokePixel(
                x, y,
                IRGB(0xFF000000u | (uint32_t(x * 10) << 16) | (uint32_t(y * 10) << 8) | uint32_t(x ^ y)));
    ASSERT_TRUE(ICanvasNode::DoExtractImage(&n, tRect<float>(0, 0, 10, 5), 0, 0, &group, true));
    auto* e = dynamic_cast<ICanvasNode*>(group.GetNthChild(0));
    ASSERT_NE(e, nullptr);

    testsupport::ScopedTempDir dir;
    const std::string source = pamFile(dir, "source", straightRGBA(n, kSide, kSide), kSide, kSide);
    // "+repage" drops the position that the crop remembers, so the flip works on a plain 10 x 5
    // image.
    const std::string expected =
        magickRGBA({"/usr/bin/convert", source, "-crop", "10x5+0+0", "+repage", "-flip"});
    EXPECT_EQ(straightRGBA(*e, 10, 5), expected);
}

// A record of `version`: the group's record, then the canvas fields; format 5 in the record and 9 trailing.
ByteString canvasRecord(uint32_t version, int width, uint32_t colour, bool fill) {
    MemStorage out(true);
    // Node base: id, name, class word, stored flags (visible); the group: flags, no children, cap.
    out << uint32_t(1) << uint32_t(0) << uint16_t(fill ? ICanvasNode::kBGFillEnable : 0) << uint16_t(0x0004);
    // The record has to follow the layout of its version field by field, since the reader finds
    // nothing by name. The tests start at 0x90018, so this field and the cap are present in each
    // of their records, while the map appears only at 0x90040.
    if (version >= 0x90015)
        out << int32_t(0);
    if (version >= 0x90040)
        out << std::map<QXString<char>, IVariant>();
    out << uint8_t(0) << int32_t(0);
    if (version > 0x90012)
        out << int32_t(1000);
    out << int32_t(width) << int32_t(30) << uint8_t(2) << uint8_t(5) << uint8_t(1) << uint32_t(7) << true
        << 5.0f << 6.0f;
    out.WriteColor(colour);
    // From 0x90020 on this byte gives the pixel format and overrides the 5 written earlier.
    if (version >= 0x90020)
        out << uint8_t(9);
    return out.m_buffer;
}

TEST_F(CanvasNode, RecordsOfEachFormat) {
    struct Case {
        uint32_t version;
        int format;
    };
    // At 0x90018 the 5 in the record is not used and the format is 17. At 0x9001F the 5 counts,
    // and from 0x90020 the trailing 9 does.
    for (const Case& c : {Case{0x90018, 17}, Case{0x9001F, 5}, Case{0x90020, 9}, Case{0x90030, 9},
                          Case{0x90037, 9}, Case{0x90040, 9}}) {
        FileBase file("Scene");
        // Read takes the version from the file, so it has to be set before the record is read.
        file.SetFormatVersion(c.version);
        auto* node = new ICanvasNode();
        file.InsertChild(node, -1);
        MemStorage in(canvasRecord(c.version, 40, 0x00010203u, false), false);
        // The id and the name come off the stream here because Read starts after them. Left in,
        // they would shift every field that follows.
        uint32_t id, name;
        in >> id >> name;
        node->Read(&file, in);
        // Ending exactly at the end shows that no field of this version was missed or read twice.
        EXPECT_EQ(in.Tell(), in.Size()) << std::hex << c.version;
        EXPECT_EQ(int(node->GetPixelFormat()), c.format) << std::hex << c.version;
        int w = 0, h = 0;
        node->GetCanvasSize(w, h);
        EXPECT_EQ(w, 40);
        EXPECT_TRUE(node->IsMask());
        EXPECT_EQ(node->GetLocation().y, 6.0f);
        // Up to 0x90037 a red byte of 1 meant "no colour": it becomes 0 and the colour opaque.
        if (c.version == 0x90020 || c.version == 0x90030 || c.version == 0x90037) {
            EXPECT_EQ(node->GetBGFillColor().GetPacked(), 0xFF000203u) << std::hex << c.version;
        }
        if (c.version == 0x90040) {
            EXPECT_EQ(node->GetBGFillColor().GetPacked(), 0x00010203u);
        }
    }
    // Up to 0x90037 the colour of a fill that is on is opaque; later records keep its alpha.
    for (uint32_t version : {0x90030u, 0x90040u}) {
        FileBase file("Scene");
        file.SetFormatVersion(version);
        auto* node = new ICanvasNode();
        file.InsertChild(node, -1);
        // The red byte is 5 here, so the rule for a red of 1 does not apply and just the alpha can
        // change.
        MemStorage in(canvasRecord(version, 40, 0x00050203u, true), false);
        uint32_t id, name;
        in >> id >> name;
        node->Read(&file, in);
        EXPECT_EQ(node->GetBGFillColor().GetPacked(), version == 0x90030u ? 0xFF050203u : 0x00050203u)
            << std::hex << version;
    }
}

TEST_F(CanvasNode, OversizedRecordLoadsWithoutCanvas) {
    // No version is set, so the 0x90040 record below has to match the format a new FileBase starts
    // with. RecordRoundTrip depends on that default too, for what Write produces.
    FileBase file("Scene");
    auto* node = new ICanvasNode();
    file.InsertChild(node, -1);
    MemStorage in(canvasRecord(0x90040, 100000, 0xFF000000u, false), false);
    uint32_t id, name;
    in >> id >> name;
    node->Read(&file, in);
    // The oversized width does not stop the reading: the remaining fields are still taken, so in a
    // larger file the next record would start at the right place.
    EXPECT_EQ(in.Tell(), in.Size());
    node->onActiveTraversal(true);
    EXPECT_EQ(node->GetCanvas(), nullptr);
    IDrawContext ctx(IGraphicsSystem::Instance()->GetCommune(), nullptr, tRect<int>(0, 0, 64, 32));
    // Drawing a node that has no canvas still counts as success.
    EXPECT_TRUE(node->DrawTraversal(ctx));
}

TEST_F(CanvasNode, RecordRoundTrip) {
    ICanvasNode n;
    n.resizeCanvas(40, 30);
    n.SetLocation(5, 6);
    MemStorage out(true);
    // The node was not activated, so the size and location are written without a canvas. Write
    // also puts out the id and name that are taken off below before Read.
    n.Write(out);
    FileBase file("Scene");
    auto* back = new ICanvasNode();
    file.InsertChild(back, -1);
    MemStorage in(out.m_buffer, false);
    uint32_t id, name;
    in >> id >> name;
    back->Read(&file, in);
    EXPECT_EQ(in.Tell(), in.Size());
    int w = 0, h = 0;
    back->GetCanvasSize(w, h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(back->GetLocation().x, 5);
}

} // namespace canvasnodetest
