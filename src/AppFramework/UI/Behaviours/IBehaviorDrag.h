// IBehaviorDrag: the behaviour node (type 61) that makes its parent screen component, its actor, draggable.
// It arms on a left press, starts a drag once the pointer has moved past the initiate radius (at once for a
// sticky drag), moves the actor or a clone of a named component with the pointer inside optional
// constraints, finds drop behaviours under the pointer and offers them the drag through routed "DragCmd"
// commands, and on release applies the accepting target's drop action: the item stays, returns home
// (animated), snaps to the target, joins a new parent, is hidden or removed. Script methods of the scene
// follow the drag.
#pragma once

#include <array>
#include <cstdint>

#include "AppFramework/Framework/Behaviours/DelegateNames.h"
#include "AppFramework/Framework/Behaviours/MBehavior.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/UI/Behaviours/IDragCommandRequest.h"
#include "AppFramework/Utils/tPoint.h"
#include "AppFramework/Utils/tRect.h"

class MGroup;
class UIScreenComponent;

class IBehaviorDrag : public ISceneGNode, public MBehavior, public MAbortableDrag {
public:
    enum DragState : int32_t { kIdle = 0, kPressed = 1, kDragging = 2 };
    enum Constraint : int32_t { kFree = 0, kInsideArea = 1, kInsideParent = 2 };
    // Bits of the subclass word.
    static constexpr uint16_t kDisableOnDrop = 0x0001;
    static constexpr uint16_t kAllowStickyDrag = 0x0002;
    static constexpr uint16_t kSnapToMouse = 0x0004;
    // Script flags.
    static constexpr uint32_t kHasDragging = 1;
    static constexpr uint32_t kHasDragStart = 2;
    static constexpr uint32_t kHasDragFinished = 4;
    static constexpr uint32_t kHasDragCompleted = 8;
    enum Method {
        kOnDragging = 0,
        kOnDragStart = 1,
        kOnDragFinished = 2,
        kOnDragCompleted = 3,
        kMethodCount = 4
    };
    // Animator ids of the return: the Y animator's end finishes the drop.
    static constexpr int kAnimatorIdX = 0;
    static constexpr int kAnimatorIdY = -2;

    // Pointer travel, in canvas pixels, that turns a press into a drag.
    static int32_t m_iDragInitiateRadius;
    // The cursor drag behaviours ask for: 6 closed hand, 7 open hand (over a drop zone), 8 not allowed.
    static int32_t ms_eCursorType;

    explicit IBehaviorDrag(const char* name = nullptr);
    // Copies the settings, paths, constraints, script flags and names, the home parent and index and the
    // byte flags; the copy is idle, with nothing dragged, no target and zero positions.
    IBehaviorDrag(const IBehaviorDrag& other);
    IBehaviorDrag& operator=(const IBehaviorDrag& other);
    ~IBehaviorDrag() override = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IBehaviorDrag()); }
    ISceneGNode* Clone() const override { return new IBehaviorDrag(*this); }
    static const std::array<DelegateNameInfo, kMethodCount>& MethodTable();

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void SetInputEnabled(bool enabled) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    bool HandleEvent(IEvent* event) override;
    void OnReadMapBasedMembers(const VDictionary& members) override;
    void OnWriteMapBasedMembers(VDictionary& members) override;
    void Fixup(FileBase* file) override;
    void Dump(int) override {}
    bool Validate() override { return true; }
    int GetInterface(tSGInterfaceID id, void** out) override;
    void OnActionRequest(IActionRequest& request) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;

    int OnBehaviorSetCursor() override;
    bool hasMouseMovedFromStartingPt(const IEvent& e) const;
    // False when the node to clone cannot be found (or the clone cannot be dragged).
    bool startDrag(IEvent* e);
    bool handleDrop(bool aborted, const IEvent* e);
    void endDrag(const IEvent* e);
    void AbortDrag(const IEvent* e) override;
    bool constrainMovement(float dx, float dy);
    void getParentConstrainedRect(tRect<float>& out);
    void animateLocation(const tPoint<float>& from, const tPoint<float>& to);
    void finishDragHandling();
    // The return animation's length in seconds for a distance in pixels: 0.25 s per 600 px, within 0.1-0.7.
    static float AnimationDuration(float distance);

    // Settings.
    bool GetDisableOnDrop() const { return (m_subclassWord & kDisableOnDrop) != 0; }
    void SetDisableOnDrop(bool on);
    bool GetAllowStickyDrag() const { return (m_subclassWord & kAllowStickyDrag) != 0; }
    void SetAllowStickyDrag(bool on);
    bool GetSnapToMouse() const { return (m_subclassWord & kSnapToMouse) != 0; }
    void SetSnapToMouse(bool on);
    const QXString<char>& GetNodeToClone() const { return m_nodeToClone; }
    void SetNodeToClone(const QXString<char>& path);
    const QXString<char>& GetParentWhenDragging() const { return m_dragParentPath; }
    void SetParentWhenDragging(const QXString<char>& path);
    const QXString<char>& GetDropCmdName() const { return m_dropCmdName; }
    void SetDropCmdName(const QXString<char>& name);
    int32_t GetConstrainTo() const { return m_constraint; }
    // Also clears the constraint rectangle.
    void SetConstrainTo(int32_t mode);
    const tRect<float>& GetConstrainToArea() const { return m_constraintRect; }
    void SetConstrainToArea(const tRect<float>& area);
    // Sets the constraint rectangle as insets of the parent (mode 2).
    void SetInsets(const tRect<float>& insets);
    const QXString<char>& GetMethodName(Method m) const { return m_names[m]; }

    // State, for the runtime and tests.
    DragState GetDragState() const { return m_dragState; }
    UIScreenComponent* GetDraggedItem() const { return m_dragged; }
    UIScreenComponent* GetDropTarget() const { return m_dropTarget; }
    const tPoint<float>& GetHomeLocation() const { return m_homeLocation; }
    const tRect<float>& GetPointerClamp() const { return m_pointerClamp; }
    bool IsAnimating() const { return m_animating != 0; }
    bool IsClonesBehavior() const { return m_clonesBehavior != 0; }
    bool WasAborted() const { return m_aborted != 0; }
    // Read from a file of format 0x90040 or older: "SnapToMouse" is ignored when the actor itself is dragged.
    bool HasLegacySnap() const { return m_legacySnap != 0; }
    uint32_t GetScriptFlags() const { return m_scriptFlags; }

private:
    UIScreenComponent* actor() const;
    void setHasScriptFlags();
    bool cloneStart(IEvent* e, ISceneGNode* source, MGroup* dragParent);
    void sendCommand(IDragCommandRequest::tDropCommandType type, UIScreenComponent* to, const IEvent* e);
    bool recordingDrags() const;
    // Applies an accepted drop's action: where the item ends, under which parent, and whether it animates.
    void applyDropAction(const IDragCommandRequest& request, MGroup*& dropParent, int32_t& dropIndex,
                         tPoint<float>& destination, bool& animate);
    // Removes the dragged item through the scene's command processor (directly without one).
    void removeDraggedItem();
    bool setState(DragState state, int cursor);

    QXString<char> m_nodeToClone;
    QXString<char> m_dragParentPath;
    DragState m_dragState = kIdle;
    tPoint<float> m_homeLocation;
    tPoint<int> m_lastPointer;
    tPoint<int> m_pressPosition;
    QXString<char> m_dropCmdName;
    UIScreenComponent* m_dragged = nullptr;
    UIScreenComponent* m_dropTarget = nullptr;
    MGroup* m_homeParent = nullptr;
    int32_t m_homeIndex = 0;
    int32_t m_constraint = kFree;
    tRect<float> m_constraintRect;
    tRect<float> m_pointerClamp;
    DelegateNames<kMethodCount> m_names{MethodTable()};
    uint32_t m_scriptFlags = 0;
    uint8_t m_clonesBehavior = 0;
    uint8_t m_animating = 0;
    uint8_t m_removeDragged = 0;
    uint8_t m_aborted = 0;
    uint8_t m_legacySnap = 0;
};
