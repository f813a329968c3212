// IAssetDownload: one download of assets (loose files, a pack, or nothing at all), driven by priority, and
// IAssetDownloadFactory, which makes them. The download side installs its factory at start-up; until then
// (and in tools without a network) no download can be made, as while the network is not ready: every
// creation gives null.
#pragma once

#include <list>

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class IAssetDesc;

class IAssetDownload : public CountedBody {
public:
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
};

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
    // A download of one scene file of the project on its own; null when none can be made.
    static CountedPointer<IAssetDownload> CreateStandaloneDownload(const QXString<char>& project,
                                                                   const QXString<char>& name, bool wait);
    // Splits "project.asset" at its dot; false unless the name has exactly two parts.
    static bool SplitFullQAssetName(const QXString<char>& fullName, QXString<char>& project,
                                    QXString<char>& asset);

protected:
    virtual CountedPointer<IAssetDownload> makeProjectDownload(const QXString<char>& project,
                                                               const QXString<char>& asset, bool isBag,
                                                               const QXString<char>& bagName) = 0;
    virtual CountedPointer<IAssetDownload>
    makeLooseDownload(const std::list<CountedPointer<IAssetDesc>>& assets, const QXString<char>& name) = 0;
    virtual CountedPointer<IAssetDownload> makeEmptyDownload() = 0;
    // None by default.
    virtual CountedPointer<IAssetDownload>
    makeStandaloneDownload(const QXString<char>& /*project*/, const QXString<char>& /*name*/, bool /*wait*/) {
        return nullptr;
    }
};
