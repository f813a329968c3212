/*
 * Exercises a drawing context that holds a list of renderers, passes its state on to them and maps
 * a source rectangle to a destination one. Recording renderers write each call they receive to a
 * shared log, so the tests can check the order of calls and also that no call was made. A small
 * manager stands behind the context to create canvases, and can be told to fail. Reference counts
 * and deletion entries show who still holds what. The transforms are compared with matrices
 * computed by cairo in a Python process, and a last test covers the rectangle lists of nested
 * traversal contexts.
 */
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Update/AUpdateStrategy.h"
#include "RenderTestSupport.h"
#include "TestSupport/RunProgram.h"

namespace artistcommunetest {

using rendertestsupport::Log;
using rendertestsupport::RecordingRenderer;
using rendertestsupport::SizedCanvas;
using Renderers = std::vector<CountedPointer<APrimitiveRenderer>>;

// Makes canvases of the size asked (or fails when told to) and records what it was asked.
class CanvasMaker : public Orrindal::ARendererManager {
public:
    // The flag is optional and has to outlive the manager, whose destructor writes to it.
    explicit CanvasMaker(bool* deleted = nullptr) : m_deleted(deleted) {}
    ~CanvasMaker() override {
        // Lets a test see the moment the last reference to the manager is dropped.
        if (m_deleted)
            *m_deleted = true;
    }
    QXString<char> GetName() const override { return "test"; }
    int GetCapability(Capability) override { return -1; }
    int CreateCommune(PixelFormat_t, unsigned, IArtistCommune** out) override {
        *out = nullptr;
        return 1;
    }
    // Returns 0 for success and 1 for failure, with a null canvas in the latter case. A new canvas
    // comes with a reference that the caller has to drop; the count of 2 at the end of the
    // creation test depends on that.
    int CreateCanvas(ACanvas** out, SurfaceType_t, VideoMemoryLocation_t, int width, int height,
                     PixelFormat_t format, bool flag) override {
        // Recorded before the outcome is decided, so failed requests are listed too.
        m_asked.push_back(std::to_string(width) + "x" + std::to_string(height) + " " +
                          std::to_string(format) + (flag ? " true" : " false"));
        *out = m_fail ? nullptr : new SizedCanvas(width, height, format);
        return m_fail ? 1 : 0;
    }
    int CreatePrimaryRenderBuffer(ACanvas** out, AWindow*, int, int, PixelFormat_t) override {
        *out = nullptr;
        return 1;
    }
    void UpdatePrimary(ACanvas*, const std::vector<tRect<int>>&, const ITransform2d&, const tRect<int>&,
                       const tRect<int>&, unsigned long, unsigned long) override {}

    bool m_fail = false;
    std::vector<std::string> m_asked;

private:
    bool* m_deleted;
};

// A context with a drawer, a calligrapher and a blitter adopted in that order, as a manager adopts them.
struct ThreeRenderers {
    // Declared first, so it is destroyed last: the renderers write to it even while they are being
    // deleted.
    Log log;
    IArtistCommune commune{kPix32, nullptr};
    CountedPointer<RecordingRenderer> drawer{new RecordingRenderer(APrimitiveRenderer::k2d, "drawer", log)};
    CountedPointer<RecordingRenderer> font{new RecordingRenderer(APrimitiveRenderer::kFont, "font", log)};
    CountedPointer<RecordingRenderer> blitter{
        new RecordingRenderer(APrimitiveRenderer::kBlitter, "blitter", log)};
    // Not attached here, so each test decides when the context gets its first canvas.
    CountedPointer<SizedCanvas> canvas{new SizedCanvas(640, 480, kPix32)};

    // Adopted from the first to the last; calls are then passed on in the opposite order.
    ThreeRenderers() { EXPECT_EQ(commune.adoptRenderers(Renderers{drawer, font, blitter}), 3u); }
    // Hands over the entries and leaves the log empty, so each check sees only the calls made
    // since the one before.
    Log take() { return std::exchange(log, Log()); }
};

TEST(CommuneBroadcast, LastAdoptedFirst) {
    ThreeRenderers t;
    // One bit per kind: 1 for a blitter, 2 for a font renderer and 4 for a 2D drawer.
    EXPECT_EQ(t.commune.GetKindsPresent(), 7u);
    t.commune.AttachCanvas(t.canvas);
    // Each renderer clips to the new canvas inside its own AttachCanvas.
    EXPECT_EQ(t.take(), (Log{"blitter.AttachCanvas canvas", "blitter.SetClipRect 0,0,640,480",
                             "font.AttachCanvas canvas", "font.SetClipRect 0,0,640,480",
                             "drawer.AttachCanvas canvas", "drawer.SetClipRect 0,0,640,480"}));
    t.commune.AttachCanvas(t.canvas);
    EXPECT_EQ(t.take(), Log{}) << "the canvas already held";

    // Each call reaches all three renderers before the next call starts, so the log is grouped by
    // call and not by renderer.
    t.commune.SetAlphaTrans(128);
    t.commune.BeginDraw();
    t.commune.EndDraw();
    EXPECT_EQ(t.take(), (Log{"blitter.SetAlphaTrans 128", "font.SetAlphaTrans 128",
                             "drawer.SetAlphaTrans 128", "blitter.BeginDraw", "font.BeginDraw",
                             "drawer.BeginDraw", "blitter.EndDraw", "font.EndDraw", "drawer.EndDraw"}));
    EXPECT_EQ(t.commune.GetAlphaTrans(), 128);

    t.commune.StartOfFrame();
    // SetUpdateStrategy hands back the strategy it replaces, and the caller deletes it. The canvas
    // had none, as the null entries for StartOfFrame show, and deleting null does nothing.
    // EndOfFrame then passes on the new one.
    delete t.canvas->SetUpdateStrategy(new INopUpdateStrategy());
    t.commune.EndOfFrame();
    EXPECT_EQ(t.take(),
              (Log{"blitter.StartOfFrame null", "font.StartOfFrame null", "drawer.StartOfFrame null",
                   "blitter.EndOfFrame strategy", "font.EndOfFrame strategy", "drawer.EndOfFrame strategy"}));
}

TEST(CommuneBroadcast, MaskReachesEveryRenderer) {
    ThreeRenderers t;
    CountedPointer<SizedCanvas> mask(new SizedCanvas(100, 50, kPixPalette8));
    IMaskState state;
    // The mask is 100 by 50 and placed at (10, 20), so it covers 10 to 110 across and 20 to 70
    // down.
    state.Set(10, 20, mask, false, false);
    t.commune.SetClipMask(state);
    EXPECT_EQ(t.commune.GetClipMask(), mask.get());
    for (RecordingRenderer* r : {t.drawer.get(), t.font.get(), t.blitter.get()}) {
        EXPECT_EQ(r->GetRenderContext().m_maskRect, tRect<int>(10, 20, 110, 70)) << r->GetName();
        EXPECT_EQ(r->GetRenderContext().m_mask.GetMask(), mask.get());
    }
    // EnableMask returns the state it replaces: true here, and false for the call that switches
    // the mask on again.
    EXPECT_TRUE(t.commune.EnableMask(false)) << "the state set by the last SetClipMask";
    EXPECT_FALSE(t.blitter->GetRenderContext().m_mask.m_enabled);
    EXPECT_FALSE(t.commune.EnableMask(true));
    EXPECT_TRUE(t.drawer->GetRenderContext().m_mask.m_enabled);

    // An empty state removes the mask from the context and from each renderer, which releases
    // their references to it.
    t.commune.SetClipMask(IMaskState());
    EXPECT_EQ(t.commune.GetClipMask(), nullptr);
    EXPECT_EQ(mask->refCount(), 2) << "only the test's state still holds the mask";
}

TEST(CommuneRenderers, AdoptAndRemove) {
    Log log;
    IArtistCommune commune(kPix32, nullptr);
    CountedPointer<SizedCanvas> canvas(new SizedCanvas(64, 64, kPix32));
    // Canvas and alpha are set before any renderer is adopted, so the checks after Adopt can tell
    // whether they were handed on.
    commune.AttachCanvas(canvas);
    commune.SetAlphaTrans(100);
    CountedPointer<RecordingRenderer> first(
        new RecordingRenderer(APrimitiveRenderer::kBlitter, "first", log));
    CountedPointer<RecordingRenderer> second(
        new RecordingRenderer(APrimitiveRenderer::kBlitter, "second", log));
    CountedPointer<RecordingRenderer> drawer(new RecordingRenderer(APrimitiveRenderer::k2d, "drawer", log));

    EXPECT_TRUE(commune.Adopt(first));
    EXPECT_FALSE(commune.Adopt(first)) << "already in the list";
    EXPECT_EQ(commune.GetRenderers().size(), 1u);
    EXPECT_EQ(commune.GetPrimitiveBlitter(), first.get());
    EXPECT_EQ(first->GetCanvas(), nullptr) << "adopting pushes no state";
    EXPECT_EQ(first->GetRenderContext().m_alpha, 255);
    EXPECT_EQ(log, Log{});

    // first is already in the list and is not added again, but it is counted in the result. The
    // blitter in use is now second, the one added last.
    EXPECT_EQ(commune.adoptRenderers(Renderers{second, first}), 2u)
        << "the vector's size, duplicates included";
    EXPECT_EQ(commune.GetPrimitiveBlitter(), second.get());
    EXPECT_EQ(commune.GetRenderers().size(), 2u);
    EXPECT_EQ(commune.adoptRenderers(Renderers{}), 0u);
    EXPECT_EQ(commune.GetPrimitiveDrawer(), nullptr) << "no drawer adopted";

    EXPECT_TRUE(commune.Adopt(drawer));
    // Blitter and drawer: 1 + 4.
    EXPECT_EQ(commune.GetKindsPresent(), 5u);
    EXPECT_TRUE(commune.Remove(first));
    EXPECT_EQ(commune.GetPrimitiveBlitter(), nullptr) << "cleared whichever blitter was removed";
    EXPECT_EQ(commune.GetKindsPresent(), 4u);
    EXPECT_FALSE(commune.Remove(first));
    // second is still in the list although it is no longer the blitter in use; Remove takes out
    // only the renderer it is given.
    EXPECT_EQ(commune.GetRenderers(), (Renderers{second, drawer})) << "the others keep their order";
    // Only the test's own pointer is left, while second is held by the test and the context.
    EXPECT_EQ(first->refCount(), 1);
    EXPECT_EQ(second->refCount(), 2);
}

// stored is the clip after the call, and renderersAsked tells whether the call was passed on to
// the renderers.
struct CommuneClipCase {
    tRect<int> asked;
    tRect<int> stored;
    bool result;
    bool renderersAsked;
};

TEST(CommuneClip, IntersectsAndSkipsTheClipInForce) {
    // The order matters: each row starts from the clip left by the row before. Asking for 700 to
    // 800 on a canvas 640 wide gives left 700 and right 640, which is empty, so top and bottom
    // become 0. The first such request returns false and is passed on; the repeat finds that clip
    // already in force, returns true and passes nothing on.
    const CommuneClipCase cases[] = {
        {{-10, -10, 5000, 5000}, {0, 0, 640, 480}, true, false}, // the clip set on attaching
        {{10, 10, 20, 20}, {10, 10, 20, 20}, true, true},
        {{10, 10, 20, 20}, {10, 10, 20, 20}, true, false},
        {{700, 10, 800, 20}, {700, 0, 640, 0}, false, true}, // left and right keep their values
        {{700, 10, 800, 20}, {700, 0, 640, 0}, true, false}, // in force, even though empty
        {{-10, -10, 5000, 5000}, {0, 0, 640, 480}, true, true},
    };
    ThreeRenderers t;
    EXPECT_FALSE(t.commune.SetClipRect({0, 0, 10, 10})) << "no canvas yet";
    t.commune.AttachCanvas(t.canvas);
    // Drops the entries from attaching, so the first row is compared with an empty log.
    t.take();
    for (const CommuneClipCase& c : cases) {
        SCOPED_TRACE(rendertestsupport::rectText(c.asked));
        EXPECT_EQ(t.commune.SetClipRect(c.asked), c.result);
        EXPECT_EQ(t.commune.GetClipRect(), c.stored);
        const Log log = t.take();
        if (c.renderersAsked)
            EXPECT_EQ(log, (Log{"blitter.SetClipRect " + rendertestsupport::rectText(c.stored),
                                "font.SetClipRect " + rendertestsupport::rectText(c.stored),
                                "drawer.SetClipRect " + rendertestsupport::rectText(c.stored)}));
        else
            EXPECT_EQ(log, Log{});
    }

    // Here false does not mean that the clip was refused: it is stored, but there is no renderer
    // to take it.
    IArtistCommune alone(kPix32, nullptr);
    alone.AttachCanvas(t.canvas);
    EXPECT_FALSE(alone.SetClipRect({1, 1, 5, 5})) << "no renderer to draw";
    EXPECT_EQ(alone.GetClipRect(), tRect<int>(1, 1, 5, 5));
}

TEST(CommuneCanvas, AttachingResetsSourceAndClipOnly) {
    ThreeRenderers t;
    t.commune.AttachCanvas(t.canvas);
    // All three rectangles are given values that no attach would produce, so the checks below can
    // tell which ones were reset.
    t.commune.SetSrcRect({5, 5, 50, 50});
    t.commune.SetDestRect({1, 2, 3, 4});
    // Has to follow SetDestRect, which sets the window clip to the destination as well.
    t.commune.SetWindowClipRect({7, 7, 8, 8});
    // The recording renderers do not accept a palette canvas, while the context does.
    CountedPointer<SizedCanvas> palette(new SizedCanvas(32, 16, kPixPalette8));
    t.commune.AttachCanvas(palette);
    EXPECT_EQ(t.commune.GetSrcRect(), tRect<int>(0, 0, 32, 16));
    EXPECT_EQ(t.commune.GetClipRect(), tRect<int>(0, 0, 32, 16));
    EXPECT_EQ(t.commune.GetDestRect(), tRect<int>(1, 2, 3, 4));
    EXPECT_EQ(t.commune.GetWindowClipRect(), tRect<int>(7, 7, 8, 8));
    EXPECT_EQ(t.blitter->GetCanvas(), t.canvas.get()) << "a renderer that refuses keeps what it had";
    // The context has let go of the first canvas and now holds the second, which accounts for the
    // count of 2 below.
    EXPECT_EQ(t.canvas->refCount(), 4) << "the test and the three renderers";
    EXPECT_EQ(palette->refCount(), 2);

    // Detaching, unlike the palette canvas, is accepted by every renderer, so their old canvas is
    // let go too.
    t.commune.AttachCanvas(nullptr);
    EXPECT_EQ(t.commune.GetCanvas(), nullptr);
    EXPECT_EQ(t.blitter->GetCanvas(), nullptr);
    EXPECT_EQ(palette->refCount(), 1);
    EXPECT_EQ(t.commune.GetSrcRect(), tRect<int>(0, 0, 32, 16)) << "detaching leaves the rectangles";
}

TEST(CommuneCanvas, CreateCanvasThroughTheManager) {
    IArtistCommune noManager(kPix32Alpha, nullptr);
    EXPECT_FALSE(noManager.CreateCanvas(10, 10, SurfaceType_t(1), VideoMemoryLocation_t(2)));
    // A pointer that is not null and is never followed: it shows that a failing call clears the
    // output instead of leaving it alone.
    ACanvas* out = reinterpret_cast<ACanvas*>(1);
    EXPECT_FALSE(
        noManager.createSurface(&out, SurfaceType_t(1), VideoMemoryLocation_t(2), 4, 4, kPix32, true));
    EXPECT_EQ(out, nullptr);

    // held owns the manager. The bare pointer is kept to switch m_fail and read m_asked, and is
    // valid as long as held or the context refers to the manager.
    auto* maker = new CanvasMaker();
    Orrindal::RefCountedPtr<Orrindal::ARendererManager> held(maker);
    Log log;
    IArtistCommune commune(kPix32Alpha, held);
    CountedPointer<RecordingRenderer> blitter(new RecordingRenderer(APrimitiveRenderer::kBlitter, "b", log));
    commune.Adopt(blitter);
    maker->m_fail = true;
    // A failed request leaves the context without a canvas, and the renderer hears nothing of it.
    EXPECT_FALSE(commune.CreateCanvas(300, 200, SurfaceType_t(1), VideoMemoryLocation_t(2)));
    EXPECT_EQ(commune.GetCanvas(), nullptr);
    EXPECT_EQ(log, Log{});

    maker->m_fail = false;
    ASSERT_TRUE(commune.CreateCanvas(300, 200, SurfaceType_t(1), VideoMemoryLocation_t(2)));
    // Two equal entries, because the failed attempt was recorded as well. 17 is the number behind
    // kPix32Alpha, the format the context was made with.
    EXPECT_EQ(maker->m_asked, (std::vector<std::string>{"300x200 17 true", "300x200 17 true"}));
    ACanvas* canvas = commune.GetCanvas();
    ASSERT_NE(canvas, nullptr);
    ASSERT_NE(canvas->GetUpdateStrategy(), nullptr);
    EXPECT_EQ(canvas->GetUpdateStrategy()->GetStrategyID(), 3) << "a dirty-rectangle strategy";
    EXPECT_EQ(blitter->GetCanvas(), canvas);
    EXPECT_EQ(commune.GetSrcRect(), tRect<int>(0, 0, 300, 200));
    EXPECT_EQ(canvas->refCount(), 2) << "the context and its renderer; the maker's reference was dropped";
}

TEST(CommuneLifetime, DeletingDetachesFirstThenReleasesLastToFirst) {
    bool managerDeleted = false;
    // Used only for its canvas. Its own context never attaches it, so the count of 1 at the end is
    // this object's pointer.
    ThreeRenderers* t = new ThreeRenderers();
    // Separate from the log inside t, and declared outside the block so that it outlives the
    // renderers that write to it.
    Log log;
    {
        // The manager is passed in a temporary pointer, so after this statement the context alone
        // keeps it alive.
        auto* commune = new IArtistCommune(
            kPix32, Orrindal::RefCountedPtr<Orrindal::ARendererManager>(new CanvasMaker(&managerDeleted)));
        Renderers made{
            CountedPointer<APrimitiveRenderer>(new RecordingRenderer(APrimitiveRenderer::k2d, "drawer", log)),
            CountedPointer<APrimitiveRenderer>(
                new RecordingRenderer(APrimitiveRenderer::kBlitter, "blitter", log))};
        commune->adoptRenderers(made);
        // Without this the vector would keep the renderers alive, and deleting the context would
        // log no deletions.
        made.clear();
        commune->AttachCanvas(t->canvas);
        log.clear();
        EXPECT_FALSE(managerDeleted);
        delete commune;
    }
    EXPECT_TRUE(managerDeleted);
    // Every renderer lets go of the canvas before the first one is deleted, and both rounds go
    // from the last adopted to the first.
    EXPECT_EQ(log, (Log{"blitter.AttachCanvas null", "drawer.AttachCanvas null", "blitter.deleted",
                        "drawer.deleted"}));
    EXPECT_EQ(t->canvas->refCount(), 1);
    delete t;
}

// Source-to-destination maps against cairo's matrices built the same way (translate to the destination,
// scale, translate back from the source) and inverted by cairo.
TEST(CommuneTransform, AgreesWithCairoMatrices) {
    struct Case {
        tRect<int> source, destination;
        uint16_t flags;
    };
    // The flags name only what the map needs: kTranslate for an offset other than zero and kScale
    // when the sizes differ, for which one axis is enough, as in the third row. The fourth row
    // traced: 100 wide to 300 is a scale of 3 with offset -50 - 3 * 10 = -80, and 200 high to 100
    // is a scale of 1/2 with offset 5 - 20 / 2 = -5.
    const Case cases[] = {
        {{0, 0, 640, 480}, {80, 60, 1360, 1020}, ITransform2d::kTranslate | ITransform2d::kScale},
        {{0, 0, 640, 480}, {0, 0, 640, 480}, 0},
        {{0, 0, 640, 480}, {0, 0, 1280, 480}, ITransform2d::kScale},
        {{10, 20, 110, 220}, {-50, 5, 250, 105}, ITransform2d::kTranslate | ITransform2d::kScale},
        {{3, 7, 803, 607}, {0, 0, 1920, 1080}, ITransform2d::kTranslate | ITransform2d::kScale},
        {{0, 0, 640, 480}, {25, -3, 665, 477}, ITransform2d::kTranslate},
    };
    // One process serves all the cases. Each case is one argument of eight numbers, and the script
    // prints one line of twelve for it: the matrix, then its inverse.
    std::vector<std::string> args{"/usr/bin/python3", "-c",
                                  "import sys, cairo\n"
                                  "for a in sys.argv[1:]:\n"
                                  "    sl, st, sr, sb, dl, dt, dr, db = map(int, a.split(','))\n"
                                  "    m = cairo.Matrix()\n"
                                  "    m.translate(dl, dt)\n"
                                  "    m.scale((dr - dl) / (sr - sl), (db - dt) / (sb - st))\n"
                                  "    m.translate(-sl, -st)\n"
                                  "    i = cairo.Matrix(*m)\n"
                                  "    i.invert()\n"
                                  "    print(*m, *i)\n"};
    for (const Case& c : cases)
        args.push_back(rendertestsupport::rectText(c.source) + "," +
                       rendertestsupport::rectText(c.destination));
    std::istringstream reference(testsupport::runProgram(args));

    for (const Case& c : cases) {
        SCOPED_TRACE(rendertestsupport::rectText(c.source) + " to " +
                     rendertestsupport::rectText(c.destination));
        // Read in the order the arguments were added, so both loops over the cases have to stay in
        // step.
        double m[6], inv[6];
        for (double& v : m)
            reference >> v;
        for (double& v : inv)
            reference >> v;
        // Fails when the output is missing or too short, for instance without Python or its cairo
        // module, before any unread number is compared.
        ASSERT_TRUE(reference) << "the reference script's output";

        // A new context for each case, so no map is left over from the case before.
        IArtistCommune commune(kPix32, nullptr);
        CountedPointer<SizedCanvas> canvas(new SizedCanvas(2000, 2000, kPix32));
        commune.AttachCanvas(canvas);
        commune.SetSrcRect(c.source);
        commune.SetDestRect(c.destination);
        // Setting the destination also moves the window clip to it.
        EXPECT_EQ(commune.GetWindowClipRect(), c.destination);
        // cairo's order: xx, yx, xy, yy, x0, y0.
        const ITransform2d& f = commune.m_srcToDest;
        const ITransform2d& b = commune.m_destToSrc;
        // cairo lists a matrix column by column, while a, b and c, d are the rows here, so b and c
        // change places.
        const float ours[6] = {f.a, f.c, f.b, f.d, f.tx, f.ty};
        const float inverse[6] = {b.a, b.c, b.b, b.d, b.tx, b.ty};
        for (int k = 0; k < 6; ++k) {
            // An absolute margin plus a relative one: the maps are floats and the reference is in
            // doubles, so the rounding error grows with the size of the coefficient.
            EXPECT_NEAR(ours[k], m[k], 1e-4 + 1e-6 * std::fabs(m[k])) << "coefficient " << k;
            EXPECT_NEAR(inverse[k], inv[k], 1e-4 + 1e-6 * std::fabs(inv[k])) << "inverse coefficient " << k;
        }
        EXPECT_EQ(f.m_flags, c.flags);
        EXPECT_TRUE(f.m_bAxisAligned);
        // Also runs the inverse map on a point: the destination's corner has to come back as the
        // source's corner.
        const tPoint<float> back = b(tPoint<float>(float(c.destination.left), float(c.destination.top)));
        EXPECT_NEAR(back.x, float(c.source.left), 1e-3);
        EXPECT_NEAR(back.y, float(c.source.top), 1e-3);
    }
}

TEST(CommuneTransform, EmptyRectanglesLeaveTheMaps) {
    IArtistCommune commune(kPix32, nullptr);
    CountedPointer<SizedCanvas> canvas(new SizedCanvas(640, 480, kPix32));
    commune.AttachCanvas(canvas);
    // The source is the whole 640 by 480 canvas since attaching, so the scale is 1280 / 640 = 2.
    commune.SetDestRect({80, 60, 1360, 1020});
    const ITransform2d before = commune.m_srcToDest;
    const ITransform2d inverseBefore = commune.m_destToSrc;
    EXPECT_EQ(before.a, 2.0f);
    // A width of 0 would give a scale of 0, which has no inverse. The rectangle itself is still
    // stored.
    commune.SetDestRect({100, 100, 100, 300}); // no width
    EXPECT_TRUE(commune.m_srcToDest == before);
    EXPECT_TRUE(commune.m_destToSrc == inverseBefore);
    EXPECT_EQ(commune.GetDestRect(), tRect<int>(100, 100, 100, 300));
    // A source height of 0 would be the divisor of the vertical scale, so the maps are kept here
    // too.
    commune.SetSrcRect({0, 0, 640, 0}); // no height
    EXPECT_TRUE(commune.m_srcToDest == before);
}

// World-to-canvas contexts lend their rectangle lists from storage kept between frames: a context still
// starts empty (after a sibling that listed rectangles, and in a nested one), and what an inner context lists
// never shows in the outer one's list, before or after the inner one ends.
TEST(WorldToCanvasContext, KeptListsStartEmptyAndStaySeparate) {
    // The second round runs on storage that the first one has already filled, which is where old
    // rectangles could show up.
    for (int frame = 0; frame < 2; ++frame) {
        IWorldToCanvasTraversalContext outer;
        EXPECT_TRUE(outer.m_dirtyRects.empty());
        outer.m_dirtyRects.push_back(tRect<int>(0, 0, 10, 10));
        // The siblings list 1, 21 and 41 rectangles, so each one needs more room than the last
        // while the outer list is in use.
        for (int sibling = 0; sibling < 3; ++sibling) {
            IWorldToCanvasTraversalContext inner;
            EXPECT_TRUE(inner.m_dirtyRects.empty()) << "sibling " << sibling;
            for (int i = 0; i <= sibling * 20; ++i)
                inner.m_dirtyRects.push_back(tRect<int>(i, i, i + 1, i + 1));
            {
                // A third level, opened while both other lists hold entries. Its single rectangle
                // must not be appended to either.
                IWorldToCanvasTraversalContext deepest;
                EXPECT_TRUE(deepest.m_dirtyRects.empty());
                deepest.m_dirtyRects.push_back(tRect<int>(5, 5, 6, 6));
            }
            ASSERT_EQ(inner.m_dirtyRects.size(), size_t(sibling * 20 + 1));
            EXPECT_TRUE(inner.m_dirtyRects.back() == tRect<int>(sibling * 20, sibling * 20, sibling * 20 + 1,
                                                                 sibling * 20 + 1));
        }
        // Checked only after all the inner contexts have ended, so neither their growth nor their
        // end may have touched this list.
        ASSERT_EQ(outer.m_dirtyRects.size(), 1u);
        EXPECT_TRUE(outer.m_dirtyRects.front() == tRect<int>(0, 0, 10, 10));
    }
}

} // namespace artistcommunetest
