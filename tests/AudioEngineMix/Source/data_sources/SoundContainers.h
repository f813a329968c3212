// Helpers of the sound reader tests: writers of the own, "OPUS" and "OVBR" containers around data that
// reference encoders made, a parser that lifts the Opus packets out of an Ogg file, and a scope that puts an
// in-memory store on the default search path.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Res/Manager/AssetStoreMgr.h"
#include "Res/ResTestSupport.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Storage/MemStorage.h"

namespace soundcontainers {

inline std::string bytesOf(const MemStorage& s) {
    return std::string(reinterpret_cast<const char*>(s.m_buffer.data()), s.m_buffer.size());
}

inline std::string le32(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

inline unsigned sigOf(const std::string& four) {
    return (unsigned(uint8_t(four[0])) << 24) | (unsigned(uint8_t(four[1])) << 16) |
           (unsigned(uint8_t(four[2])) << 8) | unsigned(uint8_t(four[3]));
}

// Header fields of the own container ("AUDO", "ADPC", "GSMA").
struct OwnHeader {
    std::string sig = "AUDO";
    uint32_t version = 0x10005;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    uint32_t dataLength = 0;
    uint32_t dataOffset = 64;
};

// The header, padded to dataOffset (when it lies beyond the header), then `data`.
inline std::string ownContainer(const OwnHeader& h, const std::string& data) {
    MemStorage s(true);
    s.WriteSig(sigOf(h.sig));
    s.WriteSig(h.version);
    s.WriteRaw("\0\0\0\0", 4);
    s << 0u;
    s.m_compactInts = false;
    s << uint16_t(1) << h.channels << h.rate << uint32_t(h.rate * 2) << uint16_t(2) << h.bits << uint16_t(0);
    s.m_compactInts = true;
    s << h.dataLength << h.dataOffset;
    std::string out = bytesOf(s);
    if (out.size() < h.dataOffset)
        out.resize(h.dataOffset, '\0');
    return out + data;
}

// Header fields of the "OPUS" container.
struct OpusHeader {
    uint32_t version = 0x10005;
    uint32_t samplesPerSec = 48000;
    int32_t bitrate = 32000;
    int32_t sampleRate = 48000;
    int32_t framesize = 5004;
    int32_t packetBytes = 80;
    uint32_t dataBytes = 0;
    uint32_t dataOffset = 128;
};

inline std::string opusContainer(const OpusHeader& h, const std::string& data) {
    MemStorage s(true);
    s.WriteSig(sigOf("OPUS"));
    s.WriteSig(h.version);
    s.WriteRaw("\0\0\0\0", 4);
    s << 0u;
    s.m_compactInts = false;
    s << uint16_t(1) << uint16_t(1) << h.samplesPerSec << uint32_t(4000) << uint16_t(2) << uint16_t(16)
      << uint16_t(0);
    const int32_t props[7] = {h.bitrate, h.sampleRate, 10, 1105, -1000, 2049, h.framesize};
    for (int32_t p : props)
        s.WriteRaw(le32(uint32_t(p)).data(), 4);
    s.m_compactInts = true;
    s << 0u;
    s.m_compactInts = false;
    s << h.dataBytes;
    if (h.version >= 0x10004)
        s << h.packetBytes;
    s.m_compactInts = true;
    s << h.dataOffset;
    std::string out = bytesOf(s);
    if (out.size() < h.dataOffset)
        out.resize(h.dataOffset, '\0');
    return out + data;
}

// An "OVBR" container of `packets`, the packet data right after the header (unless `ends` overrides the
// table, or `dataBytes` / `dataOffset` are forced, for damaged files).
struct OvbrHeader {
    uint32_t version = 0x10005;
    int16_t channels = 1;
    int32_t sampleRate = 48000;
    int32_t dataBytes = -1;          // -1: the packets' bytes
    int32_t packetCount = INT32_MIN; // INT32_MIN: the packets' count
    std::vector<int32_t> ends = {};  // empty: the packets' ends
    int64_t dataOffset = -1;         // -1: right after the header
};

inline std::string ovbrContainer(const OvbrHeader& h, const std::vector<std::string>& packets) {
    std::vector<int32_t> ends = h.ends;
    std::string data;
    for (const std::string& p : packets) {
        data += p;
        if (h.ends.empty())
            ends.push_back(int32_t(data.size()));
    }
    auto build = [&](uint32_t offset) {
        MemStorage s(true);
        s.WriteSig(sigOf("OVBR"));
        s.WriteSig(h.version);
        s.WriteRaw("\0\0\0\0", 4);
        s << 0u;
        s << h.channels;
        s << h.sampleRate << (h.dataBytes >= 0 ? h.dataBytes : int32_t(data.size()))
          << (h.packetCount != INT32_MIN ? h.packetCount : int32_t(ends.size()));
        for (int32_t e : ends)
            s.WriteRaw(le32(uint32_t(e)).data(), 4);
        s << offset;
        return bytesOf(s);
    };
    uint32_t offset = 0;
    std::string header = build(offset);
    while (header.size() != offset) {
        offset = uint32_t(header.size());
        header = build(offset);
    }
    if (h.dataOffset >= 0)
        header = build(uint32_t(h.dataOffset));
    return header + data;
}

// The Opus packets of an Ogg Opus file (without the two header packets) and its pre-skip.
struct OggOpus {
    std::vector<std::string> packets;
    int preSkip = 0;
    int channels = 0;
};

inline OggOpus liftOggOpus(const std::string& ogg) {
    OggOpus result;
    std::vector<std::string> all;
    std::string current;
    size_t at = 0;
    while (at + 27 <= ogg.size()) {
        EXPECT_EQ(ogg.compare(at, 4, "OggS"), 0) << "page at " << at;
        if (ogg.compare(at, 4, "OggS") != 0)
            break;
        const size_t segments = uint8_t(ogg[at + 26]);
        size_t body = at + 27 + segments;
        for (size_t i = 0; i < segments; ++i) {
            const size_t lacing = uint8_t(ogg[at + 27 + i]);
            current.append(ogg, body, lacing);
            body += lacing;
            if (lacing < 255) {
                all.push_back(current);
                current.clear();
            }
        }
        at = body;
    }
    if (all.size() >= 2 && all[0].compare(0, 8, "OpusHead") == 0) {
        result.channels = uint8_t(all[0][9]);
        result.preSkip = uint8_t(all[0][10]) | (uint8_t(all[0][11]) << 8);
        result.packets.assign(all.begin() + 2, all.end());
    }
    return result;
}

inline std::vector<float> floatsOf(const std::string& raw) {
    std::vector<float> out(raw.size() / 4);
    std::memcpy(out.data(), raw.data(), out.size() * 4);
    return out;
}

inline std::string referenceScript() {
    return testsupport::dataPath("AudioEngineMix/sound_references.py");
}

// A store of in-memory files on the default search path while the scope lives.
class SoundStoreScope {
public:
    SoundStoreScope() : m_store(new restest::MemLocalStore) {
        AssetStoreMgr::registerStore("soundReaderTests", m_store.get());
        AssetStoreMgr::StoreConfig config;
        AssetStoreMgr::registerPath("default", "soundReaderTests", config);
    }
    ~SoundStoreScope() {
        AssetStoreMgr::unregisterPath("default");
        AssetStoreMgr::unregisterStore(m_store.get());
    }
    SoundStoreScope(const SoundStoreScope&) = delete;
    SoundStoreScope& operator=(const SoundStoreScope&) = delete;

    void add(const std::string& name, const std::string& bytes, uint32_t revision = 1) {
        m_store->add(name, revision, uint32_t(bytes.size()), bytes);
    }
    restest::MemHandle& handle(const std::string& name) { return *m_store->m_files.at(name); }

private:
    CountedPointer<restest::MemLocalStore> m_store;
};

} // namespace soundcontainers
