// SystemOverlayScene: the scene the runtime keeps above every lesson scene for what the system itself shows:
// system dialogs (the last on top), the waiting graphic of lengthy operations, the pause graphic and a custom
// mouse cursor drawn as a screen component. It is built in memory ("systemOverlay"), never saved. Its content
// group holds, in drawing order, the dialog group "Dialog" and three switches "Waiting", "PauseGraphic" and
// "Mouse", each with an empty child "off" at index 0 and its graphic at index 1.
#pragma once

#include <memory>
#include <vector>

#include "AppFramework/Framework/SceneGraph/INodeRef.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Utils/Dimensions.h"
#include "AppFramework/Utils/tPoint.h"

class ISwitchNode;

class SystemOverlayScene : public IScene {
public:
    // Builds the scene and its groups (create()).
    SystemOverlayScene();
    ~SystemOverlayScene() override;
    SystemOverlayScene(const SystemOverlayScene&) = delete;
    SystemOverlayScene& operator=(const SystemOverlayScene&) = delete;

    // System dialogs: a clone of `dialog` is shown on top; the commands it raises that the overlay does not
    // consume go to `commandHandler` (held by a node reference, so a deleted owner is never called). Null
    // when the dialog is null or cannot be cloned.
    virtual ISceneGNode* ShowSystemDialog(const ISceneGNode* dialog, ISceneGNode* commandHandler);
    // Removes the top dialog; the number left (0 when there was none).
    virtual int DestroySystemDialog();
    virtual bool IsSystemDialogShown() const;

    virtual void ShowPause(bool show);
    bool IsPauseShown() const;
    // Replaces the pause graphic by a clone of `graphic`; null with `useDefault` builds the built-in one,
    // null without it leaves none. The shown state is kept. Always true.
    virtual bool InstallPauseGraphic(const ISceneGNode* graphic, bool useDefault);
    bool IsDefaultPauseGraphicInUse() const { return m_bDefaultPauseGraphic; }
    ISceneGNode* GetPauseGraphic() const;

    // The custom cursor: a clone of a screen component (type 12) named "SysCustomMouse"; anything else
    // removes the installed one. True when a cursor was installed.
    virtual bool InstallCursor(const ISceneGNode* cursor, int type, const tPoint<float>* location);
    virtual void SetMouseCursor(int type);
    virtual void SetMouseLocation(const tPoint<float>& point);
    virtual void ShowCustomMouse(bool show);
    ISceneGNode* GetInstalledCursor() const { return m_pInstalledCursor; }

    // The waiting graphic: a visible clone, the shown state kept. False for null or a node that cannot be
    // cloned.
    virtual bool InstallWaitingGraphic(const ISceneGNode* graphic);
    virtual void ShowWaitingGraphic(bool show);
    virtual bool IsWaitingGraphicShown() const;
    virtual ISceneGNode* GetWaitingGraphic() const;

    bool OnCommand(ICommandSGRoutedRequest& request) override;
    // Reason 0 resizes the built-in pause graphic to the runtime's desktop.
    void OnSystemNotification(int reason, const Dimensions<int>& desktop);

    ISwitchNode* GetDialogGroup() const { return m_pDialogGroup; }
    ISwitchNode* GetWaitingSwitch() const { return m_pWaitingSwitch; }
    ISwitchNode* GetPauseSwitch() const { return m_pPauseSwitch; }
    ISwitchNode* GetMouseSwitch() const { return m_pMouseSwitch; }

    // The scene the default waiting graphic is cloned from and the path of its node there.
    static constexpr const char* kWaitingSceneProject = "Main";
    static constexpr const char* kWaitingSceneName = "OrrindalLogin";
    static constexpr const char* kWaitingNodePath = "G DefaultOverlay";

protected:
    void create();
    // A node of `type` from the node factory; null (logged) when the type is not available in this build.
    ISceneGNode* makeNode(int type, const char* name);
    ISwitchNode* makeSwitch(const char* name);
    void addByCommand(ISceneGNode* node, MGroup* group);
    void removeByCommand(ISceneGNode* node);
    void clearSwitch(ISwitchNode* group);
    ISceneGNode* buildDefaultPauseGraphic(const Dimensions<int>& stage);
    void sizeDefaultPauseGraphic(ISceneGNode* graphic, const Dimensions<int>& stage);
    ISceneGNode* buildDefaultWaitingGraphic();

    bool m_bDefaultPauseGraphic = false;
    ISwitchNode* m_pDialogGroup = nullptr;
    ISwitchNode* m_pWaitingSwitch = nullptr;
    ISwitchNode* m_pPauseSwitch = nullptr;
    ISwitchNode* m_pMouseSwitch = nullptr;
    ISceneGNode* m_pInstalledCursor = nullptr;
    // The owners of the shown dialogs, by dialog (in the dialog group's order).
    struct DialogOwner {
        ISceneGNode* dialog;
        std::unique_ptr<INodeRef> owner;
    };
    std::vector<DialogOwner> m_dialogOwners;
};
