// QXAudio::IBlockIO: an abstract reader of a sound file in bytes of decoded samples, and IOpusBlockIO, the
// kind of the Opus container readers. Writing is not offered by the readers here: every write fails.
#pragma once

#include "AudioEngineMix/Source/core/AudioFormat.h"

namespace QXAudio {

class IBlockIO {
public:
    // The origin of a seek; only kBeginning is acted on.
    enum RelativeTo : int { kBeginning = 0, kCurrent = 1, kEnd = 2 };

    virtual ~IBlockIO() = default;

    // True when the file was opened and its header read.
    virtual bool OpenForReading(const char* name) = 0;
    virtual bool OpenForWriting(const char* name) = 0;
    virtual void Close() = 0;
    // Writes up to `bytes` bytes of decoded samples to `dst`; *got receives the count written.
    virtual bool Read(unsigned bytes, void* dst, unsigned* got) = 0;
    virtual bool Write(unsigned bytes, void* src, unsigned* written) = 0;
    // Positions the next Read at sample frame `frame`.
    virtual bool Seek(unsigned frame, RelativeTo origin) = 0;
    // Bytes of decoded samples in the whole file.
    virtual unsigned GetFileSize() = 0;
    virtual bool IsAtEnd() = 0;
    virtual void GetAudioFormat(AudioFormat& out) = 0;
};

class IOpusBlockIO : public IBlockIO {};

} // namespace QXAudio
