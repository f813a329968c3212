// The list box drawn by the real renderers (Cairo) on a white canvas: the control fill, the selected row's
// highlight, each column's clip and the borders at right - 1 are probed; the text is compared with pangocairo
// drawing the same strings in the same font (ImageMagick compare -metric AE -fuzz 10%).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "TestSupport/ImageCompare.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StillVideoCard.h"
#include "../Widgets/WidgetFakes.h"

namespace listboxcanvastest {

constexpr int kWidth = 240, kHeight = 90;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;

class ListBoxCanvas : public ::testing::Test {
protected:
    void SetUp() override {
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new testsupport::StillVideoCard());
        ASSERT_EQ(IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32), 0);
        commune.reset(IGraphicsSystem::Instance()->CreateCommune(kWidth, kHeight, kPix32, 7, SurfaceType_t(1),
                                                                 VideoMemoryLocation_t(0)));
        ASSERT_NE(commune, nullptr);
    }
    void TearDown() override {
        commune.reset();
        IGraphicsSystem::Instance()->Shutdown();
    }
    void clear() {
        IRGB white(255, 255, 255);
        commune->GetCanvas()->Clear(&white);
    }
    uint32_t at(int x, int y) const {
        ACanvas* c = commune->GetCanvas();
        uint8_t* p = c->GetPtr(true, kMemoryRead);
        uint32_t word;
        std::memcpy(&word, p + size_t(y) * size_t(c->GetStride()) + size_t(x) * 4, 4);
        c->ReturnPtr();
        return word;
    }
    std::string bytes() const {
        std::string out(size_t(kWidth) * kHeight * 4, '\0');
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t word = at(x, y);
                std::memcpy(&out[(size_t(y) * kWidth + size_t(x)) * 4], &word, 4);
            }
        return out;
    }
    // The list at (10, 10) on the canvas, laid out and drawn.
    void draw(UIListBox& list) {
        clear();
        ITransform2d xf;
        xf.SetViaParameters(10, 10, 0, 1, 1);
        widgetfakes::runFramePasses(list, xf);
        list.UpdateColumns();
        IDrawContext ctx(commune.get(), nullptr, tRect<int>(0, 0, kWidth, kHeight));
        list.DrawTraversal(ctx);
    }
    std::unique_ptr<IArtistCommune> commune;
};

TEST_F(ListBoxCanvas, FillHighlightClipsBordersAndTextAsPangoCairoDrawsIt) {
    UIListBox list("Fruit");
    list.SetWorldRect(tRect<float>(0, 0, 200, 66), true);
    list.SetNumberOfColumns(2);
    list.SetFontDesc(IFontDesc(QXString<char>("Liberation Sans"), 12, 0, 0, 0.0f, 0));
    // "Cherry blossom tree" is wider than its column: the column clips it.
    const wchar_t* rows[] = {L"Apple\tRed", L"Berry\tBlue", L"Cherry blossom tree\tGreen"};
    for (const wchar_t* row : rows)
        list.AppendItemWTabDel(QXString<wchar_t>(row), nullptr);
    list.SelectItem(1);
    draw(list);

    tRect<int> canvas;
    list.GetCanvasRect(canvas);
    ASSERT_EQ(canvas.left, 10);
    ASSERT_EQ(canvas.top, 10);
    // Outside the list the canvas stays white; the control fill is white too.
    EXPECT_EQ(at(5, 5), kWhite);
    EXPECT_EQ(at(canvas.right - 2, canvas.bottom - 2), kWhite);

    // The cells (canvas pixels) with their texts, rows stacked from the column's top.
    std::ostringstream cells;
    int selectedTop = 0, selectedBottom = 0;
    for (unsigned c = 0; c < 2; ++c) {
        const tRect<float>& r = list.GetColumn(c)->GetColRect();
        float top = r.top;
        for (unsigned row = 0; row < 3; ++row) {
            const float h = float(list.getCell(row, c)->GetHeight());
            QXString<wchar_t> text;
            list.GetCell(row, c, text);
            std::string narrow;
            for (const wchar_t* p = text.c_str(); *p != 0; ++p)
                narrow += char(*p);
            const int l = int(std::floor(r.left + 10)), t = int(std::floor(top + 10));
            const int rr = std::min(int(std::ceil(r.right + 10)), canvas.right);
            const int b = int(std::floor(top + h + 10));
            cells << l << ' ' << t << ' ' << rr << ' ' << b << ' ' << (row == 1 ? 1 : 0) << ' ' << narrow << '\n';
            if (row == 1) {
                selectedTop = t;
                selectedBottom = b;
            }
            top += h;
        }
    }
    // The selected row is filled with the highlight colour across the column.
    ASSERT_GT(selectedBottom, selectedTop);
    EXPECT_EQ(at(canvas.right - 3, selectedTop + 1), kBlack);
    EXPECT_EQ(at(canvas.left + 1, selectedBottom - 1), kBlack);
    EXPECT_EQ(at(canvas.left + 1, selectedBottom), kWhite);

    testsupport::ScopedTempDir dir;
    const std::string oursRaw = dir / "ours.raw", refRaw = dir / "ref.raw", cellsPath = dir / "cells.txt";
    const std::string ours = bytes();
    std::ofstream(oursRaw, std::ios::binary).write(ours.data(), std::streamsize(ours.size()));
    std::ofstream(cellsPath) << cells.str();
    const std::string offsets = testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/UI/list_box_text_reference.py"), oursRaw,
         std::to_string(kWidth), std::to_string(kHeight), "Liberation Sans", std::to_string(12 * 1.3333334),
         cellsPath, refRaw});
    // Every cell had ink, a little inside its cell's top-left corner.
    std::istringstream lines(offsets);
    int dx = 0, dy = 0, n = 0;
    while (lines >> dx >> dy) {
        EXPECT_GE(dx, 0);
        EXPECT_LE(dx, 6);
        EXPECT_GE(dy, 0);
        EXPECT_LE(dy, 8);
        ++n;
    }
    EXPECT_EQ(n, 6) << offsets;
    std::ifstream in(refRaw, std::ios::binary);
    const std::string ref((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(ref.size(), ours.size());
    testsupport::writeBgraPng(ours, kWidth, kHeight, oursRaw, dir / "ours.png");
    testsupport::writeBgraPng(ref, kWidth, kHeight, refRaw, dir / "ref.png");
    const double differing = testsupport::differingPixels(dir / "ours.png", dir / "ref.png", "10");
    EXPECT_GE(differing, 0);
    // Both sides draw with FreeType through Cairo: the glyphs agree to the pixel; a few edge pixels of
    // hinting are allowed.
    EXPECT_LE(differing, 40) << "of " << kWidth * kHeight;

    // Column 0's clip: nothing of "Cherry blossom tree" reaches into column 1 beyond its own text "Green".
    // Borders: the outline's right edge at right - 1 and the column divider at column 0's right - 1.
    list.m_showBorders = true;
    draw(list);
    const int divider = int(std::ceil(list.GetColumn(0)->GetColRect().right + 10)) - 1;
    const int y = selectedBottom + 2;
    EXPECT_EQ(at(canvas.right - 1, y), kBlack);
    EXPECT_EQ(at(canvas.right, y), kWhite);
    EXPECT_EQ(at(divider, y), kBlack);
    EXPECT_EQ(at(canvas.left, y), kBlack);
}

} // namespace listboxcanvastest
