// The course builder as a program: a course that names itself builds into the built course's layout, a folder
// without course.ini is refused with the reason, and an earlier build's files do not stay behind.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "CourseBuild/CourseBuild.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Values/IVariant.h"

namespace coursebuildtest {

namespace fs = std::filesystem;

TEST(CourseBuildTest, ACourseThatNamesItselfBuildsIntoTheServedLayout) {
    testsupport::ScopedTempDir dir;
    fs::create_directories(dir / "src");
    std::ofstream(dir / "src/course.ini") << "[Course]\nName = Tiny\nDomain = tiny\n";
    fs::create_directories(dir / "out/store");
    std::ofstream(dir / "out/store/left-over") << "from an earlier build";

    coursebuild::BuildContext ctx;
    ctx.source = dir / "src";
    ctx.output = dir / "out";
    ctx.classconv = "unused";
    ASSERT_TRUE(coursebuild::buildCourse(ctx)) << (ctx.errors.empty() ? "" : ctx.errors.front());
    for (const char* folder : {"store", "packs", "routing"})
        EXPECT_TRUE(fs::is_directory(fs::path(dir / "out") / folder)) << folder;
    EXPECT_FALSE(fs::exists(dir / "out/store/left-over"));
    ConfigFile built(QXString<char>((dir / "out/course.ini").c_str()), false);
    EXPECT_EQ(std::string(built.findValue("Course", "Name", IVariant(""), false).toString()), "Tiny");
    EXPECT_EQ(std::string(built.findValue("Course", "Domain", IVariant(""), false).toString()), "tiny");
}

TEST(CourseBuildTest, AFolderWithoutCourseIniIsRefused) {
    testsupport::ScopedTempDir dir;
    coursebuild::BuildContext ctx;
    ctx.source = dir / "nothing";
    ctx.output = dir / "out";
    EXPECT_FALSE(coursebuild::buildCourse(ctx));
    ASSERT_EQ(ctx.errors.size(), 1u);
    EXPECT_NE(ctx.errors[0].find("course.ini: missing"), std::string::npos) << ctx.errors[0];
    EXPECT_FALSE(fs::exists(dir / "out"));
}

} // namespace coursebuildtest
