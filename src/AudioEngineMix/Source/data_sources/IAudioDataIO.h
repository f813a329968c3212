// QXAudio::IAudioDataIO: the reader contract of sound files. A file data source owns one reader and decodes
// through it into the buffer the engine gives the source.
#pragma once

#include "AudioEngineMix/Source/core/AudioBuffer.h"
#include "AudioEngineMix/Source/core/AudioFormat.h"

namespace QXAudio {

class IAudioDataIO {
public:
    virtual ~IAudioDataIO() = default;

    // Opens the named sound; false when it cannot.
    virtual bool OpenForReading(const char* name) = 0;
    // Releases the file; IsValid is false afterwards.
    virtual void Close() = 0;
    // Fills at most *frames frames into out's storage (interleaved 32-bit floats where the format says so),
    // sets *frames to the frames delivered; false on failure. `out` wraps memory the reader does not own.
    virtual bool Read(unsigned* frames, AudioBuffer<float>* out) = 0;
    // Positions the next Read at `frame`.
    virtual bool Seek(unsigned frame) = 0;
    // The length in frames of the delivered format.
    virtual unsigned GetNumberOfFrames() = 0;
    // Whether a sound is open.
    virtual bool IsValid() = 0;
    // The format the reader delivers.
    virtual bool GetAudioFormat(AudioFormat& format) = 0;
    // True only if the reader will deliver exactly `format` from now on.
    virtual bool SetOutputFormat(const AudioFormat& format) = 0;
};

} // namespace QXAudio
