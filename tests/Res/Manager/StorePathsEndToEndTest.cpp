/*
 * Runs the manager with real stores, a container and a file-system tree, set up from a
 * configuration file instead of the recording kinds. Files are written straight into one store or
 * the other, then read back by name alone through a resource stream. This shows which store
 * answers, how a requested revision changes the choice, and that compressed content arrives
 * unpacked.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Res/Container/ASContainer.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/ManagerTestSupport.h"
#include "Res/Streams/ResStorage.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"

namespace storepathsendtoendtest {

class StorePathsEndToEnd : public managertest::StoreManagerFixture {};

// A failed ASSERT leaves only this helper, not the calling test, which goes on to its next line.
void put(LocalStore& store, const std::string& name, uint32_t revision, const std::string& bytes) {
    CountedPointer<AssetFileHandle> h = store.create(FileVer(name, revision, uint32_t(bytes.size())));
    ASSERT_TRUE(h) << name;
    ASSERT_EQ(
        h->FileSeekWrite(reinterpret_cast<const unsigned char*>(bytes.data()), int32_t(bytes.size()), 0),
        int32_t(bytes.size()));
}

std::string readWhole(const FileVer& ver) {
    ResStorage stream(ver, false);
    std::string out(stream.Size(), '\0');
    if (!out.empty())
        stream.Read(out.data(), uint32_t(out.size()));
    return out;
}

TEST_F(StorePathsEndToEnd, AssetsOpenByNameThroughTheConfiguredPath) {
    std::string ini = testsupport::readFile(testsupport::dataPath("Res/store_paths.ini"));
    // Each pass replaces one six-character marker, until none is left. The root path must not
    // contain the marker itself, or the loop would not end.
    for (size_t at; (at = ini.find("@ROOT@")) != std::string::npos;)
        ini.replace(at, 6, m_dir.path());
    ASSERT_EQ(mkdir((m_dir / "cache").c_str(), 0700), 0);
    ConfigFile file(testsupport::writeTempFile(ini).c_str(), false);
    m_config.configuration = &file;
    AssetStoreMgr::initSearchPaths(m_config, "Download", "localStore");

    CountedPointer<ASContainer> cache;
    cache = dynamic_cast<ASContainer*>(AssetStoreMgr::fetchExistingStore("localStore").get());
    CountedPointer<ASFileSystem> tree;
    tree = dynamic_cast<ASFileSystem*>(AssetStoreMgr::fetchExistingStore("tree").get());
    ASSERT_TRUE(cache);
    ASSERT_TRUE(tree);

    const std::string scene = testsupport::randomBytes(70000, 7);
    const std::string picture = testsupport::randomBytes(3000, 8);
    const std::string content =
        "compressed asset content, compressed asset content, compressed asset content";
    // The header is 16 bytes: the tag, four zero bytes, content bytes 8 to 11 ("ed a") and the
    // length with its highest byte first. The content has 76 characters, so the length fits in the
    // last byte; longer text would need the others.
    std::string compressed = "CMP2";
    compressed +=
        std::string(4, '\0') + content.substr(8, 4) + std::string("\0\0\0", 3) + char(content.size());
    compressed += testsupport::runProgram({"gzip", "-c", "-n", testsupport::writeTempFile(content)});
    put(*cache, "scenes\\main.scn", 3, scene);
    // The same name is stored twice, at revision 1 in the container and 5 in the tree. Asking for
    // 0 accepts the container's copy, while asking for 4 rules it out.
    put(*cache, "shared\\both.bin", 1, "old copy");
    put(*tree, "images\\pic.img", 2, picture);
    put(*tree, "shared\\both.bin", 5, "new copy");
    put(*tree, "packed\\text.txt", 1, compressed);

    EXPECT_TRUE(readWhole(FileVer("scenes\\main.scn", 0, 0)) == scene) << "from the container";
    EXPECT_TRUE(readWhole(FileVer("images\\pic.img", 0, 0)) == picture) << "from the file-system tree";
    EXPECT_TRUE(testsupport::readFile(m_dir / "tree/images/pic.img") == picture)
        << "a real file under the tree";
    EXPECT_EQ(readWhole(FileVer("shared\\both.bin", 0, 0)), "old copy") << "the first store in the path wins";
    EXPECT_EQ(readWhole(FileVer("shared\\both.bin", 4, 0)), "new copy") << "unless it is older than asked";
    EXPECT_EQ(readWhole(FileVer("packed\\text.txt", 0, 0)), content);
    EXPECT_EQ(readWhole(FileVer("no\\such.bin", 0, 0)), "");

    // Unlike the open above, which stopped at revision 1, this query reports the tree's 5.
    FileVer newest("shared\\both.bin", 0, 0);
    EXPECT_TRUE(AssetStoreMgr::SearchAndDir(newest, "default"));
    EXPECT_EQ(newest.revision, 5u);
    FileVer onlyTree("scenes\\main.scn", 0, 0);
    EXPECT_FALSE(AssetStoreMgr::SearchAndOpen(onlyTree, "treeOnly", true)) << "a path of its own";
}

} // namespace storepathsendtoendtest
