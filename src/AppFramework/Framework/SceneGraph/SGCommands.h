// The scene-editing commands: adding nodes to a group (with unique names), removing nodes, moving nodes,
// dropping nodes from node references and requesting property changes. Each acts on its own copy of a
// selection; running a command object again reverses it. The command processor runs each once and destroys
// it.
#pragma once

#include <utility>
#include <vector>

#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/Runtime/ACommand.h"
#include "AppFramework/Framework/SceneGraph/ISGSelection.h"

class FileBase;
class ISceneGNode;
class MGroup;
class UIListBoxCells;

class ISGCommand : public ACommand {
public:
    enum tSGCommandType : int32_t {
        kAdd = 0,
        kRemove = 1,
        kMove = 2,
        kUnreference = 10,
        kSetCell = 11,
        kPropChangeRequest = 12,
    };
    // The names of the kinds 0 to 14.
    static constexpr int kCommandNameCount = 15;
    static const char* const garSGCmdNames[kCommandNameCount];

    ISGCommand(tSGCommandType type, FileBase* sceneGraph, const ISGSelection& selection, int32_t undoable);

    // The reason under which the processor tells its listeners: "SGChanged", or "PropChangeRequest".
    virtual const QXString<char>* GetNotificationToken() const;
    tSGCommandType GetCommandType() const { return m_cmdType; }
    const ISGSelection& GetSelection() const { return m_selection; }

protected:
    // The prefix, then the only node's name or the count of nodes and " Objects", then "'".
    void displayString(const char* prefix, QXString<char>& text) const;
    void processOnAdd();
    bool processOnAdd(ISceneGNode* node);
    bool helpProcessOnRemove(ISceneGNode* node);
    void processOnRemove();

    tSGCommandType m_cmdType;
    FileBase* m_pSceneGraph;
    ISGSelection m_selection;
};

class ISGAddNodeCmd : public ISGCommand {
public:
    struct addNodeInfo {
        ISceneGNode* node;
        MGroup* parent;
        int index;
    };
    ISGAddNodeCmd(const ISGSelection& selection, MGroup* target, int index, FileBase* sceneGraph,
                  bool makeNamesUnique);
    void Execute() override;
    void GetDisplayString(tDisplayString kind, QXString<char>& text) const override;

private:
    MGroup* m_pTargetGroup;
    int m_index;
    bool m_bMakeNamesUnique;
    std::vector<addNodeInfo> m_addedNodes;
};

class ISGRemoveNodeCmd : public ISGCommand {
public:
    struct removeNodeInfo {
        ISceneGNode* node;
        MGroup* parent;
        int index;
        unsigned int holdCount;
    };
    ISGRemoveNodeCmd(const ISGSelection& selection, FileBase* sceneGraph);
    void Execute() override;
    void GetDisplayString(tDisplayString kind, QXString<char>& text) const override;

private:
    std::vector<removeNodeInfo> m_removedNodes;
};

class ISGMoveNodeCmd : public ISGCommand {
public:
    struct moveNodeInfo {
        ISceneGNode* node;
        MGroup* parent;
        int index;
        int64_t hold;
    };
    ISGMoveNodeCmd(const ISGSelection& selection, MGroup* target, int index, FileBase* sceneGraph);
    void Execute() override;
    void GetDisplayString(tDisplayString kind, QXString<char>& text) const override;

private:
    void saveGlobalRefs(ISceneGNode* node);
    std::vector<moveNodeInfo> m_movedNodes;
    MGroup* m_pTargetGroup;
    int m_index;
    std::vector<std::pair<int32_t, ISceneGNode*>> m_savedGlobalRefs;
};

class ISGSetCellCmd : public ISGCommand {
public:
    struct addNodeInfo {
        ISceneGNode* node;
        MGroup* parent;
        int row;
        int column;
        int index;
    };
    // `listBox` is the list box node's cells; the list box itself never takes part in its own selection.
    ISGSetCellCmd(const ISGSelection& selection, UIListBoxCells* listBox, int row, int column,
                  FileBase* sceneGraph);
    void Execute() override;
    void GetDisplayString(tDisplayString kind, QXString<char>& text) const override;

private:
    std::vector<addNodeInfo> m_cellNodes;
    UIListBoxCells* m_pListBox;
    int m_cellRow;
    int m_cellColumn;
};

class ISGUnreferenceCmd : public ISGCommand {
public:
    ISGUnreferenceCmd(const ISGSelection& selection, FileBase* sceneGraph);
    void Execute() override;
    void GetDisplayString(tDisplayString kind, QXString<char>& text) const override;
};

class ISGPropertyChangeRequestCmd : public ISGCommand {
public:
    ISGPropertyChangeRequestCmd(const ISGSelection& selection, FileBase* sceneGraph);
    void AddProp(const _data_member_info* info, const IVariant& value);
    void AddPropFloat32(const _data_member_info* info, float a, float b);
    void AddPropFloat32(const _data_member_info* info, float a, float b, float c, float d);
    void Execute() override;
    void GetDisplayString(tDisplayString kind, QXString<char>& text) const override;
    const QXString<char>* GetNotificationToken() const override;
    static const QXString<char>* GetPropChangeRequestNotifyToken();

private:
    bool execCmd();
    IPropertyList m_requests;
    std::vector<IPropertyList> m_oldValues;
};

// Renames `node` with the first free "<base>_<n>" (n from 1 to 999) when a child of `group` has its name.
bool MakeNameUnique(ISceneGNode* node, MGroup* group);
// The name without a trailing "_" and digits.
QXString<char> removeUniquePostfix(const QXString<char>& name);
