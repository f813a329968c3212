// IProtoRef: a group that stands in a scene for one component (key) of an asset bag. When loaded or
// activated it finds and loads the bag and fills itself with the component: a copy of the component's
// children (clone mode), or the bag's shared content group hooked in as its child (component mode). It can
// instead defer to another node of the scene (an external reference), and it lends the component's pins,
// runtime variables and action requests to whoever addresses it. Its children are never stored. IProtoNode:
// the switch inside an asset bag that holds alternative prototypes, one of them active.
#pragma once

#include <memory>

#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"

class IAssetBag;

class IProtoNode : public ISwitchNode {
public:
    explicit IProtoNode(const char* name = nullptr) : ISwitchNode(name) {}
    IProtoNode(const IProtoNode& other) : ISwitchNode(other) {}
    IProtoNode& operator=(const IProtoNode&) = delete;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    ISceneGNode* Clone() const override;
    void Visit(IVisitor& visitor) override;

    // True at once, without any effect, for the child that is already active; otherwise the switch's own
    // choice of the child (false for a node that is not a child).
    bool SetActiveChildByNode(ISceneGNode* child, bool force) override;
};

class IProtoRef : public MGroup {
public:
    // Bits of the node's subclass word.
    static constexpr uint16_t kComponentMode = 0x01;
    static constexpr uint16_t kHasExtRef = 0x02;
    static constexpr uint16_t kNeedsBag = 0x04;
    static constexpr uint16_t kGlobalExtRef = 0x08;
    static constexpr uint16_t kInGlobalRef = 0x10;

    explicit IProtoRef(const char* name = nullptr) : MGroup(name) {}
    // The group's fields and the reference's description; no children, no held bag; needs loading.
    IProtoRef(const IProtoRef& other);
    IProtoRef& operator=(const IProtoRef&) = delete;
    // Empties the reference (a hooked component goes back to its bag) and releases the held bag.
    ~IProtoRef() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    ISceneGNode* Clone() const override { return new IProtoRef(*this); }

    // Loading: the component is instantiated once per change of the description. LoadDependency gives the
    // reference itself when it loaded (null otherwise); DeserializeDependency 1 or 0.
    Resource* LoadDependency() override { return loadComponent(false) ? this : nullptr; }
    int DeserializeDependency() override { return loadComponent(true) ? 1 : 0; }
    bool LoadDependencies() override;
    bool DeserializeDependencies() override;
    void BuildDependencyList(FileVerRegistry&, const std::vector<IVariant>*) override {}

    // Emptying: in clone mode the copied children are destroyed; in component mode the hooked content group
    // goes back to its bag and the held bag is released.
    void RemoveKids();
    void RemoveChildren() override { RemoveKids(); }

    // Sets each given name that differs, empties the reference and loads again when asked to.
    void SetProperties(const QXString<char>* project, const QXString<char>* bag, const QXString<char>* key,
                       bool load);
    // Component mode: empties and loads again; false otherwise.
    bool ReacquireComponent();
    // Outside component mode, releases the held bag.
    void ClearAssetBag();

    // The external reference ("G " in front for a global-reference name); empty when there is none.
    QXString<char> GetExtReference() const;
    void SetExtReference(const QXString<char>& text);
    // The node the external reference names in the scene; never the reference itself or an ancestor.
    ISceneGNode* GetExternallyReferencedNode();
    // The node that stands for the content: the ThisNode value when it names another node, else the first
    // child.
    ISceneGNode* getThisNode();
    void updateInGRTStatus();

    const QXString<char>* GetKey() const { return m_key; }
    const QXString<char>* GetSubkey() const { return m_subkey; }
    void SetSubkey(const QXString<char>* subkey) { m_subkey = subkey; }
    const QXString<char>* GetBag() const { return m_bag; }
    const QXString<char>* GetProject() const { return m_project; }
    uint32_t GetBagVersion() const { return m_version; }
    IAssetBag* GetHeldBag() const { return m_heldBag; }
    bool IsComponent() const { return m_component; }
    bool NeedsLoad() const { return m_needsLoad; }
    const IPropertyList* GetPropertyOverrides() const { return m_overrides.get(); }

    FileBase* GetSceneOrAssetBag() override;
    bool GetRuntimeVariable(const QXString<char>& name, IVariant& out) override;
    void SetRuntimeVariable(const QXString<char>& name, const IVariant& value) override;
    QXString<char>* GetRuntimeVariable(const QXString<char>& name) override;
    void SetRuntimeVariable(const QXString<char>& name, const QXString<char>& value) override;
    void AddToRuntimeVariables(VDictionary* values) override;
    void RemoveRuntimeVariable(const QXString<char>& name) override;
    CountedPointer<VDictionary> GetRuntimeVariables() override;
    IPinPackage* GetPinPackage() override;
    void CheckChildrenBoundsUpdated() override {}
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    void RegisterWithFileBase(FileBase* fb) override { ISceneGNode::RegisterWithFileBase(fb); }
    void RegisterSharedResources(FileBase& fb) override;
    void RegisterKeyResources(FileBase& fb, const QXString<char>* key);
    uint32_t GetTotalTime() const override;
    void Dump(int) override {}
    bool Validate() override;
    void OnActionRequest(IActionRequest& request) override;

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;

    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    using MGroup::Get;
    using MGroup::Set;

private:
    bool loadComponent(bool deserialize);
    void holdBag(IAssetBag* bag);
    void releaseHeldBag();
    void changeKey(const QXString<char>* key);
    void changeBag(const QXString<char>* bag);
    void changeExtRef(const QXString<char>* ref);
    void registerProjBag(FileBase& fb, const QXString<char>* key);

    const QXString<char>* m_key = nullptr;
    const QXString<char>* m_subkey = nullptr;
    const QXString<char>* m_bag = nullptr;
    const QXString<char>* m_project = nullptr;
    uint32_t m_version = 0;
    IAssetBag* m_heldBag = nullptr;
    bool m_component = false;
    const QXString<char>* m_extRef = nullptr;
    std::unique_ptr<IPropertyList> m_overrides;
    bool m_needsLoad = true;
};
