/*
 * Loads the packet table of an "OVBR" container and answers where each packet lies. readHeader
 * proves the table consistent while copying it into m_packetEnds, then sets the fields it shares
 * with the base class. packetSpan relies on that work: it subtracts neighbouring ends without
 * checking them again, so it may be called only after readHeader has succeeded.
 */
#include "AudioEngineMix/Source/data_sources/OpusVBRBlockIO.h"

#include <climits>

#include "Res/Stores/AssetFileHandle.h"
#include "Res/Streams/ResStorage.h"
#include "Utils/Values/IException.h"

namespace QXAudio {

namespace {

constexpr unsigned kOpusVbrSig = 0x4F564252; // "OVBR"
constexpr unsigned kOpusVbrMaxVersion = 0x10005;

} // namespace

void OpusVBRBlockIO::readHeader(ResStorage& s, AssetFileHandle& file) {
    if (s.ReadSig() != kOpusVbrSig)
        throw IException(IException::kFileSignature, "Invalid Opus Signature.");
    if (s.ReadSig() > kOpusVbrMaxVersion)
        throw IException(IException::kFileSignature,
                         "OpusContainerBlockIO::OpenForReading - audio version mismatch");
    unsigned char reservedRaw[4];
    s.ReadRaw(reservedRaw, 4);
    unsigned reserved = 0;
    s >> reserved;
    short channels = 0;
    s >> channels; // 16-bit fields are always fixed
    int sampleRate = 0, dataBytes = 0, packetCount = 0;
    s >> sampleRate >> dataBytes >> packetCount;
    if (channels != 1 && channels != 2)
        throw IException(IException::kFileHeader, "One or two channels are read");
    // The sign tests come first because the count is then cast to unsigned types, where a negative
    // value would turn into a huge one.
    if (dataBytes < 0 || packetCount < 0 || static_cast<uint64_t>(packetCount) > s.Remaining() / 4)
        throw IException(IException::kFileHeader, "Packet table larger than the file");
    std::vector<unsigned char> raw(static_cast<size_t>(packetCount) * 4);
    if (!raw.empty())
        s.ReadRaw(raw.data(), static_cast<unsigned>(raw.size()));
    unsigned dataOffset = 0;
    s >> dataOffset;

    m_packetEnds.assign(static_cast<size_t>(packetCount), 0);
    long long previous = 0;
    for (int i = 0; i < packetCount; ++i) {
        const unsigned char* p = raw.data() + 4 * i;
        const int32_t end = static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) |
                                                 (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
        // previous starts at 0, so this also rejects negative ends and empty packets. Ends of 100,
        // 250 and 420 pass as packets of 100, 150 and 170 bytes.
        if (end <= previous || end - previous > kMaxPacketBytes)
            throw IException(IException::kFileHeader, "Packet ends out of order or too far apart");
        m_packetEnds[static_cast<size_t>(i)] = end;
        previous = end;
    }
    if (previous > dataBytes)
        throw IException(IException::kFileHeader, "Packets beyond the packet data");
    if (static_cast<unsigned long long>(dataOffset) + static_cast<unsigned>(dataBytes) > file.size())
        throw IException(IException::kFileHeader, "Packet data outside the file");
    // 3840 is 960 samples of 4 bytes, for one channel; 50 stereo packets give 384000 bytes, one
    // second.
    m_totalBytes = static_cast<long long>(packetCount) * channels * 3840;
    if (m_totalBytes > INT32_MAX)
        throw IException(IException::kFileHeader, "Too much sound for one file");
    m_channels = channels;
    m_decoderRate = 48000;
    m_frameSamples = kPacketSamples;
    m_packetCount = packetCount;
    m_dataOffset = dataOffset;
    m_outputFormat = AudioFormat{48000, 4, channels, true, channels > 1};
}

// The table holds ends relative to m_dataOffset, so a packet starts where the one before it ends,
// and packet 0 starts at 0. index has to be below m_packetCount.
void OpusVBRBlockIO::packetSpan(int index, long long& offset, int& bytes) const {
    const long long start = index == 0 ? 0 : m_packetEnds[static_cast<size_t>(index - 1)];
    offset = static_cast<long long>(m_dataOffset) + start;
    bytes = static_cast<int>(m_packetEnds[static_cast<size_t>(index)] - start);
}

} // namespace QXAudio
