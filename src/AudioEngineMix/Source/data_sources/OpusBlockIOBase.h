// QXAudio::OpusBlockIOBase: what the two Opus container readers share: opening with up to three attempts,
// decoding packets one at a time into the caller's bytes with the excess of a packet kept for the next Read,
// and seeking to a packet boundary a pre-roll before the target. Each reader supplies its header and where
// its packets lie. Reads allocate nothing: the packet and decode buffers are fixed scratch areas of the call,
// the left-over buffer is allocated once when the file opens.
#pragma once

#include <vector>

#include "AudioEngineMix/Source/data_sources/IBlockIO.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class AssetFileHandle;
class ResStorage;
struct OpusDecoder;

namespace QXAudio {

class OpusBlockIOBase : public IOpusBlockIO {
public:
    // Open attempts before the reader gives up.
    static constexpr int kOpenAttempts = 3;
    // The largest packet a reader's packet buffer holds, and the floats of its decode buffer.
    static constexpr int kPacketBufferBytes = 3840;
    static constexpr int kDecodeBufferFloats = 23040;

    OpusBlockIOBase();
    ~OpusBlockIOBase() override;
    OpusBlockIOBase(const OpusBlockIOBase&) = delete;
    OpusBlockIOBase& operator=(const OpusBlockIOBase&) = delete;

    bool OpenForReading(const char* name) override;
    bool OpenForWriting(const char*) override { return false; }
    void Close() override;
    bool Read(unsigned bytes, void* dst, unsigned* got) override;
    bool Write(unsigned, void*, unsigned* written) override;
    bool Seek(unsigned frame, RelativeTo origin) override;
    unsigned GetFileSize() override { return static_cast<unsigned>(m_totalBytes); }
    bool IsAtEnd() override;
    void GetAudioFormat(AudioFormat& out) override { out = m_outputFormat; }

    // The frame at which the decoder stands, and the next packet it decodes.
    unsigned GetPosition() const noexcept { return m_position; }
    int GetPacketIndex() const noexcept { return m_packetIndex; }

protected:
    // Reads and checks the header; throws IException. Sets the decoder's rate and channels, the samples per
    // packet, the packet count, m_totalBytes and m_outputFormat.
    virtual void readHeader(ResStorage& s, AssetFileHandle& file) = 0;
    // Where packet `index` lies in the file and how long it is.
    virtual void packetSpan(int index, long long& offset, int& bytes) const = 0;
    // Frames decoded before a seek target.
    virtual int preRollFrames() const = 0;
    // The most samples per channel one decode may return.
    virtual int decodeLimit() const = 0;
    // The floats the left-over buffer holds: one decode's output.
    virtual int leftoverFloats() const = 0;

    int m_state = 2; // 2 closed, 0 open for reading
    OpusDecoder* m_decoder = nullptr;
    int m_decoderRate = 0;
    int m_channels = 1;
    int m_frameSamples = 0;
    int m_packetCount = 0;
    int m_packetIndex = 0;
    AudioFormat m_outputFormat;
    long long m_totalBytes = 0;

private:
    void release();

    std::vector<float> m_leftover;
    int m_leftoverBytes = 0;
    unsigned m_position = 0;
    long long m_deliveredBytes = 0;
    long long m_remainingBytes = 0;
    CountedPointer<AssetFileHandle> m_file;
};

} // namespace QXAudio
