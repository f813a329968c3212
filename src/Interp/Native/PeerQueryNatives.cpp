// com.orrindal.PeerQuery: a script's query for the local peer groups of the network, and the name of this
// installation's group. Answers reach scripts as "PeerQuery"/"Discover" thread messages (PeerQueryDiscover).
// A query belongs to the script that made it: "finalize" deletes it, and the bridge deletes those never
// finalized when the script machine ends.
#include "AppFramework/Framework/App/IAppFramework.h"
#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Interp/Native/ServiceNatives.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "PeerGroup/PeerQuery.h"
#include "Utils/Config/ConfigChain.h"

namespace servicenatives {

using systemnatives::getPointer;
using systemnatives::readString;

#define NATIVE(name)                                                                                         \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

NATIVE(PeerQuery_create) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(
        bridge.m_resources.getScriptOwnedHandle(new AsynchronousPeerQuery(), ScriptHandles::kPeerQuery));
}

NATIVE(PeerQuery_finalize) {
    NativeCall call(bridge, sp, handles);
    delete static_cast<AsynchronousPeerQuery*>(
        bridge.m_resources.takeScriptOwned(call.i(0), ScriptHandles::kPeerQuery));
    return call.none();
}

NATIVE(PeerQuery_query) {
    NativeCall call(bridge, sp, handles);
    // The request goes to the discovery service as a whole, whatever the handle names.
    if (auto* query =
            static_cast<AsynchronousPeerQuery*>(getPointer<ScriptHandles::kPeerQuery>(call, call.i(0))))
        query->query();
    else
        AsynchronousPeerQuery::discoverOnce();
    return call.none();
}

NATIVE(PeerQuery_setDefaultGroup) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> name = readString(call, 0);
    IAppFramework* app = bridge.m_runtime != nullptr ? bridge.m_runtime->GetApp() : nullptr;
    QX::ConfigChain* config = app != nullptr ? app->GetConfigData().getConfigFile() : nullptr;
    if (config != nullptr)
        LocalPeerGroup::setGroupName(name, *config);
    else
        LocalPeerGroup::setGroupName(name);
    return call.none();
}

NATIVE(PeerQuery_getDefaultGroup) {
    NativeCall call(bridge, sp, handles);
    return call.pushString(LocalPeerGroup::getGroupName());
}

#undef NATIVE

} // namespace servicenatives
