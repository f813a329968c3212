// The multi-line edit's content manager over the fixed-advance font: lazy layout (one layout per change
// however many readers follow), the size-to-constraints box, the constraint setter's reports, row visibility,
// the grey italic placeholder, and the content record with its constraints.
#include <gtest/gtest.h>

#include <string>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Text/Edit/MleContentMgr.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "AppFramework/Text/TextFakes.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace mlecontenttest {

using R = tRect<float>;

// An owner whose finalized rectangle the test sets and which counts bounds notifications.
class Owner : public UIScreenComponent {
public:
    tRect<float> GetFinalizedWorldRect() override { return rect; }
    void OnBoundsChanged() override { ++boundsChanged; }
    tRect<float> rect{0, 0, 100, 200};
    int boundsChanged = 0;
};

class MleContent : public textfakes::FixedFontTest {
protected:
    // Lines of ten-pixel characters, one row per paragraph.
    static void setText(MleContentMgr& m, const wchar_t* text) {
        // The text goes straight into the column, past the manager, so markDirty is what makes the
        // next update lay it out.
        m.activeColumn().SetFormattedText(QXString<wchar_t>(text));
        m.markDirty();
    }
};

// Choosing fonts is part of a layout, so an unchanged m_fontsChosen means that no layout ran. How
// far one layout raises the count is not pinned, hence the greater-than comparisons.
TEST_F(MleContent, LaysOutOncePerChange) {
    Owner owner;
    MleContentMgr m(2);
    m.SetOwner(&owner);
    setText(m, L"abc\ndef");
    m.updateIfDirty();
    EXPECT_FALSE(m.reflowPending());
    // Taking the flag also clears it: true here, false below after updates that found nothing to
    // do.
    EXPECT_TRUE(m.takeRedrawPending());
    EXPECT_EQ(m.contentRect().right, 100.0f);
    const int after = font->m_fontsChosen;
    for (int i = 0; i < 5; ++i) {
        m.updateIfDirty();
        m.IsRowVisible(0, R(0, 0, 100, 200), false);
    }
    EXPECT_EQ(font->m_fontsChosen, after);
    EXPECT_FALSE(m.takeRedrawPending());

    // A change, or a moved owner, lays out again.
    m.markDirty();
    m.updateIfDirty();
    const int second = font->m_fontsChosen;
    EXPECT_GT(second, after);
    // No markDirty here: the update itself has to notice that the owner's rectangle has changed
    // since the last layout.
    owner.rect = R(0, 0, 120, 200);
    m.updateIfDirty();
    EXPECT_GT(font->m_fontsChosen, second);
    EXPECT_EQ(m.contentRect().right, 120.0f);
    EXPECT_EQ(owner.boundsChanged, 0);
}

// No owner is set, so the box comes from the text and the constraints alone. The width is the
// widest row clamped to minW..maxW, the height is the row count clamped to minRows..maxRows, times
// 16: ten rows with a maximum of five give 80.
TEST_F(MleContent, SizesToConstraints) {
    struct Case {
        const wchar_t* text;
        int32_t minW, maxW, minRows, maxRows;
        float width, height;
        int scrollBefore, scrollAfter;
    };
    // Rows are 16 high with the fixed font.
    const Case cases[] = {
        {L"abc", 50, 200, 1, 5, 50, 16, 0, 0},                                   // 30 px: the minimum
        {L"abcdefghijklmnopqrstuvwxyzabcd", 50, 200, 1, 5, 200, 32, 0, 0},       // 300 px: wraps at 200
        {L"abcdefghijklmnopqrstuvwxyzabcd", 100, 100, 1, 5, 100, 48, 0, 0},      // exactly 100
        {L"ab\ncd", 50, 200, 3, 5, 50, 48, 2, 1},                                // one row added, scroll up
        {L"a\nb\nc\nd\ne\nf\ng\nh\ni\nj", 50, 200, 1, 5, 50, 80, 0, 0},          // five of ten rows
    };
    for (const Case& k : cases) {
        MleContentMgr m(2);
        m.SetSizeToConstraints(&k.minW, &k.maxW, &k.minRows, &k.maxRows);
        m.setSizeToConstraintsFlag(true);
        setText(m, k.text);
        // Set before the update because the layout adjusts it: padding two rows to three moves it
        // from 2 to 1.
        m.scrollPosition().y = k.scrollBefore;
        m.updateIfDirty();
        const R& box = m.contentRect();
        EXPECT_EQ(box.right - box.left, k.width) << std::wstring(k.text);
        EXPECT_EQ(box.bottom - box.top, k.height) << std::wstring(k.text);
        // The left edge depends on the minimum width, not on the resulting one: the second case is
        // 200 wide, starts at -25 and so ends at 175.
        EXPECT_EQ(box.left, -float(k.minW / 2)) << std::wstring(k.text);
        EXPECT_EQ(m.scrollPosition().y, k.scrollAfter) << std::wstring(k.text);
    }
}

// The cases share one manager, so their order matters: each starts from the values the previous
// one left, beginning with 100, 100, 3 and 5.
TEST_F(MleContent, ConstraintSetterReports) {
    using P = MleContentMgr::PropertyId;
    Owner owner;
    MleContentMgr m(2);
    m.SetOwner(&owner);
    const int32_t ten = 10, five = 5, hundred = 100, three = 3, two = 2, six = 6;
    struct Case {
        const int32_t *minW, *maxW, *minRows, *maxRows;
        // The expected return value: the properties passed in, in parameter order, then
        // kSizeToConstraints, or an empty list if no given value differs. A null pointer means
        // that the constraint is not given.
        std::vector<P> reported;
        uint32_t minWidth, maxWidth, minRowsAfter, maxRowsAfter;
    };
    const Case cases[] = {
        // 10 > 5 is refused; the given ones show their values again.
        {&ten, &five, nullptr, nullptr, {P::kMinWidth, P::kMaxWidth, P::kSizeToConstraints}, 100, 100, 3, 5},
        // The current values: nothing.
        {&hundred, nullptr, &three, nullptr, {}, 100, 100, 3, 5},
        {&ten, nullptr, nullptr, &six, {P::kMinWidth, P::kMaxRows, P::kSizeToConstraints}, 10, 100, 3, 6},
        {nullptr, nullptr, &six, &two, {P::kMinRows, P::kMaxRows, P::kSizeToConstraints}, 10, 100, 3, 6},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(m.SetSizeToConstraints(k.minW, k.maxW, k.minRows, k.maxRows), k.reported);
        EXPECT_EQ(m.minWidth(), k.minWidth);
        EXPECT_EQ(m.maxWidth(), k.maxWidth);
        EXPECT_EQ(m.minRows(), k.minRowsAfter);
        EXPECT_EQ(m.maxRows(), k.maxRowsAfter);
    }
    // Accepted changes stay silent while the flag is off. Once it is on, the new minimum of 5
    // notifies the owner, and the count of 1 covers both calls below.
    EXPECT_EQ(owner.boundsChanged, 0);
    m.setSizeToConstraintsFlag(true);
    m.SetSizeToConstraints(&five, nullptr, nullptr, nullptr);
    EXPECT_EQ(owner.boundsChanged, 1);
}

TEST_F(MleContent, RowVisibility) {
    Owner owner;
    MleContentMgr m(2);
    m.SetOwner(&owner);
    // No update is called in this test, so IsRowVisible has to bring the layout up to date before
    // it looks at row positions.
    setText(m, L"a\nb\nc");
    // Rows at 0, 16 and 32, each 16 high.
    EXPECT_TRUE(m.IsRowVisible(1, R(0, 16, 100, 32), false));
    // With false the whole row has to lie inside, and its bottom at 32 is past 31. With true one
    // edge inside is enough.
    EXPECT_FALSE(m.IsRowVisible(1, R(0, 16, 100, 31), false));
    EXPECT_TRUE(m.IsRowVisible(1, R(0, 16, 100, 31), true));
    EXPECT_FALSE(m.IsRowVisible(1, R(0, 20, 100, 30), true)); // covers the rectangle, both edges outside
    EXPECT_FALSE(m.IsRowVisible(7, R(0, 0, 100, 200), true));
}

TEST_F(MleContent, PlaceholderCentredGreyItalic) {
    Owner owner;
    MleContentMgr m(2);
    m.SetOwner(&owner);
    IFontStyle centred;
    centred.m_horzAlign = 1;
    // The placeholder takes its alignment from the column's default style: (100 - 40) / 2 gives
    // the offset of 30 checked below.
    m.activeColumn().SetDefaultFontStyle(centred);
    m.SetEditDescription(QXString<wchar_t>(L"Type")); // 40 px
    m.updateIfDirty();
    const TText2& p = m.placeholder();
    EXPECT_EQ(p.GetAlignOffset().x, 30.0f);
    EXPECT_EQ(p.GetAlignOffset().y, 0.0f);
    EXPECT_EQ(p.GetFontStyle().m_textColor, IRGB(178, 178, 178, 255));
    EXPECT_EQ(p.GetFontDesc().m_effects & 0x02, 0x02);
    EXPECT_FALSE(m.reflowPending());

    // An equal description changes nothing.
    m.SetEditDescription(QXString<wchar_t>(L"Type"));
    EXPECT_FALSE(m.reflowPending());
}

TEST_F(MleContent, RunAndRowProperties) {
    Owner owner;
    MleContentMgr m(2);
    m.SetOwner(&owner);
    setText(m, L"plainbold\nnext");
    // Characters 5 to 8 are "bold"; the end, 9, is exclusive and is the position of the line feed.
    m.activeColumn().SetBold(TSelection(5, 9), true);
    m.markDirty();
    std::list<TSelection> ranges;
    // The selection crosses the style change at 5, so it splits into two runs with one value and
    // one range each: false for 2..5, true for 5..7.
    auto props = m.parseRunProps(MleContentMgr::kBold, TSelection(2, 7), ranges);
    EXPECT_EQ(props.bold, std::vector<bool>({false, true}));
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_TRUE(props.italic.empty());
    EXPECT_TRUE(props.ptSizes.empty());
    props = m.parseRunProps(MleContentMgr::RUN_PROP_NAME(12), TSelection(2, 7), ranges);
    EXPECT_TRUE(props.bold.empty());

    std::vector<int32_t> aligns;
    m.activeColumn().GetRowPtr(1)->SetHorzAlign(2);
    // Row 0 takes ten positions with its line feed, so 0..12 reaches into row 1 and yields one
    // alignment per row.
    m.GetHorzAlign(TSelection(0, 12), ranges, aligns);
    EXPECT_EQ(aligns, std::vector<int32_t>({0, 2}));
    EXPECT_EQ(ranges.size(), 2u);
}

TEST_F(MleContent, RecordKeepsConstraints) {
    FileBase file;
    file.SetFormatVersion(0x90044);
    MleContentMgr m(2);
    const int32_t minW = 40, maxW = 300, minRows = 2, maxRows = 9;
    m.SetSizeToConstraints(&minW, &maxW, &minRows, &maxRows);
    m.setSizeToConstraintsFlag(true);
    setText(m, L"ab\ncd");
    m.activeColumn().RegisterSharedResources(file);
    MemStorage out(true);
    m.Write(&file, out);
    const ByteString bytes = out.m_buffer;
    // Guards the iterator arithmetic below, which steps back 6 and 3 bytes from the end.
    ASSERT_GE(bytes.size(), 16u);

    {
        MleContentMgr back(2);
        MemStorage in(bytes, false);
        back.Read(&file, in, true);
        EXPECT_EQ(in.Tell(), in.Size());
        EXPECT_TRUE(back.sizeToConstraints());
        EXPECT_EQ(back.minWidth(), 40u);
        EXPECT_EQ(back.maxWidth(), 300u);
        EXPECT_EQ(back.minRows(), 2u);
        EXPECT_EQ(back.maxRows(), 9u);
        EXPECT_EQ(back.activeColumn().GetRowCount(), m.activeColumn().GetRowCount());
        // Writing back what was read has to give identical bytes, which also covers content that
        // has no check of its own above.
        MemStorage again(true);
        back.Write(&file, again);
        EXPECT_EQ(again.m_buffer, bytes);
    }
    {
        // With another sizing option no constraints are read.
        MleContentMgr old(2);
        MemStorage in(bytes, false);
        old.Read(&file, in, false);
        // The four values in the storage's compact form: 40, 300 (0xFE and two bytes), 2, 9.
        EXPECT_EQ(in.Tell() + 6, in.Size());
        // The constraints come last in the record. 0x28 is 40; after 0xFE come the low and the
        // high byte, 0x2C + 0x01 * 256 = 300.
        const ByteString tail(bytes.end() - 6, bytes.end());
        EXPECT_EQ(tail, ByteString({0x28, 0xFE, 0x2C, 0x01, 0x02, 0x09}));
        EXPECT_FALSE(old.sizeToConstraints());
        EXPECT_EQ(old.minWidth(), 100u);
    }
    {
        MleContentMgr cut(2);
        // Dropping 3 of the 6 constraint bytes leaves 28 FE 2C, so the record breaks off inside
        // the maximum width and the read has to throw.
        MemStorage in(ByteString(bytes.begin(), bytes.end() - 3), false);
        EXPECT_THROW(cut.Read(&file, in, true), IException);
    }
}

} // namespace mlecontenttest
