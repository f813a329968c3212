// A course author publishes updates of the program by docs/courses.md alone: the section "Publishing an
// update of the program" is read from the docs, its shell commands run as they stand there (bash, in a folder
// of the author's, with PREFIX an installation made by `cmake --install` of the build tree, PROGRAM its
// program folder and COURSE the sources of a course, a copy of the sample's) and its example files written
// where their first line says. The new versions the examples publish are the installed program's folder with
// another login scene (a scene the course builder wrote, carrying its own revision 1).
//
// Version 2 (the example of "Step by step": the program file, the login scene and a top-level file): without
// the program's own manifest the update says the file it would write is outside the installation; with it,
// the installed program fetches version 2 at its start, puts it in place and, since the program file changed,
// starts again as version 2. Version 3 ("The next update": the scene once more) is fetched at the next start
// and the program goes on. A manifest entry whose name leaves update/ is refused by the docs' own command.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "KelvoryApp/Road/CourseSources.h"
#include "KelvoryApp/Road/RoadFixture.h"
#include "TestSupport/BuildTree.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"

namespace roadpublishupdate {

namespace {

namespace fs = std::filesystem;

struct Block {
    std::string language;
    std::string text;
};

// The fenced blocks of the docs' sub-section `heading` (a "### " heading) of the section `section`, in order.
std::vector<Block> sectionBlocks(const std::string& docs, const std::string& section,
                                 const std::string& heading) {
    std::vector<Block> blocks;
    size_t start = docs.find("\n" + section + "\n");
    if (start != std::string::npos)
        start = docs.find("\n" + heading + "\n", start);
    if (start == std::string::npos)
        return blocks;
    size_t end = docs.find("\n#", start + heading.size() + 2);
    if (end == std::string::npos)
        end = docs.size();
    const std::string text = docs.substr(start, end - start);
    const std::regex fence("\n```([a-z]*)\n([\\s\\S]*?)\n```\n");
    for (std::sregex_iterator it(text.begin(), text.end(), fence), last; it != last; ++it)
        blocks.push_back({(*it)[1].str(), (*it)[2].str() + "\n"});
    return blocks;
}

constexpr const char* kSection = "## Publishing an update of the program";
constexpr const char* kScene = "samples/QX/Samples/Welcome.irt";

// The revision a scene file carries: its bytes 8 to 11, most significant first.
uint32_t carriedRevision(const std::string& bytes) {
    if (bytes.size() < 12)
        return 0;
    return uint32_t(uint8_t(bytes[8])) << 24 | uint32_t(uint8_t(bytes[9])) << 16 |
           uint32_t(uint8_t(bytes[10])) << 8 | uint8_t(bytes[11]);
}

// The course server keeps its port across its restarts with the courses the docs' steps build.
class PublishUpdate : public roadfixture::RoadFixture {
protected:
    PublishUpdate() : RoadFixture(ServerPort::Kept) {}

    // The build tree installed into the test's prefix, as an author installs the program; the program started
    // is the installed one. The author's folder holds the course's sources and the new versions' folders.
    void install() {
        std::string out;
        ASSERT_EQ(testsupport::runProgramStatus(
                      {"cmake", "--install", testsupport::buildTree(), "--prefix", m_prefix.string()}, out),
                  0)
            << out;
        m_program = (m_app / "orrindal").string();
        fs::create_directories(m_author);
        roadfixture::copySampleSources(m_sources);
        // Version 2's login scene is the sample's Hello, version 3's its log-off scene: scenes written by the
        // course builder at revision 1, each unlike the installed one.
        newVersion("new", "Hello");
        newVersion("next", "Logoff");
        m_docs = testsupport::readFile(testsupport::sourceDir() + "/docs/courses.md");
    }
    // `<author>/<prefix>/lib/orrindal`: the installed program's folder with the sample's scene `scene` as its
    // login scene.
    void newVersion(const std::string& prefix, const std::string& scene) {
        const fs::path folder = m_author / prefix / "lib/orrindal";
        fs::create_directories(folder.parent_path());
        // Linked, not copied: the program file is large, and the docs' commands copy what they take.
        fs::copy(m_app, folder, fs::copy_options::recursive | fs::copy_options::create_hard_links);
        fs::remove(folder / kScene);
        fs::copy_file(fs::path(testsupport::builtCourse("sample")) / "store/QX/Sample" / (scene + ".irt"),
                      folder / kScene);
    }

    // Runs the shell blocks of the docs' sub-section `heading` and writes its example files; what the
    // commands printed (standard output and error).
    std::string runTheDocs(const std::string& heading) {
        const std::vector<Block> blocks = sectionBlocks(m_docs, kSection, heading);
        EXPECT_GE(blocks.size(), 2u) << heading << ": the sub-section and its examples";
        std::string printed;
        for (const Block& block : blocks) {
            if (block.language == "sh") {
                std::string out;
                EXPECT_EQ(runInAuthorsFolder(block.text, out), 0) << block.text << out;
                printed += out;
            } else if (block.language == "ini" && block.text.rfind("; $", 0) == 0) {
                writeExampleFile(block.text);
            }
        }
        return printed;
    }
    // One block of commands as the author runs them, standard error with standard output; its status.
    int runInAuthorsFolder(const std::string& commands, std::string& out) {
        const std::string script = "cd '" + m_author.string() + "'\nexport PREFIX='" + m_prefix.string() +
                                   "' PROGRAM='" + m_app.string() + "' COURSE='" + m_sources.string() +
                                   "'\n" + "exec 2>&1\n" + commands;
        return testsupport::runCommand({"bash", "-e", "-c", script}, out);
    }
    // An example file: its first line names it ("; $COURSE/course.ini (added)" appends to the file).
    void writeExampleFile(const std::string& text) {
        const std::string first = text.substr(0, text.find('\n'));
        std::string path = first.substr(2);
        const bool added = path.size() > 8 && path.substr(path.size() - 8) == " (added)";
        if (added)
            path.resize(path.size() - 8);
        for (const auto& [name, value] : {std::pair<std::string, std::string>{"$PROGRAM", m_app.string()},
                                          {"$COURSE", m_sources.string()}})
            if (path.rfind(name, 0) == 0)
                path = value + path.substr(name.size());
        ASSERT_EQ(path.front(), '/') << first;
        std::ofstream(path, added ? std::ios::app : std::ios::trunc)
            << (added ? "\n" : "") << text.substr(first.size() + 1);
    }
    // The docs' first shell command that starts with `start`.
    std::string docsCommand(const std::string& heading, const std::string& start) {
        for (const Block& block : sectionBlocks(m_docs, kSection, heading)) {
            if (block.language != "sh")
                continue;
            size_t at = 0;
            for (size_t end; (end = block.text.find('\n', at)) != std::string::npos; at = end + 1)
                if (block.text.compare(at, start.size(), start) == 0)
                    return block.text.substr(at, end - at);
        }
        ADD_FAILURE() << "no command \"" << start << "\" under " << heading;
        return "false";
    }

    // The course the docs' build command built, served in place of the sample.
    void serveTheBuiltCourse() {
        ASSERT_TRUE(fs::exists(m_author / "built/course.ini"));
        stopServer();
        m_course = (m_author / "built").string();
        startServer();
        ASSERT_TRUE(server().running()) << server().log();
    }

    // The key the commands printed, in the program's settings.
    void configureKey(const std::string& printed) {
        std::smatch found;
        ASSERT_TRUE(std::regex_search(printed, found, std::regex("UpdateSigningKey = ([0-9a-f]+)")))
            << printed;
        const std::string key = found[1].str();
        // The same value as the key-making command printed, alone on its line.
        EXPECT_TRUE(std::regex_search(printed, std::regex("(^|\n)" + key + "\n"))) << printed;
        std::string text = testsupport::readFile(m_home.userIni());
        const std::string section = "[AppConfig]\n";
        ASSERT_EQ(text.rfind(section, 0), 0u) << text;
        text.insert(section.size(), "UpdateSigningKey = " + key + "\n");
        std::ofstream(m_home.userIni(), std::ios::trunc) << text;
    }

    fs::path m_prefix = m_dir / "prefix";
    fs::path m_app = m_prefix / "lib/orrindal";
    fs::path m_author = m_dir / "author";
    fs::path m_sources = m_author / "mycourse";
    std::string m_docs;
};

TEST_F(PublishUpdate, TheDocsPublishTwoUpdatesThatAnInstalledProgramTakes) {
    ASSERT_NO_FATAL_FAILURE(install());
    const std::string installedScene = testsupport::readFile(m_app / kScene);
    const std::string printed = runTheDocs("### Step by step");
    ASSERT_FALSE(HasFailure()) << printed;
    EXPECT_NE(printed.find("Verified OK"), std::string::npos) << printed;
    // The scene the new build wrote at revision 1 now carries the update's version.
    const std::string published = testsupport::readFile(m_sources / "update" / kScene);
    EXPECT_EQ(carriedRevision(published), 2u);
    EXPECT_NE(published, installedScene);
    ASSERT_NO_FATAL_FAILURE(serveTheBuiltCourse());
    ASSERT_NO_FATAL_FAILURE(configureKey(printed));

    // Without the program's own manifest nothing is put in place, and the failure says why.
    const std::string bundle = testsupport::readFile(m_app / "orrindal.man");
    ASSERT_TRUE(fs::remove(m_app / "orrindal.man"));
    startProgram(false);
    ASSERT_TRUE(waitForLog("The update process encountered errors.")) << log();
    const std::string app = fs::canonical(m_app).string();
    EXPECT_NE(log().find("Outside the installation's folders: " + app + "/"), std::string::npos) << log();
    EXPECT_NE(log().find(app + "/orrindal.man is missing"), std::string::npos) << log();
    EXPECT_FALSE(fs::exists(m_app / "notes.txt"));
    stopProgram(SIGTERM);
    std::ofstream(m_app / "orrindal.man", std::ios::binary) << bundle;

    // Version 2 at the next start: the program file changed, so the program starts again, as version 2, and
    // finds nothing newer.
    startProgram(false);
    ASSERT_TRUE(waitForLog("Update process completed successfully.")) << log();
    ASSERT_TRUE(waitForLog("Checking for updates...", 1)) << "restarted\n" << log();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    EXPECT_EQ(roadfixture::occurrences(log(), "Downloading new version..."), 1u) << log();
    EXPECT_EQ(testsupport::readFile(m_app / "notes.txt"), "What is new in version 2.\n");
    EXPECT_EQ(testsupport::readFile(m_app / kScene), published);
    EXPECT_EQ(testsupport::readFile(m_app / "orrindal-linux.man"),
              testsupport::readFile(m_sources / "update/orrindal-linux.man"));
    EXPECT_EQ(testsupport::readFile(m_app / "orrindal.man"),
              testsupport::readFile(m_author / "version2/orrindal.man"));
    // The update store and the backup folder the docs name: the old manifests went to the backup.
    EXPECT_TRUE(fs::is_directory(m_home.cache() / "cache/sharedUpdate"));
    EXPECT_TRUE(fs::exists(m_home.cache() / "backup/orrindal-linux.man"));
    stopProgram(SIGTERM);

    // Version 3: the scene once more, at a higher revision; fetched at the next start, and the program goes
    // on.
    const std::string next = runTheDocs("### The next update");
    ASSERT_FALSE(HasFailure()) << next;
    const std::string scene3 = testsupport::readFile(m_sources / "update" / kScene);
    EXPECT_EQ(carriedRevision(scene3), 3u);
    ASSERT_NO_FATAL_FAILURE(serveTheBuiltCourse());
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    EXPECT_NE(log().find("Update process completed successfully."), std::string::npos) << log();
    EXPECT_EQ(roadfixture::occurrences(log(), "Checking for updates..."), 1u) << "no restart\n" << log();
    EXPECT_EQ(testsupport::readFile(m_app / kScene), scene3);
    EXPECT_EQ(testsupport::readFile(m_app / "notes.txt"), "What is new in version 2.\n");
    EXPECT_EQ(testsupport::readFile(m_app / "orrindal.man"),
              testsupport::readFile(m_author / "version3/orrindal.man"));
    stopProgram(SIGTERM);

    // An entry whose name leaves update/: the docs' signing command refuses the manifest, names the entry,
    // digests nothing outside and leaves the signature as it was.
    std::ofstream(m_author / "mycourse/outside.txt") << "not the program's\n";
    const std::string signature = testsupport::readFile(m_sources / "update/orrindal-linux.man.sig");
    std::ofstream(m_sources / "update/orrindal-linux.man", std::ios::app)
        << "\n[outside]\nname = ../outside.txt\nversion = 3\n";
    std::string refused;
    EXPECT_EQ(runInAuthorsFolder(docsCommand("### The next update",
                                             "\"$PREFIX/share/orrindal/tools/update_manifest.py\" sign"),
                                 refused),
              1)
        << refused;
    EXPECT_NE(refused.find("[outside]: name = ../outside.txt leaves the folder"), std::string::npos)
        << refused;
    const std::string manifest = testsupport::readFile(m_sources / "update/orrindal-linux.man");
    EXPECT_EQ(roadfixture::occurrences(manifest, "sha256 = "), 4u) << manifest;
    EXPECT_EQ(testsupport::readFile(m_sources / "update/orrindal-linux.man.sig"), signature);
}

} // namespace

} // namespace roadpublishupdate
