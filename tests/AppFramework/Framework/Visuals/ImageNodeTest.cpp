// Image nodes: the blitter-or-quad choice, flips, texture extents, envelopes and their property message,
// records by format version, the blit's settings (set and restored), the missing-image case, pixel hits and
// the image cache entry of the last holder.
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/NodeRecords.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/GRAPHICS/Blit/APrimitiveRendererBlitter.h"
#include "AppFramework/GRAPHICS/Image/IImageCache.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "Utils/Storage/MemStorage.h"

namespace imagenodetest {

// With every side defaulting to zero, R() is the empty rectangle at the origin. The tests compare
// against it, or its spelled-out form, for a node without an image and for damaged rectangles.
tRect<float> R(float l = 0, float t = 0, float r = 0, float b = 0) {
    return tRect<float>(l, t, r, b);
}

// A 32-bit image of w x h whose pixel (x, y) is opaque when (x + y) is even, clear otherwise.
CountedPointer<QXImage> checkerImage(int w, int h) {
    // All three colour channels hold 200, so channel order cannot affect a result; only alpha
    // follows the pattern. Pixel (0, 0) is opaque, (1, 0) is clear and (3, 1) is opaque because
    // its sum is 4.
    CountedPointer<QXImage> image(new QXImage());
    image->Allocate(w, h, kPix32Alpha);
    uint8_t* p = image->GetPtr(true, MemoryAccess_t(1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are addressed through the image's stride, not w * 4, so the fill stays right if
            // rows carry padding.
            uint8_t* px = p + y * image->GetStride() + x * 4;
            px[0] = px[1] = px[2] = 200;
            px[3] = (x + y) % 2 == 0 ? 255 : 0;
        }
    // The pixel access opened by GetPtr is closed before the image is handed to a node.
    image->ReturnPtr();
    return image;
}

ITransform2d transform(float tx, float ty, float angle, float sx, float sy) {
    ITransform2d t;
    t.SetViaParameters(tx, ty, angle, sx, sy);
    return t;
}

TEST(ImageNode, TheBoundsPassChoosesBlitterOrQuad) {
    // Each row departs from the plain case in one respect. Tiling (operation 2) and a scale of -1
    // stay with the blitter; a scale of 2, a rotation, stretching (operation 1), snapping switched
    // off and a skewed envelope each call for the quad. Only the horizontal operation varies; the
    // vertical one stays 0.
    struct Case {
        const char* what;
        ITransform2d xf;
        int opX;
        bool snap;
        bool skew;
        bool primitive;
    } cases[] = {
        {"plain", transform(10, 10, 0, 1, 1), 0, true, false, false},
        {"mirrored", transform(10, 10, 0, -1, 1), 0, true, false, false},
        {"scaled", transform(0, 0, 0, 2, 2), 0, true, false, true},
        {"rotated", transform(0, 0, 30, 1, 1), 0, true, false, true},
        {"stretched", transform(0, 0, 0, 1, 1), 1, true, false, true},
        {"tiled", transform(0, 0, 0, 1, 1), 2, true, false, false},
        {"not snapped", transform(0, 0, 0, 1, 1), 0, false, false, true},
        {"skewed envelope", transform(0, 0, 0, 1, 1), 0, true, true, true},
    };
    for (const Case& c : cases) {
        IVisualImage node;
        // The first image also sets the rectangle to -4,-2 to 4,2, and the skewed envelope below
        // is laid out against those numbers.
        node.SetImage(checkerImage(8, 4));
        node.SetSizeOps(c.opX, 0);
        node.SetSnapToPixel(c.snap);
        if (c.skew) {
            iTexturedQuad q;
            // The bottom edge is moved right by 2 while both edges stay 8 wide, so this is a pure
            // slant: the size still equals the image's and only the shape can rule out the
            // blitter.
            q.SetPts(-4, -2, 4, -2, 6, 2, -2, 2);
            node.SetEnvelope(q);
        }
        IWorldBoundsTraversalContext ctx;
        ctx.m_transform = c.xf;
        // The choice is made during this pass from the transform, size operation, snapping and
        // envelope, so all of them have to be in place before it runs.
        node.WorldBoundsTraversal(ctx);
        EXPECT_EQ(node.UsesPrimitive(), c.primitive) << c.what;
    }
}

TEST(ImageNode, FirstImageGivesTheSizeAndBlitRectSnaps) {
    IVisualImage node;
    tRect<float> r;
    node.GetRect(r);
    EXPECT_EQ(r, R());
    node.SetImage(checkerImage(8, 4));
    node.GetRect(r);
    // An 8 x 4 image gives a rectangle of the same size centred on the origin.
    EXPECT_EQ(r, R(-4, -2, 4, 2));
    IWorldBoundsTraversalContext ctx;
    ctx.m_transform = transform(10, 11, 0, 1, 1);
    node.WorldBoundsTraversal(ctx);
    tRect<int> canvas;
    node.GetCanvasRect(canvas);
    // The translation (10, 11) is added to -4,-2 and 4,2, giving 6,9 to 14,13.
    EXPECT_EQ(canvas, tRect<int>(6, 9, 14, 13));
    // The corner lands at 5.5, 8.75 and is rounded down to 5, 8. The far corner is then 8 and 4
    // further on, at 13, 12, so the blit needs no resampling.
    node.SetWorldRect(R(-4.5f, -2.25f, 3.5f, 1.75f), true);
    node.WorldBoundsTraversal(ctx);
    node.GetCanvasRect(canvas);
    EXPECT_EQ(canvas, tRect<int>(5, 8, 13, 12)) << "snapped to whole pixels at the image's own size";
}

TEST(ImageNode, FlipsMirrorTheRectangleOrOnlyTheTexture) {
    IVisualImage node;
    node.SetWorldRect(R(10, 0, 30, 20), true);
    // 5 is bit 4 plus bit 1. Only the two low bits are kept, so the node is left with the
    // left-right flip alone.
    node.SetFlippingFlags(5);
    EXPECT_EQ(node.GetFlipValue(), 1u) << "bit 4 dropped";
    // The flip is about the parent's axis at x = 0: 10 to 30 becomes -30 to -10, with the sides
    // exchanged so that left stays below right.
    EXPECT_EQ(node.GetFinalizedWorldRect(), R(-30, 0, -10, 20));
    EXPECT_EQ(node.GetTextureFlipFlags(), 1u);
    node.SetFlipAboutOwnAxis(true);
    // About its own axis the same flip leaves the rectangle where it was, and the texture flag
    // that went with the mirrored rectangle drops to 0. The stored flip value is not touched by
    // the switch.
    EXPECT_EQ(node.GetFinalizedWorldRect(), R(10, 0, 30, 20));
    EXPECT_EQ(node.GetTextureFlipFlags(), 0u);
}

TEST(ImageNode, TextureExtentsFollowTheSizeOperations) {
    IVisualImage node;
    node.SetImage(checkerImage(100, 50));
    // The quad is 300 wide and the image 100, so operations 0 and 2 count 300 / 100 = 3 texture
    // widths. Operation 1 spans the texture once and operation 3 gives 0.
    for (auto [op, u] : {std::pair{0, 3.0f}, {2, 3.0f}, {1, 1.0f}, {3, 0.0f}}) {
        node.SetSizeOps(op, 0);
        // A new quad for each operation keeps the coordinates of the previous round out of the
        // check.
        iTexturedQuad q;
        q.SetPts(R(0, 0, 300, 50));
        node.updateEnvelopeUVs(q);
        // Corners run top-left, top-right, bottom-right, bottom-left, so corner 1 shows the full u
        // and corner 3 the full v. The quad is exactly as tall as the image, hence v = 50 / 50 = 1
        // in each round.
        EXPECT_FLOAT_EQ(q.GetCorner(1).u, u) << op;
        EXPECT_FLOAT_EQ(q.GetCorner(3).v, 1.0f);
    }
}

TEST(ImageNode, EnvelopeDefaultsResetAndMessage) {
    IVisualImage node;
    node.SetWorldRect(R(-10, -10, 10, 10), true);
    iTexturedQuad q;
    tPoint<float> pivot;
    // Asking for the envelope must not turn a node that never had one into a shaped node.
    node.GetEnvelope(q, pivot);
    EXPECT_TRUE(node.IsDefaultEnvelope());

    // A trapezoid: top edge 120, bottom edge 80.
    iTexturedQuad trapezoid;
    trapezoid.SetPts(-60, -20, 60, -20, 40, 20, -40, 20);
    node.SetEnvelope(trapezoid);
    EXPECT_FALSE(node.IsDefaultEnvelope());
    tRect<float> r;
    node.GetRect(r);
    // A shaped envelope redefines the node's rectangle as the bounds of its corners. The wider top
    // edge decides the width here, and the earlier -10 to 10 rectangle is gone.
    EXPECT_EQ(r, R(-60, -20, 60, 20));

    // The property message carries the envelope to another node.
    IPropertyList got;
    ASSERT_EQ(node.Get(&g_PropDef_EnvelopeQuad, got, ISceneGNode::kValueAsHeld), 1u);
    IVisualImage other;
    auto it = got.begin();
    auto end = got.end();
    ASSERT_EQ(other.Set(it, end), 1u);
    // The receiving node had no rectangle or image of its own, so these bounds can only have come
    // from the message.
    other.GetRect(r);
    EXPECT_EQ(r, R(-60, -20, 60, 20));
    iTexturedQuad a, b;
    tPoint<float> pa, pb;
    node.GetEnvelope(a, pa);
    other.GetEnvelope(b, pb);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(a.GetCorner(i).x, b.GetCorner(i).x);
        EXPECT_FLOAT_EQ(a.GetCorner(i).y, b.GetCorner(i).y);
    }

    node.ResetEnvelope(true);
    node.GetRect(r);
    // The reset drops the shape but keeps the size the envelope had given: 120 wide, not the 20
    // set at the start of the test.
    EXPECT_FLOAT_EQ(r.right - r.left, 120.0f);
    EXPECT_TRUE(node.IsDefaultEnvelope());
}

TEST(ImageNode, DefaultEnvelopeTolerance) {
    // The two offsets bracket the limit: a deviation of 0.000005 still counts as the default
    // envelope, one of 0.00002 does not.
    for (auto [offset, expected] : {std::pair{0.000005f, true}, {0.00002f, false}}) {
        IVisualImage node;
        node.SetWorldRect(R(-10, -10, 10, 10), true);
        MemStorage message(true);
        iTexturedQuad q;
        q.SetPts(R(-10, -10, 10, 10));
        // The message is a flag, two floats and then the points. The offset goes in as the first
        // float while the points are shifted the opposite way, so this small offset is all that
        // separates the envelope from the node's own rectangle.
        message << false << offset << 0.0f;
        q.TransformPts(-offset, 0);
        q.WritePointsToStorage(message);
        // Reading needs a second storage opened on the finished bytes; the first one was opened
        // for writing.
        MemStorage in(message.m_buffer, false);
        node.ReadEnvelopePropMessage(in);
        EXPECT_EQ(node.IsDefaultEnvelope(), expected) << offset;
    }
}

class ImageRecord : public ::testing::Test {
protected:
    // A record of `version`: node base, size operations, rectangle, [inset flags], references, envelope.
    // `rect`, the pivot's x and the first point's x may be replaced (damaged records).
    ByteString record(uint32_t version, bool envelope, tRect<float> rect = R(-5, -5, 5, 5),
                      float pivotX = 1.0f, float firstX = -5.0f, uint16_t locks = 0,
                      const float* points = nullptr) {
        // The order of the writes below is the record format itself. A field left out or added for
        // the wrong version shifts everything after it, so each version test has to match what the
        // reader expects.
        MemStorage out(true);
        // The flag word carries the bit that tells the reader an envelope comes at the end, so it
        // must agree with the block written under the same condition below.
        const uint16_t word = AVisual::kBoxPick | (envelope ? IVisualImage::kEnvelopeFollows : 0) | locks;
        out << uint32_t(1) << uint32_t(0) << word << uint16_t(0x0004) << int32_t(0);
        if (version >= 0x90040)
            out << std::map<QXString<char>, IVariant>();
        out << uint8_t(0) << rect.left << rect.top << rect.right << rect.bottom;
        if (version > 0x90028)
            out << uint16_t(0);
        out << uint32_t(0xFFFFFFFF);
        if (version >= 0x90010)
            out << uint32_t(0xFFFFFFFF);
        if (envelope) {
            // Records up to 0x90021 hold no pivot; the envelope's points then follow the
            // references directly.
            if (version > 0x90021)
                out << pivotX << 2.0f;
            // Each corner is x, y, u, v. The default corners (-5,-5), (5,-5), (7,5), (-3,5) bound
            // -5,-5 to 7,5, which differs from the default rectangle's right side of 5, so a test
            // can tell which of the two the node took. When points is given, firstX has no effect.
            const float pts[16] = {firstX, -5, 0, 0, 5, -5, 1, 0, 7, 5, 1, 1, -3, 5, 0, 1};
            for (int i = 0; i < 16; ++i)
                out << (points ? points[i] : pts[i]);
        }
        return out.m_buffer;
    }
    IVisualImage* read(const ByteString& bytes, uint32_t version) {
        std::ostringstream what;
        what << std::hex << version;
        return scenetest::readRecord(m_file, bytes, version, new IVisualImage(), what.str());
    }
    // Saves the node, reads the bytes back and saves again, three times: every save after the first writes
    // the bytes of the one before.
    void expectSavesAlike(IVisualImage* node, uint32_t version) {
        ByteString previous;
        IVisualImage* current = node;
        // The first pass only stores its bytes, since there is nothing to compare yet. The two
        // later passes each write a node read from the previous bytes, so rounding that creeps in
        // with every save shows up as a difference.
        for (int pass = 0; pass < 3; ++pass) {
            MemStorage out(true);
            current->Write(out);
            if (pass > 0)
                EXPECT_EQ(out.m_buffer, previous) << "pass " << pass;
            previous = out.m_buffer;
            current = read(previous, version);
        }
    }
    FileBase m_file{"Scene"};
};

TEST_F(ImageRecord, PivotAndEnvelopeByVersion) {
    // This version lies below every threshold in record() except the one for the second reference,
    // so the record has neither inset flags nor a pivot, and the pivot reads as zero.
    IVisualImage* noPivot = read(record(0x90020, true), 0x90020);
    tPoint<float> pivot;
    noPivot->GetPivotPt(pivot);
    EXPECT_EQ(pivot, tPoint<float>(0, 0));
    EXPECT_FALSE(noPivot->IsDefaultEnvelope());
    EXPECT_FALSE(noPivot->GetClassFlags() & IVisualImage::kEnvelopeFollows) << "cleared after reading";
    tRect<float> r;
    noPivot->GetRect(r);
    // The stored rectangle ends at 5; the 7 comes from the envelope's third corner.
    EXPECT_EQ(r, R(-5, -5, 7, 5));

    IVisualImage* withPivot = read(record(0x90030, true), 0x90030);
    withPivot->GetPivotPt(pivot);
    EXPECT_EQ(pivot, tPoint<float>(1, 2));
    withPivot->GetRect(r);
    EXPECT_EQ(r, R(-5, -5, 7, 5)) << "the points are moved by -pivot, then back by the pivot";

    IVisualImage* plain = read(record(0x90044, false), 0x90044);
    EXPECT_TRUE(plain->IsDefaultEnvelope());
    EXPECT_FALSE(plain->DoesSnapToPixel()) << "newer files keep the stored choice";
    // The same flag word is stored as for 0x90044 above, so the different snapping comes from the
    // version alone: the older file is switched to snapping on reading.
    IVisualImage* snapped = read(record(0x90037, false), 0x90037);
    EXPECT_TRUE(snapped->DoesSnapToPixel());
}

TEST_F(ImageRecord, WriteSetsTheEnvelopeFlagOnlyForShapedEnvelopes) {
    // Write takes no version argument, so the file is given its version before the nodes are
    // inserted and saved.
    m_file.SetFormatVersion(NodeProps::kCurrentFormatVersion);
    auto* plain = new IVisualImage();
    m_file.InsertChild(plain, -1);
    plain->SetWorldRect(R(-5, -5, 5, 5), true);
    plain->ResetEnvelope(false);
    MemStorage a(true);
    plain->Write(a);
    // Checked after Write because that is where the flag is brought in line with the envelope.
    EXPECT_FALSE(plain->GetClassFlags() & IVisualImage::kEnvelopeFollows);
    IVisualImage* back = read(a.m_buffer, NodeProps::kCurrentFormatVersion);
    EXPECT_TRUE(back->IsDefaultEnvelope());

    auto* shaped = new IVisualImage();
    m_file.InsertChild(shaped, -1);
    iTexturedQuad q;
    q.SetPts(-5, -5, 5, -5, 7, 5, -3, 5);
    shaped->SetEnvelope(q);
    MemStorage b(true);
    shaped->Write(b);
    // A shaped envelope adds a pivot of two floats, 8 bytes, and four corners of four floats, 4 *
    // 4 * 4 = 64 bytes. Everything else in the two records has the same length.
    EXPECT_EQ(b.m_buffer.size(), a.m_buffer.size() + 8 + 64);
    IVisualImage* again = read(b.m_buffer, NodeProps::kCurrentFormatVersion);
    tRect<float> r;
    again->GetRect(r);
    // The stored points pass through the envelope's normalisation: equal to within float rounding.
    EXPECT_NEAR(r.left, -5, 1e-5);
    EXPECT_NEAR(r.top, -5, 1e-5);
    EXPECT_NEAR(r.right, 7, 1e-5);
    EXPECT_NEAR(r.bottom, 5, 1e-5);
    EXPECT_FALSE(again->IsDefaultEnvelope());
}

// Non-finite numbers, numbers beyond 2^24 pixels or nonzero ones within 2^-24 pixels of zero, in a damaged
// record or message: the rectangle reads as an empty one at the origin, the envelope as the node's own; a
// message with them changes nothing. Written and read again, such a node gives the same bytes.
TEST_F(ImageRecord, NonFiniteRectangleAndEnvelopeReadAsDefaults) {
    // The bounds are 2^24 = 16777216, which 3e7 exceeds, and 2^-24, about 6e-8, which 9.5e-38 and
    // 8.7e-40 fall below. Exact zero is allowed.
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    const uint32_t version = NodeProps::kCurrentFormatVersion;
    // There are two outcomes. A bad point or pivot discards the envelope and keeps the stored -5
    // to 5 rectangle. A bad side empties the rectangle, but the sound envelope then supplies -5,-5
    // to 7,5 and stays shaped. In the row that moves out of range, 3e38 less a pivot of -3e38 is
    // 6e38, above the largest float of about 3.4e38.
    struct Case {
        const char* what;
        tRect<float> rect;
        float pivotX, firstX;
        tRect<float> expected;
        bool defaultEnvelope;
    } cases[] = {
        {"a NaN point", R(-5, -5, 5, 5), 1, nan, R(-5, -5, 5, 5), true},
        {"an infinite point", R(-5, -5, 5, 5), 1, -inf, R(-5, -5, 5, 5), true},
        {"a NaN pivot", R(-5, -5, 5, 5), nan, -5, R(-5, -5, 5, 5), true},
        {"a point beyond the float range once moved", R(-5, -5, 5, 5), -3e38f, 3e38f, R(-5, -5, 5, 5), true},
        // Beyond 2^24 pixels a float holds no whole pixels and each save would round the envelope anew.
        {"a point beyond 2^24 pixels", R(-5, -5, 5, 5), 1, -3e7f, R(-5, -5, 5, 5), true},
        {"a pivot beyond 2^24 pixels", R(-5, -5, 5, 5), 1e21f, -5, R(-5, -5, 5, 5), true},
        // The rectangle goes to the origin; the envelope's finite points then give the rectangle.
        {"a NaN side", R(nan, -5, 5, 5), 1, -5, R(-5, -5, 7, 5), false},
        {"a side beyond 2^24 pixels", R(-5, -5, 5.7e17f, 5), 1, -5, R(-5, -5, 7, 5), false},
        // Below 2^-24 pixels the envelope's scaling overflows: the fuzz target's record, sides and pivot
        // tiny.
        {"a pivot within 2^-24 pixels of zero", R(-5, -5, 5, 5), 9.5e-38f, -5, R(-5, -5, 5, 5), true},
        {"a side within 2^-24 pixels of zero", R(0, 0, 8.7e-40f, 5), 1, -5, R(-5, -5, 7, 5), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IVisualImage* node = read(record(version, true, c.rect, c.pivotX, c.firstX), version);
        tRect<float> r;
        node->GetRect(r);
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(node->IsDefaultEnvelope(), c.defaultEnvelope);
        MemStorage first(true);
        node->Write(first);
        IVisualImage* back = read(first.m_buffer, version);
        MemStorage second(true);
        back->Write(second);
        EXPECT_EQ(second.m_buffer, first.m_buffer);
    }
    // With no envelope to supply a replacement, two bad sides empty the whole rectangle, including
    // the finite top and bottom.
    IVisualImage* plain = read(record(version, false, R(nan, 0, inf, 4)), version);
    tRect<float> r;
    plain->GetRect(r);
    EXPECT_EQ(r, R(0, 0, 0, 0));

    IVisualImage node;
    node.SetWorldRect(R(-10, -10, 10, 10), true);
    MemStorage message(true);
    iTexturedQuad q;
    // One NaN among eight coordinates is enough for the message to be refused as a whole; the node
    // keeps both its rectangle and its default envelope.
    q.SetPts(nan, 0, 1, 0, 1, 1, 0, 1);
    message << false << 0.0f << 0.0f;
    q.WritePointsToStorage(message);
    MemStorage in(message.m_buffer, false);
    node.ReadEnvelopePropMessage(in);
    node.GetRect(r);
    EXPECT_EQ(r, R(-10, -10, 10, 10));
    EXPECT_TRUE(node.IsDefaultEnvelope());
}

// A damaged rectangle within 2^-24 pixels of zero on a node with every size and position lock set (the fuzz
// target's minimized record): it reads as the empty rectangle all the same. Kept by the locks, its size and
// centre were rounded anew by each save (one unit in the last place on each of three round trips).
TEST_F(ImageRecord, DamagedRectangleIsReplacedWhateverTheLocks) {
    const unsigned char damaged[] = {0x63, 0x70, 0x6f, 0x70, 0x00, 0x00, 0x00, 0x00, 0x03, 0x03,
                                     0x03, 0xfd, 0x02, 0x03, 0x03, 0x03, 0x03, 0x03, 0x00, 0x03,
                                     0x03, 0x03, 0x44, 0x00, 0x09, 0x00, 0x03, 0xff, 0xff, 0xff,
                                     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    m_file.SetFormatVersion(0x90044);
    auto* node = new IVisualImage();
    m_file.InsertChild(node, -1);
    MemStorage in(ByteString(damaged, sizeof damaged), false);
    // Read starts after the record's two leading 32-bit words, so they are taken off the stream
    // first.
    uint32_t id, name;
    in >> id >> name;
    node->Read(&m_file, in);
    const uint16_t locks = AVisual::kLockWidth | AVisual::kLockHeight | AVisual::kLockX | AVisual::kLockY;
    // The locks have to survive the reading, otherwise the empty rectangle below would not show
    // that it is applied in spite of them.
    EXPECT_EQ(node->GetClassFlags() & locks, locks) << "the locks stay as stored";
    tRect<float> r;
    node->GetRect(r);
    EXPECT_EQ(r, R(0, 0, 0, 0));
    EXPECT_TRUE(node->IsDefaultEnvelope());
    // The version passed here must be the one set on the file above, as the saved bytes are read
    // back under it.
    expectSavesAlike(node, 0x90044);
}

// A node with its position locked whose envelope has no width (the fuzz target's finding): the rectangle the
// envelope gives is what was written, so it is taken whatever the locks, and each save writes the same bytes.
// Kept by the locks, the centre was rounded anew by the first saves.
TEST_F(ImageRecord, AnEnvelopeRectangleIsTakenWhateverTheLocks) {
    const uint32_t version = 0x90044;
    // All four x values are 0 while y runs from -392 to 392, so the envelope has height but no
    // width.
    const float points[16] = {0, -392, 0, 0, 0, -392, 1, 0, 0, 392, 1, 1, 0, 392, 0, 1};
    for (const uint16_t locks :
         {uint16_t(AVisual::kLockX | AVisual::kLockY),
          uint16_t(AVisual::kLockX | AVisual::kLockY | AVisual::kLockWidth | AVisual::kLockHeight)}) {
        SCOPED_TRACE(locks);
        // The stored rectangle is centred on (4, -1) and the envelope on (0, 0). Position locks
        // that were obeyed here would therefore hold a different centre from the one the envelope
        // gives.
        expectSavesAlike(read(record(version, true, R(-3, -7, 11, 5), 0, 0, locks, points), version),
                         version);
    }
}

// A rotated envelope whose corners no scaling to the unit square and back gives again exactly: saved unchanged, a
// record read from a file keeps its corners to the bit, on every save; moved after the read, it is written at the
// new place.
TEST_F(ImageRecord, AnUnchangedEnvelopeIsSavedWithTheCornersItWasReadWith) {
    const uint32_t version = 0x90044;
    const float points[16] = {0.1f,    -391.7f, 0, 0, 33.333f,  -17.01f, 1, 0,
                              12.7f, 392.123f, 1, 1, -21.9f, 101.3f, 0, 1};
    // The rectangle is exactly the bounds of the four points, so rectangle and envelope agree and
    // nothing has to be adjusted on reading.
    const ByteString bytes = record(version, true, R(-21.9f, -391.7f, 33.333f, 392.123f), 0.3f, 0, 0, points);
    IVisualImage* node = read(bytes, version);
    MemStorage out(true);
    node->Write(out);
    ASSERT_GE(out.m_buffer.size(), 64u);
    // The envelope is the last part of the record, so its four corners of 16 bytes each are the
    // final 64 bytes. The size check above keeps the subtraction inside the buffer.
    MemStorage tail(ByteString(out.m_buffer.end() - 64, out.m_buffer.end()), false);
    for (int corner = 0; corner < 4; ++corner) {
        float x = 0, y = 0, u = 0, v = 0;
        // u and v are read only to step to the next corner; the comparison of x and y is exact,
        // without a rounding allowance.
        tail >> x >> y >> u >> v;
        EXPECT_EQ(x, points[corner * 4]) << corner;
        EXPECT_EQ(y, points[corner * 4 + 1]) << corner;
    }
    expectSavesAlike(node, version);

    // A second node is read from the original bytes so that the move starts from corners just as
    // they were read.
    IVisualImage* moved = read(bytes, version);
    tRect<float> r;
    moved->GetRect(r);
    ASSERT_TRUE(moved->SetWorldRect(R(r.left + 10, r.top, r.right + 10, r.bottom), true));
    MemStorage shifted(true);
    moved->Write(shifted);
    IVisualImage* back = read(shifted.m_buffer, version);
    tRect<float> backRect;
    back->GetRect(backRect);
    // After a move the corners are computed again instead of being repeated from the file, so a
    // small rounding difference is allowed.
    EXPECT_NEAR(backRect.left, r.left + 10, 1e-3);
    EXPECT_NEAR(backRect.right, r.right + 10, 1e-3);
}

// A blitter that records the settings each blit sees.
class RecordingBlitter : public IPrimitiveRendererBlitter32 {
public:
    // Returning true reports the blit as done; nothing is drawn, and the canvas-less blitter only
    // keeps a line of text.
    bool blitBlock(const tRect<int>& d, IImageBase*, const tRect<int>& s) override {
        record("block", d, s);
        return true;
    }
    bool blitRLE(const tRect<int>& d, IImageBase*, const tRect<int>& s) override {
        record("rle", d, s);
        return true;
    }
    void record(const char* kind, const tRect<int>& d, const tRect<int>& s) {
        // The settings are read at the moment of the blit, because the node puts the old ones back
        // afterwards. Only the right and bottom of the source rectangle are logged.
        const iRenderContext& c = GetRenderContext();
        m_log.push_back(std::string(kind) + " " + std::to_string(d.left) + "," + std::to_string(d.top) + "," +
                        std::to_string(d.right) + "," + std::to_string(d.bottom) + " src " +
                        std::to_string(s.right) + "x" + std::to_string(s.bottom) + " flips " +
                        std::to_string(c.m_flipFlags) + " ops " + std::to_string(c.m_horzFillMode) + "," +
                        std::to_string(c.m_vertFillMode) + " wrap " + std::to_string(c.m_textureWrapU) + "," +
                        std::to_string(c.m_textureWrapV));
    }
    std::vector<std::string> m_log;
};

TEST(ImageNode, BlitGetsItsSettingsAndRestoresThem) {
    // The test keeps its own counted reference, so the log and the render context can still be
    // read after the draw.
    CountedPointer<RecordingBlitter> blitter(new RecordingBlitter());
    IArtistCommune commune(kPix32, nullptr);
    commune.adoptRenderers({CountedPointer<APrimitiveRenderer>(blitter)});
    IVisualImage node;
    node.SetImage(checkerImage(8, 4));
    node.SetSizeOps(2, 0);
    node.SetFlipAboutOwnAxis(true);
    node.SetFlippingFlags(1);
    IWorldBoundsTraversalContext bounds;
    bounds.m_transform = transform(20, 30, 0, 1, 1);
    node.WorldBoundsTraversal(bounds);
    ASSERT_FALSE(node.UsesPrimitive());
    IDrawContext ctx(&commune, nullptr, tRect<int>(0, 0, 100, 100));
    ctx.m_originX = 1;
    // The context brings its own top-bottom flip, which has to be combined with the node's
    // left-right flip: 1 and 2 give the 3 in the log.
    ctx.m_flipFlags = 2;
    node.DrawTraversal(ctx);
    ASSERT_EQ(blitter->m_log.size(), 1u);
    // The rectangle -4,-2 to 4,2 moved by (20, 30) is 16,28 to 24,32, and the context's x origin
    // adds 1. Wrap is 1 on the tiled axis and 2 on the other.
    EXPECT_EQ(blitter->m_log[0], "block 17,28,25,32 src 8x4 flips 3 ops 2,0 wrap 1,2");
    const iRenderContext& after = blitter->GetRenderContext();
    EXPECT_EQ(after.m_flipFlags, 0u);
    EXPECT_EQ(after.m_horzFillMode, 0);
    EXPECT_EQ(after.m_textureWrapU, 2);
}

TEST(ImageNode, PixelHitsAndTheMissingImage) {
    IVisualImage node;
    node.SetImage(checkerImage(4, 4));
    node.SetWorldRect(R(0, 0, 4, 4), true);
    IWorldBoundsTraversalContext bounds;
    node.WorldBoundsTraversal(bounds);
    // Each probe gets a new context and result, so no state carries over from one hit to the next.
    auto hit = [&](int x, int y, uint32_t flags = 0) {
        IHitDetectContext ctx;
        ctx.m_x = x;
        ctx.m_y = y;
        ctx.m_flags = flags;
        IHitDetectReturnData out;
        return node.HitDetectTraversal(ctx, out);
    };
    EXPECT_TRUE(hit(0, 0)) << "box picking is on by default";
    // Box picking has to be switched off before the image's alpha can decide a hit.
    IPropertyList off{IProperty(nullptr, &g_PropDef_BoxPick, IVariant(false))};
    auto it = off.begin();
    auto end = off.end();
    node.Set(it, end);
    EXPECT_TRUE(hit(0, 0));
    EXPECT_FALSE(hit(1, 0)) << "a clear pixel";
    // The context flag asks for a box test for this one probe, so the same clear pixel now counts.
    EXPECT_TRUE(hit(1, 0, IHitDetectContext::kBoxTest));
    EXPECT_TRUE(hit(3, 1));
    // The right edge is exclusive: a rectangle from 0 to 4 covers the pixels 0 to 3.
    EXPECT_FALSE(hit(4, 0));

    IVisualImage missing;
    missing.SetWorldRect(R(0, 0, 10, 10), true);
    IPropertyList off2{IProperty(nullptr, &g_PropDef_BoxPick, IVariant(false))};
    auto it2 = off2.begin();
    auto end2 = off2.end();
    missing.Set(it2, end2);
    // With no image there are no pixels to test, so with box picking off a point inside the
    // rectangle still has to hit.
    missing.WorldBoundsTraversal(bounds);
    IHitDetectContext ctx;
    ctx.m_x = 5;
    ctx.m_y = 5;
    IHitDetectReturnData out;
    EXPECT_TRUE(missing.HitDetectTraversal(ctx, out)) << "hit like the marker drawn on the blitter path";
}

TEST(ImageNode, TheLastHolderTakesTheCacheEntryOut) {
    // The stub loader reads no file and hands the revision back. It is installed for the whole
    // cache, which is why the test removes it at the end, after both nodes are gone.
    IImageCache::SetLoader([](QXImage&, const QXString<char>&, unsigned revision) { return revision; });
    {
        // The nodes are held by unique_ptr so that each can be destroyed at a chosen point between
        // the checks.
        auto first = std::make_unique<IVisualImage>();
        first->GetImageRef().name = "shared.img";
        auto second = std::make_unique<IVisualImage>();
        second->GetImageRef().name = "shared.img";
        EXPECT_TRUE(first->LoadImage());
        EXPECT_TRUE(second->LoadImage());
        // Both nodes name the same image, so the second load must give the object already in the
        // cache.
        EXPECT_EQ(first->GetImage().get(), second->GetImage().get());
        first.reset();
        EXPECT_NE(IImageCache::Instance().Peek("shared.img"), nullptr);
        second.reset();
        EXPECT_EQ(IImageCache::Instance().Peek("shared.img"), nullptr);
    }
    IImageCache::SetLoader(nullptr);
}

// A 2-D renderer that records the textured polygons reaching it with the settings they are drawn under.
class RecordingDrawer : public APrimitiveRenderer2d {
public:
    RecordingDrawer() : APrimitiveRenderer2d("recorder", nullptr) {}
    // Accepting any pixel format lets the commune pick this renderer whatever format it was made
    // with.
    bool IsCompatible(PixelFormat_t) override { return true; }
    void GetPixel(int, int, IRGB&) override {}
    uint32_t GetPixelNative(int, int) override { return 0; }
    void FillEllipse(float, float, float, float, IBrushAttributes&, const ITransform2d*) override {}
    void DrawEllipse(float, float, float, float, IPenAttributes&, const ITransform2d*) override {}
    void SetPenAttributes(const IPenAttributes&) override {}
    void SetBrushAttributes(const IBrushAttributes&) override {}
    uint32_t RGBToNative(const IRGB& c) override { return c.GetPacked(); }
    void DrawPolygon(const Point2d*, int, IPenAttributes&, bool) override {}
    void FillPolygon(const Point2d*, int, IBrushAttributes&) override {}
    void drawPixelU(int, int, uint32_t) override {}
    // The two texture overrides differ only in the word they log, which shows whether the node
    // chose the flat or the perspective call.
    void DrawTexturePoly(const Point3d_T* p, int count, IImageBase* image) override {
        record("flat", p, count, image);
    }
    void DrawTexturePolyPerspective(const Point3d_T* p, int count, IImageBase* image) override {
        record("perspective", p, count, image);
    }
    void record(const char* kind, const Point3d_T* p, int count, IImageBase* image) {
        const iRenderContext& c = GetRenderContext();
        char text[96];
        std::string line = kind;
        for (int i = 0; i < count; ++i) {
            // %g prints whole numbers without decimals, so 11.0f appears as 11 and matches the
            // expected text. The piece is formatted into a bounded buffer and appended corner by
            // corner.
            std::snprintf(text, sizeof text, " (%g,%g uv %g,%g)", p[i].x, p[i].y, p[i].u, p[i].v);
            line += text;
        }
        std::snprintf(text, sizeof text, " fill %d,%d wrap %d,%d", c.m_horzFillMode, c.m_vertFillMode,
                      c.m_textureWrapU, c.m_textureWrapV);
        line += text;
        m_log.push_back(line);
        // The image is kept as a plain pointer for comparison only; the test holds the counted
        // reference.
        m_images.push_back(image);
    }
    std::vector<std::string> m_log;
    std::vector<IImageBase*> m_images;
};

TEST(ImageNode, TexturedQuadReachesTheRendererWithItsSettings) {
    CountedPointer<RecordingDrawer> drawer(new RecordingDrawer());
    IArtistCommune commune(kPix32, nullptr);
    commune.adoptRenderers({CountedPointer<APrimitiveRenderer>(drawer)});
    CountedPointer<QXImage> image = checkerImage(8, 4);
    // The 16 x 4 rectangle holds the 8 x 4 image twice across, so u runs to 16 / 8 = 2; the scale
    // of 2 enlarges the quad without adding repeats. A left-right flip exchanges u 0 and 2, a
    // top-bottom flip exchanges v 0 and 1, and the corners stay in place.
    struct Case {
        const char* what;
        unsigned flips;
        int opX, opY;
        const char* quad;
    } cases[] = {
        // Twice the size at (10, 20), drawn with the context's origin (1, 2): x 11 to 43, y 22 to 30.
        {"tile across, once down", 0, 2, 0,
         "flat (11,22 uv 0,0) (43,22 uv 2,0) (43,30 uv 2,1) (11,30 uv 0,1) fill 2,0 wrap 1,2"},
        {"mirrored texture", 1, 2, 0,
         "flat (11,22 uv 2,0) (43,22 uv 0,0) (43,30 uv 0,1) (11,30 uv 2,1) fill 2,0 wrap 1,2"},
        {"stretched", 2, 1, 1,
         "flat (11,22 uv 0,1) (43,22 uv 1,1) (43,30 uv 1,0) (11,30 uv 0,0) fill 1,1 wrap 2,2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IVisualImage node;
        node.SetImage(image);
        node.SetWorldRect(R(0, 0, 16, 4), true);
        node.SetSizeOps(c.opX, c.opY);
        node.SetFlipAboutOwnAxis(true);
        node.SetFlippingFlags(c.flips);
        IWorldBoundsTraversalContext bounds;
        // The scale of 2 is what sends the tiled cases to the quad; unscaled, tiling would go to
        // the blitter.
        bounds.m_transform = transform(10, 20, 0, 2, 2);
        node.WorldBoundsTraversal(bounds);
        ASSERT_TRUE(node.UsesPrimitive());
        IDrawContext ctx(&commune, nullptr, tRect<int>(0, 0, 100, 100));
        ctx.m_originX = 1;
        ctx.m_originY = 2;
        // One drawer serves all the cases, so the previous entries must go before the count of one
        // can be checked.
        drawer->m_log.clear();
        drawer->m_images.clear();
        node.DrawTraversal(ctx);
        ASSERT_EQ(drawer->m_log.size(), 1u);
        EXPECT_EQ(drawer->m_log[0], c.quad);
        EXPECT_EQ(drawer->m_images[0], image.get());
        const iRenderContext& after = drawer->GetRenderContext();
        // These checks run for every case, so fill modes and wraps left behind by one draw would
        // be caught before the next node uses the same renderer.
        EXPECT_EQ(after.m_horzFillMode, 0) << "restored";
        EXPECT_EQ(after.m_vertFillMode, 0);
        EXPECT_EQ(after.m_textureWrapU, iRenderContext::kWrapNone);
        EXPECT_EQ(after.m_textureWrapV, iRenderContext::kWrapNone);
    }
}

} // namespace imagenodetest
