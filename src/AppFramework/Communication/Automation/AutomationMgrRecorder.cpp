// Recording the learner's actions (clicks, drags, keys typed into edits, list selections, desktop-scene
// changes and the pauses between them) as action records that name their targets the way the automation
// server finds elements, and the recording settings.
#include <memory>

#include "AppFramework/Communication/Automation/AutomationMgr.h"
#include "AppFramework/Communication/Automation/AutomationMgrControls.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"

namespace {

// A name stands for one file or class: no separator, no "..", no drive or scheme, no NUL.
bool isPlainRecordName(const QXString<char>& name) {
    // The three-character set rejects a separator or a colon anywhere, and ".." is searched for as
    // a substring, so "a..b" is refused while "a.b" passes. An empty name passes.
    return name.find_first_of(QXString<char>("/\\:", 3)) == QXString<char>::npos &&
           name.find('\0') == QXString<char>::npos && name.find("..") == QXString<char>::npos;
}

// A path: no component ".." (either separator) and no NUL.
bool isContainedRecordPath(const QXString<char>& path) {
    if (path.find('\0') != QXString<char>::npos)
        return false;
    // Each component between separators is compared as a whole. For "a/../b" the first round sees
    // "a" (0 to 1), the second ".." (2 to 4) and refuses; "a..b" is a single component and passes.
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == QXString<char>::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return false;
        // Steps over the separator. After the last component this makes start size() + 1, which
        // ends the loop, also for an empty path.
        start = end + 1;
    }
    return true;
}

} // namespace

void AutomationMgr::ToggleRecord() {
    if (m_enabled)
        m_recording = !m_recording;
}

// Reading the time also restarts it: the next call counts from this one, so a second call straight
// after gives about 0. The clock's count is divided by 1000 and the remainder dropped, 2999 giving
// 2.
uint32_t AutomationMgr::elapsedMsecs() {
    const uint64_t elapsed = (m_clock() - m_lastActionTime) / 1000;
    m_lastActionTime = m_clock();
    return uint32_t(elapsed);
}

// Takes no lock, as the recording methods below call it with m_mutex already held. The clock is
// read only while recording, so m_lastActionTime stands still otherwise.
void AutomationMgr::RecordPause() {
    if (m_recording)
        m_actions.push_back(std::make_unique<AutAction>(QXString<char>("pause"), elapsedMsecs()));
}

// Unlike the other actions, a scene change adds no pause and leaves the time running: with a click
// at 1 s, the change at 3 s and a click at 5 s, the second click's pause is 4000.
void AutomationMgr::RecordSceneChange(FileBase* scene) {
    if (!m_recording || scene == nullptr)
        return;
    const QXString<char>* project = scene->GetProject();
    auto* graph = dynamic_cast<ISceneGraph*>(scene);
    if (project == nullptr || project->empty() || graph == nullptr)
        return;
    m_actions.push_back(
        std::make_unique<AutAction>(QXString<char>("title"), graph->GetQualifiedName(), 0u, 0u));
}

// The caller must hold m_mutex, because element belongs to the current element list, which a
// rebuild replaces under that mutex. The pause goes in first, so that it stands before the action
// it delayed.
void AutomationMgr::recordOnElement(const char* type, ControlBase& element, uint32_t controlID,
                                    const tPoint<int>& from, const tPoint<int>& to) {
    RecordPause();
    const QXString<char> target = element.m_name + determineIDs(element.m_name, controlID);
    m_actions.push_back(std::make_unique<AutAction>(QXString<char>(type), target, from, to));
}

void AutomationMgr::RecordKey(ISceneGNode* node, unsigned key, unsigned modifiers) {
    if (!m_recording)
        return;
    // Held from the lookup to the last use of the element, since a rebuild of the list would
    // destroy the record in between.
    QX::MutexLock hold(m_mutex);
    const uint32_t id = controlIDOf(node);
    // An id of 0 means that the node has no control, so no lookup is made. A key on anything but a
    // text edit is dropped before a pause is recorded.
    InteractableTextEdit* element = id != 0 ? FindTextEdit(id) : nullptr;
    if (element == nullptr)
        return;
    RecordPause();
    const QXString<char> target = element->m_name + determineIDs(element->m_name, id);
    m_actions.push_back(std::make_unique<AutAction>(QXString<char>("setkey"), target, key, modifiers));
}

void AutomationMgr::RecordClick(ISceneGNode* node, const tPoint<int>& position) {
    if (!m_recording)
        return;
    QX::MutexLock hold(m_mutex);
    const uint32_t id = controlIDOf(node);
    InteractableButton* element = id != 0 ? FindButton(id) : nullptr;
    // The button that toggles recording is not part of the recording.
    if (element == nullptr || element->m_name.compareTo(QXString<char>("Toggle_Record")) == 0)
        return;
    // The record carries two points: the click point stored with the element, then the position
    // the click really had.
    recordOnElement("click", *element, id, element->m_clickPt, position);
}

void AutomationMgr::RecordListener(ISceneGNode* listener, IEvent* event) {
    // Button presses only (event type 0).
    if (!m_recording || event == nullptr || event->m_type != IEvent::kButtonPressed)
        return;
    QX::MutexLock hold(m_mutex);
    const uint32_t id = controlIDOf(listener);
    InteractableButton* element = id != 0 ? FindButton(id) : nullptr;
    if (element == nullptr)
        return;
    recordOnElement("click", *element, id, element->m_clickPt, tPoint<int>(event->m_x, event->m_y));
}

// Start and end of a drag are separate records, each with its own pause, so the time the drag took
// is the pause before "dragend".
void AutomationMgr::RecordDragStart(ISceneGNode* node, const tPoint<int>& position) {
    if (!m_recording)
        return;
    QX::MutexLock hold(m_mutex);
    const uint32_t id = controlIDOf(node);
    InteractableButton* element = id != 0 ? FindButton(id) : nullptr;
    if (element == nullptr)
        return;
    recordOnElement("dragstart", *element, id, element->m_clickPt, position);
}

void AutomationMgr::RecordDragEnd(UIScreenComponent* dropTarget, const tPoint<int>& position) {
    if (!m_recording)
        return;
    QX::MutexLock hold(m_mutex);
    // The drop target is a component, not a registered node, so its id is looked up through
    // FindControlIDByParent. Where that finds no button record nothing is added, and a "dragstart"
    // can stand without a "dragend".
    const uint32_t id = FindControlIDByParent(dropTarget);
    InteractableButton* element = id != 0 ? FindButton(id) : nullptr;
    if (element == nullptr)
        return;
    recordOnElement("dragend", *element, id, element->m_clickPt, position);
}

void AutomationMgr::RecordSelect(ISceneGNode* node, uint32_t row) {
    if (!m_recording)
        return;
    QX::MutexLock hold(m_mutex);
    const uint32_t id = controlIDOf(node);
    InteractableButton* element = id != 0 ? FindButton(id) : nullptr;
    // List boxes are kept among the button records, so the lookup goes through FindButton first; a
    // record without a list box interface is ignored.
    InteractableListBox* listBox = element != nullptr ? element->GetListBoxInterface() : nullptr;
    if (listBox == nullptr)
        return;
    RecordPause();
    const QXString<char> target = listBox->m_name + determineIDs(listBox->m_name, id);
    m_actions.push_back(std::make_unique<AutAction>(QXString<char>("select"), target, row, 0u));
}

// Settings.

bool AutomationMgr::SetRecordingPath(const QXString<char>& path) {
    // A refused path leaves the earlier setting in force; the setters below do the same.
    if (!isContainedRecordPath(path))
        return false;
    m_recordingPath = path;
    return true;
}

bool AutomationMgr::SetRecordPackage(const QXString<char>& package) {
    if (!isPlainRecordName(package))
        return false;
    m_recordPackage = package;
    return true;
}

bool AutomationMgr::SetRecordProjectName(const QXString<char>& name) {
    if (!isPlainRecordName(name))
        return false;
    m_projectName = name;
    return true;
}

bool AutomationMgr::SetRecordClass(const QXString<char>& name) {
    if (!isPlainRecordName(name))
        return false;
    // Only the class changes; the project name set before stays paired with it.
    m_className = name;
    return true;
}

bool AutomationMgr::SetRecordClassName(const QXString<char>& project, const QXString<char>& className) {
    // Both or neither.
    if (!isPlainRecordName(project) || !isPlainRecordName(className))
        return false;
    m_projectName = project;
    m_className = className;
    return true;
}
