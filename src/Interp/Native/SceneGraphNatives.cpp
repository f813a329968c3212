// The natives of com.orrindal.SceneGraph (a loaded scene graph's shortcuts, camera, project name, time scale,
// demo mode, global node references and animators) and com.orrindal.AssetBag (the keys of a bag's entries).
#include <list>

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Visuals/ICamera.h"
#include "AppFramework/Framework/Timelines/Animators.h"
#include "Interp/Classes/JObject.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SceneNatives.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace scenenatives {

namespace {

// Global references made by scripts are saved with the graph's file.
constexpr unsigned kScriptReferenceFlags = 7;

// Argument 0 is the receiver. Callers use the returned pointer without testing it, so they rely on
// resolve not to come back with null; a native that accepts handle 0 goes through resolveOrNull
// instead.
ISceneGraph* graph(const NativeCall& call) {
    return call.resolve<ISceneGraph>(0);
}

// The animators of the graph the receiver names: none for handle 0 and for a graph that is not a scene.
Animators* animatorsOf(const NativeCall& call) {
    // The lenient lookup lets the two kill natives do nothing when there is no graph, where
    // graph() would be the strict choice.
    ISceneGraph* receiver = call.resolveOrNull<ISceneGraph>(0);
    // static_cast makes no run-time check, so this line holds only as long as GetAnimators hands
    // out an Animators object. A null result stays null through the cast, and the callers test for
    // it.
    return receiver != nullptr ? static_cast<Animators*>(receiver->GetAnimators()) : nullptr;
}

// Both add natives end here, so script references share one set of flags whichever way they were
// made. The key goes through UniqueString::Get, as it does in the lookup and the removal below,
// and the three must keep agreeing on that or a stored name would not be found again.
void addReference(ISceneGraph* receiver, const QXString<char>& name, ISceneGNode* node) {
    // The node may be null: addNodeReference2 passes null for handle 0, while addNodeReference has
    // already used its node by this point.
    receiver->GetGlobalReferences().AddReference(UniqueString::Get(name), node, nullptr, kScriptReferenceFlags);
}

} // namespace

// Takes two argument slots: the graph in slot 0 and the shortcut's name in slot 1. The result slot
// receives whatever node GetShortcut finds, handed to pushNode with no null test here.
uint32_t SceneGraph_getShortcut(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGraph* receiver = graph(call);
    // The name is turned into a UniqueString because GetShortcut looks up by that form and not by
    // the script's text.
    return call.pushNode(receiver->GetShortcut(UniqueString::Get(call.string(1))));
}

uint32_t SceneGraph_getShortcutGroup(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushNode(graph(call)->GetShortcutGroup());
}

uint32_t SceneGraph_getCamera(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushNode(graph(call)->GetSceneCamera());
}

// A graph may have no project name: GetProject then returns null, and the script is given an empty
// text instead.
uint32_t SceneGraph_getProjectName(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    const QXString<char>* project = graph(call)->GetProject();
    // The null test must come before the dereference. Both arms give a QXString value, so the text
    // pushed is a copy and not a reference into the graph.
    return call.pushString(project != nullptr ? *project : QXString<char>());
}

// The factor reaches the graph just as the script gave it; no range is applied here, so zero and
// negative values are passed on too.
uint32_t SceneGraph_setScaleFactor(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    const float factor = call.f(1);
    graph(call)->SetTimeScaleFactor(factor);
    // Logged after the change, with the same local value that was set, so the line in the log
    // shows the factor as the script passed it.
    QX_LOG(AppLog::kInfo, "RT", "RT", "setScaleFactor", "=====> Kex Changed Time Scaling to " << factor);
    return call.none();
}

// The flag in slot 1 is handed on unchanged, and isDemoMode reads the state back from the graph;
// nothing is remembered on this side.
uint32_t SceneGraph_setDemoMode(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    graph(call)->SetDemoMode(call.b(1));
    return call.none();
}

uint32_t SceneGraph_isDemoMode(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(graph(call)->IsDemoMode());
}

// Binds a node under its own name, so the script passes just the graph and the node. To choose
// another name, or to bind a name to no node, scripts have addNodeReference2.
uint32_t SceneGraph_addNodeReference(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGraph* receiver = graph(call);
    // The strict lookup is needed since the node's name is read on the next line; handle 0 has no
    // meaning for this form.
    ISceneGNode* node = call.resolve<ISceneGNode>(1);
    const QXString<char>* name = node->GetName();
    // A node whose name pointer is null is filed under the empty name, so two such nodes use the
    // same key.
    addReference(receiver, name != nullptr ? *name : QXString<char>(), node);
    return call.none();
}

// The slots are graph, name and node in that order, one more than addNodeReference has, because
// the name comes from the script and not from the node.
uint32_t SceneGraph_addNodeReference2(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGraph* receiver = graph(call);
    const QXString<char> name = call.string(1);
    // Handle 0 binds the name to no node.
    addReference(receiver, name, call.resolveOrNull<ISceneGNode>(2));
    return call.none();
}

// Gives the node bound to a name, or handle 0 when there is none. A miss also leaves the name on
// the bridge, where it can be read after the call.
uint32_t SceneGraph_getNodeReference(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGraph* receiver = graph(call);
    // Kept in a local because it is needed twice: as the key for the lookup and, on a miss, as the
    // recorded path.
    const QXString<char> name = call.string(1);
    // A null here covers an unknown name as well as a name whose stored node is null, and both
    // take the miss branch below.
    ISceneGNode* node = receiver->GetGlobalReferences().GetReference(UniqueString::Get(name));
    if (node == nullptr) {
        // Written on a miss only. A later lookup that succeeds does not clear it here, so the
        // field tells of the last failure and not of the last call.
        bridge.m_lastUnresolvedPath = name;
        return call.pushInt(0);
    }
    return call.pushNode(node);
}

// Has no result slot, so the script is not told whether the name was bound at all.
uint32_t SceneGraph_removeNodeReference(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGraph* receiver = graph(call);
    receiver->GetGlobalReferences().RemoveReference(UniqueString::Get(call.string(1)));
    return call.none();
}

// Slot 1 holds the id and slot 2 a flag that is passed on to KillAnimatorsWithId. A graph without
// animators makes the call do nothing.
uint32_t SceneGraph__killAnimatorsWithId(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // The declaration inside the condition limits the pointer to the branch where it is known to
    // be non-null. Slots 1 and 2 are read only in that branch.
    if (Animators* animators = animatorsOf(call))
        animators->KillAnimatorsWithId(call.i(1), call.b(2));
    return call.none();
}

// Works like the kill by id, but slot 1 names a node. Null is a real value for it, so it must not
// be taken as a reason to skip the call.
uint32_t SceneGraph__killAnimatorsWithOwner(NativeInterface& bridge, uint32_t sp,
                                           std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    Animators* animators = animatorsOf(call);
    // Owner 0 matches the animators that have no owner.
    ISceneGNode* owner = call.resolveOrNull<ISceneGNode>(1);
    // Only missing animators stop the call. The owner was looked up before this test, so its
    // handle is resolved even when there is nothing to kill.
    if (animators != nullptr)
        animators->KillAnimatorsWithOwner(owner, call.b(2));
    return call.none();
}

// Builds a script array of Strings in three steps: collect the keys natively, make an array of
// exactly that size, then fill it one String at a time. An empty bag leads to an array of length 0
// and the loop does not run.
uint32_t AssetBag_getKeys(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    std::list<QXString<char>> keys;
    // The list is filled before the array is made because the array needs its final length at
    // creation.
    call.resolve<IAssetBag>(0)->GetKeys(keys);
    Interpreter& machine = call.machine();
    const int array = machine.NewArray(uint32_t(keys.size()), UniqueString::Get("kex.lang.String"));
    // Usable handles are above 0. The code below indexes the handle table with this value, so it
    // relies on fail not returning to this method.
    if (array <= 0)
        call.fail("the key array could not be made");
    uint32_t i = 0;
    // The elements keep the order in which GetKeys listed them: with the keys "a" and "b", "a"
    // goes to element 0 and "b" to element 1.
    for (const QXString<char>& key : keys) {
        // The String is made in its own statement so that it is finished before the table is
        // indexed. Folded into the assignment below, the order would depend on the language
        // standard in use, and the element address could be taken from the old table.
        const int text = machine.NewString(key);
        // Read the table again: making the String may have moved it.
        machine.m_handles[array].m_object->m_data[i++] = uint32_t(text);
    }
    // What goes back is the array's handle, not its address, so it stays right even if the table
    // moved while the array was being filled.
    return call.pushReference(array);
}

} // namespace scenenatives
