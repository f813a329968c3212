/*
 * Runs the updater on a world of temporary folders with a store held in memory, and compares the
 * installed tree before and after. The failure table arranges one cause per row and expects an
 * unchanged tree; the kill test starts this same program as a child that dies between two renames
 * and lets the next run roll back. Further tests follow the state machine and its progress texts,
 * and the last ones hand journals straight to recovery and try the rename helper. Hooks and
 * settings are static, so the tests depend on SetUp to renew them.
 */
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <typeinfo>

#include "AppFramework/Communication/Api/AppUpdateCheck.h"
#include "AppFramework/Communication/AppUpdateTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScopedFileSizeLimit.h"
#include "TestSupport/SelfProcess.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/MemoryConfigFile.h"

namespace appupdatetest {

// New, changed (an executable) and removed files: the update ends complete, comparison 3 (the executable),
// the tree is version 2 exactly, modes 755 and 644, nothing writable by others, old files in the backup.
TEST_F(UpdateWorld, SignedUpdateIsPutInPlace) {
    // install() lays down version 1 and serve() offers version 2 signed with the given key; the
    // tests below build on this pair.
    install();
    serve(m_key);
    // Read before the run, because the update replaces both files and the backup is compared with
    // these bytes.
    const auto oldExe = readAll(m_app + "/orrindal");
    const auto oldManifest = readAll(m_resource + "/" + m_manifestName);
    int compare = 0;
    ASSERT_EQ(runUpdate(&compare), IAppUpdate::kComplete);
    EXPECT_EQ(compare, 3);
    EXPECT_EQ(m_lastText, "Update process completed successfully.");

    // The expected tree, built by hand, against the result with `diff -r`.
    const std::string expected = m_dir / "expected";
    // Entries that are not current stay out of the expected tree, so a removed file still
    // installed would show up in the diff.
    for (const FileSpec& f : m_v2) {
        if (f.status != "CURRENT")
            continue;
        // Puts the expected folder in place of the world's own prefix: <dir>/resource/keep.txt
        // becomes <dir>/expected/resource/keep.txt.
        const std::string place = expected + pathOf(f).substr(m_dir.path().size());
        writeFile(place, f.type == "MAN" ? m_manifestV2 : f.bytes);
    }
    const std::string diff = m_dir / "diff.txt";
    for (const char* folder : {"/app", "/resource"}) {
        // diff ends with 0 when the trees are equal, so files missing on either side fail as well
        // as changed ones. Its output goes to a file that the failure message then shows.
        const int rc = std::system(
            ("diff -r '" + expected + folder + "' '" + m_dir.path() + folder + "' > '" + diff + "' 2>&1")
                .c_str());
        EXPECT_EQ(rc, 0) << readAll(diff);
    }
    const std::string modes = testsupport::runProgram(
        {"stat", "-c", "%a %n", m_app + "/orrindal", m_resource + "/keep.txt", m_resource + "/sub/new.txt",
         m_resource + "/" + m_manifestName, m_resource + "/sub"});
    EXPECT_EQ(modes, "755 " + m_app + "/orrindal\n644 " + m_resource + "/keep.txt\n644 " + m_resource +
                         "/sub/new.txt\n644 " + m_resource + "/" + m_manifestName + "\n755 " + m_resource +
                         "/sub\n");
    EXPECT_EQ(testsupport::runProgram({"find", m_dir.path(), "-perm", "-o+w"}), "");
    EXPECT_EQ(readAll(backup() + "/orrindal"), oldExe);
    EXPECT_EQ(readAll(backup() + "/gone.txt"), "this file goes\n");
    EXPECT_EQ(readAll(backup() + "/" + m_manifestName), oldManifest);
    // A journal left behind would make the next start treat this finished switch as an interrupted
    // one.
    EXPECT_FALSE(fs::exists(UpdateStaging::journalPath(backup())));
    // The removed file left the update store too.
    ASSERT_FALSE(m_store->removed.empty());
    EXPECT_EQ(std::string(m_store->removed.back().name.c_str()), "gone.txt");
}

// Every failure ends in "error" with the installation byte for byte as it was.
TEST_F(UpdateWorld, FailuresLeaveTheInstallationAsItWas) {
    // One row per cause. `arrange` runs after version 1 is installed and publishes the altered
    // update; `logged` must appear in the log, so a row cannot pass by failing for some other
    // reason.
    struct Case {
        const char* name;
        std::function<void(UpdateWorld&)> arrange;
        std::string logged; // the line that names the cause
    };
    const char* const unsigned_ = "is not signed by the deployment's update key";
    const std::string other = m_otherKey;
    const Case cases[] = {
        {"signed with another key", [other](UpdateWorld& w) { w.serve(other); }, unsigned_},
        {"a flipped manifest byte",
         [](UpdateWorld& w) {
             w.serve(w.m_key);
             // The byte changes after signing, so the signature no longer fits and the message is
             // the same as for a foreign key.
             w.m_store->m_files[w.m_manifestName]->m_bytes[20] ^= 1;
         },
         unsigned_},
        {"no signature",
         [](UpdateWorld& w) {
             w.serve(w.m_key);
             // A missing signature is counted as a file that did not arrive, so the run stops
             // before there is anything to verify.
             w.m_store->m_files.erase(w.m_manifestName + ".sig");
         },
         "Still lacking 1 files"},
        {"a manifest read short",
         [](UpdateWorld& w) {
             w.serve(w.m_key);
             // Every byte announced, half of them readable.
             auto& handle = w.m_store->m_files[w.m_manifestName];
             handle->m_bytes.resize(handle->size() / 2);
         },
         "was read short"},
        {"a served file unlike its digest",
         [](UpdateWorld& w) {
             w.serve(w.m_key);
             // The manifest and its signature stay valid here; the digest check of the single file
             // has to catch the change.
             w.m_store->m_files["orrindal"]->m_bytes[100] = 'X';
         },
         "does not match the manifest's digest"},
        {"an entry without a digest",
         [](UpdateWorld& w) {
             w.serve(w.m_key, "", {{"new", "false"}});
         },
         "carries no digest"},
        {"an entry leaving its folder",
         [](UpdateWorld& w) {
             // Changed before serve(), so the manifest with the bad path is properly signed and
             // the path check alone must reject it. Rows like this pick entries by position, so
             // reordering the fixture's list changes what they test.
             w.m_v2[3].name = "../x";
             w.serve(w.m_key);
         },
         "Skipping entry whose path leaves its folder"},
        {"an absolute entry",
         [](UpdateWorld& w) {
             w.m_v2[3].relativePath = w.m_dir / "elsewhere";
             w.serve(w.m_key);
         },
         "Skipping entry whose path leaves its folder"},
        {"a folder link pointing out",
         [](UpdateWorld& w) {
             fs::create_directories(w.m_dir / "outside");
             // The new file sub/new.txt would pass through this link into "outside"; the loop
             // below checks that it did not.
             fs::create_directory_symlink(w.m_dir / "outside", w.m_resource + "/sub");
             w.serve(w.m_key);
         },
         "Cannot create directory"},
        {"a folder under a regular file",
         [](UpdateWorld& w) {
             // The folder needed for sub/new.txt cannot be made where a regular file has that
             // name.
             writeFile(w.m_resource + "/sub", "a file where a folder should be");
             w.serve(w.m_key);
         },
         "Cannot create directory"},
        {"the new manifest placed elsewhere",
         [](UpdateWorld& w) {
             w.m_v2[4].location = "DATA";
             w.serve(w.m_key);
         },
         "does not take the place of the installed manifest"},
        {"the new manifest not listing itself",
         [](UpdateWorld& w) {
             w.m_v2.pop_back();
             w.serve(w.m_key);
         },
         "does not take the place of the installed manifest"},
        {"launch folder not proven ours",
         [](UpdateWorld& w) {
             w.m_owned = false;
             w.serve(w.m_key);
         },
         "Outside the installation's folders"},
        {"launch folder not proven ours, with the reason",
         [](UpdateWorld& w) {
             w.m_owned = false;
             // With this hook set, its text follows the refused path in parentheses; the row above
             // covers the message without it.
             IAppUpdate::sm_installNotOwnedReason = [] { return std::string("the.man is missing"); };
             w.serve(w.m_key);
         },
         "Outside the installation's folders: " + std::string(m_resource) +
             "/sub/new.txt (the.man is missing)"},
        {"the second rename fails",
         [](UpdateWorld& w) {
             w.serve(w.m_key);
             // Steps count from 0 and false makes that rename fail. Step 1 fails after one rename
             // has been done, step 3 in the next row after three, so the earlier renames have to
             // be undone.
             UpdateStaging::sm_beforeRename = [](int step) { return step != 1; };
         },
         "Unable to rename"},
        {"the fourth rename fails",
         [](UpdateWorld& w) {
             w.serve(w.m_key);
             UpdateStaging::sm_beforeRename = [](int step) { return step != 3; };
         },
         "Unable to rename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one fixture object, and a row may have left a link or a plain file where
        // a folder belongs, so the folders are built anew.
        fs::remove_all(m_app);
        fs::remove_all(m_resource);
        fs::remove_all(m_cache);
        for (const std::string& d : {m_app, m_resource, m_cache})
            fs::create_directories(d);
        m_store->m_files.clear();
        m_owned = true;
        SetUp(); // fresh versions and hooks
        install();
        c.arrange(*this);
        // Taken after `arrange`, since some rows change the installed tree themselves and that
        // change must survive the failed run.
        const auto before = tree();
        testsupport::LogCapture log;
        EXPECT_EQ(runUpdate(), IAppUpdate::kError);
        // The lambda builds the whole log text for the message; the streamed part is evaluated
        // only when the expectation fails.
        EXPECT_FALSE(log.matching(c.logged).empty()) << [&] {
            std::string all;
            for (const auto& line : log.lines())
                all += line.text + "\n";
            return all;
        }();
        EXPECT_EQ(m_lastText, "The update process encountered errors.");
        EXPECT_EQ(tree(), before);
        // Both places lie outside the installed folders, where the linked folder and the absolute
        // entry would have led.
        EXPECT_FALSE(fs::exists(m_dir / "outside/new.txt"));
        EXPECT_FALSE(fs::exists(m_dir / "elsewhere"));
        // The failed run has undone its own work, so no journal is left for the next start.
        EXPECT_FALSE(fs::exists(UpdateStaging::journalPath(backup())));
        // The hook is static and would otherwise fail renames in the next row.
        UpdateStaging::sm_beforeRename = nullptr;
        TearDown();
    }
}

// A copy that cannot be written (a full disk in miniature) fails the staging before anything moves.
TEST_F(UpdateWorld, FailedCopyLeavesTheInstallationAsItWas) {
    install();
    serve(m_key);
    const auto before = tree();
    {
        testsupport::LogCapture log;
        // Any file growing past 40000 bytes fails to write while this object lives. The inner
        // scope lifts the limit before the checks that follow.
        testsupport::ScopedFileSizeLimit limit(40000);
        EXPECT_EQ(runUpdate(), IAppUpdate::kError);
        EXPECT_FALSE(log.matching("Error writing file").empty());
    }
    EXPECT_EQ(tree(), before);
    // No temporary file is left beside the targets.
    for (const auto& [path, what] : tree())
        EXPECT_EQ(path.find(".orrindal-"), std::string::npos) << path;
}

// The child side of the kill test: stages version 2 and is killed before rename number UPDATE_KILL_STEP.
TEST_F(UpdateWorld, DISABLED_ChildKilledDuringTheSwitch) {
    // The DISABLED_ prefix keeps this out of ordinary runs; the test below starts it in a child
    // process and passes both variables. Without them it fails at the assertion instead of
    // touching a world.
    const char* step = std::getenv("UPDATE_KILL_STEP");
    const char* world = std::getenv("UPDATE_WORLD");
    ASSERT_TRUE(step && world);
    const std::string dir = world;
    // This process has its own fixture folder, so both the updater's directories and the fixture's
    // members are pointed at the parent's world. That has to happen before serve() and the run.
    ManifestFileEntry::setDirectories((dir + "/app").c_str(), (dir + "/data").c_str(),
                                      (dir + "/resource").c_str(), (dir + "/cache").c_str());
    m_app = dir + "/app";
    m_resource = dir + "/resource";
    m_data = dir + "/data";
    m_cache = dir + "/cache";
    m_server = dir + "/server";
    serve(m_key);
    const int killAt = std::atoi(step);
    UpdateStaging::sm_beforeRename = [killAt](int at) {
        // SIGKILL cannot be caught, so no destructor or rollback runs in the child and the journal
        // stays as it was at that moment.
        if (at == killAt)
            ::raise(SIGKILL);
        return true;
    };
    runUpdate();
}

// A run killed (-9) after each step of the switch: the next start restores the old tree.
TEST_F(UpdateWorld, KilledSwitchIsRolledBackAtTheNextStart) {
    // Steps 0 to 5 each interrupt the switch before that rename; step 6 lies past the last one and
    // shows that the same child setup can also finish.
    for (int step = 0; step < 7; ++step) {
        SCOPED_TRACE(step);
        fs::remove_all(m_app);
        fs::remove_all(m_resource);
        fs::remove_all(m_cache);
        for (const std::string& d : {m_app, m_resource, m_cache})
            fs::create_directories(d);
        install();
        const auto before = tree();
        const pid_t child = testsupport::spawnSelf(
            "UpdateWorld.DISABLED_ChildKilledDuringTheSwitch",
            {"UPDATE_KILL_STEP=" + std::to_string(step), "UPDATE_WORLD=" + m_dir.path()},
            {"--gtest_also_run_disabled_tests"});
        ASSERT_GT(child, 0);
        int status = 0;
        // Waiting for the child's end ensures that nothing is still writing when the folders are
        // examined.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (step < 6) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            EXPECT_TRUE(fs::exists(UpdateStaging::journalPath(backup())));
            // This holds even for step 0, before the first rename, because staging has already put
            // something into the tree. Without this check a child that died too early would look
            // like a good rollback.
            EXPECT_NE(tree(), before);
            // The next start: the journal is rolled back before the check; the server answers version 1.
            m_latest = 1;
            EXPECT_EQ(runUpdate(), IAppUpdate::kVersionOk);
            // Set back so that the fixture offers version 2 again in the next round.
            m_latest = 2;
            EXPECT_EQ(tree(), before);
            EXPECT_FALSE(fs::exists(UpdateStaging::journalPath(backup())));
        } else {
            // Six renames: the seventh step never comes and the child completes.
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(readAll(m_app + "/orrindal"), m_v2[0].bytes);
        }
    }
}

// The cases of the update's state machine.
TEST_F(UpdateWorld, UpdatingDisabledIsCurrentAtOnce) {
    IAppUpdate::setDisableUpdate(true);
    CountedPointer<IAppUpdate> update(new IAppUpdate(0));
    update->Start();
    EXPECT_EQ(update->state(), IAppUpdate::kVersionOk);
    QXString<char> text;
    EXPECT_FALSE(
        update->Wait(1, text)); // nothing broadcasts: the second passes, then the run counts as ended
}

// Start runs the check on the "AssetGroup" policy; Wait reports it going on until its final text is out.
TEST_F(UpdateWorld, StartRunsInTheBackgroundUntilTheFinalText) {
    install();
    serve(m_key);
    CountedPointer<IAppUpdate> update(new IAppUpdate(0));
    update->Start();
    QXString<char> message;
    std::vector<std::string> shown;
    // The call that returns false still fills in `message`, which is why the final text can be
    // compared after the loop.
    while (update->Wait(1, message))
        if (shown.empty() || shown.back() != message.c_str())
            shown.emplace_back(message.c_str());
    EXPECT_EQ(update->state(), IAppUpdate::kComplete);
    EXPECT_EQ(message, "Update process completed successfully.");
    EXPECT_EQ(readAll(m_resource + "/sub/new.txt"), "a new file\n");
}

// Each progress text is handed out once, in the order the run gave it, however quickly the run passed it:
// here the whole run is over before the first Wait.
TEST_F(UpdateWorld, WaitHandsOutEveryProgressTextOnceInOrder) {
    install();
    serve(m_key);
    CountedPointer<IAppUpdate> update(new IAppUpdate(0));
    // run() works on the calling thread, unlike Start(), so each text is already queued when the
    // first Wait comes.
    update->run();
    ASSERT_EQ(update->state(), IAppUpdate::kComplete);
    QXString<char> message;
    std::vector<std::string> shown;
    for (bool running = true; running;) {
        running = update->Wait(0, message);
        // Stored before the loop condition is tested, so the text that comes with the false result
        // is kept as well.
        shown.emplace_back(message.c_str());
    }
    // The stages in order, each once (the files' texts between them), the final text last.
    std::vector<std::string> stages;
    for (const std::string& text : shown)
        if (text == "Checking for updates..." || text == "Downloading new version..." ||
            text == "Update process completed successfully.")
            stages.push_back(text);
    // Comparing whole lists catches a stage that is missing, repeated or out of order.
    EXPECT_EQ(stages, (std::vector<std::string>{"Checking for updates...", "Downloading new version...",
                                                "Update process completed successfully."}))
        << testing::PrintToString(shown);
    EXPECT_EQ(shown.back(), "Update process completed successfully.");
}

// The server names the installed version 1, so nothing is served here; the run still ends with the
// ordinary success text.
TEST_F(UpdateWorld, SameVersionIsCurrent) {
    install();
    m_latest = 1;
    EXPECT_EQ(runUpdate(), IAppUpdate::kVersionOk);
    EXPECT_EQ(m_lastText, "Update process completed successfully.");
}

TEST_F(UpdateWorld, SameVersionWithANewerServerFormatNeedsAManualUpdate) {
    install();
    m_latest = 1;
    // One above this program's own format: the version numbers agree, yet the run asks for a
    // manual update and sets the default action to kSoft.
    m_serverFormat = KeyAssetFile::GetRuntimeFormatVersion() + 1;
    EXPECT_EQ(runUpdate(), IAppUpdate::kManualUpdate);
    EXPECT_EQ(IAppUpdate::getDefaultAction(), IAppUpdate::kSoft);
    EXPECT_EQ(m_lastText, "An update is available, but a manual update is needed.");
}

// The signed manifest takes effect only in the future and one file is missing from the store. The
// run therefore reports the installed version as current while an asset group goes on downloading
// at priority -10000.
TEST_F(UpdateWorld, NotYetEffectiveWithFilesMissingDownloadsInTheBackground) {
    install();
    serve(m_key, "\"maxEffectiveDate\":\"12/31/2099 00:00:00\",\"minEffectiveDate\":\"1/1/2001\"");
    m_store->m_files.erase("new.txt");
    const auto before = tree();
    // The using-declaration makes the inherited group member public, so the test can look at its
    // priority.
    struct Probe : IAppUpdate {
        Probe() : IAppUpdate(0) {}
        using IAppUpdate::m_assetGroup;
    };
    CountedPointer<Probe> update(new Probe);
    update->run();
    EXPECT_EQ(update->state(), IAppUpdate::kVersionOk);
    // An ASSERT, because the next line dereferences the group.
    ASSERT_TRUE(update->m_assetGroup);
    EXPECT_EQ(update->m_assetGroup->priority(), -10000);
    update->Cancel(); // waits for the background download to end
    EXPECT_EQ(tree(), before);
    // The default runtime version is already 2 although the installed tree is still that of
    // version 1.
    EXPECT_EQ(AssetStoreMgr::defaultRuntimeVersion(), 2u);
}

// The counterpart of the test above: the same dates, but with no file lacking the update is put in
// place at once.
TEST_F(UpdateWorld, NotYetEffectiveWithEveryFileLocalIsStaged) {
    install();
    serve(m_key, "\"maxEffectiveDate\":\"12/31/2099 00:00:00\",\"minEffectiveDate\":\"1/1/2001\"");
    EXPECT_EQ(runUpdate(), IAppUpdate::kComplete);
    EXPECT_EQ(readAll(m_resource + "/sub/new.txt"), "a new file\n");
}

TEST_F(UpdateWorld, SoftActionWithAnEffectiveManifestBecomesNotify) {
    install();
    serve(m_key);
    // Set after install() and before the run. The run turns kSoft into kNotify and stops at a
    // manual update, so the tree must not change.
    IAppUpdate::setDefaultAction(IAppUpdate::kSoft);
    const auto before = tree();
    EXPECT_EQ(runUpdate(), IAppUpdate::kManualUpdate);
    EXPECT_EQ(IAppUpdate::getDefaultAction(), IAppUpdate::kNotify);
    EXPECT_EQ(tree(), before);
}

// Neither the server (the real "Supervisor" client, with no network) nor a store of the path knows a
// version.
TEST_F(UpdateWorld, NoServerAndNoPeerIsAnError) {
    install();
    IAppUpdate::sm_latestVersionQuery = nullptr;
    EXPECT_EQ(runUpdate(), IAppUpdate::kError);
    EXPECT_EQ(m_lastText, "The update process encountered errors.");
}

// Without a deployment key nothing applies, however well the manifest is signed.
TEST_F(UpdateWorld, NoSigningKeyNoUpdate) {
    install();
    serve(m_key);
    // Removed after serve(), so the manifest is still signed correctly and the missing key alone
    // stops the update.
    UpdateVerifier::signingKey().reset();
    const auto before = tree();
    EXPECT_EQ(runUpdate(), IAppUpdate::kError);
    EXPECT_EQ(tree(), before);
}

// Start-up's check stays the disabled one until the configuration names a signing key; then it is the
// updater.
TEST_F(UpdateWorld, StartUpsCheckIsTheUpdaterOnceAKeyIsConfigured) {
    UpdateVerifier::signingKey().reset();
    IAppUpdate::installCheck();
    QX::ConfigChain chain;
    auto* memory = new MemoryConfigFile();
    ASSERT_TRUE(chain.insertConfig(memory, true, QX::ConfigChain::ROLE_STATUS));
    // Both stores are configured from the start, so the signing key is the one setting that
    // differs between the two create() calls.
    for (const char* store : {"updatefs", "updatenet"}) {
        memory->insert(store, "type", IVariant("fs"));
        memory->insert(store, "path", IVariant((m_cache + "/" + store).c_str()));
    }
    // Rebuilt after each change to the memory file, so that the following create() sees the new
    // values.
    chain.rebuildCache();
    std::unique_ptr<AppUpdateCheck> off = AppUpdateCheck::create(&chain);
    const AppUpdateCheck& offCheck = *off;
    // typeid on a reference gives the object's dynamic type. Equality means the plain base class,
    // which is the disabled check; a derived updater would compare unequal.
    EXPECT_TRUE(typeid(offCheck) == typeid(AppUpdateCheck));
    EXPECT_EQ(off->getState(), AppUpdateCheck::kVersionOk);

    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    // Writes two lower-case digits per byte, high half first: 0xa7 gives 10 and 7, hence "a7".
    for (unsigned char b : m_publicKey) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    memory->insert("AppConfig", "UpdateSigningKey", IVariant(hex.c_str()));
    chain.rebuildCache();
    std::unique_ptr<AppUpdateCheck> on = AppUpdateCheck::create(&chain);
    const AppUpdateCheck& onCheck = *on;
    EXPECT_FALSE(typeid(onCheck) == typeid(AppUpdateCheck));
    EXPECT_EQ(on->getState(), AppUpdateCheck::kInitialized);
    // The key was cleared at the top of this test, so it can only have been set again from the
    // configuration.
    EXPECT_TRUE(UpdateVerifier::signingKey().isSet());
    // The updater is destroyed before the installed check is withdrawn, which is static and would
    // otherwise reach later tests.
    on.reset();
    AppUpdateCheck::install(nullptr);
}

// A journal marked committed is finished (old copies into the backup); a journal naming files that are not
// the switch's own temporary files is refused and nothing is touched.
TEST(UpdateStagingRecovery, CommittedJournalsFinishAndForeignOnesAreRefused) {
    testsupport::ScopedTempDir dir;
    const std::string backup = dir / "backup";
    const std::string tree = dir / "tree";
    const std::string target = dir / "tree/file";
    writeFile(target, "new");
    writeFile(target + ".orrindal-old", "old");
    // The F line names the target, an empty staged path, 1 for the old copy beside the target, and
    // the name in the backup. As the journal is committed, tree/file stays and
    // tree/file.orrindal-old moves to backup/file.
    writeFile(UpdateStaging::journalPath(backup),
              "orrindal staging journal 1\nF\t" + target + "\t\t1\tfile\ncommitted\n");
    // The allowed folder is given with a trailing slash here and without one further down; both
    // forms must work.
    EXPECT_TRUE(UpdateStaging::recover(backup, {tree + "/"}));
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(readAll(backup + "/file"), "old");
    EXPECT_FALSE(fs::exists(target + ".orrindal-old"));
    EXPECT_FALSE(fs::exists(UpdateStaging::journalPath(backup)));

    const std::string victim = dir / "tree/victim";
    writeFile(victim, "keep");
    // Three ways to be refused: a staged path without the switch's temporary name, an unknown line
    // letter, and a wrong first line.
    for (const std::string& journal :
         {"orrindal staging journal 1\nF\t" + victim + "\t" + (dir / "other") + "\t0\tv\n",
          "orrindal staging journal 1\nX\t" + victim + "\t\t0\tv\n", std::string("not a journal\n")}) {
        SCOPED_TRACE(journal);
        writeFile(UpdateStaging::journalPath(backup), journal);
        EXPECT_FALSE(UpdateStaging::recover(backup, {tree}));
        EXPECT_EQ(readAll(victim), "keep");
        // A refused journal is left where it is, not deleted.
        EXPECT_TRUE(fs::exists(UpdateStaging::journalPath(backup)));
    }
}

// A tampered journal cannot make recovery rename, delete or move anything outside the folders an update may
// write, nor reach them through a symbolic link or "..": the whole journal is refused, every file stays.
TEST(UpdateStagingRecovery, TamperedJournalsNamingOtherFoldersAreRefused) {
    testsupport::ScopedTempDir dir;
    const std::string backup = dir / "backup";
    const std::string tree = dir / "tree";
    const std::string outside = dir / "home";
    writeFile(outside + "/notes.txt", "mine");
    // With this copy in place, a journal wrongly accepted would turn "mine" into "planted", so the
    // checks below would notice.
    writeFile(outside + "/notes.txt.orrindal-old", "planted");
    writeFile(tree + "/inside.txt", "inside");
    // Left empty so that removing it could really succeed if a journal were obeyed.
    fs::create_directories(outside + "/empty");
    fs::create_directory_symlink(outside, tree + "/link");
    // Follows the switch's own naming for temporary files, so the row using it can be refused only
    // for its folder.
    const std::string ours = "/.orrindal-new-abcdef";
    // Each row holds just the lines after the journal's heading, which the loop adds. The row with
    // inside.txt starts with an entry in the allowed folder, to show that one bad line refuses the
    // whole journal.
    struct Case {
        const char* what;
        std::string lines;
    } cases[] = {
        {"an old copy put back over a file outside", "F\t" + outside + "/notes.txt\t\t1\tn\n"},
        {"a file outside deleted", "F\t" + outside + "/notes.txt\t" + outside + ours + "\t0\tn\n"},
        {"a removal outside", "D\t" + outside + "/notes.txt\t\t1\tn\n"},
        {"through a link", "F\t" + tree + "/link/notes.txt\t\t1\tn\n"},
        {"through ..", "F\t" + tree + "/../home/notes.txt\t\t1\tn\n"},
        {"a relative path", "F\thome/notes.txt\t\t1\tn\n"},
        {"a folder outside removed", "F\t" + tree + "/inside.txt\t\t0\ti\nM\t" + outside + "/empty\n"},
        {"the root itself removed", "M\t" + tree + "\n"},
        {"a committed journal moving a file outside", "F\t" + outside + "/notes.txt\t\t1\tn\ncommitted\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(UpdateStaging::journalPath(backup), "orrindal staging journal 1\n" + c.lines);
        EXPECT_FALSE(UpdateStaging::recover(backup, {tree}));
        EXPECT_EQ(readAll(outside + "/notes.txt"), "mine");
        EXPECT_EQ(readAll(outside + "/notes.txt.orrindal-old"), "planted");
        EXPECT_EQ(readAll(tree + "/inside.txt"), "inside");
        EXPECT_TRUE(fs::is_directory(outside + "/empty"));
        EXPECT_TRUE(fs::is_directory(tree));
        EXPECT_TRUE(fs::exists(UpdateStaging::journalPath(backup)));
    }
    // The same rollback inside the allowed folder is done.
    writeFile(tree + "/inside.txt.orrindal-old", "before");
    // The counterpart to the refusals: an entry of the same form in the allowed folder is
    // accepted. There is no committed line, so the old copy goes back and "inside" becomes
    // "before".
    writeFile(UpdateStaging::journalPath(backup),
              "orrindal staging journal 1\nF\t" + tree + "/inside.txt\t\t1\ti\n");
    EXPECT_TRUE(UpdateStaging::recover(backup, {tree}));
    EXPECT_EQ(readAll(tree + "/inside.txt"), "before");
    EXPECT_FALSE(fs::exists(UpdateStaging::journalPath(backup)));
}

// The array index is the numeric state, so this pins the numbering as well as the texts; value 6
// reads "<unknown>".
TEST(IAppUpdateStates, Texts) {
    const char* texts[] = {"initialized", "prepare",   "download",  "staging",
                           "complete",    "versionOk", "<unknown>", "error"};
    for (int state = 0; state < 8; ++state) {
        QXString<char> text;
        IAppUpdate::stateToString(static_cast<IAppUpdate::UpdateState>(state), text);
        EXPECT_EQ(text, texts[state]);
    }
}

// safeRename: a missing source deletes an existing target and answers true; a link target is replaced, not
// followed.
TEST(IAppUpdateFiles, SafeRename) {
    testsupport::ScopedTempDir dir;
    writeFile(dir / "to", "old");
    EXPECT_TRUE(IAppUpdate::safeRename((dir / "missing").c_str(), (dir / "to").c_str()));
    EXPECT_FALSE(fs::exists(dir / "to"));
    writeFile(dir / "pointee", "keep");
    // If the rename followed the link, "pointee" would read "new" afterwards; the last check rules
    // that out.
    fs::create_symlink(dir / "pointee", dir / "link");
    writeFile(dir / "from", "new");
    EXPECT_TRUE(IAppUpdate::safeRename((dir / "from").c_str(), (dir / "link").c_str()));
    EXPECT_EQ(readAll(dir / "link"), "new");
    EXPECT_EQ(readAll(dir / "pointee"), "keep");
}

} // namespace appupdatetest
