// AJoinNode: the base of the structural nodes (joins and decisions). IJoinNode: start, stop, link, soft and
// trans nodes (and undefined), with one follower; a soft node redirects the walk to an activity path named by
// the learner data's transient "goto" value or by its own name. The join factories register "start",
// "stop", "link" and "soft".
#pragma once

#include <cstdint>

#include "Supervisor/Model/AGNode.h"

class AJoinNode : public AGNode {
public:
    bool isJoin() const override { return true; }

protected:
    explicit AJoinNode(const char* type) : AGNode(type) {}
};

class IJoinNode : public AJoinNode {
public:
    enum Type : int32_t { kUndefined = 0, kStart = 1, kStop = 2, kLink = 3, kSoft = 4, kTrans = 5 };

    explicit IJoinNode(Type type);
    // The text is mapped through MapStringToType.
    explicit IJoinNode(const char* type);
    ~IJoinNode() override;

    // "undefined" ... "trans"; IException 9218 outside 0 to 5.
    static const char* MapTypeToString(Type type);
    // Exact, case-sensitive; the empty text is kUndefined; IException 9218 for any other text.
    static Type MapStringToType(const String& text);

    // Releases the follower when becoming a stop node; sets the join type and the type name.
    bool setType(Type type);
    Type joinType() const;
    CountedPointer<AGNode> follower() const;

    // False, changing nothing, for null, when a follower is set, or on a stop node.
    bool AddFollower(const CountedPointer<AGNode>& follower) override;
    bool RemoveFollower(const CountedPointer<AGNode>& follower) override;
    void RemoveFollowers() override;
    void GetFollowers(NodeList& followers) const override;
    bool canTraverse() const override { return true; }

    CountedPointer<AGNode> Traverse(const CountedPointer<AGNode>& previous, bool apply,
                                    bool& failed) override;
    CountedPointer<AGNode> Predict(const CountedPointer<AGNode>& previous, AGData& data,
                                   IAssetPrediction& prediction) override;
    void Execute() override;
    // The node part, join type and follower (shared); nothing of the asset-aware part.
    CountedPointer<AGNode> Clone() override;
    void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) override;
    // The node part, the join type (one byte, 0 to 5; another value is IException 9218) and the follower
    // key. Reading sets both directly: the type name stays the one the node was created with.
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;

    // The node a soft join jumps to, on the live learner data.
    CountedPointer<AGNode> getReplacement(const CountedPointer<AGNode>& previous,
                                          const CountedPointer<AGNode>& follower);
    // The path is the transient "goto" value (used once) or the node's name; unresolvable or empty: the
    // follower.
    CountedPointer<AGNode> getReplacement(const CountedPointer<AGNode>& previous,
                                          const CountedPointer<AGNode>& follower, AGData& data,
                                          bool predicting, IAssetPrediction& prediction);

private:
    CountedPointer<AGNode> choose(const CountedPointer<AGNode>& previous, bool apply, AGData* data,
                                  IAssetPrediction* prediction);

    Type m_joinType = kUndefined;
    CountedPointer<AGNode> m_follower;
};

// The four join factories share Create: a join node of the factory's own type name.
class IJoinNodeFactory : public AGNodeFactory {
public:
    CountedPointer<AGNode> Create() const override;
};

class IStartNodeFactory : public IJoinNodeFactory {
public:
    const char* type() const override { return "start"; }
};

class IStopNodeFactory : public IJoinNodeFactory {
public:
    const char* type() const override { return "stop"; }
};

class ILinkNodeFactory : public IJoinNodeFactory {
public:
    const char* type() const override { return "link"; }
};

class ISoftJoinNodeFactory : public IJoinNodeFactory {
public:
    const char* type() const override { return "soft"; }
};
