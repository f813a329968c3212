// What the node-record fuzz targets share: reading a node's record as a scene file holds it (its id and name
// index, then the node's own bytes, strings bounded to 4096 characters) into a node placed in the file, and the
// bytes the node writes. Header-only, so that fuzz_support needs no scene library.
#pragma once

#include <cstdint>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "Utils/Storage/MemStorage.h"

namespace nodefuzz {

// Places `node` in `file` and reads its record from `bytes`; IException when the record is bad.
template <class Node>
Node* readInto(FileBase& file, const ByteString& bytes, Node* node) {
    file.InsertChild(node, -1);
    MemStorage in(bytes, false);
    in.m_maxStringLength = 4096;
    uint32_t id, nameIndex;
    in >> id >> nameIndex;
    node->Read(&file, in);
    return node;
}

template <class Node>
ByteString written(Node& node) {
    MemStorage out(true);
    node.Write(out);
    return out.m_buffer;
}

} // namespace nodefuzz
