/*
 * Shows an image through a four-cornered envelope stretched over the node's rectangle. The
 * envelope is stored scaled to a unit square around zero, with its pivot apart, and is scaled back
 * to a rectangle whenever it is needed, so resizing leaves the stored corners alone. The bounds
 * pass chooses between a plain blit and a textured quad and leaves m_usePrimitive, m_canvasRect
 * and m_drawQuad for drawing and hit tests, which must follow it. LoadImage fetches the image when
 * the node becomes active; dropImage lets go of it. Read keeps the corners as stored, so that
 * Write can repeat them unchanged.
 */
#include "AppFramework/Framework/Visuals/IVisualImage.h"

#include <algorithm>
#include <cmath>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Blit/APrimitiveRendererBlitter.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Image/IImageCache.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "Net/Transport/NetApp.h"
#include "Utils/Storage/MemStorage.h"

namespace {

// Format versions at which the record changes. Mind the differing comparisons in Read: the palette
// reference is present from its version on, the "up to" values include their version, and the
// stored pivot starts only after its version.
constexpr uint32_t kPaletteRefFrom = 0x90010;
constexpr uint32_t kPivotZeroUpTo = 0x90018;
constexpr uint32_t kPivotReadAbove = 0x90021;
constexpr uint32_t kAlwaysSnapUpTo = 0x90037;
const tRect<float> kUnitSquare(-0.5f, -0.5f, 0.5f, 0.5f);

iTexturedQuad defaultEnvelope() {
    iTexturedQuad q;
    q.SetPts(kUnitSquare);
    q.UpdateBounds();
    return q;
}

float cornerDistance(const iTexturedQuad& q, int a, int b) {
    const auto& p = q.GetCorner(a);
    const auto& r = q.GetCorner(b);
    const float dx = r.x - p.x, dy = r.y - p.y, dz = r.z - p.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Texture addressing per axis: tile where the size operation repeats the image (2), end span otherwise.
int32_t imageAddressingMode(int32_t sizeOp) {
    return sizeOp == 2 ? iRenderContext::kWrapRepeat : iRenderContext::kWrapNone;
}

// Sets a renderer's per-draw settings for one image and restores them when it ends.
class ImageDrawSettings {
public:
    // The old settings are saved in the initialiser list, before the body overwrites them. With
    // null `flips` the context keeps its present flip flags.
    ImageDrawSettings(APrimitiveRenderer* renderer, int32_t opX, int32_t opY, const uint32_t* flips)
        : m_context(renderer->GetRenderContext()), m_flips(m_context.m_flipFlags),
          m_opX(m_context.m_horzFillMode), m_opY(m_context.m_vertFillMode) {
        if (flips != nullptr)
            m_context.m_flipFlags = *flips;
        apply(opX, opY);
    }
    ~ImageDrawSettings() {
        m_context.m_flipFlags = m_flips;
        apply(m_opX, m_opY); // the modes are derived again from the restored operations
    }
    ImageDrawSettings(const ImageDrawSettings&) = delete;
    ImageDrawSettings& operator=(const ImageDrawSettings&) = delete;

private:
    void apply(int32_t opX, int32_t opY) {
        m_context.m_horzFillMode = opX;
        m_context.m_vertFillMode = opY;
        m_context.m_textureWrapU = imageAddressingMode(opX);
        m_context.m_textureWrapV = imageAddressingMode(opY);
    }
    // Must stay the first member: the saved values are initialised from it, and members are
    // initialised in the order of declaration.
    iRenderContext& m_context;
    uint32_t m_flips;
    int32_t m_opX, m_opY;
};

bool imageHasPixels(QXImage* image) {
    if (image == nullptr)
        return false;
    // Run-length images are checked by their own pointer. For others, GetPtr is paired with
    // ReturnPtr at once, and afterwards the pointer is only compared with null.
    if (image->IsRLE())
        return image->GetRLEPtr() != nullptr;
    uint8_t* p = image->GetPtr(false, MemoryAccess_t(0));
    image->ReturnPtr();
    return p != nullptr;
}

// Coordinates within 2^24 pixels of the origin, and zero or at least 2^-24 pixels away from it: beyond,
// a float cannot hold every whole pixel, and below, the envelope's scaling to its rectangle overflows or
// loses every digit; either way moving the envelope by its pivot and scaling it rounds differently at every
// save. Such a number only comes from a damaged record (no scene is that large or that fine).
constexpr float kMaxCoordinate = 16777216.0f;
constexpr float kMinCoordinate = 1.0f / 16777216.0f;

bool usableCoordinate(float value) {
    const float magnitude = std::fabs(value);
    return std::isfinite(value) && magnitude <= kMaxCoordinate &&
           (magnitude == 0 || magnitude >= kMinCoordinate);
}

// Whether an envelope read from a record or a message can be used: every position, texture coordinate and
// the pivot are finite numbers, and the positions, the pivot and the rectangle they span are usable
// coordinates. A damaged record's NaN or infinite values would make the bounds, the scaling and every later
// write depend on the order of comparisons.
bool usableEnvelope(const iTexturedQuad& quad, const tPoint<float>& pivot) {
    if (!usableCoordinate(pivot.x) || !usableCoordinate(pivot.y))
        return false;
    for (int i = 0; i < 4; ++i) {
        const iTexturedQuad::Corner& c = quad.GetCorner(i);
        if (!std::isfinite(c.u) || !std::isfinite(c.v))
            return false;
        // The sums are tested as well as the corners: 16000000 and a pivot of 1000000 are both in
        // range, but their sum of 17000000 lies above 16777216.
        for (float value : {c.x, c.y, c.x + pivot.x, c.y + pivot.y})
            if (!usableCoordinate(value))
                return false;
    }
    return true;
}

} // namespace

IVisualImage::IVisualImage(const char* name) : AVisualRect(name), m_envelope(defaultEnvelope()) {
    // Starting with an empty rectangle lets SetImage give the node the size of its first image.
    m_rect = m_finalizedRect = tRect<float>();
    m_subclassWord |= kSnapToPixel;
}

// The copy shares the image through the counted pointer instead of duplicating its pixels, so a
// palette put on that image shows in both nodes. MakePaletteUnique separates them.
IVisualImage::IVisualImage(const IVisualImage& other)
    : AVisualRect(other), AEnvelopeRenderable(), m_image(other.m_image), m_imageRef(other.m_imageRef),
      m_paletteRef(other.m_paletteRef), m_pivot(other.m_pivot), m_envelope(other.m_envelope),
      m_recordEnvelope(other.m_recordEnvelope), m_drawQuad(other.m_drawQuad), m_flipFlags(other.m_flipFlags),
      m_usePrimitive(other.m_usePrimitive) {}

IVisualImage& IVisualImage::operator=(const IVisualImage& other) {
    if (this == &other)
        return *this;
    AVisualRect::operator=(other);
    // An identical image is kept without touching the cache. A different one goes through
    // dropImage, so that the old cache entry goes too if this node was the last holder.
    if (m_image.get() != other.m_image.get()) {
        dropImage();
        m_image = other.m_image;
    }
    m_imageRef = other.m_imageRef;
    m_paletteRef = other.m_paletteRef;
    m_pivot = other.m_pivot;
    m_envelope = other.m_envelope;
    m_recordEnvelope = other.m_recordEnvelope;
    m_drawQuad = other.m_drawQuad;
    m_flipFlags = other.m_flipFlags;
    m_usePrimitive = other.m_usePrimitive;
    return *this;
}

IVisualImage::~IVisualImage() {
    dropImage();
}

const ISceneGNodeClassDescription& IVisualImage::GetClassInfoS() {
    return NodeClasses::IVisualImage;
}

void IVisualImage::dropImage() {
    if (!m_image)
        return;
    // A count of 1 means that this node holds the last counted reference, so the cache entry is
    // removed with it. This has to happen before the pointer is cleared, because Remove is given
    // the image's address.
    if (m_image->refCount() == 1)
        IImageCache::Instance().Remove(GetCacheName(), m_image.get());
    m_image = nullptr;
}

// Envelope

void IVisualImage::updateEnvelopeUVs(iTexturedQuad& quad) const {
    if (!m_image)
        return;
    const tPoint<float> size = quad.GetSize();
    // Operation 1 stretches the image once over the side. Operations 0 and 2 keep its pixel size:
    // a side of 300 over 100 pixels gives 3, and the addressing mode decides whether that repeats.
    // Other operations give 0. The result depends on the quad's size, so callers scale the quad to
    // its final rectangle first.
    auto extent = [](int32_t op, float length, int pixels) {
        if (op == 1)
            return 1.0f;
        if (op == 0 || op == 2)
            return pixels > 0 ? length / float(pixels) : 0.0f;
        return 0.0f;
    };
    const float u = extent(m_sizeOpX, size.x, m_image->GetWidth());
    const float v = extent(m_sizeOpY, size.y, m_image->GetHeight());
    // Corners run 0 top left, 1 top right, 2 bottom right, 3 bottom left; the edge lengths in
    // ResetEnvelope rely on the same order.
    quad.SetUVs(0, 0, u, 0, u, v, 0, v);
}

void IVisualImage::GetEnvelope(iTexturedQuad& quad, tPoint<float>& pivot) {
    // The corners are returned relative to the pivot: a rectangle from 100 to 200 with its pivot
    // at 150 gives -50 to 50. SetEnvelope takes them in the same form.
    quad = m_envelope;
    quad.ScaleToRect(tRect<float>(m_rect.left - m_pivot.x, m_rect.top - m_pivot.y, m_rect.right - m_pivot.x,
                                  m_rect.bottom - m_pivot.y));
    updateEnvelopeUVs(quad);
    pivot = m_pivot;
}

void IVisualImage::SetEnvelope(const iTexturedQuad& quad) {
    applyEnvelope(quad, false);
}

void IVisualImage::applyEnvelope(const iTexturedQuad& quad, bool ignoreLocks) {
    // The incoming corners are relative to the pivot, so m_pivot must already hold its new value.
    // Their bounds plus the pivot become the node's rectangle, and the shape is then reduced to
    // the unit square. Corners spanning -50 to 50 around a pivot of 150 give a rectangle from 100
    // to 200.
    m_envelope = quad;
    // The corners kept from the record no longer describe the node, so Write must not repeat them.
    m_recordEnvelope.valid = false;
    const tRect<float> b = m_envelope.UpdateBounds();
    const tRect<float> rect(b.left + m_pivot.x, b.top + m_pivot.y, b.right + m_pivot.x, b.bottom + m_pivot.y);
    m_envelope.ScaleToRect(kUnitSquare);
    m_envelope.UpdateBounds();
    markForRedraw();
    onPropertyChanged(&g_PropDef_EnvelopeQuad);
    // The qualified call passes over this class's SetWorldRect, which would report the envelope
    // property a second time.
    AVisualRect::SetWorldRect(rect, ignoreLocks);
    onBoundsChanged();
}

void IVisualImage::ResetEnvelope(bool keepSize) {
    iTexturedQuad old;
    tPoint<float> oldPivot;
    // The old corners are fetched before pivot and shape are replaced, because the new size is
    // measured from them.
    GetEnvelope(old, oldPivot);
    m_pivot = tPoint<float>((m_rect.left + m_rect.right) * 0.5f, (m_rect.top + m_rect.bottom) * 0.5f);
    m_envelope = defaultEnvelope();
    m_recordEnvelope.valid = false;
    // Each side takes the longer of two opposite edges: a top edge of 80 and a bottom edge of 100
    // give a width of 100. Measuring edges instead of bounds lets a rotated envelope return to its
    // unrotated size.
    if (keepSize)
        SetSize(std::max(cornerDistance(old, 0, 1), cornerDistance(old, 3, 2)),
                std::max(cornerDistance(old, 0, 3), cornerDistance(old, 1, 2)), false);
    onBoundsChanged();
    markForRedraw();
    onPropertyChanged(&g_PropDef_EnvelopeQuad);
}

// Allows the pivot a tolerance of 1e-5 from the centre. Write compares exactly, so an envelope
// that counts as default here can still be stored in a record.
bool IVisualImage::IsDefaultEnvelope() {
    const float cx = (m_rect.left + m_rect.right) * 0.5f, cy = (m_rect.top + m_rect.bottom) * 0.5f;
    return std::fabs(m_pivot.x - cx) <= 1e-5f && std::fabs(m_pivot.y - cy) <= 1e-5f &&
           m_envelope.IsUprightRect();
}

// The message holds a reset flag and, if that is false, the pivot and the corners, as Get writes
// them. Everything is read into locals and checked before the node is touched.
void IVisualImage::ReadEnvelopePropMessage(MemStorage& in) {
    bool reset = false;
    in >> reset;
    if (reset) {
        ResetEnvelope(true);
        return;
    }
    float px = 0, py = 0;
    in >> px >> py;
    iTexturedQuad quad;
    quad.ReadPointsFromStorage(in);
    if (!usableEnvelope(quad, tPoint<float>(px, py)))
        return; // a message with non-finite numbers changes nothing
    // Set before SetEnvelope, which adds the pivot to the corners to find the rectangle.
    m_pivot = tPoint<float>(px, py);
    SetEnvelope(quad);
}

// Image and palette

void IVisualImage::SetImage(CountedPointer<QXImage> image) {
    if (image.get() == m_image.get())
        return;
    dropImage();
    // Only a node whose width and height are both zero takes its size from the image; otherwise
    // the existing rectangle stays. A 64 by 32 image gives a rectangle from -32 to 32 and from -16
    // to 16, with the pivot at its centre.
    if (image && imageHasPixels(image.get()) && GetWidth() == 0 && GetHeight() == 0) {
        const float w = float(image->GetWidth()), h = float(image->GetHeight());
        m_pivot = tPoint<float>(0, 0);
        SetWorldRect(tRect<float>(-w / 2, -h / 2, w / 2, h / 2), false);
    }
    m_image = std::move(image);
}

bool IVisualImage::LoadImage() {
    // True also covers the cases with nothing to do: an image is already held, or no name is set.
    if (m_image || m_imageRef.name.empty())
        return true;
    CountedPointer<QXImage> image;
    // With pack files the plain names and revision 1 are used, and the stored revisions stay as
    // they are. Otherwise the request uses the cache name and the stored revision, and a nonzero
    // revision that comes back is remembered for records and dependency lists.
    if (NetApp::sm_usePackFiles) {
        unsigned status = 1;
        image = IImageCache::Instance().Get(m_imageRef.name, 1, &status);
        if (image && !m_paletteRef.name.empty()) {
            unsigned revision = 1;
            image->SetPalette(IPalette::Get(m_paletteRef.name, revision));
        }
    } else {
        unsigned status = m_imageRef.revision;
        image = IImageCache::Instance().Get(GetCacheName(), m_imageRef.revision, &status);
        if (status != 0)
            m_imageRef.revision = status;
        if (image && !m_paletteRef.name.empty()) {
            unsigned revision = m_paletteRef.revision;
            CountedPointer<IPalette> palette = IPalette::Get(m_paletteRef.GetCacheName(), revision);
            if (revision != 0)
                m_paletteRef.revision = revision;
            image->SetPalette(palette);
        }
    }
    // Noted before the move, after which `image` can no longer answer.
    const bool found = static_cast<bool>(image);
    SetImage(std::move(image));
    return found;
}

CountedPointer<IPalette> IVisualImage::GetPalette() const {
    return m_image ? m_image->GetPalette() : CountedPointer<IPalette>();
}

void IVisualImage::SetPalette(CountedPointer<IPalette> palette) {
    if (!m_image || !palette)
        return;
    // The version is read before the pointer is moved into the image.
    m_paletteRef.revision = palette->GetVersion();
    m_image->SetPalette(std::move(palette));
    markForRedraw();
}

CountedPointer<IPalette> IVisualImage::MakePaletteUnique() {
    if (!m_image)
        return nullptr;
    // The palette belongs to the image, and other nodes may share that image, so the image has to
    // be copied as well.
    CountedPointer<QXImage> copy(new QXImage(*m_image));
    // A nameless palette of revision 0 with the old colours and count: edits reach this node only.
    CountedPointer<IPalette> palette(new IPalette());
    if (const CountedPointer<IPalette>& old = m_image->GetPalette())
        palette->CopyColoursOf(*old);
    copy->SetPalette(palette);
    // The old image is dropped only now because the copy and the colours were taken from it.
    dropImage();
    m_image = copy;
    return palette;
}

// Flips and snapping

unsigned IVisualImage::GetFlipValue() const {
    // Bit 0 stands for horizontal and bit 1 for vertical, the layout that SetFlippingFlags and the
    // renderer's flip flags use.
    return ((m_subclassWord & kFlipHorizontal) ? 1u : 0u) | ((m_subclassWord & kFlipVertical) ? 2u : 0u);
}

void IVisualImage::SetFlippingFlags(unsigned flags) {
    // Higher bits are ignored: 7 acts like 3, and 4 like no flip at all.
    flags &= 3u;
    if (flags == GetFlipValue())
        return;
    setClassFlag(kFlipHorizontal, (flags & 1u) != 0);
    setClassFlag(kFlipVertical, (flags & 2u) != 0);
    onBoundsChanged();
    markForRedraw();
    std::vector<const _data_member_info*> changed{&g_PropDef_FlippingFlags};
    // Runs after the flags are set, because it reads them, and adds the finalized rectangle to the
    // list if that changed, so both go out in one report.
    updateFinalizedWorldRect(changed);
    onPropertiesChanged(changed);
}

void IVisualImage::SetFlipAboutOwnAxis(bool own) {
    if (own == ((m_subclassWord & kFlipAboutOwnAxis) != 0))
        return;
    setClassFlag(kFlipAboutOwnAxis, own);
    onBoundsChanged();
    std::vector<const _data_member_info*> changed{&g_PropDef_FlipAxis};
    updateFinalizedWorldRect(changed);
    onPropertiesChanged(changed);
}

void IVisualImage::SetSnapToPixel(bool snap) {
    if (snap == DoesSnapToPixel())
        return;
    setClassFlag(kSnapToPixel, snap);
    onBoundsChanged();
    markForRedraw();
    onPropertyChanged(&g_PropDef_SnapToPixel);
}

// Size and move

bool IVisualImage::SetSizeOps(SizeOp_t x, SizeOp_t y) {
    if (!AVisual::SetSizeOps(x, y))
        return false;
    onBoundsChanged();
    return true;
}

void IVisualImage::SetSize(float w, float h, bool flag) {
    // A negative width or height makes the call do nothing; zero is passed on.
    if (w < 0.0f || h < 0.0f)
        return;
    AVisualRect::SetSize(w, h, flag);
}

void IVisualImage::SetSizeTo(SizingOption option) {
    if (GetSizeTo() == option)
        return;
    AVisual::SetSizeTo(option);
    std::vector<const _data_member_info*> changed;
    updateFinalizedWorldRect(changed);
    onPropertiesChanged(changed);
}

void IVisualImage::SetLocation(const tPoint<float>& p, bool flag) {
    tPoint<float> now;
    GetLocation(now);
    if (p.x == now.x && p.y == now.y)
        return;
    // `p` is the wanted centre: for a width of 100 and p.x = 200 the rectangle runs from 150 to
    // 250.
    const float w = GetWidth(), h = GetHeight();
    const float left = p.x - w * 0.5f, top = p.y - h * 0.5f;
    AVisualRect::SetWorldRect(tRect<float>(left, top, left + w, top + h), flag);
    // The pivot follows the rectangle's actual move: locks that keep the rectangle keep the pivot too.
    tPoint<float> moved;
    GetLocation(moved);
    m_pivot = tPoint<float>(m_pivot.x + (moved.x - now.x), m_pivot.y + (moved.y - now.y));
}

bool IVisualImage::SetWorldRect(const tRect<float>& rect, bool flag) {
    if (!AVisualRect::SetWorldRect(rect, flag))
        return false;
    // The envelope is stretched over the rectangle, so a new rectangle also changes the corners
    // that the envelope property returns. The pivot is not moved here; SetLocation does that
    // itself.
    onPropertyChanged(&g_PropDef_EnvelopeQuad);
    return true;
}

bool IVisualImage::updateFinalizedWorldRect(std::vector<const _data_member_info*>& changed) {
    if (GetSizeTo() == kSizeToActor)
        return AVisualRect::updateFinalizedWorldRect(changed);
    tRect<float> f = InsetRect(m_rect, m_insets);
    // A flip about the own axis leaves the rectangle alone, and texturedQuad mirrors only the
    // texture.
    const unsigned flip = (m_subclassWord & kFlipAboutOwnAxis) ? 0u : GetFlipValue();
    FlipRect(f, flip);
    // Stored before the comparison, because a flip may leave the rectangle equal while
    // texturedQuad still needs the new flags.
    m_flipFlags = flip;
    if (f == m_finalizedRect)
        return false;
    m_finalizedRect = f;
    changed.push_back(&g_PropDef_FinalizedWorldRect);
    if (!DoesSnapToPixel())
        markForRedraw();
    return true;
}

void IVisualImage::calcLocalBounds(const ITransform2d& xform) {
    AVisualRect::calcLocalBounds(xform);
    // With both sides zero the pixel rectangle is emptied too, which makes drawing and hit tests
    // stop early.
    if (m_finalizedRect.right - m_finalizedRect.left == 0.0f &&
        m_finalizedRect.bottom - m_finalizedRect.top == 0.0f)
        m_canvasRect = tRect<int>();
}

// Bounds, drawing, hits

iTexturedQuad IVisualImage::texturedQuad() const {
    // Order matters: the texture coordinates depend on the scaled size, and the flip then works on
    // those coordinates.
    iTexturedQuad q = m_envelope;
    q.ScaleToRect(m_finalizedRect);
    updateEnvelopeUVs(q);
    // The texture is mirrored in both flip styles. m_flipFlags holds 0 for a flip about the own
    // axis, so that case takes its value from the class flags.
    const unsigned g =
        m_flipFlags != 0 ? m_flipFlags : ((m_subclassWord & kFlipAboutOwnAxis) ? GetFlipValue() : 0u);
    q.FlipTextureCoords(g);
    return q;
}

void IVisualImage::mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) {
    const tRect<float>& lb = m_localBounds;
    if (lb.right - lb.left == 0.0f && lb.bottom - lb.top == 0.0f) {
        m_canvasRect = tRect<int>();
        return;
    }
    const ITransform2d& xf = ctx.m_transform;
    // A scale of 1 or -1 still counts as unscaled, since mirroring does not change the size.
    const bool unscaled =
        !(xf.m_flags & ITransform2d::kScale) || (std::fabs(xf.a) == 1.0f && std::fabs(xf.d) == 1.0f);
    // The blit is chosen only if the image keeps its pixel size, stays upright and snaps to
    // pixels. Stretching on either axis, rotation or a bent envelope needs the textured quad.
    m_usePrimitive = !(unscaled && xf.m_bAxisAligned && m_sizeOpX != 1 && m_sizeOpY != 1 &&
                       m_envelope.IsUprightRect() && DoesSnapToPixel());
    if (!m_usePrimitive) {
        const tRect<float>& f = m_finalizedRect;
        // Moves the rectangle back to a whole local pixel before the translation counts: a left of
        // 10.25 gives -0.25, so with a translation of 5 the edge lands on 15 instead of 15.25.
        const float ox = std::floor(f.left) - f.left, oy = std::floor(f.top) - f.top;
        tRect<float> b = iTexturedQuad::GetXformedRectBounds(f, xf);
        b = tRect<float>(b.left + ox, b.top + oy, b.right + ox, b.bottom + oy);
        m_canvasRect = CanvasPixels(b, true);
    } else {
        iTexturedQuad q = texturedQuad();
        m_drawQuad = q;
        m_drawQuad.TransformPts(xf);
        tRect<float> b = m_drawQuad.UpdateBounds();
        float dx = 0, dy = 0;
        if (DoesSnapToPixel()) {
            // The snap offset is measured on the quad without its translation, so it depends on
            // shape, scale and rotation but not on where the node stands. `q` may be altered here
            // because m_drawQuad already has its copy.
            ITransform2d linear = xf;
            linear.RevertTranslation();
            q.TransformPts(linear);
            const tRect<float> qb = q.UpdateBounds();
            dx = std::floor(qb.left) - qb.left;
            dy = std::floor(qb.top) - qb.top;
        }
        const tRect<float> unshifted = b;
        m_canvasRect = CanvasPixels(tRect<float>(b.left + dx, b.top + dy, b.right + dx, b.bottom + dy), true);
        if (DoesSnapToPixel()) {
            // Moves the quad so that the corner of its bounds meets the whole-pixel rectangle: a
            // left of 10.4 with a canvas left of 10 shifts it by -0.4. Without this the drawn
            // image and m_canvasRect would be a fraction apart.
            m_drawQuad.TransformPts(float(m_canvasRect.left) - unshifted.left,
                                    float(m_canvasRect.top) - unshifted.top);
            m_drawQuad.UpdateBounds();
        }
    }
    const float tx = xf.tx, ty = xf.ty;
    mergeRects(ctx, tRect<float>(lb.left + tx, lb.top + ty, lb.right + tx, lb.bottom + ty), m_canvasRect);
}

bool IVisualImage::DrawTraversal(IDrawContext& ctx) {
    // An empty rectangle has nothing to draw, and this still counts as success.
    if (m_canvasRect.right == m_canvasRect.left && m_canvasRect.bottom == m_canvasRect.top)
        return true;
    if (imageHasPixels(m_image.get())) {
        if (m_usePrimitive) {
            // The positions come from the bounds pass, but the texture coordinates are worked out
            // anew, since they depend on the image, which may have been loaded or replaced since
            // then.
            const iTexturedQuad q = texturedQuad();
            m_drawQuad.SetUVs(q);
            drawImagePrimitive(ctx);
        } else {
            drawImageBlit(ctx);
        }
    } else if (!m_usePrimitive) {
        // The marker is drawn only where the blit would have been used; a textured quad without
        // pixels shows nothing.
        DrawMissingVisual(ctx.m_commune, m_canvasRect);
    }
    return true;
}

void IVisualImage::drawImageBlit(IDrawContext& ctx) {
    auto* blitter = dynamic_cast<APrimitiveRendererBlitter*>(ctx.m_commune->GetPrimitiveBlitter());
    if (blitter == nullptr)
        return;
    blitter->BeginDraw();
    {
        // A flip of the node and the same flip of the context cancel out: 1 and 1 give 0, while 1
        // and 2 give 3.
        const uint32_t flips = GetFlipValue() ^ ctx.m_flipFlags;
        // The inner braces end this object, and so restore the renderer's settings, before EndDraw
        // is called.
        ImageDrawSettings settings(blitter, m_sizeOpX, m_sizeOpY, &flips);
        const tRect<int> dest(m_canvasRect.left + ctx.m_originX, m_canvasRect.top + ctx.m_originY,
                              m_canvasRect.right + ctx.m_originX, m_canvasRect.bottom + ctx.m_originY);
        const tRect<int> source(0, 0, m_image->GetWidth(), m_image->GetHeight());
        // Large run-length images are expanded once, before drawing. The limits are exclusive: 800
        // by 400 is exactly 320000 and stays packed, 801 by 400 goes on to the other conditions.
        // The product is formed in 64 bits so that it cannot overflow an int.
        if (int64_t(m_image->GetWidth()) * m_image->GetHeight() > 320000 && m_image->GetImageSize() > 40000 &&
            m_image->IsRLE() && m_image->GetProp(IImageProp::PropID_t(1)) == nullptr)
            m_image->UncompressImageTo32();
        // Asked again because the step above may have changed the image's form.
        if (m_image->IsRLE())
            blitter->blitRLE(dest, m_image.get(), source);
        else
            blitter->blitBlock(dest, m_image.get(), source);
    }
    blitter->EndDraw();
}

void IVisualImage::drawImagePrimitive(IDrawContext& ctx) {
    APrimitiveRenderer2d* drawer = ctx.m_commune->GetPrimitiveDrawer();
    if (drawer == nullptr)
        return;
    drawer->BeginDraw();
    // The quad path expands run-length images to suit the canvas: 32 bits for the two 32-bit
    // formats, 8 bits for the palette format. Other formats leave the image as it is.
    if (m_image->IsRLE() && drawer->GetCanvas() != nullptr) {
        const PixelFormat_t format = drawer->GetCanvas()->GetPixelFormat();
        if (format == kPix32 || format == kPix32Alpha)
            m_image->UncompressImageTo32();
        else if (format == kPixPalette8)
            m_image->UncompressImageTo8();
    }
    // The origin belongs to this draw call alone. Shifting m_drawQuad itself would add up from one
    // draw to the next.
    iTexturedQuad quad = m_drawQuad;
    quad.TransformPts(float(ctx.m_originX), float(ctx.m_originY));
    {
        // No flips are passed, because texturedQuad has already mirrored the texture coordinates
        // and a second flip would undo that.
        ImageDrawSettings settings(drawer, m_sizeOpX, m_sizeOpY, nullptr);
        const bool affine = quad.IsAffine();
        // A quad that is not affine, such as a trapezoid, needs projective coordinates, or the
        // texture would bend along the diagonal. The last argument of DrawTextureQuad tells the
        // drawer which kind it gets.
        if (!affine)
            quad.ApplyProjectiveTexturing();
        Point3d_T pts[4];
        for (int i = 0; i < 4; ++i) {
            const auto& c = quad.GetCorner(i);
            pts[i] = Point3d_T{c.x, c.y, c.z, c.u, c.v, c.w};
        }
        drawer->DrawTextureQuad(pts[0], pts[1], pts[2], pts[3], m_image.get(), !affine);
    }
    drawer->EndDraw();
}

bool IVisualImage::HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) {
    if (m_canvasRect.right == m_canvasRect.left && m_canvasRect.bottom == m_canvasRect.top)
        return false;
    if (!(m_canvasRect.left <= ctx.m_x && ctx.m_x < m_canvasRect.right && m_canvasRect.top <= ctx.m_y &&
          ctx.m_y < m_canvasRect.bottom))
        return false;
    bool hit = (ctx.m_flags & IHitDetectContext::kBoxTest) || (m_subclassWord & kBoxPick);
    if (!hit && !imageHasPixels(m_image.get())) {
        hit = !m_usePrimitive; // hit like a box where the missing marker is drawn
    } else if (!hit) {
        ITransform2d x;
        GetWorldToCanvasTransform(x, false);
        // The pixel test must see the image as it is drawn, so the mirror about the rectangle's
        // centre is built into the transform before it is inverted. With a rectangle from 100 to
        // 200 flipped horizontally, x = 110 maps to 190, which is image column 90.
        if (m_subclassWord & (kFlipVertical | kFlipHorizontal)) {
            const tPoint<float> c((m_finalizedRect.left + m_finalizedRect.right) * 0.5f,
                                  (m_finalizedRect.top + m_finalizedRect.bottom) * 0.5f);
            ITransform2d mirror;
            mirror.SetViaParameters(c, c, 0.0f, (m_subclassWord & kFlipHorizontal) ? -1.0f : 1.0f,
                                    (m_subclassWord & kFlipVertical) ? -1.0f : 1.0f);
            ITransform2d product;
            product.Multiply(x, mirror);
            x = product;
        }
        // A transform that cannot be inverted, such as one with zero scale, leaves `hit` false.
        if (x.Invert()) {
            tPoint<float> p(float(ctx.m_x), float(ctx.m_y));
            x.Transform(p);
            const tPoint<int> pixel(int(std::lround(p.x - m_finalizedRect.left)),
                                    int(std::lround(p.y - m_finalizedRect.top)));
            hit = m_image->GetPixel(pixel, nullptr);
        }
    }
    if (!hit)
        return false;
    out.m_hit = this;
    out.m_value = ctx.m_value;
    return true;
}

void IVisualImage::onActiveTraversal(bool active) {
    AVisual::onActiveTraversal(active);
    // LoadImage returns at once while an image is held, so one without pixels is dropped first to
    // let it be fetched again.
    if (active && m_image && !imageHasPixels(m_image.get()))
        SetImage(nullptr);
    if (active)
        LoadImage();
}

void IVisualImage::Visit(IVisitor& visitor) {
    visitor.Visit_IVisualImage(*this);
}

int IVisualImage::GetInterface(tSGInterfaceID id, void** out) {
    // The cast picks the right base subobject. Through void** a plain `this` could carry the wrong
    // address, because the class has several bases.
    if (id == kEnvelopeInterface) {
        *out = static_cast<AEnvelopeRenderable*>(this);
        return 0;
    }
    return AVisual::GetInterface(id, out);
}

bool IVisualImage::Validate() {
    ISceneGNode::Validate();
    if (m_image)
        m_image->Validate();
    return true;
}

// Record and shared resources

void IVisualImage::BuildDependencyList(FileVerRegistry& list, const std::vector<IVariant>*) {
    // The image is listed unconditionally, the palette only if it has a name.
    list.addOrUpdateEntry(FileVer(GetCacheName(), m_imageRef.revision, 0));
    if (!m_paletteRef.name.empty())
        list.addOrUpdateEntry(FileVer(m_paletteRef.GetCacheName(), m_paletteRef.revision, 0));
}

void IVisualImage::RegisterSharedResources(FileBase& fb) {
    ISceneGNode::RegisterSharedResources(fb);
    m_imageRef.RegisterSharedResources(fb, true);
    if (!m_paletteRef.name.empty())
        m_paletteRef.RegisterSharedResources(fb, true);
}

void IVisualImage::Write(Storage& out) {
    const float cx = (m_rect.left + m_rect.right) * 0.5f, cy = (m_rect.top + m_rect.bottom) * 0.5f;
    // The comparison is exact, so even a slightly moved pivot gets stored. An upright envelope
    // with a centred pivot needs no data of its own, as Read rebuilds it from the rectangle.
    const bool envelope = !m_envelope.IsUprightRect() || m_pivot.x != cx || m_pivot.y != cy;
    // The flag tells Read that envelope data follows. The base class must write its part while the
    // flag is set; afterwards it is cleared, because it describes the record and not the node.
    setClassFlag(kEnvelopeFollows, envelope);
    AVisualRect::Write(out);
    setClassFlag(kEnvelopeFollows, false);
    FileBase* file = GetFileBase();
    m_imageRef.Write(file, out, true);
    m_paletteRef.Write(file, out, true);
    if (envelope) {
        out << m_pivot.x << m_pivot.y;
        const RecordEnvelope& kept = m_recordEnvelope;
        // While rectangle and pivot are still those of the record, the corners go out as they were
        // read. Scaling them back from the unit square would round them a little differently, and
        // repeated saves would drift.
        const bool asRead =
            kept.valid && kept.rect == m_rect && kept.pivot.x == m_pivot.x && kept.pivot.y == m_pivot.y;
        iTexturedQuad q = asRead ? kept.quad : m_envelope;
        if (!asRead)
            q.ScaleToRect(m_rect);
        updateEnvelopeUVs(q);
        q.WritePointsToStorage(out);
    }
}

void IVisualImage::Read(FileBase* file, Storage& in) {
    AVisualRect::Read(file, in);
    // The envelope, its pivot and their scaling derive from the rectangle: a damaged record's rectangle
    // whose sides, centre or size are not finite numbers, lie beyond 2^24 pixels or within 2^-24 pixels of
    // zero (but for zero itself), reads as an empty one at the origin. The node's size and position locks do
    // not apply: they would keep the damaged size or centre, and each save would round it anew.
    const tRect<float>& r = m_rect;
    bool usable = true;
    for (float value : {r.left, r.top, r.right, r.bottom, r.left + r.right, r.top + r.bottom,
                        r.right - r.left, r.bottom - r.top})
        usable = usable && usableCoordinate(value);
    if (!usable)
        AVisualRect::SetWorldRect(tRect<float>(0, 0, 0, 0), true);
    // The flag arrives with the base class's data. It is remembered here and cleared, so that it
    // does not linger in the live node.
    const bool envelope = (m_subclassWord & kEnvelopeFollows) != 0;
    setClassFlag(kEnvelopeFollows, false);
    const uint32_t version = NodeProps::formatVersionOf(file);
    m_imageRef.Read(file, in);
    if (version >= kPaletteRefFrom)
        m_paletteRef.Read(file, in);
    // Drops the old image; the newly read name is fetched by a later LoadImage.
    SetImage(nullptr);
    if (envelope) {
        // Up to 0x90018 the pivot is zero. From 0x90019 to 0x90021 nothing is read and m_pivot
        // keeps its value. From 0x90022 on, two floats come before the corners.
        if (version <= kPivotZeroUpTo) {
            m_pivot = tPoint<float>(0, 0);
        } else if (version > kPivotReadAbove) {
            float px = 0, py = 0;
            in >> px >> py;
            m_pivot = tPoint<float>(px, py);
        }
        iTexturedQuad quad;
        quad.ReadPointsFromStorage(in);
        // The record's corners are absolute, so the pivot is passed negated: the check then covers
        // both the stored corner and the corner minus the pivot, which the next step computes. A
        // corner at 150 with a pivot of 100 becomes 50.
        if (usableEnvelope(quad, tPoint<float>(-m_pivot.x, -m_pivot.y))) {
            const iTexturedQuad asRead = quad;
            quad.TransformPts(-m_pivot.x, -m_pivot.y);
            applyEnvelope(quad, true);
            // Must come after applyEnvelope, which marks the kept corners as invalid and sets the
            // rectangle saved here.
            m_recordEnvelope = RecordEnvelope{asRead, m_rect, m_pivot, true};
        } else {
            ResetEnvelope(false); // damaged: the node's own rectangle, as without an envelope
        }
    } else {
        ResetEnvelope(false);
    }
    // Records of these versions snap whatever their stored flag says, so this has to follow the
    // base class's read.
    if (version <= kAlwaysSnapUpTo)
        setClassFlag(kSnapToPixel, true);
}

// Properties

unsigned int IVisualImage::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (const unsigned int n = AVisualRect::Get(info, out, as))
        return n;
    if (info == &g_PropDef_EnvelopeQuad) {
        // The same layout that ReadEnvelopePropMessage reads; the leading false says that this is
        // no reset.
        MemStorage message(true);
        iTexturedQuad quad;
        tPoint<float> pivot;
        GetEnvelope(quad, pivot);
        message << false << pivot.x << pivot.y;
        quad.WritePointsToStorage(message);
        out.emplace_back(nullptr, info, IVariant(message.m_buffer));
        return 1;
    }
    IVariant value;
    if (info == &g_PropDef_FlippingFlags)
        value = IVariant(int32_t(GetFlipValue()));
    else if (info == &g_PropDef_FlipAxis)
        value = IVariant((m_subclassWord & kFlipAboutOwnAxis) != 0);
    else if (info == &g_PropDef_Filename)
        value = IVariant(GetCacheName());
    else if (info == &g_PropDef_Version)
        value = IVariant(uint32_t(m_imageRef.revision));
    else if (info == &g_PropDef_SnapToPixel)
        value = IVariant(DoesSnapToPixel());
    else
        return 0;
    out.emplace_back(nullptr, info, value);
    return 1;
}

unsigned int IVisualImage::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    // The entry counts as used even if its message is rejected and the envelope stays as it was.
    if (info == &g_PropDef_EnvelopeQuad) {
        MemStorage message(it->value.toBlob(), false);
        ++it;
        ReadEnvelopePropMessage(message);
        return 1;
    }
    if (info == &g_PropDef_FlippingFlags || info == &g_PropDef_FlipAxis || info == &g_PropDef_SnapToPixel) {
        // Copied out because the iterator moves on before the setter runs.
        const IVariant value = it->value;
        ++it;
        if (info == &g_PropDef_FlippingFlags)
            SetFlippingFlags(unsigned(value.toInt32()));
        else if (info == &g_PropDef_FlipAxis)
            SetFlipAboutOwnAxis(value.toBool());
        else
            SetSnapToPixel(value.toBool());
        return 1;
    }
    return AVisualRect::Set(it, end);
}

bool IVisualImage::Get(VDictionary& out, bool all) {
    // Both tables add to the dictionary, but only the base class's result is returned.
    GetProp(GetClassInfoS().m_props, out, all);
    return AVisualRect::Get(out, all);
}

bool IVisualImage::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return AVisualRect::Set(in);
}
