// QXAudio::IAudioWriter: a sink that saves a channel's processed samples to a file while it plays.
#pragma once

#include "AudioEngineMix/Source/core/AudioBuffer.h"
#include "AudioEngineMix/Source/core/MReferenceCounted.h"
#include "Utils/Text/QXString.h"

namespace QXAudio {

class IAudioWriter : public MReferenceCounted {
public:
    // Opens a file for samples of this rate and channel count; false when it cannot.
    virtual bool Setup(const QXString<char>& path, int sampleRate, int numChannels) = 0;
    // Render thread: takes the first `numFrames` frames; false when they were lost.
    virtual bool WriteSamples(const AudioBuffer<float>& buffer, int numFrames) = 0;
    virtual bool IsClosed() = 0;
    virtual bool HasBeenAborted() = 0;
    // Ends the writing without keeping the file.
    virtual void Abort() = 0;
    // Ends the writing and puts the file in place.
    virtual void Close() = 0;
};

} // namespace QXAudio
