/*
 * Runs registered callbacks in periodic passes on one worker thread. Each pass copies the
 * registered list under the mutex, calls the callbacks without holding it, then takes it again to
 * complete those removed meanwhile. The state, the list and the in-pass flag are shared with the
 * calling threads under that mutex, while the worker sleeps on the condition between passes. Some
 * methods call others with the mutex already held, so it must allow the same thread to lock it
 * again.
 */
#include "AudioEngineMix/Source/core/AudioBGServices.h"

#include <algorithm>
#include <exception>

#include "AudioEngineMix/Source/core/AudioErrorHandler.h"
#include "AudioEngineMix/Source/core/AudioLog.h"
#include "Utils/System/OS.h"
#include "Utils/Values/IException.h"

namespace QXAudio {

namespace {
const char* const kCaughtIException = "AudioBGServices audioEngineTasksThread caught an IException";
const char* const kCaughtStdException = "AudioBGServices audioEngineTasksThread caught a std::exception";
const char* const kCaughtUnknown = "AudioBGServices audioEngineTasksThread caught an unknown exception";
} // namespace

AudioBGServices::AudioBGServices(int passesPerSecond)
    : m_periodMs(1000 / std::max(passesPerSecond, 1)), m_clock([] { return OS_GetCurrentTime(); }) {
    m_snapshot.reserve(32);
}

AudioBGServices::~AudioBGServices() {
    if (m_state != kCreated)
        Shutdown();
}

void AudioBGServices::SetClock(std::function<int64_t()> clock) {
    m_clock = std::move(clock);
}

int AudioBGServices::GetState() {
    QX::MutexLock hold(m_mutex);
    return m_state;
}

void AudioBGServices::StartThread() {
    QX::MutexLock hold(m_mutex);
    if (m_thread || m_state == kShuttingDown)
        return;
    // The state is set before the thread is created, so the worker finds it decided at its first
    // wait.
    m_state = m_callbacks.empty() ? kIdle : kRunning;
    m_thread = QX::Thread::create(&AudioBGServices::runThread, this, QX::Thread::kPriorityNormal);
}

void AudioBGServices::AddCallback(IAudioBGServicesCallback* callback) {
    if (!callback)
        return;
    QX::MutexLock hold(m_mutex);
    if (m_state == kShuttingDown) {
        callback->OnAudioBGServicesCompleted();
        return;
    }
    // The callback joins the list before StartThread looks at it, so a new worker starts as
    // running, not idle.
    m_callbacks.push_back(callback);
    if (m_state == kIdle)
        m_condition.signal();
    else if (!m_thread)
        StartThread();
}

void AudioBGServices::RemoveCallback(IAudioBGServicesCallback* callback) {
    QX::MutexLock hold(m_mutex);
    auto at = std::find(m_callbacks.begin(), m_callbacks.end(), callback);
    if (at == m_callbacks.end())
        return;
    m_callbacks.erase(at);
    // During a pass the worker's copy may still hold this callback and call it once more. Its
    // owner must therefore keep it alive until OnAudioBGServicesCompleted, which completePass then
    // delivers.
    if (!m_inPass)
        callback->OnAudioBGServicesCompleted();
}

void AudioBGServices::Suspend() {
    QX::MutexLock hold(m_mutex);
    // A pass under way is not interrupted; the worker sees the new state when it next waits.
    if (m_state != kSuspended && m_state != kShuttingDown)
        m_state = kSuspended;
}

void AudioBGServices::Resume() {
    QX::MutexLock hold(m_mutex);
    if (m_state == kSuspended) {
        // The woken worker starts a fresh period, so the first pass comes one full period after
        // Resume.
        m_state = kRunning;
        m_condition.signal();
    }
}

void AudioBGServices::Shutdown() {
    QX::Thread* worker = nullptr;
    {
        QX::MutexLock hold(m_mutex);
        m_state = kShuttingDown;
        m_condition.signal();
        // RemoveCallback erases from m_callbacks, so the loop walks a copy to keep its iterator
        // valid.
        const std::list<IAudioBGServicesCallback*> registered = m_callbacks;
        for (IAudioBGServicesCallback* callback : registered)
            RemoveCallback(callback);
        worker = m_thread;
        // Clearing the pointer under the mutex keeps a second Shutdown, such as the destructor's,
        // from joining the same thread again.
        m_thread = nullptr;
    }
    // The join happens without the mutex, because the worker needs it to finish its pass and to
    // see the shutdown state.
    if (worker)
        worker->join(nullptr);
}

void* AudioBGServices::runThread(void* self) {
    static_cast<AudioBGServices*>(self)->audioEngineTasksThread();
    return nullptr;
}

bool AudioBGServices::waitForPass() {
    for (;;) {
        if (m_state == kShuttingDown)
            return false;
        // Idle is only a starting state: once running, the worker keeps making passes even when
        // the list becomes empty.
        if (m_state == kSuspended || (m_state == kIdle && m_callbacks.empty())) {
            m_condition.wait();
            continue;
        }
        if (m_state != kRunning) { // idle with a callback: serve it now
            m_state = kRunning;
            return true;
        }
        unsigned long seconds = 0, nanoseconds = 0;
        // The deadline is fixed before the inner loop, so an early wake-up does not lengthen the
        // period. A period of 250 ms is passed as 0 seconds and 250000000 nanoseconds. It counts
        // from the end of the last pass, so the time between starts also includes the pass itself.
        QX::Thread::get_time(&seconds, &nanoseconds, m_periodMs / 1000,
                             static_cast<unsigned long>(m_periodMs % 1000) * 1000000ul);
        while (m_state == kRunning && m_condition.timedwait(seconds, nanoseconds)) {
        }
        if (m_state == kRunning)
            return true; // the period is over
    }
}

void AudioBGServices::completePass() {
    for (IAudioBGServicesCallback*& entry : m_snapshot) {
        IAudioBGServicesCallback* callback = entry;
        entry = nullptr; // completed at most once, even when this step runs again after an exception
        // An entry still registered is left alone; one absent from the list was removed during the
        // pass and is owed its completion.
        if (!callback || std::find(m_callbacks.begin(), m_callbacks.end(), callback) != m_callbacks.end())
            continue;
        try {
            callback->OnAudioBGServicesCompleted();
        } catch (...) {
            AudioErrorHandler::Report("AudioBGServices audioEngineTasksThread caught an unknown exception",
                                      -1);
        }
    }
    m_snapshot.clear();
    m_inPass = false;
}

void AudioBGServices::audioEngineTasksThread() {
    int64_t previousStart = m_clock();
    int lateCount = 0;
    for (;;) {
        {
            QX::MutexLock hold(m_mutex);
            if (!waitForPass()) {
                m_callbacks.clear();
                return;
            }
        }
        const char* failure = nullptr;
        try {
            const int64_t now = m_clock();
            // A start at 1700 after one at 1000 is 700 ms apart and is logged, while exactly 600
            // ms is not. Time spent idle or suspended counts too.
            if (now - previousStart > kLatePassMs) {
                ++lateCount;
                int registered = 0;
                {
                    QX::MutexLock hold(m_mutex);
                    registered = static_cast<int>(m_callbacks.size());
                }
                LOG_REL(0,
                        ">> AudioBGServices BG Thread Substantially DELAYED (%d ms) from updating '%d' Audio "
                        "Buffers  numDelays=%d",
                        static_cast<int>(now - previousStart), registered, lateCount);
            }
            {
                QX::MutexLock hold(m_mutex);
                // Flag and copy change under one lock: a removal before it is completed at once
                // and is not in the copy, a later one waits for completePass.
                m_inPass = true;
                if (m_snapshot.capacity() < m_callbacks.size())
                    m_snapshot.reserve(m_callbacks.size() + 10);
                m_snapshot.assign(m_callbacks.begin(), m_callbacks.end());
            }
            // The mutex is free here, so slow work does not block other threads, and callbacks
            // added meanwhile wait for the next pass.
            for (size_t i = 0; i < m_snapshot.size(); ++i) {
                IAudioBGServicesCallback* callback = m_snapshot[i];
                // A callback that throws is reported and the pass goes on, so that the callbacks behind it
                // are still served.
                const char* thrown = nullptr;
                try {
                    if (callback->OnAudioBGServicesUpdate())
                        RemoveCallback(callback);
                } catch (const IException&) {
                    thrown = kCaughtIException;
                } catch (const std::exception&) {
                    thrown = kCaughtStdException;
                } catch (...) {
                    thrown = kCaughtUnknown;
                }
                if (thrown)
                    AudioErrorHandler::Report(thrown, -1);
            }
            {
                QX::MutexLock hold(m_mutex);
                completePass();
            }
            // Reached only when the pass did not throw; after a failure the next gap is measured
            // from the earlier start.
            previousStart = now;
        } catch (const IException&) {
            failure = kCaughtIException;
        } catch (const std::exception&) {
            failure = kCaughtStdException;
        } catch (...) {
            failure = kCaughtUnknown;
        }
        if (failure) {
            // The pass was cut short: still complete what was removed, so no callback misses its completion.
            {
                QX::MutexLock hold(m_mutex);
                completePass();
            }
            AudioErrorHandler::Report(failure, -1);
        }
    }
}

} // namespace QXAudio
