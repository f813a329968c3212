// AutomationMgr: the automation manager. It keeps the registry of interactable scene nodes under control IDs
// (handed out from 1 upward, never reused until the 32-bit counter wraps), rebuilds from it every frame the
// element list of what a driver can see and reach (AutomationMgrSnapshot.cpp), answers the automation
// server's lookups over that list under its mutex, records the learner's actions while recording is on
// (AutomationMgrRecorder.cpp) and queues the runtime events for the automation client.
//
// Threads: registration, the rebuild, recording and text entry run on the main thread; the lookups and the
// runtime-event mailbox are also used from the automation server's connection threads. The element list, the
// mailbox and the changes of the registry are guarded by the manager's mutex (a mutex its owner may lock
// again); the recording is touched on the main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/SceneGraph/IClassDescription.h"
#include "AppFramework/Utils/tPoint.h"
#include "AppFramework/Utils/tRect.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"

class IAppFrameworkConfigurationData;
class IBehaviorDrop;
class UIButtonBehavior;

class AutomationMgr : public IAutomationMgr {
public:
    // Node type ids of the kinds that yield elements.
    static constexpr tSceneNodeType kButtonBehaviorType = 19;
    static constexpr tSceneNodeType kListBoxType = 29;
    static constexpr tSceneNodeType kSingleLineEditType = 31;
    static constexpr tSceneNodeType kMultiLineEditType = 32;
    static constexpr tSceneNodeType kVisualTextType = 39;
    static constexpr tSceneNodeType kDragBehaviorType = 61;
    static constexpr tSceneNodeType kDropBehaviorType = 62;
    static constexpr tSceneNodeType kListenerNodeType = 82;
    // "RecordPackage" of section "Automation" when the configuration has none (or one that is refused).
    static constexpr const char* kDefaultRecordPackage = "java.orrindal.recorded";

    // Microseconds of a monotonic clock; the pause measurement reads it.
    using Clock = uint64_t (*)();
    // The empty manager: not enabled, not recording, file type 3, the pause clock started now. `clock`
    // replaces the monotonic clock (tests).
    explicit AutomationMgr(Clock clock = nullptr);
    // Switches recording off; destroys the element and action records.
    ~AutomationMgr() override;
    AutomationMgr(const AutomationMgr&) = delete;
    AutomationMgr& operator=(const AutomationMgr&) = delete;

    // Enabled: automation or macro recording is allowed (set once at start-up). Disabled, the manager never
    // lists elements and never records.
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    // Start-up from the configuration: enabled when "AllowAutomation" or "AllowRecordMacro" is true, and
    // then the record file type ("RecordFileType": "class" 1, "csv" 2, else 3) and the record package
    // ("RecordPackage", default kDefaultRecordPackage; a package the setter refuses gives the default) of
    // section "Automation".
    void Configure(const IAppFrameworkConfigurationData& config);
    // The record file type of a configuration text (compared ignoring case).
    static int32_t FileTypeOf(const QXString<char>& text);

    // Registry.
    void RegisterControl(ISceneGNode* node) override;
    void UnregisterControl(ISceneGNode* node) override;
    const std::map<uint32_t, ISceneGNode*>& GetRegistry() const { return m_registry; }

    // Element list (AutomationMgrSnapshot.cpp).
    bool EvaluateUIState(bool validate) override;
    bool AddElementToUIState(bool validate, tSceneNodeType type, ISceneGNode* node, UIState& list,
                             uint32_t controlID);
    void UpdateUIElementList(UIState& newList);
    bool ValidateButtonBehavior(UIButtonBehavior* behavior, tRect<int>& rect, tPoint<int>& point);
    bool ValidateUIBehavior(UIScreenComponent* component, tRect<int>& rect, tPoint<int>& point);
    bool ValidateSMLineEdit(UIScreenComponent* component, tRect<int>& rect, tPoint<int>& point);
    bool ValidateDragBehavior(ISceneGNode* behavior, tRect<int>& rect, tPoint<int>& point);
    bool ValidateDropBehavior(IBehaviorDrop* behavior, tRect<int>& rect, tPoint<int>& point);
    bool FindValidClickPt(UIScreenComponent* component, const tRect<int>& rect, tPoint<int>& point);
    bool FindValidDropPt(IBehaviorDrop* drop, const tRect<int>& rect, tPoint<int>& point);
    // The element list; read it only while holding GetMutex().
    const UIState& GetUIState() const { return m_uiState; }
    QX::Mutex& GetMutex() override { return m_mutex; }

    // Lookups (any thread; each holds the mutex while it reads the list).
    uint32_t FindControlIDByName(const QXString<char>& name) override;
    QXString<char> FindControlIDsByName(const QXString<char>& name) override;
    ControlState StateOfControl(uint32_t controlID) override;
    ControlBase* FindControl(uint32_t controlID) override;
    InteractableButton* FindButton(uint32_t controlID) override;
    InteractableTextEdit* FindTextEdit(uint32_t controlID) override;
    uint32_t FindControlIDByParent(UIScreenComponent* component) override;
    QXString<char> FindOptionsById(uint32_t controlID) override;
    bool FindOptionsByValue(uint32_t controlID, const QXString<char>& value, QXString<char>& result) override;
    QXString<char> determineIDs(const QXString<char>& name, uint32_t controlID) override;
    bool ShownScene(QXString<char>& title) override;
    void RefreshTexts() override;
    WebDriver* GetWebDriver() override;

    // Recording (AutomationMgrRecorder.cpp; main thread).
    bool IsRecordingMacro() const override { return m_recording; }
    void ToggleRecord() override;
    // Milliseconds since the previous call (the first call: since construction).
    uint32_t elapsedMsecs();
    void RecordPause() override;
    void RecordSceneChange(FileBase* scene) override;
    void RecordKey(ISceneGNode* node, unsigned key, unsigned modifiers) override;
    void RecordClick(ISceneGNode* node, const tPoint<int>& position) override;
    void RecordListener(ISceneGNode* listener, IEvent* event) override;
    void RecordDragStart(ISceneGNode* node, const tPoint<int>& position) override;
    void RecordDragEnd(UIScreenComponent* dropTarget, const tPoint<int>& position) override;
    void RecordSelect(ISceneGNode* node, uint32_t row) override;
    // The actions recorded so far, in order.
    const ActionList& GetActions() const { return m_actions; }

    // Recording settings.
    bool SetRecordingPath(const QXString<char>& path) override;
    bool SetRecordPackage(const QXString<char>& package) override;
    bool SetRecordProjectName(const QXString<char>& name) override;
    bool SetRecordClass(const QXString<char>& name) override;
    bool SetRecordClassName(const QXString<char>& project, const QXString<char>& className) override;
    QXString<char> GetRecordingPath() const override { return m_recordingPath; }
    QXString<char> GetRecordPackage() const override { return m_recordPackage; }
    QXString<char> GetRecordProjectName() const override { return m_projectName; }
    QXString<char> GetRecordClass() const override { return m_className; }
    int32_t GetRecordFileType() const override { return m_recordFileType; }
    void SetRecordFileType(int32_t type) { m_recordFileType = type; }

    // Runtime events.
    void AddRuntimeEvent(int kind, const QXString<char>& text) override;
    bool FindRuntimeEvent(int kind) const override;
    bool FindRuntimeEvent(RuntimeEventType type, RuntimeEvent& out) override;
    void ClearRuntimeEvents(RuntimeEventType type) override;

private:
    // The ID of the first registry entry (ascending ID) whose node is `node`; 0 when none.
    uint32_t controlIDOf(ISceneGNode* node) const;
    // Common part of the element actions: pause, then the action on `element` of `controlID`.
    void recordOnElement(const char* type, ControlBase& element, uint32_t controlID, const tPoint<int>& from,
                         const tPoint<int>& to);
    // The first element of that ID, under the mutex (null when none).
    ControlBase* findElement(uint32_t controlID);

    bool m_enabled = false;
    bool m_recording = false;
    int32_t m_recordFileType = kRecordOther;
    QXString<char> m_recordPackage;
    ActionList m_actions;
    QXString<char> m_projectName;
    QXString<char> m_className;
    QXString<char> m_recordingPath;
    // Changed on the main thread under m_mutex, so that the automation server's threads may read them under
    // it (StateOfControl); the main thread reads them without it.
    uint32_t m_controlIDCounter = 0;
    std::map<uint32_t, ISceneGNode*> m_registry;
    // Guarded by m_mutex (added on the main thread, found and cleared by connection threads).
    std::vector<RuntimeEvent> m_runtimeEvents;
    UIState m_uiState;
    // The scene the element list was last rebuilt for (guarded by m_mutex), and whether there was one.
    QXString<char> m_shownScene;
    bool m_sceneShown = false;
    mutable QX::Mutex m_mutex;
    Clock m_clock;
    uint64_t m_lastActionTime = 0;
};
