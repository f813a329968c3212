// com.orrindal.LogEntry (the learner event log: script events, the current record, its customisation),
// com.orrindal.UserStatus (the time-based action) and com.orrindal.OrfAssessment (new identifiers).
#include "Interp/Native/SuperNatives.h"
#include "Supervisor/Api/ScriptLog.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/Uuid.h"

namespace supernatives {

#define NATIVE(name) SUPER_NATIVE(name)

NATIVE(LogEntry_superLog) {
    // The native's arguments sit in numbered slots: the type as text in 0, the event name in 1 and
    // the wrapped data in 2.
    NativeCall call(bridge, sp, handles);
    const QXString<char> typeName = systemnatives::readString(call, 0);
    const QXString<char> name = systemnatives::readString(call, 1);
    const IVariant* data = wrappedVariant(call, 2);
    supapi::ScriptLog& log = supapi::ScriptLog::installed();
    // The type text is mapped by the same log that takes the event. When slot 2 yields no variant
    // the event is still logged, with a default-constructed IVariant as its data.
    log.logEvent(name, log.stringToType(typeName), data != nullptr ? *data : IVariant());
    return call.none();
}

NATIVE(LogEntry_getStartTimeForCurrentLog) {
    NativeCall call(bridge, sp, handles);
    uint64_t seconds = 0;
    // On a false result the value is set back to 0, so nothing the failed call may have left in it
    // reaches the script, which then gets the date array of time 0.
    if (!supapi::ScriptLog::installed().currentLogStartTime(seconds))
        seconds = 0;
    return call.pushReference(systemnatives::newDateArray(call, ITime(int64_t(seconds))));
}

NATIVE(LogEntry_getCurrentLogName) {
    NativeCall call(bridge, sp, handles);
    return call.pushString(supapi::ScriptLog::installed().currentLogName());
}

NATIVE(LogEntry_CurrentLogScoring) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(supapi::ScriptLog::installed().currentLogScoring());
}

NATIVE(LogEntry_CurrentLogCategory) {
    NativeCall call(bridge, sp, handles);
    return call.pushString(supapi::ScriptLog::installed().currentLogCategory());
}

NATIVE(LogEntry_CurrentLogDifficulty) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(supapi::ScriptLog::installed().currentLogDifficulty());
}

NATIVE(LogEntry_Customize) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> category = systemnatives::readString(call, 0);
    const QXString<char> name = systemnatives::readString(call, 1);
    // Slots 2 and 3 pass through as plain ints; no range is checked on this side.
    supapi::ScriptLog::installed().customize(category, name, call.i(2), call.i(3));
    return call.none();
}

NATIVE(LogEntry_ClearCustomization) {
    NativeCall call(bridge, sp, handles);
    supapi::ScriptLog::installed().clearCustomization();
    return call.none();
}

NATIVE(LogEntry_CustomizeName) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> name = systemnatives::readString(call, 0);
    // Here the name is in slot 0 and its int in slot 1, while LogEntry_Customize has the category
    // first and the name second.
    supapi::ScriptLog::installed().customizeName(name, call.i(1));
    return call.none();
}

NATIVE(LogEntry_CustomizeCategory) {
    NativeCall call(bridge, sp, handles);
    supapi::ScriptLog::installed().customizeCategory(systemnatives::readString(call, 0));
    return call.none();
}

NATIVE(LogEntry_CustomizeScore) {
    NativeCall call(bridge, sp, handles);
    supapi::ScriptLog::installed().customizeScore(call.i(0));
    return call.none();
}

NATIVE(UserStatus_DoTimeBasedAction) {
    NativeCall call(bridge, sp, handles);
    // Without a supervisor the action is skipped, and the script sees the same empty return either
    // way.
    if (auto supervisor = supervisorFor(call, "UserStatus_DoTimeBasedAction"))
        supervisor->DoTimeBasedAction();
    return call.none();
}

NATIVE(OrfAssessment_CreateGuid) {
    NativeCall call(bridge, sp, handles);
    QX::Uuid uuid;
    QXString<char> text;
    // The three tests run in order: the identifier must be generated, then turned into text, and
    // the text must not be empty. If one fails, 0 is pushed where the new variant's value would
    // have gone.
    if (!uuid.generate() || !uuid.toString(text) || text.empty())
        return call.pushInt(0);
    return call.pushInt(newScriptVariant(call, IVariant(text)));
}

#undef NATIVE

} // namespace supernatives
