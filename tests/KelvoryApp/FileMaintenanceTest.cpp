// Start-up file maintenance on temporary trees: with the manifest's proof of ownership the launch folder ends
// holding only the executable and its current entries, the moves land where they belong, the resource folder
// is pruned to its current entries (letter case aside), links pointing out are neither followed nor
// deleted; without the proof nothing beside the executable changes (`diff -r` against a pristine copy).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KelvoryApp/FileMaintenance.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace filemaintenancetest {

namespace fs = std::filesystem;

// Builds a small installation in a temporary folder, runs the maintenance on it and compares whole
// folders with `diff -r`. SetUp writes the tree through put, which makes parent folders and
// replaces an existing file, then copies it aside as the reference for what must not change. The
// first test builds its expected folders by hand. The second swaps manifests in one tree, so each
// case has to put the resource folder back before the next. The last only asks about ownership and
// never runs the maintenance, since its launch folder is a real one.
void put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next step reads it.
    std::ofstream(path) << text;
}

// The entries without a status count as current, [exe] among them. deep.txt is in lower case while
// the tree has DEEP.TXT, and extra.txt is listed for DATA only, so the file of that name in the
// resource folder is not covered by it.
const char* const kManifest = "[Header]\nformat = 2\nversion = 1\n"
                              "[exe]\nname = orrindal\ntype = exe\nlocation = APP\n"
                              "[defaults]\nname = defaults.ini\nlocation = APP\n"
                              "[man]\nname = orrindal.man\ntype = man\nlocation = RESOURCE\n"
                              "[font]\nname = a.ttf\nrelativePath = Fonts\nlocation = RESOURCE\n"
                              "[keep]\nname = keep.txt\nlocation = RESOURCE\n"
                              "[deep]\nname = deep.txt\nrelativePath = sub\nlocation = RESOURCE\n"
                              "[orphan]\nname = orphan.txt\nstatus = ORPHAN\nlocation = RESOURCE\n"
                              "[data]\nname = extra.txt\nlocation = DATA\n";

class FileMaintenanceTree : public testing::Test {
protected:
    void SetUp() override {
        // The folder "outside" stands for the user's own files: links lead to it, and nothing in
        // it may change.
        for (const char* dir : {"app", "res", "data", "cache", "outside/dir"})
            fs::create_directories(m_root / dir);
        put(m_root / "outside/victim.txt", "outside");
        put(m_root / "outside/dir/inner.txt", "outside");
        // Beside the executable.
        put(m_root / "app/orrindal", "program");
        put(m_root / "app/defaults.ini", "[AppConfig]\n");
        put(m_root / "app/stray.txt", "stray");
        // The data folder has a QX.ini too. That one wins: the owned run drops this copy and
        // leaves "kept in data" as it is.
        put(m_root / "app/QX.ini", "old beside");
        // Unlike QX.ini, the log has no counterpart in the data folder, so it is carried over
        // there.
        put(m_root / "app/Orrindal.log", "log");
        // Loses to the manifest in the resource folder while that exists; the "no manifest" case
        // removes that one, and then this text arrives in its place.
        put(m_root / "app/orrindal.man", "older manifest");
        put(m_root / "app/Fonts/a.ttf", "font");
        // Two levels deep, so that clearing the launch folder has to remove a whole subtree.
        put(m_root / "app/olddir/deeper/x.bin", "x");
        fs::create_symlink(m_root / "outside/victim.txt", m_root / "app/link-out");
        fs::create_symlink(m_root / "outside/dir", m_root / "app/linkdir");
        // The data and resource folders.
        put(m_root / "data/QX.ini", "kept in data");
        put(m_root / "res/orrindal.man", kManifest);
        put(m_root / "res/keep.txt", "keep");
        put(m_root / "res/sub/DEEP.TXT", "deep, other case");
        put(m_root / "res/sub/gone.txt", "gone");
        put(m_root / "res/extra.txt", "extra");
        put(m_root / "res/orphan.txt", "orphan");
        fs::create_symlink(m_root / "outside/victim.txt", m_root / "res/link-out");
        // Must come last, so that the copy holds everything above. Without copy_symlinks the links
        // would be copied as the files and folders they lead to, and the later comparisons would
        // report them as differences.
        fs::copy(m_root.path(), m_pristine.path() + "/tree",
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    FileMaintenance::Folders folders(const std::string& exeRealPath) {
        // The configuration and logs kept with the data, as with a data folder of its own.
        return {m_root / "app", "orrindal",  m_root / "data", m_root / "cache",
                m_root / "res", exeRealPath, m_root / "data", m_root / "data"};
    }
    // `diff -r` of one folder of the tree against the expected folder; empty when equal.
    std::string diff(const std::string& folder, const std::string& expected) {
        // With --no-dereference a link is compared by the target it names, not by what is behind
        // it, so a link replaced by a copy of its target shows up.
        return testsupport::runProgram({"diff", "-r", "--no-dereference", m_root / folder, expected});
    }

    testsupport::ScopedTempDir m_root;
    // A separate folder, so that the maintenance working in m_root does not reach the reference
    // copy.
    testsupport::ScopedTempDir m_pristine;
};

TEST_F(FileMaintenanceTree, OwnedFoldersEndAsExpected) {
    const FileMaintenance::Folders f = folders(m_root / "app/orrindal");
    ASSERT_TRUE(FileMaintenance::ownsLaunchDir(f));
    EXPECT_EQ(FileMaintenance::ownershipProblem(f), "");
    EXPECT_TRUE(FileMaintenance::run(f));

    testsupport::ScopedTempDir expected;
    put(expected / "app/orrindal", "program");
    put(expected / "app/defaults.ini", "[AppConfig]\n");
    // Links are compared by target text, so these must name the same absolute paths under m_root
    // as in SetUp, not paths under `expected`.
    fs::create_symlink(m_root / "outside/victim.txt", expected / "app/link-out");
    fs::create_symlink(m_root / "outside/dir", expected / "app/linkdir");
    put(expected / "data/QX.ini", "kept in data");
    put(expected / "data/Orrindal.log", "log");
    put(expected / "res/orrindal.man", kManifest);
    put(expected / "res/keep.txt", "keep");
    put(expected / "res/sub/DEEP.TXT", "deep, other case");
    // Comes from the launch folder. Absent here are gone.txt, which is not listed, orphan.txt,
    // which is listed as ORPHAN, and extra.txt, which is listed for another location.
    put(expected / "res/Fonts/a.ttf", "font");
    fs::create_symlink(m_root / "outside/victim.txt", expected / "res/link-out");
    for (const char* folder : {"app", "data", "res"})
        EXPECT_EQ(diff(folder, expected / folder), "") << folder;
    // Shows that no removal went through link-out or linkdir to the files behind them.
    EXPECT_EQ(diff("outside", m_pristine / "tree/outside"), "");
}

TEST_F(FileMaintenanceTree, WithoutTheProofNothingBesideTheExecutableChanges) {
    // The case with a null manifest has to stay first: it relies on the manifest from SetUp, which
    // the later cases overwrite or remove and do not restore.
    struct Case {
        const char* what;
        std::string exeRealPath;
        const char* manifest; // null: as set up
        std::string problem;  // what ownershipProblem says
    } cases[] = {
        {"another executable", m_root / "outside/victim.txt", nullptr,
         "the program file " + (m_root / "outside/victim.txt") + " is not in " + (m_root / "app")},
        {"executable not current", m_root / "app/orrindal",
         "[Header]\nformat = 2\n[exe]\nname = orrindal\nstatus = ORPHAN\nlocation = APP\n",
         m_root / "res/orrindal.man is not a manifest the program reads, or lists no CURRENT file"},
        {"executable at another location", m_root / "app/orrindal",
         "[Header]\nformat = 2\n[exe]\nname = orrindal\nlocation = RESOURCE\n",
         m_root / "res/orrindal.man does not list the program " + (m_root / "app/orrindal") +
             " as CURRENT at location APP"},
        {"no manifest", m_root / "app/orrindal", "",
         m_root / "res/orrindal.man is missing (the manifest that lists the program's files and so proves "
                  "that its folder is the program's own)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.manifest != nullptr && c.manifest[0] != '\0')
            put(m_root / "res/orrindal.man", c.manifest);
        else if (c.manifest != nullptr)
            fs::remove(m_root / "res/orrindal.man");
        // Taken after the case's manifest is in place, so the comparison below sees only what the
        // run itself did.
        fs::copy(m_root / "res", m_pristine / "res-before",
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                     fs::copy_options::overwrite_existing);
        const FileMaintenance::Folders f = folders(c.exeRealPath);
        EXPECT_FALSE(FileMaintenance::ownsLaunchDir(f));
        EXPECT_EQ(FileMaintenance::ownershipProblem(f), c.problem);
        // A missing proof is not a failure: the run still succeeds and copies, it just removes
        // nothing from the launch folder.
        EXPECT_TRUE(FileMaintenance::run(f));
        EXPECT_EQ(diff("app", m_pristine / "tree/app"), "");
        // Moves only copy: the Fonts folder reached the resources, nothing else there changed.
        EXPECT_TRUE(fs::exists(m_root / "res/Fonts/a.ttf"));
        // Takes out the one expected addition, so that the rest can be compared with the snapshot
        // and the next case again starts without it.
        fs::remove_all(m_root / "res/Fonts");
        if (c.manifest != nullptr && c.manifest[0] == '\0') { // the manifest beside the executable was copied
            EXPECT_EQ(testsupport::runProgram({"cat", m_root / "res/orrindal.man"}), "older manifest");
            fs::remove(m_root / "res/orrindal.man");
        }
        EXPECT_EQ(diff("res", m_pristine / "res-before"), "");
        EXPECT_EQ(testsupport::runProgram({"cat", m_root / "data/Orrindal.log"}), "log");
        // A copy into an existing folder merges with it. Left in place, the third case's manifest
        // would still be in the fourth case's snapshot, where the resource folder has none, and
        // the comparison would fail.
        fs::remove_all(m_pristine / "res-before");
    }
}

TEST_F(FileMaintenanceTree, SystemFoldersAreNeverOwned) {
    // The real path agrees with the folder and name set below, so the refusal comes from the
    // folder being the system's and not from a mismatched program.
    FileMaintenance::Folders f = folders("/usr/bin/env");
    f.launchDir = "/usr/bin";
    f.exeName = "env";
    EXPECT_FALSE(FileMaintenance::ownsLaunchDir(f));
    EXPECT_EQ(FileMaintenance::ownershipProblem(f),
              "the program runs from /usr/bin, a folder of the system, which it never changes");
}

} // namespace filemaintenancetest
