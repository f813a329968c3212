/*
 * Lets a named node steer a list of other nodes, chiefly prototype references whose project, bag
 * and key it changes together. A listing is held twice: in the node's own vector and in a
 * process-wide map from listed node to holder. The map lets a deleted node be taken out of the
 * vectors that point to it, so additions go through listNode and removals have to change both
 * sides. The flags decide which names SetProperties replaces and where the node's own name is
 * registered for saving.
 */
#include "AppFramework/Framework/SceneGraph/INodeReference.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "AppFramework/Framework/Files/IProtoRef.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/Mutex.h"

namespace {

constexpr tSceneNodeType kNodeRefProtoTypeId = 77;

// Two properties share the exported bit, so setting either one changes what both report. A result
// of 0 sends the caller on to the base class.
uint32_t nodeRefFlagOf(const _data_member_info* info) {
    if (info == &g_PropDef_AutoSaveGame || info == &g_PropDef_SupervisorControlled)
        return INodeReference::kExported;
    if (info == &g_PropDef_TransferScenes)
        return INodeReference::kNeedsBagName;
    if (info == &g_PropDef_NumTransfers)
        return INodeReference::kNeedsKeyName;
    return 0;
}

QXString<char> nodeRefText(const QXString<char>* str) {
    return str != nullptr ? *str : QXString<char>();
}

} // namespace

// The listed nodes of every node reference, by node, so that a node's deletion can take it out of them.
struct NodeReferenceListings {
    QX::Mutex mutex;
    // One pair stands for one listing, so a node listed by two references has two pairs.
    std::unordered_multimap<ISceneGNode*, INodeReference*> holders;
    // Follows holders.size() after each change, so that ForgetNode can return without taking the
    // lock when nothing is listed.
    std::atomic<size_t> count{0};

    static NodeReferenceListings& get() {
        static NodeReferenceListings* listings = new NodeReferenceListings; // lives past static destruction
        return *listings;
    }
    void add(ISceneGNode* node, INodeReference* holder) {
        QX::MutexLock lock(mutex);
        holders.emplace(node, holder);
        count.store(holders.size());
    }
    void remove(ISceneGNode* node, INodeReference* holder) {
        QX::MutexLock lock(mutex);
        auto range = holders.equal_range(node);
        for (auto it = range.first; it != range.second; ++it) {
            // Takes a single pair, to match a single removed listing. The loop has to end after
            // the erase, which invalidates its iterator.
            if (it->second == holder) {
                holders.erase(it);
                break;
            }
        }
        count.store(holders.size());
    }
};

const ISceneGNodeClassDescription& INodeReference::GetClassInfoS() {
    return NodeClasses::INodeReference;
}

INodeReference::INodeReference(const INodeReference& other) : ISceneGNode(other), m_flags(other.m_flags) {
    // Each copied listing gets its own pair in the map; copying the vector alone would leave the
    // copy out of ForgetNode's reach.
    for (ISceneGNode* node : other.m_nodes)
        listNode(node);
}

INodeReference::~INodeReference() {
    // A pair left behind would make ForgetNode edit the vector of a destroyed holder.
    for (ISceneGNode* node : m_nodes)
        NodeReferenceListings::get().remove(node, this);
}

void INodeReference::ForgetNode(ISceneGNode* node) {
    NodeReferenceListings& listings = NodeReferenceListings::get();
    if (listings.count.load() == 0)
        return;
    QX::MutexLock lock(listings.mutex);
    auto range = listings.holders.equal_range(node);
    for (auto it = range.first; it != range.second; ++it) {
        std::vector<ISceneGNode*>& nodes = it->second->m_nodes;
        // The holder's vector is edited directly, because RemoveNode would erase pairs from the
        // range this loop is walking. Repeated listings of the node go in the same step.
        nodes.erase(std::remove(nodes.begin(), nodes.end(), node), nodes.end());
    }
    listings.holders.erase(range.first, range.second);
    listings.count.store(listings.holders.size());
}

void INodeReference::listNode(ISceneGNode* node) {
    m_nodes.push_back(node);
    NodeReferenceListings::get().add(node, this);
}

bool INodeReference::AddNode(ISceneGNode* node) {
    if (HasReference(node))
        return false;
    listNode(node);
    return true;
}

bool INodeReference::RemoveNode(ISceneGNode* node) {
    auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
    if (it == m_nodes.end())
        return false;
    m_nodes.erase(it);
    NodeReferenceListings::get().remove(node, this);
    return true;
}

bool INodeReference::HasReference(ISceneGNode* node) const {
    return std::find(m_nodes.begin(), m_nodes.end(), node) != m_nodes.end();
}

bool INodeReference::SetProperties(const QXString<char>& project, const QXString<char>& bag,
                                   const QXString<char>& key, bool load) {
    bool allFound = true;
    // By position in the current list: re-targeting may delete nodes, which leave the list as they go.
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        ISceneGNode* node = m_nodes[i];
        // Listed nodes of other types stay in the list and do not affect the result.
        if (node == nullptr || node->GetType() != kNodeRefProtoTypeId)
            continue;
        auto* ref = dynamic_cast<IProtoRef*>(node);
        if (ref == nullptr)
            continue;
        const QXString<char> useProject = !project.empty() ? project : nodeRefText(ref->GetProject());
        // With flags 0x3 (exported and needing a bag name), an empty project, bag B and key K, the
        // reference is aimed at its own project, bag B and its own key.
        const QXString<char> useBag =
            (m_flags & kNeedsBagName) && !bag.empty() ? bag : nodeRefText(ref->GetBag());
        const QXString<char> useKey =
            (m_flags & kNeedsKeyName) && !key.empty() ? key : nodeRefText(ref->GetKey());
        // The asset is checked before the reference is touched, so a missing one leaves that
        // reference as it was while the loop goes on to the remaining nodes.
        if (AssetStoreMgr::CheckPackExists(useProject, useBag, true, useKey,
                                           AssetStoreMgr::sm_defaultSearchPath)) {
            ref->SetProperties(UniqueString::Get(useProject.c_str()), UniqueString::Get(useBag.c_str()),
                               UniqueString::Get(useKey.c_str()), load);
        } else {
            QX_LOG(4, "SceneGraph", "INodeReference", "SetProperties",
                   "Could not set properties on node ref. Asset does not exist -> "
                       << "Proj: " << useProject.c_str() << ", Bag: " << useBag.c_str()
                       << ", Key: " << useKey.c_str());
            allFound = false;
        }
    }
    return allFound;
}

void INodeReference::Write(Storage& out) {
    ISceneGNode::Write(out);
    // Flags, count, then a type byte and a 32-bit id for each node: Read depends on this order and
    // on these widths.
    out << m_flags << static_cast<uint32_t>(m_nodes.size());
    for (ISceneGNode* node : m_nodes)
        out << static_cast<uint8_t>(node->GetType()) << static_cast<uint32_t>(node->GetResID());
}

void INodeReference::Read(FileBase* file, Storage& in) {
    ISceneGNode::Read(file, in);
    uint32_t count = 0;
    in >> m_flags >> count;
    m_nodes.reserve(m_nodes.size() + Storage::reserveFor(count, sizeof(ISceneGNode*)));
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t type = 0;
        uint32_t id = 0;
        in >> type >> id;
        // An entry without a resource id names no node of the file: nothing is made for it.
        if (id == 0 || file == nullptr)
            continue;
        // listNode makes no duplicate test, unlike AddNode, so a node named twice in the file is
        // listed twice.
        if (ISceneGNode* node = file->PreReadResource(static_cast<tSceneNodeType>(type), id))
            listNode(node);
    }
}

void INodeReference::Visit(IVisitor& visitor) {
    visitor.Visit_ISceneGNode(*this);
}

void INodeReference::RegisterSharedResources(FileBase& fb) {
    const QXString<char>* name = GetName() != nullptr ? GetName() : UniqueString::GetEmpty();
    KeyAssetFile* file = fb.GetOpenFile();
    // An exported node with an open file registers its name together with the names it needs;
    // otherwise the name is just another shared string.
    if ((m_flags & kExported) && file != nullptr)
        file->RegisterNodeRef(name, (m_flags & kNeedsBagName) != 0, (m_flags & kNeedsKeyName) != 0);
    else
        fb.GetStringTable().RegisterString(name);
}

unsigned int INodeReference::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (const uint32_t bit = nodeRefFlagOf(info)) {
        out.emplace_back(nullptr, info, IVariant(static_cast<int32_t>((m_flags & bit) != 0 ? 1 : 0)));
        return 1;
    }
    return ISceneGNode::Get(info, out, as);
}

unsigned int INodeReference::Set(std::vector<IProperty>::iterator& it,
                                 std::vector<IProperty>::iterator& end) {
    if (it != end) {
        if (const uint32_t bit = nodeRefFlagOf(it->info)) {
            if (it->value.toBool())
                m_flags |= bit;
            else
                m_flags &= ~bit;
            // One property is used up, so the iterator steps past it; a caller looping over the
            // list would otherwise meet it again.
            ++it;
            return 1;
        }
    }
    return ISceneGNode::Set(it, end);
}
