// The world of the network benchmarks: a download service of this program on 127.0.0.1 serving 64 random
// files of 1 MiB from a file-system store ("servedPath"), and a file-system store to receive into
// ("receivedPath"); made once per program, on first use. Both stores live in one folder on a tmpfs
// (/dev/shm) unless ORRINDAL_BENCH_DIR names another place; the folder and whether it is a tmpfs are printed,
// since on a disk the stores' flushes to the device outweigh everything measured.
#pragma once

#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Net/Server/Listener.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Res/Download/Download.h"
#include "Res/Download/Download_i.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Support/BenchScratch.h"
#include "TestSupport/World/NetNamespace.h"
#include "Utils/Config/ConfigFile.h"

namespace netbench {

constexpr int kNetBenchFiles = 64;

// The service, its store of 64 random files, and the client's file-system store, made once for the program.
class World {
public:
    static World& get() {
        static World world;
        return world;
    }
    FileVerList files() const {
        FileVerList list;
        for (int i = 0; i < kNetBenchFiles; ++i)
            list.emplace_back(("f" + std::to_string(i)).c_str(), 0, 0);
        return list;
    }
    Endpoint endpoint;
    ConfigFile file{true};
    AssetStoreMgr::StoreConfig config;

private:
    World() {
        // ORRINDAL_BENCH_DIR chooses the file system (default the tmpfs /dev/shm, else /tmp).
        const char* chosen = std::getenv("ORRINDAL_BENCH_DIR");
        const std::string base = chosen ? chosen : benchsupport::shmDir();
        std::string pattern = base + "/orrnetbenchXXXXXX";
        const std::string dir = mkdtemp(pattern.data()) ? pattern : "/tmp/orrnetbench";
        m_dir = dir;
        struct statfs fs {};
        const bool tmpfs = statfs(dir.c_str(), &fs) == 0 && fs.f_type == 0x01021994; // TMPFS_MAGIC
        std::printf("network benchmark stores in %s (%s)\n", dir.c_str(),
                    tmpfs ? "tmpfs" : "not a tmpfs: the stores' flushes reach the device");
        std::fflush(stdout);
        std::filesystem::create_directories(dir + "/served");
        m_served = dir + "/served";
        std::mt19937 random(7);
        std::vector<char> bytes(1u << 20);
        for (int i = 0; i < kNetBenchFiles; ++i) {
            for (char& c : bytes)
                c = static_cast<char>(random());
            std::ofstream(dir + "/served/f" + std::to_string(i), std::ios::binary)
                .write(bytes.data(), bytes.size());
        }
        file.insert("served", "type", IVariant("fs"));
        file.insert("served", "path", IVariant((dir + "/served").c_str()));
        file.insert("received", "type", IVariant("fs"));
        file.insert("received", "path", IVariant((dir + "/received").c_str()));
        config.configuration = &file;
        AssetStoreMgr::registerPath("servedPath", "served", config);
        AssetStoreMgr::registerPath("receivedPath", "received", config);
        NetApp::sm_AlwaysUseSendProxy = NetApp::kProxyNever;
        ConnectionManager::installServerWorker(nullptr);
        m_manager = std::make_unique<ConnectionManager>();
        NetApp::sm_ready = true;
        auto* service = new Download_i("Download");
        service->addSearchPath("servedPath");
        ConnectionManager::addInterface(service);
        endpoint = Endpoint("127.0.0.1", 0);
        ISocket socket = ListenerBase::createListenerSocket(endpoint, ASocket::kStream);
        m_manager->addListener(endpoint, socket, "bench", false, true, nullptr);
    }

public:
    // Serves also on `address` (any port) in the network namespace `netns`: a thread that enters that
    // namespace makes the listening socket, and the connections it accepts stay in it. The endpoint listened
    // on; an empty host when the namespace could not be entered.
    Endpoint listenInNamespace(const testsupport::NetNamespace& netns, const std::string& address) {
        Endpoint listening(address.c_str(), 0);
        ISocket socket;
        bool entered = false;
        std::thread maker([&] {
            const auto inside = netns.enter();
            entered = inside.ok();
            if (entered)
                socket = ListenerBase::createListenerSocket(listening, ASocket::kStream);
        });
        maker.join();
        if (!entered)
            return Endpoint();
        m_manager->addListener(listening, socket, "bench-netns", false, true, nullptr);
        return listening;
    }
    const std::string& servedDir() const { return m_served; }

    ~World() {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

private:
    std::string m_dir;
    std::string m_served;
    std::unique_ptr<ConnectionManager> m_manager;
};

// Pulls every file of the world through a bare client of the service with pieces of `chunk` bytes; the bytes
// received. Throws what the client throws.
inline uint64_t pullEveryFile(const World& world, uint32_t chunk) {
    uint64_t received = 0;
    Download client("Download", chunk);
    client.useSpecificEndpoint(world.endpoint);
    std::list<QX::FileInfo> pieces;
    const uint32_t token = client.prepare(world.files(), "servedPath", 1, false, pieces, 0xFFFFFFFF);
    bool more = token != 0;
    for (;;) {
        for (const QX::FileInfo& piece : pieces)
            received += piece.data.size();
        if (!more)
            return received;
        more = client.getNext(token, pieces);
    }
}

} // namespace netbench
