/*
 * Creates downloads through whichever factory is in force and holds the state that the creators
 * share: the installed factory and the shutdown flag, both atomic. Each Create function asks
 * creatingFactory for the installed factory or the built-in one, and passes its arguments to the
 * matching make function. Once Shutdown has set the flag, creatingFactory gives null and so do the
 * creators. SplitFullQAssetName stands apart and touches none of that state.
 */
#include "Res/Packs/IAssetDownload.h"

#include <atomic>
#include <vector>

#include "Res/Assets/IAssetDesc.h"
#include "Res/Stores/AssetStore.h"
#include "Utils/Threads/ThreadManager.h"

namespace {

std::atomic<IAssetDownloadFactory*> g_assetDownloadFactory{nullptr};

} // namespace

const char* const IAssetDownloadFactory::cm_defaultPolicyName = "AssetGroup";
bool IAssetDownloadFactory::sm_bPurgeDownloaded = true;
std::atomic<bool> IAssetDownloadFactory::sm_bShutdown{false};
QX::Mutex IAssetDownloadFactory::sm_notFoundLock;

// The flag is set before the policies are cleared, so that a creation begun during the clearing
// already gives null. Code holding sm_notFoundLock sees no change of the flag while it holds the
// lock.
void IAssetDownloadFactory::Shutdown() {
    {
        QX::MutexLock hold(sm_notFoundLock);
        sm_bShutdown.store(true, std::memory_order_release);
    }
    ThreadManager::ClearPolicy(cm_defaultPolicyName);
    ThreadManager::ClearPolicy("PushDownload");
}

void IAssetDownloadFactory::install(IAssetDownloadFactory* factory) {
    g_assetDownloadFactory.store(factory);
}

IAssetDownloadFactory* IAssetDownloadFactory::installed() {
    return g_assetDownloadFactory.load();
}

namespace {

// The factory that makes the downloads: the installed one, else the built-in one; none after Shutdown.
IAssetDownloadFactory* creatingFactory() {
    // Tested before the installed factory is looked at, so that shutdown stops that one too.
    if (IAssetDownloadFactory::isShutdown())
        return nullptr;
    IAssetDownloadFactory* factory = IAssetDownloadFactory::installed();
    return factory ? factory : builtInAssetDownloadFactory();
}

} // namespace

CountedPointer<IAssetDownload> IAssetDownloadFactory::CreateProjectDownload(const QXString<char>& project,
                                                                            const QXString<char>& asset,
                                                                            bool isBag,
                                                                            const QXString<char>& bagName) {
    IAssetDownloadFactory* factory = creatingFactory();
    // Empty names are refused here, so a factory's makeProjectDownload is not reached with one
    // through this call.
    if (!factory || project.empty() || asset.empty())
        return nullptr;
    return factory->makeProjectDownload(project, asset, isBag, bagName);
}

CountedPointer<IAssetDownload>
IAssetDownloadFactory::CreateLooseDownload(const std::list<CountedPointer<IAssetDesc>>& assets,
                                           const QXString<char>& name) {
    IAssetDownloadFactory* factory = creatingFactory();
    return factory ? factory->makeLooseDownload(assets, name) : nullptr;
}

CountedPointer<IAssetDownload> IAssetDownloadFactory::CreateEmptyDownload() {
    IAssetDownloadFactory* factory = creatingFactory();
    return factory ? factory->makeEmptyDownload() : nullptr;
}

CountedPointer<IAssetDownload> IAssetDownloadFactory::CreateStandaloneDownload(const QXString<char>& project,
                                                                               const QXString<char>& name,
                                                                               bool isBag) {
    IAssetDownloadFactory* factory = creatingFactory();
    if (!factory || project.empty() || name.empty())
        return nullptr;
    return factory->makeStandaloneDownload(project, name, isBag);
}

bool IAssetDownloadFactory::SplitFullQAssetName(const QXString<char>& fullName, QXString<char>& project,
                                                QXString<char>& asset) {
    // Every segment between dots counts, empty ones too (a trailing dot gives an empty last segment).
    std::vector<QXString<char>> parts;
    AssetStore::SplitLines(fullName, '.', parts);
    // "proj.scene" gives two segments and is accepted; "scene" gives one and "proj.scene.part"
    // three, and both are refused before the outputs are written.
    if (parts.size() != 2)
        return false;
    project = parts[0];
    asset = parts[1];
    return true;
}
