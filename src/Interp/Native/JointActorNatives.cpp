// The natives of com.orrindal.Joint (a node's joint transform), com.orrindal.Actor (a screen component seen
// as an actor: size, rectangles, focus, visibility, flipping, freezing, sealing, registration point),
// com.orrindal.Component (a loaded component's content node) and com.orrindal.NodeReference (retargeting).
#include <cmath>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Mixins/MJoint.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/INodeReference.h"
#include "AppFramework/Framework/SceneGraph/SGRegistrationPtFixerVisitor.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SceneNatives.h"
#include "Utils/Text/UniqueString.h"

namespace scenenatives {

namespace {

// GetInterface looks a part up by number and returns it as an untyped pointer. The compiler cannot
// check that this number and the cast to MJoint in joint() agree, so they must change together.
constexpr tSGInterfaceID kJointInterface = 4;

// The joint of the node the handle names; a node without one fails the call.
MJoint* joint(const NativeCall& call) {
    // Any node is accepted as receiver at this point; whether it has a joint is decided by the
    // lookup below, not by its class.
    ISceneGNode* node = call.resolve<ISceneGNode>(0);
    void* part = nullptr;
    // Zero means the lookup succeeded, but a null part is refused as well, so callers can use the
    // result without a check.
    if (node->GetInterface(kJointInterface, &part) != 0 || part == nullptr)
        call.fail("the node has no joint");
    return static_cast<MJoint*>(part);
}

// Actor natives need a UIScreenComponent in slot 0, a narrower demand than the Joint natives make.
UIScreenComponent* actor(const NativeCall& call) {
    return call.resolve<UIScreenComponent>(0);
}

// Windows and scrolling forms place themselves: a new rectangle does not move their location to its centre.
bool placesItself(const ISceneGNode& node) {
    // Walks from the node's own class up through its parents, so classes derived from the two
    // names match too. A class without a name compares as empty and the walk goes on.
    for (const IClassDescription* cls = &node.GetClassInfoV(); cls != nullptr; cls = cls->m_pParent) {
        // The whole name is compared, namespace prefix included, and only one of the two has a
        // prefix. Renaming either class without changing this test would make Actor_setRect start
        // moving its location.
        const QXString<char> name(cls->m_name != nullptr ? cls->m_name : "");
        if (name == "QX::UIWindow" || name == "UIScrollingForm")
            return true;
    }
    return false;
}

} // namespace

// An overload beside the one taking a tPoint, for callers that hold separate coordinates. Each
// call builds a new script object, so the script gets a snapshot and not a view of the joint.
uint32_t pushPoint2d(const NativeCall& call, float x, float y) {
    const NativeInterface::BindingNames& names = call.bridge().m_names;
    const NativeCall::FieldValue fields[] = {NativeCall::floatField(names.x, x), NativeCall::floatField(names.y, y)};
    return call.pushReference(call.newValueObject(names.point2d, fields, 2));
}

uint32_t Joint_getLocation(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    const MJoint::Vec3& t = joint(call)->GetJointTranslation();
    return pushPoint2d(call, t.x, t.y);
}

uint32_t Joint__getLocation(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    // Here the underscored name is a plain alias. That is not so for setLocation and setScale,
    // whose underscored forms read their arguments differently.
    return Joint_getLocation(bridge, sp, handles);
}

uint32_t Joint_setLocation(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // Whole units only: both slots are read as ints and widened. The z translation is reset to 0
    // on each call, so (3, 4) stores (3, 4, 0).
    joint(call)->SetJointTranslation(float(call.i(1)), float(call.i(2)), 0);
    return call.none();
}

uint32_t Joint__setLocation(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // Slots are read as floats, so a fraction such as 2.5 is kept. This has to match the types the
    // script method declares, as has the int form above.
    joint(call)->SetJointTranslation(call.f(1), call.f(2), 0);
    return call.none();
}

uint32_t Joint_setRotation(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // Turns about z only, and sets any x and y rotation back to 0. getRotation reads the same z
    // component.
    joint(call)->SetJointRotation(0, 0, call.f(1));
    return call.none();
}

uint32_t Joint__setRotation(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    return Joint_setRotation(bridge, sp, handles);
}

uint32_t Joint_getRotation(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(joint(call)->GetJointRotation().z);
}

uint32_t Joint__getRotation(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    return Joint_getRotation(bridge, sp, handles);
}

uint32_t Joint_getX(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // Drops the fraction toward zero, so -0.9 gives 0. Use getLocation where the fraction matters.
    return call.pushInt(int32_t(std::trunc(joint(call)->GetJointTranslation().x)));
}

uint32_t Joint_getY(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(std::trunc(joint(call)->GetJointTranslation().y)));
}

uint32_t Joint_setScale(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    const float factor = call.f(1);
    // One factor serves x and y, while z is fixed at 1: setScale(2) stores (2, 2, 1), which
    // _getScale returns as the point (2, 2).
    joint(call)->SetJointScaling(factor, factor, 1);
    return call.none();
}

uint32_t Joint__setScale(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // Takes separate x and y factors from slots 1 and 2, where setScale reads slot 1 alone.
    joint(call)->SetJointScaling(call.f(1), call.f(2), 1);
    return call.none();
}

uint32_t Joint__getScale(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    const MJoint::Vec3& s = joint(call)->GetJointScaling();
    return pushPoint2d(call, s.x, s.y);
}

uint32_t Actor_setSize(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // The script passes whole numbers, widened here to the floats SetSize takes.
    actor(call)->SetSize(float(call.i(1)), float(call.i(2)), false);
    return call.none();
}

uint32_t Actor_setFocus(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // Handle 0 names no component: the focus goes away.
    UIScreenComponent* component = call.resolveOrNull<UIScreenComponent>(0);
    // Without a runtime there is nothing to hold the focus, and the call quietly does nothing.
    if (bridge.m_runtime != nullptr)
        bridge.m_runtime->SetFocus(component, true);
    return call.none();
}

uint32_t Actor_show(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    actor(call)->Show(call.b(1));
    return call.none();
}

uint32_t Actor_setFlip(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    UIScreenComponent* component = actor(call);
    const int32_t flags = call.i(1);
    // The old flags are read before the new ones are set, and returned so that a script can
    // restore them with a second call.
    const auto before = int32_t(component->GetFlippingFlags());
    component->SetFlippingFlags(unsigned(flags));
    return call.pushInt(before);
}

uint32_t Actor_getRect(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    UIScreenComponent* component = actor(call);
    // GetWorldBounds returns a stored rectangle, so it is refreshed first; otherwise the script
    // could see the position from before its latest changes.
    updateWorldBounds(bridge, component);
    return pushRect(call, component->GetWorldBounds());
}

uint32_t Actor_getCanvasRect(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    UIScreenComponent* component = actor(call);
    updateWorldBounds(bridge, component);
    const tRect<int>& r = component->GetCanvasRect();
    // The canvas rectangle is kept in ints, and each side is widened because pushRect builds its
    // object from floats.
    return pushRect(call, tRect<float>(float(r.left), float(r.top), float(r.right), float(r.bottom)));
}

uint32_t Actor_setRect(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    UIScreenComponent* component = actor(call);
    // The four sides are copied out of the script's Rect by field name, so nothing after this
    // depends on that object.
    const uint32_t object = call.object(1, UniqueString::Get("com.orrindal.Rect"));
    const tRect<float> rect(call.floatFieldOf(object, UniqueString::Get("left")),
                            call.floatFieldOf(object, UniqueString::Get("top")),
                            call.floatFieldOf(object, UniqueString::Get("right")),
                            call.floatFieldOf(object, UniqueString::Get("bottom")));
    // An exact match on all four sides ends the call with neither location nor rectangle written.
    // The comparison has no tolerance, so a tiny difference counts as a change. This is a
    // reference into the component, to be used only before the calls below change it.
    const tRect<float>& current = component->GetWorldBounds();
    if (current.left == rect.left && current.top == rect.top && current.right == rect.right &&
        current.bottom == rect.bottom)
        return call.none();
    // The location goes to the centre of the new rectangle: left 10, top 20, right 110, bottom 60
    // gives (60, 40). It is set before SetWorldRect, so the requested rectangle is the last thing
    // written.
    if (!placesItself(*component))
        component->SetLocation(tPoint<float>((rect.left + rect.right) * 0.5f, (rect.top + rect.bottom) * 0.5f),
                               false);
    component->SetWorldRect(rect, false);
    return call.none();
}

uint32_t Actor_freeze(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    UIScreenComponent* component = actor(call);
    // Bounds are brought up to date before freezing, so that the component is not frozen with
    // stale ones. Thawing needs no such step.
    updateWorldBounds(bridge, component);
    component->Freeze();
    return call.none();
}

uint32_t Actor_thaw(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    actor(call)->Thaw();
    return call.none();
}

uint32_t Actor__isSealed(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(actor(call)->IsSealed());
}

uint32_t Actor__setSealed(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    actor(call)->Seal(call.b(1));
    return call.none();
}

uint32_t Actor__updateRegistrationPoint(NativeInterface& bridge, uint32_t sp,
                                        std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    UIScreenComponent* component = actor(call);
    updateWorldBounds(bridge, component);
    // The refresh above has to come first, since the visitor is created in its bounds-centre mode
    // and would otherwise work from old bounds. The visit starts at the component itself.
    SGRegistrationPtFixerVisitor visitor(SGRegistrationPtFixerVisitor::kBoundsCentre);
    component->Visit(visitor);
    return call.none();
}

uint32_t Component_getContentNode(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // Slot 0 must name an ISceneGraph here, not a screen component as in the Actor natives.
    return call.pushNode(call.resolve<ISceneGraph>(0)->GetContentGroup());
}

uint32_t NodeReference_setProperties(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    INodeReference* node = call.resolve<INodeReference>(0);
    // All three strings are read before the node is changed and are then set in a single call, so
    // a failure while reading one leaves the old target whole instead of half replaced.
    const QXString<char> project = call.string(1);
    const QXString<char> bag = call.string(2);
    const QXString<char> key = call.string(3);
    node->SetProperties(project, bag, key, true);
    return call.none();
}

} // namespace scenenatives
