// 100 MiB fetched by the HTTP store (fetchRemoteFile, into a local store held in memory) from a Python https
// server of the bench on 127.0.0.1 (HttpsBenchServer.h), against the curl program fetching the same URL to
// /dev/null from the same server in the same run. The shared main prints the ratio.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "HttpsBenchServer.h"
#include "Support/BenchRatios.h"

#include "Res/Http/ASHttp.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/LocalStore.h"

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
        // Bytes past the end are appended, not zero-filled first and then overwritten; a gap before them
        // reads as zeros.
        if (m_bytes.size() < size_t(offset))
            m_bytes.resize(size_t(offset));
        const size_t inside = std::min(size_t(len), m_bytes.size() - size_t(offset));
        std::memcpy(m_bytes.data() + offset, data, inside);
        m_bytes.insert(m_bytes.end(), data + inside, data + len);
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
    // Writes the buffer once to `bytes` and empties it again, as after an earlier file of that size: the
    // timed fetches then measure the HTTP store and not the first touch of this store's own memory, which
    // on some virtual machines costs more than the whole transfer.
    void holdRoomFor(size_t bytes) {
        m_buffer.assign(bytes, 0);
        m_buffer.clear();
    }

private:
    std::vector<unsigned char> m_buffer;
};

std::string httpBenchUrl() {
    return httpsbench::Server::get().url("/sized/" + std::to_string(kHttpBenchBytes));
}

void BM_HttpFetchRemoteFile(benchmark::State& state) {
    httpsbench::Server& server = httpsbench::Server::get();
    const std::string url = httpBenchUrl();
    const size_t slash = url.rfind('/');
    // The request is ".../sized/<bytes>/0.ver"; the server reads only the size.
    CountedPointer<ASHttp> store(new ASHttp("localStore", url.substr(0, slash)));
    store->m_caFile = server.caFile();
    CountedPointer<HttpBenchStore> local(new HttpBenchStore);
    local->holdRoomFor(kHttpBenchBytes);
    for (auto _ : state) {
        AssetStoreProxy::FetchResults results;
        if (!store->fetchRemoteFile(url.substr(slash + 1), results, local.get()) ||
            results.bytes != kHttpBenchBytes)
            state.SkipWithError(results.error.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kHttpBenchBytes));
}

void BM_HttpCurlProgram(benchmark::State& state) {
    httpsbench::Server& server = httpsbench::Server::get();
    for (auto _ : state) {
        if (httpsbench::run({"curl", "-s", "-o", "/dev/null", "--cacert", server.caFile(), httpBenchUrl()},
                            true) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kHttpBenchBytes));
}

} // namespace

BENCHMARK(BM_HttpFetchRemoteFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HttpCurlProgram)->Unit(benchmark::kMillisecond)->Iterations(5);
const benchratio::Pair httpFetchPair("BM_HttpFetchRemoteFile/iterations:5",
                                     "BM_HttpCurlProgram/iterations:5");
