#include "AppFramework/Framework/Timelines/PauseResumeVisitor.h"

#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"

void PauseResumeVisitor::Visit_General(ISceneGNode* node) {
    if (node == nullptr)
        return;
    MGroup* group = node->GetGroupInterface();
    if (group == nullptr)
        return;
    const int count = group->GetNumChildren();
    for (int i = 0; i < count && i < group->GetNumChildren(); ++i)
        if (ISceneGNode* child = group->GetChildren()[static_cast<size_t>(i)])
            child->Visit(*this);
}

void PauseResumeVisitor::Visit_ISwitchNode(ISwitchNode& node) {
    if (ISceneGNode* active = node.GetActiveChild())
        active->Visit(*this);
}
