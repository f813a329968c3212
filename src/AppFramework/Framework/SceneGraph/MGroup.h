// MGroup: the group node, a node with an ordered list of children that it owns and over which it runs every
// traversal. It keeps the group's location offset, a cap on the number of children, three script delegates,
// the count of running tasks that tells when all timed children have finished, and cached bounds that let a
// bounds traversal skip unchanged subtrees. Switches, file bases and widgets derive from it.
#pragma once

#include <typeinfo>
#include <vector>

#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"

class MSizeMove;

class MGroup : public ISceneGNode {
public:
    // Bits of the node's subclass word that the group uses.
    static constexpr uint16_t kLegacyHandlers = 0x2000;
    static constexpr uint16_t kActivateTopDown = 0x4000;
    static constexpr int32_t kDefaultMaxChildren = 1000;

    explicit MGroup(const char* name = nullptr, int reserve = 0);
    // Copies the node and the group's members, not the children (Clone copies them).
    MGroup(const MGroup& other);
    MGroup& operator=(const MGroup& other);
    // Removes and deletes the children.
    ~MGroup() override;

    static ISceneGNodeClassDescription ClassInfo;
    static const ISceneGNodeClassDescription& GetClassInfoS() { return ClassInfo; }
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return ClassInfo; }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new MGroup()); }
    ISceneGNode* Clone() const override;

    MGroup* GetGroupInterface() override { return this; }
    int GetInterface(tSGInterfaceID id, void** out) override;
    void Visit(IVisitor& visitor) override;
    void SetToDefault() override;
    void SetVisible(bool visible) override;
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void Fixup(FileBase* fb) override;
    void OnReadMapBasedMembers(const VDictionary& members) override;
    void OnWriteMapBasedMembers(VDictionary& members) override;
    void RegisterWithFileBase(FileBase* fb) override;
    void BuildDependencyList(FileVerRegistry& registry, const std::vector<IVariant>* args) override;
    void GetNodeRefsUsed(std::set<iNodeReferenceTracker*>& out) override;
    bool onPostLoadTraversal(const IInitContext& context) override;
    void onActiveTraversal(bool active) override;
    void OnChildNotification(ChildNotification& n) override;
    bool receivedTaskFinishedNotification(ChildNotification& n) override;
    void OnActionRequest(IActionRequest& request) override;
    bool HandleEvent(IEvent* event) override;
    uint32_t GetTotalTime() const override;
    uint32_t GetTotalTimeBestGuess() const override;
    bool Validate() override;
    bool ValidateChildren() override;

    // Traversals.
    void UpdateTraversal(const IUpdateContext& ctx) override;
    bool DrawTraversal(IDrawContext& ctx) override;
    bool HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) override;
    bool WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) override;
    // The early return of handleUnchangedBounds, with which the group's traversal begins.
    bool KeepsBoundsUnder(const ITransform2d& xf) const override;
    void WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) override;
    void mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) override;

    // Properties.
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    // The location, for a group of this very class (a subclass's Set may treat the location otherwise).
    bool SetPointValue(const _data_member_info* info, const tPoint<float>& value) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;

    // Children.
    int GetNumChildren() const { return static_cast<int>(m_children.size()); }
    const std::vector<ISceneGNode*>& GetChildren() const { return m_children; }
    // -1 gives the last child; other indexes outside the children give null.
    ISceneGNode* GetNthChild(int index) const;
    int GetChildsIndex(const ISceneGNode* child) const;
    // The first child named `name` (unnamed children count as the empty string); its index goes to `index`
    // (-1 when none). A null name gives null and leaves the index alone.
    ISceneGNode* GetChildNamed(const QXString<char>* name, int* index = nullptr) const;
    bool IsNodeADirectChild(const ISceneGNode* node) const { return GetChildsIndex(node) >= 0; }
    // Inserts at `index` (-1 or beyond the end appends), deleting the first children when the cap is reached.
    // Refuses (false) a present child, the group itself and any ancestor of the group.
    virtual bool InsertChild(ISceneGNode* child, int index);
    // Moves a child to `index` (the end for -1 or beyond).
    virtual bool Reorder(ISceneGNode* child, int index);
    // Removes the child at `index` (-1 or beyond the end: the last); it is not deleted. With
    // `releaseResourceId` the child leaves its file base's resource table.
    virtual bool RemoveChild(int index, bool releaseResourceId);
    bool RemoveChild(ISceneGNode* child, bool releaseResourceId);
    void RemoveAndDeleteChild(ISceneGNode* child);
    virtual void RemoveChildren();
    virtual bool IsNodeAChildOf(ISceneGNode* node, int depth, bool flag);
    virtual ISceneGNode* SearchForDescendant(int depth, const QXString<char>* name,
                                             const QXString<char>* className, bool flag,
                                             bool onlyInputEnabled);
    virtual ISceneGNode* SearchForDescendant(int depth, const QXString<char>* name);
    // Appends clones of the children (text cursors left out) to `target`.
    void cloneChildren(MGroup* target) const;
    // The child a property value names: by name for string values, else by index; -1 for none.
    int getChildIndex(const IProperty& property) const;
    virtual bool LoadDependencies();
    virtual bool DeserializeDependencies();
    // Resumes (run) or pauses the sound of every audio track below the group, groups first to last.
    void RunAudio(bool run);

    // Location and bounds.
    tPoint<float> GetGLocation() const { return m_groupLocation; }
    virtual bool SetGLocation(float x, float y);
    virtual ITransform2d GetTransformMatrix() const;
    virtual void OnBoundsChanged();
    void SetUseBoundingVolume(bool use);
    bool UsesBoundingVolume() const { return m_bUseBoundingVolume; }
    const tRect<float>& GetWorldBounds() const { return m_worldBounds; }
    // The half of KeepsBoundsUnder that reads only the group's own fields: the bounds have not changed since
    // the group's last bounds pass (OnBoundsChanged, which every move, resize and child change calls, marks
    // them) and that pass ran under the transform `xf`.
    bool BoundsKeptSinceLastPassUnder(const ITransform2d& xf) const {
        return !m_bBoundsChanged && xf == m_lastBoundsXform;
    }
    const tRect<int>& GetCanvasRect() const { return m_canvasRect; }
    bool callChildrenWorldBoundsTraversal(IWorldBoundsTraversalContext& ctx, bool force,
                                          const std::set<MSizeMove*>* exclusions, tRect<float>* floatOut,
                                          tRect<int>* intOut);
    void callChildrenWorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx);
    bool handleUnchangedBounds(IWorldBoundsTraversalContext& ctx);
    tRect<float> calcSceneBounds(const ITransform2d& xf) const {
        return tRect<float>(m_worldBounds.left + xf.tx, m_worldBounds.top + xf.ty,
                            m_worldBounds.right + xf.tx, m_worldBounds.bottom + xf.ty);
    }
    // The world bounds carried from canvas space into the space the group is placed in (through the
    // parent's world-to-canvas transform).
    tRect<float> GetLocalBoundingVolume() const;
    // `rect` itself under the identity or a translation; otherwise the rectangle the inverse of `xf` gives
    // back, corrected by what the round trip through the bounds of the transformed box adds.
    static tRect<float> calcLocalBoundingRect(const tRect<float>& rect, const ITransform2d& xf);
    void overrideBoundsW(const tRect<float>& rect) { m_worldBounds = rect; }

    // Tasks of the children.
    virtual bool shouldChildBeActivated(ISceneGNode*, int) { return IsActive(); }
    virtual unsigned int IncrementSync() { return ++m_syncFinishedCnt; }
    virtual unsigned int DecrementSync() { return --m_syncFinishedCnt; }
    virtual unsigned int GetSyncFinishedCnt() const { return m_syncFinishedCnt; }
    virtual void SetSyncFinishedCnt(unsigned int count) { m_syncFinishedCnt = count; }
    virtual unsigned int SuspendTaskFinished() { return IncrementSync(); }
    virtual bool UnsuspendTaskFinished() { return DecrementSync() == 0; }
    void onChildFinished(ChildNotification& n);

    int32_t GetMaxChildren() const { return m_maxChildren; }
    void SetMaxChildren(int32_t max);
    const QXString<char>& GetOnMessageDelegate() const { return m_onMessageDelegate; }
    const QXString<char>& GetOnCommandDelegate() const { return m_onCommandDelegate; }
    const QXString<char>& GetOnUpdateTraversalDelegate() const { return m_onUpdateTraversal; }
    void SetOnMessageDelegate(const QXString<char>& name) { m_onMessageDelegate = name; }
    void SetOnUpdateTraversalDelegate(const QXString<char>& name) { m_onUpdateTraversal = name; }

    // Hooks of the switching groups: select the branch that leads to `child`; hold counts of a sequence.
    virtual void SetActiveChild(ISceneGNode*, bool) {}
    virtual unsigned int GetHoldCount(int) const { return 0; }
    virtual void SetHoldCount(int, unsigned int) {}

protected:
    // Inserts without the cap (a group's record keeps every child it lists).
    bool insertChild(ISceneGNode* child, int index, bool enforceCap);
    void markRedraw();

    // What the bounds traversal and the layouts read of every child comes first, on as few cache lines as
    // possible; the delegate names, read rarely, come last. The location sits right after the bounds flags:
    // a location write reads both.
    bool m_bBoundsChanged = true;
    bool m_bUseBoundingVolume = true;
    bool m_bIgnoreBoundsChanges = false;
    tPoint<float> m_groupLocation;
    ITransform2d m_lastBoundsXform;
    tRect<float> m_worldBounds;
    tRect<int> m_canvasRect;
    std::vector<ISceneGNode*> m_children;
    int32_t m_maxChildren = kDefaultMaxChildren;
    unsigned int m_syncFinishedCnt = 0;
    QXString<char> m_onMessageDelegate;
    QXString<char> m_onCommandDelegate;
    QXString<char> m_onUpdateTraversal;
};

// Whether `node` is of the group class itself, not a class derived from it, whose Set may take the location
// and its axes otherwise (a screen component refuses them): the short ways that write a group's location
// directly ask it. The class is told by its type record's address: a copy of the record elsewhere in the
// program would only send values the general way.
inline bool IsOfGroupClassItself(const ISceneGNode& node) {
    return &typeid(node) == &typeid(MGroup);
}

// IClassNode: the group class from which file bases and screen components derive; its class description is
// all that it adds.
class IClassNode : public MGroup {
public:
    explicit IClassNode(const char* name = nullptr) : MGroup(name) {}
    IClassNode(const IClassNode& other) : MGroup(other) {}
    IClassNode& operator=(const IClassNode& other) {
        MGroup::operator=(other);
        return *this;
    }

    static ISceneGNodeClassDescription ClassInfo;
    static const ISceneGNodeClassDescription& GetClassInfoS() { return ClassInfo; }
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return ClassInfo; }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IClassNode()); }
    ISceneGNode* Clone() const override;
};
