/*
 * Edits a scene graph through command objects that work on their own copy of a selection. Execute
 * looks at m_state: from kNotRun or kReversed it carries out the edit, and otherwise it takes the
 * reversing path where the command has one. The tree edits note parents and positions first, then
 * change the groups, and call processOnAdd or processOnRemove to keep the scene's registrations in
 * step with the tree. Those helpers do nothing once m_state is kFailed, so the moment at which a
 * command sets its state matters. Property requests and node references follow the same state
 * scheme without touching the tree.
 */
#include "AppFramework/Framework/SceneGraph/SGCommands.h"

#include <cstdio>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/INodeReference.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/UI/Api/UIListBoxCells.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Text/UniqueString.h"

// The position in this table is the tSGCommandType value, because the constructor indexes it with
// the type: kSetCell is 11 and picks "SGSetCell". A name inserted in the middle would shift the
// names of the kinds after it, so the enum and the table must change together.
const char* const ISGCommand::garSGCmdNames[ISGCommand::kCommandNameCount] = {"SGAdd",
                                                                              "SGRemove",
                                                                              "SGMove",
                                                                              "SGCopy",
                                                                              "SGPaste",
                                                                              "SGRename",
                                                                              "SGSelect",
                                                                              "SGPropChange",
                                                                              "SGTransitionChange",
                                                                              "SGReference",
                                                                              "SGUnreference",
                                                                              "SGSetCell",
                                                                              "SGPropChangeRequest",
                                                                              "SGTL_EventControllerChange",
                                                                              "SGTL_EventChange"};

ISGCommand::ISGCommand(tSGCommandType type, FileBase* sceneGraph, const ISGSelection& selection,
                       int32_t undoable)
    : ACommand(garSGCmdNames[type], undoable, 0), m_cmdType(type), m_pSceneGraph(sceneGraph),
      m_selection(selection) {}

const QXString<char>* ISGCommand::GetNotificationToken() const {
    return UniqueString::Get("SGChanged");
}

// A null prefix leaves what the caller already had in `text`, and the name is appended to that.
// The closing quote is added here, so a prefix is expected to bring the opening one, as "Add '"
// does.
void ISGCommand::displayString(const char* prefix, QXString<char>& text) const {
    if (prefix != nullptr)
        text = prefix;
    const auto& nodes = m_selection.GetNodes();
    if (nodes.size() == 1) {
        const QXString<char>* name = nodes[0]->GetName();
        text += name != nullptr ? *name : QXString<char>();
    } else {
        // Zero nodes also come this way and give "0 Objects". Only a single node is shown by name,
        // and a node without a name adds nothing between the quotes.
        StringStream ss;
        ss << nodes.size() << " Objects";
        text += ss.str();
    }
    text += "'";
}

// Registers the whole selection with the scene. Unlike the overload for one node, it does not pass
// on the active state, and it has nothing to do without a scene graph.
void ISGCommand::processOnAdd() {
    if (m_pSceneGraph == nullptr || m_state == kFailed)
        return;
    for (ISceneGNode* node : m_selection.GetNodes())
        node->RegisterWithFileBase(m_pSceneGraph);
}

// Returns false only for a failed command. A missing scene graph skips just the registration; the
// active state is still handled.
bool ISGCommand::processOnAdd(ISceneGNode* node) {
    if (m_state == kFailed)
        return false;
    if (m_pSceneGraph != nullptr)
        node->RegisterWithFileBase(m_pSceneGraph);
    // The node takes over whether its parent is active, so one put under an inactive parent
    // becomes inactive too. Without a parent its state is left alone.
    if (node->GetParent() != nullptr)
        node->onActiveTraversal(node->GetParent()->IsActive());
    return true;
}

// Undoes the scene's knowledge of one node. It works without a scene graph of the command, since
// the resource list is reached through the node's own file; only the shortcut step needs
// m_pSceneGraph.
bool ISGCommand::helpProcessOnRemove(ISceneGNode* node) {
    if (m_state == kFailed)
        return false;
    // Children of the shortcut group may refer to a node of type 77, so those references are
    // dropped first. Children that are not node references are passed over.
    if (node->GetType() == 77 && m_pSceneGraph != nullptr)
        if (MGroup* shortcuts = m_pSceneGraph->GetShortcutGroup())
            for (ISceneGNode* child : shortcuts->GetChildren())
                if (auto* reference = dynamic_cast<INodeReference*>(child))
                    reference->RemoveNode(node);
    // A resource id of 0 means there is no list entry to take out, which counts as success.
    if (node->GetResID() == 0)
        return true;
    FileBase* fb = node->GetFileBase();
    return node->RemoveFromResourceList(fb);
}

void ISGCommand::processOnRemove() {
    if (m_pSceneGraph == nullptr || m_state == kFailed)
        return;
    // The results are ignored: one node that cannot be taken off its list does not stop the
    // others.
    for (ISceneGNode* node : m_selection.GetNodes())
        helpProcessOnRemove(node);
}

// Unique names

QXString<char> removeUniquePostfix(const QXString<char>& name) {
    // Walks back over the trailing digits, so that `i` ends just after the last character that is
    // not a digit. For "Box_12" it stops at 4, and name[3] is the underscore.
    size_t i = name.size();
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9')
        --i;
    // The name stays whole when it has no trailing digits ("Box_"), is all digits ("123") or has
    // no underscore before them ("Box12").
    if (i == name.size() || i == 0 || name[i - 1] != '_')
        return name;
    // Only one postfix goes: "Box_12" gives "Box", while "A_1_2" gives "A_1".
    return QXString<char>(name.substr(0, i - 1));
}

// Returns true only when the node was renamed. False means either that the name was free or that
// all 999 candidates were taken, and in both cases the node keeps its name.
bool MakeNameUnique(ISceneGNode* node, MGroup* group) {
    const QXString<char>* name = node->GetName() != nullptr ? node->GetName() : UniqueString::GetEmpty();
    if (group->GetChildNamed(name) == nullptr)
        return false;
    // The old postfix is dropped before counting, so a clash on "Box_2" tries "Box_1", "Box_2" and
    // so on, not "Box_2_1".
    const QXString<char> base = removeUniquePostfix(*name);
    char buffer[1000];
    for (int i = 1; i <= 999; ++i) {
        std::snprintf(buffer, sizeof buffer, "%s_%d", base.c_str(), i);
        const QXString<char>* candidate = UniqueString::Get(buffer);
        if (group->GetChildNamed(candidate) == nullptr) {
            node->ChangeName(*candidate);
            return true;
        }
    }
    return false;
}

// Add

ISGAddNodeCmd::ISGAddNodeCmd(const ISGSelection& selection, MGroup* target, int index, FileBase* sceneGraph,
                             bool makeNamesUnique)
    : ISGCommand(kAdd, sceneGraph, selection, 0), m_pTargetGroup(target), m_index(index),
      m_bMakeNamesUnique(makeNamesUnique) {
    // A group cannot be inserted into itself, so the target is taken out of the command's copy of
    // the selection; the caller's selection is not changed.
    if (target != nullptr)
        m_selection.Remove(target);
}

void ISGAddNodeCmd::Execute() {
    // Without a target nothing is inserted: only the first selected node is registered and given
    // its parent's active state.
    if (m_pTargetGroup == nullptr) {
        if (!m_selection.GetNodes().empty())
            processOnAdd(m_selection.GetNodes().front());
        m_state = kDone;
        return;
    }
    if (m_state == kNotRun || m_state == kReversed) {
        // Every node must be insertable: one already in the target, or one that holds the target (which would
        // make a cycle), fails the whole command before anything changes.
        for (ISceneGNode* node : m_selection.GetNodes())
            if (node == m_pTargetGroup || m_pTargetGroup->IsNodeADirectChild(node) ||
                node->IsAncestorOf(m_pTargetGroup)) {
                m_state = kFailed;
                return;
            }
        m_addedNodes.clear();
        int index = m_index;
        for (ISceneGNode* node : m_selection.GetNodes()) {
            MGroup* parent = node->GetParent();
            const int previous = parent != nullptr ? parent->GetChildsIndex(node) : -1;
            // The name is settled before the insertion, while the node is not yet a child and so
            // cannot clash with itself. Nodes go in one at a time, so later ones see earlier
            // names: two nodes called "Box" added to an empty group become "Box" and "Box_1".
            if (m_bMakeNamesUnique)
                MakeNameUnique(node, m_pTargetGroup);
            // A refused node is skipped without using up a position: with index 2 and the second
            // of three nodes refused, the others land at 2 and 3.
            if (!m_pTargetGroup->InsertChild(node, index))
                continue;
            // Groups of type 6 keep a hold count for each child position; a new child's count
            // comes from its total time, unless that is 0.
            if (m_pTargetGroup->GetType() == 6 && node->GetTotalTime() != 0)
                m_pTargetGroup->SetHoldCount(index, node->GetTotalTime());
            m_addedNodes.push_back({node, parent, previous});
            // From -1 every node is appended, so that the nodes keep the selection's order.
            if (index != -1)
                ++index;
        }
        // Registration comes after the insertions, once the nodes have their new parent.
        processOnAdd();
        m_state = kDone;
        return;
    }
    for (ISceneGNode* node : m_selection.GetNodes())
        m_pTargetGroup->RemoveChild(node, true);
    m_addedNodes.clear();
    processOnRemove();
    m_state = kReversed;
}

void ISGAddNodeCmd::GetDisplayString(tDisplayString, QXString<char>& text) const {
    displayString("Add '", text);
}

// Remove

ISGRemoveNodeCmd::ISGRemoveNodeCmd(const ISGSelection& selection, FileBase* sceneGraph)
    : ISGCommand(kRemove, sceneGraph, selection, 0) {
    // The scene itself and its content, view and shortcut groups are taken out of the selection,
    // so this command cannot delete the parts the scene is built on.
    if (sceneGraph != nullptr) {
        m_selection.Remove(sceneGraph);
        m_selection.Remove(sceneGraph->GetContentNode());
        m_selection.Remove(sceneGraph->GetViewGroup());
        m_selection.Remove(sceneGraph->GetShortcutGroup());
    }
}

void ISGRemoveNodeCmd::Execute() {
    if (m_state == kNotRun || m_state == kReversed) {
        m_removedNodes.clear();
        for (ISceneGNode* node : m_selection.GetNodes()) {
            MGroup* parent = node->GetParent();
            const int index = parent != nullptr ? parent->GetChildsIndex(node) : -1;
            const unsigned int hold =
                parent != nullptr && parent->GetType() == 6 ? parent->GetHoldCount(index) : 0;
            m_removedNodes.push_back({node, parent, index, hold});
        }
        // Without undo data the nodes are deleted at once; their registrations go first, while they exist.
        std::vector<ISceneGNode*> kept;
        for (const removeNodeInfo& r : m_removedNodes) {
            // A node without a parent has no group that could delete it, so it is left alive and
            // stays in the selection.
            if (r.parent == nullptr) {
                kept.push_back(r.node);
                continue;
            }
            helpProcessOnRemove(r.node);
            r.parent->RemoveAndDeleteChild(r.node);
        }
        // The deleted nodes are gone: nothing can be reversed, and only nodes without a parent stay listed.
        ISGSelection remaining;
        // The survivors are gathered in a separate selection because m_selection still holds
        // pointers to deleted nodes and has to be emptied before it is filled again.
        for (ISceneGNode* node : kept)
            remaining.Add(node);
        m_removedNodes.clear();
        m_selection.Clone(ISGSelection()); // empties the list without touching nodes
        for (ISceneGNode* node : remaining.GetNodes())
            m_selection.Add(node);
        m_state = kDone;
        return;
    }
    for (const removeNodeInfo& r : m_removedNodes)
        if (r.parent != nullptr)
            r.parent->InsertChild(r.node, r.index);
    processOnAdd();
    m_state = kReversed;
}

void ISGRemoveNodeCmd::GetDisplayString(tDisplayString, QXString<char>& text) const {
    displayString("Remove '", text);
}

// Move

ISGMoveNodeCmd::ISGMoveNodeCmd(const ISGSelection& selection, MGroup* target, int index, FileBase* sceneGraph)
    : ISGCommand(kMove, sceneGraph, selection, 0), m_pTargetGroup(target), m_index(index) {}

// Notes the global reference id of the node and, depth first, of its descendants, because moving a
// group moves everything below it. Nodes without references, or for which the scene returns -1,
// are left out. Entries are made only with a scene graph, so the loops that later use
// m_pSceneGraph on them need no null check.
void ISGMoveNodeCmd::saveGlobalRefs(ISceneGNode* node) {
    if (m_pSceneGraph != nullptr && node->m_refCount > 0) {
        const int32_t id = m_pSceneGraph->GetGlobalRefUID(node);
        if (id != -1)
            m_savedGlobalRefs.emplace_back(id, node);
    }
    if (MGroup* group = node->GetGroupInterface())
        for (ISceneGNode* child : group->GetChildren())
            saveGlobalRefs(child);
}

void ISGMoveNodeCmd::Execute() {
    if (m_pTargetGroup == nullptr) {
        m_state = kFailed;
        return;
    }
    if (m_state == kNotRun || m_state == kReversed) {
        // A group cannot be moved into itself or below itself. The check comes before anything is
        // recorded or removed, so a failure leaves the tree as it was.
        if (m_selection.DoesIndirectlyContain(m_pTargetGroup)) {
            m_state = kFailed;
            return;
        }
        m_movedNodes.clear();
        for (ISceneGNode* node : m_selection.GetNodes()) {
            MGroup* parent = node->GetParent();
            const int index = parent != nullptr ? parent->GetChildsIndex(node) : -1;
            // -1 marks a node that had no parent, for which no hold count is set later. Otherwise
            // the hold is the count kept by a type 6 parent, or the node's total time under
            // another kind of group.
            int64_t hold = -1;
            if (parent != nullptr)
                hold = parent->GetType() == 6 ? int64_t(parent->GetHoldCount(index))
                                              : int64_t(node->GetTotalTime());
            m_movedNodes.push_back({node, parent, index, hold});
        }
        // Both the positions and the global ids are collected before the first removal. The
        // indices therefore all describe the original order, and the ids are read while the nodes
        // are still in place.
        for (ISceneGNode* node : m_selection.GetNodes())
            saveGlobalRefs(node);
        for (const moveNodeInfo& r : m_movedNodes)
            if (r.parent != nullptr)
                r.parent->RemoveChild(r.node, false);
        // Counts the moved nodes that stood in the target before their destination, since taking
        // them out shifted the later children down. With m_index 5 and the target's own children 1
        // and 2 moved, 1 < 5 and 2 < 6 make the shift 2; they go in at 3 and 4, right before the
        // child that was at 5.
        int shift = 0;
        for (size_t k = 0; k < m_movedNodes.size(); ++k)
            if (m_movedNodes[k].parent == m_pTargetGroup && m_movedNodes[k].index < m_index + int(k))
                ++shift;
        for (size_t k = 0; k < m_movedNodes.size(); ++k) {
            const moveNodeInfo& r = m_movedNodes[k];
            int p = -1; // from -1 every node is appended, in the selection's order
            if (m_index != -1) {
                p = m_index + int(k);
                if (r.parent == m_pTargetGroup && r.index < p)
                    p -= shift;
            }
            if (m_pTargetGroup->InsertChild(r.node, p) && m_pTargetGroup->GetType() == 6 && r.hold != -1)
                m_pTargetGroup->SetHoldCount(p, static_cast<unsigned int>(r.hold));
        }
        // The links are mended last, when the nodes are back in the tree at their new places.
        for (const auto& [id, node] : m_savedGlobalRefs)
            m_pSceneGraph->FixBrokenGlobalLink(id, node);
        m_state = kDone;
        return;
    }
    // Reversing takes the nodes out of wherever they are now and drops their registrations before
    // putting them back. The noted indices date from before any removal, so nodes from places 1
    // and 2, selected in that order, go back in at 1 and then at 2. A node that had no parent ends
    // without one.
    for (ISceneGNode* node : m_selection.GetNodes())
        if (MGroup* parent = node->GetParent())
            parent->RemoveChild(node, false);
    processOnRemove();
    for (const moveNodeInfo& r : m_movedNodes)
        if (r.parent != nullptr)
            r.parent->InsertChild(r.node, r.index);
    processOnAdd();
    for (const auto& [id, node] : m_savedGlobalRefs)
        m_pSceneGraph->FixBrokenGlobalLink(id, node);
    m_state = kReversed;
}

void ISGMoveNodeCmd::GetDisplayString(tDisplayString kind, QXString<char>& text) const {
    // For other kinds the prefix is null, so the node's name is added to the text the caller
    // passed in.
    displayString(kind == kDisplayDo ? "Move '" : kind == kDisplayUndo ? "Move back to '" : nullptr, text);
}

// Set cell

ISGSetCellCmd::ISGSetCellCmd(const ISGSelection& selection, UIListBoxCells* listBox, int row, int column,
                             FileBase* sceneGraph)
    : ISGCommand(kSetCell, sceneGraph, selection, 0), m_pListBox(listBox), m_cellRow(row),
      m_cellColumn(column) {}

void ISGSetCellCmd::Execute() {
    // Remove is repeated until it finds nothing, so a list box listed more than once is taken out
    // completely. The cast of a null m_pListBox gives null, which lets this run before the null
    // check.
    if (auto* self = dynamic_cast<ISceneGNode*>(m_pListBox))
        while (m_selection.Remove(self)) {
        }
    if (m_pListBox == nullptr) {
        m_state = kFailed;
        return;
    }
    State next;
    if (m_state == kNotRun || m_state == kReversed) {
        m_cellNodes.clear();
        for (ISceneGNode* node : m_selection.GetNodes()) {
            // The old place is read before SetCell changes it. A node that came from a list box
            // (type 29) is remembered by its cell as well as by its index.
            MGroup* parent = node->GetParent();
            const int index = parent != nullptr ? parent->GetChildsIndex(node) : -1;
            int row = -1, column = -1;
            if (parent != nullptr && parent->GetType() == 29)
                if (auto* cells = dynamic_cast<UIListBoxCells*>(static_cast<ISceneGNode*>(parent)))
                    if (!cells->FindCell(node, row, column))
                        row = column = -1;
            // Only nodes that the cell accepted are recorded, so only those are put back on
            // reversal.
            if (m_pListBox->SetCell(m_cellRow, m_cellColumn, node))
                m_cellNodes.push_back({node, parent, row, column, index});
        }
        next = kDone;
    } else {
        for (ISceneGNode* node : m_selection.GetNodes())
            if (MGroup* parent = node->GetParent())
                parent->RemoveChild(node, true);
        processOnRemove();
        // Each index was noted after the nodes before it had left: putting them back from the last restores
        // the old order.
        for (auto it = m_cellNodes.rbegin(); it != m_cellNodes.rend(); ++it) {
            const addNodeInfo& r = *it;
            if (r.parent == nullptr)
                continue;
            auto* cells = dynamic_cast<UIListBoxCells*>(static_cast<ISceneGNode*>(r.parent));
            if (r.row != -1 && r.column != -1 && cells != nullptr)
                cells->SetCell(r.row, r.column, r.node);
            else
                r.parent->InsertChild(r.node, r.index);
        }
        m_cellNodes.clear();
        next = kReversed;
    }
    // Runs in both directions, as the nodes have a new place either way. m_state is changed only
    // afterwards, so the helpers above still see the state the command was started in.
    processOnAdd();
    m_state = next;
}

void ISGSetCellCmd::GetDisplayString(tDisplayString, QXString<char>& text) const {
    displayString("Set Cell '", text);
}

// Unreference

ISGUnreferenceCmd::ISGUnreferenceCmd(const ISGSelection& selection, FileBase* sceneGraph)
    : ISGCommand(kUnreference, sceneGraph, selection, 0) {}

void ISGUnreferenceCmd::Execute() {
    // The direction is fixed once for the whole list, so each pair of reference and node is
    // handled the same way: removed when doing, added again when reversing. The nodes themselves
    // stay in the tree.
    const bool doing = m_state == kNotRun || m_state == kReversed;
    for (const auto& [reference, node] : m_selection.GetReferences()) {
        if (reference == nullptr || node == nullptr)
            continue;
        if (doing)
            reference->RemoveNode(node);
        else
            reference->AddNode(node);
    }
    m_state = doing ? kDone : kReversed;
}

void ISGUnreferenceCmd::GetDisplayString(tDisplayString, QXString<char>& text) const {
    displayString("RemoveRef '", text);
}

// Property change request

ISGPropertyChangeRequestCmd::ISGPropertyChangeRequestCmd(const ISGSelection& selection, FileBase* sceneGraph)
    : ISGCommand(kPropChangeRequest, sceneGraph, selection, 0), m_oldValues(m_selection.GetNodes().size()) {}

void ISGPropertyChangeRequestCmd::AddProp(const _data_member_info* info, const IVariant& value) {
    m_requests.emplace_back(nullptr, info, value);
}

// A value of several parts takes one entry for each part: the first carries the property, the rest
// carry g_PropDef_Cont to mark them as its continuation. They must stay next to each other in
// m_requests.
void ISGPropertyChangeRequestCmd::AddPropFloat32(const _data_member_info* info, float a, float b) {
    m_requests.emplace_back(nullptr, info, IVariant(a));
    m_requests.emplace_back(nullptr, &g_PropDef_Cont, IVariant(b));
}

void ISGPropertyChangeRequestCmd::AddPropFloat32(const _data_member_info* info, float a, float b, float c,
                                                 float d) {
    // Four floats become four entries in order: the property with `a`, then three continuations
    // with `b`, `c` and `d`.
    AddPropFloat32(info, a, b);
    m_requests.emplace_back(nullptr, &g_PropDef_Cont, IVariant(c));
    m_requests.emplace_back(nullptr, &g_PropDef_Cont, IVariant(d));
}

const QXString<char>* ISGPropertyChangeRequestCmd::GetPropChangeRequestNotifyToken() {
    return UniqueString::Get("PropChangeRequest");
}

const QXString<char>* ISGPropertyChangeRequestCmd::GetNotificationToken() const {
    return GetPropChangeRequestNotifyToken();
}

// An empty selection counts as success. Otherwise at least one value must change and none may
// fail, so a request whose values are all held already returns false, and Execute then ends in
// kFailed.
bool ISGPropertyChangeRequestCmd::execCmd() {
    const auto& nodes = m_selection.GetNodes();
    if (nodes.empty())
        return true;
    bool changed = false;
    bool failed = false;
    for (size_t i = 0; i < nodes.size(); ++i) {
        ISceneGNode* node = nodes[i];
        auto it = m_requests.begin();
        auto end = m_requests.end();
        while (it != end) {
            IPropertyList current;
            const unsigned int n = node->GetProp(it->name, it->info, current, ISceneGNode::kValueAsHeld);
            // The node does not know this property, so the entry is passed over without counting
            // as a failure.
            if (n == 0) {
                ++it;
                continue;
            }
            if (current.EqualTo(it, end)) {
                // Skips all parts of a value that is already right: a pair of floats gives n = 2
                // and moves on by two entries. The minimum keeps the step from running past the
                // end of the list.
                it += std::min<long>(n, end - it);
                continue;
            }
            if (node->SetProp(it, end) != 0) {
                // The values read before the change are kept only once the change has succeeded.
                // m_oldValues[i] belongs to nodes[i]: the constructor made one list for each
                // selected node, so the selection must not change after that.
                m_oldValues[i].insert(m_oldValues[i].end(), current.begin(), current.end());
                changed = true;
            } else {
                // A value that could not be set is a failed step: the request is reported as failed.
                failed = true;
                ++it;
            }
        }
    }
    return changed && !failed;
}

void ISGPropertyChangeRequestCmd::Execute() {
    if (m_state == kNotRun || m_state == kReversed) {
        m_state = execCmd() ? kDone : kFailed;
        return;
    }
    const auto& nodes = m_selection.GetNodes();
    // Gives each node its own old values back, in the order in which they were changed. Nodes
    // whose values did not change have an empty list and are left alone.
    for (size_t i = 0; i < nodes.size() && i < m_oldValues.size(); ++i) {
        auto it = m_oldValues[i].begin();
        auto end = m_oldValues[i].end();
        // The loop steps on by itself only when Set returns 0, passing over an entry that was not
        // taken; after any other result it relies on Set to have moved `it`.
        while (it != end)
            if (nodes[i]->Set(it, end) == 0)
                ++it;
    }
    m_state = kReversed;
}

void ISGPropertyChangeRequestCmd::GetDisplayString(tDisplayString, QXString<char>& text) const {
    displayString("Property(s) Change Request ", text);
}
