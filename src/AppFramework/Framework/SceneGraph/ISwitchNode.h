// ISwitchNode: a group of which one child, the active child, takes part in the scene: only it is updated,
// drawn, hit-tested, activated and counted in the bounds. The active child changes through properties and
// script bindings, or by a trigger (a mouse press, certain events, the active child finishing, the switch's
// own activation or deactivation) whose result selects the next, a random, the previous or the initial child.
#pragma once

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeParts.h"

class ISwitchNode : public MGroup, public AProxyProtocol {
public:
    enum TriggerOn : int32_t {
        kTriggerNever = 0,
        kTriggerOnLeftPress = 1,
        kTriggerOnEvents = 2,
        kTriggerOnChildFinished = 3,
        kTriggerOnDeactivate = 4,
        kTriggerOnActivate = 5,
    };
    enum TriggerResult : int32_t { kNext = 0, kRandom = 1, kPrevious = 3, kInitial = 4 };

    explicit ISwitchNode(const char* name = nullptr) : MGroup(name) {}
    ISwitchNode(const ISwitchNode& other);
    ISwitchNode& operator=(const ISwitchNode&) = delete;

    static ISceneGNodeClassDescription ClassInfo;
    static const ISceneGNodeClassDescription& GetClassInfoS() { return ClassInfo; }
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return ClassInfo; }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new ISwitchNode()); }
    ISceneGNode* Clone() const override;

    // The active child; false (nothing changed) for an index below -1 or at or beyond the child count.
    virtual bool SetActiveChildIndex(int index, bool force);
    // SetActiveChildIndex of the child's index; false for a node that is not a child.
    virtual bool SetActiveChildByNode(ISceneGNode* child, bool force);
    void SetActiveChild(ISceneGNode* child, bool force) override { SetActiveChildByNode(child, force); }
    virtual void DoTriggerResult();
    ISceneGNode* GetProxyNode() override;
    int GetActiveIndex() const { return m_activeIndex; }
    int GetInitialIndex() const { return m_initialIndex; }
    ISceneGNode* GetActiveChild() const;

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    bool InsertChild(ISceneGNode* node, int index) override;
    bool RemoveChild(int index, bool releaseResourceId) override;
    using MGroup::RemoveChild;
    bool shouldChildBeActivated(ISceneGNode* child, int index) override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    bool DrawTraversal(IDrawContext& ctx) override;
    bool HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) override;
    void WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) override;
    bool WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) override;
    // The switch's traversal first empties its bounds when no child is active.
    bool KeepsBoundsUnder(const ITransform2d&) const override { return false; }
    void CheckChildrenBoundsUpdated() override {}
    void onActiveTraversal(bool active) override;
    void OnChildNotification(ChildNotification& n) override;
    bool HandleEvent(IEvent* event) override;
    uint32_t GetTotalTime() const override;
    void Visit(IVisitor& visitor) override;
    int GetInterface(tSGInterfaceID id, void** out) override;
    bool IsNodeAChildOf(ISceneGNode* node, int depth, bool activeOnly) override;
    ISceneGNode* SearchForDescendant(int depth, const QXString<char>* name, const QXString<char>* className,
                                     bool activeOnly, bool enabledOnly) override;
    using MGroup::SearchForDescendant;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    using MGroup::Get;
    using MGroup::Set;

protected:
    int32_t m_initialIndex = 0;
    int32_t m_activeIndex = -1;
    int32_t m_prevCanvasIndex = -1;
    bool m_deactivating = false;
    int32_t m_triggerOn = kTriggerNever;
    int32_t m_triggerResult = kNext;
};

// Sets every switch of the subtree (exactly type 7) to its initial child.
void RecursiveInitSwitches(ISceneGNode* node);
