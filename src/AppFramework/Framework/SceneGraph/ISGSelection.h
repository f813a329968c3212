// ISGSelection: the nodes, and (node reference, node) pairs, that a scene-editing command acts on. It lists
// nodes without owning them (Clone fills it with copies that the caller then owns) and remembers the scene or
// asset bag of the first node put in.
#pragma once

#include <utility>
#include <vector>

#include "Utils/Threads/MNotificationSender.h"

class FileBase;
class INodeReference;
class ISceneGNode;

class ISGSelection : public MNotificationSender {
public:
    ISGSelection() = default;
    // The node itself, or with `children` its group's children in order (none for a node that is not a
    // group); the file base is the node's scene or asset bag. Empty for a null node.
    ISGSelection(ISceneGNode* node, bool children);
    // Copies the nodes (leaving out null entries), the reference pairs and the file base.
    ISGSelection(const ISGSelection& other);
    ISGSelection& operator=(const ISGSelection&) = delete;
    ~ISGSelection() override;

    // Replaces the contents by copies of `other`'s nodes (deactivated); the pairs are not copied. The caller
    // owns the copies. Nothing happens for the selection itself.
    virtual ISGSelection& Clone(const ISGSelection& other);
    // Appends `node` unless it is null or listed; the first node sets the file base.
    virtual bool Add(ISceneGNode* node);

    bool DoesContain(const ISceneGNode* node) const;
    bool Remove(ISceneGNode* node);
    bool AddReference(INodeReference* reference, ISceneGNode* node);
    // Whether the node or one of its ancestors is listed.
    bool DoesIndirectlyContain(const ISceneGNode* node) const;
    // Calls `fn` for each node in order until it answers false; nodes added meanwhile are not visited.
    void ForEach(bool (*fn)(ISceneGNode*, void*), void* data);
    void ForEachReference(bool (*fn)(INodeReference*, ISceneGNode*));

    const std::vector<ISceneGNode*>& GetNodes() const { return m_nodes; }
    const std::vector<std::pair<INodeReference*, ISceneGNode*>>& GetReferences() const {
        return m_references;
    }
    FileBase* GetFileBase() const { return m_pFileBase; }

private:
    std::vector<ISceneGNode*> m_nodes;
    std::vector<std::pair<INodeReference*, ISceneGNode*>> m_references;
    FileBase* m_pFileBase = nullptr;
};
