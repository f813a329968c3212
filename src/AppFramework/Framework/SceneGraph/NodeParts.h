// Parts that some nodes have and that the scene graph reaches through ISceneGNode::GetInterface: the joint
// transform (interface id 4) and the size and location (id 17). The mix-ins that implement them build on
// these.
#pragma once

#include "AppFramework/Utils/tPoint.h"

class ISceneGNode;

class MJoint {
public:
    virtual ~MJoint() = default;
    // The joint's translation.
    virtual tPoint<float> GetTranslation() const = 0;
};

class MSizeMove {
public:
    virtual ~MSizeMove() = default;
    virtual void GetLocation(tPoint<float>& out) const = 0;
};

// The node that stands for a node (interface id 10): a switch's active child.
class AProxyProtocol {
public:
    virtual ~AProxyProtocol() = default;
    virtual ISceneGNode* GetProxyNode() = 0;
};
