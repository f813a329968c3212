// The activity stack, completion and routing, the default activity, the thread messages and leaving the
// curriculum.
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Data/IActivityInformation.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Model/AAGAction.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/IJoinNode.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/Thread.h"
#include "Utils/Values/IException.h"

namespace {
// The value under `key`, or null.
IVariant entryOf(const CountedPointer<VDictionary>& dict, const char* key) {
    // A missing key and a stored null look the same to the caller. The message handler uses this
    // for defaults: a missing "stopBefore" is read as true.
    auto found = dict->find(QXString<char>(key));
    return found == dict->end() ? IVariant() : found->second;
}
} // namespace

#define ROUTE_LOG(level, fn, text) QX_LOG(level, "Supervisor", "CSupervisor", fn, text)

// --- the stack --------------------------------------------------------------------------------------------

void CSupervisor::BeginNewActivity(const CountedPointer<AActivity>& activity) {
    if (!activity) {
        ROUTE_LOG(AppLog::kError, "BeginNewActivity", "Trying to begin new activity, but activity is null.");
        return;
    }
    ROUTE_LOG(AppLog::kDebug, "BeginNewActivity", "Beginning new activity: " << activity->name());
    QX::MutexLock guard(m_lock);
    // An activity begun on an empty stack: the curriculum runs (again), and its log-off is still to come.
    if (active().m_activities.empty())
        m_logoffRun.store(false);
    // Pushed before the save point is handled, so the start tags and the logged path include this
    // activity.
    active().m_activities.push_back(activity);
    const int k = activity->savePointType();
    if (k == AActivity::kIncludeAll || k == AActivity::kIncludeParent || k == AActivity::kLogOnly)
        superengine::ISuperLog::ProcessQueue();
    // The save point types combine what is saved with what is logged. kIncludeAll and
    // kSaveAllNoLog tag the stack down to this activity, while the others that reach this branch
    // stop at its parent. The two NoLog types skip the queue processing above and log one event
    // with the path instead.
    if (k != AActivity::kNoSavePoint && k != AActivity::kLogOnly) {
        setSavePoint(k == AActivity::kIncludeAll || k == AActivity::kSaveAllNoLog);
        if (k == AActivity::kSaveAllNoLog || k == AActivity::kParentNoLog) {
            String path;
            BuildActivityString(active().m_activities, path);
            superengine::ISuperLog::LogEvent(k == AActivity::kSaveAllNoLog ? "SavePoint(All)"
                                                                           : "SavePoint(Parent)",
                                             superengine::ISuperLog::SupervisorContext, IVariant(path));
        }
        // A version mismatch only sets a flag when its message arrives; it is acted on here, after
        // the progress has been saved. The log-off is posted, and the rest of the set-up is
        // skipped.
        if (m_bVersionMismatch) {
            NI_RunLogoff();
            return;
        }
    }
    if (CountedPointer<IActivityInformation> info = activity->getActivityInfo())
        setActivityInfo(info);
    // Graphs only enclose other activities, so predictions are checked when an activity that is
    // not a graph begins.
    if (!activity->isGraphNode()) {
        CountedPointer<superengine::IEvaluator> evaluator = evaluatorIfAllowed();
        if (!evaluator)
            return;
        // The fuller check is made once after NI_RunFirstActivity has asked for it; later
        // activities use the lighter call.
        if (m_bCheckPredictionChange) {
            evaluator->CheckPredictionChangeAsync();
            m_bCheckPredictionChange = false;
        } else {
            evaluator->CheckPredictionSoon();
        }
    }
}

void CSupervisor::CompleteActivity(const CountedPointer<AActivity>& activity, bool bStartNext) {
    try {
        CountedPointer<AActivity> completed;
        {
            QX::MutexLock guard(m_lock);
            SuperState& state = active();
            // An empty stack, a null activity or the stop-after activity ends the run here. The
            // stops are cleared before the default activity is run, because that completes the
            // stack through this same method and would otherwise meet the stop again.
            if (state.m_activities.empty() || !activity || activity.get() == state.m_stopAfter.get()) {
                clearStopActivities(true);
                if (bStartNext)
                    RunDefaultActivity();
                return;
            }
            // Searched from the innermost activity outward, so depth is the number of activities
            // on top of the wanted one. With G, H, A on the stack, completing H finds depth 1, and
            // A and H are both removed.
            size_t depth = 0;
            bool found = false;
            for (auto it = state.m_activities.rbegin(); it != state.m_activities.rend(); ++it, ++depth)
                if (it->get() == activity.get()) {
                    found = true;
                    break;
                }
            if (!found) {
                ROUTE_LOG(AppLog::kWarning, "CompleteActivity",
                          "Activity not found! Unable to complete activity: " << activity->name());
                return;
            }
            ROUTE_LOG(AppLog::kDebug, "CompleteActivity", "Completing activity: " << activity->name());
            for (size_t popped = 0; popped <= depth; ++popped) {
                CountedPointer<AActivity> innermost = state.m_activities.back();
                if (!innermost->isGraphNode() && m_data)
                    m_data->clearActivitySpecificData();
                // An activity may refuse to end. It then stays on the stack and nothing new is
                // started, though the inner ones removed before it stay removed.
                if (!innermost->onDone()) {
                    ROUTE_LOG(
                        AppLog::kWarning, "CompleteActivity",
                        "The activity has indicated it will not allow us to complete it. IT must complete "
                        "itself.");
                    bStartNext = false;
                    break;
                }
                state.m_activities.pop_back();
            }
            if (!bStartNext)
                return;
            // The locked block ends here, so this method no longer holds m_lock itself while it
            // traverses the graph and executes the next node.
            completed = activity;
        }
        ROUTE_LOG(AppLog::kDebug, "CompleteActivity", "bFound && bStartNext, TRUE");
        bool failed = false;
        // Traverse needs to know which node it is entered from. For activity A, join J, branch B
        // and activity N, J is entered from A and B from J, and the loop ends at N. It also ends
        // when a node leads nowhere.
        CountedPointer<AGNode> left(completed);
        CountedPointer<AGNode> next = completed->Traverse(CountedPointer<AGNode>(), false, failed);
        while (next && !next->isActivity()) {
            CountedPointer<AGNode> from = next;
            next = from->Traverse(left, true, failed);
            left = from;
        }
        if (next) {
            bool stopHere = false;
            {
                QX::MutexLock guard(m_lock);
                stopHere = active().m_stopBefore && active().m_stopBefore.get() == next.get();
            }
            // The stop-before node is never executed. Its stop is cleared first, and the default
            // activity is posted rather than run inside this call.
            if (stopHere) {
                clearStopActivities(true);
                NI_RunDefaultActivity();
            } else {
                next->Execute();
            }
            return;
        }
        // No next node means the enclosing graph is finished too. The completed activity is
        // already off the stack, so the current one is that graph, and its start tags go because
        // there is no place left to resume in it.
        if (CountedPointer<AActivity> parent = GetCurrentActivity()) {
            CountedPointer<AGData> data = m_data;
            wipeStartTagsFrom(parent->name(), data);
        }
        // Repeats the routing one level up. Once the outermost graph is gone, the current activity
        // is null, and the first branch of CompleteActivity ends the chain by running the default
        // activity.
        CompleteCurrentActivity(true);
    } catch (const IException& e) {
        ROUTE_LOG(AppLog::kCritical, "CompleteActivity",
                  "Caught " << e << ", this is a fatal error. Rethrowing!");
        throw IException(e);
    } catch (...) {
        ROUTE_LOG(AppLog::kCritical, "CompleteActivity",
                  "Caught unknown exception. This is a fatal error. Rethrowing!");
        throw;
    }
}

void CSupervisor::CompleteCurrentActivity(bool bStartNext) {
    CompleteActivity(GetCurrentActivity(), bStartNext);
}

// Works from the innermost activity outward and starts no successors. The size is compared on each
// round because CompleteActivity can return without removing anything.
void CSupervisor::completeAllActivities() {
    QX::MutexLock guard(m_lock);
    while (!active().m_activities.empty()) {
        const size_t before = active().m_activities.size();
        CompleteCurrentActivity(false);
        if (active().m_activities.size() >= before)
            break; // an activity that refuses completion stays; do not spin on it
    }
}

void CSupervisor::RunDefaultActivity() {
    if (!m_schedule)
        return;
    // The default activity replaces whatever was awaited, so a late activity-ready message must
    // not complete the new current activity.
    m_bWaitingForDownload = false;
    uint32_t f;
    {
        QX::MutexLock guard(m_lock);
        // Copied under the lock; the branches below work on this one value even if the behaviour
        // is changed meanwhile.
        f = active().m_uDefaultBehavior;
    }
    ROUTE_LOG(AppLog::kDebug, "RunDefaultActivity", "uDefaultBehavior Value = " << f);
    if (f != 0) {
        const Tokens& t = tokens();
        String target;
        if (f & kPostOverridden)
            IThreadMessage::Post(t.superClass, t.runDefaultOverridden, IVariant(f));
        if ((f & kOverrideTarget) && m_data) {
            const IVariant value = m_data->getTransientData("Supervisor", "overrideDefault");
            // The override is erased as it is read, so it applies to one run only.
            if (!value.isNull()) {
                target = value.toString();
                m_data->eraseTransientData("Supervisor", "overrideDefault");
            }
        }
        if (f & kRollback)
            rollbackTransaction();
        // Resume comes before log-off, and log-off before the override target. The posting and the
        // rollback above are independent of this choice and can accompany any of them.
        if (f & kResume) {
            CountedPointer<VDictionary> resume(new VDictionary);
            String path;
            GetCurrentActivityPath(path);
            String asset;
            CountedPointer<AActivity> current = GetCurrentActivity();
            if (current && !current->isGraphNode()) {
                CountedPointer<AActivityDefinition> base = current->getBaseDefinition();
                if (auto* definition = dynamic_cast<IActivityDefinition*>(base.get())) {
                    // A definition still being filled in holds its lock: wait for it once.
                    { QX::MutexLock wait(definition->mutex()); }
                    if (CountedPointer<AAGAction> action = definition->action())
                        asset = action->target();
                }
            }
            (*resume)["Context"] = IVariant(path);
            (*resume)["Behavior"] = IVariant(f);
            (*resume)["Asset"] = IVariant(asset);
            // The current activity stays on the stack; the message carries its path, the flags and
            // its asset, which is empty when the current activity is a graph or has no action.
            IThreadMessage::Post(t.superClass, t.resumeCurrentActivity, IVariant(resume));
        } else if (f & kLogoff) {
            NI_RunLogoff();
        } else if (!target.empty()) {
            ExecuteNewActivity(target);
        } else {
            // The flags chose no destination, so the normal default follows. With only
            // kPostOverridden set, for example, the message is posted and the default activity
            // still runs.
            f = 0;
        }
        if (f != 0)
            return;
    }
    ROUTE_LOG(AppLog::kInfo, "RunDefaultActivity", "Running Default Activity");
    // The stack must be empty before the default start executes, or its activities would be placed
    // inside the graphs being left.
    completeAllActivities();
    CountedPointer<IActivityGraphDefinition> definition = m_schedule ? m_schedule->definition() : nullptr;
    if (!definition)
        return;
    if (CountedPointer<IJoinNode> start = definition->GetDefaultStartingPoint())
        start->Execute();
}

// Finds the activity that the default start leads to without executing it. It walks as
// CompleteActivity does, keeping the previous node in left, and gives null if the chain ends
// before an activity.
CountedPointer<AGNode> CSupervisor::GetDefaultActivity() const {
    CountedPointer<IActivityGraphDefinition> definition = m_schedule ? m_schedule->definition() : nullptr;
    if (!definition)
        return nullptr;
    CountedPointer<AGNode> left(definition->GetDefaultStartingPoint());
    if (!left)
        return nullptr;
    bool failed = false;
    CountedPointer<AGNode> next = left->Traverse(CountedPointer<AGNode>(), false, failed);
    while (next && !next->isActivity()) {
        CountedPointer<AGNode> from = next;
        next = from->Traverse(left, false, failed);
        left = from;
    }
    return next;
}

// The counted pointer keeps the activity alive after the lock is released, even if it leaves the
// stack meanwhile.
CountedPointer<AActivity> CSupervisor::GetCurrentActivity() const {
    QX::MutexLock guard(m_lock);
    const ActivityList& list = active().m_activities;
    return list.empty() ? CountedPointer<AActivity>() : list.back();
}

// Level 0 is the current activity and each level goes one outward. With G, H, A on the stack, 0
// gives A, 1 gives H, 2 gives G, and 3 or a negative level gives null.
CountedPointer<AActivity> CSupervisor::GetParentActivity(int levels) const {
    QX::MutexLock guard(m_lock);
    const ActivityList& list = active().m_activities;
    if (levels < 0 || static_cast<size_t>(levels) >= list.size())
        return nullptr;
    auto it = list.rbegin();
    std::advance(it, levels);
    return *it;
}

const CSupervisor::ActivityList& CSupervisor::GetCurrentActivityList() const {
    QX::MutexLock guard(m_lock);
    return active().m_activities;
}

// Gives the caller a list of its own, which can be walked without the lock while the stack
// changes.
void CSupervisor::GetCurrentActivityList(ActivityList& out) const {
    QX::MutexLock guard(m_lock);
    out = active().m_activities;
}

void CSupervisor::GetRootActivityName(String& out) const {
    QX::MutexLock guard(m_lock);
    const ActivityList& list = active().m_activities;
    out = list.empty() ? String() : list.front()->name();
}

void CSupervisor::GetCurrentActivityPath(String& out) const {
    QX::MutexLock guard(m_lock);
    // BuildActivityString leaves out untouched for an empty stack, so an old path has to be
    // cleared here.
    out.clear();
    BuildActivityString(active().m_activities, out);
}

// Joins the names from the outermost inward: G, H and A give "G.H.A", the dotted form that
// ParseActivityHierarchy splits.
bool CSupervisor::BuildActivityString(const ActivityList& list, String& out) {
    if (list.empty())
        return false;
    String text;
    for (const CountedPointer<AActivity>& node : list) {
        if (!text.empty())
            text += ".";
        text += node->name();
    }
    out = text;
    return true;
}

void CSupervisor::setSavePoint(bool bAll) {
    QX::MutexLock guard(m_lock);
    const ActivityList& list = active().m_activities;
    // This test also protects the unsigned subtraction below: with fewer than two entries, size
    // minus 2 would wrap round to a huge count.
    if (list.size() > 1) {
        auto parent = list.begin();
        // Each pair stores which child to resume in its parent. For G, H, A, bAll stores G to H
        // and H to A, while the other form stores only G to H, so H keeps no tag for the activity
        // just begun. With two entries the shorter form stores nothing new.
        const size_t pairs = bAll ? list.size() - 1 : list.size() - 2;
        CountedPointer<AGData> data = m_data;
        for (size_t i = 0; i < pairs; ++i, ++parent) {
            auto child = std::next(parent);
            setStartTag((*parent)->name(), (*child)->name(), data);
        }
    }
    // A save that fails keeps the modules changed for the next save (the store says why): the lesson goes on.
    if (m_data) {
        try {
            m_data->saveData(m_uid, false);
        } catch (const IException& e) {
            ROUTE_LOG(AppLog::kError, "setSavePoint", "Caught " << e << " while saving the learner's data");
        }
    }
}

void CSupervisor::setActivityInfo(const CountedPointer<IActivityInformation>& info) {
    QX::MutexLock guard(m_lock);
    active().m_information = info;
}

CountedPointer<IActivityInformation> CSupervisor::getActInfoLocked() {
    QX::MutexLock guard(m_lock);
    return active().m_information;
}

// Prefers the transaction's state while there is one. The returned pointer shares ownership, so
// the state outlives a commit or rollback made after the lock is released.
SmartPointer<CSupervisor::SuperState> CSupervisor::getStateLock() const {
    QX::MutexLock guard(m_lock);
    return m_txnState ? m_txnState : m_state;
}

void CSupervisor::NI_RunFirstActivity() {
    // The curriculum starts (again) on this Supervisor: its log-off is still to come.
    m_logoffRun.store(false);
    NI_RunDefaultActivity();
    // Makes the next activity that is not a graph request the fuller prediction check in
    // BeginNewActivity.
    m_bCheckPredictionChange = true;
}

// --- messages ---------------------------------------------------------------------------------------------

bool CSupervisor::HandleThreadMessage(const CountedPointer<IThreadMessage>& message) {
    if (!message)
        return false;
    // Names are compared as pointers, not by their text, so a message matches only if it was built
    // with the same unique String object.
    const Tokens& t = tokens();
    const String* command = message->messageName();
    const IVariant& arg = message->argument();
    if (message->className() == t.superClass) {
        if (command == t.completeCurrent) {
            // A message without an argument means to complete and go on to the next activity.
            CompleteCurrentActivity(arg.isNull() ? true : arg.toBool());
        } else if (command == t.activityReady) {
            // Acts only while NI_CompleteCurrentActivity is waiting. The flag is dropped before
            // completing, so a second ready message cannot complete the activity that follows.
            if (m_bWaitingForDownload) {
                m_bWaitingForDownload = false;
                CompleteCurrentActivity(true);
            }
        } else if (command == t.downloadAborted) {
            m_bWaitingForDownload = false;
        } else if (command == t.loadDeferred) {
            const CountedPointer<VDictionary> dict = arg.toVDictionary();
            // Only a successful load matters: the schedule's cached data is flushed first, and
            // then the prediction is checked against what has arrived.
            if (m_schedule && entryOf(dict, "status").toBool()) {
                if (CountedPointer<IActivityGraphDefinition> definition = m_schedule->definition())
                    definition->flushCaches();
                QX::MutexLock guard(m_lock);
                if (m_evaluator)
                    m_evaluator->CheckPredictionChangeAsync();
            }
        } else if (command == t.runDefault) {
            RunDefaultActivity();
        } else if (command == t.runLogoff) {
            RunLogoff();
        } else if (command == t.runStartEndTag) {
            const CountedPointer<VDictionary> dict = arg.toVDictionary();
            const IVariant stop = entryOf(dict, "stopBefore");
            ExecuteNewActivity(entryOf(dict, "startTag").toString(), entryOf(dict, "endTag").toString(),
                               stop.isNull() ? true : stop.toBool());
        } else if (command == t.ccoStatus) {
            const CountedPointer<VDictionary> dict = arg.toVDictionary();
            // A status meant for another user is ignored, but the message still counts as handled.
            if (static_cast<unsigned int>(entryOf(dict, "iuserOid").toInt64()) == m_uid && m_data)
                m_data->setTransientData("CCOStatus", entryOf(dict, "type").toString(),
                                         entryOf(dict, "status"));
        } else if (command == t.runDefaultOverridden || command == t.runStartEndFinished ||
                   command == t.resumeCurrentActivity) {
            // read by the scenes' scripts; nothing for the Supervisor
        } else {
            return false;
        }
        return true;
    }
    if (message->className() == t.runtimeClass && command == t.versionMismatch) {
        m_bVersionMismatch = true;
        return true;
    }
    // This message comes under the runtime's class, not the Supervisor's, and its argument is the
    // scene's qualified name.
    if (message->className() == t.runtimeClass && command == UniqueString::Get("SceneStartFailed")) {
        onSceneStartFailed(arg.toString());
        return true;
    }
    return false;
}

// The completion is posted, not done here. When the next activity is to start, it is first
// fetched, and the activity-ready message then completes the current one.
void CSupervisor::NI_CompleteCurrentActivity(bool bStartNext) {
    ROUTE_LOG(AppLog::kDebug, "NI_CompleteCurrentActivity",
              "Calling NI_CompleteCurrentActivity (" << (bStartNext ? "true" : "false") << ")");
    const Tokens& t = tokens();
    if (!bStartNext) {
        IThreadMessage::Post(t.superClass, t.completeCurrent, IVariant(false));
        return;
    }
    IThreadMessage::Post(t.superClass, t.downloadBegin, IVariant(true));
    // Set before the fetch is requested, since a ready message that finds the flag down is
    // ignored.
    m_bWaitingForDownload = true;
    if (CountedPointer<superengine::IEvaluator> evaluator = evaluatorIfAllowed()) {
        evaluator->PreFetchNextActivity(true);
        return;
    }
    // After the pre-logout phase nothing fetches and nothing would post "ActivityReady": end the runtime's
    // wait instead of leaving it waiting for ever.
    IThreadMessage::Post(t.superClass, t.downloadAborted, IVariant());
}

void CSupervisor::NI_RunDefaultActivity() {
    ROUTE_LOG(AppLog::kDebug, "NI_RunDefaultActivity", "Calling NI_RunDefaultActivity ()");
    // Ends the wait for a fetch at once, so a ready message handled before the posted one cannot
    // complete the current activity.
    m_bWaitingForDownload = false;
    const Tokens& t = tokens();
    IThreadMessage::Post(t.superClass, t.runDefault, IVariant());
}

void CSupervisor::NI_RunLogoff() {
    ROUTE_LOG(AppLog::kDebug, "NI_RunLogoff", "Calling NI_RunLogoff ()");
    // As with the default activity, a pending fetch must not move the curriculum on once a log-off
    // has been asked for.
    m_bWaitingForDownload = false;
    const Tokens& t = tokens();
    IThreadMessage::Post(t.superClass, t.runLogoff, IVariant());
}

// --- leaving the curriculum -------------------------------------------------------------------------------

void CSupervisor::RunLogoff() {
    if (!QX::Thread::isMainThread()) {
        // Routing, dialogs and scenes belong to the main thread: from elsewhere the log-off is handed to it.
        const Tokens& t = tokens();
        IThreadMessage::Post(t.superClass, t.runLogoff, IVariant());
        return;
    }
    // exchange tests and sets in one step, so of several requests just one goes on.
    // BeginNewActivity lowers the flag when the stack was empty, as does NI_RunFirstActivity,
    // which lets a later run log off again.
    if (m_logoffRun.exchange(true)) {
        QX_LOG(AppLog::kDebug, "Supervisor", "CSupervisor", "RunLogoff",
               "The log-off of this login runs already; asked again, it is not run twice.");
        return;
    }
    QX_LOG(AppLog::kInfo, "Supervisor", "CSupervisor", "RunLogoff", "Running Logoff.");
    // The activities end first, without starting successors, and the dialogs are closed before the
    // log-off scene is queued.
    completeAllActivities();
    superengine::LogoffScene& runtime = superengine::LogoffScene::installed();
    runtime.closeAllDialogs();
    runtime.queueLogoffScene();
    QX_LOG(AppLog::kDebug, "Supervisor", "CSupervisor", "RunLogoff", "Finished Running Logoff.");
}

// Exits through the installed scene object without completing activities. HandleInactivity calls
// it when no Supervisor was found for a logged-in user.
void CSupervisor::RunAppShutdown() {
    QX_LOG(AppLog::kInfo, "Supervisor", "CSupervisor", "RunAppShutdown", "Running App Shutdown.");
    superengine::LogoffScene::installed().exitApp();
}

void CSupervisor::LogEvent(const String& nodeName, int eventType, const String& value) {
    superengine::ISuperLog::LogEvent(nodeName, eventType, IVariant(value));
}

bool CSupervisor::LoadDeferred(unsigned, unsigned, CountedPointer<IActivityGraphDefinition>&, bool) {
    return false;
}

CountedPointer<ADeferralWork> CSupervisor::MakeDeferralWork(unsigned, unsigned) {
    return nullptr;
}
