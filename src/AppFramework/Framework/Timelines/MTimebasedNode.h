// MTimebasedNode: the local clock of a node that plays over time (timelines, sequences, transitions, factory
// nodes). The local time, in seconds from the node's start, runs on the scene's simulation time, so it stands
// still while the scene or the node itself is paused. Pause and resume are requests that take effect at the
// node's next update; a resume shifts the start by the length of the pause. Main thread only.
#pragma once

#include <cstdint>

class MTimebasedNode {
public:
    enum PauseState : int32_t { kRunning = 0, kPauseRequested = 1, kPaused = 2, kResumeRequested = 3 };
    enum StartState : int32_t { kNotStarted = 0, kStartRequested = 1, kStarted = 2 };

    MTimebasedNode() = default;
    MTimebasedNode(const MTimebasedNode&) = default;
    MTimebasedNode& operator=(const MTimebasedNode&) = default;
    virtual ~MTimebasedNode() = default;

    virtual void Pause();
    virtual void Resume();
    // The local time in seconds: the latest update's time minus the start time.
    virtual float GetCurrentTime() { return m_currentTime - m_startTime; }
    // Starts this node `offset` seconds after `other`'s start; its local time is then `other`'s minus offset.
    virtual void SyncToNode(MTimebasedNode* other, float offset);
    // Called when a requested pause takes effect, with the simulation time in seconds.
    virtual void onRequestedPause(float now) { (void)now; }
    // Called when a requested resume takes effect, with the length of the pause in seconds.
    virtual void onEndPause(float pausedSeconds) { (void)pausedSeconds; }

    // Advances to the update's simulation time; true when the node started in this update. (Inline: every
    // timed node takes one every frame; one with nothing requested only moves its clock.)
    bool onUpdateTraversal(int simulationMs) {
        const float now = static_cast<float>(simulationMs) / 1000.0f;
        if ((m_pauseState == kRunning || m_pauseState == kPaused) && m_startState != kStartRequested) {
            m_currentTime = now;
            return false;
        }
        return takeRequests(now);
    }

    // The owner asks for a start at the next update (on activation).
    void RequestStart();
    PauseState GetPauseState() const { return m_pauseState; }
    StartState GetStartState() const { return m_startState; }
    float GetStartTime() const { return m_startTime; }
    float GetLastUpdateTime() const { return m_currentTime; }
    float GetPauseStartTime() const { return m_pauseStartTime; }

private:
    // onUpdateTraversal for a node with a pause, resume or start requested.
    bool takeRequests(float now);

protected:
    PauseState m_pauseState = kRunning;
    StartState m_startState = kNotStarted;
    float m_currentTime = 0.0f;
    float m_startTime = 0.0f;
    float m_pauseStartTime = 0.0f;
};
