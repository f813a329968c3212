// A download service in a process of its own on 127.0.0.1 (port 0), serving a file-system store, for the
// tests of the network and peer stores. It prints "port <n>" once listening, then answers one line per
// command read from standard input:
//   version <n>      -> "ok"        the service's runtime version (4294967295: none); prepare checks it too
//   allow <host>     -> "ok"        serves the search path only to that host (the member check's stand-in)
//   served           -> "served <n>" how many "prepare" and "pushDownload" requests the service saw
//   quit / end of input: ends.
// Arguments: the store's root folder, the search path name.
#include <atomic>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "Net/Server/Listener.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/ISocket.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "Res/Download/Download_i.h"
#include "Res/Download/PushDownload.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Threads/ThreadManager.h"

namespace {

// Counts the transfers it is asked for, then serves them as the service does.
class CountingDownload : public Download_i {
public:
    using Download_i::Download_i;
    bool dispatch(Request& r) override {
        if (r.interfaceName() == "Download" && (r.command() == "prepare" || r.command() == "pushDownload"))
            ++served;
        return Download_i::dispatch(r);
    }
    std::atomic<int> served{0};
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::string root = argv[1];
    const std::string path = argv[2];

    ConfigFile file(true);
    file.insert("served", "type", IVariant("fs"));
    file.insert("served", "path", IVariant(root.c_str()));
    AssetStoreMgr::StoreConfig config;
    config.configuration = &file;
    AssetStoreMgr::registerPath(path.c_str(), "served", config);

    ConnectionManager::installServerWorker(nullptr);
    auto manager = std::make_unique<ConnectionManager>();
    NetApp::sm_ready = true;
    auto* service = new CountingDownload("Download");
    service->addSearchPath(path.c_str());
    SmartBody::dupl(service);
    ConnectionManager::addInterface(service);

    Endpoint at("127.0.0.1", 0);
    ISocket socket = ListenerBase::createListenerSocket(at, ASocket::kStream);
    manager->addListener(at, socket, "node", false, true, nullptr);
    std::cout << "port " << at.port << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "version") {
            unsigned long version = 0;
            in >> version;
            AssetStoreMgr::defaultRuntimeVersion(static_cast<uint32_t>(version));
            AssetStoreMgr::handleRuntimeVersionException(true);
            std::cout << "ok" << std::endl;
        } else if (command == "allow") {
            std::string host;
            in >> host;
            service->guardSearchPath(path.c_str(),
                                     [host](const Endpoint& from) { return from.host == host.c_str(); });
            std::cout << "ok" << std::endl;
        } else if (command == "served") {
            std::cout << "served " << service->served.load() << std::endl;
        } else if (command == "quit") {
            break;
        } else {
            std::cout << "unknown" << std::endl;
        }
    }
    Download_i::shutdown(5);
    NetApp::sm_ready = false;
    manager.reset();
    ConnectionManager::clearInterfaceRegistry();
    SmartBody::release(service);
    AssetStoreMgr::clearSearchPaths();
    return 0;
}
