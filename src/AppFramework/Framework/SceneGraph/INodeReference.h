// INodeReference: what the editing commands use of an asset reference node (a scene's named shortcut that
// lists prototype references); the node class implements it.
#pragma once

class ISceneGNode;

class INodeReference {
public:
    virtual ~INodeReference() = default;
    virtual bool HasReference(ISceneGNode* node) const = 0;
    virtual void AddNode(ISceneGNode* node) = 0;
    virtual void RemoveNode(ISceneGNode* node) = 0;
};
