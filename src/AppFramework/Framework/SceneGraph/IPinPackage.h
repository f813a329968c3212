// IPin and IPinPackage: a node's named data pins, each a handle on one property of the node or of a node
// below it, and the package that holds them with the live connections attached to them. A pin finds its
// target node by a child path, by a depth-bounded search for a dynamic pin, and may hand reads and writes on
// to a pin of its target. The package fires its connections when properties of its node change. IPinSpec
// names a pin of another node (a node path and a pin name). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"

class IPinPackage;
class IPinConnection;

class IPin {
public:
    enum Flags : uint32_t {
        kInput = 0x01,
        kOutput = 0x02,
        kDynamic = 0x04,
        kForward = 0x08,
        kAllChildren = 0x10,
        kExposed = 0x80,
    };
    // Levels below the start node that a dynamic pin searches.
    static constexpr int kDynamicSearchDepth = 6;
    // Forwarding pins that hand a value on at most this many times (a cycle of forwards ends there).
    static constexpr int kMaxForwardHops = 16;

    IPin() = default;
    // Named after the property (or the empty string without one) when `name` is null.
    IPin(IPinPackage* package, const _data_member_info* property, const QXString<char>* name, uint32_t flags,
         const QXString<char>* childPath, const QXString<char>* forwardPinName);
    // Copies carry no cached target or dynamic start node.
    IPin(const IPin& other);
    IPin& operator=(const IPin& other);
    virtual ~IPin();

    virtual int GetDataTypeSize() const { return 4; }
    virtual bool GetDataRange(float, float) const { return false; }

    const QXString<char>* m_name = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_spare = 0;
    IPinPackage* m_package = nullptr;
    const _data_member_info* m_info = nullptr;
    const QXString<char>* m_childPath = nullptr;
    const QXString<char>* m_dynamicStartPath = nullptr;
    const QXString<char>* m_forwardPin = nullptr;

    // The owner node (the node of the package), or null.
    ISceneGNode* GetOwner() const;
    // The target node, resolved first when none is cached; null when it cannot be found. A cached target
    // (the case of every send) is answered here, without a call.
    ISceneGNode* GetNode() {
        if (m_target == nullptr || m_parked)
            cacheNodeRef();
        return m_target;
    }
    // The cached target, without resolving.
    ISceneGNode* GetCachedNode() const { return m_parked ? nullptr : m_target; }
    ISceneGNode* GetCachedDynStartNode() const { return m_dynStartNode; }
    // Resolves the target node; true when one is known afterwards. A cached dynamic target that has become
    // inactive is searched for again.
    bool cacheNodeRef();
    // Forgets the cached target and dynamic start node.
    void ClearCache();
    void SetDynStartSearchNode(const QXString<char>* path);

    // The record a name addressed to this pin designates: the pin's property or one of its direct members;
    // null when the name names a member that does not exist.
    const _data_member_info* GetPinSubPropInfo(const QXString<char>* name) const;
    // The name with the last occurrence of the pin's name replaced by the property's name.
    const QXString<char>* removeThisNodeReferences(const QXString<char>* name) const;

    // Appends the target's value of `property`; every entry appended carries the pin's name. Returns the
    // number appended (0: nothing).
    unsigned int GetData(const _data_member_info* property, IPropertyList& out, ISceneGNode::ValueAs_t as,
                         unsigned int);
    // Applies the run at `it` to the target; returns the number of entries applied.
    unsigned int SetData(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end,
                         unsigned int = 0);

    // Whether two pins declare the same thing (name, flags, spare word, paths, property, forward name).
    bool SameDeclaration(const IPin& other) const;

    void Write(FileBase* file, Storage& out) const;
    // Reads the record; a property id without a registered record is refused (IException), since the pin
    // could never deliver anything.
    void Read(FileBase* file, Storage& in);

    // A node is being deleted: every pin that caches it as target or dynamic start node forgets it.
    static void ForgetNode(ISceneGNode* node);

private:
    void setTarget(ISceneGNode* node);
    void setDynStartNode(ISceneGNode* node);
    // Keeps the package's list of caching pins after a change of the cache (`before`: something was cached).
    void noteCaching(bool before);
    // Whether resolving finds the node that owns the holding package, whatever the tree around it (no child
    // path, not dynamic).
    bool resolvesToOwner() const {
        return !(m_flags & kDynamic) && (m_childPath == nullptr || m_childPath->empty()) &&
               m_dynStartNode == nullptr;
    }
    ISceneGNode* searchDynamic();
    unsigned int getData(const _data_member_info* property, IPropertyList& out, ISceneGNode::ValueAs_t as,
                         int hops);

    ISceneGNode* m_target = nullptr;
    ISceneGNode* m_dynStartNode = nullptr;
    // Set by the package for the pins it holds (copies and stand-alone pins are not held).
    bool m_heldByPackage = false;
    // The cached target is the node that owns the package holding this pin, and is not in the registry of
    // cached nodes (see setTarget).
    bool m_targetUnlisted = false;
    // The package cleared the cache while serving the same node again, and resolving would find that node
    // again: the target is kept, and the next resolution only does what finding it again does (it marks the
    // node's pin listeners). Meanwhile the pin counts as caching nothing (GetCachedNode).
    bool m_parked = false;

    friend class IPinPackage;
};

class IPinPackage {
public:
    static constexpr unsigned kMaxStoredPins = 255;

    explicit IPinPackage(ISceneGNode& node) : m_node(&node) {}
    explicit IPinPackage(ISceneGNode* node) : m_node(node) {}
    // The default pins of the null-terminated `properties`.
    IPinPackage(const _data_member_info** properties, ISceneGNode& node);
    // A copy of `other`'s pins (not its connections) for `node` (`other`'s node when null).
    IPinPackage(const IPinPackage& other, ISceneGNode* node);
    IPinPackage& operator=(const IPinPackage&) = delete;
    // Disconnects the connections, from the last to the first.
    virtual ~IPinPackage();

    ISceneGNode* GetNode() const { return m_node; }
    // Hands the package to `node` again, dropping the pins' cached targets and dynamic start nodes.
    void setNode(ISceneGNode* node);

    // Adds a copy of `pin`, replacing a pin of the same name (the copy goes last); marks the node's package
    // persistent. Pins keep their places in memory while they are in the package.
    void Add(const IPin& pin);
    // Removes the first pin declared like `pin`; connections to it and to the pins after it are broken.
    void Remove(const IPin* pin);
    // The pin of that interned name; a dotted name goes on into the package of the node a node-valued pin
    // targets. Null when none.
    IPin* GetPin(const QXString<char>* name);
    IPin* GetPin(int index) { return m_pins[static_cast<size_t>(index)].get(); }
    // The record a write of `name` to `node` may hand straight to the node's Set, when `cache` shows that a
    // write the whole way would find and do the same again: this package is the node's own and serves it,
    // the pin named is its only caching pin, as `cache` saw it, targets the node itself (resolved, not
    // parked, no path, no forward, not to all children), and the node already listens to its pins. Null
    // otherwise. Nothing changes.
    const _data_member_info* StraightWriteRecord(const ISceneGNode* node, const QXString<char>* name,
                                                 const PinWriteCache& cache) const;
    // After a write of `name` to `node` the whole way through this package: `cache` describes it when the
    // next write may go straight (see StraightWriteRecord), and is emptied otherwise.
    void NoteWrite(const ISceneGNode* node, const QXString<char>* name, PinWriteCache& cache) const;
    int GetPinCount() const { return static_cast<int>(m_pins.size()); }
    // Replaces the pins by the default pins of `properties`; returns how many it made.
    int UseDefaultPins(const _data_member_info** properties);

    IPin* GetPinAttachedToProp(ISceneGNode* node, const _data_member_info* property, unsigned int flags);
    // Null-safe form for nodes that may have no package.
    static IPin* GetPinAttachedToProp(IPinPackage* package, ISceneGNode* node,
                                      const _data_member_info* property, unsigned int flags) {
        return package != nullptr ? package->GetPinAttachedToProp(node, property, flags) : nullptr;
    }
    // The name under which `property` is addressed through the pin `pinName`; empty when none.
    QXString<char> GetQualifiedPinPropName(const QXString<char>* pinName, const _data_member_info* property);
    // The dotted path of record names from `from` down to `to`, appended to `path`; false when `to` is not
    // `from` or below it.
    static bool appendInfoToPath(QXString<char>& path, const _data_member_info* from,
                                 const _data_member_info* to);

    // Sends every connected connection that carries a change of `changed` on `node`.
    void FirePinChangesNow(ISceneGNode* node, const std::vector<const _data_member_info*>& changed) {
        firePinChanges(node, changed.data(), changed.size());
    }
    // The same for a change of the one property `changed` (what a one-entry list does, without the list).
    void FirePinChangeNow(ISceneGNode* node, const _data_member_info* changed);
    static void FirePinChangesNow(IPinPackage* package, ISceneGNode* node,
                                  const std::vector<const _data_member_info*>& changed) {
        if (package != nullptr)
            package->FirePinChangesNow(node, changed);
    }
    static void FirePinChangesNow(IPinPackage* package, ISceneGNode* node,
                                  const _data_member_info* const* changed, size_t count) {
        if (package != nullptr)
            package->firePinChanges(node, changed, count);
    }
    // Disconnects the connections from the last to the first; without `all`, those kept while inactive stay.
    void DisconnectAll(bool all);

    // Connection listings (each holds one reference); used by IPinConnection.
    void AddConnection(IPinConnection* connection);
    // Drops the first listing of `connection` and its reference; true when one was found.
    bool RemoveConnection(IPinConnection* connection);
    const std::vector<IPinConnection*>& GetConnections() const { return m_connections; }
    // Hints for a node whose properties are about to change, given in two steps with work between them: first
    // the connections are fetched, then (once they are at hand) their pins and to-nodes. Nothing changes.
    void PrefetchConnections() const {
        if (m_onlyConnection != nullptr)
            __builtin_prefetch(m_onlyConnection);
        else
            for (const IPinConnection* connection : m_connections)
                __builtin_prefetch(connection);
    }
    void PrefetchConnectionEnds() const;

    // The package record: a one-byte count (at most 255 pins are written), then each pin.
    void Write(FileBase* file, Storage& out) const;
    void Read(FileBase* file, Storage& in);
    void RegisterSharedResources(FileBase& file) const;

private:
    // FirePinChangesNow on the `count` properties at `changed` (which nothing changes while it runs).
    void firePinChanges(ISceneGNode* node, const _data_member_info* const* changed, size_t count);
    // FirePinChangeNow's general way (apart, so that its common case has a light frame).
    [[gnu::noinline]] void fireOne(ISceneGNode* node, const _data_member_info* changed);
    // Its way for the listed connections when there is not exactly one (apart, so that the lone one's way
    // has a light frame).
    [[gnu::noinline]] void fireListed(ISceneGNode* node, const _data_member_info* const* changed,
                                      size_t count);
    // Disconnects each connection whose from- or to-pin is one of the pins from `first` on.
    void disconnectPinsFrom(size_t first);
    friend class IPin;
    // A pin held here goes away: it leaves the list of caching pins.
    void forgetCachingPin(const IPin* pin);
    // Whether a write of `name` to `node` through `pin`, one of this package's caching pins, goes straight
    // to the node (see StraightWriteRecord).
    bool writesStraight(const ISceneGNode* node, const QXString<char>* name, const IPin& pin) const;

    // What a change of the node reads (the node, whether and what to fire) comes first, so that it shares
    // the package's first cache line.
    ISceneGNode* m_node;
    // The connection when exactly one is listed (the common case), else null: read from the package's own
    // line, a firing or a hint need not reach the list's storage.
    IPinConnection* m_onlyConnection = nullptr;
    std::vector<IPinConnection*> m_connections;
    // The held pins that cache a target or a dynamic start node (and perhaps some whose node was deleted
    // since). Declared before the pins: it outlives them, since a pin leaves it when it goes.
    std::vector<IPin*> m_cachingPins;
    std::vector<std::unique_ptr<IPin>> m_pins;
    // The index of the pin GetPin found last (checked by name before use; reset when pins are removed).
    static constexpr size_t kNoPin = static_cast<size_t>(-1);
    size_t m_lastFound = kNoPin;
};

// A pin of another node: a node path, resolved from the node that holds the record, and a pin name.
struct IPinSpec {
    const QXString<char>* m_nodePath = nullptr;
    const QXString<char>* m_pinName = nullptr;

    // Reads the two string indexes; the holder writes them itself.
    void Read(FileBase* file, Storage& in);
};
