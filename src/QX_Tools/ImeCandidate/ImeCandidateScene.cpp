/*
 * Takes the candidate list from loading its scene to passing on a click. OnRun starts the load,
 * and the scene-loaded notification then leads to submitting the scene and to initImeScene, which
 * finds the nodes and shows what was kept meanwhile. The list box pointer decides how
 * SetCandidateList acts: while it is null, candidates are stored, afterwards they are displayed.
 * Focus is handed back to the tool's focus target, if there is one, after the set-up and after a
 * click.
 */
#include "QX_Tools/ImeCandidate/ImeCandidateScene.h"

#include <cstdio>

#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/Text/AIme.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "AppFramework/UI/Widgets/UIWindow.h"
#include "QX_Tools/ImeCandidate/ImeCandidateTool.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

ImeCandidateScene::ImeCandidateScene(ImeCandidateTool& tool) : IScene(kFileName), m_tool(tool) {
    SetProject(UniqueString::Get(kProject));
}

// Both listeners are members of this object, so they must be taken off their senders before it
// goes away.
ImeCandidateScene::~ImeCandidateScene() {
    if (m_loadListening)
        m_tool.calls().Sender().RemoveListener(IRuntime::GetSceneLoadedNotificationToken(), &m_runtimeListener);
    if (m_listBox != nullptr)
        m_listBox->RemoveListener(UIListBox::MouseClickReason(), &m_clickListener);
}

bool ImeCandidateScene::OnRun() {
    // Listening starts before the load, so a notification sent while LoadScene is still running is
    // not missed. The flag keeps a second run from adding the listener twice.
    if (!m_loadListening) {
        m_tool.calls().Sender().AddListener(IRuntime::GetSceneLoadedNotificationToken(), &m_runtimeListener, false);
        m_loadListening = true;
    }
    if (!m_tool.calls().LoadScene(*this)) {
        QX_LOG(AppLog::kError, "IME", "ImeCandidateScene", "OnRun",
               "Loading Failed for ImeCandidate scene named: " << m_fileName);
        return false;
    }
    return true;
}

void ImeCandidateScene::onRuntimeNotification(INotificationMsg& message) {
    if (!(message.reason() == IRuntime::GetSceneLoadedNotificationToken()))
        return;
    // The runtime sends this reason only as a scene notification.
    ISceneGraph* loaded = static_cast<IRuntime::SceneNotification&>(message).m_scene;
    // The notification may be about another scene; scenes are told apart by name, and listening
    // goes on until this one is announced.
    if (loaded == nullptr || loaded->GetName() != GetName())
        return;
    m_tool.calls().Sender().RemoveListener(IRuntime::GetSceneLoadedNotificationToken(), &m_runtimeListener);
    m_loadListening = false;
    if (auto* window = dynamic_cast<QX::UIWindow*>(GetMainViewer())) {
        window->RestoreSize();
        // The bit is added to the word already there, so the window's other bits are kept.
        window->SetSubclassWord(uint16_t(window->GetSubclassWord() | 2));
    }
    ISceneGNode* viewGroup = GetViewGroup();
    if (MGroup* group = viewGroup != nullptr ? viewGroup->GetGroupInterface() : nullptr)
        group->SetUseBoundingVolume(false);
    m_tool.calls().SubmitScene(this, true);
    initImeScene();
}

void ImeCandidateScene::initImeScene() {
    ISceneGNode* viewGroup = GetViewGroup();
    if (MGroup* group = viewGroup != nullptr ? viewGroup->GetGroupInterface() : nullptr) {
        m_listBox = dynamic_cast<UIListBox*>(group->SearchForDescendant(-1, UniqueString::Get("CandidateLB")));
        m_status = dynamic_cast<IVisualText*>(group->SearchForDescendant(-1, UniqueString::Get("Status")));
    }
    // What arrived while the scene loaded; a scene without its list box keeps it pending.
    const std::vector<QXString<wchar_t>> pending = std::move(m_pending);
    m_pending.clear();
    // With a list box this fills it. Without one it copies the candidates back into m_pending,
    // which is why they were first moved to a separate vector.
    SetCandidateList(pending, m_pendingSelected, m_pendingFirstVisible, m_pendingVisibleCount);
    if (m_listBox != nullptr) {
        m_pending.clear();
        m_pendingSelected = m_pendingFirstVisible = m_pendingVisibleCount = 0;
        m_listBox->AddListener(UIListBox::MouseClickReason(), &m_clickListener, false);
    }
    // The tool clears its focus target on Hide, so there may be none left when the load finishes.
    if (ISceneGNode* target = m_tool.GetFocusTarget())
        m_tool.calls().SetFocus(target, true);
}

void ImeCandidateScene::SetCandidateList(const std::vector<QXString<wchar_t>>& candidates, int32_t selected,
                                         int32_t firstVisible, int32_t visibleCount) {
    // Each call replaces what was kept before, so only the latest list is shown once the scene is
    // ready.
    if (m_listBox == nullptr) {
        m_pending = candidates;
        m_pendingSelected = selected;
        m_pendingFirstVisible = firstVisible;
        m_pendingVisibleCount = visibleCount;
        return;
    }
    m_listBox->ClearContents();
    for (const QXString<wchar_t>& candidate : candidates)
        m_listBox->AppendItemWTabDel(candidate, nullptr);
    m_listBox->UpdateColumns();
    m_listBox->UpdateScrolling();
    m_listBox->SelectItem(unsigned(selected));
    if (AIme* ime = AIme::GetIme()) {
        // The list box decides what is really visible, and the input method is told only where its
        // own figures differ. If it assumed 9 rows and 8 fit, it receives a page size of 8; if 9
        // fit, nothing is sent.
        if (int32_t(m_listBox->GetFirstVisibleRow()) != firstVisible)
            ime->SetPageStart(int32_t(m_listBox->GetFirstVisibleRow()));
        const int32_t fits = int32_t(m_listBox->GetNumberVisibleRowsNoUpdate(true));
        if (fits != visibleCount)
            ime->SetPageSize(fits);
    }
    if (m_status != nullptr) {
        char text[32];
        // The selection counts from zero and is shown from one: index 2 of 9 candidates reads
        // "3/9". Two 32-bit numbers with signs, the slash and the end mark take at most 24
        // characters, so the buffer is large enough.
        std::snprintf(text, sizeof text, "%d/%d", selected + 1, int(candidates.size()));
        m_status->SetText(QXString<char>(text));
    }
}

void ImeCandidateScene::onLBMouseClick(INotificationMsg& message) {
    if (!(message.reason() == UIListBox::MouseClickReason()) || m_listBox == nullptr)
        return;
    // The row is read before the focus moves, so the input method gets the row that was clicked
    // even if the focus change affects the selection.
    const int row = m_listBox->GetSelectedRow();
    if (ISceneGNode* target = m_tool.GetFocusTarget())
        m_tool.calls().SetFocus(target, true);
    if (AIme* ime = AIme::GetIme())
        ime->SelectCandidate(row);
}
