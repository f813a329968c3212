/*
 * Implements what scene nodes share: construction and copying, the stored record, membership in a
 * file, flags, runtime variables and questions answered by walking up the parents. Loading runs
 * Read and then Fixup, which move the resource state to 2 and then 3, where Ready becomes true.
 * Saving needs RegisterSharedResources before Write, because the record refers to the name through
 * the file's string table. Most setters go through changeFlag and notify the parent and the
 * property listeners only when a bit really changed. GetFileBase is found through the parents,
 * whereas m_fileBase is a separate link set at registration, so the two can differ for a detached
 * node.
 */
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IActionRequest.h"
#include "AppFramework/Framework/SceneGraph/INodeReference.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "Interp/Api/ScriptHandles.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

// Stored flags of the node record.
constexpr uint16_t kStoredVisible = 0x0004;
// Stored inverted: a record with this bit clear reads back as input enabled.
constexpr uint16_t kStoredInputDisabled = 0x0008;
// This and the stored bits below are the in-memory flag shifted right by one, so kPersistent
// 0x0020 is stored as 0x0010. The two sets must not be mixed.
constexpr uint16_t kStoredPersistent = 0x0010;
constexpr uint16_t kStoredPinPackage = 0x0080;
constexpr uint16_t kStoredNotBoundsContributor = 0x0100;
constexpr uint16_t kStoredAuthoringOnly = 0x0200;

// Flag bits that a copy takes over: 0, 2 to 6 and 8 to 10 (not active, not the pin listeners).
constexpr uint16_t kCopiedFlags = 0x077D;

// Names are interned so that they can be compared by address, as SearchForAncestor does. Null and
// empty both become "Node", so a constructed node has a name.
const QXString<char>* nodeName(const char* name) {
    if (name == nullptr || *name == '\0') {
        // Kept for the process like the property tables' names (every node made without a name takes it).
        static const QXString<char>* const unnamed = UniqueString::Get("Node");
        return unnamed;
    }
    return UniqueString::Get(name);
}

} // namespace

ISceneGNode::ISceneGNode(const char* name) : m_name(nodeName(name)) {}

// The copy starts outside the tree, with no parent, resource id 0 and no references counted,
// though it keeps the file link and method prefix. Flags 0x0816 become 0x0814: the active bit is
// dropped and the subclass bit 0x0800 stays.
ISceneGNode::ISceneGNode(const ISceneGNode& other)
    : Resource(other),
      m_flags(static_cast<uint16_t>((other.m_flags & kCopiedFlags) | (other.m_flags & ~kBaseFlagsMask))),
      m_subclassWord(other.m_subclassWord), m_methodPrefix(other.m_methodPrefix),
      m_fileBase(other.m_fileBase), m_name(other.m_name), m_lastCanvasRect(other.m_lastCanvasRect),
      m_frameAlpha(other.m_frameAlpha), m_drawnAlpha(other.m_drawnAlpha),
      m_onFinishedDelegate(other.m_onFinishedDelegate), m_readGuard(other.m_readGuard) {
    // A new dictionary is made because copying the counted pointer would share it, and a variable
    // set on one node would then change the other.
    if (other.m_runtimeVariables)
        m_runtimeVariables = CountedPointer<VDictionary>(new VDictionary(*other.m_runtimeVariables));
    // A package that is not persistent is not copied; GetPinPackage builds a default one when the
    // copy is asked for it.
    if ((other.m_flags & kPinPackagePersistent) && other.m_pinPackage != nullptr)
        m_pinPackage = new IPinPackage(*other.m_pinPackage, this);
}

ISceneGNode& ISceneGNode::operator=(const ISceneGNode& other) {
    // Without this test, self-assignment would delete the pin package below before copying from
    // it.
    if (this == &other)
        return *this;
    Resource::operator=(other);
    m_methodPrefix = other.m_methodPrefix;
    m_fileBase = other.m_fileBase;
    m_name = other.m_name;
    m_lastCanvasRect = other.m_lastCanvasRect;
    m_frameAlpha = other.m_frameAlpha;
    m_drawnAlpha = other.m_drawnAlpha;
    m_onFinishedDelegate = other.m_onFinishedDelegate;
    m_readGuard = other.m_readGuard;
    m_subclassWord = other.m_subclassWord;
    // The target keeps its own active and pin-listener bits, which describe its current situation,
    // and takes the other base bits and the subclass bits from `other`. Its parent and resource id
    // are not assigned here either.
    m_flags = static_cast<uint16_t>((m_flags & (kActive | kPinListeners)) | (other.m_flags & kCopiedFlags) |
                                    (other.m_flags & ~kBaseFlagsMask));
    if (other.m_runtimeVariables)
        m_runtimeVariables = CountedPointer<VDictionary>(new VDictionary(*other.m_runtimeVariables));
    delete m_pinPackage;
    m_pinPackage = nullptr;
    if ((other.m_flags & kPinPackagePersistent) && other.m_pinPackage != nullptr)
        m_pinPackage = new IPinPackage(*other.m_pinPackage, this);
    return *this;
}

ISceneGNode::~ISceneGNode() {
    ScriptHandles::forget(this);      // a script still holding the node's handle fails clearly
    IPin::ForgetNode(this);           // pins that cached this node resolve again
    INodeReference::ForgetNode(this); // node references stop listing it
    delete m_pinPackage;
    m_pinPackage = nullptr;
    m_flags &= static_cast<uint16_t>(~kPinListeners);
    if (m_runtimeVariables)
        m_runtimeVariables->clear(); // holders of a shared reference see it empty
    m_methodPrefix.clear();
}

// The result lets setters skip notifications and further work when the flag already had the wanted
// value.
bool ISceneGNode::changeFlag(uint16_t bit, bool on) {
    const uint16_t before = m_flags;
    m_flags = on ? static_cast<uint16_t>(m_flags | bit) : static_cast<uint16_t>(m_flags & ~bit);
    return before != m_flags;
}

const FileBase* ISceneGNode::GetFileBase() const {
    return m_parent != nullptr ? static_cast<const ISceneGNode*>(m_parent)->GetFileBase() : nullptr;
}

// Each parent is asked virtually, so the walk ends at the first ancestor whose class overrides
// this, or with null at a root that does not. It ignores m_fileBase.
FileBase* ISceneGNode::GetFileBase() {
    return m_parent != nullptr ? static_cast<ISceneGNode*>(m_parent)->GetFileBase() : nullptr;
}

FileBase* ISceneGNode::GetSceneOrAssetBag() {
    return m_parent != nullptr ? static_cast<ISceneGNode*>(m_parent)->GetSceneOrAssetBag() : GetFileBase();
}

// The order of the fields is the file format. Read starts at the subclass word, so its caller must
// already have consumed the resource id and the name id written first.
void ISceneGNode::Write(Storage& out) {
    FileBase* fb = GetFileBase();
    out << static_cast<uint32_t>(GetResID());
    out << static_cast<uint32_t>(fb != nullptr ? fb->GetStringTable().GetID(m_name) : 0);
    out << m_subclassWord;
    uint16_t stored = 0;
    if (m_flags & kVisible)
        stored |= kStoredVisible;
    if (!(m_flags & kInputEnabled))
        stored |= kStoredInputDisabled;
    if (m_flags & kPersistent)
        stored |= kStoredPersistent;
    if (m_flags & kPinPackagePersistent)
        stored |= kStoredPinPackage;
    if (m_flags & kNotBoundsContributor)
        stored |= kStoredNotBoundsContributor;
    if (m_flags & kAuthoringOnly)
        stored |= kStoredAuthoringOnly;
    out << stored;
    // Read takes a package whenever this bit is set, so one has to be written even if the node has
    // none; otherwise Read would take the following fields for a package.
    if (stored & kStoredPinPackage) {
        if (m_pinPackage != nullptr)
            m_pinPackage->Write(fb, out);
        else
            IPinPackage(this).Write(fb, out); // an empty package
    }
    // Only the number of runtime variables is stored, not their names or values; Read discards it.
    out << static_cast<int32_t>(m_runtimeVariables ? m_runtimeVariables->size() : 0);
    VDictionary members;
    OnWriteMapBasedMembers(members);
    // The map is written even when empty, because Read expects one from version 0x90040 on. The
    // cast selects the map's stream operator.
    out << static_cast<const std::map<QXString<char>, IVariant>&>(members);
}

void ISceneGNode::Read(FileBase* file, Storage& in) {
    // A node can be read once; SetToDefault lifts the guard. Copies inherit it, so a copy of a
    // node that was read refuses Read as well.
    if (m_readGuard)
        throw IException(IException::kGeneral,
                         "Invalid node in file format. ::Read () has already been called for this node.");
    m_readGuard = true;
    // State 2 keeps Ready false until Fixup has run.
    m_resourceState = 2;
    const uint32_t version = NodeProps::formatVersionOf(file);
    in >> m_subclassWord;
    uint16_t stored;
    in >> stored;
    changeFlag(kVisible, stored & kStoredVisible);
    changeFlag(kInputEnabled, !(stored & kStoredInputDisabled));
    changeFlag(kPersistent, stored & kStoredPersistent);
    changeFlag(kPinPackagePersistent, stored & kStoredPinPackage);
    changeFlag(kNotBoundsContributor, stored & kStoredNotBoundsContributor);
    // Records older than 0x90012 clear the flag whatever the bit holds. Stored flags 0x0204 in
    // version 0x90011 give a visible, input-enabled node that is not authoring-only.
    changeFlag(kAuthoringOnly, version >= 0x90012 && (stored & kStoredAuthoringOnly));
    if (stored & kStoredPinPackage) {
        delete m_pinPackage;
        m_pinPackage = nullptr;
        auto* package = new IPinPackage(this);
        m_pinPackage = package;
        package->Read(file, in);
        // Set again after the package has been read, so the flag holds whatever that call did to
        // it.
        changeFlag(kPinPackagePersistent, true);
    }
    // Skips the variable count that Write puts here; leaving it in the stream would shift the
    // member map after it.
    if (version >= 0x90015) {
        int32_t discarded;
        in >> discarded;
    }
    if (version >= 0x90040) {
        VDictionary members;
        in >> static_cast<std::map<QXString<char>, IVariant>&>(members);
        if (!members.empty())
            OnReadMapBasedMembers(members);
    }
    // The active state is not stored. Starting inactive also matters to onActiveTraversal, which
    // does nothing when the flag already has the requested value.
    changeFlag(kActive, false);
}

void ISceneGNode::OnReadMapBasedMembers(const VDictionary& members) {
    auto it = members.find(QXString<char>("onFinishedDelegate"));
    if (it != members.end())
        m_onFinishedDelegate = it->second.toString();
}

// An empty delegate is left out, and reading a map without the key keeps the node's current
// delegate, which is empty in a new node.
void ISceneGNode::OnWriteMapBasedMembers(VDictionary& members) {
    if (!m_onFinishedDelegate.empty())
        members[QXString<char>("onFinishedDelegate")] = IVariant(m_onFinishedDelegate);
}

void ISceneGNode::Fixup(FileBase* fb) {
    // Only a node just read advances; higher states, which file bases use, are left alone.
    if (m_resourceState == 2)
        m_resourceState = 3;
    // Records up to 0x9003F carry no member map, so the delegate is derived from the method
    // prefix. Resource id 0x1A has the prefix "MKB" and gives "MKBOnFinished". SetResID must have
    // run before, or the prefix is missing.
    if (NodeProps::formatVersionOf(fb) <= 0x9003F)
        m_onFinishedDelegate = m_methodPrefix + QXString<char>("OnFinished");
}

QXString<char> ISceneGNode::MakeMethodPrefix(uint32_t id) {
    QXString<char> prefix("M");
    // The loop runs at least once, so id 0 gives "MA". For 0x2F, digit 15 gives 'P' and then digit
    // 2 gives 'C', making "MPC".
    do {
        prefix += static_cast<char>('A' + (id & 0xF));
        id >>= 4;
    } while (id != 0);
    return prefix;
}

void ISceneGNode::SetResID(unsigned int id, FileBase* fb) {
    m_resID = id;
    if (fb != reinterpret_cast<FileBase*>(~uintptr_t(0))) {
        m_fileBase = fb;
        if (fb == nullptr)
            m_methodPrefix.clear();
    }
    // The prefix follows the id, so it is rebuilt even when the file base argument is the "leave
    // alone" value, provided the node already has a file base.
    if (m_resID != 0 && m_fileBase != nullptr)
        m_methodPrefix = MakeMethodPrefix(m_resID);
}

void ISceneGNode::RegisterWithFileBase(FileBase* fb) {
    if (fb == nullptr)
        return;
    // A file base is itself a node and can be registered with itself; it then gets no new id and
    // is not listed among its own parts.
    const bool self = this == static_cast<ISceneGNode*>(fb);
    if (FileBase::DoesNodeGetSaved(this)) {
        // An id is meaningful only inside one file, so a node coming from another file gets a new
        // one. A node already registered here keeps its id.
        if (!self && (m_resID == 0 || m_fileBase != fb)) {
            const uint32_t id = fb->GetNextResID();
            // The counter moves on before anything else is registered, so that the next node does
            // not receive the same id.
            fb->IncrementNextResID();
            SetResID(id, fb);
        }
        if (self)
            m_fileBase = fb;
        else
            fb->AddPart(this, 0, 0, 0);
    }
    // A node that is not saved and has neither id nor prefix only gets the link to the file.
    if (m_resID == 0 && m_methodPrefix.empty() && !self)
        m_fileBase = fb;
}

bool ISceneGNode::RemoveFromResourceList(FileBase* fb) {
    if (MGroup* group = GetGroupInterface()) {
        // The list is copied, so the loop stays valid if a group's children change during the
        // recursion.
        const std::vector<ISceneGNode*> children = group->GetChildren();
        for (ISceneGNode* child : children)
            child->RemoveFromResourceList(fb);
    }
    // A node of another file listed by one of this file's groups leaves this file's parts alone.
    if (m_resID != 0 && fb != nullptr && fb->GetPart(m_resID) == this)
        fb->RemovePart(m_resID);
    return true;
}

// Must run before Write, which looks the name up in the string table this fills. The pin package
// takes part only when it is persistent, the same condition under which Write stores it.
void ISceneGNode::RegisterSharedResources(FileBase& fb) {
    // The file base being written always writes its own record, whatever its flags.
    if (this != static_cast<ISceneGNode*>(&fb) && !FileBase::DoesNodeGetSaved(this))
        return;
    fb.GetStringTable().RegisterString(m_name);
    if ((m_flags & kPinPackagePersistent) && m_pinPackage != nullptr)
        m_pinPackage->RegisterSharedResources(fb);
}

void ISceneGNode::SetToDefault() {
    m_parent = nullptr;
    m_subclassWord = 0;
    // Bits 11 to 15 belong to subclasses and survive: flags 0x0826 become 0x081C. The active and
    // post-load bits are cleared, so onPostLoadTraversal will run again.
    m_flags = static_cast<uint16_t>((m_flags & ~kBaseFlagsMask) | kDefaultFlags);
    m_refCount = 0;
    m_lastCanvasRect = tRect<int>();
    m_frameAlpha = 255;
    m_drawnAlpha = -1;
    if (m_name == nullptr)
        m_name = nodeName(nullptr);
    // The package belongs to the node: released here rather than left behind.
    delete m_pinPackage;
    m_pinPackage = nullptr;
    m_readGuard = false;
}

void ISceneGNode::ChangeName(const QXString<char>& name) {
    m_name = nodeName(name.c_str());
    onPropertyChanged(&g_PropDef_DebugName);
}

// The pointer is stored as it is, so it must come from the interning table; the same text at
// another address would not match in comparisons by address.
void ISceneGNode::ChangeName(const QXString<char>* interned) {
    m_name = interned != nullptr && !interned->empty() ? interned : nodeName("");
    onPropertyChanged(&g_PropDef_DebugName);
}

void ISceneGNode::SetVisible(bool visible) {
    if (!changeFlag(kVisible, visible))
        return;
    if (m_parent != nullptr)
        m_parent->OnBoundsChanged();
    onPropertyChanged(&g_PropDef_Visible);
}

void ISceneGNode::SetInputEnabled(bool enabled) {
    if (!changeFlag(kInputEnabled, enabled))
        return;
    if (m_parent != nullptr)
        m_parent->OnBoundsChanged();
    onPropertyChanged(&g_PropDef_InputEnabled);
    // Called when input is enabled as well as when it is disabled. The host receives only the node
    // and must read the state from it.
    NodeRuntimeHost::installed().NodeInputDisabled(this);
}

void ISceneGNode::SetPersistence(bool persistent) {
    if (changeFlag(kPersistent, persistent))
        onPropertyChanged(&g_PropDef_Persistant);
}

// Unlike the setters around it, this sends no notification, and it goes down to the children even
// when this node's flag did not change.
void ISceneGNode::SetSaveable(bool saveable, bool recursive, const QXString<char>& reason) {
    changeFlag(kSaveable, saveable);
    if (!recursive)
        return;
    if (MGroup* group = GetGroupInterface())
        for (ISceneGNode* child : group->GetChildren())
            child->SetSaveable(saveable, true, reason);
}

void ISceneGNode::SetIsAuthoringOnlyNode(bool authoringOnly) {
    // The recursion also ends here: below a node that already has the value, the children are not
    // visited.
    if (!changeFlag(kAuthoringOnly, authoringOnly))
        return;
    onPropertyChanged(&g_PropDef_AuthoringOnlyNode);
    if (MGroup* group = GetGroupInterface())
        for (ISceneGNode* child : group->GetChildren())
            child->SetIsAuthoringOnlyNode(authoringOnly);
}

// The flag has the opposite sense, so that its default of 0 means contributing. The parent's
// bounds are only marked when this node takes part in bounds traversal at all.
void ISceneGNode::SetIsBoundsContributor(bool contributes) {
    if (!changeFlag(kNotBoundsContributor, !contributes))
        return;
    if (NeedsBoundsTraversal() && m_parent != nullptr)
        m_parent->OnBoundsChanged();
    onPropertyChanged(&g_PropDef_BoundsContributor);
}

// The hold count lives in the parent, per child index, and only a parent of type 6 is asked for
// it.
bool ISceneGNode::HasHoldCount() const {
    return m_parent != nullptr && m_parent->GetType() == 6;
}

unsigned int ISceneGNode::HoldCountOfItemInSequence() const {
    if (!HasHoldCount())
        return 0;
    return m_parent->GetHoldCount(m_parent->GetChildsIndex(this));
}

// Returns the previous count. A result of 0 can also mean that the parent keeps no hold counts and
// nothing was set.
unsigned int ISceneGNode::SetHoldCount(unsigned int count) {
    if (!HasHoldCount())
        return 0;
    const int index = m_parent->GetChildsIndex(this);
    const unsigned int previous = m_parent->GetHoldCount(index);
    m_parent->SetHoldCount(index, count);
    onPropertyChanged(&g_PropDef_HoldCount);
    return previous;
}

// True only says that the node has a variable dictionary, not that `name` was ever set.
bool ISceneGNode::GetRuntimeVariable(const QXString<char>& name, IVariant& out) {
    if (!m_runtimeVariables)
        return false;
    out = (*m_runtimeVariables)[name]; // an absent name is added with a null value
    return true;
}

void ISceneGNode::SetRuntimeVariable(const QXString<char>& name, const IVariant& value) {
    if (!m_runtimeVariables)
        m_runtimeVariables = CountedPointer<VDictionary>(new VDictionary);
    (*m_runtimeVariables)[name] = value;
}

QXString<char>* ISceneGNode::GetRuntimeVariable(const QXString<char>& name) {
    if (!m_runtimeVariables)
        return nullptr;
    return new QXString<char>((*m_runtimeVariables)[name].toString());
}

void ISceneGNode::SetRuntimeVariable(const QXString<char>& name, const QXString<char>& value) {
    SetRuntimeVariable(name, IVariant(value));
}

void ISceneGNode::AddToRuntimeVariables(VDictionary* values) {
    if (!m_runtimeVariables)
        m_runtimeVariables = CountedPointer<VDictionary>(new VDictionary);
    // Existing names keep their values, because emplace does not overwrite: adding a=2 and b=3 to
    // a node holding a=1 leaves a=1 and b=3.
    if (values != nullptr)
        for (const auto& [key, value] : *values)
            m_runtimeVariables->emplace(key, value);
}

void ISceneGNode::RemoveRuntimeVariable(const QXString<char>& name) {
    if (m_runtimeVariables)
        m_runtimeVariables->erase(name);
}

// Hands out the node's own dictionary, not a copy: changes made through it are the node's, and the
// destructor empties it for other holders.
CountedPointer<VDictionary> ISceneGNode::GetRuntimeVariables() {
    if (!m_runtimeVariables)
        m_runtimeVariables = CountedPointer<VDictionary>(new VDictionary);
    return m_runtimeVariables;
}

IPinPackage* ISceneGNode::GetPinPackage() {
    if (m_pinPackage == nullptr) {
        m_pinPackage = new IPinPackage(this);
        m_pinPackage->UseDefaultPins(GetClassInfoV().m_props);
        // A package holding just the class's default pins can be rebuilt, so it is not marked for
        // saving or copying.
        changeFlag(kPinPackagePersistent, false);
    }
    m_pinPackage->setNode(this);
    return m_pinPackage;
}

// True only on the first call. The bit is among those copied, so a copy of a node that has been
// through this answers false at once.
bool ISceneGNode::onPostLoadTraversal(const IInitContext&) {
    if (m_flags & kPostLoadDone)
        return false;
    m_flags |= kPostLoadDone;
    return true;
}

void ISceneGNode::onActiveTraversal(bool active) {
    if (!changeFlag(kActive, active))
        return;
    onPropertyChanged(&g_PropDef_Active);
    // Pins are disconnected after the property notification has gone out, and only on
    // deactivation.
    if (!active && m_pinPackage != nullptr)
        m_pinPackage->DisconnectAll(false);
}

void ISceneGNode::Visit(IVisitor& visitor) {
    visitor.Visit_ISceneGNode(*this);
}

bool ISceneGNode::HandleEvent(IEvent* event) {
    return m_parent != nullptr ? static_cast<ISceneGNode*>(m_parent)->HandleEvent(event) : false;
}

int ISceneGNode::OnSetCursor() {
    return m_parent != nullptr ? static_cast<ISceneGNode*>(m_parent)->OnSetCursor() : 0;
}

bool ISceneGNode::Validate() {
    GetCacheName();
    return true;
}

bool ISceneGNode::ValidateChildren() {
    return Validate();
}

int ISceneGNode::GetInterface(tSGInterfaceID, void** out) {
    if (out != nullptr)
        *out = nullptr;
    return 1;
}

// True while the last canvas rectangle has a width or a height; one of them is enough.
bool ISceneGNode::IsStillDirtying() const {
    return m_lastCanvasRect.right != m_lastCanvasRect.left || m_lastCanvasRect.bottom != m_lastCanvasRect.top;
}

// A node that is neither visible nor input-enabled still needs the pass while its last rectangle
// is not empty, so that the area it occupied is dealt with.
bool ISceneGNode::NeedsBoundsTraversal() const {
    return (m_flags & (kVisible | kInputEnabled)) != 0 || IsStillDirtying();
}

// A node counts as its own ancestor here; null gives false.
bool ISceneGNode::IsAncestorOf(const ISceneGNode* node) const {
    for (const ISceneGNode* n = node; n != nullptr; n = n->m_parent)
        if (n == this)
            return true;
    return false;
}

ISceneGNode* ISceneGNode::GetPrevSibling() const {
    if (m_parent == nullptr)
        return nullptr;
    const int index = m_parent->GetChildsIndex(this);
    return index > 0 ? m_parent->GetNthChild(index - 1) : nullptr;
}

ISceneGNode* ISceneGNode::GetNextSibling() const {
    if (m_parent == nullptr)
        return nullptr;
    const int index = m_parent->GetChildsIndex(this);
    // With 3 children, index 2 fails the test 3 < 3 and gives null. A negative index is refused
    // first, since adding 1 would otherwise yield child 0.
    return index >= 0 && index + 1 < m_parent->GetNumChildren() ? m_parent->GetNthChild(index + 1) : nullptr;
}

// Finds the nearest matching ancestor. `name` is compared by address and must be interned, whereas
// the class name is compared by content. When both are given both must match; when neither is, the
// result is null.
ISceneGNode* ISceneGNode::SearchForAncestor(int, const QXString<char>* name,
                                            const QXString<char>* className) const {
    for (ISceneGNode* a = m_parent; a != nullptr; a = a->m_parent) {
        const char* cls = a->GetClassInfoV().m_name;
        const bool classMatches = className != nullptr && *className == cls;
        if (name != nullptr) {
            if (a->m_name == name && (className == nullptr || classMatches))
                return a;
        } else if (classMatches) {
            return a;
        }
    }
    return nullptr;
}

ISceneGNode* ISceneGNode::GetEnclosingActor(bool needsActorBit) const {
    for (ISceneGNode* a = m_parent; a != nullptr; a = a->m_parent) {
        void* part = nullptr;
        // GetInterface answers 0 for success, so this accepts the nearest ancestor that has
        // interface 12 and, if asked for, the subclass bit.
        if (a->GetInterface(12, &part) == 0 && (!needsActorBit || (a->m_subclassWord & kEnclosingActorBit)))
            return a;
    }
    return nullptr;
}

// Includes the node itself, so one disabled node anywhere on the path to the root makes this
// false.
bool ISceneGNode::IsParentageEnabled() const {
    for (const ISceneGNode* n = this; n != nullptr; n = n->m_parent)
        if (!n->IsInputEnabled())
            return false;
    return true;
}

bool ISceneGNode::ActivatePathAbove() {
    // Ancestors of type 76 are switched only when the direct parent is of that type too.
    const bool proto = m_parent != nullptr && m_parent->GetType() == 76;
    ISceneGNode* below = this;
    for (MGroup* a = m_parent; a != nullptr; below = a, a = a->GetParent()) {
        const tSceneNodeType type = a->GetType();
        // Read before SetActiveChild, so that the call cannot influence where the walk stops. The
        // first ancestor found active is still switched to this path, but nothing above it is
        // touched.
        const bool wasActive = a->IsActive();
        if (type == 7 || type == 6 || (type == 76 && proto))
            a->SetActiveChild(below, false);
        if (wasActive)
            break;
    }
    return true;
}

bool ISceneGNode::MoveNode(MGroup* group, int index) {
    // With 3 children, -1 and 0 to 3 are accepted and 4 is refused. The check comes before the
    // removal, so a refused move leaves the node where it was.
    if (group == nullptr || (index != -1 && (index < 0 || index > group->GetNumChildren())))
        return false;
    const bool inFile = static_cast<ISceneGNode*>(group)->GetFileBase() != nullptr;
    bool moved = false;
    if (m_parent != nullptr) {
        const int at = m_parent->GetChildsIndex(this);
        // The node leaves its old parent before it is inserted, so within the same group `index`
        // applies to the list without it. A node without a parent is not inserted at all.
        if (at >= 0 && m_parent->RemoveChild(at, true))
            moved = group->InsertChild(this, index);
    }
    return inFile && moved;
}

void ISceneGNode::OnActionRequest(IActionRequest& request) {
    if (m_parent == nullptr || m_parent == request.m_stopNode)
        return;
    static_cast<ISceneGNode*>(m_parent)->OnActionRequest(request);
}

// `out` is left unchanged when the key is absent, so a caller can set its default beforehand.
void ISceneGNode::tryFetchMapBasedString(const VDictionary& members, const QXString<char>& key,
                                         QXString<char>& out) {
    auto it = members.find(key);
    if (it != members.end())
        out = it->second.toString();
}

// An empty value is not stored, but it does not remove an entry already in the map either.
void ISceneGNode::putMapBasedString(const QXString<char>& key, const QXString<char>& value,
                                    VDictionary& members) {
    if (!value.empty())
        members[key] = IVariant(value);
}
