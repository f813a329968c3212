// IAutomationMgr: what the runtime asks of automation and macro recording: the end-of-frame evaluation of the
// user-interface state, recording a change of desktop scene, whether a macro is being recorded, and the
// registration of interactable controls (text nodes, buttons, drag and drop behaviours) and the recording of
// clicks and drags. The automation subsystem installs its implementation; until then the null one records and
// evaluates nothing.
#pragma once

#include "Utils/Text/QXString.h"

class FileBase;
class ISceneGNode;
class UIScreenComponent;
template <class T> struct tPoint;
struct IEvent;

class IAutomationMgr {
public:
    virtual ~IAutomationMgr();

    // Called at the end of every frame while automation or macro recording is allowed.
    virtual void EvaluateUIState(bool /*endOfFrame*/) {}
    // Called when `scene` becomes the desktop while macro recording is allowed.
    virtual void RecordSceneChange(FileBase* /*scene*/) {}
    // Whether a macro is being recorded now.
    virtual bool IsRecordingMacro() const { return false; }
    // Registers `node` as an interactable control under the next control number.
    virtual void RegisterControl(ISceneGNode* /*node*/) {}
    // Removes the node's registration, when present, and evaluates the user-interface state again.
    virtual void UnregisterControl(ISceneGNode* /*node*/) {}
    // Records a click on a control (a button) at a canvas position, while a macro is being recorded.
    virtual void RecordClick(ISceneGNode* /*control*/, const tPoint<int>& /*position*/) {}
    // Records a button or key event that a listener node handles, while a macro is being recorded.
    virtual void RecordListener(ISceneGNode* /*listener*/, IEvent* /*event*/) {}
    // Runtime events of the automation session: whether one of the kind was recorded, and recording one
    // (kind 0: a script error with its text).
    virtual bool FindRuntimeEvent(int /*kind*/) const { return false; }
    virtual void AddRuntimeEvent(int /*kind*/, const QXString<char>& /*text*/) {}
    // Starts or stops macro recording.
    virtual void ToggleRecord() {}
    // Records the start of a drag (the drag behaviour and a point) and its end (the target component and the
    // pointer position), while a macro is being recorded.
    virtual void RecordDragStart(ISceneGNode* /*behavior*/, const tPoint<int>& /*point*/) {}
    virtual void RecordDragEnd(UIScreenComponent* /*target*/, const tPoint<int>& /*point*/) {}
    // Records a key typed into `node` (a character code and the modifier bits), while a macro is recorded.
    virtual void RecordKey(ISceneGNode* /*node*/, unsigned /*key*/, unsigned /*modifiers*/) {}

    // The installed manager (not owned), or the null one; null puts the null one back.
    static void install(IAutomationMgr* manager);
    static IAutomationMgr& installed();
};
