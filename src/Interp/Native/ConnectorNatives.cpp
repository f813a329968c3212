// com.orrindal.Connector: reads and changes the connection list of a pin connections node, named by its
// resource handle in the first argument. A handle that names no connections node changes nothing: the count
// reads 0 and a connection reads as a fresh com.orrindal.Connection.
#include "AppFramework/Framework/SceneGraph/IPinConnectionsNode.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SysIoNatives.h"
#include "Utils/Text/UniqueString.h"

namespace sysionatives {

namespace {

// The flags of a connection a script adds by names: convert coordinates and send on connect.
constexpr uint32_t kAddedConnectionFlags =
    IPinConnectionLink::kConvertCoordinates | IPinConnectionLink::kSendOnConnect;

IPinConnectionsNode* connectionsNode(const NativeCall& call) {
    void* pointer = nullptr;
    if (call.bridge().m_resources.lookup(call.i(0), ScriptHandles::kNode, pointer) !=
        NativeInterface::NativeResource::Lookup::kFound)
        return nullptr;
    return dynamic_cast<IPinConnectionsNode*>(static_cast<ISceneGNode*>(pointer));
}

QXString<char> nameArgument(const NativeCall& call, uint32_t slot) {
    bool isNull = false;
    return call.stringOrNull(slot, isNull);
}

} // namespace

#define NATIVE(name)                                                                                         \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// Connected at once on an active node (and then not listed); listed for later on an inactive one.
NATIVE(Connector__addConnection) {
    NativeCall call(bridge, sp, handles);
    IPinConnectionsNode* node = connectionsNode(call);
    if (node == nullptr)
        return call.none();
    IPinConnectionLink link;
    link.m_connFlags = kAddedConnectionFlags;
    link.m_fromNodeName = UniqueString::Get(nameArgument(call, 1));
    link.m_fromPinPropName = UniqueString::Get(nameArgument(call, 2));
    link.m_toNodeName = UniqueString::Get(nameArgument(call, 3));
    link.m_toPinPropName = UniqueString::Get(nameArgument(call, 4));
    if (node->IsActive())
        node->MakeConnection(&link);
    else
        node->AddToInitialConnections(link);
    return call.none();
}

// An index outside the list removes nothing; the live connections are remade either way.
NATIVE(Connector__removeConnection) {
    NativeCall call(bridge, sp, handles);
    IPinConnectionsNode* node = connectionsNode(call);
    if (node == nullptr)
        return call.none();
    IPinConnectionLinkList list(node->GetInitialConnections());
    list.DeleteEntry(call.raw(1));
    node->SetInitialConnections(list, true);
    return call.none();
}

NATIVE(Connector__removeAllConnections) {
    NativeCall call(bridge, sp, handles);
    if (IPinConnectionsNode* node = connectionsNode(call))
        node->SetInitialConnections(IPinConnectionLinkList(), true);
    return call.none();
}

NATIVE(Connector__getNumConnections) {
    NativeCall call(bridge, sp, handles);
    IPinConnectionsNode* node = connectionsNode(call);
    return call.pushInt(node != nullptr ? int32_t(node->GetInitialConnections().size()) : 0);
}

NATIVE(Connector__getConnection) {
    NativeCall call(bridge, sp, handles);
    IPinConnectionsNode* node = connectionsNode(call);
    const uint32_t index = call.raw(1);
    const IPinConnectionLink* link = nullptr;
    if (node != nullptr && index < node->GetInitialConnections().size())
        link = node->GetInitialConnections()[index];
    return call.pushReference(bridge.runtimeConnectionToKex(link, handles));
}

// Listed unless an equal connection is (the format included), then every listed connection is remade.
NATIVE(Connector__addConnectionObj) {
    NativeCall call(bridge, sp, handles);
    IPinConnectionsNode* node = connectionsNode(call);
    const uint32_t object = call.object(1, UniqueString::Get("com.orrindal.Connection"), true);
    if (node == nullptr || object == 0)
        return call.none();
    IPinConnectionLinkList list(node->GetInitialConnections());
    list.Add(bridge.kexConnectionToRuntime(handles[object], handles));
    node->SetInitialConnections(list, true);
    return call.none();
}

#undef NATIVE

} // namespace sysionatives
