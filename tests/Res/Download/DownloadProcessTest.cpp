// The download service and its clients in two processes: this test program started again as the service (a
// file-system store over a folder of files made by `head -c N /dev/urandom`, listening on 127.0.0.1), and this
// process pulling and being pushed every file, each received file compared with its original by `cmp`; then a
// service stopped with SIGSTOP in the middle of a push leaves the push download to time out.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "Net/Server/Listener.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Res/Download/Download.h"
#include "Res/Download/Download_i.h"
#include "Res/Download/PushDownload.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/SelfProcess.h"
#include "Utils/Config/ConfigFile.h"

namespace downloadprocesstest {

namespace fs = std::filesystem;

constexpr const char* kServeDirVariable = "ORRINDAL_DOWNLOAD_SERVE_DIR";

// Waits until `path` exists; false after `seconds`.
bool waitForFile(const fs::path& path, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Writes received pieces to files of a folder, each piece where the last one of its file ended.
class FolderWriter {
public:
    explicit FolderWriter(fs::path folder) : m_folder(std::move(folder)) { fs::create_directories(m_folder); }
    void add(const std::list<QX::FileInfo>& pieces) {
        for (const QX::FileInfo& piece : pieces) {
            const fs::path path = m_folder / std::string(piece.name);
            EXPECT_EQ(fs::exists(path) ? fs::file_size(path) : 0u, piece.offset) << piece.name;
            std::ofstream(path, std::ios::binary | std::ios::app)
                .write(reinterpret_cast<const char*>(piece.data.data()), std::streamsize(piece.data.size()));
        }
    }
    fs::path file(const std::string& name) const { return m_folder / name; }

private:
    fs::path m_folder;
};

// Writes what the service pushes; `onFirst` runs when the first pieces arrive.
class WritingPush : public PushDownload {
public:
    WritingPush(uint32_t ticks, FolderWriter& out, std::function<void()> onFirst = {})
        : PushDownload(ticks), m_out(out), m_onFirst(std::move(onFirst)) {}
    bool storeData(std::list<QX::FileInfo>& pieces) override {
        m_out.add(pieces);
        if (m_onFirst)
            std::exchange(m_onFirst, {})();
        return true;
    }

private:
    FolderWriter& m_out;
    std::function<void()> m_onFirst;
};

// The service process: serves the folder "served" of the directory named by the environment, writes the port it
// listens on to "port" and runs until "stop" appears there.
TEST(DownloadServiceChild, ServesAFolder) {
    const char* dir = std::getenv(kServeDirVariable);
    if (dir == nullptr)
        GTEST_SKIP() << "runs only as the service process of DownloadProcesses";
    ConfigFile file(true);
    file.insert("served", "type", IVariant("fs"));
    file.insert("served", "path", IVariant((std::string(dir) + "/served").c_str()));
    AssetStoreMgr::StoreConfig config;
    config.configuration = &file;
    AssetStoreMgr::registerPath("servedPath", "served", config);
    NetApp::sm_AlwaysUseSendProxy = NetApp::kProxyNever;
    ConnectionManager::installServerWorker(nullptr);
    auto manager = std::make_unique<ConnectionManager>();
    NetApp::sm_ready = true;
    CountedPointer<Download_i> service(new Download_i("Download"));
    service->addSearchPath("servedPath");
    SmartBody::dupl(service.get());
    ConnectionManager::addInterface(service.get());
    Endpoint endpoint("127.0.0.1", 0);
    ISocket socket = ListenerBase::createListenerSocket(endpoint, ASocket::kStream);
    manager->addListener(endpoint, socket, "test", false, true, nullptr);
    {
        std::ofstream(std::string(dir) + "/port.part") << endpoint.port;
    }
    fs::rename(std::string(dir) + "/port.part", std::string(dir) + "/port");
    EXPECT_TRUE(waitForFile(std::string(dir) + "/stop", 600));
    ConnectionManager::removeInterface("Download");
    manager.reset();
    NetApp::sm_ready = false;
    AssetStoreMgr::clearSearchPaths();
}

TEST(DownloadProcesses, FilesOfRandomBytesArriveWholeAndAStoppedServiceTimesOut) {
    testsupport::ScopedTempDir dir;
    const fs::path served = fs::path(dir.path()) / "served";
    fs::create_directories(served);
    struct Case {
        size_t size;
        uint32_t chunk;
    };
    const Case cases[] = {{0, 65536}, {1, 65536}, {65535, 65536}, {65536, 65536}, {65537, 65536}, {2500, 1000}};
    const auto makeFile = [&](const std::string& name, size_t size) {
        const std::string bytes = testsupport::runProgram({"head", "-c", std::to_string(size), "/dev/urandom"});
        ASSERT_EQ(bytes.size(), size);
        std::ofstream(served / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    };
    for (const Case& c : cases)
        makeFile("f" + std::to_string(c.size), c.size);
    makeFile("long", 8u << 20); // 8,389 pushes of 1000 bytes: more than the sockets between hold

    const pid_t child = testsupport::spawnSelf("DownloadServiceChild.ServesAFolder",
                                               {std::string(kServeDirVariable) + "=" + dir.path()});
    ASSERT_GT(child, 0);
    const bool listening = waitForFile(fs::path(dir.path()) / "port", 60);
    unsigned port = 0;
    std::ifstream(fs::path(dir.path()) / "port") >> port;
    const Endpoint service("127.0.0.1", static_cast<unsigned short>(port));

    NetApp::sm_AlwaysUseSendProxy = NetApp::kProxyNever;
    ConnectionManager::installServerWorker(nullptr);
    auto manager = std::make_unique<ConnectionManager>();
    if (listening && port != 0) {
        FolderWriter pulled(fs::path(dir.path()) / "pulled");
        FolderWriter pushed(fs::path(dir.path()) / "pushed");
        for (const Case& c : cases) {
            const std::string name = "f" + std::to_string(c.size);
            SCOPED_TRACE(name);
            const FileVerList files{FileVer(name.c_str(), 0, 0)};
            Download client("Download", c.chunk);
            client.useSpecificEndpoint(service);
            std::list<QX::FileInfo> pieces;
            const uint32_t token = client.prepare(files, "servedPath", 1, false, pieces, 0xFFFFFFFF);
            pulled.add(pieces);
            for (bool more = token != 0; more;) {
                more = client.getNext(token, pieces);
                pulled.add(pieces);
            }
            WritingPush push(15, pushed);
            push.configureConnection(service);
            push.download(files, c.chunk, "servedPath", 1, false, 0xFFFFFFFF);
            push.deinitialize();
            for (const fs::path& received : {pulled.file(name), pushed.file(name)}) {
                if (c.size == 0 && !fs::exists(received))
                    continue; // an empty file brings no piece to write
                testsupport::runProgram({"cmp", (served / name).string(), received.string()});
            }
        }

        // The service stopped (SIGSTOP) once its first pieces of a long push arrived: what its socket still
        // held arrives, then nothing; the download gives up after its ticks.
        FolderWriter partial(fs::path(dir.path()) / "partial");
        WritingPush stopped(2, partial, [child] { kill(child, SIGSTOP); });
        stopped.configureConnection(service);
        CapturedLog log;
        EXPECT_FALSE(stopped.download(FileVerList{FileVer("long", 0, 0)}, 1000, "servedPath", 1, false,
                                      0xFFFFFFFF));
        EXPECT_EQ(stopped.state(), PushDownload::kCancelled);
        EXPECT_EQ(log.linesWith("Timeout waiting for Download Server").size(), 1u);
        EXPECT_LT(fs::file_size(partial.file("long")), fs::file_size(served / "long"));
        stopped.deinitialize();
        kill(child, SIGCONT);
    } else {
        ADD_FAILURE() << "the service process did not start listening";
    }
    PushDownload::shutdown(false);
    manager.reset();

    std::ofstream(fs::path(dir.path()) / "stop") << "";
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the service process ended with " << status;
}

} // namespace downloadprocesstest
