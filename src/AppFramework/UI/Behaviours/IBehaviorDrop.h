// IBehaviorDrop: the behaviour node (type 62) that makes its parent screen component, its actor, a drop
// target. It answers the drag behaviour's routed "DragCmd" commands: it accepts a drop by the drag's drop
// command name and the pointer position inside its drop zone (the actor's own canvas rect narrowed by its
// insets), tells the drag what happens to the dropped item (drop action, snap, parent path), and calls the
// scene's script when items hover over it, are dropped on it and have settled.
#pragma once

#include <array>
#include <cstdint>
#include <set>

#include "AppFramework/Framework/Behaviours/DelegateNames.h"
#include "AppFramework/Framework/Behaviours/MBehavior.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Utils/tPoint.h"
#include "AppFramework/Utils/tRect.h"

class IDragCommandRequest;

class IBehaviorDrop : public ISceneGNode, public MBehavior, public ACommandProcessor {
public:
    // What the dragged item does after an accepted drop.
    enum DropAction : int32_t {
        kStayWhereDropped = 0,
        kReturnHome = 1,
        kRemove = 4,
        kHideAtHome = 5,
        kPutBackAtHome = 6,
        kJoinParent = 7,
        kStayInGroup = 8,
    };
    // Script flags: which methods the scene's script has.
    static constexpr uint32_t kHasDragOver = 1;
    static constexpr uint32_t kHasDropCompleted = 2;
    static constexpr uint32_t kHasDrop = 4;
    // "SnapToCenter": bit 0 of the subclass word.
    static constexpr uint16_t kSnapToCenter = 0x0001;
    enum Method { kOnDrop = 0, kOnDragOver = 1, kOnDropCompleted = 2, kMethodCount = 3 };

    explicit IBehaviorDrop(const char* name = nullptr);
    IBehaviorDrop(const IBehaviorDrop& other);
    IBehaviorDrop& operator=(const IBehaviorDrop& other);
    ~IBehaviorDrop() override = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IBehaviorDrop()); }
    ISceneGNode* Clone() const override { return new IBehaviorDrop(*this); }
    static const std::array<DelegateNameInfo, kMethodCount>& MethodTable();

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    bool HandleEvent(IEvent* event) override;
    void OnReadMapBasedMembers(const VDictionary& members) override;
    void OnWriteMapBasedMembers(VDictionary& members) override;
    void Fixup(FileBase* file) override;
    void Dump(int) override {}
    bool Validate() override { return true; }
    int GetInterface(tSGInterfaceID id, void** out) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;

    int OnBehaviorSetCursor() override { return 0; }
    // The drag protocol. Only a drag command (an IDragCommandRequest named "DragCmd") is answered; anything
    // else is refused and goes on through the routing.
    bool OnCommand(ICommandSGRoutedRequest& request) override;

    void SetInsets(const tRect<float>& insets);
    const tRect<float>& GetInsets() const { return m_insets; }
    // The drop zone in canvas pixels; false without an enclosing actor.
    bool GetDropZone(tRect<int>& out) const;
    bool isPointIn(const tPoint<int>& p) const;
    // 7 (open hand) when the pointer lies in the drop zone, else 8 (not allowed).
    int setDropCursor() const;
    bool handleBrowseEvent(IEvent* event);

    int32_t GetDropAction() const { return m_dropAction; }
    void SetDropAction(int32_t action);
    const std::set<QXString<char>>& GetAcceptedNames() const { return m_acceptedNames; }
    // Splits the text at runs of spaces and commas and replaces the accepted names.
    void SetAcceptDropItems(const QXString<char>& text);
    // The accepted names in order, joined by ", ".
    QXString<char> GetAcceptDropItems() const;
    const QXString<char>& GetParentPath() const { return m_parentPath; }
    void SetParentPath(const QXString<char>& path);
    bool GetSnapToCenter() const { return (m_subclassWord & kSnapToCenter) != 0; }
    void SetSnapToCenter(bool on);
    const QXString<char>& GetMethodName(Method m) const { return m_names[m]; }
    uint32_t GetScriptFlags() const { return m_scriptFlags; }

private:
    bool answer(IDragCommandRequest& request);

    int32_t m_dropAction = kStayWhereDropped;
    std::set<QXString<char>> m_acceptedNames;
    QXString<char> m_parentPath;
    tRect<float> m_insets;
    DelegateNames<kMethodCount> m_names{MethodTable()};
    uint32_t m_scriptFlags = 0;
};
