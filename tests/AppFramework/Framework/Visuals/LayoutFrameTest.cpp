// The layout frame over a fake algorithm registered as the maker of every kind: creation with the flow
// algorithm, relayout triggers, auto-grow and its locks, clipping for drawing and hits, "SizeTo" strings,
// swapping algorithms, rectangle locks and records of the formats that changed the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/ILayoutFrame.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "AppFramework/UI/Api/ALayout.h"
#include "Utils/Storage/MemStorage.h"

namespace layoutframetest {

// Records its kind; lays out by setting a content extent of `contentHeight`; rows and columns for the grid
// (5) and tiler (3) kinds.
class FakeLayout : public ALayout {
public:
    // Kind 0 is stored as 1, so a frame that reports algorithm 0 has no algorithm at all rather
    // than a fake of kind 0.
    FakeLayout(LayoutAlgoT kind, MGroup* group) : ALayout(group), m_kind(kind == 0 ? 1 : kind) {
        if (m_kind == 3)
            SetPadding(2, 2);
        if (m_kind == 5)
            SetPadding(1, 1);
    }
    ALayout* Clone() const override { return new FakeLayout(*this); }
    LayoutAlgoT GetTypeId() const override { return m_kind; }
    // The children are ignored: the extent depends only on contentHeight, which makes the
    // auto-grow results predictable, and the counter shows how often the frame asked for a layout.
    void RecalcLayout(float) override {
        ++recalcs;
        m_contentExtent = tRect<float>(0, 0, 100, contentHeight);
    }
    // The algorithm's own record is a single int32, the row count. frameRecord must write exactly
    // that after a type other than zero, or the fields behind it shift.
    void Write(Storage& out) override { out << int32_t(m_rows); }
    void Read(FileBase*, Storage& in) override { in >> m_rows; }
    // The count is written for every kind; the return value tells whether the kind has rows at
    // all.
    bool GetNumRows(int& n) const override {
        n = m_rows;
        return m_kind == 3 || m_kind == 5;
    }
    bool SetNumRows(int n) override {
        // Kind 3 never goes below one row, while other kinds store the number as given.
        m_rows = m_kind == 3 ? std::max(n, 1) : n;
        return true;
    }
    bool GetNumColumns(int& n) const override {
        n = m_columns;
        return m_kind == 5;
    }
    bool SetNumColumns(int n) override {
        m_columns = n;
        return true;
    }
    // Both statics are shared by all instances and outlive a test, so SetUp resets them.
    static inline int recalcs = 0;
    static inline float contentHeight = 40;
    LayoutAlgoT m_kind;
    int m_rows = 10;
    int m_columns = 2;
};

// Swaps in the fake maker for each test and gives short ways to run a bounds pass and to set or
// read one property.
class LayoutFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // The maker is global state. The previous one is kept in m_old and put back by TearDown,
        // so other tests in the same program do not get fakes.
        m_old = ALayout::RegisterMaker([](ALayout::LayoutAlgoT kind, MGroup* group) -> ALayout* {
            auto* l = new FakeLayout(kind, group);
            // Two rows instead of the member default of 10, so a test can tell a grid made here
            // from one whose rows were read from a record.
            if (kind == 5)
                l->m_rows = 2;
            return l;
        });
        FakeLayout::recalcs = 0;
        FakeLayout::contentHeight = 40;
    }
    void TearDown() override { ALayout::RegisterMaker(m_old); }

    // The caller owns the frame; the tests hold it in a unique_ptr.
    static ILayoutFrame* make() {
        return static_cast<ILayoutFrame*>(static_cast<ISceneGNode*>(ILayoutFrame::CreateObject()));
    }
    // Marks the bounds as changed and then runs a forced traversal, so each call is one full pass,
    // even when nothing was altered since the last.
    static void bounds(ILayoutFrame& f) {
        IWorldBoundsTraversalContext ctx;
        ctx.m_force = true;
        f.OnBoundsChanged();
        f.WorldBoundsTraversal(ctx);
    }
    static unsigned set(ILayoutFrame& f, _data_member_info* info, IVariant v) {
        std::vector<IProperty> props{IProperty(nullptr, info, v)};
        auto it = props.begin();
        auto end = props.end();
        return f.Set(it, end);
    }
    // An empty variant stands for a property the frame did not supply, so the list is not indexed
    // when it is empty.
    static IVariant get(ILayoutFrame& f, _data_member_info* info) {
        IPropertyList out;
        f.Get(info, out, ISceneGNode::ValueAs_t(0));
        return out.empty() ? IVariant() : out[0].value;
    }
    ALayout::Maker m_old = nullptr;
};

TEST_F(LayoutFrame, NewFrameAndRelayoutTriggers) {
    std::unique_ptr<ILayoutFrame> f(make());
    ASSERT_NE(f->GetLayout(), nullptr);
    EXPECT_EQ(f->GetLayout()->GetTypeId(), 2);
    EXPECT_EQ(f->GetFinalizedWorldRect(), tRect<float>(0, 0, 100, 100));
    bounds(*f);
    bounds(*f);
    EXPECT_EQ(FakeLayout::recalcs, 2); // every pass by default
    set(*f, &g_PropDef_AutoRecalculate, IVariant(false));
    bounds(*f);
    // Still 2: with automatic recalculation off, even a forced pass does not lay out a frame that
    // is not dirty.
    EXPECT_EQ(FakeLayout::recalcs, 2);
    f->InsertChild(new MGroup(), -1);
    EXPECT_TRUE(f->IsLayoutDirty());
    bounds(*f);
    // The inserted child made the layout dirty, which costs exactly one more run; the insets below
    // do the same.
    EXPECT_EQ(FakeLayout::recalcs, 3);
    f->SetInsets(tRect<float>(1, 1, 1, 1));
    bounds(*f);
    EXPECT_EQ(FakeLayout::recalcs, 4);
}

TEST_F(LayoutFrame, AutoGrowLocksAndClipping) {
    struct Case {
        bool clip;
        MSizeMove::DimsLocked_t lock;
        tRect<float> expected;
    };
    // Only the first case takes the content height, and it shrinks the frame from 100 to 40, so
    // growing works in both directions. A locked height or clipped children each keep the 100.
    for (const Case& c : {Case{false, MSizeMove::kDimsUnlocked, {0, 0, 100, 40}},
                          Case{false, MSizeMove::kDimsLockHeight, {0, 0, 100, 100}},
                          Case{true, MSizeMove::kDimsUnlocked, {0, 0, 100, 100}}}) {
        std::unique_ptr<ILayoutFrame> f(make());
        set(*f, &g_PropDef_AutoGrowHeight, IVariant(true));
        set(*f, &g_PropDef_ClipChildren, IVariant(c.clip));
        f->SetDimensionLocked(c.lock);
        bounds(*f);
        EXPECT_EQ(f->GetFinalizedWorldRect(), c.expected);
    }
}

TEST_F(LayoutFrame, ClipChildrenForDrawingAndHits) {
    // Claims a hit at any position, so a miss can come only from the frame's own clipping.
    class Box : public MGroup {
    public:
        bool HitDetectTraversal(const IHitDetectContext&, IHitDetectReturnData& out) override {
            out.m_hit = this;
            return true;
        }
    };
    std::unique_ptr<ILayoutFrame> f(make());
    f->InsertChild(new Box(), -1);
    set(*f, &g_PropDef_ClipChildren, IVariant(true));
    bounds(*f);
    IHitDetectContext inside, outside;
    inside.m_x = 50;
    inside.m_y = 50;
    outside.m_x = 150;
    outside.m_y = 50;
    IHitDetectReturnData r;
    // The frame covers 0 to 100, so x = 50 reaches the child and x = 150 is cut off. The result
    // object is shared by both calls, which is why only the return values are compared.
    EXPECT_TRUE(f->HitDetectTraversal(inside, r));
    EXPECT_FALSE(f->HitDetectTraversal(outside, r));
}

// A child that fills more than the frame: with "ClipChildren" only the frame's canvas rectangle (0, 0, 100,
// 100) receives its pixels, without it the whole fill arrives.
TEST_F(LayoutFrame, ClipChildrenCutsTheChildrensPixels) {
    class Filler : public MGroup {
    public:
        bool DrawTraversal(IDrawContext& ctx) override {
            APrimitiveRenderer2d* drawer = ctx.m_commune->GetPrimitiveDrawer();
            drawer->BeginDraw();
            IBrushAttributes brush;
            brush.m_color = IRGB(0xFFFF0000u);
            drawer->SetBrushAttributes(brush);
            // Fills the whole 160 by 120 canvas, well past the frame's 100 by 100, so any limit
            // seen in the pixels is the frame's clip.
            drawer->DrawRectFill(0, 0, 160, 120, nullptr);
            drawer->EndDraw();
            return true;
        }
    };
    for (bool clip : {true, false}) {
        SCOPED_TRACE(clip ? "clipped" : "not clipped");
        auto* canvas = new qxSkiaCanvas(nullptr);
        ASSERT_TRUE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), 160, 120, kPix32Alpha));
        {
            // The commune lives in an inner scope so that it is gone before the canvas is released
            // below.
            IArtistCommune commune(kPix32Alpha, nullptr);
            commune.adoptRenderers(
                {CountedPointer<APrimitiveRenderer>(new IPrimitiveRenderer2d_Skia(nullptr))});
            commune.AttachCanvas(canvas);
            std::unique_ptr<ILayoutFrame> f(make());
            f->InsertChild(new Filler(), -1);
            set(*f, &g_PropDef_ClipChildren, IVariant(clip));
            bounds(*f);
            {
                // The context starts with the full canvas as its clip and ends its life before the
                // pixels are read.
                IDrawContext ctx(&commune, nullptr, tRect<int>(0, 0, 160, 120));
                f->DrawTraversal(ctx);
                EXPECT_EQ(ctx.GetClipRect(), tRect<int>(0, 0, 160, 120)); // put back after the children
            }
            const uint8_t* p = canvas->GetPtr(true, kMemoryRead);
            // The steps sample the canvas but still pin the border closely: x takes 99 and 102, y
            // takes 98 and 105, on either side of 100.
            for (int y = 0; y < 120; y += 7)
                for (int x = 0; x < 160; x += 3) {
                    uint32_t word = 0;
                    // Rows are found by stride, which may exceed width * 4, and memcpy reads the
                    // word without relying on alignment.
                    std::memcpy(&word, p + y * canvas->GetStride() + x * 4, 4);
                    const bool inside = x < 100 && y < 100;
                    // The condition groups as (inside || !clip). Pixels outside a clipped frame
                    // must still hold the 0 they had before drawing.
                    EXPECT_EQ(word, inside || !clip ? 0xFFFF0000u : 0u) << x << "," << y;
                }
            canvas->ReturnPtr();
            // The canvas is detached while the commune still exists, and only then do the commune
            // and the canvas go.
            commune.AttachCanvas(nullptr);
        }
        SmartBody::release(canvas);
    }
}

TEST_F(LayoutFrame, SizeToStringsAndRectangleLocks) {
    std::unique_ptr<ILayoutFrame> f(make());
    set(*f, &g_PropDef_SizeTo, IVariant(QXString<char>("actor")));
    // The expected values alternate between the two modes, so each step has to change the setting
    // and cannot pass on a leftover value. An unknown string selects the own rectangle.
    EXPECT_EQ(f->GetSizeTo(), MSizeMove::kSizeToActor);
    set(*f, &g_PropDef_SizeTo, IVariant(QXString<char>("RECT")));
    EXPECT_EQ(f->GetSizeTo(), MSizeMove::kSizeToOwnRect);
    set(*f, &g_PropDef_SizeTo, IVariant(int32_t(2)));
    EXPECT_EQ(f->GetSizeTo(), MSizeMove::kSizeToActor);
    set(*f, &g_PropDef_SizeTo, IVariant(QXString<char>("other")));
    EXPECT_EQ(f->GetSizeTo(), MSizeMove::kSizeToOwnRect);

    f->SetDimensionLocked(MSizeMove::kDimsLockWidth);
    EXPECT_TRUE(f->SetWorldRect(tRect<float>(0, 0, 300, 50), false));
    // The locked width of 100 is kept around the centre of the requested rectangle: the centre of
    // 0 to 300 is 150, giving 100 to 200. The unlocked height follows the request.
    EXPECT_EQ(f->GetFinalizedWorldRect(), tRect<float>(100, 0, 200, 50));
    // With true as the second argument the lock is passed over and the rectangle is taken whole.
    EXPECT_TRUE(f->SetWorldRect(tRect<float>(0, 0, 300, 50), true));
    EXPECT_EQ(f->GetFinalizedWorldRect(), tRect<float>(0, 0, 300, 50));
    // Left 10 lies beyond right 0; such a rectangle is refused even when locks are passed over.
    EXPECT_FALSE(f->SetWorldRect(tRect<float>(10, 0, 0, 50), true));
}

TEST_F(LayoutFrame, SwappingAlgorithmsKeepsTheirSettings) {
    std::unique_ptr<ILayoutFrame> f(make());
    set(*f, &g_PropDef_LayoutAlgo, IVariant(int32_t(5)));
    set(*f, &g_PropDef_RowPad, IVariant(7.0f));
    set(*f, &g_PropDef_HorzAlignment, IVariant(uint32_t(2)));
    f->SetInsets(tRect<float>(1, 2, 3, 4));
    set(*f, &g_PropDef_LayoutAlgo, IVariant(int32_t(3)));
    EXPECT_EQ(get(*f, &g_PropDef_LayoutAlgo).toInt32(), 3);
    // The fake of kind 3 sets its own padding when built, so the 7 must be carried over after the
    // new algorithm exists.
    EXPECT_EQ(get(*f, &g_PropDef_RowPad).toFloat32(), 7.0f);
    EXPECT_EQ(get(*f, &g_PropDef_HorzAlignment).toInt32(), 2);
    EXPECT_EQ(f->GetInsets(), tRect<float>(1, 2, 3, 4));
    // The row count is not carried over: the old algorithm had 2 rows, and the new one shows its
    // own default of 10.
    EXPECT_EQ(get(*f, &g_PropDef_LayoutNumRows).toInt32(), 10);
    set(*f, &g_PropDef_LayoutNumRows, IVariant(int32_t(0)));
    EXPECT_EQ(get(*f, &g_PropDef_LayoutNumRows).toInt32(), 1);
    set(*f, &g_PropDef_LayoutAlgo, IVariant(int32_t(9))); // makes nothing: unchanged
    // The fake maker would build an object for 9 too, so it is the frame that keeps the old
    // algorithm here.
    EXPECT_EQ(get(*f, &g_PropDef_LayoutAlgo).toInt32(), 3);

    // Without any maker: no algorithm, zero insets, setters do nothing.
    ALayout::RegisterMaker(nullptr);
    // The maker has to be gone before the algorithm is dropped, so that no replacement can be
    // made. TearDown registers the old maker again.
    f->UseLayoutAlgo(nullptr);
    f->SetInsets(tRect<float>(5, 5, 5, 5));
    EXPECT_EQ(f->GetInsets(), tRect<float>());
    EXPECT_EQ(get(*f, &g_PropDef_LayoutAlgo).toInt32(), 0);
}

// A frame record of `version`: node base, group, rectangle, locks, [old rectangle], [type, its record],
// [duration].
ByteString frameRecord(uint32_t version, uint8_t type) {
    MemStorage out(true);
    out << uint32_t(1) << uint32_t(0) << uint16_t(0) << uint16_t(0x0004);
    if (version >= 0x90015)
        out << int32_t(0);
    if (version >= 0x90040)
        out << std::map<QXString<char>, IVariant>();
    out << uint8_t(0) << int32_t(0);
    if (version > 0x90012)
        out << int32_t(1000);
    out << 0.0f << 0.0f << 60.0f << 30.0f << uint8_t(0) << uint8_t(1) << false;
    // These four values differ from the rectangle above on purpose: the reader must consume them,
    // yet the frame must still end up at (0, 0, 60, 30).
    if (version <= 0x80007)
        out << 1.0f << 2.0f << 3.0f << 4.0f;
    // Type 0 has no algorithm record behind it. For other types the 4 is the row count that
    // FakeLayout::Read picks up.
    if (version >= 0x80006) {
        out << type;
        if (type != 0)
            out << int32_t(4);
    }
    if (version >= 0x90027)
        out << 2.5f;
    return out.m_buffer;
}

TEST_F(LayoutFrame, RecordsOfEachFormat) {
    struct Case {
        uint32_t version;
        uint8_t type;
        int algo; // after reading
        float duration;
    };
    // The versions sit on both sides of the format changes: 0x80005 has no type field, so its 5 is
    // never written and no algorithm results; 0x80006 and 0x80007 hold both the old rectangle and
    // a type; 0x90027 is the first with a duration.
    for (const Case& c : {Case{0x80005, 5, 0, 0}, Case{0x80006, 3, 3, 0}, Case{0x80007, 0, 0, 0},
                          Case{0x90026, 5, 5, 0}, Case{0x90027, 5, 5, 2.5f}}) {
        FileBase file("Scene");
        file.SetFormatVersion(c.version);
        auto* f = new ILayoutFrame();
        file.InsertChild(f, -1);
        MemStorage in(frameRecord(c.version, c.type), false);
        uint32_t id, name;
        in >> id >> name;
        f->Read(&file, in);
        // Checks that every optional field was consumed exactly; a wrong version limit would show
        // up here.
        EXPECT_EQ(in.Tell(), in.Size()) << std::hex << c.version;
        EXPECT_EQ(get(*f, &g_PropDef_LayoutAlgo).toInt32(), c.algo) << std::hex << c.version;
        EXPECT_EQ(get(*f, &g_PropDef_AnimationDuration).toFloat32(), c.duration);
        EXPECT_EQ(f->GetFinalizedWorldRect(), tRect<float>(0, 0, 60, 30));
        EXPECT_EQ(f->GetDimensionsLocked(), MSizeMove::kDimsLockWidth);
        // A frame read without an algorithm gets one only on activation: kind 5, with the two rows
        // the fake maker gives it.
        if (c.algo == 0) {
            f->onActiveTraversal(true);
            EXPECT_EQ(get(*f, &g_PropDef_LayoutAlgo).toInt32(), 5);
            EXPECT_EQ(get(*f, &g_PropDef_LayoutNumRows).toInt32(), 2);
        }
        if (c.algo == 3) {
            // The 4 comes from the record; without reading it the fake would report 10.
            EXPECT_EQ(get(*f, &g_PropDef_LayoutNumRows).toInt32(), 4);
        }
        // Written in the current form and read back.
        MemStorage out(true);
        f->Write(out);
        // No format version is set on this file, so the record just written must match the version
        // a new FileBase starts with.
        FileBase current("Current");
        auto* back = new ILayoutFrame();
        current.InsertChild(back, -1);
        MemStorage again(out.m_buffer, false);
        again >> id >> name;
        back->Read(&current, again);
        EXPECT_EQ(again.Tell(), again.Size());
        EXPECT_EQ(back->GetFinalizedWorldRect(), tRect<float>(0, 0, 60, 30));
    }
}

} // namespace layoutframetest
