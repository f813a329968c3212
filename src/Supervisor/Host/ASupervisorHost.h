// ASupervisorHost: what the curriculum model asks of the learner's Supervisor (the engine object that owns a
// learner's schedule, data and activity stack). Nodes, actions and definitions find the Supervisor of a user
// id, or of the logged-in learner, through a lookup that the engine installs when it starts; with none
// installed every lookup throws IException 9219.
#pragma once

#include <list>

#include "Utils/Text/QXString.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/SmartBody.h"

class AActivity;
class AGData;
class AGNode;
class IActivityGraph;
class IActivityGraphDefinition;
class IAssetPrediction;
class IJoinNode;

// A background load of a deferred definition: its state and a wait for its end.
class ADeferralWork : public Work {
public:
    // kCancelled: the item was dropped before it ran (its policy was stopped); it never runs.
    enum State { kPending = 0, kRunning = 1, kDone = 2, kFailed = 3, kCancelled = 4 };
    // One run, at normal priority.
    ADeferralWork() : Work(false, 0) {}
    virtual State state() const = 0;
    virtual void Wait() = 0;
    // An item still queued will not run: it ends as cancelled and its waiters return. A running or finished
    // item is left as it is.
    virtual void Cancel() = 0;
};

class ASupervisorHost : public CountedBody {
public:
    using ActivityList = std::list<CountedPointer<AActivity>>;

    ~ASupervisorHost() override = default;

    virtual CountedPointer<AGData> GetData() = 0;
    virtual const CountedPointer<IActivityGraph>& GetSchedule() const = 0;
    virtual void BeginNewActivity(const CountedPointer<AActivity>& activity) = 0;
    virtual void CompleteActivity(const CountedPointer<AActivity>& activity, bool bStartNext) = 0;
    virtual void CompleteCurrentActivity(bool bStartNext) = 0;
    // The forms the script bindings use: they hand the work to the Supervisor's thread.
    virtual void NI_CompleteCurrentActivity(bool bStartNext) = 0;
    virtual void NI_RunLogoff() = 0;
    virtual void RunLogoff() = 0;
    // True for the first caller of the learner's session only: a download failure that ends the session is
    // told in one box and logs off once, whichever of the prefetch and the activity's start meets it first.
    virtual bool claimFailureReport() { return true; }
    virtual void RunDefaultActivity() = 0;
    virtual bool TraverseActivityString(const QXString<char>& path, ActivityList& hierarchy,
                                        CountedPointer<IJoinNode>& startNode, bool bLoadDeferred) = 0;
    virtual bool PredictActivityString(const QXString<char>& path, AGData& data, IAssetPrediction& prediction,
                                       CountedPointer<AGNode>& startNode) = 0;
    virtual void SetParentHierarchy(ActivityList& hierarchy) = 0;
    virtual bool getStartTag(const QXString<char>& graphName, QXString<char>& out,
                             CountedPointer<AGData>& data) = 0;
    virtual void setStartTag(const QXString<char>& graphName, const QXString<char>& tag,
                             CountedPointer<AGData>& data) = 0;
    virtual void dumpStartTags() = 0;
    // Learner-log event types the model logs.
    enum EventType { kActivityBegin = 15, kActivityComplete = 16 };
    // Adds an entry to the learner log: the node's name, the event type and its value.
    virtual void LogEvent(const QXString<char>& nodeName, int eventType, const QXString<char>& value) = 0;
    // Loads a deferred graph definition synchronously; answers whether it succeeded.
    virtual bool LoadDeferred(unsigned userId, unsigned oid,
                              CountedPointer<IActivityGraphDefinition>& definition, bool decode) = 0;
    // A background load of the deferred graph definition `oid`.
    virtual CountedPointer<ADeferralWork> MakeDeferralWork(unsigned userId, unsigned oid) = 0;

    // Finds the Supervisors; installed by the engine (tests install a fake).
    class Lookup {
    public:
        virtual ~Lookup() = default;
        virtual CountedPointer<ASupervisorHost> forUser(unsigned userId) = 0;
        virtual CountedPointer<ASupervisorHost> loggedIn() = 0;
    };
    // Not owned; null removes it.
    static void installLookup(Lookup* lookup);
    // The Supervisor of the learner `userId`, or of the logged-in learner. IException 9219 when no lookup is
    // installed or the lookup has none.
    static CountedPointer<ASupervisorHost> forUser(unsigned userId);
    static CountedPointer<ASupervisorHost> loggedIn();
};
