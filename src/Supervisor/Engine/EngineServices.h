// What the learner's Supervisor uses of its neighbours, each as an installable service with a plain default:
// the login session (who is logged in, with which token, and whether the session may run another learner's
// curriculum), the learner event log, the status heartbeat and the log-off scene. The defaults do nothing
// beyond what keeps the routing going; tests and the subsystems that own them install their own. The path
// evaluator is Predict/IEvaluator.h.
#pragma once

#include <atomic>
#include <list>
#include <optional>
#include <vector>

#include "Net/Wire/AuthToken.h"
#include "Supervisor/Predict/IEvaluator.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/SmartBody.h"
#include "Utils/Values/VDictionary.h"

namespace superengine {

// The login session as the Supervisor sees it. The default asks the login client.
class Session {
public:
    virtual ~Session() = default;
    // The session's token, or none when nobody is logged in.
    virtual std::optional<AuthToken> token();
    // Whether the server granted this session the right to run the curriculum of `userId` (an administration
    // client). The login client grants no such right, so the default is false.
    virtual bool mayRunFor(unsigned userId);
    virtual int32_t schoolYear();

    // Not owned; null puts the default back.
    static void install(Session* session);
    static Session& installed();
};

// The learner event log. The default drops every event.
class ISuperLog {
public:
    enum EventType : int {
        ActivityBegin = 15,
        ActivityComplete = 16,
        ActivityValue = 17,
        ActivityParameter = 18,
        SceneRun = 11,
        ActivityInterrupt = 23,
        Inactivity = 25,
        SupervisorContext = 28,
        SessionStart = 29,
        TransBegin = 34,
        TransRollback = 35,
        TransCommit = 36,
    };
    virtual ~ISuperLog() = default;
    virtual void logEvent(const QXString<char>& name, int type, const IVariant& data);
    virtual void processQueue() {}
    // Waits until every closed record is on disk and the upload passes started for them have ended.
    virtual void waitForPendingUploads() {}
    virtual void shutdown() {}
    // The Supervisor's transactions: the log works on a copy of its customisation while one is open.
    virtual void beginTransaction() {}
    virtual void commitTransaction() {}
    virtual void rollbackTransaction() {}
    virtual void abortTxnAtShutdown() {}

    // Stores nothing once a shared account's login switched the store off.
    static void LogEvent(const QXString<char>& name, int type, const IVariant& data) {
        if (!storeDisabled())
            installed().logEvent(name, type, data);
    }
    static void disableStore(bool disabled) { sm_storeDisabled.store(disabled, std::memory_order_release); }
    static bool storeDisabled() { return sm_storeDisabled.load(std::memory_order_acquire); }
    static void ProcessQueue() { installed().processQueue(); }
    static void WaitForPendingUploads() { installed().waitForPendingUploads(); }
    static void Shutdown() { installed().shutdown(); }
    static void BeginTransaction() { installed().beginTransaction(); }
    static void CommitTransaction() { installed().commitTransaction(); }
    static void RollbackTransaction() { installed().rollbackTransaction(); }
    static void AbortTxnAtShutdown() { installed().abortTxnAtShutdown(); }

    // Not owned; null puts the default back.
    static void install(ISuperLog* log);
    // Installs `log` only when no log is installed yet (a test's own log stays).
    static void installIfNone(ISuperLog* log);
    static bool isInstalled();
    static ISuperLog& installed();

private:
    static inline std::atomic<bool> sm_storeDisabled{false};
};

// The built-in scene shown while logging off, and the runtime's part of leaving the curriculum. The default
// does nothing; the runtime installs its own.
class LogoffScene {
public:
    virtual ~LogoffScene() = default;
    // Closes all system dialogs and leaves pause.
    virtual void closeAllDialogs() {}
    // Creates the log-off scene and queues it on the runtime's list of scenes ready to run.
    virtual void queueLogoffScene() {}
    // Asks the application to terminate.
    virtual void exitApp() {}

    static void install(LogoffScene* runtime);
    static LogoffScene& installed();
};

// What the activity actions ask of the runtime: its scenes, its routed commands and the scene-finished
// notification. The default has no scenes and runs no command; the application installs the runtime's own.
class ActionRuntime {
public:
    using String = QXString<char>;

    // A scene as the scene actions drive it.
    class Scene {
    public:
        // A parameterisable reference of the scene's shortcuts group and its flags (2: bag from a parameter,
        // 4: key from a parameter).
        struct Ref {
            String name;
            uint32_t flags = 0;
        };
        virtual ~Scene() = default;
        virtual bool PrepareScene() = 0;
        // Why PrepareScene failed, as a message tells the learner ("its scene X cannot be read: ..."); a
        // generic sentence by default.
        virtual String PrepareFailure() { return "its scene could not be prepared"; }
        // Whether PrepareScene failed because the scene is of a newer runtime format than the program reads
        // and the server publishes that runtime: the program's update brings it, so the failure is none of
        // the activity's (the learner is logged off for the update, without a fault).
        virtual bool NeedsRuntimeUpdate() { return false; }
        virtual void GetExterns(std::vector<const String*>& names) = 0;
        virtual void InitExtern(const String* name, const IVariant& value) = 0;
        virtual void GetRefList(std::list<Ref>& refs) = 0;
        // Points the shortcut `name` at the asset; none when there is no such shortcut, else whether every
        // property was valid.
        virtual std::optional<bool> SetShortcut(const String& name, const String& project,
                                                const String& asset, const String& key, bool loadNow) = 0;
        virtual void RunScene(bool onWorker, unsigned mode) = 0;
        virtual void OnParamChange(const String& name) = 0;
    };

    // Told when a scene finishes, with the scene's qualified name ("project.scene").
    class SceneFinishedListener {
    public:
        virtual ~SceneFinishedListener() = default;
        virtual void onSceneFinished(const String& qualifiedName) = 0;
    };

    virtual ~ActionRuntime() = default;
    // The scene of that project and name, or null; owned by the runtime.
    virtual Scene* FindScene(const String* /*project*/, const String* /*name*/) { return nullptr; }
    // Runs a routed command ("Tool.Command(parameter)") when a tool claims it.
    virtual bool OnCommand(const String& /*text*/) { return false; }
    virtual void AddSceneFinishedListener(SceneFinishedListener* /*listener*/) {}
    virtual void RemoveSceneFinishedListener(SceneFinishedListener* /*listener*/) {}

    static void install(ActionRuntime* runtime);
    static ActionRuntime& installed();
};

} // namespace superengine
