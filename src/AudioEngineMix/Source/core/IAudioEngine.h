// QXAudio::IAudioEngine: the engine as the rest of the system sees it. Data sources and channels ask it for
// sample buffers, the background services and the largest render request; the runtime starts, pauses,
// resumes, updates and shuts it down and receives its system notifications. QXAudioEngine implements it; the
// operations that are not pure do nothing here, so an engine stand-in (or a test's fake) is silent.
#pragma once

#include <functional>
#include <vector>

#include "AudioEngineMix/Source/core/AudioFormat.h"
#include "AudioEngineMix/Source/core/IAudioBackend.h"
#include "AudioEngineMix/Source/core/MReferenceCounted.h"
#include "AudioEngineMix/Source/data_sources/AudioDataSource_RecInput.h"
#include "AudioEngineMix/Source/utils/IDataIOBuffer.h"

namespace QXAudio {

class AudioBGServices;
class IAudioChannel;
class IAudioDataSource;

class IAudioEngine {
public:
    using NotificationHandler = std::function<void(AudioSystemNotification, int)>;

    virtual ~IAudioEngine();

    // Runtime side: the engine's life and its per-frame work.
    virtual bool Shutdown();
    virtual void Update();
    virtual void Start();
    virtual void Pause();
    virtual void Resume();
    virtual bool IsRunning() const;
    virtual bool IsPaused();
    virtual float GetMasterVolume();
    virtual void SetMasterVolume(float volume);
    virtual std::vector<RefCountedPtr<IAudioChannel>> GetActiveAudioChannels();
    // The same channels put into `out` (emptied first), whose storage the caller keeps from frame to frame.
    virtual void CollectActiveAudioChannels(std::vector<RefCountedPtr<IAudioChannel>>& out);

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

    // Called from Update with the device notifications (101 to 104); empty until the runtime installs one.
    NotificationHandler m_notificationHandler;
};

} // namespace QXAudio
