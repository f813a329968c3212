// Files our writer makes of damaged inputs read back and write the same bytes again (found by fuzzing the
// scene reader): a reference to a node-reference entry that the file does not store is written as none, and
// nothing is stored below a group that is not stored.
#include <memory>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace storednodereftest {

ByteString writeGraph(ISceneGraph& graph) {
    MemStorage out(true);
    graph.Write(out);
    graph.IOFinished();
    return out.m_buffer;
}

// As the fuzz target does: settings bit 1 reads a scene, bit 0 an asset bag, otherwise a plain scene graph.
std::unique_ptr<ISceneGraph> makeGraph(char settings) {
    if (settings & 2)
        return std::make_unique<IScene>("Fuzz");
    if (settings & 1)
        return std::make_unique<IAssetBag>("Fuzz");
    return std::make_unique<ISceneGraph>("Fuzz");
}

// Damaged inputs the scene reader accepts: what our writer makes of them reads back and writes the same bytes
// again. In switch_pages_roundtrip a switch is authoring-only: it is not stored, and neither are its pages,
// which no stored record would list. In unstored_global_ref a global reference is not marked persistent: it
// is not kept, so the node-reference entry only it used is not written either. In authoring_only_root the
// file base itself is authoring-only: its own record is written all the same, so its pins' names are
// registered. file_reference_roundtrip lists a node of a type outside the node types: such a file is refused
// whole.
TEST(StoredNodeRefs, WrittenFilesReadBack) {
    ISceneGraphFactory factory;
    for (const char* seed : {"unstored_node_ref.bin", "switch_pages_roundtrip.bin", "unstored_global_ref.bin",
                             "authoring_only_root.bin"}) {
        const std::string input = testsupport::readFile(
            testsupport::dataPath(std::string("AppFramework/Framework/scene_reader_fuzz_seeds/") + seed));
        ASSERT_GT(input.size(), 1u);
        const ByteString file(reinterpret_cast<const unsigned char*>(input.data()) + 1, input.size() - 1);
        std::unique_ptr<ISceneGraph> first = makeGraph(input[0]);
        MemStorage in(file, false);
        first->Read(first.get(), in);
        first->IOFinished();
        const ByteString written = writeGraph(*first);
        std::unique_ptr<ISceneGraph> second = makeGraph(input[0]);
        MemStorage again(written, false);
        ASSERT_NO_THROW(second->Read(second.get(), again)) << seed;
        second->IOFinished();
        EXPECT_EQ(writeGraph(*second), written) << seed;
    }
    const std::string refused = testsupport::readFile(
        testsupport::dataPath("AppFramework/Framework/scene_reader_fuzz_seeds/file_reference_roundtrip.bin"));
    ASSERT_GT(refused.size(), 1u);
    const ByteString file(reinterpret_cast<const unsigned char*>(refused.data()) + 1, refused.size() - 1);
    std::unique_ptr<ISceneGraph> graph = makeGraph(refused[0]);
    MemStorage in(file, false);
    try {
        graph->Read(graph.get(), in);
        ADD_FAILURE() << "read although it lists a node of no known type";
    } catch (const IException& e) {
        EXPECT_EQ(int(e.code()), 5120);
    }
    graph->IOFinished();
    FileBase::RemoveAllFileBases();
}

// Below a group that is not stored nothing is stored, whatever the nodes' own flags.
TEST(StoredNodeRefs, NothingStoredBelowAnUnstoredGroup) {
    FileBase file("File");
    auto* top = new MGroup("Top");
    auto* hidden = new MGroup("Hidden");
    auto* page = new MGroup("Page");
    auto* kept = new MGroup("Kept");
    file.InsertChild(top, -1);
    top->InsertChild(hidden, -1);
    top->InsertChild(kept, -1);
    hidden->InsertChild(page, -1);
    struct Case {
        bool authoringOnly, saveable;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        hidden->SetIsAuthoringOnlyNode(c.authoringOnly);
        hidden->SetSaveable(c.saveable, false);
        EXPECT_FALSE(FileBase::DoesNodeGetSaved(hidden));
        EXPECT_FALSE(FileBase::DoesNodeGetSaved(page));
        EXPECT_TRUE(FileBase::DoesNodeGetSaved(kept));
        EXPECT_TRUE(FileBase::DoesNodeGetSaved(top));
    }
    hidden->SetIsAuthoringOnlyNode(false);
    hidden->SetSaveable(true, false);
    EXPECT_TRUE(FileBase::DoesNodeGetSaved(page));
    // The file base's own flag does not hide its nodes.
    file.SetSaveable(false, false);
    EXPECT_TRUE(FileBase::DoesNodeGetSaved(page));
    EXPECT_FALSE(FileBase::DoesNodeGetSaved(nullptr));
}

} // namespace storednodereftest
