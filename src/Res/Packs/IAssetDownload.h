// IAssetDownload: one download of assets (loose files, a pack, or nothing at all), driven by priority, and
// IAssetDownloadFactory, which makes them. The creators use the installed factory, else the built-in one of
// src/Res/Download, which makes nothing while the network is not ready; after Shutdown every creation gives
// null.
#pragma once

#include <atomic>
#include <list>

#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/SmartBody.h"

class IAssetDesc;
class IAssetDescSubset;

class IAssetDownload : public CountedBody {
public:
    // Priorities: above 0 the caller waits; 0 queues in the background; -20000 a demoted prediction.
    static constexpr int cm_lowestPriority = -50000;

    ~IAssetDownload() override = default;

    // Starts the download or changes its priority. With 0 or less it is only queued at that priority; with 1
    // or more it becomes the most urgent one and the call waits until it has completed (a loose download
    // whose asset list is prepared but not started is only started).
    virtual void Download(int priority) = 0;
    virtual bool isDownloaded() const = 0;
    virtual bool isError() const = 0;
    virtual bool isShuttingDown() const = 0;
    virtual void Abort(bool wait) = 0;
    // Waits at most `seconds` for completion at low priority.
    virtual void WaitForLowPriorityCompletion(int seconds) = 0;
    // Whether the named asset of this download is local; by default whether the whole download is.
    virtual bool isDownloaded(const QXString<char>& /*name*/) { return isDownloaded(); }
    // Whether a foreground thread is waiting on the download.
    virtual bool isWaiting() { return false; }
    // Replaces the list with the descriptor subsets the download brings local (none by default).
    virtual void GetAssetSubsetList(std::list<CountedPointer<IAssetDescSubset>>& /*out*/) const {}
};

class IAssetDownloadFactory;
// The factory used when none is installed: the one of src/Res/Download (loose, pack and empty downloads).
IAssetDownloadFactory* builtInAssetDownloadFactory();

class IAssetDownloadFactory {
public:
    virtual ~IAssetDownloadFactory() = default;

    // Not owned; it outlives every call. Null removes it.
    static void install(IAssetDownloadFactory* factory);
    static IAssetDownloadFactory* installed();

    // A download of the project's asset (of the bag `bagName` for an asset bag); null when none can be made,
    // or when the project or asset name is empty.
    static CountedPointer<IAssetDownload> CreateProjectDownload(const QXString<char>& project,
                                                                const QXString<char>& asset, bool isBag,
                                                                const QXString<char>& bagName);
    // A download of the listed assets under the work name `name`; null when none can be made.
    static CountedPointer<IAssetDownload>
    CreateLooseDownload(const std::list<CountedPointer<IAssetDesc>>& assets, const QXString<char>& name);
    // A download with nothing to fetch, always downloaded; null when none can be made.
    static CountedPointer<IAssetDownload> CreateEmptyDownload();
    // A download of one scene (or asset bag) of the project on its own; null when none can be made.
    static CountedPointer<IAssetDownload> CreateStandaloneDownload(const QXString<char>& project,
                                                                   const QXString<char>& name, bool isBag);
    // Splits "project.asset" at its dots; false, leaving both untouched, unless there are exactly two segments
    // (empty segments count: "a." gives "a" and "").
    static bool SplitFullQAssetName(const QXString<char>& fullName, QXString<char>& project,
                                    QXString<char>& asset);

    // Shuts every download down for good: creations give null, loose downloads report shutting down, and the
    // policies "AssetGroup" and "PushDownload" are cleared.
    static void Shutdown();
    static bool isShutdown() noexcept { return sm_bShutdown.load(std::memory_order_acquire); }

    // The policy on which loose downloads run their work.
    static const char* const cm_defaultPolicyName; // "AssetGroup"
    // Whether a completed loose download drops its descriptors' cached file lists.
    static bool sm_bPurgeDownloaded;

private:
    static std::atomic<bool> sm_bShutdown;
    static QX::Mutex sm_notFoundLock;

protected:
    virtual CountedPointer<IAssetDownload> makeProjectDownload(const QXString<char>& project,
                                                               const QXString<char>& asset, bool isBag,
                                                               const QXString<char>& bagName) = 0;
    virtual CountedPointer<IAssetDownload>
    makeLooseDownload(const std::list<CountedPointer<IAssetDesc>>& assets, const QXString<char>& name) = 0;
    virtual CountedPointer<IAssetDownload> makeEmptyDownload() = 0;
    // None by default.
    virtual CountedPointer<IAssetDownload> makeStandaloneDownload(const QXString<char>& /*project*/,
                                                                  const QXString<char>& /*name*/,
                                                                  bool /*isBag*/) {
        return nullptr;
    }
};
