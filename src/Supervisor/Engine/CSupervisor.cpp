/*
 * Keeps one engine instance per learner in a process-wide registry and takes it through its life:
 * made on demand, loaded with a schedule and the learner's data, and ended in two phases. The
 * pre-logout phase needs the session, since it completes activities, saves and uploads; the
 * post-logout phase drops the data and schedule and clears caches. The registry's lock guards the
 * map, while an instance has its own locks for its members. Adapters near the end offer an
 * instance to the model, tools and scripts, and installEngine plugs them in.
 */
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Log/SuperLog.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "NetClient/ACachedObjectProxy.h"
#include "NetClient/IAdmin.h"
#include "Res/Assets/IAssetDesc.h"
#include "Res/Assets/KeyedRawData.h"
#include "Res/Projects/IAssetProject.h"
#include "Supervisor/Api/ScriptLog.h"
#include "Supervisor/Api/SupervisorCalls.h"
#include "Supervisor/Api/SupervisorServices.h"
#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Data/IActivityInformation.h"
#include "Supervisor/Model/AAGAction.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/AActivityDefinition.h"
#include "Supervisor/Model/IAGStreamRequest.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/IDecisionNode.h"
#include "Supervisor/Model/IJoinNode.h"
#include "Supervisor/Predict/RoutingTraverser.h"
#include "Utils/Crypto/GzipStorage.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Values/IException.h"

// The text argument is pasted into QX_LOG as it stands, so it may be a chain such as "Caught " <<
// e.
#define SUPER_LOG(level, fn, text) QX_LOG(level, "Supervisor", "CSupervisor", fn, text)

const QXString<char> CSupervisor::cm_strSavePoints("SavePoints");
const QXString<char> CSupervisor::cm_strStartTags("StartTags");
// Bag of the learner's session records; postLoadWork erases its Open and Total entries after a
// load.
const QXString<char> CSupervisor::cm_strSessions("Sessions");
const QXString<char> CSupervisor::cm_strOpen("Open");
const QXString<char> CSupervisor::cm_strTotal("Total");

namespace {

using SuperMap = std::map<unsigned int, CountedPointer<CSupervisor>>;

// The process-wide state of the instances; guarded by `lock` (re-entrant).
struct Registry {
    QX::Mutex lock;
    // Holds the registry's own reference to an instance, which keeps it alive until
    // releaseInstance or Cleanup removes the entry.
    SuperMap map;
    // Set at the end of Cleanup. From then on instance() throws for a learner who is not in the
    // map instead of making a new engine.
    bool shutdown = false;
    // The tokens are made once by the first createFactories and published through `tokens`, which
    // clearFactories empties; readers (the message handlers, under the queue's lock) take no lock.
    std::atomic<const CSupervisor::Tokens*> tokens{nullptr};
    // Where Load gets the schedule's entry points. It is a replaceable function so that
    // installEntryPointSource can put another in its place.
    CSupervisor::EntryPointSource entryPoints = &CSuperCache::LoadEntryPoints;
};

Registry& registry() {
    static Registry* r = new Registry; // outlives every static destructor that might still shut down
    return *r;
}

// Runs the post-logout phase and the release of a learner's Supervisor on a worker.
class ShutdownWork : public Work {
public:
    explicit ShutdownWork(unsigned int uid) : Work(false, 0), m_uid(uid) {}
    void start() override { CSupervisor::shutdownInBg(m_uid); }

private:
    // The id is kept rather than a reference: queued work does not hold the instance alive, and
    // shutdownInBg returns quietly if the instance has gone by the time it runs.
    unsigned int m_uid;
};

} // namespace

// --- state ------------------------------------------------------------------------------------------------

CSupervisor::SuperState::SuperState(const SuperState& other)
    : SmartBody(), m_activities(other.m_activities), m_stopBefore(other.m_stopBefore),
      m_stopAfter(other.m_stopAfter), m_information(other.m_information),
      m_runtimeContext(other.m_runtimeContext), m_uDefaultBehavior(other.m_uDefaultBehavior) {}

// Copies the same six members as the copy constructor and leaves the SmartBody base alone, so the
// reference count stays with the object and is not copied. A new member has to be added in both
// places.
CSupervisor::SuperState& CSupervisor::SuperState::operator=(const SuperState& other) {
    if (this != &other) {
        m_activities = other.m_activities;
        m_stopBefore = other.m_stopBefore;
        m_stopAfter = other.m_stopAfter;
        m_information = other.m_information;
        m_runtimeContext = other.m_runtimeContext;
        m_uDefaultBehavior = other.m_uDefaultBehavior;
    }
    return *this;
}

CSupervisor::SuperState::~SuperState() = default;

// The first two are the message classes registerHandler registers for. abandon and
// preLogoutShutdown unregister them by the literal names "Super" and "Runtime", so a changed name
// must be changed there too.
CSupervisor::Tokens::Tokens()
    : superClass(UniqueString::Get("Super")), runtimeClass(UniqueString::Get("Runtime")),
      loadDeferred(UniqueString::Get("LoadDef")), completeCurrent(UniqueString::Get("CompleteCurrent")),
      executeError(UniqueString::Get("ExecuteError")), runDefault(UniqueString::Get("RunDefault")),
      runLogoff(UniqueString::Get("RunLogoff")), runStartEndTag(UniqueString::Get("RunStartEndTag")),
      versionMismatch(UniqueString::Get("VersionMismatch")),
      downloadBegin(UniqueString::Get("DownloadBegin")),
      downloadProgress(UniqueString::Get("DownloadProgress")),
      downloadAborted(UniqueString::Get("DownloadAborted")),
      activityReady(UniqueString::Get("ActivityReady")), ccoStatus(UniqueString::Get("ccoStatus")),
      runDefaultOverridden(UniqueString::Get("RunDefaultOverridden")),
      runStartEndFinished(UniqueString::Get("RunStartEndFinished")),
      resumeCurrentActivity(UniqueString::Get("ResumeCurrentActivity")),
      downloadRangeComplete(UniqueString::Get("DownloadRangeComplete")) {}

// --- instances --------------------------------------------------------------------------------------------

CountedPointer<CSupervisor>& CSupervisor::instance(unsigned int uid) {
    // Finds the learner's engine or makes it, and returns a reference to the map's own pointer.
    // Elements of a std::map keep their address when others are inserted, so that reference holds
    // until the entry is erased; code that needs the engine for longer copies the pointer.
    Registry& r = registry();
    CountedPointer<CSupervisor>* entry = nullptr;
    {
        QX::MutexLock guard(r.lock);
        auto found = r.map.find(uid);
        if (found != r.map.end())
            return found->second;
        // The unsigned form of -1, the value loggedInOid gives when nobody is logged in, so a
        // missing user passed on as an id is refused here.
        if (uid == 0xFFFFFFFFu)
            throw IException(IException::kCurriculumData, "Cannot start a supervisor using oid of -1.");
        if (r.shutdown)
            throw IException(IException::kSupervisorInstance, "Cannot start a supervisor after shutdown.");
        // The learner data is always reached with the session's own token. Another learner's Supervisor needs
        // a right the server granted this session over that learner.
        superengine::Session& session = superengine::Session::installed();
        const std::optional<AuthToken> token = session.token();
        if (!token)
            throw IException(IException::kCurriculumData, "Cannot start a supervisor: nobody is logged in.");
        // Decides the kind of instance as well as the right to make it: with token user 12, uid 12
        // needs no further right, while uid 30 needs mayRunFor(30) and gets a passive status.
        const bool forSession = token->user == uid;
        if (!forSession && !session.mayRunFor(uid))
            throw IException(IException::kCurriculumData,
                             "Cannot start a supervisor for a learner this session has no right over.");
        CountedPointer<CSupervisor> made(new CSupervisor(uid, *token, forSession));
        made = nullptr; // the map holds the only reference
        // The constructor has entered the object in the map through addToMap, so this lookup finds
        // it. The registry's lock has been held since the first lookup, which keeps two threads
        // from both making an engine for one learner.
        entry = &r.map.find(uid)->second;
    }
    // The queue's handler lock is taken outside every other lock: handlers run under it and route, which
    // takes the map's and the instance's locks.
    (*entry)->registerHandler();
    return *entry;
}

CountedPointer<CSupervisor>& CSupervisor::instance() {
    const std::optional<AuthToken> token = superengine::Session::installed().token();
    if (!token)
        throw IException(IException::kCurriculumData, "Cannot start a supervisor: nobody is logged in.");
    return instance(token->user);
}

// Unlike instance(), this does not make an engine: a learner without one gives an empty pointer.
// The result is a copy, so it keeps the object alive even if the entry is erased meanwhile.
CountedPointer<CSupervisor> CSupervisor::find(unsigned int uid) {
    Registry& r = registry();
    QX::MutexLock guard(r.lock);
    auto found = r.map.find(uid);
    return found == r.map.end() ? CountedPointer<CSupervisor>() : found->second;
}

bool CSupervisor::loaded(unsigned int uid) {
    Registry& r = registry();
    QX::MutexLock guard(r.lock);
    return r.map.count(uid) != 0;
}

// False when nobody is logged in, where instance() would throw. Callers can use it to ask about
// the engine without creating one.
bool CSupervisor::loaded() {
    const std::optional<AuthToken> token = superengine::Session::installed().token();
    return token && loaded(token->user);
}

void CSupervisor::releaseInstance(unsigned int uid) {
    CountedPointer<CSupervisor> last;
    {
        Registry& r = registry();
        QX::MutexLock guard(r.lock);
        auto found = r.map.find(uid);
        if (found == r.map.end())
            return;
        // A reference of its own, since the map's lock is released during the pre-logout phase and
        // the entry could be erased by another thread in that time.
        last = found->second;
    }
    // The pre-logout phase runs while the instance is still the map's: completing its activities looks the
    // learner's Supervisor up again, which must find this one rather than make a new one (the destructor
    // would otherwise do it with the entry gone). It runs once; after a shutdown it does nothing.
    last->preLogoutShutdown();
    {
        Registry& r = registry();
        QX::MutexLock guard(r.lock);
        auto found = r.map.find(uid);
        // The entry is compared again because the lock was free in between: if another thread has
        // already replaced this instance, the newer one must stay in the map.
        if (found != r.map.end() && found->second.get() == last.get())
            r.map.erase(found);
    }
    // Destroyed (when this was the last reference) outside the map's lock.
}

// Sets up the state, the status and the data store, and enters itself in the map as the last step.
// It does not register the message handler; instance() does that once the map's lock is released.
CSupervisor::CSupervisor(unsigned int uid, const AuthToken& token, bool forSession)
    : m_msgHandler(&CSupervisor::onThreadMessage, this), m_uid(uid), m_state(new SuperState) {
    if (forSession) {
        SUPER_LOG(AppLog::kInfo, "CSupervisor", "Creating default supervisor for the logged in user.");
    } else {
        SUPER_LOG(AppLog::kWarning, "CSupervisor",
                  "Not for the logged in User!!! Creating supervisor for the user id = " << uid);
    }
    // The logged-in learner's status runs the heartbeat; another learner's is passive.
    m_userStatus = forSession ? CountedPointer<superengine::UserStatus>(new superengine::UserStatus(uid))
                              : superengine::UserStatus::makePassive(uid);
    m_data = CountedPointer<AGData>(new AGData(token));
    m_data->setLogSets(true);
    // A transient location, reachable under the alias "bDeveloper" as soon as the store exists.
    m_data->AddAlias("bDeveloper", CountedPointer<IDataLocation>(new IDataLocation(
                                       "Supervisor", "bDeveloper", IDataLocation::kTransient)));
    addToMap(m_uid, this);
}

// Refuses a second engine for a learner by throwing, so the map holds at most one per id. The
// first instance also brings in the factories and message tokens, which registerHandler needs
// right afterwards.
void CSupervisor::addToMap(unsigned int uid, CSupervisor* supervisor) {
    Registry& r = registry();
    QX::MutexLock guard(r.lock);
    if (r.map.count(uid))
        throw IException(IException::kSupervisorInstance,
                         "Cannot instantiate two CSupervisors for the same login id.");
    SmartBody::dupl(supervisor);
    r.map[uid] = CountedPointer<CSupervisor>(supervisor);
    if (r.map.size() > 1)
        SUPER_LOG(AppLog::kWarning, "addToMap", "Multiple Supervisors created. This could be dangerous...");
    createFactories();
}

void CSupervisor::registerHandler() {
    // The exchange lets one caller through, however many threads reach instance() together. The
    // shutdown phases set the flag back with an exchange of their own, so registering and
    // unregistering stay paired.
    if (m_registered.exchange(true))
        return;
    const Tokens& t = tokens();
    m_msgHandler.RegisterFor(t.superClass);
    m_msgHandler.RegisterFor(t.runtimeClass);
}

void CSupervisor::createFactories() {
    Registry& r = registry();
    QX::MutexLock guard(r.lock);
    // Published tokens double as the sign that the factories are registered, so later instances
    // return here. After clearFactories the pointer is null and the registration runs again.
    if (r.tokens.load(std::memory_order_acquire))
        return;
    registerNodeFactories();
    registerActivityDefinitionFactories();
    registerCriteriaFactories();
    AGActionLoader::LoadFactories();
    static const Tokens interned; // the interned names live as long as the process
    // Stored last and with release order: a reader that loads a non-null pointer with acquire
    // order sees fully built tokens and the factories registered before them.
    r.tokens.store(&interned, std::memory_order_release);
}

void CSupervisor::clearFactories() {
    Registry& r = registry();
    QX::MutexLock guard(r.lock);
    // Nothing to clear when no tokens are published, which also makes a second call harmless to
    // the factories.
    if (!r.tokens.load(std::memory_order_acquire))
        return;
    SUPER_LOG(AppLog::kDebug, "clearFactories", "Preparing to clear all supervisor factories.");
    AGNodeFactory::ClearFactories();
    AActivityDefinitionFactory::ClearFactories();
    AEvaluationAlgorithmFactory::ClearFactories();
    AAGActionFactory::ClearFactories();
    IAGDecisionCriteriaFactory::ClearFactories();
    IActivityGraphDefinitionFactory::ClearCachedDeferrals();
    AGNodeFactory::CleanupFixupMaps();
    IAssetDesc::CleanupThreadFixupMaps();
    AActivityDefinitionFactory::CleanupFixupMaps();
    IActivityInformation::CleanupFixupMaps();
    // Withdrawn after the factories are cleared. From here tokens() throws until createFactories
    // publishes them again.
    r.tokens.store(nullptr, std::memory_order_release);
    SUPER_LOG(AppLog::kDebug, "clearFactories", "Finished clear of all supervisor factories.");
}

const CSupervisor::Tokens& CSupervisor::tokens() {
    // The acquire load pairs with the release store in createFactories, which is what lets readers
    // do without the registry's lock.
    const Tokens* tokens = registry().tokens.load(std::memory_order_acquire);
    if (!tokens)
        throw IException(IException::kSupervisorInstance,
                         "The Supervisor's message tokens are not registered.");
    return *tokens;
}

void CSupervisor::installEntryPointSource(EntryPointSource source) {
    Registry& r = registry();
    QX::MutexLock guard(r.lock);
    // Passing null restores the default source. Load copies the pointer under the same lock, so a
    // change affects loads that start after it.
    r.entryPoints = source ? source : &CSuperCache::LoadEntryPoints;
}

CSupervisor::~CSupervisor() {
    // An exception escaping the phases ends the process (the destructor is noexcept).
    preLogoutShutdown();
    postLogoutShutdown();
}

// --- loading ----------------------------------------------------------------------------------------------

unsigned int CSupervisor::Load() {
    try {
        // A loaded instance refuses another Load with Failed and keeps the schedule it has.
        if (m_schedule)
            return CSuperCache::Failed;
        std::list<KeyedRawData> entryPoints;
        EntryPointSource source;
        {
            // The pointer is copied out and the lock released before the source is called, so a
            // slow fetch does not hold up other users of the registry.
            Registry& r = registry();
            QX::MutexLock guard(r.lock);
            source = r.entryPoints;
        }
        const unsigned int status = source(m_uid, entryPoints);
        // These three results mean the entry points are usable. Other statuses go back to the
        // caller unchanged, with the instance still unloaded.
        if (status != CSuperCache::NetOK && status != CSuperCache::CacheOK && status != CSuperCache::Loaded)
            return status;
        CountedPointer<IActivityGraph> graph;
        if (!CreateFromCachedVersions(m_uid, graph, entryPoints))
            return 7;
        SUPER_LOG(AppLog::kDebug, "Load", "Calling AGData->loadData().");
        // The schedule is kept only once the learner's data is in: a failed load leaves the instance
        // unloaded, so that a later Load retries rather than routing (and saving) over an empty store.
        m_data->loadData(m_uid);
        m_schedule = graph;
        if (m_userStatus)
            m_userStatus->gatherStatus();
        // Done after the data and schedule are in place, so a failed load does not leave the
        // current activity showing as "Login".
        setActivityInfo(
            CountedPointer<IActivityInformation>(new IActivityInformation("Login", "Super", 0, "")));
        return CSuperCache::Loaded;
    } catch (const IException& e) {
        SUPER_LOG(AppLog::kDebug, "Load", "Caught " << e);
        return CSuperCache::Failed;
    }
}

// Builds the schedule graph from compressed entry points, adding each streamed join as a start
// node. One bad entry fails the whole build: with three entries and a wrong second one, the start
// node already taken from the first is dropped too. An empty list gives a graph without start
// nodes and counts as success.
bool CSupervisor::CreateFromCachedVersions(unsigned int uid, CountedPointer<IActivityGraph>& schedule,
                                           const std::list<KeyedRawData>& entryPoints) {
    String errors;
    try {
        schedule = CountedPointer<IActivityGraph>(new IActivityGraph());
        CountedPointer<IActivityGraphDefinition> definition(new IActivityGraphDefinition());
        schedule->definition(definition);
        for (const KeyedRawData& entry : entryPoints) {
            CountedPointer<AGNode> node;
            {
                MemStorage stored(entry.m_data.m_buffer, false);
                GzipStorage inflating(stored, 6);
                // Despite its name, streamOut here reads: it fills node from the inflated bytes.
                // The inner scope ends both storages before the node is used.
                IAGStreamStorage::streamOut(inflating, node);
            }
            // A null node and a node of another kind are treated alike, and both end the loop with
            // an error naming the entry's id.
            if (node && node->isJoin()) {
                CountedPointer<IJoinNode> join;
                join = dynamic_cast<IJoinNode*>(node.get());
                definition->AddStartNode(join);
                continue;
            }
            errors += "Expected an IJoinNode, did not get it after streaming entry point ";
            errors += String(std::to_string(entry.m_validator.m_oid));
            errors += "\n";
            // The definition is detached before the graph is dropped, and the null schedule is
            // what sends the code past the success return to the error log.
            schedule->definition(CountedPointer<IActivityGraphDefinition>());
            schedule = nullptr;
            break;
        }
        if (schedule) {
            schedule->UserId(uid);
            return true;
        }
    } catch (const IException& e) {
        errors += "Caught ";
        errors += e.toString();
        errors += "\n";
        // Cleared on the exception paths as well, so a caller that gets false does not hold a
        // half-built graph.
        schedule = nullptr;
    } catch (...) {
        errors += "Caught unknown exception\n";
        schedule = nullptr;
    }
    SUPER_LOG(AppLog::kCritical, "CreateFromCachedVersions",
              "Error creating schedule from binary versions:\n"
                  << errors);
    return false;
}

// Clears session entries out of the learner's data, then logs one SessionStart event describing
// the computer and the session. It uses m_data directly, so the instance must not have been
// through the post-logout phase.
void CSupervisor::postLoadWork() {
    m_data->eraseData(cm_strSessions, cm_strOpen);
    m_data->eraseData(cm_strSessions, cm_strTotal);
    m_data->eraseData(cm_strSessions, "history");
    CountedPointer<VDictionary> info(new VDictionary);
    OS::ePlatform platform{};
    OS::eSystem system{};
    OS::GetInfo(platform, system);
    QXString<char> osName;
    (*info)["OS"] = IVariant(OS::MapInfo(platform, system, osName));
    OS::MemInfo memory;
    OS::GetMemoryInfo(memory);
    (*info)["MemFree"] = IVariant(static_cast<uint32_t>(memory.availablePhysical));
    (*info)["MemTotal"] = IVariant(static_cast<uint32_t>(memory.totalPhysical));
    (*info)["TimeSkew"] = IVariant(static_cast<int32_t>(IAdmin::serverTimeSkew()));
    superengine::Session& session = superengine::Session::installed();
    (*info)["SchoolYear"] = IVariant(static_cast<int32_t>(session.schoolYear()));
    const std::optional<AuthToken> token = session.token();
    (*info)["SessionID"] = IVariant(token ? String(token->token) : String());
    superengine::ISuperLog::LogEvent("Supervisor Loaded", superengine::ISuperLog::SessionStart,
                                     IVariant(info));
}

// --- shutdown ---------------------------------------------------------------------------------------------

void CSupervisor::Shutdown(unsigned int uid) {
    // Ends one learner's engine on the calling thread, with both phases done by the time it
    // returns. ShutdownAsync leaves the second phase to a worker.
    CountedPointer<CSupervisor> found;
    {
        Registry& r = registry();
        QX::MutexLock guard(r.lock);
        auto it = r.map.find(uid);
        if (it != r.map.end())
            found = it->second;
    }
    const std::optional<AuthToken> token = superengine::Session::installed().token();
    // The pre-logout phase runs here for the session's own learner while the token is still
    // present; without a token that phase returns before its work.
    if (found && token && token->user == uid)
        found->preLogoutShutdown();
    // Drops this method's reference so that it does not keep the instance alive past the release
    // that follows.
    found = nullptr;
    shutdownInBg(uid);
}

void CSupervisor::ShutdownAsync(unsigned int uid) {
    CountedPointer<CSupervisor> found;
    {
        Registry& r = registry();
        QX::MutexLock guard(r.lock);
        auto it = r.map.find(uid);
        if (it == r.map.end())
            return;
        found = it->second;
    }
    // Stays on the calling thread because it needs the session's token, which may be gone by the
    // time a worker runs. Only the release of data and caches is handed over.
    found->preLogoutShutdown();
    found = nullptr;
    ThreadManager::GetThreadPolicy("free")->submit(new ShutdownWork(uid));
}

// Runs the post-logout phase and then takes the instance out of the map. Despite the name it also
// runs on the caller's thread, from Shutdown(uid) and DiscardAll.
void CSupervisor::shutdownInBg(unsigned int uid) {
    CountedPointer<CSupervisor> found;
    {
        Registry& r = registry();
        QX::MutexLock guard(r.lock);
        auto it = r.map.find(uid);
        if (it == r.map.end())
            return;
        found = it->second;
    }
    found->postLogoutShutdown();
    SUPER_LOG(AppLog::kDebug, "shutdownInBg", "Preparing to release supervisor instance " << uid);
    // Without this the local reference would still hold the object after releaseInstance, and its
    // destruction would wait for the end of this method, after the "Finished release" line.
    found = nullptr;
    releaseInstance(uid);
    SUPER_LOG(AppLog::kDebug, "shutdownInBg", "Finished release of supervisor instance " << uid);
}

void CSupervisor::Shutdown() {
    preLogoutShutdown();
    postLogoutShutdown();
}

// Ends the engines left from a session that is over, without saving, and returns the learners'
// ids. It works on copies because shutdownInBg takes the map's lock itself and erases entries
// while this loop runs.
std::vector<unsigned int> CSupervisor::DiscardAll() {
    std::vector<CountedPointer<CSupervisor>> left;
    {
        Registry& r = registry();
        QX::MutexLock guard(r.lock);
        for (const auto& entry : r.map)
            left.push_back(entry.second);
    }
    std::vector<unsigned int> uids;
    for (CountedPointer<CSupervisor>& supervisor : left) {
        const unsigned int uid = supervisor->m_uid;
        SUPER_LOG(AppLog::kWarning, "DiscardAll",
                  "Ending the supervisor of user " << uid << " left by a session that has ended.");
        supervisor->abandon();
        // The id was read beforehand, since the instance may be destroyed once this reference and
        // the map's are gone.
        supervisor = nullptr;
        // The pre-logout phase that releaseInstance runs finds it done: nothing is saved or logged.
        shutdownInBg(uid);
        uids.push_back(uid);
    }
    return uids;
}

// The counterpart of preLogoutShutdown for a session that has ended: it sets the same done flag,
// unregisters the handler and stops the evaluator, but completes, saves and logs no activity.
void CSupervisor::abandon() {
    abortTxnAtShutdown();
    {
        QX::MutexLock guard(m_lock);
        if (m_bPreLogoutDone)
            return;
        m_bPreLogoutDone = true;
    }
    m_userStatus = nullptr;
    if (m_registered.exchange(false)) {
        // Looked up by name because tokens() throws once clearFactories has withdrawn the tokens.
        m_msgHandler.UnregisterFor(UniqueString::Get("Super"));
        m_msgHandler.UnregisterFor(UniqueString::Get("Runtime"));
    }
    CountedPointer<superengine::IEvaluator> evaluator;
    {
        QX::MutexLock guard(m_lock);
        evaluator = std::move(m_evaluator);
        m_evaluator = nullptr;
    }
    if (evaluator)
        evaluator->StopPredictionChecks();
}

// Does the work that needs the learner's session, in a fixed order: log the logout, stop messages
// and predictions, complete activities, save the data, then upload the log. The order lets the
// save and upload include what completing the activities produced.
void CSupervisor::preLogoutShutdown() {
    abortTxnAtShutdown();
    {
        QX::MutexLock guard(m_lock);
        // Test and set happen under one lock, so two threads cannot both run the phase. A return
        // for missing data or a missing token leaves the flag unset, and a later call made with
        // both present can still do the work.
        if (!m_data || !superengine::Session::installed().token() || m_bPreLogoutDone)
            return;
        m_bPreLogoutDone = true;
    }
    if (m_userStatus) {
        SUPER_LOG(AppLog::kDebug, "preLogoutShutdown", "Recording logout to clickstream!");
        CountedPointer<VDictionary> metrics(new VDictionary);
        // The metrics come from the status object, so they are taken before it is released below.
        m_userStatus->makeDictionary(*metrics, true);
        superengine::ISuperLog::LogEvent("Logout", superengine::ISuperLog::ActivityInterrupt,
                                         IVariant(metrics));
    }
    m_userStatus = nullptr;
    SUPER_LOG(AppLog::kDebug, "preLogoutShutdown", "Preparing to shutdown supervisor instance " << m_uid);
    // Messages are cut off before the activities are completed, so no queued one routes the
    // learner onward during the shutdown.
    if (m_registered.exchange(false)) {
        m_msgHandler.UnregisterFor(UniqueString::Get("Super"));
        m_msgHandler.UnregisterFor(UniqueString::Get("Runtime"));
    }
    SUPER_LOG(AppLog::kDebug, "preLogoutShutdown", "Stopping prediction checks... ");
    CountedPointer<superengine::IEvaluator> evaluator;
    {
        QX::MutexLock guard(m_lock);
        // Taken out under the lock but stopped outside it, so StopPredictionChecks does not run
        // while m_lock is held. With the done flag set, evaluatorIfAllowed will not make a
        // replacement.
        evaluator = std::move(m_evaluator);
        m_evaluator = nullptr;
    }
    if (evaluator)
        evaluator->StopPredictionChecks();
    SUPER_LOG(AppLog::kDebug, "preLogoutShutdown", "Stopped prediction checks... ");
    evaluator = nullptr;
    SUPER_LOG(AppLog::kDebug, "preLogoutShutdown", "Deleted evaluator... ");
    SUPER_LOG(AppLog::kDebug, "preLogoutShutdown", "Completing All Activities... ");
    // Each step is bounded by its own failure: a step that fails is logged, and the learner's records still
    // go up after it.
    try {
        completeAllActivities();
    } catch (const IException& e) {
        SUPER_LOG(AppLog::kError, "preLogoutShutdown", "Caught " << e << " while completing the activities");
    }
    SUPER_LOG(AppLog::kDebug, "preLogoutShutdown", "Saving Knowledge Base to the server...");
    try {
        // Passes true for an upload now, unlike saves from scripts, where the script chooses.
        m_data->saveData(m_uid, true);
    } catch (const IException& e) {
        SUPER_LOG(AppLog::kError, "preLogoutShutdown", "Caught " << e << " while saving the knowledge base");
    }
    SUPER_LOG(AppLog::kDebug, "preLogoutShutdown", "Finished Saving Knowledge Base to the server.");
    // Comes after the save and the activity completions so that events logged by them are in the
    // queue when it is processed.
    superengine::ISuperLog::ProcessQueue();
    // The session ends on the server once the learner is logged off: the last records go up before that.
    superengine::ISuperLog::WaitForPendingUploads();
    SUPER_LOG(AppLog::kDebug, "preLogoutShutdown", "Finished Processing SuperLogQueue.");
    tellOfUnsentWork();
}

void CSupervisor::tellOfUnsentWork() {
    // Work of this session that could be kept neither on this computer nor sent to the server is lost when
    // the program ends: the learner and the log are told.
    QXString<char> why = ACachedObjectProxy::unsentOnlyInMemory();
    if (why.empty())
        why = superengine::SuperLog::unsentOnlyInMemory();
    if (why.empty())
        return;
    SUPER_LOG(
        AppLog::kError, "preLogoutShutdown",
        "The learner's work of this session is neither saved on this computer nor received by the course "
        "server: "
            << why);
    OS_MessageBox("Your work could not be saved",
                  "Orrindal could not save your work of this session on this computer (" + why +
                      "), and the course server has not received it yet. It is kept while Orrindal stays "
                      "open: connect this computer to the course server before you close Orrindal.\n\nFree "
                      "some space on this computer's drive, or ask whoever looks after this computer.",
                  0);
}

namespace {
// Runs one shutdown step and logs whatever it throws, so the next step still runs and nothing
// thrown by a step reaches the noexcept destructor through postLogoutShutdown.
template <class F> void guardedShutdownStep(F step) {
    try {
        step();
    } catch (const IException& e) {
        SUPER_LOG(AppLog::kWarning, "postLogoutShutdown", "Caught " << e);
    } catch (...) {
        SUPER_LOG(AppLog::kWarning, "postLogoutShutdown", "Caught unknown exception.");
    }
}
} // namespace

// Releases what is left once the session no longer matters. It may run more than once, for
// instance from shutdownInBg and again from the destructor; later runs find both pointers null and
// repeat just the cache clearing.
void CSupervisor::postLogoutShutdown() {
    CountedPointer<AGData> data;
    CountedPointer<IActivityGraph> schedule;
    {
        // Both pointers are moved out under the locks and released after them, so the destructors
        // of the data and the graph do not run with a lock held. m_lock is taken before
        // m_dataPointer; code needing both must keep that order.
        QX::MutexLock guard(m_lock);
        std::lock_guard<std::mutex> hold(m_dataPointer);
        data = std::move(m_data);
        m_data = nullptr;
        schedule = std::move(m_schedule);
        m_schedule = nullptr;
    }
    guardedShutdownStep([&] {
        SUPER_LOG(AppLog::kDebug, "postLogoutShutdown", "Deleting AGData...");
        data = nullptr;
    });
    guardedShutdownStep([&] {
        SUPER_LOG(AppLog::kDebug, "postLogoutShutdown", "Deleting Activity Graph...");
        schedule = nullptr;
        SUPER_LOG(AppLog::kDebug, "postLogoutShutdown", "Deleted Activity Graph.");
    });
    guardedShutdownStep([&] {
        // These are static calls on shared caches, not on this instance, so ending one learner's
        // engine clears them even while another's is still in the map.
        SUPER_LOG(AppLog::kDebug, "postLogoutShutdown", "Cleaning Fixup maps.");
        AGNodeFactory::CleanThreadFixupMap();
        IActivityInformation::CleanThreadFixupMap();
        AActivityDefinitionFactory::CleanThreadFixupMap();
        IAssetDesc::CleanupThreadFixupMap();
        SUPER_LOG(AppLog::kDebug, "postLogoutShutdown", "Clearing Cached Deferrals.");
        IActivityGraphDefinitionFactory::ClearCachedDeferrals();
        SUPER_LOG(AppLog::kDebug, "postLogoutShutdown", "Trying clear of all IAssetDesc fixup maps...");
        IAssetDesc::CleanupThreadFixupMaps();
        SUPER_LOG(AppLog::kDebug, "postLogoutShutdown",
                  "Finished trying clear of all IAssetDesc fixup maps...");
        SUPER_LOG(AppLog::kDebug, "postLogoutShutdown", "Trying clear of IAssetDesc name cache...");
        IAssetDesc::ClearNameCache();
        SUPER_LOG(AppLog::kDebug, "postLogoutShutdown", "Finished trying clear of IAssetDesc name cache...");
        SUPER_LOG(AppLog::kDebug, "postLogoutShutdown", "Trying clear of IAssetProject cache...");
        IAssetProject::UnloadAllProjects();
        SUPER_LOG(AppLog::kDebug, "postLogoutShutdown", "Finished trying clear of IAssetProject cache...");
    });
    SUPER_LOG(AppLog::kDebug, "postLogoutShutdown", "Finished Shutdown of supervisor instance " << m_uid);
}

// Ends the engine for the whole process: the log, then the instances, then the factories. Each
// part has its failures caught or confined so that the later ones are still reached.
void CSupervisor::Cleanup() {
    Registry& r = registry();
    SUPER_LOG(AppLog::kDebug, "Cleanup", "Calling ISuperLog::Shutdown.");
    try {
        superengine::ISuperLog::Shutdown();
    } catch (const IException& e) {
        SUPER_LOG(AppLog::kError, "Cleanup", "Caught " << e);
    } catch (...) {
        SUPER_LOG(AppLog::kCritical, "Cleanup", "Caught unknown exception!");
    }
    SUPER_LOG(AppLog::kDebug, "Cleanup", "Clearing sm_SuperMap.");
    std::vector<unsigned int> uids;
    {
        // The ids are copied because releaseInstance erases from the map, which would break a loop
        // running over the map itself.
        QX::MutexLock guard(r.lock);
        for (const auto& entry : r.map)
            uids.push_back(entry.first);
    }
    // Each instance ends as releaseInstance ends it; the map's lock is not held meanwhile, since ending an
    // instance unregisters its message handler, whose lock the frame loop holds while it routes.
    for (unsigned int uid : uids)
        releaseInstance(uid);
    QX::MutexLock guard(r.lock);
    SuperMap dying;
    // Picks up entries that came in while the loop above ran without the lock.
    dying.swap(r.map);
    dying.clear();
    SUPER_LOG(AppLog::kDebug, "Cleanup", "Calling clearFactories.");
    try {
        clearFactories();
    } catch (const IException& e) {
        SUPER_LOG(AppLog::kError, "Cleanup", "Caught " << e);
    } catch (...) {
        SUPER_LOG(AppLog::kCritical, "Cleanup", "Caught unknown exception!");
    }
    // The lock has been held since the map was emptied, so another thread cannot put a new
    // instance in before the flag is up.
    r.shutdown = true;
}

CountedPointer<superengine::IEvaluator> CSupervisor::evaluatorIfAllowed() {
    QX::MutexLock guard(m_lock);
    // Made on first request and kept. Once the pre-logout phase has set its flag nothing new is
    // made, so callers must expect a null pointer during and after shutdown.
    if (!m_evaluator && !m_bPreLogoutDone)
        m_evaluator = superengine::IEvaluator::make(m_uid);
    return m_evaluator;
}

// Returns a counted copy, so a caller can finish with the store even if the post-logout phase
// drops it meanwhile. After that phase the result is null.
CountedPointer<AGData> CSupervisor::GetData() {
    // The status heartbeat reads it from the timer thread; a leaf lock, never held while calling out.
    std::lock_guard<std::mutex> hold(m_dataPointer);
    return m_data;
}

// Hands out the member itself, null after the pre-logout phase has emptied it. The adapters below
// copy it into a pointer of their own before testing and using it.
CountedPointer<superengine::IEvaluator>& CSupervisor::GetEvaluator() {
    evaluatorIfAllowed();
    return m_evaluator;
}

// --- the engine behind the model's and the runtime's seams -------------------------------------------------

namespace {

// Lets the model reach an engine through ASupervisorHost. Both calls go through instance(), so
// they may create an engine and throw when it may not be created.
class EngineLookup : public ASupervisorHost::Lookup {
public:
    CountedPointer<ASupervisorHost> forUser(unsigned userId) override {
        return CountedPointer<ASupervisorHost>(CSupervisor::instance(userId));
    }
    CountedPointer<ASupervisorHost> loggedIn() override {
        return CountedPointer<ASupervisorHost>(CSupervisor::instance());
    }
};

class EngineSupervisorServices : public supapi::SupervisorServices {
public:
    void cleanupSupervisors() override { CSupervisor::Cleanup(); }
    void initSuperCache(const AConfigFile& config) override { CSuperCache::Init(config); }
    void cleanupSuperCache() override { CSuperCache::Cleanup(); }
    supapi::InactivityParams getInactivityParams() override {
        supapi::InactivityParams params;
        int ignore = 0, logout = 0, shutdown = 0;
        CSupervisor::GetInactivityParams(ignore, logout, shutdown);
        params.ignoreThreshold = ignore;
        params.logoutTimeout = logout;
        params.shutdownTimeout = shutdown;
        return params;
    }
    void setInactivityParams(const supapi::InactivityParams& params) override {
        CSupervisor::SetInactivityParams(params.ignoreThreshold, params.logoutTimeout,
                                         params.shutdownTimeout);
    }
    void HandleInactivity(int32_t seconds, bool resumed) override {
        CSupervisor::HandleInactivity(seconds, resumed);
    }
    QXString<char> BuildCurrentActivityString() override {
        QXString<char> path;
        // Asks loaded() first, since instance() would create an engine merely to describe its
        // path, or throw when nobody is logged in. Without an engine the path stays empty.
        if (CSupervisor::loaded())
            CSupervisor::instance()->GetCurrentActivityPath(path);
        return path;
    }
};

// The evaluator's prediction checks and pre-fetches as the Supervisor tool and the script natives call them.
// The pre-fetch list of ranges belongs to the path prediction's evaluator: until it is wired here
// (AddToPreFetchList, PreFetchActivityRanges, ClearPreFetchList), these keep the neutral answers of the
// calls.
class EngineEvaluatorCalls : public supapi::EvaluatorCalls {
public:
    explicit EngineEvaluatorCalls(CountedPointer<superengine::IEvaluator> evaluator)
        : m_evaluator(std::move(evaluator)) {}
    void CheckPredictionSoon() override { m_evaluator->CheckPredictionSoon(); }
    void CheckPredictionChangeAsync() override { m_evaluator->CheckPredictionChangeAsync(); }
    void PreFetchNextActivity(bool inBackground) override { m_evaluator->PreFetchNextActivity(inBackground); }
    void AddToPreFetchList(const QXString<char>& start, const QXString<char>& end, bool stopBefore) override {
        m_evaluator->AddToPreFetchList(start, end, stopBefore);
    }
    void PreFetchActivityRanges(bool inBackground) override {
        m_evaluator->PreFetchActivityRanges(inBackground);
    }
    void ClearPreFetchList() override { m_evaluator->ClearPreFetchList(); }

private:
    CountedPointer<superengine::IEvaluator> m_evaluator;
};

// The node name of an activity, "" for none.
QXString<char> nodeName(const CountedPointer<AActivity>& activity) {
    return activity ? activity->name() : QXString<char>();
}

// One learner's engine as the Supervisor tool and the script natives call it; holds the instance (and the
// data store it hands out) for the call.
class EngineCalls : public supapi::SupervisorCalls {
public:
    using String = QXString<char>;
    explicit EngineCalls(CountedPointer<CSupervisor> supervisor) : m_supervisor(std::move(supervisor)) {}
    void CompleteCurrentActivity(bool success) override { m_supervisor->CompleteCurrentActivity(success); }
    void RunDefaultActivity() override { m_supervisor->RunDefaultActivity(); }
    void ExecuteNewActivity(const QXString<char>& path) override { m_supervisor->ExecuteNewActivity(path); }
    void ExecuteNewActivity(const QXString<char>& startTag, const QXString<char>& endTag,
                            bool stopBefore) override {
        m_supervisor->ExecuteNewActivity(startTag, endTag, stopBefore);
    }
    void NI_RunFirstActivity() override { m_supervisor->NI_RunFirstActivity(); }
    // The raw pointer returned belongs to this object and is replaced by the next call, so a
    // caller must not keep it beyond either. Null means that the engine is past its pre-logout
    // phase.
    supapi::EvaluatorCalls* GetEvaluator() override {
        CountedPointer<superengine::IEvaluator> evaluator = m_supervisor->GetEvaluator();
        if (!evaluator)
            return nullptr;
        m_evaluator = std::make_unique<EngineEvaluatorCalls>(std::move(evaluator));
        return m_evaluator.get();
    }

    void NI_CompleteCurrentActivity(bool downloadFirst) override {
        m_supervisor->NI_CompleteCurrentActivity(downloadFirst);
    }
    void NI_RunDefaultActivity() override { m_supervisor->NI_RunDefaultActivity(); }
    void NI_RunLogoff() override { m_supervisor->NI_RunLogoff(); }
    String GetCurrentActivityName() override {
        CountedPointer<AActivity> current = m_supervisor->GetCurrentActivity();
        return current ? current->getActivityName() : String();
    }
    String GetDefaultActivityName() override {
        CountedPointer<AGNode> node = m_supervisor->GetDefaultActivity();
        const auto* activity = dynamic_cast<const AActivity*>(node.get());
        // "Main" stands in both when there is no default node and when that node is not an
        // activity.
        return activity != nullptr ? activity->getActivityName() : String("Main");
    }
    String GetCurrentActivityInstanceName() override { return nodeName(m_supervisor->GetCurrentActivity()); }
    String GetParentActivityName(int32_t levels) override {
        // A negative level gives an empty name without asking the engine.
        return levels < 0 ? String() : nodeName(m_supervisor->GetParentActivity(levels));
    }
    String GetCurrentActivityPath() override {
        String path;
        m_supervisor->GetCurrentActivityPath(path);
        return path;
    }
    String GetRootActivityName() override {
        String name;
        m_supervisor->GetRootActivityName(name);
        return name;
    }
    supapi::DataStore* GetDataStore() override {
        // Kept in a member so that the store outlives this call: the raw pointer returned is good
        // while this object lives and until GetDataStore is called again.
        m_data = m_supervisor->GetData();
        return m_data.get();
    }
    void saveData(bool uploadNow) override {
        // A local reference keeps the store alive through the save, even if a shutdown on another
        // thread lets go of it. Without a store there is nothing to save.
        CountedPointer<AGData> data = m_supervisor->GetData();
        if (!data)
            return;
        // A failed upload leaves the modules marked dirty for the next save; the script goes on.
        try {
            data->saveData(m_supervisor->userId(), uploadNow);
        } catch (const IException& e) {
            SUPER_LOG(AppLog::kWarning, "saveData", "Caught " << e.toString());
        }
    }
    bool executeActivity(const String& path) override { return m_supervisor->ExecuteNewActivity(path); }
    bool executeActivityRange(const String& start, const String& stop, bool stopBefore) override {
        return m_supervisor->ExecuteNewActivity(start, stop, stopBefore);
    }
    bool StopAtActivity(const String& path, bool stopBefore) override {
        return m_supervisor->StopAtActivity(path, stopBefore);
    }
    // Walks the path and keeps just the answer; the hierarchy and start node it fills are thrown
    // away.
    bool pathExists(const String& path) override {
        CSupervisor::ActivityList hierarchy;
        CountedPointer<IJoinNode> start;
        return m_supervisor->TraverseActivityString(path, hierarchy, start, false);
    }
    uint32_t GetStartPoints(const String& path, std::list<String>& startPoints, std::list<String>& graphs,
                            std::list<String>& activities, bool withActivities) override {
        return m_supervisor->GetStartPoints(path, startPoints, graphs, activities, withActivities);
    }
    void LogAssessment(const String& name, bool correct) override {
        // A correct answer is logged as event 19, a wrong one as 20. The prediction check follows
        // the log entry and is skipped when no evaluator is available.
        superengine::ISuperLog::LogEvent(name, correct ? 19 : 20, IVariant(int32_t(0)));
        if (CountedPointer<superengine::IEvaluator> evaluator = m_supervisor->GetEvaluator())
            evaluator->CheckPredictionSoon();
    }
    void beginTransaction() override { m_supervisor->beginTransaction(); }
    void commitTransaction() override { m_supervisor->commitTransaction(); }
    void rollbackTransaction() override { m_supervisor->rollbackTransaction(); }
    bool inTransaction() override { return m_supervisor->inTransaction(); }
    void setRuntimeContext(const VDictionary& context) override { m_supervisor->setRuntimeContext(context); }
    void mergeRuntimeContext(const VDictionary& entries, bool overwrite) override {
        m_supervisor->mergeRuntimeContext(entries, overwrite);
    }
    bool mergeRuntimeContext(const String& key, const IVariant& value, bool overwrite) override {
        return m_supervisor->mergeRuntimeContext(key, value, overwrite);
    }
    void clearRuntimeContext() override { m_supervisor->clearRuntimeContext(); }
    bool getRuntimeContext(const String& key, IVariant& out) override {
        return m_supervisor->getRuntimeContext(key, out);
    }
    void setDefaultActivityBehavior(uint32_t flags) override {
        m_supervisor->getStateLock()->m_uDefaultBehavior = flags;
    }
    // A review runs inside a transaction, whose scene runs in review mode (4); when the range ends the
    // default behaviour (14: roll back, resume the interrupted scene) undoes it.
    bool reviewActivity(const String& path, const String& stop, bool stopBefore) override {
        // Inside a transaction already, neither a second one is begun nor the mode set again; just
        // the behaviour and the range change. The mode set here is the one AGSceneAction::Execute
        // reads and clears, so the next scene it starts runs with 4.
        if (!m_supervisor->inTransaction()) {
            m_supervisor->beginTransaction();
            m_supervisor->mergeRuntimeContext("SceneRunMode", IVariant(4), true);
        }
        m_supervisor->getStateLock()->m_uDefaultBehavior = 14;
        return m_supervisor->ExecuteNewActivity(path, stop, stopBefore);
    }
    void DoTimeBasedAction() override {
        // The status is released by the pre-logout phase, so a call arriving after that does
        // nothing.
        if (CountedPointer<superengine::UserStatus> status = m_supervisor->GetUserStatus())
            status->NI_DoTimeBasedAction();
    }

private:
    CountedPointer<CSupervisor> m_supervisor;
    std::unique_ptr<EngineEvaluatorCalls> m_evaluator;
    CountedPointer<AGData> m_data;
};

// Returns -1 for nobody, which matches the id that instance(uid) refuses.
int32_t loggedInOid() {
    const std::optional<AuthToken> token = superengine::Session::installed().token();
    return token ? int32_t(token->user) : -1;
}

// The scene search: the logged-in learner's Supervisor is reloaded, then the curriculum is walked.
void searchScenes(const QXString<char>& upperFilter, supapi::SupervisorCalls::SceneHits& hits) {
    // When the reload fails the hits are left as they were, so the caller sees no new ones rather
    // than an error.
    if (!RoutingTraverser::SetupSupervisor())
        return;
    if (CSupervisor::sm_traverseForSceneActions != nullptr)
        CSupervisor::sm_traverseForSceneActions(upperFilter, hits);
}

} // namespace

// Connects this engine to the interfaces through which the model, tools and scripts call it. The
// objects handed over are function statics, so the stored pointers stay valid after this returns.
void CSupervisor::installEngine() {
    static EngineLookup lookup;
    static EngineSupervisorServices services;
    ASupervisorHost::installLookup(&lookup);
    supapi::SupervisorServices::install(&services);
    // The learner event log over the session, this engine and the learner-log client.
    // Made only when it is to be installed: it starts uploading as it is made.
    if (!superengine::ISuperLog::isInstalled()) {
        static superengine::SuperLog* log = new superengine::SuperLog();
        superengine::ISuperLog::installIfNone(log);
        supapi::SupervisorServices::sm_stopLogUploads = [] { log->stopUploads(); };
        // Uploads are paused around the network client's deinitialisation and resumed after it, so
        // the pair must be installed together.
        IAdmin::sm_beforeDeinitialize = [] { log->pauseUploads(); };
        IAdmin::sm_afterDeinitialize = [] { log->resumeUploads(); };
        IAdmin::sm_beforeExit = [] { return log->pauseUploads(std::chrono::seconds(2)); };
    }
    // The logged-in learner's engine; IException when nobody is logged in or after Cleanup.
    supapi::SupervisorCalls::install(
        [] { return std::shared_ptr<supapi::SupervisorCalls>(new EngineCalls(CSupervisor::instance())); });
    // The script natives: a learner's engine by user id, the logged-in learner, the log and the scene search.
    supapi::SupervisorCalls::installUserProvider([](uint32_t uid) {
        return std::shared_ptr<supapi::SupervisorCalls>(new EngineCalls(CSupervisor::instance(uid)));
    });
    supapi::SupervisorCalls::installLoggedInOid(loggedInOid);
    supapi::SupervisorCalls::installSceneSearch(searchScenes);
    static superengine::SuperLogScripts scriptLog;
    supapi::ScriptLog::install(&scriptLog);
}

// Runs the curriculum walk with the filter in a fresh context and appends its results as pairs of
// scene and path. Entries already in hits are kept, so a caller wanting one search alone passes an
// empty vector.
void CSupervisor::traverseForSceneActions(const String& upperFilter,
                                          std::vector<std::pair<String, String>>& hits) {
    RoutingTraverser::SearchContext ctx;
    ctx.m_filter = upperFilter;
    RoutingTraverser::TraverseForSceneActions(ctx, {});
    for (const RoutingTraverser::SceneHit& hit : ctx.m_sceneHits)
        hits.emplace_back(hit.m_scene, hit.m_path);
}
