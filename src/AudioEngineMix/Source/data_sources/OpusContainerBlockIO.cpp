/*
 * Turns the header of an "OPUS" container into the packet layout and output format of a mono
 * sound. readHeader takes the fields in file order, settles one packet size from the header or
 * from the frame-size tables, and throws IException when a check fails. packetSpan then finds a
 * packet by plain multiplication, so it needs a readHeader that succeeded.
 */
#include "AudioEngineMix/Source/data_sources/OpusContainerBlockIO.h"

#include <climits>

#include "Res/Stores/AssetFileHandle.h"
#include "Res/Streams/ResStorage.h"
#include "Utils/Values/IException.h"

namespace QXAudio {

namespace {

constexpr unsigned kOpusContainerSig = 0x4F505553; // "OPUS"
constexpr unsigned kOpusMaxVersion = 0x10005;
// From this version on the header has a packet-size field; reading it from an older file would
// swallow bytes of the data offset.
constexpr unsigned kOpusPacketSizeVersion = 0x10004;
constexpr unsigned kOpusScaledPacketVersion = 0x10003;

// Builds the value byte by byte, so the host's byte order doesn't matter: 00 7D 00 00 gives 32000.
// The uint32_t casts keep a top byte of 0x80 or more from overflowing a signed shift.
int32_t opusContainerLittle32(const unsigned char* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                (uint32_t(p[3]) << 24));
}

} // namespace

int OpusContainerBlockIO::FrameSamplesFor(int framesize, int sampleRate) {
    static const int kSamplesAt48k[6] = {120, 240, 480, 960, 1920, 2880};
    if (framesize < 5001 || framesize > 5006)
        return 0;
    const int samples = kSamplesAt48k[framesize - 5001];
    return sampleRate == 48000 ? samples : samples / 2;
}

int OpusContainerBlockIO::DefaultPacketBytes(int framesize) {
    static const int kDefaultBytes[6] = {5, 10, 20, 40, 80, 120};
    return framesize < 5001 || framesize > 5006 ? 0 : kDefaultBytes[framesize - 5001];
}

void OpusContainerBlockIO::readHeader(ResStorage& s, AssetFileHandle& file) {
    if (s.ReadSig() != kOpusContainerSig)
        throw IException(IException::kFileSignature, "Invalid Opus Signature.");
    const unsigned version = s.ReadSig();
    if (version > kOpusMaxVersion)
        throw IException(IException::kFileSignature,
                         "OpusContainerBlockIO::OpenForReading - audio version mismatch");
    unsigned char raw[28];
    s.ReadRaw(raw, 4);
    unsigned reserved = 0;
    s >> reserved;
    // The flag has to change exactly where it does: a field read in the wrong integer mode would
    // put the fields after it out of step.
    s.m_compactInts = false;
    s >> m_waveFormat.formatTag >> m_waveFormat.channels >> m_waveFormat.samplesPerSec >>
        m_waveFormat.avgBytesPerSec >> m_waveFormat.blockAlign >> m_waveFormat.bitsPerSample >>
        m_waveFormat.extraSize;
    s.ReadRaw(raw, 28);
    for (int i = 0; i < 7; ++i)
        m_props[i] = opusContainerLittle32(raw + 4 * i);
    s.m_compactInts = true;
    s >> reserved;
    s.m_compactInts = false;
    unsigned dataBytes = 0;
    int packetBytes = 0;
    s >> dataBytes;
    if (version >= kOpusPacketSizeVersion)
        s >> packetBytes;
    s.m_compactInts = true;
    unsigned dataOffset = 0;
    s >> dataOffset;

    const int bitrate = m_props[0];
    const int sampleRate = m_props[1];
    const int framesize = m_props[6];
    if (framesize < 5001 || framesize > 5006)
        throw IException(IException::kFileHeader, "Unknown frame size");
    if (sampleRate != 8000 && sampleRate != 12000 && sampleRate != 16000 && sampleRate != 24000 &&
        sampleRate != 48000)
        throw IException(IException::kFileHeader, "Decoder rate out of range");
    if (m_waveFormat.samplesPerSec < 1 || m_waveFormat.samplesPerSec > 192000)
        throw IException(IException::kFileHeader, "Sample rate out of range");
    m_frameSamples = FrameSamplesFor(framesize, sampleRate);
    // A size of 0 in a newer header also selects the default. Version 0x10003 alone scales it by
    // bitrate: code 5004 at 64000 gives 40 * 4 = 160 bytes.
    if (version < kOpusPacketSizeVersion || packetBytes == 0) {
        packetBytes = DefaultPacketBytes(framesize);
        if (version == kOpusScaledPacketVersion) {
            if (bitrate == 64000)
                packetBytes *= 4;
            else if (bitrate == 48000)
                packetBytes *= 3;
            else if (bitrate == 32000)
                packetBytes *= 2;
        }
    }
    // Has to come before the division below; it also rejects a negative size from the header.
    if (packetBytes < 1 || packetBytes > kMaxPacketBytes)
        throw IException(IException::kFileHeader, "Packet size out of range");
    // The sum is 64-bit, so a large offset can't wrap round and pass.
    if (static_cast<unsigned long long>(dataOffset) + dataBytes > file.size())
        throw IException(IException::kFileHeader, "Packet data outside the file");
    m_packetBytes = packetBytes;
    // A trailing part-packet is dropped: 1010 bytes in packets of 40 make 25 packets, and at 960
    // samples of 4 bytes each that is 96000 output bytes.
    m_packetCount = static_cast<int>(dataBytes / static_cast<unsigned>(packetBytes));
    m_totalBytes = static_cast<long long>(m_frameSamples) * m_packetCount * 4;
    if (m_totalBytes > INT32_MAX)
        throw IException(IException::kFileHeader, "Too much sound for one file");
    m_maxDecodeSamples = 3 * m_frameSamples;
    m_decoderRate = sampleRate;
    m_channels = 1;
    m_dataBytes = dataBytes;
    m_dataOffset = dataOffset;
    m_outputFormat = AudioFormat{static_cast<int>(m_waveFormat.samplesPerSec), 4, 1, true, false};
}

// index has to lie in 0 to m_packetCount - 1. With data at 200 and 40-byte packets, index 3 starts
// at 320.
void OpusContainerBlockIO::packetSpan(int index, long long& offset, int& bytes) const {
    offset = static_cast<long long>(m_dataOffset) + static_cast<long long>(index) * m_packetBytes;
    bytes = m_packetBytes;
}

} // namespace QXAudio
