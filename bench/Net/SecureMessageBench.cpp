// A secure message: a Request holding a 1 MiB blob in the encrypted form (AES-CBC with the channel cipher's
// key derivation) and read back on a connection holding the same cipher, against Crypto++ AES-CBC of the
// same bytes under a fixed key and IV, enciphered and deciphered, in the same run. The cost of a 100-byte
// message is reported on its own.
#include <string>

#include <benchmark/benchmark.h>
#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include "Support/BenchRatios.h"

#include "Net/Security/ChannelCiphers.h"
#include "Net/Transport/Connection.h"
#include "Net/Wire/Request.h"
#include "Utils/Storage/MemStorage.h"

namespace {

const unsigned char kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

ByteString payload(size_t size) {
    ByteString b(size, 0);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<unsigned char>(i * 131 + (i >> 12));
    return b;
}

void secureRoundTrip(benchmark::State& state, size_t size) {
    CountedPointer<Connection> c(new Connection());
    c->secure(new Net::DefaultSecureAlgorithm(kKey, sizeof kKey));
    const ByteString data = payload(size);
    for (auto _ : state) {
        Request out("Bench", "blob", c.get());
        out << data;
        ByteString sealed;
        out.encryptedForm(*c->algorithm(), sealed);
        Request in(c.get());
        MemStorage received(sealed, false);
        in.swapMemory(received, ByteOrder(ByteOrder::sm_hostByteOrder));
        ByteString back;
        in >> back;
        if (back.size() != size)
            state.SkipWithError("the bytes differ");
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_SecureMessage1MiB(benchmark::State& state) {
    secureRoundTrip(state, 1u << 20);
}

void BM_SecureMessage100Bytes(benchmark::State& state) {
    secureRoundTrip(state, 100);
}

void BM_CryptoPPAesCbc1MiB(benchmark::State& state) {
    const ByteString data = payload(1u << 20);
    const unsigned char iv[16] = {};
    for (auto _ : state) {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption enc(kKey, 16, iv);
        std::string sealed;
        CryptoPP::StringSource(
            data.data(), data.size(), true,
            new CryptoPP::StreamTransformationFilter(enc, new CryptoPP::StringSink(sealed)));
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption dec(kKey, 16, iv);
        std::string back;
        CryptoPP::StringSource(sealed, true,
                               new CryptoPP::StreamTransformationFilter(dec, new CryptoPP::StringSink(back)));
        if (back.size() != data.size())
            state.SkipWithError("the bytes differ");
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

} // namespace

BENCHMARK(BM_SecureMessage1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CryptoPPAesCbc1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecureMessage100Bytes)->Unit(benchmark::kMicrosecond);

const benchratio::Pair securePair("BM_SecureMessage1MiB", "BM_CryptoPPAesCbc1MiB");
