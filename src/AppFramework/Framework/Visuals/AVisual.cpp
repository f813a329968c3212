/*
 * Implements what drawable scene nodes share: size options, position and size locks, box picking,
 * redraw marking, storage and properties. The on/off settings are bits in m_subclassWord, and
 * setters report through onPropertyChanged. Get and Set offer a property to ISceneGNode and
 * MSizeMove first and handle it here only when both return 0. Two free functions turn float
 * rectangles into pixel rectangles and draw a crossed box in place of a missing visual.
 */
#include "AppFramework/Framework/Visuals/AVisual.h"

#include <cmath>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/GRAPHICS/Paint/IPenAttributes.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "Utils/Storage/Storage.h"

namespace {

constexpr double kCanvasPixelLimit = 1073741824.0; // 2^30

// The limits are applied in double before the cast, because converting a value outside the int
// range is undefined.
int canvasPixelSide(float v, bool up) {
    double r = up ? std::ceil(double(v)) : std::floor(double(v));
    if (r > kCanvasPixelLimit)
        r = kCanvasPixelLimit;
    if (r < -kCanvasPixelLimit)
        r = -kCanvasPixelLimit;
    return static_cast<int>(r);
}

} // namespace

tRect<int> CanvasPixels(const tRect<float>& rect, bool ceilFar) {
    // NaN would pass both limit checks in canvasPixelSide, so a rectangle with a non-finite side
    // becomes a default one instead.
    if (!std::isfinite(rect.left) || !std::isfinite(rect.top) || !std::isfinite(rect.right) ||
        !std::isfinite(rect.bottom))
        return tRect<int>();
    // Near sides round down, and far sides round up only with ceilFar: 10.2 to 20.3 gives 10 to
    // 21, or 10 to 20 without it.
    return tRect<int>(canvasPixelSide(rect.left, false), canvasPixelSide(rect.top, false),
                      canvasPixelSide(rect.right, ceilFar), canvasPixelSide(rect.bottom, ceilFar));
}

AVisual::AVisual(const char* name) : ISceneGNode(name) {
    m_subclassWord |= kBoxPick;
}

AVisual::~AVisual() {
    // Subclass parts are already destroyed at this point, so the host may use the pointer only as
    // an AVisual or as an identity.
    NodeRuntimeHost::installed().VisualDestroyed(this);
}

const ISceneGNodeClassDescription& AVisual::GetClassInfoS() {
    return NodeClasses::AVisual;
}

void AVisual::setClassFlag(uint16_t bits, bool on) {
    if (on)
        m_subclassWord |= bits;
    else
        m_subclassWord &= static_cast<uint16_t>(~bits);
}

void AVisual::markForRedraw() {
    if (m_flags & kVisible)
        m_flags |= kRedrawRequested;
}

void AVisual::onBoundsChanged() {
    if (NeedsBoundsTraversal() && m_parent != nullptr)
        m_parent->OnBoundsChanged();
}

void AVisual::Write(Storage& out) {
    ISceneGNode::Write(out);
    // One byte holds both options, x in the upper five bits and y in the lower three. With x 3 and
    // y 2 it is 3 * 8 + 2 = 26, and Read gets back 26 >> 3 = 3 and 26 & 7 = 2.
    out << static_cast<uint8_t>(((m_sizeOpX & 0x1F) << 3) | (m_sizeOpY & 0x07));
}

void AVisual::Read(FileBase* file, Storage& in) {
    ISceneGNode::Read(file, in);
    uint8_t ops = 0;
    in >> ops;
    m_sizeOpX = ops >> 3;
    m_sizeOpY = ops & 0x07;
}

void AVisual::SetVisible(bool visible) {
    if (IsVisible() == visible)
        return;
    m_flags |= kRedrawRequested; // whatever the old visibility: the area it covered must be redrawn
    ISceneGNode::SetVisible(visible);
}

void AVisual::onActiveTraversal(bool active) {
    ISceneGNode::onActiveTraversal(active);
    markForRedraw();
    if (BoundsSizesToParent())
        MSizeMove::RegisterDynamicBounds(this);
}

void AVisual::Visit(IVisitor& visitor) {
    visitor.Visit_AVisual(*this);
}

int AVisual::GetInterface(tSGInterfaceID id, void** out) {
    // The cast has to come before the conversion to void*, because the MSizeMove part can lie at
    // another address than the node itself.
    if (id == kSizeMoveInterface) {
        *out = static_cast<MSizeMove*>(this);
        return 0;
    }
    return ISceneGNode::GetInterface(id, out);
}

bool AVisual::SetSizeOps(SizeOp_t x, SizeOp_t y) {
    // These ranges are what the packed byte in Write can hold; a larger value would be cut on
    // saving. Repeating the current values succeeds without a redraw or a notification.
    if (x < 0 || x > 31 || y < 0 || y > 7)
        return false;
    if (x == m_sizeOpX && y == m_sizeOpY)
        return true;
    m_sizeOpX = x;
    m_sizeOpY = y;
    markForRedraw();
    onPropertyChanged(&g_PropDef_SizeOps);
    return true;
}

void AVisual::SetLocationRel(float dx, float dy, bool flag) {
    tPoint<float> p;
    GetLocation(p);
    SetLocation(tPoint<float>(p.x + dx, p.y + dy), flag);
}

MSizeMove::PosLocked_t AVisual::GetPositionLocked() const {
    const bool x = (m_subclassWord & kLockX) != 0, y = (m_subclassWord & kLockY) != 0;
    return x && y ? kPosLockBoth : x ? kPosLockX : y ? kPosLockY : kPosUnlocked;
}

MSizeMove::DimsLocked_t AVisual::GetDimensionsLocked() const {
    const bool w = (m_subclassWord & kLockWidth) != 0, h = (m_subclassWord & kLockHeight) != 0;
    return w && h ? kDimsLockBoth : w ? kDimsLockWidth : h ? kDimsLockHeight : kDimsUnlocked;
}

// Bit 0 of the value drives kLockX and bit 1 kLockY, so 2 locks y alone and 3 locks both. A value
// outside 1..3 clears both locks. The notification goes out even when nothing changed.
void AVisual::SetPositionLocked(PosLocked_t locked) {
    const bool known = locked >= 1 && locked <= 3;
    setClassFlag(kLockX, known && (locked & 1));
    setClassFlag(kLockY, known && (locked & 2));
    onPropertyChanged(&g_PropDef_LockPosition);
}

void AVisual::SetDimensionLocked(DimsLocked_t locked) {
    const bool known = locked >= 1 && locked <= 3;
    setClassFlag(kLockWidth, known && (locked & 1));
    setClassFlag(kLockHeight, known && (locked & 2));
    onPropertyChanged(&g_PropDef_LockDimensions);
}

MSizeMove::SizingOption AVisual::GetSizeTo() const {
    return (m_subclassWord & kSizeToActorFlag) ? kSizeToActor : kSizeToOwnRect;
}

void AVisual::SetSizeTo(SizingOption option) {
    if (GetSizeTo() == option)
        return;
    // Both bits are cleared first so that an earlier option cannot remain beside the new one.
    setClassFlag(kSizeToActorFlag | kTextSizeToContent, false);
    if (option == kSizeToActor)
        setClassFlag(kSizeToActorFlag, true);
    if (option == kSizeToOwnRect || option == kSizeToActor)
        onBoundsChanged();
    MSizeMove::RegisterDynamicBounds(this);
    onPropertyChanged(&g_PropDef_SizeTo);
}

unsigned int AVisual::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (const unsigned int n = ISceneGNode::Get(info, out, as))
        return n;
    if (const unsigned int n = MSizeMove::Get(info, out, as))
        return n;
    if (info == &g_PropDef_BoxPick) {
        out.emplace_back(nullptr, info, IVariant((m_subclassWord & kBoxPick) != 0));
        return 1;
    }
    if (info == &g_PropDef_SizeOps) {
        // The pair takes two entries, the second under g_PropDef_Cont; Set reads them back in the
        // same order, x then y.
        out.emplace_back(nullptr, info, IVariant(m_sizeOpX));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(m_sizeOpY));
        return 2;
    }
    if (info == &g_PropDef_SizeOpX || info == &g_PropDef_SizeOpY) {
        out.emplace_back(nullptr, info, IVariant(info == &g_PropDef_SizeOpX ? m_sizeOpX : m_sizeOpY));
        return 1;
    }
    return 0;
}

// Returns how many entries were consumed and moves the iterator past them; the branches of this
// class leave it in place when they return 0.
unsigned int AVisual::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (const unsigned int n = ISceneGNode::Set(it, end))
        return n;
    if (const unsigned int n = MSizeMove::Set(it, end))
        return n;
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    if (info == &g_PropDef_SizeToActor) {
        const bool on = it->value.toBool();
        ++it;
        SetSizeTo(on ? kSizeToActor : kSizeToOwnRect);
        return 1;
    }
    if (info == &g_PropDef_BoxPick) {
        const bool on = it->value.toBool();
        ++it;
        if (on != ((m_subclassWord & kBoxPick) != 0)) {
            setClassFlag(kBoxPick, on);
            onPropertyChanged(&g_PropDef_BoxPick);
        }
        return 1;
    }
    if (info == &g_PropDef_SizeOps) {
        // Without a second entry, reading y would run past the end.
        if (end - it < 2)
            return 0;
        const int32_t x = it[0].value.toInt32(), y = it[1].value.toInt32();
        it += 2;
        // The result is ignored: an out-of-range pair changes nothing but still counts as two
        // consumed entries.
        SetSizeOps(x, y);
        return 2;
    }
    if (info == &g_PropDef_SizeOpX || info == &g_PropDef_SizeOpY) {
        const int32_t v = it->value.toInt32();
        ++it;
        // The other axis is passed with its current value, so only one of the two changes.
        if (info == &g_PropDef_SizeOpX)
            SetSizeOps(v, m_sizeOpY);
        else
            SetSizeOps(m_sizeOpX, v);
        return 1;
    }
    return 0;
}

void DrawMissingVisual(IArtistCommune* commune, const tRect<int>& rect) {
    if (commune == nullptr)
        return;
    APrimitiveRenderer2d* drawer = commune->GetPrimitiveDrawer();
    if (drawer == nullptr)
        return;
    int left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
    // Only a side of exactly zero length is widened, each axis by itself: left 10, right 10, top
    // 10, bottom 40 becomes 10 to 60 across and stays 10 to 40 down.
    if (bottom == top)
        bottom = top + 50;
    if (right == left)
        right = left + 50;
    drawer->BeginDraw();
    IBrushAttributes brush;
    brush.m_color = IRGB(0xFFFFFFFFu);
    drawer->SetBrushAttributes(brush);
    // Filled before the lines, or the fill would cover the diagonals.
    drawer->DrawRectFill(float(left), float(top), float(right), float(bottom), nullptr);
    IPenAttributes pen;
    pen.m_color = IRGB(0xFFFF0000u);
    pen.m_width = 1;
    drawer->SetPenAttributes(pen);
    drawer->DrawLine(float(left), float(top), float(right), float(bottom), nullptr);
    drawer->DrawLine(float(left), float(bottom), float(right), float(top), nullptr);
    drawer->EndDraw();
}
