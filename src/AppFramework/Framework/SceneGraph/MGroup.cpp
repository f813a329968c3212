#include "AppFramework/Framework/SceneGraph/MGroup.h"

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"

MGroup::MGroup(const char* name) : ISceneGNode(name) {}

MGroup::MGroup(const MGroup& other) : ISceneGNode(other), m_groupLocation(other.m_groupLocation) {
    other.cloneChildren(this);
}

MGroup::~MGroup() {
    RemoveChildren();
}

int MGroup::GetInterface(tSGInterfaceID id, void** out) {
    if (id == 5) {
        if (out != nullptr)
            *out = this;
        return 0;
    }
    return ISceneGNode::GetInterface(id, out);
}

void MGroup::Visit(IVisitor& visitor) {
    visitor.Visit_MGroup(*this);
}

void MGroup::onActiveTraversal(bool active) {
    ISceneGNode::onActiveTraversal(active);
    for (ISceneGNode* child : m_children)
        child->onActiveTraversal(active);
}

bool MGroup::ValidateChildren() {
    if (Validate())
        for (ISceneGNode* child : m_children)
            child->ValidateChildren();
    return true;
}

ISceneGNode* MGroup::GetNthChild(int index) const {
    if (index == -1)
        return m_children.empty() ? nullptr : m_children.back();
    if (index < 0 || index >= GetNumChildren())
        return nullptr;
    return m_children[static_cast<size_t>(index)];
}

int MGroup::GetChildsIndex(const ISceneGNode* child) const {
    if (child == nullptr)
        return -1;
    for (size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i] == child)
            return static_cast<int>(i);
    return -1;
}

ISceneGNode* MGroup::GetChildNamed(const QXString<char>* name) const {
    for (ISceneGNode* child : m_children)
        if (child->GetName() == name)
            return child;
    return nullptr;
}

bool MGroup::InsertChild(ISceneGNode* child, int index) {
    if (child == nullptr || child == this || IsNodeADirectChild(child) || child->IsAncestorOf(this))
        return false;
    child->setParent(this);
    if (!child->IsAuthoringOnlyNode() && IsAuthoringOnlyNode())
        child->SetIsAuthoringOnlyNode(true);
    if (index < 0 || index >= GetNumChildren())
        m_children.push_back(child);
    else
        m_children.insert(m_children.begin() + index, child);
    OnBoundsChanged();
    if (IsActive() && GetParent() != nullptr) {
        ChildNotification n(child, ChildNotification::kChildInserted);
        n.m_sender = this;
        OnChildNotification(n);
    }
    return true;
}

bool MGroup::RemoveChild(int index, bool detachOnly) {
    if (index < 0 || index >= GetNumChildren())
        return false;
    ISceneGNode* child = m_children[static_cast<size_t>(index)];
    m_children.erase(m_children.begin() + index);
    child->setParent(nullptr);
    OnBoundsChanged();
    if (!detachOnly)
        delete child;
    return true;
}

void MGroup::RemoveChildren() {
    std::vector<ISceneGNode*> children;
    children.swap(m_children);
    for (ISceneGNode* child : children) {
        child->setParent(nullptr);
        delete child;
    }
}

void MGroup::cloneChildren(MGroup* target) const {
    for (ISceneGNode* child : m_children)
        if (ISceneGNode* copy = child->Clone())
            if (!target->InsertChild(copy, -1))
                delete copy;
}

bool MGroup::SetGLocation(float x, float y) {
    if (x == m_groupLocation.x && y == m_groupLocation.y)
        return false;
    m_groupLocation = tPoint<float>(x, y);
    OnBoundsChanged();
    onPropertyChanged(&g_PropDef_GroupLocation);
    return true;
}

unsigned int MGroup::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_GroupLocation) {
        out.emplace_back(nullptr, info, IVariant(m_groupLocation.x));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(m_groupLocation.y));
        return 2;
    }
    if (info == &g_PropDef_GroupLocationX || info == &g_PropDef_GroupLocationY) {
        out.emplace_back(nullptr, info,
                         IVariant(info == &g_PropDef_GroupLocationX ? m_groupLocation.x : m_groupLocation.y));
        return 1;
    }
    return ISceneGNode::Get(info, out, as);
}

unsigned int MGroup::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    if (it->info == &g_PropDef_GroupLocation) {
        if (end - it < 2)
            return 0; // a short run is not read past its end
        const float x = it[0].value.toFloat32();
        const float y = it[1].value.toFloat32();
        it += 2;
        SetGLocation(x, y);
        return 2;
    }
    if (it->info == &g_PropDef_GroupLocationX || it->info == &g_PropDef_GroupLocationY) {
        const float v = it->value.toFloat32();
        const bool isX = it->info == &g_PropDef_GroupLocationX;
        ++it;
        SetGLocation(isX ? v : m_groupLocation.x, isX ? m_groupLocation.y : v);
        return 1;
    }
    return ISceneGNode::Set(it, end);
}
