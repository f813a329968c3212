// The program with pack files in use, its pack cache filled from the course server's HTTP file server. Each
// pack download's log line names the server it came from with its real port. Offline with a damaged pack:
// "ada" played Hello and Counting with the server; the server gone, the pack of Counting (where the course
// resumes her) is damaged in the cache. The program finds the damage, cannot fetch the pack again without the
// server, and tells her once that she cannot visit activities she has not viewed, then logs her off once and
// offers the login scene again.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "KelvoryApp/Road/PackFiles.h"
#include "KelvoryApp/Road/RoadFixture.h"
#include "TestSupport/FileContents.h"

namespace roadpackcache {

namespace {

namespace fs = std::filesystem;

// A damaged pack met without the server is said to be damaged, not an activity never viewed.
constexpr const char* kDamaged = "Caption: A file of this computer is damaged";

class PackCache : public roadfixture::RoadFixture {
protected:
    // The program with pack files in use: its pack cache in the test's folder, filled from the course
    // server's HTTP file server.
    void SetUp() override {
        RoadFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        m_world.writeCourseConfig(roadfixture::packFilesConfig(m_port, server().httpPort(), m_dir / "packs"));
    }
    // The pack of Counting's scene in the program's pack cache.
    fs::path countingPack() const {
        for (const auto& entry : fs::recursive_directory_iterator(m_dir / "packs"))
            if (entry.path().filename().string().rfind("Sample_Counting_scene.", 0) == 0)
                return entry.path();
        return {};
    }
};

// The pack downloads name the HTTP server's own port, not the port of plain HTTP.
TEST_F(PackCache, EachDownloadNamesTheServersPort) {
    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    const std::string text = log();
    const std::string from = " byte file from 127.0.0.1:" + std::to_string(server().httpPort()) + " --> ";
    EXPECT_GT(roadfixture::occurrences(text, from), 1u) << text;
    EXPECT_EQ(roadfixture::occurrences(text, " byte file from "), roadfixture::occurrences(text, from))
        << text;
}

TEST_F(PackCache, OfflineADamagedPackIsToldAsDamagedOnceAndLogsTheLearnerOffOnce) {
    ASSERT_NO_FATAL_FAILURE(playAdaToCounting());
    stopProgram(SIGTERM);
    stopServer();

    const fs::path pack = countingPack();
    ASSERT_FALSE(pack.empty()) << "no pack of Counting in the cache";
    std::string bytes = testsupport::readFile(pack);
    ASSERT_GT(bytes.size(), 64u);
    for (size_t at = bytes.size() / 2; at < bytes.size() / 2 + 16; ++at)
        bytes[at] = char(~bytes[at]);
    std::ofstream(pack, std::ios::binary | std::ios::trunc) << bytes;

    startProgram();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(waitForLog(kDamaged)) << log();
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();
    // Time for a second box or log-off to show, were there one.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::string text = log();
    EXPECT_EQ(roadfixture::occurrences(text, kDamaged), 1u) << text;
    EXPECT_NE(
        text.find("A file of this computer is damaged: a file of the course's packs (" + pack.string() + ")"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("have not viewed previously"), std::string::npos) << text;
    EXPECT_EQ(roadfixture::occurrences(text, "Running Logoff."), 1u) << text;
    EXPECT_EQ(roadfixture::occurrences(text, "^--IRuntime::SubmitScene 'OrrindalLogin'"), 2u) << text;
    EXPECT_EQ(roadfixture::occurrences(text, "^--IRuntime::SubmitScene 'Counting'"), 0u) << text;
}

} // namespace

} // namespace roadpackcache
