// ProjectWork: the background work of a loose download's pre-load pass. It loads a set of asset projects and
// then, step by step, every project the loaded ones depend on, until the whole closure is loaded, and tells
// its listeners "ProjectWorkComplete" each time the thread policy has finished running it.
//
//     CountedPointer<ProjectWork> work(new ProjectWork({"Proj"}, 0));
//     work->AddListener(ProjectWork::CompleteReason(), &listener, false);
//     SmartBody::dupl(work.get());
//     policy->submit(work.get());
//     ... listener: work->state() is kDone, kError, kInitialized (interrupted) or kAborted
#pragma once

#include <set>

#include "Utils/Text/QXString.h"
#include "Utils/Threads/Condition.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/Work.h"

class ProjectWork : public Work, public MTNotificationSender {
public:
    enum State : int { kError = 0, kInitialized = 1, kWorking = 2, kAborted = 3, kDone = 4 };

    ProjectWork(const std::set<QXString<char>>& projects, int priority);
    ~ProjectWork() override;

    int state() const;
    // The state's text: "Error", "Initialized", "Working", "Aborted", "Done"; "<unknown>" otherwise.
    static const char* StateToString(int state);

    // Run by the thread policy.
    void start() override;
    void done() override;

    // Ends the work as aborted; it stops at its next check.
    void Abort();

    // The reason of the notification sent by done().
    static INotificationReason CompleteReason();

private:
    std::set<QXString<char>> m_projects;
    int m_state = kInitialized;
    mutable QX::Mutex m_mutex;
    QX::Condition m_condition{m_mutex};
};
