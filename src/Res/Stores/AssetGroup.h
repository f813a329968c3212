// AssetGroup: the unit in which files come to this machine. A caller collects versioned file names, names the
// search path through which they are to be found, and runs the group on a thread policy: the local stores of
// the path first take every file they already hold (CheckLocal), then every store of the path, local and
// remote, is handed the group pass after pass (BringLocal) until no file is left or a pass makes no progress.
// Network failures (the 3072 family) are retried up to three times in the life of the group, each after a
// wait. What is left goes to the not-found list; an exception that ended a run is kept. The end of a run is
// told to the listeners with the reason "done", an interrupt with "interrupt".
//
//     CountedPointer<AssetGroup> group(new AssetGroup("default"));
//     group->Add(FileVer("images\\a.png", 3, 0));
//     group->DoWork();                       // runs on this thread
//     if (group->HasException()) ... group->Exception() ...
//     for (const FileVer& missing : group->FilesNotFound()) ...
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include <pthread.h>

#include "Utils/Files/FileVer.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Condition.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"

class ThreadPolicy;

class AssetGroup : public Work, public MTNotificationSender {
public:
    enum State : int { kOpen = 0, kQueued = 1, kRunning = 2, kStopping = 3, kComplete = 4 };

    // An open group with no files over the search path `searchPath` (empty: the default search path).
    explicit AssetGroup(const QXString<char>& searchPath);
    // Resets the group first (which stops a queued one).
    ~AssetGroup() override;

    // Each appends to the files to bring, only while the group is open; false, adding nothing, otherwise.
    bool Add(const QXString<char>& name, unsigned revision);
    bool Add(const FileVer& ver);
    bool Add(const FileVerRegistry& registry);

    void SearchPath(const QXString<char>& searchPath);

    // Runs the group at once on this thread (policy "none"); true when the group was newly queued.
    bool DoWork();
    // Hands the group to the policy "AssetGroup".
    bool SubmitWorkAsync();
    bool SubmitWorkToPolicy(ThreadPolicy& policy);

    // Stops the group and waits until its run has ended.
    void Stop();
    // Empties an open or complete group (stopping a queued one first); true when it did.
    bool Reset();

    // The stored exception, or code 0 "No exception in AssetGroup, but exception called!" when none is.
    IException Exception() const;
    bool HasException() const;

    // The shared reasons, looked up on each call (interned pointers are not kept in statics).
    static INotificationReason GetDoneReason();
    static INotificationReason GetInterruptReason();

    // The files still to bring; their count tells how many are missing. Stores take entries off it during a
    // run (without the group's lock); the owner reads it once the run has ended.
    const FileVerList& FilesToBring() const noexcept { return m_files; }
    const FileVerList& FilesNotFound() const noexcept { return m_notFound; }
    int State() const;
    bool GroupFlag() const noexcept { return m_groupFlag.load(std::memory_order_acquire); }
    void GroupFlag(bool flag) noexcept { m_groupFlag.store(flag, std::memory_order_release); }

    // Work operations, called by the thread policy and by Stop.
    bool serviceInterrupt() noexcept override;
    void start() override;
    void done() override;
    void interrupt() noexcept override;

    // What the stores read and change during a run.
    const QXString<char>& name() const noexcept { return m_searchPath; }
    std::list<FileVer>& wanted() noexcept { return m_files; }
    // Whether stores check present files with AssetStoreMgr::Validate before accepting them.
    bool validate() const noexcept { return m_validate; }
    void validate(bool on) noexcept { m_validate = on; }
    // Whether a run has begun at least once.
    bool started() const noexcept { return m_started.load(std::memory_order_acquire); }

    // Retry settings: 3 retries, 10000 ms apart. Tests shorten the wait.
    int maxRetries() const noexcept { return m_maxRetries; }
    void retryWaitMs(int milliseconds) noexcept { m_retryWaitMs = milliseconds; }
    int retryCount() const;

private:
    // Steps 2 to 4 of a run: the local check, the passes with their retries, the not-found list.
    void runPasses();
    void waitBeforeRetry(int retry);
    void notifyInterrupt();

    FileVerList m_files;
    FileVerList m_notFound;
    mutable QX::Mutex m_mutex;
    mutable QX::Condition m_condition{m_mutex};
    int m_state = kOpen;
    bool m_notifying = false; // m_notifyThread is set
    pthread_t m_notifyThread{};
    QXString<char> m_searchPath;
    std::atomic<bool> m_groupFlag{false};
    bool m_queued = false;
    std::unique_ptr<IException> m_exception;
    int m_retryCount = 0;
    int m_maxRetries = 3;
    std::atomic<int> m_retryWaitMs{10000};
    // Set by interrupt(): a wait before a retry ends at once (the policy is being stopped).
    std::atomic<bool> m_retryWaitCut{false};
    bool m_validate = false;
    std::atomic<bool> m_started{false};
};
