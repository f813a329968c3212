/*
 * Hands out control IDs for scene nodes and answers questions about the controls that are listed
 * at the moment. Registration fills m_registry, while the lookups by name, ID or parent scan
 * m_uiState, whose records carry the same IDs; StateOfControl combines both. Several IDs or rows
 * travel as one text with a comma after each entry, which determineIDs splits again. The list, the
 * registry changes and the runtime events share m_mutex, and some methods lock it again while
 * already holding it, so it must stay a mutex that its owner can re-enter.
 */
#include "AppFramework/Communication/Automation/AutomationMgr.h"

#include <string>

#include "AppFramework/Communication/Automation/AutomationMgrControls.h"
#include "AppFramework/Communication/RemoteControl.h"
#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "Platform/MonotonicClock.h"
#include "Utils/Text/StringConversion.h"

namespace {

uint64_t automationMonotonicClock() {
    return uint64_t(Platform::monotonicMicroseconds());
}

QXString<char> controlIDText(uint32_t value) {
    return QXString<char>(std::to_string(value));
}

// "ID-row," for a row of a list box.
void appendListBoxOption(QXString<char>& out, uint32_t controlID, unsigned row) {
    out += controlIDText(controlID);
    out += '-';
    out += QXString<char>(std::to_string(row));
    out += ',';
}

} // namespace

AutomationMgr::AutomationMgr(Clock clock) : m_clock(clock != nullptr ? clock : &automationMonotonicClock) {
    // Read through m_clock, so that a replaced clock and the later pause readings share one time
    // base.
    m_lastActionTime = m_clock();
}

AutomationMgr::~AutomationMgr() {
    // Recording is switched off first, while m_actions still holds what was recorded.
    if (m_recording && m_enabled)
        ToggleRecord();
    // The guard lets go at the end of the body, before m_mutex is destroyed as a member.
    QX::MutexLock hold(m_mutex);
    m_uiState.clear();
    m_actions.clear();
}

int32_t AutomationMgr::FileTypeOf(const QXString<char>& text) {
    if (text.compareTo(QXString<char>("class")) == 0)
        return kRecordClass;
    if (text.compareTo(QXString<char>("csv")) == 0)
        return kRecordCsv;
    return kRecordOther;
}

void AutomationMgr::Configure(const IAppFrameworkConfigurationData& config) {
    // When neither setting allows it, the file type and package keep the values they had.
    m_enabled = config.AllowAutomation() || config.AllowRecordMacro();
    if (!m_enabled)
        return;
    m_recordFileType = FileTypeOf(config.RecordFileType());
    // The package is a name: a configured one that is refused gives way to the default.
    if (!SetRecordPackage(config.RecordPackage()))
        SetRecordPackage(QXString<char>(kDefaultRecordPackage));
}

// Registry.

void AutomationMgr::RegisterControl(ISceneGNode* node) {
    QX::MutexLock hold(m_mutex);
    // Counting up before use makes 1 the first ID and leaves 0 free to mean "no control" in the
    // lookups.
    const uint32_t id = ++m_controlIDCounter;
    // Only after the counter wrapped can the ID be taken already; the node then stays unregistered.
    m_registry.emplace(id, node);
}

void AutomationMgr::UnregisterControl(ISceneGNode* node) {
    // Searched without the lock, which is enough on the main thread because the registry changes
    // only there.
    const uint32_t id = controlIDOf(node);
    if (id == 0)
        return;
    {
        QX::MutexLock hold(m_mutex);
        m_registry.erase(id);
    }
    // The entry has to be erased before this rebuild, which works from the registry. Without the
    // rebuild a listed record could go on pointing to the node after it was unregistered.
    EvaluateUIState(true);
}

uint32_t AutomationMgr::controlIDOf(ISceneGNode* node) const {
    for (const auto& [id, registered] : m_registry)
        if (registered == node)
            return id;
    return 0;
}

// Lookups.

IAutomationMgr::ControlBase* AutomationMgr::findElement(uint32_t controlID) {
    // Callers in this class already hold the mutex, and it is their lock, not this one, that keeps
    // the returned record in the list once this method returns.
    QX::MutexLock hold(m_mutex);
    for (const std::unique_ptr<ControlBase>& element : m_uiState)
        if (element->m_controlID == controlID)
            return element.get();
    return nullptr;
}

// The first match in list order wins when several controls share the name; 0 means none is listed.
uint32_t AutomationMgr::FindControlIDByName(const QXString<char>& name) {
    QX::MutexLock hold(m_mutex);
    for (const std::unique_ptr<ControlBase>& element : m_uiState)
        if (element->m_name == name)
            return element->m_controlID;
    return 0;
}

// Elements 4 and 9 of the same name give "4,9,". With no match the result is "0" without a comma,
// and determineIDs relies on that missing comma to see that nothing was found.
QXString<char> AutomationMgr::FindControlIDsByName(const QXString<char>& name) {
    QX::MutexLock hold(m_mutex);
    QXString<char> ids;
    for (const std::unique_ptr<ControlBase>& element : m_uiState) {
        if (element->m_name == name) {
            ids += controlIDText(element->m_controlID);
            ids += ',';
        }
    }
    return ids.empty() ? QXString<char>("0") : ids;
}

// One lock spans all the tests, so the list and the registry are seen at the same moment. With the
// counter at 7, an ID 5 that is in neither gives kControlGone, while 9 and 0 give
// kControlNeverGiven.
IAutomationMgr::ControlState AutomationMgr::StateOfControl(uint32_t controlID) {
    QX::MutexLock hold(m_mutex);
    if (findElement(controlID) != nullptr)
        return kControlListed;
    if (m_registry.count(controlID) != 0)
        return kControlUnlisted;
    // IDs are handed out from 1 upward: one at or below the counter was given (until the counter wraps).
    return controlID != 0 && controlID <= m_controlIDCounter ? kControlGone : kControlNeverGiven;
}

// The record belongs to the list and the lock ends with the call, so a caller must hold GetMutex()
// from before the call until it has finished with the pointer.
IAutomationMgr::ControlBase* AutomationMgr::FindControl(uint32_t controlID) {
    QX::MutexLock hold(m_mutex);
    return findElement(controlID);
}

bool AutomationMgr::ShownScene(QXString<char>& title) {
    QX::MutexLock hold(m_mutex);
    // The title is written only when true is returned.
    if (!m_sceneShown)
        return false;
    title = m_shownScene;
    return true;
}

void AutomationMgr::RefreshTexts() {
    QX::MutexLock hold(m_mutex);
    for (const std::unique_ptr<ControlBase>& element : m_uiState)
        if (InteractableTextEdit* text = element->GetTextInterface())
            text->RefreshText();
}

// Null means either that the ID is not listed or that its element is no button; StateOfControl
// tells the two apart. A list box counts as a button here, because its record derives from the
// button record.
IAutomationMgr::InteractableButton* AutomationMgr::FindButton(uint32_t controlID) {
    QX::MutexLock hold(m_mutex);
    ControlBase* element = findElement(controlID);
    return element != nullptr ? element->GetButtonInterface() : nullptr;
}

IAutomationMgr::InteractableTextEdit* AutomationMgr::FindTextEdit(uint32_t controlID) {
    QX::MutexLock hold(m_mutex);
    ControlBase* element = findElement(controlID);
    return element != nullptr ? element->GetTextInterface() : nullptr;
}

// Maps a component back to its control: the record's node is a part of the component, so the
// node's enclosing actor is compared, not the node itself.
uint32_t AutomationMgr::FindControlIDByParent(UIScreenComponent* component) {
    QX::MutexLock hold(m_mutex);
    for (const std::unique_ptr<ControlBase>& element : m_uiState) {
        InteractableButton* button = element->GetButtonInterface();
        if (button != nullptr && button->m_node != nullptr &&
            button->m_node->GetEnclosingActor(false) == static_cast<ISceneGNode*>(component))
            return element->m_controlID;
    }
    return 0;
}

// A list box 12 with three rows gives "12-0,12-1,12-2,". The text is empty when the ID is not
// listed, is no list box or has no rows.
QXString<char> AutomationMgr::FindOptionsById(uint32_t controlID) {
    QX::MutexLock hold(m_mutex);
    QXString<char> options;
    for (const std::unique_ptr<ControlBase>& element : m_uiState) {
        if (element->m_controlID != controlID || element->GetListBoxInterface() == nullptr)
            continue;
        // The unchecked cast holds because a list box record is made for a UIListBox; the rows are
        // counted in the control itself, not in the record.
        auto* listBox = static_cast<UIListBox*>(element->GetListBoxInterface()->m_node);
        const unsigned rows = listBox->GetNumberOfRows();
        for (unsigned row = 0; row < rows; ++row)
            appendListBoxOption(options, controlID, row);
        break;
    }
    return options;
}

bool AutomationMgr::FindOptionsByValue(uint32_t controlID, const QXString<char>& value,
                                       QXString<char>& result) {
    // Only column 0 is compared, and the whole cell must match. For list box 12 with rows "Red",
    // "Blue", "Red", the value "Red" gives "12-0,12-2,". If no row matches, result is emptied and
    // false returned; if no such list box is listed, result stays untouched.
    QX::MutexLock hold(m_mutex);
    for (const std::unique_ptr<ControlBase>& element : m_uiState) {
        if (element->m_controlID != controlID || element->GetListBoxInterface() == nullptr)
            continue;
        auto* listBox = static_cast<UIListBox*>(element->GetListBoxInterface()->m_node);
        const QXString<wchar_t> wanted = StringConversion::Utf8ToWide(value);
        QXString<char> options;
        const unsigned rows = listBox->GetNumberOfRows();
        for (unsigned row = 0; row < rows; ++row) {
            QXString<wchar_t> cell;
            listBox->GetCell(row, 0, cell);
            if (cell == wanted)
                appendListBoxOption(options, controlID, row);
        }
        result = options;
        return !options.empty();
    }
    return false;
}

// Gives the index that tells controls of one name apart. For "4,9," the fields are "4", "9" and an
// empty one, so control 9 gives "[1]". A name held by one control gives only two fields and needs
// no index, so the text is empty, as it is for an ID not among the matches.
QXString<char> AutomationMgr::determineIDs(const QXString<char>& name, uint32_t controlID) {
    const QXString<char> ids = FindControlIDsByName(name);
    // Fields between the separators; the (empty) field after the last one counts, so n IDs give n + 1.
    std::vector<QXString<char>> fields;
    if (ids.find(',') != QXString<char>::npos) {
        size_t start = 0;
        for (size_t comma = ids.find(','); comma != QXString<char>::npos; comma = ids.find(',', start)) {
            fields.emplace_back(ids.substr(start, comma - start));
            start = comma + 1;
        }
        fields.emplace_back(ids.substr(start));
    }
    if (fields.size() < 3)
        return QXString<char>();
    const QXString<char> wanted = controlIDText(controlID);
    // The bound leaves out the empty field after the last comma.
    for (size_t i = 0; i + 1 < fields.size(); ++i)
        if (fields[i].compareTo(wanted) == 0)
            return QXString<char>("[" + std::to_string(i) + "]");
    return QXString<char>();
}

WebDriver* AutomationMgr::GetWebDriver() {
    return WebDriver::theInstance();
}

// Runtime events.

void AutomationMgr::AddRuntimeEvent(int kind, const QXString<char>& text) {
    QX::MutexLock hold(m_mutex);
    // Appending keeps the order of arrival, so a search finds the oldest event of its type.
    m_runtimeEvents.push_back(RuntimeEvent{RuntimeEventType(kind), text});
}

bool AutomationMgr::FindRuntimeEvent(int kind) const {
    QX::MutexLock hold(m_mutex);
    for (const RuntimeEvent& event : m_runtimeEvents)
        if (event.m_type == kind)
            return true;
    return false;
}

// The event is copied out, as a pointer into the vector could dangle once the lock is gone. It
// also stays queued until ClearRuntimeEvents removes its type, so asking twice finds the same
// event.
bool AutomationMgr::FindRuntimeEvent(RuntimeEventType type, RuntimeEvent& out) {
    QX::MutexLock hold(m_mutex);
    for (const RuntimeEvent& event : m_runtimeEvents) {
        if (event.m_type == type) {
            out = event;
            return true;
        }
    }
    return false;
}

void AutomationMgr::ClearRuntimeEvents(RuntimeEventType type) {
    QX::MutexLock hold(m_mutex);
    // The other events are moved over in their old order, so the oldest one of each remaining type
    // is still found first.
    std::vector<RuntimeEvent> kept;
    for (RuntimeEvent& event : m_runtimeEvents)
        if (event.m_type != type)
            kept.push_back(std::move(event));
    m_runtimeEvents.swap(kept);
}
