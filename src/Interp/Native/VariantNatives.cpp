// com.orrindal.Variant, VArray and Dictionary: scripts hold tagged values, arrays of them and dictionaries behind
// resource handles. A script's "Create" makes an object the script ends with "Release" (which forgets the
// handle); handles of objects inside another one ("toDictionary", "toVArray", "item", "getVariant", the values
// of "getValues") are owned by the container's handle and forgotten whenever the container changes in a way
// that may free or move them, so a stale handle reads as no object, never as freed memory.
#include <utility>

#include "Interp/Native/SystemNatives.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/IDate.h"
#include "Utils/System/ITime.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/VDictionary.h"

namespace systemnatives {

namespace {

// Only writes the record: the caller still has to push its own neutral result. The natives that
// take two variants call it directly, so one record covers either of them missing.
void variantNullPath(const char* function) {
    QX_LOG(AppLog::kError, "RT", "NativeInterface", function, "Null Pointer in variant.");
}

// The variant in slot 0, or null after the null path's record.
IVariant* variantOrLog(const NativeCall& call, const char* function) {
    IVariant* v = variantAt(call, 0);
    if (v == nullptr)
        variantNullPath(function);
    return v;
}

// The variant's value is about to be replaced: what was handed out from inside it goes.
void variantChanges(const NativeCall& call) {
    // Call this before the old value goes. It forgets what the handle in slot 0 owns, not that
    // handle itself: if handle 7 is a variant and 9 the dictionary inside it, 9 stops resolving
    // while 7 still names the variant with its new value.
    forgetOwned(call, call.i(0));
}

// A dictionary entry's value is about to be replaced.
void entryChanges(const NativeCall& call, const IVariant& value) {
    // The script passed the dictionary's handle, so the entry's own handle has to be found by its
    // address. That handle stays good, because the callers assign into the same IVariant; only
    // what was handed out from inside the entry is forgotten.
    NativeInterface::NativeResource& table = call.bridge().m_resources;
    table.forgetOwned(table.findHandle(&value));
}

} // namespace

// The common signature of the natives below. Their bodies rely on these parameter names when they
// build the NativeCall that reads the slots and pushes the result.
#define NATIVE(name) uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// Unlike the other conversions, a missing variant gives a null String without a log record.
NATIVE(Variant_toString) {
    NativeCall call(bridge, sp, handles);
    IVariant* v = variantAt(call, 0);
    return v == nullptr ? call.pushNull() : call.pushString(v->toString());
}

NATIVE(Variant_toInt) {
    NativeCall call(bridge, sp, handles);
    IVariant* v = variantOrLog(call, "Variant_toInt");
    if (v == nullptr)
        return call.pushInt(0);
    // A pointer variant answers with the resource handle of its object, since scripts can use a
    // handle but not a native address.
    if (v->type() == IVariant::kPointer)
        return call.pushInt(bridge.m_resources.getHandle(v->toIPtr()));
    return call.pushInt(v->toInt32());
}

NATIVE(Variant_toBoolean) {
    NativeCall call(bridge, sp, handles);
    IVariant* v = variantOrLog(call, "Variant_toBoolean");
    return call.pushBool(v != nullptr && v->toBool());
}

NATIVE(Variant_toFloat) {
    NativeCall call(bridge, sp, handles);
    IVariant* v = variantOrLog(call, "Variant_toFloat");
    return call.pushFloat(v != nullptr ? v->toFloat32() : 0.0f);
}

NATIVE(Variant_toDouble) {
    NativeCall call(bridge, sp, handles);
    IVariant* v = variantOrLog(call, "Variant_toDouble");
    return call.pushDouble(v != nullptr ? v->toDouble() : 0.0);
}

// Not a pure read: a variant of another type is turned into a dictionary in place, so the script
// can fill the result straight away.
NATIVE(Variant_toDictionary) {
    NativeCall call(bridge, sp, handles);
    IVariant* v = variantOrLog(call, "Variant_toDictionary");
    if (v == nullptr)
        return call.pushInt(0);
    if (v->type() != IVariant::kDictionary) {
        // Conversion drops the old contents, so handles into them have to go first. A variant that
        // already holds a dictionary skips this and keeps its handles.
        variantChanges(call);
        v->convert(IVariant::kDictionary);
    }
    // A borrowed pointer: the reference held by the variant is what keeps the dictionary alive.
    VDictionary* dictionary = v->toVDictionary().get();
    if (dictionary == nullptr) {
        // A dictionary variant that holds none (set from an unknown dictionary) gets an empty one of its own.
        variantChanges(call);
        *v = CountedPointer<VDictionary>(new VDictionary);
        dictionary = v->toVDictionary().get();
    }
    // The new handle belongs to the variant's handle in slot 0, so the script does not release it;
    // the next change of the variant forgets it.
    return call.pushInt(ownedHandle(call, dictionary, ScriptHandles::kDictionary, call.i(0)));
}

NATIVE(Variant_toDate) {
    NativeCall call(bridge, sp, handles);
    IVariant* v = variantOrLog(call, "Variant_toDate");
    if (v == nullptr)
        return call.pushNull();
    // Starts at zero, which is what the script sees if the conversion below writes nothing. The
    // variant itself keeps its type and value.
    ITime time(0);
    if (v->type() == IVariant::kDate)
        time = v->toIDate().toITime(true);
    else
        v->to(time);
    return call.pushReference(newDateArray(call, time));
}

NATIVE(Variant_toVArray) {
    NativeCall call(bridge, sp, handles);
    IVariant* v = variantOrLog(call, "Variant_toVArray");
    if (v == nullptr)
        return call.pushInt(0);
    // toVArray() yields an array whatever the variant held, so for another type the old contents
    // are about to be replaced. An array variant is left as it is, and handles to its elements
    // survive repeated calls.
    if (v->type() != IVariant::kArray)
        variantChanges(call);
    VArray& array = v->toVArray();
    return call.pushInt(ownedHandle(call, &array, ScriptHandles::kVArray, call.i(0)));
}

NATIVE(Variant_clear) {
    NativeCall call(bridge, sp, handles);
    if (IVariant* v = variantOrLog(call, "Variant_clear")) {
        variantChanges(call);
        v->clear();
    }
    return call.none();
}

NATIVE(Variant_setString) {
    NativeCall call(bridge, sp, handles);
    if (IVariant* v = variantOrLog(call, "Variant_setString")) {
        // The new value is complete before any handle is forgotten, so a failure while reading the
        // string leaves the variant and its handles as they were.
        IVariant value(readString(call, 1));
        variantChanges(call);
        *v = std::move(value);
    }
    return call.none();
}

NATIVE(Variant_setInt) {
    NativeCall call(bridge, sp, handles);
    if (IVariant* v = variantOrLog(call, "Variant_setInt")) {
        variantChanges(call);
        *v = IVariant(int(call.i(1)));
    }
    return call.none();
}

NATIVE(Variant_setBoolean) {
    NativeCall call(bridge, sp, handles);
    if (IVariant* v = variantOrLog(call, "Variant_setBoolean")) {
        variantChanges(call);
        *v = IVariant(call.b(1));
    }
    return call.none();
}

NATIVE(Variant_setFloat) {
    NativeCall call(bridge, sp, handles);
    if (IVariant* v = variantOrLog(call, "Variant_setFloat")) {
        variantChanges(call);
        *v = IVariant(call.f(1));
    }
    return call.none();
}

NATIVE(Variant_setDouble) {
    NativeCall call(bridge, sp, handles);
    if (IVariant* v = variantOrLog(call, "Variant_setDouble")) {
        variantChanges(call);
        *v = IVariant(call.d(1));
    }
    return call.none();
}

NATIVE(Variant_setDictionary) {
    NativeCall call(bridge, sp, handles);
    if (IVariant* v = variantOrLog(call, "Variant_setDictionary")) {
        // One reference more for the variant; an unknown dictionary leaves it holding none.
        CountedPointer<VDictionary> shared;
        // The lookup has to come before variantChanges: slot 1 may hold the handle of this
        // variant's own dictionary, which that call forgets. Looked up afterwards, it would read
        // as unknown and the variant would end up holding none. The dictionary is shared, not
        // copied, so later edits show through both.
        if (VDictionary* dictionary = dictionaryAt(call, 1))
            shared = dictionary;
        variantChanges(call);
        *v = shared;
    }
    return call.none();
}

NATIVE(Variant_setDate) {
    NativeCall call(bridge, sp, handles);
    if (IVariant* v = variantOrLog(call, "Variant_setDate")) {
        // Slots 1 to 6 are passed on in slot order, and the date is worked out in full before the
        // old value is given up.
        const int32_t fields[6] = {call.i(1), call.i(2), call.i(3), call.i(4), call.i(5), call.i(6)};
        IVariant value(dateOfFields(fields, "Variant_setDate").toITime(true));
        variantChanges(call);
        *v = std::move(value);
    }
    return call.none();
}

NATIVE(Variant_setVariant) {
    NativeCall call(bridge, sp, handles);
    IVariant* v = variantAt(call, 0);
    IVariant* w = variantAt(call, 1);
    if (v == nullptr || w == nullptr) {
        variantNullPath("Variant_setVariant");
        return call.none();
    }
    // Setting a variant to itself changes nothing, so the handles into it are kept.
    if (v != w) {
        // Copied first: w may lie inside v.
        IVariant copy(*w);
        // From here on w must not be used: if it lay inside v, its handle is forgotten now and its
        // storage goes with the assignment.
        variantChanges(call);
        *v = std::move(copy);
    }
    return call.none();
}

NATIVE(Variant_setReference) {
    NativeCall call(bridge, sp, handles);
    if (IVariant* v = variantOrLog(call, "Variant_setReference")) {
        variantChanges(call);
        // Stores the slot's raw word as it stands; no handle is resolved here.
        v->setKexRef(int(call.raw(1)));
    }
    return call.none();
}

NATIVE(Variant_isNull) {
    NativeCall call(bridge, sp, handles);
    IVariant* v = variantOrLog(call, "Variant_isNull");
    // A missing variant answers false, so false does not prove that there is a value.
    return call.pushBool(v != nullptr && v->isNull());
}

// Gives 0 when either variant is missing, so a script cannot tell that case from a comparison that
// yields 0.
NATIVE(Variant_compare) {
    NativeCall call(bridge, sp, handles);
    IVariant* v = variantAt(call, 0);
    IVariant* w = variantAt(call, 1);
    if (v == nullptr || w == nullptr) {
        variantNullPath("Variant_compare");
        return call.pushInt(0);
    }
    return call.pushInt(v->compare(*w));
}

NATIVE(Variant_Create) {
    NativeCall call(bridge, sp, handles);
    // The unique_ptr owns the variant until the handle table has taken it. If registering throws,
    // the variant is freed; releasing it any earlier would leak it.
    auto made = std::make_unique<IVariant>();
    const int32_t handle = bridge.m_resources.getScriptOwnedHandle(made.get(), ScriptHandles::kVariant);
    made.release();
    return call.pushInt(handle);
}

NATIVE(Variant_Release) {
    NativeCall call(bridge, sp, handles);
    // The kind passed with the handle must match the cast, since delete relies on the type. Taking
    // the pointer out of the table first means no handle is left naming the deleted variant.
    delete static_cast<IVariant*>(bridge.m_resources.takeScriptOwned(call.i(0), ScriptHandles::kVariant));
    return call.none();
}

NATIVE(VArray_Create) {
    NativeCall call(bridge, sp, handles);
    // Ownership passes to the handle table in the same order as in Variant_Create.
    auto made = std::make_unique<VArray>();
    const int32_t handle = bridge.m_resources.getScriptOwnedHandle(made.get(), ScriptHandles::kVArray);
    made.release();
    return call.pushInt(handle);
}

NATIVE(VArray_Release) {
    NativeCall call(bridge, sp, handles);
    delete static_cast<VArray*>(bridge.m_resources.takeScriptOwned(call.i(0), ScriptHandles::kVArray));
    return call.none();
}

NATIVE(VArray_size) {
    NativeCall call(bridge, sp, handles);
    VArray* array = arrayAt(call, 0);
    return call.pushInt(array != nullptr ? int32_t(array->size()) : 0);
}

NATIVE(VArray_resize) {
    NativeCall call(bridge, sp, handles);
    VArray* array = arrayAt(call, 0);
    if (array == nullptr)
        return call.none();
    const int32_t size = call.i(1);
    // The sign is tested while the size is still signed: cast to size_t, -1 would become a huge
    // count.
    if (size < 0 || size > sm_maxArrayElements.load())
        call.fail("an array size below 0 or above the allowed maximum");
    // Resizing to the present size leaves the elements where they are, so their handles stay good.
    // Going from 5 to 6 forgets them all, even for the elements that remain.
    if (size_t(size) != array->size()) {
        array->resize(size_t(size));
        // Elements may have moved or gone.
        forgetOwned(call, call.i(0));
    }
    return call.none();
}

NATIVE(VArray_item) {
    NativeCall call(bridge, sp, handles);
    VArray* array = arrayAt(call, 0);
    const int32_t index = call.i(1);
    // With 3 elements, 0 to 2 are valid and 3 gives handle 0. The negative test comes before the
    // cast, and nothing is logged.
    if (array == nullptr || index < 0 || size_t(index) >= array->size())
        return call.pushInt(0);
    return call.pushInt(ownedHandle(call, &(*array)[size_t(index)], ScriptHandles::kVariant, call.i(0)));
}

NATIVE(Dictionary_Create) {
    NativeCall call(bridge, sp, handles);
    auto* made = new VDictionary;
    return call.pushInt(bridge.m_resources.getScriptOwnedHandle(made, ScriptHandles::kDictionary));
}

NATIVE(Dictionary_Release) {
    NativeCall call(bridge, sp, handles);
    // Gives up one reference instead of deleting: a variant set from this dictionary may still
    // share it.
    SmartBody::release(
        static_cast<VDictionary*>(bridge.m_resources.takeScriptOwned(call.i(0), ScriptHandles::kDictionary)));
    return call.none();
}

NATIVE(Dictionary_getVariant) {
    NativeCall call(bridge, sp, handles);
    VDictionary* dictionary = dictionaryAt(call, 0);
    if (dictionary == nullptr)
        return call.pushInt(0);
    const QXString<char> key = readString(call, 1);
    auto found = dictionary->find(key);
    if (found == dictionary->end()) {
        // Slot 2 decides about a missing key: false gives handle 0 and leaves the dictionary
        // alone, true adds an empty variant under the key and hands that out.
        if (!call.b(2))
            return call.pushInt(0);
        found = dictionary->emplace(key, IVariant()).first;
    }
    // The handle points at the entry itself, and adding another key forgets no handles.
    // VDictionary must therefore keep existing entries at their address when it grows.
    return call.pushInt(ownedHandle(call, &found->second, ScriptHandles::kVariant, call.i(0)));
}

NATIVE(Dictionary_getKeys) {
    NativeCall call(bridge, sp, handles);
    VDictionary* dictionary = dictionaryAt(call, 0);
    if (dictionary == nullptr)
        return call.pushNull();
    Interpreter& machine = call.machine();
    const int keys = machine.NewArray(uint32_t(dictionary->size()), machine.m_loader.m_stringName);
    uint32_t index = 0;
    for (const auto& entry : *dictionary) {
        // Made in a statement of its own, so that the array is looked up only after the String
        // exists.
        const int text = machine.NewString(entry.first);
        // The handle table may have moved while the String was made.
        machine.m_handles[keys].m_object->m_data[index++] = uint32_t(text);
    }
    return call.pushReference(keys);
}

// Builds one key and value pair object per entry. The values are Variant objects around handles to
// the live entries, not copies, so they go stale like those from Dictionary_getVariant.
NATIVE(Dictionary_getValues) {
    NativeCall call(bridge, sp, handles);
    const int32_t handle = call.i(0);
    VDictionary* dictionary = dictionaryAt(call, 0);
    if (dictionary == nullptr)
        return call.pushNull();
    static const QXString<char>* const valueTypeName = UniqueString::Get("com.orrindal.DictionaryValueType");
    static const QXString<char>* const variantName = UniqueString::Get("com.orrindal.Variant");
    static const QXString<char>* const keyName = UniqueString::Get("key");
    static const QXString<char>* const valueName = UniqueString::Get("value");
    Interpreter& machine = call.machine();
    // Constructors are script code that may change or end the dictionary: walk a copy of the keys and find
    // each entry again through the handle.
    std::vector<QXString<char>> keys;
    keys.reserve(dictionary->size());
    for (const auto& entry : *dictionary)
        keys.push_back(entry.first);
    const int values = machine.NewArray(uint32_t(keys.size()), valueTypeName);
    for (size_t index = 0; index < keys.size(); ++index) {
        // Failing here ends the whole call, whereas a value object that cannot be made only leaves
        // the pair's value field at 0.
        const int pair = machine.myNewObj(valueTypeName, false, 0);
        if (pair <= 0)
            call.fail("a DictionaryValueType cannot be made");
        // The tables are indexed afresh at each use, because making objects can move them; do not
        // keep a reference to an element across the calls below.
        machine.m_handles[values].m_object->m_data[index] = uint32_t(pair);
        const int key = machine.NewString(keys[index]);
        bridge.putField(machine.m_handles[pair], keyName, uint32_t(key));
        VDictionary* now = static_cast<VDictionary*>(getPointer<ScriptHandles::kDictionary>(call, handle));
        // The empty iterator only fills the other branch: now is tested again before found is
        // compared or used.
        auto found = now != nullptr ? now->find(keys[index]) : VDictionary::iterator();
        // If a constructor run for an earlier pair erased this key or ended the dictionary, the
        // pair keeps its key and its Variant is made with handle 0.
        const int32_t valueHandle = now != nullptr && found != now->end()
                                        ? ownedHandle(call, &found->second, ScriptHandles::kVariant, handle)
                                        : 0;
        const int value = machine.myNewObj(variantName, true, valueHandle);
        bridge.putField(machine.m_handles[pair], valueName, uint32_t(value > 0 ? value : 0));
    }
    return call.pushReference(values);
}

NATIVE(Dictionary_erase) {
    NativeCall call(bridge, sp, handles);
    VDictionary* dictionary = dictionaryAt(call, 0);
    if (dictionary == nullptr)
        return call.none();
    auto found = dictionary->find(readString(call, 1));
    if (found != dictionary->end()) {
        // Forgotten while the entry still exists, because its address is what identifies the
        // handle; after the erase that address could belong to something else.
        bridge.m_resources.forget(&found->second);
        dictionary->erase(found);
    }
    return call.none();
}

NATIVE(Dictionary_clone) {
    NativeCall call(bridge, sp, handles);
    VDictionary* dictionary = dictionaryAt(call, 0);
    if (dictionary == nullptr)
        return call.pushInt(0);
    // The copy is a separate script-owned dictionary that needs its own Dictionary_Release;
    // handles into the source are unaffected.
    auto* made = new VDictionary(*dictionary);
    return call.pushInt(bridge.m_resources.getScriptOwnedHandle(made, ScriptHandles::kDictionary));
}

NATIVE(Dictionary_setString) {
    NativeCall call(bridge, sp, handles);
    VDictionary* dictionary = dictionaryAt(call, 0);
    if (dictionary == nullptr)
        return call.none();
    IVariant text(readString(call, 2));
    // Adds the key if it is missing. For an existing key the variant is assigned in place, so a
    // handle the script already has for this entry shows the new text.
    IVariant& value = (*dictionary)[readString(call, 1)];
    entryChanges(call, value);
    value = std::move(text);
    return call.none();
}

NATIVE(Dictionary_setVariant) {
    NativeCall call(bridge, sp, handles);
    VDictionary* dictionary = dictionaryAt(call, 0);
    IVariant* v = variantAt(call, 2);
    if (dictionary == nullptr || v == nullptr)
        return call.none();
    // Copied first: v may be the entry itself or lie inside it.
    IVariant copy(*v);
    IVariant& value = (*dictionary)[readString(call, 1)];
    // Comes after the copy because it may forget v's handle, and the assignment below may destroy
    // v itself.
    entryChanges(call, value);
    value = std::move(copy);
    return call.none();
}

NATIVE(Dictionary_hasKey) {
    NativeCall call(bridge, sp, handles);
    VDictionary* dictionary = dictionaryAt(call, 0);
    // The key is read only when there is a dictionary; a missing one counts as having no keys.
    return call.pushBool(dictionary != nullptr && dictionary->count(readString(call, 1)) != 0);
}

#undef NATIVE

} // namespace systemnatives
