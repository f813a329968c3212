// Files of this computer that go bad. With loose files, every local database and cache file of an earlier run
// damaged at once (random bytes, or cut to half): the learner's session still reaches the course server, her
// log-off ends within ten seconds, the damaged files are set aside (kept under a name of their own, never
// read again) and the next start finds nothing damaged. With pack files and the course server away, a damaged
// cached file is said to be damaged (not a lesson never viewed, not a silent form), the box says that only
// the course server does not answer, and once the server is back the learner logs in without a restart.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "CourseServer/CourseDump.h"
#include "KelvoryApp/Road/RoadFixture.h"
#include "TestSupport/FileContents.h"

namespace roaddamagedfilestest {

namespace fs = std::filesystem;
using courseclient::CourseDump;

// Damages a file as a failing disk or a killed copy leaves it: random bytes of its own length, or its first
// half.
void damage(const fs::path& file, bool randomBytes) {
    const auto size = fs::file_size(file);
    if (randomBytes)
        testsupport::writeFile(file.string(), testsupport::randomBytes(size, static_cast<unsigned>(size)));
    else
        fs::resize_file(file, size / 2);
}

// The files of a folder (not below it) whose names start with `prefix`.
std::vector<fs::path> filesIn(const fs::path& folder, const std::string& prefix = "") {
    std::vector<fs::path> out;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        if (entry.is_regular_file() && entry.path().filename().string().rfind(prefix, 0) == 0)
            out.push_back(entry.path());
    return out;
}

bool quickCheckOk(const fs::path& database) {
    std::string said;
    return testsupport::runProgramStatus({"sqlite3", database.string(), "PRAGMA quick_check;"}, said) == 0 &&
           said == "ok\n";
}

struct DamageRow {
    const char* name;
    bool randomBytes;
};
void PrintTo(const DamageRow& row, std::ostream* out) {
    *out << row.name;
}

class DamagedFiles : public roadfixture::RoadFixture, public testing::WithParamInterface<DamageRow> {
protected:
    DamagedFiles() : RoadFixture(ServerPort::Kept) {}
};

TEST_P(DamagedFiles, TheSessionReachesTheServerTheLogOffEndsAndTheNextStartIsSound) {
    // An earlier run: ada plays to the log-off scene, and the server goes away before she logs off, so that
    // her last record and her data's journal wait on disk with the databases and the cache.
    ASSERT_NO_FATAL_FAILURE(playAdaToCounting());
    answerCounting();
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    stopServer();
    pressNext();
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << "the log-off ends without the server\n" << log();
    stop(SIGTERM);

    const fs::path data = m_home.learnerCache();
    const fs::path volumes = m_home.cache() / "cache/qxassets";
    std::vector<fs::path> damaged = {data / "cachedobject.db", data / "project.db", data / "login.xcf",
                                     volumes / "vindex.bin", volumes / "vol_00000.bin"};
    for (const fs::path& journal : {data / "cco/cop.log", data / "cco/cop.wrk"})
        if (fs::exists(journal))
            damaged.push_back(journal);
    const std::vector<fs::path> records = filesIn(m_home.learnerLog(), "0");
    ASSERT_FALSE(records.empty()) << "the record of the log-off waits on disk";
    damaged.insert(damaged.end(), records.begin(), records.end());
    for (const fs::path& file : damaged) {
        ASSERT_TRUE(fs::exists(file)) << file;
        damage(file, GetParam().randomBytes);
    }

    // With the damage: ada logs in, plays Counting where the course left her, and logs off.
    startServer();
    ASSERT_TRUE(server().running()) << server().log();
    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Counting")) << log();
    answerCounting();
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    const auto pressed = std::chrono::steady_clock::now();
    pressNext();
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(10)) << log();
    EXPECT_EQ(log().find("Logging Off...\n\nOS_MessageBox"), std::string::npos);
    // The session's records and score reached the server.
    ASSERT_TRUE(courseclient::waitForDump(server(), [](const CourseDump& d) {
        // The second session: its login, then Counting.
        for (const auto& [session, activities] : courseclient::activitiesBySession(d, "Goodbye"))
            if (activities == std::vector<std::string>{"Login", "Counting"})
                return true;
        return false;
    })) << server().dump();
    CourseDump dump(server().dump());
    EXPECT_EQ(courseclient::integer(dump["cachedobjects"][0]["values"]["Sample"]["CountingScore"]), 100);
    stop(SIGTERM);

    // Each damaged database, the login cache and each record was set aside, not deleted; the cache's own
    // index and volume were rebuilt.
    for (const fs::path& file : {data / "cachedobject.db", data / "project.db", data / "login.xcf"})
        EXPECT_TRUE(fs::exists(file.string() + ".damaged")) << file;
    for (const fs::path& record : records)
        EXPECT_TRUE(fs::exists(record.string() + ".damaged")) << record;
    EXPECT_TRUE(quickCheckOk(data / "cachedobject.db"));
    EXPECT_TRUE(quickCheckOk(data / "project.db"));

    // The next start finds nothing damaged.
    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Counting")) << log();
    const std::string next = log();
    for (const char* said : {"is damaged", "Setting aside", "set aside", "Corrupt", "Resetting from file"})
        EXPECT_EQ(next.find(said), std::string::npos) << said << "\n" << next;
    EXPECT_EQ(stop(SIGTERM) & 0xFFFF, 0);
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedFiles,
                         testing::Values(DamageRow{"RandomBytes", true}, DamageRow{"CutToHalf", false}),
                         [](const testing::TestParamInfo<DamageRow>& info) { return info.param.name; });

// ---- offline, with pack files

struct OfflineRow {
    const char* name;
    const char* folder; // of the pack cache
    const char* prefix; // of the file damaged
};
void PrintTo(const OfflineRow& row, std::ostream* out) {
    *out << row.name;
}

class DamagedOffline : public roadfixture::RoadFixture, public testing::WithParamInterface<OfflineRow> {
protected:
    DamagedOffline() : RoadFixture(ServerPort::Kept) {}
    void SetUp() override {
        RoadFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // The server's HTTP file server keeps its port too, as a real server's does.
        m_http = testsupport::World::freePort();
        ASSERT_NE(m_http, 0);
        startPackServer();
        m_world.writeCourseConfig(
            {.port = m_port,
             .appConfig = "UsePackFiles = true\n",
             .stores = "samples localStore packStore web course",
             .sections = "[web]\ntype = http\nurl = http://127.0.0.1:" + std::to_string(m_http) + "\n"});
    }
    void startPackServer() {
        m_world.startServer(m_course, m_port, {"--http-port", std::to_string(m_http)});
        ASSERT_TRUE(server().running()) << server().log();
        ASSERT_EQ(server().httpPort(), m_http);
    }
    fs::path packCache() const { return m_home.cache() / "cache/packCache/1"; }

    unsigned short m_http = 0;
};

TEST_P(DamagedOffline, TheMessageNamesTheDamageAndTheLearnerLogsInOnceTheServerIsBack) {
    ASSERT_NO_FATAL_FAILURE(playAdaToCounting());
    answerCounting();
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    pressNext();
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();
    stop(SIGTERM);
    stopServer();
    const std::vector<fs::path> files = filesIn(packCache() / GetParam().folder, GetParam().prefix);
    ASSERT_EQ(files.size(), 1u);
    damage(files[0], true);

    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    // Only the course server is away: the box says so, not that there is no network.
    std::vector<testsupport::LoggedBox> boxes = testsupport::boxesIn(log());
    ASSERT_FALSE(boxes.empty()) << log();
    EXPECT_EQ(boxes[0].caption, "Running offline");
    EXPECT_NE(boxes[0].text.find("The course servers at http://127.0.0.1:" + std::to_string(m_http) +
                                 ", 127.0.0.1:" + std::to_string(m_port) + " do not answer."),
              std::string::npos)
        << boxes[0].text;
    EXPECT_EQ(boxes[0].text.find("Network connection not detected"), std::string::npos);

    const std::string damaged =
        "A file of this computer is damaged: a file of the course's packs (" + files[0].string() + ")";
    const bool loginScripts = std::string(GetParam().name) == "LoginScripts";
    if (loginScripts) {
        // The login scene's scripts: said when the scene starts.
        ASSERT_TRUE(waitForLog("Caption: A file of this computer is damaged")) << log();
    } else {
        logIn("ada", "apple-five");
        if (std::string(GetParam().name) == "Routing") {
            // The login cannot go on without the lessons' routing: the login scene says why.
            ASSERT_TRUE(waitForLog("The login did not succeed (")) << log();
            EXPECT_NE(log().find("damaged): A file of this computer is damaged, and the server 127.0.0.1:" +
                                 std::to_string(m_port) + " that mends it is not reachable."),
                      std::string::npos)
                << log();
        } else {
            ASSERT_TRUE(waitForLog("Caption: A file of this computer is damaged")) << log();
            ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << "logged off after the box\n" << log();
        }
    }
    boxes = testsupport::boxesIn(log());
    bool named = false;
    for (const testsupport::LoggedBox& box : boxes)
        named = named || (box.caption == "A file of this computer is damaged" &&
                          box.text.find(damaged) != std::string::npos &&
                          box.text.find("do not answer, and the course server is needed to mend it") !=
                              std::string::npos);
    EXPECT_TRUE(named || std::string(GetParam().name) == "Routing") << log();
    for (const testsupport::LoggedBox& box : boxes)
        EXPECT_EQ(box.text.find("have not viewed previously"), std::string::npos) << box.text;
    if (loginScripts) {
        // The login scene's form cannot log in without its scripts: the next start, with the server, mends
        // it.
        stop(SIGTERM);
        ASSERT_NO_FATAL_FAILURE(startPackServer());
        start();
        ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
        logIn("ada", "apple-five");
        ASSERT_TRUE(sceneShows("Counting")) << log();
        return;
    }
    // The server back on its ports: ada logs in again in the same run and plays on (the login scene keeps
    // what was typed after a refused login: the fields are emptied first).
    ASSERT_NO_FATAL_FAILURE(startPackServer());
    for (const int field : {-85, -15}) {
        clickStage(60, field);
        xdotool({"key", "--repeat", "24", "--delay", "20", "End", "BackSpace"});
    }
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Counting")) << log();
    EXPECT_TRUE(fs::exists(files[0])) << "a good copy in place of the damaged one";
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedOffline,
                         testing::Values(OfflineRow{"LoginScripts", "classpacks", "Main."},
                                         OfflineRow{"ActivityPack", "packs", "Sample_Counting_scene."},
                                         OfflineRow{"Routing", "routing", "Main."}),
                         [](const testing::TestParamInfo<OfflineRow>& info) { return info.param.name; });

} // namespace roaddamagedfilestest
