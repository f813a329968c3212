// IPinConnectionsNode: a node that declares pin connections in a scene file. It stores a list of connection
// entries and makes the live connections while it is active (node names in the entries are relative to the node
// itself), breaking them when it becomes inactive or is destroyed. IPropSetterNode: a plain node that scene
// files may contain, with a property-list property it accepts and discards.
#pragma once

#include <vector>

#include "AppFramework/Framework/SceneGraph/IPinConnection.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"

class IPinConnectionsNode : public ISceneGNode {
public:
    explicit IPinConnectionsNode(const char* name = nullptr) : ISceneGNode(name) {}
    // The node base and a copy of the initial connections; no live connections.
    IPinConnectionsNode(const IPinConnectionsNode& other);
    IPinConnectionsNode& operator=(const IPinConnectionsNode&) = delete;
    // Disconnects and releases the live connections.
    ~IPinConnectionsNode() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    ISceneGNode* Clone() const override { return new IPinConnectionsNode(*this); }

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void UpdateTraversal(const IUpdateContext&) override {}
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    void RegisterSharedResources(FileBase& fb) override;

    // InitialConnections: the entries in their in-memory form (a byte string).
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    using ISceneGNode::Get;
    using ISceneGNode::Set;

    // Breaks the live connections, stores a copy of `entries` and, when active and asked to, connects them.
    void SetInitialConnections(const IPinConnectionLinkList& entries, bool connectNow);
    // Adds a copy of `entry` (an equal entry is not added twice); nothing is connected.
    void AddToInitialConnections(const IPinConnectionLink& entry);
    // Makes the live connections of one entry (one per wildcard pair).
    void MakeConnection(IPinConnectionLink* entry);

    const IPinConnectionLinkList& GetInitialConnections() const { return m_initial; }
    const std::vector<IPinConnection*>& GetLiveConnections() const { return m_live; }

private:
    void breakConnections();

    IPinConnectionLinkList m_initial;
    std::vector<IPinConnection*> m_live;
};

class IPropSetterNode : public ISceneGNode {
public:
    explicit IPropSetterNode(const char* name = nullptr) : ISceneGNode(name) {}
    IPropSetterNode(const IPropSetterNode& other) = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    ISceneGNode* Clone() const override { return new IPropSetterNode(*this); }

    // PropList: answered as the integer 1; any value set is accepted and dropped.
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    using ISceneGNode::Get;
    using ISceneGNode::Set;

private:
    IPropertyList m_props;
};
