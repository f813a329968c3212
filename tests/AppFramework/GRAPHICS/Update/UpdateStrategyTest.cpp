// Update strategies: marks grown, clipped, dropped and merged; the first frame; the calls a frame makes on a
// recording drawing context, 2-D drawer and draw hooks; random marks checked with pixman regions; canvases
// owning their strategy.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pixman.h>

#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Update/IFrameDrawHooks.h"
#include "AppFramework/GRAPHICS/Update/IFrameUpdateStrategy.h"

namespace updatestrategytest {

using Rects = std::vector<tRect<int>>;
using Calls = std::vector<std::string>;

// Writes the edges as left,top,right,bottom, the form used in the expected call lists: {7, 7, 23,
// 23} becomes "7,7,23,23".
std::string text(const tRect<int>& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Appends its calls to a list it shares with the drawing context and the hooks, so one comparison
// checks the order of calls across all three.
class RecordingDrawer : public APrimitiveRenderer2d {
public:
    explicit RecordingDrawer(Calls& calls) : APrimitiveRenderer2d("recording"), m_calls(calls) {
        // This starting clip differs from the frame and from the marks' rectangles, so the debug
        // test can tell that the old clip was put back after an outline.
        m_renderContext.m_clipRect = tRect<int>(1, 2, 3, 4);
    }
    void BeginDraw() override { m_calls.push_back("drawer.BeginDraw"); }
    void EndDraw() override { m_calls.push_back("drawer.EndDraw"); }
    bool SetClipRect(const tRect<int>& r) override {
        m_renderContext.m_clipRect = r;
        m_calls.push_back("drawer.SetClipRect " + text(r));
        return true;
    }
    // The colour is written as eight hex digits and the width is cut to a whole number; the debug
    // test builds its expected pen text in the same form.
    void SetPenAttributes(const IPenAttributes& pen) override {
        char line[64];
        std::snprintf(line, sizeof line, "drawer.Pen %08X %d", pen.m_color.GetPacked(), int(pen.m_width));
        m_calls.push_back(line);
    }
    // Coordinates are cut to whole numbers. A transform adds a suffix, so an outline drawn with
    // one would no longer match the expected text.
    void DrawRect(float l, float t, float r, float b, const ITransform2d* transform) override {
        m_calls.push_back("drawer.DrawRect " + text({int(l), int(t), int(r), int(b)}) +
                          (transform ? " transformed" : ""));
    }
    // From here down the overrides record nothing, so a call to one of them would not show up in
    // the expected lists.
    bool IsCompatible(PixelFormat_t) override { return true; }
    void GetPixel(int, int, IRGB&) override {}
    uint32_t GetPixelNative(int, int) override { return 0; }
    void FillEllipse(float, float, float, float, IBrushAttributes&, const ITransform2d*) override {}
    void DrawEllipse(float, float, float, float, IPenAttributes&, const ITransform2d*) override {}
    void SetBrushAttributes(const IBrushAttributes&) override {}
    uint32_t RGBToNative(const IRGB&) override { return 0; }
    void DrawPolygon(const Point2d*, int, IPenAttributes&, bool) override {}
    void FillPolygon(const Point2d*, int, IBrushAttributes&) override {}
    void drawPixelU(int, int, uint32_t) override {}

private:
    // A reference to the fixture's list, not a copy, so the list must outlive the drawer.
    Calls& m_calls;
};

// The drawing context given to StartOfFrame. It supplies the frame rectangle and the 2-D drawer,
// and records the brackets around frames and drawing.
class RecordingCommune : public IArtistCommune {
public:
    explicit RecordingCommune(Calls& calls)
        : IArtistCommune(kPix32, nullptr), m_calls(calls), m_drawer(new RecordingDrawer(calls)) {}
    // Clips set here are not recorded; the clip lines in the expected lists come from the hooks or
    // from the drawer.
    bool SetClipRect(const tRect<int>&) override { return true; }
    void SetClipMask(const IMaskState&) override {}
    const tRect<int>& GetSrcRect() const override { return m_src; }
    void StartOfFrame() override { m_calls.push_back("StartOfFrame"); }
    void EndOfFrame() override { m_calls.push_back("EndOfFrame"); }
    void BeginDraw() override { m_calls.push_back("BeginDraw"); }
    void EndDraw() override { m_calls.push_back("EndDraw"); }
    APrimitiveRenderer2d* GetPrimitiveDrawer() override { return m_drawer.get(); }
    // Public so that a test can set another frame rectangle before it starts a frame.
    tRect<int> m_src{0, 0, 640, 480};

private:
    Calls& m_calls;
    // Holds a counted reference, so the raw pointer from GetPrimitiveDrawer is valid only while
    // this object lives.
    CountedPointer<RecordingDrawer> m_drawer;
};

class RecordingHooks : public IFrameDrawHooks {
public:
    explicit RecordingHooks(Calls& calls) : m_calls(calls) {}
    // The call is recorded before the answer is given, so a clip that fails still appears in the
    // list, just without a "draw" after it.
    bool SetClipRect(IDrawContext&, const tRect<int>& r) override {
        m_calls.push_back("clip " + text(r));
        return m_clipSucceeds;
    }
    void DrawTraversal(ISceneGNode&, IDrawContext&) override { m_calls.push_back("draw"); }
    bool m_clipSucceeds = true;

private:
    Calls& m_calls;
};

// Stand-ins for the scene graph's objects, which the strategies only pass on to the hooks.
struct OpaqueObject {
    int unused = 0;
};

// Installs the recording hooks around each test and gives the strategies a drawing context, a
// scene root and a frame of 640 by 480. The drawer, the drawing context and the hooks all write to
// m_calls.
class UpdateStrategies : public testing::Test {
protected:
    void SetUp() override { IFrameDrawHooks::Install(&m_hooks); }
    // The installed pointer is to a member of this fixture, so it has to be withdrawn before the
    // fixture is destroyed.
    void TearDown() override { IFrameDrawHooks::Install(nullptr); }

    // The result is only a non-null address to hand on. Reading it as an IDrawContext would be
    // undefined, and the same holds for root().
    IDrawContext* context() { return reinterpret_cast<IDrawContext*>(&m_contextObject); }
    ISceneGNode* root() { return reinterpret_cast<ISceneGNode*>(&m_rootObject); }
    void start(AUpdateStrategy& s) { s.StartOfFrame(context(), root(), &m_commune); }
    static Rects dirty(AUpdateStrategy& s) {
        Rects out;
        s.GetDirtyRects(out);
        return out;
    }
    // A dirty-rectangle strategy past its first frame, with an empty list.
    std::unique_ptr<IFrameUpdateStrategy> secondFrame() {
        // A strategy's first frame is marked whole, which would swallow any smaller mark.
        // Starting, cleaning up and starting again leaves an empty list inside a running frame,
        // and clearing m_calls drops the two StartOfFrame lines.
        auto s = std::make_unique<IFrameUpdateStrategy>();
        start(*s);
        s->CleanupAtEndOfFrame();
        start(*s);
        m_calls.clear();
        return s;
    }

    // Declared before the objects that keep a reference to it, so it is built before them and
    // destroyed after them.
    Calls m_calls;
    RecordingCommune m_commune{m_calls};
    RecordingHooks m_hooks{m_calls};
    OpaqueObject m_contextObject, m_rootObject;
};

// Numbers 1, 2 and 4 pick their own strategy. The dirty-rectangle one answers to 3 and also to the
// numbers tried outside 1 to 4: 0, -1 and 5.
TEST_F(UpdateStrategies, CreatedByNumber) {
    struct Case {
        int id;
        const char* name;
        int strategyId;
        bool entire;
    };
    for (const Case c :
         {Case{1, "Fullscreen", 1, true}, Case{2, "Immediate", 2, false}, Case{4, "No-op", 4, false},
          Case{3, "Dirty Rect", 3, false}, Case{0, "Dirty Rect", 3, false}, Case{-1, "Dirty Rect", 3, false},
          Case{5, "Dirty Rect", 3, false}}) {
        std::unique_ptr<AUpdateStrategy> s = orrindal::Framework::CreateUpdateStrategy(c.id);
        EXPECT_EQ(s->GetName(), c.name) << c.id;
        EXPECT_EQ(s->GetStrategyID(), c.strategyId) << c.id;
        EXPECT_EQ(s->RedrawsEntireFrame(), c.entire) << c.id;
    }
}

TEST_F(UpdateStrategies, MarksAreGrownClippedDroppedAndMerged) {
    struct Case {
        const char* what;
        Rects marks;
        Rects expected;
    };
    // Each mark grows by 3 on every side and is then cut to the frame. A mark with no width and no
    // height is dropped although growing would give it a size, while {100, 100, 100, 200} has a
    // height and stays. {20, 20, 10, 10} is still inverted after growing, as 17 is above 13. In
    // the last case the third mark grows to rows 15 to 45, which bridges the entries at rows 7 to
    // 23 and 37 to 53, leaving one entry of rows 7 to 53.
    const Case cases[] = {
        {"grown by 3", {{10, 10, 20, 20}}, {{7, 7, 23, 23}}},
        {"clipped to the frame", {{0, 0, 5, 5}}, {{0, 0, 8, 8}}},
        {"zero width", {{100, 100, 100, 200}}, {{97, 97, 103, 203}}},
        {"empty", {{5, 5, 5, 5}}, {}},
        {"inverted", {{20, 20, 10, 10}}, {}},
        {"outside the frame", {{700, 10, 720, 20}}, {}},
        {"inside an entry", {{10, 10, 20, 20}, {12, 12, 18, 18}}, {{7, 7, 23, 23}}},
        {"containing an entry", {{12, 12, 18, 18}, {10, 10, 20, 20}}, {{7, 7, 23, 23}}},
        {"same rows", {{10, 10, 20, 20}, {15, 10, 30, 20}}, {{7, 7, 33, 23}}},
        {"same columns", {{10, 10, 20, 20}, {10, 15, 20, 40}}, {{7, 7, 23, 43}}},
        {"all sides differ", {{10, 10, 20, 20}, {15, 15, 30, 30}}, {{7, 7, 23, 23}, {12, 12, 33, 33}}},
        {"sharing an edge", {{10, 10, 20, 20}, {26, 10, 40, 20}}, {{7, 7, 23, 23}, {23, 7, 43, 23}}},
        {"a merge that then contains another",
         {{10, 10, 20, 20}, {10, 40, 20, 50}, {10, 18, 20, 42}},
         {{7, 7, 23, 53}}},
    };
    for (const Case& c : cases) {
        // A new strategy for each case, so entries from one case cannot merge with the marks of
        // the next.
        std::unique_ptr<IFrameUpdateStrategy> s = secondFrame();
        s->MarkAsDirty(c.marks);
        EXPECT_EQ(dirty(*s), c.expected) << c.what;
        // A mark that was dropped must not ask for a redraw, so NeedsUpdate has to agree with the
        // list being empty.
        EXPECT_EQ(s->NeedsUpdate(), !c.expected.empty()) << c.what;
    }
}

TEST_F(UpdateStrategies, TheFirstFrameIsWhole) {
    IFrameUpdateStrategy s;
    s.MarkAsDirty({{10, 10, 20, 20}});
    EXPECT_TRUE(dirty(s).empty()) << "ignored before the first frame";
    EXPECT_FALSE(s.NeedsUpdate());
    start(s);
    EXPECT_EQ(dirty(s), (Rects{{0, 0, 640, 480}}));
    EXPECT_EQ(s.GetCandidateCount(), 1);
    // Cleanup is what empties the list; EndOfFrame leaves the entries in place, as the next test
    // relies on.
    s.CleanupAtEndOfFrame();
    EXPECT_EQ(s.GetCandidateCount(), 0);
    start(s);
    EXPECT_TRUE(dirty(s).empty()) << "only the first frame is marked whole";
    // Emptying the list must not give up its reserved room.
    EXPECT_GE(s.GetList().capacity(), IFrameUpdateStrategy::kReserved);
}

TEST_F(UpdateStrategies, DirtyRectanglesRedrawEachEntryInOrder) {
    std::unique_ptr<IFrameUpdateStrategy> s = secondFrame();
    // The two marks lie far apart and stay two entries, so each gets its own BeginDraw and
    // EndDraw, while the drawing context's EndOfFrame comes once.
    s->MarkAsDirty({{10, 10, 20, 20}, {100, 100, 120, 120}});
    m_hooks.m_clipSucceeds = true;
    s->EndOfFrame();
    EXPECT_EQ(m_calls, (Calls{"BeginDraw", "clip 7,7,23,23", "draw", "EndDraw", "BeginDraw",
                              "clip 97,97,123,123", "draw", "EndDraw", "EndOfFrame"}));
    // The colour moves on once for the frame, not once for each of the two entries.
    EXPECT_EQ(s->GetColorIndex(), 1);

    // A clip that fails draws nothing; the brackets stay.
    m_calls.clear();
    m_hooks.m_clipSucceeds = false;
    // No cleanup has run since the last EndOfFrame, so the same two entries are gone through
    // again.
    s->EndOfFrame();
    EXPECT_EQ(m_calls, (Calls{"BeginDraw", "clip 7,7,23,23", "EndDraw", "BeginDraw", "clip 97,97,123,123",
                              "EndDraw", "EndOfFrame"}));

    // Nothing marked: only the drawing context's EndOfFrame, and the colour stays.
    s->CleanupAtEndOfFrame();
    m_calls.clear();
    s->EndOfFrame();
    EXPECT_EQ(m_calls, (Calls{"EndOfFrame"}));
    // The index is 2 because two frames had entries. The one whose clips failed counted too; the
    // empty one did not.
    EXPECT_EQ(s->GetColorIndex(), 2);

    // Without a root nothing is drawn.
    s->StartOfFrame(context(), nullptr, &m_commune);
    s->MarkAsDirty({{10, 10, 20, 20}});
    // Drops the StartOfFrame line just recorded, so only the calls of EndOfFrame are compared.
    m_calls.clear();
    s->EndOfFrame();
    EXPECT_EQ(m_calls, (Calls{"EndOfFrame"}));
}

TEST_F(UpdateStrategies, DebugOutlinesCycleThroughTheColours) {
    std::unique_ptr<IFrameUpdateStrategy> s = secondFrame();
    s->SetDebug(true);
    // There are 13 colours, so the fourteenth frame, number 13, shows the wrap back to colour 0.
    for (int frame = 0; frame < 14; ++frame) {
        s->MarkAsDirty({{10, 10, 20, 20}});
        m_calls.clear();
        s->EndOfFrame();
        char pen[32];
        std::snprintf(pen, sizeof pen, "drawer.Pen %08X 1", AUpdateStrategy::arLineColors[frame % 13]);
        // The outline is drawn after the scene but before EndDraw. The drawer's clip is first
        // opened to the whole frame, so the entry's own clip does not limit the outline, and then
        // returns to 1,2,3,4, the value it had before.
        EXPECT_EQ(m_calls, (Calls{"BeginDraw", "clip 7,7,23,23", "draw", "drawer.BeginDraw",
                                  "drawer.SetClipRect 0,0,640,480", pen, "drawer.DrawRect 7,7,23,23",
                                  "drawer.SetClipRect 1,2,3,4", "drawer.EndDraw", "EndDraw", "EndOfFrame"}))
            << frame;
        // Empties the list for the next mark. No new StartOfFrame is needed here, as the strategy
        // still works on the frame secondFrame began.
        s->CleanupAtEndOfFrame();
    }
}

TEST_F(UpdateStrategies, FullScreenRedrawsTheFrameOnlyWhenMarked) {
    IFullscreenUpdateStrategy s;
    start(s);
    EXPECT_EQ(m_calls, (Calls{"StartOfFrame"}));
    m_calls.clear();
    s.EndOfFrame();
    EXPECT_TRUE(m_calls.empty()) << "not marked: not even the drawing context's EndOfFrame";
    EXPECT_TRUE(dirty(s).empty());
    // An empty list of marks is enough, because this strategy redraws everything whichever
    // rectangles it is given.
    s.MarkAsDirty({});
    EXPECT_TRUE(s.NeedsUpdate());
    s.EndOfFrame();
    EXPECT_EQ(m_calls, (Calls{"BeginDraw", "clip 0,0,640,480", "draw", "EndDraw", "EndOfFrame"}));
    // The mark outlives EndOfFrame and is dropped by the cleanup that follows.
    EXPECT_EQ(dirty(s), (Rects{{0, 0, 640, 480}}));
    s.CleanupAtEndOfFrame();
    EXPECT_FALSE(s.NeedsUpdate());
    // An empty frame rectangle: marked, but nothing drawn or presented.
    m_commune.m_src = {5, 5, 5, 5};
    start(s);
    s.MarkAsDirty({});
    m_calls.clear();
    s.EndOfFrame();
    // The frame was marked, so the drawing context's EndOfFrame still comes, unlike in the
    // unmarked frame above.
    EXPECT_EQ(m_calls, (Calls{"EndOfFrame"}));
    EXPECT_TRUE(dirty(s).empty());
}

TEST_F(UpdateStrategies, ImmediateAndNoneOnlyBracketTheFrame) {
    IImmediateUpdateStrategy immediate;
    start(immediate);
    EXPECT_TRUE(immediate.IsInFrame());
    immediate.MarkAsDirty({{1, 1, 5, 5}});
    immediate.EndOfFrame();
    EXPECT_FALSE(immediate.IsInFrame());
    // The mark leaves no rectangle behind, yet the immediate strategy reports that it needs an
    // update; the no-op strategy below reports that it does not.
    EXPECT_TRUE(immediate.NeedsUpdate());
    EXPECT_TRUE(dirty(immediate).empty());
    EXPECT_EQ(immediate.GetColorIndex(), 1);
    INopUpdateStrategy none;
    start(none);
    none.MarkAsDirty({{1, 1, 5, 5}});
    none.EndOfFrame();
    EXPECT_FALSE(none.NeedsUpdate());
    EXPECT_TRUE(dirty(none).empty());
    // One list covers both strategies in turn. It has no BeginDraw, clip or draw line, so neither
    // of them redraws the scene at the end of a frame.
    EXPECT_EQ(m_calls, (Calls{"StartOfFrame", "EndOfFrame", "StartOfFrame", "EndOfFrame"}));
}

// After random marks, pixman's region of the entries holds every mark as grown and clipped, and no entry
// reaches outside the frame.
TEST_F(UpdateStrategies, EntriesCoverEveryMarkByPixmanRegions) {
    // The fixed seed makes every run produce the same marks, so a failure reported by round can be
    // repeated.
    std::mt19937 rng(106);
    for (int round = 0; round < 200; ++round) {
        // Left and top fall in 0 to 49, right in 100 to 699 and bottom in 100 to 499, so the frame
        // is never empty. It is set before secondFrame so that the strategy starts its frames on
        // it.
        m_commune.m_src = {int(rng() % 50), int(rng() % 50), 100 + int(rng() % 600), 100 + int(rng() % 400)};
        const tRect<int> frame = m_commune.m_src;
        std::unique_ptr<IFrameUpdateStrategy> s = secondFrame();
        Rects marks;
        const int count = 1 + int(rng() % 40);
        for (int i = 0; i < count; ++i) {
            // Left runs from -30 to 729 and top from -30 to 529, so some marks cross the frame's
            // edges or miss it altogether.
            const int l = int(rng() % 760) - 30, t = int(rng() % 560) - 30;
            // Width and height run from -10 to 109, which brings in inverted marks and marks with
            // no width or no height.
            marks.push_back({l, t, l + int(rng() % 120) - 10, t + int(rng() % 120) - 10});
        }
        s->MarkAsDirty(marks);
        pixman_region32_t region;
        pixman_region32_init(&region);
        for (const tRect<int>& e : dirty(*s)) {
            EXPECT_TRUE(e.left >= frame.left && e.top >= frame.top && e.right <= frame.right &&
                        e.bottom <= frame.bottom);
            // pixman takes a corner and an unsigned size instead of two corners. The region is
            // both an input and the result, so the union builds up entry by entry.
            pixman_region32_union_rect(&region, &region, e.left, e.top, unsigned(e.right - e.left),
                                       unsigned(e.bottom - e.top));
        }
        for (const tRect<int>& m : marks) {
            // A mark without width and height is dropped before it can grow, so no cover is
            // expected for it.
            if (m.left == m.right && m.top == m.bottom)
                continue;
            // Works out the growth and the clipping again, apart from the strategy. With a frame
            // whose left edge is 20, a mark from 10 to 12 gives 20 to 15 here, which is empty and
            // skipped below.
            pixman_box32_t grown{std::max(frame.left, m.left - 3), std::max(frame.top, m.top - 3),
                                 std::min(frame.right, m.right + 3), std::min(frame.bottom, m.bottom + 3)};
            if (grown.x1 >= grown.x2 || grown.y1 >= grown.y2)
                continue;
            // PIXMAN_REGION_IN means the whole rectangle is covered; a partial overlap gives
            // another answer and fails. Several entries may cover a mark together, which is why
            // the union is tested and not each entry.
            EXPECT_EQ(pixman_region32_contains_rectangle(&region, &grown), PIXMAN_REGION_IN)
                << "round " << round << " mark " << text(m);
        }
        // Releases what the region allocated; each round sets up its own.
        pixman_region32_fini(&region);
    }
}

// A canvas of the tests: the image-buffer and drawing operations do nothing.
class TestCanvas : public ACanvas {
public:
    TestCanvas() : ACanvas(nullptr) {}
    const uint8_t* GetRLEPtr() override { return nullptr; }
    const uint8_t* GetRLEEndPtr() override { return nullptr; }
    uint8_t* GetPtr(bool, MemoryAccess_t) override { return nullptr; }
    uint8_t* GetEndPtr() override { return nullptr; }
    void ReturnPtr() override {}
    void Clear(IRGB*) override {}
    IRGB GetColor(int, int) override { return IRGB(0u); }
    void SetPalette(IPalette*) override {}
    ACanvas* Clone(int, int) override { return nullptr; }

protected:
    void allocateImage(int, int, PixelFormat_t) override {}
    void allocateRLEData(uint8_t*, uint32_t, bool) override {}
};

// Tells a flag when it is deleted.
class WatchedStrategy : public INopUpdateStrategy {
public:
    // Keeps a reference to the flag, so the flag must outlive the strategy. The test declares its
    // flags outside the canvas's block for this reason.
    explicit WatchedStrategy(bool& deleted) : m_deleted(deleted) {}
    ~WatchedStrategy() override { m_deleted = true; }
    bool& m_deleted;
};

// At namespace scope, so the listener's lambda can count without capturing anything.
int sCanvasNotifications = 0;

TEST(CanvasStrategy, TheCanvasOwnsItsStrategy) {
    bool firstDeleted = false, secondDeleted = false;
    auto* first = new WatchedStrategy(firstDeleted);
    auto* second = new WatchedStrategy(secondDeleted);
    {
        CountedPointer<TestCanvas> canvas(new TestCanvas);
        EXPECT_EQ(canvas->GetUpdateStrategy(), nullptr);
        EXPECT_EQ(canvas->SetUpdateStrategy(first), nullptr);
        // Installing the same strategy again answers null instead of the pointer, so a caller that
        // deletes whatever comes back does not delete the one still in use.
        EXPECT_EQ(canvas->SetUpdateStrategy(first), nullptr) << "already installed";
        EXPECT_FALSE(firstDeleted);
        AUpdateStrategy* previous = canvas->SetUpdateStrategy(second);
        EXPECT_EQ(previous, first) << "handed back to the caller";
        // A replaced strategy belongs to the caller again; the canvas will not delete it.
        delete previous;
        // TestCanvas overrides neither SaveAsBmp nor GetDC, so these are the answers of the base
        // class.
        EXPECT_FALSE(canvas->SaveAsBmp("x.bmp", nullptr));
        EXPECT_EQ(canvas->GetDC(), nullptr);

        INotifyViaFunction listener([](INotificationMsg& m) {
            if (*m.reason().str() == "CanvasUpdate")
                ++sCanvasNotifications;
        });
        canvas->AddListener(INotificationReason("CanvasUpdate"), &listener, false);
        canvas->sendNotifications();
        canvas->sendNotifications();
        // The listener is declared after the canvas and so is destroyed before it. Removing it
        // first keeps the canvas from holding a dead pointer.
        canvas->RemoveListener(INotificationReason("CanvasUpdate"), &listener);
        EXPECT_EQ(sCanvasNotifications, 2);

        // The counted pointer holds one reference, so the count goes from 1 to 2 and back. The
        // calls must balance, or the canvas would outlive the block and the last check would fail.
        canvas->IncRef();
        EXPECT_EQ(canvas->refCount(), 2);
        canvas->DecRef();
        EXPECT_EQ(canvas->refCount(), 1);
    }
    // The first strategy was deleted by the test itself, the second when the block ended and the
    // counted pointer let go of the canvas.
    EXPECT_TRUE(firstDeleted);
    EXPECT_TRUE(secondDeleted) << "deleted with the canvas";
}

} // namespace updatestrategytest
