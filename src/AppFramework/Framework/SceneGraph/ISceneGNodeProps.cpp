// The node side of the property protocol: the base node's property ids, property dictionaries, values by pin
// or property name, property-change and task-finished notifications, and calls into the scene's script.
#include <type_traits>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/ScratchList.h"

namespace NodeProps {

IVariant NodeValue(ISceneGNode* node) {
    return IVariant(static_cast<long long>(reinterpret_cast<intptr_t>(node)));
}

ISceneGNode* NodeFromValue(const IVariant& value) {
    if (value.type() != IVariant::kInt64 && value.type() != IVariant::kPointer)
        return nullptr;
    return static_cast<ISceneGNode*>(value.toIPtr());
}

} // namespace NodeProps

namespace {

bool notificationsForwarded() {
    return ModeProtocol::rt_Mode == 0 || ModeProtocol::rt_Mode == 3;
}

} // namespace

unsigned int ISceneGNode::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t) {
    IVariant value;
    if (info == &g_PropDef_Active)
        value = IVariant((m_flags & kActive) != 0);
    else if (info == &g_PropDef_Visible)
        value = IVariant((m_flags & kVisible) != 0);
    else if (info == &g_PropDef_InputEnabled)
        value = IVariant((m_flags & kInputEnabled) != 0);
    else if (info == &g_PropDef_Persistant)
        value = IVariant((m_flags & kPersistent) != 0);
    else if (info == &g_PropDef_DebugName)
        value = IVariant(m_name != nullptr ? m_name : UniqueString::GetEmpty());
    else if (info == &g_PropDef_DebugNodeType)
        value = IVariant(QXString<char>());
    else if (info == &g_PropDef_AuthoringOnlyNode)
        value = IVariant((m_flags & kAuthoringOnly) != 0);
    else if (info == &g_PropDef_BoundsContributor)
        value = IVariant((m_flags & kNotBoundsContributor) == 0);
    else if (info == &g_PropDef_HoldCount && HasHoldCount())
        value = IVariant(HoldCountOfItemInSequence());
    else if (info == &g_PropDef_ThisNode)
        value = NodeProps::NodeValue(this);
    else if (info == &g_PropDef_OnFinishedDelegate)
        value = IVariant(m_onFinishedDelegate);
    else
        return 0;
    out.emplace_back(nullptr, info, value, 0);
    return 1;
}

unsigned int ISceneGNode::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    const IVariant& value = it->value;
    if (info == &g_PropDef_Active)
        ActivatePathAbove(); // the value is not looked at
    else if (info == &g_PropDef_Visible)
        SetVisible(value.toBool());
    else if (info == &g_PropDef_InputEnabled)
        SetInputEnabled(value.toBool());
    else if (info == &g_PropDef_Persistant)
        SetPersistence(value.toBool());
    else if (info == &g_PropDef_AuthoringOnlyNode)
        SetIsAuthoringOnlyNode(value.toBool());
    else if (info == &g_PropDef_BoundsContributor)
        SetIsBoundsContributor(value.toBool());
    else if (info == &g_PropDef_HoldCount)
        SetHoldCount(static_cast<unsigned int>(value.toInt32()));
    else if (info == &g_PropDef_OnFinishedDelegate) {
        m_onFinishedDelegate = value.toString();
        onPropertyChanged(&g_PropDef_OnFinishedDelegate);
    } else
        return 0;
    ++it;
    return 1;
}

bool ISceneGNode::Get(VDictionary&, bool) {
    return false;
}

bool ISceneGNode::Set(const VDictionary&) {
    return false;
}

namespace {

// (The plain group classes answer a child's notification with MGroup's own: an override in one of them breaks
// the build here, not the climb below.)
static_assert(std::is_same_v<decltype(&FileBase::OnChildNotification), void (MGroup::*)(ChildNotification&)>);
static_assert(
    std::is_same_v<decltype(&IClassNode::OnChildNotification), void (MGroup::*)(ChildNotification&)>);

// Whether the change of properties (the first of them `front`) that an active node reports to its parent
// `parent` would reach nothing that acts on it. A group that answers as MGroup does ends a change of
// Finished, and of other properties passes it on to its own parent when it is active and has one, after its
// pins (only when it has pin listeners) have sent what they carry of it: the climb goes up through such
// groups while none has pin listeners. It reads and changes nothing, so that anything else (a group of
// another class, pin listeners on the way) can take the general way from the start.
bool changeGoesUnheard(const MGroup* parent, const _data_member_info* front) {
    for (const MGroup* group = parent;; group = group->GetParent()) {
        if (!IsPlainGroupClass(*group))
            return false;
        if (front == &g_PropDef_Finished || !group->IsActive() || group->GetParent() == nullptr)
            return true;
        if (group->GetFlags() & ISceneGNode::kPinListeners)
            return false;
    }
}

// The notice to the parent of a change of the `count` properties at `infos`, apart (the common case, a change
// nobody above acts on, needs none of its setup): the parent is told of them in a borrowed list.
[[gnu::noinline]] void tellParentOfChanges(ISceneGNode& node, const _data_member_info* const* infos,
                                           size_t count) {
    ScratchList<std::vector<const _data_member_info*>> list;
    list->assign(infos, infos + count);
    ChildNotification n(&node, *list); // refers to the borrowed list, which outlives it
    static_cast<ISceneGNode*>(node.GetParent())->OnChildNotification(n);
}

// onPropertyChanged's telling, apart: the common case (nobody to tell) returns without its setup. What
// onPropertiesChanged does with the one-entry list {info} (after its count, made by the caller): the pins
// fire on the one property, and the list is made only for a parent that may act on it.
[[gnu::noinline]] void tellPropertyChanged(ISceneGNode& node, const _data_member_info* info) {
    if (node.GetFlags() & ISceneGNode::kPinListeners)
        if (IPinPackage* package = node.GetPinPackageIfAny())
            package->FirePinChangeNow(&node, info);
    MGroup* parent = node.GetParent();
    if (parent == nullptr || !node.IsActive() || changeGoesUnheard(parent, info))
        return;
    tellParentOfChanges(node, &info, 1);
}

} // namespace

void ISceneGNode::onPropertyChanged(const _data_member_info* info) {
    // Called for every property write. Nobody to tell (no connection to fire, no active parent): no list.
    // (The change is counted on each way: the counter is not read in between.)
    const bool toPins =
        (m_flags & kPinListeners) && m_pinPackage != nullptr && !m_pinPackage->GetConnections().empty();
    if (!toPins && (m_parent == nullptr || !(m_flags & kActive))) {
        countSceneChange();
        return;
    }
    countSceneChange();
    countSceneChange(); // onPropertiesChanged's, which tellPropertyChanged stands for
    tellPropertyChanged(*this, info);
}

void ISceneGNode::onPropertiesChanged(const std::vector<const _data_member_info*>& infos) {
    if (infos.empty())
        return;
    countSceneChange();
    if (m_flags & kPinListeners)
        IPinPackage::FirePinChangesNow(m_pinPackage, this, infos);
    if (m_parent != nullptr && (m_flags & kActive) && !changeGoesUnheard(m_parent, infos.front())) {
        ChildNotification n(this, infos); // refers to the caller's list, which outlives it
        static_cast<ISceneGNode*>(m_parent)->OnChildNotification(n);
    }
}

void ISceneGNode::onPropertiesChanged(const _data_member_info* const* infos, size_t count) {
    if (count == 0)
        return;
    countSceneChange();
    if (m_flags & kPinListeners)
        IPinPackage::FirePinChangesNow(m_pinPackage, this, infos, count);
    if (m_parent != nullptr && (m_flags & kActive) && !changeGoesUnheard(m_parent, infos[0]))
        tellParentOfChanges(*this, infos, count);
}

void ISceneGNode::OnChildNotification(ChildNotification& n) {
    if (!(m_flags & kActive) || m_parent == nullptr)
        return;
    if ((m_flags & kPinListeners) && n.m_code == ChildNotification::kPropertiesChanged &&
        !n.m_props.empty() &&
        IPinPackage::GetPinAttachedToProp(m_pinPackage, n.m_node, n.m_props.front(), IPin::kOutput) !=
            nullptr)
        IPinPackage::FirePinChangesNow(m_pinPackage, n.m_node, n.m_props);
    n.m_sender = this;
    static_cast<ISceneGNode*>(m_parent)->OnChildNotification(n);
}

void ISceneGNode::SendChildNotification(ChildNotification& n) {
    if (DoesSendOnFinished() && m_parent != nullptr && notificationsForwarded())
        static_cast<ISceneGNode*>(m_parent)->OnChildNotification(n);
}

bool ISceneGNode::initiateTaskFinishedNotification(TaskFinishedReason reason,
                                                   const QXString<char>& delegate) {
    ChildNotification n(this, ChildNotification::kTaskFinished);
    n.m_value = IVariant(static_cast<int>(reason));
    const bool ok = callKex_OnFinished(n, delegate);
    if (ok && DoesSendOnFinished() && m_parent != nullptr && notificationsForwarded())
        static_cast<ISceneGNode*>(m_parent)->OnChildNotification(n);
    return ok;
}

bool ISceneGNode::receivedTaskFinishedNotification(ChildNotification& n) {
    return callKex_OnFinished(n, m_onFinishedDelegate);
}

namespace {

// The file base whose script runs the node's delegates and methods.
FileBase* scriptFileBase(ISceneGNode* node, FileBase* member) {
    return member != nullptr ? member : node->GetFileBase();
}

} // namespace

bool ISceneGNode::NodeHasMethod(const QXString<char>& name) {
    if (name.empty())
        return false;
    return NodeRuntimeHost::installed().HasMethod(UniqueString::Get(name), scriptFileBase(this, m_fileBase));
}

void ISceneGNode::InvokeNodeMethod(const QXString<char>& name, const char* signature, IVariant argument) {
    FileBase* fb = scriptFileBase(this, m_fileBase);
    if (fb == nullptr || name.empty())
        return;
    NodeRuntimeHost::installed().InvokeMethod(UniqueString::Get(name), fb, signature, std::move(argument),
                                              true);
}

IVariant ISceneGNode::InvokeNodeMethodWithParams(const QXString<char>& name,
                                                 const std::vector<IVariant>& params) {
    FileBase* fb = scriptFileBase(this, m_fileBase);
    if (fb == nullptr || name.empty())
        return IVariant(QXString<char>());
    return NodeRuntimeHost::installed().InvokeMethod(UniqueString::Get(name), fb, params, true);
}

bool ISceneGNode::callKex_OnFinished(ChildNotification& n, const QXString<char>& method) {
    if (!NodeHasMethod(method))
        return true;
    const std::vector<IVariant> params{NodeProps::NodeValue(this), IVariant(n.m_value.toInt32()),
                                       NodeProps::NodeValue(n.m_node)};
    const IVariant result = InvokeNodeMethodWithParams(method, params);
    return result.isNull() ? true : !result.toBool();
}

unsigned int ISceneGNode::GetProp(const QXString<char>* pinName, const _data_member_info* info,
                                  IPropertyList& out, ValueAs_t as) {
    if (pinName != nullptr && m_pinPackage != nullptr) {
        if (IPin* pin = m_pinPackage->GetPin(pinName)) {
            const unsigned int n = pin->GetData(info, out, kValueAsHeld, 0);
            if (n != 0) {
                out.back().name = pin->m_name;
                return n;
            }
        }
    }
    return Get(info, out, as);
}

unsigned int ISceneGNode::SetProp(std::vector<IProperty>::iterator& it,
                                  std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    if (it->name != nullptr) {
        IPinPackage* package = GetPinPackage();
        if (package == nullptr)
            return 0;
        if (IPin* pin = package->GetPin(it->name))
            return pin->SetData(it, end);
    }
    return Set(it, end);
}

bool ISceneGNode::SetPropValues(IPropertyList& values) {
    auto it = values.begin();
    auto end = values.end();
    size_t applied = 0;
    while (it != end) {
        unsigned int n = 0;
        if (it->name != nullptr) {
            IPinPackage* package = GetPinPackage();
            if (package == nullptr)
                break;
            IPin* pin = package->GetPin(it->name);
            n = pin != nullptr ? pin->SetData(it, end) : Set(it, end);
        } else {
            n = Set(it, end);
        }
        if (n == 0)
            break;
        applied += n;
    }
    return applied == values.size();
}

bool ISceneGNode::GetProp(const _data_member_info** props, VDictionary& out, bool all) {
    if (props == nullptr)
        return false;
    for (const _data_member_info** p = props; *p != nullptr; ++p) {
        const _data_member_info* info = *p;
        const QXString<char>& name = *info->name;
        if (!all && out.find(name) == out.end())
            continue;
        IPropertyList list;
        const unsigned int n = Get(info, list, kValueAsHeld);
        if (n == 1) {
            out[name] = list[0].value;
        } else if (n > 1) {
            out.erase(name);
            for (unsigned int i = 0; i < n && i < list.size(); ++i)
                out[name + QXString<char>(".") + getCompoundName(info->subProps, static_cast<int>(i))] =
                    list[i].value;
        }
    }
    return false;
}

bool ISceneGNode::SetProp(const _data_member_info** props, const VDictionary& in) {
    if (props == nullptr)
        return false;
    IPropertyList list;
    for (const _data_member_info** p = props; *p != nullptr; ++p) {
        auto found = in.find(*(*p)->name);
        if (found == in.end())
            continue;
        if (const _data_member_info* registered = IClassDescription::GetPropertyInfo((*p)->name))
            list.emplace_back(nullptr, registered, found->second, 0);
    }
    auto it = list.begin();
    auto end = list.end();
    while (it != end)
        if (Set(it, end) == 0)
            break;
    return false;
}

bool ISceneGNode::GetPinValue(const QXString<char>* name, IVariant& out, ValueAs_t as, unsigned int) {
    if (name == nullptr)
        return false;
    IPropertyList list;
    if (IPinPackage* package = GetPinPackage()) {
        if (IPin* pin = package->GetPin(name)) {
            pin->GetData(pin->GetPinSubPropInfo(name), list, as, 0);
        } else if (const _data_member_info* info = IClassDescription::GetPropertyInfo(name)) {
            if (ISceneGNode* node = package->GetNode())
                node->Get(info, list, as);
        }
    }
    if (list.size() == 1) {
        out = list[0].value;
        return true;
    }
    if (list.size() > 1) {
        IVariant::VArray values;
        for (const IProperty& entry : list)
            values.push_back(entry.value);
        out = IVariant(values);
        return true;
    }
    const _data_member_info* info = IClassDescription::GetPropertyInfo(name);
    if (info == nullptr)
        return false;
    if (Get(info, list, as) == 0 || list.empty())
        return false;
    out = list[0].value;
    return true;
}

bool ISceneGNode::GetPinValue(const QXString<char>* name, IPropertyList& out, const _data_member_info* info,
                              ValueAs_t as, unsigned int) {
    if (name == nullptr)
        return false;
    IPinPackage* package = GetPinPackage();
    IPin* pin = package != nullptr ? package->GetPin(name) : nullptr;
    if (pin == nullptr)
        return false;
    if (info == nullptr)
        info = pin->GetPinSubPropInfo(name);
    const size_t before = out.size();
    pin->GetData(info, out, as, 0);
    for (size_t i = before; i < out.size(); ++i)
        out[i].name = name;
    return out.size() > before;
}

bool ISceneGNode::SetPinValue(const QXString<char>* name, const IVariant& value) {
    if (name == nullptr)
        return false;
    return setPinValueThrough(GetPinPackage(), name, value);
}

bool ISceneGNode::SetPinValue(const QXString<char>* name, const IVariant& value, PinWriteCache& cache) {
    if (name == nullptr)
        return false;
    if (m_pinPackage != nullptr) {
        if (const _data_member_info* record = m_pinPackage->StraightWriteRecord(this, name, cache)) {
            // What the pin would hand on: the one entry the whole way builds, to the node itself.
            ScratchList<IPropertyList> scratch;
            IPropertyList& list = *scratch;
            list.emplace_back(name, record, value, 0);
            auto it = list.begin();
            auto end = list.end();
            if (Set(it, end) != 0)
                return true;
            return setPropertyByName(name, value);
        }
    }
    IPinPackage* package = GetPinPackage();
    const bool done = setPinValueThrough(package, name, value);
    // Only a package of the node's own: a node that lends another's pins finds them afresh each time.
    if (package != nullptr && package == m_pinPackage)
        package->NoteWrite(this, name, cache);
    else
        cache = PinWriteCache();
    return done;
}

bool ISceneGNode::setPinValueThrough(IPinPackage* package, const QXString<char>* name,
                                     const IVariant& value) {
    if (package != nullptr) {
        if (IPin* pin = package->GetPin(name)) {
            if (const _data_member_info* info = pin->GetPinSubPropInfo(name)) {
                // Animators write through here every frame: the list is a borrowed one.
                ScratchList<IPropertyList> scratch;
                IPropertyList& list = *scratch;
                list.AddPinData(name, info, value, 0);
                auto it = list.begin();
                auto end = list.end();
                size_t applied = 0;
                while (it != end) {
                    const unsigned int n = pin->SetData(it, end);
                    if (n == 0)
                        break;
                    applied += n;
                }
                if (!list.empty() && applied == list.size())
                    return true;
            }
        } else if (const _data_member_info* info = IClassDescription::GetPropertyInfo(name)) {
            if (ISceneGNode* node = package->GetNode()) {
                IPropertyList list;
                list.emplace_back(nullptr, info, value, 0);
                auto it = list.begin();
                auto end = list.end();
                if (node->Set(it, end) != 0)
                    return true;
            }
        }
    }
    return setPropertyByName(name, value);
}

bool ISceneGNode::setPropertyByName(const QXString<char>* name, const IVariant& value) {
    const _data_member_info* info = IClassDescription::GetPropertyInfo(name);
    if (info == nullptr)
        return false;
    IPropertyList list;
    list.emplace_back(nullptr, info, value, 0);
    auto it = list.begin();
    auto end = list.end();
    return Set(it, end) != 0;
}
