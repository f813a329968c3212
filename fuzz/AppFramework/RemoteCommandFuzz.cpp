// Fuzz target for the remote command connection's reader: the peer's bytes arrive on one end of a socket pair
// (then that end closes) and the session runs its commands on the other until one ends it. Command lines,
// count and size lines, file names, uploaded bytes, login lines and SDF blocks all come from the input;
// uploads go into a pack store in a temporary folder, SDF files into a temporary caches folder. Every session
// must end (the closed peer fails the next read), never crash, hang or raise out of the handler.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "AppFramework/Communication/RemoteControl.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/NetApp.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Support/FuzzSupport.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/System/OS.h"
#include "Utils/Threads/IThreadMessage.h"

namespace {

std::string g_root;

// A pack store and a caches folder below a temporary folder of this process.
void setUpStores() {
    g_root = fuzzsupport::makeTempFolder("remote_command_fuzz_");
    const std::string& root = g_root;
    OS_SetSystemAppCacheDir(QXString<char>((root + "/caches").c_str()));
    NetApp::sm_packFileVersion = "7.2";
    static ConfigFile file(true);
    file.insert("packStore", "path", IVariant(QXString<char>((root + "/packs").c_str())));
    static AssetStoreMgr::StoreConfig config;
    config.configuration = &file;
    AssetStoreMgr::registerPath("default", "packStore", config);
    // Small enough that no input pays for a large allocation.
    RemoteConnect::sm_maxUploadBytes = 1 << 16;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (setUpStores(), true);
    (void)ready;
    if (size > 65536)
        return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = send(pair[1], data + written, size - written, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    close(pair[1]);

    CountedPointer<Connection> connection(
        new Connection(ISocket(pair[0]), true, Endpoint("127.0.0.1", 1),
                       Endpoint("127.0.0.1", RemoteConnect::LISTENER_PORT)));
    // Every command takes at least one line (one byte), so the session ends within size + 1 commands.
    size_t commands = 0;
    while (RemoteConnect::ConnectionHandler(connection.get()))
        if (++commands > size + 1)
            __builtin_trap();
    if (connection->connected())
        __builtin_trap();           // an ended session closes its connection
    IThreadMessage::ProcessQueue(); // launches posted for the main thread: nobody handles them here
    // What one input stored goes, so that the folder stays small over a run.
    std::error_code ignored;
    std::filesystem::remove_all(g_root + "/packs/7.2", ignored);
    std::filesystem::remove_all(g_root + "/caches/cache", ignored);
    return 0;
}
