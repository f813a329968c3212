/*
 * Turns pause, resume and start requests into changes of a node's start time. Pause and Resume
 * only move the request state; takeRequests, reached from the node's update, applies what is
 * pending.
 */
#include "AppFramework/Framework/Timelines/MTimebasedNode.h"

void MTimebasedNode::Pause() {
    if (m_pauseState == kRunning || m_pauseState == kResumeRequested)
        m_pauseState = kPauseRequested;
}

void MTimebasedNode::Resume() {
    // A pause that no update has taken yet is cancelled outright, so neither pause callback runs
    // for it.
    if (m_pauseState == kPauseRequested)
        m_pauseState = kRunning;
    else if (m_pauseState == kPaused)
        m_pauseState = kResumeRequested;
}

void MTimebasedNode::SyncToNode(MTimebasedNode* other, float offset) {
    if (other == nullptr)
        return;
    m_startTime = other->m_startTime + offset;
    m_currentTime = m_startTime;
    m_startState = kStarted;
}

void MTimebasedNode::RequestStart() {
    m_startState = kStartRequested;
    m_currentTime = 0.0f;
    m_startTime = 0.0f;
}

bool MTimebasedNode::takeRequests(float now) {
    if (m_pauseState == kResumeRequested) {
        const float paused = now - m_pauseStartTime;
        // Paused at 5 s and resumed at 8 s, a start time of 2 becomes 5, and the local time goes
        // on from 3.
        m_startTime += paused;
        onEndPause(paused);
        m_pauseStartTime = 0.0f;
        m_pauseState = kRunning;
    } else if (m_pauseState == kPauseRequested) {
        m_pauseStartTime = now;
        onRequestedPause(now);
        m_pauseState = kPaused;
    }
    bool started = false;
    // Handled after the pause state, so a start requested together with a resume begins at `now`
    // and not at the shifted time.
    if (m_startState == kStartRequested) {
        m_startTime = now;
        m_startState = kStarted;
        started = true;
    }
    m_currentTime = now;
    return started;
}
