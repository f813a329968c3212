// ISGMgr: the command manager of one loaded scene graph. It makes the scene-editing commands for its graph
// and runs them, making its graph the runtime's current scene while a command runs and telling its listeners
// before and after each change ("SGChanged", or "PropChangeRequest" for a property change request). It owns
// its graph and destroys it. Undo and redo exist only as entry points that do nothing.
#pragma once

#include <vector>

#include "AppFramework/Framework/Runtime/ACommand.h"
#include "AppFramework/Framework/SceneGraph/SGCommands.h"
#include "Utils/Threads/MNotificationSender.h"

class ISceneGraph;
class ISceneGraphFactory;
class UIListBoxCells;

// The change notification: the command (null for adds and removes), its kind, whether it comes before the
// change, whether the execution reverses the command, the nodes added or removed, and one flag (false).
class SGChangedNotification : public INotificationMsg {
public:
    SGChangedNotification(const INotificationReason& reason, ANotificationSender& sender)
        : INotificationMsg(reason, sender) {}
    ISGCommand* m_command = nullptr;
    uint32_t m_kind = 0;
    bool m_before = false;
    bool m_reversing = false;
    std::vector<ISceneGNode*> m_nodes;
    bool m_flag = false;
};

class ISGMgr : public ICommandProcessor, public MNotificationSender {
public:
    explicit ISGMgr(ISceneGraphFactory* factory);
    // Destroys the managed graph: pre-deletes it, then takes it out of the registry of loaded files (which
    // deletes it), or deletes it with its nodes when it was not registered.
    ~ISGMgr() override;

    // The runtime pointer the asset bags set before they create a manager.
    static void* ms_pRT;

    void SetSceneGraph(ISceneGraph* graph);
    ISceneGraph* GetSceneGraph() const { return m_sceneGraph; }
    ISceneGraphFactory* GetFactory() const { return m_factory; }
    bool onSceneLoaded(ISceneGraph* scene);
    // Puts another scene under this manager: the old graph's children are removed by command, the new scene
    // is attached (ready state 1) and loaded. Without a graph yet, only attaches it.
    void ReplaceScene(ISceneGraph* scene);

    bool GetSchedulingFlag() const { return m_scheduling; }
    void SetSchedulingFlag(bool on) { m_scheduling = on; }

    // Command factories; the caller passes the command to Execute.
    ISGAddNodeCmd* CreateAddCommand(const ISGSelection& selection, MGroup* group, int index,
                                    bool uniqueNames);
    ISGRemoveNodeCmd* CreateRemoveCommand(const ISGSelection& selection);
    ISGMoveNodeCmd* CreateMoveCommand(const ISGSelection& selection, MGroup* group, int index);
    ISGSetCellCmd* CreateSetCellCommand(const ISGSelection& selection, UIListBoxCells* listBox, int row,
                                        int column);
    ISGPropertyChangeRequestCmd* CreateSGPropertyChangeRequestCommand(const ISGSelection& selection);

    // Removes the shortcut references to prototype references below the selected nodes, then the nodes.
    void RemoveByCommand(const ISGSelection& selection);
    void recurseRemoveByCommand(ISceneGNode* node);

    static const QXString<char>* GetSceneGraphChangedToken();

    bool doExecuteCmd(ACommand* command) override;
    virtual void QueuePropertyChangedNotification(ISceneGNode*,
                                                  const std::vector<const _data_member_info*>&) {}
    virtual void FlushPropertyChangedNotifications() {}
    virtual void SendSGNodeAddedNotification(const std::vector<ISceneGNode*>&) {}
    virtual void SendSGNodeRemovedNotification(ISceneGNode*, bool) {}
    virtual void SendSGNodeRemovedNotification(const std::vector<ISceneGNode*>&, bool) {}
    // The command as a scene-graph command, or null for other commands.
    virtual ISGCommand* getAsSGCmd(ACommand* command);
    virtual const ISGCommand* getAsSGCmd(const ACommand* command);

private:
    void notifyChange(ISGCommand& command, bool before);

    ISceneGraph* m_sceneGraph = nullptr;
    ISceneGraphFactory* m_factory;
    bool m_scheduling = true;
};
