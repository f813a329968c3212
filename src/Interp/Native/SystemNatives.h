// The natives of the system service script classes (com.orrindal.Date, Net, Variant, VArray, Dictionary and the
// classes registered after them), one source file per class family, and the helpers every one of them reads its
// arguments and finds its objects with:
// - readString: a String argument's text, read within its character array; a null String reads as "";
// - readIntArray: the first n ints of an int array argument; a null array, another kind of array or a shorter
//   one fails the call (IException 8192) before anything is read;
// - getPointer<Kind>: the object behind a resource handle, null for 0, a handle never given out, a forgotten
//   one or one of another kind (the natives' null path then applies);
// - handles of objects inside a container are registered as owned by the container's handle (ownedHandle), and
//   forgotten (forgetOwned) whenever the container changes in a way that may move or free them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Interp/Native/NativeCall.h"
#include "Interp/Native/NativeInterface.h"
#include "Utils/Values/IVariant.h"

class IDate;
class ITime;
class VDictionary;

namespace systemnatives {

using VArray = IVariant::VArray;

// The most elements VArray.resize grows an array to (a larger or negative size fails the call, the array
// unchanged).
inline std::atomic<int32_t> sm_maxArrayElements{1000000};
// How long Sys.setScene waits for its scene to load, in milliseconds; the listener still hears of a load
// that ends later.
inline std::atomic<int32_t> sm_sceneLoadWaitMs{30000};

QXString<char> readString(const NativeCall& call, uint32_t slot);
void readIntArray(const NativeCall& call, uint32_t slot, int32_t* out, uint32_t n);
// A new int array holding `values`; its reference.
int32_t newIntArray(const NativeCall& call, const int32_t* values, uint32_t n);

template <ScriptHandles::Kind K>
void* getPointer(const NativeCall& call, int32_t handle) {
    return call.bridge().m_resources.getPointer<K>(handle);
}
inline IVariant* variantAt(const NativeCall& call, uint32_t slot) {
    return static_cast<IVariant*>(getPointer<ScriptHandles::kVariant>(call, call.i(slot)));
}
inline VArray* arrayAt(const NativeCall& call, uint32_t slot) {
    return static_cast<VArray*>(getPointer<ScriptHandles::kVArray>(call, call.i(slot)));
}
inline VDictionary* dictionaryAt(const NativeCall& call, uint32_t slot) {
    return static_cast<VDictionary*>(getPointer<ScriptHandles::kDictionary>(call, call.i(slot)));
}
// The handle of an object inside the container named by `owner`.
inline int32_t ownedHandle(const NativeCall& call, const void* pointer, ScriptHandles::Kind kind, int32_t owner) {
    return call.bridge().m_resources.getHandle(pointer, kind, owner);
}
inline void forgetOwned(const NativeCall& call, int32_t owner) {
    call.bridge().m_resources.forgetOwned(owner);
}

// A date array's six fields (years since 1900, month 0-11, day, hour, minute, second) as a date. Fields out of
// range are first normalised as mktime normalises them (30 February is 1 March), and that is logged under
// `function`.
IDate dateOfFields(const int32_t fields[6], const char* function);
// The time's local calendar fields as a new date array; its reference.
int32_t newDateArray(const NativeCall& call, const ITime& time);

// Deletes what scripts made and never released (the bridge's end).
void releaseScriptObjects(const std::vector<std::pair<void*, ScriptHandles::Kind>>& objects);

#define SYSTEM_NATIVE(name) uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// com.orrindal.Variant
SYSTEM_NATIVE(Variant_toString);
SYSTEM_NATIVE(Variant_toInt);
SYSTEM_NATIVE(Variant_toBoolean);
SYSTEM_NATIVE(Variant_toFloat);
SYSTEM_NATIVE(Variant_toDouble);
SYSTEM_NATIVE(Variant_toDictionary);
SYSTEM_NATIVE(Variant_toDate);
SYSTEM_NATIVE(Variant_toVArray);
SYSTEM_NATIVE(Variant_clear);
SYSTEM_NATIVE(Variant_setString);
SYSTEM_NATIVE(Variant_setInt);
SYSTEM_NATIVE(Variant_setBoolean);
SYSTEM_NATIVE(Variant_setFloat);
SYSTEM_NATIVE(Variant_setDouble);
SYSTEM_NATIVE(Variant_setDictionary);
SYSTEM_NATIVE(Variant_setDate);
SYSTEM_NATIVE(Variant_setVariant);
SYSTEM_NATIVE(Variant_setReference);
SYSTEM_NATIVE(Variant_isNull);
SYSTEM_NATIVE(Variant_compare);
SYSTEM_NATIVE(Variant_Create);
SYSTEM_NATIVE(Variant_Release);
// com.orrindal.VArray
SYSTEM_NATIVE(VArray_Create);
SYSTEM_NATIVE(VArray_Release);
SYSTEM_NATIVE(VArray_size);
SYSTEM_NATIVE(VArray_resize);
SYSTEM_NATIVE(VArray_item);
// com.orrindal.Dictionary
SYSTEM_NATIVE(Dictionary_Create);
SYSTEM_NATIVE(Dictionary_Release);
SYSTEM_NATIVE(Dictionary_getVariant);
SYSTEM_NATIVE(Dictionary_getKeys);
SYSTEM_NATIVE(Dictionary_getValues);
SYSTEM_NATIVE(Dictionary_erase);
SYSTEM_NATIVE(Dictionary_clone);
SYSTEM_NATIVE(Dictionary_setString);
SYSTEM_NATIVE(Dictionary_setVariant);
SYSTEM_NATIVE(Dictionary_hasKey);
// com.orrindal.Date
SYSTEM_NATIVE(Date_now);
SYSTEM_NATIVE(Date_compare);
SYSTEM_NATIVE(Date_daysLater);
SYSTEM_NATIVE(Date_toString);
SYSTEM_NATIVE(Date_getWeekDay);
SYSTEM_NATIVE(Date_daysInMonth);
SYSTEM_NATIVE(Date_getTime);
// com.orrindal.Net
SYSTEM_NATIVE(Net_ready);
SYSTEM_NATIVE(Net_encrypt);
SYSTEM_NATIVE(Net_escapeURL);
SYSTEM_NATIVE(Net_unescapeURL);

#undef SYSTEM_NATIVE

} // namespace systemnatives
