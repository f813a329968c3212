// The natives of com.orrindal.ProtoRef (a prototype reference's names, subkey, external reference and
// reloading), com.orrindal.Switch (the active child of a switch node or of a class derived from it) and
// com.orrindal.NativeResource (the scripts' count of a resource handle).
#include "AppFramework/Framework/Files/IProtoRef.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SceneNatives.h"
#include "Interp/Native/ScriptDirSearches.h"
#include "Utils/Text/UniqueString.h"

namespace scenenatives {

namespace {

// Argument 0 is the receiver, so a script's own arguments start at 1. Callers use the result
// without a null test and so count on resolve to deliver a node.
IProtoRef* protoRef(const NativeCall& call) {
    return call.resolve<IProtoRef>(0);
}

// Resolves against the ISwitchNode interface rather than one concrete class, which lets the same
// natives serve classes derived from a switch.
ISwitchNode* switchNode(const NativeCall& call) {
    return call.resolve<ISwitchNode>(0);
}

// An empty name argument stands for "leave this name as it is".
const QXString<char>* nameOrAbsent(const QXString<char>& text) {
    // The pointer returned comes from UniqueString, not from the address of text, which is a local
    // of the calling native. Null is what SetProperties receives for a name to leave alone.
    return text.empty() ? nullptr : UniqueString::Get(text);
}

// Turns a null name into an empty string, the reverse of nameOrAbsent: a name read as "" can be
// handed back to setProperties and is passed on as null again.
uint32_t pushName(const NativeCall& call, const QXString<char>* name) {
    return call.pushString(name != nullptr ? *name : QXString<char>());
}

} // namespace

// Takes bag and key as arguments 1 and 2. The project is passed as null, so this form leaves it as
// it is.
uint32_t ProtoRef_setProperties(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IProtoRef* node = protoRef(call);
    const QXString<char> bag = call.string(1);
    const QXString<char> key = call.string(2);
    node->SetProperties(nullptr, nameOrAbsent(bag), nameOrAbsent(key), true);
    return call.none();
}

// The project comes first here, which moves bag and key to arguments 2 and 3. Each name is tested
// on its own: ("", "doors", "") passes null for project and key and changes the bag alone.
uint32_t ProtoRef_setProperties2(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IProtoRef* node = protoRef(call);
    const QXString<char> project = call.string(1);
    const QXString<char> bag = call.string(2);
    const QXString<char> key = call.string(3);
    node->SetProperties(nameOrAbsent(project), nameOrAbsent(bag), nameOrAbsent(key), true);
    return call.none();
}

// Does not go through nameOrAbsent: an empty argument reaches SetSubkey as a pointer to an empty
// string, not as null, so it does not mean "leave as it is" here.
uint32_t ProtoRef_setSubkey(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IProtoRef* node = protoRef(call);
    node->SetSubkey(UniqueString::Get(call.string(1)));
    return call.none();
}

// A null subkey reaches the script as an empty string through pushName, as do the bag, project and
// key in the getters below.
uint32_t ProtoRef_getSubkey(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return pushName(call, protoRef(call)->GetSubkey());
}

uint32_t ProtoRef_getAssetBagName(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return pushName(call, protoRef(call)->GetBag());
}

uint32_t ProtoRef_getProjectName(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return pushName(call, protoRef(call)->GetProject());
}

uint32_t ProtoRef_getKey(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return pushName(call, protoRef(call)->GetKey());
}

uint32_t ProtoRef_getExtRefNode(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushNode(protoRef(call)->GetExternallyReferencedNode());
}

// The outcome goes straight back to the script, which has to deal with false itself; nothing is
// retried or logged here.
uint32_t ProtoRef__reacquireComponent(NativeInterface& bridge, uint32_t sp,
                                      std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(protoRef(call)->ReacquireComponent());
}

uint32_t Switch_getActiveIndex(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(switchNode(call)->GetActiveIndex());
}

// The index is handed on as the script gave it, so any range rule is the one SetActiveChildIndex
// applies.
uint32_t Switch_setActiveIndex(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    switchNode(call)->SetActiveChildIndex(call.i(1), false);
    return call.none();
}

// Finds the child by way of its index, so the result is whatever GetNthChild gives for the current
// active index, negative values included.
uint32_t Switch_getActiveChild(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISwitchNode* node = switchNode(call);
    // Scripts rely on an index of -1 giving the last child.
    return call.pushNode(node->GetNthChild(node->GetActiveIndex()));
}

uint32_t Switch_setActiveChild(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISwitchNode* node = switchNode(call);
    // The receiver must resolve, but argument 1 may be null: resolveOrNull lets that through, and
    // SetActiveChild gets a null child.
    node->SetActiveChild(call.resolveOrNull<ISceneGNode>(1), false);
    return call.none();
}

uint32_t Switch_trigger(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    switchNode(call)->DoTriggerResult();
    return call.none();
}

// Argument 0 is a plain integer handle here, not an object to resolve. Handle 0 is ignored, so it
// never reaches the resource table.
uint32_t NativeResource_AddRef(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    if (const int32_t handle = call.i(0); handle != 0)
        bridge.m_resources.addRef(handle);
    return call.none();
}

// Counterpart of AddRef, with the same pass for handle 0. The release goes through
// ScriptDirSearches and not directly to m_resources as AddRef does; calling the table here instead
// would bypass what that class does on release.
uint32_t NativeResource_DecRef(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    if (const int32_t handle = call.i(0); handle != 0)
        ScriptDirSearches::decRef(bridge, handle);
    return call.none();
}

} // namespace scenenatives
