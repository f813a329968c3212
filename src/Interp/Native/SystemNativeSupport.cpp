/*
 * Moves values between scripts and C++ for the system natives: string and int array arguments come
 * in, int and date arrays go out, and objects still held for scripts are freed by kind. An array
 * crosses as a reference, an index into the interpreter's handle table, so the helpers test the
 * entry before they touch its data. Dates travel as six ints laid out like the fields of tm, the
 * form that dateOfFields takes and newDateArray produces through newIntArray. Bad input ends in
 * call.fail, and the code after each test relies on fail not coming back.
 */
#include <cstring>
#include <ctime>

#include "Interp/Classes/JObject.h"
#include "Interp/Native/NI_IAdmin.h"
#include "Interp/Native/SystemNatives.h"
#include "PeerGroup/PeerQuery.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/IDate.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/VDictionary.h"

namespace systemnatives {

// The null flag is dropped, so a caller cannot tell a null String from an empty one; a native that
// must know calls stringOrNull itself.
QXString<char> readString(const NativeCall& call, uint32_t slot) {
    bool isNull = false;
    return call.stringOrNull(slot, isNull);
}

void readIntArray(const NativeCall& call, uint32_t slot, int32_t* out, uint32_t n) {
    const uint32_t reference = call.raw(slot);
    Interpreter& machine = call.machine();
    if (reference == 0)
        call.fail("a null int array argument");
    // The order matters: the index is tested before the entry is read, and the entry's object
    // before m_isArray. The cast to JArray below relies on all three.
    if (reference >= machine.m_handleCount || machine.m_handles[reference].m_object == nullptr ||
        !machine.m_handles[reference].m_object->m_isArray)
        call.fail("an array argument that is no array");
    const auto* array = static_cast<const JArray*>(machine.m_handles[reference].m_object);
    if (array->m_elementType != Interpreter::kInt)
        call.fail("an array argument that is no int array");
    // A longer array is accepted and its extra elements ignored. m_words is tested too because the
    // copy below reads n words from m_data.
    if (array->m_length < n || array->m_words < n)
        call.fail("an int array argument shorter than its fields");
    std::memcpy(out, array->m_data, n * sizeof(int32_t));
}

int32_t newIntArray(const NativeCall& call, const int32_t* values, uint32_t n) {
    Interpreter& machine = call.machine();
    const int reference = machine.NewArray(n, Interpreter::kInt);
    if (reference <= 0 || uint32_t(reference) >= machine.m_handleCount ||
        machine.m_handles[reference].m_object == nullptr || machine.m_handles[reference].m_object->m_words < n)
        call.fail("an int array cannot be made");
    // An empty array (or an empty source) has no data to copy, and may have no data pointer.
    if (n != 0)
        std::memcpy(machine.m_handles[reference].m_object->m_data, values, n * sizeof(int32_t));
    return reference;
}

IDate dateOfFields(const int32_t fields[6], const char* function) {
    // Widened before the addition, so a field near the int32_t maximum cannot overflow. A field of
    // 124 gives 2024.
    const int64_t year = int64_t(fields[0]) + 1900;
    // The month and year tests stand before daysInMonth, so it is called with a month of 1 to 12
    // and a year of 1 to 32767.
    const bool inRange = fields[1] >= 0 && fields[1] <= 11 && year >= 1 && year <= 32767 && fields[2] >= 1 &&
                         fields[2] <= IDate::daysInMonth(fields[1] + 1, int(year)) && fields[3] >= 0 &&
                         fields[3] <= 23 && fields[4] >= 0 && fields[4] <= 59 && fields[5] >= 0 && fields[5] <= 59;
    if (inRange)
        return IDate(int16_t(year), int16_t(fields[1] + 1), int16_t(fields[2]), int16_t(fields[3]),
                     int16_t(fields[4]), int16_t(fields[5]));
    // The calendar carries out-of-range fields as mktime does (month 12 is January of the next year, day 0 the
    // last of the month before, second 60 the next minute), without the zone's daylight saving shifts.
    tm t{};
    t.tm_year = fields[0];
    t.tm_mon = fields[1];
    t.tm_mday = fields[2];
    t.tm_hour = fields[3];
    t.tm_min = fields[4];
    t.tm_sec = fields[5];
    // timegm and gmtime_r both work in UTC, so the round trip changes nothing but the carry. Year
    // 124, month 12, day 0 becomes 31 December 2024: month 12 is January 2025, and day 0 steps
    // back one day.
    const time_t carried = timegm(&t);
    tm normal{};
    // gmtime_r gives null when the year does not fit its int; the date then falls back to 1
    // January 1970, midnight. Day and year are set by hand because a zeroed tm means day 0 of
    // 1900.
    if (gmtime_r(&carried, &normal) == nullptr) {
        normal = tm{};
        normal.tm_mday = 1;
        normal.tm_year = 70;
    }
    QX_LOG(AppLog::kWarning, "RT", "NativeInterface", function,
           "Date fields out of range (" << fields[0] << ", " << fields[1] << ", " << fields[2] << ", " << fields[3]
                                        << ", " << fields[4] << ", " << fields[5] << ") normalised to "
                                        << normal.tm_year + 1900 << "-" << normal.tm_mon + 1 << "-" << normal.tm_mday
                                        << " " << normal.tm_hour << ":" << normal.tm_min << ":" << normal.tm_sec);
    return IDate(int16_t(normal.tm_year + 1900), int16_t(normal.tm_mon + 1), int16_t(normal.tm_mday),
                 int16_t(normal.tm_hour), int16_t(normal.tm_min), int16_t(normal.tm_sec));
}

int32_t newDateArray(const NativeCall& call, const ITime& time) {
    tm t{};
    // Without a local time the script still gets six fields, 70, 0, 1, 0, 0, 0, the same fallback
    // date as in dateOfFields.
    if (!time.localTime(t)) {
        t = tm{};
        t.tm_mday = 1;
        t.tm_year = 70;
    }
    const int32_t fields[6] = {t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
    return newIntArray(call, fields, 6);
}

void releaseScriptObjects(const std::vector<std::pair<void*, ScriptHandles::Kind>>& objects) {
    for (const auto& [pointer, kind] : objects) {
        // The pointers are untyped, so the kind alone selects the cast; a wrong kind would run the
        // wrong destructor.
        switch (kind) {
        case ScriptHandles::kVariant:
            delete static_cast<IVariant*>(pointer);
            break;
        case ScriptHandles::kVArray:
            delete static_cast<VArray*>(pointer);
            break;
        case ScriptHandles::kDictionary:
            SmartBody::release(static_cast<VDictionary*>(pointer));
            break;
        case ScriptHandles::kAdminBridge:
            // A running request keeps the bridge until it has finished.
            SmartBody::release(static_cast<NI_IAdmin*>(pointer));
            break;
        case ScriptHandles::kPeerQuery:
            delete static_cast<AsynchronousPeerQuery*>(pointer);
            break;
        // Other kinds are left alone. Font descriptions and styles, for example, are registered by
        // the address of an object that something else owns.
        default:
            break;
        }
    }
}

} // namespace systemnatives
