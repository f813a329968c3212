// NativeCall: how a script binding's native reads its arguments, finds the objects behind resource handles and
// pushes its result. Every binding's natives use it, so the rules hold in one place:
// - arguments are read by slot index from the call's first slot (never through a pointer kept across object
//   creation, which may move the stack and the handle table), and never beyond the method's declaration;
// - a String argument must be a kex.lang.String whose text is read within its character array (up to a NUL);
//   a value object must be of its class; a null String or a damaged one fails the call;
// - resolve<T> fails the call (IException 8192, the native-failure text) unless the handle names a live object
//   of T's kind (and, for node classes, of T's class); resolveOrNull<T> gives null for handle 0 and for a
//   handle never given out, for natives with a rule of their own there, and fails for a dead handle or one of
//   another kind;
// - a pointer leaves to scripts only as a handle (pushNode, pushHandle).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/NativeInterface.h"

class IFontDesc;
class IFontStyle;
class IPalette;
class MeshAsset;

// The kind of handle a native class stands behind. Node classes share kNode and are told apart by their class;
// other classes name their kind with a specialisation.
template <class T, class = void>
struct ScriptKindOf;
template <class T>
struct ScriptKindOf<T, std::enable_if_t<std::is_base_of_v<ISceneGNode, T>>> {
    static constexpr ScriptHandles::Kind kind = ScriptHandles::kNode;
    static T* cast(void* pointer) {
        auto* node = static_cast<ISceneGNode*>(pointer);
        if constexpr (std::is_same_v<T, ISceneGNode>)
            return node;
        else
            return dynamic_cast<T*>(node);
    }
};
template <>
struct ScriptKindOf<MeshAsset> {
    static constexpr ScriptHandles::Kind kind = ScriptHandles::kMesh;
    static MeshAsset* cast(void* pointer) { return static_cast<MeshAsset*>(pointer); }
};
template <>
struct ScriptKindOf<IVariant> {
    static constexpr ScriptHandles::Kind kind = ScriptHandles::kVariant;
    static IVariant* cast(void* pointer) { return static_cast<IVariant*>(pointer); }
};
template <>
struct ScriptKindOf<VDictionary> {
    static constexpr ScriptHandles::Kind kind = ScriptHandles::kDictionary;
    static VDictionary* cast(void* pointer) { return static_cast<VDictionary*>(pointer); }
};
template <>
struct ScriptKindOf<IFontStyle> {
    static constexpr ScriptHandles::Kind kind = ScriptHandles::kFontStyle;
    static IFontStyle* cast(void* pointer) { return static_cast<IFontStyle*>(pointer); }
};
template <>
struct ScriptKindOf<IFontDesc> {
    static constexpr ScriptHandles::Kind kind = ScriptHandles::kFontDescription;
    static IFontDesc* cast(void* pointer) { return static_cast<IFontDesc*>(pointer); }
};
template <>
struct ScriptKindOf<IPalette> {
    static constexpr ScriptHandles::Kind kind = ScriptHandles::kPalette;
    static IPalette* cast(void* pointer) { return static_cast<IPalette*>(pointer); }
};

class NativeCall {
public:
    NativeCall(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)
        : m_bridge(bridge), m_machine(*bridge.m_interpreter), m_handles(handles), m_sp(sp) {}

    NativeInterface& bridge() const { return m_bridge; }
    Interpreter& machine() const { return m_machine; }
    uint32_t sp() const { return m_sp; }

    // Fails the call: IException 8192 with the native-failure text; `reason` is logged.
    [[noreturn]] void fail(const char* reason) const { m_bridge.nativeFailure(reason); }

    // Arguments by slot index.
    uint32_t raw(uint32_t slot) const {
        checkSlot(slot, 1);
        return m_machine.m_stack[m_sp + slot];
    }
    int32_t i(uint32_t slot) const { return int32_t(raw(slot)); }
    bool b(uint32_t slot) const { return raw(slot) != 0; }
    float f(uint32_t slot) const {
        const uint32_t bits = raw(slot);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    double d(uint32_t slot) const {
        checkSlot(slot, 2);
        const uint64_t bits = uint64_t(m_machine.m_stack[m_sp + slot]) |
                              (uint64_t(m_machine.m_stack[m_sp + slot + 1]) << 32);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // The text of a String argument; a null String fails the call.
    QXString<char> string(uint32_t slot) const;
    // The same, with null allowed (`isNull` tells).
    QXString<char> stringOrNull(uint32_t slot, bool& isNull) const;
    // The reference of a value-object argument of class `cls` (or a subclass); null fails unless allowed.
    uint32_t object(uint32_t slot, const QXString<char>* cls, bool nullAllowed = false) const;
    // The same for a reference read elsewhere (an array element, a field).
    uint32_t objectAt(uint32_t reference, const QXString<char>* cls, bool nullAllowed = false) const;
    // The text of the kex.lang.String `reference` (an array element or a field); 0 gives `isNull`.
    QXString<char> stringAt(uint32_t reference, bool& isNull) const;
    // The array argument in `slot` when it is an array of `elementType` elements; null for a null reference or
    // an array of another element kind (the natives refuse both). An object that is no array fails the call.
    const JArray* arrayOrNull(uint32_t slot, Interpreter::JTypes elementType) const {
        return arrayAt(raw(slot), elementType);
    }
    const JArray* arrayAt(uint32_t reference, Interpreter::JTypes elementType) const;

    // The object behind the handle in `slot`.
    template <class T>
    T* resolve(uint32_t slot) const {
        T* object = resolveOrNull<T>(slot);
        if (object == nullptr)
            fail(i(slot) == 0 ? "handle 0" : "a handle never given out");
        return object;
    }
    template <class T>
    T* resolveOrNull(uint32_t slot) const {
        return resolveHandle<T>(i(slot));
    }
    template <class T>
    T* resolveHandle(int32_t handle) const {
        void* pointer = nullptr;
        switch (m_bridge.m_resources.lookup(handle, ScriptKindOf<T>::kind, pointer)) {
        case NativeInterface::NativeResource::Lookup::kNone:
            return nullptr;
        case NativeInterface::NativeResource::Lookup::kDead:
            fail("the handle's object was destroyed");
        case NativeInterface::NativeResource::Lookup::kOtherKind:
            fail("the handle names another kind of object");
        case NativeInterface::NativeResource::Lookup::kFound:
            break;
        }
        T* object = ScriptKindOf<T>::cast(pointer);
        if (object == nullptr)
            fail("the handle names a node of another class");
        return object;
    }

    // Results, written from the first slot; each returns the slot index after the result.
    uint32_t none() const { return m_sp; }
    uint32_t pushInt(int32_t value) const { return push1(uint32_t(value)); }
    uint32_t pushBool(bool value) const { return push1(value ? 1u : 0u); }
    uint32_t pushFloat(float value) const {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return push1(bits);
    }
    uint32_t pushDouble(double value) const;
    // A new String (every call a new one).
    uint32_t pushString(const QXString<char>& text) const { return push1(uint32_t(m_machine.NewString(text))); }
    uint32_t pushNull() const { return push1(0); }
    uint32_t pushReference(int32_t reference) const { return push1(uint32_t(reference)); }
    // The node's handle (registered when new; 0 for none).
    uint32_t pushNode(const ISceneGNode* node) const { return push1(uint32_t(nodeHandle(node))); }
    int32_t nodeHandle(const ISceneGNode* node) const {
        return m_bridge.m_resources.getHandle(node, ScriptHandles::kNode);
    }

    // A new value object of `cls` with the named 32-bit fields set; every field is found before any is written,
    // and a missing one fails the call. Returns the object's reference.
    struct FieldValue {
        const QXString<char>* name;
        uint32_t bits;
    };
    int32_t newValueObject(const QXString<char>* cls, const FieldValue* fields, size_t count) const;
    static FieldValue floatField(const QXString<char>* name, float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return FieldValue{name, bits};
    }
    // A 32-bit field of an object argument (found by name; a missing field fails the call).
    uint32_t field(uint32_t reference, const QXString<char>* name) const {
        // The slot first: it checks the reference before the table is read at it.
        const uint32_t slot = fieldSlot(reference, name);
        return m_handles[reference].m_object->m_data[slot];
    }
    // The slot of that field in the object (a missing field fails the call): natives that fill an object find
    // every field before they change anything, and write through the table afresh after making objects.
    uint32_t fieldSlot(uint32_t reference, const QXString<char>* name) const;
    void setFieldAt(uint32_t reference, uint32_t slot, uint32_t bits) const {
        m_handles[reference].m_object->m_data[slot] = bits;
    }
    // A "com.orrindal.Color" object: the reference to one (null fails the call), its fields cut to their low
    // eight bits; and a new one holding each channel zero-extended, returning its reference.
    IRGB colourAt(uint32_t reference) const;
    IRGB colour(uint32_t slot) const { return colourAt(raw(slot)); }
    int32_t newColour(const RGBA_t& c) const;
    // A new "com.orrindal.Rect" holding left, top, right and bottom; returns its reference.
    int32_t newRect(const tRect<float>& rect) const;
    float floatFieldOf(uint32_t reference, const QXString<char>* name) const {
        const uint32_t bits = field(reference, name);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    void checkSlot(uint32_t slot, uint32_t width) const {
        const uint32_t declared = m_bridge.m_call.argSlots;
        if (declared != NativeInterface::kUnchecked && uint64_t(slot) + width > declared)
            fail("an argument slot beyond the method's declaration");
        if (uint64_t(m_sp) + slot + width > m_machine.m_stackCapacity)
            fail("an argument slot beyond the stack");
    }
    uint32_t push1(uint32_t value) const {
        m_machine.GrowStack(m_sp, 1, 0);
        m_machine.m_stack[m_sp] = value;
        return m_sp + 1;
    }

    NativeInterface& m_bridge;
    Interpreter& m_machine;
    std::unique_ptr<JReference[]>& m_handles;
    uint32_t m_sp;
};
