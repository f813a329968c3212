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
#include <vector>

#include "KelvoryApp/Road/PackFiles.h"
#include "KelvoryApp/Road/RoadFixture.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/PipedProcess.h"
#include "TestSupport/RunProgram.h"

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

// The server's HTTP file server reached through a relay that damages the first answer for the login scene's
// pack and for the curriculum's start routing file (one byte inverted, the length kept): each is refused by
// the publisher's SHA-256 (the program takes the digests from the server: no signing key is set), fetched
// again and used. The learner sees the login scene and goes on to Hello, and no damaged byte stays in the
// pack cache.
TEST_F(PackCache, ADamagedPackAndRoutingFileFromTheServerAreRefusedByTheirDigestsAndFetchedAgain) {
    std::vector<std::string> relayArgs{
        "/usr/bin/python3", testsupport::dataPath("KelvoryApp/http_damaging_relay.py"),
        std::to_string(server().httpPort()), "Main_OrrindalLogin_scene.", "/routing/Main."};
    testsupport::PipedProcess relay(relayArgs);
    ASSERT_TRUE(relay.readUntil([](const std::string& s) { return s.find('\n') != std::string::npos; },
                                std::chrono::seconds(30)))
        << relay.received;
    ASSERT_EQ(relay.received.rfind("READY ", 0), 0u) << relay.received;
    const auto relayPort = static_cast<unsigned short>(std::stoul(relay.received.substr(6)));
    m_world.writeCourseConfig(roadfixture::packFilesConfig(m_port, relayPort, m_dir / "packs"));

    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    const std::string text = log();
    // The lines of `lines` that hold both texts.
    const auto count = [](const std::string& lines, const std::string& first, const std::string& second) {
        size_t found = 0;
        for (size_t at = 0; at < lines.size();) {
            const size_t end = std::min(lines.find('\n', at), lines.size());
            const std::string line = lines.substr(at, end - at);
            found += line.find(first) != std::string::npos && line.find(second) != std::string::npos;
            at = end + 1;
        }
        return found;
    };
    // What the relay said so far (it has answered the routing file twice by the time Hello shows).
    relay.readUntil([&](const std::string& s) { return count(s, "GET ", "/routing/Main.") >= 2; },
                    std::chrono::seconds(10));
    for (const std::string file : {"/packs/Main_OrrindalLogin_scene.", "/routing/Main."}) {
        SCOPED_TRACE(file);
        // Damaged once by the relay, refused for its SHA-256, asked for again.
        EXPECT_EQ(count(relay.received, "DAMAGED ", file), 1u) << relay.received;
        EXPECT_GE(count(relay.received, "GET ", file), 2u) << relay.received;
        EXPECT_EQ(count(text, "Digest mismatch: refused ", file), 1u) << text;
        EXPECT_EQ(count(text, file, "its SHA-256 is not the publisher's"), 1u) << text;
    }
    // What the cache holds of the two is the server's.
    size_t kept = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_dir / "packs")) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() ||
            (name.rfind("Main_OrrindalLogin_scene.", 0) != 0 && name.rfind("Main.", 0) != 0) ||
            entry.path().extension() == ".classpack")
            continue;
        const fs::path served = fs::path(m_course) / "packs" / fs::relative(entry.path(), m_dir / "packs");
        ASSERT_TRUE(fs::exists(served)) << served;
        EXPECT_TRUE(testsupport::readFile(entry.path()) == testsupport::readFile(served)) << entry.path();
        ++kept;
    }
    EXPECT_EQ(kept, 2u);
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
