// QXAudio::OpusAudioIO: turns an Opus block reader into the frame-level reader of a file data source, and its
// two kinds, orrindalOpusAudioIO ("OPUS") and OpusVBRAudioIO ("OVBR"). No format conversion is offered and
// writing always fails.
#pragma once

#include <memory>

#include "AudioEngineMix/Source/data_sources/IAudioDataIO.h"
#include "AudioEngineMix/Source/data_sources/IBlockIO.h"

namespace QXAudio {

class OpusAudioIO : public IAudioDataIO {
public:
    // Takes ownership of `block`.
    explicit OpusAudioIO(IOpusBlockIO* block);
    ~OpusAudioIO() override;
    OpusAudioIO(const OpusAudioIO&) = delete;
    OpusAudioIO& operator=(const OpusAudioIO&) = delete;

    bool OpenForReading(const char* name) override;
    void Close() override;
    bool Read(unsigned* frames, AudioBuffer<float>* buffer) override;
    bool Seek(unsigned frame) override;
    unsigned GetNumberOfFrames() override;
    bool IsValid() override;
    bool GetAudioFormat(AudioFormat& format) override;
    bool SetOutputFormat(const AudioFormat& format) override;
    virtual bool OpenForWriting(const char* name);
    virtual bool Write(unsigned* frames, AudioBuffer<float>* buffer);

    IOpusBlockIO* GetBlock() const noexcept { return m_block.get(); }

private:
    std::unique_ptr<IOpusBlockIO> m_block;
    AudioFormat m_inputFormat;
    AudioFormat m_outputFormat;
};

class orrindalOpusAudioIO : public OpusAudioIO {
public:
    using OpusAudioIO::OpusAudioIO;
};

class OpusVBRAudioIO : public OpusAudioIO {
public:
    using OpusAudioIO::OpusAudioIO;
};

} // namespace QXAudio
