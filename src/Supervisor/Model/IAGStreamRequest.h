// IAGStreamRequest: a whole activity graph as values of a Request. The stream lists every node with its type
// name under a number, then each node's fields, where references to other nodes are those numbers, and ends
// with the root's number; shared followers and cycles therefore come back as the same objects. Definitions
// and activity information are numbered the same way and written in full where their number first occurs.
// IAGStreamStorage: a graph kept as the bytes of a complete Request message in a storage, optionally gzip
// compressed (the routing packs' and the server's stored form).
#pragma once

#include <cstdint>

#include "Supervisor/Model/AGNode.h"

class IActivityGraphDefinition;
class Request;
class Storage;

class IAGStreamRequest {
public:
    // The first value of every graph stream.
    static constexpr int32_t cm_formatTag = 23;
    // The least bytes one node-map entry takes: a tagged 32-bit key and a tagged string's header.
    static constexpr size_t cm_minNodeEntryBytes = 10;

    // Writes the graph reachable from `root`: every node reached through followers, and for graph nodes every
    // node of their definitions. A follower outside these is IException 9218 (AGNodeFactory::PutNode).
    static void streamIn(Request& r, const CountedPointer<AGNode>& root);
    // Reads a graph; `root` is set to its root node (null when the root key names no node). A format tag
    // other than 23 is IException 9220 "Version mismatch: IAGStreamRequest::streamOut", before any node is
    // made; an unregistered type name is IException 3 from the node registry.
    static void streamOut(Request& r, CountedPointer<AGNode>& root);
};

class IAGStreamStorage {
public:
    // Reads the complete Request message the storage holds from its position (a gzip layer inflates it as
    // it goes: the message is taken in 64 KiB chunks, up to Request::sm_maxMessageSize as its header says,
    // never sized by the storage's Size()), then the graph from it. A filter layer must end right after the
    // message; its end checks (the gzip trailer) run before the graph is read.
    static void streamOut(Storage& s, CountedPointer<AGNode>& root);
    // Reads a gzip-compressed graph whose root is a graph node and delivers the node's definition: a
    // definition `definition` already holds takes over the content of the one read (it stays the caller's
    // object); a null pointer is set to the one read. The result gets `userId`. A storage being written is
    // IException 9218; a root that is no graph node with a definition is IException 9218.
    static void uncompress(Storage& s, CountedPointer<IActivityGraphDefinition>& definition, unsigned userId);
};
