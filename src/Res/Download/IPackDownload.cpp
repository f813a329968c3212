/*
 * Hands one scene or asset bag to the asset store's pack downloads and waits for them or aborts
 * them, with m_work carrying the state from call to call.
 */
#include "Res/Download/IPackDownload.h"

#include "Res/Manager/AssetStoreMgr.h"

IPackDownload::IPackDownload(const QXString<char>& project, const QXString<char>& asset, bool isBag,
                             const QXString<char>& subKey)
    : m_project(project), m_asset(asset), m_subKey(subKey), m_bBag(isBag) {}

void IPackDownload::Download(int priority) {
    // Queued once, at download priority 0 whatever the caller's priority; a later call only waits.
    if (m_work.state == PackDownloadWork::kNotQueued &&
        !AssetStoreMgr::QueueSceneGraphWork(0, m_project, m_asset, m_bBag, m_subKey, m_work))
        m_bError = true;
    if (priority <= 0)
        return;
    // A failed wait still raises m_bDownloaded below, so m_bError tells success from failure.
    if (!AssetStoreMgr::WaitForDownloadWork(m_work))
        m_bError = true;
    m_bDownloaded = true;
}

void IPackDownload::Abort(bool) {
    AssetStoreMgr::AbortDownloadWork(m_work);
}
