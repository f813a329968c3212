// What the network and peer store tests share: the download service node (a process of its own on
// 127.0.0.1 serving a file-system store), random files made with head and checked with sha256sum, and a
// fixture that makes this process a network client with a file-system store "localStore".
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Res/Download/PushDownload.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Remote/ASNet.h"
#include "Res/Stores/AssetGroup.h"
#include "TestSupport/PipedProcess.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigFile.h"

namespace remotetest {

// The download service program: beside the asset layer's tests, or found from another test folder (one or two
// levels below the tests' root).
inline std::string nodeProgram() {
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    for (const std::filesystem::path& candidate :
         {here / "DownloadNode", here / ".." / "Res" / "DownloadNode",
          here / ".." / ".." / "Res" / "DownloadNode"})
        if (std::filesystem::exists(candidate))
            return candidate.lexically_normal().string();
    return (here / "DownloadNode").string();
}

// `size` random bytes from /dev/urandom into `path` (folders made as needed).
inline void randomFile(const std::string& path, size_t size) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testsupport::runProgram({"sh", "-c", "head -c " + std::to_string(size) + " /dev/urandom > \"$0\"", path});
}

inline std::string sha256(const std::string& path) {
    const std::string out = testsupport::runProgram({"sha256sum", path});
    return out.substr(0, out.find(' '));
}

// Every path below `root`, sorted, as `find` lists them.
inline std::string findAll(const std::string& root) {
    return testsupport::runProgram({"sh", "-c", "find \"$0\" | LC_ALL=C sort", root});
}

// A download service over the file-system store at `root` in a process of its own.
class ServiceNode {
public:
    explicit ServiceNode(const std::string& root, const std::string& searchPath = "peerStore")
        : m_process({nodeProgram(), root, searchPath}) {
        const std::string line = next();
        EXPECT_EQ(line.rfind("port ", 0), 0u) << line;
        if (line.rfind("port ", 0) == 0)
            m_port = static_cast<unsigned short>(std::stoul(line.substr(5)));
    }
    ~ServiceNode() {
        if (!m_killed && m_process.pid() > 0)
            m_process.send("quit\n");
    }
    ServiceNode(const ServiceNode&) = delete;
    ServiceNode& operator=(const ServiceNode&) = delete;

    unsigned short port() const { return m_port; }
    Endpoint endpoint() const { return Endpoint("127.0.0.1", m_port); }
    std::string text() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string ask(const std::string& command) {
        m_process.send(command + "\n");
        return next();
    }
    int served() {
        const std::string answer = ask("served");
        return answer.rfind("served ", 0) == 0 ? std::stoi(answer.substr(7)) : -1;
    }
    void kill() {
        m_killed = true;
        ::kill(m_process.pid(), SIGKILL);
    }

private:
    std::string next() { return m_process.nextLine("", std::chrono::seconds(60)); }

    testsupport::PipedProcess m_process;
    unsigned short m_port = 0;
    bool m_killed = false;
};

// This process as a network client with a connection manager (pushed downloads are served back to it), the
// "net" kind installed, and a file-system store "localStore" under the test's folder.
class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::shutdown();
        NetApp::resetSettings();
        NetApp::sm_AlwaysUseSendProxy = NetApp::kProxyNever;
        ConnectionManager::installServerWorker(nullptr);
        m_manager = std::make_unique<ConnectionManager>();
        NetApp::sm_ready = true;
        ASNet::registerStoreKind();
        m_config.configuration = &m_file;
        set("localStore", "type", IVariant("fs"));
        set("localStore", "path", IVariant(local().c_str()));
    }
    void TearDown() override {
        AssetStoreMgr::clearSearchPaths();
        PushDownload::shutdown(false);
        m_manager.reset();
        NetApp::sm_ready = false;
        NetApp::shutdown();
        NetApp::resetSettings();
        AssetStoreMgr::registerStoreKind("net", nullptr);
        AssetStoreMgr::defaultRuntimeVersion(0xFFFFFFFF);
        AssetStoreMgr::handleRuntimeVersionException(false);
    }
    void set(const char* section, const char* key, const IVariant& value) {
        m_file.insert(section, key, value);
    }
    std::string local() const { return m_dir / "local"; }
    std::string remote() const { return m_dir / "remote"; }
    // Runs a group for the names over the path on this thread; the names still missing.
    std::vector<std::string> bring(const std::vector<std::string>& names, const char* path = "default",
                                   int* raisedCode = nullptr) {
        CountedPointer<AssetGroup> group(new AssetGroup(path));
        for (const std::string& name : names)
            group->Add(FileVer(name.c_str(), 0, 0));
        group->retryWaitMs(10);
        group->DoWork();
        if (raisedCode)
            *raisedCode = group->HasException() ? group->Exception().code() : 0;
        std::vector<std::string> missing;
        for (const FileVer& f : group->FilesNotFound())
            missing.push_back(f.name.c_str());
        for (const FileVer& f : group->FilesToBring())
            missing.push_back(f.name.c_str());
        return missing;
    }

    testsupport::ScopedTempDir m_dir;
    ConfigFile m_file{true};
    AssetStoreMgr::StoreConfig m_config;
    std::unique_ptr<ConnectionManager> m_manager;
};

} // namespace remotetest
