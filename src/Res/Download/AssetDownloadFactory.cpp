/*
 * Turns requests for scenes, bags and descriptor lists into download objects. The creators share
 * one entry test and answer null when it fails or when a name or list they need is empty, so a
 * caller has to check the result. Loose downloads are built from descriptor subsets or keys, with
 * a name and the default policy. The standalone creator takes the longest path: it asks the
 * server, falls back to a search of the stores, and lets the visitor defined last fetch files
 * while the descriptor's dependencies load.
 */
#include "Res/Download/AssetDownloadFactory.h"

#include "Net/Transport/NetApp.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Res/Client/IResSuper.h"
#include "Res/Download/ILooseDownload.h"
#include "Res/Download/IPackDownload.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetGroup.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

// The common entry test of every creator.
bool assetDownloadsPossible() {
    // Evaluated anew on each call, so a creator that worked earlier returns null once shutdown is
    // reported.
    return NetApp::ready() && !IAssetDownloadFactory::isShutdown();
}

} // namespace

IAssetDownloadFactory* builtInAssetDownloadFactory() {
    return &AssetDownloadFactory::instance();
}

AssetDownloadFactory& AssetDownloadFactory::instance() {
    static AssetDownloadFactory factory;
    return factory;
}

CountedPointer<IAssetDownload> AssetDownloadFactory::makeEmptyDownload() {
    if (!assetDownloadsPossible())
        return nullptr;
    return CountedPointer<IAssetDownload>(new IEmptyDownload());
}

CountedPointer<IAssetDownload>
AssetDownloadFactory::makeLooseDownload(const std::list<CountedPointer<IAssetDesc>>& descs,
                                        const QXString<char>& name) {
    if (!assetDownloadsPossible() || descs.empty())
        return nullptr;
    std::list<CountedPointer<IAssetDescSubset>> subsets;
    for (const CountedPointer<IAssetDesc>& desc : descs)
        subsets.emplace_back(new IAssetDescSubset(desc));
    return CountedPointer<IAssetDownload>(new ILooseDownload(subsets, name, cm_defaultPolicyName));
}

CountedPointer<IAssetDownload> AssetDownloadFactory::makeProjectDownload(const QXString<char>& project,
                                                                         const QXString<char>& asset, bool isBag,
                                                                         const QXString<char>& subKey) {
    // An empty part is refused because the parts are joined with a dot below and would give a key
    // such as ".Door".
    if (!assetDownloadsPossible() || project.empty() || asset.empty())
        return nullptr;
    // The pack download takes project and asset apart; the loose one needs them joined, so "Alpha"
    // and "Door" become "Alpha.Door".
    if (NetApp::sm_usePackFiles.load())
        return CountedPointer<IAssetDownload>(new IPackDownload(project, asset, isBag, subKey));
    const QXString<char> full = project + "." + asset;
    IAssetDescKeySubset key(full, isBag ? KeyAssetFile::kAssetBagRuntime : KeyAssetFile::kSceneRuntime);
    key.m_subKey = subKey;
    std::list<IAssetDescKeySubset> keys{key};
    return CountedPointer<IAssetDownload>(new ILooseDownload(keys, full, cm_defaultPolicyName));
}

CountedPointer<IAssetDownload> AssetDownloadFactory::makeStandaloneDownload(const QXString<char>& project,
                                                                            const QXString<char>& name, bool isBag) {
    if (!assetDownloadsPossible() || project.empty() || name.empty())
        return nullptr;
    const QXString<char> full = project + "." + name;
    // Used as the name of a loose download only: "Alpha.Door" becomes "Alpha.Door Bag" or
    // "Alpha.Door Scene", while lookups go on using the plain full name.
    const QXString<char> display = full + (isBag ? " Bag" : " Scene");
    if (NetApp::sm_usePackFiles.load())
        return CountedPointer<IAssetDownload>(new IPackDownload(project, name, isBag, QXString<char>()));
    const KeyAssetFile::supportedType type = isBag ? KeyAssetFile::kAssetBagRuntime : KeyAssetFile::kSceneRuntime;
    CountedPointer<IAssetDesc> desc;
    // Stays false when the server says no, hands back a null descriptor or throws; each of these
    // leads to the store search below.
    bool known = false;
    try {
        known = IResSuper::askAssetDesc(full, isBag ? IAssetDesc::cm_strAssetBagType : IAssetDesc::cm_strSceneType,
                                        desc) &&
                desc;
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "", "IAssetDownloadFactory", "CreateStandaloneDownload", "Caught " << e.toString());
    } catch (...) {
        QX_LOG(AppLog::kError, "", "IAssetDownloadFactory", "CreateStandaloneDownload",
               "Caught unknown exception.");
    }
    if (!known) {
        FileVer ver;
        KeyAssetFile::BuildFileVer(full, 0, type, ver);
        // The search works on ver itself, and the descriptor made next takes its revision from
        // there.
        if (!AssetStoreMgr::SearchAndDir(ver, AssetStoreMgr::sm_defaultSearchPath))
            return nullptr;
        desc = CountedPointer<IAssetDesc>(new IAssetDesc(full, ver.revision, type));
        // A failure while loading dependencies is logged and goes no further: the descriptor is
        // still wrapped and returned as a download.
        try {
            BringLocalAssetDescVisitor visitor;
            desc->LoadAssetDescDependencies(&visitor, false);
        } catch (const IException& e) {
            QX_LOG(AppLog::kDebug, "", "IAssetDownloadFactory", "CreateStandaloneDownload",
                   "Caught " << e.toString());
        } catch (...) {
            QX_LOG(AppLog::kError, "", "IAssetDownloadFactory", "CreateStandaloneDownload",
                   "Caught unknown exception.");
        }
        IAssetDesc::CleanThreadFixupAssetMap();
    }
    std::list<CountedPointer<IAssetDescSubset>> subsets;
    subsets.emplace_back(new IAssetDescSubset(desc));
    return CountedPointer<IAssetDownload>(new ILooseDownload(subsets, display, cm_defaultPolicyName));
}

// Runs however the visitor's scope ends, so the cleanup for this thread also happens when loading
// the dependencies throws.
BringLocalAssetDescVisitor::~BringLocalAssetDescVisitor() {
    IAssetDesc::CleanThreadFixupAssetMap();
}

void BringLocalAssetDescVisitor::PreOpenStorage(IAssetDesc* desc) {
    if (!desc)
        return;
    CountedPointer<AssetGroup> group(new AssetGroup(QXString<char>()));
    group->Add(desc->GetFileVer());
    AssetStoreMgr::BringLocal(*group, AssetStoreMgr::sm_defaultSearchPath);
    // An empty list means nothing is left to fetch. Otherwise the flag keeps its former value, and
    // no error is raised here.
    if (group->FilesToBring().empty())
        desc->m_local = true;
}
