// Pin connections: IPinConnectionLink describes one connection (from and to node, by path or node-finder
// code, the pin names, scale, offset, a script method, a text format and behaviour flags); lists of entries
// are stored in scene files and passed between nodes in a byte string. IPinConnection is a live, counted
// connection between two pins: when the from-pin's property changes it reads the value, filters or
// transforms it, and sets it through the to-pin (and back for two-way connections).
// ConnectionWildCardExpander turns an entry naming "group/*" into one concrete entry per child. Main thread
// only.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Framework/Properties/IProperty.h"
#include "Utils/Values/SmartBody.h"

class FileBase;
class IPin;
class ISGMgr;
class ISceneGNode;
class ISceneGraph;
class MGroup;
class MemStorage;
class Storage;

class IPinConnectionLink {
public:
    enum ConnFlags : uint32_t {
        kTwoWay = 0x0001,
        kRelative = 0x0002,
        kKeepWhileInactive = 0x0004,
        kConvertCoordinates = 0x0008,
        kSendOnConnect = 0x0010,
        kFilterMethod = 0x4000,
        kNoStringNumbers = 0x8000,
    };
    // Presence bits of the stored record.
    enum StoredFlags : uint32_t {
        kHasFormat = 0x0020,
        kHasScaleOffset = 0x0040,
        kHasExpression = 0x0080,
        kHasFromName = 0x0100,
        kHasFromCode = 0x0200,
        kHasToName = 0x0400,
        kHasToCode = 0x0800,
    };

    bool operator==(const IPinConnectionLink& other) const;
    bool operator!=(const IPinConnectionLink& other) const { return !(*this == other); }

    void SetOutput(const QXString<char>& node, const QXString<char>& pin);
    void SetInput(const QXString<char>& node, const QXString<char>& pin);
    void GetOutput(QXString<char>& node, QXString<char>& pin) const;
    void GetInput(QXString<char>& node, QXString<char>& pin) const;
    // A non-empty code clears the node name of that side.
    void FromCode(QXString<char> code);
    void ToCode(QXString<char> code);
    // The flags word of the stored record, with its presence bits.
    unsigned int GetInternalFlags() const;

    void Write(FileBase* file, Storage& out) const;
    // Reads a record of the file's format version (older forms included).
    void Read(FileBase* file, Storage& in);

    uint32_t m_connFlags = 0;
    float m_scaleBy = 1.0f;
    float m_offsetBy = 0.0f;
    QXString<char> m_expression;
    QXString<char> m_formatSpecifier;
    QXString<char> m_toNodeCode;
    QXString<char> m_fromNodeCode;
    const QXString<char>* m_fromNodeName = nullptr;
    const QXString<char>* m_fromPinPropName = nullptr;
    const QXString<char>* m_toNodeName = nullptr;
    const QXString<char>* m_toPinPropName = nullptr;
    uint32_t m_filterScene = 0;
    uint32_t m_valueScene = 0;
};

class IPinConnectionLinkList {
public:
    static constexpr int kMaxStoredSpecs = 255;

    IPinConnectionLinkList() = default;
    IPinConnectionLinkList(const IPinConnectionLinkList& other) { DeepCopy(other); }
    IPinConnectionLinkList& operator=(const IPinConnectionLinkList& other) {
        if (this != &other)
            DeepCopy(other);
        return *this;
    }
    ~IPinConnectionLinkList() { DeleteAll(); }

    // Takes `entry`; deletes it when an equal entry is listed already.
    void Add(IPinConnectionLink* entry);
    void DeepCopy(const IPinConnectionLinkList& other);
    void DeleteEntry(unsigned int index);
    void DeleteAll();
    size_t size() const { return m_entries.size(); }
    IPinConnectionLink* operator[](size_t index) const { return m_entries[index]; }

    // Appends `count` stored records (no duplicate check).
    void Read(int count, FileBase* file, Storage& in);
    // A compact signed count (at most 255), then the records.
    void Write(FileBase* file, Storage& out) const;
    void RegisterSharedResources(FileBase& file) const;

    // The byte-string form passed between nodes of the running system. Names travel as text, never as
    // pointers, so any byte string reads safely; the scene selectors are not carried.
    static void WritePinConnectionSpecList(const IPinConnectionLinkList& list, MemStorage& out);
    // Replaces the contents of `list` by the entries read (through Add); IException on malformed bytes.
    static void ReadPinConnectionSpecList(MemStorage& in, IPinConnectionLinkList& list);

private:
    std::vector<IPinConnectionLink*> m_entries;
};

// Whether `value` is a number (booleans, characters, and strings of digits, signs and full stops after
// leading white space); `x` gets its value, 0 when it is not a number.
bool convertToNumber(const IVariant& value, float& x);

// Formats `x` (a number) or `text` through a format of exactly one conversion that fits the argument:
// flags, width and precision only; "%%" is allowed. False when the format is refused or the text would not
// fit in `size` bytes.
bool FormatConnectionValue(const QXString<char>& format, bool isNumber, double x, const QXString<char>& text,
                           size_t size, QXString<char>& out);

class IPinConnection : public CountedBody {
public:
    enum State { kNew = 0, kConnected = 1, kConnecting = 2, kDisconnected = 3, kFailed = 4 };
    enum Result {
        kOk = 0,
        kNotConnected = 1,
        kFromNodeNotFound = 2,
        kFromPinNotFound = 3,
        kToNodeNotFound = 4,
        kToPinNotFound = 5,
        kIncompatible = 6,
        kNoScene = 6,
        kAlreadyConnected = 7,
    };

    IPinConnection(ISGMgr* manager, ISceneGraph* scene, const IPinConnectionLink& entry);
    // Disconnects a connection that is still connected.
    ~IPinConnection() override;

    // Finds the nodes and pins and lists the connection in their packages; a null root stands for the
    // content group of the manager's scene.
    int Connect(ISceneGNode* fromRoot, ISceneGNode* toRoot);
    bool Disconnect();
    // A send that comes back to this connection in the same direction while it runs (a two-way pair
    // setting each other) sends nothing, so that a change cannot bounce between two nodes forever.
    int SendData(bool forward);
    // SendData for a caller that holds a reference to the connection for the length of the call (the
    // package firing its connections): the send takes none of its own.
    int SendDataHeld(bool forward);
    // Whether a change of `property` on `node` is sent, and in which direction.
    bool DoesSendFrom(ISceneGNode* node, const _data_member_info* property, bool& forward);
    static ISceneGNode* GetNodeReferenced(ISceneGNode* root, const QXString<char>* name,
                                          const QXString<char>& code);
    // A diagnostic hook: formats the connection's names; writes nothing.
    void Dump(int indent, const char* message) const;

    int GetState() const { return m_state; }
    bool IsConnected() const { return m_state == kConnected; }
    const IPinConnectionLink& GetSpec() const { return m_spec; }
    IPin* GetFromPin() const { return m_fromPin; }
    IPin* GetToPin() const { return m_toPin; }
    ISceneGNode* GetFromNode() const { return m_fromNode; }
    ISceneGNode* GetToNode() const { return m_toNode; }
    const IPropertyList& GetBaseValues() const { return m_baseValues; }
    // A hint ahead of a send, for a node about to change: asks the processor to start fetching both pins and
    // the first lines of the to-node (its class, links and flags, and a group's location and bounds flags
    // right after them, wherever the node starts within a line), so that the send finds them at hand.
    // Reads only the connection; changes nothing.
    void PrefetchEnds() const {
        __builtin_prefetch(m_fromPin);
        __builtin_prefetch(m_toPin);
        const char* node = reinterpret_cast<const char*>(m_toNode);
        if (node != nullptr)
            for (int line = 0; line < 4; ++line)
                __builtin_prefetch(node + 64 * line);
    }

private:
    friend class IPinPackage;
    // DoesSendFrom for the package's firing loops (IPinPackage.cpp), defined and inlined there: it runs for
    // every changed property of every connected node.
    [[gnu::always_inline]] inline bool sendsFrom(ISceneGNode* node, const _data_member_info* property,
                                                 bool& forward);
    // The index of the first of the `count` properties at `changed`, from `first` on, for which DoesSendFrom
    // answers yes (its direction in `forward`); `count` when none does. What asking DoesSendFrom of each in
    // turn does: with nothing sent in between, a pin's GetNode answers the same each time and changes nothing
    // after its first call, so each pin is asked once, where DoesSendFrom would first ask it, and the rest is
    // a comparison of properties. Defined and inlined beside DoesSendFrom.
    [[gnu::always_inline]] inline size_t FirstSentFrom(ISceneGNode* node,
                                                       const _data_member_info* const* changed, size_t first,
                                                       size_t count, bool& forward);
    FileBase* sceneFor(uint32_t selector, IPin* source, IPin* destination) const;
    // (send and its short way are defined beside SendDataHeld, their one user, and inlined there)
    [[gnu::always_inline]] inline int send(bool forward);
    // send's short way for a point; false when it declines.
    [[gnu::always_inline]] inline bool sendPoint(bool forward);
    // send's way through the entries of Get and Set, where every kind of connection goes.
    [[gnu::noinline]] int sendEntries(bool forward);

    // What a firing reads of every connection of a changed node sits first, next to the reference count: the
    // state, the pins and properties of both ends, and the directions being sent (bit 0 forward, bit 1 back).
    int m_state = kNew;
    unsigned m_sending = 0;
    // The entry only carries values (no coordinates to convert, no method, scale, offset, relative base or
    // format): a float goes as it is. The entry does not change after construction.
    bool m_carriesOnly = false;
    IPin* m_fromPin = nullptr;
    const _data_member_info* m_fromProperty = nullptr;
    IPin* m_toPin = nullptr;
    const _data_member_info* m_toProperty = nullptr;
    ISceneGNode* m_fromNode = nullptr;
    ISceneGNode* m_toNode = nullptr;
    IPinConnectionLink m_spec;
    ISGMgr* m_manager;
    ISceneGraph* m_sceneGraph;
    IPropertyList m_baseValues;
};

class ConnectionWildCardExpander {
public:
    ConnectionWildCardExpander(const IPinConnectionLink* entry, ISceneGNode* fromRoot, ISceneGNode* toRoot);
    // Advances to the next concrete entry; false when there is none.
    bool GetNext();
    const IPinConnectionLink& GetCurrent() const { return m_current; }
    IPinConnectionLink& GetCurrent() { return m_current; }

private:
    int m_index = -1;
    int m_total = 1;
    MGroup* m_fromGroup = nullptr;
    MGroup* m_toGroup = nullptr;
    int m_fromCount = 1;
    int m_toCount = 1;
    IPinConnectionLink m_current;
};

// Makes the connections `entry` names, its wild cards expanded under `context`, in the scene of `owner`
// (whose scene manager carries their values). Returns those that connected, each with a reference for the
// caller; the others are released.
std::vector<IPinConnection*> MakeExpandedConnections(ISceneGNode& owner, const IPinConnectionLink* entry,
                                                     ISceneGNode* context);
