// Fuzz target for the scene-file reader: a whole scene-graph or asset-bag file (header tables, shared tables,
// node references, referenced files, node entries, global references and stage size) read into a file base.
// Reading must give a graph or IException, never a crash, a hang, a sanitizer report or an allocation the
// input did not pay for. A file that reads is written again, read back into a fresh graph and written once
// more: the two written files must agree.
//
// With bit 2 of the settings byte the input is instead a list of pin-connection entries in the byte-string form
// nodes pass between them (the value of a pin-connections node's InitialConnections): it must read or raise
// IException, and a list that reads must write, read and write again to the same bytes.
//
// Input: one settings byte (bit 0: asset bag instead of a plain scene graph; bit 1: a scene, whose own record
// of inactivity timeout and update strategy follows the graph's, bit 0 then ignored; bit 2: a connection list),
// then the file or the list.
#include <cstddef>
#include <cstdint>

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/SceneGraph/IPinConnection.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

enum class GraphKind { kPlain, kBag, kScene };

ISceneGraph* makeGraph(GraphKind kind) {
    switch (kind) {
    case GraphKind::kBag:
        return new IAssetBag("Fuzz");
    case GraphKind::kScene:
        return new IScene("Fuzz");
    default:
        return new ISceneGraph("Fuzz");
    }
}

// Reads `bytes` into a new graph; null when the file is refused.
ISceneGraph* readGraph(const ByteString& bytes, GraphKind kind) {
    ISceneGraph* graph = makeGraph(kind);
    MemStorage in(bytes, false);
    in.m_maxStringLength = 4096;
    try {
        graph->Read(graph, in);
        graph->IOFinished();
    } catch (const IException&) {
        delete graph;
        return nullptr;
    }
    return graph;
}

ByteString writeGraph(ISceneGraph& graph) {
    MemStorage out(true);
    graph.Write(out);
    graph.IOFinished();
    return out.m_buffer;
}

void fuzzConnectionList(const ByteString& bytes) {
    IPinConnectionLinkList list;
    MemStorage in(bytes, false);
    in.m_maxStringLength = 4096;
    try {
        IPinConnectionLinkList::ReadPinConnectionSpecList(in, list);
    } catch (const IException&) {
        return;
    }
    MemStorage first(true);
    IPinConnectionLinkList::WritePinConnectionSpecList(list, first);
    IPinConnectionLinkList again;
    MemStorage back(first.m_buffer, false);
    IPinConnectionLinkList::ReadPinConnectionSpecList(back, again); // must not throw
    MemStorage second(true);
    IPinConnectionLinkList::WritePinConnectionSpecList(again, second);
    if (second.m_buffer != first.m_buffer)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ISceneGraphFactory factory; // registers the node classes once
    if (size < 1)
        return 0;
    const GraphKind kind = (data[0] & 2) != 0   ? GraphKind::kScene
                           : (data[0] & 1) != 0 ? GraphKind::kBag
                                                : GraphKind::kPlain;
    const ByteString file(data + 1, size - 1);
    if (data[0] & 4) {
        fuzzConnectionList(file);
        return 0;
    }
    ISceneGraph* graph = readGraph(file, kind);
    if (graph != nullptr) {
        const ByteString first = writeGraph(*graph);
        ISceneGraph* again = readGraph(first, kind);
        if (again == nullptr)
            __builtin_trap();
        const ByteString second = writeGraph(*again);
        if (second != first)
            __builtin_trap();
        delete again;
        delete graph;
    }
    FileBase::RemoveAllFileBases();
    return 0;
}
