// IVisitor: a visitor of scene nodes, with one overload per kind of node; each overload passes the node on to
// Visit_General unless a visitor overrides it.
#pragma once

class ISceneGNode;
class MGroup;

class IVisitor {
public:
    virtual ~IVisitor() = default;
    virtual void Visit_General(ISceneGNode&) {}
    virtual void Visit_ISceneGNode(ISceneGNode& node) { Visit_General(node); }
    virtual void Visit_MGroup(MGroup& group);
};
