// What the program's Supervisor tool and the scripts ask of the current learner's curriculum engine: the
// activity calls a "Supervisor.<operation>(...)" command names, the review of an activity range, and the
// prediction checks of the engine's evaluator. The engine installs a provider of the current learner's
// engine; until then the null engine does nothing and has no evaluator.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/VDictionary.h"

namespace supapi {

class EvaluatorCalls {
public:
    virtual ~EvaluatorCalls();
    virtual void CheckPredictionSoon() = 0;
    virtual void CheckPredictionChangeAsync() = 0;
    // The pre-fetch of the assets that the next activity (or listed ranges of activities) needs: background
    // work when `inBackground`, else on the calling thread. Nothing by default.
    virtual void PreFetchNextActivity(bool /*inBackground*/) {}
    virtual void AddToPreFetchList(const QXString<char>& /*start*/, const QXString<char>& /*end*/,
                                   bool /*stopBefore*/) {}
    virtual void PreFetchActivityRanges(bool /*inBackground*/) {}
    virtual void ClearPreFetchList() {}
};

class DataStore;

class SupervisorCalls {
public:
    virtual ~SupervisorCalls();
    virtual void CompleteCurrentActivity(bool /*success*/) {}
    virtual void RunDefaultActivity() {}
    virtual void ExecuteNewActivity(const QXString<char>& /*path*/) {}
    virtual void ExecuteNewActivity(const QXString<char>& /*first*/, const QXString<char>& /*second*/,
                                    bool /*flag*/) {}
    virtual void NI_RunFirstActivity() {}
    // Runs the activities from `path` to `stop` (stopping before `stop` when `stopBefore`) for review, inside
    // a transaction that the default behaviour rolls back when the range ends; false when there is no engine.
    virtual bool reviewActivity(const QXString<char>& /*path*/, const QXString<char>& /*stop*/,
                                bool /*stopBefore*/) {
        return false;
    }
    // Null when the engine has no evaluator.
    virtual EvaluatorCalls* GetEvaluator() { return nullptr; }

    // --- what the script natives ask of one learner's engine (neutral answers by default) ----------------
    // Posts the completion (after the next activity's download when `downloadFirst`).
    virtual void NI_CompleteCurrentActivity(bool /*downloadFirst*/) {}
    virtual void NI_RunDefaultActivity() {}
    virtual void NI_RunLogoff() {}
    // The activity name of the current activity ("" without one), of the default activity ("Main" without
    // one); node names of the current activity and of its ancestor `levels` up ("" beyond the root).
    virtual QXString<char> GetCurrentActivityName() { return QXString<char>(); }
    virtual QXString<char> GetDefaultActivityName() { return QXString<char>("Main"); }
    virtual QXString<char> GetCurrentActivityInstanceName() { return QXString<char>(); }
    virtual QXString<char> GetParentActivityName(int32_t /*levels*/) { return QXString<char>(); }
    virtual QXString<char> GetCurrentActivityPath() { return QXString<char>(); }
    virtual QXString<char> GetRootActivityName() { return QXString<char>(); }
    // The learner data store (owned by the engine, valid while it lives), or null.
    virtual DataStore* GetDataStore() { return nullptr; }
    // Saves the store when there is one: dirty modules are written, and uploaded on this thread when
    // `uploadNow` (and the network is ready), else in the background.
    virtual void saveData(bool /*uploadNow*/) {}
    // Executes the path (false, after running the default activity, when it does not resolve).
    virtual bool executeActivity(const QXString<char>& /*path*/) { return false; }
    // Runs from `start` to the stop point (retrying the stop point as the engine does); false when no stop
    // point could be set.
    virtual bool executeActivityRange(const QXString<char>& /*start*/, const QXString<char>& /*stop*/,
                                      bool /*stopBefore*/) {
        return false;
    }
    virtual bool StopAtActivity(const QXString<char>& /*path*/, bool /*stopBefore*/) { return false; }
    virtual bool pathExists(const QXString<char>& /*path*/) { return false; }
    // 0 with the lists filled, or the deferral value of a graph still loading (the lists empty).
    virtual uint32_t GetStartPoints(const QXString<char>& /*path*/, std::list<QXString<char>>& /*startPoints*/,
                                    std::list<QXString<char>>& /*graphs*/,
                                    std::list<QXString<char>>& /*activities*/, bool /*withActivities*/) {
        return 0;
    }
    // Logs an "AnswerCorrect" or "AnswerIncorrect" event, then asks the evaluator to check its prediction.
    virtual void LogAssessment(const QXString<char>& /*name*/, bool /*correct*/) {}
    virtual void beginTransaction() {}
    virtual void commitTransaction() {}
    virtual void rollbackTransaction() {}
    virtual bool inTransaction() { return false; }
    virtual void setRuntimeContext(const VDictionary& /*context*/) {}
    virtual void mergeRuntimeContext(const VDictionary& /*entries*/, bool /*overwrite*/) {}
    virtual bool mergeRuntimeContext(const QXString<char>& /*key*/, const IVariant& /*value*/,
                                     bool /*overwrite*/) {
        return false;
    }
    virtual void clearRuntimeContext() {}
    // False when there is no context or no such key.
    virtual bool getRuntimeContext(const QXString<char>& /*key*/, IVariant& /*out*/) { return false; }
    virtual void setDefaultActivityBehavior(uint32_t /*flags*/) {}
    // The action the learner's time metrics call for now (on the engine's user status, when it has one).
    virtual void DoTimeBasedAction() {}

    // The current learner's engine, held for the caller's use; throws IException once the engines have been
    // shut down (as the installed provider decides).
    using Provider = std::function<std::shared_ptr<SupervisorCalls>()>;
    static std::shared_ptr<SupervisorCalls> instance();
    // An empty provider puts the null engine back.
    static void install(Provider provider);

    // The engine of a learner by user id, created when missing (IException 9218 for 0xFFFFFFFF, 9219 after
    // the engines were shut down); the null engine until the engine installs its provider.
    using UserProvider = std::function<std::shared_ptr<SupervisorCalls>(uint32_t uid)>;
    static std::shared_ptr<SupervisorCalls> forUser(uint32_t uid);
    static void installUserProvider(UserProvider provider);
    // The logged-in learner's user id, or -1 when nobody is logged in (-1 until the engine installs its own).
    using LoggedInOid = int32_t (*)();
    static int32_t loggedInOid();
    static void installLoggedInOid(LoggedInOid query);

    // The search of the logged-in learner's curriculum for scenes: reloads the learner's engine, then walks
    // the curriculum and appends (scene asset name, activity path) pairs whose upper-case scene name holds
    // `upperFilter` (every scene for an empty one), in the order of the scene-hit set (case-insensitive by
    // name, then by path), each pair once. Nothing until the engine installs its own.
    using SceneHits = std::vector<std::pair<QXString<char>, QXString<char>>>;
    using SceneSearch = void (*)(const QXString<char>& upperFilter, SceneHits& hits);
    static void searchScenes(const QXString<char>& upperFilter, SceneHits& hits);
    static void installSceneSearch(SceneSearch search);
};

} // namespace supapi
