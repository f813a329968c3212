// FileBase: the group node that owns the nodes of one scene or asset-bag file: their resource table (nodes by
// resource id), the next free resource id, the file's string table and format version, and the content node
// below which node paths start. Reading and writing whole files builds on this.
#pragma once

#include <map>

#include "AppFramework/Framework/Resources/FileVerTable.h"
#include "AppFramework/Framework/SceneGraph/INodeRef.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Utils/Text/UniqueString.h"

class ICamera;

class FileBase : public IClassNode {
public:
    explicit FileBase(const char* name = nullptr);
    FileBase(const FileBase& other);
    // Deletes the nodes before the reference table they may refer through.
    ~FileBase() override;

    static ISceneGNodeClassDescription ClassInfo;
    static const ISceneGNodeClassDescription& GetClassInfoS() { return ClassInfo; }
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return ClassInfo; }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new FileBase()); }
    ISceneGNode* Clone() const override;

    bool IsFileBase() const override { return true; }
    const FileBase* GetFileBase() const override { return this; }
    FileBase* GetFileBase() override { return this; }

    // The format version of the file's data.
    virtual uint32_t GetFormatVersion() const { return m_formatVersion; }
    void SetFormatVersion(uint32_t version) { m_formatVersion = version; }

    // The string table of the file being read or written; entry 0 is always the empty string.
    IUniqueStringTable& GetStringTable() { return m_strings; }
    const IUniqueStringTable& GetStringTable() const { return m_strings; }
    // Empties the table and registers the empty string again.
    void ResetStringTable();

    // Whether `node` is written into the file: saveable and not authoring-only.
    static bool DoesNodeGetSaved(const ISceneGNode* node);

    uint32_t GetNextResID() const { return m_nextResID; }
    void IncrementNextResID() { ++m_nextResID; }
    // The node of resource id `id`; when the file has none yet, a default node of `type` (a placeholder whose
    // own record comes later), entered under that id. Null for a type without a class that makes instances.
    ISceneGNode* PreReadResource(tSceneNodeType type, uint32_t id);
    // The table of the files this file's nodes refer to.
    FileVerTable& GetFileVerTable() { return m_fileVers; }
    // The table of the counted node references of this file.
    INodeRefTable& GetNodeRefTable() { return m_nodeRefs; }

    // Adds `node` to the resource table under its id unless the id is present already.
    void AddPart(ISceneGNode* node, int, int, int);
    // Takes the id out of the resource table and detaches its node from this file base; references to the
    // node keep its path.
    void RemovePart(uint32_t id);
    ISceneGNode* GetPart(uint32_t id) const;

    // The node below which "/" paths start; the file base itself until one is set.
    ISceneGNode* GetContentNode() { return m_contentNode != nullptr ? m_contentNode : this; }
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
    uint32_t m_formatVersion;
    uint32_t m_nextResID = 1;
    IUniqueStringTable m_strings;
    std::map<uint32_t, ISceneGNode*> m_parts;
    ISceneGNode* m_contentNode = nullptr;
    INodeRefTable m_nodeRefs{this};
    FileVerTable m_fileVers;
    // Nodes made by PreReadResource; those never placed in the tree are deleted with the file base.
    std::vector<ISceneGNode*> m_placeholders;
};
