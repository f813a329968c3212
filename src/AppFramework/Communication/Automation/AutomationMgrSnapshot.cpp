// The element list: rebuilt from the registry once per frame and after every unregistration. Each registered
// node yields at most one record, by its kind: buttons, list boxes, drag and drop behaviours and listener
// nodes a button record with a click point, edits and text nodes a text record.
#include <cstdint>

#include "AppFramework/Communication/Automation/AutomationMgr.h"
#include "AppFramework/Communication/Automation/AutomationMgrControls.h"
#include "AppFramework/Communication/Automation/WebDriver.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrop.h"
#include "AppFramework/UI/Buttons/UIButtonBehavior.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "AppFramework/UI/Widgets/WidgetRuntime.h"
#include "Utils/Text/StringConversion.h"
#include "Utils/Text/UniqueString.h"

namespace {

constexpr tSGInterfaceID kAutomationSizeMoveInterface = 17;

QXString<char> automationNodeName(const ISceneGNode* node) {
    return node != nullptr && node->GetName() != nullptr ? *node->GetName() : QXString<char>();
}

// Canvas coordinates to display coordinates: each corner through the display target's source-to-destination
// map, truncated toward zero. Without a display target (no window yet) the two coincide.
tRect<int> canvasToDisplay(const tRect<int>& canvas) {
    IArtistCommune* display = IGraphicsSystem::Instance()->GetCommune();
    if (display == nullptr)
        return canvas;
    tPoint<float> topLeft(float(canvas.left), float(canvas.top));
    tPoint<float> bottomRight(float(canvas.right), float(canvas.bottom));
    display->m_srcToDest.Transform(topLeft);
    display->m_srcToDest.Transform(bottomRight);
    return tRect<int>(int(topLeft.x), int(topLeft.y), int(bottomRight.x), int(bottomRight.y));
}

// A control's rectangle on the display, and in `point` the first candidate point where a click lands on the
// control; false when there is none.
bool clickTarget(AutomationMgr& manager, UIScreenComponent* component, tRect<int>& rect, tPoint<int>& point) {
    tRect<int> canvas;
    component->GetCanvasRect(canvas);
    rect = canvasToDisplay(canvas);
    return manager.FindValidClickPt(component, canvas, point);
}

// The canvas rectangle of a node that sizes and moves (a screen component, a visual); false for another.
bool sizeMoveCanvasRect(ISceneGNode* node, tRect<int>& out) {
    void* part = nullptr;
    if (node == nullptr || node->GetInterface(kAutomationSizeMoveInterface, &part) != 0 || part == nullptr)
        return false;
    static_cast<MSizeMove*>(part)->GetCanvasRect(out);
    return true;
}

// Whether the node and its ancestors up to the nearest one named "Contents" (or, without one, up to the
// scene at the root) are visible and, when asked, input-enabled.
bool isReachableControl(ISceneGNode* node, bool needsInput) {
    static const QXString<char>* const contents = UniqueString::Get("Contents");
    for (ISceneGNode* n = node; n != nullptr;) {
        if (n->GetName() == contents)
            return true;
        if (!n->IsVisible() || (needsInput && !n->IsInputEnabled()))
            return false;
        ISceneGNode* parent = n->GetParent();
        if (parent == nullptr)
            return dynamic_cast<IScene*>(n) != nullptr;
        n = parent;
    }
    return false;
}

// (s + 1) / 2 for a positive sum, (s - 1) / 2 otherwise: the halved sum rounded half away from zero.
int halfRoundedAway(int64_t sum) {
    return int(sum > 0 ? (sum + 1) / 2 : (sum - 1) / 2);
}

// The centre and the four corners, in the order they are tried.
void clickPointCandidates(const tRect<int>& r, tPoint<int> (&out)[5]) {
    out[0] =
        tPoint<int>(halfRoundedAway(int64_t(r.left) + r.right), halfRoundedAway(int64_t(r.top) + r.bottom));
    out[1] = tPoint<int>(r.left, r.top);
    out[2] = tPoint<int>(r.right, r.top);
    out[3] = tPoint<int>(r.left, r.bottom);
    out[4] = tPoint<int>(r.right, r.bottom);
}

bool isComponentOrBelow(const ISceneGNode* ancestor, const ISceneGNode* node) {
    for (const ISceneGNode* n = node; n != nullptr; n = n->GetParent())
        if (n == ancestor)
            return true;
    return false;
}

} // namespace

bool AutomationMgr::EvaluateUIState(bool validate) {
    if (!m_enabled)
        return false;
    bool sceneChanged = false;
    bool listChanged = true;
    {
        QX::MutexLock hold(m_mutex);
        UIState fresh;
        for (const auto& [id, node] : m_registry)
            AddElementToUIState(validate, node->GetType(), node, fresh, id);
        if (fresh.size() == m_uiState.size()) {
            bool same = true;
            for (size_t i = 0; same && i < fresh.size(); ++i)
                same = m_uiState[i]->ControlBase::operator==(*fresh[i]);
            // Nothing moved, appeared or went: the current records stay (and the pointers handed out with
            // them), and take up what changed in their controls (a text the learner typed, a click point
            // another control now covers).
            if (same) {
                for (size_t i = 0; i < fresh.size(); ++i)
                    m_uiState[i]->TakeUp(*fresh[i]);
                listChanged = false;
            }
        }
        if (listChanged)
            UpdateUIElementList(fresh);
        // The title goes with the list: the scene whose elements these are. While a new desktop scene is
        // not up yet, the one shown before stays.
        IRuntime* runtime = theRuntime;
        ISceneGraph* desktop = runtime != nullptr ? runtime->GetDesktopScene() : nullptr;
        if (desktop != nullptr && desktop->IsActive()) {
            const QXString<char> title =
                (desktop->GetProject() != nullptr ? *desktop->GetProject() : QXString<char>()) + "." +
                (desktop->GetName() != nullptr ? *desktop->GetName() : QXString<char>());
            if (!m_sceneShown || title != m_shownScene) {
                m_shownScene = title;
                m_sceneShown = true;
                sceneChanged = true;
            }
        }
    }
    if (sceneChanged)
        WebDriver::noteSceneShown();
    return listChanged;
}

void AutomationMgr::UpdateUIElementList(UIState& newList) {
    // The records of the current list go, those of controls that stay as well as the others: a caller off
    // the main thread uses a record only while it holds the mutex, which this rebuild holds now.
    m_uiState.clear();
    m_uiState.swap(newList);
}

bool AutomationMgr::AddElementToUIState(bool validate, tSceneNodeType type, ISceneGNode* node, UIState& list,
                                        uint32_t controlID) {
    tRect<int> rect;
    tPoint<int> point;
    switch (type) {
    case kButtonBehaviorType: {
        auto* behavior = dynamic_cast<UIButtonBehavior*>(node);
        if (behavior == nullptr)
            return false;
        static const QXString<char> sendLog("ActivateSendLog");
        const QXString<char> parentName = automationNodeName(behavior->GetParent());
        if (parentName == sendLog)
            return false;
        if (!ValidateButtonBehavior(behavior, rect, point) && validate)
            return false;
        auto button = std::make_unique<InteractableButton>(parentName, rect, controlID);
        button->m_clickPt = point;
        button->m_node = node;
        list.push_back(std::move(button));
        return true;
    }
    case kListBoxType: {
        auto* listBox = dynamic_cast<UIListBox*>(node);
        if (listBox == nullptr)
            return false;
        if (!ValidateUIBehavior(listBox, rect, point) && validate)
            return false;
        auto record = std::make_unique<InteractableListBox>(automationNodeName(node), rect, controlID);
        record->m_clickPt = point;
        record->m_node = node;
        list.push_back(std::move(record));
        return true;
    }
    case kSingleLineEditType: {
        auto* edit = dynamic_cast<UISingleLineEdit*>(node);
        if (edit == nullptr || !edit->IsVisible())
            return false;
        // An edit that is not reachable is listed all the same, with an all-zero rectangle.
        (void)ValidateSMLineEdit(edit, rect, point);
        const IFontDesc font = edit->GetEditFontDesc();
        auto record = std::make_unique<InteractableSLE>(automationNodeName(node), rect, controlID,
                                                        InteractableSLE::ShownText(*edit), font.m_faceName,
                                                        font.m_pointSize, edit);
        record->m_enabled = isReachableControl(edit, true);
        list.push_back(std::move(record));
        return true;
    }
    case kMultiLineEditType: {
        auto* edit = dynamic_cast<UIMultiLineEdit*>(node);
        if (edit == nullptr || !edit->IsVisible())
            return false;
        (void)ValidateSMLineEdit(edit, rect, point);
        QXString<wchar_t> text;
        edit->GetMleText(text);
        const IFontDesc font = edit->GetEditFontDesc();
        auto record = std::make_unique<InteractableMLE>(automationNodeName(node), rect, controlID, text,
                                                        font.m_faceName, font.m_pointSize, edit);
        record->m_enabled = isReachableControl(edit, true);
        list.push_back(std::move(record));
        return true;
    }
    case kVisualTextType: {
        auto* text = dynamic_cast<IVisualText*>(node);
        if (text == nullptr || !text->IsVisible())
            return false;
        tRect<int> canvas;
        text->GetCanvasRect(canvas);
        if (canvas.right == canvas.left)
            return false;
        const IFontDesc& font = text->GetFontDesc();
        const std::string utf8 = text->GetText();
        list.push_back(std::make_unique<InteractableText>(automationNodeName(node), canvasToDisplay(canvas),
                                                          controlID, StringConversion::Utf8ToWide(utf8),
                                                          font.m_faceName, font.m_pointSize, text));
        return true;
    }
    case kDragBehaviorType:
    case kDropBehaviorType: {
        bool valid = false;
        if (type == kDragBehaviorType) {
            valid = ValidateDragBehavior(node, rect, point);
        } else if (auto* drop = dynamic_cast<IBehaviorDrop*>(node); drop != nullptr) {
            valid = ValidateDropBehavior(drop, rect, point);
        }
        if (!valid)
            return false;
        auto button = std::make_unique<InteractableButton>(automationNodeName(node->GetEnclosingActor(false)),
                                                           rect, controlID);
        button->m_clickPt = point;
        button->m_node = node;
        list.push_back(std::move(button));
        return true;
    }
    case kListenerNodeType: {
        ISceneGNode* actor = node->GetEnclosingActor(false);
        tRect<int> canvas;
        if (!sizeMoveCanvasRect(actor, canvas) || canvas.right == canvas.left)
            return false;
        auto button = std::make_unique<InteractableButton>(automationNodeName(actor), canvasToDisplay(canvas),
                                                           controlID);
        // The centre, with no hit test.
        tPoint<int> candidates[5];
        clickPointCandidates(canvas, candidates);
        button->m_clickPt = candidates[0];
        button->m_node = node;
        list.push_back(std::move(button));
        return true;
    }
    default:
        return false;
    }
}

bool AutomationMgr::ValidateButtonBehavior(UIButtonBehavior* behavior, tRect<int>& rect, tPoint<int>& point) {
    if (!isReachableControl(behavior, true))
        return false;
    auto* component = dynamic_cast<UIScreenComponent*>(behavior->GetParent());
    if (component == nullptr)
        return false;
    return clickTarget(*this, component, rect, point);
}

bool AutomationMgr::ValidateUIBehavior(UIScreenComponent* component, tRect<int>& rect, tPoint<int>& point) {
    if (!isReachableControl(component, true))
        return false;
    return clickTarget(*this, component, rect, point);
}

bool AutomationMgr::ValidateSMLineEdit(UIScreenComponent* component, tRect<int>& rect, tPoint<int>& point) {
    if (!isReachableControl(component, false))
        return false;
    return clickTarget(*this, component, rect, point);
}

bool AutomationMgr::ValidateDragBehavior(ISceneGNode* behavior, tRect<int>& rect, tPoint<int>& point) {
    auto* actor = dynamic_cast<UIScreenComponent*>(behavior->GetEnclosingActor(false));
    if (actor == nullptr)
        return false;
    return clickTarget(*this, actor, rect, point);
}

bool AutomationMgr::ValidateDropBehavior(IBehaviorDrop* behavior, tRect<int>& rect, tPoint<int>& point) {
    ISceneGNode* actor = behavior->GetEnclosingActor(false);
    if (actor == nullptr || !actor->IsInputEnabled())
        return false;
    FileBase* scene = actor->GetScene();
    if (scene == nullptr || !scene->IsInputEnabled())
        return false;
    tRect<int> canvas;
    if (!sizeMoveCanvasRect(actor, canvas))
        return false;
    rect = canvasToDisplay(canvas);
    return FindValidDropPt(behavior, canvas, point);
}

bool AutomationMgr::FindValidClickPt(UIScreenComponent* component, const tRect<int>& rect,
                                     tPoint<int>& point) {
    tPoint<int> candidates[5];
    clickPointCandidates(rect, candidates);
    for (const tPoint<int>& candidate : candidates) {
        point = candidate;
        ISceneGNode* under = nullptr;
        WidgetRuntime::installed().FindObjectUnderPt(candidate, nullptr, &under);
        if (under != nullptr && isComponentOrBelow(component, under))
            return true;
    }
    return false;
}

bool AutomationMgr::FindValidDropPt(IBehaviorDrop* drop, const tRect<int>& rect, tPoint<int>& point) {
    tPoint<int> candidates[5];
    clickPointCandidates(rect, candidates);
    for (const tPoint<int>& candidate : candidates) {
        point = candidate;
        if (drop->isPointIn(candidate))
            return true;
    }
    return false;
}
