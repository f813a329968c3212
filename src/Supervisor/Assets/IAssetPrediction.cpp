/*
 * Lets the insertion into the index decide whether a download is new, so list and index grow
 * together.
 */
#include "Supervisor/Assets/IAssetPrediction.h"

IAssetPrediction IAssetPrediction::dummy;

bool IAssetPrediction::Add(const CountedPointer<IAssetDownload>& download) {
    if (!m_index.emplace(download.get(), m_downloads.size()).second)
        return false;
    m_downloads.push_back(download);
    return true;
}

void IAssetPrediction::clear() {
    m_downloads.clear();
    m_index.clear();
}
