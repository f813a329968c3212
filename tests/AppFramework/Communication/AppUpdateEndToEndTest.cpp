// The self-update end to end over 127.0.0.1: the "Supervisor" client asks the fake server of the client's
// tests for the latest version (its stored reply: 12), the download service runs in a process of its own
// (DownloadNode) over a file-system store holding version 12's signed manifest and files, and the update
// stores "updatefs" (files) and "updatenet" (the network store) bring them here.
#include <memory>

#include "AppFramework/Communication/AppUpdateTestSupport.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "NetClient/NetworkShutdown.h"
#include "Res/Client/SupervisorTestSupport.h"
#include "Res/Download/PushDownload.h"
#include "Res/Remote/ASNet.h"
#include "Res/Remote/RemoteTestSupport.h"
#include "Res/Stores/LocalStore.h"

namespace appupdatetest {

// Swaps the base fixture's store for ones built from configuration. SetUp removes the registered
// "update" path and brings up a connection manager, fillServedStore writes the served files and
// starts the service process, and the test body registers a new "update" path before it runs the
// update.
class UpdateEndToEnd : public UpdateWorld {
public:
    void SetUp() override {
        UpdateWorld::SetUp();
        AssetStoreMgr::unregisterPath("update");
        AssetStoreMgr::unregisterStore(m_store.get());
        // Network state and settings are static, so leftovers of an earlier test are cleared
        // before the new manager is made.
        nettest::shutDownNetwork();
        NetApp::resetSettings();
        NetApp::sm_AlwaysUseSendProxy = NetApp::kProxyNever;
        ConnectionManager::installServerWorker(nullptr);
        m_manager = std::make_unique<ConnectionManager>();
        NetApp::sm_ready = true;
        ASNet::registerStoreKind();
        m_stores.configuration = &m_file;
    }
    void TearDown() override {
        // The service process, the stores and the downloads go before the connection manager, so
        // nothing that may use the network outlives it.
        m_node.reset();
        AssetStoreMgr::clearSearchPaths();
        PushDownload::shutdown(false);
        m_manager.reset();
        NetApp::sm_ready = false;
        nettest::shutDownNetwork();
        NetApp::resetSettings();
        // The store kind and the runtime version are static too and would otherwise carry over
        // into later tests.
        AssetStoreMgr::registerStoreKind("net", nullptr);
        AssetStoreMgr::defaultRuntimeVersion(0xFFFFFFFF);
        UpdateWorld::TearDown();
    }

    // Version `latest` of the files into the served file-system store, each at its revision.
    void fillServedStore(int latest) {
        // The same folder is the path of the "fill" store and the one given to the service
        // process, so what is written here is what gets served.
        const std::string root = m_dir / "served";
        fs::create_directories(root);
        m_file.insert("fill", "type", IVariant("fs"));
        m_file.insert("fill", "path", IVariant(root.c_str()));
        CountedPointer<AssetStore> store = AssetStoreMgr::findOrCreateStore("fill", m_stores);
        auto* local = dynamic_cast<LocalStore*>(store.get());
        ASSERT_TRUE(local);
        auto put = [&](const std::string& name, uint32_t revision, const std::string& bytes) {
            CountedPointer<AssetFileHandle> handle =
                local->create(FileVer(name.c_str(), revision, uint32_t(bytes.size())));
            ASSERT_TRUE(handle) << name;
            // An empty file skips the write but is still marked complete below.
            if (!bytes.empty())
                handle->FileSeekWrite(reinterpret_cast<const unsigned char*>(bytes.data()),
                                      int32_t(bytes.size()), 0);
            handle->MarkEOF();
        };
        const std::string out = m_server + "/" + m_manifestName;
        // The manifest goes in under revision 12 together with its signature, read from beside the
        // written file; the other files go in under revision 2.
        m_manifestV2 = writeManifest(m_v2, latest, out, m_key);
        put(m_manifestName, uint32_t(latest), m_manifestV2);
        put(m_manifestName + ".sig", uint32_t(latest), readAll(out + ".sig"));
        for (const FileSpec& f : m_v2)
            if (f.type != "MAN" && f.version == 2 && f.status == "CURRENT")
                put(f.name, 2, f.bytes);
        // Flushed and unregistered before the service process starts on the same folder.
        store->flushCache(0xFFFFFFFF);
        AssetStoreMgr::unregisterStore(store.get());
        m_node = std::make_unique<remotetest::ServiceNode>(root, "update");
    }

    ConfigFile m_file{true};
    AssetStoreMgr::StoreConfig m_stores;
    std::unique_ptr<ConnectionManager> m_manager;
    std::unique_ptr<remotetest::ServiceNode> m_node;
};

TEST_F(UpdateEndToEnd, FakeServerAndDownloadServiceBringTheUpdate) {
    const int latest = 12; // the version the fake server's stored reply names
    // The manifest lists itself, so its own entry must say 12 before the manifest is written; the
    // other entries keep their versions.
    for (FileSpec& f : m_v2)
        if (f.type == "MAN")
            f.version = latest;
    install();
    fillServedStore(latest);

    admintest::SecurityServer supervisor;
    supervisor.answer("getAssetVer", supervisortest::SupervisorGolden::get()["reply_getAssetVer_true"]);
    // Uses a new client for each query, pointed at the fake server. The lambda holds `supervisor`
    // by reference, so it must not be called after this test body ends.
    IAppUpdate::sm_latestVersionQuery = [&](const QXString<char>& name, unsigned& found) {
        ISupervisor client;
        client.useSpecificEndpoint(supervisor.endpoint());
        return client.getAssetVer(name, "R", found);
    };
    m_file.insert("updatefs", "type", IVariant("fs"));
    m_file.insert("updatefs", "path", IVariant((m_cache + "/updatefs").c_str()));
    m_file.insert("updatenet", "type", IVariant("net"));
    m_file.insert("updatenet", "serverEP", IVariant(m_node->text().c_str()));
    // Registered once both sections are in m_file, because the stores are made from that
    // configuration.
    AssetStoreMgr::registerPath("update", "updatefs updatenet", m_stores);

    const auto oldExe = readAll(m_app + "/orrindal");
    int compare = 0;
    ASSERT_EQ(runUpdate(&compare), IAppUpdate::kComplete) << m_lastText;
    EXPECT_EQ(compare, 3);
    // At least one request shows that the service process took part and the files were not all
    // found locally.
    EXPECT_GE(m_node->served(), 1);
    EXPECT_EQ(readAll(m_app + "/orrindal"), m_v2[0].bytes);
    EXPECT_EQ(readAll(m_resource + "/sub/new.txt"), "a new file\n");
    EXPECT_EQ(readAll(m_resource + "/" + m_manifestName), m_manifestV2);
    EXPECT_FALSE(fs::exists(m_resource + "/gone.txt"));
    EXPECT_EQ(modeOf(m_app + "/orrindal"), 0755);
    EXPECT_EQ(modeOf(m_resource + "/sub/new.txt"), 0644);
    EXPECT_EQ(readAll(backup() + "/orrindal"), oldExe);
    EXPECT_EQ(testsupport::runProgram({"find", m_app, m_resource, "-perm", "-o+w"}), "");
}

} // namespace appupdatetest
