#include "Res/Packs/IAssetDownload.h"

#include <atomic>
#include <vector>

#include "Res/Assets/IAssetDesc.h"

namespace {

std::atomic<IAssetDownloadFactory*> g_assetDownloadFactory{nullptr};

} // namespace

void IAssetDownloadFactory::install(IAssetDownloadFactory* factory) {
    g_assetDownloadFactory.store(factory);
}

IAssetDownloadFactory* IAssetDownloadFactory::installed() {
    return g_assetDownloadFactory.load();
}

CountedPointer<IAssetDownload> IAssetDownloadFactory::CreateProjectDownload(const QXString<char>& project,
                                                                            const QXString<char>& asset,
                                                                            bool isBag,
                                                                            const QXString<char>& bagName) {
    IAssetDownloadFactory* factory = installed();
    if (!factory || project.empty() || asset.empty())
        return nullptr;
    return factory->makeProjectDownload(project, asset, isBag, bagName);
}

CountedPointer<IAssetDownload>
IAssetDownloadFactory::CreateLooseDownload(const std::list<CountedPointer<IAssetDesc>>& assets,
                                           const QXString<char>& name) {
    IAssetDownloadFactory* factory = installed();
    return factory ? factory->makeLooseDownload(assets, name) : nullptr;
}

CountedPointer<IAssetDownload> IAssetDownloadFactory::CreateEmptyDownload() {
    IAssetDownloadFactory* factory = installed();
    return factory ? factory->makeEmptyDownload() : nullptr;
}

CountedPointer<IAssetDownload> IAssetDownloadFactory::CreateStandaloneDownload(const QXString<char>& project,
                                                                               const QXString<char>& name,
                                                                               bool wait) {
    IAssetDownloadFactory* factory = installed();
    if (!factory || project.empty() || name.empty())
        return nullptr;
    return factory->makeStandaloneDownload(project, name, wait);
}

bool IAssetDownloadFactory::SplitFullQAssetName(const QXString<char>& fullName, QXString<char>& project,
                                                QXString<char>& asset) {
    // The parts between dots, empty ones skipped: exactly two make a project and an asset name.
    std::vector<QXString<char>> parts;
    size_t start = 0;
    while (start <= fullName.size()) {
        size_t dot = fullName.find('.', start);
        if (dot == QXString<char>::npos)
            dot = fullName.size();
        if (dot > start) {
            if (parts.size() == 2)
                return false;
            parts.push_back(fullName.substr(start, dot - start));
        }
        start = dot + 1;
    }
    if (parts.size() != 2)
        return false;
    project = parts[0];
    asset = parts[1];
    return true;
}
