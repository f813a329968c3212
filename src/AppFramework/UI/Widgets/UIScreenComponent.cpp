// The screen component: construction, geometry (location, joint, rect, insets, locks, sizing), appearance
// and freezing. Traversals, events, commands, properties and the record are in UIScreenComponentRouting.cpp.
#include "AppFramework/UI/Widgets/UIScreenComponent.h"

#include <cmath>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/AVisualRect.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Update/IFrameUpdateStrategy.h"
#include "AppFramework/UI/Widgets/WidgetRuntime.h"
#include "Utils/Values/ScratchList.h"

namespace {

// Callers pass a centre and a size, so a resize built on this keeps its middle in place: centre
// 50, 50 with size 40 by 20 gives 30, 40, 70, 60.
tRect<float> centredRect(float cx, float cy, float w, float h) {
    const float left = cx - w * 0.5f, top = cy - h * 0.5f;
    return tRect<float>(left, top, left + w, top + h);
}

// The largest snapshot side in pixels; a bigger canvas rect leaves the component live.
constexpr int kMaxFrozenSide = 16384;

} // namespace

// A virtual call made in a constructor reaches this class's SetToDefault, so a subclass must set
// its own defaults itself.
UIScreenComponent::UIScreenComponent(const char* name) : IClassNode(name) {
    SetToDefault();
}

UIScreenComponent::UIScreenComponent(const char* name, ISceneGNode* behavior) : UIScreenComponent(name) {
    if (behavior != nullptr)
        InsertChild(behavior, 0);
}

// MSizeMove and MDynamicBoundsActor start afresh instead of being copied, so the copy takes over
// no registrations. The freeze fields keep their member initialisers. A new geometry or flag field
// has to be added both here and in operator=.
UIScreenComponent::UIScreenComponent(const UIScreenComponent& other)
    : IClassNode(other), MJoint(other), MSizeMove(), MDynamicBoundsActor() {
    m_rect = other.m_rect;
    m_finalizedRect = other.m_finalizedRect;
    m_canvasRect = other.m_canvasRect;
    m_ownCanvasRect = other.m_ownCanvasRect;
    m_posLocked = other.m_posLocked;
    m_dimsLocked = other.m_dimsLocked;
    m_insets = other.m_insets;
    m_sizeTo = other.m_sizeTo;
    m_pivotAnchored = other.m_pivotAnchored;
    m_closed = other.m_closed;
    m_componentFlags = other.m_componentFlags;
    m_alpha = other.m_alpha;
    m_lastWorldTransform = other.m_lastWorldTransform;
}

UIScreenComponent& UIScreenComponent::operator=(const UIScreenComponent& other) {
    if (this == &other)
        return *this;
    IClassNode::operator=(other);
    MJoint::operator=(other);
    m_rect = other.m_rect;
    m_finalizedRect = other.m_finalizedRect;
    m_canvasRect = other.m_canvasRect;
    m_ownCanvasRect = other.m_ownCanvasRect;
    m_posLocked = other.m_posLocked;
    m_dimsLocked = other.m_dimsLocked;
    m_insets = other.m_insets;
    m_sizeTo = other.m_sizeTo;
    m_pivotAnchored = other.m_pivotAnchored;
    m_closed = other.m_closed;
    m_componentFlags = other.m_componentFlags;
    m_alpha = other.m_alpha;
    m_lastWorldTransform = other.m_lastWorldTransform;
    // Unlike a new copy, the target may be frozen or have registered members already, so that
    // state is reset here by hand. The snapshot shows the old contents and can't be kept.
    m_frozen = 0;
    m_frozenCanvasRect = tRect<int>();
    m_frozenQuad.Reset();
    m_freezeTransform = ITransform2d();
    m_dynamicBounds.clear();
    releaseOffscreen();
    return *this;
}

UIScreenComponent::~UIScreenComponent() {
    releaseOffscreen();
    m_dynamicBounds.clear();
}

const ISceneGNodeClassDescription& UIScreenComponent::GetClassInfoS() {
    return NodeClasses::UIScreenComponent;
}

// Creates exactly a UIScreenComponent; a subclass needs its own override to keep its type. The
// copy constructor leaves the children out, so cloneChildren has to follow it.
ISceneGNode* UIScreenComponent::Clone() const {
    auto* copy = new UIScreenComponent(*this);
    cloneChildren(copy);
    return copy;
}

void UIScreenComponent::SetToDefault() {
    // The parent link is saved around the group's reset, so that the component stays attached to
    // its place in the tree.
    MGroup* parent = m_parent;
    MGroup::SetToDefault();
    m_parent = parent;
    MJoint::SetToDefault();
    m_dynamicBounds.clear();
    m_rect = tRect<float>(0, 0, 100, 100);
    m_finalizedRect = m_rect;
    m_canvasRect = tRect<int>();
    m_ownCanvasRect = tRect<int>();
    m_posLocked = kPosUnlocked;
    m_dimsLocked = kDimsUnlocked;
    m_insets = tRect<float>();
    m_sizeTo = kSizeToContent;
    m_pivotAnchored = 0;
    m_closed = 0;
    m_componentFlags = 0;
    m_alpha = 255;
    m_frozen = 0;
    // Only two bits are touched: box picking goes on and child clipping off, while others such as
    // kTabStop and kSealed stay. A word of 0x0600 becomes 0x0300.
    m_subclassWord = static_cast<uint16_t>((m_subclassWord | kBoxPick) & ~kClipChildren);
    releaseOffscreen();
}

// Returns 0 when the interface is found and 1 otherwise, with null stored in out for an unknown
// id. The casts matter because each base sits at its own address within the object: a caller must
// cast the void pointer back to the very type stored here, as SizeRectToActor does with MSizeMove.
int UIScreenComponent::GetInterface(tSGInterfaceID id, void** out) {
    void* part = nullptr;
    switch (id) {
    case kJointInterface:
        part = static_cast<MJoint*>(this);
        break;
    case kComponentInterface:
    case kActorInterface:
        part = this;
        break;
    case kSizeMoveInterface:
        part = static_cast<MSizeMove*>(this);
        break;
    default:
        break;
    }
    if (out != nullptr)
        *out = part;
    return part != nullptr ? 0 : 1;
}

ITransform2d UIScreenComponent::GetTransformMatrix() const {
    // The matrix is brought up to date first, so that a joint changed since the last call is taken
    // into account.
    UpdateTransformMatrix();
    return GetJointTransform2d();
}

// Joint

template <class Apply> bool UIScreenComponent::changeJoint(Apply apply, bool flips) {
    // The old joint is copied before apply runs, because the list of changed properties comes from
    // comparing the two. When apply reports no change, nothing is announced. The new state and the
    // finalized rect are in place before onPropertiesChanged, so a listener that reads them back
    // gets the new values.
    const MJoint before(*this);
    if (!apply())
        return false;
    ScratchList<std::vector<const _data_member_info*>> borrowed;
    std::vector<const _data_member_info*>& changed = *borrowed;
    CalcJointPropChanges(before, *this, changed);
    // Scaling passes true here, so "FlippingFlags" is announced on every scaling change, whether
    // or not a sign turned.
    if (flips) {
        changed.push_back(&g_PropDef_FlippingFlags);
        // A sign change mirrors the finalized rect about the location.
        updateActorFinalizedWorldRect(changed);
    }
    OnBoundsChanged();
    onPropertiesChanged(changed);
    return true;
}

bool UIScreenComponent::SetJointTranslation(float x, float y, float) {
    if (x == m_translation.x && y == m_translation.y)
        return false;
    // Goes through SetLocation instead of straight to the joint, so that the position locks apply
    // and the rect moves along. The z value is not used.
    SetLocation(tPoint<float>(x, y), false);
    return true;
}

bool UIScreenComponent::SetJointPivotXY(float px, float py) {
    if (px == m_pivot.x && py == m_pivot.y)
        return false;
    const MJoint before(*this);
    const tRect<float> oldRect = m_rect;
    MJoint::SetJointPivotXY(px, py);
    // The rect keeps its size and is centred on the location less the pivot. With location 50, 50,
    // pivot 10, 0 and size 100 by 100 the centre is 40, 50 and the rect -10, 0, 90, 100. The
    // location itself stays.
    m_rect = centredRect(m_translation.x - px, m_translation.y - py, m_rect.right - m_rect.left,
                         m_rect.bottom - m_rect.top);
    ScratchList<std::vector<const _data_member_info*>> borrowed;
    std::vector<const _data_member_info*>& changed = *borrowed;
    MSizeMove::CalcRectPropChanges(oldRect, m_rect, changed);
    updateActorFinalizedWorldRect(changed);
    CalcJointPropChanges(before, *this, changed);
    OnBoundsChanged();
    onPropertiesChanged(changed);
    return true;
}

bool UIScreenComponent::SetJointRotation(float x, float y, float z) {
    return changeJoint([&] { return MJoint::SetJointRotation(x, y, z); }, false);
}

bool UIScreenComponent::SetJointScaling(float x, float y, float z) {
    return changeJoint([&] { return MJoint::SetJointScaling(x, y, z); }, true);
}

// Sets both signs at once and keeps the magnitudes: flags 2 turns a scaling of -1.5, 2 into 1.5,
// -2. Going through SetJointScaling brings the finalized rect and the announcements with it.
void UIScreenComponent::SetFlippingFlags(unsigned flags) {
    const float sx = std::fabs(m_scaling.x), sy = std::fabs(m_scaling.y);
    SetJointScaling((flags & 1) ? -sx : sx, (flags & 2) ? -sy : sy, 1.0f);
}

unsigned UIScreenComponent::GetFlippingFlags() const {
    // The sign bit decides, so that -0 and negative NaN travel through a record as they are.
    return (std::signbit(m_scaling.x) ? 1u : 0u) | (std::signbit(m_scaling.y) ? 2u : 0u);
}

// Location and rect

void UIScreenComponent::GetLocation(tPoint<float>& out) const {
    out = tPoint<float>(m_translation.x, m_translation.y);
}

void UIScreenComponent::SetLocationRel(float dx, float dy, bool ignoreLock) {
    if (dx == 0.0f && dy == 0.0f)
        return;
    moveLocation(dx, dy, ignoreLock);
}

void UIScreenComponent::moveLocation(float dx, float dy, bool ignoreLock) {
    float x = m_translation.x + dx, y = m_translation.y + dy;
    // A locked axis falls back to its present coordinate while the other still moves. From 10, 20
    // with x locked, an offset of 5, 5 leads to 10, 25, and the rect is shifted by 0, 5.
    if (!ignoreLock) {
        if (m_posLocked & kPosLockX)
            x = m_translation.x;
        if (m_posLocked & kPosLockY)
            y = m_translation.y;
    }
    // The rect follows the location by the offset the lock let through, so the two stay together.
    const float allowedX = x - m_translation.x, allowedY = y - m_translation.y;
    // Only the translation changes: it alone is kept, not a copy of the whole joint with its matrices.
    const Vec3 before = m_translation;
    const tRect<float> oldRect = m_rect;
    MJoint::SetJointTranslation(x, y, 0.0f);
    // With another option, such as kSizeToActor, only the translation changes here and the rect
    // stays as it is.
    if (m_sizeTo == kSizeToOwnRect || m_sizeTo == kSizeToContent)
        m_rect = tRect<float>(m_rect.left + allowedX, m_rect.top + allowedY, m_rect.right + allowedX,
                              m_rect.bottom + allowedY);
    ScratchList<std::vector<const _data_member_info*>> borrowed;
    std::vector<const _data_member_info*>& changed = *borrowed;
    MSizeMove::CalcRectPropChanges(oldRect, m_rect, changed);
    updateActorFinalizedWorldRect(changed);
    OnBoundsChanged();
    CalcTranslationPropChanges(before, changed);
    // When the locks held back the whole move, the list is empty and no listener is called.
    if (!changed.empty())
        onPropertiesChanged(changed);
}

// A type other than these two leaves out as it was. For a component sized to its content the rect
// already is the content, and the insets lie outside it.
void UIScreenComponent::GetRect(RectType_t type, tRect<float>& out) {
    if (type == kNodeRect)
        out = m_rect;
    else if (type == kContentRect)
        out = m_sizeTo == kSizeToContent ? m_rect : InsetRect(m_rect, m_insets);
}

// Resizes about the centre of the rect: 0, 0, 100, 100 set to 40 by 20 becomes 30, 40, 70, 60. A
// component sized to its content ignores the call. A NaN size passes this test but is turned down
// in applyWorldRect.
void UIScreenComponent::SetSize(float w, float h, bool ignoreLock) {
    if (w < 0.0f || h < 0.0f || m_sizeTo == kSizeToContent)
        return;
    SetWorldRect(centredRect((m_rect.left + m_rect.right) * 0.5f, (m_rect.top + m_rect.bottom) * 0.5f, w, h),
                 ignoreLock);
}

bool UIScreenComponent::applyWorldRect(const tRect<float>& requested, bool ignoreLock) {
    if (!(requested.left <= requested.right) || !(requested.top <= requested.bottom))
        return false; // inverted, or a NaN side
    tRect<float> r = requested;
    if (!ignoreLock && m_dimsLocked != kDimsUnlocked) {
        // A locked side keeps its present length, centred where the request was centred. With the
        // width locked at 100, a request from 0 to 200 becomes 50 to 150, so the rect can still
        // shift.
        const float w = (m_dimsLocked & kDimsLockWidth) ? GetWidth() : r.right - r.left;
        const float h = (m_dimsLocked & kDimsLockHeight) ? GetHeight() : r.bottom - r.top;
        r = centredRect((r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f, w, h);
        // SetWorldRect compared the rect as requested; once the locks have been applied it may
        // equal the present one, and then there is nothing to announce.
        if (!RectsDiffer(r, m_rect))
            return false;
    }
    const tRect<float> old = m_rect;
    m_rect = r;
    ScratchList<std::vector<const _data_member_info*>> borrowed;
    std::vector<const _data_member_info*>& changed = *borrowed;
    MSizeMove::CalcRectPropChanges(old, m_rect, changed);
    updateActorFinalizedWorldRect(changed);
    // Calls OnSizeChanged, which a subclass can override, where the moves call OnBoundsChanged;
    // the default does the same thing.
    OnSizeChanged();
    onPropertiesChanged(changed);
    return true;
}

void UIScreenComponent::updateActorFinalizedWorldRect(std::vector<const _data_member_info*>& changed) {
    tRect<float> f = m_rect;
    // Content-sized rects grow by the insets: 0 to 100 with a left inset of 5 and a right inset of
    // 10 becomes -5 to 110. Flips play no part in this branch.
    if (m_sizeTo == kSizeToContent) {
        f = tRect<float>(f.left - m_insets.left, f.top - m_insets.top, f.right + m_insets.right,
                         f.bottom + m_insets.bottom);
    } else {
        // A negative scaling mirrors the sides about the location. With location 50, a rect from 0
        // to 120 turns into 100 to -20, and the swap below puts it back in order as -20 to 100.
        // This must come before the insets, which are meant for ordered sides and are not
        // mirrored.
        if (m_scaling.x < 0) {
            f.left = 2 * m_translation.x - f.left;
            f.right = 2 * m_translation.x - f.right;
        }
        if (m_scaling.y < 0) {
            f.top = 2 * m_translation.y - f.top;
            f.bottom = 2 * m_translation.y - f.bottom;
        }
        if (f.left > f.right)
            std::swap(f.left, f.right);
        if (f.top > f.bottom)
            std::swap(f.top, f.bottom);
        f = InsetRect(f, m_insets);
    }
    // The property is added only when the result differs, so callers can run this after any change
    // without a needless announcement.
    if (RectsDiffer(f, m_finalizedRect)) {
        m_finalizedRect = f;
        changed.push_back(&g_PropDef_FinalizedWorldRect);
    }
}

void UIScreenComponent::SetInsets(const tRect<float>& insets) {
    if (!RectsDiffer(insets, m_insets))
        return;
    // m_rect is left alone; the insets act on the finalized rect and on what GetRect returns as
    // content.
    m_insets = insets;
    ScratchList<std::vector<const _data_member_info*>> borrowed;
    std::vector<const _data_member_info*>& changed = *borrowed;
    changed.push_back(&g_PropDef_Insets);
    updateActorFinalizedWorldRect(changed);
    OnBoundsChanged();
    onPropertiesChanged(changed);
}

void UIScreenComponent::SetSizeTo(SizingOption option) {
    if (option == m_sizeTo)
        return;
    if (option == kSizeToContent)
        setSizeToContent();
    else if (option == kSizeToOwnRect && m_rect.right - m_rect.left == 0.0f &&
             m_rect.bottom - m_rect.top == 0.0f)
        SetSize(100.0f, 100.0f, false);
    // The option is stored before the finalized rect is worked out, since that calculation
    // branches on it, and before the component is registered for dynamic bounds.
    m_sizeTo = option;
    ScratchList<std::vector<const _data_member_info*>> borrowed;
    std::vector<const _data_member_info*>& changed = *borrowed;
    updateActorFinalizedWorldRect(changed);
    OnBoundsChanged();
    MSizeMove::RegisterDynamicBounds(this);
    // Placed at the front, so that "SizeTo" comes before any "FinalizedWorldRect" that follows
    // from it.
    changed.insert(changed.begin(), &g_PropDef_SizeTo);
    onPropertiesChanged(changed);
}

void UIScreenComponent::SetPositionLocked(PosLocked_t locked) {
    if (locked == m_posLocked)
        return;
    m_posLocked = locked;
    onPropertyChanged(&g_PropDef_LockPosition);
}

void UIScreenComponent::SetDimensionLocked(DimsLocked_t locked) {
    if (locked == m_dimsLocked)
        return;
    m_dimsLocked = locked;
    onPropertyChanged(&g_PropDef_LockDimensions);
}

// Acts only under kSizeToActor and only for an actor that answers the size-and-move interface. The
// final SetWorldRect respects the dimension locks and returns whether the rect changed.
bool UIScreenComponent::SizeRectToActor(ISceneGNode* actor) {
    if (!BoundsSizesToParent() || actor == nullptr)
        return false;
    void* part = nullptr;
    if (actor->GetInterface(kSizeMoveInterface, &part) != 0 || part == nullptr)
        return false;
    tRect<float> a;
    static_cast<MSizeMove*>(part)->GetRect(kContentRect, a);
    ITransform2d T;
    GetXForm(actor, T);
    tRect<float> r;
    ITransform2d inverse;
    // The centre and the size are worked out apart. The actor's centre goes back through the
    // inverse, while the size is found on a box about the origin, so that the position has no part
    // in it; centredRect then joins the two.
    if (inverse.InverseOf(T)) {
        tPoint<float> c((a.left + a.right) * 0.5f, (a.top + a.bottom) * 0.5f);
        inverse.Transform(c);
        const float w = a.right - a.left, h = a.bottom - a.top;
        tRect<float> r0(-w * 0.5f, -h * 0.5f, w * 0.5f, h * 0.5f);
        const tRect<float> b = iTexturedQuad::GetXformedRectBounds(r0, T);
        MSizeMove::ScaleNodeBounds(r0, b.right - b.left, b.bottom - b.top, true);
        r = centredRect(c.x, c.y, r0.right - r0.left, r0.bottom - r0.top);
    }
    return SetWorldRect(r, false);
}

// Appearance

void UIScreenComponent::SetAlphaTrans(int alpha) {
    if (alpha == m_alpha)
        return;
    m_alpha = alpha;
    onPropertyChanged(&g_PropDef_AlphaTrans);
}

void UIScreenComponent::SetBoxPick(bool on) {
    if (on == GetBoxPick())
        return;
    // The bit operations promote to int, hence the cast back to 16 bits. The bit is written before
    // the announcement, so a listener reads the new state.
    m_subclassWord = static_cast<uint16_t>(on ? (m_subclassWord | kBoxPick) : (m_subclassWord & ~kBoxPick));
    onPropertyChanged(&g_PropDef_BoxPick);
}

void UIScreenComponent::SetTabStop(bool on) {
    if (on == GetTabStop())
        return;
    m_subclassWord = static_cast<uint16_t>(on ? (m_subclassWord | kTabStop) : (m_subclassWord & ~kTabStop));
    onPropertyChanged(&g_PropDef_TabStop);
}

void UIScreenComponent::Seal(bool on) {
    if (on == IsSealed())
        return;
    m_subclassWord = static_cast<uint16_t>(on ? (m_subclassWord | kSealed) : (m_subclassWord & ~kSealed));
    onPropertyChanged(&g_PropDef_Sealed);
}

void UIScreenComponent::SetClipChildren(bool on) {
    if (on == GetClipChildren())
        return;
    // The canvas rect covers the children only while they are not clipped, so switching this
    // affects the bounds as well as the picture.
    OnBoundsChanged();
    markRedraw();
    m_subclassWord =
        static_cast<uint16_t>(on ? (m_subclassWord | kClipChildren) : (m_subclassWord & ~kClipChildren));
    onPropertyChanged(&g_PropDef_ClipChildren);
}

// Freezing

void UIScreenComponent::releaseOffscreen() {
    // The canvas is detached before it is released and the commune destroyed after that, so the
    // commune never holds a released canvas. Without a snapshot this does nothing, which lets the
    // destructor and SetToDefault call it freely.
    if (m_offscreen != nullptr && m_offscreen->GetCanvas() != nullptr) {
        ACanvas* canvas = m_offscreen->GetCanvas();
        m_offscreen->AttachCanvas(nullptr);
        SmartBody::release(canvas);
    }
    m_offscreen.reset();
}

bool UIScreenComponent::createOffscreenCanvas(int w, int h) {
    // The new commune is made first: if that fails, the old snapshot is still whole. On success
    // m_offscreen owns the new one.
    IArtistCommune* commune = WidgetRuntime::installed().CreateOffscreenCommune(w, h);
    if (commune == nullptr)
        return false;
    // SetUpdateStrategy hands back the strategy it replaces, and deleting that is up to the
    // caller.
    if (ACanvas* canvas = commune->GetCanvas())
        delete canvas->SetUpdateStrategy(new IFrameUpdateStrategy());
    releaseOffscreen();
    m_offscreen.reset(commune);
    return true;
}

void UIScreenComponent::Freeze() {
    if (m_frozen)
        return;
    // No snapshot, no freeze: a component whose canvas rect is empty or too large, or for which no canvas
    // can be made, stays live instead of vanishing until it is thawed.
    const tRect<int> r = m_canvasRect;
    // The subtraction is done in 64 bits: sides at -2000000000 and 2000000000 are 4000000000
    // apart, which an int can't hold. The size test below then makes the later casts to int
    // lossless.
    const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
    if (w <= 0 || h <= 0 || w > kMaxFrozenSide || h > kMaxFrozenSide)
        return;
    if (!createOffscreenCanvas(int(w), int(h)))
        return;
    m_frozen = 1;
    m_frozenQuad.Reset();
    m_frozenCanvasRect = r;
    ITransform2d worldToCanvas;
    // Records the inverse of the transform in force at this moment, built from the last world
    // transform and the component's own matrix.
    worldToCanvas.Multiply(m_lastWorldTransform, GetTransformMatrix());
    m_freezeTransform = ITransform2d();
    m_freezeTransform.InverseOf(worldToCanvas);
    OnBoundsChanged();
    markRedraw();
    IDrawContext ctx(m_offscreen.get(), nullptr, tRect<int>(0, 0, int(w), int(h)));
    ctx.m_flipFlags = GetFlippingFlags();
    // The origin is the negated corner of the canvas rect, which brings that corner to 0, 0 of the
    // snapshot. A canvas rect of 200, 100, 500, 300 gives a 300 by 200 canvas with origin -200,
    // -100.
    drawTraversalToCanvas(ctx, -r.left, -r.top);
}

void UIScreenComponent::Thaw() {
    if (!m_frozen)
        return;
    // The flag is cleared before the snapshot goes, so the component no longer counts as frozen
    // when the bounds and redraw calls run.
    m_frozen = 0;
    releaseOffscreen();
    OnBoundsChanged();
    markRedraw();
}

// Draws into m_offscreen, not into the target of ctx, from which only the camera and the flip
// flags are taken. Without a canvas, or while the component is hidden, it draws nothing and still
// returns true.
bool UIScreenComponent::drawTraversalToCanvas(IDrawContext& ctx, int dx, int dy) {
    if (m_offscreen == nullptr || !IsVisible())
        return true;
    ACanvas* canvas = m_offscreen->GetCanvas();
    if (canvas == nullptr)
        return true;
    const int w = canvas->GetWidth(), h = canvas->GetHeight();
    IDrawContext copy(m_offscreen.get(), ctx.m_camera, tRect<int>(0, 0, w, h));
    copy.m_flipFlags = ctx.m_flipFlags;
    copy.m_originX = dx;
    copy.m_originY = dy;
    if (APrimitiveRenderer2d* drawer = m_offscreen->GetPrimitiveDrawer()) {
        // The whole canvas is filled with a colour of zero alpha before the children draw on it.
        IBrushAttributes clear;
        clear.m_color = IRGB(0, 0, 0, 0);
        drawer->BeginDraw();
        drawer->SetBrushAttributes(clear);
        drawer->DrawRectFill(0, 0, float(w), float(h), nullptr);
        drawer->EndDraw();
    }
    // The children draw as a group would, whatever the component's own bounds.
    IDrawContext childCtx(copy);
    // Calls the children directly instead of the component's own DrawTraversal, so the snapshot is
    // made from them even though m_frozen is already set.
    for (size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i]->IsVisible())
            m_children[i]->DrawTraversal(childCtx);
    return true;
}
