/*
 * Carries property values from a pin on one node to a pin on another, as described by a stored
 * entry. Connect finds both nodes and pins, checks that the properties match and lists the
 * connection with the pin packages; the send methods then read the source, pass the values through
 * filter, coordinate conversion, value method, scaling and formatting, and set the destination. A
 * connection whose entry asks for none of this tries a shorter way first. Script methods run in
 * mid-send and may disconnect, so state is checked again after them. Entries have a file form that
 * depends on the format version and a separate in-memory form.
 */
#include "AppFramework/Framework/SceneGraph/IPinConnection.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/NodeNames.h"
#include "AppFramework/Framework/Queries/NodeFinderParser.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/ScratchList.h"

namespace {

const char kFormatConversionError[] = "Format Conversion Error";
// Buffer sizes for formatted results, terminator included: a formatted number may have 99
// characters at most.
constexpr size_t kNumberFormatBytes = 100;
constexpr size_t kTextFormatBytes = 10000;
// The smallest in-memory entry: the flags (a compact 64-bit value takes at least one byte), four name
// markers, two floats and four string lengths.
constexpr uint64_t kMinMemSpecBytes = 1 + 4 + 8 + 4;

const QXString<char>* internOrNull(const QXString<char>& text) {
    return UniqueString::Get(text);
}

// Whether `value` already is the float `x`, bit for bit (a NaN included): storing `x` again would change
// nothing.
bool sameFloat(const IVariant& value, float x) {
    // Comparing bits instead of values keeps 0.0 and -0.0 apart, so one is not taken for the
    // other.
    return value.type() == IVariant::kFloat32 &&
           std::bit_cast<uint32_t>(value.toFloat32()) == std::bit_cast<uint32_t>(x);
}

bool nameIsSet(const QXString<char>* name) {
    return name != nullptr && name != UniqueString::GetEmpty() && !name->empty();
}

} // namespace

// Entry.

bool IPinConnectionLink::operator==(const IPinConnectionLink& o) const {
    // Names are compared as pointers, which works because equal interned strings share one
    // address. A name stored here without interning would make equal entries look different. A NaN
    // scale or offset makes an entry unequal even to its own copy.
    return m_fromNodeName == o.m_fromNodeName && m_fromPinPropName == o.m_fromPinPropName &&
           m_toNodeName == o.m_toNodeName && m_toPinPropName == o.m_toPinPropName &&
           m_connFlags == o.m_connFlags && m_scaleBy == o.m_scaleBy && m_offsetBy == o.m_offsetBy &&
           m_expression == o.m_expression && m_formatSpecifier == o.m_formatSpecifier &&
           m_toNodeCode == o.m_toNodeCode && m_fromNodeCode == o.m_fromNodeCode &&
           m_filterScene == o.m_filterScene && m_valueScene == o.m_valueScene;
}

void IPinConnectionLink::SetOutput(const QXString<char>& node, const QXString<char>& pin) {
    m_fromNodeName = internOrNull(node);
    m_fromPinPropName = internOrNull(pin);
}

void IPinConnectionLink::SetInput(const QXString<char>& node, const QXString<char>& pin) {
    m_toNodeName = internOrNull(node);
    m_toPinPropName = internOrNull(pin);
}

void IPinConnectionLink::GetOutput(QXString<char>& node, QXString<char>& pin) const {
    node = m_fromNodeName != nullptr ? *m_fromNodeName : QXString<char>();
    pin = m_fromPinPropName != nullptr ? *m_fromPinPropName : QXString<char>();
}

void IPinConnectionLink::GetInput(QXString<char>& node, QXString<char>& pin) const {
    node = m_toNodeName != nullptr ? *m_toNodeName : QXString<char>();
    pin = m_toPinPropName != nullptr ? *m_toPinPropName : QXString<char>();
}

void IPinConnectionLink::FromCode(QXString<char> code) {
    m_fromNodeCode = std::move(code);
    // GetNodeReferenced prefers a name to a code, so a name left in place would hide the new code.
    // An empty code leaves the name alone.
    if (!m_fromNodeCode.empty())
        m_fromNodeName = nullptr;
}

void IPinConnectionLink::ToCode(QXString<char> code) {
    m_toNodeCode = std::move(code);
    if (!m_toNodeCode.empty())
        m_toNodeName = nullptr;
}

unsigned int IPinConnectionLink::GetInternalFlags() const {
    // The low byte and the two bits of 0xC000 are carried over from m_connFlags; its other bits
    // are dropped, and the presence bits are worked out from the fields, so they match what Write
    // puts out.
    unsigned int f = m_connFlags & 0xFF;
    if (m_fromNodeName != nullptr)
        f |= kHasFromName;
    if (!m_fromNodeCode.empty())
        f |= kHasFromCode;
    if (m_toNodeName != nullptr)
        f |= kHasToName;
    if (!m_toNodeCode.empty())
        f |= kHasToCode;
    // Written as negated equality so that a NaN also counts as set and gets stored.
    if (!(m_scaleBy == 1.0f) || !(m_offsetBy == 0.0f))
        f |= kHasScaleOffset;
    if (!m_expression.empty())
        f |= kHasExpression;
    if (!m_formatSpecifier.empty())
        f |= kHasFormat;
    return f | (m_connFlags & 0xC000);
}

void IPinConnectionLink::Write(FileBase* file, Storage& out) const {
    const unsigned int f = GetInternalFlags();
    out << f;
    // Optional parts follow their presence bits, and Read must take them in this same order. The
    // two pin names have no bit and are written in any case.
    if (f & kHasFromName)
        out << NodeProps::stringIndex(file, m_fromNodeName);
    if (f & kHasFromCode)
        out << m_fromNodeCode;
    out << NodeProps::stringIndex(file, m_fromPinPropName);
    if (f & kHasToName)
        out << NodeProps::stringIndex(file, m_toNodeName);
    if (f & kHasToCode)
        out << m_toNodeCode;
    out << NodeProps::stringIndex(file, m_toPinPropName);
    if (f & kHasScaleOffset)
        out << m_scaleBy << m_offsetBy;
    if (f & kHasExpression) {
        out << m_expression;
        // The scene selectors go out only with an expression, since they choose the scene in which
        // its method runs.
        out << static_cast<unsigned char>(m_filterScene) << static_cast<unsigned char>(m_valueScene);
    }
    if (f & kHasFormat)
        out << m_formatSpecifier;
}

void IPinConnectionLink::Read(FileBase* file, Storage& in) {
    *this = IPinConnectionLink();
    const uint32_t version = NodeProps::formatVersionOf(file);
    uint32_t index;
    unsigned int f;
    if (version > 0x90012) {
        in >> f;
        // These three bits are dropped because GetInternalFlags derives them again; f keeps them
        // for the tests further down.
        m_connFlags = f & ~static_cast<unsigned int>(kHasFormat | kHasScaleOffset | kHasExpression);
        if (f & kHasFromName) {
            in >> index;
            m_fromNodeName = NodeProps::stringAt(file, index);
        }
        if (f & kHasFromCode)
            in >> m_fromNodeCode;
        in >> index;
        m_fromPinPropName = NodeProps::stringAt(file, index);
        if (f & kHasToName) {
            in >> index;
            m_toNodeName = NodeProps::stringAt(file, index);
        }
        if (f & kHasToCode)
            in >> m_toNodeCode;
        in >> index;
        m_toPinPropName = NodeProps::stringAt(file, index);
        // Files up to this version do not get coordinate conversion, whatever their flag word
        // says.
        if (version <= 0x90025)
            m_connFlags &= ~static_cast<uint32_t>(kConvertCoordinates);
    } else {
        in >> index;
        m_fromNodeName = NodeProps::stringAt(file, index);
        in >> index;
        m_fromPinPropName = NodeProps::stringAt(file, index);
        in >> index;
        m_toNodeName = NodeProps::stringAt(file, index);
        in >> index;
        m_toPinPropName = NodeProps::stringAt(file, index);
        unsigned char b;
        in >> b;
        f = b;
        // Older files pack the flags into one byte. Its low five bits become connection flags,
        // while the whole byte serves the presence tests after this branch.
        m_connFlags = b & 0x1F;
        // Among these older versions only 0x90012 itself keeps the relative bit.
        if (version != 0x90012)
            m_connFlags &= ~static_cast<uint32_t>(kRelative);
        m_connFlags &= ~static_cast<uint32_t>(kConvertCoordinates);
        // Before 0x90005 the scale and offset are stored without a presence bit and end the
        // record, so reading on would run into the next entry.
        if (version < 0x90005) {
            in >> m_scaleBy >> m_offsetBy;
            return;
        }
    }
    if (f & kHasScaleOffset)
        in >> m_scaleBy >> m_offsetBy;
    if (f & kHasExpression) {
        in >> m_expression;
        if (version >= 0x90038) {
            unsigned char filterScene, valueScene;
            in >> filterScene >> valueScene;
            m_filterScene = filterScene;
            m_valueScene = valueScene;
        } else {
            // Files without stored selectors get fixed ones: in sceneFor, 3 is the manager's scene
            // graph for the filter, and 1 is the source node's scene for the value method.
            m_filterScene = 3;
            m_valueScene = 1;
        }
    }
    if (f & kHasFormat)
        in >> m_formatSpecifier;
}

// Entry list.

void IPinConnectionLinkList::Add(IPinConnectionLink* entry) {
    if (entry == nullptr)
        return;
    // The list takes ownership of the entry. If an equal one is already listed, the new one is
    // deleted, so a caller must not use its pointer after Add.
    for (IPinConnectionLink* listed : m_entries) {
        if (*listed == *entry) {
            delete entry;
            return;
        }
    }
    m_entries.push_back(entry);
}

void IPinConnectionLinkList::DeepCopy(const IPinConnectionLinkList& other) {
    // Copying a list onto itself would otherwise delete the entries before they could be copied.
    if (this == &other)
        return;
    DeleteAll();
    m_entries.reserve(other.m_entries.size());
    // Entries are copied one for one, without the duplicate test of Add, so count and order stay
    // the same.
    for (const IPinConnectionLink* entry : other.m_entries)
        m_entries.push_back(new IPinConnectionLink(*entry));
}

void IPinConnectionLinkList::DeleteEntry(unsigned int index) {
    if (index >= m_entries.size())
        return;
    delete m_entries[index];
    m_entries.erase(m_entries.begin() + index);
}

void IPinConnectionLinkList::DeleteAll() {
    while (!m_entries.empty()) {
        delete m_entries.back();
        m_entries.pop_back();
    }
}

void IPinConnectionLinkList::Read(int count, FileBase* file, Storage& in) {
    if (count <= 0)
        return;
    m_entries.reserve(m_entries.size() + Storage::reserveFor(static_cast<uint64_t>(count), 8));
    for (int i = 0; i < count; ++i) {
        // The unique_ptr frees a half-read entry when Read throws; entries read before it stay in
        // the list. Reading appends to what the list already holds.
        auto entry = std::make_unique<IPinConnectionLink>();
        entry->Read(file, in); // throws at the end of the data
        m_entries.push_back(entry.release());
    }
}

void IPinConnectionLinkList::Write(FileBase* file, Storage& out) const {
    // The stored count is capped, and the loop uses the capped number too, so count and entries
    // agree. Entries beyond the cap are not written.
    const int count = m_entries.size() < static_cast<size_t>(kMaxStoredSpecs)
                          ? static_cast<int>(m_entries.size())
                          : kMaxStoredSpecs;
    out << count;
    for (int i = 0; i < count; ++i)
        m_entries[static_cast<size_t>(i)]->Write(file, out);
}

void IPinConnectionLinkList::RegisterSharedResources(FileBase& file) const {
    IUniqueStringTable& table = file.GetStringTable();
    // The four names are stored in the file as string indices and so must be in the table. Codes,
    // expression and format are written in full and need no registration.
    for (const IPinConnectionLink* entry : m_entries) {
        table.RegisterString(entry->m_fromNodeName);
        table.RegisterString(entry->m_toNodeName);
        table.RegisterString(entry->m_fromPinPropName);
        table.RegisterString(entry->m_toPinPropName);
    }
}

namespace {

void writeMemName(MemStorage& out, const QXString<char>* name) {
    // The marker byte keeps a null name apart from an empty one, which is written as 1 followed by
    // an empty string.
    out << static_cast<unsigned char>(name != nullptr ? 1 : 0);
    if (name != nullptr)
        out << *name;
}

const QXString<char>* readMemName(MemStorage& in) {
    unsigned char present;
    in >> present;
    // The writer puts out only 0 or 1, so another marker means that the data is damaged or the
    // reader has lost its place.
    if (present > 1)
        throw IException(IException::kInvalidArgument, "connection list: bad name marker");
    if (present == 0)
        return nullptr;
    QXString<char> text;
    in >> text;
    return UniqueString::Get(text);
}

} // namespace

void IPinConnectionLinkList::WritePinConnectionSpecList(const IPinConnectionLinkList& list, MemStorage& out) {
    out << static_cast<unsigned int>(list.m_entries.size());
    for (const IPinConnectionLink* entry : list.m_entries) {
        // This form writes fields without presence bits, unlike the file form. The flags are
        // widened to 64 bits here and cut back to 32 on reading.
        out << static_cast<unsigned long long>(entry->m_connFlags);
        writeMemName(out, entry->m_fromNodeName);
        writeMemName(out, entry->m_fromPinPropName);
        writeMemName(out, entry->m_toNodeName);
        writeMemName(out, entry->m_toPinPropName);
        out << entry->m_scaleBy << entry->m_offsetBy;
        out << entry->m_expression << entry->m_formatSpecifier << entry->m_toNodeCode
            << entry->m_fromNodeCode;
    }
}

void IPinConnectionLinkList::ReadPinConnectionSpecList(MemStorage& in, IPinConnectionLinkList& list) {
    list.DeleteAll();
    unsigned int count;
    in >> count;
    const uint64_t remaining = in.Remaining();
    // Refuses an impossible count before the loop starts. The minimum is 1 + 4 + 8 + 4 = 17 bytes
    // an entry, so 170 remaining bytes allow a count of 10 but not 11. The test is skipped when
    // the storage cannot tell how much is left.
    if (remaining != Storage::kUnknownRemaining && count > remaining / kMinMemSpecBytes)
        throw IException(IException::kInvalidArgument, "connection list: count beyond the data");
    for (unsigned int i = 0; i < count; ++i) {
        auto entry = std::make_unique<IPinConnectionLink>();
        unsigned long long flags;
        in >> flags;
        entry->m_connFlags = static_cast<uint32_t>(flags);
        entry->m_fromNodeName = readMemName(in);
        entry->m_fromPinPropName = readMemName(in);
        entry->m_toNodeName = readMemName(in);
        entry->m_toPinPropName = readMemName(in);
        in >> entry->m_scaleBy >> entry->m_offsetBy;
        in >> entry->m_expression >> entry->m_formatSpecifier >> entry->m_toNodeCode >> entry->m_fromNodeCode;
        // Add drops repeated entries, so the list can end up shorter than the stored count.
        list.Add(entry.release());
    }
}

// Values.

bool convertToNumber(const IVariant& value, float& x) {
    // On refusal x stays 0, except that the caller may have used it for something else before. Int
    // and float types also end in the default branch, because sendEntries deals with them before
    // asking here.
    x = 0;
    switch (value.type()) {
    case IVariant::kBool:
    case IVariant::kChar:
        x = value.toFloat32();
        return true;
    case IVariant::kString:
    case IVariant::kUnstr: {
        const QXString<char> text = value.toString();
        size_t i = 0;
        while (i < text.size() && (text[i] == '\t' || text[i] == '\n' || text[i] == '\v' || text[i] == '\f' ||
                                   text[i] == '\r' || text[i] == ' '))
            ++i;
        // Empty text and text of blanks alone are not numbers.
        if (i == text.size())
            return false;
        // Only digits, signs and points may follow the leading blanks: "  12.5" passes, while
        // "1e3", "0x10" and "12 " with its trailing blank are refused. The test looks at
        // characters and not at their order.
        for (size_t j = i; j < text.size(); ++j) {
            const char c = text[j];
            if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
                return false;
        }
        x = value.toFloat32();
        return true;
    }
    default:
        return false;
    }
}

namespace {

// Checks a format of one conversion: returns the conversion letter, or 0 when the format is refused.
char checkConnectionFormat(const QXString<char>& format) {
    // The format reaches snprintf with exactly one argument, a double or a C string, so it must
    // contain exactly one conversion that reads such an argument. "%5.1f%%" gives 'f'; "%d", "%s
    // %s" and a text without a conversion give 0.
    char conversion = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        ++i;
        // "%%" prints a percent sign and takes no argument; the loop's own step passes the second
        // character.
        if (i < format.size() && format[i] == '%')
            continue;
        if (conversion != 0)
            return 0; // a second conversion
        while (i < format.size() && std::strchr("-+ #0", format[i]) != nullptr)
            ++i;
        size_t digits = 0;
        // Width and precision have at most four digits each. In "%12345f" the 5 is then taken as
        // the conversion letter and refused.
        while (i < format.size() && format[i] >= '0' && format[i] <= '9' && digits < 4) {
            ++i;
            ++digits;
        }
        if (i < format.size() && format[i] == '.') {
            ++i;
            digits = 0;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9' && digits < 4) {
                ++i;
                ++digits;
            }
        }
        if (i >= format.size())
            return 0;
        conversion = format[i];
        if (std::strchr("fFeEgGaAs", conversion) == nullptr)
            return 0; // *, n, a length modifier, an integer conversion or more than four digits
    }
    return conversion;
}

} // namespace

bool FormatConnectionValue(const QXString<char>& format, bool isNumber, double x, const QXString<char>& text,
                           size_t size, QXString<char>& out) {
    const char conversion = checkConnectionFormat(format);
    // The letter 's' must go with text and the others with a number. "%s" for a number is refused,
    // and so is "%f" for text, since snprintf would read the argument as the wrong type.
    if (conversion == 0 || (conversion == 's') == isNumber)
        return false;
    std::vector<char> buffer(size);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = isNumber ? std::snprintf(buffer.data(), size, format.c_str(), x)
                           : std::snprintf(buffer.data(), size, format.c_str(), text.c_str());
#pragma GCC diagnostic pop
    // snprintf returns the full length it needed, so n >= size means the text was cut. Such a
    // result is refused, and out keeps its old content.
    if (n < 0 || static_cast<size_t>(n) >= size)
        return false;
    out.assign(buffer.data(), static_cast<size_t>(n));
    return true;
}

// Connection.

IPinConnection::IPinConnection(ISGMgr* manager, ISceneGraph* scene, const IPinConnectionLink& entry)
    : m_spec(entry), m_manager(manager), m_sceneGraph(scene) {
    // Worked out once from the entry. A filter needs no test of its own, because it takes effect
    // only with an expression. The send methods use this to skip steps that would leave a float
    // unchanged.
    m_carriesOnly =
        !(m_spec.m_connFlags & (IPinConnectionLink::kConvertCoordinates | IPinConnectionLink::kRelative)) &&
        m_spec.m_expression.empty() && m_spec.m_scaleBy == 1.0f && m_spec.m_offsetBy == 0.0f &&
        m_spec.m_formatSpecifier.empty();
}

IPinConnection::~IPinConnection() {
    if (m_state == kConnected)
        Disconnect();
}

ISceneGNode* IPinConnection::GetNodeReferenced(ISceneGNode* root, const QXString<char>* name,
                                               const QXString<char>& code) {
    if (root == nullptr)
        return nullptr;
    // A name takes precedence: if it is set but finds nothing, the result is null and the code is
    // not tried.
    if (nameIsSet(name)) {
        ISceneGNode* node = root->GetNodeFromPath(*name);
        if (node == nullptr)
            return nullptr;
        // A node that offers no pin package counts as not found, because a connection could not
        // attach to it.
        IPinPackage* package = node->GetPinPackage();
        return package != nullptr ? package->GetNode() : nullptr;
    }
    if (code.empty())
        return nullptr;
    NodeFinderParser parser;
    // A code that does not parse is treated like one that finds no node, so Connect reports a
    // missing node and no exception leaves it.
    try {
        std::unique_ptr<NodeFinder> finder(parser.Parse(code.c_str()));
        return finder != nullptr ? finder->Find(root) : nullptr;
    } catch (const NodeFinderParser::NodeFinderParseException&) {
        return nullptr;
    }
}

void IPinConnection::Dump(int indent, const char* message) const {
    StringStream ss;
    ss << QXString<char>(static_cast<size_t>(indent > 0 ? indent : 0), ' ')
       << (message != nullptr ? message : "") << " from "
       << (m_spec.m_fromNodeName != nullptr ? *m_spec.m_fromNodeName : m_spec.m_fromNodeCode) << "."
       << (m_spec.m_fromPinPropName != nullptr ? *m_spec.m_fromPinPropName : QXString<char>()) << " to "
       << (m_spec.m_toNodeName != nullptr ? *m_spec.m_toNodeName : m_spec.m_toNodeCode) << "."
       << (m_spec.m_toPinPropName != nullptr ? *m_spec.m_toPinPropName : QXString<char>());
    (void)ss.str(); // diagnostics only: nothing is written
}

int IPinConnection::Connect(ISceneGNode* fromRoot, ISceneGNode* toRoot) {
    // A missing root falls back to the content group of the manager's scene. If that is missing
    // too, the lookup below returns null and Connect fails with a not-found result.
    if (fromRoot == nullptr || toRoot == nullptr) {
        ISceneGraph* scene = m_manager != nullptr ? m_manager->GetSceneGraph() : nullptr;
        ISceneGNode* content = scene != nullptr ? scene->GetContentGroup() : nullptr;
        if (fromRoot == nullptr)
            fromRoot = content;
        if (toRoot == nullptr)
            toRoot = content;
    }
    if (m_state == kConnected)
        return kAlreadyConnected;
    m_state = kConnecting;

    ISceneGNode* fromNode = GetNodeReferenced(fromRoot, m_spec.m_fromNodeName, m_spec.m_fromNodeCode);
    if (fromNode == nullptr) {
        Dump(4, "Warning: PinConnection FROM NODE not found");
        m_state = kFailed;
        return kFromNodeNotFound;
    }
    IPinPackage* fromPackage = fromNode->GetPinPackage();
    IPin* fromPin = fromPackage != nullptr ? fromPackage->GetPin(m_spec.m_fromPinPropName) : nullptr;
    if (fromPin == nullptr) {
        Dump(4, "Warning: PinConnection FROM Pin not found");
        m_state = kFailed;
        return kFromPinNotFound;
    }
    ISceneGNode* toNode = GetNodeReferenced(toRoot, m_spec.m_toNodeName, m_spec.m_toNodeCode);
    if (toNode == nullptr) {
        Dump(4, "Warning: PinConnection TO NODE not found");
        m_state = kFailed;
        return kToNodeNotFound;
    }
    IPinPackage* toPackage = toNode->GetPinPackage();
    // The from-node's package was handed to it again by that request; the from-pin stays where it is.
    IPin* toPin = toPackage != nullptr ? toPackage->GetPin(m_spec.m_toPinPropName) : nullptr;
    if (toPin == nullptr) {
        Dump(4, "Warning: PinConnection TO PIN not found");
        m_state = kFailed;
        return kToPinNotFound;
    }
    const _data_member_info* fromProperty = fromPin->GetPinSubPropInfo(m_spec.m_fromPinPropName);
    const _data_member_info* toProperty = toPin->GetPinSubPropInfo(m_spec.m_toPinPropName);
    // Values travel by position, so both properties need the same number of direct members: a
    // property with two members cannot feed one with a single member.
    if (fromProperty == nullptr || toProperty == nullptr ||
        fromProperty->DirectMemberCount() != toProperty->DirectMemberCount())
        return kIncompatible;

    fromPin->cacheNodeRef();
    IPinPackage* fromPinPackage = fromPin->m_package;
    fromPinPackage->AddConnection(this);
    if (fromPinPackage->GetNode() != nullptr)
        fromPinPackage->GetNode()->markPinListeners(true);
    IPinPackage* toPinPackage = toPin->m_package;
    // When both pins sit on one node, the connection is listed once; a second listing would have
    // to be matched in Disconnect, which uses the same test.
    if (toNode != fromNode) {
        toPin->cacheNodeRef();
        toPinPackage->AddConnection(this);
        if (toPinPackage->GetNode() != nullptr)
            toPinPackage->GetNode()->markPinListeners(true);
    }
    m_fromNode = fromNode;
    m_fromPin = fromPin;
    m_toNode = toNode;
    m_toPin = toPin;
    m_fromProperty = fromProperty;
    m_toProperty = toProperty;
    // The destination's values at this moment become the base that sendEntries adds to numbers:
    // with 10 held here, a 3 from the source arrives as 13. They must be taken before the send
    // below changes them.
    if (m_spec.m_connFlags & IPinConnectionLink::kRelative) {
        m_baseValues.clear();
        toPin->GetData(toProperty, m_baseValues, ISceneGNode::kValueAsHeld, 0);
    }
    // Set before the first send, because SendData refuses to work in another state.
    m_state = kConnected;
    if (m_spec.m_connFlags & IPinConnectionLink::kSendOnConnect)
        SendData(true);
    return kOk;
}

bool IPinConnection::Disconnect() {
    if (m_state != kConnected)
        return true;
    // Leaving a package may give up the last reference to this connection; keep holds one until
    // the method returns.
    CountedPointer<IPinConnection> keep(this);
    SmartBody::dupl(this); // `keep` adopted a reference of its own
    // State and pointers are cleared before the packages are told, so a call that comes back in
    // during the removal finds the connection already down. The packages are saved in locals
    // first, as the pins are needed to reach them.
    m_state = kDisconnected;
    IPinPackage* fromPackage = m_fromPin->m_package;
    IPinPackage* toPackage = m_toPin->m_package;
    const bool twoNodes = m_toNode != m_fromNode;
    m_fromNode = m_toNode = nullptr;
    m_fromPin = m_toPin = nullptr;
    auto unlist = [this](IPinPackage* package) {
        // The node is fetched before the removal. Its listener mark afterwards shows whether the
        // package still has connections, so other connections on the same node keep it set.
        ISceneGNode* node = package->GetNode();
        package->RemoveConnection(this);
        if (node != nullptr)
            node->markPinListeners(!package->GetConnections().empty());
    };
    unlist(fromPackage);
    if (twoNodes && toPackage != fromPackage)
        unlist(toPackage);
    return true;
}

FileBase* IPinConnection::sceneFor(uint32_t selector, IPin* source, IPin* destination) const {
    // Selects where a script method is looked up: 1 is the scene of the source, 2 that of the
    // destination, 3 the manager's scene graph, and other values the scene given at construction.
    // Source and destination follow the direction of the send. The callers turn a null result into
    // kNoScene.
    switch (selector) {
    case 1: {
        ISceneGNode* node = source->GetNode();
        return node != nullptr ? node->GetSceneOrAssetBag() : nullptr;
    }
    case 2: {
        ISceneGNode* node = destination->GetOwner();
        return node != nullptr ? node->GetSceneOrAssetBag() : nullptr;
    }
    case 3:
        return m_manager != nullptr ? m_manager->GetSceneGraph() : nullptr;
    default:
        return m_sceneGraph;
    }
}

inline bool IPinConnection::sendPoint(bool forward) {
    // A connection that only carries values between pins on their nodes' own properties (no forwarding; a
    // destination that is neither searched for nor all children) hands a point over without the entries,
    // where both nodes take that way (see GetPointValue): the same calls on the pins, the same values set.
    // Neither answer changes anything, so the entries' way starts afresh when either declines.
    IPin* source = forward ? m_fromPin : m_toPin;
    IPin* destination = forward ? m_toPin : m_fromPin;
    if ((source->m_flags & IPin::kForward) ||
        (destination->m_flags & (IPin::kForward | IPin::kDynamic | IPin::kAllChildren)))
        return false;
    ISceneGNode* sourceNode = source->GetNode();
    ISceneGNode* destinationNode = destination->GetNode();
    tPoint<float> point;
    // The checks run left to right, so the destination is set only after the source has delivered
    // a point. A false result leaves the send to sendEntries.
    return sourceNode != nullptr && destinationNode != nullptr &&
           sourceNode->GetPointValue(forward ? m_fromProperty : m_toProperty, point) &&
           destinationNode->SetPointValue(forward ? m_toProperty : m_fromProperty, point);
}

inline int IPinConnection::send(bool forward) {
    // When the short way declines, the same send is done again through the entries.
    if (m_carriesOnly && sendPoint(forward))
        return kOk;
    return sendEntries(forward);
}

int IPinConnection::SendData(bool forward) {
    if (m_state != kConnected)
        return kNotConnected;
    // Setting a value can run code that disconnects; the extra reference keeps this object alive
    // until the send returns.
    CountedPointer<IPinConnection> keep(this);
    SmartBody::dupl(this);
    return SendDataHeld(forward);
}

// Works like SendData without taking a reference, so the caller must hold one for the whole call.
int IPinConnection::SendDataHeld(bool forward) {
    if (m_state != kConnected)
        return kNotConnected;
    // Each direction has its own bit in m_sending. If setting the destination leads back to a send
    // in the same direction, that inner call returns kOk without sending, which ends the loop. A
    // send in the opposite direction is still let through once.
    const unsigned direction = forward ? 1u : 2u;
    if (m_sending & direction)
        return kOk;
    m_sending |= direction;
    const int result = send(forward);
    m_sending &= ~direction;
    return result;
}

// Reads the source's values into a list, changes them in place and hands them to the destination
// in one call. Backward sends swap pins and properties but use the same scale, offset, expression
// and format. For a number the order is coordinate conversion, value method, scale and offset,
// base value, then format. Results that stop early with kOk mean there was nothing to send or the
// send was called off.
int IPinConnection::sendEntries(bool forward) {
    IPin* source = forward ? m_fromPin : m_toPin;
    IPin* destination = forward ? m_toPin : m_fromPin;
    const _data_member_info* sourceProperty = forward ? m_fromProperty : m_toProperty;
    const uint32_t flags = m_spec.m_connFlags;
    // (a float of a connection that only carries values goes as it is: only other kinds need the loop's work)
    const bool carriesOnly = m_carriesOnly;
    // A borrowed list: connected nodes send on every change.
    ScratchList<IPropertyList> borrowed;
    IPropertyList& values = *borrowed;
    if (source->GetData(sourceProperty, values, ISceneGNode::kValueAsHeld, 0) == 0)
        return kOk;
    ISceneGNode* sourceNode = source->GetNode();
    ISceneGNode* destinationNode = destination->GetNode();

    // The expression has two uses: with the filter flag it is a yes-or-no method called once for
    // the whole list, and without it a method called on each number in the loop below.
    if ((flags & IPinConnectionLink::kFilterMethod) && !m_spec.m_expression.empty()) {
        FileBase* scene = sceneFor(m_spec.m_filterScene, source, destination);
        if (scene == nullptr)
            return kNoScene;
        IVariant::VArray elements;
        IVariant first;
        // The method receives addresses, not copies: a single value directly, several through an
        // array of their addresses. The list and the array must therefore stay in place until the
        // call returns.
        if (values.size() == 1) {
            first = IVariant(static_cast<IPtr>(&values[0].value));
        } else {
            for (IProperty& entry : values)
                elements.push_back(IVariant(static_cast<IPtr>(&entry.value)));
        }
        IVariant array(elements);
        const std::vector<IVariant> arguments{
            values.size() == 1 ? first : IVariant(static_cast<IPtr>(&array)),
            IVariant(static_cast<IPtr>(sourceNode)), IVariant(source->m_name),
            IVariant(static_cast<IPtr>(destinationNode)), IVariant(destination->m_name)};
        const IVariant result = NodeRuntimeHost::installed().InvokeMethod(
            UniqueString::Get(m_spec.m_expression), scene, arguments, true);
        // A false answer calls the send off, and the destination keeps its value. This is not
        // reported as a failure.
        if (!result.toBool())
            return kOk;
        if (m_state != kConnected)
            return kOk; // the filter broke the connection
    }

    for (size_t i = 0; i < values.size(); ++i) {
        IProperty& entry = values[i];
        // The list was read under the source's property. Only its first entry is renamed to the
        // destination's property, so that a value read from one property can be set on another.
        if (i == 0)
            entry.info = forward ? m_toProperty : m_fromProperty;
        // Scale 1, offset 0 and no format would give the same float back. Other types still go on,
        // because an int or numeric text has to become a float. The first entry's property must be
        // replaced before this skip.
        if (carriesOnly && entry.value.type() == IVariant::kFloat32)
            continue;
        // Converts only when the relative flag is absent; with both flags set, the coordinates
        // stay as they are.
        if ((flags & (IPinConnectionLink::kConvertCoordinates | IPinConnectionLink::kRelative)) ==
                IPinConnectionLink::kConvertCoordinates &&
            entry.info != nullptr && sourceNode != nullptr && destinationNode != nullptr) {
            ITransform2d toCanvas, toWorld;
            sourceNode->GetWorldToCanvasTransform(toCanvas, true);
            destinationNode->GetCanvasToWorldTransform(toWorld, true);
            // The canvas is the common ground: the point goes from the source's world to the
            // canvas and from there into the destination's world.
            auto map = [&](tPoint<float> p) {
                tPoint<float> canvas, world;
                toCanvas.Transform(canvas, p);
                toWorld.Transform(world, canvas);
                return world;
            };
            if (entry.info->kind == 7) {
                // A lone coordinate is mapped as a point whose other coordinate is 0, and the
                // matching one is taken back. A property not named sPropX is treated as y.
                const bool isX = entry.info->name == NodeProps::sPropX;
                const float v = entry.value.toFloat32();
                const tPoint<float> mapped = map(isX ? tPoint<float>(v, 0) : tPoint<float>(0, v));
                entry.value = IVariant(isX ? mapped.x : mapped.y);
            } else if (i == 0 && entry.info->kind == 8 && values.size() == 2) {
                // Both values are mapped as one point, because a transform can mix x and y. This
                // is done at the first entry, which writes the second one as well.
                const tPoint<float> mapped =
                    map(tPoint<float>(values[0].value.toFloat32(), values[1].value.toFloat32()));
                values[0].value = IVariant(mapped.x);
                values[1].value = IVariant(mapped.y);
            }
        }
        float x = 0;
        bool isNumber;
        switch (entry.value.type()) {
        case IVariant::kInt16:
        case IVariant::kInt32:
        case IVariant::kDouble:
        case IVariant::kFloat32:
        case IVariant::kInt64:
            isNumber = true;
            // From here on numbers are 32-bit floats, so large integers and doubles may lose
            // digits; 16777217, for example, has no exact float.
            x = entry.value.toFloat32();
            break;
        default:
            // Bools, chars and text become numbers if convertToNumber accepts them. The
            // no-string-numbers flag holds back all three, not text alone, and they then pass on
            // unscaled.
            isNumber = !(flags & IPinConnectionLink::kNoStringNumbers) && convertToNumber(entry.value, x);
            break;
        }
        if (isNumber) {
            if (!(flags & IPinConnectionLink::kFilterMethod) && !m_spec.m_expression.empty()) {
                FileBase* scene = sceneFor(m_spec.m_valueScene, source, destination);
                if (scene == nullptr)
                    return kNoScene;
                const std::vector<IVariant> arguments{IVariant(x), IVariant(static_cast<IPtr>(sourceNode)),
                                                      IVariant(static_cast<IPtr>(destinationNode))};
                x = NodeRuntimeHost::installed()
                        .InvokeMethod(UniqueString::Get(m_spec.m_expression), scene, arguments, true)
                        .toFloat32();
            }
            // With x = 3, scale 2 and offset 5 this gives 11; a relative connection with base
            // value 10 then sends 21.
            if (!(m_spec.m_scaleBy == 1.0f) || !(m_spec.m_offsetBy == 0.0f))
                x = m_spec.m_scaleBy * x + m_spec.m_offsetBy;
            // Base values are matched by position. An entry beyond those recorded at connect time
            // gets nothing added.
            if ((flags & IPinConnectionLink::kRelative) && i < m_baseValues.size())
                x += m_baseValues[i].value.toFloat32();
        }
        // A format turns the value into text, so "%.2f" sends 1.5 as "1.50". If the format does
        // not suit the value or the result is too long, the error text is sent in its place.
        if (!m_spec.m_formatSpecifier.empty()) {
            QXString<char> text;
            const bool ok = isNumber ? FormatConnectionValue(m_spec.m_formatSpecifier, true, x,
                                                             QXString<char>(), kNumberFormatBytes, text)
                                     : FormatConnectionValue(m_spec.m_formatSpecifier, false, 0,
                                                             entry.value.toString(), kTextFormatBytes, text);
            entry.value = ok ? IVariant(text) : IVariant(kFormatConversionError);
        } else if (isNumber && !sameFloat(entry.value, x)) {
            // An int 3 is replaced by the float 3.0, while a float that came through unchanged is
            // not written again. Without a format, a value that is not a number is sent as it was
            // read.
            entry.value = IVariant(x);
        }
    }
    // After a disconnect the destination pin may no longer be valid, so the values are dropped.
    if (m_state != kConnected)
        return kOk; // a value method broke the connection
    auto it = values.begin();
    auto end = values.end();
    destination->SetData(it, end);
    return kOk;
}

// Wildcards.

ConnectionWildCardExpander::ConnectionWildCardExpander(const IPinConnectionLink* entry, ISceneGNode* fromRoot,
                                                       ISceneGNode* toRoot)
    : m_current(*entry) {
    auto expand = [](const QXString<char>* name, ISceneGNode* root, MGroup*& group, int& count) {
        // Only a name ending in '*' is expanded. Its last two characters, the separator and the
        // star, are cut off, so "A.B.*" looks up "A.B" and takes the children of that group.
        if (name == nullptr || name->size() < 2 || name->back() != '*' || root == nullptr)
            return;
        ISceneGNode* node = root->GetNodeFromPath(QXString<char>(name->substr(0, name->size() - 2)));
        MGroup* g = node != nullptr ? node->GetGroupInterface() : nullptr;
        if (g == nullptr)
            return;
        group = g;
        count = g->GetNumChildren();
    };
    expand(entry->m_fromNodeName, fromRoot, m_fromGroup, m_fromCount);
    expand(entry->m_toNodeName, toRoot, m_toGroup, m_toCount);
    // One connection for each pair of source and destination: two children on one side and three
    // on the other give 6. An empty group makes the total 0.
    m_total = m_fromCount * m_toCount;
}

bool ConnectionWildCardExpander::GetNext() {
    // This first test keeps the index from growing when GetNext is called again after the end.
    if (m_index >= m_total)
        return false;
    ++m_index;
    if (m_index >= m_total)
        return false;
    QXString<char> path;
    if (m_toGroup != nullptr) {
        // The destination child changes fastest. With three destination children, index 4 picks
        // child 4 % 3 = 1 here and source child 4 / 3 = 1 below. A side without a group keeps the
        // name from the entry.
        ISceneGNode* child = m_toGroup->GetNthChild(m_index % m_toCount);
        if (child == nullptr)
            return false; // the group changed under the expander
        child->GetNodePath(path);
        m_current.m_toNodeName = UniqueString::Get(path);
    }
    if (m_fromGroup != nullptr) {
        ISceneGNode* child = m_fromGroup->GetNthChild(m_index / m_toCount);
        if (child == nullptr)
            return false;
        path.clear();
        child->GetNodePath(path);
        m_current.m_fromNodeName = UniqueString::Get(path);
    }
    return true;
}

std::vector<IPinConnection*> MakeExpandedConnections(ISceneGNode& owner, const IPinConnectionLink* entry,
                                                     ISceneGNode* context) {
    std::vector<IPinConnection*> made;
    // The manager comes from the owner's scene, while the scene passed on is the owner's scene or
    // asset bag, if it is a scene graph. Either may be null, and the connection is still made.
    auto* graph = dynamic_cast<ISceneGraph*>(owner.GetScene());
    ISGMgr* manager = graph != nullptr ? graph->GetSGMgr() : nullptr;
    auto* scene = dynamic_cast<ISceneGraph*>(owner.GetSceneOrAssetBag());
    ConnectionWildCardExpander expander(entry, context, context);
    while (expander.GetNext()) {
        auto* connection = new IPinConnection(manager, scene, expander.GetCurrent());
        // Only connections that succeed are returned, each with the reference from its creation,
        // which passes to the caller. A failed one is released at once, and the remaining pairs
        // are still tried.
        if (connection->Connect(context, context) == IPinConnection::kOk)
            made.push_back(connection);
        else
            SmartBody::release(connection);
    }
    return made;
}
