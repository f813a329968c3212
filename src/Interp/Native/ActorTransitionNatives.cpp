// The natives of com.orrindal.ActorTransition: reading and editing an actor-transitions node's list of
// transitions and hold counts, stepping it by hand and naming the switch it drives. The receiver handle (slot 0)
// names the actor-transitions node. Names are interned before they enter the list. An index that names no
// entry fails the reading natives (8192); the edits refuse it (false, nothing changed).
#include <memory>
#include <vector>

#include "AppFramework/Framework/Timelines/IActorTransitions.h"
#include "Interp/Classes/JObject.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SceneNatives.h"
#include "Utils/Text/UniqueString.h"

namespace scenenatives {

namespace {

IActorTransitions* transitionsNode(const NativeCall& call) {
    return call.resolve<IActorTransitions>(0);
}

// The index argument in `slot` as an entry of the list: outside it the call fails.
uint32_t entryIndex(const NativeCall& call, const IActorTransitions& node, uint32_t slot) {
    const int32_t index = call.i(slot);
    // The sign is tested before the cast to size_t, which would turn -1 into a huge number.
    // Callers subscript the node's lists directly with the result, so this is their only bound
    // check.
    if (index < 0 || size_t(index) >= node.GetTransitions().size())
        call.fail("an index outside the transitions");
    return uint32_t(index);
}

// The index argument of an edit that refuses "index >= count": a negative one is refused as well.
uint32_t editIndex(const NativeCall& call, uint32_t slot) {
    const int32_t index = call.i(slot);
    // ~0u is 4294967295, which is not below any count the list can have, so the node's own bound
    // test turns it away.
    return index < 0 ? ~0u : uint32_t(index);
}

// The node's list holds pointers to names, not texts. Interning gives a pointer that outlasts the
// call, where one to the argument's temporary string would dangle.
const QXString<char>* internedName(const NativeCall& call, uint32_t slot) {
    return UniqueString::Get(call.string(slot));
}

// The hold counts of an int array argument; false for null or an array of another element kind.
bool holdCountsOf(const NativeCall& call, uint32_t slot, std::vector<unsigned int>& out) {
    const JArray* array = call.arrayOrNull(slot, Interpreter::kInt);
    if (array == nullptr)
        return false;
    // The elements are copied as unsigned 32-bit values, so a negative count from a script arrives
    // as a large one. Anything `out` held before is replaced.
    out.assign(array->m_data, array->m_data + array->m_length);
    return true;
}

// The interned names of a String array argument; false for null, another element kind or a null element.
bool namesOf(const NativeCall& call, uint32_t slot, std::vector<const QXString<char>*>& out) {
    const JArray* array = call.arrayOrNull(slot, Interpreter::kReference);
    if (array == nullptr)
        return false;
    out.clear();
    out.reserve(array->m_length);
    // Each element is a String handle. A null in the middle leaves `out` partly filled, so a
    // caller must not use it after false.
    for (uint32_t k = 0; k < array->m_length; ++k) {
        bool isNull = false;
        const QXString<char> text = call.stringAt(array->m_data[k], isNull);
        if (isNull)
            return false;
        out.push_back(UniqueString::Get(text));
    }
    return true;
}

const QXString<char>& nameText(const QXString<char>* name) {
    // Static because a reference to it is returned; a null name reaches the script as an empty
    // String.
    static const QXString<char> empty;
    return name != nullptr ? *name : empty;
}

} // namespace

// Each native reads its arguments by slot through NativeCall, with the receiver in slot 0 and the
// first argument in slot 1. What it returns comes from the push call, or from none() when the
// script gets no result.
#define NATIVE(name) uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

NATIVE(ActorTransition_getSwitchReference) {
    NativeCall call(bridge, sp, handles);
    return call.pushNode(transitionsNode(call)->GetSwitchReference());
}

NATIVE(ActorTransition_getActiveChildIndex) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(transitionsNode(call)->GetCurrentIndex());
}

NATIVE(ActorTransition_setActiveChildIndex) {
    NativeCall call(bridge, sp, handles);
    // The index goes to the node unchecked, and the node's answer tells the script whether it was
    // taken.
    return call.pushBool(transitionsNode(call)->SetActiveChildIndex(call.i(1)));
}

NATIVE(ActorTransition_transitionCount) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(transitionsNode(call)->GetTransitions().size()));
}

NATIVE(ActorTransition_getTotalTime) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(transitionsNode(call)->GetTotalTime()));
}

NATIVE(ActorTransition_getTransition) {
    NativeCall call(bridge, sp, handles);
    IActorTransitions* node = transitionsNode(call);
    return call.pushString(nameText(node->GetTransitions()[entryIndex(call, *node, 1)]));
}

NATIVE(ActorTransition_getHoldCount) {
    NativeCall call(bridge, sp, handles);
    IActorTransitions* node = transitionsNode(call);
    // The index is checked against the transitions but used on the hold counts, so this relies on
    // the two lists having the same length.
    return call.pushInt(int32_t(node->GetHoldCounts()[entryIndex(call, *node, 1)]));
}

NATIVE(ActorTransition_getDeadTime) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(transitionsNode(call)->GetDeadTime()));
}

NATIVE(ActorTransition_setDeadTime) {
    NativeCall call(bridge, sp, handles);
    transitionsNode(call)->SetDeadTime(uint32_t(call.i(1)));
    return call.none();
}

NATIVE(ActorTransition_getTransitions) {
    NativeCall call(bridge, sp, handles);
    // A copy: making Strings runs no script, but the list is read once, before any object is made.
    const std::vector<const QXString<char>*> names = transitionsNode(call)->GetTransitions();
    Interpreter& machine = call.machine();
    // The array is created with String as its element class, and its elements are the handles of
    // the Strings made below.
    const int32_t array = machine.NewArray(uint32_t(names.size()), machine.m_loader.m_stringName);
    for (size_t k = 0; k < names.size(); ++k) {
        const int32_t text = machine.NewString(nameText(names[k]));
        // Read the table afresh: making the String may have moved it.
        static_cast<JArray*>(handles[array].m_object)->m_data[k] = uint32_t(text);
    }
    return call.pushReference(array);
}

NATIVE(ActorTransition_getHoldCounts) {
    NativeCall call(bridge, sp, handles);
    const std::vector<uint32_t> holds = transitionsNode(call)->GetHoldCounts();
    const int32_t array = call.machine().NewArray(uint32_t(holds.size()), Interpreter::kInt);
    // One pointer serves the whole loop because nothing is allocated while it runs, unlike in
    // getTransitions, where each new String may move the handle table.
    auto* elements = static_cast<JArray*>(handles[array].m_object);
    for (size_t k = 0; k < holds.size(); ++k)
        elements->m_data[k] = holds[k];
    return call.pushReference(array);
}

NATIVE(ActorTransition_getNthTransitionReference) {
    NativeCall call(bridge, sp, handles);
    IActorTransitions* node = transitionsNode(call);
    return call.pushNode(node->GetNthTransitionReference(entryIndex(call, *node, 1)));
}

NATIVE(ActorTransition_getNthTransitionPath) {
    NativeCall call(bridge, sp, handles);
    IActorTransitions* node = transitionsNode(call);
    // The node fills this in; if it writes nothing, the script gets an empty String.
    QXString<char> path;
    node->GetNthTransitionPath(entryIndex(call, *node, 1), path);
    return call.pushString(path);
}

NATIVE(ActorTransition_setHoldCount) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(transitionsNode(call)->SetHoldCount(editIndex(call, 1), uint32_t(call.i(2))));
}

NATIVE(ActorTransition_setHoldCounts) {
    NativeCall call(bridge, sp, handles);
    IActorTransitions* node = transitionsNode(call);
    std::vector<unsigned int> holds;
    // The node is asked only if the array could be read; a null array or one of another kind gives
    // false and changes nothing. Slot 1 is not read, since the vector carries its own length.
    return call.pushBool(holdCountsOf(call, 2, holds) && node->SetHoldCounts(holds));
}

NATIVE(ActorTransition_setTransition) {
    NativeCall call(bridge, sp, handles);
    IActorTransitions* node = transitionsNode(call);
    // The name is interned before the node judges the index, so even a refused edit leaves its
    // text interned.
    return call.pushBool(node->SetTransition(editIndex(call, 1), internedName(call, 2)));
}

NATIVE(ActorTransition_setTransitions) {
    NativeCall call(bridge, sp, handles);
    IActorTransitions* node = transitionsNode(call);
    std::vector<const QXString<char>*> names;
    // The new names must match the list one for one: two names for a list of three give false
    // before the node is touched. The check has to stand here because the call below reports no
    // result.
    if (!namesOf(call, 2, names) || names.size() != node->GetTransitions().size())
        return call.pushBool(false);
    // The pointer leads into a local vector, so it is good only during this call; the interned
    // names it lists live on.
    node->SetTransitions(uint32_t(names.size()), names.data());
    return call.pushBool(true);
}

NATIVE(ActorTransition_removeTransition) {
    NativeCall call(bridge, sp, handles);
    IActorTransitions* node = transitionsNode(call);
    // Removes by name: the pointer argument selects this overload of RemoveTransition, while
    // removeTransitionIdx below passes a uint32_t and selects the one that takes a position.
    return call.pushInt(int32_t(node->RemoveTransition(internedName(call, 1))));
}

NATIVE(ActorTransition_removeTransitionIdx) {
    NativeCall call(bridge, sp, handles);
    IActorTransitions* node = transitionsNode(call);
    // A bad index fails the call, as in the reading natives, instead of giving false: the result
    // here is the name of the removed entry, not a success flag.
    return call.pushString(nameText(node->RemoveTransition(entryIndex(call, *node, 1))));
}

NATIVE(ActorTransition_replaceTransition) {
    NativeCall call(bridge, sp, handles);
    IActorTransitions* node = transitionsNode(call);
    // Nothing is pushed, so a script does not learn from this call whether the index was refused.
    node->ReplaceTransition(editIndex(call, 1), internedName(call, 2));
    return call.none();
}

NATIVE(ActorTransition_insertTransition) {
    NativeCall call(bridge, sp, handles);
    // The index is cast directly, without editIndex: -1 becomes 4294967295 and -2 becomes
    // 4294967294, both beyond the count.
    IActorTransitions* node = transitionsNode(call);
    // -1 (as every index not below the count) appends.
    return call.pushInt(
        int32_t(node->InsertTransition(uint32_t(call.i(1)), uint32_t(call.i(2)), internedName(call, 3))));
}

NATIVE(ActorTransition_addTransition) {
    NativeCall call(bridge, sp, handles);
    IActorTransitions* node = transitionsNode(call);
    return call.pushInt(int32_t(node->AddTransition(uint32_t(call.i(1)), internedName(call, 2))));
}

NATIVE(ActorTransition_setTransitionValues) {
    NativeCall call(bridge, sp, handles);
    IActorTransitions* node = transitionsNode(call);
    std::vector<unsigned int> holds;
    std::vector<const QXString<char>*> names;
    // Both arrays are read and compared before the node is touched, so a failure changes nothing:
    // three hold counts with two names give false. Unlike setTransitions, the lengths need only
    // match each other, not the present list.
    if (!holdCountsOf(call, 2, holds) || !namesOf(call, 3, names) || holds.size() != names.size())
        return call.pushBool(false);
    node->SetTransitionValues(uint32_t(call.i(1)), holds, names);
    return call.pushBool(true);
}

NATIVE(ActorTransition_setControlNode) {
    NativeCall call(bridge, sp, handles);
    IActorTransitions* node = transitionsNode(call);
    // The controlling node is given as a node handle in slot 1. setControlledNodeGlobalRef makes
    // the same kind of link from a name.
    ISceneGNode* control = call.resolve<ISceneGNode>(1);
    node->SetPinReference(*control, internedName(call, 2), true);
    return call.none();
}

NATIVE(ActorTransition_setControlledNodeGlobalRef) {
    NativeCall call(bridge, sp, handles);
    IActorTransitions* node = transitionsNode(call);
    // This text is passed on as a plain string, whereas the name in slot 2 is interned. Here the
    // script chooses the last flag, which setControlNode fixes at true.
    const QXString<char> name = call.string(1);
    node->SetPinReference(name, internedName(call, 2), call.b(3));
    return call.none();
}

#undef NATIVE

} // namespace scenenatives
