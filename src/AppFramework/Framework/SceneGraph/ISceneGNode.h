// ISceneGNode: the base of every scene node. It gives a node its interned name, its resource id inside the
// file that stores it, its parent group, its behaviour flags, runtime variables, an optional pin package, the
// on-finished script delegate and its share of the node record in scene files; it resolves and builds node
// paths, answers the base property ids and carries property-change and task-finished notifications to its
// active ancestors. Nodes belong to the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/SceneGraph/ChildNotification.h"
#include "AppFramework/Framework/SceneGraph/IClassDescription.h"
#include "AppFramework/Framework/SceneGraph/Resource.h"
#include "AppFramework/Utils/tPoint.h"
#include "AppFramework/Utils/tRect.h"
#include "Utils/Values/SmartBody.h"
#include "Utils/Values/VDictionary.h"

class FileBase;
class IPin;
class IPinPackage;
class MGroup;
class Storage;
class IVisitor;
struct IEvent;
class IWorldBoundsTraversalContext;
class SiblingBoundsContext;
struct IWorldToCanvasTraversalContext;
class ITransform2d;
struct IHitDetectContext;
struct IHitDetectReturnData;
class IUpdateContext;
class IDrawContext;
class IInitContext;
class iNodeReferenceTracker;
struct IActionRequest;

// Interface ids answered through GetInterface.
using tSGInterfaceID = int32_t;

// What one writer that sets the same pin name on the same node again and again (an animator, every frame)
// keeps between its writes, so that a write may skip finding the pin when nothing it would find has changed
// (see ISceneGNode::SetPinValue with a cache). It owns nothing: each use compares it with the node's live
// package and that package's list of caching pins before it reads the pin.
struct PinWriteCache {
    const ISceneGNode* node = nullptr;
    const IPinPackage* package = nullptr;
    const IPin* pin = nullptr;
    const QXString<char>* name = nullptr;
    // The pin's record when the cache was made, and the record the name designates through the pin.
    const _data_member_info* pinRecord = nullptr;
    const _data_member_info* record = nullptr;
};
class ISceneGNode : public Resource {
public:
    // Flag bits of the base class; bits 11 to 15 belong to subclasses.
    enum Flags : uint16_t {
        kPostLoadDone = 0x0001,
        kActive = 0x0002,
        kVisible = 0x0004,
        kSaveable = 0x0008,
        kInputEnabled = 0x0010,
        kPersistent = 0x0020,
        kRedrawRequested = 0x0040,
        kPinListeners = 0x0080,
        kPinPackagePersistent = 0x0100,
        kNotBoundsContributor = 0x0200,
        kAuthoringOnly = 0x0400,
        kBaseFlagsMask = 0x07FF,
        kDefaultFlags = kVisible | kSaveable | kInputEnabled,
    };
    // Bits of the subclass word that the base class answers.
    static constexpr uint16_t kSendsOnFinished = 0x0080;
    static constexpr uint16_t kEnclosingActorBit = 0x1000;

    enum TaskFinishedReason { kTaskFinishedReason_Aborted = 0, kTaskFinishedReason_Completed = 1 };
    // The form of values that Get returns: as held, or node references as relative paths.
    enum ValueAs_t { kValueAsHeld = 0, kValueAsRelativePath = 1 };

    // Named "Node" when `name` is null or empty.
    explicit ISceneGNode(const char* name = nullptr);
    ISceneGNode(const ISceneGNode& other);
    ISceneGNode& operator=(const ISceneGNode& other);
    ~ISceneGNode() override;

    // Class description.
    static ISceneGNodeClassDescription ClassInfo;
    static const ISceneGNodeClassDescription& GetClassInfoS() { return ClassInfo; }
    virtual const ISceneGNodeClassDescription& GetClassInfoV() const { return ClassInfo; }
    // The name of a node type id ("Unknown" for ids outside the table).
    static const char* NodeTypeToString(tSceneNodeType type);

    // Virtual operations.
    // A node is ready once fixed up (state 3); a record still being read (2) is not. File bases go on to
    // higher states and answer for themselves.
    bool Ready() const override { return m_resourceState > 2; }
    virtual const FileBase* GetFileBase() const;
    virtual FileBase* GetFileBase();
    virtual uint32_t GetResID() const { return m_resID; }
    virtual tSceneNodeType GetType() const { return static_cast<tSceneNodeType>(GetClassInfoV().m_typeID); }
    virtual void Write(Storage& out);
    virtual void Read(FileBase* file, Storage& in);
    virtual bool IsFileBase() const { return false; }
    virtual void SetToDefault();
    virtual void SetVisible(bool visible);
    virtual void SetInputEnabled(bool enabled);
    virtual bool DoesSendOnFinished() const { return (m_subclassWord & kSendsOnFinished) != 0; }
    virtual FileBase* GetSceneOrAssetBag();
    virtual bool GetRuntimeVariable(const QXString<char>& name, IVariant& out);
    virtual void SetRuntimeVariable(const QXString<char>& name, const IVariant& value);
    // A new string owned by the caller, or null without runtime variables.
    virtual QXString<char>* GetRuntimeVariable(const QXString<char>& name);
    virtual void SetRuntimeVariable(const QXString<char>& name, const QXString<char>& value);
    virtual void AddToRuntimeVariables(VDictionary* values);
    virtual void RemoveRuntimeVariable(const QXString<char>& name);
    virtual CountedPointer<VDictionary> GetRuntimeVariables();
    virtual IPinPackage* GetPinPackage();
    virtual bool WorldBoundsTraversal(IWorldBoundsTraversalContext&) { return false; }
    // Whether WorldBoundsTraversal, run now without force under `xf`, would keep the node's bounds and change
    // nothing. False unless the class's traversal is known to begin with that check: a class overriding
    // WorldBoundsTraversal in another way overrides this too. True only when NeedsBoundsTraversal() is.
    virtual bool KeepsBoundsUnder(const ITransform2d&) const { return false; }
    // Counts, per thread, the property changes and bounds changes of every node, so that a bounds pass can
    // tell whether anything changed while it ran.
    static uint64_t SceneChangeCount() { return t_sceneChanges; }
    virtual bool BoundsSizesToParent() { return false; }
    virtual void WorldToCanvasTraversal(IWorldToCanvasTraversalContext&) {}
    virtual bool HitDetectTraversal(const IHitDetectContext&, IHitDetectReturnData&) { return false; }
    virtual void UpdateTraversal(const IUpdateContext&) {}
    virtual void CheckChildrenBoundsUpdated() {}
    virtual bool DrawTraversal(IDrawContext&) { return true; }
    virtual bool onPostLoadTraversal(const IInitContext& context);
    virtual void onActiveTraversal(bool active);
    virtual void Visit(IVisitor& visitor);
    virtual bool HandleEvent(IEvent* event);
    virtual int OnSetCursor();
    virtual ISceneGNode* Clone() const { return nullptr; }
    virtual void GetNodeRefsUsed(std::set<iNodeReferenceTracker*>&) {}
    virtual void OnReadMapBasedMembers(const VDictionary& members);
    virtual void OnWriteMapBasedMembers(VDictionary& members);
    virtual void RegisterWithFileBase(FileBase* fb);
    virtual bool RemoveFromResourceList(FileBase* fb);
    virtual void RegisterSharedResources(FileBase& fb);
    virtual void Fixup(FileBase* fb);
    virtual MGroup* GetGroupInterface() { return nullptr; }
    virtual bool CanParentChildOfType(tSceneNodeType type) const { return GetClassInfoV().AllowsChild(type); }
    virtual uint32_t GetTotalTime() const { return 0; }
    virtual uint32_t GetTotalTimeBestGuess() const { return GetTotalTime(); }
    virtual void Dump(int) {}
    virtual bool Validate();
    virtual bool ValidateChildren();
    // 0 and the part's address when the node has the part `id`; 1 and null otherwise.
    virtual int GetInterface(tSGInterfaceID id, void** out);
    virtual void OnChildNotification(ChildNotification& notification);
    // Passes the request to the parent, unless there is none or it is the request's stop node.
    virtual void OnActionRequest(IActionRequest& request);
    virtual bool IsStillDirtying() const;
    virtual bool NeedsBoundsTraversal() const;
    virtual bool NeedsCanvasTraversal() const { return NeedsBoundsTraversal(); }
    virtual void onBeingRemoved() {}
    virtual void onPreDelete() {}
    virtual bool initiateTaskFinishedNotification(TaskFinishedReason reason, const QXString<char>& delegate);
    virtual bool receivedTaskFinishedNotification(ChildNotification& notification);
    virtual void setFileBase(FileBase*) {}
    virtual void mergeToBoundsContext(IWorldBoundsTraversalContext&) {}
    virtual bool hasVisualToDraw() { return false; }
    virtual bool Get(VDictionary& out, bool all);
    virtual bool Set(const VDictionary& in);
    // Appends the value of the property (one entry, or a compound's run); 0 when the class does not know it.
    virtual unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as);
    // Applies the entry at `it` (a compound's whole run), advancing `it`; 0 when the class does not know it.
    virtual unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end);
    // A connection's short way for a point (two floats), without the entries of Get and Set: GetPointValue
    // is true, with the point, only where Get of `info` would append exactly the two float entries x and y
    // and do nothing else; SetPointValue is true only where Set of such a run for `info` would take both
    // entries and do exactly what it did. False (the default): nothing was done, and the caller takes the
    // entries' way.
    virtual bool GetPointValue(const _data_member_info*, tPoint<float>&) { return false; }
    virtual bool SetPointValue(const _data_member_info*, const tPoint<float>&) { return false; }

    // Map-based members: `out` takes the key's value when present; a value is stored only when not empty.
    static void tryFetchMapBasedString(const VDictionary& members, const QXString<char>& key,
                                       QXString<char>& out);
    static void putMapBasedString(const QXString<char>& key, const QXString<char>& value,
                                  VDictionary& members);

    // Names and paths.
    const QXString<char>* GetName() const { return m_name; }
    void ChangeName(const QXString<char>& name);
    // The same for a name that is already interned (a file's string table), without interning it again.
    void ChangeName(const QXString<char>* interned);
    void GetNodePath(QXString<char>& out) const;
    QXString<char> GetPath() const;
    void GetRelativePath(QXString<char>& out, ISceneGNode* target) const;
    ISceneGNode* GetNodeFromPath(const QXString<char>& path);

    // Bounds, dirty rectangles and transforms.
    // Records the canvas rectangle of this frame and appends what must be redrawn to the context.
    void resolveDirtyRect(const tRect<int>& rect, IWorldToCanvasTraversalContext& ctx);
    // Brings the node's world bounds up to date (at most three passes; none when the node would keep its
    // bounds under its context).
    void RunWorldBoundsTraversal();
    // The same for one of a group's children brought up to date one after another: the context comes from
    // `shared` when a sibling computed it and nothing has changed since (see SiblingBoundsContext).
    void RunWorldBoundsTraversal(SiblingBoundsContext& shared);
    void calcBoundsContext(IWorldBoundsTraversalContext& ctx);
    // The ancestors whose transforms place the node in the application window, innermost first.
    bool GetAncestryNodes(std::vector<ISceneGNode*>& out);
    // Multiplies onto `xf` the transforms of the ancestors from `stop` down to the parent.
    bool GetXForm(ISceneGNode* stop, ITransform2d& xf);
    // The transform from the node's coordinates to the window's canvas; false when the node is not shown.
    bool GetXFormTo(ITransform2d& xf) const;
    void GetWorldToCanvasTransform(ITransform2d& xf, bool ofParent) const;
    bool GetCanvasToWorldTransform(ITransform2d& xf, bool ofParent) const;
    // The sum of the ancestors' group locations up to the first ancestor with a joint.
    void GetWorldCoordOffset(tPoint<float>& offset) const;
    // The node's own location in the coordinates of its file base's content node.
    bool ConvertToSceneCoords(tPoint<float>& pt);
    // A point-valued property of this node as seen from `target` (or its parent).
    bool GetLocationPropertyTransformed(const QXString<char>* name, tPoint<float>& pt, ISceneGNode* target,
                                        bool toTargetItself);

    // Tree.
    MGroup* GetParent() const { return m_parent; }
    void setParent(MGroup* parent) { m_parent = parent; }
    FileBase* GetScene() { return GetFileBase(); }
    bool IsAncestorOf(const ISceneGNode* node) const;
    ISceneGNode* GetPrevSibling() const;
    ISceneGNode* GetNextSibling() const;
    ISceneGNode* SearchForAncestor(int, const QXString<char>* name, const QXString<char>* className) const;
    ISceneGNode* GetEnclosingActor(bool needsActorBit) const;
    bool IsParentageEnabled() const;
    bool ActivatePathAbove();
    // Moves the node into `group` at `index` (-1 appends). Refused (false) for a null group or an index
    // beyond its children. True when the group belongs to a file base (the edit of a scene); otherwise the
    // node is moved directly and the result is false.
    bool MoveNode(MGroup* group, int index);

    // Flags.
    uint16_t GetFlags() const { return m_flags; }
    bool IsActive() const { return (m_flags & kActive) != 0; }
    bool IsVisible() const { return (m_flags & kVisible) != 0; }
    bool IsInputEnabled() const { return (m_flags & kInputEnabled) != 0; }
    bool IsSaveable() const { return (m_flags & kSaveable) != 0; }
    bool IsPersistent() const { return (m_flags & kPersistent) != 0; }
    bool IsBoundsContributor() const { return (m_flags & kNotBoundsContributor) == 0; }
    bool IsAuthoringOnlyNode() const { return (m_flags & kAuthoringOnly) != 0; }
    void SetPersistence(bool persistent);
    void SetSaveable(bool saveable, bool recursive, const QXString<char>& reason = QXString<char>());
    void SetIsAuthoringOnlyNode(bool authoringOnly);
    void SetIsBoundsContributor(bool contributes);
    uint16_t GetSubclassWord() const { return m_subclassWord; }
    void SetSubclassWord(uint16_t word) { m_subclassWord = word; }
    bool HasHoldCount() const;
    unsigned int HoldCountOfItemInSequence() const;
    unsigned int SetHoldCount(unsigned int count);

    // File-base membership. A file-base argument of (FileBase*)-1 leaves the file base and prefix alone.
    void SetResID(unsigned int id, FileBase* fb);
    QXString<char> GetMethodPrefix() const { return m_methodPrefix; }
    // The method prefix for a resource id: "M" and one letter 'A' + digit per hexadecimal digit, lowest
    // first.
    static QXString<char> MakeMethodPrefix(uint32_t id);
    void setFileBaseLink(FileBase* fb) { m_fileBase = fb; }

    // Pin package (owned; may be null until asked for).
    IPinPackage* GetPinPackageIfAny() const { return m_pinPackage; }
    // Sets or clears the pin-package-persistent flag (the package differs from the class's defaults).
    void markPinPackagePersistent(bool persistent) { changeFlag(kPinPackagePersistent, persistent); }
    // Sets or clears the pin-listeners flag (property changes are pushed to the node's pins).
    void markPinListeners(bool listening) { changeFlag(kPinListeners, listening); }

    // Property protocol of the node.
    void onPropertyChanged(const _data_member_info* info);
    void onPropertiesChanged(const std::vector<const _data_member_info*>& infos);
    // The same for the `count` properties at `infos`: a list is made (borrowed) only for a parent that may
    // act on the change, for callers that keep their few changes in an array of their own.
    void onPropertiesChanged(const _data_member_info* const* infos, size_t count);
    unsigned int GetProp(const QXString<char>* pin, const _data_member_info* info, IPropertyList& out,
                         ValueAs_t as);
    unsigned int SetProp(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end);
    bool SetPropValues(IPropertyList& values);
    bool GetProp(const _data_member_info** props, VDictionary& out, bool all);
    bool SetProp(const _data_member_info** props, const VDictionary& in);
    bool GetPinValue(const QXString<char>* name, IVariant& out, ValueAs_t as, unsigned int = 0);
    bool GetPinValue(const QXString<char>* name, IPropertyList& out, const _data_member_info* info,
                     ValueAs_t as, unsigned int = 0);
    bool SetPinValue(const QXString<char>* name, const IVariant& value);
    // The same, for a writer that sets this name on this node again and again: when `cache` shows that the
    // pin of that name is found as last time, and that finding it would change nothing else, the value goes
    // straight to the node's Set as the pin would hand it on; otherwise the whole way, after which `cache`
    // describes that write (or nothing, when the next must take the whole way too).
    bool SetPinValue(const QXString<char>* name, const IVariant& value, PinWriteCache& cache);

    // Script calls in the node's file base.
    bool NodeHasMethod(const QXString<char>& name);
    void InvokeNodeMethod(const QXString<char>& name, const char* signature, IVariant argument);
    IVariant InvokeNodeMethodWithParams(const QXString<char>& name, const std::vector<IVariant>& params);
    bool callKex_OnFinished(ChildNotification& notification, const QXString<char>& method);
    void SendChildNotification(ChildNotification& notification);

    const QXString<char>& GetOnFinishedDelegate() const { return m_onFinishedDelegate; }
    void SetOnFinishedDelegate(const QXString<char>& name) { m_onFinishedDelegate = name; }

    const tRect<int>& GetLastCanvasRect() const { return m_lastCanvasRect; }
    void SetLastCanvasRect(const tRect<int>& rect) { m_lastCanvasRect = rect; }
    int32_t GetFrameAlpha() const { return m_frameAlpha; }
    int32_t GetDrawnAlpha() const { return m_drawnAlpha; }
    int32_t m_refCount = 0; // node references pointing here, kept by the node-reference code

    static ISceneGNode* CreateObject() { return nullptr; }

protected:
    static void countSceneChange() { ++t_sceneChanges; }
    // GetAncestryNodes with the node's file base already looked up. When the node has a window to be shown
    // in, `ends` (four entries, when given) receives the ends of every ancestry, whose own ancestries are
    // shorter: the window's parent, the window, its client node and the content node.
    bool ancestryNodes(FileBase* fb, std::vector<ISceneGNode*>& out, const ISceneGNode** ends = nullptr);
    // calcBoundsContext with the file base looked up; `ends` as for ancestryNodes.
    void calcBoundsContext(FileBase* fb, IWorldBoundsTraversalContext& ctx, const ISceneGNode** ends);
    // The passes of RunWorldBoundsTraversal, the first under `first`.
    void runBoundsPasses(IWorldBoundsTraversalContext& first);
    // RunWorldBoundsTraversal(shared) past its quick return: under the shared context when `shares`, else
    // under one computed for the node (which then becomes the shared one where it may).
    [[gnu::noinline]] void runSiblingBoundsPasses(SiblingBoundsContext& shared, bool shares);
    // IsFileBase(), not asked again of a node of the class `shared` last found not to be one.
    bool isFileBaseAsked(SiblingBoundsContext& shared) const;
    // Sets or clears flag bits; true when something changed.
    bool changeFlag(uint16_t bit, bool on);

    uint32_t m_resID = 0;
    // What every pass over a group's children reads of each (flags, parent, pins) shares the cache line
    // of the vtable pointer.
    uint16_t m_flags = kDefaultFlags;
    uint16_t m_subclassWord = 0;
    MGroup* m_parent = nullptr;
    IPinPackage* m_pinPackage = nullptr;
    QXString<char> m_methodPrefix;
    FileBase* m_fileBase = nullptr;
    const QXString<char>* m_name;
    CountedPointer<VDictionary> m_runtimeVariables;
    tRect<int> m_lastCanvasRect;
    int32_t m_frameAlpha = 255;
    int32_t m_drawnAlpha = 255;
    QXString<char> m_onFinishedDelegate;
    bool m_readGuard = false;

private:
    // SetPinValue's way once the package is known (`package` may be null), and its last step: the
    // property registered under the name, set on the node.
    bool setPinValueThrough(IPinPackage* package, const QXString<char>* name, const IVariant& value);
    bool setPropertyByName(const QXString<char>* name, const IVariant& value);

    inline static thread_local uint64_t t_sceneChanges = 0;
};

// Maps `pt` from the coordinates of `from` (or its parent) to those of `to` (or its parent) through the
// canvas.
tPoint<float> TransformPoint(ISceneGNode* from, bool fromItself, const tPoint<float>& pt, ISceneGNode* to,
                             bool toItself);

namespace NodeProps {
// A node as a property value (a 64-bit node identity), and back; null for a value that holds no node.
IVariant NodeValue(ISceneGNode* node);
ISceneGNode* NodeFromValue(const IVariant& value);
} // namespace NodeProps
