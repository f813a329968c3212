// INodeReference: an asset reference node, a scene's named shortcut (a child of its shortcut group) that
// lists the prototype references it controls. Whoever starts the scene looks it up by name and re-targets the
// listed references at another project, bag or key with SetProperties. An exported reference enters its name,
// and the kinds of names it needs, into the node-reference table of the file's header. The editing commands
// keep its list in step with the scene (AddNode, RemoveNode).
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"

class INodeReference : public ISceneGNode {
public:
    // Bits of the flags.
    static constexpr uint32_t kExported = 0x1;
    static constexpr uint32_t kNeedsBagName = 0x2;
    static constexpr uint32_t kNeedsKeyName = 0x4;

    explicit INodeReference(const char* name = nullptr) : ISceneGNode(name) {}
    // The node base, the flags and the same listed nodes (the copy controls them too).
    INodeReference(const INodeReference& other);
    INodeReference& operator=(const INodeReference&) = delete;
    ~INodeReference() override;

    // Takes a node that is being deleted out of every listing (called by the node's destructor), so that
    // no reference keeps a pointer to a freed node.
    static void ForgetNode(ISceneGNode* node);

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    ISceneGNode* Clone() const override { return new INodeReference(*this); }

    // Appends `node` unless it is listed already; true when appended.
    virtual bool AddNode(ISceneGNode* node);
    // Removes the first listing of `node`; false when it is not listed.
    virtual bool RemoveNode(ISceneGNode* node);
    virtual bool HasReference(ISceneGNode* node) const;
    virtual uint32_t GetReferenceFlags() const { return m_flags; }
    void SetReferenceFlags(uint32_t flags) { m_flags = flags; }
    const std::vector<ISceneGNode*>& GetReferencedNodes() const { return m_nodes; }

    // Re-targets every listed prototype reference whose asset exists (an empty project keeps the reference's
    // own; bag and key only when the flags ask for them and they are given). False when an asset is missing.
    bool SetProperties(const QXString<char>& project, const QXString<char>& bag, const QXString<char>& key,
                       bool load);

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void Visit(IVisitor& visitor) override;
    void RegisterSharedResources(FileBase& fb) override;

    // AutoSaveGame and SupervisorControlled (exported), NeedsAssetBagName and NeedsKeyName: 1 or 0.
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    using ISceneGNode::Get;
    using ISceneGNode::Set;

private:
    void listNode(ISceneGNode* node);

    std::vector<ISceneGNode*> m_nodes;
    uint32_t m_flags = kExported;
};
