// IAutomationMgr: what the runtime asks of automation and macro recording: the end-of-frame evaluation of the
// user-interface state, recording a change of desktop scene, and whether a macro is being recorded. The
// automation subsystem installs its implementation; until then the null one records and evaluates nothing.
#pragma once

class FileBase;

class IAutomationMgr {
public:
    virtual ~IAutomationMgr();

    // Called at the end of every frame while automation or macro recording is allowed.
    virtual void EvaluateUIState(bool /*endOfFrame*/) {}
    // Called when `scene` becomes the desktop while macro recording is allowed.
    virtual void RecordSceneChange(FileBase* /*scene*/) {}
    // Whether a macro is being recorded now.
    virtual bool IsRecordingMacro() const { return false; }

    // The installed manager (not owned), or the null one; null puts the null one back.
    static void install(IAutomationMgr* manager);
    static IAutomationMgr& installed();
};
