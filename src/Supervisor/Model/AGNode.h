// AGNode: the base of every curriculum node (activities, graph nodes, joins, decisions). AGNodeFactory: the
// node registry and the per-thread numbering that lets a graph of shared nodes be written and read as a flat
// list of numbered nodes.
#pragma once

#include <cstdint>
#include <list>
#include <map>

#include "Supervisor/Model/AGenericFactory.h"
#include "Supervisor/Model/MAssetAware.h"
#include "Supervisor/Model/ModelFixupMap.h"

class AGData;
class IAssetPrediction;
class Request;

// A new counted reference to an object that is already held (constructing from a plain pointer would adopt).
template <class T> CountedPointer<T> shareCounted(T* object) {
    CountedPointer<T> held;
    held = object;
    return held;
}

class AGNode : public MAssetAware {
public:
    using NodeList = std::list<CountedPointer<AGNode>>;

    ~AGNode() override = default;
    // Copies oid, type name, name and user id; nothing of the asset-aware part.
    AGNode& operator=(const AGNode& other);

    // Writes / reads name, oid and the asset-aware part, holding the node lock.
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;
    // The name, or the type name when the name is empty.
    String assetGroupName() const override;

    virtual bool AddFollower(const CountedPointer<AGNode>& follower);
    virtual bool RemoveFollower(const CountedPointer<AGNode>& follower);
    virtual void RemoveFollowers() = 0;
    virtual CountedPointer<AGNode> Clone() = 0;
    virtual void GetFollowers(NodeList& followers) const = 0;
    // The next node from `previous`; `apply` asks the node to apply its data, `failed` is set when that
    // failed.
    virtual CountedPointer<AGNode> Traverse(const CountedPointer<AGNode>& previous, bool apply,
                                            bool& failed) = 0;
    virtual CountedPointer<AGNode> Predict(const CountedPointer<AGNode>& previous, AGData& data,
                                           IAssetPrediction& prediction) = 0;
    virtual void Execute() = 0;
    virtual bool canTraverse() const = 0;
    virtual void forgetOids();
    virtual bool isJoin() const;
    virtual bool isDecision() const;
    virtual bool isActivity() const;
    virtual bool isGraphNode() const;
    virtual void UserId(unsigned userId);
    virtual unsigned UserId() const;

    // References to the stored strings, read under the node lock.
    const String& type() const;
    const String& name() const;
    void SetName(const String& name);
    void SetNodeId(unsigned oid);
    unsigned NodeId() const;

    // Releases `follower` without nesting destructors: a node's destructor hands its followers here, and the
    // outermost call on the thread drops them one by one, so a long chain is released in a loop.
    static void releaseLater(CountedPointer<AGNode>&& follower);

protected:
    AGNode() = default;
    explicit AGNode(const char* type) : m_type(type) {}
    AGNode(const AGNode&) = delete;

    String m_type;
    String m_name;
    uint32_t m_userId = 0;
    uint32_t m_oid = 0;
};

class AGNodeFactory : public AGenericFactory<AGNode, AGNodeFactory> {
public:
    using NodeMap = std::map<uint32_t, CountedPointer<AGNode>>;

    // The calling thread's node map, created empty on first use.
    static NodeMap& GetThreadFixupMap();
    // 0 for null; otherwise the node's key, the node entered under it.
    static unsigned AddNode(const CountedPointer<AGNode>& node);
    // 0 for null; the key of a node entered before. A node never entered is logged at emergency level and
    // IException 9218 is thrown.
    static unsigned PutNode(const CountedPointer<AGNode>& node);
    // Key 0 gives null; any other key the node map's entry (null when never entered).
    static void GetNode(unsigned key, CountedPointer<AGNode>& node);
    static void CleanThreadFixupMap();
    static void CleanupFixupMaps();

    static ModelFixupMap<CountedPointer<AGNode>> sm_fixup;
};

// A node reference by type name only: the type name of a present node, nothing for null. Reading creates a
// node of that type through the node registry.
Request& operator<<(Request& r, const CountedPointer<AGNode>& node);
Request& operator>>(Request& r, CountedPointer<AGNode>& node);
