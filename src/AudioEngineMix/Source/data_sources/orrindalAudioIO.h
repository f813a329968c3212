// QXAudio::orrindalAudioIO: the reader of the own sound container ("AUDO" 16-bit PCM, "ADPC" IMA ADPCM,
// "GSMA" GSM 06.10 frames), delivering 32-bit float samples; and AudioDataSource_orrindal, the file data
// source over it. The header is checked against the asset before anything is read: the data must lie inside
// it, the rate be 1-192000 Hz, the samples one channel of 16 bits.
#pragma once

#include <memory>

#include "AudioEngineMix/Source/data_sources/AudioDataSource_FileCB.h"
#include "AudioEngineMix/Source/data_sources/IAudioDataIO.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class AssetFileHandle;
class CGsm;
struct adpcm_state;

namespace QXAudio {

class orrindalAudioIO : public IAudioDataIO {
public:
    // Frames one Read converts at a time through its fixed scratch area.
    static constexpr unsigned kChunkFrames = 10000;
    static constexpr unsigned kScratchBytes = 40000;
    // ADPCM reads of this many stored bytes or more use a heap buffer.
    static constexpr unsigned kAdpcmStackBytes = 33078;
    static constexpr int kMaxSampleRate = 192000;

    orrindalAudioIO();
    ~orrindalAudioIO() override;
    orrindalAudioIO(const orrindalAudioIO&) = delete;
    orrindalAudioIO& operator=(const orrindalAudioIO&) = delete;

    bool OpenForReading(const char* name) override;
    void Close() override;
    bool Read(unsigned* frames, AudioBuffer<float>* buffer) override;
    bool Seek(unsigned frame) override;
    unsigned GetNumberOfFrames() override;
    bool IsValid() override;
    bool GetAudioFormat(AudioFormat& format) override;
    bool SetOutputFormat(const AudioFormat&) override { return false; }

    // Fills `out` with up to `bytes` bytes of decoded 16-bit samples from `fileOffset` (the data offset plus
    // the decoded position); returns the bytes produced and advances the position by them.
    unsigned readFromFile(char* out, unsigned bytes, unsigned fileOffset);

    unsigned GetPosition() const noexcept { return m_position; }

private:
    void dropDecoders();
    unsigned frameBytes() const noexcept;
    unsigned readAdpcm(char* out, unsigned bytes, unsigned fileOffset);

    CountedPointer<AssetFileHandle> m_file;
    unsigned m_position = 0;
    unsigned m_remainingBytes = 0;
    unsigned m_dataLength = 0;
    unsigned m_dataOffset = 0;
    QXString<char> m_fileName;
    AudioFormat m_fileFormat;
    bool m_useAdpcm = false;
    std::unique_ptr<adpcm_state> m_adpcmState;
    bool m_useGsm = false;
    std::unique_ptr<CGsm> m_gsm;
};

class AudioDataSource_orrindal : public AudioDataSource_FileCB {
public:
    // Opens the file at once; `numTimes` is the play count (1, or -1 to loop without end).
    AudioDataSource_orrindal(const FileVer& file, const AudioFormat* format, int numTimes);
};

} // namespace QXAudio
