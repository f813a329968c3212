/*
 * Makes downloads that fetch nothing: each one is a single lookup of a file name in the local
 * stores. The factory turns project and name into a file name through m_fileNameOf, and
 * LocalOnlyDownload runs the search on its first Download and keeps the result.
 */
#include "Res/Packs/LocalOnlyDownloadFactory.h"

#include <utility>

#include "Res/Manager/AssetStoreMgr.h"
#include "Utils/Files/FileVer.h"

namespace {

// Complete at once: downloaded when the file was found in a store (or there is nothing to find), else an
// error.
class LocalOnlyDownload : public IAssetDownload {
public:
    using IAssetDownload::isDownloaded;
    LocalOnlyDownload(QXString<char> fileName, QXString<char> pathName)
        : m_fileName(std::move(fileName)), m_pathName(std::move(pathName)) {}

    void Download(int) override {
        // The search runs once; a file that reaches a store later does not change the result.
        if (m_done)
            return;
        m_done = true;
        if (m_fileName.empty())
            return;
        FileVer ver(m_fileName, 0, 0);
        m_error = !AssetStoreMgr::SearchAndDir(ver, m_pathName);
    }
    // True after the first Download even when the search failed, so a caller must ask isError as
    // well.
    bool isDownloaded() const override { return m_done; }
    bool isError() const override { return m_error; }
    bool isShuttingDown() const override { return false; }
    void Abort(bool) override {}
    void WaitForLowPriorityCompletion(int) override { Download(0); }

private:
    QXString<char> m_fileName;
    QXString<char> m_pathName;
    bool m_done = false;
    bool m_error = false;
};

} // namespace

LocalOnlyDownloadFactory::LocalOnlyDownloadFactory(FileNameOf fileNameOf, QXString<char> pathName)
    : m_fileNameOf(std::move(fileNameOf)), m_pathName(std::move(pathName)) {}

CountedPointer<IAssetDownload> LocalOnlyDownloadFactory::makeEmptyDownload() {
    CountedPointer<IAssetDownload> download(new LocalOnlyDownload(QXString<char>(), m_pathName));
    // Run here, so that the caller receives it already complete.
    download->Download(0);
    return download;
}

CountedPointer<IAssetDownload> LocalOnlyDownloadFactory::makeStandaloneDownload(const QXString<char>& project,
                                                                                const QXString<char>& name,
                                                                                bool isBag) {
    // Calling an empty std::function would throw, so without a naming function no download is
    // made.
    if (!m_fileNameOf)
        return nullptr;
    return CountedPointer<IAssetDownload>(
        new LocalOnlyDownload(m_fileNameOf(project, name, isBag), m_pathName));
}
