// UIButtonBehavior: the behaviour child (node type 19) that makes its screen component a push or toggle
// button. A five-state machine over the pointer events (press, release, over, enter, leave and the second
// click's press and release) decides when the button goes down, comes up and fires; firing calls the
// "OnTriggered" script method, routes the "Command" text to the enclosing component and announces
// "Trigger". The state is shown by picking the matching child of a switch of state visuals. Toggle buttons
// with a group id join the nearest radio group above their component.
#pragma once

#include <cstdint>
#include <memory>

#include "AppFramework/Framework/Behaviours/ABehaviorNode.h"
#include "AppFramework/Framework/Behaviours/DelegateNames.h"
#include "AppFramework/Utils/IFiniteStateMachine.h"

class ISwitchNode;
class UIRadioButtonBehavior;
struct IEvent;

class UIButtonBehavior : public ABehaviorNode {
public:
    enum State : int32_t { kUp = 0, kDownHi = 1, kUpHi = 2, kDisabled = 3, kDownNotHi = 4 };
    static constexpr int32_t kStateCount = 5;
    static constexpr int32_t kEventIds = 20;
    // "StyleFlags" bits.
    static constexpr uint32_t kStyleToggle = 0x1;
    static constexpr uint32_t kStyleFireOnPress = 0x2;
    static constexpr uint32_t kStyleDisableAfterFiring = 0x4;
    static constexpr uint32_t kStyleFollowParent = 0x8;
    // The cursor kind a button asks for.
    static constexpr int kButtonCursor = 3;

    enum Handler : size_t { kOnStateChanged, kOnTriggered, kHandlerCount };
    static const std::array<DelegateNameInfo, kHandlerCount>& HandlerTable();

    explicit UIButtonBehavior(const char* name = nullptr);
    // Copies every field and both method names; the machine is cloned and shares the state table. The copy
    // belongs to no radio group and shows through no switch until it is activated.
    UIButtonBehavior(const UIButtonBehavior& other);
    UIButtonBehavior& operator=(const UIButtonBehavior&) = delete;
    // Leaves its radio group when it is still registered there.
    ~UIButtonBehavior() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new UIButtonBehavior()); }
    ISceneGNode* Clone() const override { return new UIButtonBehavior(*this); }

    // Node operations.
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void SetVisible(bool visible) override;
    void SetInputEnabled(bool enabled) override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    bool onPostLoadTraversal(const IInitContext& ctx) override;
    void onActiveTraversal(bool active) override;
    bool HandleEvent(IEvent* event) override;
    void OnReadMapBasedMembers(const VDictionary& members) override;
    void OnWriteMapBasedMembers(VDictionary& members) override;
    void RegisterSharedResources(FileBase& fb) override;
    void Fixup(FileBase* fb) override;
    bool Validate() override { return true; }
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    using ISceneGNode::Get;
    using ISceneGNode::Set;

    // Behaviour operations (from the parent component).
    bool OnBehaviorFocusChange(bool gained) override;
    void OnInputEnabledChanged(bool enabled) override;
    void OnVisibilityChanged(bool visible) override;
    int OnBehaviorSetCursor() override;

    // Leaving state 3 while input is off turns input on first. The visual and the script hear of the new
    // state in the next update traversal.
    virtual void SetState(int32_t state);
    int32_t GetState() const { return m_state; }
    int32_t GetMachineState() const { return m_machine->GetState(); }
    const CountedPointer<IStateTable>& GetStateTable() const { return m_machine->GetStateTable(); }

    // Fires as if clicked (only when input-enabled and not disabled).
    void Trigger();
    void MakeToggleButton();
    // Sets the down state and the matching state (4 down, 0 up); the radio group is not told.
    void SetToggleState(bool down);
    bool IsToggleDown() const { return m_toggleDown; }
    bool IsToggleButton() const { return (m_styleFlags & kStyleToggle) != 0; }
    uint32_t GetStyleFlags() const { return m_styleFlags; }
    void SetStyleFlags(uint32_t flags) { m_styleFlags = flags; }
    uint32_t GetGroupID() const { return m_groupID; }
    void SetGroupID(uint32_t id) { m_groupID = id; }
    const QXString<char>* GetCommand() const { return m_command; }
    void SetCommand(const QXString<char>* command) { m_command = command; }
    const QXString<char>* GetStateNodePath() const { return m_stateNodePath; }
    const QXString<char>& GetHandlerName(Handler which) const { return m_names[which]; }
    void SetHandlerName(Handler which, const QXString<char>& name) { m_names[which] = name; }
    UIRadioButtonBehavior* GetRadioGroup() const { return m_radioGroup; }
    ISwitchNode* GetStateSwitch() const { return m_stateSwitch; }
    bool IsStateChangePending() const { return m_stateChanged; }

    // Firing: disables a self-disabling push button, calls "OnTriggered", routes the command to the
    // enclosing component (always as a plain routed request) and announces "Trigger".
    static void ExecuteButtonCommand(UIButtonBehavior* button, IEvent* event);
    // Gives a plain routed request of `text` from `source` to the actor's OnCommand (its result is ignored);
    // nothing without an actor.
    static void SendCommandToActor(ISceneGNode* actor, const char* text, ISceneGNode* source);

    // The radio group is going away (it tells its buttons so that they do not call it later).
    void forgetRadioGroup() { m_radioGroup = nullptr; }

    // The handlers of the state table's cells (public so that the table's callbacks reach them).
    bool OnUp_BrowseEnter(const IEvent& e);
    bool OnUp_Released(const IEvent& e);
    bool OnUp_Pressed(const IEvent& e);
    bool OnUpHi_Pressed(const IEvent& e);
    bool OnUpHi_BrowseLeave(const IEvent& e);
    bool OnUpHi_Released(const IEvent& e);
    bool OnDownHi_BrowseLeave(const IEvent& e);
    bool OnDownHi_Pressed(const IEvent& e);
    bool OnDownHi_Released(const IEvent& e);
    bool OnDownNotHi_BrowseEnter(const IEvent& e);
    bool OnDownNotHi_Pressed(const IEvent& e);

private:
    static CountedPointer<IStateTable> createStateTable();
    void resolveStateSwitch();
    void updateVisualState();
    void updateStateBasedOnInputEnabledAndVisibility();
    bool effectivelyInputEnabled() const;
    bool effectivelyVisible() const;
    void notifyGroup();
    void recordClick(const IEvent& e);
    // A toggle's state after a flip: touch leaves the pointer elsewhere.
    void settleToggle(bool touch);

    const QXString<char>* m_stateNodePath = nullptr;
    uint32_t m_styleFlags = 0;
    uint32_t m_groupID = 0;
    bool m_wantsCursor = true;
    const QXString<char>* m_command = nullptr;
    bool m_toggleDown = false;
    bool m_stateChanged = false;
    int32_t m_state = kUp;
    DelegateNames<kHandlerCount> m_names;
    UIRadioButtonBehavior* m_radioGroup = nullptr;
    ISwitchNode* m_stateSwitch = nullptr;
    std::unique_ptr<IFiniteStateMachine> m_machine;
};
