#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"

namespace ModeProtocol {
int32_t rt_Mode = 0;
} // namespace ModeProtocol

namespace {

class NullRuntimeHost : public NodeRuntimeHost {
public:
    bool HasMethod(const QXString<char>*, const FileBase*) override { return false; }
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const char*, IVariant, bool) override {
        return IVariant();
    }
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const std::vector<IVariant>&,
                          bool) override {
        return IVariant();
    }
    void NodeInputDisabled(ISceneGNode*) override {}
};

NullRuntimeHost s_nullHost;
NodeRuntimeHost* s_host = nullptr;

} // namespace

void NodeRuntimeHost::install(NodeRuntimeHost* host) {
    s_host = host;
}

NodeRuntimeHost& NodeRuntimeHost::installed() {
    return s_host != nullptr ? *s_host : s_nullHost;
}
