// Scene and asset-bag files: what the writer puts in the body (compact integers, the seventeen fields), what
// the reader builds from it (the tree, the resource map, fonts, styles, node references, global references,
// referenced files), through a file-system store and ResStorage, and how damaged or newer files are refused.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/Files/ValueStreams.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "Net/Transport/NetApp.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Streams/ResStorage.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/ScopedValue.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace scenefiletest {

const QXString<char>* interned(const char* text) {
    return UniqueString::Get(QXString<char>(text));
}

// A bag whose nodes would register fonts and styles (the text nodes do this); it also records the tables as
// they stand while the node records are read.
class FontBag : public IAssetBag {
public:
    std::vector<IFontDesc> m_fontsToRegister;
    std::vector<IFontStyle> m_stylesToRegister;
    std::vector<IFontDesc> m_fontsSeen;
    std::vector<IFontStyle> m_stylesSeen;

    void RegisterSharedResources(FileBase& fb) override {
        IAssetBag::RegisterSharedResources(fb);
        for (const IFontDesc& f : m_fontsToRegister)
            m_fonts.RegisterFont(f);
        for (const IFontStyle& s : m_stylesToRegister)
            m_styles.RegisterStyle(s);
    }
    void PreReadFileBases(Storage& in) override {
        for (uint32_t i = 0; i < m_fonts.size(); ++i)
            m_fontsSeen.push_back(m_fonts.GetFont(i));
        for (uint32_t i = 0; i < m_styles.size(); ++i)
            m_stylesSeen.push_back(m_styles.GetStyle(i));
        IAssetBag::PreReadFileBases(in);
    }
};

// Bytes of the body: the position right after the header tables of `bytes`.
uint32_t bodyStart(const ByteString& bytes, KeyAssetFile::supportedType type) {
    MemStorage in(bytes, false);
    KeyAssetFile header(in, 0, type);
    return in.Tell();
}

ByteString written(FileBase& fb) {
    MemStorage out(true);
    fb.Write(out);
    fb.IOFinished();
    return out.m_buffer;
}

struct SampleBag {
    FontBag bag;
    MGroup* contents = new MGroup("Contents");
    MGroup* shortcuts = new MGroup("Shortcuts");
    ISwitchNode* chooser = new ISwitchNode("Chooser");
    MGroup* page1 = new MGroup("Page1");
    MGroup* page2 = new MGroup("Page2");
    MGroup* scratch = new MGroup("Scratch"); // not saveable

    SampleBag() {
        bag.ChangeName("Intro");
        bag.SetProject(interned("Reading"));
        bag.InsertChild(contents, -1);
        bag.InsertChild(shortcuts, -1);
        bag.SetContentNode(contents);
        contents->InsertChild(chooser, -1);
        chooser->InsertChild(page1, -1);
        chooser->InsertChild(page2, -1);
        contents->InsertChild(scratch, -1);
        scratch->SetSaveable(false, false);
        bag.RegisterWithFileBase(&bag);
        for (ISceneGNode* child : bag.GetChildren())
            child->RegisterWithFileBase(&bag);
        bag.SetVersion(4);
        bag.SetSubkeys({"en", "fr"});
        bag.GetClassVersions().emplace_back(interned("Reading.Intro"), 3, true);
        bag.GetGlobalReferences().AddReference(interned("Second"), page2, nullptr,
                                               GlobalNodeReferences::kPersistent);
        bag.GetGlobalReferences().AddReference(interned("Passing"), page1, nullptr, 0);
        bag.SetDesiredStageSize({1024, 768});
    }
};

// The names, types and resource ids of a tree, depth first.
std::string describe(ISceneGNode* node) {
    std::string text = node->GetName() != nullptr ? node->GetName()->c_str() : "";
    text += ":" + std::to_string(node->GetType()) + "#" + std::to_string(node->GetResID());
    if (MGroup* group = node->GetGroupInterface()) {
        text += "(";
        for (ISceneGNode* child : group->GetChildren())
            text += describe(child) + ",";
        text += ")";
    }
    return text;
}

class SceneFile : public ::testing::Test {
protected:
    void TearDown() override { FileBase::RemoveAllFileBases(); }
    ISceneGraphFactory m_factory; // registers the node classes, as the runtime does at start-up
};

TEST_F(SceneFile, CompactIntegersAppearByteForByte) {
    struct Case {
        uint32_t nextID;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {{253, {0xFD}}, {254, {0xFE, 0xFE, 0x00}}, {65535, {0xFF, 0xFF, 0xFF, 0x00, 0x00}}};
    for (const Case& c : cases) {
        FileBase fb;
        while (fb.GetNextResID() < c.nextID)
            fb.IncrementNextResID();
        const ByteString bytes = written(fb);
        const uint32_t at = bodyStart(bytes, KeyAssetFile::kFileBase);
        ASSERT_LE(at + c.bytes.size(), bytes.size());
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(uint8_t(bytes[at + i]), c.bytes[i]) << c.nextID << " byte " << i;
    }
    ISceneGraph graph("Stage");
    const ByteString stage = written(graph);
    const std::vector<uint8_t> tail = {0x7E, 0x20, 0x03, 0x7E, 0x58, 0x02};
    ASSERT_GE(stage.size(), tail.size());
    for (size_t i = 0; i < tail.size(); ++i)
        EXPECT_EQ(uint8_t(stage[stage.size() - tail.size() + i]), tail[i]) << "800 x 600, byte " << i;

    graph.SetDesiredStageSize({-126, 5});
    const ByteString small = written(graph);
    EXPECT_EQ(uint8_t(small[small.size() - 2]), 0x82);
    EXPECT_EQ(uint8_t(small[small.size() - 1]), 0x05);
}

TEST_F(SceneFile, EmptyFileCarriesEveryField) {
    FileBase fb;
    const ByteString bytes = written(fb);
    MemStorage in(bytes, false);
    KeyAssetFile body(in, 0, KeyAssetFile::kFileBase);
    uint32_t nextID, fonts, styles, refs, files, ownID, nameID, nodes, end;
    QXString<char> cache, project, name;
    body >> nextID >> cache >> project >> fonts >> styles >> refs >> files >> ownID >> nameID;
    EXPECT_EQ(nextID, 1u);
    EXPECT_EQ(cache, "QX\\CACHE");
    EXPECT_EQ(project, "");
    EXPECT_EQ(fonts + styles + refs + files + ownID, 0u);
    MGroup record;
    record.Read(nullptr, body);
    body >> nodes >> name >> end;
    EXPECT_EQ(nodes, 0u);
    EXPECT_EQ(end, 0u);
    EXPECT_EQ(body.Remaining(), 0u);
}

TEST_F(SceneFile, AssetBagReadsBackEqualThroughAStore) {
    SampleBag sample;
    sample.bag.m_fontsToRegister = {IFontDesc(), IFontDesc()};
    sample.bag.m_fontsToRegister[1].m_faceName = "Serif";
    sample.bag.m_fontsToRegister[1].m_pointSize = 30;
    // Differs from the first only in its language, which the record does not hold: written alike, and still
    // read back under its own id.
    IFontDesc otherLanguage;
    otherLanguage.m_language = 7;
    sample.bag.m_fontsToRegister.push_back(otherLanguage);
    IFontStyle style;
    style.m_textColor = IRGB(10, 20, 30, 40);
    style.SetRenderStyle(1);
    style.SetLineWidth(3);
    sample.bag.m_stylesToRegister = {style};
    FileBase* shared = FileBase::AddFileBase(interned("Reading"), interned("Shared"), 3);
    sample.bag.AddRefedFileBase(shared);
    const uint32_t sharedVersion = shared->GetVersion();

    // The file goes where the store chain finds it under the bag's run-time file name.
    testsupport::ScopedTempDir dir;
    const QXString<char> fileName = [&] {
        testsupport::ScopedValue packFiles(NetApp::sm_usePackFiles,
                                           false); // the installation's own file names
        return sample.bag.GetFileName(false);
    }();
    EXPECT_EQ(fileName, "QX\\Reading\\Intro.iab");
    MemStorage out(true);
    sample.bag.Write(out);
    EXPECT_EQ(shared->GetVersion(), sharedVersion + 1) << "writing bumps referenced files";
    EXPECT_EQ(sample.bag.GetOpenFile(), nullptr) << "an asset bag releases its file layer";
    ASSERT_EQ(system(("mkdir -p " + dir / "QX/Reading").c_str()), 0);
    testsupport::writeFile(
        dir / "QX/Reading/Intro.iab",
        std::string(reinterpret_cast<const char*>(out.m_buffer.data()), out.m_buffer.size()));
    CountedPointer<AssetStore> store(new ASFileSystem(QXString<char>(dir.path().c_str()), 0));
    AssetStoreMgr::registerStore("sceneTree", store.get());
    AssetStoreMgr::StoreConfig config;
    AssetStoreMgr::registerPath("default", "sceneTree", config);

    FontBag back;
    back.ChangeName("Intro"); // the stored name is not used: the registry names file bases
    {
        ResStorage stream(FileVer(fileName, 0, 0), false);
        ASSERT_EQ(stream.Size(), out.m_buffer.size());
        back.Read(&back, stream);
    }
    AssetStoreMgr::unregisterPath("default");
    AssetStoreMgr::unregisterStore(store.get());

    std::string expected = describe(&sample.bag);
    expected.erase(expected.find("Scratch:5#0(),"), 14);
    EXPECT_EQ(describe(&back), expected);
    EXPECT_EQ(back.GetProject(), interned("Reading"));
    EXPECT_EQ(back.GetVersion(), 4u);
    EXPECT_EQ(back.GetNextResID(), sample.bag.GetNextResID());
    EXPECT_EQ(back.GetSubkeys(), sample.bag.GetSubkeys());
    ASSERT_EQ(back.GetClassVersions().size(), 1u);
    EXPECT_EQ(back.GetClassVersions()[0].name, interned("Reading.Intro"));
    EXPECT_EQ(back.GetDesiredStageSize().width, 1024);
    EXPECT_EQ(back.GetDesiredStageSize().height, 768);
    // Every saved node has its entry; the unsaved one is neither written nor listed.
    EXPECT_EQ(back.GetResourceMap().size(), 5u);
    for (auto& [id, node] : back.GetResourceMap()) {
        EXPECT_EQ(node->GetResourceState(), 3) << id;
        EXPECT_EQ(node->GetFileBase(), &back);
    }
    EXPECT_EQ(describe(&back).find("Scratch"), std::string::npos);
    // Fonts and styles were there while the records were read, and are gone after.
    ASSERT_EQ(back.m_fontsSeen.size(), 3u);
    EXPECT_TRUE(back.m_fontsSeen[1] == sample.bag.m_fontsToRegister[1]);
    EXPECT_TRUE(back.m_fontsSeen[2] == IFontDesc()) << "language 0, its own id";
    ASSERT_EQ(back.m_stylesSeen.size(), 1u);
    EXPECT_TRUE(back.m_stylesSeen[0] == style);
    EXPECT_EQ(back.GetFontTable().size(), 0u);
    // Only the persistent global reference is stored, and it resolves to the node read back.
    ISceneGNode* second = back.GetGlobalReference(interned("Second"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*second->GetName(), "Page2");
    EXPECT_EQ(second->GetFileBase(), &back);
    EXPECT_EQ(back.GetGlobalReference(interned("Passing")), nullptr);
    // The referenced file is found by name without a project: a file base of its own.
    ASSERT_EQ(back.GetRefedFileBases().size(), 1u);
    EXPECT_NE(back.GetRefedFileBases()[0], shared);
    EXPECT_EQ(*back.GetRefedFileBases()[0]->GetName(), "Shared");
    EXPECT_EQ(back.GetRefedFileBases()[0]->GetProject(), nullptr);
    EXPECT_EQ(back.GetRefedFileBases()[0]->GetType(), 3);
}

TEST_F(SceneFile, ProjectRulesOnReading) {
    struct Case {
        const char* stored;
        const char* existing;
        const char* expected;
    };
    const Case cases[] = {
        {"QX\\", nullptr, ""}, {"Art", nullptr, "Art"}, {"Art", "Mine", "Mine"}, {"", nullptr, ""}};
    for (const Case& c : cases) {
        FileBase fb;
        fb.SetProject(interned(c.stored));
        const ByteString bytes = written(fb);
        FileBase back;
        if (c.existing != nullptr)
            back.SetProject(interned(c.existing));
        MemStorage in(bytes, false);
        back.Read(&back, in);
        ASSERT_NE(back.GetProject(), nullptr) << c.stored;
        EXPECT_EQ(*back.GetProject(), c.expected) << c.stored;
    }
}

// A real file base with one saved child group (id 1), whose node entries are replaced by hand-made ones; the
// stored next resource id becomes `nextID` (one byte).
ByteString craftedFile(const std::function<void(Storage&)>& nodes, uint8_t nextID = 2) {
    FileBase fb;
    auto* top = new MGroup("Top");
    fb.InsertChild(top, -1);
    top->RegisterWithFileBase(&fb);
    const ByteString bytes = written(fb);
    // Walk the fields up to the node count to find where the entries start.
    MemStorage in(bytes, false);
    KeyAssetFile body(in, 0, KeyAssetFile::kFileBase);
    uint32_t value;
    QXString<char> text;
    body >> value >> text >> text >> value >> value >> value >> value >> value >> value;
    MGroup record;
    record.Read(nullptr, body);
    ByteString crafted(bytes.data(), in.Tell());
    crafted[bodyStart(bytes, KeyAssetFile::kFileBase)] = static_cast<char>(nextID);
    MemStorage tail(true);
    nodes(tail);
    tail << QXString<char>() << uint32_t(0);
    crafted.append(tail.m_buffer);
    return crafted;
}

void groupRecord(Storage& out, const std::vector<std::pair<uint8_t, uint32_t>>& children) {
    out << uint16_t(0) << uint16_t(1) << int32_t(0); // subclass word, stored flags (visible), variable count
    out << std::map<QXString<char>, IVariant>();
    out << uint8_t(0) << int32_t(children.size());
    for (auto& [type, id] : children)
        out << type << id;
    out << int32_t(10000);
}

TEST_F(SceneFile, CraftedNodeEntries) {
    // An entry listed by a group before its own entry fills the same node; an unclaimed one is deleted; an id
    // at or above the next id raises it.
    const ByteString file = craftedFile([](Storage& out) {
        out << uint32_t(3);
        out << uint8_t(5) << uint32_t(1) << uint32_t(0);
        groupRecord(out, {{5, 7}});
        out << uint8_t(5) << uint32_t(7) << uint32_t(0);
        groupRecord(out, {});
        out << uint8_t(5) << uint32_t(9) << uint32_t(0);
        groupRecord(out, {});
    });
    FileBase fb;
    MemStorage in(file, false);
    fb.Read(&fb, in);
    EXPECT_EQ(fb.GetNextResID(), 10u);
    ASSERT_NE(fb.GetResource(1), nullptr);
    ASSERT_NE(fb.GetResource(7), nullptr);
    EXPECT_EQ(fb.GetResource(7)->GetParent(), fb.GetResource(1));
    EXPECT_EQ(fb.GetResource(9), nullptr) << "no group claims it";
    EXPECT_EQ(fb.GetResource(1)->GetParent(), &fb);
    EXPECT_EQ(fb.GetChildren().size(), 1u);
}

TEST_F(SceneFile, EntriesAndChildListsOutOfIdOrder) {
    // Written files list ids in rising order; a crafted one may not. Children listed in falling and mixed
    // order, a child listed by two groups, entries out of order and an unclaimed entry between others all
    // read as in order.
    const ByteString file = craftedFile([](Storage& out) {
        out << uint32_t(7);
        out << uint8_t(5) << uint32_t(1) << uint32_t(0);
        groupRecord(out, {{5, 9}, {5, 4}, {5, 6}});
        out << uint8_t(5) << uint32_t(9) << uint32_t(0);
        groupRecord(out, {{5, 2}, {5, 4}});
        out << uint8_t(5) << uint32_t(4) << uint32_t(0);
        groupRecord(out, {});
        out << uint8_t(5) << uint32_t(3) << uint32_t(0);
        groupRecord(out, {});
        out << uint8_t(5) << uint32_t(2) << uint32_t(0);
        groupRecord(out, {{5, 5}});
        out << uint8_t(5) << uint32_t(6) << uint32_t(0);
        groupRecord(out, {});
        out << uint8_t(5) << uint32_t(5) << uint32_t(0);
        groupRecord(out, {});
    });
    FileBase fb;
    MemStorage in(file, false);
    fb.Read(&fb, in);
    EXPECT_EQ(describe(&fb), "Node:80#0(Node:5#1(Node:5#9(Node:5#2(Node:5#5(),),),Node:5#4(),Node:5#6(),),)");
    std::vector<uint32_t> ids;
    for (const auto& [id, node] : fb.GetResourceMap()) {
        ids.push_back(id);
        EXPECT_EQ(node->GetResID(), id);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 4, 5, 6, 9})) << "3 is claimed by no group";
    EXPECT_EQ(fb.GetNextResID(), 10u);
}

TEST_F(SceneFile, NextIdStaysAboveListedNodesWithoutEntries) {
    // The file base lists node 1, which has no entry of its own, and the stored next id is 0: a node
    // registered later must not get id 1 as well.
    const ByteString file = craftedFile([](Storage& out) { out << uint32_t(0); }, 0);
    FileBase fb;
    MemStorage in(file, false);
    fb.Read(&fb, in);
    ASSERT_NE(fb.GetResource(1), nullptr);
    EXPECT_EQ(fb.GetNextResID(), 2u);
    auto* later = new MGroup("Later");
    fb.InsertChild(later, -1);
    later->RegisterWithFileBase(&fb);
    EXPECT_EQ(later->GetResID(), 2u);
    EXPECT_EQ(fb.GetResource(2), later);
}

TEST_F(SceneFile, DamagedAndNewerFilesAreRefused) {
    struct Case {
        const char* what;
        std::function<void(Storage&)> nodes;
        int32_t code;
    };
    const Case cases[] = {
        {"type outside 1 to 88",
         [](Storage& out) { out << uint32_t(1) << uint8_t(99) << uint32_t(2) << uint32_t(0); }, 5120},
        {"a group listing a child of a type outside 1 to 88",
         [](Storage& out) {
             out << uint32_t(1) << uint8_t(5) << uint32_t(1) << uint32_t(0);
             groupRecord(out, {{99, 2}});
         },
         5120},
        {"type without a class",
         [](Storage& out) { out << uint32_t(1) << uint8_t(36) << uint32_t(2) << uint32_t(0); },
         IException::kInvalidArgument},
        {"a file base as a node",
         [](Storage& out) { out << uint32_t(1) << uint8_t(80) << uint32_t(2) << uint32_t(0); },
         IException::kInvalidArgument},
        {"one id twice",
         [](Storage& out) {
             out << uint32_t(2);
             out << uint8_t(5) << uint32_t(1) << uint32_t(0);
             groupRecord(out, {});
             out << uint8_t(5) << uint32_t(1) << uint32_t(0);
             groupRecord(out, {});
         },
         IException::kGeneral},
        {"truncated", [](Storage& out) { out << uint32_t(1) << uint8_t(5) << uint32_t(1); }, -1},
    };
    for (const Case& c : cases) {
        const ByteString file = craftedFile(c.nodes);
        FileBase fb;
        MemStorage in(file, false);
        try {
            fb.Read(&fb, in);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const IException& e) {
            if (c.code >= 0) {
                EXPECT_EQ(int32_t(e.code()), c.code) << c.what;
            }
        }
    }
    // A newer minor format version is refused before the body.
    FileBase fb;
    ByteString bytes = written(fb);
    bytes[5] = 0x09;
    bytes[6] = 0x00;
    bytes[7] = 0x45;                                        // 0x00090045, big-endian in the header
    KeyAssetFile::setServerRTFormatVersion(0x90050, false); // the server is newer: no background check
    FileBase newer;
    MemStorage in(bytes, false);
    try {
        newer.Read(&newer, in);
        ADD_FAILURE() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(int32_t(e.code()), 5122);
        EXPECT_EQ(e.message(), "Runtime is wrong minor version.");
    }
    KeyAssetFile::setServerRTFormatVersion(0, false);
}

TEST_F(SceneFile, ReferencedEntriesOnlyMakeFileBases) {
    // Referenced-file entries name a type; one that is not a file base is refused and registers nothing.
    FileBase fb;
    fb.AddRefedFileBase(FileBase::AddFileBase(interned("P"), interned("Other"), 80));
    ByteString bytes = written(fb);
    const size_t before = FileBase::RegisteredCount();
    const uint32_t at = bodyStart(bytes, KeyAssetFile::kFileBase);
    // body: next id (1), cache (9), project (1), fonts (1), styles (1), references (1), count (1), name, type
    const size_t typeAt = at + 1 + 9 + 1 + 1 + 1 + 1 + 1 + 1 + 5;
    ASSERT_EQ(uint8_t(bytes[typeAt]), 80);
    bytes[typeAt] = 5;
    FileBase back;
    MemStorage in(bytes, false);
    EXPECT_THROW(back.Read(&back, in), IException);
    EXPECT_EQ(FileBase::RegisteredCount(), before);
}

} // namespace scenefiletest
