/*
 * A scene node that steps a switch node through a timed list of its children. The list is two
 * parallel vectors, a hold time in milliseconds and a name per entry, and the edits keep them
 * equally long and m_totalTime equal to the sum of the holds. The switch is found either directly
 * through m_switchPtr or through a pin of another node, as m_refFlags tells. Activation connects
 * the switch, selects entry 0 and requests the start; UpdateTraversal then moves on as holds run
 * out and reports the end through finish.
 */
#include "AppFramework/Framework/Timelines/IActorTransitions.h"

#include <algorithm>

#include "AppFramework/Framework/Files/GlobalNodeReferences.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/UI/Api/ViewerWidgets.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

constexpr tSceneNodeType kTransitionsSwitchType = 7;
constexpr tSceneNodeType kTransitionsScreenComponentType = 12;
// The part of m_refFlags that is saved: Write merges these four bits into m_subclassWord and Read
// takes them back from there.
constexpr uint16_t kTransitionsRefBitsInWord = 0x000F;
constexpr tSceneNodeType kTransitionsAssetBagType = 3;
constexpr tSceneNodeType kTransitionsProtoRefType = 77;

// A dead time is an entry 0 with an empty name: a wait before the first real transition. A null
// name is an unset entry and does not count as one.
bool isDeadTimeName(const QXString<char>* name) {
    return name != nullptr && name->empty();
}

} // namespace

IActorTransitions::IActorTransitions(const char* name) : ISceneGNode(name) {
    // Finish notifications are on from the start; the SendOnFinished property clears the bit.
    m_subclassWord |= kSendsOnFinished;
    m_switchPtr.SetBase(this);
}

// The resolved m_switch and the running m_segmentStartMs are not taken over from the other node;
// activation sets both up for the copy.
IActorTransitions::IActorTransitions(const IActorTransitions& other)
    : ISceneGNode(other), MTimebasedNode(other), m_holdCounts(other.m_holdCounts),
      m_transitions(other.m_transitions), m_reserved(other.m_reserved), m_switchPtr(other.m_switchPtr),
      m_totalTime(other.m_totalTime), m_currentIndex(other.m_currentIndex), m_finished(other.m_finished),
      m_pinNode(other.m_pinNode), m_pinName(other.m_pinName), m_refFlags(other.m_refFlags),
      m_reconnect(other.m_reconnect) {
    // The reference has to be based on this copy, not on the node it was copied from.
    m_switchPtr.SetBase(this);
}

const ISceneGNodeClassDescription& IActorTransitions::GetClassInfoS() {
    return NodeClasses::IActorTransitions;
}

ISceneGNode* IActorTransitions::Clone() const {
    return new IActorTransitions(*this);
}

// Names are interned, so the marker is recognised by comparing pointers. A name built in any way
// other than through UniqueString would not match it.
const QXString<char>* IActorTransitions::GetNameOfNoActionMarkerCmd() {
    static const QXString<char>* const marker = UniqueString::Get("<no_action>");
    return marker;
}

void IActorTransitions::Visit(IVisitor& visitor) {
    visitor.Visit_IActorTransitions(*this);
}

// With an empty list UpdateTraversal returns at once and finish is never reached, so no task may
// be announced that could not be completed.
bool IActorTransitions::DoesSendOnFinished() const {
    return !m_transitions.empty() && ISceneGNode::DoesSendOnFinished();
}

bool IActorTransitions::Validate() {
    return ISceneGNode::Validate() && m_holdCounts.size() == m_transitions.size();
}

// Records.

void IActorTransitions::Write(Storage& out) {
    // Merged before the base part is written, because Read takes the flags out of m_subclassWord
    // right after reading the base part and needs them to know which form of reference follows.
    m_subclassWord = static_cast<uint16_t>((m_subclassWord & ~kTransitionsRefBitsInWord) |
                                           (m_refFlags & kTransitionsRefBitsInWord));
    ISceneGNode::Write(out);
    FileBase* fb = GetFileBase();
    out << m_reserved;
    if (m_refFlags & kRefThroughPin)
        out << NodeProps::stringIndex(fb, m_pinNode) << NodeProps::stringIndex(fb, m_pinName);
    else
        m_switchPtr.Write(fb, out);
    // One count serves both lists: all hold times come first, then all names. Read relies on this
    // order and on the lists being equally long.
    out << static_cast<uint32_t>(m_holdCounts.size());
    for (uint32_t hold : m_holdCounts)
        out << hold;
    for (const QXString<char>* name : m_transitions)
        out << NodeProps::stringIndex(fb, name);
}

void IActorTransitions::Read(FileBase* file, Storage& in) {
    ISceneGNode::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    // Playback state is not part of the record, so a node that is read again starts as not yet
    // started, with no switch resolved.
    m_pauseState = kRunning;
    m_startState = kNotStarted;
    m_currentTime = m_startTime = m_pauseStartTime = 0.0f;
    m_holdCounts.clear();
    m_transitions.clear();
    m_totalTime = 0;
    m_segmentStartMs = 0;
    m_switch = nullptr;
    m_refFlags = m_subclassWord & kTransitionsRefBitsInWord;
    in >> m_reserved;
    if (!(m_refFlags & kRefThroughPin)) {
        if (version >= 0x8000D) {
            m_switchPtr.Read(file, in);
        } else {
            // Older records hold a type byte in place of the pointer's own format: 0xFF is
            // followed by the string id of a path, 0 by nothing, and any other type by a resource
            // id.
            uint8_t type;
            in >> type;
            if (type == 0xFF) {
                uint32_t id;
                in >> id;
                m_switchPtr.Set(*NodeProps::stringAt(file, id));
            } else if (type != 0) {
                uint32_t resID;
                in >> resID;
                // With resource id 0 or no file there is nothing to look up, and m_switchPtr is
                // left as it is.
                ISceneGNode* node =
                    resID != 0 && file != nullptr ? file->PreReadResource(type, resID) : nullptr;
                if (node != nullptr) {
                    m_switchPtr.Set(node);
                    m_switch = node;
                }
            }
        }
    } else {
        uint32_t nodeId, pinId;
        in >> nodeId >> pinId;
        m_pinNode = NodeProps::stringAt(file, nodeId);
        m_pinName = NodeProps::stringAt(file, pinId);
        // In files up to this version a global pin node may be marked by its "G " prefix alone, so
        // the flag is derived from the name. The size test comes first because two characters are
        // indexed.
        if (version <= 0x90018 && !(m_refFlags & kRefGlobalPin) && m_pinNode->size() >= 2 &&
            (*m_pinNode)[0] == 'G' && (*m_pinNode)[1] == ' ')
            m_refFlags |= kRefGlobalPin;
    }
    uint32_t count;
    in >> count;
    // Each entry takes at least two bytes (its hold count and its name id).
    if (count > in.Remaining() / 2)
        throw IException(IException::kOutOfRange, "Actor transitions larger than their data");
    m_holdCounts.reserve(Storage::reserveFor(count, sizeof(uint32_t)));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t hold;
        in >> hold;
        m_holdCounts.push_back(hold);
    }
    m_transitions.reserve(Storage::reserveFor(count, sizeof(void*)));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id;
        in >> id;
        m_transitions.push_back(NodeProps::stringAt(file, id)); // ids beyond the table read entry 0
    }
    // The total is not stored in the record, so it is derived from the hold times just read.
    recomputeTotal();
    // Stays false until connectToSwitch meets a dynamic pin.
    m_reconnect = false;
}

void IActorTransitions::RegisterSharedResources(FileBase& fb) {
    ISceneGNode::RegisterSharedResources(fb);
    IUniqueStringTable& table = fb.GetStringTable();
    // Registers the strings that Write later refers to by index, so both must take the same branch
    // on kRefThroughPin. Null names are entered as the empty string.
    if (m_refFlags & kRefThroughPin) {
        table.RegisterString(m_pinNode != nullptr ? m_pinNode : UniqueString::GetEmpty());
        table.RegisterString(m_pinName != nullptr ? m_pinName : UniqueString::GetEmpty());
    } else {
        m_switchPtr.RegisterSharedResources(fb);
    }
    for (const QXString<char>* name : m_transitions)
        table.RegisterString(name != nullptr ? name : UniqueString::GetEmpty());
}

// Dependencies.

void IActorTransitions::loadTransitionDependencies(bool deserialize) {
    // Applies to references through a pin, where the named children sit under a prototype
    // reference whose file may have to bring them in. A direct switch reference needs nothing
    // here.
    if (!(m_refFlags & kRefThroughPin) || m_pinNode == nullptr)
        return;
    ISceneGNode* node = GetNodeFromPath(*m_pinNode);
    if (node == nullptr)
        return;
    // Goes on only for a node that belongs to a file of the asset bag type with its lowest flag
    // bit set.
    FileBase* bag = node->GetFileBase();
    if (bag == nullptr || bag->GetType() != kTransitionsAssetBagType || !(bag->GetFlags() & 0x1))
        return;
    if (node->GetType() != kTransitionsProtoRefType && node->GetParent() != nullptr &&
        node->GetParent()->GetType() == kTransitionsProtoRefType) {
        // attemptToFixNonProtoRef: the pin node is the prototype reference, not its child.
        node = node->GetParent();
        // Cuts the last step off the stored path to match the parent: "A.B.Child" becomes "A.B". A
        // path without a dot is kept, though node has moved up all the same.
        const size_t dot = m_pinNode->rfind('.');
        if (dot != QXString<char>::npos)
            m_pinNode = UniqueString::Get(QXString<char>(m_pinNode->substr(0, dot)));
    }
    MGroup* proto = node->GetType() == kTransitionsProtoRefType ? node->GetGroupInterface() : nullptr;
    // Interned names again: the pin is compared by pointer, and pins with another name load
    // nothing.
    if (proto == nullptr || m_pinName != UniqueString::Get("Anims"))
        return;
    for (const QXString<char>* name : m_transitions) {
        // A name that is not found is skipped, so one missing child does not keep the others from
        // loading.
        ISceneGNode* found = proto->SearchForDescendant(3, name);
        if (found == nullptr)
            continue;
        // Groups are handled through their group interface and other nodes through the plain node
        // call; deserialize chooses which of the two passes is run.
        if (MGroup* group = found->GetGroupInterface()) {
            if (deserialize)
                group->DeserializeDependencies();
            else
                group->LoadDependencies();
        } else if (deserialize) {
            found->DeserializeDependency();
        } else {
            found->LoadDependency();
        }
    }
}

Resource* IActorTransitions::LoadDependency() {
    loadTransitionDependencies(false);
    return this;
}

int IActorTransitions::DeserializeDependency() {
    loadTransitionDependencies(true);
    // The result is 1 whether or not there was something to load.
    return 1;
}

// The switch.

void IActorTransitions::connectToSwitch() {
    if (m_refFlags & kRefThroughPin) {
        // Dropped before the lookup, so that a path or pin that no longer resolves leaves no
        // switch instead of the previous one.
        m_switch = nullptr;
        ISceneGNode* owner = m_pinNode != nullptr ? GetNodeFromPath(*m_pinNode) : nullptr;
        IPinPackage* package = owner != nullptr ? owner->GetPinPackage() : nullptr;
        IPin* pin = package != nullptr ? package->GetPin(m_pinName) : nullptr;
        if (pin != nullptr) {
            // A dynamic pin may point to another node later, so SetActiveChildIndex connects again
            // before each step.
            m_reconnect = (pin->m_flags & IPin::kDynamic) != 0;
            if (pin->m_flags & IPin::kAllChildren)
                m_refFlags |= kRefPinAllChildren;
            else
                m_refFlags &= ~static_cast<uint32_t>(kRefPinAllChildren);
            // A forwarding pin names another pin on the node it points to, and the switch is what
            // that second pin holds. One such hop is followed; a pin that also has kAllChildren is
            // taken as it is.
            if ((pin->m_flags & (IPin::kForward | IPin::kAllChildren)) == IPin::kForward) {
                ISceneGNode* next = pin->GetNode();
                IPinPackage* nextPackage = next != nullptr ? next->GetPinPackage() : nullptr;
                IPin* forwarded = nextPackage != nullptr ? nextPackage->GetPin(pin->m_forwardPin) : nullptr;
                m_switch = forwarded != nullptr ? forwarded->GetNode() : nullptr;
            } else {
                m_switch = pin->GetNode();
            }
        }
    } else if (m_switch == nullptr) {
        // A direct reference is looked up when no switch is held yet; a switch already found is
        // kept.
        m_switch = m_switchPtr.Get();
    }
    // A node of another type is refused, whichever way it was reached.
    if (m_switch != nullptr && m_switch->GetType() != kTransitionsSwitchType)
        m_switch = nullptr;
}

ISceneGNode* IActorTransitions::GetSwitchReference() {
    // Resolved on demand. When that fails the result is null, and the next call tries again.
    if (m_switch == nullptr)
        connectToSwitch();
    return m_switch;
}

// Selects entry index and activates its child; true when a child was activated. The index is
// stored before the checks, so an entry without a usable child still takes its place in time and
// the sequence moves past it.
bool IActorTransitions::SetActiveChildIndex(int index) {
    if (m_reconnect)
        connectToSwitch();
    const int previous = m_currentIndex;
    m_currentIndex = index;
    if (m_switch == nullptr || index < 0 || static_cast<size_t>(index) >= m_transitions.size())
        return false;
    const QXString<char>* name = m_transitions[static_cast<size_t>(index)];
    // The marker entry uses up its hold time while the switch keeps showing what it showed before.
    if (name == nullptr || name == GetNameOfNoActionMarkerCmd())
        return false;
    // Names are paths that start at the switch, not at this node.
    ISceneGNode* node = m_switch->GetNodeFromPath(*name);
    if (node == nullptr || !IsActive())
        return false;
    node->ActivatePathAbove();
    // Stepping from a dead time to the first real transition also shows the screen component that
    // holds the switch. With names "", "A" and holds 500, 2000 this happens on the step after 500
    // ms; reaching entry 1 from elsewhere does not do it.
    if (!m_transitions.empty() && isDeadTimeName(m_transitions[0]) && m_holdCounts[0] != 0 && previous == 0 &&
        index == 1) {
        MGroup* parent = m_switch->GetParent();
        if (parent != nullptr && parent->GetType() == kTransitionsScreenComponentType)
            ViewerWidgets::installed().ShowScreenComponent(parent, true);
    }
    return true;
}

// Lists.

void IActorTransitions::recomputeTotal() {
    uint32_t sum = 0;
    for (uint32_t hold : m_holdCounts)
        sum += hold;
    m_totalTime = sum;
}

unsigned int IActorTransitions::GetDeadTime() const {
    return !m_transitions.empty() && isDeadTimeName(m_transitions[0]) ? m_holdCounts[0] : 0;
}

// Setting a time changes entry 0 or inserts it, and 0 removes it, so the indices of the other
// transitions can shift by one. With one entry of 1000 ms, SetDeadTime(500) gives holds 500, 1000
// and a total of 1500.
void IActorTransitions::SetDeadTime(unsigned int ms) {
    const bool hasDeadTime = !m_transitions.empty() && isDeadTimeName(m_transitions[0]);
    if (ms != 0) {
        if (hasDeadTime) {
            m_holdCounts[0] = ms;
        } else {
            m_holdCounts.insert(m_holdCounts.begin(), ms);
            m_transitions.insert(m_transitions.begin(), UniqueString::GetEmpty());
        }
    } else if (hasDeadTime) {
        m_holdCounts.erase(m_holdCounts.begin());
        m_transitions.erase(m_transitions.begin());
    }
    recomputeTotal();
    // Sent on every call, even when the value stays the same.
    onPropertyChanged(&g_PropDef_DeadTime);
}

bool IActorTransitions::SetHoldCount(unsigned int index, unsigned int ms) {
    if (index >= m_holdCounts.size())
        return false;
    // The unsigned difference may wrap, but the sum still comes out right: with a total of 3000,
    // going from 1000 to 400 adds 2^32 - 600 and leaves 2400.
    m_totalTime += ms - m_holdCounts[index];
    m_holdCounts[index] = ms;
    return true;
}

bool IActorTransitions::SetHoldCounts(const std::vector<unsigned int>& values) {
    // A list of another length is refused as a whole, since it would no longer match the names.
    if (values.size() != m_holdCounts.size())
        return false;
    m_holdCounts.assign(values.begin(), values.end());
    recomputeTotal();
    onPropertyChanged(&g_PropDef_HoldCounts);
    return true;
}

bool IActorTransitions::SetTransition(unsigned int index, const QXString<char>* name) {
    if (index >= m_transitions.size())
        return false;
    // The pointer is stored as given, so it should be an interned name; null leaves the entry
    // without a child.
    m_transitions[index] = name;
    return true;
}

void IActorTransitions::ReplaceTransition(unsigned int index, const QXString<char>* name) {
    SetTransition(index, name);
}

void IActorTransitions::SetTransitions(unsigned int count, const QXString<char>** names) {
    // Replaces names without changing the number of entries; the hold times stay with their
    // positions.
    if (names == nullptr || count != m_transitions.size())
        return;
    m_transitions.assign(names, names + count);
}

void IActorTransitions::SetTransitionValues(unsigned int, const std::vector<unsigned int>& holdCounts,
                                            const std::vector<const QXString<char>*>& names) {
    // Both lists are replaced together and may change length here, provided they agree with each
    // other.
    if (holdCounts.size() != names.size())
        return;
    m_holdCounts.assign(holdCounts.begin(), holdCounts.end());
    m_transitions = names;
    recomputeTotal();
}

unsigned int IActorTransitions::AddTransition(unsigned int ms, const QXString<char>* name) {
    m_holdCounts.push_back(ms);
    m_transitions.push_back(name);
    m_totalTime += ms;
    return static_cast<unsigned int>(m_transitions.size() - 1);
}

unsigned int IActorTransitions::InsertTransition(unsigned int index, unsigned int ms,
                                                 const QXString<char>* name) {
    // An index at or past the end appends, so the returned index can differ from the requested
    // one: asking for 9 in a list of 3 gives 3.
    if (index >= m_transitions.size())
        return AddTransition(ms, name);
    m_holdCounts.insert(m_holdCounts.begin() + index, ms);
    m_transitions.insert(m_transitions.begin() + index, name);
    m_totalTime += ms;
    return index;
}

// Removes the first entry with this very pointer and returns the index it had. The result is 0 as
// well when no entry matches.
unsigned int IActorTransitions::RemoveTransition(const QXString<char>* name) {
    for (size_t i = 0; i < m_transitions.size(); ++i)
        if (m_transitions[i] == name) {
            m_totalTime -= m_holdCounts[i];
            m_holdCounts.erase(m_holdCounts.begin() + static_cast<std::ptrdiff_t>(i));
            m_transitions.erase(m_transitions.begin() + static_cast<std::ptrdiff_t>(i));
            return static_cast<unsigned int>(i);
        }
    return 0;
}

const QXString<char>* IActorTransitions::RemoveTransition(unsigned int index) {
    if (index >= m_transitions.size())
        return nullptr;
    const QXString<char>* name = m_transitions[index];
    // The hold is taken off the total before the entry that stores it is erased.
    m_totalTime -= m_holdCounts[index];
    m_holdCounts.erase(m_holdCounts.begin() + index);
    m_transitions.erase(m_transitions.begin() + index);
    return name;
}

ISceneGNode* IActorTransitions::GetNthTransitionReference(unsigned int n) {
    // An index out of range, an unset name and the marker have no node behind them.
    if (n >= m_transitions.size() || m_transitions[n] == nullptr ||
        m_transitions[n] == GetNameOfNoActionMarkerCmd())
        return nullptr;
    ISceneGNode* sw = GetSwitchReference();
    if (sw == nullptr)
        sw = GetSwitchReference();
    return sw != nullptr ? sw->GetNodeFromPath(*m_transitions[n]) : nullptr;
}

void IActorTransitions::GetNthTransitionPath(unsigned int n, QXString<char>& path) {
    if (n >= m_transitions.size() || m_transitions[n] == nullptr ||
        m_transitions[n] == GetNameOfNoActionMarkerCmd())
        return;
    const QXString<char>* switchPath = m_switchPtr.GetRelPath();
    // With a switch path the result replaces what path held: "Menu.Switch" and "Intro" give
    // "Menu.Switch.Intro". Without one the name is appended to what the caller passed in, and for
    // entries without a node path is left alone.
    if (switchPath != nullptr && !switchPath->empty()) {
        path = *switchPath;
        path += ".";
        path += *m_transitions[n];
    } else {
        path += *m_transitions[n];
    }
}

void IActorTransitions::SetPinReference(const QXString<char>& name, const QXString<char>* pin,
                                        bool clearLists) {
    m_refFlags = (m_refFlags | kRefThroughPin | kRefGlobalPin) & ~static_cast<uint32_t>(kRefFromSwitch);
    // Ensures the stored name carries a global token: "Menu" becomes "G Menu", while a name that
    // already has a token is kept.
    m_pinNode = GlobalNodeReferences::ContainsGlobalRefToken(name) ? UniqueString::Get(name)
                                                                   : UniqueString::Get("G " + name);
    m_pinName = pin;
    if (clearLists) {
        m_holdCounts.clear();
        m_transitions.clear();
        m_totalTime = 0;
    }
    // The sequence goes back to having no entry selected, and the old switch and direct reference
    // are dropped, so that connectToSwitch finds the switch through the new pin.
    m_finished = false;
    m_currentIndex = -1;
    m_switch = nullptr;
    m_switchPtr.Set(static_cast<ISceneGNode*>(nullptr));
    connectToSwitch();
}

void IActorTransitions::SetPinReference(ISceneGNode& node, const QXString<char>* pin, bool clearLists) {
    // The pin must exist on the node; otherwise the previous reference stays untouched.
    IPinPackage* package = node.GetPinPackage();
    if (package == nullptr || package->GetPin(pin) == nullptr)
        return;
    m_refFlags = (m_refFlags | kRefThroughPin) & ~static_cast<uint32_t>(kRefFromSwitch);
    QXString<char> path;
    // The node is remembered by its path from this one, not by pointer, and connectToSwitch looks
    // it up again from there.
    GetRelativePath(path, &node);
    m_pinNode = UniqueString::Get(path);
    m_pinName = pin;
    if (clearLists) {
        m_holdCounts.clear();
        m_transitions.clear();
        m_totalTime = 0;
    }
    m_finished = false;
    m_currentIndex = -1;
    m_switch = nullptr;
    m_switchPtr.Set(static_cast<ISceneGNode*>(nullptr));
    connectToSwitch();
}

void IActorTransitions::setSwitchFromNode(ISceneGNode* node) {
    // Back to a direct reference: both pin flags go, so connectToSwitch no longer takes the pin
    // branch.
    m_refFlags = (m_refFlags & ~static_cast<uint32_t>(kRefThroughPin | kRefGlobalPin)) | kRefFromSwitch;
    m_switchPtr.Set(node);
    m_switch = node;
    m_finished = false;
    m_currentIndex = -1;
    // m_switch is already set, so connecting keeps the node and merely checks its type. An
    // inactive node is connected when it becomes active.
    if (IsActive())
        connectToSwitch();
}

// Timing.

void IActorTransitions::finish() {
    // Set before anyone is told, so that a listener that deactivates this node in response does
    // not also cause the aborted notification in onActiveTraversal.
    m_finished = true;
    onPropertyChanged(&g_PropDef_Finished);
    initiateTaskFinishedNotification(kTaskFinishedReason_Completed, m_onFinishedDelegate);
}

void IActorTransitions::onActiveTraversal(bool active) {
    // A repeated call with the same state must not restart the sequence or send its notifications
    // twice.
    if (active == IsActive())
        return;
    if (active) {
        // The base call comes first because SetActiveChildIndex below activates a child only while
        // IsActive() holds.
        ISceneGNode::onActiveTraversal(true);
        if (DoesSendOnFinished()) {
            ChildNotification n(this, ChildNotification::kTaskUnderWay);
            SendChildNotification(n);
        }
        // The switch has to be connected before entry 0 is selected, or that selection would find
        // no switch and show nothing.
        connectToSwitch();
        m_finished = false;
        m_segmentStartMs = 0;
        SetActiveChildIndex(0);
        RequestStart();
        return;
    }
    // Leaving before the last hold ran out ends the announced task as aborted; after finish it was
    // already reported as completed.
    if (DoesSendOnFinished() && !m_finished) {
        ChildNotification n(this, ChildNotification::kTaskAborted);
        SendChildNotification(n);
    }
    ISceneGNode::onActiveTraversal(false);
}

void IActorTransitions::UpdateTraversal(const IUpdateContext& ctx) {
    if (m_finished || m_transitions.empty() || m_pauseState == kPaused)
        return;
    const float before = GetCurrentTime();
    const bool started = onUpdateTraversal(ctx.m_time);
    const float after = GetCurrentTime();
    // Without progress in time there is nothing to do, except in the update that starts the clock.
    if (!started && before == after)
        return;
    // Seconds to whole milliseconds: 1.25 becomes 1250.
    const uint32_t now = static_cast<uint32_t>(static_cast<int32_t>(after * 1000.0f));
    // Zero means that no segment has begun, so the first update with a nonzero time becomes the
    // start of the current entry.
    if (m_segmentStartMs == 0)
        m_segmentStartMs = now;
    const size_t last = m_holdCounts.size() - 1;
    // A current index of -1 turns into a huge unsigned number and so falls back to the last hold.
    size_t h = static_cast<uint32_t>(m_currentIndex) < m_holdCounts.size()
                   ? static_cast<size_t>(m_currentIndex)
                   : last;
    if (now - m_segmentStartMs < m_holdCounts[h])
        return;
    for (;;) {
        // The start moves on by the hold, not to now, so late frames do not add up and a long one
        // passes several entries. With holds 100, 200, 300, a start of 1000 and now = 1350, entry
        // 1 starts at 1100, entry 2 at 1300, and the loop stops with 50 ms of entry 2 used.
        m_segmentStartMs += m_holdCounts[h];
        if (m_currentIndex < static_cast<int>(m_transitions.size()) - 1) {
            const int index = m_currentIndex + 1;
            if (h < last)
                ++h;
            SetActiveChildIndex(index);
        } else {
            // Reached when the last entry's hold has run out as well, so the last child gets its
            // full time before the end is reported.
            finish();
            break;
        }
        // Strictly greater: an entry whose hold is used up exactly at now waits for the next
        // update.
        if (!(now - m_segmentStartMs > m_holdCounts[h]))
            break;
    }
}

// Properties.

unsigned int IActorTransitions::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    // Appends one value and returns 1, the number of properties delivered.
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    if (info == &g_PropDef_Node) {
        if (m_refFlags & kRefThroughPin)
            return add(IVariant(m_pinNode != nullptr ? m_pinNode : UniqueString::GetEmpty()));
        const QXString<char>* path = m_switchPtr.GetRelPath();
        return add(IVariant(path != nullptr ? path : UniqueString::GetEmpty()));
    }
    if (info == &g_PropDef_Pin) {
        if (m_refFlags & kRefThroughPin)
            return add(IVariant(m_pinName != nullptr ? m_pinName : UniqueString::GetEmpty()));
        // Without a pin reference the value is the number 0, which matches the "0" that Set takes
        // as having no pin.
        return add(IVariant(0));
    }
    if (info == &g_PropDef_Finished)
        return add(IVariant(m_finished));
    if (info == &g_PropDef_HoldCounts) {
        MemStorage bytes(true);
        ISequence::WriteHoldCountList(m_holdCounts, bytes);
        return add(IVariant(bytes.m_buffer));
    }
    if (info == &g_PropDef_DeadTime)
        return add(IVariant(GetDeadTime()));
    // Reports the effective state, so it reads false while the list is empty even if the flag bit
    // is set.
    if (info == &g_PropDef_SendOnFinished)
        return add(IVariant(DoesSendOnFinished()));
    return ISceneGNode::Get(info, out, as);
}

unsigned int IActorTransitions::Set(std::vector<IProperty>::iterator& it,
                                    std::vector<IProperty>::iterator& end) {
    // Handles the property at it, moves it one further and returns 1; a property not known here is
    // left to the base class, iterator included.
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    const IVariant value = it->value;
    if (info == &g_PropDef_Node) {
        const QXString<char> text = value.toString();
        // Text with a global token becomes a pin reference. Other text is looked up as a path: a
        // switch is taken directly, and another node is accepted just when a pin reference is
        // already in use. Text that fits neither is passed over but still counts as handled.
        if (GlobalNodeReferences::ContainsGlobalRefToken(text)) {
            SetPinReference(text, m_pinName, false);
        } else if (ISceneGNode* node = GetNodeFromPath(text)) {
            if (node->GetType() == kTransitionsSwitchType)
                setSwitchFromNode(node);
            else if (m_refFlags & kRefThroughPin)
                SetPinReference(*node, m_pinName, false);
        }
    } else if (info == &g_PropDef_Pin) {
        const QXString<char> text = value.isNull() ? QXString<char>() : value.toString();
        if (!text.empty() && text != "0") {
            ISceneGNode* owner = m_pinNode != nullptr ? GetNodeFromPath(*m_pinNode) : nullptr;
            // The pin needs a node to belong to, so a pin name has no effect until a pin node is
            // set and can be found.
            if (owner != nullptr)
                SetPinReference(*owner, UniqueString::Get(text), false);
        } else {
            // An empty value or "0" gives up the pin. The direct reference takes over if it still
            // leads to a switch.
            m_refFlags = 0;
            if (ISceneGNode* node = m_switchPtr.Get())
                if (node->GetType() == kTransitionsSwitchType)
                    setSwitchFromNode(node);
        }
    } else if (info == &g_PropDef_HoldCounts) {
        MemStorage bytes(value.toBlob(), false);
        std::vector<unsigned int> list;
        ISequence::ReadHoldCountList(bytes, list);
        // Refused when the length differs from the present list, so hold times can be set this way
        // only once the transitions are in place.
        SetHoldCounts(list);
    } else if (info == &g_PropDef_DeadTime) {
        SetDeadTime(static_cast<unsigned int>(value.toInt32()));
    } else if (info == &g_PropDef_SendOnFinished) {
        if (value.toBool())
            m_subclassWord |= kSendsOnFinished;
        else
            m_subclassWord &= static_cast<uint16_t>(~kSendsOnFinished);
    } else {
        return ISceneGNode::Set(it, end);
    }
    ++it;
    return 1;
}

bool IActorTransitions::Get(VDictionary& out, bool all) {
    // This class's properties go first, then the base class adds its own.
    GetProp(GetClassInfoS().m_props, out, all);
    return ISceneGNode::Get(out, all);
}

bool IActorTransitions::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return ISceneGNode::Set(in);
}
