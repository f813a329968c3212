// UIDialogBehavior: the behaviour child (node type 34, "DlgBehavior") that gives its screen component a
// dialog's keys: Tab and Shift+Tab move the focus through the tab stops inside it (TraverseTree's walk,
// tab stops inside a container before the container), Space presses the focused component's button, Enter
// presses it or else the default button, Escape sends "DlgCancel". Activation focuses the first tab stop.
#pragma once

#include <cstdint>

#include "AppFramework/Framework/Behaviours/ABehaviorNode.h"
#include "AppFramework/Framework/SceneGraph/INodeRef.h"

struct IEvent;

class TraverseTree {
public:
    enum TraverseDir_t : int32_t { kForward = 0, kBackward = 1 };

    // The dialog's root and the component that has the focus within it. Held by node references, so that a
    // node deleted meanwhile reads as none.
    struct TraverseState {
        INodeRef root;
        INodeRef current;
        ISceneGNode* GetRoot() const { return root.GetNode(); }
        ISceneGNode* GetCurrent() const { return current.GetNode(); }
    };

    // Walks the subtree of `from`'s current node (tab stops inside a group before the group); the first
    // tab stop found is focused and becomes `out`'s current node.
    bool doTraverse(TraverseState& from, TraverseState& out);
    // Walks on from `from`'s current node in `dir`: the following (or preceding) siblings' subtrees, then
    // up through the parents to the root. False at the root, at a node without parent or when nothing is
    // left.
    bool ContTraverse(TraverseState& from, TraverseState& out, TraverseDir_t dir);

    // A tab stop: an input-enabled UI component or window with its tab-stop flag.
    static bool IsTabStop(const ISceneGNode* node);

    TraverseDir_t m_dir = kForward;
    bool m_stopAtFirst = true;

private:
    bool walk(ISceneGNode* node, TraverseState& out);
    void focus(ISceneGNode* node, TraverseState& out);
};

class UIDialogBehavior : public ABehaviorNode {
public:
    explicit UIDialogBehavior(const char* name = "DlgBehavior") : ABehaviorNode(name) {}
    UIDialogBehavior(const UIDialogBehavior& other);
    UIDialogBehavior& operator=(const UIDialogBehavior&) = delete;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new UIDialogBehavior()); }
    ISceneGNode* Clone() const override { return new UIDialogBehavior(*this); }

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void onActiveTraversal(bool active) override;
    bool HandleEvent(IEvent* event) override;
    void RegisterSharedResources(FileBase& fb) override;
    bool Validate() override { return true; }
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    using ISceneGNode::Get;
    using ISceneGNode::Set;
    // The component carrying a dialog declines the focus itself.
    bool OnBehaviorFocusChange(bool) override { return false; }

    bool onKeyPressed(const IEvent& event);
    bool onKeyChar(const IEvent& event);
    void sendCmd(const QXString<char>& command);
    bool executeDefaultBttn(const IEvent& event);

    const QXString<char>* GetDefaultButton() const { return m_defaultButton; }
    void SetDefaultButton(const QXString<char>* name) { m_defaultButton = name; }
    ISceneGNode* GetFocusedNode() const { return m_focus.GetCurrent(); }
    const TraverseTree& GetTraversal() const { return m_traversal; }

private:
    // The parent, or its client node when the parent is a window.
    ISceneGNode* dialogRoot() const;
    void tab(bool backward);
    void pressSpace();

    TraverseTree m_traversal;
    TraverseTree::TraverseState m_focus;
    const QXString<char>* m_defaultButton = nullptr;
};
