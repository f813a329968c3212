// Factory nodes: scene nodes without children that drive a value factory from their own clock while they
// are active, publish its value as an output property that pin connections carry to other nodes, and tell
// their parent when they have finished. AFactoryNode is the common base (its initial pin connections are
// made whenever the node becomes active); IFactoryNumericNode drives an IFactoryNumeric; IFactoryPropertyNode
// has no factory. The path factory node shares the connection helpers below. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Framework/SceneGraph/IPinConnection.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Framework/Timelines/AFactory.h"
#include "AppFramework/Framework/Timelines/MTimebasedNode.h"

// The initial pin connections of a factory node: what AFactoryNode and IFactoryPath2dNode share.
namespace FactoryNodeConnections {
// Bit of the node's subclass word: on deactivation, an unfinished stopping factory jumps to its end.
constexpr uint16_t kFinishOnAbort = 0x0800;
// Every entry whose input node is not `node`'s path (compared without case) gets that path as its output.
void SetFromNodeOnAll(ISceneGNode& node, IPinConnectionLinkList& list);
// Makes every entry's connections (wild cards expanded) with `node` as both reference nodes.
void Connect(ISceneGNode& node, const IPinConnectionLinkList& list);
// Disconnects the node's pin package and takes a deep copy of `list`.
void Replace(ISceneGNode& node, IPinConnectionLinkList& target, const IPinConnectionLinkList& list);
// The record: a compact count (at most 255), then the entries. Reading checks the count against the bytes.
void Write(ISceneGNode& node, const IPinConnectionLinkList& list, Storage& out);
void Read(FileBase* file, IPinConnectionLinkList& list, Storage& in);
// Whether the node's pin package holds a connection.
bool HasConnections(const ISceneGNode& node);
} // namespace FactoryNodeConnections

class AFactoryNode : public ISceneGNode {
public:
    explicit AFactoryNode(const char* name = nullptr);
    AFactoryNode(const AFactoryNode& other);
    AFactoryNode& operator=(const AFactoryNode&) = delete;
    ~AFactoryNode() override = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void UpdateTraversal(const IUpdateContext&) override {}
    void onActiveTraversal(bool active) override;
    void RegisterSharedResources(FileBase& fb) override;
    // The factory's duration in ms, rounded half away from zero; 0 without a factory.
    uint32_t GetTotalTime() const override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    // Reports "Completed" and "Finished" and notifies the parent that the task finished.
    virtual void sendFinished();

    void SetFactory(AFactory* factory) { m_factory = factory; }
    AFactory* GetFactory() const { return m_factory; }
    void SetInitialConnections(const IPinConnectionLinkList& list, bool connectNow);
    const IPinConnectionLinkList& GetInitialConnections() const { return m_initialConnections; }
    void SetFromNodeOnAllConnections();
    bool Connect();
    bool IsFinished() const { return m_finished; }
    bool FinishesOnAbort() const { return (m_subclassWord & FactoryNodeConnections::kFinishOnAbort) != 0; }

protected:
    bool m_finished = true;
    IPinConnectionLinkList m_initialConnections;
    AFactory* m_factory = nullptr;
};

class IFactoryNumericNode : public AFactoryNode, public MTimebasedNode {
public:
    explicit IFactoryNumericNode(const char* name = nullptr);
    IFactoryNumericNode(const IFactoryNumericNode& other);
    IFactoryNumericNode& operator=(const IFactoryNumericNode&) = delete;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    ISceneGNode* Clone() const override { return new IFactoryNumericNode(*this); }
    void Visit(IVisitor& visitor) override;

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    void onActiveTraversal(bool active) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    float GetCurrentTime() override;

    IFactoryNumeric& GetNumeric() { return m_numeric; }
    float GetTimeScale() const { return m_timeScale; }

private:
    IFactoryNumeric m_numeric;
    float m_timeScale = 1.0f;
};

class IFactoryPropertyNode : public AFactoryNode {
public:
    explicit IFactoryPropertyNode(const char* name = nullptr) : AFactoryNode(name) {}
    IFactoryPropertyNode(const IFactoryPropertyNode& other) : AFactoryNode(other) {}
    IFactoryPropertyNode& operator=(const IFactoryPropertyNode&) = delete;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    ISceneGNode* Clone() const override { return new IFactoryPropertyNode(*this); }
    void Visit(IVisitor&) override {}
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
};
