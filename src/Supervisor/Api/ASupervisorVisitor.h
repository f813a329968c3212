// ASupervisorVisitor: the base of code that looks at every object of a curriculum graph. An object's Accept
// calls its own visit operation and, when that answers true, passes the visitor on to what it owns. A visit
// operation that is not overridden answers the keep-going flag, so markDone() stops the descent everywhere.
#pragma once

#include <set>

class IDecisionNode;
class IJoinNode;
class IActivity;
class IActivityGraph;
class IActivityGraphDefinition;
class IActivityDefinition;
class AEvaluationAlgorithm;
class ResultSet;
class IAGDecisionCriteria;
class IStringCriteria;
class IAGDecisionResult;
class IAssetDesc;
class IAssetDescSubset;
class IAssetDescKeySubset;
class AAGAction;
class MAssetAware;
class IActivityValue;
class IActivityParameter;
class IAlias;
class IActivityInformation;

class ASupervisorVisitor {
public:
    ASupervisorVisitor() = default;
    virtual ~ASupervisorVisitor() = default;

    virtual bool VisitDecisionNode(IDecisionNode*) { return m_keepGoing; }
    virtual bool VisitJoinNode(IJoinNode*) { return m_keepGoing; }
    virtual bool VisitActivity(IActivity*) { return m_keepGoing; }
    virtual bool VisitActivityGraph(IActivityGraph*) { return m_keepGoing; }
    virtual bool VisitActivityGraphDefinition(IActivityGraphDefinition*) { return m_keepGoing; }
    virtual bool VisitActivityDefinition(IActivityDefinition*) { return m_keepGoing; }
    virtual bool VisitAlgorithm(AEvaluationAlgorithm*) { return m_keepGoing; }
    virtual bool VisitResultSet(ResultSet*) { return m_keepGoing; }
    virtual bool VisitCriteria(IAGDecisionCriteria*) { return m_keepGoing; }
    virtual bool VisitCriteria(IStringCriteria*) { return m_keepGoing; }
    virtual bool VisitResultNode(IAGDecisionResult*) { return m_keepGoing; }
    virtual bool VisitAssetDesc(IAssetDesc*) = 0;
    virtual bool VisitAssetDescSubset(IAssetDescSubset*) { return m_keepGoing; }
    virtual bool VisitAssetDescKeySubset(IAssetDescKeySubset*) { return m_keepGoing; }
    virtual bool VisitAction(AAGAction*) { return m_keepGoing; }
    virtual bool VisitAssetAware(MAssetAware*) { return m_keepGoing; }
    virtual bool VisitActivityValue(IActivityValue*) { return m_keepGoing; }
    virtual bool VisitActivityParameter(IActivityParameter*) { return m_keepGoing; }
    virtual bool VisitAlias(IAlias*) { return m_keepGoing; }
    virtual bool VisitActivityInformation(IActivityInformation*) { return m_keepGoing; }

    virtual bool keepGoing() { return m_keepGoing; }
    // From now on every visit operation that is not overridden answers false.
    virtual void markDone() { m_keepGoing = false; }
    // Whether walks pass the visitor on to asset keys and activity parameters.
    virtual bool doAssets() const { return true; }

    // For an object reached along several paths: true when it was visited already in this walk; otherwise it
    // is recorded and the answer is false.
    static bool alreadyVisited(const void* object, std::set<void*>& visited) {
        return !visited.insert(const_cast<void*>(object)).second;
    }

private:
    bool m_keepGoing = true;
};
