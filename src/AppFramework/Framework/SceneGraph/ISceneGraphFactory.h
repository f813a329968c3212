// ISceneGraphFactory: creates nodes by type id. Made once by the runtime, it registers the linked class
// descriptions with the class registry, keeps one prototype per type (made on first demand through the class
// description) and hands out clones of it. It also makes the scene-graph command managers.
#pragma once

#include <functional>
#include <vector>

#include "AppFramework/Framework/SceneGraph/IClassDescription.h"

class ISceneGNode;
class ISGMgr;

class ISceneGraphFactory {
public:
    // The code of the exception for a type id outside 1 to 88.
    static constexpr int32_t kInvalidNodeTypeCode = 5120;

    ISceneGraphFactory();
    ~ISceneGraphFactory();
    ISceneGraphFactory(const ISceneGraphFactory&) = delete;
    ISceneGraphFactory& operator=(const ISceneGraphFactory&) = delete;

    // A new node of `type`, owned by the caller, named `name` when given; null when the type has no class or
    // its class cannot make instances. Throws IException 5120 for a type outside 1 to 88.
    ISceneGNode* CreateNode(tSceneNodeType type, const char* name);
    // Makes `node` the prototype of its type and returns the previous prototype (the caller owns it).
    ISceneGNode* ChangePrototype(ISceneGNode* node);
    // A new command manager for a scene graph (owned by the caller): the creation hook's, when one is set.
    ISGMgr* CreateSGMgr();
    void SetSGMgrCreationHook(std::function<ISGMgr*(ISceneGraphFactory&)> hook) {
        m_createSGMgr = std::move(hook);
    }

private:
    std::vector<ISceneGNode*> m_prototypes;
    std::function<ISGMgr*(ISceneGraphFactory&)> m_createSGMgr;
};
