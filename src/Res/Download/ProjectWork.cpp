/*
 * Loads projects in rounds on a policy thread: start loads the names in m_projects, collects what
 * the loaded ones depend on and puts the still unloaded names back into m_projects for the next
 * round. m_mutex guards m_state, which other threads read through state and change through Abort,
 * while m_projects is left to the running start and is used unlocked.
 */
#include "Res/Download/ProjectWork.h"

#include "Res/Projects/IAssetProject.h"
#include "Supervisor/Api/OidSet.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

ProjectWork::ProjectWork(const std::set<QXString<char>>& projects, int priority)
    : Work(true, priority), m_projects(projects) {}

ProjectWork::~ProjectWork() = default;

int ProjectWork::state() const {
    QX::MutexLock hold(m_mutex);
    return m_state;
}

const char* ProjectWork::StateToString(int state) {
    switch (state) {
    case kError:
        return "Error";
    case kInitialized:
        return "Initialized";
    case kWorking:
        return "Working";
    case kAborted:
        return "Aborted";
    case kDone:
        return "Done";
    default:
        return "<unknown>";
    }
}

INotificationReason ProjectWork::CompleteReason() {
    return INotificationReason("ProjectWorkComplete");
}

void ProjectWork::start() {
    {
        // Work aborted before it ran stays aborted.
        QX::MutexLock hold(m_mutex);
        if (m_state != kAborted)
            m_state = kWorking;
    }
    bool ok = true;
    bool finished = false;
    // With A depending on B and B on C, the rounds load {A}, {B} and {C}, and the third finds
    // nothing missing. A project that fails to load adds no dependencies, so it clears ok but does
    // not keep the loop going by itself.
    for (;;) {
        // An interrupted run leaves with finished false and the current names still in m_projects,
        // so the state goes back to kInitialized and a further start resumes from there.
        if (!continueWorking())
            break;
        std::set<QXString<char>> names = m_projects; // Load replaces its argument
        // Load stands before ok so that it is still called after an earlier round has failed.
        ok = IAssetProject::Load(names, false) && ok;
        OidSet dependencies;
        for (const QXString<char>& name : m_projects) {
            CountedPointer<IAssetProject> project = IAssetProject::Find(name);
            if (project && project->loaded()) {
                project->addDependentOids(dependencies);
            } else {
                QX_LOG(AppLog::kWarning, "Res", "ProjectWork", "start",
                       "Unable to load asset project '" << name << "' even after the Load() returned.");
                ok = false;
            }
        }
        std::set<QXString<char>> missing;
        for (uint32_t oid : dependencies) {
            if (IAssetProject::IsLoaded(oid))
                continue;
            QXString<char> name;
            if (IAssetProject::FindName(oid, name)) {
                missing.insert(name);
            } else {
                QX_LOG(AppLog::kWarning, "Res", "ProjectWork", "start",
                       "Could not find project name for oid = " << oid);
                ok = false;
            }
        }
        if (missing.empty()) {
            finished = true;
            break;
        }
        m_projects = std::move(missing);
    }
    QX::MutexLock hold(m_mutex);
    if (finished) {
        // An abort that came while the last step ran stays.
        if (m_state != kAborted)
            m_state = ok ? kDone : kError;
        keepWorking(false);
    } else if (m_state != kAborted) {
        m_state = kInitialized;
    }
}

void ProjectWork::done() {
    // Listeners run without m_mutex held, so they can call state; whatever they throw is caught
    // here so that the broadcast below is still reached.
    try {
        const INotificationReason reason = CompleteReason();
        INotificationMsg message(reason, *this);
        NotifyListeners(message);
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Res", "ProjectWork", "done", "While notifying listeners, Caught " << e.toString());
    } catch (...) {
        QX_LOG(AppLog::kCritical, "Res", "ProjectWork", "done",
               "While notifying listeners, caught unknown exception");
    }
    QX::MutexLock hold(m_mutex);
    m_condition.broadcast();
}

void ProjectWork::Abort() {
    QX::MutexLock hold(m_mutex);
    m_state = kAborted;
    keepWorking(false);
    interrupt();
    m_condition.broadcast();
}
