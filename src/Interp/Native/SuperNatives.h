// The natives of the curriculum engine's script classes: com.orrindal.Supervisor (the learner's engine),
// com.orrindal.Data (the learner data store), com.orrindal.LogEntry (the learner event log), UserStatus and
// OrfAssessment; and what they share:
// - supervisorFor: the engine of the user id in slot 0. The id must be the logged-in learner's: -1 fails as
//   the engine fails it (IException 9218), any other id is refused with a warning record and no engine is
//   made (the native then answers its neutral result);
// - storeAt / receiverStore: the data store behind a resource handle (slot, or the receiver's "m_resource"),
//   null for one that names no live store;
// - values and modules of the store are handed out as handles of the store's own objects (kVariant,
//   kDictionary; a value owned by its module's handle), which the store forgets when they leave it; variants
//   made for the script are the script's, ended by Variant.Release.
#pragma once

#include <list>
#include <memory>

#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SystemNatives.h"
#include "Supervisor/Api/DataStore.h"
#include "Supervisor/Api/SupervisorCalls.h"

namespace supernatives {

// Null (after the refusal's record) for a user id that is not the logged-in learner's.
std::shared_ptr<supapi::SupervisorCalls> supervisorFor(const NativeCall& call, const char* function);
supapi::DataStore* storeAt(const NativeCall& call, uint32_t slot);
// The store named by the receiver's (slot 0) "m_resource" field.
supapi::DataStore* receiverStore(const NativeCall& call);
// The handle of the store (registered when new).
int32_t storeHandle(const NativeCall& call, supapi::DataStore* store);
// The handle of a value of the store inside `module` (0 for a value reached otherwise), and of a module.
int32_t valueHandle(const NativeCall& call, supapi::DataStore& store, const IVariant& value,
                    const VDictionary* module);
int32_t moduleHandle(const NativeCall& call, supapi::DataStore& store, const VDictionary* module);
// The variant behind the "m_resource" field of a Variant wrapper object in `slot`; null for a null object or a
// field that names no live variant.
IVariant* wrappedVariant(const NativeCall& call, uint32_t slot);
// A new script-owned variant holding `value`; its handle.
int32_t newScriptVariant(const NativeCall& call, const IVariant& value);
// A new String array of the texts, in order; its reference.
int32_t newStringArray(const NativeCall& call, const std::list<QXString<char>>& texts);
// The desktop scene, when the runtime has one, takes no input.
void disableDesktopInput(const NativeCall& call);

#define SUPER_NATIVE(name) uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// com.orrindal.Supervisor
SUPER_NATIVE(Supervisor_CompleteCurrentActivity);
SUPER_NATIVE(Supervisor_GetCurrentActivityName);
SUPER_NATIVE(Supervisor_GetDefaultActivityName);
SUPER_NATIVE(Supervisor_GetCurrentActivityInstanceName);
SUPER_NATIVE(Supervisor_GetParentActivityName);
SUPER_NATIVE(Supervisor_getLoggedInOid);
SUPER_NATIVE(Supervisor_getData);
SUPER_NATIVE(Supervisor_saveData);
SUPER_NATIVE(Supervisor_RunDefaultActivity);
SUPER_NATIVE(Supervisor_ExecuteActivity);
SUPER_NATIVE(Supervisor_SetSavePoint);
SUPER_NATIVE(Supervisor_GetStartPoints);
SUPER_NATIVE(Supervisor_LogAssessment);
SUPER_NATIVE(Supervisor_runPrediction);
SUPER_NATIVE(Supervisor_DownloadNextActivity);
SUPER_NATIVE(Supervisor_RunLogoff);
SUPER_NATIVE(Supervisor_SetInactivityParams);
SUPER_NATIVE(Supervisor_SetStopActivity);
SUPER_NATIVE(Supervisor_ExecuteActivityRange);
SUPER_NATIVE(Supervisor_GetCurrentActivityPath);
SUPER_NATIVE(Supervisor_GetRootActivityName);
SUPER_NATIVE(Supervisor_beginTransaction);
SUPER_NATIVE(Supervisor_rollbackTransaction);
SUPER_NATIVE(Supervisor_commitTransaction);
SUPER_NATIVE(Supervisor_inTransaction);
SUPER_NATIVE(Supervisor_setRuntimeContext);
SUPER_NATIVE(Supervisor_mergeRuntimeContextDict);
SUPER_NATIVE(Supervisor_mergeRuntimeContext);
SUPER_NATIVE(Supervisor_clearRuntimeContext);
SUPER_NATIVE(Supervisor_getRuntimeContext);
SUPER_NATIVE(Supervisor_setDefaultActivityBehavior);
SUPER_NATIVE(Supervisor_pathExists);
SUPER_NATIVE(Supervisor_getPubRTFormatVersion);
SUPER_NATIVE(Supervisor_checkPubRTFormatVersion);
SUPER_NATIVE(Supervisor_addRangeToDownload);
SUPER_NATIVE(Supervisor_downloadRanges);
SUPER_NATIVE(Supervisor_clearDownloadRanges);
SUPER_NATIVE(Supervisor_traverseForSceneActions);
// com.orrindal.Data
SUPER_NATIVE(Data_getVariant);
SUPER_NATIVE(Data_getTransientVariant);
SUPER_NATIVE(Data_getConfigVariant);
SUPER_NATIVE(Data_getConfigVariant_NP);
SUPER_NATIVE(Data_getAliasVariant);
SUPER_NATIVE(Data_getParameter);
SUPER_NATIVE(Data_getSection);
SUPER_NATIVE(Data_getTransientSection);
SUPER_NATIVE(Data_getConfigSection);
SUPER_NATIVE(Data_eraseData);
SUPER_NATIVE(Data_eraseTransientData);
SUPER_NATIVE(Data_isDataNull);
SUPER_NATIVE(Data_isTransientDataNull);
SUPER_NATIVE(Data_isConfigDataNull);
SUPER_NATIVE(Data_getSectionForAlias);
SUPER_NATIVE(Data_getAliasInformation);
SUPER_NATIVE(Data_eraseAllData_XXX);
SUPER_NATIVE(Data_eraseAllTransientData_XXX);
SUPER_NATIVE(Data_eraseAllConfigData_XXX);
SUPER_NATIVE(Data_beginTransaction);
SUPER_NATIVE(Data_rollbackTransaction);
SUPER_NATIVE(Data_commitTransaction);
SUPER_NATIVE(Data_setOOBData);
// com.orrindal.LogEntry, UserStatus, OrfAssessment
SUPER_NATIVE(LogEntry_superLog);
SUPER_NATIVE(LogEntry_getStartTimeForCurrentLog);
SUPER_NATIVE(LogEntry_getCurrentLogName);
SUPER_NATIVE(LogEntry_CurrentLogScoring);
SUPER_NATIVE(LogEntry_CurrentLogCategory);
SUPER_NATIVE(LogEntry_CurrentLogDifficulty);
SUPER_NATIVE(LogEntry_Customize);
SUPER_NATIVE(LogEntry_ClearCustomization);
SUPER_NATIVE(LogEntry_CustomizeName);
SUPER_NATIVE(LogEntry_CustomizeCategory);
SUPER_NATIVE(LogEntry_CustomizeScore);
SUPER_NATIVE(UserStatus_DoTimeBasedAction);
SUPER_NATIVE(OrfAssessment_CreateGuid);

// The most steps getParameter follows along a chain of parameters that stand for others.
constexpr int kMaxParameterSteps = 64;

} // namespace supernatives
