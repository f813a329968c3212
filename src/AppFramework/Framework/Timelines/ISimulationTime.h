// ISimulationTime: a scene's pausable clock in milliseconds. It advances by the reference time that passes
// between two updates while it is not paused; time that passes while it is paused does not count. Pauses
// nest: each Pause needs its Resume.
#pragma once

#include <cstdint>

class ISimulationTime {
public:
    // Restarts at 0; the next update only takes its reference time.
    void Reset();
    void Pause() { ++m_pauseCount; }
    // Undoes `n` pauses (fewer than one counts as one); the count never goes below 0.
    void Resume(int n);
    // Advances by the reference time passed since the last update, unless paused.
    void Update(int referenceMS);
    bool IsPaused() const { return m_pauseCount > 0; }
    bool IsPlaying() const { return m_pauseCount == 0; }
    int32_t GetCurrentMS() const { return m_currentMS; }
    // The advance of the last update.
    uint32_t GetElapsedMS() const { return m_elapsedMS; }
    int GetPauseCount() const { return m_pauseCount; }
    // The reference time of every clock: the system's current time in milliseconds.
    static int GetReferenceTimeMS();

private:
    int32_t m_currentMS = 0;
    uint32_t m_elapsedMS = 0;
    int m_lastReferenceMS = 0;
    bool m_haveReference = false;
    int m_pauseCount = 0;
};
