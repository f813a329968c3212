// The single-line edit as a node: defaults, flags and limits, scrolling, the hint and the mask when drawn,
// sizing to content, the record (round trip, struct-built records of older formats, truncation), and a
// password edit that keeps its text out of its record and its Text property.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "../TextFakes.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "AppFramework/Text/TextRecordCases.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/TextureRaster.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace sletest {

using textfakes::FixedFontTest;

std::wstring textOf(UISingleLineEdit& e) {
    QXString<wchar_t> out;
    e.GetSleText(out);
    return std::wstring(out);
}

// Reads through the generic property interface, which for a password gives the mask where textOf
// gives the real text; "?" stands for no value at all.
std::string propText(UISingleLineEdit& e, const _data_member_info& info) {
    IPropertyList out;
    e.Get(&info, out, ISceneGNode::ValueAs_t());
    return out.empty() ? std::string("?") : std::string(out.front().value.toString());
}

bool contains(const textfakes::Log& log, const std::string& part) {
    for (const std::string& line : log)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

TEST(SingleLineEdit, DefaultsFlagsAndLimits) {
    UISingleLineEdit e;
    ASSERT_NE(e.GetName(), nullptr);
    EXPECT_EQ(*e.GetName(), "SLE");
    EXPECT_EQ(e.GetWidth(), 200);
    EXPECT_EQ(e.GetHeight(), 25);
    EXPECT_EQ(e.GetRange(), 0);
    EXPECT_EQ(e.GetMaxNumChars(), 100u);
    EXPECT_TRUE(e.GetTabStop());
    EXPECT_EQ(e.GetAutoHLTextColor().GetPacked(), 0xFFFFFFFFu);
    EXPECT_EQ(e.GetAutoHLBGColor().GetPacked(), 0xFF000000u);
    EXPECT_EQ(e.GetEditFlags(), 1u);
    EXPECT_TRUE(e.GetAllowScalingAndRotation());

    // Bit 4 forces upper case and bit 8 lower. Asking for both drops both and keeps the rest: 13 =
    // 8 + 4 + 1 leaves 1, while 9 = 8 + 1 stands.
    for (auto [set, want] : {std::pair{12u, 0u}, std::pair{13u, 1u}, std::pair{4u, 4u}, std::pair{9u, 9u}}) {
        e.SetEditFlags(set);
        EXPECT_EQ(e.GetEditFlags(), want) << set;
    }

    e.SetEditFlags(0);
    e.SetSleText(L"abcdef");
    e.MoveCursor(TCursor(5, 0));
    // A lower limit cuts the text already there, and the caret at 5 is pulled back to the new end.
    e.SetMaxNumChars(3);
    EXPECT_EQ(textOf(e), L"abc");
    TCursor c;
    e.GetCursor(c);
    EXPECT_EQ(c.Index(), 3);

    // SetSleText is not held to the limit, still 3 here: all five characters go in, as the caret
    // stopping at 5 below shows.
    e.SetSleText(L"12345");
    e.ScrollTo(3, 0, false, false);
    e.ScrollTo(7, 0, false, false);
    EXPECT_EQ(e.GetScroll().x, 3) << "beyond the text: nothing changes";
    e.MoveCursor(TCursor(1, 0));
    EXPECT_EQ(e.GetScroll().x, 1) << "a caret before the first visible character scrolls back";
    e.MoveCursor(TCursor(40, 0));
    e.GetCursor(c);
    EXPECT_EQ(c.Index(), 5);
}

TEST(SingleLineEdit, SelectedTextLeavesTheCaretAfterIt) {
    UISingleLineEdit e;
    e.SetSleText(L"hello world");
    // The caret lands at the start of the replaced range plus the new length: 6 + 5 = 11.
    e.SetSelectedSleText(L"there", TSelection(6, 11));
    EXPECT_EQ(textOf(e), L"hello there");
    TCursor c;
    e.GetCursor(c);
    EXPECT_EQ(c.Index(), 11);
    e.SetEditFlags(UISingleLineEdit::kUpperCase);
    // Forced case touches only the inserted text; "there" keeps its lower case.
    e.SetSelectedSleText(L"big", TSelection(0, 5));
    EXPECT_EQ(textOf(e), L"BIG there");
    e.GetCursor(c);
    EXPECT_EQ(c.Index(), 3);
}

class SingleLineEditDrawing : public FixedFontTest {
protected:
    void SetUp() override {
        FixedFontTest::SetUp();
        drawing.AttachCanvas(canvas.get());
    }
    void TearDown() override {
        drawing.AttachCanvas(nullptr);
        FixedFontTest::TearDown();
    }
    void draw(UISingleLineEdit& e) {
        // The logs start empty for each draw, since the checks that something was not drawn would
        // otherwise match an earlier draw.
        font->m_log.clear();
        fills->m_log.clear();
        IDrawContext dc(&drawing, nullptr, tRect<int>(0, 0, 400, 100));
        e.DrawTraversal(dc);
    }
    CountedPointer<rastertest::RasterCanvas> canvas{new rastertest::RasterCanvas(400, 100, kPix32)};
};

TEST_F(SingleLineEditDrawing, HintMaskAndSizing) {
    UISingleLineEdit e;
    e.setEditDirections(L"Name");
    draw(e);
    EXPECT_TRUE(contains(font->m_log, "Name FFB2B2B2")) << ::testing::PrintToString(font->m_log);
    EXPECT_NE(e.GetContent().m_directionsRun.GetFontDesc().m_effects & 2, 0) << "italic";
    e.SetSleText(L"x");
    draw(e);
    EXPECT_FALSE(contains(font->m_log, "Name")) << "text replaces the hint";
    EXPECT_TRUE(contains(font->m_log, " x FF000000"));

    UISingleLineEdit p;
    p.SetPassword(true);
    p.SetSleText(L"abc");
    draw(p);
    EXPECT_TRUE(contains(font->m_log, "***")) << ::testing::PrintToString(font->m_log);
    EXPECT_FALSE(contains(font->m_log, "abc"));
    EXPECT_EQ(textOf(p), L"abc");
    EXPECT_EQ(propText(p, g_PropDef_Text), "***") << "the property reads the mask";

    UISingleLineEdit s;
    s.SetSizeTo(MSizeMove::kSizeToContent);
    // Width is the text plus 2, so abcd gives 4 * 10 + 2 = 42. Empty and one-character texts get
    // 32, which is not a general minimum: "a b" comes out narrower at 27.
    struct Case {
        const wchar_t* text;
        float width;
    } cases[] = {{L"", 32}, {L"a", 32}, {L"abcd", 42}, {L"a b", 27}};
    for (const Case& c : cases) {
        s.SetSleText(c.text);
        EXPECT_EQ(s.GetWidth(), c.width) << std::wstring(c.text).size();
        EXPECT_EQ(s.GetHeight(), 18);
    }
}

TEST_F(SingleLineEditDrawing, CaretGeometryScrolls) {
    UISingleLineEdit e;
    e.SetSleText(L"abcdefghijklmnopqrstuvwxyz"); // 10 px a character in a 200 px edit
    TCursor c(8, 0);
    tPoint<float> p;
    e.ScrollTo(8, 0, false, false);
    // Mapping the caret also scrolls the edit, so this call changes state. The caret stands at the
    // first visible position, 8, so the view goes back to 4 and x is (8 - 4) * 10 = 40.
    e.mapCursorToPixels(c, p, nullptr);
    EXPECT_EQ(e.GetScroll().x, 4) << "at the first visible position the view goes back by 4";
    EXPECT_EQ(p.x, 40);
    e.ScrollTo(3, 0, false, false);
    c = TCursor(3, 0);
    e.mapCursorToPixels(c, p, nullptr);
    EXPECT_EQ(e.GetScroll().x, 0) << "or to 0 from below 5";
    c = TCursor(25, 0);
    // The 20 characters from f to y measure 19 * 10 + 4 = 194 px; e would make it 204, over the
    // 200 px, so the view starts at index 5.
    e.mapCursorToPixels(c, p, nullptr);
    // "i" is 4 px wide: "f" to "y" (194 px) fit, "e" would not.
    EXPECT_EQ(e.GetScroll().x, 5) << "past the right edge the text up to the caret is right-aligned";
    EXPECT_EQ(p.x, 194);
}

// Records: a full round trip, and the edit's own part against struct-built records.
class SingleLineEditRecord : public ::testing::Test {
protected:
    void SetUp() override {
        texttest::registerRecordFonts(file);
        cases = texttest::recordCases("AppFramework/Text/sle_records.py");
        ASSERT_EQ(cases.size(), 5u);
    }
    using Fixture = texttest::RecordCase;
    void read(const std::string& name, UISingleLineEdit& e) {
        const Fixture& f = cases.at(name);
        // The layout depends on the file's format version, so the record's own is set before
        // reading. Ending exactly at the last byte shows that the reader took neither too little
        // nor too much.
        file.SetFormatVersion(f.version);
        MemStorage in(f.bytes, false);
        e.readOwnRecord(&file, in);
        EXPECT_EQ(in.Tell(), in.Size()) << name;
    }
    ByteString written(UISingleLineEdit& e) {
        // The edit joins the file only for the writing, with its shared resources registered
        // before Write. RemoveChild with false leaves the edit alive, as callers go on using it
        // and delete it themselves.
        file.InsertChild(&e, -1);
        e.RegisterSharedResources(file);
        MemStorage out(true);
        e.Write(out);
        file.RemoveChild(&e, false);
        return out.m_buffer;
    }
    FileBase file{"Scene"};
    std::map<std::string, Fixture> cases;
};

TEST_F(SingleLineEditRecord, ReadsTheFormatsOfEachVersion) {
    struct Case {
        const char* name;
        unsigned flags;
        int maximum;
        bool readOnly, password;
        int mask;
        const wchar_t* text;
        const wchar_t* hint;
        bool scaling, transparent;
    } reads[] = {
        {"opaque_style", 1, 100, false, false, 42, L"Hi", L"", false, false},
        {"no_hint", 5, 20, true, false, 42, L"Abc", L"", false, false},
        {"with_hint", 1, 300, false, true, 35, L"pw", L"Name", false, true},
        {"scaling_off", 1, -1, false, false, 42, L"Gr\u00fc\u00dfe", L"", false, false},
        {"scaling_on", 8, 100, false, false, 42, L"x", L"Hint", true, false},
    };
    for (const Case& c : reads) {
        UISingleLineEdit e;
        read(c.name, e);
        EXPECT_EQ(e.GetEditFlags(), c.flags) << c.name;
        // The edit returns the maximum unsigned; the cast lets a stored -1 compare as itself.
        EXPECT_EQ(int(e.GetMaxNumChars()), c.maximum) << c.name;
        EXPECT_EQ(e.IsReadOnly(), c.readOnly) << c.name;
        EXPECT_EQ(e.IsPassword(), c.password) << c.name;
        EXPECT_EQ(e.GetPasswordChar(), c.mask) << c.name;
        // The with_hint record is a password edit that does carry its text, and reading still
        // loads it, although Write leaves a password's text out.
        EXPECT_EQ(textOf(e), c.text) << c.name;
        EXPECT_EQ(std::wstring(e.GetEditDirections()), c.hint) << c.name;
        // A new edit starts with scaling allowed, so the rows with false show that reading
        // replaces the default.
        EXPECT_EQ(e.GetAllowScalingAndRotation(), c.scaling) << c.name;
        EXPECT_EQ(e.GetEditFontStyle().m_transparent, c.transparent) << c.name;
    }
}

TEST_F(SingleLineEditRecord, TruncatedRecordsThrow) {
    for (const auto& [name, f] : cases) {
        file.SetFormatVersion(f.version);
        // Each length from nothing to one byte short is tried on a new edit, so no field, even the
        // last, may be treated as optional.
        for (size_t cut = 0; cut < f.bytes.size(); ++cut) {
            MemStorage in(ByteString(f.bytes.substr(0, cut)), false);
            UISingleLineEdit e;
            EXPECT_THROW(e.readOwnRecord(&file, in), IException) << name << " cut at " << cut;
        }
    }
}

TEST_F(SingleLineEditRecord, RoundTripsAndKeepsPasswordsOut) {
    auto* e = new UISingleLineEdit("Login");
    // The text goes in before lower case is forced, so its capital G stays; reading it back under
    // the same flag must not change it either.
    e->SetSleText(L"Gr\u00fc\u00dfe 42");
    e->setEditDirections(L"Your name");
    e->SetEditFlags(8);
    e->SetMaxNumChars(30);
    const ByteString first = written(*e);
    file.SetFormatVersion(file.GetFormatVersion());
    MemStorage in(first, false);
    uint32_t id = 0, name = 0;
    in >> id >> name; // the node's id and name are read by the scene reader
    auto* back = new UISingleLineEdit();
    back->Read(&file, in);
    EXPECT_EQ(in.Tell(), in.Size());
    EXPECT_EQ(textOf(*back), L"Gr\u00fc\u00dfe 42") << "forced case applies to what comes after";
    EXPECT_EQ(back->GetEditFlags(), 8u);
    // Byte for byte after the node's resource id, which the file gives each node.
    EXPECT_EQ(written(*back).substr(2), first.substr(2));

    auto* pw = new UISingleLineEdit("Password");
    pw->SetPassword(true);
    pw->SetSleText(L"s3cret");
    const ByteString saved = written(*pw);
    const std::string bytes(saved.begin(), saved.end());
    // In 16-bit little-endian text, s3 begins with the bytes s, 0, 3. The length is given because
    // the zero would end a C string, and the literal is split so that the 3 does not join the
    // octal escape.
    EXPECT_EQ(bytes.find(std::string("s\0"
                                     "3",
                                     3)),
              std::string::npos)
        << "no typed character in the record";
    MemStorage again(saved, false);
    again >> id >> name;
    auto* loaded = new UISingleLineEdit();
    loaded->Read(&file, again);
    EXPECT_EQ(again.Tell(), again.Size()) << "the record keeps its layout";
    EXPECT_TRUE(loaded->IsPassword());
    // The password flag comes back but the text does not, so a loaded password edit starts blank.
    EXPECT_EQ(textOf(*loaded), L"");
    EXPECT_EQ(textOf(*pw), L"s3cret") << "only GetSleText gives the password";
    EXPECT_EQ(propText(*pw, g_PropDef_Text).find('s'), std::string::npos);
    // The helper written() took the first three out of the file again and loaded was never put in,
    // so the test deletes all four itself.
    for (UISingleLineEdit* n : {e, back, pw, loaded})
        delete n;
}

} // namespace sletest
