// Every text source of a course is UTF-8. A copy of the sample course with one source of each kind saved in a
// Windows code page (iconv makes them: Windows-1252 for western letters, Windows-1253 for Greek, as an editor
// set to it saves) is refused with the file, the line and the column of the first byte that is not UTF-8 and
// the advice to save it as UTF-8; nothing is left in the output's place, and an earlier build there stays as
// it was. The same copy with a byte-order mark before every text source builds into exactly the bytes of the
// sample course without them. A source of any kind that the disk cannot read fails the build with its name.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseSourceText.h"
#include "CourseBuild/ScriptStores.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace coursesourceencodingtest {

namespace fs = std::filesystem;

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// Every file below `root` by its path relative to it, with its bytes.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).string()] = testsupport::readFile(entry.path());
    return files;
}

// The place of the first character beyond ASCII in UTF-8 text: "<line>:<column>", counted from 1 in bytes. In
// a single-byte code page everything before it is the same ASCII, so it is where the first byte that is not
// UTF-8 stands.
std::string firstBeyondAscii(const std::string& text) {
    size_t line = 1, column = 1;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return std::to_string(line) + ":" + std::to_string(column);
        if (c == '\n')
            line++, column = 1;
        else
            ++column;
    }
    return "none";
}

class SourceEncoding : public testing::Test {
protected:
    void SetUp() override {
        fs::copy(testsupport::sourceDir() + "/courses/sample", m_source, fs::copy_options::recursive);
    }
    // The sample's build as the build tree runs it (the program's classes and store, the publisher's key).
    bool build(coursebuild::BuildContext& ctx, const fs::path& output) {
        ctx.source = m_source;
        ctx.output = output;
        ctx.classconv = testsupport::sourceDir() + "/tools/classconv.py";
        ctx.classpath = coursebuildtest::programClassFolder();
        ctx.programStore = coursebuildtest::programStore();
        ctx.signingKey = testsupport::buildTree() + "/courses/publisher-key.pem";
        return coursebuild::buildCourse(ctx);
    }

    testsupport::ScopedTempDir m_dir;
    const fs::path m_source = m_dir / "sample";
};

TEST_F(SourceEncoding, ASourceInAWindowsCodePageIsRefusedWithItsPlace) {
    struct Case {
        const char* file;     // below the course
        const char* encoding; // iconv's name
        const char* from;     // replaced in the UTF-8 source first ("" for nothing)
        const char* to;
        const char* byte; // the first byte that is not UTF-8, in the code page
    };
    const Case cases[] = {
        {"course.ini", "WINDOWS-1252", "Name = Sample", "Name = Échantillon", "0xC9"},
        // Zoë's own letters, as the sample has them.
        {"learners.ini", "WINDOWS-1252", "", "", "0xEB"},
        // An account of a Greek course: a password and names in Greek letters.
        {"learners.ini", "WINDOWS-1253", "FirstName = Zoë\nLastName = Ørsted",
         "FirstName = Ζωή\nLastName = Ορστεντ\nPassword = μήλο-πέντε", "0xC6"},
        {"routing/sample.ini", "WINDOWS-1253", "{next} = 'Counting'", "{next} = 'Μέτρημα'", "0xCC"},
        {"scenes/Sample.Hello.json", "WINDOWS-1252", "\"Text\": \"Hello\"", "\"Text\": \"Grüß Gott\"",
         "0xFC"},
        {"scenes/Sample.Hello.json", "WINDOWS-1253", "\"Text\": \"Hello\"", "\"Text\": \"Γειά σου\"", "0xC3"},
        {"scripts/Sample/Hello.java", "WINDOWS-1253", "package Sample;", "package Sample; // Καλημέρα",
         "0xCA"},
        {"sounds/count.words", "WINDOWS-1252", "one", "één", "0xE9"},
        // The update's manifest, which the program reads as its settings.
        {"update/orrindal-linux.man", "WINDOWS-1252", "", "", "0xFC"},
    };
    // An earlier build in one output: a refused build leaves it as it was.
    const fs::path earlier = m_dir / "earlier";
    fs::create_directories(earlier / "store");
    testsupport::writeFile(earlier / "course.ini", "[Course]\nName = Earlier\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " in " + c.encoding);
        fs::remove_all(m_source);
        SetUp();
        if (std::string(c.file) == "update/orrindal-linux.man") {
            std::ofstream(m_source / "course.ini", std::ios::app)
                << "\n[Update]\nManifest = orrindal-linux.man\n";
            fs::create_directories(m_source / "update");
            testsupport::writeFile(m_source / c.file,
                                   "[Header]\nformat = 2\nversion = 2\n; Neu für Version 2\n");
        }
        const fs::path file = m_source / c.file;
        std::string text = testsupport::readFile(file);
        if (*c.from != '\0') {
            const size_t at = text.find(c.from);
            ASSERT_NE(at, std::string::npos) << c.from;
            text.replace(at, std::string(c.from).size(), c.to);
        }
        const std::string place = firstBeyondAscii(text);
        testsupport::writeFile(file, text);
        std::string converted;
        ASSERT_EQ(testsupport::runProgramStatus({"iconv", "-f", "UTF-8", "-t", c.encoding, file.string()},
                                                converted),
                  0);
        testsupport::writeFile(file, converted);

        for (const fs::path& output : {fs::path(m_dir / "built"), earlier}) {
            const std::map<std::string, std::string> before =
                fs::exists(output) ? treeOf(output) : std::map<std::string, std::string>();
            coursebuild::BuildContext ctx;
            EXPECT_FALSE(build(ctx, output));
            ASSERT_EQ(ctx.errors.size(), 1u) << joined(ctx.errors);
            EXPECT_EQ(ctx.errors[0],
                      file.string() + ":" + place + ": the byte " + c.byte +
                          " is not UTF-8: the file is in another encoding (a Windows code page, "
                          "as some editors save); save it as UTF-8");
            if (before.empty())
                EXPECT_FALSE(fs::exists(output));
            else
                EXPECT_EQ(treeOf(output), before);
            // Nothing beside it either.
            for (const auto& entry : fs::directory_iterator(m_dir.path()))
                EXPECT_EQ(entry.path().filename().string().find(".building-"), std::string::npos)
                    << entry.path();
        }
    }
}

// Every text source with a byte-order mark, as some editors save UTF-8: the mark is no part of the text, and
// the course built is the sample course byte for byte (the build's own, with the same key).
TEST_F(SourceEncoding, ByteOrderMarksChangeNothing) {
    size_t marked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_source)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || extension == ".png" || extension == ".wav")
            continue;
        testsupport::writeFile(entry.path(), "\xEF\xBB\xBF" + testsupport::readFile(entry.path()));
        ++marked;
    }
    ASSERT_GE(marked, 10u);
    coursebuild::BuildContext ctx;
    ASSERT_TRUE(build(ctx, m_dir / "built")) << joined(ctx.errors);
    const std::map<std::string, std::string> built = treeOf(m_dir / "built");
    const std::map<std::string, std::string> sample = treeOf(testsupport::builtCourse("sample"));
    ASSERT_EQ(built.size(), sample.size());
    for (const auto& [name, bytes] : sample) {
        ASSERT_EQ(built.count(name), 1u) << name;
        EXPECT_TRUE(built.at(name) == bytes) << name;
    }
}

// The reader's rule for what is UTF-8, on the forms that are not: overlong, surrogates, beyond U+10FFFF, cut
// short; and where it stops.
TEST(SourceText, FirstNonUtf8) {
    const std::pair<std::string, size_t> cases[] = {
        {"plain ASCII", std::string::npos},
        {"Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80", std::string::npos},
        {"Zo\xEB", 2},
        {"a\xC0\xAF", 1},         // "/" overlong
        {"ab\xE0\x80\xAF", 2},    // overlong in three bytes
        {"\xED\xA0\x80", 0},      // a surrogate
        {"x\xF4\x90\x80\x80", 1}, // beyond U+10FFFF
        {"cut \xE2\x82", 4},
        {"\x80", 0},
        {"\xFF", 0},
    };
    for (const auto& [text, at] : cases)
        EXPECT_EQ(coursebuild::firstNonUtf8(text), at) << text;
    EXPECT_EQ(coursebuild::withoutByteOrderMark("\xEF\xBB\xBF[a]"), "[a]");
    EXPECT_EQ(coursebuild::withoutByteOrderMark("[a]\xEF\xBB\xBF"), "[a]\xEF\xBB\xBF");
}

// A source the disk cannot read (a link to the reading process's own memory at address 0, whose read fails
// with EIO as a failing disk's sector does) fails the build with the file's name and the system's reason,
// whatever step reads it; nothing is left in the output's place.
TEST_F(SourceEncoding, ASourceTheDiskCannotReadFailsTheBuildWithItsName) {
    const char* const files[] = {
        "course.ini",         "learners.ini",     "routing/sample.ini", "scenes/Sample.Hello.json",
        "sounds/count.words", "sounds/count.wav", "images/apple.png",   "scripts/Sample/Hello.java"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        fs::remove_all(m_source);
        SetUp();
        const fs::path file = m_source / name;
        fs::remove(file);
        fs::create_symlink("/proc/self/mem", file);
        const fs::path output = m_dir / "built";
        coursebuild::BuildContext ctx;
        EXPECT_FALSE(build(ctx, output));
        // First: what follows from it (a scene's picture missing from the course) is said after.
        ASSERT_FALSE(ctx.errors.empty());
        EXPECT_EQ(ctx.errors[0], file.string() + ": cannot read: Input/output error") << joined(ctx.errors);
        EXPECT_FALSE(fs::exists(output));
    }
}

} // namespace coursesourceencodingtest
