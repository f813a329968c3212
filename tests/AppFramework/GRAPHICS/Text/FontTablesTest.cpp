// Font descriptions and styles: equality, the outline record's life, and the per-file tables' ids.
#include <cmath>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Text/IUniqueFontTable.h"

namespace fonttablestest {

// An id is the entry's position, so the order of registration matters to the rest of the test: the
// default description gets 0, "Arial" 1, "arial" 2 and the tilted font further down 3.
TEST(FontTables, IdsByPosition) {
    IUniqueFontTable fonts;
    const IFontDesc arial12("Arial", 12, 0, 1, 0, 0);
    EXPECT_EQ(fonts.RegisterFont(IFontDesc()), 0u);
    EXPECT_EQ(fonts.RegisterFont(arial12), 1u);
    EXPECT_EQ(fonts.RegisterFont(IFontDesc("arial", 12, 0, 1, 0, 0)), 2u) << "face names compare with case";
    EXPECT_EQ(fonts.RegisterFont(IFontDesc("Arial", 12, 0, 1, 0, 0)), 1u) << "an equal entry keeps its id";
    EXPECT_EQ(fonts.size(), 3u);
    EXPECT_EQ(fonts.GetID(arial12), 1u);
    EXPECT_EQ(fonts.GetID(IFontDesc(99, 0, 0, 0, 0)), IUniqueFontTable::kNoID);
    EXPECT_EQ(fonts.GetFont(1), arial12);
    // With three entries, 3 is the first position past the end and 0xFFFFFFFF the largest possible
    // id. Both answer a fallback of Arial at 10 points.
    for (uint32_t missing : {3u, 0xFFFFFFFFu}) {
        EXPECT_EQ(fonts.GetFont(missing).m_faceName, "Arial");
        EXPECT_EQ(fonts.GetFont(missing).m_pointSize, 10);
    }

    // A NaN angle never equals itself, but the table matches it with an entry of NaN angle, so it keeps
    // one id (and its face) instead of answering "none".
    IFontDesc tilted("Courier", 9, 0, 0, std::nanf(""), 0);
    EXPECT_NE(tilted, tilted);
    const uint32_t id = fonts.RegisterFont(tilted);
    EXPECT_EQ(id, 3u);
    EXPECT_EQ(fonts.RegisterFont(tilted), id);
    EXPECT_EQ(fonts.GetID(tilted), id);
    EXPECT_EQ(fonts.GetFont(id).m_faceName, "Courier");
    EXPECT_EQ(fonts.size(), 4u);

    // A file's records keep their positions even when equal.
    fonts.clear();
    // Clearing restarts the positions at 0. Append adds the second equal entry where RegisterFont
    // would have answered the first one's id, and GetID then finds the earlier of the two.
    EXPECT_EQ(fonts.Append(arial12), 0u);
    EXPECT_EQ(fonts.Append(arial12), 1u);
    EXPECT_EQ(fonts.GetID(arial12), 0u);

    // Styles follow the same rule as fonts, but an id past the end, 7 with two entries, answers a
    // default style.
    IUniqueStyleTable styles;
    IFontStyle red(IRGB(255, 0, 0), IRGB(0, 0, 0), false, 1, 2, 0);
    EXPECT_EQ(styles.RegisterStyle(IFontStyle()), 0u);
    EXPECT_EQ(styles.RegisterStyle(red), 1u);
    EXPECT_EQ(styles.RegisterStyle(red), 1u);
    EXPECT_EQ(styles.GetStyle(1), red);
    EXPECT_EQ(styles.GetStyle(7), IFontStyle());
}

TEST(FontStyles, OutlineRecord) {
    IFontStyle style;
    EXPECT_EQ(style.GetLineWidth(), 1);
    style.SetLineWidth(4);
    EXPECT_EQ(style.GetRenderStyle(), 3) << "a line width switches render style 0 to 3";
    EXPECT_EQ(style.GetLineWidth(), 4);

    IFontStyle outlined;
    outlined.SetRenderStyle(1);
    outlined.SetLineStyle(2);
    EXPECT_EQ(outlined.GetRenderStyle(), 1) << "render style 1 stays";
    EXPECT_EQ(outlined.GetLineStyle(), 2);
    EXPECT_EQ(outlined.GetLineWidth(), 1);

    IFontStyle copy(outlined);
    EXPECT_EQ(copy, outlined);
    copy.SetLineWidth(9);
    EXPECT_EQ(outlined.GetLineWidth(), 1) << "copies own their record";
    EXPECT_NE(copy, outlined);
    copy = outlined;
    EXPECT_EQ(copy.GetLineWidth(), 1);

    // Going back to render style 0 drops the outline settings: line style 2 reads as 0 again, and
    // the style equals a fresh one.
    outlined.SetRenderStyle(0);
    EXPECT_EQ(outlined.GetLineWidth(), 1);
    EXPECT_EQ(outlined.GetLineStyle(), 0);
    EXPECT_EQ(outlined, IFontStyle());
    copy = IFontStyle();
    EXPECT_EQ(copy.GetRenderStyle(), 0);
    EXPECT_EQ(copy.GetLineWidth(), 1);

    // The last argument is the render style. The line width reads 1 although both numbers before
    // it are 0.
    const IFontStyle made(IRGB(1, 2, 3), IRGB(4, 5, 6), true, 0, 0, 2);
    EXPECT_EQ(made.GetRenderStyle(), 2);
    EXPECT_EQ(made.GetLineWidth(), 1);
}

} // namespace fonttablestest
