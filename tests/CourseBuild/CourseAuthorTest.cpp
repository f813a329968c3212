// A course written from docs/courses.md alone, as a course author would write one (tests/data/CourseBuild/
// garden_course: learners, a curriculum with a rule, a value and a score, two scenes with scripts that use a
// permission and numbers as text): it builds without a fault or a warning; then one mistake at a time, each
// of the kinds an author makes, and the build names it with its file, line (and column) and what is wrong.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/ScriptStores.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace courseauthortest {

namespace fs = std::filesystem;

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// The author's course in `dir`/garden, its picture made by ImageMagick.
fs::path copyCourse(const testsupport::ScopedTempDir& dir) {
    // Every test works on its own copy, so edits made to provoke a fault do not reach the shared
    // course under tests/data.
    const fs::path source = fs::path(dir.path()) / "garden";
    fs::copy(testsupport::dataPath("CourseBuild/garden_course"), source, fs::copy_options::recursive);
    fs::create_directories(source / "images");
    testsupport::runProgram(
        {"convert", "-size", "48x48", "xc:#e04080", (source / "images" / "flower.png").string()});
    return source;
}

// The outcome comes back through `built`, while errors and warnings gather in `ctx`, which the
// caller owns and reads afterwards. Each build gets a fresh context, so no message of an earlier
// one is left in it.
void build(const fs::path& source, const fs::path& output, coursebuild::BuildContext& ctx, bool& built) {
    coursebuildtest::forScripts(ctx, source, output);
    built = coursebuild::buildCourse(ctx);
}

TEST(CourseAuthor, TheCourseWrittenFromTheDocsBuildsWithoutAWord) {
    testsupport::ScopedTempDir dir;
    const fs::path source = copyCourse(dir);
    coursebuild::BuildContext ctx;
    bool built = false;
    // The output lies beside the course, not inside it, so the build does not meet its own results
    // among the sources.
    build(source, fs::path(dir.path()) / "built", ctx, built);
    EXPECT_TRUE(built) << joined(ctx.errors);
    EXPECT_TRUE(ctx.warnings.empty()) << joined(ctx.warnings);
}

// One edit to one file and the message it must bring. `from` has to occur in the file as it
// stands, and only its first occurrence is replaced, so it carries enough text to pick the right
// spot.
struct Mistake {
    const char* what;
    const char* file; // below the course
    const char* from;
    const char* to;
    // Chooses both the expected outcome and the list searched: a refused course fails and is
    // looked up in the errors, a warned one builds and is looked up in the warnings.
    bool refused;      // else warned
    // Must be the whole place as the build prints it; a row without a column expects a message
    // without one.
    const char* place; // "<line>" or "<line>:<column>" of `file`
    const char* says;  // part of the message
};

// Places count from 1 in the file after the edit. In the first row the criteria text starts at
// column 12, behind "criteria = ", and "{flowers} >= 3 " takes 15 characters, so "and" stands at
// 27. In the second the last "=" is 30 characters into the text, at 42. The follower row includes
// the start of the next line in `from`, since "follower = Done" alone occurs more than once.
const Mistake kMistakes[] = {
    {"and for &&", "routing/garden.ini", "({flowers} >= 3) && ({favourite} = 'tulips')",
     "{flowers} >= 3 and {favourite} = 'tulips'", true, "47:27",
     "[Rule.many] criteria: \"and\" is no operator"},
    {"no brackets", "routing/garden.ini", "({flowers} >= 3) && ({favourite} = 'tulips')",
     "{flowers} >= 3 && {favourite} = 'tulips'", false, "47:42",
     "without precedence: ({flowers} >= 3 && {favourite}) = 'tulips'"},
    {"a misspelt data name in a score", "routing/garden.ini", "score = {flowers} >= 3",
     "score = {flower} >= 3", false, "37:9",
     "[Plant.info] score: {flower}: no alias, value, activity parameter or learner data"},
    {"a value without its alias", "routing/garden.ini", " bonus:Garden.Bonus@K", "", false, "49:10",
     "[Rule.many] values: no alias of the course is named \"bonus\""},
    {"an unclosed function call", "routing/garden.ini", "ifelse({flowers} > 5, 'gold', 'silver')",
     "#max({flowers}, 5", true, "50:13", "[Rule.many] bonus: \"(\" is never closed"},
    {"the data of a misspelt learner", "learners.ini", "[noah.Data]", "[noha.Data]", true, "21",
     "[noha.Data] is the data of no account: learners.ini has no [noha]"},
    {"a dot in an account name", "learners.ini", "[mia]", "[mia.park]", true, "2",
     "[mia.park] is neither an account nor an account's data [name.Data]"},
    {"an account without its password", "learners.ini", "Password = daisy-four\n", "", true, "13",
     "[noah] has no Password"},
    {"two accounts with one oid", "learners.ini", "Oid = 2002", "Oid = 2001", true, "17",
     "[noah] has the Oid of [mia]"},
    {"an account named twice", "learners.ini", "[noah]\n", "[Mia]\n", true, "13",
     "[Mia] is named more than once (first on line 2)"},
    {"a comment after a password", "learners.ini", "Password = tulip-three",
     "Password = tulip-three ; sample", false, "3", "[mia] Password: the value runs to the end of the line"},
    {"a misspelt follower", "routing/garden.ini", "follower = Done\nvalues", "follower = Dnoe\nvalues", true,
     "48:12", "[Rule.many] follower: the file has no section [Dnoe]"},
    {"try with catch", "scripts/Garden/Plant.java", "        m_flowers += gardener ? 2 : 1;\n",
     "        try {\n            m_flowers += gardener ? 2 : 1;\n        } catch (RuntimeException e) {\n"
     "            m_flowers = 0;\n        }\n",
     true, "24", "a try with catch (in Plant.onPlant): the script machine runs no exception handlers"},
    {"try with finally", "scripts/Garden/Plant.java", "        m_flowers += gardener ? 2 : 1;\n",
     "        try {\n            m_flowers += gardener ? 2 : 1;\n        } finally {\n"
     "            m_flowers += 0;\n        }\n",
     true, "24", "a try with finally (in Plant.onPlant)"},
    {"+ on texts", "scripts/Garden/Plant.java", "\"Flowers: \".concat(Integer.toString(m_flowers))",
     "\"Flowers: \" + m_flowers", true, "24",
     "the class java.lang.StringBuilder is neither the course's nor one of the program's script classes"},
    {"boxing", "scripts/Garden/Plant.java", "Integer.toString(m_flowers)",
     "Integer.valueOf(m_flowers).toString()", true, "24",
     "java.lang.Integer has no method Integer valueOf(int); it has int valueOf(String) of that name"},
    {"a method Java has and the program does not", "scripts/Garden/Plant.java", "\"Flowers: \".concat(",
     "\"Flowers: \".trim().concat(", true, "24", "java.lang.String has no method String trim()"},
};

TEST(CourseAuthor, EachMistakeIsNamedWithItsPlace) {
    for (const Mistake& m : kMistakes) {
        SCOPED_TRACE(m.what);
        // A new folder for each row, so that mistakes do not add up and the order of the rows does
        // not matter.
        testsupport::ScopedTempDir dir;
        const fs::path source = copyCourse(dir);
        const fs::path file = source / m.file;
        std::string text = testsupport::readFile(file.string());
        const size_t at = text.find(m.from);
        // Without this a row whose text has gone from the course would change nothing. The ASSERT
        // ends the loop, so the rows after it are not tried.
        ASSERT_NE(at, std::string::npos) << m.from;
        text.replace(at, std::string(m.from).size(), m.to);
        // The stream is a temporary and closes at the end of the statement, so the whole text is
        // on disk before the build reads it. Binary mode keeps the line ends, and with them the
        // line numbers, as they were.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

        coursebuild::BuildContext ctx;
        bool built = false;
        build(source, fs::path(dir.path()) / "built", ctx, built);
        // A warning does not stop a build: the course must still come out.
        EXPECT_EQ(built, !m.refused) << joined(ctx.errors);
        const std::vector<std::string>& lines = m.refused ? ctx.errors : ctx.warnings;
        const std::string prefix = file.string() + ":" + m.place + ": ";
        bool found = false;
        // Place and text must be in the same message, the place at its very start. Other messages
        // may stand beside it, since one mistake can have more than one consequence.
        for (const std::string& line : lines)
            found = found || (line.rfind(prefix, 0) == 0 && line.find(m.says) != std::string::npos);
        EXPECT_TRUE(found) << prefix << m.says << "\namong:\n" << joined(lines);
    }
}

// A section name misspelt where two keys name it, and learners.ini saved with a byte-order mark: the name is
// reported once, at its first place, with the other line; the mark is no part of the first section's name.
TEST(CourseAuthor, AMisspeltSectionIsNamedOnceAndAByteOrderMarkIsTaken) {
    testsupport::ScopedTempDir dir;
    const fs::path source = copyCourse(dir);
    const fs::path routing = source / "routing/garden.ini";
    std::string text = testsupport::readFile(routing.string());
    // Replaces every occurrence, unlike the table's single edit, and ends because the new text no
    // longer holds the one searched for. 16 is the length of "follower = Done" with its line end;
    // the new text is as long, so all places in the file stay the same.
    for (size_t at; (at = text.find("follower = Done\n")) != std::string::npos;)
        text.replace(at, 16, "follower = Dnoe\n");
    std::ofstream(routing, std::ios::binary | std::ios::trunc) << text;
    const fs::path learners = source / "learners.ini";
    const std::string accounts = testsupport::readFile(learners.string());
    // Whatever stands before [mia] is dropped, so that the three bytes of the UTF-8 mark touch the
    // first section's name. If they were read as part of it, the account would be lost and errors
    // about learners.ini would join the list below.
    std::ofstream(learners, std::ios::binary | std::ios::trunc)
        << "\xEF\xBB\xBF" << accounts.substr(accounts.find("[mia]"));

    coursebuild::BuildContext ctx;
    bool built = false;
    build(source, fs::path(dir.path()) / "built", ctx, built);
    EXPECT_FALSE(built);
    // The full list is compared, so a second report of the same name fails the test as surely as
    // an absent one. The first place is given as 48:12 and the other use only by its line, 55.
    EXPECT_EQ(ctx.errors,
              (std::vector<std::string>{
                  routing.string() +
                  ":48:12: [Rule.many] follower: the file has no section [Dnoe] (also named on line "
                  "55) (a misspelt name? the walk would end there)"}))
        << joined(ctx.errors);
}

} // namespace courseauthortest
