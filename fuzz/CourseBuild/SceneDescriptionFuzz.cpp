// Fuzz target for the course builder's scene descriptions: the JSON text of a scene (or, with a first byte
// 'B', of an asset bag) read as a description and assembled into a scene graph with the program's classes,
// against a store that has every picture, sound, class and bag asked for. Reading and assembling must end in
// a graph, in faults or in IException, never in a crash, a hang or a sanitizer report. A graph that assembles
// has its file (which the assembler has already read back once for its own checks); the file is read back
// into a fresh graph (with the post-load pass that resolves links between events) and written again: the two
// files must agree, as the program's reader would read what the builder wrote.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "CourseBuild/SceneAssembler.h"
#include "CourseBuild/SceneDescription.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

// A store that holds everything: each picture, plain sound (one second), script class and bag at revision 1.
class EverythingStore : public coursebuild::SceneAssembler::Assets {
public:
    uint32_t revision(const std::string& name) override {
        return name.size() > 4 && name.compare(name.size() - 4, 4, ".ops") == 0 ? 0 : 1;
    }
    bool soundLength(const std::string&, uint32_t& ms) override {
        ms = 1000;
        return true;
    }
};

ByteString written(ISceneGraph& graph) {
    MemStorage out(true);
    graph.Write(out);
    graph.IOFinished();
    return out.m_buffer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool isBag = size > 0 && data[0] == 'B';
    const std::string text(reinterpret_cast<const char*>(data) + (isBag ? 1 : 0), size - (isBag ? 1 : 0));
    coursebuild::SceneDesc desc;
    try {
        desc = coursebuild::readSceneDescription(text, isBag, "Fuzz", "Scene");
    } catch (const IException&) {
        return 0;
    }
    EverythingStore store;
    coursebuild::SceneAssembler assembler(desc, store);
    std::unique_ptr<ISceneGraph> graph = assembler.assemble();
    if (!graph)
        return 0;
    const ByteString first = assembler.file();
    if (first != written(*graph))
        __builtin_trap(); // the file the builder stores is the graph's
    std::unique_ptr<ISceneGraph> back;
    if (isBag)
        back = std::make_unique<IAssetBag>("Scene");
    else
        back = std::make_unique<IScene>("Scene");
    try {
        MemStorage in(first, false);
        back->Read(back.get(), in);
        back->IOFinished();
        // As the loader does after reading: links between events and the like are resolved.
        back->onPostLoadTraversal(IInitContext());
    } catch (const IException&) {
        __builtin_trap(); // what the builder wrote must read
    }
    if (written(*back) != first)
        __builtin_trap();
    return 0;
}
