// The run-time self-update: the course server publishes a newer runtime format than the program's, and the
// scene of the next activity is written in it. The program learns from the server that a newer runtime is
// needed, starts its update and, once nobody is logged in, counts down on its splash screen before it ends.
// Without an update to fetch (none configured, none offered) the update ends in its error state: the
// countdown is the one of a failed update, and the program shuts down. With an update the course publishes to
// an installation of the program in a folder of the test's (a manifest signed with a key pair made here by
// openssl, whose public half is the program's "UpdateSigningKey", and the files it brings), the update is
// downloaded, checked and put in place, the countdown is the one of a restart, and the program starts again;
// signed with another key, it is refused.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KelvoryApp/Road/CourseSources.h"
#include "KelvoryApp/Road/RoadFixture.h"
#include "KelvoryApp/Road/UpdateSigningKey.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"

namespace roadupdate {

namespace {

constexpr const char* kUpdateStarted =
    "IAppFramework received a RT Version Mismatch and is starting RT update";
constexpr const char* kCountdown = "An updated version of Orrindal is required to run.";
constexpr const char* kDownloaded = "An updated version of Orrindal has been downloaded.";
// The update's manifest on Linux, the bundle's manifest, and the new file the published update brings.
constexpr const char* kManifest = "orrindal-linux.man";
constexpr const char* kBundleManifest = "orrindal.man";
constexpr const char* kNotes = "update-notes.txt";
constexpr const char* kNotesText = "What is new in version 2.\n";

// The course server keeps its port across restarts.
class SelfUpdate : public roadfixture::RoadFixture {
protected:
    SelfUpdate() : RoadFixture(ServerPort::Kept) {}

    // A copy of the sample course whose Counting scene is written in the next runtime format (the header's
    // second big-endian word), and whose server publishes that format.
    std::string newerCourse(const std::string& built = testsupport::builtCourse("sample")) {
        const std::filesystem::path copy = m_dir / "newer-course";
        std::filesystem::copy(built, copy, std::filesystem::copy_options::recursive);
        const std::filesystem::path scene = copy / "store/QX/Sample/Counting.irt";
        std::string bytes = testsupport::readFile(scene.string());
        EXPECT_EQ(bytes.substr(0, 8), std::string("SCEN\x00\x09\x00\x44", 8));
        bytes[7] = '\x45';
        std::ofstream(scene, std::ios::binary | std::ios::trunc) << bytes;
        // The scene changed without its builder: the copy has no content digests (as an older server's
        // course), else the program would refuse the changed scene as not the publisher's.
        std::filesystem::remove(copy / "store/orrindal.digests");
        std::ofstream(copy / "course.ini", std::ios::app)
            << "\n[Supervisor]\nRuntimeFormatVersion = 0x90045\n";
        return copy.string();
    }

    // One entry of a manifest, as the reference script takes it; `file` (absent when empty) gives its digest.
    static std::string entry(const std::string& name, const std::string& version, const std::string& type,
                             const std::string& location, const std::string& file = "") {
        return "{\"section\":\"" + name + "\",\"name\":\"" + name + "\",\"version\":\"" + version +
               "\",\"type\":\"" + type + "\",\"location\":\"" + location + "\",\"status\":\"CURRENT\"" +
               (file.empty() ? "" : ",\"file\":\"" + file + "\"") + "}";
    }
    // The manifest of `entries` written by the reference script, at `version`, signed with `key` when given.
    static void writeManifest(const std::string& out, const std::string& version, const std::string& key,
                              const std::vector<std::string>& entries) {
        std::string list;
        for (const std::string& e : entries)
            list += (list.empty() ? "" : ",") + e;
        testsupport::runProgram({"/usr/bin/python3",
                                 testsupport::dataPath("AppFramework/Communication/update_manifest.py"), out,
                                 version, key, "{\"header\":{},\"entries\":[" + list + "]}"});
    }
    // The files of version `version` of the installation in `folder`: the program and its defaults (of
    // version 1), the bundle's manifest and the update's manifest, and, from version 2, the notes.
    void writeInstallation(const std::filesystem::path& folder, const std::string& version,
                           const std::string& key) {
        std::vector<std::string> files = {entry("orrindal", "1", "EXE", "APP", m_app / "orrindal"),
                                          entry("defaults.ini", "1", "FILE", "APP", m_app / "defaults.ini")};
        if (version != "1")
            files.push_back(entry(kNotes, version, "FILE", "RESOURCE", folder / kNotes));
        // The bundle's manifest proves the folder is the program's (and lists what start-up keeps there).
        std::vector<std::string> bundle = files;
        bundle.push_back(entry(kManifest, version, "FILE", "RESOURCE"));
        bundle.push_back(entry(kBundleManifest, version, "MAN", "RESOURCE"));
        writeManifest(folder / kBundleManifest, version, "", bundle);
        files.push_back(entry(kBundleManifest, version, "FILE", "RESOURCE", folder / kBundleManifest));
        files.push_back(entry(kManifest, version, "MAN", "RESOURCE"));
        writeManifest(folder / kManifest, version, key, files);
    }

    // An installation of the program of its own, in a folder of the test's (never the build's): the
    // program, its defaults and the manifests of version 1. The program started is this one.
    void installProgram() {
        namespace fs = std::filesystem;
        fs::create_directories(m_app);
        const std::string built = testsupport::builtProgram("orrindal");
        fs::copy_file(built, m_app / "orrindal");
        fs::copy_file(fs::path(built).parent_path() / "defaults.ini", m_app / "defaults.ini");
        writeInstallation(m_app, "1", "");
        m_program = m_app / "orrindal";
    }

    // The newer course, built from the sample's sources with `update/` holding version 2: the update's
    // manifest signed with `key`, and the files to fetch (the notes, the bundle's manifest).
    std::string newerCourseWithUpdate(const std::string& key) {
        namespace fs = std::filesystem;
        const fs::path sources = roadfixture::copySampleSources(m_dir / "update-sources");
        std::ofstream(sources / "course.ini", std::ios::app)
            << "\n[Update]\nManifest = " << kManifest << "\n";
        fs::create_directories(sources / "update");
        std::ofstream(sources / "update" / kNotes, std::ios::binary) << kNotesText;
        writeInstallation(sources / "update", "2", key);
        m_published = testsupport::readFile(sources / "update" / kManifest);
        return newerCourse(roadfixture::buildCourse(sources, m_dir / "updated-course"));
    }

    // A P-256 key pair made by openssl: the private key's PEM file.
    std::string makeKey(const std::string& name) { return roadfixture::makeSigningKey(m_dir.path(), name); }

    // The program is configured for updates: the public half of `key` as its signing key (hexadecimal DER),
    // and its update store, a folder of the test's.
    void configureUpdates(const std::string& key) {
        const std::string hex = roadfixture::publicKeyHex(key, m_dir.path());
        const std::filesystem::path ini = m_home.userIni();
        std::string text = testsupport::readFile(ini.string());
        const std::string section = "[AppConfig]\n";
        ASSERT_EQ(text.rfind(section, 0), 0u) << text;
        text.insert(section.size(), "UpdateSigningKey = " + hex + "\n");
        text += "\n[updatefs]\ntype = fs\npath = " + (m_dir / "updatefs") + "\n";
        std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;
    }

    // ada plays Hello against the sample course; the server is replaced by one of `course`, and "Next"
    // fetches Counting, written in the newer format: the update starts.
    void playIntoTheUpdate(const std::string& course) {
        startProgram();
        ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
        logIn("ada", "apple-five");
        ASSERT_TRUE(sceneShows("Hello")) << log();
        EXPECT_EQ(roadfixture::occurrences(log(), kUpdateStarted), 0u);
        stopServer();
        m_course = course;
        startServer();
        ASSERT_TRUE(server().running()) << server().log();
        pressNext();
        ASSERT_TRUE(waitForLog(kUpdateStarted)) << log();
    }

    // The update's countdown from 10 seconds shows, the program ends by itself, normally.
    void expectCountdownAndEnd() {
        ASSERT_TRUE(waitForLog(std::string(kCountdown))) << log();
        EXPECT_TRUE(waitForLog("shutdown in: 10secs")) << log();
        const int status = waitForExit();
        EXPECT_TRUE(WIFEXITED(status)) << status << "\n" << log();
        const std::string text = log();
        EXPECT_NE(text.find("shutdown in: 1secs"), std::string::npos) << text;
        EXPECT_NE(text.find("shutdown in: 0secs"), std::string::npos) << text;
        // Each line of the countdown once in the log.
        EXPECT_EQ(roadfixture::occurrences(text, "shutdown in: 10secs"), 1u) << text;
        EXPECT_EQ(roadfixture::occurrences(text, "shutdown in: 0secs"), 1u) << text;
    }

    // ada's records as the server has them once her log-off's record arrived: the names of their entries.
    std::vector<std::string> adasEntriesOnceLoggedOff() {
        std::vector<std::string> names;
        auto collect = [&](const courseclient::CourseDump& dump) {
            names.clear();
            bool loggedOff = false;
            const json_value& records = dump["superlog"];
            for (size_t i = 0; i < courseclient::length(records); ++i) {
                if (courseclient::integer(records[i]["learner"]) != 1001)
                    continue;
                const json_value& entries = records[i]["record"]["entries"];
                for (size_t k = 0; k < courseclient::length(entries); ++k) {
                    names.push_back(courseclient::text(entries[k]["name"]));
                    loggedOff = loggedOff || names.back() == "Logout";
                }
            }
            return loggedOff;
        };
        EXPECT_TRUE(courseclient::waitForDump(server(), collect)) << server().dump();
        return names;
    }

    // The test's installation of the program, and the update's manifest the course publishes.
    std::filesystem::path m_app = m_dir / "app";
    std::string m_published;
};

// The server is replaced, while ada plays Hello, by one that publishes the newer format; pressing "Next"
// fetches Counting, written in it: the program asks the server, starts the update, does not play the scene,
// logs ada off and counts down.
TEST_F(SelfUpdate, TheNextSceneNeedingANewerRuntimeStartsTheUpdateAndTheCountdown) {
    ASSERT_NO_FATAL_FAILURE(playIntoTheUpdate(newerCourse()));
    ASSERT_NO_FATAL_FAILURE(expectCountdownAndEnd());
    EXPECT_EQ(roadfixture::occurrences(log(), "^--IRuntime::SubmitScene 'Counting'"), 0u) << log();
    // No box: the scene is no fault, the update is what it needs.
    EXPECT_EQ(roadfixture::occurrences(log(), "Caption: "), 0u) << log();
}

// A server that publishes the newer format from the start: the start-up's check of it starts the update
// before anyone logs in, and the countdown follows.
TEST_F(SelfUpdate, AServerOfANewerRuntimeAtStartUpStartsTheUpdateAndTheCountdown) {
    stopServer();
    m_course = newerCourse();
    startServer();
    ASSERT_TRUE(server().running()) << server().log();
    // The program may count down and end before its window is looked for.
    startProgram(false);
    ASSERT_TRUE(waitForLog(kUpdateStarted)) << log();
    ASSERT_NO_FATAL_FAILURE(expectCountdownAndEnd());
}

// The course publishes version 2 of the program, signed with the program's key: the update is fetched from
// the course server, its signature and its file's digest checked, the new file and the manifest put in the
// program's folder; once ada is logged off, the countdown of a restart runs and the program starts again, now
// of version 2 (its check at start-up fetches nothing more). The scene that needed the update is no fault:
// ada is logged off without a box, and no note of a failure reaches the server with her records.
TEST_F(SelfUpdate, ASignedUpdateIsDownloadedStagedAndTheProgramRestarts) {
    installProgram();
    const std::string key = makeKey("signing");
    ASSERT_NO_FATAL_FAILURE(configureUpdates(key));
    const std::string course = newerCourseWithUpdate(key);
    ASSERT_NO_FATAL_FAILURE(playIntoTheUpdate(course));
    ASSERT_TRUE(waitForLog("needs the newer runtime the server publishes: logging off for the update"))
        << log();
    ASSERT_TRUE(waitForLog("AppUpdater has finished, with status = complete")) << log();
    ASSERT_TRUE(waitForLog(kDownloaded)) << log();
    EXPECT_TRUE(waitForLog("Orrindal will restart in: 10secs")) << log();
    EXPECT_TRUE(waitForLog("restart in: 0secs")) << log();
    EXPECT_EQ(roadfixture::occurrences(log(), "restart in: 10secs"), 1u) << log();
    EXPECT_EQ(roadfixture::occurrences(log(), "Caption: "), 0u) << log();
    const std::vector<std::string> entries = adasEntriesOnceLoggedOff();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "ActivityCannotStart"), 0) << server().dump();
    EXPECT_EQ(testsupport::readFile(m_app / kNotes), kNotesText);
    EXPECT_EQ(testsupport::readFile(m_app / kManifest), m_published);
    EXPECT_EQ(roadfixture::occurrences(log(), "^--IRuntime::SubmitScene 'Counting'"), 0u) << log();
    EXPECT_EQ(testsupport::readFile(m_app / kBundleManifest),
              testsupport::readFile(m_dir / (std::string("update-sources/update/") + kBundleManifest)));
    // The program starts again (the same process, the same log), and its check at start-up finds version 2
    // installed: nothing more to fetch, only the newer runtime format, which no update here brings.
    EXPECT_TRUE(waitForLog("An update is available, but a manual update is needed.")) << log();
    EXPECT_TRUE(waitForLog("First frame", 1)) << log();
    stopProgram(SIGKILL);
}

// The same update signed with a key other than the program's is refused: the update ends in its error state,
// nothing is put in place, and the program shuts down after the countdown of a failed update.
TEST_F(SelfUpdate, AnUpdateSignedWithAnotherKeyIsRefused) {
    installProgram();
    ASSERT_NO_FATAL_FAILURE(configureUpdates(makeKey("signing")));
    const std::string course = newerCourseWithUpdate(makeKey("other"));
    const std::string installed = testsupport::readFile(m_app / kManifest);
    ASSERT_NO_FATAL_FAILURE(playIntoTheUpdate(course));
    ASSERT_TRUE(waitForLog("The manifest of version 2 is not signed by the deployment's update key"))
        << log();
    ASSERT_NO_FATAL_FAILURE(expectCountdownAndEnd());
    EXPECT_NE(log().find("AppUpdater has finished, with status = error"), std::string::npos) << log();
    EXPECT_FALSE(std::filesystem::exists(m_app / kNotes));
    EXPECT_EQ(testsupport::readFile(m_app / kManifest), installed);
}

// The update's settings, against a server that publishes the newer format and a signed update from the start:
// with "DisableAutoUpdate" start-up never looks for the update; with "UpdateAction = notify" it finds it but
// leaves it to a manual update. Neither fetches or puts anything in place.
TEST_F(SelfUpdate, UpdateSettingsTurnTheUpdateOffOrLeaveItToAManualUpdate) {
    installProgram();
    const std::string key = makeKey("signing");
    ASSERT_NO_FATAL_FAILURE(configureUpdates(key));
    stopServer();
    m_course = newerCourseWithUpdate(key);
    startServer();
    ASSERT_TRUE(server().running()) << server().log();
    const std::filesystem::path ini = m_home.userIni();
    const std::string configured = testsupport::readFile(ini.string());
    const std::string installed = testsupport::readFile(m_app / kManifest);
    for (const bool disabled : {true, false}) {
        const std::string setting = disabled ? "DisableAutoUpdate = true" : "UpdateAction = notify";
        SCOPED_TRACE(setting);
        std::string text = configured;
        text.insert(std::string("[AppConfig]\n").size(), setting + "\n");
        std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;
        startProgram(false);
        if (disabled) {
            // Start-up goes past the update's check without making it (what the runtime then does with the
            // server's newer format is the other tests' matter).
            ASSERT_TRUE(waitForLog("Initializing Runtime")) << log();
            EXPECT_EQ(roadfixture::occurrences(log(), "Starting IAppUpdate"), 0u) << log();
            EXPECT_EQ(roadfixture::occurrences(log(), "Checking for updates"), 0u) << log();
            stopProgram(SIGTERM);
        } else {
            // The update is looked for, found and left to a manual update: the program says so and ends.
            EXPECT_TRUE(waitForLog("Checking for updates")) << log();
            ASSERT_TRUE(
                waitForLog("A required update is available, but must be manually applied. Exiting..."))
                << log();
            EXPECT_NE(waitForExit(), -1) << log();
            EXPECT_EQ(roadfixture::occurrences(log(), "AppUpdater has finished, with status = complete"), 0u)
                << log();
            stopProgram(SIGKILL);
        }
        EXPECT_FALSE(std::filesystem::exists(m_app / kNotes));
        EXPECT_EQ(testsupport::readFile(m_app / kManifest), installed);
    }
}

} // namespace

} // namespace roadupdate
