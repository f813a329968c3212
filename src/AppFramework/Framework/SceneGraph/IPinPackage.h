// IPin and IPinPackage: a node's named data pins, each a handle on one property of the node or of a node
// below it, and the package that holds them. This holds what nodes and their records need: the pins and their
// record in scene files, default pins from a class's properties, lookup by name, and values read and set
// through a pin on its target node. Connections between pins build on this; a package holds none yet, so
// firing changes and disconnecting do nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"

class IPinPackage;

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

    IPin() = default;
    // Named after the property when `name` is null.
    IPin(const QXString<char>* name, uint32_t flags, const _data_member_info* info,
         const QXString<char>* childPath);

    const QXString<char>* m_name = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_spare = 0;
    IPinPackage* m_package = nullptr;
    const _data_member_info* m_info = nullptr;
    ISceneGNode* m_target = nullptr;
    const QXString<char>* m_childPath = nullptr;
    const QXString<char>* m_dynamicStartPath = nullptr;
    const QXString<char>* m_forwardPin = nullptr;

    // The record a name addressed to this pin designates: the pin's property for the pin's own name, else a
    // direct member named by the text after the pin's name and a full stop; null when there is none.
    const _data_member_info* GetPinSubPropInfo(const QXString<char>* name) const;
    // The node the pin stands for: the owner node, or the node its child path names from there.
    ISceneGNode* GetNode();
    // Appends the target's value of `info` (the pin's property when null); every entry appended carries the
    // pin's name. Returns the number appended.
    unsigned int GetData(const _data_member_info* info, IPropertyList& out, ISceneGNode::ValueAs_t as,
                         unsigned int);
    // Applies the run at `it` to the target; returns the number of entries applied.
    unsigned int SetData(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end);

    void Write(FileBase* file, Storage& out) const;
    // Reads the record; a property id without a registered record is refused (IException), since the pin
    // could never deliver anything.
    void Read(FileBase* file, Storage& in);
};

class IPinPackage {
public:
    static constexpr unsigned kMaxStoredPins = 255;

    explicit IPinPackage(ISceneGNode* node) : m_node(node) {}
    // A copy of `other`'s pins for `node`.
    IPinPackage(const IPinPackage& other, ISceneGNode* node);
    virtual ~IPinPackage() = default;

    ISceneGNode* GetNode() const { return m_node; }
    // Hands the package to `node` again, dropping the pins' cached targets.
    void setNode(ISceneGNode* node);

    // Adds `pin`, replacing a pin of the same name; marks the node's package persistent.
    void Add(const IPin& pin);
    // The pin of that interned name, or null.
    IPin* GetPin(const QXString<char>* name);
    const std::vector<IPin>& GetPins() const { return m_pins; }
    // Makes the default pins of the records in `props` (those with the default-pin flag); returns how many.
    unsigned UseDefaultPins(const _data_member_info** props);

    // No connections are held yet: nothing to disconnect or to send.
    void DisconnectAll(bool) {}
    static void FirePinChangesNow(IPinPackage*, ISceneGNode*, const std::vector<const _data_member_info*>&) {}
    // The pin of `package` whose direction has `direction` and which stands for `property` of `node`.
    static IPin* GetPinAttachedToProp(IPinPackage* package, ISceneGNode* node,
                                      const _data_member_info* property, uint32_t direction);

    // The package record: a one-byte count (at most 255 pins are written), then each pin.
    void Write(FileBase* file, Storage& out) const;
    void Read(FileBase* file, Storage& in);
    void RegisterSharedResources(FileBase& file) const;

private:
    ISceneGNode* m_node;
    std::vector<IPin> m_pins;
};
