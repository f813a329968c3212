#include "AppFramework/Framework/SceneGraph/IVisitor.h"

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/Resources/IScript.h"
#include "AppFramework/Framework/SceneGraph/IPinConnectionsNode.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"

void IVisitor::Visit_ISceneGNode(ISceneGNode& node) {
    Visit_General(&node);
}

void IVisitor::Visit_MGroup(MGroup& group) {
    Visit_General(&group);
}

void IVisitor::Visit_ISwitchNode(ISwitchNode& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IScript(IScript& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IPinConnectionsNode(IPinConnectionsNode& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IAssetBag(IAssetBag& bag) {
    Visit_General(&bag);
}
