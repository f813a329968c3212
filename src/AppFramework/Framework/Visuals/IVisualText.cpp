/*
 * Shows a string in one font and style, keeps its rectangle fitted to the measured glyphs, and
 * saves and restores both. A change of text, font or style marks the metrics dirty and goes
 * through SetWorldRect, which measures again and refits the rectangle about its centre or its
 * locked edge. The bounds pass then turns the finalized rectangle into the position, scale and
 * pixel rectangle that DrawTraversal relies on, so it has to run before drawing. Text is drawn
 * either upright with a scaled point size or through the node's transform, depending on the
 * rotation flag.
 */
#include "AppFramework/Framework/Visuals/IVisualText.h"

#include <algorithm>
#include <cmath>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/Files/ValueStreams.h"
#include "AppFramework/Framework/Properties/CompoundProps.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Geometry/iTexturedQuad.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/StringConversion.h"

namespace {

// Records up to this version hold whole font and style records instead of table ids.
constexpr uint32_t kFullFontRecordsUpTo = 0x90006;
// Versions 0x90007 and 0x90008 hold table ids but no highlight colors; reading them leaves the
// node's two colors as they were.
constexpr uint32_t kHighlightColorsFrom = 0x90009;
// Files up to this version knew neither sizing to an actor nor rotation of text.
constexpr uint32_t kSizedToContentUpTo = 0x90018;
// Tested after kSizedToContentUpTo, so it governs versions 0x90019 to 0x90026: rotation is
// switched off but the sizing mode that was read is kept.
constexpr uint32_t kUprightOnlyUpTo = 0x90026;
// Files up to this version stored the rectangle without the glyph overhangs.
constexpr uint32_t kRectWithoutOverhangsUpTo = 0x90027;
// Written in place of an id when the node belongs to no file.
constexpr uint32_t kNoTableID = 0xFFFFFFFFu;

// Measuring happens outside any draw pass, so the renderer comes from the graphics system and not
// from a draw context. Callers must handle null.
APrimitiveRendererFont* measuringFontRenderer() {
    return APrimitiveRendererFont::Of(IGraphicsSystem::Instance()->GetCommune());
}

// Selection positions count wide characters, so lengths must be taken from this result and not
// from the narrow string.
QXString<wchar_t> widened(const QXString<char>& text) {
    QXString<wchar_t> wide;
    WidenString(wide, text);
    return wide;
}

// `length` must not be negative, since std::clamp needs its lower bound to be no greater than its
// upper one.
int32_t clampToLength(int32_t v, int32_t length) {
    return std::clamp(v, int32_t(0), length);
}

// Truncation (or flooring) of a float to an int for pixel positions and sizes, saturated to +-2^30, NaN
// giving 0: a file may hold any float in a rectangle, and none of it may overflow.
int pixelInt(double v) {
    // NaN is the one value unequal to itself; std::clamp would let it through, and casting it to
    // int is undefined.
    if (!(v == v))
        return 0;
    // The cast drops the fraction toward zero. Callers that round add 0.5 first (7.6 becomes 8.1,
    // then 8), and callers that need a floor apply std::floor before the call.
    return int(std::clamp(v, -1073741824.0, 1073741824.0));
}

// Goes by the flags and not the matrix values, so whoever edits a transform must keep its flags in
// step. An identity transform, with no flags set, also counts as moving only.
bool movesOnly(const ITransform2d& xf) {
    return (xf.m_flags & ~uint16_t(ITransform2d::kTranslate)) == 0;
}

} // namespace

// TextMetrics

void TextMetrics::Reset() {
    m_text.clear();
    m_style = IFontStyle();
    m_fontDesc = IFontDesc();
    m_dirty = true;
    m_leftOverhang = m_rightOverhang = m_textWidth = m_totalWidth = m_height = 0.0f;
}

// Measures at most once per change: whoever alters text, font or style must set m_dirty, or the
// old sizes are kept. Without a renderer all sizes are 0.
void TextMetrics::updateMetrics() {
    if (!m_dirty)
        return;
    m_dirty = false;
    m_leftOverhang = m_rightOverhang = m_textWidth = m_totalWidth = m_height = 0.0f;
    APrimitiveRendererFont* renderer = measuringFontRenderer();
    if (renderer == nullptr)
        return;
    renderer->BeginDraw();
    renderer->UseFont(m_fontDesc);
    renderer->UseFontStyle(m_style);
    // An empty text has no width but keeps the height of a line, so its rectangle does not
    // collapse vertically. A font text height of 16 gives 18.
    if (m_text.empty()) {
        APrimitiveRendererFont::VerticalFontMetrics metrics;
        renderer->GetVerticalFontMetrics(metrics);
        m_height = metrics.m_textHeight + 2.0f;
    } else {
        const QXString<wchar_t> wide = widened(m_text);
        float width = 0, height = 0, left = 0, right = 0;
        renderer->GetDimensionsUnicode(wide.c_str(), width, height, int(wide.size()), 0, &left, &right);
        // A negative overhang means the glyphs stay inside their advance; counting it as 0 keeps
        // the total from falling below the text width. With width 40, left 3 and right -1, the
        // text width is 42 and the total 45.
        m_leftOverhang = std::max(left, 0.0f);
        m_rightOverhang = std::max(right, 0.0f);
        m_textWidth = width + 2.0f;
        m_height = height + 2.0f;
        m_totalWidth = m_textWidth + m_leftOverhang + m_rightOverhang;
    }
    renderer->EndDraw();
}

// Construction

IVisualText::IVisualText(const char* name) : AVisualRect(name) {
    m_metrics.m_text = "Text";
    // Size-to-actor and size-to-content exclude each other, and both must be settled before
    // SetWorldRect, which picks the measured or the requested size by them.
    setClassFlag(kSizeToActorFlag, false);
    setClassFlag(kTextSizeToContent | kTextAllowRotation, true);
    SetWorldRect(m_rect, false);
}

// The cached wide string and the draw position are left out of the copy; DrawTraversal and
// calcLocalBounds are what fill them.
IVisualText::IVisualText(const IVisualText& other)
    : AVisualRect(other), m_selection(other.m_selection), m_autoHLTextColor(other.m_autoHLTextColor),
      m_autoHLBGColor(other.m_autoHLBGColor), m_metrics(other.m_metrics), m_fontScale(other.m_fontScale) {}

IVisualText::~IVisualText() = default;

const ISceneGNodeClassDescription& IVisualText::GetClassInfoS() {
    return NodeClasses::IVisualText;
}

// Hands out the node's own metrics, not a copy: after a later text or font change, call this again
// before using the sizes.
const TextMetrics& IVisualText::GetMetrics() {
    m_metrics.updateMetrics();
    return m_metrics;
}

// Text, font, style, selection

void IVisualText::onTextLayoutChanged(const _data_member_info* reported) {
    // The flag must be set before SetWorldRect, which would otherwise fit the rectangle to the old
    // sizes.
    m_metrics.m_dirty = true;
    SetWorldRect(m_rect, false);
    onPropertyChanged(reported);
    markForRedraw();
}

// The selection is applied again after the text is replaced, which cuts it to the new length: 5 to
// 9 becomes 5 to 6 when the new text has six characters.
void IVisualText::SetText(const QXString<char>& text) {
    m_metrics.m_text = text;
    m_metrics.m_dirty = true;
    SetWorldRect(m_rect, false);
    SetSelection(m_selection);
    onBoundsChanged();
    markForRedraw();
    onPropertyChanged(&g_PropDef_Text);
}

void IVisualText::SetFontDesc(IFontDesc& desc) {
    m_metrics.m_fontDesc = desc;
    onTextLayoutChanged(&g_PropDef_FontDesc);
}

void IVisualText::SetFontStyle(IFontStyle& style) {
    m_metrics.m_style = style;
    onTextLayoutChanged(&g_PropDef_FontStyle);
}

// Each end is clamped separately, so a range wholly beyond the text collapses to an empty one at
// its end. With 12 characters, 2 to 20 becomes 2 to 12.
void IVisualText::SetSelection(const TSelection& selection) {
    // Both ends within the text: a begin past the end would make drawing and measuring run past it.
    const int32_t length = int32_t(widened(m_metrics.m_text).size());
    m_selection =
        TSelection(clampToLength(selection.Begin(), length), clampToLength(selection.End(), length));
    markForRedraw();
}

// Colors do not affect the glyph sizes, so a redraw is enough and the metrics stay valid.
void IVisualText::SetAutoHLTextColor(const IRGB& color) {
    m_autoHLTextColor = color;
    markForRedraw();
}

void IVisualText::SetAutoHLBGColor(const IRGB& color) {
    m_autoHLBGColor = color;
    markForRedraw();
}

void IVisualText::SetAllowRotation(bool allow) {
    if (allow == AllowsRotation())
        return;
    setClassFlag(kTextAllowRotation, allow);
    // calcLocalBounds computes upright and rotatable text differently, so the bounds and the draw
    // position must be worked out again.
    onBoundsChanged();
    markForRedraw();
    onPropertyChanged(&g_PropDef_AllowRotation);
}

// Gives the range in the text's own coordinates, with x counted from the first character and
// without the font scale or the node's position. The ends may come in either order. The result is
// empty when the range is empty or there is no renderer.
void IVisualText::GetSelectionLocation(const TSelection& sel, tRect<float>& out) {
    out = tRect<float>();
    const QXString<wchar_t> wide = widened(m_metrics.m_text);
    const int32_t length = int32_t(wide.size());
    const int32_t begin = clampToLength(std::min(sel.Begin(), sel.End()), length);
    const int32_t end = clampToLength(std::max(sel.Begin(), sel.End()), length);
    if (begin == end)
        return;
    APrimitiveRendererFont* renderer = measuringFontRenderer();
    if (renderer == nullptr)
        return;
    renderer->BeginDraw();
    IFontDesc font = m_metrics.m_fontDesc;
    renderer->UseFont(font);
    renderer->UseFontStyle(m_metrics.m_style);
    float x = 0, w = 0, h = 0;
    // The width of the characters before the range is its left side. If they take 9 and the range
    // itself 14, the result spans 9 to 23. The height is overwritten by the second measurement.
    if (begin > 0)
        renderer->GetDimensionsUnicode(wide.c_str(), x, h, begin, 0, nullptr, nullptr);
    renderer->GetDimensionsUnicode(wide.c_str(), w, h, end - begin, unsigned(begin), nullptr, nullptr);
    renderer->EndDraw();
    out = tRect<float>(x, 0.0f, x + w, h);
}

// Size and move

void IVisualText::SetPositionLocked(PosLocked_t locked) {
    // The base call comes first so that the refit below already follows the new lock.
    AVisual::SetPositionLocked(locked);
    SetWorldRect(m_rect, false);
}

void IVisualText::SetDimensionLocked(DimsLocked_t locked) {
    AVisual::SetDimensionLocked(locked);
    SetWorldRect(m_rect, false);
}

// The content flag belongs to this class and overrides whatever mode the base reports.
MSizeMove::SizingOption IVisualText::GetSizeTo() const {
    return (m_subclassWord & kTextSizeToContent) ? kSizeToContent : AVisual::GetSizeTo();
}

void IVisualText::SetSizeTo(SizingOption option) {
    if (GetSizeTo() == option)
        return;
    if (option == kSizeToContent) {
        setClassFlag(kSizeToActorFlag, false);
        setClassFlag(kTextSizeToContent, true);
        MSizeMove::RegisterDynamicBounds(this);
    } else {
        AVisual::SetSizeTo(option);
    }
    onPropertyChanged(&g_PropDef_SizeTo);
    SetWorldRect(m_rect, false);
}

// Decides between the caller's rectangle and the measured size. A node set to size to its actor
// but not inside one is sized to its text. SetWorldRect and both ways of computing bounds ask
// here, so that they agree.
bool IVisualText::takesRequestedSize() const {
    return GetSizeTo() == kSizeToActor && GetEnclosingActor(false) != nullptr;
}

// Treats the given rectangle as a place rather than a size, unless the requested size applies. The
// measured text is centred in it, or held at the left or top side when that axis is locked. For a
// text 60 wide, sides 100 to 200 give 120 to 180, or 100 to 160 with X locked.
bool IVisualText::SetWorldRect(const tRect<float>& r, bool ignoreLocks) {
    // The comparisons are negated because any comparison with NaN is false. A rectangle of zero
    // width or height passes.
    if (!(r.right >= r.left) || !(r.bottom >= r.top))
        return false; // also refuses NaN sides
    const bool requested = takesRequestedSize();
    float w = r.right - r.left, h = r.bottom - r.top;
    if (!requested) {
        m_metrics.updateMetrics();
        w = m_metrics.m_totalWidth;
        h = m_metrics.m_height;
    }
    const bool keepX = requested || ((m_subclassWord & kLockX) && !ignoreLocks);
    const bool keepY = requested || ((m_subclassWord & kLockY) && !ignoreLocks);
    const float left = keepX ? r.left : (r.left + r.right) * 0.5f - w * 0.5f;
    const float top = keepY ? r.top : (r.top + r.bottom) * 0.5f - h * 0.5f;
    // Locks were already taken into account above, so the base is told to ignore them; otherwise
    // it could refuse the new size.
    return AVisualRect::SetWorldRect(tRect<float>(left, top, left + w, top + h), true);
}

// Rotatable text leaves this to the base. For upright text the actor's content rectangle is
// brought into the node's space by its centre and its size separately, since the text itself does
// not turn.
bool IVisualText::SizeRectToActor(ISceneGNode* actor) {
    if (AllowsRotation())
        return AVisualRect::SizeRectToActor(actor);
    if (!NeedsBoundsTraversal() || actor == nullptr)
        return false;
    void* part = nullptr;
    // GetInterface reports success as 0.
    if (actor->GetInterface(kSizeMoveInterface, &part) != 0 || part == nullptr)
        return false;
    tRect<float> a;
    static_cast<MSizeMove*>(part)->GetRect(kContentRect, a);
    ITransform2d x;
    GetXForm(actor, x);
    tRect<float> r;
    ITransform2d inverse;
    if (inverse.InverseOf(x)) {
        tPoint<float> c((a.left + a.right) * 0.5f, (a.top + a.bottom) * 0.5f);
        inverse.Transform(c);
        const float w = a.right - a.left, h = a.bottom - a.top;
        // Placed about the origin because just its size matters here; the position is kept in `c`.
        r = tRect<float>(-w * 0.5f, -h * 0.5f, w * 0.5f, h * 0.5f);
        const tPoint<float> size = iTexturedQuad::GetXformedRectSize(r, x);
        MSizeMove::ScaleNodeBounds(r, size.x, size.y, false);
        const float rw = r.right - r.left, rh = r.bottom - r.top;
        // Puts the resulting size back around the centre: centre (50, 20) with size 30 by 10 gives
        // 35 to 65 and 15 to 25.
        r = tRect<float>(c.x - rw * 0.5f, c.y - rh * 0.5f, c.x - rw * 0.5f + rw, c.y - rh * 0.5f + rh);
    }
    return SetWorldRect(r, false);
}

// Works out where upright text lands in the world. It reads the metrics without updating them, so
// updateMetrics must have run before. The transform moves and scales the text but does not tilt
// it.
void IVisualText::CalcUprightWorldMetrics(const ITransform2d& xform, tRect<float>& world,
                                          tPoint<float>& origin, float& scale) {
    const tRect<float>& f = m_finalizedRect;
    const float fw = f.right - f.left;
    if (m_metrics.m_fontDesc.m_angle != 0.0f || !movesOnly(xform)) {
        const tPoint<float> size = iTexturedQuad::GetXformedRectSize(f, xform);
        // The width is rounded to whole pixels and alone sets the scale; the height follows from
        // it, so the letters keep their proportions. A 100 by 20 rectangle transformed to a width
        // of 150.4 becomes 150 wide, scale 1.5 and 30 high.
        const float width = float(pixelInt(double(size.x) + 0.5));
        scale = fw > 0.0f ? width / fw : 1.0f; // a text of no width keeps its point size
        const float height = float(pixelInt(double((f.bottom - f.top) * scale) + 0.5));
        tPoint<float> c((f.left + f.right) * 0.5f, (f.top + f.bottom) * 0.5f);
        xform.Transform(c);
        const float left = c.x - width * 0.5f, top = c.y - height * 0.5f;
        world = tRect<float>(left, top, left + width, top + height);
    } else {
        world = tRect<float>(f.left + xform.tx, f.top + xform.ty, f.right + xform.tx, f.bottom + xform.ty);
        scale = 1.0f;
    }
    // A requested rectangle may be larger or smaller than the text, so the text is centred in it.
    // In a world rectangle from 0 to 200, a text 80 wide at scale 1 starts at 60.
    if (takesRequestedSize())
        origin = tPoint<float>((world.left + world.right) * 0.5f - m_metrics.m_totalWidth * scale * 0.5f,
                               (world.top + world.bottom) * 0.5f - m_metrics.m_height * scale * 0.5f);
    else
        origin = tPoint<float>(world.left, world.top);
    // The total width includes the left overhang, so the first character starts that much further
    // in, leaving room for the part that sticks out.
    origin.x += m_metrics.m_leftOverhang * scale;
}

void IVisualText::calcLocalBounds(const ITransform2d& xform) {
    // Both branches below read the metrics, and CalcUprightWorldMetrics does not refresh them.
    m_metrics.updateMetrics();
    tRect<float> world;
    if (!AllowsRotation()) {
        tPoint<float> origin;
        float scale = 1.0f;
        CalcUprightWorldMetrics(xform, world, origin, scale);
        m_fontScale = scale;
        // Floored before the conversion, since pixelInt truncates toward zero: -0.5 must become
        // -1, not 0, or text would shift when crossing the origin.
        m_drawPos = tPoint<int>(pixelInt(std::floor(origin.x)), pixelInt(std::floor(origin.y)));
    } else {
        world = iTexturedQuad::GetXformedRectBounds(m_finalizedRect, xform);
        // Here the transform given to the renderer does the scaling; changing the point size as
        // well would apply it twice.
        m_fontScale = 1.0f;
        const tRect<float>& f = m_finalizedRect;
        // m_origin stays in the node's own space, whereas m_drawPos above is already in world
        // pixels.
        if (takesRequestedSize())
            m_origin = tPoint<float>((f.left + f.right) * 0.5f - m_metrics.m_totalWidth * 0.5f,
                                     (f.top + f.bottom) * 0.5f - m_metrics.m_height * 0.5f);
        else
            m_origin = tPoint<float>(f.left, f.top);
        m_origin.x += m_metrics.m_leftOverhang;
    }
    // Removes just the translation; scale and rotation stay in the bounds. World sides 110 and 150
    // with tx 100 give 10 and 50.
    m_localBounds = tRect<float>(world.left - xform.tx, world.top - xform.ty, world.right - xform.tx,
                                 world.bottom - xform.ty);
    m_canvasRect = CanvasPixels(world, false);
    // Kept for drawTextWithOffsets, which must draw with the same transform the bounds were
    // computed from.
    m_drawXform = xform;
}

// Drawing

void IVisualText::drawTextWithOffsets(const wchar_t* text, unsigned count, const tPoint<float>& p,
                                      const tPoint<int>& o, APrimitiveRendererFont& renderer) {
    // `p` is the distance from the start of the text, `o` the canvas offset. Upright text gets
    // whole-pixel positions: a distance of 12.6 is rounded to 13 and added to the floored
    // m_drawPos.
    if (!AllowsRotation()) {
        renderer.DrawText(float(o.x + m_drawPos.x + pixelInt(double(p.x) + 0.5)),
                          float(o.y + m_drawPos.y + pixelInt(double(p.y) + 0.5)), nullptr, text, count, 0);
    } else if (!movesOnly(m_drawXform)) {
        // The offset is in canvas pixels, so it goes into the translation of a copy; added to the
        // text position it would be rotated and scaled too.
        ITransform2d xf = m_drawXform;
        xf.tx += float(o.x);
        xf.ty += float(o.y);
        // The offset can create or cancel a translation, so the flag is set again to match the
        // values.
        if (xf.tx != 0.0f || xf.ty != 0.0f)
            xf.m_flags |= ITransform2d::kTranslate;
        else
            xf.m_flags &= uint16_t(~ITransform2d::kTranslate);
        renderer.DrawText(m_origin.x + p.x, m_origin.y + p.y, &xf, text, count, 0);
    } else {
        // With nothing but a move, the transform is folded into the position and floored to a
        // pixel: 10.25 plus 5.5 gives 15, and an offset of 100 then makes 115.
        renderer.DrawText(std::floor(m_origin.x + p.x + m_drawXform.tx) + float(o.x),
                          std::floor(m_origin.y + p.y + m_drawXform.ty) + float(o.y), nullptr, text, count,
                          0);
    }
}

bool IVisualText::DrawTraversal(IDrawContext& ctx) {
    if (m_metrics.m_text.empty())
        return true;
    APrimitiveRendererFont* renderer = APrimitiveRendererFont::Of(ctx.m_commune);
    if (renderer == nullptr)
        return true;
    // Drawing is confined to the overlap of the node's pixel rectangle, shifted to the canvas
    // origin, and the clip already in force. An empty overlap returns before BeginDraw, so nothing
    // needs restoring.
    const tRect<int> savedClip = renderer->GetClipRect();
    const tRect<int> clip(std::max(m_canvasRect.left + ctx.m_originX, savedClip.left),
                          std::max(m_canvasRect.top + ctx.m_originY, savedClip.top),
                          std::min(m_canvasRect.right + ctx.m_originX, savedClip.right),
                          std::min(m_canvasRect.bottom + ctx.m_originY, savedClip.bottom));
    if (clip.right <= clip.left || clip.bottom <= clip.top)
        return true;
    // The converted string is kept between frames and rebuilt when the text differs. Line breaks
    // become spaces one for one, so the text stays on one line and selection positions still
    // match.
    if (!m_drawnValid || m_drawnFrom != m_metrics.m_text) {
        m_drawnFrom = m_metrics.m_text;
        QXString<char> shown = m_metrics.m_text;
        std::replace(shown.begin(), shown.end(), '\n', ' ');
        std::replace(shown.begin(), shown.end(), '\r', ' ');
        m_drawnWide = widened(shown);
        m_drawnValid = true;
    }
    // Assigned into the kept font: its strings' storage is reused.
    IFontDesc& font = m_drawFont;
    font = m_metrics.m_fontDesc;
    if (m_fontScale != 1.0f) {
        // Upright text is scaled through its point size, cut to a whole number: 11 at scale 1.3
        // gives 14.
        const int32_t scaled = pixelInt(double(m_fontScale) * double(font.m_pointSize));
        if (scaled != font.m_pointSize) {
            font.m_pointSize = scaled;
            // Whatever was derived for the old point size must not be used with the new one.
            font.m_derived.clear();
        }
    }
    renderer->BeginDraw();
    iRenderContext& rc = renderer->GetRenderContext();
    // The render context belongs to the renderer and outlives this call, so its setting is saved
    // here and put back after drawing, like the clip.
    const bool savedColorKey = rc.m_colorKey;
    rc.m_colorKey = ctx.m_alphaWrite;
    renderer->SetClipRect(clip);
    renderer->UseFont(font);
    renderer->UseFontStyle(m_metrics.m_style);

    const QXString<wchar_t>& wide = m_drawnWide;
    const tPoint<int> offset(ctx.m_originX, ctx.m_originY);
    drawTextWithOffsets(wide.c_str(), unsigned(wide.size()), tPoint<float>(0, 0), offset, *renderer);

    const int32_t length = int32_t(wide.size());
    // Clamped once more because Read replaces the text without adjusting the selection.
    const int32_t begin = clampToLength(m_selection.Begin(), length);
    const int32_t end = clampToLength(m_selection.End(), length);
    if (begin < end) {
        tPoint<float> p(0, 0);
        if (begin > 0) {
            float h = 0;
            // Measured with the scaled font now in use, so the distance matches the glyphs of the
            // first pass.
            renderer->GetDimensionsUnicode(wide.c_str(), p.x, h, begin, 0, nullptr, nullptr);
        }
        IFontStyle highlight = m_metrics.m_style;
        highlight.m_textColor = m_autoHLTextColor;
        highlight.m_backgroundColor = m_autoHLBGColor;
        // The highlight is drawn over the plain text, so its background has to be opaque for the
        // highlight color to show behind the characters.
        highlight.m_transparent = false;
        renderer->UseFontStyle(highlight);
        // The range's own characters, at the width of those before it.
        drawTextWithOffsets(wide.c_str() + begin, unsigned(end - begin), p, offset, *renderer);
    }

    renderer->SetClipRect(savedClip);
    rc.m_colorKey = savedColorKey;
    renderer->EndDraw();
    return true;
}

// Activation, visiting, validation

void IVisualText::onActiveTraversal(bool active) {
    AVisual::onActiveTraversal(active);
    // Registration with the automation manager follows the active state, provided the host allows
    // automation.
    if (!NodeRuntimeHost::installed().IsAutomationAllowed())
        return;
    if (active)
        IAutomationMgr::installed().RegisterControl(this);
    else
        IAutomationMgr::installed().UnregisterControl(this);
}

void IVisualText::Visit(IVisitor& visitor) {
    visitor.Visit_IVisualText(*this);
}

bool IVisualText::Validate() {
    ISceneGNode::Validate();
    return true;
}

// Record and shared resources

void IVisualText::RegisterSharedResources(FileBase& fb) {
    ISceneGNode::RegisterSharedResources(fb);
    // Has to happen before Write, which looks up ids in these tables and does not add entries.
    fb.GetFontTable().RegisterFont(m_metrics.m_fontDesc);
    fb.GetStyleTable().RegisterStyle(m_metrics.m_style);
}

// The order of the fields must match Read: base record, text, font id, style id, then the two
// highlight colors. Measured sizes and the selection are not stored.
void IVisualText::Write(Storage& out) {
    AVisualRect::Write(out);
    out << m_metrics.m_text;
    FileBase* file = GetFileBase();
    out << (file ? file->GetFontTable().GetID(m_metrics.m_fontDesc) : kNoTableID);
    out << (file ? file->GetStyleTable().GetID(m_metrics.m_style) : kNoTableID);
    out.WriteColor(m_autoHLTextColor.GetPacked());
    out.WriteColor(m_autoHLBGColor.GetPacked());
}

void IVisualText::Read(FileBase* file, Storage& in) {
    // Reset comes before the base reads, so that nothing of the former text or font is left if the
    // base measures.
    m_metrics.Reset();
    AVisualRect::Read(file, in);
    in >> m_metrics.m_text;
    // The text was read straight into the metrics, and a measurement during the base's read may
    // have cleared the flag.
    m_metrics.m_dirty = true;
    const uint32_t version = NodeProps::formatVersionOf(file);
    if (version <= kFullFontRecordsUpTo) {
        IFontDesc desc;
        IFontStyle style;
        readFontDesc(in, int(version), desc);
        readFontStyle(in, int(version), style);
        m_metrics.m_fontDesc = desc;
        m_metrics.m_style = style;
    } else {
        uint32_t fontID = kNoTableID, styleID = kNoTableID;
        in >> fontID >> styleID;
        // The ids are taken from the stream even without a file, so that what follows is read from
        // the right place; font and style then stay at their defaults.
        if (file != nullptr) {
            m_metrics.m_fontDesc = file->GetFontTable().GetFont(fontID);
            m_metrics.m_style = file->GetStyleTable().GetStyle(styleID);
        }
        if (version >= kHighlightColorsFrom) {
            readColor(in, int(version), m_autoHLTextColor);
            readColor(in, int(version), m_autoHLBGColor);
        }
    }
    // The flags must be settled before the rectangle is fitted below, as they decide whose size it
    // takes.
    if (version <= kSizedToContentUpTo) {
        setClassFlag(kTextSizeToContent, true);
        setClassFlag(kSizeToActorFlag | kTextAllowRotation, false);
    } else if (version <= kUprightOnlyUpTo) {
        setClassFlag(kTextAllowRotation, false);
    }
    if (version <= kRectWithoutOverhangsUpTo) {
        m_metrics.updateMetrics();
        // Widens the old rectangle by the overhangs, so that text held at its left side keeps its
        // first character in place. Stored sides 10 and 50 with overhangs 3 and 2 become 7 and 52.
        const tRect<float> r(m_rect.left - m_metrics.m_leftOverhang, m_rect.top,
                             m_rect.right + m_metrics.m_rightOverhang, m_rect.bottom);
        SetWorldRect(r, false);
    }
    // Done for every version: the stored size may differ from what the font measures on this
    // system.
    SetWorldRect(m_rect, false);
    markForRedraw();
}

// Properties

unsigned int IVisualText::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_Text) {
        out.emplace_back(nullptr, info, IVariant(m_metrics.m_text));
        return 1;
    }
    if (info == &g_PropDef_AutoHLTextColor || info == &g_PropDef_AutoHLBGColor) {
        const IRGB& c = info == &g_PropDef_AutoHLTextColor ? m_autoHLTextColor : m_autoHLBGColor;
        out.emplace_back(nullptr, info, IVariant(IRGB::RGBAtoString(c)));
        return 1;
    }
    if (info == &g_PropDef_SizeTo) {
        out.emplace_back(nullptr, info, IVariant(int32_t(GetSizeTo())));
        return 1;
    }
    if (info == &g_PropDef_AllowRotation) {
        out.emplace_back(nullptr, info, IVariant(AllowsRotation()));
        return 1;
    }
    // A count of 0 means the helper added nothing, and the search goes on to the font and then the
    // base.
    if (NodeProps::IsFontStyleProp(info))
        if (const unsigned int n = NodeProps::GetPropFontStyle(info, out, m_metrics.m_style))
            return n;
    if (const unsigned int n = NodeProps::GetPropFontDesc(info, out, m_metrics.m_fontDesc))
        return n;
    return AVisualRect::Get(info, out, as);
}

// Consumes one or more properties from `it` and returns how many; the iterator is left at the next
// one. Properties not handled here go to the base.
unsigned int IVisualText::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    if (info == &g_PropDef_Text) {
        // The value is copied out before the iterator moves on.
        const QXString<char> text = it->value.toString();
        ++it;
        SetText(text);
        return 1;
    }
    if (info == &g_PropDef_AutoHLTextColor || info == &g_PropDef_AutoHLBGColor) {
        const IRGB color(it->value.toString());
        ++it;
        (info == &g_PropDef_AutoHLTextColor ? m_autoHLTextColor : m_autoHLBGColor) = color;
        markForRedraw();
        return 1;
    }
    if (info == &g_PropDef_AllowRotation) {
        const bool allow = it->value.toBool();
        ++it;
        SetAllowRotation(allow);
        return 1;
    }
    if (NodeProps::IsFontStyleProp(info)) {
        // The helper works on a copy and may take several properties at once, so the text is laid
        // out again once for the whole group and not at all when nothing was taken.
        IFontStyle style = m_metrics.m_style;
        const unsigned int n = NodeProps::SetPropFontStyle(it, end, style);
        if (n != 0) {
            m_metrics.m_style = style;
            onTextLayoutChanged(&g_PropDef_FontStyle);
        }
        return n;
    }
    {
        IFontDesc desc = m_metrics.m_fontDesc;
        // Unlike the style branch, a count of 0 here falls through to the base, since there was no
        // prior test that the property belongs to the font.
        if (const unsigned int n = NodeProps::SetPropFontDesc(it, end, desc)) {
            m_metrics.m_fontDesc = desc;
            onTextLayoutChanged(&g_PropDef_FontDesc);
            return n;
        }
    }
    return AVisualRect::Set(it, end);
}

bool IVisualText::Get(VDictionary& out, bool all) {
    GetProp(GetClassInfoS().m_props, out, all);
    return AVisualRect::Get(out, all);
}

// This class's own property table is applied before the base's, mirroring the order in the
// dictionary Get.
bool IVisualText::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return AVisualRect::Set(in);
}
