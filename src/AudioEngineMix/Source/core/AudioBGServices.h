// QXAudio::AudioBGServices: the audio engine's one background thread. Objects with slow work that must stay
// off both the device thread and the frame loop (streaming sources refilling their rings, the WAV writer)
// register an IAudioBGServicesCallback, which the thread calls a few times a second.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "Utils/Threads/Condition.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/Thread.h"

namespace QXAudio {

class IAudioBGServicesCallback {
public:
    // Does one portion of work; true when the callback has finished and is to be removed.
    virtual bool OnAudioBGServicesUpdate() = 0;
    // The callback has been removed and will not be called again. Exactly once per removal.
    virtual void OnAudioBGServicesCompleted() = 0;

protected:
    ~IAudioBGServicesCallback() = default;
};

class AudioBGServices {
public:
    enum State : int { kCreated = 0, kRunning = 1, kSuspended = 2, kShuttingDown = 3, kIdle = 4 };

    // A pass that starts more than this many milliseconds after the previous one is logged as late.
    static constexpr int64_t kLatePassMs = 600;

    // A service that calls its callbacks `passesPerSecond` times a second (a period of 1000 / passes ms).
    explicit AudioBGServices(int passesPerSecond);
    // Shuts the worker down when it was started.
    ~AudioBGServices();

    AudioBGServices(const AudioBGServices&) = delete;
    AudioBGServices& operator=(const AudioBGServices&) = delete;

    // Starts the worker if there is none: running when callbacks are registered, idle (asleep until the
    // first AddCallback) otherwise. Nothing after Shutdown.
    void StartThread();
    // Registers a callback (not owned) behind the others, waking an idle worker or starting one. After
    // Shutdown the callback is not served: it receives its OnAudioBGServicesCompleted at once.
    void AddCallback(IAudioBGServicesCallback* callback);
    // Removes the first registration of `callback`: its OnAudioBGServicesCompleted runs at once when no pass
    // is running, else at the end of the pass. An unknown callback is ignored.
    void RemoveCallback(IAudioBGServicesCallback* callback);
    void Suspend();
    void Resume();
    // Ends the worker: every registered callback is removed (and completed), then the worker is joined. A
    // running pass is finished first.
    void Shutdown();

    int GetState();
    int GetPeriodMs() const noexcept { return m_periodMs; }

    // The millisecond clock of the lateness check (OS_GetCurrentTime unless replaced); set before the worker
    // starts.
    void SetClock(std::function<int64_t()> clock);

    static void* runThread(void* self);

private:
    void audioEngineTasksThread();
    // With the mutex held: waits until a pass is due; false when the service is shutting down.
    bool waitForPass();
    // With the mutex held: completes every callback of the pass that is no longer registered, ends the pass.
    void completePass();

    int m_state = kCreated;
    int m_periodMs;
    QX::Thread* m_thread = nullptr;
    QX::Mutex m_mutex;
    QX::Condition m_condition{m_mutex};
    std::list<IAudioBGServicesCallback*> m_callbacks;
    std::vector<IAudioBGServicesCallback*> m_snapshot;
    bool m_inPass = false;
    std::function<int64_t()> m_clock;
};

} // namespace QXAudio
