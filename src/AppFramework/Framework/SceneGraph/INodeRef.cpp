/*
 * Keeps pointers between scene nodes usable while nodes are found late, saved, loaded and deleted.
 * References to the same node share a table entry, which turns its stored path into a node on
 * request and back into a path when the node is about to go. The count kept on the node follows
 * the attached references, so attaching, detaching, resolving and invalidating have to adjust it.
 * A file's table must be read before its references, because a reference stores just the entry's
 * id. The lighter pointer at the top works alone, without entry or count.
 */
#include "AppFramework/Framework/SceneGraph/INodeRef.h"

#include <algorithm>
#include <vector>

#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

// iNodePtr

iNodePtr::iNodePtr(const iNodePtr& other) : m_path(other.GetRelPath()) {}

ISceneGNode* iNodePtr::Get() const {
    if (m_target != nullptr || m_resolved)
        return m_target;
    // Without a base nothing is cached, so a call made before SetBase does not stop a later one
    // from resolving the path.
    if (m_path != nullptr && m_base != nullptr) {
        m_target = m_base->GetNodeFromPath(*m_path);
        m_resolved = true;
        return m_target;
    }
    return nullptr;
}

void iNodePtr::Set(ISceneGNode* node) {
    // Setting null after a failed lookup is not a no-op: it clears m_resolved, so the next Get
    // tries the path again.
    if (node == m_target && (node != nullptr || !m_resolved))
        return;
    m_target = node;
    m_resolved = false;
    // The stored path belongs to the previous target and goes when a new node is set. With null it
    // stays, and the next Get can find the target from it again.
    if (node != nullptr)
        m_path = nullptr;
}

void iNodePtr::Set(const QXString<char>& path) {
    if (m_path != nullptr && *m_path == path)
        return;
    m_path = UniqueString::Get(path);
    // The old target answered the old path, so it is dropped and the next Get looks up the new
    // one.
    m_target = nullptr;
    m_resolved = false;
}

const QXString<char>* iNodePtr::GetRelPath() const {
    if (m_path != nullptr)
        return m_path;
    if (m_target != nullptr && m_base != nullptr) {
        QXString<char> path;
        m_base->GetRelativePath(path, m_target);
        m_path = UniqueString::Get(path);
    }
    return m_path;
}

const QXString<char>* iNodePtr::GetPath() const {
    return m_target != nullptr ? UniqueString::Get(m_target->GetPath()) : nullptr;
}

void iNodePtr::RegisterSharedResources(FileBase& file) const {
    // Only a path without a target needs the string table, since Write stores a known target as
    // type and id.
    if (m_target == nullptr && m_path != nullptr)
        file.GetStringTable().RegisterString(m_path);
}

void iNodePtr::Write(FileBase* file, Storage& out) const {
    ISceneGNode* target = m_target;
    if (target == nullptr && m_path != nullptr && m_base != nullptr)
        target = Get();
    // A target is stored as a type byte and a 32-bit id, an empty pointer as the single byte 0,
    // and a path that finds nothing as 255 and a string index. Read tells them apart by the first
    // byte.
    if (target != nullptr) {
        out << static_cast<unsigned char>(target->GetType());
        out << static_cast<uint32_t>(target->GetResID());
    } else if (m_path == nullptr) {
        out << static_cast<unsigned char>(0);
    } else {
        out << static_cast<unsigned char>(255);
        out << NodeProps::stringIndex(file, m_path);
    }
}

void iNodePtr::Read(FileBase* file, Storage& in) {
    m_target = nullptr;
    m_path = nullptr;
    m_resolved = false;
    unsigned char kind;
    in >> kind;
    // An empty pointer is one byte long; reading a value here would eat into the next record.
    if (kind == 0)
        return;
    uint32_t value;
    in >> value;
    if (kind == 255)
        m_path = NodeProps::stringAt(file, value);
    else if (value != 0 && file != nullptr)
        m_target = file->PreReadResource(kind, value);
}

// iNodeReferenceTracker

void iNodeReferenceTracker::resolve() {
    if (m_node != nullptr || m_table == nullptr || m_table->GetOwner() == nullptr || m_path.empty())
        return;
    ISceneGNode* found = m_table->GetOwner()->GetNodeFromPath(m_path);
    // A node of another type at that path is refused. The path stays, so a later call can try
    // again.
    if (found == nullptr || found->GetType() != m_nodeType)
        return;
    m_node = found;
    // attach could not count references while the entry had no node, so they are added together
    // here: three waiting references raise the count by 3.
    found->m_refCount += static_cast<int32_t>(m_references.size());
    m_path.clear();
}

ISceneGNode* iNodeReferenceTracker::GetNode() {
    resolve();
    return m_node;
}

QXString<char> iNodeReferenceTracker::GetPath() {
    if (m_node != nullptr)
        m_node->GetNodePath(m_path);
    return m_path;
}

void iNodeReferenceTracker::invalidateNode() {
    if (m_node == nullptr)
        return;
    INodeRef::targetsChanged();
    // The path has to be taken while the node still exists; resolve later uses it to find a
    // successor.
    m_node->GetNodePath(m_path);
    m_node->m_refCount -= static_cast<int32_t>(m_references.size());
    m_node = nullptr;
}

void iNodeReferenceTracker::write(FileBase* file, Storage& out) {
    out << m_id << m_persistent << static_cast<short>(m_nodeType);
    // An id helps only if the node itself reaches the file. Any other node is written as id 0
    // followed by its path.
    const bool byId = m_node != nullptr && m_node->GetResID() != 0 && FileBase::DoesNodeGetSaved(m_node);
    if (byId) {
        out << static_cast<uint32_t>(m_node->GetResID());
        return;
    }
    out << uint32_t(0);
    out << GetPath();
}

void iNodeReferenceTracker::read(FileBase* file, Storage& in) {
    INodeRef::targetsChanged();
    m_node = nullptr;
    m_path.clear();
    in >> m_id;
    if (NodeProps::formatVersionOf(file) >= 0x90012) {
        short type;
        uint32_t resID;
        in >> m_persistent >> type >> resID;
        m_nodeType = type;
        if (resID != 0) {
            if (file != nullptr)
                m_node = file->PreReadResource(type, resID);
        } else {
            in >> m_path;
        }
        return;
    }
    // Older entries hold a word that is skipped and a kind byte: 0 means nothing follows, 255 a
    // path, and other values are a node type followed by its id.
    uint32_t ignored;
    unsigned char kind;
    in >> ignored >> kind;
    m_nodeType = 0;
    m_persistent = 0xFF;
    if (kind == 255) {
        in >> m_path;
    } else if (kind != 0) {
        uint32_t resID;
        in >> resID;
        if (resID != 0 && file != nullptr)
            m_node = file->PreReadResource(kind, resID);
    }
}

// INodeRef

std::atomic<uint64_t> INodeRef::s_targetChanges{0};

INodeRef::INodeRef(ISceneGNode* node) {
    SetNode(node, nullptr);
}

INodeRef::INodeRef(const INodeRef& other) {
    if (other.m_tracker != nullptr)
        attach(other.m_tracker);
}

INodeRef& INodeRef::operator=(const INodeRef& other) {
    if (this != &other && other.m_tracker != m_tracker) {
        // Still attached to the other reference, this entry outlives the detach below, which may
        // erase only the old entry.
        iNodeReferenceTracker* target = other.m_tracker;
        detach();
        if (target != nullptr)
            attach(target);
    }
    return *this;
}

INodeRef::~INodeRef() {
    detach();
}

void INodeRef::attach(iNodeReferenceTracker* tracker) {
    targetsChanged();
    m_tracker = tracker;
    tracker->m_references.push_back(this);
    if (tracker->m_node != nullptr)
        ++tracker->m_node->m_refCount;
}

void INodeRef::detach() {
    iNodeReferenceTracker* tracker = m_tracker;
    if (tracker == nullptr)
        return;
    targetsChanged();
    m_tracker = nullptr;
    auto& refs = tracker->m_references;
    refs.erase(std::remove(refs.begin(), refs.end(), this), refs.end());
    if (tracker->m_node != nullptr)
        --tracker->m_node->m_refCount;
    // deleteEntry destroys the tracker and refs with it, so neither may be touched afterwards.
    // While deleteEntry itself is detaching references, m_table is null and this step is skipped.
    if (refs.empty() && tracker->m_table != nullptr)
        tracker->m_table->deleteEntry(tracker);
}

void INodeRef::SetNode(ISceneGNode* node, INodeRefTable* table) {
    if (m_tracker != nullptr) {
        // An entry that still holds a path may stand for this very node; resolving first lets the
        // comparison see it.
        m_tracker->resolve();
        if (m_tracker->m_node == node && node != nullptr)
            return;
        // Read before detach, which may destroy the entry. It replaces the argument, so an
        // attached reference stays in its table.
        table = m_tracker->m_table;
        detach();
        if (node == nullptr)
            return;
    }
    if (node == nullptr)
        return;
    if (table == nullptr) {
        FileBase* fb = node->GetFileBase();
        // A node outside a file base has no table, and the reference stays empty.
        if (fb == nullptr)
            return;
        table = &fb->GetNodeRefTable();
    }
    attach(table->getTracker(node, true));
}

void INodeRef::Write(FileBase*, Storage& out) const {
    // Only persistent entries with an id are stored in the table; a reference to any other entry is stored
    // as none, so that the file never names an entry it does not hold.
    const bool stored = m_tracker != nullptr && m_tracker->m_id != -1 &&
                        (m_tracker->m_persistent & iNodeReferenceTracker::kPersistent) != 0;
    out << static_cast<int32_t>(stored ? m_tracker->m_id : -1);
}

void INodeRef::Read(FileBase* file, Storage& in) {
    int32_t id;
    in >> id;
    // Detaching first leaves the reference empty if the id turns out to be unknown and the
    // exception is thrown.
    detach();
    if (id == -1)
        return;
    iNodeReferenceTracker* tracker = file != nullptr ? file->GetNodeRefTable().findEntry(id) : nullptr;
    if (tracker == nullptr)
        throw IException(static_cast<IException::Code>(5120), "Error reading in NodeRef Table");
    attach(tracker);
}

// INodeRefTable

INodeRefTable::~INodeRefTable() {
    Clear();
}

iNodeReferenceTracker* INodeRefTable::getTracker(ISceneGNode* node, bool create) {
    for (auto& entry : m_entries) {
        // An entry known by its path may lead to this node; without resolving it, the node could
        // get a second entry.
        entry->resolve();
        if (entry->m_node == node && node != nullptr)
            return entry.get();
    }
    return create ? addEntry(node) : nullptr;
}

iNodeReferenceTracker* INodeRefTable::addEntry(ISceneGNode* node) {
    // The lowest id no entry holds: among n entries it is at most n, so one pass over the table marks the
    // candidates (asking findEntry for 0, 1, 2, ... would make adding n entries cost n cubed).
    std::vector<bool> taken(m_entries.size() + 1, false);
    for (const auto& held : m_entries)
        if (held->m_id >= 0 && size_t(held->m_id) < taken.size())
            taken[size_t(held->m_id)] = true;
    int32_t id = 0;
    // With ids 0, 1 and 3 held, taken has four slots and slot 2 is free; with 0, 1 and 2 held the
    // search ends at 3. Three entries cannot fill four slots, so the loop stops inside the vector.
    while (taken[size_t(id)])
        ++id;
    auto entry = std::make_unique<iNodeReferenceTracker>();
    entry->m_node = node;
    entry->m_nodeType = node != nullptr ? node->GetType() : 0;
    entry->m_persistent = 0xFF;
    entry->m_id = id;
    entry->m_table = this;
    m_entries.push_back(std::move(entry));
    return m_entries.back().get();
}

iNodeReferenceTracker* INodeRefTable::findEntry(int32_t id) const {
    if (id == -1)
        return nullptr;
    for (const auto& entry : m_entries)
        if (entry->m_id == id)
            return entry.get();
    return nullptr;
}

void INodeRefTable::deleteEntry(iNodeReferenceTracker* entry) {
    auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.get() == entry; });
    if (it == m_entries.end())
        return;
    std::unique_ptr<iNodeReferenceTracker> owned = std::move(*it);
    m_entries.erase(it);
    // Detach what is still attached; the entry is already out of the table, so nothing erases it twice.
    owned->m_table = nullptr;
    // detach removes the reference from m_references, so the loop walks a copy.
    const std::vector<INodeRef*> refs = owned->m_references;
    for (INodeRef* ref : refs)
        ref->detach();
}

void INodeRefTable::OnNodeDeleted(ISceneGNode* node) {
    // Every entry of the node: a damaged file may give one node two entries, and none may keep a freed node.
    for (auto& entry : m_entries)
        if (entry->m_node == node && node != nullptr)
            entry->invalidateNode();
}

void INodeRefTable::InvalidateAll() {
    for (auto& entry : m_entries)
        entry->invalidateNode();
}

void INodeRefTable::Clear() {
    while (!m_entries.empty())
        deleteEntry(m_entries.back().get());
}

void INodeRefTable::Write(FileBase* file, Storage& out) {
    uint32_t count = 0;
    // The count is written ahead of the entries, so this condition and the one in the next loop
    // must stay the same, or Read would expect a wrong number of entries.
    for (const auto& entry : m_entries)
        if (entry->m_id != -1 && (entry->m_persistent & iNodeReferenceTracker::kPersistent) &&
            !entry->m_references.empty())
            ++count;
    out << count;
    for (const auto& entry : m_entries)
        if (entry->m_id != -1 && (entry->m_persistent & iNodeReferenceTracker::kPersistent) &&
            !entry->m_references.empty())
            entry->write(file, out);
}

void INodeRefTable::Read(FileBase* file, Storage& in) {
    m_entries.clear();
    uint32_t count;
    in >> count;
    m_entries.reserve(Storage::reserveFor(count, sizeof(void*)));
    for (uint32_t i = 0; i < count; ++i) {
        auto entry = std::make_unique<iNodeReferenceTracker>();
        // resolve reaches the owner node through m_table; without it a path read from the file
        // could not be looked up.
        entry->m_table = this;
        entry->read(file, in);
        m_entries.push_back(std::move(entry));
    }
}
