// QXAudio::OpusContainerBlockIO: the reader of the "OPUS" container, fixed-size packets decoded by one mono
// decoder. The header is checked against the asset: a known frame-size code, a decoder rate libopus accepts,
// packets of 1-3828 bytes, and packet data inside the file.
#pragma once

#include <cstdint>

#include "AudioEngineMix/Source/data_sources/OpusBlockIOBase.h"

namespace QXAudio {

class OpusContainerBlockIO : public OpusBlockIOBase {
public:
    static constexpr int kMaxPacketBytes = 3828;

    // The seven fixed fields of the source recording's description.
    struct WaveFormat {
        uint16_t formatTag = 0;
        uint16_t channels = 0;
        uint32_t samplesPerSec = 0;
        uint32_t avgBytesPerSec = 0;
        uint16_t blockAlign = 0;
        uint16_t bitsPerSample = 0;
        uint16_t extraSize = 0;
    };

    // Samples per packet of a frame-size code (5001-5006) at `sampleRate`; 0 for any other code.
    static int FrameSamplesFor(int framesize, int sampleRate);
    // Packet bytes of a frame-size code when the header has none.
    static int DefaultPacketBytes(int framesize);

    int GetFrameSamples() const noexcept { return m_frameSamples; }
    int GetPacketBytes() const noexcept { return m_packetBytes; }
    int GetPacketCount() const noexcept { return m_packetCount; }
    int GetDecoderRate() const noexcept { return m_decoderRate; }

protected:
    void readHeader(ResStorage& s, AssetFileHandle& file) override;
    void packetSpan(int index, long long& offset, int& bytes) const override;
    int preRollFrames() const override { return m_decoderRate == 48000 ? 3840 : 1920; }
    int decodeLimit() const override { return m_maxDecodeSamples; }
    int leftoverFloats() const override { return m_maxDecodeSamples; }

private:
    WaveFormat m_waveFormat;
    int m_maxDecodeSamples = 0;
    int m_packetBytes = 0;
    int32_t m_props[7] = {32000, 48000, 10, 1105, -1000, 2049, 5004};
    long long m_dataBytes = 0;
    unsigned m_dataOffset = 0;
};

} // namespace QXAudio
