// 100 MiB fetched by the HTTP store (fetchRemoteFile, into a local store held in memory) from a Python https
// server of the bench on 127.0.0.1, against the curl program fetching the same URL to /dev/null from the same
// server in the same run. The shared main prints the ratio. The server script and the certificates (made
// with openssl) are found under $ORRINDAL_SOURCE_DIR (default: the current folder).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"

#include "Res/Http/ASHttp.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/LocalStore.h"

extern char** environ;

namespace {

constexpr uint64_t kHttpBenchBytes = uint64_t(100) << 20;

// A handle that keeps what is written in memory, in a buffer its store reuses from file to file.
class HttpBenchHandle : public AssetFileHandle {
public:
    HttpBenchHandle(const FileVer& ver, std::vector<unsigned char>& bytes)
        : AssetFileHandle(ver.name, ver.revision, ver.size), m_bytes(bytes) {
        m_bytes.clear();
    }
    int32_t FileSeekWrite(const unsigned char* data, int32_t len, int32_t offset) override {
        if (m_bytes.size() < size_t(offset) + size_t(len))
            m_bytes.resize(size_t(offset) + size_t(len));
        std::memcpy(m_bytes.data() + offset, data, size_t(len));
        m_bytesWritten = uint32_t(m_bytes.size());
        return len;
    }
    void MarkEOF() override {}
    int32_t read(unsigned char*&, int32_t, int32_t) override { return 0; }
    std::vector<unsigned char>& m_bytes;
};

class HttpBenchStore : public LocalStore {
public:
    void preLoad(AssetStoreChain&, AssetGroup&) override {}
    CountedPointer<AssetFileHandle> open(const FileVer&, bool) override { return nullptr; }
    CountedPointer<AssetFileHandle> create(const FileVer& ver) override {
        return CountedPointer<AssetFileHandle>(new HttpBenchHandle(ver, m_buffer));
    }
    bool isWriteable() const override { return true; }
    bool remove(const FileVer&) override { return false; }
    bool files(const QXString<char>&, std::vector<QXString<char>>&) override { return false; }

private:
    std::vector<unsigned char> m_buffer;
};

int httpBenchRun(const std::vector<std::string>& args, bool quiet) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 1;
    if (rc == 0)
        waitpid(pid, &status, 0);
    return status;
}

// The certificates and the https server, made once for the program.
class HttpBenchServer {
public:
    static HttpBenchServer& get() {
        static HttpBenchServer server;
        return server;
    }
    std::string url() const {
        return "https://127.0.0.1:" + std::to_string(m_port) + "/sized/" + std::to_string(kHttpBenchBytes);
    }
    std::string caFile() const { return m_dir + "/ca.pem"; }

private:
    HttpBenchServer() {
        char pattern[] = "/tmp/orrhttpbenchXXXXXX";
        m_dir = mkdtemp(pattern) ? pattern : "/tmp";
        const std::string d = m_dir;
        httpBenchRun({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj",
                      "/CN=Orrindal bench CA"},
                     true);
        httpBenchRun({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"},
                     true);
        if (FILE* ext = fopen((d + "/server.ext").c_str(), "w")) {
            fputs("subjectAltName=IP:127.0.0.1\n", ext);
            fclose(ext);
        }
        httpBenchRun({"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey",
                      d + "/ca.key", "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile",
                      d + "/server.ext"},
                     true);
        const char* source = std::getenv("ORRINDAL_SOURCE_DIR");
        const std::string script =
            std::string(source ? source : ".") + "/tests/data/Res/http_store_server.py";
        int out[2];
        int in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> args{"/usr/bin/python3", script, "--tls", d + "/server.pem",
                                      d + "/server.key"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(in[0]);
        m_input = in[1];
        std::string line;
        char c = 0;
        pollfd p{out[0], POLLIN, 0};
        while (poll(&p, 1, 20000) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        m_output = out[0]; // kept open: the server logs a line per request (a few, far below a pipe's size)
        if (line.rfind("PORT ", 0) == 0)
            m_port = std::atoi(line.c_str() + 5);
    }
    ~HttpBenchServer() {
        if (m_input >= 0)
            close(m_input);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0)
            close(m_output);
    }

    std::string m_dir;
    pid_t m_pid = 0;
    int m_input = -1;
    int m_output = -1;
    int m_port = 0;
};

void BM_HttpFetchRemoteFile(benchmark::State& state) {
    HttpBenchServer& server = HttpBenchServer::get();
    const std::string url = server.url();
    const size_t slash = url.rfind('/');
    // The request is ".../sized/<bytes>/0.ver"; the server reads only the size.
    CountedPointer<ASHttp> store(new ASHttp("localStore", url.substr(0, slash)));
    store->m_caFile = server.caFile();
    CountedPointer<HttpBenchStore> local(new HttpBenchStore);
    for (auto _ : state) {
        AssetStoreProxy::FetchResults results;
        if (!store->fetchRemoteFile(url.substr(slash + 1), results, local.get()) ||
            results.bytes != kHttpBenchBytes)
            state.SkipWithError(results.error.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kHttpBenchBytes));
}

void BM_HttpCurlProgram(benchmark::State& state) {
    HttpBenchServer& server = HttpBenchServer::get();
    for (auto _ : state) {
        if (httpBenchRun({"curl", "-s", "-o", "/dev/null", "--cacert", server.caFile(), server.url()},
                         true) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kHttpBenchBytes));
}

} // namespace

BENCHMARK(BM_HttpFetchRemoteFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HttpCurlProgram)->Unit(benchmark::kMillisecond)->Iterations(5);
const benchratio::Pair httpFetchPair("BM_HttpFetchRemoteFile", "BM_HttpCurlProgram");
