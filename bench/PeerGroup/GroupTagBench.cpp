// The tag of a group request: writing it on a request of 1 KiB of values, against a bare Crypto++
// HMAC-SHA-256 of the same bytes in the same run. Checking a tag is reported on its own.
#include <benchmark/benchmark.h>
#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>

#include "Support/BenchRatios.h"

#include "Net/Wire/Request.h"
#include "PeerGroup/PeerGroup.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Storage/MemStorage.h"

namespace {

// The first call also installs the key in PeerGroup, once. Both benchmarks that sign must call
// this before signing, and the bare HMAC uses the same key.
const ByteString& groupTagKey() {
    static const ByteString key(32, 0x33);
    static const bool set = [] {
        PeerGroup::keySetting().set(key);
        return true;
    }();
    (void)set;
    return key;
}

// Fixed bytes, the same on each call: index 2 gives 2 * 131 + 7 = 269, stored as 13. The pattern
// repeats every 256 bytes.
ByteString groupTagPayload() {
    ByteString b(1024, 0);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<unsigned char>(i * 131 + 7);
    return b;
}

void BM_GroupTagSign1KiB(benchmark::State& state) {
    groupTagKey();
    const ByteString payload = groupTagPayload();
    Request r("PeerGroup.bench", "syncGroup");
    // Room for the tag is made before the payload is written. The request is built once, so the
    // loop signs the same one again and times nothing else.
    PeerGroup::writeTagPlaceholder(r);
    r << payload;
    for (auto _ : state) {
        if (!PeerGroup::sign(r))
            state.SkipWithError("not signed");
        benchmark::DoNotOptimize(r.buffer().m_buffer.data());
    }
}

void BM_CryptoPPHmacSha256_1KiB(benchmark::State& state) {
    const ByteString& key = groupTagKey();
    const ByteString payload = groupTagPayload();
    CryptoPP::byte digest[32];
    for (auto _ : state) {
        // Built inside the loop, so setting up the key counts for each message, as well as hashing
        // the payload.
        CryptoPP::HMAC<CryptoPP::SHA256> mac(key.data(), key.size());
        mac.Update(payload.data(), payload.size());
        mac.Final(digest);
        benchmark::DoNotOptimize(digest);
    }
}

void BM_GroupTagVerify1KiB(benchmark::State& state) {
    groupTagKey();
    const ByteString payload = groupTagPayload();
    for (auto _ : state) {
        // Building, signing and reading back a request are kept out of the time, so each pass
        // times one verify on a fresh incoming request. A failed sign shows up as "refused".
        state.PauseTiming();
        Request r("PeerGroup.bench", "syncGroup");
        PeerGroup::writeTagPlaceholder(r);
        r << payload;
        PeerGroup::sign(r);
        r.makeHeaderFinal(false);
        Request in("PeerGroup.bench", "syncGroup");
        // The request was written in this process, so its bytes are read in the host's order.
        in.construct(r.buffer(), ByteOrder(ByteOrder::sm_hostByteOrder));
        state.ResumeTiming();
        if (!PeerGroup::verify(in))
            state.SkipWithError("refused");
    }
}

} // namespace

BENCHMARK(BM_GroupTagSign1KiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CryptoPPHmacSha256_1KiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupTagVerify1KiB)->Unit(benchmark::kMicrosecond);

const benchratio::Pair groupTagPair("BM_GroupTagSign1KiB", "BM_CryptoPPHmacSha256_1KiB");
