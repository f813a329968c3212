// Registration of the curriculum engine's script classes (initClassDefsSuper): Supervisor (38 natives), Data
// (23), LogEntry (11), UserStatus (1) and OrfAssessment (1), each class in its order with the argument and
// result slots of the method's declaration.
#include <iterator>

#include "Interp/Native/NativeInterface.h"
#include "Interp/Native/SuperNatives.h"

namespace {

using namespace supernatives;

// Ties script methods, by class and method name, to the C++ functions that carry them out, and
// hands the whole table to addNatives in one call. The two numbers in a row count slots and must
// agree with the function's body, which picks its arguments by index from 0. For example,
// Supervisor's ExecuteActivityRange has 4 and 1: the user id comes first, start, stop and the flag
// are read at 1, 2 and 3, and one bool is pushed. Supervisor rows with 0 results belong to
// functions that end in call.none().
const NativeInterface::NativeSpec kSuper[] = {
    {"com.orrindal.Supervisor", "CompleteCurrentActivity", 2, 0, Supervisor_CompleteCurrentActivity},
    {"com.orrindal.Supervisor", "GetCurrentActivityName", 1, 1, Supervisor_GetCurrentActivityName},
    {"com.orrindal.Supervisor", "GetDefaultActivityName", 1, 1, Supervisor_GetDefaultActivityName},
    {"com.orrindal.Supervisor", "GetCurrentActivityInstanceName", 1, 1, Supervisor_GetCurrentActivityInstanceName},
    {"com.orrindal.Supervisor", "GetParentActivityName", 2, 1, Supervisor_GetParentActivityName},
    {"com.orrindal.Supervisor", "getLoggedInOid", 0, 1, Supervisor_getLoggedInOid},
    {"com.orrindal.Supervisor", "getData", 1, 1, Supervisor_getData},
    {"com.orrindal.Supervisor", "saveData", 1, 0, Supervisor_saveData},
    {"com.orrindal.Supervisor", "RunDefaultActivity", 1, 0, Supervisor_RunDefaultActivity},
    {"com.orrindal.Supervisor", "ExecuteActivity", 2, 1, Supervisor_ExecuteActivity},
    {"com.orrindal.Supervisor", "SetSavePoint", 3, 0, Supervisor_SetSavePoint},
    {"com.orrindal.Supervisor", "GetStartPoints", 3, 1, Supervisor_GetStartPoints},
    {"com.orrindal.Supervisor", "LogAssessment", 3, 0, Supervisor_LogAssessment},
    {"com.orrindal.Supervisor", "runPrediction", 1, 0, Supervisor_runPrediction},
    {"com.orrindal.Supervisor", "DownloadNextActivity", 1, 0, Supervisor_DownloadNextActivity},
    {"com.orrindal.Supervisor", "RunLogoff", 1, 0, Supervisor_RunLogoff},
    {"com.orrindal.Supervisor", "SetInactivityParams", 3, 0, Supervisor_SetInactivityParams},
    {"com.orrindal.Supervisor", "SetStopActivity", 3, 1, Supervisor_SetStopActivity},
    {"com.orrindal.Supervisor", "ExecuteActivityRange", 4, 1, Supervisor_ExecuteActivityRange},
    {"com.orrindal.Supervisor", "GetCurrentActivityPath", 1, 1, Supervisor_GetCurrentActivityPath},
    {"com.orrindal.Supervisor", "GetRootActivityName", 1, 1, Supervisor_GetRootActivityName},
    {"com.orrindal.Supervisor", "beginTransaction", 1, 0, Supervisor_beginTransaction},
    {"com.orrindal.Supervisor", "rollbackTransaction", 1, 0, Supervisor_rollbackTransaction},
    {"com.orrindal.Supervisor", "commitTransaction", 1, 0, Supervisor_commitTransaction},
    {"com.orrindal.Supervisor", "inTransaction", 1, 1, Supervisor_inTransaction},
    {"com.orrindal.Supervisor", "setRuntimeContext", 2, 0, Supervisor_setRuntimeContext},
    {"com.orrindal.Supervisor", "mergeRuntimeContextDict", 3, 0, Supervisor_mergeRuntimeContextDict},
    {"com.orrindal.Supervisor", "mergeRuntimeContext", 4, 1, Supervisor_mergeRuntimeContext},
    {"com.orrindal.Supervisor", "clearRuntimeContext", 1, 0, Supervisor_clearRuntimeContext},
    {"com.orrindal.Supervisor", "getRuntimeContext", 2, 1, Supervisor_getRuntimeContext},
    {"com.orrindal.Supervisor", "setDefaultActivityBehavior", 2, 0, Supervisor_setDefaultActivityBehavior},
    {"com.orrindal.Supervisor", "pathExists", 2, 1, Supervisor_pathExists},
    {"com.orrindal.Supervisor", "getPubRTFormatVersion", 0, 1, Supervisor_getPubRTFormatVersion},
    {"com.orrindal.Supervisor", "checkPubRTFormatVersion", 0, 0, Supervisor_checkPubRTFormatVersion},
    {"com.orrindal.Supervisor", "addRangeToDownload", 4, 0, Supervisor_addRangeToDownload},
    {"com.orrindal.Supervisor", "downloadRanges", 2, 0, Supervisor_downloadRanges},
    {"com.orrindal.Supervisor", "clearDownloadRanges", 1, 0, Supervisor_clearDownloadRanges},
    {"com.orrindal.Supervisor", "traverseForSceneActions", 1, 1, Supervisor_traverseForSceneActions},
    {"com.orrindal.Data", "getVariant", 3, 1, Data_getVariant},
    {"com.orrindal.Data", "getTransientVariant", 3, 1, Data_getTransientVariant},
    {"com.orrindal.Data", "getConfigVariant", 3, 1, Data_getConfigVariant},
    {"com.orrindal.Data", "getConfigVariant_NP", 3, 1, Data_getConfigVariant_NP},
    {"com.orrindal.Data", "getAliasVariant", 2, 1, Data_getAliasVariant},
    {"com.orrindal.Data", "getParameter", 2, 1, Data_getParameter},
    {"com.orrindal.Data", "getSection", 2, 1, Data_getSection},
    {"com.orrindal.Data", "getTransientSection", 2, 1, Data_getTransientSection},
    {"com.orrindal.Data", "getConfigSection", 2, 1, Data_getConfigSection},
    {"com.orrindal.Data", "eraseData", 3, 0, Data_eraseData},
    {"com.orrindal.Data", "eraseTransientData", 3, 0, Data_eraseTransientData},
    {"com.orrindal.Data", "isDataNull", 3, 1, Data_isDataNull},
    {"com.orrindal.Data", "isTransientDataNull", 3, 1, Data_isTransientDataNull},
    {"com.orrindal.Data", "isConfigDataNull", 3, 1, Data_isConfigDataNull},
    {"com.orrindal.Data", "getSectionForAlias", 2, 1, Data_getSectionForAlias},
    {"com.orrindal.Data", "getAliasInformation", 2, 1, Data_getAliasInformation},
    {"com.orrindal.Data", "eraseAllData_XXX", 1, 0, Data_eraseAllData_XXX},
    {"com.orrindal.Data", "eraseAllTransientData_XXX", 1, 0, Data_eraseAllTransientData_XXX},
    {"com.orrindal.Data", "eraseAllConfigData_XXX", 1, 0, Data_eraseAllConfigData_XXX},
    {"com.orrindal.Data", "beginTransaction", 1, 0, Data_beginTransaction},
    {"com.orrindal.Data", "rollbackTransaction", 1, 0, Data_rollbackTransaction},
    {"com.orrindal.Data", "commitTransaction", 1, 0, Data_commitTransaction},
    {"com.orrindal.Data", "setOOBData", 5, 0, Data_setOOBData},
    {"com.orrindal.LogEntry", "superLog", 3, 0, LogEntry_superLog},
    {"com.orrindal.LogEntry", "getStartTimeForCurrentLog", 0, 1, LogEntry_getStartTimeForCurrentLog},
    {"com.orrindal.LogEntry", "getCurrentLogName", 0, 1, LogEntry_getCurrentLogName},
    {"com.orrindal.LogEntry", "CurrentLogScoring", 0, 1, LogEntry_CurrentLogScoring},
    {"com.orrindal.LogEntry", "CurrentLogCategory", 0, 1, LogEntry_CurrentLogCategory},
    {"com.orrindal.LogEntry", "CurrentLogDifficulty", 0, 1, LogEntry_CurrentLogDifficulty},
    {"com.orrindal.LogEntry", "Customize", 4, 0, LogEntry_Customize},
    {"com.orrindal.LogEntry", "ClearCustomization", 0, 0, LogEntry_ClearCustomization},
    {"com.orrindal.LogEntry", "CustomizeName", 2, 0, LogEntry_CustomizeName},
    {"com.orrindal.LogEntry", "CustomizeCategory", 1, 0, LogEntry_CustomizeCategory},
    {"com.orrindal.LogEntry", "CustomizeScore", 1, 0, LogEntry_CustomizeScore},
    {"com.orrindal.UserStatus", "DoTimeBasedAction", 1, 0, UserStatus_DoTimeBasedAction},
    {"com.orrindal.OrfAssessment", "CreateGuid", 0, 1, OrfAssessment_CreateGuid},
};

} // namespace

// A new native needs its function declared in supernatives, which the using directive above makes
// visible, and a row in kSuper; nothing changes here. The functions share one type, so a row that
// names the wrong one still compiles: class, method and function have to be kept in step by hand.
// Method names repeat between classes, as beginTransaction does for Supervisor and Data, so the
// class string is what tells such rows apart, and each goes to its own function,
// Supervisor_beginTransaction or Data_beginTransaction.
void NativeInterface::initClassDefsSuper() {
    // std::size takes the row count from the array's type at compile time, now 38 + 23 + 11 + 1 +
    // 1 = 74, so the count follows the table when rows are added or removed. It works because
    // kSuper is a real array; were it turned into a pointer, this line would no longer compile.
    // The table has static storage, so the pointer passed here stays valid for the whole run of
    // the program.
    addNatives(kSuper, std::size(kSuper));
}
