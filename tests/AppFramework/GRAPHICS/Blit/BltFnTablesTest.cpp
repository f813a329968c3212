/*
 * Checks which row function the blitter's lookup returns for an operation, a source format and a
 * destination format, comparing functions by name. One test walks the full grid and works out the
 * expected name from tables read from a text file. The other holds a few combinations written out
 * in the code, so it does not depend on that file.
 */
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Blit/BltFnTables.h"
#include "BltRowNames.h"
#include "TestSupport/RunProgram.h"

namespace bltfntablestest {

// The six tables as written down (names in index order, '-' for an empty cell).
std::map<std::string, std::vector<std::string>> readTables() {
    // A file that cannot be opened yields no lines and so an empty map, which the size checks in
    // the test then report.
    std::ifstream in(testsupport::dataPath("Graphics/blit_fn_tables.txt"));
    std::map<std::string, std::vector<std::string>> tables;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, name;
        words >> key;
        while (words >> name)
            tables[key].push_back(name);
    }
    return tables;
}

const PixelFormat_t kFormats[] = {kPixUseCurrent, kPixPalette8, kPix555,  kPix565,       kPix24,
                                  kPix32,         kPix32Alpha,  kPixRLE8, kPixRLEAlpha8, kOtherPixelFormat};

// The lookup over every operation (and the values either side of the range), every source and every
// destination format gives the cells of the tables by name.
TEST(BltFnTablesTest, EveryCombinationGivesTheTablesCell) {
    // The sizes are asserted before indexing: op - 1 reaches 15 in the 16-cell tables and op - 8
    // reaches 5 in the 6-cell ones.
    auto tables = readTables();
    ASSERT_EQ(tables["source8"].size(), 16u);
    ASSERT_EQ(tables["source32"].size(), 16u);
    ASSERT_EQ(tables["source32Alpha"].size(), 16u);
    ASSERT_EQ(tables["rle8"].size(), 6u);
    ASSERT_EQ(tables["rleAlphaTo32"].size(), 6u);
    ASSERT_EQ(tables["rleAlphaTo32Alpha"].size(), 6u);
    for (int op = 0; op <= 17; ++op) {
        const bool inRange = op >= 1 && op <= 16;
        const bool runLength = op >= 8 && op <= 13;
        for (PixelFormat_t src : kFormats) {
            for (PixelFormat_t dst : kFormats) {
                std::string expected = "-";
                // The order of these branches matters. For operations 8 to 13 a kPix32Alpha source
                // falls through to the kPix32 table, and only when the destination is kPix32; with
                // another destination it stays "-".
                if (src == kPix32Alpha && inRange && !runLength)
                    expected = tables["source32Alpha"][op - 1];
                else if (src == kPix32Alpha && inRange && dst == kPix32)
                    expected = tables["source32"][op - 1];
                else if (src == kPixRLEAlpha8 && runLength && dst == kPix32)
                    expected = tables["rleAlphaTo32"][op - 8];
                else if (src == kPixRLEAlpha8 && runLength && dst == kPix32Alpha)
                    expected = tables["rleAlphaTo32Alpha"][op - 8];
                else if (src == kPix32 && inRange)
                    expected = tables["source32"][op - 1];
                else if (src == kPixRLE8 && runLength)
                    expected = tables["rle8"][op - 8];
                else if (src == kPixPalette8 && inRange)
                    expected = tables["source8"][op - 1];
                // An empty cell and a combination without a table both have to come back as "-".
                EXPECT_EQ(bltrownames::nameOf(iBltFnTables32::getBltFn(BltFnType_t(op), src, dst)), expected)
                    << "operation " << op << ", " << toString(src) << " onto " << toString(dst);
            }
        }
    }
}

TEST(BltFnTablesTest, NamedCombinations) {
    struct Row {
        int op;
        PixelFormat_t src, dst;
        const char* name;
    };
    // A kPix32Alpha source ignores the destination for operation 16, so kPix24 still gets a
    // function. A kPixRLEAlpha8 source does depend on it and gets none for kPix24, and operation 1
    // lies outside the run-length range 8 to 13.
    const Row rows[] = {
        {7, kPixPalette8, kPix32, "bltFlip_i8_i32"},
        {9, kPix32, kPix32, "-"},
        {12, kPixRLEAlpha8, kPix32Alpha, "bltScale_ra8_ia32"},
        {5, kPix24, kPix32, "-"},
        {8, kPix32Alpha, kPix32Alpha, "-"},
        {8, kPix32Alpha, kPix32, "-"},
        {16, kPix32Alpha, kPix24, "bltTile_i32_ia32"},
        {13, kPixRLEAlpha8, kPix24, "-"},
        {1, kPixRLE8, kPix32, "-"},
        {11, kPixRLE8, kPix32Alpha, "bltClipFlip_r8_i32"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(bltrownames::nameOf(iBltFnTables32::getBltFn(BltFnType_t(r.op), r.src, r.dst)), r.name)
            << r.op << " " << toString(r.src) << " " << toString(r.dst);
}

} // namespace bltfntablestest
