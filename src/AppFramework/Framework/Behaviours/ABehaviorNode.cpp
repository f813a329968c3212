/*
 * Connects the behaviour base to the scene graph: GetInterface hands out its MBehavior part, and
 * visitors are sent to their behaviour method.
 */
#include "AppFramework/Framework/Behaviours/ABehaviorNode.h"

#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"

const ISceneGNodeClassDescription& ABehaviorNode::GetClassInfoS() {
    return NodeClasses::ABehaviorNode;
}

int ABehaviorNode::GetInterface(tSGInterfaceID id, void** out) {
    if (id == MBehavior::kInterfaceId) {
        // A null out only asks whether the part exists.
        if (out != nullptr)
            *out = static_cast<MBehavior*>(this);
        return 0;
    }
    return ISceneGNode::GetInterface(id, out);
}

void ABehaviorNode::Visit(IVisitor& visitor) {
    visitor.Visit_Behavior(*this);
}
