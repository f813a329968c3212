// UIRadioButtonBehavior: a group node (type 56) above screen components that carry toggle buttons. The
// toggles with a group id register with the nearest such group when activated; the group keeps at most one
// of them down, remembers the active one (by its component's name too, to find it again after loading or
// cloning), reports each change to its "OnValueChanged" script method, can be told the active button by
// component, path or index, and moves the selection with the arrow keys.
#pragma once

#include <vector>

#include "AppFramework/Framework/Behaviours/DelegateNames.h"
#include "AppFramework/Framework/Behaviours/MBehavior.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"

class UIButtonBehavior;
struct IEvent;

class UIRadioButtonBehavior : public MGroup, public MBehavior {
public:
    enum Handler : size_t { kOnValueChanged, kHandlerCount };
    static const std::array<DelegateNameInfo, kHandlerCount>& HandlerTable();

    explicit UIRadioButtonBehavior(const char* name = nullptr);
    // Copies the group, the active name and the method name; no active or registered buttons.
    UIRadioButtonBehavior(const UIRadioButtonBehavior& other);
    UIRadioButtonBehavior& operator=(const UIRadioButtonBehavior&) = delete;
    // The registered buttons forget the group.
    ~UIRadioButtonBehavior() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new UIRadioButtonBehavior()); }
    ISceneGNode* Clone() const override;

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    // Only the node's own flag; the children are not touched.
    void SetInputEnabled(bool enabled) override;
    bool HandleEvent(IEvent* event) override;
    void OnReadMapBasedMembers(const VDictionary& members) override;
    void OnWriteMapBasedMembers(VDictionary& members) override;
    void Fixup(FileBase* fb) override;
    bool Validate() override { return true; }
    int GetInterface(tSGInterfaceID id, void** out) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    using MGroup::Get;
    using MGroup::Set;
    bool OnFocusChange(bool) { return false; }

    void RegisterAsToggleButton(UIButtonBehavior* button);
    void UnRegisterAsToggleButton(UIButtonBehavior* button);
    void onButtonChangedValue(UIButtonBehavior* button);
    // Null sets the active button up; a component makes each of its enabled button children active in turn.
    void SetActiveButton(ISceneGNode* component);
    void setActiveButtonBehavior(UIButtonBehavior* button, bool setDown);
    // 1-based; 0 when none.
    int GetActiveButtonByIndex() const;
    void SetActiveButtonByIndex(int index);
    bool onKeyPressed(const IEvent* event);

    UIButtonBehavior* GetActiveButton() const { return m_activeButton; }
    const std::vector<UIButtonBehavior*>& GetButtons() const { return m_buttons; }
    const QXString<char>& GetActiveName() const { return m_activeName; }
    const QXString<char>& GetValueChangedMethod() const { return m_names[kOnValueChanged]; }
    void SetValueChangedMethod(const QXString<char>& name) { m_names[kOnValueChanged] = name; }

private:
    bool isRegistered(const UIButtonBehavior* button) const;
    void makeActive(UIButtonBehavior* button);

    UIButtonBehavior* m_activeButton = nullptr;
    std::vector<UIButtonBehavior*> m_buttons;
    QXString<char> m_activeName;
    DelegateNames<kHandlerCount> m_names;
};
