// Descriptors over real files: source forms opened from the project folder, and dependency graphs of asset
// bags that refer to each other, read from a file-system store through the search path.
#include <gtest/gtest.h>

#include "Res/Assets/IAssetDesc.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/ManagerTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IPath.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"
#include "Utils/Values/IException.h"

namespace assetdescfilestest {

// A header of `type` whose part `part` needs the files `files` and the bag project.bag{key}.
std::string assetDescFilesHeader(KeyAssetFile::supportedType type, uint32_t revision, const char* part,
                                 const std::vector<const char*>& files, const char* bag, const char* key) {
    MemStorage out(true);
    KeyAssetFile writer(out, revision, type);
    FileVerRegistry registry;
    for (const char* file : files)
        registry.addOrUpdateEntry(FileVer(file, 1, 0));
    writer.RegisterDependencies(part, registry);
    if (bag)
        writer.RegisterProjBag(UniqueString::Get("P"), UniqueString::Get(bag), UniqueString::Get(key), 1,
                               UniqueString::Get(part));
    writer.WriteTables();
    return std::string(out.m_buffer.begin(), out.m_buffer.end());
}

std::vector<std::string> assetDescFileNames(const FileVerRegistry& registry) {
    std::vector<std::string> names;
    FileVer ver;
    for (size_t i = 0; registry.getEntryByIndex(i, ver); ++i)
        names.push_back(ver.name.c_str());
    return names;
}

class SourceForms : public testing::Test {
protected:
    SourceForms() : m_oldProjDir(KeyAssetFile::m_projDir) { KeyAssetFile::m_projDir = m_dir.path(); }
    ~SourceForms() override { KeyAssetFile::m_projDir = m_oldProjDir; }
    void write(const std::string& relative, const std::string& bytes) {
        IDir::makeDir(IPath::pathName(m_dir / relative));
        testsupport::writeFile(m_dir / relative, bytes);
    }

    testsupport::ScopedTempDir m_dir;
    QXString<char> m_oldProjDir;
};

TEST_F(SourceForms, OpenFromTheProjectFolder) {
    // A source scene (its whole file list under the empty key) and a source bag with one part.
    write("lessons/intro.aut", assetDescFilesHeader(KeyAssetFile::kSceneSource, 4, "",
                                                    {"QX\\a.wav", "QX\\b.img"}, nullptr, nullptr));
    write("lessons/sub/bag.aab",
          assetDescFilesHeader(KeyAssetFile::kAssetBagSource, 6, "part", {"QX\\c.wav"}, nullptr, nullptr));

    IAssetDesc scene("lessons.intro", 0, KeyAssetFile::kSceneSource);
    EXPECT_EQ(scene.GetFileVer().name, QXString<char>(m_dir.path()) + "\\lessons\\intro.aut");
    ASSERT_TRUE(scene.LoadDependencies());
    EXPECT_EQ(scene.m_revision, 4u) << "the header's revision";
    EXPECT_EQ(assetDescFileNames(scene.GetKeyedFileVerDepends()[""]),
              (std::vector<std::string>{"QX\\a.wav", "QX\\b.img"}));

    IAssetDesc bag("lessons.sub.bag", 0, KeyAssetFile::kAssetBagSource);
    ASSERT_TRUE(bag.LoadDependencies());
    EXPECT_EQ(bag.m_keys, (std::set<QXString<char>>{"part"}));
    EXPECT_EQ(assetDescFileNames(bag.GetKeyedFileVerDepends()["part"]),
              (std::vector<std::string>{"QX\\c.wav"}));
}

TEST_F(SourceForms, MissingOrUnsafeNamesThrowCouldNotFindFile) {
    write("secret.aut",
          assetDescFilesHeader(KeyAssetFile::kSceneSource, 1, "", {"QX\\a.wav"}, nullptr, nullptr));
    // Names whose path would be missing, empty components, or leave the folder (a name with "/" that
    // climbs up to the file above).
    const char* const names[] = {"lessons.missing", "lessons..secret", "x/../../", "lessons/../../secret"};
    CapturedLog log;
    for (const char* name : names) {
        IAssetDesc desc(name, 1, KeyAssetFile::kSceneSource);
        try {
            desc.LoadDependencies();
            ADD_FAILURE() << "no exception for " << name;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), IException::kFileCreate) << name;
            EXPECT_EQ(std::string(e.message().c_str()).rfind("Could not find file: ", 0), 0u) << name;
        }
    }
    // The file in the folder itself opens.
    IAssetDesc inside("secret", 1, KeyAssetFile::kSceneSource);
    EXPECT_TRUE(inside.LoadDependencies());
}

// Brings every asset local before it is opened (as the download code does) and records each header read.
class LocalAssetDescVisitor : public IAssetDescVisitor {
public:
    void PreOpenStorage(IAssetDesc* desc) override { desc->m_local = true; }
    void OnRead(Storage&, IAssetDesc& desc) override { reads.push_back(desc.m_name.c_str()); }
    std::vector<std::string> reads;
};

class BagFilesInAStore : public managertest::StoreManagerFixture {
protected:
    void SetUp() override {
        StoreManagerFixture::SetUp();
        std::string ini = testsupport::readFile(testsupport::dataPath("Res/store_paths.ini"));
        for (size_t at; (at = ini.find("@ROOT@")) != std::string::npos;)
            ini.replace(at, 6, m_dir.path());
        ASSERT_EQ(mkdir((m_dir / "cache").c_str(), 0700), 0);
        m_file.reset(new ConfigFile(testsupport::writeTempFile(ini).c_str(), false));
        m_config.configuration = m_file.get();
        AssetStoreMgr::initSearchPaths(m_config, "Download", "localStore");
        m_tree = dynamic_cast<ASFileSystem*>(AssetStoreMgr::fetchExistingStore("tree").get());
        ASSERT_TRUE(m_tree);
    }
    void put(const std::string& name, const std::string& bytes) {
        CountedPointer<AssetFileHandle> h = m_tree->create(FileVer(name, 1, uint32_t(bytes.size())));
        ASSERT_TRUE(h) << name;
        ASSERT_EQ(
            h->FileSeekWrite(reinterpret_cast<const unsigned char*>(bytes.data()), int32_t(bytes.size()), 0),
            int32_t(bytes.size()));
    }

    std::unique_ptr<ConfigFile> m_file;
    CountedPointer<ASFileSystem> m_tree;
};

TEST_F(BagFilesInAStore, BagsThatNeedEachOtherEndTheGraph) {
    // P.A's part "pa" needs P.B{kb}; P.B's part "kb" needs P.A{pa}: a cycle across two real files.
    put("QX\\P\\A.iab",
        assetDescFilesHeader(KeyAssetFile::kAssetBagRuntime, 3, "pa", {"QX\\a.wav"}, "B", "kb"));
    put("QX\\P\\B.iab",
        assetDescFilesHeader(KeyAssetFile::kAssetBagRuntime, 5, "kb", {"QX\\b.wav"}, "A", "pa"));
    ASSERT_FALSE(testsupport::readFile(m_dir / "tree/QX/P/B.iab").empty()) << "a real file under the tree";

    ThreadFixupMapGuard guard;
    LocalAssetDescVisitor visitor;
    CountedPointer<IAssetDesc> a(new IAssetDesc("P.A", 0, KeyAssetFile::kAssetBagRuntime));
    a->m_local = true;
    ASSERT_TRUE(a->LoadAssetDescDependencies(&visitor, false));
    // The root, the bag it needs, and that bag's own reference back to P.A (a descriptor of the per-thread
    // map, whose reference to P.B is found there): each file is read once more at most, and the walk ends.
    EXPECT_EQ(visitor.reads, (std::vector<std::string>{"P.A", "P.B", "P.A"}));
    AssetDescSubsetList& toB = a->GetAssetDescDependencies("pa");
    ASSERT_EQ(toB.size(), 1u);
    CountedPointer<IAssetDesc> b = toB.front()->m_desc;
    EXPECT_EQ(b->m_name, "P.B");
    EXPECT_EQ(b->m_revision, 1u) << "the version P.A asks for stays: only a revision of 0 takes the header's";
    AssetDescSubsetList& toA = b->GetAssetDescDependencies("kb");
    ASSERT_EQ(toA.size(), 1u);
    CountedPointer<IAssetDesc> again = toA.front()->m_desc;
    ASSERT_EQ(again->GetAssetDescDependencies("pa").size(), 1u);
    EXPECT_EQ(again->GetAssetDescDependencies("pa").front()->m_desc.get(), b.get()) << "the cycle closes";

    // Walking the graph collects every file once and ends.
    FileVerRegistry files;
    AssetDescSubsetSet visited;
    a->RecurseDependencies(files, "pa", visited);
    std::vector<std::string> names = assetDescFileNames(files);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"QX\\P\\A.iab", "QX\\P\\B.iab", "QX\\a.wav", "QX\\b.wav"}));

    for (IAssetDesc* desc : {a.get(), b.get(), again.get()})
        desc->m_dependencies.clear(); // the descriptors hold each other: break the cycle
    IAssetDesc::CleanThreadFixupAssetMap();
}

} // namespace assetdescfilestest
