/*
 * Blinks by a chain of clock registrations: activation registers the notifier, and each
 * blinkCursor call flips the bar's alpha and queues the next call. The chain ends when the
 * notifier is removed, on deactivation or destruction. The bar is a child shape built in the
 * constructor, and sizing and blinking act on it, not on the caret node.
 */
#include "AppFramework/Text/Edit/UITextCursor.h"

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Shapes/ISimpleShape2d.h"
#include "AppFramework/Framework/Timelines/ISimulationTime.h"

namespace {

constexpr tSceneNodeType kSimpleShapeType = 16;
constexpr uint32_t kFirstBlinkDelayMs = 1;

// The factory may return nothing or a node of another type; that node is deleted and a plain shape
// is made, so the result is not null.
ISimpleShape2d* makeCursorLine() {
    ISceneGNode* node =
        NodeRuntimeHost::installed().GetNodeFactory().CreateNode(kSimpleShapeType, "CursorLine");
    if (auto* shape = dynamic_cast<ISimpleShape2d*>(node))
        return shape;
    delete node;
    return new ISimpleShape2d("CursorLine");
}

} // namespace

UITextCursor::UITextCursor() : UIScreenComponent(nullptr) {
    // The caret takes no input of its own, and further down it is kept from enlarging its parent's
    // bounds.
    m_flags &= ~kInputEnabled;
    SetSaveable(false, false);
    SetSizeTo(kSizeToContent);
    SetIsBoundsContributor(false);
    m_line = makeCursorLine();
    IBrushAttributes fill = m_line->GetFillAttributes();
    fill.m_color = IRGB(0, 0, 0, 255);
    m_line->SetFillAttributes(fill);
    IPenAttributes pen = m_line->GetFrameAttributes();
    // A transparent frame leaves only the fill visible, so blinking has one alpha to change.
    pen.m_color.alpha = 0;
    m_line->SetFrameAttributes(pen);
    m_line->SetSize(2, 20, false);
    m_line->SetLocation(tPoint<float>(0, 0), false);
    m_line->SetSaveable(false, false);
    SetJointTranslation(0, 0, 0);
    InsertChild(m_line, -1);
}

UITextCursor::~UITextCursor() {
    // The notifier is a member, so a registration left behind would have the clock call into a
    // destroyed object.
    removeBlinkListener();
}

const ISceneGNodeClassDescription& UITextCursor::GetClassInfoS() {
    return NodeClasses::UITextCursor;
}

void UITextCursor::removeBlinkListener() {
    // The runtime may already be gone when a caret is destroyed.
    if (theRuntime != nullptr)
        theRuntime->GetWorldTime().RemoveListener(IWorldTime::GetClockUpdateToken(), &m_blinkNotifier);
}

void UITextCursor::onActiveTraversal(bool active) {
    // Removing first keeps a single entry when an active caret is activated again.
    removeBlinkListener();
    if (active && theRuntime != nullptr)
        theRuntime->GetWorldTime().AddListenerByPriority(IWorldTime::GetClockUpdateToken(),
                                                         kFirstBlinkDelayMs, &m_blinkNotifier);
    UIScreenComponent::onActiveTraversal(active);
}

void UITextCursor::Visit(IVisitor& visitor) {
    visitor.Visit_UITextCursor(*this);
}

void UITextCursor::onBeingRemoved() {
    // A caret that has a parent, or is not the runtime's own, passes without complaint.
    if (theRuntime == nullptr || theRuntime->GetTextCursor() != this || GetParent() != nullptr)
        return;
    theRuntime->SetKeyboardFocus(nullptr);
    theRuntime->FatalError(
        "Text cursor is being deleted when it shouldn't be. Must be a bug in a control not "
        "returning it when it should have.");
}

bool UITextCursor::Get(VDictionary& out, bool all) {
    const bool found = GetProp(g_arPropSubTypes_UITextCursor, out, all);
    // The base is called before found is tested, so that asking for all properties collects both
    // sets.
    return (!found || all) ? UIScreenComponent::Get(out, all) || found : found;
}

bool UITextCursor::Set(const VDictionary& in) {
    // The base is tried only when the caret's own table takes nothing.
    return SetProp(g_arPropSubTypes_UITextCursor, in) || UIScreenComponent::Set(in);
}

void UITextCursor::SetDimensions(float width, float height) {
    if (m_line == nullptr)
        return;
    // A width of 1 and height of 16 give a 2 x 16 bar.
    m_line->SetSize(width + 1, height, false);
    m_line->SetLocation(tPoint<float>(0, 0), false);
}

void UITextCursor::blinkCursor(INotificationMsg&) {
    m_visible = !m_visible;
    if (m_line != nullptr) {
        IBrushAttributes fill = m_line->GetFillAttributes();
        fill.m_color.alpha = m_visible ? 255 : 0;
        m_line->SetFillAttributes(fill);
    }
    // The state just entered picks the delay: 500 ms once shown, 200 ms once hidden. Without this
    // the blinking would stop.
    if (theRuntime != nullptr)
        theRuntime->GetWorldTime().AddListenerByPriority(IWorldTime::GetClockUpdateToken(),
                                                         m_blinkPeriods[m_visible ? 0 : 1], &m_blinkNotifier);
}
