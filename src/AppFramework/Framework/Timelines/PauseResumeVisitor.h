// PauseResumeVisitor: pauses or resumes the timed nodes of a subtree. Groups pass it to every child, switches
// only to their active child; the timed node classes handle it in their own visits.
#pragma once

#include "AppFramework/Framework/SceneGraph/IVisitor.h"

class PauseResumeVisitor : public IVisitor {
public:
    // `pause` true pauses, false resumes. `time` is kept for the visits that want the caller's time.
    PauseResumeVisitor(float time, bool pause) : m_pause(pause), m_time(time) {}

    // A group's children in order (the count taken before the first visit); other nodes are left alone.
    void Visit_General(ISceneGNode* node) override;
    // Only the active child, when there is one.
    void Visit_ISwitchNode(ISwitchNode& node) override;
    // The sequence's own pause or resume, then its active child.
    void Visit_ISequence(ISequence& node) override;
    // The factory node's own pause or resume; not descended.
    void Visit_IFactoryNumericNode(IFactoryNumericNode& node) override;
    void Visit_IFactoryPath2dNode(IFactoryPath2dNode& node) override;
    // The timeline's own pause or resume, then its children.
    void Visit_ITimeline2(ITimeline2& node) override;
    // The classic timeline's own pause or resume (which takes its audio sequences and actor transitions
    // along), then its children.
    void Visit_ITimeline(ITimeline& node) override;
    // The track's channel is paused or resumed.
    void Visit_IAudioTrack(IAudioTrackBase& node) override;

    bool IsPause() const { return m_pause; }
    float GetTime() const { return m_time; }

private:
    bool m_pause;
    float m_time;
};
