// ImeCandidateScene: the candidate list's scene, read from the file "ImeCandidateScene" of project "Utils"
// into this object. Once loaded it shows itself, finds its list box "CandidateLB" and status text "Status",
// and shows the candidates that arrived while it loaded. Clicking a candidate tells the input method (when one
// is installed) which one was chosen and gives the input focus back to the edit.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Framework/Scenes/IScene.h"
#include "Utils/Text/QXString.h"

class IVisualText;
class ImeCandidateTool;
class UIListBox;

class ImeCandidateScene : public IScene {
public:
    static constexpr const char* kProject = "Utils";
    static constexpr const char* kFileName = "ImeCandidateScene";

    explicit ImeCandidateScene(ImeCandidateTool& tool);
    ~ImeCandidateScene() override;

    // Starts loading the scene file; false (logged) when the load cannot start.
    virtual bool OnRun();
    virtual void OnToolInitComplete() {}
    // Shows the candidates, or keeps them until the scene has loaded.
    virtual void SetCandidateList(const std::vector<QXString<wchar_t>>& candidates, int32_t selected,
                                  int32_t firstVisible, int32_t visibleCount);
    virtual void onRuntimeNotification(INotificationMsg& message);
    virtual void onLBMouseClick(INotificationMsg& message);

    UIListBox* GetListBox() const { return m_listBox; }
    IVisualText* GetStatus() const { return m_status; }
    const std::vector<QXString<wchar_t>>& GetPending() const { return m_pending; }

private:
    void initImeScene();

    ImeCandidateTool& m_tool;
    UIListBox* m_listBox = nullptr;
    IVisualText* m_status = nullptr;
    std::vector<QXString<wchar_t>> m_pending;
    int32_t m_pendingSelected = 0;
    int32_t m_pendingFirstVisible = 0;
    int32_t m_pendingVisibleCount = 0;
    INotifyViaMember<ImeCandidateScene> m_runtimeListener{this, &ImeCandidateScene::onRuntimeNotification};
    INotifyViaMember<ImeCandidateScene> m_clickListener{this, &ImeCandidateScene::onLBMouseClick};
    bool m_loadListening = false;
    QXString<char> m_fileName{kFileName};
};
