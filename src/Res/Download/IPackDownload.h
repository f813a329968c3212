// The two simple downloads: IEmptyDownload, which has nothing to fetch and is finished from the start, and
// IPackDownload, which brings a scene or an asset bag local through packs: its first Download queues the
// pack downloads with the asset store (always at priority 0), and a Download with a positive priority waits
// for them. It reports itself downloaded only once some caller has waited on it.
#pragma once

#include "Res/Packs/IAssetDownload.h"
#include "Res/Packs/PackReference.h"

class IEmptyDownload : public IAssetDownload {
public:
    using IAssetDownload::isDownloaded;
    IEmptyDownload() = default;
    void Download(int) override {}
    bool isDownloaded() const override { return true; }
    bool isError() const override { return false; }
    bool isShuttingDown() const override { return false; }
    void Abort(bool) override {}
    void WaitForLowPriorityCompletion(int) override {}
    bool isDownloaded(const QXString<char>&) override { return true; }
};

class IPackDownload : public IAssetDownload {
public:
    using IAssetDownload::isDownloaded;
    IPackDownload(const QXString<char>& project, const QXString<char>& asset, bool isBag,
                  const QXString<char>& subKey);

    void Download(int priority) override;
    bool isDownloaded() const override { return m_bDownloaded; }
    bool isError() const override { return m_bError; }
    bool isShuttingDown() const override { return false; }
    // Aborts the queued pack downloads; `force` is not looked at.
    void Abort(bool force) override;
    void WaitForLowPriorityCompletion(int) override {}
    bool isDownloaded(const QXString<char>&) override { return m_bDownloaded; }

private:
    QXString<char> m_project;
    QXString<char> m_asset;
    QXString<char> m_subKey;
    bool m_bBag;
    PackDownloadWork m_work;
    bool m_bDownloaded = false;
    bool m_bError = false;
};
