// References from nodes to nodes. iNodePtr is a light pointer holding a node or a path relative to a base
// node, resolved lazily. INodeRef is a counted reference that survives the deletion and re-creation of its
// target: the references to one target in a file base share one entry (iNodeReferenceTracker) of the file
// base's INodeRefTable, which holds the target while it exists and its absolute path while it does not, and
// resolves the path again (checking the node type) when the target is asked for.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "AppFramework/Framework/SceneGraph/IClassDescription.h"
#include "Utils/Text/QXString.h"

class FileBase;
class INodeRef;
class INodeRefTable;
class ISceneGNode;
class Storage;

class iNodePtr {
public:
    iNodePtr() = default;
    // Base and target null; the path is the source's relative path. The owner sets the base afterwards.
    iNodePtr(const iNodePtr& other);
    iNodePtr& operator=(const iNodePtr&) = delete;

    void SetBase(ISceneGNode* base) { m_base = base; }
    ISceneGNode* GetBase() const { return m_base; }
    // The target; resolves the path from the base when there is no target yet (null results are cached too).
    ISceneGNode* Get() const;
    void Set(ISceneGNode* node);
    void Set(const QXString<char>& path);
    // The path from the base to the target (made and kept when only the target is known), or null.
    const QXString<char>* GetRelPath() const;
    // The target's absolute path, or null without a target.
    const QXString<char>* GetPath() const;
    void RegisterSharedResources(FileBase& file) const;
    void Write(FileBase* file, Storage& out) const;
    void Read(FileBase* file, Storage& in);

private:
    ISceneGNode* m_base = nullptr;
    mutable ISceneGNode* m_target = nullptr;
    mutable bool m_resolved = false; // the path was resolved (to m_target, perhaps null)
    mutable const QXString<char>* m_path = nullptr;
};

class iNodeReferenceTracker {
public:
    static constexpr uint8_t kPersistent = 0x01;

    // The node; an unresolved entry tries its path first. Null when that fails.
    ISceneGNode* GetNode();
    // The node's absolute path (refreshed from the node when resolved).
    QXString<char> GetPath();
    // The node goes away: keep its path, take the references off its count, forget it.
    void invalidateNode();
    int32_t GetID() const { return m_id; }
    tSceneNodeType GetNodeType() const { return m_nodeType; }
    uint8_t GetPersistent() const { return m_persistent; }
    void SetPersistent(uint8_t flags) { m_persistent = flags; }
    size_t GetReferenceCount() const { return m_references.size(); }
    bool IsResolved() const { return m_node != nullptr; }

    void write(FileBase* file, Storage& out);
    void read(FileBase* file, Storage& in);

private:
    friend class INodeRef;
    friend class INodeRefTable;

    // Resolves the path through the table's owner when the node is a node of the entry's type.
    void resolve();

    ISceneGNode* m_node = nullptr;
    QXString<char> m_path;
    tSceneNodeType m_nodeType = 0;
    uint8_t m_persistent = 0xFF;
    int32_t m_id = -1;
    INodeRefTable* m_table = nullptr;
    std::vector<INodeRef*> m_references;
};

class INodeRef {
public:
    INodeRef() = default;
    explicit INodeRef(ISceneGNode* node);
    // Attaches to the same entry as `other`.
    INodeRef(const INodeRef& other);
    INodeRef& operator=(const INodeRef& other);
    ~INodeRef();

    // Points the reference at `node` through `table` (the node's file base's table when null); null empties
    // it.
    void SetNode(ISceneGNode* node, INodeRefTable* table);
    ISceneGNode* GetNode() const { return m_tracker != nullptr ? m_tracker->GetNode() : nullptr; }
    iNodeReferenceTracker* GetTracker() const { return m_tracker; }
    // Advances whenever a reference changes its entry or an entry loses or changes its node (never when an
    // entry first resolves its path): while it stands still, every target a reference gave stays its target.
    static uint64_t TargetChanges() { return s_targetChanges.load(std::memory_order_relaxed); }

    void Write(FileBase* file, Storage& out) const;
    // Reads the entry id; an id the file's table does not have throws IException 5120.
    void Read(FileBase* file, Storage& in);

private:
    friend class INodeRefTable;
    friend class iNodeReferenceTracker;
    void attach(iNodeReferenceTracker* tracker);
    // Takes the reference off its entry; erases the entry when it was the last reference.
    void detach();
    static void targetsChanged() { s_targetChanges.fetch_add(1, std::memory_order_relaxed); }

    static std::atomic<uint64_t> s_targetChanges;
    iNodeReferenceTracker* m_tracker = nullptr;
};

// A reference's target kept at hand for paths that ask for it every frame: asked of the reference again only
// after some reference or entry changed its target (INodeRef::TargetChanges). Only a found node is kept.
class INodeRefCache {
public:
    ISceneGNode* Get(const INodeRef& ref) {
        const uint64_t changes = INodeRef::TargetChanges();
        if (m_node != nullptr && m_changes == changes)
            return m_node;
        m_node = ref.GetNode();
        m_changes = changes;
        return m_node;
    }
    // What the last Get gave, if it may still stand (a hint for prefetching; never dereferenced here).
    ISceneGNode* Peek() const { return m_node; }

private:
    ISceneGNode* m_node = nullptr;
    uint64_t m_changes = 0;
};

class INodeRefTable {
public:
    explicit INodeRefTable(ISceneGNode* owner) : m_owner(owner) {}
    ~INodeRefTable();
    INodeRefTable(const INodeRefTable&) = delete;
    INodeRefTable& operator=(const INodeRefTable&) = delete;

    ISceneGNode* GetOwner() const { return m_owner; }
    // The entry resolved to `node` (resolving unresolved entries on the way); a new one with `create`.
    iNodeReferenceTracker* getTracker(ISceneGNode* node, bool create);
    iNodeReferenceTracker* addEntry(ISceneGNode* node);
    void deleteEntry(iNodeReferenceTracker* entry);
    iNodeReferenceTracker* findEntry(int32_t id) const;
    void OnNodeDeleted(ISceneGNode* node);
    // Every resolved entry keeps its node's path and forgets the node (before a whole tree is deleted).
    void InvalidateAll();
    // Detaches every reference and erases every entry.
    void Clear();
    size_t size() const { return m_entries.size(); }
    void RegisterSharedResources(FileBase&) {}
    // The entries with an id, the persistent bit and at least one reference.
    void Write(FileBase* file, Storage& out);
    // Replaces the entries (references are not detached: it reads into a fresh file base).
    void Read(FileBase* file, Storage& in);

private:
    ISceneGNode* m_owner;
    std::vector<std::unique_ptr<iNodeReferenceTracker>> m_entries;
};
