// The snapshot BMP writer against ImageMagick: size, format and pixels (rows bottom-up, padded), and the
// files it refuses (one not reserved first, a symbolic link, an empty size).
#include <unistd.h>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Image/CanvasBmp.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace canvasbmptest {

IRGB pattern(int x, int y) {
    return IRGB(uint8_t(x * 40), uint8_t(y * 100), uint8_t(200 - x * 30));
}

TEST(CanvasBmp, ImageMagickReadsSizeAndPixels) {
    testsupport::ScopedTempDir dir;
    const std::string path = dir.path() + "/shot.bmp";
    testsupport::writeFile(path, "");
    // Width 5: 15 bytes of pixels and one byte of padding per row.
    ASSERT_TRUE(CanvasBmp::Write(QXString<char>(path.c_str()), 5, 3, &pattern));
    // ImageMagick names the form with the 40-byte header BMP3.
    EXPECT_EQ(testsupport::runProgram({"identify", "-format", "%w %h %m", path}), "5 3 BMP3");
    for (const auto& [x, y] : {std::pair{0, 0}, {4, 0}, {2, 1}, {4, 2}}) {
        const IRGB c = pattern(x, y);
        const std::string expected = "srgb(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," +
                                     std::to_string(c.blue) + ")";
        EXPECT_EQ(testsupport::runProgram({"convert", path, "-format",
                                           "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]",
                                           "info:"}),
                  expected)
            << x << "," << y;
    }
}

TEST(CanvasBmp, WritesOnlyIntoAReservedPlainFile) {
    testsupport::ScopedTempDir dir;
    // Not reserved: nothing is created.
    EXPECT_FALSE(CanvasBmp::Write(QXString<char>((dir.path() + "/none.bmp").c_str()), 2, 2, &pattern));
    EXPECT_NE(::access((dir.path() + "/none.bmp").c_str(), F_OK), 0);
    // A link is not followed.
    const std::string target = dir.path() + "/target";
    testsupport::writeFile(target, "keep");
    ASSERT_EQ(::symlink(target.c_str(), (dir.path() + "/link.bmp").c_str()), 0);
    EXPECT_FALSE(CanvasBmp::Write(QXString<char>((dir.path() + "/link.bmp").c_str()), 2, 2, &pattern));
    EXPECT_EQ(testsupport::readFile(target), "keep");
    EXPECT_FALSE(CanvasBmp::Write(QXString<char>(target.c_str()), 0, 2, &pattern));
}

} // namespace canvasbmptest
