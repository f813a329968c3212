// What a file-system store knows of its folders without asking the disk: files and folders made, replaced,
// renamed and deleted behind its back (here by the test, as another program would) are seen at the next
// open; unfinished downloads are told by their sidecars, those of an earlier run included, and resume or are
// refused as before; indexes written by an earlier run give their revisions; the first bytes of a file are
// read again once the file changed. Under strace, a read through a path of three stores makes only the calls
// it needs: no failed open in the stores before the one that holds the file, no look for the sidecar of a
// complete file, and no second read of an unchanged file's first bytes.
#include <gtest/gtest.h>

#include <limits.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Platform/FolderWatch.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Files/IFile.h"

namespace asfilesystemnamestest {

namespace fs = std::filesystem;

// A folder of the test's own on a file system whose changes are all reported (tmpfs, else /tmp), removed at
// the end: the store knows its folders' names there.
class WatchedDir {
public:
    WatchedDir() {
        for (const char* base : {"/dev/shm", "/tmp"}) {
            struct statfs info {};
            if (::statfs(base, &info) != 0 ||
                !Platform::FolderWatch::reportsEveryChange(int64_t(info.f_type)))
                continue;
            std::string pattern = std::string(base) + "/asfsnames_XXXXXX";
            if (mkdtemp(pattern.data()) != nullptr) {
                m_path = pattern;
                return;
            }
        }
        ADD_FAILURE() << "neither /dev/shm nor /tmp is a local file system here";
    }
    ~WatchedDir() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

CountedPointer<ASFileSystem> openStore(const std::string& root) {
    return CountedPointer<ASFileSystem>(new ASFileSystem(root, 1000));
}

std::string readAll(ASFileSystem& store, const std::string& name) {
    CountedPointer<AssetFileHandle> h = store.open(FileVer(name, 0, 0), false);
    if (!h)
        return "<none>";
    std::string out(h->bytesWritten(), '\0');
    out.resize(
        size_t(std::max(h->Load(reinterpret_cast<unsigned char*>(out.data()), int32_t(out.size())), 0)));
    return out;
}

// A known-type file carrying `revision` in its bytes 8 to 11.
std::string sceneFile(uint32_t revision, size_t length = 32) {
    std::string s = "SCEN" + std::string(4, '\0');
    for (int shift : {24, 16, 8, 0})
        s.push_back(char(revision >> shift));
    s.resize(length, 'x');
    return s;
}

// A sidecar as a run writes it: revision and size, compact, little-endian (values below 128: one byte each).
std::string sidecar(uint8_t revision, uint8_t size) {
    return std::string{char(revision), char(size)};
}

// A folder index as a run writes it: the count, then each name (its length, then its bytes) and revision,
// compact (values below 128: one byte each).
std::string indexFile(const std::vector<std::pair<std::string, uint8_t>>& entries) {
    std::string out(1, char(entries.size()));
    for (const auto& [name, revision] : entries)
        out += std::string(1, char(name.size())) + name + std::string(1, char(revision));
    return out;
}

// First bytes are kept only once the file's change time is this far back.
void letTheChangeSettle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
}

TEST(ASFileSystemNames, ChangesBehindTheStoresBackAreSeenAtTheNextOpen) {
    WatchedDir dir;
    CountedPointer<ASFileSystem> store = openStore(dir / "root");
    EXPECT_EQ(readAll(*store, "a/f"), "<none>") << "the folder is not there yet";
    EXPECT_GT(store->listedFolders(), 0u) << "the store lists its root";

    struct Step {
        const char* what;
        std::function<void()> change;
        std::map<std::string, std::string> reads; // name -> content, "<none>" or "<unfinished>"
    };
    const std::vector<Step> steps = {
        {"a folder and a file made",
         [&] {
             fs::create_directories(dir / "root/a");
             testsupport::writeFile(dir / "root/a/f", "one");
         },
         {{"a/f", "one"}, {"a/g", "<none>"}}},
        {"a sidecar written beside it",
         [&] { testsupport::writeFile(dir / "root/a/_#_f", sidecar(3, 10)); },
         {{"a/f", "<unfinished>"}}},
        {"the sidecar deleted", [&] { fs::remove(dir / "root/a/_#_f"); }, {{"a/f", "one"}}},
        {"a second file renamed into place",
         [&] {
             testsupport::writeFile(dir / "root/a/g.tmp", "two");
             fs::rename(dir / "root/a/g.tmp", dir / "root/a/g");
         },
         {{"a/g", "two"}, {"a/g.tmp", "<none>"}}},
        {"the folder renamed",
         [&] { fs::rename(dir / "root/a", dir / "root/b"); },
         {{"a/f", "<none>"}, {"b/f", "one"}, {"b/g", "two"}}},
        {"a new folder in the old one's place",
         [&] {
             fs::create_directories(dir / "root/a/deeper");
             testsupport::writeFile(dir / "root/a/deeper/f", "three");
         },
         {{"a/f", "<none>"}, {"a/deeper/f", "three"}}},
        {"a folder deleted and made again",
         [&] {
             fs::remove_all(dir / "root/b");
             fs::create_directories(dir / "root/b");
             testsupport::writeFile(dir / "root/b/f", "four");
         },
         {{"b/f", "four"}, {"b/g", "<none>"}}},
        {"a file deleted", [&] { fs::remove(dir / "root/b/f"); }, {{"b/f", "<none>"}}},
        {"a name through \".\" (left to the disk)",
         [] {},
         {{"a/./deeper/f", "three"}, {"./a/deeper/f", "three"}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        for (const auto& [name, expected] : step.reads) {
            if (expected == "<unfinished>") {
                EXPECT_FALSE(store->open(FileVer(name, 0, 0), false)) << name;
                CountedPointer<AssetFileHandle> writing = store->open(FileVer(name, 3, 0), true);
                ASSERT_TRUE(writing) << name;
                EXPECT_EQ(writing->size(), 10u);
                EXPECT_EQ(writing->bytesWritten(), 3u);
                EXPECT_EQ(writing->revision(), 3u);
                continue;
            }
            EXPECT_EQ(readAll(*store, name), expected) << name;
        }
    }

    // A flush forgets what the folders held; they are listed again when next asked about.
    store->flushCache(0x1);
    EXPECT_EQ(store->listedFolders(), 0u);
    EXPECT_EQ(readAll(*store, "a/deeper/f"), "three");
    EXPECT_GT(store->listedFolders(), 0u);
}

TEST(ASFileSystemNames, SidecarsAndIndexesOfAnEarlierRunAreHonoured) {
    WatchedDir dir;
    // What an earlier run left: an unfinished download (30 of 100 bytes, revision 7), one written whole whose
    // sidecar was not deleted yet, and a folder index of two names ("c/p" 5, "c/q" 6).
    fs::create_directories(dir / "root/a");
    fs::create_directories(dir / "root/c");
    testsupport::writeFile(dir / "root/a/x.bin", std::string(30, 'r'));
    testsupport::writeFile(dir / "root/a/_#_x.bin", sidecar(7, 100));
    testsupport::writeFile(dir / "root/a/w.bin", std::string(100, 'w'));
    testsupport::writeFile(dir / "root/a/_#_w.bin", sidecar(7, 100));
    testsupport::writeFile(dir / "root/c/p", "p-content");
    testsupport::writeFile(dir / "root/c/q", "q-content");
    testsupport::writeFile(dir / "root/c/idx", indexFile({{"c/p", 5}, {"c/q", 6}}));
    CountedPointer<ASFileSystem> store = openStore(dir / "root");

    EXPECT_FALSE(store->open(FileVer("a/x.bin", 0, 0), false)) << "unfinished: refused for reading";
    CountedPointer<AssetFileHandle> resumed = store->create(FileVer("a/x.bin", 7, 100));
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->bytesWritten(), 30u) << "resumed where it stopped";
    EXPECT_FALSE(store->create(FileVer("a/x.bin", 8, 100))) << "another revision while it is held";
    EXPECT_EQ(resumed->FileSeekWrite(bytes(std::string(70, 's')), 70, 30), 70);
    resumed = nullptr;
    EXPECT_FALSE(IFile::exists(dir / "root/a/_#_x.bin"));
    EXPECT_EQ(readAll(*store, "a/x.bin"), std::string(30, 'r') + std::string(70, 's'));
    EXPECT_EQ(store->open(FileVer("a/x.bin", 0, 0), false)->revision(), 7u);

    CountedPointer<AssetFileHandle> whole = store->open(FileVer("a/w.bin", 7, 0), false);
    ASSERT_TRUE(whole) << "a whole file whose sidecar stayed is completed when opened";
    EXPECT_EQ(whole->revision(), 7u);
    EXPECT_FALSE(IFile::exists(dir / "root/a/_#_w.bin"));

    EXPECT_EQ(store->open(FileVer("c/p", 0, 0), false)->revision(), 5u);
    EXPECT_EQ(store->open(FileVer("c/q", 6, 0), false)->revision(), 6u);
    EXPECT_FALSE(store->open(FileVer("c/q", 7, 0), false)) << "older than asked for";

    // A new download of another revision over a complete file starts afresh and reads as unfinished until
    // done.
    CountedPointer<AssetFileHandle> fresh = store->create(FileVer("c/p", 9, 4));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->bytesWritten(), 0u);
    EXPECT_FALSE(store->open(FileVer("c/p", 0, 0), false));
    fresh->Save(bytes("newp"), 4);
    fresh = nullptr;
    EXPECT_EQ(readAll(*store, "c/p"), "newp");
    EXPECT_EQ(store->open(FileVer("c/p", 0, 0), false)->revision(), 9u);
}

TEST(ASFileSystemNames, TheStartOfAChangedFileIsReadAgain) {
    WatchedDir dir;
    fs::create_directories(dir / "root/s");
    testsupport::writeFile(dir / "root/s/scene", sceneFile(5));
    letTheChangeSettle();
    CountedPointer<ASFileSystem> store = openStore(dir / "root");
    EXPECT_EQ(store->open(FileVer("s/scene", 0, 0), false)->revision(), 5u);
    EXPECT_EQ(store->open(FileVer("s/scene", 0, 0), false)->revision(), 5u) << "the kept start";

    struct Change {
        const char* what;
        std::function<void()> make;
        uint32_t revision;
    };
    const std::vector<Change> changes = {
        {"rewritten in place, same length",
         [&] { testsupport::writeFile(dir / "root/s/scene", sceneFile(6)); }, 6},
        {"replaced by a rename",
         [&] {
             testsupport::writeFile(dir / "root/s/scene.new", sceneFile(7));
             fs::rename(dir / "root/s/scene.new", dir / "root/s/scene");
         },
         7},
        {"written through the store in place",
         [&] {
             CountedPointer<AssetFileHandle> writer = store->open(FileVer("s/scene", 7, 0), true);
             ASSERT_TRUE(writer);
             const std::string revision("\0\0\0\x08", 4);
             ASSERT_EQ(writer->FileSeekWrite(bytes(revision), 4, 8), 4);
         },
         8},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Right after the change, and again once the change is old enough for the start to be kept.
        change.make();
        EXPECT_EQ(store->open(FileVer("s/scene", 0, 0), false)->revision(), change.revision);
        letTheChangeSettle();
        EXPECT_EQ(store->open(FileVer("s/scene", 0, 0), false)->revision(), change.revision);
        EXPECT_EQ(store->open(FileVer("s/scene", 0, 0), false)->revision(), change.revision);
        EXPECT_EQ(readAll(*store, "s/scene").substr(8, 4), sceneFile(change.revision).substr(8, 4));
    }
}

// ---- The system calls of a read, under strace ----

// Run in a child process only (under strace): reads through a path of three stores, with a marker (a look for
// a file named after the phase) before each phase.
TEST(ASFileSystemReadCallsChild, Reads) {
    const char* folder = std::getenv("ORRINDAL_READCALLS_DIR");
    if (folder == nullptr)
        GTEST_SKIP() << "runs as the child of ASFileSystemReadCalls.OnlyTheCallsAReadNeeds";
    const std::string dir = folder;
    CountedPointer<ASFileSystem> empty1 = openStore(dir + "/e1"), empty2 = openStore(dir + "/e2"),
                                 files = openStore(dir + "/files");
    AssetStoreMgr::registerStore("readCallsE1", empty1.get());
    AssetStoreMgr::registerStore("readCallsE2", empty2.get());
    AssetStoreMgr::registerStore("readCallsFiles", files.get());
    AssetStoreMgr::StoreConfig config;
    AssetStoreMgr::registerPath("readCalls", "readCallsE1,readCallsE2,readCallsFiles", config);
    auto marker = [&](const char* phase) { ::access((dir + "/marker-" + phase).c_str(), F_OK); };
    auto read = [&](const char* name) {
        FileVer ver(name, 0, 0);
        CountedPointer<AssetFileHandle> h = AssetStoreMgr::SearchAndOpen(ver, "readCalls", false);
        if (!h)
            return std::string("<none>");
        std::string out(h->size(), '\0');
        h->FileSeekRead(reinterpret_cast<unsigned char*>(out.data()), int32_t(out.size()), 0);
        return out;
    };
    marker("first");
    EXPECT_EQ(read("a/f.bin"), std::string(4096, 'f'));
    marker("warm");
    EXPECT_EQ(read("a/f.bin"), std::string(4096, 'f'));
    marker("absent");
    EXPECT_EQ(read("a/none.bin"), "<none>");
    EXPECT_EQ(read("z/none.bin"), "<none>");
    marker("unfinished");
    EXPECT_EQ(read("a/u.bin"), "<none>");
    marker("end");
    AssetStoreMgr::unregisterPath("readCalls");
    for (ASFileSystem* store : {empty1.get(), empty2.get(), files.get()})
        AssetStoreMgr::unregisterStore(store);
}

TEST(ASFileSystemReadCalls, OnlyTheCallsAReadNeeds) {
    WatchedDir dir;
    for (const char* folder : {"e1", "e2", "files/a"})
        fs::create_directories(dir / folder);
    testsupport::writeFile(dir / "files/a/f.bin", std::string(4096, 'f'));
    testsupport::writeFile(dir / "files/a/idx", indexFile({{"a/f.bin", 2}}));
    testsupport::writeFile(dir / "files/a/u.bin", "uu");
    testsupport::writeFile(dir / "files/a/_#_u.bin", sidecar(2, 9));
    letTheChangeSettle();

    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    testsupport::ScopedEnv folder{"ORRINDAL_READCALLS_DIR", dir.path()};
    testsupport::ScopedEnv leaks{"ASAN_OPTIONS", std::string("detect_leaks=0")};
    testsupport::ScopedEnv shardIndex{"GTEST_SHARD_INDEX", std::nullopt};
    testsupport::ScopedEnv totalShards{"GTEST_TOTAL_SHARDS", std::nullopt};
    const std::string trace = dir / "trace";
    std::string output;
    const int status = testsupport::runProgramStatus(
        {"strace", "-f", "-qq", "-e",
         "trace=open,openat,access,faccessat,faccessat2,stat,lstat,newfstatat,statx,pread64", "-e",
         "signal=none", "-o", trace, "-s", "4096", std::string(self, size_t(length)),
         "--gtest_filter=ASFileSystemReadCallsChild.Reads"},
        output);
    ASSERT_EQ(status, 0) << output;

    // The calls of each phase that name a path of the stores, with the path made relative, and the count of
    // positioned reads.
    struct Phase {
        std::vector<std::string> paths;
        int preads = 0;
    };
    std::map<std::string, Phase> phases;
    std::string phase;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const size_t marker = line.find(dir / "marker-");
        if (marker != std::string::npos) {
            const size_t start = marker + (dir / "marker-").size();
            phase = line.substr(start, line.find('"', start) - start);
            continue;
        }
        if (phase.empty() || phase == "end")
            continue;
        if (line.find("pread64(") != std::string::npos) {
            ++phases[phase].preads;
            continue;
        }
        const size_t at = line.find(dir.path() + "/");
        if (at == std::string::npos)
            continue;
        const size_t start = at + dir.path().size() + 1;
        const std::string path = line.substr(start, line.find('"', start) - start);
        const bool folderOpen = line.find("O_DIRECTORY") != std::string::npos;
        phases[phase].paths.push_back(path + (folderOpen ? " (folder)" : ""));
    }
    ASSERT_EQ(phases.count("first") + phases.count("warm") + phases.count("unfinished"), 3u)
        << testsupport::readFile(trace);

    // The first read lists the folders it looks in; in the empty stores nothing else is opened or looked at.
    for (const std::string& path : phases["first"].paths) {
        if (path.rfind("files/", 0) != 0) {
            EXPECT_NE(path.find("(folder)"), std::string::npos) << path;
        }
        EXPECT_EQ(path.find("_#_"), std::string::npos) << "no sidecar looked for: " << path;
    }
    // A warm read: the file, opened once, and one read of its bytes (the first ones were kept).
    EXPECT_EQ(phases["warm"].paths, std::vector<std::string>{"files/a/f.bin"});
    EXPECT_EQ(phases["warm"].preads, 1);
    // A name that no store holds: nothing at all.
    EXPECT_TRUE(phases["absent"].paths.empty()) << testing::PrintToString(phases["absent"].paths);
    EXPECT_EQ(phases["absent"].preads, 0);
    // An unfinished download: the file and its sidecar, and nothing in the empty stores.
    EXPECT_EQ(phases["unfinished"].paths, (std::vector<std::string>{"files/a/u.bin", "files/a/_#_u.bin"}));
}

} // namespace asfilesystemnamestest
