// IAutomationMgr: the automation manager as the runtime, the widgets, the text nodes, the scripts' natives
// and the automation server see it: the registry of interactable controls under control IDs, the element list
// rebuilt every frame and its lookups, the recording of the learner's actions with its settings, and the
// runtime-event mailbox. The automation library installs the real manager (AutomationMgr) at start-up when
// automation or macro recording is allowed; until then the null one registers, records and finds nothing.
//
// The element records (ControlBase and its kinds) and the element list are declared here and defined by the
// automation library (Communication/Automation/AutomationMgrControls.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Utils/Text/QXString.h"

class FileBase;
class ISceneGNode;
class UIScreenComponent;
class WebDriver;
template <class T> struct tPoint;
struct IEvent;

namespace QX {
class Mutex;
}

class IAutomationMgr {
public:
    // Element records (defined by the automation library).
    class ControlBase;
    class InteractableButton;
    class InteractableListBox;
    class InteractableTextEdit;
    class InteractableText;
    class InteractableSLE;
    class InteractableMLE;
    // The element list: owned records in ascending control ID.
    using UIState = std::vector<std::unique_ptr<ControlBase>>;

    // One recorded action ("pause", "title", "setkey", "click", "dragstart", "dragend", "select"); the target
    // is the element's name with its index suffix (determineIDs), empty for "pause".
    class AutAction {
    public:
        // Offset = to - from, component by component; the values stay 0.
        AutAction(const QXString<char>& type, const QXString<char>& target, const tPoint<int>& from,
                  const tPoint<int>& to);
        AutAction(const QXString<char>& type, const QXString<char>& target, uint32_t value1, uint32_t value2);
        // Empty target, offset (0, 0), value 2 = 0.
        AutAction(const QXString<char>& type, uint32_t value1);

        QXString<char> m_type;
        QXString<char> m_target;
        int32_t m_offsetX = 0;
        int32_t m_offsetY = 0;
        uint32_t m_value1 = 0;
        uint32_t m_value2 = 0;
    };
    using ActionList = std::vector<std::unique_ptr<AutAction>>;

    // Runtime events: what happened outside a request of the automation client, kept until the client's
    // next session request consumes them.
    enum RuntimeEventType : int32_t {
        kScriptErrorEvent = 0, // the runtime's script error report; the text is the formatted message
        kURLOpenedEvent = 1,   // an address a script handed to the driver; the text is the address
    };
    struct RuntimeEvent {
        RuntimeEventType m_type = kScriptErrorEvent;
        QXString<char> m_text;
    };

    // Record file types, from "RecordFileType" of section "Automation".
    enum RecordFileType : int32_t { kRecordClass = 1, kRecordCsv = 2, kRecordOther = 3 };

    virtual ~IAutomationMgr();

    // --- Registry (main thread) ---
    // Registers `node` under the next control ID (1 upward, never reused until the counter wraps).
    virtual void RegisterControl(ISceneGNode* /*node*/) {}
    // Removes the node's registration of lowest ID, when present, and rebuilds the element list at once.
    virtual void UnregisterControl(ISceneGNode* /*node*/) {}

    // --- Element list ---
    // Rebuilds the element list from the registry (main thread, at the end of every frame while automation
    // or macro recording is allowed); true when the list changed by name, rectangle or control ID.
    virtual bool EvaluateUIState(bool /*validate*/) { return false; }
    // The manager's mutex: every lookup below holds it while it reads the list, and the rebuild holds it
    // while it replaces the list. The owner may lock it again. A caller off the main thread that goes on
    // using a record from FindButton or FindTextEdit keeps this mutex locked for as long as it does: the
    // rebuild destroys the records it replaces.
    virtual QX::Mutex& GetMutex();
    // Lookups (any thread). Names compare exactly (byte for byte).
    // The control ID of the first element of that name; 0 when none.
    virtual uint32_t FindControlIDByName(const QXString<char>& /*name*/) { return 0; }
    // Every matching element's control ID in decimal followed by "," in list order; "0" when none.
    virtual QXString<char> FindControlIDsByName(const QXString<char>& /*name*/) {
        return QXString<char>("0");
    }
    // What a control ID names now: an element of the list, a control still registered that the list leaves
    // out (hidden or out of reach), a control that was registered once and is gone (its scene or its part of
    // one left the screen), or nothing ever handed out.
    enum ControlState : int32_t { kControlListed, kControlUnlisted, kControlGone, kControlNeverGiven };
    virtual ControlState StateOfControl(uint32_t /*controlID*/) { return kControlNeverGiven; }
    // The element of that control ID, whatever its kind; null when absent. The caller holds GetMutex().
    virtual ControlBase* FindControl(uint32_t /*controlID*/) { return nullptr; }
    // The element of that control ID as a button or text element; null when absent or of another kind.
    virtual InteractableButton* FindButton(uint32_t /*controlID*/) { return nullptr; }
    virtual InteractableTextEdit* FindTextEdit(uint32_t /*controlID*/) { return nullptr; }
    // The control ID of the first button element whose node's enclosing actor is `component`; 0 when none.
    virtual uint32_t FindControlIDByParent(UIScreenComponent* /*component*/) { return 0; }
    // The two option lookups also read the list box's rows, which only the main thread changes and which the
    // manager's mutex does not guard: a caller off the main thread runs them while the rows stay still (or
    // hands them to the main thread).
    // For the list box of that control ID: "ID-row," for every row; empty when none.
    virtual QXString<char> FindOptionsById(uint32_t /*controlID*/) { return QXString<char>(); }
    // For the list box of that control ID: "ID-row," for every row whose column 0 equals `value` (UTF-8);
    // whether any row matched. Without such a list box: false, `result` untouched.
    virtual bool FindOptionsByValue(uint32_t /*controlID*/, const QXString<char>& /*value*/,
                                    QXString<char>& /*result*/) {
        return false;
    }
    // The suffix that tells elements of one name apart: "[i]" with i the element's position among the
    // elements of that name; empty when the name belongs to at most one element.
    virtual QXString<char> determineIDs(const QXString<char>& /*name*/, uint32_t /*controlID*/) {
        return QXString<char>();
    }
    // The scene being shown, as "<project>.<name>" in `title`, from the rebuild that listed its elements:
    // during a change of scene, the one shown before until the new one is up; false (and `title` untouched)
    // before the program has shown any.
    virtual bool ShownScene(QXString<char>& /*title*/) { return false; }
    // Main thread: every text element's text read again from its control (after input it was given).
    virtual void RefreshTexts() {}
    // The automation server, created on first use; null from the null manager.
    virtual WebDriver* GetWebDriver() { return nullptr; }

    // --- Recording (main thread) ---
    // Whether the learner's actions are being recorded now (the recording flag).
    virtual bool IsRecordingMacro() const { return false; }
    // Flips the recording flag when the manager is enabled.
    virtual void ToggleRecord() {}
    // Record, while recording, a desktop-scene change ("title"), a key typed into an edit ("setkey"), a
    // click on a button ("click"), a button event a listener node handles ("click"), the start and end of
    // a drag ("dragstart", "dragend") and a list selection ("select"); each but "title" preceded by a
    // "pause" action holding the milliseconds since the previous pause.
    virtual void RecordPause() {}
    virtual void RecordSceneChange(FileBase* /*scene*/) {}
    virtual void RecordKey(ISceneGNode* /*node*/, unsigned /*key*/, unsigned /*modifiers*/) {}
    virtual void RecordClick(ISceneGNode* /*control*/, const tPoint<int>& /*position*/) {}
    virtual void RecordListener(ISceneGNode* /*listener*/, IEvent* /*event*/) {}
    virtual void RecordDragStart(ISceneGNode* /*behavior*/, const tPoint<int>& /*point*/) {}
    virtual void RecordDragEnd(UIScreenComponent* /*target*/, const tPoint<int>& /*point*/) {}
    virtual void RecordSelect(ISceneGNode* /*listBox*/, uint32_t /*row*/) {}

    // --- Recording settings ---
    // The recording path, record package, project name and class name. The setters refuse (false, setting
    // unchanged) a path with a ".." component or a NUL, and a package, project or class name that holds a
    // path separator, "..", a NUL or begins like an absolute path.
    virtual bool SetRecordingPath(const QXString<char>& /*path*/) { return false; }
    virtual bool SetRecordPackage(const QXString<char>& /*package*/) { return false; }
    virtual bool SetRecordProjectName(const QXString<char>& /*name*/) { return false; }
    virtual bool SetRecordClass(const QXString<char>& /*name*/) { return false; }
    // Stores the project name and the class name together (the automation server's "recordClass").
    virtual bool SetRecordClassName(const QXString<char>& /*project*/, const QXString<char>& /*className*/) {
        return false;
    }
    virtual QXString<char> GetRecordingPath() const { return QXString<char>(); }
    virtual QXString<char> GetRecordPackage() const { return QXString<char>(); }
    virtual QXString<char> GetRecordProjectName() const { return QXString<char>(); }
    virtual QXString<char> GetRecordClass() const { return QXString<char>(); }
    virtual int32_t GetRecordFileType() const { return kRecordOther; }

    // --- Runtime events (added on the main thread, found and cleared on connection threads) ---
    // Appends an event of `kind` (a RuntimeEventType).
    virtual void AddRuntimeEvent(int /*kind*/, const QXString<char>& /*text*/) {}
    // Whether an event of `kind` is queued.
    virtual bool FindRuntimeEvent(int /*kind*/) const { return false; }
    // Copies the oldest queued event of `type` into `out`; false (out untouched) when none is queued.
    virtual bool FindRuntimeEvent(RuntimeEventType /*type*/, RuntimeEvent& /*out*/) { return false; }
    // Removes every queued event of `type`; the others keep their order.
    virtual void ClearRuntimeEvents(RuntimeEventType /*type*/) {}

    // The installed manager (not owned), or the null one; null puts the null one back.
    static void install(IAutomationMgr* manager);
    static IAutomationMgr& installed();
};
