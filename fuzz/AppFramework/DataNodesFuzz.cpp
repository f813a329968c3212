// Fuzz target for the byte strings of the data nodes: a data table's Table value (a count, then the entries)
// and a data grid's Grid value (row and column counts, then the cells), as scripts and pins hand them in, and
// the same bytes as a table or grid node record. Reading must give data or IException, never a crash, a
// sanitizer report or an allocation the input did not pay for; a value that reads is handed out again, read
// into a fresh node and handed out once more: the two must agree.
//
// Input: one settings byte (bit 0: a grid instead of a table), then the bytes.
#include <cstddef>
#include <cstdint>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IDataTable.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

bool setDataValue(ISceneGNode& node, const _data_member_info* info, const ByteString& bytes) {
    IPropertyList list{IProperty(nullptr, info, IVariant(bytes))};
    auto it = list.begin();
    auto end = list.end();
    try {
        return node.Set(it, end) == 1;
    } catch (const IException&) {
        return false;
    }
}

ByteString getDataValue(ISceneGNode& node, const _data_member_info* info) {
    IPropertyList out;
    if (node.Get(info, out, ISceneGNode::kValueAsHeld) != 1 || out.empty())
        __builtin_trap();
    return out.front().value.toBlob();
}

template <class Node> void fuzzDataValue(const ByteString& bytes, const _data_member_info* info) {
    Node node;
    if (!setDataValue(node, info, bytes))
        return;
    const ByteString first = getDataValue(node, info);
    Node again;
    if (!setDataValue(again, info, first))
        __builtin_trap();
    if (getDataValue(again, info) != first)
        __builtin_trap();
}

template <class Node> void fuzzDataRecord(const ByteString& bytes) {
    Node node;
    MemStorage in(bytes, false);
    in.m_maxStringLength = 4096;
    try {
        node.Read(nullptr, in);
    } catch (const IException&) {
        return;
    }
    MemStorage out(true);
    node.Write(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ISceneGraphFactory factory; // registers the node classes once
    if (size < 1)
        return 0;
    const ByteString bytes(data + 1, size - 1);
    if (data[0] & 1) {
        fuzzDataValue<IDataGridNode>(bytes, &g_PropDef_Grid);
        fuzzDataRecord<IDataGridNode>(bytes);
    } else {
        fuzzDataValue<IDataTable>(bytes, &g_PropDef_Table);
        fuzzDataRecord<IDataTable>(bytes);
    }
    return 0;
}
