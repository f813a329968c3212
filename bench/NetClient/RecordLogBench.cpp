// A log upload: recordLog_ of 3 MiB of log text (the Storage string deflated at level 6, sent enciphered as
// "recordLog" to a server of this process on 127.0.0.1, the reply read), against zlib's deflate at level 6 of
// the same bytes, in the same run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <cryptopp/secblock.h>
#include <zlib.h>

#include "Support/BenchRatios.h"

#include "Net/Security/ChannelCiphers.h"
#include "Net/Security/NetSecurity.h"
#include "Net/Security/QXKeyExchange.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "NetClient/IAdmin.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IException.h"

namespace {

// The server side of the secure channel's key exchange and of "recordLog", one thread per connection.
class UploadServer {
public:
    // Port 0 in the zeroed address lets the kernel pick a free port, so getsockname has to read
    // the real one back after bind. The accept thread starts last, when the socket listens and
    // m_port is set.
    UploadServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 8);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                // The 100 ms timeout brings the loop back to m_stop; a plain blocking accept would
                // leave the destructor waiting in join until another client came.
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 100) != 1)
                    continue;
                const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    m_connections.emplace_back([this, fd] { serve(fd); });
            }
        });
    }
    // The accept thread is joined first because it alone appends to m_connections; only then can
    // the list be walked. The listening socket is closed once nothing polls it.
    ~UploadServer() {
        m_stop = true;
        m_thread.join();
        for (std::thread& t : m_connections)
            t.join();
        ::close(m_fd);
    }
    Endpoint endpoint() const { return Endpoint("127.0.0.1", m_port); }

private:
    // Runs one connection until the peer leaves or m_stop is set. `exchange` lives outside the
    // loop because the key agreement and the message that switches the cipher on arrive as
    // separate requests.
    void serve(int fd) {
        CountedPointer<Connection> conn(new Connection(ISocket(fd), true, Endpoint::empty, Endpoint::empty));
        CountedPointer<Net::AECDHImpl> exchange;
        try {
            while (!m_stop) {
                // A wait that ends without data goes back to the loop condition, so an idle
                // connection also notices m_stop.
                if (!conn->waitForData(0, 100000))
                    continue;
                Request r(conn.get());
                if (!r.getNextMessage())
                    return;
                if (r.interfaceName() == "NetSecurity") {
                    unsigned char version = 0;
                    unsigned int status = 0;
                    r >> version >> status;
                    if (status == ECDH::VersionRequested) {
                        r.reset();
                        r << 1u;
                    } else if (status == ECDH::KeyAgreementRequested) {
                        ByteString key;
                        unsigned int length = 0;
                        r >> key >> length;
                        exchange = new Net::QXKeyExchange(Net::keyxchngCurve(), conn.get(), true);
                        const ECDH::StatusType own = exchange->doKeyAgreement(key, length);
                        r.reset();
                        // Success is answered as 2 and other results as their own status number;
                        // our public key follows in both cases.
                        r << (own == ECDH::KeyAgreementSucceeded ? 2u : unsigned(own))
                          << ByteString(exchange->publicKey().data(), exchange->publicKey().size());
                    } else {
                        r.reset();
                        r << 0u << true;
                        // The reply must leave before secure() changes the connection, since the
                        // client is still waiting for it under the old state. The `continue` then
                        // skips the shared respond below, which would answer twice.
                        r.respond();
                        conn->secure(new Net::DefaultSecureAlgorithm(exchange->agreedValue().data(),
                                                                     exchange->agreedValue().size()));
                        continue;
                    }
                    r.respond();
                } else {
                    // Any other interface gets the same small number without its values being
                    // read, so the server adds no inflating to the measured upload.
                    r.reset();
                    r << 4242u;
                    r.respond();
                }
            }
        } catch (const IException&) {
            // The client went away.
        }
    }

    int m_fd = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_connections;
};

std::string logText() {
    std::string text;
    text.reserve(0x300000);
    for (unsigned line = 0; text.size() < 0x300000; ++line)
        text += "2026-12-14 00:00:" + std::to_string(line % 60) + " Net: From (IAdmin::login): request " +
                std::to_string(line * 7919 % 100003) + " answered in " + std::to_string(line % 97) + " ms\n";
    text.resize(0x300000);
    return text;
}

// The library may call this several times to settle the iteration count, so each call sets up and
// tears down its own server and client outside the timed loop. `server` is declared first and so
// outlives the client's shutdown.
void BM_RecordLog3MiB(benchmark::State& state) {
    UploadServer server;
    NetApp::init();
    IAdmin* admin = IAdmin::instance();
    admin->useSpecificEndpoint(server.endpoint());
    const QXString<char> content = logText();
    for (auto _ : state) {
        admin->recordLog_(content, "bench", "oak.school", 1);
        // Handling the queued thread messages counts in the time of each upload.
        IThreadMessage::ProcessQueue();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
    IAdmin::deinitialize();
    NetApp::shutdown();
}

void BM_ZlibDeflateLevel6(benchmark::State& state) {
    MemStorage s(true);
    s << QXString<char>(logText());
    const ByteString& bytes = s.m_buffer;
    // compressBound gives the worst-case size, so incompressible input would still fit.
    std::vector<unsigned char> out(compressBound(bytes.size()));
    for (auto _ : state) {
        // compress2 overwrites `length` with the compressed size, so it is set back to the full
        // capacity on each pass.
        uLongf length = out.size();
        if (compress2(out.data(), &length, bytes.data(), bytes.size(), 6) != Z_OK)
            state.SkipWithError("deflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

} // namespace

BENCHMARK(BM_RecordLog3MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflateLevel6)->Unit(benchmark::kMillisecond);
// These must equal the reported names. Fixing the iterations or using real time above would add a
// suffix to them.
const benchratio::Pair recordLogPair("BM_RecordLog3MiB", "BM_ZlibDeflateLevel6");
