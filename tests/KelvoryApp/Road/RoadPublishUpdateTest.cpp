// A course author publishes an update of the program by docs/courses.md alone: the section "Publishing an
// update of the program" is read from the docs, its shell commands run as they stand there (bash, in a folder
// of the author's, with PROGRAM the folder of an installation of the program and COURSE the sources of a
// course, a copy of the sample's) and its example files are written where their first line says. The course
// is built and served; the installed program, configured with the key the commands printed, fetches the
// update at its next start, checks it and puts it in place, and goes on; at the start after that its file
// maintenance keeps the new file and nothing more is fetched. Without the program's own manifest the update
// says that this file is missing.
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

// The fenced blocks of the docs' section, in order.
std::vector<Block> sectionBlocks(const std::string& docs, const std::string& heading) {
    std::vector<Block> blocks;
    const size_t start = docs.find("\n" + heading + "\n");
    if (start == std::string::npos)
        return blocks;
    size_t end = docs.find("\n## ", start + heading.size() + 1);
    if (end == std::string::npos)
        end = docs.size();
    const std::string section = docs.substr(start, end - start);
    const std::regex fence("\n```([a-z]*)\n([\\s\\S]*?)\n```\n");
    for (std::sregex_iterator it(section.begin(), section.end(), fence), last; it != last; ++it)
        blocks.push_back({(*it)[1].str(), (*it)[2].str() + "\n"});
    return blocks;
}

// The course server serves the course the docs' steps made on the port it had.
class PublishUpdate : public roadfixture::RoadFixture {
protected:
    PublishUpdate() : RoadFixture(ServerPort::Kept) {}

    // Runs the docs' steps: the installation in m_app (the built program and its defaults), the course's
    // sources in m_course sources, the author's folder with the project's tools. Returns what the commands
    // printed.
    std::string publishAsTheDocsSay() {
        fs::create_directories(m_app);
        const std::string built = testsupport::builtProgram("orrindal");
        fs::copy_file(built, m_app / "orrindal");
        fs::copy_file(fs::path(built).parent_path() / "defaults.ini", m_app / "defaults.ini");
        fs::create_directories(m_author);
        roadfixture::copySampleSources(m_sources);
        fs::create_directory_symlink(testsupport::sourceDir() + "/tools", m_author / "tools");

        const std::string docs = testsupport::readFile(testsupport::sourceDir() + "/docs/courses.md");
        const std::vector<Block> blocks = sectionBlocks(docs, "## Publishing an update of the program");
        EXPECT_GE(blocks.size(), 6u) << "the section and its examples";
        std::string printed;
        for (const Block& block : blocks) {
            if (block.language == "sh") {
                const std::string script = "cd '" + m_author.string() + "'\nexport PROGRAM='" +
                                           m_app.string() + "' COURSE='" + m_sources.string() + "'\n" +
                                           block.text;
                std::string out;
                EXPECT_EQ(testsupport::runProgramStatus({"bash", "-e", "-c", script}, out), 0) << block.text;
                printed += out;
            } else if (block.language == "ini" && block.text.rfind("; $", 0) == 0) {
                // An example file: its first line names it.
                const std::string first = block.text.substr(0, block.text.find('\n'));
                std::string path = first.substr(2);
                const bool added = path.size() > 8 && path.substr(path.size() - 8) == " (added)";
                if (added)
                    path.resize(path.size() - 8);
                for (const auto& [name, value] :
                     {std::pair<std::string, std::string>{"$PROGRAM", m_app}, {"$COURSE", m_sources}})
                    if (path.rfind(name, 0) == 0)
                        path = value + path.substr(name.size());
                EXPECT_EQ(path.front(), '/') << first;
                std::ofstream(path, added ? std::ios::app : std::ios::trunc)
                    << (added ? "\n" : "") << block.text.substr(first.size() + 1);
            }
        }
        return printed;
    }

    // The course built from its sources as any course, served instead of the sample.
    void buildAndServe() {
        const std::string built = roadfixture::buildCourse(m_sources, m_dir / "built-course");
        stopServer();
        m_course = built;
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

    fs::path m_app = m_dir / "app";
    fs::path m_author = m_dir / "author";
    fs::path m_sources = m_author / "mycourse";
};

// The update of the docs' example: version 2 brings notes.txt; the installed program fetches it at its next
// start and goes on; the start after that keeps it and fetches nothing.
TEST_F(PublishUpdate, TheProgramUpdatesAtStartUpFromWhatTheDocsMake) {
    const std::string printed = publishAsTheDocsSay();
    ASSERT_FALSE(HasFailure()) << printed;
    EXPECT_NE(printed.find("Verified OK"), std::string::npos) << printed;
    ASSERT_NO_FATAL_FAILURE(buildAndServe());
    ASSERT_NO_FATAL_FAILURE(configureKey(printed));
    m_program = (m_app / "orrindal").string();

    startProgram();
    ASSERT_TRUE(waitForLog("Update process completed successfully.")) << log();
    EXPECT_EQ(testsupport::readFile(m_app / "notes.txt"), "What is new in version 2.\n");
    EXPECT_EQ(testsupport::readFile(m_app / "orrindal-linux.man"),
              testsupport::readFile(m_sources / "update/orrindal-linux.man"));
    EXPECT_EQ(testsupport::readFile(m_app / "orrindal.man"),
              testsupport::readFile(m_author / "version2/orrindal.man"));
    // The update store and the backup folder the docs name: the old manifests went to the backup.
    EXPECT_TRUE(fs::is_directory(m_home.cache() / "cache/sharedUpdate"));
    EXPECT_TRUE(fs::exists(m_home.cache() / "backup/orrindal.man"));
    EXPECT_TRUE(fs::exists(m_home.cache() / "backup/orrindal-linux.man"));
    // Each text of the splash screen once in the log.
    for (const char* text :
         {"Checking for updates...", "Downloading new version...", "Update process completed successfully."})
        EXPECT_EQ(roadfixture::occurrences(log(), text), 1u) << text << "\n" << log();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    stopProgram(SIGTERM);

    startProgram();
    ASSERT_TRUE(waitForLog("Update process completed successfully.")) << log();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    EXPECT_EQ(testsupport::readFile(m_app / "notes.txt"), "What is new in version 2.\n");
    EXPECT_EQ(roadfixture::occurrences(log(), "Downloading new version..."), 0u) << log();
    stopProgram(SIGTERM);
}

// The same update for a program folder without its own manifest: nothing is put in place, and the failure
// says which file is missing.
TEST_F(PublishUpdate, WithoutTheProgramsManifestTheUpdateSaysItIsMissing) {
    const std::string printed = publishAsTheDocsSay();
    ASSERT_FALSE(HasFailure()) << printed;
    ASSERT_NO_FATAL_FAILURE(buildAndServe());
    ASSERT_NO_FATAL_FAILURE(configureKey(printed));
    ASSERT_TRUE(fs::remove(m_app / "orrindal.man"));
    m_program = (m_app / "orrindal").string();

    startProgram();
    ASSERT_TRUE(waitForLog("The update process encountered errors.")) << log();
    const std::string app = fs::canonical(m_app).string();
    EXPECT_NE(log().find("Outside the installation's folders: " + app + "/notes.txt (" + app +
                         "/orrindal.man is missing"),
              std::string::npos)
        << log();
    EXPECT_FALSE(fs::exists(m_app / "notes.txt"));
    stopProgram(SIGTERM);
}

} // namespace

} // namespace roadpublishupdate
