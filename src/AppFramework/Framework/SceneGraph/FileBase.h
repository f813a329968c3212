// FileBase: the group node that owns the nodes of one scene or asset-bag file: their resource table (nodes by
// resource id), the next free resource id, the file's string table and format version, and the content node
// below which node paths start. It reads and writes the whole file through a KeyAssetFile layer (header
// tables, then the shared tables and the node records), and keeps the process-wide registry of loaded file
// bases, identified by (name, project), with the two passes that load the dependencies of a file's nodes.
#pragma once

#include <map>
#include <memory>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "AppFramework/Framework/Resources/FileVerTable.h"
#include "AppFramework/Framework/SceneGraph/INodeRef.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/GRAPHICS/Text/IUniqueFontTable.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/Mutex.h"

class ICamera;
class ISceneGraph;

class FileBase : public IClassNode {
public:
    // The cache path written into every file; reading never changes it.
    static const QXString<char> m_Cache;

    explicit FileBase(const char* name = nullptr, IVisitor* visitor = nullptr);
    FileBase(const FileBase& other);
    // Copies the group part, project, version, next resource id, the referenced files and the resource map's
    // entries (which keep naming the other file base's nodes).
    FileBase& operator=(const FileBase& other);
    // Deletes the nodes before the reference table they may refer through.
    ~FileBase() override;

    static ISceneGNodeClassDescription ClassInfo;
    static const ISceneGNodeClassDescription& GetClassInfoS() { return ClassInfo; }
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return ClassInfo; }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new FileBase()); }
    ISceneGNode* Clone() const override;

    bool IsFileBase() const override { return true; }
    uint32_t GetResID() const override { return 0; }
    void Dump(int) override {}

    // Whole files. Read fills this file base from `in` (the file-base argument is not used); a bad file
    // throws IException and leaves the file base partly read. Write writes the whole file.
    void Read(FileBase* file, Storage& in) override;
    void Write(Storage& out) override;
    // Releases the open file layer.
    void IOFinished() { m_file.reset(); }
    KeyAssetFile* GetOpenFile() { return m_file.get(); }
    // The kind of file (signature) this class reads and writes.
    virtual KeyAssetFile::supportedType GetSigType() const { return KeyAssetFile::kFileBase; }
    // Reads the list of referenced files (count, then name and node type per entry).
    virtual void PreReadFileBases(Storage& in);
    void WriteRefedFileBases(Storage& out);
    // The registration pass before writing: tables emptied, then every saved node and the file base itself
    // register their strings, fonts, styles and references.
    void RegisterSharedResources();
    void RegisterSharedResources(FileBase& fb) override;

    // Members of the file.
    const QXString<char>* GetProject() const { return m_project; }
    void SetProject(const QXString<char>* project) { m_project = project; }
    uint32_t GetVersion() const { return m_version; }
    void SetVersion(uint32_t version) { m_version = version; }
    IUniqueFontTable& GetFontTable() { return m_fonts; }
    IUniqueStyleTable& GetStyleTable() { return m_styles; }
    const ClsVerList& GetClassVersions() const { return m_classVersions; }
    ClsVerList& GetClassVersions() { return m_classVersions; }
    IVisitor* GetVisitor() const { return m_visitor; }
    void SetVisitor(IVisitor* visitor) { m_visitor = visitor; }
    bool IsActivated() const { return m_activated; }
    void SetActivated(bool activated) { m_activated = activated; }
    bool IsMarkedForDeletion() const { return m_deleteMark; }
    void MarkForDeletion(bool mark) { m_deleteMark = mark; }
    const std::map<uint32_t, ISceneGNode*>& GetResourceMap() const { return m_parts; }

    // Referenced files: appends unless present; returns the entry.
    virtual FileBase* AddRefedFileBase(FileBase* fb);
    const std::vector<FileBase*>& GetRefedFileBases() const { return m_refedFiles; }

    // Resource map.
    ISceneGNode* GetResource(uint32_t id) const { return GetPart(id); }
    // A new node of `type` through the node factory, given `id` and this file base, entered under the id
    // unless it is 0 or present. Null when the type has no class that makes instances; IException 5120 for a
    // type outside 1 to 88. File bases are never nodes of a file: null for their types too.
    ISceneGNode* MakeResource(tSceneNodeType type, uint32_t id);
    // Clears id and file base of every registered node, empties the map, next id 1.
    void ClearResourceList();

    // Registry of loaded file bases (process-wide, under m_fbMutex).
    // The registered file base of (name, project), or a new one of `type` registered under them. A null name
    // always makes a new one. Only file-base types (3, 22, 80) with a class that makes instances are
    // accepted; anything else throws IException and registers nothing.
    static FileBase* AddFileBase(const QXString<char>* project, const QXString<char>* name,
                                 tSceneNodeType type);
    // Takes (name, project) out of the registry and destroys it with all its nodes; false when not present.
    static bool RemoveFileBase(const QXString<char>* project, const QXString<char>* name);
    static void RemoveAllFileBases();
    static ISceneGraph* GetFirstFileBase(tSceneNodeType type);
    static void ClearAllProtos();
    static void ClearProto(ISceneGNode* node);
    // What clearing a prototype reference does (its class installs it); nothing until then.
    static void SetProtoRefClearer(void (*clear)(ISceneGNode*)) { sm_clearProtoRef = clear; }
    // How many file bases are registered.
    static size_t RegisteredCount();
    // A copy of the registry, in registration order (the script machine's reset walks it).
    static std::vector<FileBase*> AllFileBases();
    // Clears the node-reference table, then removes and deletes every child.
    void removePartsAndDelete();

    // The two dependency passes over the resource map, in ascending id.
    bool LoadDependencies() override;
    bool DeserializeDependencies() override;
    void BuildDependencyList(FileVerRegistry& registry, const std::vector<IVariant>* args) override;
    void BuildClassDependencyList(FileVerRegistry& registry);
    const FileBase* GetFileBase() const override { return this; }
    FileBase* GetFileBase() override { return this; }

    // The format version of the file's data.
    virtual uint32_t GetFormatVersion() const { return m_formatVersion; }
    void SetFormatVersion(uint32_t version) { m_formatVersion = version; }

    // The string table of the file being read or written (the open file layer's header table, else the file
    // base's own); entry 0 is always the empty string.
    IUniqueStringTable& GetStringTable() { return m_file ? m_file->stringTable() : m_strings; }
    const IUniqueStringTable& GetStringTable() const { return m_file ? m_file->stringTable() : m_strings; }
    // Empties the table and registers the empty string again.
    void ResetStringTable();

    // Whether `node` is written into the file: it and each ancestor below its file base saveable and not
    // authoring-only.
    static bool DoesNodeGetSaved(const ISceneGNode* node);

    uint32_t GetNextResID() const { return m_nextResID; }
    void IncrementNextResID() { ++m_nextResID; }
    // The node of resource id `id`; when the file has none yet, a default node of `type` (a placeholder whose
    // own record comes later), entered under that id, made by MakeResource: null for a type without a class
    // that makes instances, IException 5120 for a type outside 1 to 88.
    ISceneGNode* PreReadResource(tSceneNodeType type, uint32_t id);
    // The table of the files this file's nodes refer to.
    FileVerTable& GetFileVerTable() { return m_fileVers; }
    // The table of the counted node references of this file.
    INodeRefTable& GetNodeRefTable() { return m_nodeRefs; }

    // Adds `node` to the resource table under its id unless it is the file base or the id is present.
    virtual void AddPart(ISceneGNode* node, int, int, int);
    // Takes the id out of the resource table (with the ids of a group's children, cameras and prototype
    // references aside) and detaches its node from this file base; references to the node keep its path.
    virtual void RemovePart(uint32_t id);
    ISceneGNode* GetPart(uint32_t id) const;

    // The node below which "/" paths start; null until one is set (paths of such a file start at the file
    // base, with "//").
    ISceneGNode* GetContentNode() { return m_contentNode; }
    void SetContentNode(ISceneGNode* node) { m_contentNode = node; }

    // The scene clock seen by update traversals (time of day and last advance in milliseconds) and the
    // scene's camera; scene graphs answer them, other file bases have no clock and no camera.
    virtual int32_t GetSceneTime() const { return 0; }
    virtual uint32_t GetSceneElapsed() const { return 0; }
    virtual ICamera* GetSceneCamera() { return nullptr; }

    // The view group and the shortcut group of a scene graph (null for other file bases); the id of the
    // global reference bound to a node (-1 for none) and rebinding one whose node was lost.
    virtual ISceneGNode* GetViewGroup() { return nullptr; }
    virtual MGroup* GetShortcutGroup() { return nullptr; }
    virtual int32_t GetGlobalRefUID(ISceneGNode*) { return -1; }
    virtual void FixBrokenGlobalLink(int32_t, ISceneGNode*) {}

    // The node of a named global reference of this file, or null (no references here).
    virtual ISceneGNode* GetGlobalReference(const QXString<char>* name);

protected:
    static void (*sm_clearProtoRef)(ISceneGNode*);
    // The dependency pass shared by LoadDependencies and DeserializeDependencies.
    bool runDependencyPass(bool deserialize);
    void readNodeEntries(Storage& in);
    // MakeResource entering the node at `hint` (an iterator of m_parts at or after where `id` belongs): a
    // reader that has just looked the id up enters it without a second descent of the map.
    ISceneGNode* makeResourceAt(tSceneNodeType type, uint32_t id,
                                std::map<uint32_t, ISceneGNode*>::iterator hint);
    // m_parts.lower_bound(id). A file's records list ids in rising order (a group's children, the node
    // entries), so the entry after the one looked up or entered last is tried before a search of the map.
    std::map<uint32_t, ISceneGNode*>::iterator partsFrom(uint32_t id);
    // A new node of the type for the resource map; null without a class, and for file bases.
    static ISceneGNode* createPart(tSceneNodeType type);
    // Every node of the resource map without a parent becomes the file base's to delete.
    void adoptUnplacedParts();
    // The reference table forgets every node of the subtree (about to be deleted), counted or not.
    void forgetTrackedNodes(ISceneGNode* node);

    bool m_deleteMark = false;
    const QXString<char>* m_project = nullptr;
    uint32_t m_version = 1;
    std::unique_ptr<KeyAssetFile> m_file;
    IUniqueFontTable m_fonts;
    IUniqueStyleTable m_styles;
    std::vector<FileBase*> m_refedFiles;
    IVisitor* m_visitor = nullptr;
    ClsVerList m_classVersions;
    bool m_activated = false;
    uint32_t m_formatVersion;
    uint32_t m_nextResID = 1;
    IUniqueStringTable m_strings;
    std::map<uint32_t, ISceneGNode*> m_parts;
    // Counts the removals from m_parts: m_partsCursor is kept only while this is unchanged.
    uint64_t m_partsRemovals = 0;
    // The entry of m_parts looked up or entered last, and the removal count it was taken at.
    std::map<uint32_t, ISceneGNode*>::iterator m_partsCursor = m_parts.end();
    uint64_t m_partsCursorRemovals = 0;
    ISceneGNode* m_contentNode = nullptr;
    INodeRefTable m_nodeRefs{this};
    FileVerTable m_fileVers;
    // Nodes made by PreReadResource; those never placed in the tree are deleted with the file base.
    std::unordered_set<ISceneGNode*> m_placeholders;
    // A whole file is being read: the nodes it makes are adopted at the end.
    bool m_readingFile = false;
};

// Whether `group` is of the group class itself, a file base or a class node, told by the addresses of their
// type records (a type whose record had another address is only taken for another class): the classes that
// take MGroup's own answers where a frame's short ways read a group directly. Each such way checks, with a
// static_assert beside it, that none of the three overrides what it reads past.
inline bool IsPlainGroupClass(const MGroup& group) {
    const std::type_info& type = typeid(group);
    return &type == &typeid(MGroup) || &type == &typeid(FileBase) || &type == &typeid(IClassNode);
}
