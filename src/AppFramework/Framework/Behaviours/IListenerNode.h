// IListenerNode: a behaviour child of a screen component (type 82, category 5) that turns what happens to
// its component into calls of script handlers of its scene: button and key events, browse enter, leave and
// over, any event at all, routed commands, messages, cursor requests and focus changes. Handlers are named
// by nine string properties; which of the guarded ones exist is worked out at each activation.
#pragma once

#include "AppFramework/Framework/Behaviours/DelegateNames.h"
#include "AppFramework/Framework/Behaviours/MBehavior.h"
#include "AppFramework/Framework/Events/IEvent.h"

class IListenerNode : public ISceneGNode, public MBehavior, public ACommandProcessor {
public:
    enum Handler : size_t {
        kOnMessage,
        kOnCommand,
        kOnSetCursor,
        kOnFocusChange,
        kOnEvent,
        kOnButton,
        kOnBrowseEnter,
        kOnBrowseLeave,
        kOnBrowseOver,
        kHandlerCount
    };
    static const std::array<DelegateNameInfo, kHandlerCount>& HandlerTable();

    // Script flags: which handlers are called.
    static constexpr uint32_t kHasBrowseOver = 1u << 2;
    static constexpr uint32_t kHasSetCursor = 1u << 4;
    static constexpr uint32_t kHasFocusChange = 1u << 5;
    static constexpr uint32_t kHandlesCommands = 1u << 6;
    static constexpr uint32_t kHasMessage = 1u << 7;
    static constexpr uint32_t kHasEvent = 1u << 8;

    explicit IListenerNode(const char* name = nullptr) : ISceneGNode(name), m_names(HandlerTable()) {}
    IListenerNode(const IListenerNode& other) = default;
    IListenerNode& operator=(const IListenerNode&) = delete;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    void Visit(IVisitor& visitor) override;
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IListenerNode()); }
    ISceneGNode* Clone() const override { return new IListenerNode(*this); }

    const QXString<char>& GetHandlerName(Handler which) const { return m_names[which]; }
    void SetHandlerName(Handler which, const QXString<char>& name) { m_names[which] = name; }
    uint32_t GetScriptFlags() const { return m_scriptFlags; }
    // Every bit but focus change; without a script object that stays, otherwise the five guarded bits
    // follow the methods the scene's script has.
    void setHasScriptFlags();

    void Fixup(FileBase* file) override;
    void onActiveTraversal(bool active) override;
    bool Validate() override { return true; }
    // True (the node took it) when the node is input-enabled and active and the handler for the event's type
    // says so.
    bool HandleEvent(IEvent* event) override;
    bool callKexOnEvent(IEvent* event);
    bool handleButtonEvent(IEvent* event);
    bool handleBrowseEvent(IEvent* event, const QXString<char>& handler);

    bool OnCommand(ICommandSGRoutedRequest& request) override;
    void OnActionRequest(IActionRequest& request) override;
    int OnBehaviorSetCursor() override;
    bool OnBehaviorFocusChange(bool gained) override;

    int GetInterface(tSGInterfaceID id, void** out) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    using ISceneGNode::Get;
    using ISceneGNode::Set;
    void OnReadMapBasedMembers(const VDictionary& members) override;
    void OnWriteMapBasedMembers(VDictionary& members) override;

private:
    bool has(uint32_t bit) const { return (m_scriptFlags & bit) != 0; }
    // The handler's result with the node, the event and the current browse component and visual.
    IVariant callWithBrowse(const QXString<char>& handler, IEvent* event);

    uint32_t m_scriptFlags = 0;
    DelegateNames<kHandlerCount> m_names;
};
