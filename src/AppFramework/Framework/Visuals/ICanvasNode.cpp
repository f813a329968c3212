/*
 * Implements a group node that draws its children into a canvas of its own and then places that
 * canvas in the parent's drawing, as a straight blit, as a textured quad or as a clip mask. Calls
 * that may change size or position take the local rectangle first, make the change and let
 * onWorldRectChanged compare the two and collect the property changes to report.
 * WorldBoundsTraversal works out the canvas origin, the world rectangle and the choice between
 * blit and quad, and DrawTraversal relies on these, so bounds have to be current before drawing.
 * Two pieces of state decide whether the children are drawn again: m_contentValid and
 * m_refreshRequested.
 */
#include "AppFramework/Framework/Visuals/ICanvasNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Files/ValueStreams.h"
#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Framework/Properties/CompoundProps.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISGSelection.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/AVisual.h"
#include "AppFramework/Framework/Visuals/BoundsRects.h"
#include "AppFramework/GRAPHICS/Blit/APrimitiveRendererBlitter.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Paint/IPenAttributes.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "Utils/Log/AppLog.h"

namespace {

// Format versions at which Read changes its handling of the record. The two "UpTo" values are
// inclusive upper limits, the "From" value an inclusive lower one.
constexpr uint32_t kForceFormatUpTo = 0x90018;
constexpr uint32_t kTrailingFormatFrom = 0x90020;
constexpr uint32_t kColorFixUpTo = 0x90037;

// Zero and negative sides fail as well as sides that are too long, so a node holding 0 x 0 counts
// as having no usable size.
bool sideOk(int v) {
    return v >= 1 && v <= ICanvasNode::kMaxSide;
}

// Half of v rounded away from zero.
int halfAway(int v) {
    // Integer division truncates toward zero, so 1 is added to the magnitude first: 5 gives 3, -5
    // gives -3, and 4 stays at 2.
    return v >= 0 ? (v + 1) / 2 : -((-v + 1) / 2);
}

} // namespace

ICanvasNode::ICanvasNode(const char* name) : MGroup(name, 0) {
    // The flag is stored negated: with the bit set, g_PropDef_UseColorKeying reads as false. A new
    // node therefore starts without colour keying.
    if (!(m_subclassWord & kNoColorKeying))
        m_subclassWord |= kNoColorKeying;
    markForRedraw();
    m_contentValid = false;
    onPropertyChanged(&g_PropDef_UseColorKeying);
}

// The commune and the canvas are deliberately absent from this list. The commune is deleted by its
// node, so two nodes holding the same one would delete it twice; a copy gets its own from
// SetCanvasProps or onActiveTraversal.
ICanvasNode::ICanvasNode(const ICanvasNode& other)
    : MGroup(other), AEnvelopeRenderable(), ACanvasNodeSize(), m_canvasWidth(other.m_canvasWidth),
      m_canvasHeight(other.m_canvasHeight), m_memLocation(other.m_memLocation),
      m_pixelFormat(other.m_pixelFormat), m_surfaceType(other.m_surfaceType),
      m_rendererKinds(other.m_rendererKinds), m_bgFillColor(other.m_bgFillColor), m_bIsMask(other.m_bIsMask),
      m_contentValid(other.m_contentValid), m_notUpright(other.m_notUpright), m_localQuad(other.m_localQuad),
      m_worldQuad(other.m_worldQuad), m_canvasOriginX(other.m_canvasOriginX),
      m_canvasOriginY(other.m_canvasOriginY), m_refreshRequested(other.m_refreshRequested),
      m_worldCanvasRect(other.m_worldCanvasRect), m_location(other.m_location) {}

ICanvasNode::~ICanvasNode() {
    // The node owns the commune outright but holds the canvas through a counted reference, so the
    // two are let go separately: delete for the one, the DecRef inside setCanvas for the other.
    delete m_commune;
    m_commune = nullptr;
    setCanvas(nullptr);
}

const ISceneGNodeClassDescription& ICanvasNode::GetClassInfoS() {
    return NodeClasses::ICanvasNode;
}

ISceneGNode* ICanvasNode::Clone() const {
    auto* copy = new ICanvasNode(*this);
    cloneChildren(copy);
    return copy;
}

void ICanvasNode::setFlag(uint16_t bit, bool on) {
    if (on)
        m_subclassWord |= bit;
    else
        m_subclassWord &= uint16_t(~bit);
}

// The location is the centre of the canvas, not its corner, and the group location is added to it.
// Halving is done in float so odd sizes stay centred: width 101 at x 50 spans -0.5 to 100.5.
tRect<float> ICanvasNode::GetCanvasRectLocal() const {
    const float left = m_location.x + m_groupLocation.x - float(m_canvasWidth) / 2;
    const float top = m_location.y + m_groupLocation.y - float(m_canvasHeight) / 2;
    return tRect<float>(left, top, left + float(m_canvasWidth), top + float(m_canvasHeight));
}

// Canvas management

IArtistCommune* ICanvasNode::makeCommune(int width, int height, bool) {
    // Null is returned for a refused size or when there is no graphics system, and callers then
    // keep the commune they have. A member m_pixelFormat or m_rendererKinds of 0 is replaced for
    // this call only; the members themselves are not changed here.
    if (!sideOk(width) || !sideOk(height)) {
        QX_LOG(AppLog::kWarning, "Framework", "ICanvasNode", "makeCommune",
               "canvas size refused: " << width << " x " << height);
        return nullptr;
    }
    IGraphicsSystem* gs = IGraphicsSystem::Instance();
    if (gs == nullptr)
        return nullptr;
    const PixelFormat_t format = m_pixelFormat == PixelFormat_t(0) ? kPix32Alpha : m_pixelFormat;
    return gs->CreateCommune(width, height, format, m_rendererKinds == 0 ? 7u : m_rendererKinds,
                             m_surfaceType, m_memLocation);
}

// Takes ownership of the new commune. The old one is deleted last, after setCanvas has dropped the
// node's reference to the old canvas and taken one on the new, so m_canvas does not point into a
// commune that is already gone.
void ICanvasNode::replaceCommune(IArtistCommune* commune) {
    IArtistCommune* old = m_commune;
    m_commune = commune;
    setCanvas(commune != nullptr ? commune->GetCanvas() : nullptr);
    delete old;
}

bool ICanvasNode::SetCanvasProps(int width, int height, bool force, PixelFormat_t format,
                                 SurfaceType_t surface, VideoMemoryLocation_t location, AUpdateStrategy*,
                                 unsigned kinds) {
    if (kinds == 0)
        kinds = 7;
    // Without force, a request that matches all current values succeeds with no work, which keeps
    // the present canvas and its content.
    if (!force && width == m_canvasWidth && height == m_canvasHeight && location == m_memLocation &&
        format == m_pixelFormat && surface == m_surfaceType && kinds == m_rendererKinds)
        return true;
    if (!sideOk(width) || !sideOk(height)) {
        QX_LOG(AppLog::kWarning, "Framework", "ICanvasNode", "SetCanvasProps",
               "canvas size refused: " << width << " x " << height);
        return false;
    }
    // Has to be read before the members below change, since the rectangle is computed from
    // m_canvasWidth and m_canvasHeight.
    const tRect<float> old = GetCanvasRectLocal();
    m_contentValid = false;
    m_canvasWidth = width;
    m_canvasHeight = height;
    // These members must be set before makeCommune runs, because it takes the memory location,
    // pixel format, surface type and renderer kinds from them and not from its arguments.
    m_memLocation = location;
    m_pixelFormat = format;
    m_surfaceType = surface;
    m_rendererKinds = kinds;
    m_worldCanvasRect = tRect<int>();
    m_refreshRequested = true;
    // A node without a canvas only records the values unless force is set. The canvas is then made
    // when the node becomes active.
    if (force || m_canvas != nullptr) {
        if (IArtistCommune* commune = makeCommune(width, height, force))
            replaceCommune(commune);
    }
    if (IsActive()) {
        m_refreshRequested = true;
        markForRedraw();
    }
    std::vector<const _data_member_info*> changes;
    onWorldRectChanged(old, changes);
    onPropertiesChanged(changes);
    return true;
}

void ICanvasNode::setCanvas(ACanvas* canvas) {
    // Besides saving work, this return protects the reference count: the code below releases the
    // old canvas before it takes the new one, which for the same canvas could drop the last
    // reference.
    if (canvas == m_canvas)
        return;
    const tRect<float> old = GetCanvasRectLocal();
    if (m_canvas != nullptr)
        m_canvas->DecRef();
    m_canvas = canvas;
    m_localQuad.Reset();
    if (canvas != nullptr) {
        canvas->IncRef();
        // A canvas whose transparent colour is 0 (every canvas the graphics system makes) is put into its
        // parent as a transparent image: its empty pixels show what lies below.
        canvas->SetTransparent(canvas->GetTransparentColor() == 0);
        // Size and format are taken from the canvas that was really made, not from what was asked
        // for. This can change the local rectangle, which is why it was saved above, before the
        // switch.
        m_canvasHeight = canvas->GetHeight();
        m_canvasWidth = canvas->GetWidth();
        m_pixelFormat = canvas->GetPixelFormat();
        m_localQuad.SetPts(GetCanvasRectLocal());
        m_localQuad.UpdateBounds();
        if (IsActive()) {
            m_refreshRequested = true;
            markForRedraw();
        }
    }
    std::vector<const _data_member_info*> changes;
    onWorldRectChanged(old, changes);
    onPropertiesChanged(changes);
}

// False means that the size was refused and nothing changed. With a canvas, a new commune is built
// and the new size arrives through setCanvas; without one, only the numbers are stored for later.
bool ICanvasNode::resizeCanvas(int width, int height) {
    if (!sideOk(width) || !sideOk(height)) {
        QX_LOG(AppLog::kWarning, "Framework", "ICanvasNode", "resizeCanvas",
               "canvas size refused: " << width << " x " << height);
        return false;
    }
    const tRect<float> old = GetCanvasRectLocal();
    if (m_canvas != nullptr) {
        if (IArtistCommune* commune = makeCommune(width, height, false)) {
            replaceCommune(commune);
            if (IsActive()) {
                m_contentValid = false;
                m_refreshRequested = true;
                markForRedraw();
            }
        }
    } else {
        m_canvasWidth = width;
        m_canvasHeight = height;
        if (IsActive()) {
            m_refreshRequested = true;
            markForRedraw();
        }
    }
    std::vector<const _data_member_info*> changes;
    onWorldRectChanged(old, changes);
    onPropertiesChanged(changes);
    return true;
}

// Shared last step of the size and position setters. The caller passes the rectangle from before
// its change; if it is still the same, nothing is touched or appended. Otherwise the quad follows
// the new rectangle and the changed properties are added to the caller's list, which the caller
// then reports in one go.
void ICanvasNode::onWorldRectChanged(const tRect<float>& old,
                                     std::vector<const _data_member_info*>& changes) {
    const tRect<float> now = GetCanvasRectLocal();
    if (now == old)
        return;
    m_localQuad.SetPts(now);
    m_localQuad.UpdateBounds();
    if (NeedsBoundsTraversal())
        OnBoundsChanged();
    MSizeMove::CalcRectPropChanges(old, now, changes);
    changes.push_back(&g_PropDef_FinalizedWorldRect);
}

void ICanvasNode::SetLocation(float x, float y) {
    if (x == m_location.x && y == m_location.y)
        return;
    const tRect<float> old = GetCanvasRectLocal();
    const tPoint<float> oldLocation = m_location;
    m_location = tPoint<float>(x, y);
    if (IsActive()) {
        m_refreshRequested = true;
        markForRedraw();
    }
    // Rectangle and location changes go into the same list, so listeners are called once, after
    // the node has reached its final state.
    std::vector<const _data_member_info*> changes;
    onWorldRectChanged(old, changes);
    MSizeMove::CalcLocationPropChanges(oldLocation, m_location, changes);
    onPropertiesChanged(changes);
}

bool ICanvasNode::SetGLocation(float x, float y) {
    // GetCanvasRectLocal includes the group location, so the rectangle has to be taken before the
    // base class moves the group.
    const tRect<float> old = GetCanvasRectLocal();
    const bool result = MGroup::SetGLocation(x, y);
    std::vector<const _data_member_info*> changes;
    onWorldRectChanged(old, changes);
    onPropertiesChanged(changes);
    return result;
}

void ICanvasNode::RefreshContents() {
    m_refreshRequested = true;
    markForRedraw();
}

// Switching this on for a node that is already static asks for one fresh drawing: the content is
// marked invalid, DrawTraversal draws the children once and then freezes them again. Switching it
// on for the first time keeps content that is already valid.
void ICanvasNode::SetContentStatic(bool on) {
    if (on) {
        if (m_subclassWord & kContentsStatic)
            m_contentValid = false;
        m_subclassWord |= kContentsStatic;
    } else {
        m_subclassWord &= uint16_t(~kContentsStatic);
    }
    markForRedraw();
}

// With this flag DrawTraversal still brings the canvas up to date but does not put it into the
// parent.
void ICanvasNode::SetUpdateContentsOnly(bool on) {
    setFlag(kUpdateContentsOnly, on);
    markForRedraw();
}

void ICanvasNode::SetOptomizeUpdates(bool on) {
    // Stored negated, so a clear bit means optimized: the children are drawn again only when a
    // refresh was requested or the content is invalid.
    setFlag(kNotOptimized, !on);
    markForRedraw();
}

// The children's pixels are held in the canvas, so a change below this node makes it stale. The
// request is recorded for static nodes too, but DrawTraversal does not look at it for them.
void ICanvasNode::OnChildNotification(ChildNotification& n) {
    m_refreshRequested = true;
    markForRedraw();
    MGroup::OnChildNotification(n);
}

void ICanvasNode::OnBoundsChanged() {
    m_refreshRequested = true;
    markForRedraw();
    MGroup::OnBoundsChanged();
}

// Fills the existing pixels with opaque black. It sets neither m_refreshRequested nor
// m_contentValid itself, so it does not by itself ask for the children to be drawn again.
void ICanvasNode::Clear() {
    if (m_canvas == nullptr)
        return;
    IRGB black(0, 0, 0, 255);
    m_canvas->Clear(&black);
    markForRedraw();
}

void ICanvasNode::PokePixel(int x, int y, const IRGB& c) {
    // Coordinates outside the canvas and formats that are not 4 bytes per pixel are ignored
    // silently, because the write below is always one 32-bit word.
    if (m_canvas == nullptr || x < 0 || y < 0 || x >= m_canvas->GetWidth() || y >= m_canvas->GetHeight() ||
        IImageBase::GetNumberOfBytesPerPixel(m_canvas->GetPixelFormat()) != 4)
        return;
    uint8_t* p = m_canvas->GetPtr(true, MemoryAccess_t(0));
    if (p != nullptr) {
        const uint32_t word = c.GetPacked();
        // Rows are stride bytes apart, which may be more than width times 4. With a stride of 400,
        // pixel (3, 2) lies at byte 2 * 400 + 3 * 4 = 812.
        std::memcpy(p + size_t(y) * size_t(m_canvas->GetStride()) + size_t(x) * 4, &word, 4);
    }
    // Runs even when GetPtr gave null, so that each GetPtr is paired with one ReturnPtr.
    m_canvas->ReturnPtr();
}

// Counterpart of PokePixel with the same limits. A packed 0 comes back for a pixel that cannot be
// read, which a caller cannot tell from a stored pixel of that value.
IRGB ICanvasNode::PeekPixel(int x, int y) {
    if (m_canvas == nullptr || x < 0 || y < 0 || x >= m_canvas->GetWidth() || y >= m_canvas->GetHeight() ||
        IImageBase::GetNumberOfBytesPerPixel(m_canvas->GetPixelFormat()) != 4)
        return IRGB(0u);
    uint32_t word = 0;
    uint8_t* p = m_canvas->GetPtr(true, MemoryAccess_t(0));
    if (p != nullptr)
        std::memcpy(&word, p + size_t(y) * size_t(m_canvas->GetStride()) + size_t(x) * 4, 4);
    m_canvas->ReturnPtr();
    return IRGB(word);
}

// Envelope

void ICanvasNode::SetEnvelope(const iTexturedQuad& quad) {
    // The quad is in the same local coordinates as GetCanvasRectLocal. If it is not an upright
    // rectangle, the next WorldBoundsTraversal switches the node from blitting to drawing a
    // textured quad.
    m_localQuad = quad;
    m_localQuad.UpdateBounds();
    markForRedraw();
    OnBoundsChanged();
}

void ICanvasNode::GetEnvelope(iTexturedQuad& quad, tPoint<float>& offset) {
    quad = m_localQuad;
    // The quad already contains the node's location, so there is no further offset to hand out.
    offset = tPoint<float>(0, 0);
}

void ICanvasNode::ResetEnvelope(bool) {
    m_localQuad.Reset();
    m_localQuad.SetPts(GetCanvasRectLocal());
    m_localQuad.UpdateBounds();
    OnBoundsChanged();
    markForRedraw();
}

bool ICanvasNode::IsDefaultEnvelope() {
    // Only the size is compared, so a quad as large as the canvas counts as the default wherever
    // it lies.
    const tPoint<float> size = m_localQuad.GetSize();
    return size.x == float(m_canvasWidth) && size.y == float(m_canvasHeight);
}

// Record

void ICanvasNode::Write(Storage& out) {
    // The order and widths of the fields are the file format and must match Read: base class
    // first, then the fixed fields, the colour and the trailing format byte.
    MGroup::Write(out);
    out << int32_t(m_canvasWidth) << int32_t(m_canvasHeight) << uint8_t(m_memLocation)
        << uint8_t(m_pixelFormat) << uint8_t(m_surfaceType) << uint32_t(m_rendererKinds) << m_bIsMask
        << m_location.x << m_location.y;
    out.WriteColor(m_bgFillColor.GetPacked());
    // The pixel format is written a second time because Read, for versions above kColorFixUpTo,
    // expects this byte after the colour and lets it override the earlier one.
    out << uint8_t(m_pixelFormat);
}

void ICanvasNode::Read(FileBase* file, Storage& in) {
    MGroup::Read(file, in);
    // The old canvas belongs to the size and format being replaced. Once it is gone,
    // onActiveTraversal finds m_canvas null and makes one from the values read here.
    if (m_commune != nullptr) {
        delete m_commune;
        m_commune = nullptr;
        setCanvas(nullptr);
    }
    const uint32_t version = NodeProps::formatVersionOf(file);
    int32_t width = 0, height = 0;
    uint8_t location = 0, format = 0, surface = 0;
    uint32_t kinds = 0;
    bool isMask = false;
    float x = 0, y = 0;
    in >> width >> height >> location >> format >> surface >> kinds >> isMask >> x >> y;
    RGBA_t colour{};
    readColor(in, int(version), colour);
    m_memLocation = VideoMemoryLocation_t(location);
    m_pixelFormat = PixelFormat_t(format);
    m_surfaceType = SurfaceType_t(surface);
    m_rendererKinds = kinds;
    m_bIsMask = isMask;
    m_location = tPoint<float>(x, y);
    if (version > kColorFixUpTo) {
        uint8_t trailing = 0;
        in >> trailing;
        m_pixelFormat = PixelFormat_t(trailing);
    } else {
        // Colour corrections for older files. A stored red of exactly 1 becomes 0 and the colour
        // opaque: red 1, green 20, blue 30, alpha 0 turns into 0, 20, 30, 255.
        if (colour.red == 1) {
            colour.red = 0;
            colour.alpha = 0xFF;
        }
        // Uses the flags as MGroup::Read left them, so the base class has to be read first. An
        // enabled background fill is made opaque here.
        if (m_subclassWord & kBGFillEnable)
            colour.alpha = 0xFF;
        // Three cases for older files: up to 0x90018 the stored format is replaced by kPix32Alpha;
        // from 0x90019 to 0x9001F the byte in the fixed fields stands; from 0x90020 to 0x90037 a
        // trailing byte follows and must be consumed, or the next reader would start one byte too
        // early.
        if (version <= kForceFormatUpTo) {
            m_pixelFormat = kPix32Alpha;
        } else if (version >= kTrailingFormatFrom) {
            uint8_t trailing = 0;
            in >> trailing;
            m_pixelFormat = PixelFormat_t(trailing);
        }
    }
    m_bgFillColor = IRGB(colour);
    // The size is judged only after the whole record has been consumed, so a refused size does not
    // leave the stream in the middle of this node.
    if (sideOk(width) && sideOk(height)) {
        m_canvasWidth = width;
        m_canvasHeight = height;
    } else {
        // The scene still loads; this node stays without canvas and draws nothing.
        QX_LOG(AppLog::kWarning, "Framework", "ICanvasNode", "Read",
               "canvas size refused: " << width << " x " << height);
        m_canvasWidth = 0;
        m_canvasHeight = 0;
    }
    m_localQuad.Reset();
    m_localQuad.SetPts(GetCanvasRectLocal());
    m_localQuad.UpdateBounds();
}

// Traversals

void ICanvasNode::onActiveTraversal(bool active) {
    // The canvas is made late, when the node first becomes active, and before the base class runs
    // its own traversal. A node that Read left at 0 x 0 fails the size test here and so does not
    // log a second refusal.
    if (active && m_canvas == nullptr && sideOk(m_canvasWidth) && sideOk(m_canvasHeight)) {
        if (m_rendererKinds == 0)
            m_rendererKinds = 7;
        if (IArtistCommune* commune = makeCommune(m_canvasWidth, m_canvasHeight, true))
            replaceCommune(commune);
    }
    MGroup::onActiveTraversal(active);
    markForRedraw();
    // setCanvas has done this for a canvas made just above; the repeat covers one the node already
    // had.
    if (active && m_canvas != nullptr)
        m_canvas->SetTransparent(m_canvas->GetTransparentColor() == 0);
}

bool ICanvasNode::WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) {
    if (handleUnchangedBounds(ctx))
        return false;
    m_bBoundsChanged = false;
    // Children receive only the translation. They are drawn into the canvas unrotated and
    // unscaled, and the full transform is applied once, when the canvas itself is placed. Passing
    // ctx.m_transform on would apply rotation and scale twice.
    const ITransform2d& xf = ctx.m_transform;
    IWorldBoundsTraversalContext child;
    child.m_transform.tx = xf.tx;
    child.m_transform.ty = xf.ty;
    child.m_transform.m_bAxisAligned = true;
    child.m_transform.m_flags = (xf.tx != 0.0f || xf.ty != 0.0f) ? ITransform2d::kTranslate : 0;
    child.m_camera = ctx.m_camera;
    const bool childrenChanged = callChildrenWorldBoundsTraversal(child, false, nullptr, nullptr, nullptr);

    const tRect<float> r = GetCanvasRectLocal();
    tRect<float> b = iTexturedQuad::GetXformedRectBounds(r, xf);
    // Takes the translation out again, so the bounds hold rotation and scale only. With r from 0
    // to 10, scale 2 and tx 100, the transformed span 100 to 120 is stored as 0 to 20.
    b = tRect<float>(b.left - xf.tx, b.top - xf.ty, b.right - xf.tx, b.bottom - xf.ty);
    // Saved ahead of overrideBoundsW so that the return value can tell whether the bounds really
    // changed.
    const tRect<float> before = m_worldBounds;
    overrideBoundsW(b);
    // Sides far outside any canvas saturate (CanvasPixels) instead of overflowing.
    const tRect<int> placed =
        CanvasPixels(tRect<float>(r.left + xf.tx, r.top + xf.ty, r.right + xf.tx, r.bottom + xf.ty), false);
    m_canvasOriginX = placed.left;
    m_canvasOriginY = placed.top;
    const bool upright = m_localQuad.IsUprightRect();
    // A straight pixel copy is possible only without rotation, without scale and with an upright
    // envelope. In all other cases the transformed quad is kept for drawing, and the rectangle
    // becomes the box around it.
    if (xf.m_bAxisAligned && !(xf.m_flags & ITransform2d::kScale) && upright) {
        m_notUpright = false;
        m_worldCanvasRect = placed;
    } else {
        m_notUpright = true;
        m_worldQuad = m_localQuad;
        m_worldQuad.TransformPts(xf);
        const tRect<float> q = m_worldQuad.UpdateBounds();
        m_worldCanvasRect = CanvasPixels(q, true);
    }
    m_lastBoundsXform = xf;
    m_canvasRect = m_worldCanvasRect;
    mergeToBoundsContext(ctx);
    return childrenChanged || !(before == m_worldBounds);
}

// A node that is invisible but takes input still adds its bounds; one that is neither leaves the
// context as it was. The last argument of widen says whether the context already holds bounds to
// be extended.
void ICanvasNode::mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) {
    if (!IsVisible() && !IsInputEnabled())
        return;
    const tRect<float> scene = calcSceneBounds(ctx.m_transform);
    if (boundsrects::isBounds(scene))
        boundsrects::widen(ctx.m_worldBounds, scene, boundsrects::isBounds(ctx.m_worldBounds));
    if (boundsrects::isBounds(m_canvasRect))
        boundsrects::widen(ctx.m_canvasBounds, m_canvasRect, boundsrects::isBounds(ctx.m_canvasBounds));
}

void ICanvasNode::WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) {
    if (m_canvas == nullptr)
        return;
    if (IsVisible()) {
        // The children report to a private context because their dirty areas lie inside this
        // node's canvas and mean nothing to the parent. Any dirty area below marks this node for
        // redraw, and that must happen before resolveDirtyRect reports the node's own rectangle.
        IWorldToCanvasTraversalContext own;
        callChildrenWorldToCanvasTraversal(own);
        if (!own.m_dirtyRects.empty())
            m_flags |= kRedrawRequested;
    }
    resolveDirtyRect(m_worldCanvasRect, ctx);
}

bool ICanvasNode::HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) {
    if (m_canvas == nullptr || !IsVisible())
        return false;
    // Children come first, so the canvas catches only what they let through.
    if (MGroup::HitDetectTraversal(ctx, out))
        return true;
    const tRect<int>& r = m_worldCanvasRect;
    // Right and bottom are exclusive: a rectangle from 0 to 10 is hit at 9 but not at 10. For a
    // rotated or scaled node this is the box around the quad. A hit on the canvas itself is
    // reported as true with a null m_hit.
    if (r.left <= ctx.m_x && ctx.m_x < r.right && r.top <= ctx.m_y && ctx.m_y < r.bottom) {
        out.m_hit = nullptr;
        out.m_value = ctx.m_value;
        return true;
    }
    return false;
}

void ICanvasNode::drawChildren(IDrawContext& ctx, bool keyed) {
    // The commune's own mask is switched off while the children draw and put back at the end.
    // DrawTraversal has already checked that m_commune is not null.
    const bool hadMask = m_commune->EnableMask(false);
    {
        // A copy of the frame's context (its camera, flips and the rest) drawing into the node's own commune:
        // the children's canvas positions land in the canvas, with the node's colour keying, clipped to the
        // canvas. When it ends it gives the commune back its own clip and mask.
        IDrawContext child(ctx);
        child.m_commune = m_commune;
        child.m_savedClip = m_commune->GetClipRect();
        child.m_maskState = m_commune->GetMaskState();
        child.m_alphaWrite = keyed;
        // Moves the canvas's top left corner to 0, 0. With a context origin of 0 and
        // m_canvasOriginX at 95, a child at canvas position 120 lands in column 25.
        child.m_originX = ctx.m_originX - m_canvasOriginX;
        child.m_originY = ctx.m_originY - m_canvasOriginY;
        child.SetClipRect(tRect<int>(0, 0, m_canvasWidth, m_canvasHeight));
        // Without the fill nothing is cleared here, so the children draw over the pixels the
        // canvas already holds.
        if (m_subclassWord & kBGFillEnable) {
            if (APrimitiveRenderer2d* drawer = m_commune->GetPrimitiveDrawer()) {
                drawer->BeginDraw();
                iRenderContext& rc = drawer->GetRenderContext();
                // The render context belongs to the drawer and outlives this fill, so the setting
                // has to be put back before others draw with it.
                const bool savedKey = rc.m_colorKey;
                rc.m_colorKey = keyed;
                IBrushAttributes brush;
                brush.m_color = m_bgFillColor;
                drawer->SetBrushAttributes(brush);
                drawer->DrawRectFill(0, 0, float(m_canvasWidth), float(m_canvasHeight), nullptr);
                rc.m_colorKey = savedKey;
                drawer->EndDraw();
            }
        }
        // Set before the children draw, while the refresh request is cleared after them. An
        // invalidation made during the drawing therefore survives to the next frame, whereas
        // refresh requests raised by the children as they draw are dropped and do not cause a
        // redraw every frame.
        m_contentValid = true;
        MGroup::DrawTraversal(child);
        m_refreshRequested = false;
    }
    m_commune->EnableMask(hadMask);
}

// Places the finished canvas in the parent's commune. The blitter is needed for all three ways, so
// without one nothing is placed, not even a mask or a quad.
void ICanvasNode::putCanvas(IDrawContext& ctx, bool keyed) {
    auto* blitter = dynamic_cast<APrimitiveRendererBlitter*>(ctx.m_commune->GetPrimitiveBlitter());
    if (blitter == nullptr)
        return;
    blitter->BeginDraw();
    iRenderContext& brc = blitter->GetRenderContext();
    const bool savedKey = brc.m_colorKey;
    brc.m_colorKey = keyed;
    // A mask node puts no pixels of its own into the parent. Its canvas is set as the clip mask on
    // ctx and so affects what is drawn through that context afterwards.
    if (m_bIsMask) {
        if (m_subclassWord & kExtendMaskOpaque) {
            const tRect<int> c = ctx.GetClipRect();
            // Intersects the current clip with the mask's rectangle: a clip of 0 to 100 and a mask
            // of 60 to 150 leave 60 to 100.
            tRect<int> r(std::max(c.left, m_worldCanvasRect.left), std::max(c.top, m_worldCanvasRect.top),
                         std::min(c.right, m_worldCanvasRect.right),
                         std::min(c.bottom, m_worldCanvasRect.bottom));
            // Rectangles that do not meet give reversed sides, for example left 60 and right 50.
            // They are turned into a proper empty rectangle before being set as the clip.
            if (r.right <= r.left)
                r = tRect<int>(0, 0, 0, 0);
            else if (r.bottom <= r.top)
                r.top = r.bottom = 0;
            ctx.SetClipRect(r);
        }
        IMaskState mask;
        mask.Set(0, 0, m_canvas, (m_subclassWord & kMaskInvert) != 0,
                 ctx.m_commune->GetMaskState().m_secondFlag);
        ctx.SetClipMask(mask);
    } else if (m_notUpright) {
        // Shifts a copy, because m_worldQuad is kept between bounds traversals and would drift
        // further with each frame if the origin were added to it directly.
        iTexturedQuad quad = m_worldQuad;
        quad.TransformPts(float(ctx.m_originX), float(ctx.m_originY));
        if (APrimitiveRenderer2d* drawer = ctx.m_commune->GetPrimitiveDrawer()) {
            drawer->BeginDraw();
            iRenderContext& rc = drawer->GetRenderContext();
            const bool savedPremul = rc.m_premultiplied, savedKey = rc.m_colorKey;
            const int32_t wrapU = rc.m_textureWrapU, wrapV = rc.m_textureWrapV;
            // The canvas is drawn as an image whose colours are already multiplied by their alpha;
            // the blit below sets the same.
            rc.m_premultiplied = true;
            rc.m_colorKey = keyed;
            // Wrapping is off so that sampling at the canvas edge does not pick up pixels from the
            // opposite side.
            rc.m_textureWrapU = rc.m_textureWrapV = iRenderContext::kWrapNone;
            // A parallelogram can be textured with plain u and v. Any other shape would show a
            // bend along the diagonal between its two triangles, so it gets projective
            // coordinates, and the last argument of DrawTextureQuad tells the drawer to use them.
            const bool affine = quad.IsAffine();
            if (!affine)
                quad.ApplyProjectiveTexturing();
            Point3d_T pts[4];
            for (int i = 0; i < 4; ++i) {
                const auto& c = quad.GetCorner(i);
                pts[i] = Point3d_T{c.x, c.y, c.z, c.u, c.v, c.w};
            }
            drawer->DrawTextureQuad(pts[0], pts[1], pts[2], pts[3], m_canvas, !affine);
            rc.m_textureWrapU = wrapU;
            rc.m_textureWrapV = wrapV;
            rc.m_premultiplied = savedPremul;
            rc.m_colorKey = savedKey;
            drawer->EndDraw();
        }
    } else {
        // Both rectangles are in whole pixels: the target is the world rectangle moved by the
        // context's origin, the source the entire canvas.
        const tRect<int> dest(m_worldCanvasRect.left + ctx.m_originX, m_worldCanvasRect.top + ctx.m_originY,
                              m_worldCanvasRect.right + ctx.m_originX,
                              m_worldCanvasRect.bottom + ctx.m_originY);
        const tRect<int> source(0, 0, m_canvasWidth, m_canvasHeight);
        const bool savedPremul = brc.m_premultiplied;
        brc.m_premultiplied = true;
        blitter->blitBlock(dest, m_canvas, source);
        brc.m_premultiplied = savedPremul;
    }
    brc.m_colorKey = savedKey;
    blitter->EndDraw();
}

// Returns true on every path. Without a canvas or a commune, the children are not drawn either,
// since they have nothing to draw into.
bool ICanvasNode::DrawTraversal(IDrawContext& ctx) {
    if (m_canvas == nullptr || m_commune == nullptr)
        return true;
    const bool keyed = !(m_subclassWord & kNoColorKeying);
    bool draw;
    // Static content is drawn only while it is invalid, whatever the children request. Other
    // content is drawn when optimizing is off, when a refresh is pending or when it is invalid;
    // otherwise the pixels from an earlier frame are reused and only placed again.
    if (m_subclassWord & kContentsStatic)
        draw = !m_contentValid;
    else
        draw = (m_subclassWord & kNotOptimized) || m_refreshRequested || !m_contentValid;
    if (draw)
        drawChildren(ctx, keyed);
    if (m_subclassWord & kUpdateContentsOnly)
        return true;
    putCanvas(ctx, keyed);
    return true;
}

void ICanvasNode::Visit(IVisitor& visitor) {
    visitor.Visit_ICanvasNode(*this);
}

int ICanvasNode::GetInterface(tSGInterfaceID id, void** out) {
    // The cast matters because the result goes through a void pointer. AEnvelopeRenderable is a
    // further base class and may lie at another address than the node, so storing plain "this"
    // would give the caller a wrong pointer.
    if (id == kEnvelopeInterface) {
        *out = static_cast<AEnvelopeRenderable*>(this);
        return 0;
    }
    return MGroup::GetInterface(id, out);
}

// Properties

unsigned int ICanvasNode::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    // The base class is asked first and wins if it knows the property. The return value is the
    // number of entries appended, 0 for an unknown property. Compound values put the property on
    // the first entry and g_PropDef_Cont on those that follow.
    if (const unsigned int n = MGroup::Get(info, out, as))
        return n;
    const tRect<float> r = GetCanvasRectLocal();
    if (info == &g_PropDef_Rect) {
        // Converting to int cuts off the fraction toward zero, so -0.5 is reported as 0.
        // FinalizedWorldRect below gives the same sides unrounded.
        out.emplace_back(nullptr, info, IVariant(int32_t(r.left)));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(int32_t(r.top)));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(int32_t(r.right)));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(int32_t(r.bottom)));
        return 4;
    }
    if (info == &g_PropDef_FinalizedWorldRect) {
        out.emplace_back(nullptr, info, IVariant(r.left));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(r.top));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(r.right));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(r.bottom));
        return 4;
    }
    // This is the bare centre, without the group location that is part of the two rectangles
    // above.
    if (info == &g_PropDef_Location) {
        out.emplace_back(nullptr, info, IVariant(m_location.x));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(m_location.y));
        return 2;
    }
    if (info == &g_PropDef_Dimensions) {
        out.emplace_back(nullptr, info, IVariant(int32_t(m_canvasWidth)));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(int32_t(m_canvasHeight)));
        return 2;
    }
    // The optimize and colour keying flags are stored negated, which is why those two branches
    // below test for a clear bit while the other flags test for a set one.
    IVariant value;
    if (info == &g_PropDef_LocationX)
        value = IVariant(m_location.x);
    else if (info == &g_PropDef_LocationY)
        value = IVariant(m_location.y);
    else if (info == &g_PropDef_DimsW)
        value = IVariant(int32_t(m_canvasWidth));
    else if (info == &g_PropDef_DimsH)
        value = IVariant(int32_t(m_canvasHeight));
    else if (info == &g_PropDef_ContentsStatic)
        value = IVariant((m_subclassWord & kContentsStatic) != 0);
    else if (info == &g_PropDef_IsMask)
        value = IVariant(m_bIsMask);
    else if (info == &g_PropDef_MaskInvert)
        value = IVariant((m_subclassWord & kMaskInvert) != 0);
    else if (info == &g_PropDef_ExtendMaskOpaque)
        value = IVariant((m_subclassWord & kExtendMaskOpaque) != 0);
    else if (info == &g_PropDef_MaskShow)
        value = IVariant((m_subclassWord & kMaskShow) != 0);
    else if (info == &g_PropDef_BGFillEnable)
        value = IVariant((m_subclassWord & kBGFillEnable) != 0);
    else if (info == &g_PropDef_BGFillColor)
        value = IVariant(IRGB::RGBAtoString(m_bgFillColor));
    else if (info == &g_PropDef_Optomize)
        value = IVariant((m_subclassWord & kNotOptimized) == 0);
    else if (info == &g_PropDef_PixelFormat)
        value = IVariant(int32_t(m_pixelFormat));
    else if (info == &g_PropDef_UseColorKeying)
        value = IVariant((m_subclassWord & kNoColorKeying) == 0);
    else
        return 0;
    out.emplace_back(nullptr, info, value);
    return 1;
}

// Consumes entries from the list and returns how many. The iterator is advanced by the same
// number, so the caller can go on with the next property.
unsigned int ICanvasNode::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    if (info == &g_PropDef_Rect) {
        int v[4] = {0, 0, 0, 0};
        unsigned n = 0;
        for (; n < 4 && it != end; ++n, ++it)
            v[n] = it->value.toInt32();
        // An incomplete rectangle changes nothing, but the entries already passed are still
        // counted.
        if (n < 4)
            return n;
        // The size comes first; if it is refused, the location stays as well. The sum of two
        // opposite sides, halved, gives the centre, from which the group location is taken off
        // because GetCanvasRectLocal adds it. With no group location, 10 to 15 has the sum 25 and
        // the centre 13, the real left side is 10.5 and it reads back as 10; a centre of 12 would
        // read back as 9.
        if (resizeCanvas(v[2] - v[0], v[3] - v[1]))
            SetLocation(float(halfAway(v[0] + v[2])) - m_groupLocation.x,
                        float(halfAway(v[1] + v[3])) - m_groupLocation.y);
        return 4;
    }
    if (info == &g_PropDef_Location) {
        const int x = it->value.toInt32();
        ++it;
        // An x without its y is consumed but does not move the node.
        if (it == end)
            return 1;
        const int y = it->value.toInt32();
        ++it;
        SetLocation(float(x), float(y));
        return 2;
    }
    if (info == &g_PropDef_Dimensions || info == &g_PropDef_DimsW || info == &g_PropDef_DimsH) {
        // Starts from the present size, so a side that SetPropDims leaves alone keeps its value.
        int w = m_canvasWidth, h = m_canvasHeight;
        const unsigned n = NodeProps::SetPropDims(it, end, w, h);
        if (n > 0)
            resizeCanvas(w, h);
        return n;
    }
    const IVariant value = it->value;
    if (info == &g_PropDef_LocationX)
        SetLocation(float(value.toInt32()), m_location.y);
    else if (info == &g_PropDef_LocationY)
        SetLocation(m_location.x, float(value.toInt32()));
    else if (info == &g_PropDef_ContentsStatic) {
        SetContentStatic(value.toBool());
        markForRedraw();
    } else if (info == &g_PropDef_IsMask) {
        m_bIsMask = value.toBool();
        markForRedraw();
    } else if (info == &g_PropDef_MaskInvert || info == &g_PropDef_ExtendMaskOpaque ||
               info == &g_PropDef_MaskShow) {
        const uint16_t bit = info == &g_PropDef_MaskInvert         ? kMaskInvert
                             : info == &g_PropDef_ExtendMaskOpaque ? kExtendMaskOpaque
                                                                   : kMaskShow;
        setFlag(bit, value.toBool());
        markForRedraw();
    } else if (info == &g_PropDef_BGFillEnable) {
        const bool on = value.toBool();
        // Only a real change invalidates the content, so writing the same value again does not
        // make a static node draw its children anew.
        if (on != ((m_subclassWord & kBGFillEnable) != 0))
            m_contentValid = false;
        setFlag(kBGFillEnable, on);
        markForRedraw();
        onPropertyChanged(&g_PropDef_BGFillEnable);
    } else if (info == &g_PropDef_BGFillColor) {
        // Choosing a colour also switches the fill on, so both properties are reported. The
        // content is invalidated because the colour is painted into the canvas and not added when
        // it is placed.
        m_bgFillColor = IRGB(value.toString());
        m_contentValid = false;
        m_subclassWord |= kBGFillEnable;
        markForRedraw();
        onPropertyChanged(&g_PropDef_BGFillEnable);
        markForRedraw();
        onPropertyChanged(&g_PropDef_BGFillColor);
    } else if (info == &g_PropDef_Optomize) {
        setFlag(kNotOptimized, !value.toBool());
        markForRedraw();
    } else if (info == &g_PropDef_PixelFormat) {
        const PixelFormat_t format = PixelFormat_t(value.toInt32());
        if (format != m_pixelFormat) {
            m_pixelFormat = format;
            // The size is unchanged; the call is used to rebuild an existing canvas, since
            // makeCommune reads the format just stored. Without a canvas, the format simply waits
            // for the first one.
            resizeCanvas(m_canvasWidth, m_canvasHeight);
            onPropertyChanged(&g_PropDef_PixelFormat);
        }
    } else if (info == &g_PropDef_UseColorKeying) {
        const bool use = value.toBool();
        // Keying affects how the children are drawn into the canvas, not only how it is placed, so
        // a change invalidates the content too.
        if (use != ((m_subclassWord & kNoColorKeying) == 0)) {
            setFlag(kNoColorKeying, !use);
            markForRedraw();
            m_contentValid = false;
            onPropertyChanged(&g_PropDef_UseColorKeying);
        }
    } else {
        // Returns directly and skips the shared step below, as the base class receives the
        // iterator by reference and reports its own count.
        return MGroup::Set(it, end);
    }
    ++it;
    return 1;
}

bool ICanvasNode::Get(VDictionary& out, bool all) {
    GetProp(GetClassInfoS().m_props, out, all);
    return MGroup::Get(out, all);
}

bool ICanvasNode::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return MGroup::Set(in);
}

// Image extraction

bool ICanvasNode::DoExtractImage(ICanvasNode* node, const tRect<float>& rect, int width, int height,
                                 MGroup* group, bool flip) {
    // Copies part of a node's canvas into a new node and adds that node to the group. False means
    // that nothing was added.
    if (node == nullptr || group == nullptr || node->m_canvas == nullptr)
        return false;
    ACanvas* source = node->m_canvas;
    // A size of 0 takes the rectangle's own. Pixels are copied one to one and not scaled: a
    // rectangle 100 wide with a width of 50 yields its left half.
    if (width == 0)
        width = int(rect.right - rect.left);
    if (height == 0)
        height = int(rect.bottom - rect.top);
    if (!sideOk(width) || !sideOk(height))
        return false;
    auto* copy = new ICanvasNode(*node);
    copy->ChangeName(QXString<char>("ExtractImg"));
    PixelFormat_t format = source->GetPixelFormat();
    SurfaceType_t surface = copy->m_surfaceType;
    VideoMemoryLocation_t location = copy->m_memLocation;
    // Force is needed because the copy starts without a canvas, and without force SetCanvasProps
    // would only note the size. Until the copy is handed to the group, this function has to delete
    // it on failure.
    if (!copy->SetCanvasProps(width, height, true, format, surface, location, nullptr,
                              node->m_rendererKinds) ||
        copy->m_canvas == nullptr) {
        delete copy;
        return false;
    }
    // The source may be a node that only updates its canvas and is not shown itself; the extracted
    // image has to be visible.
    copy->m_subclassWord &= uint16_t(~kUpdateContentsOnly);
    copy->markForRedraw();

    ACanvas* target = copy->m_canvas;
    const int b = IImageBase::GetNumberOfBytesPerPixel(format);
    const int left = int(rect.left), top = int(rect.top);
    // The part of the rectangle that lies inside the source; the rest of the new canvas stays clear.
    // In 64 bits: a rectangle far out must not wrap round into the canvas.
    const int64_t x0 = std::max<int64_t>(0, left),
                  x1 = std::min<int64_t>(source->GetWidth(), int64_t(left) + width);
    uint8_t* s = source->GetPtr(true, MemoryAccess_t(0));
    uint8_t* d = target->GetPtr(true, MemoryAccess_t(1));
    if (s != nullptr && d != nullptr && b > 0 && x1 > x0) {
        for (int i = 0; i < height; ++i) {
            const int64_t sy = int64_t(top) + i;
            if (sy < 0 || sy >= source->GetHeight())
                continue;
            // Flipping mirrors top to bottom: at a height of 100, row 0 is written to row 99.
            const int dy = flip ? height - 1 - i : i;
            // The target column is the distance from the rectangle's left side to the first pixel
            // inside the source. With left at -10, a width of 50 and a source 200 wide, source
            // columns 0 to 39 go to target columns 10 to 49.
            std::memcpy(d + size_t(dy) * size_t(target->GetStride()) + size_t(x0 - left) * size_t(b),
                        s + size_t(sy) * size_t(source->GetStride()) + size_t(x0) * size_t(b),
                        size_t(x1 - x0) * size_t(b));
        }
    }
    target->ReturnPtr();
    source->ReturnPtr();

    copy->m_contentValid = !(copy->m_subclassWord & kContentsStatic);
    copy->m_subclassWord |= kContentsStatic;
    copy->markForRedraw();

    ISGSelection selection;
    selection.Add(copy);
    // If the group's scene has a manager, the node is added through a command, otherwise it is
    // inserted directly. The cast gives null for a missing scene as well as for one of another
    // type, and both take the direct way.
    auto* scene = dynamic_cast<ISceneGraph*>(group->GetScene());
    if (ISGMgr* manager = scene != nullptr ? scene->GetSGMgr() : nullptr)
        manager->Execute(manager->CreateAddCommand(selection, group, -1, true));
    else
        group->InsertChild(copy, -1);
    return true;
}
