// ILooseDownload: brings one or more asset descriptors, with the closure of everything they depend on, local
// file by file through one AssetGroup on the thread policy "AssetGroup". It works in passes: a download built
// from keys first loads the owning asset projects (ProjectWork); the first pass fetches the compiled files of
// the descriptors whose dependency lists are still unknown (or, when all are known, the whole closure); the
// second pass reads the lists from those files and fetches the whole closure. A completion check then marks
// each descriptor local or missing and ends the download "Downloaded", "DownloadedPartial" or "Error".
// Foreground waiters keep its work at the head of the policy's queue (ILooseDownloadWait.cpp).
//
//     CountedPointer<IAssetDownload> download(new ILooseDownload(subsets, "Proj.Scene Scene", "AssetGroup"));
//     download->Download(0);          // queued in the background
//     download->Download(1);          // promoted; waits until it has ended
//     if (download->isDownloaded("Proj.Scene")) ...
#pragma once

#include <atomic>
#include <list>
#include <set>

#include "Res/Assets/IAssetDescKey.h"
#include "Res/Packs/IAssetDownload.h"
#include "Utils/Threads/Condition.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Threads/Mutex.h"

class AssetGroup;
class FileVerRegistry;
class IAssetDescSubset;
class ProjectWork;

class ILooseDownload : public IAssetDownload {
public:
    enum State : int32_t {
        Error = 0,
        PreLoadRequired = 1,
        InPreLoadPass = 2,
        PreLoadComplete = 3,
        Initial = 4,
        InFirstPass = 5,
        InSecondPass = 6,
        Downloaded = 7,
        DownloadedPartial = 8,
        Shutdown = 9
    };

    ILooseDownload(const std::list<CountedPointer<IAssetDescSubset>>& subsets, const QXString<char>& name,
                   const QXString<char>& policyName);
    ILooseDownload(const std::list<IAssetDescKeySubset>& keys, const QXString<char>& name,
                   const QXString<char>& policyName);
    // Stops the group and aborts the project work, waiting for the group to stop.
    ~ILooseDownload() override;

    bool isDownloaded() const override;
    bool isError() const override;
    bool isShuttingDown() const override;
    bool isDownloaded(const QXString<char>& name) override;
    void Download(int priority) override;
    void Abort(bool force) override;
    void GetAssetSubsetList(std::list<CountedPointer<IAssetDescSubset>>& out) const override;
    void WaitForLowPriorityCompletion(int seconds) override;
    bool isWaiting() override;
    // Waits without a time limit as a foreground waiter (priority 1 when not started yet).
    virtual void WaitForCompletion();

    State state() const noexcept { return static_cast<State>(m_state.load(std::memory_order_acquire)); }
    static void StatusToString(State state, QXString<char>& out);
    const QXString<char>& name() const noexcept { return m_name; }

private:
    void onNotify(INotificationMsg& msg);
    void onMsgShuttingDown();
    void onAssetGroupInterrupted(AssetGroup& group);
    void onAGStateOpen(AssetGroup& group);
    void onAGStateQueued(AssetGroup& group);
    bool onAGStateComplete(AssetGroup& group);
    void onAGStateError(AssetGroup& group);
    void onProjectWorkStateChanged(ProjectWork& work);
    void onPWStateInitialized();
    void onPWStateDone(int priority);
    void onPWStateUnexpected(ProjectWork& work);

    void startPreLoadPass(int priority);
    // `onWorker`: started by the project work's completion on the policy's worker, which must never wait.
    void runFirstPass(int priority, bool onWorker);
    int addAssetDescRecursively(std::set<void*>& visited, CountedPointer<IAssetDescSubset>& subset,
                                FileVerRegistry& files);
    void getAssetDescListRecursively(std::set<void*>& visited, CountedPointer<IAssetDescSubset>& subset,
                                     std::list<CountedPointer<IAssetDescSubset>>& out);
    void listClosure(std::list<CountedPointer<IAssetDescSubset>>& out);
    // False when the first check ended the download in error, so no second pass was started.
    bool doPassTwo();
    bool checkMissingFiles();
    void logContainerSz(AssetGroup& group);
    void submitGroup();
    void dropProjectWork(); // takes the work out and unregisters with m_mutex released
    void setState(State state) noexcept { m_state.store(state, std::memory_order_release); }

    // Waiting and priorities.
    void reprioritize(int priority);
    void MakeHighestPriority();
    void realWait(int priority, bool foreground, unsigned int seconds);
    void hangDebug(bool signalled, bool& tookPriority, int& secondsWaited);
    void onDeadlockTakePriority(bool tookPriority);
    void onDeadlockAbort();

    mutable QX::Mutex m_mutex;
    QX::Condition m_condition{m_mutex};
    std::list<IAssetDescKeySubset> m_keySubsets;
    std::list<CountedPointer<IAssetDescSubset>> m_assetSubsets;
    QXString<char> m_name;
    QXString<char> m_policyName;
    CountedPointer<AssetGroup> m_assetGroup;
    CountedPointer<ProjectWork> m_projectWork;
    bool m_bWaiting = false;
    bool m_bNeedPassTwo = false;
    bool m_bChecked = false;
    std::atomic<int32_t> m_state;
    // The closure as it stood when the download ended, kept for isDownloaded(name).
    std::list<CountedPointer<IAssetDescSubset>> m_endClosure;
    bool m_bHasEndClosure = false;
    INotifyViaMember<ILooseDownload> m_notifier{this, &ILooseDownload::onNotify};
};
