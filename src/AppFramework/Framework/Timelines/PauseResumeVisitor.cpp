/*
 * Carries one order, pause or resume, fixed at construction, down a scene subtree. The visit of a
 * timed node applies the order to that node first; sequences and timelines then hand on to the
 * switch or general visit, which sends the visitor into the children.
 */
#include "AppFramework/Framework/Timelines/PauseResumeVisitor.h"

#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Timelines/AFactoryNode.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/IFactoryPath2dNode.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Framework/Timelines/ITimeline.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"

void PauseResumeVisitor::Visit_General(ISceneGNode* node) {
    if (node == nullptr)
        return;
    MGroup* group = node->GetGroupInterface();
    if (group == nullptr)
        return;
    const int count = group->GetNumChildren();
    // The count is tested again on each pass because visiting a child may change the group:
    // children appended meanwhile are not visited, and the index stays within a list that has
    // shrunk.
    for (int i = 0; i < count && i < group->GetNumChildren(); ++i)
        if (ISceneGNode* child = group->GetChildren()[static_cast<size_t>(i)])
            child->Visit(*this);
}

void PauseResumeVisitor::Visit_ISwitchNode(ISwitchNode& node) {
    if (ISceneGNode* active = node.GetActiveChild())
        active->Visit(*this);
}

void PauseResumeVisitor::Visit_ISequence(ISequence& node) {
    if (m_pause)
        node.Pause();
    else
        node.Resume();
    // Passing on through the switch visit leaves the sequence's inactive children in the pause
    // state they had.
    Visit_ISwitchNode(node);
}

void PauseResumeVisitor::Visit_IFactoryNumericNode(IFactoryNumericNode& node) {
    if (m_pause)
        node.Pause();
    else
        node.Resume();
}

void PauseResumeVisitor::Visit_IFactoryPath2dNode(IFactoryPath2dNode& node) {
    if (m_pause)
        node.Pause();
    else
        node.Resume();
}

void PauseResumeVisitor::Visit_ITimeline2(ITimeline2& node) {
    if (m_pause)
        node.Pause();
    else
        node.Resume();
    Visit_General(&node);
}

void PauseResumeVisitor::Visit_ITimeline(ITimeline& node) {
    if (m_pause)
        node.Pause();
    else
        node.Resume();
    Visit_General(&node);
}

void PauseResumeVisitor::Visit_IAudioTrack(IAudioTrackBase& node) {
    if (m_pause)
        node.Pause();
    else
        node.Resume();
}
