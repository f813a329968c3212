// IAssetBag: the scene graph of an asset-bag file (".iab"), which holds shared assets and prototype
// components. Its entries (keys) are the children of the content group "Contents", each a group that may hold
// one group per sub-key; the sub-key list travels in the file's header tables. Bags are found and made in the
// registry of loaded files, loaded on demand from the asset stores, held by a reference count of their users,
// and copy an entry into a user's group on request.
#pragma once

#include <list>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Timelines/ISimulationTime.h"

class IAssetBag : public ISceneGraph {
public:
    // Bit of the subclass word: entries three levels below the content group, shared resources under
    // "Anims", sub-keys left alone.
    static constexpr uint16_t kNestedLayout = 0x0001;

    explicit IAssetBag(const char* name = nullptr) : ISceneGraph(name) {}
    // The copy has no users and no sub-keys.
    IAssetBag(const IAssetBag& other);
    ~IAssetBag() override;

    const ISceneGNodeClassDescription& GetClassInfoV() const override;
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IAssetBag()); }
    ISceneGNode* Clone() const override;

    KeyAssetFile::supportedType GetSigType() const override { return KeyAssetFile::kAssetBagRuntime; }
    void Read(FileBase* file, Storage& in) override;
    void Write(Storage& out) override;
    using FileBase::RegisterSharedResources;
    void RegisterSharedResources(FileBase& fb) override;
    void RemovePart(uint32_t id) override;
    void Visit(IVisitor& visitor) override;
    void Dump(int) override {}
    // The two dependency passes over the resource map, in ascending id, without failure handling: an
    // exception ends the pass and goes to the caller. The ready state then becomes 6.
    bool LoadDependencies() override;
    bool DeserializeDependencies() override;
    // Advances the clock (in the running system) and updates the content with this bag as the scene.
    void UpdateTraversal(const IUpdateContext& ctx) override;
    // Activating restarts the clock; the activation pass always runs, whatever state the bag is in.
    void onActiveTraversal(bool active) override;

    // The bag's clock.
    bool IsPlaying() const override { return m_clock.IsPlaying(); }
    bool IsPaused() const override { return m_clock.IsPaused(); }
    bool Play(int n) override;
    bool Pause(bool audioToo) override;
    bool Resume(bool audioToo, int n) override;
    bool Stop() override;
    // Restarts the clock and deactivates and activates the bag again.
    bool Rewind() override;
    ISimulationTime& GetSimulationTimeObj() { return m_clock; }
    void GetSimulationTime(int& out) override { out = m_clock.GetCurrentMS(); }
    // With script classes, the OnCommand delegate first; a true result handles the command.
    bool OnCommand(ICommandSGRoutedRequest& request) override;

    // Finding and loading.
    // The registered bag of (project, name), made and given a command manager when new; not loaded.
    static IAssetBag* FindAssetBag(const QXString<char>* project, const QXString<char>* name, void* runtime);
    // Reads the bag from the asset stores (once); false when no store has it or it is damaged.
    bool LoadAssetBag(IVisitor* visitor, bool run);
    bool DeserializeAssetBag(IVisitor* visitor, bool run);
    bool reload(IVisitor* visitor, bool run) override;
    // Copies the entry `key` (its sub-key group `subkey` when given) into `target`, never to be saved there.
    void CloneDependent(const QXString<char>* key, const QXString<char>* subkey, MGroup* target, bool load);

    static IAssetBag* dupl(IAssetBag* bag);
    // The last user's release hands the bag to the runtime to delete.
    static void release(IAssetBag* bag);
    int32_t GetRefCount() const { return m_refCount; }
    bool IsAutoDelete() const override { return m_refCount == 0; }

    // Keys and sub-keys.
    void GetKeys(std::list<QXString<char>>& out) const;
    void SetSubkeyList(const QXString<char>& text);
    void addSubkeys(const QXString<char>* key);
    void removeSubkeys(const QXString<char>* key);
    const std::list<QXString<char>>& GetSubkeys() const { return m_subkeys; }
    void SetSubkeys(const std::list<QXString<char>>& keys) { m_subkeys = keys; }
    bool UsesNestedLayout() const { return (m_subclassWord & kNestedLayout) != 0; }

    ISceneGNode* GetViewGroup() override;
    ISceneGNode* GetMainViewer() override;
    bool onLoadingCompleted() override;
    void onPostCreate(bool clear) override;
    bool IsPostCreated() const { return m_postCreated; }

    // "Subkey List" (the sub-keys joined by commas) and "Version".
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    using ISceneGraph::Get;
    using ISceneGraph::Set;

private:
    // The entries (the children of the content group, or of the nested layout's level).
    MGroup* entriesGroup();
    bool runBagDependencyPass(bool deserialize);
    void addCategoryNodes();
    ISceneGNode* makeNode(tSceneNodeType type, const char* name);
    void addByCommand(ISceneGNode* node, MGroup* parent);

    int32_t m_refCount = 0;
    std::list<QXString<char>> m_subkeys;
    ISimulationTime m_clock;
    bool m_postCreated = false;
};
