// MGroup: the group node, a node with an ordered list of children that it owns. It is the base of switches,
// file bases and widgets. This holds the child list and the operations the node base relies on (inserting,
// removing, finding children, passing activation on); the group's own record and traversals build on it.
#pragma once

#include <vector>

#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"

class MGroup : public ISceneGNode {
public:
    explicit MGroup(const char* name = nullptr);
    // Copies the node and appends clones of the other group's children.
    MGroup(const MGroup& other);
    MGroup& operator=(const MGroup&) = delete;
    // Deletes the children.
    ~MGroup() override;

    static ISceneGNodeClassDescription ClassInfo;
    static const ISceneGNodeClassDescription& GetClassInfoS() { return ClassInfo; }
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return ClassInfo; }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new MGroup()); }
    ISceneGNode* Clone() const override { return new MGroup(*this); }

    MGroup* GetGroupInterface() override { return this; }
    // The group location (GroupLocation and its X and Y); other ids go to the node base.
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    using ISceneGNode::Get;
    using ISceneGNode::Set;
    int GetInterface(tSGInterfaceID id, void** out) override;
    void Visit(IVisitor& visitor) override;
    void onActiveTraversal(bool active) override;
    bool ValidateChildren() override;

    int GetNumChildren() const { return static_cast<int>(m_children.size()); }
    // The child at `index`; -1 gives the last child; other indexes outside the children give null.
    ISceneGNode* GetNthChild(int index) const;
    // The child's index, -1 when it is not a child (or null).
    int GetChildsIndex(const ISceneGNode* child) const;
    // The first child named by the interned `name`, or null.
    ISceneGNode* GetChildNamed(const QXString<char>* name) const;
    bool IsNodeADirectChild(const ISceneGNode* node) const { return GetChildsIndex(node) >= 0; }
    const std::vector<ISceneGNode*>& GetChildren() const { return m_children; }

    // Inserts `child` at `index` (-1 or beyond the end appends) and becomes its parent. Refuses (false) a
    // node that is already a child, the group itself, or one of the group's ancestors (which would make a
    // cycle).
    virtual bool InsertChild(ISceneGNode* child, int index);
    // Takes the child at `index` out; deletes it unless `detachOnly`. False for an index outside the
    // children.
    virtual bool RemoveChild(int index, bool detachOnly);
    // Removes and deletes every child.
    virtual void RemoveChildren();
    // Appends clones of the children to `target`.
    void cloneChildren(MGroup* target) const;

    // The group's location offset; its transform is the translation by it.
    tPoint<float> GetGLocation() const { return m_groupLocation; }
    // False when unchanged; otherwise stores it, tells OnBoundsChanged and reports GroupLocation.
    virtual bool SetGLocation(float x, float y);
    virtual ITransform2d GetTransformMatrix() const {
        return ITransform2d::Translation(m_groupLocation.x, m_groupLocation.y);
    }

    // Told when a child's bounds or visibility changed.
    virtual void OnBoundsChanged() {}
    // Selects the branch that leads to `child` (switches and sequences); other groups ignore it.
    virtual void SetActiveChild(ISceneGNode* child, bool) {}
    // Hold counts of the children of a sequence; other groups keep none.
    virtual unsigned int GetHoldCount(int) const { return 0; }
    virtual void SetHoldCount(int, unsigned int) {}

protected:
    std::vector<ISceneGNode*> m_children;
    tPoint<float> m_groupLocation;
};

// IClassNode: the group class from which file bases and screen components derive; its class description is
// all that it adds.
class IClassNode : public MGroup {
public:
    explicit IClassNode(const char* name = nullptr) : MGroup(name) {}
    IClassNode(const IClassNode&) = default;

    static ISceneGNodeClassDescription ClassInfo;
    static const ISceneGNodeClassDescription& GetClassInfoS() { return ClassInfo; }
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return ClassInfo; }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IClassNode()); }
    ISceneGNode* Clone() const override { return new IClassNode(*this); }
};
