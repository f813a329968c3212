// Node queries: trees of operations that find one node of a scene graph from another node. An operation
// climbs to an ancestor or searches the descendants breadth first for nodes that meet property conditions,
// names a global reference or a node path, or combines other operations (all in sequence, or the first that
// finds a node). NodeFinderParser builds these trees from the query language; NodeFinder is the root of every
// tree.
#pragma once

#include <cstdint>
#include <vector>

#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"

class FileBase;
class ISceneGNode;
class Storage;

// One property condition: the node's value of a property compared, as text, with a value.
class nodeFinderCondition {
public:
    enum LogicalOps : int32_t {
        kEqual = 0,
        kNotEqual = 1,
        kLess = 2,
        kLessOrEqual = 3,
        kGreater = 4,
        kGreaterOrEqual = 5
    };

    nodeFinderCondition() = default;
    nodeFinderCondition(QXString<char> property, const IVariant& value, LogicalOps op)
        : m_property(std::move(property)), m_op(op), m_value(value) {}

    // "NodeType" compares the text of the node's type for equality whatever the operator; any other name is a
    // property of the system-wide table, whose first value is compared as text with the condition's value.
    bool meetsCondition(ISceneGNode* node) const;

    void Write(FileBase* file, Storage& out) const;
    // The value comes back as a string variant holding its text.
    void Read(FileBase* file, Storage& in);

    QXString<char> m_property;
    LogicalOps m_op = kEqual;
    IVariant m_value;
};

class nodeFinderOpBase {
public:
    virtual ~nodeFinderOpBase() = default;
    virtual int32_t UniqueID() const = 0;
    // The node found from `start`, or null.
    virtual ISceneGNode* Find(ISceneGNode* start) = 0;
    virtual void Write(FileBase* file, Storage& out) = 0;
    virtual void Read(FileBase* file, Storage& in) = 0;
};

// An operation with conditions, a match number and a depth range.
class nodeFinderOpWithConditions : public nodeFinderOpBase {
public:
    // Conditions beyond the 255th are not stored.
    void Write(FileBase* file, Storage& out) override;
    // Appends the stored conditions to those held.
    void Read(FileBase* file, Storage& in) override;

    // Whether `node` meets every condition (tested in order, stopping at the first that fails).
    bool meetsConditions(ISceneGNode* node) const;

    std::vector<nodeFinderCondition> m_conditions;
    int32_t m_matchNumber = 1;
    int32_t m_minDepth = 1;
    int32_t m_maxDepth = 2147483647;
};

// The m_matchNumber-th node, counting upwards from m_minDepth levels above the start, that meets the
// conditions, no further up than m_maxDepth levels.
class nodeFinderOpAncestor : public nodeFinderOpWithConditions {
public:
    int32_t UniqueID() const override { return 1; }
    ISceneGNode* Find(ISceneGNode* start) override;
    void Write(FileBase* file, Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
};

// Breadth first from the start node: the first node whose path from the start holds m_matchNumber matching
// nodes (itself one of them), counting from depth m_minDepth. The maximum depth is kept but not consulted.
class nodeFinderOpChild : public nodeFinderOpWithConditions {
public:
    int32_t UniqueID() const override { return 2; }
    ISceneGNode* Find(ISceneGNode* start) override;
    void Write(FileBase* file, Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
};

// The named global reference of the start node's scene graph.
class nodeFinderOpGlobal : public nodeFinderOpBase {
public:
    int32_t UniqueID() const override { return 3; }
    ISceneGNode* Find(ISceneGNode* start) override;
    void Write(FileBase* file, Storage& out) override;
    void Read(FileBase* file, Storage& in) override;

    QXString<char> m_refName;
};

// A node path resolved from the start node.
class nodeFinderOpPath : public nodeFinderOpBase {
public:
    int32_t UniqueID() const override { return 5; }
    ISceneGNode* Find(ISceneGNode* start) override;
    void Write(FileBase* file, Storage& out) override;
    void Read(FileBase* file, Storage& in) override;

    QXString<char> m_path;
};

// Owned operations applied in sequence (mode 0: each to the previous one's result) or as alternatives (any
// other mode: the first that finds a node from the start). Without operations it answers the start node.
class nodeFinderOpGroup : public nodeFinderOpBase {
public:
    explicit nodeFinderOpGroup(int32_t mode = 0) : m_mode(mode) {}
    nodeFinderOpGroup(const nodeFinderOpGroup&) = delete;
    nodeFinderOpGroup& operator=(const nodeFinderOpGroup&) = delete;
    // Deletes the operations, last first.
    ~nodeFinderOpGroup() override;

    int32_t UniqueID() const override { return 6; }
    ISceneGNode* Find(ISceneGNode* start) override;
    // The mode, then each operation's own record; the number and kinds of the operations are not stored.
    void Write(FileBase* file, Storage& out) override;
    // Reads the mode, then refreshes each operation already held, in order.
    void Read(FileBase* file, Storage& in) override;

    // Takes ownership of `op`.
    void AddOp(nodeFinderOpBase* op) { m_ops.push_back(op); }

    int32_t m_mode;
    std::vector<nodeFinderOpBase*> m_ops;
};

// The root of a query: a group applied in sequence.
class NodeFinder : public nodeFinderOpGroup {
public:
    NodeFinder() : nodeFinderOpGroup(0) {}
};
