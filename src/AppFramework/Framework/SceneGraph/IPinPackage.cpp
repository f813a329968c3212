#include "AppFramework/Framework/SceneGraph/IPinPackage.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinConnection.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/ScratchList.h"

namespace {

// The references packages hold on their connections are given back late while any package fires: a firing
// visits the connections that its package listed when it began, and a send may break connections or delete
// nodes and packages on the way. Each of those connections was held by its package then, and that reference
// can only go through the package (`dropConnectionReference`), so keeping such drops until the outermost
// firing ends keeps every connection a firing visits alive without a reference taken per connection and
// firing (an atomic write on a line the send then waits for). Main thread only, like the packages. The depth
// of firings under way, and whether drops wait for the outermost to end, are plain values of the thread, read
// without any setup on each firing; the list of waiting drops is reached only when there are some.
thread_local unsigned t_firingDepth = 0;
thread_local bool t_dropsWaiting = false;

std::vector<IPinConnection*>& waitingDrops() {
    thread_local std::vector<IPinConnection*> dropped;
    return dropped;
}

void dropConnectionReference(IPinConnection* connection) {
    if (t_firingDepth != 0) {
        waitingDrops().push_back(connection);
        t_dropsWaiting = true;
    } else {
        SmartBody::release(connection);
    }
}

// One firing in progress; the last to end gives back the references dropped meanwhile (a connection deleted
// then may drop more, which go at once).
class FiringScope {
public:
    FiringScope() { ++t_firingDepth; }
    ~FiringScope() {
        if (--t_firingDepth != 0 || !t_dropsWaiting)
            return;
        std::vector<IPinConnection*>& dropped = waitingDrops();
        while (!dropped.empty()) {
            IPinConnection* connection = dropped.back();
            dropped.pop_back();
            SmartBody::release(connection);
        }
        t_dropsWaiting = false;
    }
    FiringScope(const FiringScope&) = delete;
    FiringScope& operator=(const FiringScope&) = delete;
};

// Pins that cache a node (as target or dynamic start node), so that a deleted node is forgotten by every pin
// that cached it. Nodes are made and deleted on more than one thread while files load, hence the lock; the
// count lets node deletion skip the lock while no pin caches anything.
struct PinNodeCacheRegistry {
    QX::Mutex mutex;
    std::unordered_multimap<ISceneGNode*, IPin*> pins;
    std::atomic<size_t> count{0};

    static PinNodeCacheRegistry& get() {
        static PinNodeCacheRegistry* registry = new PinNodeCacheRegistry; // lives past static destruction
        return *registry;
    }
    void add(ISceneGNode* node, IPin* pin) {
        QX::MutexLock lock(mutex);
        pins.emplace(node, pin);
        count.store(pins.size());
    }
    void remove(ISceneGNode* node, IPin* pin) {
        QX::MutexLock lock(mutex);
        auto range = pins.equal_range(node);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == pin) {
                pins.erase(it);
                break;
            }
        }
        count.store(pins.size());
    }
};

} // namespace

IPin::IPin(IPinPackage* package, const _data_member_info* property, const QXString<char>* name,
           uint32_t flags, const QXString<char>* childPath, const QXString<char>* forwardPinName)
    : m_name(name), m_flags(flags), m_package(package), m_info(property), m_childPath(childPath),
      m_forwardPin(forwardPinName) {
    if (m_name == nullptr)
        m_name = property != nullptr ? property->name : UniqueString::GetEmpty();
    m_dynamicStartPath = UniqueString::GetEmpty();
}

IPin::IPin(const IPin& other)
    : m_name(other.m_name), m_flags(other.m_flags), m_spare(other.m_spare), m_package(other.m_package),
      m_info(other.m_info), m_childPath(other.m_childPath), m_dynamicStartPath(other.m_dynamicStartPath),
      m_forwardPin(other.m_forwardPin) {}

IPin& IPin::operator=(const IPin& other) {
    if (this == &other)
        return *this;
    ClearCache();
    m_name = other.m_name;
    m_flags = other.m_flags;
    m_spare = other.m_spare;
    if (!m_heldByPackage)
        m_package = other.m_package; // a pin held by a package stays that package's

    m_info = other.m_info;
    m_childPath = other.m_childPath;
    m_dynamicStartPath = other.m_dynamicStartPath;
    m_forwardPin = other.m_forwardPin;
    return *this;
}

IPin::~IPin() {
    ClearCache();
    if (m_heldByPackage && m_package != nullptr)
        m_package->forgetCachingPin(this);
}

void IPin::noteCaching(bool before) {
    const bool after = m_target != nullptr || m_dynStartNode != nullptr;
    if (before == after || !m_heldByPackage || m_package == nullptr)
        return;
    std::vector<IPin*>& caching = m_package->m_cachingPins;
    auto it = std::find(caching.begin(), caching.end(), this);
    if (after && it == caching.end())
        caching.push_back(this);
    else if (!after && it != caching.end())
        caching.erase(it);
}

void IPin::setTarget(ISceneGNode* node) {
    m_parked = false;
    if (node == m_target)
        return;
    const bool before = m_target != nullptr || m_dynStartNode != nullptr;
    if (m_target != nullptr && !m_targetUnlisted)
        PinNodeCacheRegistry::get().remove(m_target, this);
    m_target = node;
    // Most pins target the node whose package holds them. Deleting that node deletes the package and the pin
    // with it, and the package serves another node only after its pins dropped their caches (`setNode`): such
    // a target need not be listed, which spares a lock and an allocation each time a pin is resolved.
    m_targetUnlisted = m_target != nullptr && m_heldByPackage && m_package != nullptr &&
                       m_target == m_package->GetNode() && m_target->GetPinPackageIfAny() == m_package;
    if (m_target != nullptr && !m_targetUnlisted)
        PinNodeCacheRegistry::get().add(m_target, this);
    noteCaching(before);
}

void IPin::setDynStartNode(ISceneGNode* node) {
    if (node == m_dynStartNode)
        return;
    const bool before = m_target != nullptr || m_dynStartNode != nullptr;
    if (m_dynStartNode != nullptr)
        PinNodeCacheRegistry::get().remove(m_dynStartNode, this);
    m_dynStartNode = node;
    if (m_dynStartNode != nullptr)
        PinNodeCacheRegistry::get().add(m_dynStartNode, this);
    noteCaching(before);
}

void IPin::ClearCache() {
    // Every GetPinPackage clears every pin of the package: most have nothing cached.
    m_parked = false;
    if (m_target != nullptr)
        setTarget(nullptr);
    if (m_dynStartNode != nullptr)
        setDynStartNode(nullptr);
}

void IPin::ForgetNode(ISceneGNode* node) {
    PinNodeCacheRegistry& registry = PinNodeCacheRegistry::get();
    if (registry.count.load() == 0)
        return;
    QX::MutexLock lock(registry.mutex);
    auto range = registry.pins.equal_range(node);
    for (auto it = range.first; it != range.second; ++it) {
        IPin* pin = it->second;
        if (pin->m_target == node)
            pin->m_target = nullptr;
        if (pin->m_dynStartNode == node)
            pin->m_dynStartNode = nullptr;
    }
    registry.pins.erase(range.first, range.second);
    registry.count.store(registry.pins.size());
}

ISceneGNode* IPin::GetOwner() const {
    return m_package != nullptr ? m_package->GetNode() : nullptr;
}

void IPin::SetDynStartSearchNode(const QXString<char>* path) {
    m_dynamicStartPath = path;
    setDynStartNode(nullptr);
}

ISceneGNode* IPin::searchDynamic() {
    ISceneGNode* owner = GetOwner();
    if (owner == nullptr)
        return nullptr;
    if (m_dynStartNode == nullptr && m_dynamicStartPath != nullptr && !m_dynamicStartPath->empty())
        setDynStartNode(owner->GetNodeFromPath(*m_dynamicStartPath));
    if (owner->GetGroupInterface() == nullptr)
        return nullptr;
    ISceneGNode* start = m_dynStartNode != nullptr ? m_dynStartNode : owner;
    MGroup* group = start->GetGroupInterface();
    if (group == nullptr)
        return nullptr;
    return group->SearchForDescendant(kDynamicSearchDepth, m_childPath, nullptr, true, false);
}

bool IPin::cacheNodeRef() {
    if (m_parked) {
        m_parked = false;
        if (m_target != nullptr && resolvesToOwner() && m_package != nullptr &&
            m_package->GetNode() == m_target && m_target->GetPinPackageIfAny() == m_package) {
            m_target->markPinListeners(true);
            return true;
        }
        ClearCache(); // what the package's clearing would have done; resolved afresh below
    }
    if (m_target != nullptr) {
        // A dynamic target that went inactive is searched for again; what is found is not marked.
        if ((m_flags & kDynamic) && !m_target->IsActive())
            setTarget(searchDynamic());
        return true;
    }
    ISceneGNode* owner = GetOwner();
    if (owner == nullptr)
        return false;
    ISceneGNode* found;
    if (m_childPath == nullptr || m_childPath->empty())
        found = owner;
    else if (!(m_flags & kDynamic))
        found = owner->GetNodeFromPath(*m_childPath);
    else
        found = searchDynamic();
    setTarget(found);
    if (found == nullptr)
        return false;
    found->markPinListeners(true);
    return true;
}

const QXString<char>* IPin::removeThisNodeReferences(const QXString<char>* name) const {
    if (name == nullptr || m_name == nullptr || m_info == nullptr || m_name->empty())
        return name;
    const size_t at = name->rfind(*m_name);
    if (at == QXString<char>::npos)
        return name;
    QXString<char> result(*m_info->name);
    result.append(name->substr(at + m_name->size()));
    return UniqueString::Get(result);
}

const _data_member_info* IPin::GetPinSubPropInfo(const QXString<char>* name) const {
    if (m_info == nullptr || m_info->subProps == nullptr || m_info->subProps[0] == nullptr)
        return m_info;
    const QXString<char>* n = removeThisNodeReferences(name);
    if (n == nullptr || n == m_info->name)
        return m_info;
    const size_t dot = n->find('.');
    if (dot == QXString<char>::npos)
        return m_info;
    return IClassDescription::GetPropertyInfo(m_info->subProps,
                                              UniqueString::Get(QXString<char>(n->substr(dot + 1))));
}

unsigned int IPin::getData(const _data_member_info* property, IPropertyList& out, ISceneGNode::ValueAs_t as,
                           int hops) {
    ISceneGNode* target = GetNode();
    if (target == nullptr)
        return 0;
    const size_t before = out.size();
    unsigned int result;
    if (m_flags & kForward) {
        IPinPackage* package = target->GetPinPackageIfAny();
        IPin* next = m_forwardPin != nullptr && package != nullptr ? package->GetPin(m_forwardPin) : nullptr;
        if (next == nullptr || hops >= kMaxForwardHops)
            return 0;
        result = next->getData(property, out, ISceneGNode::kValueAsHeld, hops + 1);
    } else {
        result = target->Get(property, out, as);
    }
    if (result != 0)
        for (size_t i = before; i < out.size(); ++i)
            out[i].name = m_name;
    return result;
}

unsigned int IPin::GetData(const _data_member_info* property, IPropertyList& out, ISceneGNode::ValueAs_t as,
                           unsigned int) {
    return getData(property, out, as, 0);
}

unsigned int IPin::SetData(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end,
                           unsigned int) {
    if (it == end)
        return 0;
    IPin* pin = this;
    for (int hops = 0;; ++hops) {
        if (!pin->cacheNodeRef())
            return 0;
        ISceneGNode* target = pin->m_target;
        if (target == nullptr)
            return 0;
        if (it->info == nullptr)
            it->info = it->name == pin->m_name ? pin->m_info : pin->GetPinSubPropInfo(it->name);
        if (!(pin->m_flags & kForward))
            break;
        IPinPackage* package = target->GetPinPackageIfAny();
        IPin* next =
            pin->m_forwardPin != nullptr && package != nullptr ? package->GetPin(pin->m_forwardPin) : nullptr;
        if (next == nullptr || hops >= kMaxForwardHops)
            return 0;
        pin = next;
    }
    if (it->info == nullptr)
        return 0;
    ISceneGNode* target = pin->m_target;
    if (!(pin->m_flags & kAllChildren))
        return target->Set(it, end);
    MGroup* group = target->GetGroupInterface();
    if (group == nullptr || group->GetNumChildren() == 0)
        return 0;
    // Each child receives the same entries once; the run ends where the first child left it.
    const std::vector<ISceneGNode*> children = group->GetChildren();
    const auto start = it;
    unsigned int first = 0;
    std::vector<IProperty>::iterator firstEnd = start;
    for (size_t i = 0; i < children.size(); ++i) {
        auto cursor = start;
        const unsigned int n = children[i]->Set(cursor, end);
        if (i == 0) {
            first = n;
            firstEnd = cursor;
        }
    }
    it = firstEnd;
    return first;
}

bool IPin::SameDeclaration(const IPin& other) const {
    return m_name == other.m_name && m_flags == other.m_flags && m_spare == other.m_spare &&
           m_childPath == other.m_childPath && m_info == other.m_info && m_forwardPin == other.m_forwardPin &&
           m_dynamicStartPath == other.m_dynamicStartPath;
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
    ClearCache();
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
    m_dynamicStartPath = nullptr;
    if (m_flags & kDynamic) {
        in >> index;
        m_dynamicStartPath = NodeProps::stringAt(file, index);
    }
    m_forwardPin = nullptr;
    if (m_flags & kForward) {
        in >> index;
        m_forwardPin = NodeProps::stringAt(file, index);
    }
}

IPinPackage::IPinPackage(const _data_member_info** properties, ISceneGNode& node) : m_node(&node) {
    UseDefaultPins(properties);
}

IPinPackage::IPinPackage(const IPinPackage& other, ISceneGNode* node)
    : m_node(node != nullptr ? node : other.m_node) {
    m_pins.reserve(other.m_pins.size());
    for (const auto& pin : other.m_pins) {
        m_pins.push_back(std::make_unique<IPin>(*pin));
        m_pins.back()->m_package = this;
        m_pins.back()->m_heldByPackage = true;
    }
}

IPinPackage::~IPinPackage() {
    DisconnectAll(true);
    // A connection still listed (it could not be disconnected) keeps no pointer into this package.
    for (IPinConnection* connection : m_connections)
        dropConnectionReference(connection);
    m_connections.clear();
    m_onlyConnection = nullptr;
}

void IPinPackage::setNode(ISceneGNode* node) {
    const bool same = node == m_node;
    m_node = node;
    // Every GetPinPackage comes here: only the pins that cache a node are visited (the pins held here all
    // point at this package already). A pin that a node deletion emptied may still be listed; it is skipped.
    // Serving the same node again, a pin that caches that node and would find it again is parked instead of
    // cleared (see IPin::m_parked): most pins, and the frame paths' pins, are such, and finding the node
    // again each time was most of a pin write's work.
    size_t i = m_cachingPins.size();
    while (i > 0) {
        --i;
        IPin* pin = m_cachingPins[i];
        if (same && node != nullptr && pin->m_target == node && pin->m_targetUnlisted &&
            pin->resolvesToOwner() && node->GetPinPackageIfAny() == this) {
            pin->m_parked = true;
            continue;
        }
        m_cachingPins.erase(m_cachingPins.begin() + static_cast<std::ptrdiff_t>(i));
        pin->ClearCache();
        // (clearing may list and unlist the pin again at the end, never below `i`)
        i = std::min(i, m_cachingPins.size());
    }
}

bool IPinPackage::writesStraight(const ISceneGNode* node, const QXString<char>* name, const IPin& pin) const {
    // What setNode and the pin's resolution would do for such a pin comes to nothing: it is parked, then
    // found again at once, which marks the node's pin listeners (already marked). There is no other caching
    // pin whose cache setNode would drop.
    return m_node == node && node->GetPinPackageIfAny() == this && m_cachingPins.size() == 1 &&
           pin.m_name == name && pin.m_target == node && !pin.m_parked && pin.m_targetUnlisted &&
           pin.resolvesToOwner() && !(pin.m_flags & (IPin::kForward | IPin::kAllChildren)) &&
           (node->GetFlags() & ISceneGNode::kPinListeners) != 0;
}

const _data_member_info* IPinPackage::StraightWriteRecord(const ISceneGNode* node, const QXString<char>* name,
                                                          const PinWriteCache& cache) const {
    if (cache.node != node || cache.package != this || cache.name != name || cache.record == nullptr)
        return nullptr;
    // Listed, so the pin is alive; only then is it read.
    if (m_cachingPins.size() != 1 || m_cachingPins.front() != cache.pin)
        return nullptr;
    const IPin& pin = *cache.pin;
    if (pin.m_info != cache.pinRecord || !writesStraight(node, name, pin))
        return nullptr;
    return cache.record;
}

void IPinPackage::NoteWrite(const ISceneGNode* node, const QXString<char>* name, PinWriteCache& cache) const {
    cache = PinWriteCache();
    if (name == nullptr || m_cachingPins.size() != 1)
        return;
    const IPin& pin = *m_cachingPins.front();
    if (!writesStraight(node, name, pin))
        return;
    // The record the whole way would find for the name (the pin's own here, since the name is the pin's);
    // a record with members takes a list of values, which the whole way builds.
    const _data_member_info* record = pin.GetPinSubPropInfo(name);
    if (record == nullptr || record->subProps != nullptr)
        return;
    cache.node = node;
    cache.package = this;
    cache.pin = &pin;
    cache.name = name;
    cache.pinRecord = pin.m_info;
    cache.record = record;
}

void IPinPackage::forgetCachingPin(const IPin* pin) {
    m_cachingPins.erase(std::remove(m_cachingPins.begin(), m_cachingPins.end(), pin), m_cachingPins.end());
}

void IPinPackage::disconnectPinsFrom(size_t first) {
    if (first >= m_pins.size() || m_connections.empty())
        return;
    auto affected = [&](const IPin* p) {
        for (size_t i = first; i < m_pins.size(); ++i)
            if (m_pins[i].get() == p)
                return true;
        return false;
    };
    const std::vector<IPinConnection*> snapshot = m_connections;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        IPinConnection* connection = *it;
        if (affected(connection->GetFromPin()) || affected(connection->GetToPin()))
            connection->Disconnect();
    }
}

void IPinPackage::Add(const IPin& pin) {
    if (m_node != nullptr)
        m_node->markPinPackagePersistent(true);
    auto copy = std::make_unique<IPin>(pin);
    copy->m_package = this;
    copy->m_heldByPackage = true;
    if (IPin* old = GetPin(pin.m_name))
        Remove(old);
    m_pins.push_back(std::move(copy));
}

void IPinPackage::Remove(const IPin* pin) {
    if (pin == nullptr)
        return;
    const IPin probe(*pin); // `pin` may be one of ours, about to go
    for (size_t i = 0; i < m_pins.size(); ++i) {
        if (!m_pins[i]->SameDeclaration(probe))
            continue;
        disconnectPinsFrom(i);
        m_pins.erase(m_pins.begin() + static_cast<std::ptrdiff_t>(i));
        m_lastFound = kNoPin;
        for (size_t j = i; j < m_pins.size(); ++j)
            m_pins[j]->ClearCache();
        return;
    }
}

IPin* IPinPackage::GetPin(const QXString<char>* name) {
    if (name == nullptr)
        return nullptr;
    // A node's pins are asked by the same name frame after frame: the last pin found is tried first. Its name
    // is a head without a dot, so the name that matches it whole needs no search for one.
    if (m_lastFound < m_pins.size() && m_pins[m_lastFound]->m_name == name)
        return m_pins[m_lastFound].get();
    const size_t dot = name->find('.');
    const QXString<char>* head = name;
    if (dot != QXString<char>::npos)
        head = UniqueString::Get(QXString<char>(name->substr(0, dot)));
    // Names are unique in a package (Add replaces a pin of the same name).
    IPin* pin = nullptr;
    if (m_lastFound < m_pins.size() && m_pins[m_lastFound]->m_name == head) {
        pin = m_pins[m_lastFound].get();
    } else {
        for (size_t i = 0; i < m_pins.size(); ++i) {
            if (m_pins[i]->m_name == head) {
                pin = m_pins[i].get();
                m_lastFound = i;
                break;
            }
        }
    }
    if (pin == nullptr || dot == QXString<char>::npos)
        return pin;
    if (pin->m_info == nullptr || pin->m_info->valueType != IVariant::kInt64)
        return pin;
    ISceneGNode* target = pin->GetNode();
    if (target == nullptr)
        return pin;
    IPinPackage* package = target->GetPinPackageIfAny();
    if (package == nullptr)
        return nullptr;
    // The tail is shorter than the name, so a chain of node-valued pins ends.
    return package->GetPin(UniqueString::Get(QXString<char>(name->substr(dot + 1))));
}

int IPinPackage::UseDefaultPins(const _data_member_info** properties) {
    DisconnectAll(true);
    m_pins.clear();
    m_lastFound = kNoPin;
    int made = 0;
    if (properties != nullptr) {
        for (const _data_member_info** p = properties; *p != nullptr; ++p) {
            const _data_member_info* info = *p;
            if ((info->flags & _data_member_info::kDefaultPin) == 0)
                continue;
            uint32_t flags = info->pinFlags;
            if (info->flags & _data_member_info::kReadable)
                flags |= IPin::kOutput;
            else if (info->flags & _data_member_info::kSettable)
                flags |= IPin::kInput;
            Add(IPin(this, info, nullptr, flags, nullptr, nullptr));
            ++made;
        }
    }
    if (m_node != nullptr)
        m_node->markPinPackagePersistent(false);
    return made;
}

IPin* IPinPackage::GetPinAttachedToProp(ISceneGNode* node, const _data_member_info* property,
                                        unsigned int flags) {
    if (property == nullptr)
        return nullptr;
    for (auto& pin : m_pins) {
        if (pin->m_info != property && !property->IsSubProperty(pin->m_info))
            continue;
        if ((pin->m_flags & flags) != flags)
            continue;
        if (pin->GetNode() == node)
            return pin.get();
    }
    return nullptr;
}

bool IPinPackage::appendInfoToPath(QXString<char>& path, const _data_member_info* from,
                                   const _data_member_info* to) {
    if (from == nullptr || to == nullptr)
        return false;
    if (from == to) {
        path.append(*from->name);
        return true;
    }
    if (from->subProps == nullptr)
        return false;
    for (const _data_member_info** sub = from->subProps; *sub != nullptr; ++sub) {
        QXString<char> below;
        if (appendInfoToPath(below, *sub, to)) {
            path.append(*from->name);
            path.push_back('.');
            path.append(below);
            return true;
        }
    }
    return false;
}

QXString<char> IPinPackage::GetQualifiedPinPropName(const QXString<char>* pinName,
                                                    const _data_member_info* property) {
    IPin* pin = GetPin(pinName);
    if (pin == nullptr)
        return QXString<char>();
    QXString<char> path;
    if (!appendInfoToPath(path, pin->m_info, property))
        return QXString<char>();
    QXString<char> result(*pin->m_name);
    const size_t dot = path.find('.');
    if (dot != QXString<char>::npos)
        result.append(path.substr(dot));
    return result;
}

namespace {

// Whether a change of `property` reaches a connection end carrying `end`: it is that end or one of its
// members (most changed properties have no members: no call to look through them).
inline bool changeCarries(const _data_member_info* property, const _data_member_info* end) {
    return property == end || (property->subProps != nullptr && property->IsSubProperty(end));
}

} // namespace

inline bool IPinConnection::sendsFrom(ISceneGNode* node, const _data_member_info* property, bool& forward) {
    if (m_state != kConnected || property == nullptr)
        return false;
    if (node == m_fromPin->GetNode() && changeCarries(property, m_fromProperty)) {
        forward = true;
        return true;
    }
    if ((m_spec.m_connFlags & IPinConnectionLink::kTwoWay) && node == m_toPin->GetNode() &&
        changeCarries(property, m_toProperty)) {
        forward = false;
        return true;
    }
    return false;
}

bool IPinConnection::DoesSendFrom(ISceneGNode* node, const _data_member_info* property, bool& forward) {
    return sendsFrom(node, property, forward);
}

inline size_t IPinConnection::FirstSentFrom(ISceneGNode* node, const _data_member_info* const* changed,
                                            size_t first, size_t count, bool& forward) {
    // (DoesSendFrom asks nothing of a broken connection or for a null property)
    if (m_state != kConnected)
        return count;
    size_t p = first;
    while (p < count && changed[p] == nullptr)
        ++p;
    if (p == count)
        return count;
    // DoesSendFrom asks the from-pin's node first, for each property: here once, for the first.
    const bool fromHere = node == m_fromPin->GetNode();
    const _data_member_info* const fromProperty = m_fromProperty;
    if (!(m_spec.m_connFlags & IPinConnectionLink::kTwoWay)) {
        if (!fromHere)
            return count; // (the receiving end of a one-way connection)
        for (; p < count; ++p) {
            const _data_member_info* property = changed[p];
            if (property != nullptr && changeCarries(property, fromProperty)) {
                forward = true;
                return p;
            }
        }
        return count;
    }
    // Both ways: the to-pin's node is asked, as DoesSendFrom asks it, at the first property not sent forward.
    const _data_member_info* const toProperty = m_toProperty;
    int toHere = -1;
    for (; p < count; ++p) {
        const _data_member_info* property = changed[p];
        if (property == nullptr)
            continue;
        if (fromHere && changeCarries(property, fromProperty)) {
            forward = true;
            return p;
        }
        if (toHere < 0)
            toHere = node == m_toPin->GetNode() ? 1 : 0;
        if (toHere != 0 && changeCarries(property, toProperty)) {
            forward = false;
            return p;
        }
    }
    return count;
}

void IPinPackage::firePinChanges(ISceneGNode* node, const _data_member_info* const* changed, size_t count) {
    // Connections made while sending are not visited; those broken meanwhile stay valid until the end (see
    // dropConnectionReference).
    IPinConnection* only = m_onlyConnection;
    if (only == nullptr) {
        fireListed(node, changed, count);
        return;
    }
    // One connection: it sends for each listed property it carries, in list order (a change it does not
    // carry, such as the one a receiving node reports, ends here). A send may change anything: the search
    // after it starts afresh.
    bool forward = true;
    size_t p = only->FirstSentFrom(node, changed, 0, count, forward);
    if (p == count)
        return;
    FiringScope firing;
    do {
        only->SendDataHeld(forward);
        p = only->FirstSentFrom(node, changed, p + 1, count, forward);
    } while (p < count);
}

namespace {

// The lone connection sending in the direction found (a firing's send, apart from its caller's frame).
[[gnu::noinline]] void sendAlone(IPinConnection* only, bool forward) {
    FiringScope firing;
    only->SendDataHeld(forward);
}

} // namespace

void IPinPackage::FirePinChangeNow(ISceneGNode* node, const _data_member_info* changed) {
    // firePinChanges of the one property: a lone connection sends once at most. Most changes reported one at
    // a time are those of a receiving node, which its connection does not send: they end here, in a light
    // frame, where DoesSendFrom's answer is known without a call. A from-pin with a node cached and not
    // parked answers GetNode with that node and changes nothing; a connection going one way whose from-pin
    // is on another node than the one reporting sends nothing from it, whatever the property.
    IPinConnection* only = m_onlyConnection;
    if (only != nullptr && only->IsConnected() && changed != nullptr &&
        !(only->GetSpec().m_connFlags & IPinConnectionLink::kTwoWay)) {
        const ISceneGNode* from = only->GetFromPin()->GetCachedNode();
        if (from != nullptr && from != node)
            return;
    }
    fireOne(node, changed);
}

void IPinPackage::fireOne(ISceneGNode* node, const _data_member_info* changed) {
    IPinConnection* only = m_onlyConnection;
    if (only == nullptr) {
        fireListed(node, &changed, 1);
        return;
    }
    bool forward = true;
    if (only->sendsFrom(node, changed, forward))
        sendAlone(only, forward);
}

void IPinPackage::fireListed(ISceneGNode* node, const _data_member_info* const* changed, size_t count) {
    // The snapshot of the listed connections stays valid until the end, as the connections do; this package
    // may not outlive it.
    const size_t connections = m_connections.size();
    if (connections == 0)
        return;
    // Nothing can change before the first send: the pairs of property and connection before the first one
    // that sends are asked once, and a change that no connection sends (a node receiving through its pins
    // hears its own change too) takes no snapshot. The snapshot is a borrowed list (this runs for every
    // property change of a connected node).
    size_t firstProperty = 0, firstConnection = 0;
    bool firstForward = true;
    for (;; ++firstProperty) {
        if (firstProperty == count)
            return;
        for (firstConnection = 0; firstConnection < connections; ++firstConnection)
            if (m_connections[firstConnection]->sendsFrom(node, changed[firstProperty], firstForward))
                break;
        if (firstConnection < connections)
            break;
    }
    FiringScope firing;
    ScratchList<std::vector<IPinConnection*>> borrowed;
    std::vector<IPinConnection*>& snapshot = *borrowed;
    snapshot.assign(m_connections.begin(), m_connections.end());
    snapshot[firstConnection]->SendDataHeld(firstForward);
    for (size_t p = firstProperty; p < count; ++p) {
        for (size_t c = p == firstProperty ? firstConnection + 1 : 0; c < connections; ++c) {
            IPinConnection* connection = snapshot[c];
            bool forward = true;
            if (connection->sendsFrom(node, changed[p], forward))
                connection->SendDataHeld(forward);
        }
    }
}

void IPinPackage::PrefetchConnectionEnds() const {
    if (m_onlyConnection != nullptr) {
        m_onlyConnection->PrefetchEnds();
        return;
    }
    for (const IPinConnection* connection : m_connections)
        connection->PrefetchEnds();
}

void IPinPackage::DisconnectAll(bool all) {
    const std::vector<IPinConnection*> snapshot = m_connections;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        IPinConnection* connection = *it;
        if (!all && (connection->GetSpec().m_connFlags & IPinConnectionLink::kKeepWhileInactive))
            continue;
        connection->Disconnect();
    }
}

void IPinPackage::AddConnection(IPinConnection* connection) {
    SmartBody::dupl(connection);
    m_connections.push_back(connection);
    m_onlyConnection = m_connections.size() == 1 ? connection : nullptr;
}

bool IPinPackage::RemoveConnection(IPinConnection* connection) {
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (*it == connection) {
            m_connections.erase(it);
            m_onlyConnection = m_connections.size() == 1 ? m_connections.front() : nullptr;
            dropConnectionReference(connection);
            return true;
        }
    }
    return false;
}

void IPinPackage::Write(FileBase* file, Storage& out) const {
    const size_t count = m_pins.size() < kMaxStoredPins ? m_pins.size() : kMaxStoredPins;
    out << static_cast<unsigned char>(count);
    for (size_t i = 0; i < count; ++i)
        m_pins[i]->Write(file, out);
}

void IPinPackage::Read(FileBase* file, Storage& in) {
    unsigned char count;
    in >> count;
    m_pins.reserve(m_pins.size() + count);
    IPin pin;
    for (unsigned i = 0; i < count; ++i) {
        pin.m_package = this;
        pin.Read(file, in);
        Add(pin);
    }
}

void IPinPackage::RegisterSharedResources(FileBase& file) const {
    IUniqueStringTable& table = file.GetStringTable();
    for (const auto& pin : m_pins) {
        table.RegisterString(pin->m_name);
        table.RegisterString(pin->m_childPath);
        table.RegisterString(pin->m_dynamicStartPath);
        if (pin->m_flags & IPin::kForward)
            table.RegisterString(pin->m_forwardPin);
    }
}

void IPinSpec::Read(FileBase* file, Storage& in) {
    uint32_t index;
    in >> index;
    m_nodePath = NodeProps::stringAt(file, index);
    in >> index;
    m_pinName = NodeProps::stringAt(file, index);
}
