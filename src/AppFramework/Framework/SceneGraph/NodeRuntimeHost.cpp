#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "Utils/Text/UniqueString.h"

namespace ModeProtocol {
int32_t rt_Mode = 0;
} // namespace ModeProtocol

namespace {

NullRuntimeHost s_nullHost;
NodeRuntimeHost* s_host = nullptr;

} // namespace

void NodeRuntimeHost::install(NodeRuntimeHost* host) {
    s_host = host;
}

NodeRuntimeHost& NodeRuntimeHost::installed() {
    return s_host != nullptr ? *s_host : s_nullHost;
}

void NodeRuntimeHost::DeleteSceneGraph(FileBase* graph) {
    if (graph == nullptr)
        return;
    // A graph with a command manager belongs to it: deleting the manager deletes the graph.
    if (auto* scene = dynamic_cast<ISceneGraph*>(graph)) {
        if (ISGMgr* manager = scene->GetSGMgr()) {
            delete manager;
            return;
        }
    }
    const QXString<char>* name = graph->GetName() != nullptr ? graph->GetName() : UniqueString::GetEmpty();
    if (!FileBase::RemoveFileBase(graph->GetProject(), name)) {
        graph->removePartsAndDelete();
        delete graph;
    }
}

ISceneGraphFactory& NodeRuntimeHost::GetNodeFactory() {
    static ISceneGraphFactory* factory = new ISceneGraphFactory; // lives as long as the managers it made
    return *factory;
}
