/*
 * Fills a group from an asset bag named by project and bag, in one of two modes. In component mode
 * the bag's own content group is borrowed and hung under this node; otherwise the bag clones the
 * entry named by the key into it. Loading is lazy: changing the key or bag empties the group and
 * sets m_needsLoad, and an active node then loads at once while an inactive one waits for
 * activation or for a query that needs the children. m_heldBag keeps the bag alive, and RemoveKids
 * undoes either mode, so it has to run while m_component still tells how the children came in.
 */
#include "AppFramework/Framework/Files/IProtoRef.h"

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/ChildNotification.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IActionRequest.h"
#include "AppFramework/Framework/SceneGraph/INodeReference.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"

namespace {

constexpr tSceneNodeType kProtoBagTypeId = 3;
constexpr tSceneNodeType kProtoNodeTypeId = 76;
constexpr tSceneNodeType kProtoPlainFileBaseTypeId = 80;
// Files up to this format version name two projects by their old names.
constexpr uint32_t kProtoLastOldProjectNames = 0x8000C;
// Files from this format version on carry property overrides.
constexpr uint32_t kProtoFirstOverrides = 0x80002;

const QXString<char>* protoInterned(const char* text) {
    return UniqueString::Get(text);
}

const char* protoText(const QXString<char>* str) {
    return str != nullptr ? str->c_str() : "";
}

bool protoIsAssetBag(const FileBase* fb) {
    return fb != nullptr && fb->GetClassInfoV().m_typeID == kProtoBagTypeId;
}

} // namespace

// IProtoNode

const ISceneGNodeClassDescription& IProtoNode::GetClassInfoS() {
    return NodeClasses::IProtoNode;
}

ISceneGNode* IProtoNode::Clone() const {
    auto* copy = new IProtoNode(*this);
    cloneChildren(copy);
    return copy;
}

void IProtoNode::Visit(IVisitor& visitor) {
    visitor.Visit_IProtoNode(*this);
}

// Choosing the child that is already active succeeds without reaching the switch, even with force
// set. A null child goes on to the base.
bool IProtoNode::SetActiveChildByNode(ISceneGNode* child, bool force) {
    if (child != nullptr && child == GetActiveChild())
        return true;
    return ISwitchNode::SetActiveChildByNode(child, force);
}

// IProtoRef

const ISceneGNodeClassDescription& IProtoRef::GetClassInfoS() {
    return NodeClasses::IProtoRef;
}

// The held bag is left out on purpose: a copied pointer without its own dupl would be released
// twice. The overrides are copied in depth because each node uses up its own on activation.
IProtoRef::IProtoRef(const IProtoRef& other)
    : MGroup(other), m_key(other.m_key), m_subkey(other.m_subkey), m_bag(other.m_bag),
      m_project(other.m_project), m_version(other.m_version), m_component(other.m_component),
      m_extRef(other.m_extRef),
      m_overrides(other.m_overrides ? std::make_unique<IPropertyList>(*other.m_overrides) : nullptr) {}

// RemoveKids comes first because it needs m_heldBag to find a borrowed content group and give it
// back before the group base is destroyed. The release at the end covers clone mode, where
// RemoveKids leaves the bag held.
IProtoRef::~IProtoRef() {
    RemoveKids();
    m_overrides.reset();
    releaseHeldBag();
}

// The new bag is counted before the old one is released, and the member is switched in between, so
// m_heldBag never points at a bag whose last user has gone. Setting the same bag again must not
// add a second count.
void IProtoRef::holdBag(IAssetBag* bag) {
    if (bag == m_heldBag)
        return;
    IAssetBag::dupl(bag);
    IAssetBag* old = m_heldBag;
    m_heldBag = bag;
    IAssetBag::release(old);
}

void IProtoRef::releaseHeldBag() {
    IAssetBag* old = m_heldBag;
    m_heldBag = nullptr;
    IAssetBag::release(old);
}

// Loading

bool IProtoRef::loadComponent(bool deserialize) {
    // Names are interned, so the empty bag name is recognised by its pointer. False also comes
    // back when the load was already done.
    if (m_project == nullptr || !m_needsLoad || m_key == nullptr || m_bag == UniqueString::GetEmpty())
        return false;
    // Cleared before the work starts, so that a call coming back here during the load returns at
    // once, as when two external references lead to each other through GetPinPackage. It also
    // means that a failed load is not tried again until something sets the flag.
    m_needsLoad = false;

    if (m_extRef != nullptr) {
        QX_LOG(7, "RT", "IProtoRef", "LoadDependency",
               (deserialize ? "-->Deserializing ExternalRef=" : "-->Loading ExternalRef=")
                   << m_extRef->c_str() << " component=" << (m_component ? 1 : 0));
        ISceneGNode* other = GetExternallyReferencedNode();
        // A referenced node that can supply a pin package makes the local copy unnecessary.
        // Otherwise the bag named by project and bag serves as the fallback.
        if (other != nullptr && other != this && other->GetPinPackage() != nullptr)
            return true;
        // Inside an asset bag the reference is not resolved, and children already present are
        // kept.
        if (protoIsAssetBag(GetScene()) && GetNumChildren() > 0)
            return true;
    }

    IAssetBag* bag = IAssetBag::FindAssetBag(m_project, m_bag, nullptr);
    if (bag == nullptr)
        return false;
    holdBag(bag);
    IAssetBag::dupl(bag); // kept for the duration of the call
    // From here on each return has to release the extra count exactly once. After a failure the
    // node itself still holds the bag through m_heldBag.
    const bool loaded =
        deserialize ? bag->DeserializeAssetBag(nullptr, false) : bag->LoadAssetBag(nullptr, false);
    if (!loaded) {
        QX_LOG(3, "AssetBag", "IProtoRef", "LoadDependency",
               "\r\n!!! ERROR: loading asset bag " << protoText(m_bag));
        IAssetBag::release(bag);
        return false;
    }
    // With this flag the bag is loaded and held, but nothing is hung under the node and m_version
    // stays as it was.
    if (m_subclassWord & kInGlobalRef) {
        IAssetBag::release(bag);
        return true;
    }

    MGroup* content = bag->GetContentGroup();
    if (m_component && content != nullptr) {
        QX_LOG(7, "RT", "IProtoRef", "LoadDependency",
               "-->Hooking to *Component* Us=" << GetPath().c_str() << " ABnumRefs=" << bag->GetRefCount()
                                               << " AssetBag=" << bag->GetFileName(false).c_str()
                                               << " ComponentIsActive=" << (content->IsActive() ? 1 : 0));
        // The group may still be active under another reference to the same component. It is
        // switched off there before it moves, as there is one content group per bag and not one
        // per reference.
        if (content->IsActive())
            content->onActiveTraversal(false);
        InsertChild(content, -1);
        // Borrowed content must not be saved with the scene; RemoveKids reverses this when it
        // gives the group back.
        content->SetSaveable(false, true,
                             QXString<char>(deserialize ? "DeserializeDependency" : "LoadDependency"));
        if (deserialize)
            MGroup::DeserializeDependencies();
        else
            MGroup::LoadDependencies();
    } else {
        // The group is switched off while its children change and on again afterwards, so that the
        // clones are activated with it. The MGroup version is called by name because this class's
        // own override would load again and apply the overrides.
        const bool wasActive = IsActive();
        if (wasActive)
            MGroup::onActiveTraversal(false);
        bag->CloneDependent(m_key, m_subkey, this, !deserialize);
        if (wasActive)
            MGroup::onActiveTraversal(true);
    }
    // Recorded only when content was put in place; Write and registerProjBag pass this version on.
    m_version = bag->GetVersion();
    IAssetBag::release(bag);
    return true;
}

// In clone mode the result of the own load is the whole answer. In component mode the children's
// pass runs even if that load failed, and both have to succeed.
bool IProtoRef::LoadDependencies() {
    const bool loaded = LoadDependency() != nullptr;
    if (!m_component)
        return loaded;
    const bool children = MGroup::LoadDependencies();
    return loaded && children;
}

bool IProtoRef::DeserializeDependencies() {
    const bool loaded = DeserializeDependency() != 0;
    if (!m_component)
        return loaded;
    const bool children = MGroup::DeserializeDependencies();
    return loaded && children;
}

// Emptying

void IProtoRef::RemoveKids() {
    if (!m_component) {
        // The loop runs over a copy of the list, since deactivating a child may change m_children.
        // These children belong to this node, so they are removed outright, and the bag stays
        // held.
        if (IsActive())
            for (ISceneGNode* child : std::vector<ISceneGNode*>(m_children))
                child->onActiveTraversal(false);
        MGroup::RemoveChildren();
        return;
    }
    IAssetBag* bag = m_heldBag;
    if (bag == nullptr || bag->GetViewGroup() == nullptr)
        return;
    MGroup* content = bag->GetContentGroup();
    if (content == nullptr) {
        releaseHeldBag();
        return;
    }
    // Both answers are taken before the unhooking below changes the active state and the parent.
    const bool wasActive = content->IsActive();
    const bool weOwn = content->GetParent() == this;
    QX_LOG(7, "RT", "IProtoRef", "RemoveKids",
           "-->Unhooking *Component* Us=" << GetPath().c_str() << "  WeOwn=" << (weOwn ? "Yes" : "No")
                                          << " ABnumRefs=" << bag->GetRefCount()
                                          << "  protoRefNumChildren=" << GetNumChildren()
                                          << " AssetBag=" << bag->GetFileName(false).c_str());
    // The listing of the content group is dropped (never destroyed), wherever it stands among the children:
    // a component must not stay listed under two groups.
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (*it == content) {
            m_children.erase(it);
            break;
        }
    }
    // If another reference has taken the content group meanwhile, its parent is no longer this
    // node. Then only the stale listing goes, and the active state, the saveable mark and the
    // parent are left to the present holder.
    if (weOwn) {
        if (content->IsActive())
            content->onActiveTraversal(false);
        content->SetSaveable(true, false, QXString<char>("RemoveKids"));
        content->setParent(bag);
    }
    // Tests the state from before the unhooking, because the group has been switched off by now if
    // it was ours.
    if (wasActive) {
        ChildNotification n(content, ChildNotification::kChildRemoved);
        n.m_sender = this;
        SendChildNotification(n);
    }
    OnBoundsChanged();
    // Has to be last: this may be the final count, after which the runtime may delete the bag that
    // the content group belongs to.
    releaseHeldBag();
}

// Description

void IProtoRef::changeKey(const QXString<char>* key) {
    // The old children go before the flag is set and the new entry is loaded. An inactive node
    // stays empty until its next load.
    const bool wasActive = IsActive();
    m_key = key;
    onPropertyChanged(&g_PropDef_ProtoKey);
    RemoveKids();
    m_needsLoad = true;
    if (wasActive)
        LoadDependency();
}

void IProtoRef::changeBag(const QXString<char>* bag) {
    const bool wasActive = IsActive();
    // In component mode the bag must stay held until RemoveKids has run, since that finds the
    // borrowed group through m_heldBag and then releases the bag itself. Clones do not need this,
    // so their bag is let go at once.
    if (!m_component)
        releaseHeldBag();
    m_bag = bag;
    onPropertyChanged(&g_PropDef_ProtoBag);
    RemoveKids();
    m_needsLoad = true;
    if (wasActive)
        LoadDependency();
}

void IProtoRef::changeExtRef(const QXString<char>* ref) {
    RemoveKids();
    m_needsLoad = true;
    // Empty text is stored as null, which makes null the one form of "no external reference" that
    // the other methods test for.
    m_extRef = ref != nullptr && !ref->empty() ? ref : nullptr;
    if (IsActive()) {
        MGroup::onActiveTraversal(false);
        LoadDependency();
        MGroup::onActiveTraversal(true);
    }
}

// A null argument leaves that name as it is. Names are compared by pointer, so callers must pass
// interned strings. All names are set before the single reload: setting bag and key one after the
// other on an active node would load twice, the first time with the new bag and the old key. The
// group is emptied even if nothing changed.
void IProtoRef::SetProperties(const QXString<char>* project, const QXString<char>* bag,
                              const QXString<char>* key, bool load) {
    if (project != nullptr && project != m_project) {
        m_project = project;
        onPropertyChanged(&g_PropDef_ProtoProj);
    }
    if (bag != nullptr && bag != m_bag) {
        if (!m_component)
            releaseHeldBag();
        m_bag = bag;
        onPropertyChanged(&g_PropDef_ProtoBag);
    }
    if (key != nullptr && key != m_key) {
        m_key = key;
        onPropertyChanged(&g_PropDef_ProtoKey);
    }
    RemoveKids();
    m_needsLoad = true;
    if (load)
        LoadDependency();
}

// Takes the content group back after another reference to the same component has borrowed it. The
// flag has to be set, or the load would return without doing anything.
bool IProtoRef::ReacquireComponent() {
    if (!m_component)
        return false;
    RemoveKids();
    m_needsLoad = true;
    return LoadDependency() != nullptr;
}

// In component mode the hold is kept, as RemoveKids needs it to return the content group.
void IProtoRef::ClearAssetBag() {
    if (!m_component)
        releaseHeldBag();
}

QXString<char> IProtoRef::GetExtReference() const {
    if (m_extRef == nullptr)
        return QXString<char>();
    if (m_subclassWord & kGlobalExtRef)
        return QXString<char>("G ") + *m_extRef;
    return *m_extRef;
}

void IProtoRef::SetExtReference(const QXString<char>& text) {
    QXString<char> name = text;
    // "G:door" and "G door" both set the flag and store "door", and GetExtReference gives back "G
    // door". "Gate" fails the test on its second character and is kept whole as a path.
    if (text.size() >= 3 && text[0] == 'G' && (text[1] == ':' || text[1] == ' ')) {
        m_subclassWord |= kGlobalExtRef;
        name = QXString<char>(text.c_str() + 2);
    } else {
        m_subclassWord &= static_cast<uint16_t>(~kGlobalExtRef);
    }
    const QXString<char>* interned = UniqueString::Get(name.c_str());
    const QXString<char>* stored = interned->empty() ? nullptr : interned;
    if (stored == m_extRef)
        return;
    changeExtRef(stored);
}

// Three answers are possible: null when there is no reference or it does not resolve, this node
// itself when it has no scene or sits in an asset bag, and otherwise the node found. Callers must
// check for this node before forwarding, or they would call themselves.
ISceneGNode* IProtoRef::GetExternallyReferencedNode() {
    if (m_extRef == nullptr)
        return nullptr;
    FileBase* scene = GetScene();
    if (scene == nullptr || protoIsAssetBag(scene))
        return this;
    ISceneGNode* node = nullptr;
    if (m_subclassWord & kGlobalExtRef) {
        auto* graph = dynamic_cast<ISceneGraph*>(scene);
        node = graph != nullptr ? graph->GetGlobalReferences().GetReference(m_extRef)
                                : scene->GetGlobalReference(m_extRef);
    } else if (ISceneGNode* content = scene->GetContentNode()) {
        node = content->GetNodeFromPath(*m_extRef);
    }
    // An ancestor is refused as well, because a request forwarded to it could come back down to
    // this node.
    if (node == nullptr || node == this || node->IsAncestorOf(this))
        return nullptr;
    return node;
}

// Chooses the node that the runtime-variable methods below forward to: the one given by the
// ThisNode property, else the first child. An answer naming this node is passed over, since
// forwarding to it would never end. With null the callers fall back to their own MGroup storage.
ISceneGNode* IProtoRef::getThisNode() {
    IPropertyList values;
    if (Get(&g_PropDef_ThisNode, values, kValueAsHeld) != 0 && !values.empty()) {
        ISceneGNode* node = NodeProps::NodeFromValue(values.front().value);
        if (node != nullptr && node != this)
            return node;
    }
    return GetNthChild(0);
}

// Only a node inside an asset bag has its flag renewed; elsewhere the flag keeps its value. Write
// calls this first so that the saved word is current, and loadComponent uses the flag to skip the
// content.
void IProtoRef::updateInGRTStatus() {
    FileBase* scene = GetScene();
    if (!protoIsAssetBag(scene))
        return;
    auto* bag = dynamic_cast<ISceneGraph*>(scene);
    if (bag != nullptr && !bag->GetGlobalReferences().GetReferencedName(this, nullptr).empty())
        m_subclassWord |= kInGlobalRef;
    else
        m_subclassWord &= static_cast<uint16_t>(~kInGlobalRef);
}

// Lending the component

FileBase* IProtoRef::GetSceneOrAssetBag() {
    // Once an external reference is set, the held bag is no longer offered, even if the reference
    // does not resolve: the answer then comes from the node that owns the pin package, or is null.
    if (m_extRef == nullptr)
        return m_heldBag;
    ISceneGNode* node = GetExternallyReferencedNode();
    if (node == nullptr || node == this)
        return nullptr;
    IPinPackage* package = node->GetPinPackage();
    ISceneGNode* owner = package != nullptr ? package->GetNode() : nullptr;
    return owner != nullptr ? owner->GetSceneOrAssetBag() : nullptr;
}

// Asking for the package can trigger the load, so this call may change the children. An external
// node is asked first, and the own content serves if it has no package.
IPinPackage* IProtoRef::GetPinPackage() {
    LoadDependency();
    if (ISceneGNode* other = GetExternallyReferencedNode()) {
        if (other != this)
            if (IPinPackage* package = other->GetPinPackage())
                return package;
    }
    ISceneGNode* first = GetNthChild(0);
    if (first == nullptr)
        return nullptr;
    if (!m_component)
        return first->GetPinPackage();
    // In component mode the package sits deeper: first child (a switch), its active child, that
    // group's first child. A missing step gives null.
    auto* proto = dynamic_cast<ISwitchNode*>(first);
    if (proto == nullptr)
        return nullptr;
    ISceneGNode* active = proto->GetActiveChild();
    MGroup* group = active != nullptr ? active->GetGroupInterface() : nullptr;
    ISceneGNode* root = group != nullptr ? group->GetNthChild(0) : nullptr;
    return root != nullptr ? root->GetPinPackage() : nullptr;
}

bool IProtoRef::GetRuntimeVariable(const QXString<char>& name, IVariant& out) {
    if (ISceneGNode* node = getThisNode())
        return node->GetRuntimeVariable(name, out);
    return MGroup::GetRuntimeVariable(name, out);
}

void IProtoRef::SetRuntimeVariable(const QXString<char>& name, const IVariant& value) {
    if (ISceneGNode* node = getThisNode())
        node->SetRuntimeVariable(name, value);
    else
        MGroup::SetRuntimeVariable(name, value);
}

QXString<char>* IProtoRef::GetRuntimeVariable(const QXString<char>& name) {
    if (ISceneGNode* node = getThisNode())
        return node->GetRuntimeVariable(name);
    return MGroup::GetRuntimeVariable(name);
}

void IProtoRef::SetRuntimeVariable(const QXString<char>& name, const QXString<char>& value) {
    if (ISceneGNode* node = getThisNode())
        node->SetRuntimeVariable(name, value);
    else
        MGroup::SetRuntimeVariable(name, value);
}

void IProtoRef::AddToRuntimeVariables(VDictionary* values) {
    if (ISceneGNode* node = getThisNode())
        node->AddToRuntimeVariables(values);
    else
        MGroup::AddToRuntimeVariables(values);
}

void IProtoRef::RemoveRuntimeVariable(const QXString<char>& name) {
    if (ISceneGNode* node = getThisNode())
        node->RemoveRuntimeVariable(name);
    else
        MGroup::RemoveRuntimeVariable(name);
}

CountedPointer<VDictionary> IProtoRef::GetRuntimeVariables() {
    if (ISceneGNode* node = getThisNode())
        return node->GetRuntimeVariables();
    return MGroup::GetRuntimeVariables();
}

void IProtoRef::OnActionRequest(IActionRequest& request) {
    // Requests from a direct child travel up through the group; others are handed down to the
    // content.
    if (request.m_node != nullptr && IsNodeADirectChild(request.m_node)) {
        MGroup::OnActionRequest(request);
        return;
    }
    ISceneGNode* target = GetNthChild(0);
    if (target == nullptr)
        return;
    // Skips the levels that the component's switch adds, going by first children here and not by
    // the active child as GetPinPackage does.
    if (m_component && target->GetType() == kProtoNodeTypeId && target->GetGroupInterface() != nullptr) {
        target = target->GetGroupInterface()->GetNthChild(0);
        if (target != nullptr && target->GetGroupInterface() != nullptr)
            target = target->GetGroupInterface()->GetNthChild(0);
        if (target == nullptr)
            return;
    }
    // The target must see this node as the requester, while the caller gets its request back
    // unchanged.
    ISceneGNode* saved = request.m_node;
    request.m_node = this;
    target->OnActionRequest(request);
    request.m_node = saved;
}

uint32_t IProtoRef::GetTotalTime() const {
    // The total depends on the children, which may not be there yet; hence the load from a const
    // method.
    const_cast<IProtoRef*>(this)->LoadDependency();
    return MGroup::GetTotalTime();
}

bool IProtoRef::Validate() {
    MGroup::Validate();
    return true;
}

void IProtoRef::Visit(IVisitor& visitor) {
    visitor.Visit_IProtoRef(*this);
}

// Activation

void IProtoRef::onActiveTraversal(bool active) {
    if (!active) {
        // If the content group is gone or now hangs under another reference, passing the
        // deactivation on would switch it off there. Only this node's own state is changed then.
        if (m_component && m_heldBag != nullptr &&
            (m_heldBag->GetViewGroup() == nullptr || m_heldBag->GetContentGroup() == nullptr ||
             m_heldBag->GetContentGroup()->GetParent() != this)) {
            if (IsActive())
                ISceneGNode::onActiveTraversal(false);
            return;
        }
        MGroup::onActiveTraversal(false);
        return;
    }
    LoadDependency();
    MGroup::onActiveTraversal(true);
    // Overrides read from the file need the loaded child, so they wait until after the load and
    // the activation. SetProp moves the iterator on; the first entry refused, with 0, ends the
    // loop. The list is then dropped, so later activations do not apply it again.
    if (m_overrides) {
        if (ISceneGNode* first = GetNthChild(0)) {
            auto it = m_overrides->begin();
            auto end = m_overrides->end();
            while (it != end && first->SetProp(it, end) != 0) {
            }
        }
        m_overrides.reset();
    }
}

// Properties

unsigned int IProtoRef::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_ProtoExtRef) {
        out.emplace_back(nullptr, info, IVariant(GetExtReference()));
        return 1;
    }
    if (info == &g_PropDef_ProtoProj || info == &g_PropDef_ProtoBag || info == &g_PropDef_ProtoKey) {
        const QXString<char>* value = info == &g_PropDef_ProtoProj  ? m_project
                                      : info == &g_PropDef_ProtoBag ? m_bag
                                                                    : m_key;
        // A name never set is reported as the interned empty string, so readers do not meet a null
        // pointer.
        out.emplace_back(nullptr, info, IVariant(value != nullptr ? value : UniqueString::GetEmpty()));
        return 1;
    }
    if (info == &g_PropDef_PRNeedsBag) {
        out.emplace_back(nullptr, info, IVariant((m_subclassWord & kNeedsBag) != 0));
        return 1;
    }
    if (info == &g_PropDef_IsComponent) {
        out.emplace_back(nullptr, info, IVariant(m_component));
        return 1;
    }
    return MGroup::Get(info, out, as);
}

// The first child is offered the property first, then the group, and only then this node, so what
// the child accepts goes no further. The iterator stands past the entry when 1 is returned.
unsigned int IProtoRef::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    if (ISceneGNode* first = GetNthChild(0))
        if (const unsigned int n = first->Set(it, end))
            return n;
    if (const unsigned int n = MGroup::Set(it, end))
        return n;
    const _data_member_info* info = it->info;
    const IVariant& value = it->value;
    if (info == &g_PropDef_ProtoExtRef) {
        const QXString<char> text = value.toString();
        ++it;
        SetExtReference(text);
        return 1;
    }
    if (info == &g_PropDef_ProtoProj) {
        const QXString<char>* project = UniqueString::Get(value.toString().c_str());
        ++it;
        // Unlike a new bag or key, a new project is only recorded: the present children stay, and
        // the name counts at the next load.
        if (project != m_project) {
            m_project = project;
            onPropertyChanged(&g_PropDef_ProtoProj);
        }
        return 1;
    }
    if (info == &g_PropDef_ProtoBag || info == &g_PropDef_ProtoKey) {
        const QXString<char>* name = UniqueString::Get(value.toString().c_str());
        ++it;
        if (info == &g_PropDef_ProtoBag && name != m_bag)
            changeBag(name);
        else if (info == &g_PropDef_ProtoKey && name != m_key)
            changeKey(name);
        return 1;
    }
    if (info == &g_PropDef_PRNeedsBag) {
        if (value.toBool())
            m_subclassWord |= kNeedsBag;
        else
            m_subclassWord &= static_cast<uint16_t>(~kNeedsBag);
        ++it;
        return 1;
    }
    if (info == &g_PropDef_IsComponent) {
        const bool component = value.toBool();
        ++it;
        // Has to run under the old mode. With m_component switched first, a borrowed content group
        // would be removed as if it were this node's own, or clones would be looked for in the
        // bag.
        RemoveKids();
        m_component = component;
        return 1;
    }
    return 0;
}

// Files

void IProtoRef::Write(Storage& out) {
    updateInGRTStatus();
    // Both bits are rebuilt from the members, so Read can tell from the word whether an external
    // reference index follows the four names.
    m_subclassWord = static_cast<uint16_t>(m_subclassWord & ~(kComponentMode | kHasExtRef));
    if (m_component)
        m_subclassWord |= kComponentMode;
    if (m_extRef != nullptr)
        m_subclassWord |= kHasExtRef;
    // The node base is written and not the group, because the children come from the bag again at
    // the next load. The group's location therefore has to be written here by hand.
    ISceneGNode::Write(out);
    const FileBase* fb = GetFileBase();
    out << NodeProps::stringIndex(fb, m_key) << NodeProps::stringIndex(fb, m_subkey)
        << NodeProps::stringIndex(fb, m_bag) << NodeProps::stringIndex(fb, m_project);
    if (m_extRef != nullptr)
        out << NodeProps::stringIndex(fb, m_extRef);
    // The closing zero is the override count that Read expects; overrides still pending are not
    // saved.
    out << m_version << m_groupLocation.x << m_groupLocation.y << static_cast<uint8_t>(0);
}

// Takes the fields in the order Write puts them. Key and bag go through the change methods, so a
// node that already had content is emptied and marked for loading.
void IProtoRef::Read(FileBase* file, Storage& in) {
    ISceneGNode::Read(file, in);
    if (m_subclassWord & kComponentMode)
        m_component = true;
    uint32_t index = 0;
    in >> index;
    const QXString<char>* key = NodeProps::stringAt(file, index);
    if (key != m_key)
        changeKey(key);
    in >> index;
    m_subkey = NodeProps::stringAt(file, index);
    in >> index;
    const QXString<char>* bag = NodeProps::stringAt(file, index);
    if (bag != m_bag)
        changeBag(bag);
    in >> index;
    const QXString<char>* project = NodeProps::stringAt(file, index);
    // Done on interned pointers and before the comparison with m_project, so the old names are
    // never stored. A file of version 0x8000C is translated, one of 0x8000D is not.
    if (NodeProps::formatVersionOf(file) <= kProtoLastOldProjectNames) {
        if (project == protoInterned("Special_Effects"))
            project = protoInterned("Props");
        else if (project == protoInterned("LettrRecogExploreVisuals"))
            project = protoInterned("LetterRecognition");
    }
    if (project != m_project) {
        m_project = project;
        onPropertyChanged(&g_PropDef_ProtoProj);
    }
    if (m_subclassWord & kHasExtRef) {
        in >> index;
        const QXString<char>* ref = NodeProps::stringAt(file, index);
        const QXString<char>* stored = ref != nullptr && !ref->empty() ? ref : nullptr;
        if (stored != m_extRef)
            changeExtRef(stored);
    } else if (project == protoInterned("Components")) {
        // Without an external reference, this project name alone turns on component mode, even if
        // the bit in the word is clear.
        m_component = true;
    }
    in >> m_version >> m_groupLocation.x >> m_groupLocation.y;
    // A file of version 0x80001 has no count byte, and reading one would take the first byte of
    // whatever follows.
    if (NodeProps::formatVersionOf(file) >= kProtoFirstOverrides) {
        uint8_t count = 0;
        in >> count;
        if (count != 0) {
            auto overrides = std::make_unique<IPropertyList>();
            for (uint8_t i = 0; i < count; ++i) {
                IProperty entry;
                entry.Read(file, in);
                // An entry with an unknown property is still read in full to keep the stream in
                // step, and only then left out.
                if (entry.info != nullptr)
                    overrides->push_back(entry);
            }
            m_overrides = std::move(overrides);
        }
    }
}

void IProtoRef::registerProjBag(FileBase& fb, const QXString<char>* key) {
    KeyAssetFile* file = fb.GetOpenFile();
    const QXString<char>* empty = UniqueString::GetEmpty();
    // A node marked kNeedsBag registers its bag without naming a key.
    const QXString<char>* registeredKey = (m_subclassWord & kNeedsBag) ? nullptr : key;
    if (fb.GetClassInfoV().m_typeID == kProtoBagTypeId) {
        auto* bag = dynamic_cast<ISceneGraph*>(&fb);
        MGroup* content = bag != nullptr ? bag->GetContentGroup() : nullptr;
        MGroup* parent = GetParent();
        // A reference directly under the content group belongs to no entry, so there is nothing to
        // register it under.
        if (parent == nullptr || parent == content)
            return;
        // Climbs to the ancestor just below the content group, whose name is the entry that
        // depends on the other bag. For content > "Door" > group > this node, the map key is
        // "Door".
        ISceneGNode* top = parent;
        while (top->GetParent() != nullptr && top->GetParent() != content)
            top = top->GetParent();
        const QXString<char>* mapKey = top->GetName() != nullptr ? top->GetName() : empty;
        if (file != nullptr)
            file->RegisterProjBag(m_project, m_bag, registeredKey, m_version, mapKey);
        return;
    }
    if (m_bag == nullptr || m_bag == empty)
        return;
    // A shortcut to this node with flag bit 0x1 set keeps the bag from being registered. Nodes
    // marked kNeedsBag and plain file bases skip the search and register in any case.
    if (!(m_subclassWord & kNeedsBag) && fb.GetClassInfoV().m_typeID != kProtoPlainFileBaseTypeId) {
        if (MGroup* shortcuts = fb.GetShortcutGroup()) {
            for (ISceneGNode* child : shortcuts->GetChildren()) {
                auto* reference = dynamic_cast<INodeReference*>(child);
                if (reference != nullptr && reference->HasReference(this) &&
                    (reference->GetReferenceFlags() & 0x1))
                    return;
            }
        }
    }
    // Outside an asset bag there is no entry to name, so the map key is empty.
    if (file != nullptr)
        file->RegisterProjBag(m_project, m_bag, registeredKey, m_version, empty);
}

// Write stores these names as indices into the file's string table, so they have to be registered
// before it runs. Names that are null are left out.
void IProtoRef::RegisterSharedResources(FileBase& fb) {
    ISceneGNode::RegisterSharedResources(fb);
    IUniqueStringTable& strings = fb.GetStringTable();
    for (const QXString<char>* str : {m_key, m_subkey, m_bag, m_project, m_extRef})
        if (str != nullptr)
            strings.RegisterString(str);
    registerProjBag(fb, m_key);
}

void IProtoRef::RegisterKeyResources(FileBase& fb, const QXString<char>* key) {
    if (key != nullptr)
        fb.GetStringTable().RegisterString(key);
    // The key text is registered either way, but such a node registers its bag without a key, so a
    // further key would add nothing.
    if (m_subclassWord & kNeedsBag)
        return;
    registerProjBag(fb, key);
}
