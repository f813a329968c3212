// Records of the scroll bar and the scrolling form: the current format equals the layout written
// independently with Python's struct and round-trips byte for byte (symmetric insets included); every older
// branch reads as the format says; non-finite values and every cut of a record give an exception.
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/NodeRecords.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"
#include "ScrollingFakes.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace scrollingrecordstest {

using namespace scrollingfakes;

// Runs byte records through the Read of a scroll bar or a scrolling form, then checks the getters,
// the bytes written back or the exception thrown. The records come by name from a script whose
// output is loaded at the first call and kept in a static map for later calls in the same process.
// They are handed out by const reference, so a test that needs other bytes edits its own copy. A
// name the script did not supply makes at() throw std::out_of_range rather than yield an empty
// record.
const ByteString& fixture(const std::string& name) {
    static const std::map<std::string, ByteString> cases =
        scenetest::scriptRecords("AppFramework/UI/scrolling_records.py");
    return cases.at(name);
}

class ScrollingRecords : public ::testing::Test {
protected:
    template <class T> T* read(const std::string& name, uint32_t version, T* node) {
        return scenetest::readRecord(m_file, fixture(name), version, node, name);
    }
    static ByteString write(ISceneGNode& node) { return scenetest::writtenRecord(node); }
    // Declared before m_file, so it is constructed first and destroyed last: the file is torn down
    // while the runtime still exists.
    FakeWidgetRuntime m_runtime;
    FileBase m_file{"Scene"};
};

TEST_F(ScrollingRecords, CurrentScrollbar) {
    auto* bar = read("bar_0x90044", 0x90044, new UIScrollbar());
    float lo, hi;
    // The fractions used here, such as 250.5 and 7.25, are exact in binary floating point, so
    // EXPECT_EQ needs no tolerance.
    bar->GetMinMax(lo, hi);
    EXPECT_EQ(lo, -5);
    EXPECT_EQ(hi, 250.5f);
    EXPECT_EQ(bar->GetValue(), 7.25f);
    EXPECT_EQ(bar->GetThumbLength(), 20);
    EXPECT_EQ(bar->GetUnitIncrement(), 2);
    EXPECT_EQ(bar->GetPageIncrement(), 30);
    EXPECT_EQ(bar->GetScrollConstraint(), 2);
    EXPECT_EQ(bar->GetSendCommandsTo(), QXString<char>("G Ref"));
    EXPECT_EQ(bar->GetInsets(), tRect<float>(10, 10, 10, 10));
    // The comparison starts at byte 2, past the id and index that stand ahead of the node's own
    // fields.
    EXPECT_EQ(write(*bar).substr(2), fixture("bar_0x90044").substr(2)) << "symmetric insets are written too";
    auto* plain = read("bar_plain_0x90044", 0x90044, new UIScrollbar());
    EXPECT_EQ(write(*plain).substr(2), fixture("bar_plain_0x90044").substr(2)) << "no insets: field 9 is 0";
}

TEST_F(ScrollingRecords, OlderScrollbars) {
    // The versions form neighbouring pairs, one on each side of a format change: 0x8000E gives a
    // minimum of 1 where 0x8000F gives 1.5, and 0x90018 gives constraint 0 and no path where
    // 0x90019 gives 1 and "../Form".
    struct Case {
        const char* name;
        uint32_t version;
        float min, value;
        int32_t constraint;
        const char* path;
    } cases[] = {{"bar_0x8000E", 0x8000E, 1, 3, 0, ""},
                 {"bar_0x8000F", 0x8000F, 1.5f, 3, 0, ""},
                 {"bar_0x90018", 0x90018, 0, 5, 0, ""},
                 {"bar_0x90019", 0x90019, 0, 5, 1, "../Form"}};
    for (const Case& c : cases) {
        auto* bar = read(c.name, c.version, new UIScrollbar());
        float lo, hi;
        bar->GetMinMax(lo, hi);
        EXPECT_EQ(lo, c.min) << c.name;
        EXPECT_EQ(bar->GetValue(), c.value) << c.name;
        EXPECT_EQ(bar->GetScrollConstraint(), c.constraint) << c.name;
        EXPECT_EQ(bar->GetSendCommandsTo(), QXString<char>(c.path)) << c.name;
    }
}

TEST_F(ScrollingRecords, CurrentForm) {
    auto* form = read("form_0x90044", 0x90044, new UIScrollingForm());
    EXPECT_EQ(form->GetStoredPair()[0], 0.5f);
    EXPECT_EQ(form->GetStoredPair()[1], 2);
    EXPECT_EQ(form->GetRotation(), 15);
    EXPECT_EQ(form->GetBorders(), tRect<float>(1, 2, 3, 4));
    EXPECT_FALSE(form->UsesInertialScrolling());
    EXPECT_EQ(form->GetScrollerConstraint(), 2);
    EXPECT_EQ(form->GetInitialScrollLocation(), 5);
    EXPECT_EQ(form->GetInertialScroller().GetScale(), 1.5f);
    // Reading stores the initial location 5 but must not mark the scroll to it as done.
    EXPECT_FALSE(form->IsInitialScrollDone());
    ByteString expected = fixture("form_0x90044");
    // The content area read is discarded; the form writes the one it has (no children: its viewing area).
    const tRect<float> content = form->GetContentArea();
    MemStorage area(true);
    writeGeoRect(content, area);
    MemStorage baseRecord(true);
    // The base class's record, written alone, gives the offset of the content area, which follows
    // directly after it. If the base took 40 bytes, bytes 40 to 55 (four floats of 4 bytes) would
    // be replaced.
    form->UIScreenComponent::Write(baseRecord);
    const size_t at = baseRecord.m_buffer.size();
    expected.replace(at, 16, area.m_buffer);
    const ByteString written = write(*form);
    // Serves the failure message only: the index of the first mismatch, or the shorter length if
    // one string is a prefix of the other.
    size_t differs = 2;
    while (differs < written.size() && differs < expected.size() && written[differs] == expected[differs])
        ++differs;
    EXPECT_EQ(written.substr(2), expected.substr(2)) << "first difference at " << differs << " of "
                                                     << written.size() << " (base " << at << ")";
}

TEST_F(ScrollingRecords, OlderForms) {
    struct Case {
        const char* name;
        uint32_t version;
        float rotation;
        tRect<float> borders;
        tRect<float> rect;
    } cases[] = {{"form_0x9002F", 0x9002F, 10, {5, 6, 7, 8}, {0, 0, 20, 200}},
                 {"form_0x90018", 0x90018, 20, {0, 0, 0, 0}, {0, 0, 20, 200}},
                 {"form_0x90014", 0x90014, 0, {0, 0, 0, 0}, {0, 0, 800, 600}}};
    for (const Case& c : cases) {
        auto* form = read(c.name, c.version, new UIScrollingForm());
        EXPECT_EQ(form->GetRotation(), c.rotation) << c.name;
        EXPECT_EQ(form->GetBorders(), c.borders) << c.name;
        // These three results are the same for each version in the table, whereas the current
        // record above gives 2, 5 and false.
        EXPECT_EQ(form->GetScrollerConstraint(), 1) << c.name;
        EXPECT_EQ(form->GetInitialScrollLocation(), 0) << c.name;
        EXPECT_TRUE(form->UsesInertialScrolling()) << c.name;
        tRect<float> r;
        form->GetRect(r);
        EXPECT_EQ(r, c.rect) << c.name;
        EXPECT_EQ(form->GetStoredPair()[0], c.version == 0x90014 ? 9 : 3) << c.name;
    }
}

TEST_F(ScrollingRecords, NonFiniteValuesAndCuts) {
    for (const char* name : {"bar_nan_0x90044", "form_nan_rotation_0x90044", "form_inf_scale_0x90044"}) {
        // With a start position of 0, rfind can match only at the beginning, so this is a prefix
        // test: "bar_nan_0x90044" gives npos and so a scroll bar.
        const bool isForm = std::string(name).rfind("form", 0) == 0;
        ISceneGNode* node = isForm ? static_cast<ISceneGNode*>(new UIScrollingForm()) : new UIScrollbar();
        EXPECT_THROW(read(name, 0x90044, node), IException) << name;
    }
    for (const char* name : {"bar_0x90044", "bar_0x8000E", "form_0x90044", "form_0x90014"}) {
        const ByteString& bytes = fixture(name);
        // The version is taken from the name, as "form_0x90014" gives 0x90014, and must be set on
        // the file here because this loop calls Read directly instead of going through read().
        const uint32_t version = std::string(name).find("8000E") != std::string::npos ? 0x8000E
                                 : std::string(name).find("90014") != std::string::npos ? 0x90014
                                                                                       : 0x90044;
        m_file.SetFormatVersion(version);
        // The id and index are extracted outside EXPECT_THROW, so the shortest cut keeps their two
        // bytes. The full length is excluded, since a complete record reads without an exception:
        // 100 bytes would give the cuts 2 to 99.
        for (size_t cut = 2; cut < bytes.size(); ++cut) {
            // A new node for each cut, so nothing left by a read that stopped halfway reaches the
            // next; the unique_ptr frees it.
            std::unique_ptr<ISceneGNode> node(name[0] == 'f' ? static_cast<ISceneGNode*>(new UIScrollingForm())
                                                             : new UIScrollbar());
            MemStorage in(bytes.substr(0, cut), false);
            uint32_t id, index;
            in >> id >> index;
            EXPECT_THROW(node->Read(&m_file, in), IException) << name << " cut at " << cut;
        }
    }
}

} // namespace scrollingrecordstest
