/*
 * Sends each request for an asset download to one of two factories and, at start-up, makes the
 * store kinds and this chooser known to the runtime. The make methods share one pattern: ask
 * online(), then pass the arguments unchanged to the built-in factory or to the local-only member.
 * Nothing remembers the answer, so two requests in a row can go to different factories when the
 * network comes up between them.
 */
#include "KelvoryApp/KelvoryDownloadFactory.h"

#include <utility>

#include "AppFramework/Framework/Files/ISceneGraph.h"

#include "KelvoryApp/Kelvory.h"
#include "Net/Transport/NetApp.h"
#include "Res/Download/AssetDownloadFactory.h"
#include "Res/Files/ASFSReplica.h"
#include "Res/Http/ASHttp.h"
#include "Res/Remote/ASNet.h"
#include "Res/Remote/ASPeer.h"
#include "Res/Stores/ASSQLite.h"
#include "Res/Stores/ASTee.h"
#include "Res/Volumes/ASVolumeStore.h"

// The local-only factory is built here whatever the network's state, so it is ready for the first
// request made before networking is.
KelvoryDownloadFactory::KelvoryDownloadFactory(LocalOnlyDownloadFactory::FileNameOf fileNameOf)
    : m_offline(std::move(fileNameOf)) {}

bool KelvoryDownloadFactory::online() {
    return NetApp::ready();
}

CountedPointer<IAssetDownload> KelvoryDownloadFactory::makeProjectDownload(const QXString<char>& project,
                                                                           const QXString<char>& asset,
                                                                           bool isBag,
                                                                           const QXString<char>& bagName) {
    // Tested per call rather than once at construction, because this object is installed at
    // start-up and outlives changes of the network's state.
    if (online())
        return AssetDownloadFactory::instance().makeProjectDownload(project, asset, isBag, bagName);
    return m_offline.makeProjectDownload(project, asset, isBag, bagName);
}

CountedPointer<IAssetDownload>
KelvoryDownloadFactory::makeLooseDownload(const std::list<CountedPointer<IAssetDesc>>& assets,
                                          const QXString<char>& name) {
    if (online())
        return AssetDownloadFactory::instance().makeLooseDownload(assets, name);
    return m_offline.makeLooseDownload(assets, name);
}

CountedPointer<IAssetDownload> KelvoryDownloadFactory::makeEmptyDownload() {
    if (online())
        return AssetDownloadFactory::instance().makeEmptyDownload();
    return m_offline.makeEmptyDownload();
}

CountedPointer<IAssetDownload> KelvoryDownloadFactory::makeStandaloneDownload(const QXString<char>& project,
                                                                              const QXString<char>& name,
                                                                              bool isBag) {
    if (online())
        return AssetDownloadFactory::instance().makeStandaloneDownload(project, name, isBag);
    return m_offline.makeStandaloneDownload(project, name, isBag);
}

void KelvoryApplication::installDownloads() {
    // The volume store is the runtime's "localStore"; the remote stores are those of the search path; tee,
    // replica and SQLite stores are what a configuration may name besides.
    ASVolumeStore::registerStoreKind();
    ASTee::registerStoreKind();
    ASFSReplica::registerStoreKind();
    ASSQLite::registerStoreKind();
    ASHttp::registerStoreKind();
    ASNet::registerStoreKind();
    ASPeer::registerStoreKind();
    // Install receives a bare pointer, so the factory is a function-local static: it is built on
    // the first call and lasts until the program exits. A local without static would leave that
    // pointer dangling on return.
    static KelvoryDownloadFactory downloads(&ISceneGraph::FileNameOf);
    IAssetDownloadFactory::install(&downloads);
}
