#include "AppFramework/Framework/SceneGraph/IPinPackage.h"

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

IPin::IPin(const QXString<char>* name, uint32_t flags, const _data_member_info* info,
           const QXString<char>* childPath)
    : m_name(name), m_flags(flags), m_info(info), m_childPath(childPath) {
    if (m_name == nullptr)
        m_name = info != nullptr ? info->name : UniqueString::GetEmpty();
    m_dynamicStartPath = UniqueString::GetEmpty();
}

const _data_member_info* IPin::GetPinSubPropInfo(const QXString<char>* name) const {
    if (name == m_name || name == nullptr)
        return m_info;
    if (m_info == nullptr || name->size() <= m_name->size() + 1 ||
        name->compare(0, m_name->size(), *m_name) != 0 || (*name)[m_name->size()] != '.')
        return m_info;
    return IClassDescription::GetPropertyInfo(
        m_info->subProps, UniqueString::Get(QXString<char>(name->substr(m_name->size() + 1))));
}

ISceneGNode* IPin::GetNode() {
    if (m_target != nullptr)
        return m_target;
    ISceneGNode* owner = m_package != nullptr ? m_package->GetNode() : nullptr;
    if (owner == nullptr)
        return nullptr;
    if (m_childPath == nullptr || m_childPath->empty() || (m_flags & kDynamic) != 0)
        m_target = owner;
    else
        m_target = owner->GetNodeFromPath(*m_childPath);
    return m_target;
}

unsigned int IPin::GetData(const _data_member_info* info, IPropertyList& out, ISceneGNode::ValueAs_t as,
                           unsigned int) {
    ISceneGNode* target = GetNode();
    if (target == nullptr)
        return 0;
    const size_t before = out.size();
    const unsigned int n = target->Get(info != nullptr ? info : m_info, out, as);
    for (size_t i = before; i < out.size(); ++i)
        out[i].name = m_name;
    return n;
}

unsigned int IPin::SetData(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    ISceneGNode* target = GetNode();
    if (target == nullptr || it == end)
        return 0;
    // Entries addressed to the pin carry its property's record (or a member's); the node applies them.
    const QXString<char>* name = it->name;
    it->name = nullptr;
    const unsigned int n = target->Set(it, end);
    if (n == 0)
        it->name = name;
    return n;
}

void IPin::Write(FileBase* file, Storage& out) const {
    out << NodeProps::stringIndex(file, m_name);
    out << static_cast<unsigned char>(m_flags & 0xFF);
    out << static_cast<unsigned char>(m_spare & 0xFF);
    out << NodeProps::stringIndex(file, m_childPath);
    out << static_cast<uint32_t>(m_info != nullptr ? m_info->id : 0);
    if (m_flags & kDynamic)
        out << NodeProps::stringIndex(file, m_dynamicStartPath);
    if (m_flags & kForward)
        out << NodeProps::stringIndex(file, m_forwardPin);
}

void IPin::Read(FileBase* file, Storage& in) {
    uint32_t index;
    in >> index;
    m_name = NodeProps::stringAt(file, index);
    unsigned char flags, spare;
    in >> flags >> spare;
    m_flags = flags;
    m_spare = spare;
    in >> index;
    m_childPath = NodeProps::stringAt(file, index);
    uint32_t id;
    if (NodeProps::formatVersionOf(file) <= 0x90015) {
        unsigned char small;
        in >> small;
        id = small;
    } else {
        in >> id;
    }
    m_info = id < NodeProps::kPropInfoCount ? NodeProps::g_arPropInfos[id] : nullptr;
    if (m_info == nullptr) {
        StringStream ss;
        ss << "pin '" << *m_name << "' names property id " << id << ", which does not exist";
        throw IException(IException::kInvalidArgument, ss.str());
    }
    m_dynamicStartPath = UniqueString::GetEmpty();
    if (m_flags & kDynamic) {
        in >> index;
        m_dynamicStartPath = NodeProps::stringAt(file, index);
    }
    m_forwardPin = nullptr;
    if (m_flags & kForward) {
        in >> index;
        m_forwardPin = NodeProps::stringAt(file, index);
    }
    m_target = nullptr;
}

IPinPackage::IPinPackage(const IPinPackage& other, ISceneGNode* node) : m_node(node), m_pins(other.m_pins) {
    for (IPin& pin : m_pins) {
        pin.m_package = this;
        pin.m_target = nullptr;
    }
}

void IPinPackage::setNode(ISceneGNode* node) {
    m_node = node;
    for (IPin& pin : m_pins)
        pin.m_target = nullptr;
}

void IPinPackage::Add(const IPin& pin) {
    for (auto it = m_pins.begin(); it != m_pins.end(); ++it) {
        if (it->m_name == pin.m_name) {
            m_pins.erase(it);
            break;
        }
    }
    m_pins.push_back(pin);
    m_pins.back().m_package = this;
    m_pins.back().m_target = nullptr;
    if (m_node != nullptr)
        m_node->markPinPackagePersistent(true);
}

IPin* IPinPackage::GetPin(const QXString<char>* name) {
    for (IPin& pin : m_pins)
        if (pin.m_name == name)
            return &pin;
    return nullptr;
}

unsigned IPinPackage::UseDefaultPins(const _data_member_info** props) {
    unsigned made = 0;
    if (props != nullptr) {
        for (const _data_member_info** p = props; *p != nullptr; ++p) {
            const _data_member_info* info = *p;
            if ((info->flags & _data_member_info::kDefaultPin) == 0)
                continue;
            uint32_t flags = info->pinFlags;
            if (info->flags & _data_member_info::kReadable)
                flags |= IPin::kOutput;
            else if (info->flags & _data_member_info::kSettable)
                flags |= IPin::kInput;
            Add(IPin(nullptr, flags, info, nullptr));
            ++made;
        }
    }
    if (m_node != nullptr)
        m_node->markPinPackagePersistent(false);
    return made;
}

IPin* IPinPackage::GetPinAttachedToProp(IPinPackage* package, ISceneGNode* node,
                                        const _data_member_info* property, uint32_t direction) {
    if (package == nullptr)
        return nullptr;
    for (IPin& pin : package->m_pins)
        if ((pin.m_flags & direction) != 0 && pin.m_info == property && pin.GetNode() == node)
            return &pin;
    return nullptr;
}

void IPinPackage::Write(FileBase* file, Storage& out) const {
    const size_t count = m_pins.size() < kMaxStoredPins ? m_pins.size() : kMaxStoredPins;
    out << static_cast<unsigned char>(count);
    for (size_t i = 0; i < count; ++i)
        m_pins[i].Write(file, out);
}

void IPinPackage::Read(FileBase* file, Storage& in) {
    unsigned char count;
    in >> count;
    m_pins.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        IPin pin;
        pin.m_package = this;
        pin.Read(file, in);
        Add(pin);
    }
}

void IPinPackage::RegisterSharedResources(FileBase& file) const {
    IUniqueStringTable& table = file.GetStringTable();
    for (const IPin& pin : m_pins) {
        table.RegisterString(pin.m_name);
        table.RegisterString(pin.m_childPath);
        if (pin.m_flags & IPin::kDynamic)
            table.RegisterString(pin.m_dynamicStartPath);
        if (pin.m_flags & IPin::kForward)
            table.RegisterString(pin.m_forwardPin);
    }
}
