// ABehaviorNode: the scene-node base of behaviours (node type 41, category 5). It has no data of its own and
// offers its MBehavior part through interface id 7; a node that overrides nothing answers no cursor
// preference, accepts every focus change and consumes no routed command.
#pragma once

#include "AppFramework/Framework/Behaviours/MBehavior.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"

class ABehaviorNode : public ISceneGNode, public MBehavior {
public:
    explicit ABehaviorNode(const char* name = nullptr) : ISceneGNode(name) {}
    ABehaviorNode(const ABehaviorNode& other) = default;
    ABehaviorNode& operator=(const ABehaviorNode&) = delete;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    void Visit(IVisitor& visitor) override;
    static void* CreateObject() { return static_cast<ISceneGNode*>(new ABehaviorNode()); }
    ISceneGNode* Clone() const override { return new ABehaviorNode(*this); }

    int GetInterface(tSGInterfaceID id, void** out) override;
};
