// IActivityGraphDefinition ("G"): the shared body of a graph node: named start points from which every node
// of the sub-graph is reached, cached node lists, the choice of a start point when the graph runs, and the
// walk to the first activity. IActivityGraphDefinitionFactory: loads deferred definitions on demand (at
// once, or as background work on the "defer" policy) and keeps them by oid.
#pragma once

#include <list>
#include <map>

#include "Supervisor/Host/ASupervisorHost.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/IJoinNode.h"

class IActivityGraph;

class IActivityGraphDefinition : public AActivityDefinition {
public:
    using NodeList = std::list<CountedPointer<AGNode>>;
    using ActivityList = std::list<CountedPointer<AActivity>>;
    using StartMap = std::map<String, CountedPointer<IJoinNode>>;
    using PathList = std::list<String>;

    IActivityGraphDefinition();
    IActivityGraphDefinition(const String& nodeType, const String& name, const String& description,
                             unsigned oid);
    // Unhooks the followers of its own nodes (nested graphs' nodes are their definitions' to unhook).
    ~IActivityGraphDefinition() override;

    bool isGraph() const override { return true; }
    const char* streamtype() const override { return "G"; }
    void forgetOids() override;
    void UserId(unsigned userId) override;
    unsigned UserId() const { return AActivityDefinition::UserId(); }
    // Empties the caches and visits the child nodes (outside the lock) when the visitor asks for it.
    void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) override;
    // After the base fields: default start name, count, then per start point its name and node key.
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;

    // Every node reachable from the start points, nested graphs' nodes included; built on first use.
    const NodeList& GetNodeList();
    const ActivityList& GetActivityList();
    // The same without entering nested graphs.
    const NodeList& GetChildNodeList();
    const ActivityList& GetChildActivityList();
    const StartMap& GetStartingPoints() const { return m_startPoints; }
    // A start point by name or, unless `startPointsOnly`, a start point made for the child activity of that
    // name (kept in the map); null when nothing fits.
    CountedPointer<IJoinNode> GetStartingPoint(const String& name, bool startPointsOnly);
    CountedPointer<IJoinNode> GetDefaultStartingPoint();
    void AddStartNode(const CountedPointer<IJoinNode>& node);
    // Replaces an entry of the same name; the first name added becomes the default start.
    void AddStartNode(const String& name, const CountedPointer<IJoinNode>& node);
    // Keeps existing entries of the same names; the default start is not touched.
    void AddStartNodeMap(const StartMap& map);
    // The default start moves to the first remaining name when it was removed.
    void RemoveStartNode(const String& name);
    void ClearStartNodes();
    void SetDefaultStartNode(const String& name);
    String defaultStart() const;
    void clearCache();
    // Empties the caches here and in every nested graph.
    void flushCaches();
    // Makes this the loaded copy of `other` (fields but the user id, default start, start points) and
    // empties `other`'s start points.
    void consume(IActivityGraphDefinition& other);
    void setDeferred(bool deferred);

    // Runs the graph node `activity` from its start tag, or the default start.
    void Execute(const CountedPointer<AActivity>& activity);
    void Execute(const CountedPointer<AActivity>& activity, const String& startName);
    // Looks for `startName` here and down to `depth` levels of nested graphs; `path` gets the graph names
    // from `ownName` down, then `startName`.
    bool searchForDescendant(const String& startName, int depth, const String& ownName, PathList& path);

    // Appends `node` and everything reachable from it that the list does not hold, depth first.
    static void FollowPath(NodeList& list, const CountedPointer<AGNode>& node, bool recurse);
    // Asks the factory for the real definition of a deferred graph node.
    static void bringLocal(const CountedPointer<IActivityGraph>& graph, bool immediate);

private:
    void buildNodeList(NodeList& list, bool recurse);
    static void buildActivityList(const NodeList& nodes, ActivityList& activities);

    String m_defaultStart;
    StartMap m_startPoints;
    NodeList m_nodeList;
    ActivityList m_activityList;
    NodeList m_childNodeList;
    ActivityList m_childActivityList;
};

class IActivityGraphDefinitionFactory : public AActivityDefinitionFactory {
public:
    CountedPointer<AActivityDefinition> Create() const override;
    const char* type() const override { return "G"; }

    // Returns once the graph node holds its real definition or loading failed.
    static void RequestImmediate(unsigned oid, const CountedPointer<IActivityGraph>& graph);
    // Queues one background load per oid; returns at once.
    static void RequestAsync(unsigned oid, const CountedPointer<IActivityGraph>& graph);
    static bool isCached(unsigned oid, CountedPointer<IActivityGraphDefinition>& out);
    static bool isActive(unsigned oid);
    static void cacheIt(unsigned oid, const CountedPointer<IActivityGraphDefinition>& definition);
    // Forgets the request and posts "LoadDef" to the Supervisor with the oid and the outcome.
    static void markDone(unsigned oid, bool ok);
    // Clears the "defer" policy and both maps.
    static void ClearCachedDeferrals();

    static const QXString<char> cm_strDefer;

private:
    static std::map<unsigned, CountedPointer<ADeferralWork>> sm_alreadyRequested;
    static std::map<unsigned, CountedPointer<IActivityGraphDefinition>> sm_alreadyRetrieved;
};

// The graph definition reference: written as a definition reference; reading fills the definition the pointer
// holds, or takes the one read, which must be a graph definition (IException 9218 otherwise).
Request& operator<<(Request& r, const CountedPointer<IActivityGraphDefinition>& definition);
Request& operator>>(Request& r, CountedPointer<IActivityGraphDefinition>& definition);
