/*
 * Writes an activity graph as values of a Request and reads it back. The writer gathers the nodes
 * into the thread's node map, then writes a table of numbers and type names, the nodes' fields and
 * the root's number. The reader makes all the nodes from the table before it reads any fields, so
 * links in any direction, cycles included, find their target. For the stored form, one whole
 * message is first cut out of the storage and its length checked; uncompress puts a gzip layer in
 * front of this and hands the root's definition to the caller.
 */
#include "Supervisor/Model/IAGStreamRequest.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Net/Wire/Request.h"
#include "Supervisor/Api/SuperVersions.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Utils/Crypto/GzipStorage.h"
#include "Utils/Crypto/XStorage.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"
#include "Utils/Values/IException.h"

// The stream version the start-up report names is this format tag.
static_assert(IAGStreamRequest::cm_formatTag == SUPER_STREAM_VERSION);

namespace {

using AGStreamEntries = std::vector<std::pair<uint32_t, CountedPointer<AGNode>>>;

// The node map's entries that hold a node, in ascending key order.
AGStreamEntries agStreamNodeEntries() {
    AGStreamEntries entries;
    for (const auto& [key, node] : AGNodeFactory::GetThreadFixupMap())
        if (node)
            entries.emplace_back(key, node);
    return entries;
}

// Puts four header bytes together in the order the message states, whatever the host's own order
// is. The bytes 0, 0, 1, 0 give 256 as big-endian (byte 2 is shifted by 8) and 65536 as
// little-endian (byte 2 is shifted by 16).
uint32_t agStreamHeaderNumber(const unsigned char* bytes, bool littleEndian) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(bytes[littleEndian ? i : 3 - i]) << (8 * i);
    return value;
}

// The bytes of the one complete Request message at the storage's position: the header first, whose total
// length (checked against the largest message accepted) says how much follows; the rest is taken in chunks,
// so that memory grows only with the bytes that actually arrive.
ByteString agStreamReadMessage(Storage& s) {
    ByteString bytes(Request::cm_hdrSize, 0);
    s.Read(bytes.data(), Request::cm_hdrSize);
    if (bytes[0] != Request::cm_magicFirst ||
        (bytes[1] != Request::cm_magicPlain && bytes[1] != Request::cm_magicEncrypted))
        throw IException(IException::kCurriculumStream,
                         "IAGStreamStorage::streamOut: no message in the storage");
    // Byte 2 of the header tells the byte order, 1 being little-endian, and bytes 4 to 7 hold the
    // length of the whole message, header included.
    const uint32_t total = agStreamHeaderNumber(bytes.data() + 4, bytes[2] == 1);
    // The length comes from the data, so it is checked before memory is sized by it. A length
    // equal to the header size passes, and the loop below then reads nothing more.
    if (total < Request::cm_hdrSize || total > Request::sm_maxMessageSize) {
        StringStream text;
        text << "IAGStreamStorage::streamOut: a stored message of " << total << " bytes is refused";
        throw IException(IException::kCurriculumStream, text.str());
    }
    while (bytes.size() < total) {
        const size_t chunk = std::min<size_t>(total - bytes.size(), Storage::kReadChunk);
        const size_t at = bytes.size();
        bytes.resize(at + chunk);
        s.Read(bytes.data() + at, static_cast<unsigned>(chunk));
    }
    // A filter layer is asked for one byte past the message. The kConversion exception is the
    // wanted answer; other exceptions go on to the caller, and a byte that does arrive is refused.
    // A storage that is no filter is not probed, so what follows the message stays unread there.
    if (auto* filter = dynamic_cast<XStorage*>(&s)) {
        unsigned char extra = 0;
        bool more = true;
        try {
            filter->Read(&extra, 1);
        } catch (const IException& e) {
            if (e.code() != IException::kConversion) // 7168: the end of the transformed data
                throw;
            more = false;
        }
        if (more)
            throw IException(IException::kCurriculumStream,
                             "IAGStreamStorage::streamOut: data follows the stored message");
        filter->Close();
    }
    return bytes;
}

} // namespace

void IAGStreamRequest::streamIn(Request& r, const CountedPointer<AGNode>& root) {
    ThreadFixupMapGuard guard(AThreadFixupMap::kCleanDefault);
    r << static_cast<int>(cm_formatTag);
    AGNode::NodeList collected;
    if (root)
        IActivityGraphDefinition::FollowPath(collected, root, false);
    AGNodeFactory::AddNode(root);
    // GetNodeList answers from its cache, and building one list takes in the lists of nested
    // definitions. The collected definitions therefore all drop their caches before the loop below
    // builds the first list.
    for (const auto& node : collected)
        if (auto* graph = node && node->isGraphNode() ? dynamic_cast<IActivityGraph*>(node.get()) : nullptr)
            if (auto definition = graph->definition())
                definition->clearCache();
    for (const auto& node : collected) {
        // FollowPath ran without recursion, so the nodes inside a graph node come in here, through
        // its definition's recursive list.
        if (auto* graph = node && node->isGraphNode() ? dynamic_cast<IActivityGraph*>(node.get()) : nullptr)
            if (auto definition = graph->definition())
                for (const auto& inner : definition->GetNodeList())
                    AGNodeFactory::AddNode(inner);
        AGNodeFactory::AddNode(node);
    }
    const AGStreamEntries entries = agStreamNodeEntries();
    r.writeCount(Request::kMap, entries.size());
    for (const auto& [key, node] : entries)
        r << static_cast<unsigned>(key) << node;
    // No number goes in front of a node's fields. The reader has to take them in this same
    // ascending order of keys.
    for (const auto& [key, node] : entries)
        node->streamIn(r);
    r << AGNodeFactory::PutNode(root);
}

void IAGStreamRequest::streamOut(Request& r, CountedPointer<AGNode>& root) {
    ThreadFixupMapGuard guard(AThreadFixupMap::kCleanDefault);
    int tag = 0;
    r >> tag;
    if (tag != cm_formatTag)
        throw IException(IException::kCurriculumStream, "Version mismatch: IAGStreamRequest::streamOut");
    const uint32_t count = r.readCount(Request::kMap, cm_minNodeEntryBytes);
    AGStreamEntries entries;
    entries.reserve(Storage::reserveFor(count, cm_minNodeEntryBytes));
    for (uint32_t i = 0; i < count; ++i) {
        unsigned key = 0;
        CountedPointer<AGNode> node;
        r >> key >> node; // the type name; the node comes from the registry
        // The number 0 stands for "no node" in the root number read at the end, so it cannot name
        // an entry.
        if (key == 0 || !AGNodeFactory::sm_fixup.addToFixupMap(key, node)) {
            StringStream text;
            text << "IAGStreamRequest::streamOut: node key " << key << " is not usable";
            throw IException(IException::kCurriculumStream, text.str());
        }
        entries.emplace_back(key, node);
    }
    // The fields were written in ascending key order. Sorting restores that order whatever the
    // table's was; otherwise one node would read the fields of another.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    unsigned rootKey = 0;
    try {
        for (const auto& [key, node] : entries)
            node->streamOut(r);
        r >> rootKey;
    } catch (...) {
        // The nodes read so far may already refer to one another in cycles: undo their links so that they
        // go with the maps.
        for (const auto& [key, node] : entries)
            node->RemoveFollowers();
        throw;
    }
    root = rootKey == 0 ? CountedPointer<AGNode>() : AGNodeFactory::sm_fixup.findInFixupMap(rootKey);
}

void IAGStreamStorage::streamOut(Storage& s, CountedPointer<AGNode>& root) {
    MemStorage message(agStreamReadMessage(s), false);
    Request r(static_cast<Connection*>(nullptr));
    r.construct(message, ByteOrder(ByteOrder::sm_hostByteOrder));
    IAGStreamRequest::streamOut(r, root);
}

void IAGStreamStorage::uncompress(Storage& s, CountedPointer<IActivityGraphDefinition>& definition,
                                  unsigned userId) {
    if (s.m_writeMode)
        throw IException(
            IException::kCurriculumData,
            "IAGStreamStorage::uncompress cannot uncompress a storage with IsStoring() set to true!");
    // Declared outside the block so that the graph outlives the gzip layer, which is gone before
    // the graph is used.
    CountedPointer<AGNode> root;
    {
        GzipStorage inflating(s, 6);
        streamOut(inflating, root);
    }
    auto* graph = root && root->isGraphNode() ? dynamic_cast<IActivityGraph*>(root.get()) : nullptr;
    CountedPointer<IActivityGraphDefinition> read = graph ? graph->definition() : nullptr;
    if (!read)
        throw IException(
            IException::kCurriculumData,
            "IAGStreamStorage::uncompress: the stored graph's root is no graph node with a definition");
    // The caller's own object is filled rather than replaced, so graph nodes that already point to
    // it see the new content.
    if (definition)
        definition->consume(*read);
    else
        definition = read;
    // The id comes last because UserId hands it to the nodes reached from the start points, which
    // have to be in place by then.
    definition->UserId(userId);
}
