// QXAudio::IAudioEngine: the engine as its data sources and channels see it: where a source gets its sample
// buffer, the background services that refill it and the largest render request. The engine itself implements
// this interface.
#pragma once

#include "AudioEngineMix/Source/core/AudioFormat.h"
#include "AudioEngineMix/Source/core/MReferenceCounted.h"
#include "AudioEngineMix/Source/data_sources/AudioDataSource_RecInput.h"
#include "AudioEngineMix/Source/utils/IDataIOBuffer.h"

namespace QXAudio {

class AudioBGServices;
class IAudioChannel;
class IAudioDataSource;

class IAudioEngine {
public:
    virtual ~IAudioEngine() = default;

    // A buffer of `size` bytes at `location` (automatic: streaming when large), or null.
    virtual RefCountedPtr<IDataIOBuffer> CreateAudioDataBuffer(DataSourceLocation location,
                                                               unsigned size) = 0;
    // A buffer fitted to `source` (its total size decides location and size where they are 0), or null.
    virtual RefCountedPtr<IDataIOBuffer> CreateAudioDataBuffer(const RefCountedPtr<IAudioDataSource>& source,
                                                               DataSourceLocation location,
                                                               unsigned size) = 0;
    // The engine's background services (not owned by the caller).
    virtual AudioBGServices* GetBGServices() = 0;
    // The most frames one render request asks of a channel.
    virtual int GetMaxFramesPerBufferRequest() = 0;
    // A recording source assigned to a channel: captured input goes to it from now on.
    virtual bool startRecording(RefCountedPtr<IAudioDataSource_InputDevce> source) = 0;
    // Its channel let it go: the capture stops (a source that is not the current recording is ignored).
    virtual void stopRecording(RefCountedPtr<IAudioDataSource_InputDevce> source) = 0;
};

} // namespace QXAudio
