/*
 * Runs a window on two separate states: what is happening to it (idle, moving, resizing, closed)
 * and its size (normal, minimised, maximised). A frame command or a press on the body captures the
 * mouse, browse events then shift the rect by the distance since the last event, and the button's
 * release ends the capture. Minimising and maximising save the rect before they change it, so that
 * restoring can put it back. The client area and camera are searched by name and cached, and the
 * cache is renewed on activation and when a child named "ClientArea" comes or goes.
 */
#include "AppFramework/UI/Widgets/UIWindow.h"

#include <algorithm>

#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Files/ValueStreams.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Paint/IPenAttributes.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/UI/Widgets/WidgetRuntime.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"

namespace {

// The bound is inclusive: a file of exactly this version still has the older record.
constexpr uint32_t kOldWindowRecordUpTo = 0x90014;
constexpr uint32_t kBodyDragUpTo = 0x90023;
constexpr int kClientSearchDepth = 6;
constexpr int kCameraSearchDepth = 2;
constexpr tKey kLeftButton = 1;

// The descendant search takes the name as a pointer from the unique string table, so the text is
// looked up there first.
const QXString<char>* windowName(const char* text) {
    return UniqueString::Get(QXString<char>(text));
}

} // namespace

namespace QX {

UIWindow::UIWindow(const char* name) : UIScreenComponent(name) {
    m_sizeTo = kSizeToOwnRect;
    // With the flag cleared, a new window rises above its siblings when a move or resize starts.
    m_componentFlags &= static_cast<uint16_t>(~kNoBringToTop);
    SetClipChildren(true);
}

// The cached nodes must not be taken over: they point into the source's tree, and
// ReplaceClientNode on the copy would then delete the source's client area.
UIWindow::UIWindow(const UIWindow& other) : UIScreenComponent(other) {
    m_closeMode = other.m_closeMode;
    m_sizeState = other.m_sizeState;
    m_savedRect = other.m_savedRect;
    m_hasSavedRect = other.m_hasSavedRect;
    m_bgColor = other.m_bgColor;
    // The copy fills its background as the source does.
    m_bgAuthoringOnly = other.m_bgAuthoringOnly;
}

const ISceneGNodeClassDescription& UIWindow::GetClassInfoS() {
    return NodeClasses::UIWindow;
}

ISceneGNode* UIWindow::Clone() const {
    auto* copy = new UIWindow(*this);
    cloneChildren(copy);
    // Comes after the children are cloned, so that the search finds the copy's own client area.
    // Before that it would find none and cache the window itself.
    copy->lookUpClientNode();
    return copy;
}

void UIWindow::Dump(int indent) {
    for (ISceneGNode* child : m_children)
        child->Dump(indent + 1);
}

bool UIWindow::Validate() {
    MGroup::Validate();
    return true;
}

void UIWindow::Visit(IVisitor& visitor) {
    visitor.Visit_UIWindow(*this);
}

// Record

void UIWindow::Write(Storage& out) {
    // The order here (component part, close mode as one byte, authoring flag, packed colour) must
    // stay the same as in the newer branch of Read.
    UIScreenComponent::Write(out);
    out << static_cast<uint8_t>(m_closeMode) << m_bgAuthoringOnly;
    out.WriteColor(IRGB(m_bgColor).GetPacked());
}

void UIWindow::Read(FileBase* file, Storage& in) {
    UIScreenComponent::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    if (version <= kOldWindowRecordUpTo) {
        // The old record has to be read to its end even though only the close mode is kept. The
        // widths of the ignored values decide how far the stream moves, so they must not change.
        uint32_t ignored32 = 0;
        uint8_t closeMode = 0, ignored8 = 0;
        in >> ignored32 >> closeMode >> ignored8 >> ignored32 >> ignored8 >> ignored32;
        m_closeMode = closeMode;
        // Whatever position and size the component part brought in is overridden for old files:
        // the joint goes to zero and the window gets a fixed rect of 800 by 600.
        MJoint::SetJointPivotXY(0, 0);
        MJoint::SetJointTranslation(0, 0, 0);
        OnBoundsChanged();
        SetWorldRect(tRect<float>(0, 0, 800, 600), false);
        if (GetName() != nullptr && *GetName() == "DefaultView")
            SetWorldRect(tRect<float>(0, 0, 800, 600), false);
    } else {
        uint8_t closeMode = 0;
        in >> closeMode >> m_bgAuthoringOnly;
        m_closeMode = closeMode;
        RGBA_t color;
        readColor(in, int(version), color);
        m_bgColor = IRGB(color);
    }
    // Applies to the older record too, since 0x90014 lies below 0x90023. For later versions the
    // flag keeps the value it had before the read.
    if (version <= kBodyDragUpTo)
        m_bodyDrag = 1;
    // The pointers may refer to children from before the read, so the next request has to search
    // again.
    m_clientNode = nullptr;
    m_cameraNode = nullptr;
}

// Properties

void UIWindow::SetBackgroundColor(const IRGB& color) {
    m_bgColor = color;
    markRedraw();
}

void UIWindow::SetBringToTop(bool on) {
    // The stored bit has the opposite sense: on clears it, off sets it. The cast is needed because
    // the bit operations widen the 16-bit flags to int.
    m_componentFlags =
        static_cast<uint16_t>(on ? (m_componentFlags & ~kNoBringToTop) : (m_componentFlags | kNoBringToTop));
}

// Returns how many properties were appended. The component answers first, and zero means that
// neither it nor the window knows the property.
unsigned int UIWindow::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (const unsigned int n = UIScreenComponent::Get(info, out, as))
        return n;
    if (info == &g_PropDef_BGFillColor) {
        out.emplace_back(nullptr, info, IVariant(IRGB::RGBAtoString(m_bgColor)));
        return 1;
    }
    if (info == &g_PropDef_BGFillAuthoringOnly) {
        out.emplace_back(nullptr, info, IVariant(m_bgAuthoringOnly));
        return 1;
    }
    if (info == &g_PropDef_BringToTop) {
        out.emplace_back(nullptr, info, IVariant(GetBringToTop()));
        return 1;
    }
    return 0;
}

// On a match the iterator is moved past the property that was used and 1 is returned. On zero the
// window has not moved it, so the caller still stands on the property nobody took.
unsigned int UIWindow::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (const unsigned int n = UIScreenComponent::Set(it, end))
        return n;
    // Has to come before the iterator is read, as there is no property at the end position.
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    if (info == &g_PropDef_BGFillColor) {
        const QXString<char> text = it->value.toString();
        ++it;
        SetBackgroundColor(IRGB(text));
        return 1;
    }
    if (info == &g_PropDef_BGFillAuthoringOnly) {
        m_bgAuthoringOnly = it->value.toBool();
        ++it;
        return 1;
    }
    if (info == &g_PropDef_BringToTop) {
        SetBringToTop(it->value.toBool());
        ++it;
        return 1;
    }
    return 0;
}

bool UIWindow::Get(VDictionary& out, bool all) {
    return UIScreenComponent::Get(out, all);
}

bool UIWindow::Set(const VDictionary& in) {
    return UIScreenComponent::Set(in);
}

// Window operations

bool UIWindow::Create(float w, float h) {
    SetSize(w, h, false);
    // The joint goes to half the size: a window of 800 by 600 gets its joint at (400, 300).
    SetJointTranslation(w * 0.5f, h * 0.5f, 0.0f);
    return true;
}

bool UIWindow::Close() {
    if (m_windowState == kClosed)
        return true;
    // A derived window can refuse here by returning false, and the window then stays as it was.
    // Once closed, further calls return true above without asking the hook again.
    if (!OnClose())
        return false;
    // Set before the window is hidden, so a Close that comes in during Show returns at once. Mode
    // 0 only hides, mode 1 hides and also marks the component closed, and other modes leave it
    // visible.
    m_windowState = kClosed;
    if (m_closeMode == 0) {
        Show(false);
    } else if (m_closeMode == 1) {
        Show(false);
        SetClosed(true);
    }
    return true;
}

// Must be called before m_sizeState changes. If a window is minimised and then maximised, the
// second call finds kMinimized with a rect already saved, so the small minimised rect does not
// replace the normal one.
void UIWindow::saveRectWhileNormal() {
    // A window that never had its normal size saved (a new one starts maximised) saves the rect it has, so
    // restoring gives that rect back rather than a rect of no size. The rect itself is saved: the finalized
    // rect would lose the insets at each round.
    if (m_sizeState == kNormal || !m_hasSavedRect) {
        GetRect(m_savedRect);
        m_hasSavedRect = true;
    }
}

void UIWindow::Maximize() {
    saveRectWhileNormal();
    m_sizeState = kMaximized;
    const Dimensions<int> screen = WidgetRuntime::installed().GetWindowSize();
    SetWorldRect(tRect<float>(0, 0, float(screen.width), float(screen.height)), false);
}

// The saved rect is kept after use. With none saved yet, only the state changes and the window
// stays where it is.
void UIWindow::RestoreSize() {
    m_sizeState = kNormal;
    if (m_hasSavedRect)
        SetWorldRect(m_savedRect, false);
}

// Searches for the client area at once but leaves the camera to the first GetCameraNode call.
void UIWindow::lookUpClientNode() {
    m_clientNode = nullptr;
    m_cameraNode = nullptr;
    GetClientNode();
}

// Never returns null: if no named node is found, or the one found is not a group, the window acts
// as its own client area, and that answer is cached too. A node called "Scroller" is accepted as a
// fallback and renamed, so later searches find it under the first name.
MGroup* UIWindow::GetClientNode() {
    if (m_clientNode != nullptr)
        return m_clientNode;
    ISceneGNode* found = SearchForDescendant(kClientSearchDepth, windowName("ClientArea"));
    if (found == nullptr) {
        found = SearchForDescendant(kClientSearchDepth, windowName("Scroller"));
        if (found != nullptr)
            found->ChangeName(QXString<char>("ClientArea"));
    }
    MGroup* group = found != nullptr ? found->GetGroupInterface() : nullptr;
    m_clientNode = group != nullptr ? group : this;
    return m_clientNode;
}

// A failed search is not remembered, so each call searches again until a camera turns up.
ISceneGNode* UIWindow::GetCameraNode() {
    if (m_cameraNode == nullptr)
        m_cameraNode = SearchForDescendant(kCameraSearchDepth, windowName("Camera"));
    return m_cameraNode;
}

void UIWindow::ReplaceClientNode(MGroup* group) {
    if (group == nullptr)
        return;
    // Renamed before it is inserted, because OnChildNotification recognises the client area by
    // this name.
    if (group->GetName() == nullptr || *group->GetName() != "ClientArea")
        group->ChangeName(QXString<char>("ClientArea"));
    MGroup* old = m_clientNode;
    if (old != nullptr && old != group) {
        // Works on a copy of the list, since RemoveChild changes the old group's own list during
        // the loop.
        const std::vector<ISceneGNode*> children = old->GetChildren();
        for (ISceneGNode* child : children) {
            old->RemoveChild(child, false);
            group->InsertChild(child, -1);
        }
        // When the window was its own client area, only its children move over; the window itself
        // must not be deleted.
        if (old != this) {
            // Taken out of its own parent, which need not be the window (a client area found deeper down),
            // so that no group keeps a pointer to the deleted node.
            if (MGroup* holder = old->GetParent())
                holder->RemoveChild(old, true);
            delete old;
        }
    }
    InsertChild(group, 0);
    // Set after the insertion, which can reach OnChildNotification and fill the cache from a
    // search. The group passed in has the last word.
    m_clientNode = group;
    m_cameraNode = nullptr;
}

void UIWindow::OnChildNotification(ChildNotification& n) {
    // A removed client area may be deleted next, so the cached pointer to it must not outlive this
    // notification.
    if ((n.m_code == ChildNotification::kChildInserted || n.m_code == ChildNotification::kChildRemoved) &&
        n.m_node != nullptr && n.m_node->GetName() != nullptr && *n.m_node->GetName() == "ClientArea")
        lookUpClientNode();
    UIScreenComponent::OnChildNotification(n);
}

void UIWindow::onActiveTraversal(bool active) {
    UIScreenComponent::onActiveTraversal(active);
    if (!active)
        return;
    // The tree may have changed while the window was inactive, so both cached nodes are renewed. A
    // maximised window directly under "ViewGroup" is then fitted to the present screen size; under
    // another parent it keeps its rect.
    lookUpClientNode();
    MGroup* parent = GetParent();
    if (m_sizeState == kMaximized && parent != nullptr && parent->GetName() != nullptr &&
        *parent->GetName() == "ViewGroup") {
        WidgetRuntime& runtime = WidgetRuntime::installed();
        const Dimensions<int> screen = runtime.GetWindowSize();
        SetWorldRect(tRect<float>(0, 0, float(screen.width), float(screen.height)), false);
        runtime.showFullscreen(this);
    }
}

bool UIWindow::hasVisualToDraw() {
    return !m_bgAuthoringOnly || UIScreenComponent::hasVisualToDraw();
}

// Frame commands and the pointer

bool UIWindow::OnCommand(ICommandSGRoutedRequest& request) {
    // Frame commands are tried first, so the names handled there do not reach the component's own
    // handling.
    if (handleFrameCommands(request))
        return true;
    return UIScreenComponent::OnCommand(request);
}

// True means that the name was recognised, not that the action succeeded: "DlgClose" answers true
// even when OnClose refuses.
bool UIWindow::handleFrameCommands(ICommandSGRoutedRequest& request) {
    const QXString<char> name = request.GetCommandName();
    struct ResizeCommand {
        const char* name;
        Edge horizontal;
        Edge vertical;
    };
    // Corner commands set both edges and side commands set one. "DlgResizeTR", for instance, moves
    // the right edge and the top edge, while "DlgResizeT" leaves the horizontal direction at
    // kEdgeNone.
    static const ResizeCommand kResizes[] = {
        {"DlgResizeTL", kEdgeLeftOrTop, kEdgeLeftOrTop},
        {"DlgResizeT", kEdgeNone, kEdgeLeftOrTop},
        {"DlgResizeTR", kEdgeRightOrBottom, kEdgeLeftOrTop},
        {"DlgResizeL", kEdgeLeftOrTop, kEdgeNone},
        {"DlgResizeR", kEdgeRightOrBottom, kEdgeNone},
        {"DlgResizeBL", kEdgeLeftOrTop, kEdgeRightOrBottom},
        {"DlgResizeBR", kEdgeRightOrBottom, kEdgeRightOrBottom},
        {"DlgResizeB", kEdgeNone, kEdgeRightOrBottom},
    };
    if (name == "DlgClose" || name == "DlgCancel") {
        Close();
        return true;
    }
    if (name == "DlgMove") {
        // A repeated command during a move is swallowed, so the mouse is not captured a second
        // time.
        if (m_windowState != kMoving)
            startMoving();
        return true;
    }
    for (const ResizeCommand& resize : kResizes) {
        if (name == resize.name) {
            startResizing(resize.horizontal, resize.vertical);
            return true;
        }
    }
    if (name == "DlgMinimize") {
        saveRectWhileNormal();
        m_sizeState = kMinimized;
        // The height of 20 is below kMinResizeHeight, which is allowed because the smallest sizes
        // are enforced only in doResize.
        SetWorldRect(tRect<float>(0, 0, 100, 20), false);
        return true;
    }
    if (name == "DlgMaximize") {
        Maximize();
        return true;
    }
    if (name == "DlgRestore") {
        RestoreSize();
        return true;
    }
    return false;
}

void UIWindow::bringToTop() {
    // A window without a parent has no siblings to be ordered among, so nothing happens.
    if ((m_componentFlags & kNoBringToTop) == 0 && GetParent() != nullptr)
        GetParent()->Reorder(this, -1);
}

void UIWindow::startMoving() {
    bringToTop();
    WidgetRuntime::installed().CaptureMouse(true, this);
    m_windowState = kMoving;
}

void UIWindow::startResizing(Edge horizontal, Edge vertical) {
    // A second resize command during a drag is ignored, so the edges chosen at its start stay in
    // force until the button is released.
    if (m_windowState == kResizing)
        return;
    m_resizeH = horizontal;
    m_resizeV = vertical;
    bringToTop();
    WidgetRuntime::installed().CaptureMouse(true, this);
    m_windowState = kResizing;
}

void UIWindow::doResize(const IEvent& e) {
    const float dx = float(e.m_x - m_lastX), dy = float(e.m_y - m_lastY);
    tRect<float> r;
    GetRect(r);
    if (m_resizeH == kEdgeRightOrBottom) {
        r.right += dx;
    } else if (m_resizeH == kEdgeLeftOrTop) {
        r.left += dx;
        // Holds the right edge still when the left one is dragged too far. With left 100, right
        // 200 and dx 90, left becomes 190, the width of 10 is too small, and left is set back to
        // 170.
        if (r.right - r.left < kMinResizeWidth)
            r.left = r.right - kMinResizeWidth;
    }
    if (m_resizeV == kEdgeRightOrBottom)
        r.bottom += dy;
    else if (m_resizeV == kEdgeLeftOrTop)
        r.top += dy;
    // Catches a right edge dragged too far left: with left 100 and right 110, right becomes 130.
    if (r.right - r.left < kMinResizeWidth)
        r.right = r.left + kMinResizeWidth;
    if (r.bottom - r.top < kMinResizeHeight)
        r.bottom = r.top + kMinResizeHeight;
    SetWorldRect(r, false);
}

bool UIWindow::HandleEvent(IEvent* event) {
    if (event == nullptr)
        return UIScreenComponent::HandleEvent(event);
    IEvent& e = *event;
    if (e.m_type == IEvent::kBrowseOver) {
        if (m_windowState == kResizing)
            doResize(e);
        else if (m_windowState == kMoving)
            SetLocationRel(float(e.m_x - m_lastX), float(e.m_y - m_lastY), false);
        // Stored on every browse event, even when idle, so that the first step of a drag has a
        // recent start point. If the last x was 100 and the event is at 104, the window moves by 4
        // and 104 becomes the next start.
        m_lastX = e.m_x;
        m_lastY = e.m_y;
        UIScreenComponent::HandleEvent(event);
        // False whatever the component answered, so following the pointer does not count as taking
        // the event.
        return false;
    }
    // Ends the drag and takes the event, so the component does not see this release. A release in
    // another state goes on to the component below.
    if (e.m_type == IEvent::kButtonReleased && (m_windowState == kMoving || m_windowState == kResizing)) {
        WidgetRuntime::installed().CaptureMouse(false, this);
        m_windowState = kIdle;
        return true;
    }
    // With body drag on, a left press that reaches the window starts a move without a "DlgMove"
    // command.
    if (e.m_type == IEvent::kButtonPressed && e.m_key == kLeftButton && m_bodyDrag) {
        if (m_windowState != kMoving)
            startMoving();
        return true;
    }
    // What the component's routing answered is passed on: a script that took the event has it, and the
    // runtime does not offer it again.
    return UIScreenComponent::HandleEvent(event);
}

// Drawing

bool UIWindow::DrawTraversal(IDrawContext& ctx) {
    if (!IsVisible())
        return true;
    // Drawing below works on a copy, so changes made to the context's own values do not reach the
    // caller's.
    IDrawContext copy(ctx);
    const tRect<int> clip = copy.GetClipRect();
    const tRect<int>& b = m_canvasRect;
    // The overlap is empty when the larger left reaches the smaller right. A canvas from 0 to 100
    // and a clip from 100 to 200 only touch, so nothing is drawn.
    if (std::max(b.left, clip.left) >= std::min(b.right, clip.right) ||
        std::max(b.top, clip.top) >= std::min(b.bottom, clip.bottom))
        return false;
    if (!m_bgAuthoringOnly && m_bgColor.alpha != 0) {
        tRect<int> fill = m_canvasRect;
        // Cuts the fill to the clip when child clipping is on. The test above has already shown
        // that the two overlap, so some area is left to fill.
        if (GetClipChildren()) {
            fill.left = std::max(fill.left, clip.left);
            fill.right = std::min(fill.right, clip.right);
            if (fill.left < fill.right) {
                fill.top = std::max(fill.top, clip.top);
                fill.bottom = std::min(fill.bottom, clip.bottom);
            }
        }
        // Without a primitive drawer only the background is left out; the component's drawing
        // still follows.
        if (APrimitiveRenderer2d* drawer = copy.m_commune->GetPrimitiveDrawer()) {
            IBrushAttributes brush;
            brush.m_color = m_bgColor;
            drawer->BeginDraw();
            drawer->SetBrushAttributes(brush);
            drawer->DrawRectFill(float(fill.left), float(fill.top), float(fill.right), float(fill.bottom),
                                 nullptr);
            drawer->EndDraw();
        }
    }
    // Comes after the fill, so that the component's content lies over the background.
    const bool result = UIScreenComponent::DrawTraversal(copy);
    copy.SetClipRect(clip);
    return result;
}

} // namespace QX
