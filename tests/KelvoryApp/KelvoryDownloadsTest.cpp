// The program's stores and downloads: every store kind the factory does not build itself is registered (the
// runtime's "localStore" is a volume store), and downloads are made by the built-in factory while networking
// is ready, else answered from the local stores alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "KelvoryApp/Kelvory.h"
#include "Net/Transport/NetApp.h"
#include "NetClient/IAdmin.h"
#include "Res/Download/ILooseDownload.h"
#include "Res/Download/IPackDownload.h"
#include "Res/Files/ASFSReplica.h"
#include "Res/Http/ASHttp.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Packs/IAssetDownload.h"
#include "Res/Stores/ASSQLite.h"
#include "Res/Stores/ASTee.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Res/Volumes/ASVolumeStore.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigFile.h"

namespace kelvorydownloadstest {

// Sets up asset stores over a temporary folder and checks which classes the search path and the
// download factory produce. SetUp registers the store kinds and the factory and prepares a
// configuration; each test adds its sections and files, registers the "default" path and only then
// asks for stores or downloads. Readiness, pack files, cache root, search paths and registrations
// are shared by the whole process, so TearDown resets them. The readiness flag is changed under
// NetApp's mutex.
void setNetReady(bool ready) {
    QX::MutexLock hold(NetApp::sm_mutex);
    NetApp::sm_ready = ready;
}

class KelvoryDownloads : public testing::Test {
protected:
    void SetUp() override {
        KelvoryApplication::installDownloads();
        IAdmin::sm_cacheRootDir = m_dir.path();
        // Remembered because the flag is global and the tests change it; TearDown puts the old
        // value back.
        m_usedPacks = NetApp::sm_usePackFiles.load();
        NetApp::sm_usePackFiles = false;
        // Held by pointer, so sections a test inserts into m_file later are seen when it registers
        // its path.
        m_config.configuration = &m_file;
        m_config.localStoreType = "volume";
        m_config.defaultMaxSize = 1000;
        // The plain folder store that the "tee" and "replica" sections refer to by name.
        m_file.insert("files", "type", IVariant("fs"));
        m_file.insert("files", "path", IVariant((m_dir / "files").c_str()));
    }
    void TearDown() override {
        setNetReady(false);
        AssetStoreMgr::clearSearchPaths();
        IAssetDownloadFactory::install(nullptr);
        // Registering null takes a kind out again, so later tests do not find this fixture's
        // registrations.
        for (const char* type : {"volume", "tee", "replica", "sqlite", "http", "net", "peer"})
            AssetStoreMgr::registerStoreKind(type, nullptr);
        NetApp::sm_usePackFiles = m_usedPacks;
        IAdmin::sm_cacheRootDir.clear();
    }
    // False both for a null store and for one of another class, as the cast gives null in either
    // case.
    template <class T> bool madeAs(const char* name) {
        return dynamic_cast<T*>(AssetStoreMgr::fetchExistingStore(name).get()) != nullptr;
    }

    testsupport::ScopedTempDir m_dir;
    ConfigFile m_file{true};
    AssetStoreMgr::StoreConfig m_config;
    bool m_usedPacks = true;
};

TEST_F(KelvoryDownloads, EveryStoreKindASearchPathMayNameIsMade) {
    m_file.insert("both", "type", IVariant("tee"));
    m_file.insert("both", "primary", IVariant("files"));
    m_file.insert("links", "type", IVariant("replica"));
    m_file.insert("links", "fileStore", IVariant("files"));
    m_file.insert("db", "type", IVariant("sqlite"));
    m_file.insert("db", "filename", IVariant((m_dir / "db.sqlite").c_str()));
    m_file.insert("web", "type", IVariant("http"));
    m_file.insert("web", "url", IVariant("http://127.0.0.1:1/content"));
    // "files" is not on the path itself; it is reached through "both" and "links", which name it
    // in their sections.
    AssetStoreMgr::registerPath("default", "localStore both links db web", m_config);
    EXPECT_TRUE(madeAs<ASVolumeStore>("localStore"))
        << "the runtime's local store with no section of its own";
    EXPECT_TRUE(std::filesystem::is_directory(m_dir / "qxassets")) << "under the cache root";
    EXPECT_TRUE(madeAs<ASTee>("both"));
    EXPECT_TRUE(madeAs<ASFSReplica>("links"));
    EXPECT_TRUE(madeAs<ASSQLite>("db"));
    EXPECT_TRUE(madeAs<ASHttp>("web"));
    AssetStoreChain chain;
    ASSERT_TRUE(AssetStoreMgr::GetStoreChain("default", chain));
    // localStore, both, links and db are the four local ones; web is the remote one.
    EXPECT_EQ(chain.m_localStores.size(), 4u);
    EXPECT_EQ(chain.m_remoteStores.size(), 1u);
}

TEST_F(KelvoryDownloads, TheBuiltInFactoryWhileNetworkingIsReadyElseTheLocalStoresAlone) {
    // The store's root is "files", and the scene Lesson of project Lab is found below it as
    // QX/Lab/Lesson.irt.
    std::filesystem::create_directories(m_dir / "files/QX/Lab");
    std::ofstream(m_dir / "files/QX/Lab/Lesson.irt") << "scene";
    AssetStoreMgr::registerPath("default", "files", m_config);

    setNetReady(false);
    EXPECT_EQ(IAssetDownloadFactory::CreateProjectDownload("Lab", "Lesson", false, "").get(), nullptr)
        << "projects come from servers and peers";
    CountedPointer<IAssetDownload> scene =
        IAssetDownloadFactory::CreateStandaloneDownload("Lab", "Lesson", false);
    ASSERT_NE(scene.get(), nullptr);
    // The result is checked right after the call with no waiting, so a local answer has to be
    // complete when Download returns.
    scene->Download(1);
    EXPECT_TRUE(scene->isDownloaded() && !scene->isError()) << "a store holds the scene";
    CountedPointer<IAssetDownload> bag =
        IAssetDownloadFactory::CreateStandaloneDownload("Lab", "Lesson", true);
    ASSERT_NE(bag.get(), nullptr);
    bag->Download(1);
    EXPECT_TRUE(bag->isError()) << "no store holds a bag of that name";
    CountedPointer<IAssetDownload> empty = IAssetDownloadFactory::CreateEmptyDownload();
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_TRUE(empty->isDownloaded() && !empty->isError()) << "complete at once";
    // Tells the two sources apart: the same request yields an IEmptyDownload once networking is
    // ready, as checked below.
    EXPECT_EQ(dynamic_cast<IEmptyDownload*>(empty.get()), nullptr) << "not the built-in factory's";

    // Nothing is installed again: the choice between the two ways is made at each request, so
    // flipping the flag is enough.
    setNetReady(true);
    CountedPointer<IAssetDownload> project =
        IAssetDownloadFactory::CreateProjectDownload("Lab", "Lesson", false, "");
    // Has to be an assertion that stops the test, because the next line casts without a check.
    ASSERT_NE(dynamic_cast<ILooseDownload*>(project.get()), nullptr);
    EXPECT_EQ(static_cast<ILooseDownload*>(project.get())->name(), "Lab.Lesson");
    EXPECT_NE(dynamic_cast<IEmptyDownload*>(IAssetDownloadFactory::CreateEmptyDownload().get()), nullptr);
    // Also read at each request: the same arguments that gave a loose download above now give a
    // pack download.
    NetApp::sm_usePackFiles = true;
    EXPECT_NE(dynamic_cast<IPackDownload*>(
                  IAssetDownloadFactory::CreateProjectDownload("Lab", "Lesson", false, "").get()),
              nullptr)
        << "with pack files";
}

} // namespace kelvorydownloadstest
