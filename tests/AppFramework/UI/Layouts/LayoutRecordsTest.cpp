// Layout records: each algorithm's record equals, byte for byte, the layout written independently with
// Python's struct (paddings truncated to i16, counts as their low 16 bits) and reads back to the same bytes;
// files before 0x80008 have no insets; every cut of a record gives IException; a frame that switches
// algorithms hands over insets, area, group, paddings and alignment but not the counts.
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/Visuals/ILayoutFrame.h"
#include "LayoutFakes.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace layoutrecordstest {

// The reference records by name. The static local runs the script once, on the first call, and all
// tests share the result.
const std::map<std::string, ByteString>& expectedRecords() {
    static const std::map<std::string, ByteString> cases = [] {
        std::map<std::string, ByteString> out;
        std::istringstream lines(testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("AppFramework/UI/layout_records.py")}));
        std::string name, hex;
        // Names and hex strings are read as whitespace-separated pairs. A record without bytes
        // would have no second word and would shift every pair after it, so the script's output
        // can only carry records that are not empty.
        while (lines >> name >> hex)
            out[name] = testsupport::bytes(hex);
        return out;
    }();
    return cases;
}

class LayoutRecords : public ::testing::Test {
protected:
    // The record is the raw buffer after a single Write, with nothing added around it.
    static ByteString write(ALayout& layout) {
        MemStorage out(true);
        layout.Write(out);
        return out.m_buffer;
    }
    // A new layout of `algo` read from `bytes` as a file of `version` holds them; every byte must be used.
    std::unique_ptr<ALayout> read(int algo, const ByteString& bytes, uint32_t version) {
        // Set before Read, since the version decides whether the bytes are expected to start with
        // insets or not.
        m_file.SetFormatVersion(version);
        std::unique_ptr<ALayout> layout(UILayout::Make(algo, &m_file));
        MemStorage in(bytes, false);
        layout->Read(&m_file, in);
        // Catches a reader that stops early, which the field values alone might not reveal.
        EXPECT_EQ(in.Tell(), in.Size());
        return layout;
    }
    FileBase m_file{"Scene"};
};

TEST_F(LayoutRecords, CurrentRecordsMatchTheLayoutByteForByte) {
    // One algorithm with settings that stress the narrowing of its stored fields; name is the key
    // of the matching reference record.
    struct Case {
        const char* name;
        int algo;
        int rows;
        int columns;
        float rowPad;
        float colPad;
        unsigned flags;
    };
    // The values do not fit their stored fields unchanged. Paddings of 2.9 and -3.7 become 2 and
    // -3; 40000 rows are stored as 0x9C40, -1 as 0xFFFF, and 100000 columns as 100000 - 65536 =
    // 34464.
    for (const Case& c :
         {Case{"fixed", 1, 0, 0, 5, 5, 0x3F}, Case{"border", 4, 0, 0, 5, 5, 0x3F},
          Case{"box", 6, 0, 0, 5, 5, 0x3F}, Case{"tiler", 3, 40000, 0, 2.9f, -3.7f, 0x3F},
          Case{"flow", 2, 0, 0, 70000.5f, 1.25f, 0x122}, Case{"grid", 5, -1, 100000, 0.5f, 7.99f, 0x24}}) {
        // Made without a group: writing the record needs none.
        std::unique_ptr<ALayout> l(UILayout::Make(c.algo, nullptr));
        l->SetInserts(1.5f, 2, 3, 4);
        l->SetNumRows(c.rows);
        l->SetNumColumns(c.columns);
        l->SetPadding(c.rowPad, c.colPad);
        l->SetAlignmentFlags(c.flags);
        const ByteString bytes = write(*l);
        // Checked first so that a missing name fails with a message instead of an exception from
        // at().
        ASSERT_EQ(expectedRecords().count(c.name), 1u);
        EXPECT_EQ(testsupport::hex(bytes), testsupport::hex(expectedRecords().at(c.name))) << c.name;
        // The round trip is judged by writing again, not by comparing the settings, because
        // narrowed fields do not return as they were set: a padding of 2.9 reads back as 2. The
        // insets keep their fraction and can be compared directly.
        std::unique_ptr<ALayout> back = read(c.algo, bytes, 0x90044);
        EXPECT_EQ(back->GetInsets(), tRect<float>(1.5f, 2, 3, 4));
        EXPECT_EQ(testsupport::hex(write(*back)), testsupport::hex(bytes)) << c.name;
    }
}

TEST_F(LayoutRecords, OlderFilesHaveNoInsetsAndUnstoredFieldsKeepTheirDefaults) {
    std::unique_ptr<ALayout> tiler = read(3, expectedRecords().at("tiler_0x80007"), 0x80007);
    int n = 0;
    tiler->GetNumRows(n);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(tiler->GetRowPad(), 1);
    EXPECT_EQ(tiler->GetColPad(), 2);
    EXPECT_EQ(tiler->GetInsets(), tRect<float>());
    EXPECT_EQ(tiler->GetAlignmentFlags(), 9u); // not stored for the tiler

    std::unique_ptr<ALayout> flow = read(2, expectedRecords().at("flow_0x80007"), 0x80007);
    EXPECT_EQ(flow->GetAlignmentFlags(), 0x11u);
    EXPECT_EQ(flow->GetRowPad(), 3);
    EXPECT_EQ(flow->GetColPad(), -2);

    std::unique_ptr<ALayout> grid = read(5, expectedRecords().at("grid_0x80007"), 0x80007);
    // Columns start at -1 so that the expected 0 has to come from the layout.
    int rows = 0, columns = -1;
    grid->GetNumRows(rows);
    grid->GetNumColumns(columns);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(grid->GetAlignmentFlags(), 0x12u);

    // Insets are all a box stores, so in a file this old its record is empty and reading consumes
    // nothing.
    std::unique_ptr<ALayout> box = read(6, ByteString(), 0x80007);
    EXPECT_EQ(box->GetInsets(), tRect<float>());

    std::unique_ptr<ALayout> negative = read(3, expectedRecords().at("tiler_negative"), 0x90044);
    // n still holds 4 from the first tiler, so the 1 can only come from this layout: a tiler never
    // ends up with fewer than one row.
    negative->GetNumRows(n);
    EXPECT_EQ(n, 1);
}

// Tries every length from 0 up to one byte short of the full record. Even the empty record must
// throw at this version, unlike the box of version 0x80007 above, which has nothing to read.
TEST_F(LayoutRecords, EveryCutRecordThrows) {
    for (const auto& [name, algo] : std::map<std::string, int>{
             {"fixed", 1}, {"border", 4}, {"box", 6}, {"tiler", 3}, {"flow", 2}, {"grid", 5}}) {
        const ByteString& full = expectedRecords().at(name);
        for (size_t cut = 0; cut < full.size(); ++cut) {
            m_file.SetFormatVersion(0x90044);
            // A new layout for each cut, so that fields filled before one exception cannot
            // influence the next attempt.
            std::unique_ptr<ALayout> l(UILayout::Make(algo, nullptr));
            MemStorage in(full.substr(0, cut), false);
            EXPECT_THROW(l->Read(&m_file, in), IException) << name << " " << cut;
        }
    }
}

// Runs a real ILayoutFrame, which obtains its algorithms through the maker registered with
// ALayout.
class LayoutFrameAlgorithms : public layoutfakes::LayoutFixture {
protected:
    // The registration is global, so the previous maker is kept and put back in TearDown;
    // otherwise it would leak into tests that run later in the same process.
    void SetUp() override { m_old = ALayout::RegisterMaker(&UILayout::Make); }
    void TearDown() override { ALayout::RegisterMaker(m_old); }
    // Applies a single property the way a frame receives a whole list, as a range of IProperty.
    static void set(ILayoutFrame& f, const _data_member_info* info, IVariant v) {
        std::vector<IProperty> props{IProperty(nullptr, info, v)};
        auto it = props.begin();
        auto end = props.end();
        f.Set(it, end);
    }
    ALayout::Maker m_old = nullptr;
};

TEST_F(LayoutFrameAlgorithms, SwitchingCarriesTheSharedFieldsOnly) {
    std::unique_ptr<ILayoutFrame> f(
        static_cast<ILayoutFrame*>(static_cast<ISceneGNode*>(ILayoutFrame::CreateObject())));
    // The frame must start as a flow, because the column padding of 0 checked below is the flow's
    // own.
    ASSERT_EQ(f->GetLayout()->GetTypeId(), 2);
    set(*f, &g_PropDef_LayoutAlgo, IVariant(int32_t(3)));
    set(*f, &g_PropDef_LayoutNumRows, IVariant(int32_t(4)));
    set(*f, &g_PropDef_RowPad, IVariant(7.0f));
    set(*f, &g_PropDef_VertAlignment, IVariant(int32_t(0x20)));
    // Set while the tiler is active, so the insets have to survive the switch to the grid.
    f->SetInsets(tRect<float>(1, 2, 3, 4));
    set(*f, &g_PropDef_LayoutAlgo, IVariant(int32_t(5)));
    // Fetched again after the switch, since changing the algorithm replaces the layout object.
    ALayout* grid = f->GetLayout();
    ASSERT_EQ(grid->GetTypeId(), 5);
    int rows = 0, columns = 0;
    grid->GetNumRows(rows);
    grid->GetNumColumns(columns);
    // The tiler was given 4 rows; reading 2 here shows that its count stayed behind.
    EXPECT_EQ(rows, 2); // the grid's own defaults
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(grid->GetRowPad(), 7);
    EXPECT_EQ(grid->GetColPad(), 0); // the flow's, carried through the tiler
    // Setting the vertical alignment to 0x20 left the horizontal bit 0x1 in place, and both were
    // handed on together: 0x20 + 0x1 = 0x21.
    EXPECT_EQ(grid->GetAlignmentFlags(), 0x21u);
    EXPECT_EQ(grid->GetInsets(), tRect<float>(1, 2, 3, 4));
    EXPECT_EQ(grid->GetTopShape(), f.get());

    // The frame lays its children out with the real grid: two 48-wide columns in 0..100 less the insets.
    auto* a = new layoutfakes::RecordingChild(5, 5);
    f->InsertChild(a, -1);
    set(*f, &g_PropDef_VertAlignment, IVariant(int32_t(0x8)));
    f->RecalcLayout();
    // The insets leave 1 to 97 across and 2 to 96 down. Two columns without padding are 96 / 2 =
    // 48 wide, so the first cell spans 1 to 49, and the only row takes the full height. The front
    // entry is the cell itself; a later one could be the aligned place within it.
    EXPECT_EQ(a->cells.front(), tRect<float>(1, 2, 49, 96));
}

} // namespace layoutrecordstest
