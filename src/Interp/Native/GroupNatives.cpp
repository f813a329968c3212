// The natives of com.orrindal.Group: moving, fetching, finding, inserting and removing children, the group's
// location and bounds, and pausing the timed nodes below it. The receiver (slot 0) is an MGroup; node
// arguments resolve the same way, 0 keeping the meaning each native gives it.
#include <cmath>

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/ISGSelection.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Timelines/PauseResumeVisitor.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SceneNatives.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace scenenatives {

namespace {

// For natives that need a receiver: the result is used without a null check. Group_move, which
// accepts a null group, calls resolveOrNull itself.
MGroup* group(const NativeCall& call) {
    return call.resolve<MGroup>(0);
}

// A node placed under one of its own descendants (or itself) would leave the tree as a cycle that every
// traversal follows for ever.
void refuseCycle(const NativeCall& call, const ISceneGNode* node, const MGroup* into) {
    // Must run before the tree is changed, and needs a node that is not null. If A holds B, moving
    // A into B is refused because A is an ancestor of B; moving B into A passes.
    if (node->IsAncestorOf(into))
        call.fail("the node is the group or one of its ancestors");
}

// The shared body of the two descendant searches, which differ only in activePath. Slot 1 holds an
// int passed on to the search and slot 2 the name.
uint32_t search(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles, bool activePath) {
    NativeCall call(bridge, sp, handles);
    MGroup* receiver = group(call);
    // SearchForDescendant takes a pointer from the UniqueString table, so the script's string is
    // interned first.
    const QXString<char>* name = UniqueString::Get(call.string(2));
    return call.pushNode(receiver->SearchForDescendant(call.i(1), name, nullptr, activePath, false));
}

// The shared body of both insert natives: slot 0 is the group, slot 1 the child and slot 2 the
// index. The tree edit itself goes through the bridge, after the cycle check.
uint32_t insert(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles, bool unique) {
    NativeCall call(bridge, sp, handles);
    MGroup* receiver = group(call);
    ISceneGNode* child = call.resolve<ISceneGNode>(1);
    refuseCycle(call, child, receiver);
    bridge.insertNode(receiver, child, call.i(2), unique);
    return call.none();
}

} // namespace

// Picks the scene that bounds updates run on. isDesktop is written on each path, and is true only
// when the desktop scene was the fallback. The result can be null, so callers test it before use.
ISceneGraph* executingScene(const NativeInterface& bridge, bool& isDesktop) {
    isDesktop = false;
    if (bridge.m_runtime == nullptr)
        return nullptr;
    // The cast gives null both when there is no current scene and when it is not an ISceneGraph;
    // either way the desktop scene is used.
    if (auto* current = dynamic_cast<ISceneGraph*>(bridge.m_runtime->GetCurrentScene()))
        return current;
    isDesktop = true;
    return bridge.m_runtime->GetDesktopScene();
}

// Refreshes a node's bounds through the executing scene, whichever scene the node belongs to.
// Without a scene nothing happens, and callers then read the bounds as they were last stored.
void updateWorldBounds(const NativeInterface& bridge, ISceneGNode* node) {
    bool isDesktop = false;
    if (ISceneGraph* scene = executingScene(bridge, isDesktop))
        scene->UpdateNodeWorldBounds(node);
}

uint32_t pushRect(const NativeCall& call, const tRect<float>& rect) {
    return call.pushReference(call.newRect(rect));
}

uint32_t pushPoint2d(const NativeCall& call, tPoint<float> point) {
    const NativeInterface::BindingNames& names = call.bridge().m_names;
    const NativeCall::FieldValue fields[] = {NativeCall::floatField(names.x, point.x),
                                             NativeCall::floatField(names.y, point.y)};
    // The count must match the length of the fields array; the same goes for the 3 in pushPoint3d.
    return call.pushReference(call.newValueObject(names.point2d, fields, 2));
}

uint32_t pushPoint3d(const NativeCall& call, float x, float y, float z) {
    const NativeInterface::BindingNames& names = call.bridge().m_names;
    const NativeCall::FieldValue fields[] = {NativeCall::floatField(names.x, x), NativeCall::floatField(names.y, y),
                                             NativeCall::floatField(names.z, z)};
    // The Point3d class name is interned on the spot, while the Point2d name comes ready from
    // m_names.
    return call.pushReference(call.newValueObject(UniqueString::Get("com.orrindal.Point3d"), fields, 3));
}

uint32_t Group_move(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    MGroup* receiver = call.resolveOrNull<MGroup>(0);
    ISceneGNode* node = call.resolveOrNull<ISceneGNode>(1);
    const int index = call.i(2);
    // Unlike the other natives here, a null group or node makes this call do nothing. The test has
    // to precede refuseCycle, which calls through the node.
    if (receiver == nullptr || node == nullptr)
        return call.none();
    refuseCycle(call, node, receiver);
    node->MoveNode(receiver, index);
    return call.none();
}

uint32_t Group_getNumChildren(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(group(call)->GetNumChildren());
}

uint32_t Group_getNode(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    MGroup* receiver = group(call);
    const QXString<char> path = call.string(1);
    ISceneGNode* found = receiver->GetNodeFromPath(path);
    if (found == nullptr) {
        // Remembers the path that failed, for use outside this native. A later successful lookup
        // does not clear it. The script receives 0, the null handle.
        bridge.m_lastUnresolvedPath = path;
        return call.pushInt(0);
    }
    return call.pushNode(found);
}

uint32_t Group_searchForDescendant(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    return search(bridge, sp, handles, false);
}

uint32_t Group__searchForDescendantActivePath(NativeInterface& bridge, uint32_t sp,
                                              std::unique_ptr<JReference[]>& handles) {
    return search(bridge, sp, handles, true);
}

uint32_t Group_getNthChild(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushNode(group(call)->GetNthChild(call.i(1)));
}

uint32_t Group_getNodeIndex(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    MGroup* receiver = group(call);
    // The node argument goes through resolve, so a null node fails the call instead of giving an
    // index.
    return call.pushInt(receiver->GetChildsIndex(call.resolve<ISceneGNode>(1)));
}

uint32_t Group_insertChild(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    // The same as insertChildUnique with true in slot 3.
    return insert(bridge, sp, handles, true);
}

uint32_t Group_insertChildUnique(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // The call object here serves only to read the flag in slot 3; insert builds its own over the
    // same slots for the group, child and index.
    return insert(bridge, sp, handles, call.b(3));
}

uint32_t Group_removeChild(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    MGroup* receiver = group(call);
    const int index = call.i(1);
    // -1 is below every count and takes the last child.
    if (index >= receiver->GetNumChildren())
        return call.none();
    // The child is fetched first and its index asked for afterwards, which turns -1 into a real
    // position. With three children, -1 gives the last child and removeNode receives 2; an index
    // of 3 has already returned above.
    ISceneGNode* child = receiver->GetNthChild(index);
    if (child != nullptr)
        bridge.removeNode(receiver, receiver->GetChildsIndex(child));
    return call.none();
}

uint32_t Group_removeChildren(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    MGroup* receiver = group(call);
    // An empty group leaves before the browse state is touched or an empty selection is handed to
    // the manager.
    if (receiver->GetNumChildren() == 0)
        return call.none();
    if (bridge.m_runtime != nullptr)
        bridge.m_runtime->clearBrowseIf(receiver);
    // The owner may be an asset bag instead of a scene, and a scene may have no manager. In both
    // cases scene or manager ends up null and the children are removed directly.
    auto* scene = dynamic_cast<ISceneGraph*>(receiver->GetSceneOrAssetBag());
    if (ISGMgr* manager = scene != nullptr ? scene->GetSGMgr() : nullptr) {
        // The children are collected first and removed in one command, so the list is not changed
        // while it is being walked.
        ISGSelection selection;
        for (ISceneGNode* child : receiver->GetChildren())
            selection.Add(child);
        manager->RemoveByCommand(selection);
    } else {
        receiver->RemoveChildren();
    }
    return call.none();
}

uint32_t Group_getX(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // Truncation goes toward zero: 10.75 gives 10 and -2.7 gives -2, not -3. Since setGLocation
    // takes floats, reading a location back through getX and getY loses the fraction.
    return call.pushInt(int32_t(std::trunc(group(call)->GetGLocation().x)));
}

uint32_t Group_getY(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(std::trunc(group(call)->GetGLocation().y)));
}

uint32_t Group_setGLocation(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    group(call)->SetGLocation(call.f(1), call.f(2));
    return call.none();
}

uint32_t Group_getBoundingRect(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    MGroup* receiver = group(call);
    // The bounds are refreshed before the read because the volume below is a stored value that may
    // lag behind changes to the children.
    updateWorldBounds(bridge, receiver);
    return pushRect(call, receiver->GetLocalBoundingVolume());
}

uint32_t Group_pause(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // The second argument selects pausing; Group_resume makes the same visit with false, so the
    // two must stay in step.
    PauseResumeVisitor visitor(0, true);
    group(call)->Visit(visitor);
    QX_LOG(AppLog::kInfo, "interp", "NI", "s", "Group_pause");
    return call.none();
}

uint32_t Group_resume(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    PauseResumeVisitor visitor(0, false);
    group(call)->Visit(visitor);
    QX_LOG(AppLog::kInfo, "interp", "NI", "s", "Group_resume");
    return call.none();
}

} // namespace scenenatives
