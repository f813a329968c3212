// ISceneGraph: the file base of every loadable scene graph (the base of asset bags and scenes). Beyond its
// nodes it has its command manager, its content group, its script object, the named global references to its
// main groups, the stage size and the viewer (window, scrolling client area and camera) that shows the stage,
// the file names under which it is stored, its mesh assets, and playback operations that do nothing here.
#pragma once

#include <list>
#include <map>

#include "AppFramework/Framework/Files/GlobalNodeReferences.h"
#include "AppFramework/Framework/Files/MeshAsset.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Utils/Dimensions.h"

class ISGMgr;
class ICommandSGRoutedRequest;

// A shortcut reference of a scene graph: its name and its reference flags.
struct NodeRefs {
    const QXString<char>* m_name = nullptr;
    uint32_t m_flags = 0;
};

class ISceneGraph : public FileBase {
public:
    explicit ISceneGraph(const char* name = nullptr);
    // The copy has no command manager, no content group, no script object and is its own file base.
    ISceneGraph(const ISceneGraph& other);
    ISceneGraph& operator=(const ISceneGraph& other);
    // Unregisters the script object, then releases the mesh assets and global references.
    ~ISceneGraph() override;

    ISceneGNode* Clone() const override;

    // Node operations.
    bool Ready() const override { return m_resourceState > 4; }
    void Read(FileBase* file, Storage& in) override;
    void Write(Storage& out) override;
    KeyAssetFile::supportedType GetSigType() const override { return KeyAssetFile::kFileBase; }
    void BuildDependencyList(FileVerRegistry& registry, const std::vector<IVariant>* args) override;
    void onActiveTraversal(bool active) override;
    using FileBase::RegisterSharedResources;
    void RegisterSharedResources(FileBase& fb) override;
    void OnActionRequest(IActionRequest& request) override;
    void onPreDelete() override { clearGlobalReferences(); }
    void RemoveChildren() override;

    // Operations of scene graphs (base behaviour).
    virtual uint32_t GetSignature() const { return 0x5343454E; } // "SCEN"
    virtual bool ActivateScene(bool activate);
    virtual bool DeactivateScene();
    ISceneGNode* GetViewGroup() override { return nullptr; }
    virtual ISceneGNode* GetMainViewer() { return nullptr; }
    virtual void* GetAnimators() { return nullptr; }
    virtual bool IsPlaying() const { return false; }
    virtual bool IsPaused() const { return false; }
    virtual bool Play(int) { return false; }
    virtual bool Pause(bool) { return false; }
    virtual bool Resume(bool, int) { return false; }
    virtual bool Stop() { return false; }
    virtual bool Rewind() { return false; }
    // The time-scale factor of the scene clock, also applied to the pitch of all audio.
    virtual void SetTimeScaleFactor(float factor);
    float GetTimeScaleFactor() const { return m_timeScale; }
    virtual void GetSimulationTime(int& out) { out = 0; }
    virtual bool OnCommand(ICommandSGRoutedRequest&) { return false; }
    virtual QXString<char> GetSourceFileName(bool source);
    virtual QXString<char> GetFileName(bool source);
    // The run-time file name of the asset bag (isBag) or the scene of that project and name.
    static QXString<char> FileNameOf(const QXString<char>& project, const QXString<char>& name, bool isBag);
    virtual bool onLoadingCompleted() { return true; }
    // Loads the graph's file and what it needs (scenes do; other graphs load nothing and answer false).
    virtual bool LoadScene(IVisitor*, bool, bool) { return false; }
    virtual bool reload(IVisitor*, bool) {
        clearGlobalReferences();
        return true;
    }
    // Reads the graph from a stream; false when the read fails (the graph is then partly read).
    virtual bool Deserialize(Storage& in);
    virtual bool IsAutoDelete() const { return m_autoDelete; }
    void SetAutoDelete(bool on) { m_autoDelete = on; }
    // The mark the runtime sets on a scene that is to stop running; it is removed at the end of the frame.
    bool IsTerminated() const { return m_terminated; }
    void SetTerminated(bool on) { m_terminated = on; }
    virtual void DeleteNode(ISceneGNode*) {}
    virtual void recursivelyPreDelete(ISceneGNode* node);
    virtual void ProcessDeletedNodes() {}
    virtual void onPostCreate(bool) {}
    // Builds the viewer (window "DefaultView", form "ClientArea", a camera) once and lays it out.
    virtual void setupViewer();
    virtual void addDefaultGlobalReferences();
    virtual void clearGlobalReferences() { m_globalRefs.RemoveAll(); }

    // Members.
    ISGMgr* GetSGMgr() const { return m_sgMgr; }
    void setSGMgr(ISGMgr* mgr) { m_sgMgr = mgr; }
    MGroup* GetContentGroup() const { return m_contentGroup; }
    // Sets the content group and makes this graph its parent pointer (without adding it as a child).
    void SetContentNode(MGroup* group);
    bool IsDemoMode() const { return m_demoMode; }
    void SetDemoMode(bool on) { m_demoMode = on; }
    int GetScriptObject() const { return m_scriptObject; }
    GlobalNodeReferences& GetGlobalReferences() { return m_globalRefs; }
    const Dimensions<int>& GetStageSize() const { return m_stageSize; }
    const Dimensions<int>& GetDesiredStageSize() const { return m_desiredStageSize; }
    void SetDesiredStageSize(const Dimensions<int>& size);
    // Stores the size and lays the viewer out for it; false (nothing laid out) without a viewer.
    bool SetStageSize(const Dimensions<int>& size);

    // Named parts.
    MGroup* GetShortcutGroup() override;
    ISceneGNode* GetShortcut(const QXString<char>* name);
    // The shortcut references marked as such (flag bit 0); false without a shortcuts group.
    bool GetRefList(std::list<NodeRefs>& out);
    ICamera* GetSceneCamera() override;
    void UpdateNodeWorldBounds(ISceneGNode* node);
    // "project.name", or empty without a project: the name of the graph's script class.
    QXString<char> GetQualifiedName() const;

    // Global references through the file base's hooks.
    ISceneGNode* GetGlobalReference(const QXString<char>* name) override {
        return m_globalRefs.GetReference(name);
    }
    int32_t GetGlobalRefUID(ISceneGNode* node) override;
    void FixBrokenGlobalLink(int32_t id, ISceneGNode* node) override { m_globalRefs.FixBrokenLink(id, node); }

    // Script object.
    bool createKexClassRef();
    void deleteKexClassRef();

    // Mesh assets by lower-case name.
    MeshAsset* CreateMeshAsset(QXString<char> name);
    MeshAsset* FindMeshAsset(QXString<char> name);
    void DirtyMeshAssets();
    size_t MeshAssetCount() const { return m_meshAssets.size(); }

protected:
    // The window "DefaultView" below the view group, and the form "ClientArea" below it.
    MGroup* findViewerWindow();
    MGroup* findClientArea(MGroup* window);
    void layOutForm(MGroup* form, bool setTranslation);

    ISGMgr* m_sgMgr = nullptr;
    MGroup* m_contentGroup = nullptr;
    int m_scriptObject = 0;
    bool m_demoMode = false;
    bool m_autoDelete = true;
    bool m_terminated = false;
    GlobalNodeReferences m_globalRefs;
    Dimensions<int> m_stageSize{800, 600};
    Dimensions<int> m_desiredStageSize{800, 600};
    std::map<QXString<char>, MeshAsset> m_meshAssets;
    float m_timeScale = 1.0f;
};
