// INodeReference: what the editing commands use of an asset reference node (a scene's named shortcut that
// lists prototype references); the node class implements it.
#pragma once

#include <cstdint>

class ISceneGNode;

class INodeReference {
public:
    virtual ~INodeReference() = default;
    virtual bool HasReference(ISceneGNode* node) const = 0;
    virtual void AddNode(ISceneGNode* node) = 0;
    virtual void RemoveNode(ISceneGNode* node) = 0;
    // The reference's flags (bit 0: listed as a shortcut reference).
    virtual uint32_t GetReferenceFlags() const { return 0; }
};
