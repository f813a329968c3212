/*
 * Keeps a map from interned names to node references, each with an optional pin name and flags,
 * and moves the persistent ones to and from a file. Lookups go from the name to the entry, then
 * through its reference tracker to the node, and with a pin name on to the node that the pin
 * holds. RegisterSharedResources supplies the string table from which Write takes its ids, and
 * Read turns these ids back into names. The map is ordered by the address of the name, so entries
 * follow no alphabetical order.
 */
#include "AppFramework/Framework/Files/GlobalNodeReferences.h"

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"

bool GlobalNodeReferences::ContainsGlobalRefToken(const QXString<char>& text) {
    return text.size() >= 3 && text[0] == 'G' && text[1] == ' ';
}

// "G door" gives the interned "door". "G " alone is too short to count as a token and is interned
// whole, like plain text.
const QXString<char>* GlobalNodeReferences::ToUnstr(const QXString<char>& text) {
    if (ContainsGlobalRefToken(text))
        return UniqueString::Get(QXString<char>(text.substr(2)));
    return UniqueString::Get(text);
}

// Binds a name to a node and overwrites node, pin name and flags if the name exists, unlike
// addReference, which keeps the existing entry. Without a name the node's own name is used, or the
// interned empty string if it has none.
bool GlobalNodeReferences::AddReference(const QXString<char>* name, ISceneGNode* node,
                                        const QXString<char>* pinName, unsigned flags) {
    if (name == nullptr && node == nullptr)
        return false;
    if (name == nullptr)
        name = node->GetName() != nullptr ? node->GetName() : UniqueString::GetEmpty();
    auto it = m_entries.find(name);
    if (it == m_entries.end()) {
        auto entry = std::make_unique<globalReferenceData>();
        entry->m_name = name;
        entry->m_ref.SetNode(node, nullptr);
        entry->m_pinName = pinName;
        entry->m_flags = flags;
        m_entries.emplace(name, std::move(entry));
    } else {
        it->second->m_ref.SetNode(node, nullptr);
        it->second->m_pinName = pinName;
        it->second->m_flags = flags;
    }
    return true;
}

bool GlobalNodeReferences::addReference(const QXString<char>* name, const INodeRef& ref,
                                        const QXString<char>* pinName, unsigned flags) {
    // The first entry under a name stays, so a name repeated in a file being read changes nothing;
    // the result is true in both cases.
    if (m_entries.find(name) != m_entries.end())
        return true;
    auto entry = std::make_unique<globalReferenceData>();
    entry->m_name = name;
    entry->m_ref = ref;
    entry->m_pinName = pinName;
    entry->m_flags = flags;
    m_entries.emplace(name, std::move(entry));
    return true;
}

void GlobalNodeReferences::RemoveReference(const QXString<char>* name) {
    m_entries.erase(name);
}

const GlobalNodeReferences::globalReferenceData*
GlobalNodeReferences::GetEntry(const QXString<char>* name) const {
    auto it = m_entries.find(name);
    return it != m_entries.end() ? it->second.get() : nullptr;
}

ISceneGNode* GlobalNodeReferences::resolve(const globalReferenceData& entry) {
    iNodeReferenceTracker* tracker = entry.m_ref.GetTracker();
    if (tracker == nullptr)
        return nullptr;
    ISceneGNode* node = tracker->GetNode();
    if (node == nullptr || entry.m_pinName == nullptr)
        return node;
    // A pin that yields no value, or a value that is no node, falls back to the entry's own node.
    IVariant value;
    if (node->GetPinValue(entry.m_pinName, value, ISceneGNode::kValueAsHeld))
        if (ISceneGNode* target = NodeProps::NodeFromValue(value))
            return target;
    return node;
}

ISceneGNode* GlobalNodeReferences::GetReference(const QXString<char>* name) const {
    const globalReferenceData* entry = GetEntry(name);
    return entry != nullptr ? resolve(*entry) : nullptr;
}

bool GlobalNodeReferences::GetUID(const ISceneGNode* node, int& id) const {
    for (const auto& [name, entry] : m_entries) {
        iNodeReferenceTracker* tracker = entry->m_ref.GetTracker();
        const ISceneGNode* bound = tracker != nullptr ? tracker->GetNode() : nullptr;
        if (bound == node) {
            id = tracker != nullptr ? tracker->GetID() : -1;
            return true;
        }
    }
    id = 0;
    return false;
}

// Looks for the entry whose tracker has this id, an entry without a tracker counting as -1. It
// gets `node` only if it has none of its own; true means that the entry was found, not that it was
// changed.
bool GlobalNodeReferences::FixBrokenLink(int id, ISceneGNode* node) {
    for (auto& [name, entry] : m_entries) {
        iNodeReferenceTracker* tracker = entry->m_ref.GetTracker();
        const int entryID = tracker != nullptr ? tracker->GetID() : -1;
        if (entryID != id)
            continue;
        if (tracker == nullptr || tracker->GetNode() == nullptr)
            entry->m_ref.SetNode(node, nullptr);
        return true;
    }
    return false;
}

QXString<char> GlobalNodeReferences::GetReferencedName(const ISceneGNode* node,
                                                       const QXString<char>* pinName) const {
    if (pinName == UniqueString::GetEmpty())
        pinName = nullptr;
    for (const auto& [name, entry] : m_entries) {
        iNodeReferenceTracker* tracker = entry->m_ref.GetTracker();
        const ISceneGNode* bound = tracker != nullptr ? tracker->GetNode() : nullptr;
        if (bound != node)
            continue;
        // Without a pin name only entries that have none fit, be it null or the empty string; with
        // one, it must be the same interned string.
        const bool pinFits =
            pinName != nullptr ? entry->m_pinName == pinName
                               : entry->m_pinName == nullptr || entry->m_pinName == UniqueString::GetEmpty();
        if (pinFits)
            return *name;
    }
    return QXString<char>();
}

void GlobalNodeReferences::RegisterSharedResources(FileBase& file) const {
    IUniqueStringTable& table = file.GetStringTable();
    for (const auto& [name, entry] : m_entries)
        if (entry->m_flags & kPersistent) {
            table.RegisterString(name);
            if (entry->m_pinName != nullptr)
                table.RegisterString(entry->m_pinName);
        }
}

void GlobalNodeReferences::Write(FileBase* file, Storage& out) const {
    const IUniqueStringTable* table = file != nullptr ? &file->GetStringTable() : nullptr;
    uint32_t count = 0;
    // Counts with the same flag test as the loop below, since Read relies on this number to know
    // how many records follow.
    for (const auto& [name, entry] : m_entries)
        count += (entry->m_flags & kPersistent) ? 1 : 0;
    out << count;
    for (const auto& [name, entry] : m_entries) {
        if (!(entry->m_flags & kPersistent))
            continue;
        uint32_t flags = entry->m_flags;
        // The bit goes into the stored copy alone: flags 0x02 with a pin name are written as 0x82,
        // and Read strips the bit again.
        if (entry->m_pinName != nullptr)
            flags |= kStoredHasPin;
        out << (table != nullptr ? table->GetID(name) : 0u) << flags;
        entry->m_ref.Write(file, out);
        if (entry->m_pinName != nullptr)
            out << (table != nullptr ? table->GetID(entry->m_pinName) : 0u);
    }
}

void GlobalNodeReferences::Read(FileBase* file, Storage& in) {
    RemoveAll();
    uint32_t count = 0;
    in >> count;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameID, flags;
        in >> nameID >> flags;
        const QXString<char>* name = NodeProps::stringAt(file, nameID);
        // Reference and pin id are read before the entry can be dropped, so the stream stands at
        // the next record in either case.
        INodeRef ref;
        ref.Read(file, in);
        const QXString<char>* pinName = nullptr;
        if (flags & kStoredHasPin) {
            uint32_t pinID;
            in >> pinID;
            pinName = NodeProps::stringAt(file, pinID);
            flags &= ~kStoredHasPin;
        }
        // Only persistent entries are stored; one that is not (a damaged file) is not kept, or its reference
        // would keep a node-reference entry in the next written file that no stored entry uses.
        if (!(flags & kPersistent))
            continue;
        addReference(name, ref, pinName, flags);
    }
}
