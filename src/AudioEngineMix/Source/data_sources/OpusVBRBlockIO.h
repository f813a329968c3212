// QXAudio::OpusVBRBlockIO: the reader of the "OVBR" container, 20 ms packets of one or two channels located
// by a table of packet ends. The header is checked against the asset before the table is sized: one or two
// channels, a packet count the file can hold, packet ends rising, no packet above 3152 bytes, the last end
// within the packet data and the packet data inside the file. The samples are 48 kHz whatever rate the header
// names, and the reader says so.
#pragma once

#include <cstdint>
#include <vector>

#include "AudioEngineMix/Source/data_sources/OpusBlockIOBase.h"

namespace QXAudio {

class OpusVBRBlockIO : public OpusBlockIOBase {
public:
    static constexpr int kMaxPacketBytes = 3152;
    static constexpr int kPacketSamples = 960;
    // Floats of the decode buffer: one decode of any channel count fits it.
    static constexpr int kDecodeFloats = 7680;

    int GetPacketCount() const noexcept { return m_packetCount; }

protected:
    void readHeader(ResStorage& s, AssetFileHandle& file) override;
    void packetSpan(int index, long long& offset, int& bytes) const override;
    int preRollFrames() const override { return 3840; }
    int decodeLimit() const override { return kDecodeFloats / m_channels; }
    int leftoverFloats() const override { return kDecodeFloats; }

private:
    std::vector<int32_t> m_packetEnds;
    unsigned m_dataOffset = 0;
};

} // namespace QXAudio
