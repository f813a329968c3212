// What the resource supervisor client needs of the curriculum model: the node base of activity graphs, the
// graph and join node classes, and the streaming of node graphs into and out of requests and storages.
// The curriculum engine installs the streaming service at start-up; until then every streaming call throws
// IException (kGeneral).
//
// These are stand-ins in a namespace of their own: the engine's own node classes (`AGNode` in
// Supervisor/Model and the graph and join nodes) live above this layer. When the engine lands, its streaming
// service adapts between them, or the client moves above the engine.
#pragma once

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class Request;
class Storage;

namespace agapi {

class AGNode : public CountedBody {
public:
    AGNode() = default;
    explicit AGNode(const QXString<char>& name) : m_name(name) {}
    ~AGNode() override;

    const QXString<char>& name() const noexcept { return m_name; }
    void name(const QXString<char>& name) { m_name = name; }
    // True for join nodes (entry points of a curriculum).
    virtual bool isJoin() const { return false; }

protected:
    QXString<char> m_name;
};

class IActivityGraph : public AGNode {
public:
    using AGNode::AGNode;
    ~IActivityGraph() override;
};

class IJoinNode : public AGNode {
public:
    using AGNode::AGNode;
    ~IJoinNode() override;
    bool isJoin() const override { return true; }
};

// The streaming the curriculum engine provides.
class AGStreamService {
public:
    virtual ~AGStreamService() = default;
    // Writes the graph below `root` into the request.
    virtual void streamIn(Request& r, const CountedPointer<AGNode>& root) = 0;
    // Reads a graph from the request; `root` refers to its root node.
    virtual void streamOut(Request& r, CountedPointer<AGNode>& root) = 0;
    // Reads a graph from a storage; `root` refers to its root node.
    virtual void streamOut(Storage& s, CountedPointer<AGNode>& root) = 0;

    // Not owned; it outlives every call. Null restores the service that throws.
    static void install(AGStreamService* service);
    static AGStreamService& current();
};

class IAGStreamRequest {
public:
    static void streamIn(Request& r, const CountedPointer<AGNode>& root) {
        AGStreamService::current().streamIn(r, root);
    }
    static void streamOut(Request& r, CountedPointer<AGNode>& root) {
        AGStreamService::current().streamOut(r, root);
    }
};

class IAGStreamStorage {
public:
    static void streamOut(Storage& s, CountedPointer<AGNode>& root) {
        AGStreamService::current().streamOut(s, root);
    }
};

} // namespace agapi
