/*
 * Keeps two lists in step: stored entries, which are saved, copied and exposed as a property, and
 * the live connections made from them. Entries become connections on activation, or at once when
 * an active node gets a new list. Deactivation, a new list and destruction all go through one
 * teardown routine. IPropSetterNode shares only the pattern of property handling: the base class
 * is asked first, then the one property of its own.
 */
#include "AppFramework/Framework/SceneGraph/IPinConnectionsNode.h"

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "Utils/Storage/MemStorage.h"

const ISceneGNodeClassDescription& IPinConnectionsNode::GetClassInfoS() {
    return NodeClasses::IPinConnectionsNode;
}

const ISceneGNodeClassDescription& IPropSetterNode::GetClassInfoS() {
    return NodeClasses::IPropSetterNode;
}

// m_live starts empty: if the pointers were copied, both nodes would release the same references.
IPinConnectionsNode::IPinConnectionsNode(const IPinConnectionsNode& other)
    : ISceneGNode(other), m_initial(other.m_initial) {}

IPinConnectionsNode::~IPinConnectionsNode() {
    breakConnections();
}

void IPinConnectionsNode::breakConnections() {
    while (!m_live.empty()) {
        // Each connection leaves the list before it is disconnected, so anything that looks at
        // m_live during Disconnect finds only those still to be broken. The release gives back the
        // reference that MakeConnection stored without adding one.
        IPinConnection* connection = m_live.back();
        m_live.pop_back();
        connection->Disconnect();
        SmartBody::release(connection);
    }
}

void IPinConnectionsNode::Write(Storage& out) {
    ISceneGNode::Write(out);
    m_initial.Write(GetFileBase(), out);
}

void IPinConnectionsNode::Read(FileBase* file, Storage& in) {
    ISceneGNode::Read(file, in);
    int count;
    in >> count;
    // With a count of 0 the list is not touched, so entries already in m_initial stay.
    if (count != 0)
        m_initial.Read(count, file, in);
}

void IPinConnectionsNode::RegisterSharedResources(FileBase& fb) {
    ISceneGNode::RegisterSharedResources(fb);
    m_initial.RegisterSharedResources(fb);
}

void IPinConnectionsNode::Visit(IVisitor& visitor) {
    visitor.Visit_IPinConnectionsNode(*this);
}

void IPinConnectionsNode::MakeConnection(IPinConnectionLink* entry) {
    if (entry == nullptr)
        return;
    // Appends without looking for earlier results, so connecting an entry twice lists its
    // connections twice; callers break the old ones first or act only on a change to active.
    for (IPinConnection* connection : MakeExpandedConnections(*this, entry, this))
        m_live.push_back(connection);
}

void IPinConnectionsNode::onActiveTraversal(bool active) {
    // IsActive() must still give the old state here, which is why the base call comes last. A
    // repeated call with the same value matches neither branch.
    if (active && !IsActive()) {
        for (size_t i = 0; i < m_initial.size(); ++i)
            MakeConnection(m_initial[i]);
    } else if (!active && IsActive()) {
        breakConnections();
    }
    ISceneGNode::onActiveTraversal(active);
}

void IPinConnectionsNode::SetInitialConnections(const IPinConnectionLinkList& entries, bool connectNow) {
    breakConnections();
    m_initial.DeepCopy(entries);
    // Without connectNow an active node is left with no live connections until it is next
    // activated.
    if (IsActive() && connectNow)
        for (size_t i = 0; i < m_initial.size(); ++i)
            MakeConnection(m_initial[i]);
}

void IPinConnectionsNode::AddToInitialConnections(const IPinConnectionLink& entry) {
    m_initial.Add(new IPinConnectionLink(entry));
}

unsigned int IPinConnectionsNode::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_InitialConnections) {
        MemStorage bytes(true);
        IPinConnectionLinkList::WritePinConnectionSpecList(m_initial, bytes);
        out.emplace_back(nullptr, info, IVariant(bytes.m_buffer));
        return 1;
    }
    return ISceneGNode::Get(info, out, as);
}

unsigned int IPinConnectionsNode::Set(std::vector<IProperty>::iterator& it,
                                      std::vector<IProperty>::iterator& end) {
    // A nonzero result means the base took the entry, and `it` is left where the base put it.
    if (const unsigned int n = ISceneGNode::Set(it, end))
        return n;
    if (it == end || it->info != &g_PropDef_InitialConnections)
        return 0;
    MemStorage bytes(it->value.toBlob(), false);
    IPinConnectionLinkList list;
    IPinConnectionLinkList::ReadPinConnectionSpecList(bytes, list);
    SetInitialConnections(list, true);
    ++it;
    return 1;
}

unsigned int IPropSetterNode::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_PropList) {
        out.emplace_back(nullptr, info, IVariant(1));
        return 1;
    }
    return ISceneGNode::Get(info, out, as);
}

unsigned int IPropSetterNode::Set(std::vector<IProperty>::iterator& it,
                                  std::vector<IProperty>::iterator& end) {
    if (const unsigned int n = ISceneGNode::Set(it, end))
        return n;
    if (it == end || it->info != &g_PropDef_PropList)
        return 0;
    // Steps past the entry without reading its value; returning 1 reports it as handled.
    ++it;
    return 1;
}
