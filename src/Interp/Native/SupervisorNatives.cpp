// com.orrindal.Supervisor: the scripts' handle on the learner's curriculum engine. Every native but five takes
// the learner's user id first and works on that learner's engine (see supervisorFor); the engine posts most of
// the work to itself, to run when the frame loop drains the thread messages.
#include <list>
#include <vector>

#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Interp/Native/SuperNatives.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Supervisor/Api/SupervisorServices.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace supernatives {

namespace {

using String = QXString<char>;

// The lengthy operation of a range run: begun and ended on every path, an exception's included.
class SupervisorLengthyOperation {
public:
    // A null runtime is accepted: begin and end are then both skipped, so the range still runs,
    // just without the lengthy operation around it.
    explicit SupervisorLengthyOperation(IRuntime* runtime) : m_runtime(runtime) {
        if (m_runtime != nullptr)
            m_runtime->BeginLengthyOperation();
    }
    // Tests the same pointer as the constructor, which is not changed in between, so an end is
    // sent exactly when a begin was.
    ~SupervisorLengthyOperation() {
        if (m_runtime != nullptr)
            m_runtime->EndLengthyOperation();
    }
    // A copy would send a second EndLengthyOperation for a single begin.
    SupervisorLengthyOperation(const SupervisorLengthyOperation&) = delete;
    SupervisorLengthyOperation& operator=(const SupervisorLengthyOperation&) = delete;

private:
    // Borrowed, not owned: the runtime has to outlive this object.
    IRuntime* m_runtime;
};

// The engine's evaluator, or null.
supapi::EvaluatorCalls* supervisorEvaluator(const std::shared_ptr<supapi::SupervisorCalls>& supervisor) {
    // The pointer is borrowed from the engine, so callers keep their shared_ptr in scope for as
    // long as they use it. Null covers both a missing engine and an engine without an evaluator,
    // which lets callers make one test.
    return supervisor ? supervisor->GetEvaluator() : nullptr;
}

} // namespace

#define NATIVE(name) SUPER_NATIVE(name)
// Expands to two declarations, call and supervisor, so it can stand only once in a body and not as
// the single statement of an if. The supervisor may be empty, and each native decides what the
// script then gets.
#define ENGINE(function) NativeCall call(bridge, sp, handles); auto supervisor = supervisorFor(call, function)

NATIVE(Supervisor_CompleteCurrentActivity) {
    ENGINE("Supervisor_CompleteCurrentActivity");
    const bool downloadFirst = call.b(1);
    if (supervisor) {
        // Done only when there is an engine to complete the activity, and before the request goes
        // to it; without an engine the input is left as it was.
        disableDesktopInput(call);
        supervisor->NI_CompleteCurrentActivity(downloadFirst);
    }
    return call.none();
}

NATIVE(Supervisor_GetCurrentActivityName) {
    ENGINE("Supervisor_GetCurrentActivityName");
    // A result slot is declared, so something is pushed in either case; without an engine that is
    // the empty string. The other name and path getters do the same.
    return call.pushString(supervisor ? supervisor->GetCurrentActivityName() : String());
}

NATIVE(Supervisor_GetDefaultActivityName) {
    ENGINE("Supervisor_GetDefaultActivityName");
    return call.pushString(supervisor ? supervisor->GetDefaultActivityName() : String());
}

NATIVE(Supervisor_GetCurrentActivityInstanceName) {
    ENGINE("Supervisor_GetCurrentActivityInstanceName");
    return call.pushString(supervisor ? supervisor->GetCurrentActivityInstanceName() : String());
}

NATIVE(Supervisor_GetParentActivityName) {
    ENGINE("Supervisor_GetParentActivityName");
    const int32_t levels = call.i(1);
    // A negative level is not passed to the engine: -1 gives the empty string, while 0 and above
    // are answered by the engine.
    return call.pushString(supervisor && levels >= 0 ? supervisor->GetParentActivityName(levels) : String());
}

NATIVE(Supervisor_getLoggedInOid) {
    NativeCall call(bridge, sp, handles);
    int32_t oid = -1;
    try {
        // A static call that needs no engine, which is why this native takes no user id. If it
        // throws an IException, the script gets -1 and a warning is logged; other exception types
        // are not caught here.
        oid = supapi::SupervisorCalls::loggedInOid();
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Interpreter", "NativeInterface", "Supervisor_getLoggedInOid",
               "Caught " << e.toString());
        oid = -1;
    }
    return call.pushInt(oid);
}

NATIVE(Supervisor_getData) {
    ENGINE("Supervisor_getData");
    // The result is a handle pushed as an int; 0 stands for no data store when there is no engine.
    return call.pushInt(supervisor ? storeHandle(call, supervisor->GetDataStore()) : 0);
}

NATIVE(Supervisor_saveData) {
    ENGINE("Supervisor_saveData");
    if (supervisor)
        supervisor->saveData(false);
    return call.none();
}

NATIVE(Supervisor_RunDefaultActivity) {
    ENGINE("Supervisor_RunDefaultActivity");
    if (supervisor)
        supervisor->NI_RunDefaultActivity();
    return call.none();
}

NATIVE(Supervisor_ExecuteActivity) {
    ENGINE("Supervisor_ExecuteActivity");
    const String path = systemnatives::readString(call, 1);
    // The declared bool is still pushed here, so a script sees a missing engine as false, the same
    // as an activity the engine did not start.
    if (!supervisor)
        return call.pushBool(false);
    disableDesktopInput(call);
    return call.pushBool(supervisor->executeActivity(path));
}

NATIVE(Supervisor_SetSavePoint) {
    ENGINE("Supervisor_SetSavePoint");
    // The two texts are read and carry no meaning.
    systemnatives::readString(call, 1);
    systemnatives::readString(call, 2);
    // Differs from Supervisor_saveData only in the flag, true here and false there.
    if (supervisor)
        supervisor->saveData(true);
    return call.none();
}

NATIVE(Supervisor_GetStartPoints) {
    // The names are function statics, so they are looked up on the first call only and the same
    // pointers are used afterwards.
    static const QXString<char>* const className = UniqueString::Get("com.orrindal.SuperStartPoints");
    static const QXString<char>* const deferredName = UniqueString::Get("m_deferred");
    static const QXString<char>* const startPointsName = UniqueString::Get("m_startPoints");
    static const QXString<char>* const graphsName = UniqueString::Get("m_graphs");
    static const QXString<char>* const activitiesName = UniqueString::Get("m_activities");
    ENGINE("Supervisor_GetStartPoints");
    const String path = systemnatives::readString(call, 1);
    const bool withActivities = call.b(2);
    std::list<String> startPoints, graphs, activities;
    // Stays 0 without an engine, so the script still gets an object, with m_deferred 0 and three
    // empty arrays.
    uint32_t deferred = 0;
    if (supervisor)
        deferred = supervisor->GetStartPoints(path, startPoints, graphs, activities, withActivities);
    // Makes m_activities empty whenever the script did not ask for activities, whatever the engine
    // put in the list.
    if (!withActivities)
        activities.clear();
    Interpreter& machine = call.machine();
    // The constructor is script code: the stack and the handle table may move; slots are found before any
    // field is written.
    const int object = machine.NewObj(className, false, IVariant());
    // Zero counts as a failure just as a negative value does; only a positive reference goes on to
    // the casts below.
    if (object <= 0)
        call.fail("a com.orrindal.SuperStartPoints cannot be made");
    const uint32_t deferredSlot = call.fieldSlot(uint32_t(object), deferredName);
    const uint32_t startPointsSlot = call.fieldSlot(uint32_t(object), startPointsName);
    const uint32_t graphsSlot = call.fieldSlot(uint32_t(object), graphsName);
    const uint32_t activitiesSlot = call.fieldSlot(uint32_t(object), activitiesName);
    call.setFieldAt(uint32_t(object), deferredSlot, deferred);
    // With a non-zero deferred value the three array fields keep what the constructor gave them,
    // so a script has to look at m_deferred before it uses them.
    if (deferred == 0) {
        // Each array is sized from the list made here.
        const int32_t startArray = newStringArray(call, startPoints);
        // Each array is stored in the object before the next one is made, so no more than one new
        // array is held by a local alone.
        call.setFieldAt(uint32_t(object), startPointsSlot, uint32_t(startArray));
        const int32_t graphArray = newStringArray(call, graphs);
        call.setFieldAt(uint32_t(object), graphsSlot, uint32_t(graphArray));
        const int32_t activityArray = newStringArray(call, activities);
        call.setFieldAt(uint32_t(object), activitiesSlot, uint32_t(activityArray));
    }
    return call.pushReference(object);
}

NATIVE(Supervisor_LogAssessment) {
    ENGINE("Supervisor_LogAssessment");
    const String name = systemnatives::readString(call, 1);
    const bool correct = call.b(2);
    if (supervisor)
        supervisor->LogAssessment(name, correct);
    return call.none();
}

NATIVE(Supervisor_runPrediction) {
    ENGINE("Supervisor_runPrediction");
    // Nothing happens, and the script is not told, when there is no engine or no evaluator; the
    // download natives below behave alike.
    if (supapi::EvaluatorCalls* evaluator = supervisorEvaluator(supervisor))
        evaluator->CheckPredictionSoon();
    return call.none();
}

NATIVE(Supervisor_DownloadNextActivity) {
    ENGINE("Supervisor_DownloadNextActivity");
    if (supapi::EvaluatorCalls* evaluator = supervisorEvaluator(supervisor))
        evaluator->PreFetchNextActivity(true);
    return call.none();
}

NATIVE(Supervisor_RunLogoff) {
    ENGINE("Supervisor_RunLogoff");
    if (supervisor)
        supervisor->NI_RunLogoff();
    return call.none();
}

NATIVE(Supervisor_SetInactivityParams) {
    // There is no user id here, so the arguments start at slot 0, and the values go to the
    // installed services as a whole instead of one learner's engine.
    NativeCall call(bridge, sp, handles);
    supapi::InactivityParams params;
    params.ignoreThreshold = call.i(0);
    params.logoutTimeout = call.i(1);
    params.shutdownTimeout = call.i(2);
    supapi::SupervisorServices::installed().setInactivityParams(params);
    return call.none();
}

NATIVE(Supervisor_SetStopActivity) {
    ENGINE("Supervisor_SetStopActivity");
    const String path = systemnatives::readString(call, 1);
    const bool stopBefore = call.b(2);
    // The && keeps the engine from being called when there is none; the answer is then false.
    return call.pushBool(supervisor && supervisor->StopAtActivity(path, stopBefore));
}

NATIVE(Supervisor_ExecuteActivityRange) {
    ENGINE("Supervisor_ExecuteActivityRange");
    const String start = systemnatives::readString(call, 1);
    const String stop = systemnatives::readString(call, 2);
    const bool stopBefore = call.b(3);
    if (!supervisor)
        return call.pushBool(false);
    disableDesktopInput(call);
    bool result = false;
    {
        // The inner braces end the lengthy operation as soon as the range call returns, before the
        // result is pushed.
        SupervisorLengthyOperation operation(bridge.m_runtime);
        result = supervisor->executeActivityRange(start, stop, stopBefore);
    }
    return call.pushBool(result);
}

NATIVE(Supervisor_GetCurrentActivityPath) {
    ENGINE("Supervisor_GetCurrentActivityPath");
    return call.pushString(supervisor ? supervisor->GetCurrentActivityPath() : String());
}

NATIVE(Supervisor_GetRootActivityName) {
    ENGINE("Supervisor_GetRootActivityName");
    return call.pushString(supervisor ? supervisor->GetRootActivityName() : String());
}

NATIVE(Supervisor_beginTransaction) {
    ENGINE("Supervisor_beginTransaction");
    // This native keeps no transaction state of its own: begin, rollback, commit and the
    // inTransaction query all go straight to the engine, so pairing them is up to the script and
    // the engine.
    if (supervisor)
        supervisor->beginTransaction();
    return call.none();
}

NATIVE(Supervisor_rollbackTransaction) {
    ENGINE("Supervisor_rollbackTransaction");
    if (supervisor)
        supervisor->rollbackTransaction();
    return call.none();
}

NATIVE(Supervisor_commitTransaction) {
    ENGINE("Supervisor_commitTransaction");
    if (supervisor)
        supervisor->commitTransaction();
    return call.none();
}

NATIVE(Supervisor_inTransaction) {
    ENGINE("Supervisor_inTransaction");
    return call.pushBool(supervisor && supervisor->inTransaction());
}

NATIVE(Supervisor_setRuntimeContext) {
    ENGINE("Supervisor_setRuntimeContext");
    VDictionary* context = systemnatives::dictionaryAt(call, 1);
    // A null dictionary leaves the present context alone; emptying it takes
    // Supervisor_clearRuntimeContext.
    if (supervisor && context != nullptr)
        supervisor->setRuntimeContext(*context);
    return call.none();
}

NATIVE(Supervisor_mergeRuntimeContextDict) {
    ENGINE("Supervisor_mergeRuntimeContextDict");
    VDictionary* entries = systemnatives::dictionaryAt(call, 1);
    const bool overwrite = call.b(2);
    if (supervisor && entries != nullptr)
        supervisor->mergeRuntimeContext(*entries, overwrite);
    return call.none();
}

NATIVE(Supervisor_mergeRuntimeContext) {
    ENGINE("Supervisor_mergeRuntimeContext");
    const String key = systemnatives::readString(call, 1);
    IVariant* value = systemnatives::variantAt(call, 2);
    const bool overwrite = call.b(3);
    // A missing value is answered with false and nothing is merged. Otherwise the script gets the
    // engine's own answer, unlike the dictionary form above, which returns nothing.
    if (!supervisor || value == nullptr)
        return call.pushBool(false);
    return call.pushBool(supervisor->mergeRuntimeContext(key, *value, overwrite));
}

NATIVE(Supervisor_clearRuntimeContext) {
    ENGINE("Supervisor_clearRuntimeContext");
    if (supervisor)
        supervisor->clearRuntimeContext();
    return call.none();
}

NATIVE(Supervisor_getRuntimeContext) {
    ENGINE("Supervisor_getRuntimeContext");
    const String key = systemnatives::readString(call, 1);
    IVariant value;
    // Three cases give 0: no engine, a key the engine does not find, and a stored null. A script
    // therefore cannot tell an absent key from a null value.
    if (!supervisor || !supervisor->getRuntimeContext(key, value) || value.isNull())
        return call.pushInt(0);
    return call.pushInt(newScriptVariant(call, value));
}

NATIVE(Supervisor_setDefaultActivityBehavior) {
    ENGINE("Supervisor_setDefaultActivityBehavior");
    // The slot is handed on as it stands, without the conversion that call.i or call.b would make.
    if (supervisor)
        supervisor->setDefaultActivityBehavior(call.raw(1));
    return call.none();
}

NATIVE(Supervisor_pathExists) {
    ENGINE("Supervisor_pathExists");
    const String path = systemnatives::readString(call, 1);
    return call.pushBool(supervisor && supervisor->pathExists(path));
}

NATIVE(Supervisor_getPubRTFormatVersion) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(KeyAssetFile::getServerRTFormatVersion()));
}

NATIVE(Supervisor_checkPubRTFormatVersion) {
    NativeCall call(bridge, sp, handles);
    // Declared with no result, so the script learns nothing from a plain return; it reads the
    // version itself through Supervisor_getPubRTFormatVersion.
    KeyAssetFile::checkServerRTFormatVersion(true, true);
    return call.none();
}

NATIVE(Supervisor_addRangeToDownload) {
    ENGINE("Supervisor_addRangeToDownload");
    const String start = systemnatives::readString(call, 1);
    const String end = systemnatives::readString(call, 2);
    const bool stopBefore = call.b(3);
    // Only adds to the evaluator's list. Supervisor_downloadRanges is the call that fetches, and
    // Supervisor_clearDownloadRanges empties the list, so scripts add their ranges before they ask
    // for the download.
    if (supapi::EvaluatorCalls* evaluator = supervisorEvaluator(supervisor))
        evaluator->AddToPreFetchList(start, end, stopBefore);
    return call.none();
}

NATIVE(Supervisor_downloadRanges) {
    ENGINE("Supervisor_downloadRanges");
    const bool inBackground = call.b(1);
    if (supapi::EvaluatorCalls* evaluator = supervisorEvaluator(supervisor))
        evaluator->PreFetchActivityRanges(inBackground);
    return call.none();
}

NATIVE(Supervisor_clearDownloadRanges) {
    ENGINE("Supervisor_clearDownloadRanges");
    if (supapi::EvaluatorCalls* evaluator = supervisorEvaluator(supervisor))
        evaluator->ClearPreFetchList();
    return call.none();
}

NATIVE(Supervisor_traverseForSceneActions) {
    NativeCall call(bridge, sp, handles);
    String filter = systemnatives::readString(call, 0);
    // Upper-cases ASCII letters only, independent of locale: 'b' is 98 - 97 + 65 = 66, 'B'.
    // Digits, separators and bytes outside a to z stay as they are.
    for (size_t i = 0; i < filter.size(); ++i)
        if (filter[i] >= 'a' && filter[i] <= 'z')
            filter[i] = char(filter[i] - 'a' + 'A');
    supapi::SupervisorCalls::SceneHits hits;
    supapi::SupervisorCalls::searchScenes(filter, hits);
    // The pairs flattened: scene asset name, activity path; the array is sized from the hits found here.
    std::list<String> texts;
    // Hit i lands at 2 * i (scene) and 2 * i + 1 (path), so 3 hits make 6 strings and a script
    // steps through the array by two. No hits give an empty array.
    for (const auto& [scene, path] : hits) {
        texts.push_back(scene);
        texts.push_back(path);
    }
    return call.pushReference(newStringArray(call, texts));
}

#undef ENGINE
#undef NATIVE

} // namespace supernatives
