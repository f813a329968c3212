// CSupervisor: the curriculum engine of one learner. It owns the learner's schedule (the root graph node),
// the learner data store, the path evaluator and the status heartbeat, and keeps the activity stack: the
// outermost graph first, the activity that plays last. Instances live in a process-wide map by user id
// (normally one, the logged-in learner's); requests that change the stack mostly arrive as thread messages of
// class "Super" and run on the main thread when the frame loop drains the queue.
//
//     CountedPointer<CSupervisor>& s = CSupervisor::instance();   // after login
//     if (s->Load() == CSuperCache::Loaded) s->postLoadWork();
//     s->NI_RunFirstActivity();                                    // routing starts on the next frame
//     ...
//     CSupervisor::ShutdownAsync(uid);                             // at logout
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "Supervisor/Cache/CSuperCache.h"
#include "Supervisor/Engine/EngineServices.h"
#include "Supervisor/Host/ASupervisorHost.h"
#include "Supervisor/Status/UserStatus.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/VDictionary.h"

class AActivity;
class AGData;
class AGNode;
class IActivityGraph;
class IActivityGraphDefinition;
class IActivityInformation;
class KeyedRawData;

class CSupervisor : public ASupervisorHost {
public:
    using String = QXString<char>;
    using ActivityList = std::list<CountedPointer<AActivity>>;

    // The stack and what goes with it; copies share the nodes, the information and the context.
    class SuperState : public SmartBody {
    public:
        SuperState() = default;
        SuperState(const SuperState& other);
        SuperState& operator=(const SuperState& other);
        ~SuperState() override;

        ActivityList m_activities;
        CountedPointer<AGNode> m_stopBefore;
        CountedPointer<AActivity> m_stopAfter;
        CountedPointer<IActivityInformation> m_information;
        CountedPointer<VDictionary> m_runtimeContext;
        uint32_t m_uDefaultBehavior = 0;
    };

    // The message class and command tokens, interned once by createFactories.
    struct Tokens {
        Tokens();
        const String* superClass;
        const String* runtimeClass;
        const String* loadDeferred;
        const String* completeCurrent;
        const String* executeError;
        const String* runDefault;
        const String* runLogoff;
        const String* runStartEndTag;
        const String* versionMismatch;
        const String* downloadBegin;
        const String* downloadProgress;
        const String* downloadAborted;
        const String* activityReady;
        const String* ccoStatus;
        const String* runDefaultOverridden;
        const String* runStartEndFinished;
        const String* resumeCurrentActivity;
        const String* downloadRangeComplete;
    };

    // Default-behaviour flags (RunDefaultActivity).
    enum DefaultBehavior : uint32_t {
        kOverrideTarget = 0x01,
        kRollback = 0x02,
        kResume = 0x04,
        kPostOverridden = 0x08,
        kLogoff = 0x10,
    };

    static const String cm_strSavePoints;
    static const String cm_strStartTags;
    static const String cm_strSessions;
    static const String cm_strOpen;
    static const String cm_strTotal;

    // --- instances ---------------------------------------------------------------------------------------
    // The instance of the user id, created when missing. IException 9218 for 0xFFFFFFFF, or for another user
    // than the session's when the session holds no right over that learner (or nobody is logged in); 9219
    // after Cleanup.
    static CountedPointer<CSupervisor>& instance(unsigned int uid);
    // The logged-in learner's; IException 9218 when nobody is logged in.
    static CountedPointer<CSupervisor>& instance();
    static bool loaded(unsigned int uid);
    static bool loaded();
    static void releaseInstance(unsigned int uid);
    // Pre-logout phase (when uid is the session's) then the post-logout phase and release, on this thread.
    static void Shutdown(unsigned int uid);
    // Pre-logout phase here; post-logout phase and release on a worker of the "free" policy.
    static void ShutdownAsync(unsigned int uid);
    static void shutdownInBg(unsigned int uid);
    // Ends every instance still registered without saving or logging anything for it: at a login, what is
    // left is an instance of a session that has ended (a script reached a learner's engine after her log-off
    // had shut it down, which made a new one over her closed session), and the new session must not route,
    // save or log with it. The user ids of the instances ended.
    static std::vector<unsigned int> DiscardAll();
    // Shuts down the event log, destroys every instance and clears the factories; no instance afterwards.
    static void Cleanup();
    static void createFactories();
    static void clearFactories();
    // The tokens; IException 9219 before the first instance registered them.
    static const Tokens& tokens();
    static bool CreateFromCachedVersions(unsigned int uid, CountedPointer<IActivityGraph>& schedule,
                                         const std::list<KeyedRawData>& entryPoints);
    // Where Load gets the entry points (CSuperCache::LoadEntryPoints unless a test installs another).
    using EntryPointSource = unsigned int (*)(unsigned int uid, std::list<KeyedRawData>& out);
    static void installEntryPointSource(EntryPointSource source);
    // Makes the engine the answer of the model's Supervisor lookup, the runtime's Supervisor services and
    // the Supervisor tool's calls (the logged-in learner's instance).
    static void installEngine();
    // The scene search's walk of the loaded curriculum (the routing traverser's TraverseForSceneActions with
    // an empty list of paths): appends the (scene asset name, activity path) hits whose upper-case name holds
    // the filter, in the scene-hit set's order.
    static void traverseForSceneActions(const String& upperFilter,
                                        std::vector<std::pair<String, String>>& hits);
    // The walk the scene search runs after reloading the learner's Supervisor (replaceable in tests).
    static inline void (*sm_traverseForSceneActions)(
        const String& upperFilter, std::vector<std::pair<String, String>>& hits) = &traverseForSceneActions;

    ~CSupervisor() override;

    // 5 loaded; 0 failed or already loaded; 7 no schedule; else the routing cache's status.
    unsigned int Load();
    void postLoadWork();
    void Shutdown();
    void preLogoutShutdown();
    // Logs and tells the learner when work of this session exists only in memory, unsent.
    void tellOfUnsentWork();
    void postLogoutShutdown();
    // The pre-logout phase without its work: marks it done (no evaluator is made from now on), stops the
    // status, the message handler and the evaluator, and saves and logs nothing.
    void abandon();

    const CountedPointer<IActivityGraph>& GetSchedule() const override { return m_schedule; }
    CountedPointer<AGData> GetData() override;
    CountedPointer<superengine::IEvaluator>& GetEvaluator();
    CountedPointer<superengine::UserStatus>& GetUserStatus() { return m_userStatus; }
    unsigned int userId() const noexcept { return m_uid; }

    // --- the stack ----------------------------------------------------------------------------------------
    void BeginNewActivity(const CountedPointer<AActivity>& activity) override;
    void CompleteActivity(const CountedPointer<AActivity>& activity, bool bStartNext) override;
    void CompleteCurrentActivity(bool bStartNext) override;
    void completeAllActivities();
    void RunDefaultActivity() override;
    CountedPointer<AGNode> GetDefaultActivity() const;
    CountedPointer<AActivity> GetCurrentActivity() const;
    CountedPointer<AActivity> GetParentActivity(int levels) const;
    const ActivityList& GetCurrentActivityList() const;
    void GetCurrentActivityList(ActivityList& out) const;
    void GetRootActivityName(String& out) const;
    void GetCurrentActivityPath(String& out) const;
    static bool BuildActivityString(const ActivityList& list, String& out);
    void setSavePoint(bool bAll);
    void setActivityInfo(const CountedPointer<IActivityInformation>& info);
    CountedPointer<IActivityInformation> getActInfoLocked();
    SmartPointer<SuperState> getStateLock() const;
    void NI_RunFirstActivity();

    // --- messages -----------------------------------------------------------------------------------------
    bool HandleThreadMessage(const CountedPointer<IThreadMessage>& message);
    // The runtime's "SceneStartFailed" (main thread): when the scene is the current activity's, the activity
    // cannot start (ActivityFailure): the learner is told, the server receives a note of it, and the learner
    // is logged off as after a scene that cannot be prepared. Scenes of no activity are left to their script.
    void onSceneStartFailed(const String& qualifiedScene);
    void NI_CompleteCurrentActivity(bool bStartNext) override;
    void NI_RunDefaultActivity();
    void NI_RunLogoff() override;
    bool waitingForDownload() const noexcept { return m_bWaitingForDownload; }
    bool versionMismatch() const noexcept { return m_bVersionMismatch; }

    // --- leaving the curriculum ---------------------------------------------------------------------------
    // Leaves the curriculum and shows the log-off scene, once however many paths ask (a failing activity, the
    // time limit, a script, the learner): a later request is logged and dropped until the curriculum runs
    // again (its first activity, or an activity begun on an empty stack). From another thread it is handed to
    // the main thread.
    void RunLogoff() override;
    bool logoffRun() const noexcept { return m_logoffRun.load(); }
    // True for the first caller only: this Supervisor lives for one login of its learner.
    bool claimFailureReport() override { return !m_failureReported.exchange(true); }
    static void RunAppShutdown();

    // --- activity paths (dot-separated node names from the schedule down) ----------------------------------
    // Resolves and executes; false (after running the default activity) when the path does not resolve.
    bool ExecuteNewActivity(const String& path);
    // Makes the hierarchy's graphs the stack and executes the start node.
    void ExecuteNewActivity(ActivityList& hierarchy, CountedPointer<IJoinNode>& startNode);
    // The parent path names graphs; the last name is a start point of the last of them (or of the schedule).
    bool TraverseActivityString(const String& path, ActivityList& hierarchy, CountedPointer<IJoinNode>& start,
                                bool bLoadDeferred) override;
    // Every name a child node; a graph still deferred gives false and the oid of its definition.
    bool ParseActivityHierarchy(const String& path, ActivityList& hierarchy, bool bLoadDeferred,
                                unsigned int& deferredOid);
    bool PredictActivityString(const String& path, AGData& data, IAssetPrediction& prediction,
                               CountedPointer<AGNode>& startNode) override;
    void SetParentHierarchy(ActivityList& hierarchy) override;
    // 0, or the oid of a graph definition still being loaded (the lists are then empty).
    unsigned int GetStartPoints(const String& path, std::list<String>& startPoints, std::list<String>& graphs,
                                std::list<String>& hidden, bool bAll);
    static void getStartPointsFrom(CountedPointer<IActivityGraphDefinition>& definition,
                                   std::list<String>& startPoints, std::list<String>& graphs,
                                   std::list<String>& hidden, bool bAll);

    // --- start tags (module "StartTags" of the knowledge base: graph name -> child name)
    // --------------------
    bool getStartTag(const String& graphName, String& out, CountedPointer<AGData>& data) override;
    void setStartTag(const String& graphName, const String& childName, CountedPointer<AGData>& data) override;
    static void wipeStartTagsFrom(const String& name, CountedPointer<AGData>& data);
    static void dumpStartTags(AGData& data);
    void dumpStartTags() override;

    // --- stop points and ranges
    // -----------------------------------------------------------------------------
    bool StopAtActivity(const String& path, bool bStopBefore);
    void clearStopActivities(bool bNotify);
    // Runs from the start tag up to the end tag (before or after its activity); false when no stop point
    // could be set (nothing runs then).
    bool ExecuteNewActivity(const String& startTag, const String& endTag, bool bStopBefore);

    // --- transactions (nested; only the outermost pair acts)
    // ------------------------------------------------
    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction();
    bool inTransaction() const;
    void abortTxnAtShutdown();

    // --- the runtime context of the active state
    // ------------------------------------------------------------ The context becomes a new dictionary
    // holding a copy of the entries.
    void setRuntimeContext(const VDictionary& context);
    // Into the existing context (a key replaced only when `overwrite`), or a copy when there is none.
    void mergeRuntimeContext(const VDictionary& entries, bool overwrite);
    // Merge: without a context a new one holding the entry (true); with one, the entry is set when
    // `overwrite` or when the key is absent (true), else it is left (false).
    bool mergeRuntimeContext(const String& key, const IVariant& value, bool overwrite);
    // False when there is no context or no such key.
    bool getRuntimeContext(const String& key, IVariant& out) const;
    void clearRuntimeContext();
    void clearRuntimeContext(const String& key);
    // A copy of the entries; empty without a context.
    void copyRuntimeContext(VDictionary& out) const;

    // --- inactivity (process-wide thresholds in seconds; -1 switches one off)
    // -------------------------------
    static void SetInactivityParams(int secondsToIgnore, int secondsToLogout, int secondsToShutdown);
    static void GetInactivityParams(int& secondsToIgnore, int& secondsToLogout, int& secondsToShutdown);
    // From the running scene: the idle time so far, `resumed` when input arrived after it.
    static void HandleInactivity(int seconds, bool resumed);
    // The instance of the user id when one exists; never makes one.
    static CountedPointer<CSupervisor> find(unsigned int uid);
    static std::atomic<int> sm_nSecondsToIgnore;   // 150: shorter idle periods are not reported
    static std::atomic<int> sm_nSecondsToLogout;   // 1200: a logged-in learner is logged off
    static std::atomic<int> sm_nSecondsToShutdown; // 14400: with nobody logged in the application ends

    void LogEvent(const String& nodeName, int eventType, const String& value) override;
    bool LoadDeferred(unsigned userId, unsigned oid, CountedPointer<IActivityGraphDefinition>& definition,
                      bool decode) override;
    CountedPointer<ADeferralWork> MakeDeferralWork(unsigned userId, unsigned oid) override;

private:
    // For the session's learner (token) or another learner (uid); registers itself.
    CSupervisor(unsigned int uid, const AuthToken& token, bool forSession);
    static void addToMap(unsigned int uid, CSupervisor* supervisor);
    // Registers the handler for "Super" and "Runtime" (once).
    void registerHandler();
    SuperState& active() const { return m_txnState ? *m_txnState : *m_state; }
    void onThreadMessage(const CountedPointer<IThreadMessage>& message) { HandleThreadMessage(message); }
    CountedPointer<superengine::IEvaluator> evaluatorIfAllowed();

    IThreadMessageHandler<CSupervisor> m_msgHandler;
    unsigned int m_uid;
    CountedPointer<IActivityGraph> m_schedule;
    mutable QX::Mutex m_lock;
    CountedPointer<superengine::IEvaluator> m_evaluator;
    CountedPointer<superengine::UserStatus> m_userStatus;
    CountedPointer<AGData> m_data;
    std::mutex m_dataPointer; // guards m_data's pointer for GetData from other threads
    SmartPointer<SuperState> m_state;
    SmartPointer<SuperState> m_txnState;
    bool m_bWaitingForDownload = false;
    bool m_bVersionMismatch = false;
    bool m_bCheckPredictionChange = false;
    bool m_bPreLogoutDone = false;
    int m_transactionDepth = 0;
    std::atomic<bool> m_registered{false};
    std::atomic<bool> m_failureReported{false};
    std::atomic<bool> m_logoffRun{false};
};
