// com.orrindal.Date (calendar arithmetic on date arrays: years since 1900, month 0-11, day, hour, minute,
// second, local time) and com.orrindal.Net (the network's readiness, enciphering short texts for the server,
// URL escapes).
#include <ctime>

#include "Interp/Native/SystemNatives.h"
#include "Net/Security/NetSecurity.h"
#include "Net/Transport/NetApp.h"
#include "NetClient/IAdmin.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/IDate.h"
#include "Utils/System/ITime.h"

namespace systemnatives {

namespace {

// Turns the six-int array in the given slot into an IDate. The name of the calling native goes
// along to dateOfFields, so each caller must pass its own.
IDate dateArgument(const NativeCall& call, uint32_t slot, const char* function) {
    int32_t fields[6];
    readIntArray(call, slot, fields, 6);
    return dateOfFields(fields, function);
}

} // namespace

#define NATIVE(name) uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

NATIVE(Date_now) {
    NativeCall call(bridge, sp, handles);
    return call.pushReference(newDateArray(call, IAdmin::serverTime()));
}

NATIVE(Date_compare) {
    NativeCall call(bridge, sp, handles);
    const IDate a = dateArgument(call, 0, "Date_compare");
    const IDate b = dateArgument(call, 1, "Date_compare");
    // The day decides first, and the seconds count only when the days are equal. The result is
    // exactly -1, 0 or 1.
    if (a.dayNumber() != b.dayNumber())
        return call.pushInt(a.dayNumber() < b.dayNumber() ? -1 : 1);
    return call.pushInt(a.seconds() == b.seconds() ? 0 : (a.seconds() < b.seconds() ? -1 : 1));
}

NATIVE(Date_daysLater) {
    NativeCall call(bridge, sp, handles);
    const IDate a = dateArgument(call, 0, "Date_daysLater");
    const IDate b = dateArgument(call, 1, "Date_daysLater");
    // Positive when the first date is the later one: 10 March against 7 March gives 3. The seconds
    // play no part.
    return call.pushInt(a.dayNumber() - b.dayNumber());
}

NATIVE(Date_toString) {
    NativeCall call(bridge, sp, handles);
    const IDate date = dateArgument(call, 0, "Date_toString");
    QXString<char> format = readString(call, 1);
    if (format.empty())
        format = "%x %X";
    return call.pushString(date.toITime(true).toString(format.c_str(), ITime::ZoneLocal));
}

NATIVE(Date_getWeekDay) {
    NativeCall call(bridge, sp, handles);
    const IDate date = dateArgument(call, 0, "Date_getWeekDay");
    // The day number is widened before 1 is added, so the largest int cannot overflow. Day 0 gives
    // 1, day 5 gives 6 and day 6 gives 0.
    return call.pushInt(int32_t((int64_t(date.dayNumber()) + 1) % 7));
}

NATIVE(Date_daysInMonth) {
    NativeCall call(bridge, sp, handles);
    int32_t month = call.i(1);
    // The unsigned comparison catches negative months too: -1 becomes 4294967295, which is above
    // 11.
    if (uint32_t(month) > 11) {
        QX_LOG(AppLog::kError, "RT", "NativeInterface", "Date_daysInMonth", "Invalid month passed. Defaulting to January.");
        month = 0;
    }
    // Shifts the script's counting to that of IDate: year 124 with month 1 asks for month 2 of
    // 2024, which has 29 days. The sum is made in 64 bits so that a large year does not overflow
    // while 1900 is added.
    return call.pushInt(IDate::daysInMonth(month + 1, int(int64_t(call.i(0)) + 1900)));
}

NATIVE(Date_getTime) {
    NativeCall call(bridge, sp, handles);
    int32_t fields[6];
    readIntArray(call, 0, fields, 6);
    // The script's array already counts years from 1900 and months from 0, as tm does, so the
    // fields are copied without any shift.
    tm t{};
    t.tm_year = fields[0];
    t.tm_mon = fields[1];
    t.tm_mday = fields[2];
    t.tm_hour = fields[3];
    t.tm_min = fields[4];
    t.tm_sec = fields[5];
    // A negative value makes mktime work out for itself whether daylight saving time applies; 0
    // would claim that it does not.
    t.tm_isdst = -1;
    // The low 32 bits of the time are kept, so the -1 with which mktime reports a failure reaches
    // the script as -1.
    return call.pushInt(int32_t(uint32_t(int64_t(mktime(&t)))));
}

NATIVE(Net_ready) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(NetApp::ready());
}

NATIVE(Net_encrypt) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> text = readString(call, 0);
    const bool escape = call.b(1);
    QXString<char> base64;
    // The result comes back through the first argument, already as Base64 text. Without the escape
    // flag it goes to the script in that form.
    Net::NetSecurity::encrypt(base64, text, false);
    if (!escape)
        return call.pushString(base64);
    // Only "+", "/" and "=" are escaped; the line feeds stay.
    QXString<char> escaped;
    Net::NetSecurity::EscapeURL(escaped, base64, true);
    return call.pushString(escaped);
}

NATIVE(Net_escapeURL) {
    NativeCall call(bridge, sp, handles);
    QXString<char> out;
    // The last argument is false where Net_encrypt passes true, so the escaping is not limited to
    // the three Base64 characters.
    Net::NetSecurity::EscapeURL(out, readString(call, 0), false);
    return call.pushString(out);
}

NATIVE(Net_unescapeURL) {
    NativeCall call(bridge, sp, handles);
    QXString<char> out;
    Net::NetSecurity::UnescapeURL(out, readString(call, 0));
    return call.pushString(out);
}

#undef NATIVE

} // namespace systemnatives
