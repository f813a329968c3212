// Wrapping over the real font renderer and Liberation Sans (fontconfig's "Arial"): a single-row Reflow of
// ASCII words at a table of widths splits where HarfBuzz's advances and the run's rule put the split
// (tests/data/AppFramework/Text/row_wrap_reference.py; cases that differ are listed, with their cause, in
// row_wrap_differences.txt); a column's paragraph breaks its lines where Pango's word wrap does, laid out
// once, after an insertion and after a width change (col_wrap_reference.py, col_wrap_differences.txt), and
// so does the second-generation column's (col2_wrap_differences.txt).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TCol2.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/Text/TText.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "TestSupport/RunProgram.h"
#include "TextFakes.h"

namespace textrowfonttest {

using R = tRect<float>;

class TextRowFont : public ::testing::Test {
protected:
    void SetUp() override {
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new textfakes::StillCard());
        ASSERT_EQ(IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32), 0);
    }
    void TearDown() override { IGraphicsSystem::Instance()->Shutdown(); }
};

std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        out.push_back(field);
    return out;
}

// The listed cases of a differences file: the case id, then the cause.
std::map<std::string, std::string> listedDifferences(const char* name) {
    std::map<std::string, std::string> differences;
    std::ifstream listed(testsupport::dataPath(std::string("AppFramework/Text/") + name));
    for (std::string line; std::getline(listed, line);)
        if (!line.empty() && line[0] != '#')
            differences[line.substr(0, line.find(' '))] = line;
    return differences;
}

TEST_F(TextRowFont, SingleRowReflowSplitsWhereHarfBuzzAdvancesSay) {
    std::map<std::string, std::string> differences = listedDifferences("row_wrap_differences.txt");
    std::istringstream lines(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/Text/row_wrap_reference.py")}));
    APrimitiveRendererFont* font = APrimitiveRendererFont::Of(IGraphicsSystem::Instance()->GetCommune());
    ASSERT_NE(font, nullptr);
    int cases = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto f = tabFields(line);
        ASSERT_EQ(f.size(), 6u) << line;
        const std::string& id = f[0];
        const float avail = std::stof(f[2]);
        const std::string& text = f[3];
        auto* run = new TText();
        run->SetText(QXString<wchar_t>(text.begin(), text.end()));
        run->SetFontDesc(IFontDesc(QXString<char>("Arial"), std::stoi(f[1]), 0, 0, 0.0f, 0));
        TRow row;
        row.AppendRun(run);
        const R rect(0, 0, avail, 100);
        const TTextUpdateContext layout(nullptr, rect, nullptr, TTextUpdateContext::kAllRows, 0, 5);
        row.UpdateText(layout);
        TRow::RowList pending{&row}, emptied;
        TRow::Reflow(layout, *font, rect, TCursor(), pending, emptied);
        for (TRow* rest : pending)
            if (rest != &row)
                delete rest;
        const int kept = row.GetRange();
        if (differences.count(id) == 0)
            EXPECT_EQ(kept, std::stoi(f[5]))
                << line << " (HarfBuzz width " << f[4] << ", ours " << row.GetWidth() << ")";
        else
            EXPECT_NE(kept, std::stoi(f[5])) << "listed as different but agrees: " << differences[id];
        ++cases;
    }
    EXPECT_GT(cases, 0);
}

void layOut(TCol& col, float width) {
    col.SetColRect(R(0, 0, width, 100000));
    col.UpdateText(
        TTextUpdateContext(nullptr, col.GetColRect(), nullptr, TTextUpdateContext::kAllRows, 0, 5));
}

// Lays each paragraph of col_wrap_reference.py out in a fresh column from `make` and compares its rows with
// Pango's lines; the cases listed in `differencesFile` must differ.
template <class Make> void compareWithPango(Make make, const char* differencesFile) {
    std::map<std::string, std::string> differences = listedDifferences(differencesFile);
    std::istringstream lines(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/Text/col_wrap_reference.py")}));
    int cases = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto f = tabFields(line);
        ASSERT_EQ(f.size(), 6u) << line;
        const std::string &id = f[0], &mode = f[1];
        const float width = std::stof(f[3]);
        const std::wstring text(f[4].begin(), f[4].end());
        std::unique_ptr<TCol> made = make();
        TCol& col = *made;
        col.SetDefaultFontDesc(IFontDesc(QXString<char>("Arial"), std::stoi(f[2]), 0, 0, 0.0f, 0));
        if (mode == "insert") {
            const size_t word = text.find(L' ') + 1;
            col.SetFormattedText(QXString<wchar_t>(text.substr(word)));
            layOut(col, width);
            col.Insert(TCursor(0, 0), QXString<wchar_t>(text.substr(0, word)));
        } else {
            col.SetFormattedText(QXString<wchar_t>(text));
            if (mode == "widen" || mode == "narrow")
                layOut(col, mode == "widen" ? width * 0.6f : width * 2.0f);
        }
        layOut(col, width);
        std::string rows;
        for (TRow* row : col.Rows()) {
            QXString<wchar_t> t;
            row->GetText(t);
            rows += (rows.empty() ? "" : "|") + std::string(t.begin(), t.end());
        }
        QXString<wchar_t> back;
        col.GetFormattedText(back, true);
        ASSERT_EQ(std::wstring(back), text) << line;
        if (differences.count(id) == 0)
            EXPECT_EQ(rows, f[5]) << "case " << id << " " << mode << " " << f[2] << " pt, width " << f[3];
        else
            EXPECT_NE(rows, f[5]) << "listed as different but agrees: " << differences[id];
        ++cases;
    }
    EXPECT_GT(cases, 0);
}

TEST_F(TextRowFont, ColumnBreaksLinesWherePangoDoes) {
    compareWithPango([] { return std::make_unique<TCol>(); }, "col_wrap_differences.txt");
}

// The second-generation column lets spaces hang past the edge, as Pango does; it breaks only at spaces.
TEST_F(TextRowFont, SecondGenerationColumnBreaksLinesWherePangoDoes) {
    compareWithPango([] { return std::make_unique<TCol2>(); }, "col2_wrap_differences.txt");
}

} // namespace textrowfonttest
