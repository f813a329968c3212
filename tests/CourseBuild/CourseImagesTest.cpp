// The image step: each PNG of a course becomes the stored image that image nodes load, read back here with
// the program's image reader through the store; its pixels are those ImageMagick decodes from the PNG (a
// truecolour file with partly transparent pixels and a palette file); the compressed file is one Python's
// gzip module inflates to the same content, its header telling the content's length and revision. Files that
// are no PNG picture or have no usable name fail the step, each with its reason.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Image/QXImage.h"
#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseStore.h"
#include "Res/Streams/ResStorage.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace courseimagestest {

namespace fs = std::filesystem;

// Builds the images of `source` into a fresh output folder.
struct ImageBuild {
    explicit ImageBuild(const fs::path& source) {
        ctx.source = source;
        ctx.output = dir / "out";
        fs::create_directories(ctx.store());
        ok = coursebuild::buildImages(ctx);
    }
    testsupport::ScopedTempDir dir;
    coursebuild::BuildContext ctx;
    bool ok = false;
};

TEST(CourseImages, StoredPixelsAreThoseImageMagickDecodes) {
    ImageBuild build(testsupport::dataPath("CourseBuild/course"));
    ASSERT_TRUE(build.ok) << (build.ctx.errors.empty() ? "" : build.ctx.errors[0]);
    coursebuild::CourseStore store(build.ctx.store());
    coursebuild::CourseStore::OnSearchPath onPath(store);
    for (const char* stem : {"apple", "sky"}) {
        SCOPED_TRACE(stem);
        const std::string png =
            testsupport::dataPath(std::string("CourseBuild/course/images/") + stem + ".png");
        const std::string size = testsupport::runProgram({"identify", "-format", "%w %h", png});
        int width = 0, height = 0;
        ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &width, &height), 2);
        // The program draws 32-bit cached images opaque: the picture is stored laid on white.
        const std::string rgba =
            testsupport::runProgram({"convert", png, "-background", "white", "-alpha", "remove", "-alpha",
                                     "off", "-depth", "8", "rgba:-"});
        ASSERT_EQ(rgba.size(), size_t(width) * height * 4);
        const std::string alphas =
            testsupport::runProgram({"convert", png, "-alpha", "extract", "-depth", "8", "gray:-"});
        ASSERT_EQ(alphas.size(), size_t(width) * height);

        QXImage image;
        const std::string name = std::string("media\\") + stem + ".png.cmp";
        EXPECT_EQ(image.Load(QXString<char>(name.c_str()), 1), 1u) << "the revision the image carries";
        ASSERT_EQ(image.GetWidth(), width);
        ASSERT_EQ(image.GetHeight(), height);
        ASSERT_EQ(image.GetPixelFormat(), kPix32);
        const uint8_t* pixels = image.GetPtr(false, kMemoryRead);
        ASSERT_NE(pixels, nullptr);
        int partlyTransparent = 0;
        for (int i = 0; i < width * height; ++i) {
            // The program's order is B, G, R, A; ImageMagick's R, G, B, A.
            const uint8_t* ours = pixels + size_t(i) * 4;
            const auto* theirs = reinterpret_cast<const uint8_t*>(rgba.data()) + size_t(i) * 4;
            const int alpha = static_cast<uint8_t>(alphas[size_t(i)]);
            ASSERT_EQ(ours[3], 255) << "pixel " << i;
            partlyTransparent += alpha < 255;
            // Cairo's premultiplied colour is divided back and laid on white again: within one step.
            const int tolerance = alpha == 255 || alpha == 0 ? 0 : 1;
            for (int c = 0; c < 3; ++c)
                EXPECT_LE(std::abs(int(ours[2 - c]) - int(theirs[c])), tolerance)
                    << "pixel " << i << " channel " << c << " alpha " << alpha;
        }
        if (std::string(stem) == "apple") {
            EXPECT_GT(partlyTransparent, 0) << "the apple fixture has a transparent surround";
        }
    }
}

TEST(CourseImages, TheCompressedFileIsOnePythonsGzipInflates) {
    ImageBuild build(testsupport::dataPath("CourseBuild/course"));
    ASSERT_TRUE(build.ok);
    const std::string file = fs::path(build.ctx.store()) / "media/apple.png.cmp";
    const std::string content = testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("CourseBuild/cmp2_inflate.py"), file});
    // What the program's asset stream inflates (Crypto++'s Gunzip) is the same content.
    coursebuild::CourseStore store(build.ctx.store());
    coursebuild::CourseStore::OnSearchPath onPath(store);
    ResStorage in(FileVer(QXString<char>("media\\apple.png.cmp"), 0, 0), false);
    ASSERT_EQ(in.Size(), content.size());
    std::string read(content.size(), '\0');
    in.Read(read.data(), unsigned(read.size()));
    EXPECT_EQ(read, content);
    EXPECT_EQ(content.substr(0, 4), "CACH");
    EXPECT_EQ(store.revision("media\\apple.png.cmp"), 1u);
}

TEST(CourseImages, FilesThatAreNoPicturesFailTheStep) {
    const std::string apple =
        testsupport::readFile(testsupport::dataPath("CourseBuild/course/images/apple.png"));
    std::string huge = apple;
    huge[18] = char(0x4E); // IHDR width 0x4E05: beyond the largest side
    struct Case {
        const char* file;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"text.png", "just words", "not a PNG file"},
        {"cut.png", apple.substr(0, apple.size() / 2), "the PNG file cannot be decoded"},
        {"huge.png", huge, "the picture's size 19973 x 4 is outside 1 to 16384 pixels a side"},
        {"notes.txt", "a note", "not a picture: the images folder holds <name>.png files only"},
        {"two words.png", apple, "a picture's name may hold ASCII letters (a to z, A to Z), digits"},
        // A letter beyond ASCII is no letter of an asset name.
        {"\xC3\xA4pfel.png", apple, "a picture's name may hold ASCII letters (a to z, A to Z), digits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::ScopedTempDir source;
        fs::create_directories(source / "images");
        testsupport::writeFile(source / "images/" + c.file, c.bytes);
        ImageBuild build(source.path());
        EXPECT_FALSE(build.ok);
        ASSERT_EQ(build.ctx.errors.size(), 1u);
        const std::string expected = source / "images/" + c.file + ": " + c.reason;
        EXPECT_EQ(build.ctx.errors[0].substr(0, expected.size()), expected);
        EXPECT_FALSE(fs::exists(fs::path(build.ctx.store()) / "media"));
    }
}

} // namespace courseimagestest
