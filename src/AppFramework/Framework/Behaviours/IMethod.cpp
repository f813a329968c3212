/*
 * Calls one script method when the node becomes active and another when it becomes inactive. Both
 * names live in m_names, filled from properties, from the map or, for old formats, by Fixup;
 * onActiveTraversal picks one and passes the node along.
 */
#include "AppFramework/Framework/Behaviours/IMethod.h"

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"

// Rows follow the Handler enum, which indexes m_names. The null suffix makes the bare prefix the
// activation name: Intro gives Intro and IntroOnDeactivate.
const std::array<DelegateNameInfo, IMethod::kHandlerCount>& IMethod::HandlerTable() {
    static const std::array<DelegateNameInfo, kHandlerCount> table{{
        {&g_PropDef_OnActivateDelegate, "onActivatedDelegate", nullptr},
        {&g_PropDef_OnDeactivateDelegate, "onDeactivatedDelegate", "OnDeactivate"},
    }};
    return table;
}

const ISceneGNodeClassDescription& IMethod::GetClassInfoS() {
    return NodeClasses::IMethod;
}

void IMethod::Fixup(FileBase* file) {
    ISceneGNode::Fixup(file);
    if (NodeProps::formatVersionOf(file) <= 0x9003F)
        m_names.applyLegacyNames(GetMethodPrefix());
}

void IMethod::onActiveTraversal(bool active) {
    ISceneGNode::onActiveTraversal(active);
    const FileBase* file = GetFileBase();
    // A traversal that comes before the file is activated is not remembered, so its call is not
    // made up later.
    if (file == nullptr || !file->IsActivated())
        return;
    InvokeNodeMethod(m_names[active ? kOnActivate : kOnDeactivate], nullptr, NodeProps::NodeValue(this));
}

unsigned int IMethod::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (m_names.get(info, out))
        return 1;
    return ISceneGNode::Get(info, out, as);
}

unsigned int IMethod::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    // Advances past the one property it stored; the base class handles the rest.
    if (it != end && m_names.set(*this, it->info, it->value)) {
        ++it;
        return 1;
    }
    return ISceneGNode::Set(it, end);
}

void IMethod::OnReadMapBasedMembers(const VDictionary& members) {
    ISceneGNode::OnReadMapBasedMembers(members);
    m_names.readMap(members);
}

void IMethod::OnWriteMapBasedMembers(VDictionary& members) {
    ISceneGNode::OnWriteMapBasedMembers(members);
    m_names.writeMap(members);
}

void IMethod::Visit(IVisitor& visitor) {
    visitor.Visit_IMethod(*this);
}
