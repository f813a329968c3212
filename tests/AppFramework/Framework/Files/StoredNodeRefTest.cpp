// A reference to a node-reference entry that the file does not store (not persistent) is written as none, so
// that a file the writer made always reads back (found by fuzzing the scene reader).
#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"

namespace storednodereftest {

ByteString writeBag(IAssetBag& bag) {
    MemStorage out(true);
    bag.Write(out);
    bag.IOFinished();
    return out.m_buffer;
}

TEST(StoredNodeRefs, WrittenFilesReadBack) {
    ISceneGraphFactory factory;
    const std::string input = testsupport::readFile(
        testsupport::dataPath("AppFramework/Framework/scene_reader_fuzz_seeds/unstored_node_ref.bin"));
    ASSERT_GT(input.size(), 1u);
    const ByteString file(reinterpret_cast<const unsigned char*>(input.data()) + 1, input.size() - 1);
    IAssetBag first("Fuzz");
    MemStorage in(file, false);
    first.Read(&first, in);
    const ByteString written = writeBag(first);
    IAssetBag second("Fuzz");
    MemStorage again(written, false);
    ASSERT_NO_THROW(second.Read(&second, again));
    EXPECT_EQ(writeBag(second), written);
    FileBase::RemoveAllFileBases();
}

} // namespace storednodereftest
