// 60 s of stereo "OVBR" sound through OpusVBRAudioIO (packets read from an in-memory asset, decoded, handed
// out in blocks of 1024 frames) against a bare opus_decode_float loop over the same packets in memory, in
// the same run. The packets come from libopus's encoder (VBR, 20 ms) over a synthetic signal.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <opus/opus.h>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"
#include "TestSupport/BytesStore.h"

#include "AudioEngineMix/Source/data_sources/OpusAudioIO.h"
#include "AudioEngineMix/Source/data_sources/OpusVBRBlockIO.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/LocalStore.h"

namespace {

using namespace QXAudio;

// One pass covers 60 × 48000 = 2,880,000 frames per channel.
constexpr int kOpusBenchSeconds = 60;
// Fifty packets a second, because each holds 960 frames at 48 kHz (20 ms); this must change
// together with the 960 in the encoder loop.
constexpr int kOpusBenchPackets = kOpusBenchSeconds * 50;
// 1024 is not a multiple of the 960-frame packet, so block borders drift against packet borders
// and reads have to span packets.
constexpr int kOpusBenchBlock = 1024;

// One encoder runs through the whole signal and carries its state from packet to packet, so the
// result is a single stream to be decoded in order.
std::vector<std::string> opusBenchPackets() {
    std::vector<std::string> packets;
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    std::vector<float> pcm(960 * 2);
    unsigned char packet[4000];
    for (int p = 0; p < kOpusBenchPackets; ++p) {
        for (int i = 0; i < 960; ++i) {
            const double t = (p * 960 + i) / 48000.0;
            pcm[size_t(2 * i)] = float(0.4 * std::sin(2 * M_PI * (220 + 30 * std::sin(t)) * t));
            pcm[size_t(2 * i + 1)] =
                float(0.3 * std::sin(2 * M_PI * 330 * t) + 0.1 * std::sin(2 * M_PI * 2750 * t));
        }
        const int n = opus_encode_float(encoder, pcm.data(), 960, packet, sizeof packet);
        // A failed encode (negative n) becomes an empty string, which keeps the packet count at
        // kOpusBenchPackets.
        packets.emplace_back(reinterpret_cast<const char*>(packet), size_t(n > 0 ? n : 0));
    }
    opus_encoder_destroy(encoder);
    return packets;
}

// Encodes on first use and then returns the same packets, so both benchmarks decode identical
// bytes. Each caller reaches this before its timing loop, which keeps the encoding out of the
// measurement.
const std::vector<std::string>& opusBenchData() {
    static const std::vector<std::string> packets = opusBenchPackets();
    return packets;
}

std::string opusBenchContainer() {
    const std::vector<std::string>& packets = opusBenchData();
    std::string data;
    std::string ends;
    for (const std::string& p : packets) {
        data += p;
        // The table stores running end offsets, not sizes: packets of 300 and 250 bytes give 300
        // and 550, and a packet starts where the one before it ends. Each offset is written low
        // byte first.
        const uint32_t end = uint32_t(data.size());
        for (int i = 0; i < 4; ++i)
            ends += char((end >> (8 * i)) & 0xFF);
    }
    // Writes an integer as the marker byte 127 and four bytes, low byte first: 48000 (0xBB80)
    // becomes 7F 80 BB 00 00.
    auto i32c = [](int32_t v) {
        std::string out(1, char(127));
        for (int i = 0; i < 4; ++i)
            out += char((uint32_t(v) >> (8 * i)) & 0xFF);
        return out;
    };
    // The explicit lengths matter: built from a bare literal, a string would stop at its first
    // zero byte and shift the fields after it.
    std::string header = std::string("OVBR") + std::string("\x00\x01\x00\x05", 4) + std::string(4, '\0') +
                         std::string(1, '\0') + std::string("\x02\x00", 2) + i32c(48000) +
                         i32c(int32_t(data.size())) + i32c(int32_t(packets.size())) + ends;
    // The 5 counts the marker and the four offset bytes appended below, so the offset lands on the
    // first packet byte. With 3000 packets the header is 30 + 12000 bytes here, giving 12035.
    const uint32_t offset = uint32_t(header.size() + 5);
    header += char(0xFF);
    for (int i = 0; i < 4; ++i)
        header += char((offset >> (8 * i)) & 0xFF);
    return header + data;
}

void BM_OpusVBRAudioIO(benchmark::State& state) {
    CountedPointer<testsupport::BytesStore> store = testsupport::bytesStoreOnDefaultPath("opusBench");
    store->put("bench.opus", opusBenchContainer(), 1);
    OpusVBRAudioIO reader(new OpusVBRBlockIO);
    if (!reader.OpenForReading("bench.opus")) {
        state.SkipWithError("the container did not open");
        return;
    }
    std::vector<float> block(kOpusBenchBlock * 2);
    size_t frames = 0;
    for (auto _ : state) {
        // Rewinds so that each iteration reads the sound from its start; opening the container
        // stays outside the timing.
        reader.Seek(0);
        for (;;) {
            AudioBuffer<float> buffer(block.data(), kOpusBenchBlock, 2);
            // Carries the requested frame count in and the delivered count out, so it is set again
            // before each read.
            unsigned got = kOpusBenchBlock;
            if (!reader.Read(&got, &buffer) || got == 0)
                break;
            frames += got;
        }
        benchmark::DoNotOptimize(block.data());
    }
    // Frames per iteration, reported by both benchmarks under the same name so that a difference
    // in decoded length shows up.
    state.counters["frames"] = double(frames) / double(state.iterations());
    AssetStoreMgr::unregisterPath("default");
    AssetStoreMgr::unregisterStore(store.get());
}

void BM_OpusDecodeLoop(benchmark::State& state) {
    const std::vector<std::string>& packets = opusBenchData();
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
    // Room for 3840 stereo frames, the limit passed to the decoder below; a 960-frame packet fills
    // a quarter of it.
    std::vector<float> pcm(7680);
    size_t frames = 0;
    for (auto _ : state) {
        // Clears the history left by the previous iteration, so the stream starts fresh without
        // the cost of creating a decoder.
        opus_decoder_ctl(decoder, OPUS_RESET_STATE);
        for (const std::string& p : packets) {
            const int n = opus_decode_float(decoder, reinterpret_cast<const unsigned char*>(p.data()),
                                            int(p.size()), pcm.data(), 3840, 0);
            frames += size_t(n > 0 ? n : 0);
        }
        benchmark::DoNotOptimize(pcm.data());
    }
    state.counters["frames"] = double(frames) / double(state.iterations());
    opus_decoder_destroy(decoder);
}

} // namespace

BENCHMARK(BM_OpusVBRAudioIO)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpusDecodeLoop)->Unit(benchmark::kMillisecond);
// The strings must match the function names registered above.
const benchratio::Pair opusReaderPair("BM_OpusVBRAudioIO", "BM_OpusDecodeLoop");
