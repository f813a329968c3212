// Data file nodes: the payload of a "DATA" file read from the asset stores (fixtures made from hex with
// xxd -r), failures that leave the node without payload, the reference's revision and the scene record.
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/IDataFileNode.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Storage/MemStorage.h"

namespace datafilenodetest {

// Runs data file nodes against a private asset store. The constructor turns the hex fixtures into
// .dat files in a temporary directory and registers that directory as the "default" path;
// nodeFor() then points a node at one of them by name, and LoadDependency() or an activating
// traversal fetches the bytes. The tests read results back through the kind, payload and version
// properties, and send the reference through a node record and a whole written scene. The store
// must stay registered while a node loads, so it is unregistered only in the destructor.
class DataFiles : public ::testing::Test {
protected:
    DataFiles() {
        const char* source = std::getenv("ORRINDAL_SOURCE_DIR");
        // ORRINDAL_SOURCE_DIR locates the fixtures; without it they are looked up relative to the
        // working directory, so the tests must then run from the source root.
        const std::string fixtures =
            std::string(source != nullptr ? source : ".") + "/tests/data/AppFramework/Framework/data_files";
        // The / operator binds tighter than +, so the directory path is joined first and the
        // command text is put before it.
        EXPECT_EQ(system(("mkdir -p " + m_dir / "QX/Data").c_str()), 0);
        for (const char* name : {"words", "empty_payload", "bad_signature", "bad_format", "truncated",
                                 "negative_length", "zero_version"}) {
            // grep drops the comment lines of the fixture, because xxd -r -p would otherwise take
            // hex digits out of their text. The remaining plain hex becomes the binary file.
            const std::string command = "grep -v '^#' " + fixtures + "/" + name + ".hex | xxd -r -p > " +
                                        (m_dir / "QX/Data/") + name + ".dat";
            EXPECT_EQ(system(command.c_str()), 0) << command;
        }
        m_store = CountedPointer<AssetStore>(new ASFileSystem(QXString<char>(m_dir.path().c_str()), 0));
        // The path refers to the store by the name "dataTree", so the store is registered first.
        // The destructor undoes the two in reverse order.
        AssetStoreMgr::registerStore("dataTree", m_store.get());
        AssetStoreMgr::StoreConfig config;
        AssetStoreMgr::registerPath("default", "dataTree", config);
    }
    ~DataFiles() override {
        AssetStoreMgr::unregisterPath("default");
        AssetStoreMgr::unregisterStore(m_store.get());
    }
    static QXString<char> fileName(const char* name) { return QXString<char>("QX\\Data\\") + name + ".dat"; }
    // Returns a raw pointer that the caller must own: the tests put it in a unique_ptr or insert
    // it into a parent node.
    static IDataFileNode* nodeFor(const char* name) {
        auto* node = new IDataFileNode("Data");
        node->GetFileReference().name = fileName(name);
        return node;
    }
    // Reads the version through the property interface. -1 means that the node offered no value,
    // which keeps that case apart from the real values 1, 5 and 9 checked below.
    static int32_t version(IDataFileNode& node) {
        IPropertyList out;
        node.Get(&g_PropDef_Version, out, ISceneGNode::kValueAsHeld);
        return out.empty() ? -1 : out.front().value.toInt32();
    }

    ISceneGraphFactory m_factory;
    testsupport::ScopedTempDir m_dir;
    // Declared last, so it is destroyed first: the store is released while the temporary directory
    // still exists.
    CountedPointer<AssetStore> m_store;
};

TEST_F(DataFiles, PayloadLoadedOnceAndItsVersionTaken) {
    std::unique_ptr<IDataFileNode> node(nodeFor("words"));
    // "<empty>" is the kind of a node that holds nothing yet; a file loaded with an empty payload
    // gives "none" instead, as checked further down.
    EXPECT_EQ(node->GetKind(), "<empty>");
    // A fresh reference has revision 1. The load below replaces the reported version with the 5
    // found in the file.
    EXPECT_EQ(version(*node), 1);
    EXPECT_EQ(node->LoadDependency(), node.get());
    EXPECT_EQ(node->GetKind(), "words");
    EXPECT_EQ(node->GetPayload(), ByteString(reinterpret_cast<const unsigned char*>("\x01\x02\x03"), 3));
    EXPECT_EQ(version(*node), 5) << "the data version, not the stored revision";
    IPropertyList names;
    node->Get(&g_PropDef_Filename, names, ISceneGNode::kValueAsHeld);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].value.toString(), fileName("words"));

    FileVerRegistry registry;
    // The node reports its file by name, so the registry can be searched with the same backslash
    // spelling that the reference uses.
    node->BuildDependencyList(registry, nullptr);
    unsigned int index = 0;
    ASSERT_TRUE(registry.findIndexOf(fileName("words"), index));

    // Held: not read again, even when the file goes away. A copy has its own bytes.
    ASSERT_EQ(system(("rm " + m_dir / "QX/Data/words.dat").c_str()), 0);
    EXPECT_EQ(node->LoadDependency(), node.get());
    std::unique_ptr<ISceneGNode> copy(node->Clone());
    EXPECT_EQ(static_cast<IDataFileNode*>(copy.get())->GetPayload(), node->GetPayload());
    EXPECT_EQ(static_cast<IDataFileNode*>(copy.get())->GetKind(), "words");

    // An empty payload succeeds, and since nothing is held the next call reads the file again.
    std::unique_ptr<IDataFileNode> empty(nodeFor("empty_payload"));
    EXPECT_EQ(empty->LoadDependency(), empty.get());
    EXPECT_FALSE(empty->HasPayload());
    EXPECT_EQ(empty->GetKind(), "none");
    // With the file gone, a second load can succeed only from held bytes. None are held here, so
    // the null result shows that the file was looked for again.
    ASSERT_EQ(system(("rm " + m_dir / "QX/Data/empty_payload.dat").c_str()), 0);
    EXPECT_EQ(empty->LoadDependency(), nullptr);
}

TEST_F(DataFiles, DamagedMissingAndUnnamedFiles) {
    struct Case {
        const char* name;
        bool loads;
        bool holdsPayload;
    };
    // "missing" has no fixture, so no file exists under that name; the other rows name files
    // written by the constructor.
    const Case cases[] = {
        {"missing", false, false},
        {"bad_signature", false, false},
        {"bad_format", false, false},
        {"truncated", false, false},
        {"negative_length", false, false},
        {"zero_version", false, false}, // a data version of 0 does not count (nor does the store offer it)
    };
    for (const Case& c : cases) {
        std::unique_ptr<IDataFileNode> node(nodeFor(c.name));
        EXPECT_EQ(node->LoadDependency() != nullptr, c.loads) << c.name;
        EXPECT_EQ(node->HasPayload(), c.holdsPayload) << c.name;
        // A failed load must leave the version at the reference's default of 1, whatever part of
        // the file was read before the failure.
        EXPECT_EQ(version(*node), 1) << c.name;
    }

    // No file named: nothing to load; success exactly when the revision is not 0.
    IDataFileNode none;
    EXPECT_EQ(none.LoadDependency(), &none);
    none.GetFileReference().revision = 0;
    EXPECT_EQ(none.LoadDependency(), nullptr);
}

TEST_F(DataFiles, SceneRecordHoldsOnlyTheReference) {
    FileBase scene("Scene");
    auto* node = nodeFor("words");
    scene.InsertChild(node, -1);
    node->onActiveTraversal(true); // activation loads
    ASSERT_TRUE(node->HasPayload());
    // Registering comes before Write, since the record stores its strings and file as indexes into
    // the tables of the scene.
    node->RegisterSharedResources(scene);
    MemStorage out(true);
    node->Write(out);

    std::unique_ptr<ISceneGNode> made(m_factory.CreateNode(81, nullptr));
    auto* read = dynamic_cast<IDataFileNode*>(made.get());
    ASSERT_NE(read, nullptr);
    // The id and name index at the front of the record are consumed by the caller; Read() starts
    // after them.
    MemStorage in(out.m_buffer, false);
    uint32_t id, nameIndex;
    in >> id >> nameIndex;
    read->Read(&scene, in);
    // Nothing may be left over: payload bytes in the record would show up here as a remainder.
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(read->GetCacheName(), fileName("words"));
    EXPECT_FALSE(read->HasPayload());
    EXPECT_EQ(read->GetKind(), "<empty>");
    read->onActiveTraversal(true);
    EXPECT_TRUE(read->HasPayload());

    // Read again: the payload is dropped.
    MemStorage again(out.m_buffer, false);
    // This reader starts at the front of the same buffer, so the two leading values have to be
    // skipped again.
    again >> id >> nameIndex;
    IDataFileNode other;
    other.GetFileReference() = node->GetFileReference();
    // Loads first, so that the check after Read() sees a held payload disappear and not one that
    // was never there.
    other.LoadDependency();
    ASSERT_TRUE(other.HasPayload());
    other.Read(&scene, again);
    EXPECT_FALSE(other.HasPayload());
}

// Through a whole written file: the reference goes into the header's table of referenced files and back.
TEST_F(DataFiles, ReferenceTravelsThroughTheFilesTable) {
    ISceneGraph scene("Written");
    auto* contents = new MGroup("Contents");
    scene.InsertChild(contents, -1);
    auto* named = nodeFor("words");
    // 9 differs from the default revision 1 and from the data version 5 in the file, so finding it
    // after reading proves that it came from the written table and that the payload was not
    // loaded.
    named->GetFileReference().revision = 9;
    contents->InsertChild(named, -1);
    contents->InsertChild(new IDataFileNode("Unnamed"), -1);
    // The scene is its own file base. It and its children are registered before Write so that the
    // nodes have resource ids in the file.
    scene.RegisterWithFileBase(&scene);
    for (ISceneGNode* child : scene.GetChildren())
        child->RegisterWithFileBase(&scene);
    MemStorage out(true);
    scene.Write(out);
    scene.IOFinished();

    ISceneGraph read("Written");
    MemStorage in(out.m_buffer, false);
    read.Read(&read, in);
    read.IOFinished();
    MGroup* group = read.GetChildren().at(0)->GetGroupInterface();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetNumChildren(), 2);
    auto* first = dynamic_cast<IDataFileNode*>(group->GetNthChild(0));
    auto* second = dynamic_cast<IDataFileNode*>(group->GetNthChild(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetCacheName(), fileName("words"));
    EXPECT_EQ(version(*first), 9);
    EXPECT_EQ(second->GetCacheName(), "");
    // The unnamed node has no file to refer to and comes back with the default revision,
    // unaffected by the 9 of its sibling.
    EXPECT_EQ(version(*second), 1);
    // The registry of file bases is static, so it is emptied here to keep entries from reaching
    // later tests.
    FileBase::RemoveAllFileBases();
}

} // namespace datafilenodetest
