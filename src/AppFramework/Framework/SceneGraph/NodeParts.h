// Parts that some nodes have and that the scene graph reaches through ISceneGNode::GetInterface: the joint
// transform (interface id 4, Mixins/MJoint.h) and the size and location (id 17, Mixins/MSizeMove.h).
#pragma once

#include "AppFramework/Framework/Mixins/MJoint.h"
#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Utils/tPoint.h"

class ISceneGNode;

// The node that stands for a node (interface id 10): a switch's active child.
class AProxyProtocol {
public:
    virtual ~AProxyProtocol() = default;
    virtual ISceneGNode* GetProxyNode() = 0;
};
