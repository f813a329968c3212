/*
 * Binds scene-editing commands to one graph and wraps their execution. The factory methods pass
 * the graph held at that moment to each new command, so a later SetSceneGraph does not change what
 * that call passed. doExecuteCmd then swaps the runtime's current scene, runs the base class's
 * execution between notifications and swaps the scene back. Graph and manager point at each other,
 * so attaching and detaching have to update both ends.
 */
#include "AppFramework/Framework/Files/ISGMgr.h"

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/SceneGraph/INodeReference.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"

void* ISGMgr::ms_pRT = nullptr;

ISGMgr::ISGMgr(ISceneGraphFactory* factory) : m_factory(factory) {}

// The manager's pointer is cleared before teardown starts, so GetSceneGraph already gives null
// while the graph is pre-deleted. Registry removal goes by project and name, with the empty string
// for an unnamed graph.
ISGMgr::~ISGMgr() {
    ISceneGraph* graph = m_sceneGraph;
    m_sceneGraph = nullptr;
    if (graph == nullptr)
        return;
    graph->setSGMgr(nullptr);
    graph->recursivelyPreDelete(graph);
    const QXString<char>* name = graph->GetName() != nullptr ? graph->GetName() : UniqueString::GetEmpty();
    if (!FileBase::RemoveFileBase(graph->GetProject(), name)) {
        graph->removePartsAndDelete();
        delete graph;
    }
}

const QXString<char>* ISGMgr::GetSceneGraphChangedToken() {
    static const QXString<char>* const token = UniqueString::Get("SGChanged");
    return token;
}

// Leaves the back pointer of the graph held before untouched; ReplaceScene therefore clears it
// first. Null is accepted.
void ISGMgr::SetSceneGraph(ISceneGraph* graph) {
    m_sceneGraph = graph;
    if (graph != nullptr)
        graph->setSGMgr(this);
}

// Attaches first, so that onLoadingCompleted runs on a scene that already has its manager. The
// result is true even for null.
bool ISGMgr::onSceneLoaded(ISceneGraph* scene) {
    SetSceneGraph(scene);
    if (scene != nullptr)
        scene->onLoadingCompleted();
    return true;
}

void ISGMgr::ReplaceScene(ISceneGraph* scene) {
    if (CanUndo())
        RemoveAllUndoData();
    if (m_sceneGraph == nullptr) {
        SetSceneGraph(scene);
        return;
    }
    ISGSelection all;
    for (ISceneGNode* child : std::vector<ISceneGNode*>(m_sceneGraph->GetChildren()))
        all.Add(child);
    // Has to run before the swap: both the factory and doExecuteCmd read m_sceneGraph, which must
    // still be the old graph.
    Execute(CreateRemoveCommand(all));
    m_sceneGraph->setSGMgr(nullptr);
    SetSceneGraph(scene);
    if (scene != nullptr) {
        scene->SetResourceState(1);
        scene->LoadScene(nullptr, true, true);
    }
}

ISGAddNodeCmd* ISGMgr::CreateAddCommand(const ISGSelection& selection, MGroup* group, int index,
                                        bool unique) {
    return new ISGAddNodeCmd(selection, group, index, m_sceneGraph, unique);
}

ISGRemoveNodeCmd* ISGMgr::CreateRemoveCommand(const ISGSelection& selection) {
    return new ISGRemoveNodeCmd(selection, m_sceneGraph);
}

ISGMoveNodeCmd* ISGMgr::CreateMoveCommand(const ISGSelection& selection, MGroup* group, int index) {
    return new ISGMoveNodeCmd(selection, group, index, m_sceneGraph);
}

ISGSetCellCmd* ISGMgr::CreateSetCellCommand(const ISGSelection& selection, UIListBoxCells* listBox, int row,
                                            int column) {
    return new ISGSetCellCmd(selection, listBox, row, column, m_sceneGraph);
}

ISGPropertyChangeRequestCmd* ISGMgr::CreateSGPropertyChangeRequestCommand(const ISGSelection& selection) {
    return new ISGPropertyChangeRequestCmd(selection, m_sceneGraph);
}

void ISGMgr::RemoveByCommand(const ISGSelection& selection) {
    // The shortcut references go first, while the selected nodes have not yet been removed by this
    // call.
    for (ISceneGNode* node : std::vector<ISceneGNode*>(selection.GetNodes()))
        recurseRemoveByCommand(node);
    Execute(CreateRemoveCommand(selection));
}

void ISGMgr::recurseRemoveByCommand(ISceneGNode* node) {
    MGroup* shortcuts = m_sceneGraph != nullptr ? m_sceneGraph->GetShortcutGroup() : nullptr;
    if (shortcuts == nullptr || node == nullptr)
        return;
    if (node->GetType() == 77) {
        // Walks a copy, because the commands executed inside may change the group's child list.
        // Each shortcut that holds the node gets its own command: with three shortcuts, two of
        // them holding it, two commands run.
        for (ISceneGNode* child : std::vector<ISceneGNode*>(shortcuts->GetChildren())) {
            auto* reference = dynamic_cast<INodeReference*>(child);
            if (reference == nullptr || !reference->HasReference(node))
                continue;
            ISGSelection selection;
            selection.AddReference(reference, node);
            Execute(new ISGUnreferenceCmd(selection, m_sceneGraph));
        }
        // The walk ends at a node of this type; its own children are not searched.
        return;
    }
    if (MGroup* group = node->GetGroupInterface())
        for (ISceneGNode* child : std::vector<ISceneGNode*>(group->GetChildren()))
            recurseRemoveByCommand(child);
}

ISGCommand* ISGMgr::getAsSGCmd(ACommand* command) {
    return dynamic_cast<ISGCommand*>(command);
}

const ISGCommand* ISGMgr::getAsSGCmd(const ACommand* command) {
    return dynamic_cast<const ISGCommand*>(command);
}

void ISGMgr::notifyChange(ISGCommand& command, bool before) {
    const ISGCommand::tSGCommandType kind = command.GetCommandType();
    const bool addOrRemove = kind == ISGCommand::kAdd || kind == ISGCommand::kRemove;
    const INotificationReason reason(command.GetNotificationToken());
    SGChangedNotification message(reason, *this);
    message.m_command = addOrRemove ? nullptr : &command;
    message.m_kind = static_cast<uint32_t>(kind);
    message.m_before = before;
    // The state is read relative to the moment: kDone before the run means the command is about to
    // be reversed, kReversed afterwards means it just was. kDone afterwards gives false.
    message.m_reversing = command.GetState() == (before ? ACommand::kDone : ACommand::kReversed);
    if (addOrRemove)
        message.m_nodes = command.GetSelection().GetNodes();
    NotifyListeners(message);
}

bool ISGMgr::doExecuteCmd(ACommand* command) {
    ISGCommand* sgCommand = getAsSGCmd(command);
    if (sgCommand == nullptr)
        return ICommandProcessor::doExecuteCmd(command);
    NodeRuntimeHost& host = NodeRuntimeHost::installed();
    // The previous current scene comes back however the command ends.
    struct CurrentSceneRestorer {
        NodeRuntimeHost& host;
        FileBase* previous;
        ~CurrentSceneRestorer() { host.SetCurrentScene(previous); }
    } restore{host, host.GetCurrentScene()};
    // Must follow the construction of restore, which saves the scene to return to; the other way
    // round it would save this graph.
    host.SetCurrentScene(m_sceneGraph);
    const ISGCommand::tSGCommandType kind = sgCommand->GetCommandType();
    // Only adds and removes are announced beforehand, so an add sends two messages and a move one.
    if (kind == ISGCommand::kAdd || kind == ISGCommand::kRemove)
        notifyChange(*sgCommand, true);
    const bool result = ICommandProcessor::doExecuteCmd(command);
    // Sent whatever the result, and still with this graph as current scene, since restore acts on
    // return. The command is read again here, so it must outlive its execution.
    notifyChange(*sgCommand, false);
    return result;
}
