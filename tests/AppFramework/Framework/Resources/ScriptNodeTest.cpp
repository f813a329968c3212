// The script node: its class, Filename and Version properties, cloning, visiting, and its record with the
// legacy entries older files carry.
#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Resources/IScript.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace scriptnodetest {

// Asks the node for one property with its held value and returns that as text. Get must report
// exactly one entry. If the list still comes back empty, the helper returns "" so the failed
// expectation is reported instead of an out-of-range read.
std::string property(IScript& node, const _data_member_info& info) {
    IPropertyList list;
    EXPECT_EQ(node.Get(&info, list, ISceneGNode::kValueAsHeld), 1u);
    return list.empty() ? "" : std::string(list[0].value.toString());
}

class ScriptNodes : public ::testing::Test {
protected:
    ISceneGraphFactory m_factory;
    FileBase m_file{"Scene"};
};

TEST_F(ScriptNodes, ClassPropertiesAndClones) {
    std::unique_ptr<ISceneGNode> made(m_factory.CreateNode(9, "Loader"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::string(made->GetClassInfoV().m_name), "IScript");
    EXPECT_EQ(made->GetType(), 9);
    EXPECT_NE(dynamic_cast<IScript*>(made.get()), nullptr);

    // A new script starts with an empty file name and revision 1, so both properties have values
    // before SetScriptFile is called.
    IScript script("Main");
    EXPECT_EQ(property(script, g_PropDef_Filename), "");
    EXPECT_EQ(property(script, g_PropDef_Version), "1");
    // FileVer takes name, revision and size in that order. Version reports the revision, 4, and
    // the clone must also carry the size, 2, which neither property shows.
    script.SetScriptFile(FileReference(FileVer("Scripts/Main.kex", 4, 2)));
    EXPECT_EQ(property(script, g_PropDef_Filename), "Scripts/Main.kex");
    EXPECT_EQ(property(script, g_PropDef_Version), "4");
    EXPECT_EQ(property(script, g_PropDef_Visible), "true") << "the node base answers first";

    std::unique_ptr<ISceneGNode> clone(script.Clone());
    auto* copy = dynamic_cast<IScript*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetScriptFile().name, "Scripts/Main.kex");
    EXPECT_EQ(copy->GetScriptFile().revision, 4u);
    EXPECT_EQ(copy->GetScriptFile().size, 2u);
    EXPECT_TRUE(script.Validate());

    struct ScriptVisitor : IVisitor {
        void Visit_General(ISceneGNode*) override { ++general; }
        void Visit_IScript(IScript&) override { ++scripts; }
        int general = 0, scripts = 0;
    } visitor;
    script.Visit(visitor);
    EXPECT_EQ(visitor.scripts, 1);
    // Overrides only the catch-all, so the inherited Visit_IScript has to forward the node.
    // ScriptVisitor above overrides both and therefore can't show that path.
    struct PlainVisitor : IVisitor {
        void Visit_General(ISceneGNode* node) override { seen = node; }
        ISceneGNode* seen = nullptr;
    } plain;
    script.Visit(plain);
    EXPECT_EQ(plain.seen, &script) << "the default passes the node to the catch-all";
}

TEST_F(ScriptNodes, RecordsRoundTripWithNoLegacyEntries) {
    IScript script("Main");
    script.SetScriptFile(FileReference(FileVer("Scripts/Main.kex", 4, 2)));
    MemStorage out(true);
    script.Write(out);
    IScript base("Main");
    MemStorage baseOut(true);
    // The qualified call bypasses virtual dispatch and writes only the node part of the record.
    // Both nodes are named "Main", so these bytes must equal the start of the script's own record.
    static_cast<ISceneGNode&>(base).ISceneGNode::Write(baseOut);
    // After the node record: the name, the revision and a zero count.
    MemStorage tail(true);
    tail << QXString<char>("Scripts/Main.kex") << 4u << 0u;
    EXPECT_EQ(out.m_buffer, baseOut.m_buffer + tail.m_buffer);

    IScript back;
    // The size is preset to 9, a value the written script never had (it used 2), so finding 9
    // after Read proves that Read left the size alone.
    back.SetScriptFile(FileReference(FileVer("", 1, 9)));
    MemStorage in(out.m_buffer, false);
    uint32_t resID = 0, nameIndex = 0; // read by the file base before the record
    in >> resID >> nameIndex;
    back.Read(&m_file, in);
    // The position must be at the very end: Read consumed the whole record, including the zero
    // count.
    EXPECT_EQ(in.Tell(), in.Size());
    EXPECT_EQ(back.GetScriptFile().name, "Scripts/Main.kex");
    EXPECT_EQ(back.GetScriptFile().revision, 4u);
    EXPECT_EQ(back.GetScriptFile().size, 9u) << "the second number is not in the record";
}

TEST_F(ScriptNodes, LegacyEntriesAreSkippedPerFormatVersion) {
    // The two versions sit on either side of a format change: up to 0x8FFFF a legacy entry is two
    // numbers, and from 0x90000 a bool follows them.
    for (uint32_t version : {0x8FFFFu, 0x90000u}) {
        m_file.SetFormatVersion(version);
        // The oldest node record without pins: subclass word and stored flags.
        MemStorage out(true);
        out << uint16_t(0x0080) << uint16_t(0);
        // File name, revision 2, then a count of 2 that announces the two entries written by the
        // loop.
        out << QXString<char>("Old.kex") << 2u << 2u;
        for (unsigned i = 0; i < 2; ++i) {
            out << 10u << 20u;
            if (version >= 0x90000)
                out << true;
        }
        // Acts as a marker: if Read skipped one field too few or too many, the next value would
        // not come back as 0xAB.
        out << 0xABu; // what follows the record
        IScript script;
        MemStorage in(out.m_buffer, false);
        script.Read(&m_file, in);
        unsigned int after = 0;
        in >> after;
        EXPECT_EQ(after, 0xABu) << std::hex << version;
        EXPECT_EQ(in.Tell(), in.Size()) << std::hex << version;
        EXPECT_EQ(script.GetScriptFile().name, "Old.kex");
        EXPECT_EQ(script.GetScriptFile().revision, 2u);
    }
    // A count beyond the data ends in the stream's error.
    m_file.SetFormatVersion(0x90044);
    IScript source;
    MemStorage out(true);
    source.Write(out);
    ByteString bytes = out.m_buffer;
    MemStorage patch(true);
    patch << 0xFFFFFFFFu;
    // The count is the last thing Write puts out, so cutting one byte removes just that. The
    // appended 0xFFFFFFFF then promises 4294967295 entries with no data behind them, and Read must
    // throw when the stream runs out.
    bytes.resize(bytes.size() - 1); // the zero count (one compact byte)
    bytes += patch.m_buffer;
    IScript script;
    MemStorage in(bytes, false);
    uint32_t resID = 0, nameIndex = 0;
    in >> resID >> nameIndex;
    EXPECT_THROW(script.Read(&m_file, in), IException);
}

} // namespace scriptnodetest
