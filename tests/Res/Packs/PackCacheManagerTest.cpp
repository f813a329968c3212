// The pack manager over a cache folder filled by the independent Python writer: registries, asset reads,
// header bounds, checksum checks, manifest loading and lookups. Remote stores are fakes that copy files from
// a "server" folder into the cache, and at the end the HTTP store over Python's https server (test CA made
// with openssl, verification on) serving that folder.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Res/Http/ASHttp.h"
#include "Res/Http/HttpTestSupport.h"
#include "Res/Integrity/ContentDigests.h"
#include "Res/Packs/ASPackWriter.h"
#include "Res/Packs/PackCacheManager.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Values/IException.h"

namespace packcachemanagertest {

using testsupport::dataPath;
using testsupport::runProgram;
using testsupport::ScopedTempDir;

// Strips trailing newlines and spaces, so that what a command prints can be used as a bare value:
// "abc \n" becomes "abc". Leading blanks stay, and an empty string is returned as it is.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Writes a pack (assets as name/text pairs) to `path` with the Python writer; returns its md5.
std::string writePack(const std::string& path, const std::string& assetsJson, const std::string& extra = "") {
    // The fixture's folders start out empty, so "ctx/packs" has to exist before the stream below
    // can create the JSON file in it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string json = path + ".json";
    // `extra` is spliced in right after the asset array, inside the same object, so a non-empty
    // value must begin with its own comma, as in `, "headerLength": 0`.
    std::ofstream(json) << "{\"assets\": " << assetsJson << extra << "}";
    std::string md5 = trimmed(
        runProgram({"/usr/bin/python3", dataPath("Res/pack_manifest_writer.py"), "pack", json, path}));
    // The JSON lies beside the pack, so it is removed to leave nothing but the pack in a folder
    // that a test serves or uses as its cache.
    std::filesystem::remove(json);
    // Compares the digest the writer printed with that of md5sum, whose line starts with the 32
    // hex digits, followed by the file name. A wrong digest here would make the checksum tests
    // fail for the wrong reason.
    EXPECT_EQ(md5, trimmed(runProgram({"md5sum", path})).substr(0, 32));
    return md5;
}

// Turns the JSON text into a manifest with the Python writer and returns the MD5 it prints. The
// manager looks for the file as "global.<md5>.manifest", a name that is known only once the file
// is written, so callers write to a temporary name and rename afterwards.
std::string writeManifest(const std::string& path, const std::string& json) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path + ".json") << json;
    std::string md5 = trimmed(runProgram(
        {"/usr/bin/python3", dataPath("Res/pack_manifest_writer.py"), "manifest", path + ".json", path}));
    std::filesystem::remove(path + ".json");
    // A manifest is a gzip stream; -t unpacks it completely and checks it without writing any
    // output.
    runProgram({"gzip", "-t", path});
    return md5;
}

// A remote store serving the files of a folder: copies the requested cache-relative path into the cache.
class FolderRemote : public AssetStoreProxy {
public:
    // Both arguments are root folders. One relative name such as "ctx/packs/r1.pack" is appended
    // to each, so a file lands in the cache under the path it has in the served folder.
    FolderRemote(std::string served, std::string cache)
        : m_served(std::move(served)), m_cache(std::move(cache)) {}
    void preLoad(AssetStoreChain&, AssetGroup&) override {}
    bool publishFile(AssetStoreChain&, const QX::FileInfo&) override { return false; }
    // Runs on the manager's download workers. It records the name, waits at the gate, then copies.
    // A test that closes the gate can thus hold workers in the middle of a fetch and look at which
    // paths they took, and in what order.
    bool fetchRemoteFile(const QXString<char>& name, FetchResults& results, LocalStore*) override {
        std::unique_lock<std::mutex> hold(mutex);
        // Recorded before the wait, so that waitForFetches() sees a fetch that is still held at
        // the gate. Failed fetches are counted for the same reason.
        fetches.push_back(name);
        cond.notify_all();
        // Passes when the gate is open or when release() has left a permit. The predicate is
        // checked again after every wakeup, since the same condition variable also signals new
        // fetches.
        cond.wait(hold, [&] { return gateOpen || released > 0; });
        // A permit is used up only while the gate is closed: with four fetches held, release(1)
        // lets exactly one of them go on.
        if (!gateOpen)
            --released;
        // The copy runs without the lock, so that workers do not wait for each other's file work
        // and tests can read the counts meanwhile.
        hold.unlock();
        std::error_code error;
        // The error is not looked at here: if the folder could not be made, the copy below fails
        // and the fetch returns false.
        std::filesystem::create_directories(std::filesystem::path(m_cache + "/" + name).parent_path(), error);
        // Overwrites, so a retry replaces whatever an earlier attempt left. With the error code
        // overload a missing source gives false instead of an exception on a worker thread; this
        // is how the tests make a pack that cannot be fetched.
        if (!std::filesystem::copy_file(m_served + "/" + name, m_cache + "/" + name,
                                        std::filesystem::copy_options::overwrite_existing, error))
            return false;
        results.source = "folder";
        results.bytes = std::filesystem::file_size(m_cache + "/" + name);
        return true;
    }
    // The number of attempts for one path, failed ones included, not the number of files
    // delivered.
    size_t count(const std::string& name) {
        std::lock_guard<std::mutex> hold(mutex);
        return size_t(std::count(fetches.begin(), fetches.end(), QXString<char>(name)));
    }
    // Blocks until at least n fetches have begun, whether or not they finished. After 60 seconds
    // it returns without reporting anything, so the caller's next check has to show the failure.
    void waitForFetches(size_t n) {
        std::unique_lock<std::mutex> hold(mutex);
        cond.wait_for(hold, std::chrono::seconds(60), [&] { return fetches.size() >= n; });
    }
    // Adds permits for a closed gate. A permit outlasts the call: if no fetch is waiting, the next
    // one to arrive uses it.
    void release(int n) {
        std::lock_guard<std::mutex> hold(mutex);
        released += n;
        cond.notify_all();
    }
    // Lets all held fetches and all later ones through; permits are no longer used up after this.
    void openGate() {
        std::lock_guard<std::mutex> hold(mutex);
        gateOpen = true;
        cond.notify_all();
    }
    // Guards fetches, gateOpen and released, which workers and the test thread share. It is public
    // so that a test can hold it while looking through fetches. Tests set gateOpen directly only
    // before they queue anything, when no worker can be reading it yet.
    std::mutex mutex;
    std::condition_variable cond;
    // The requested names in the order in which the fetches began, which is what the queue order
    // tests compare.
    std::vector<QXString<char>> fetches;
    bool gateOpen = true;
    // Permits not yet used, each good for one fetch while the gate is closed.
    int released = 0;

private:
    std::string m_served;
    std::string m_cache;
};

// One manager with context "ctx" over its own temporary cache, and a fake remote over a second
// folder. The order of the members matters: the folders come first because the writer and the
// remote are built from their paths, and since members are destroyed in reverse, the folders also
// go last.
struct Fixture {
    ScopedTempDir cache;
    ScopedTempDir served;
    CountedPointer<ASPackWriter> writer{new ASPackWriter(cache.path())};
    CountedPointer<FolderRemote> remote{new FolderRemote(served.path(), cache.path())};
    std::unique_ptr<PackCacheManager> manager;

    // `workers` is the number of download threads and `openLimit` the number of pack files kept
    // open for reading. One worker makes the order of downloads predictable.
    explicit Fixture(unsigned long workers = 4, unsigned long openLimit = 4) {
        manager = std::make_unique<PackCacheManager>(cache.path(), workers, openLimit);
        // The remote goes in as the only store of the chain. The local writer is passed as a plain
        // pointer, while the fixture's own counted pointer keeps it alive.
        manager->ResetContext("ctx", {CountedPointer<AssetStoreProxy>(remote)}, writer.get());
    }
    // The gate is opened first, since a worker held in fetchRemoteFile() could not return
    // otherwise. The manager goes next, while the stores and folders it uses still exist. The
    // checksum query belongs to the class, not to one manager, and captures locals of a test by
    // reference, so it must not stay installed for the next test.
    ~Fixture() {
        remote->openGate();
        manager.reset();
        PackCacheManager::setChecksumQuery(nullptr);
    }
    // Puts the context in front, so "packs/a.pack" becomes "ctx/packs/a.pack", the path below the
    // cache folder. Source 2 is what the manifest lookups give for packs to be downloaded; the
    // tests pass 1 for a local pack, which is not queued and is read first only with
    // m_useLocalManifest set.
    PackReference pack(const std::string& relative, const std::string& md5, uint32_t source = 2) {
        return PackReference{0, "ctx/" + relative, source, md5};
    }
};

// The descriptors of this process open on files below `folder`.
std::set<std::string> openFilesBelow(const std::string& folder) {
    std::set<std::string> out;
    DIR* dir = opendir("/proc/self/fd");
    // The listing also has ".", ".." and the descriptor opendir() itself uses. The first two are
    // no links, so readlink() fails on them, and the third does not point below `folder`.
    while (dirent* e = readdir(dir)) {
        char target[4096];
        // readlink() writes no terminating zero, so the text is built from the returned length.
        const ssize_t n =
            readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), target, sizeof target - 1);
        // rfind() from position 0 can match only at the start, which makes it a prefix test. Only
        // the file name is kept, so two descriptors on one file show up as a single entry of the
        // set.
        if (n > 0 && std::string(target, size_t(n)).rfind(folder, 0) == 0)
            out.insert(std::filesystem::path(std::string(target, size_t(n))).filename());
    }
    closedir(dir);
    return out;
}

// Registers three packs that are already in the cache and reads from them, covering the three
// rules of a lookup: names match without regard to case, the earlier registered pack wins, and
// local packs come first once m_useLocalManifest is set.
TEST(PackCacheManagerTest, RegistersAndReadsAssets) {
    Fixture f(4, 4);
    // The raw string leaves the doubled backslash to JSON, so the asset is named img\One.png. Pack
    // b holds the same name in other letter case, with other text, to show which of the two is
    // taken.
    const std::string a =
        writePack(f.cache / "ctx/packs/a.pack", R"([["img\\One.png", "first"], ["Empty", ""]])");
    const std::string b =
        writePack(f.cache / "ctx/packs/b.pack", R"([["IMG\\one.PNG", "second"], ["b.txt", "bee"]])");
    const std::string l = writePack(f.cache / "ctx/packs/l.pack", R"([["b.txt", "local bee"]])");
    // The digits that start the keys put the packs in the order a, b, l. The last one is a local
    // pack and holds a second "b.txt".
    PackReferenceMap refs{{"1a", f.pack("packs/a.pack", a)},
                          {"2b", f.pack("packs/b.pack", b)},
                          {"3l", f.pack("packs/l.pack", l, 1)}};
    ASSERT_TRUE(f.manager->RegisterPacksFromDisk(refs));

    std::vector<unsigned char> bytes;
    ASSERT_TRUE(f.manager->ReadAssetBytes("img\\one.png", bytes)); // the pack registered first wins
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first");
    ASSERT_TRUE(f.manager->ReadAssetBytes("empty", bytes)); // an entry of size 0 is an empty asset
    EXPECT_TRUE(bytes.empty());
    ASSERT_TRUE(f.manager->ReadAssetBytes("b.txt", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "bee");
    // From here on the local pack answers for b.txt, although pack b was registered before it; the
    // read above, with the flag off, gave "bee".
    f.manager->m_useLocalManifest = true;
    ASSERT_TRUE(f.manager->ReadAssetBytes("B.TXT", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "local bee");
    EXPECT_TRUE(f.manager->AssetExists("b.txt"));

    // An unknown asset is an ordinary answer, told by the return value alone: neither call may
    // write to the log.
    CapturedLog log;
    EXPECT_FALSE(f.manager->ReadAssetBytes("nowhere", bytes));
    EXPECT_FALSE(f.manager->AssetExists("local-only"));
    EXPECT_TRUE(log.lines().empty());
}

// Watches the process's own descriptors to see which packs the manager keeps open. Reading an
// asset opens its pack or marks it as the most recently used, and a fifth pack pushes out the one
// unused for longest.
TEST(PackCacheManagerTest, OpenFileCacheKeepsTheMostRecentFour) {
    Fixture f(1, 4);
    PackReferenceMap refs;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "p" + std::to_string(i) + ".pack";
        const std::string md5 =
            writePack(f.cache / ("ctx/packs/" + name), "[[\"a" + std::to_string(i) + "\", \"x\"]]");
        refs[name] = f.pack("packs/" + name, md5);
    }
    ASSERT_TRUE(f.manager->RegisterPacksFromDisk(refs));
    std::vector<unsigned char> bytes;
    for (int i : {0, 1, 2, 3, 0}) // p0 used again: p1 is now the least recent
        ASSERT_TRUE(f.manager->ReadAssetBytes("a" + std::to_string(i), bytes));
    // All four fit within the limit, so nothing has been closed yet. p4 is registered as well, but
    // does not stay open for that.
    EXPECT_EQ(openFilesBelow(f.cache.path()),
              (std::set<std::string>{"p0.pack", "p1.pack", "p2.pack", "p3.pack"}));
    // From oldest to newest use the order is p1, p2, p3, p0, so opening p4 closes p1. Without the
    // second read of p0, p0 would have been closed instead.
    ASSERT_TRUE(f.manager->ReadAssetBytes("a4", bytes));
    EXPECT_EQ(openFilesBelow(f.cache.path()),
              (std::set<std::string>{"p0.pack", "p2.pack", "p3.pack", "p4.pack"}));

    Fixture one(1, 0); // a limit of 0 keeps one handle
    const std::string md5 = writePack(one.cache / "ctx/packs/q.pack", R"([["q", "qq"], ["r", "rr"]])");
    ASSERT_TRUE(one.manager->RegisterPacksFromDisk({{"q", one.pack("packs/q.pack", md5)}}));
    ASSERT_TRUE(one.manager->ReadAssetBytes("r", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "rr");
    EXPECT_EQ(openFilesBelow(one.cache.path()).size(), 1u);
}

// Four packs share two handles, so threads keep pushing out handles that others have just used.
// Each read must still return the right pack's bytes, whichever handle was closed in between.
TEST(PackCacheManagerTest, SixteenThreadsReadThroughTwoHandles) {
    Fixture f(1, 2);
    PackReferenceMap refs;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "t" + std::to_string(i) + ".pack";
        // Pack i holds 100 + i times the letter 'a' + i: t0 is 100 times "a", t3 is 103 times "d".
        // Bytes from a wrong pack differ in both length and content.
        const std::string md5 =
            writePack(f.cache / ("ctx/packs/" + name),
                      "[[\"t" + std::to_string(i) + "\", \"" + std::string(100 + i, char('a' + i)) + "\"]]");
        refs[name] = f.pack("packs/" + name, md5);
    }
    ASSERT_TRUE(f.manager->RegisterPacksFromDisk(refs));
    // Threads only count what went wrong; the check is made once, after all of them have been
    // joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own buffer, so the manager is the only thing they share besides
            // the counter.
            std::vector<unsigned char> bytes;
            for (int n = 0; n < 200; ++n) {
                // Spreads the threads over the packs: thread 5 begins with pack 1, then takes 2,
                // 3, 0 and so on, while thread 6 begins with pack 2.
                const int i = (t + n) % 4;
                if (!f.manager->ReadAssetBytes("t" + std::to_string(i), bytes) ||
                    std::string(bytes.begin(), bytes.end()) != std::string(100 + i, char('a' + i)))
                    ++wrong;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Reads headers from packs whose length field or file size does not fit the content. A header must
// lie within the file: a claimed length beyond its end, or a file cut too short, gives false and
// one log line.
TEST(PackCacheManagerTest, HeaderBoundsAndDamagedPacks) {
    struct Case {
        const char* label;
        std::string extra; // extra JSON fields for the writer
        long truncateTo;   // -1: keep
        bool ok;
        size_t entries;
    };
    // A header length of 0 is valid and gives no entries, although the file still holds two
    // assets. The cut at 40 bytes leaves the header whole but not the assets, and is refused all
    // the same, so the entries are checked against the file size too.
    const std::vector<Case> cases = {
        {"whole", "", -1, true, 2},
        {"header length 0", ", \"headerLength\": 0", -1, true, 0},
        {"header claims 4 GiB", ", \"headerLength\": 4294967295", -1, false, 0},
        {"cut inside an asset", "", 40, false, 0},
        {"cut inside the header", "", 10, false, 0},
        {"cut before the length", "", 2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f(1);
        const std::string path = f.cache / "ctx/packs/h.pack";
        // The returned MD5 is not needed: fetchPackHeaderFromDisk() is given only a path, so what
        // it refuses here is refused by the bounds and not by a checksum.
        writePack(path, R"([["one", "0123456789"], ["two", "abcdefghij"]])", c.extra);
        if (c.truncateTo >= 0)
            std::filesystem::resize_file(path, uint64_t(c.truncateTo));
        PackHeader header;
        CapturedLog log;
        EXPECT_EQ(f.manager->fetchPackHeaderFromDisk("ctx/packs/h.pack", header), c.ok);
        if (c.ok)
            EXPECT_EQ(header.size(), c.entries);
        else
            EXPECT_EQ(log.linesWith("Error reading pack header: ").size(), 1u);
    }
    // A pack that does not exist gives false as well.
    Fixture f(1);
    PackHeader header;
    EXPECT_FALSE(f.manager->fetchPackHeaderFromDisk("ctx/packs/missing.pack", header));
}

// A pack in the cache is compared with the MD5 of its reference when it is registered. On a
// mismatch registration returns false, the file is deleted and none of its assets can be found.
TEST(PackCacheManagerTest, DamagedFilesAreDeletedBeforeUse) {
    Fixture f(1);
    const std::string path = f.cache / "ctx/packs/bad.pack";
    const std::string md5 = writePack(path, R"([["x", "payload"]])");
    {
        // Opened for reading and writing, the file keeps its content. The block closes the stream,
        // so the changed byte is on disk before the manager reads the pack.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // Replaces the last byte. The size stays the same, and `md5` was taken before the change,
        // so the reference no longer fits the bytes.
        file.seekp(-1, std::ios::end);
        file.put('Y'); // one flipped byte
    }
    CapturedLog log;
    EXPECT_FALSE(f.manager->RegisterPacksFromDisk({{"bad", f.pack("packs/bad.pack", md5)}}));
    EXPECT_EQ(log.linesWith("Checksum mismatch for ctx/packs/bad.pack").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(f.manager->AssetExists("x"));
}

// The publisher's SHA-256 of a pack (sha256sum's), listed in the content digests by its path below the pack
// cache, is checked besides the manifest's MD5: a pack whose MD5 is the manifest's but whose SHA-256 the
// digests do not give (a forged pack of the same MD5, which the listed digest of other bytes stands for here)
// is refused and deleted; the listed SHA-256 of its own bytes lets it in; a table that does not list the pack
// (a course built before packs were listed) leaves it to its MD5.
TEST(PackCacheManagerTest, APackIsCheckedAgainstThePublishersSha256Too) {
    const struct {
        const char* what;
        bool listed;
        bool listedBytesAreItsOwn;
        bool taken;
    } cases[] = {
        {"listed with another SHA-256", true, false, false},
        {"listed with its own SHA-256", true, true, true},
        {"not listed", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The digest table is shared by the whole process, so each case starts by clearing it, and
        // it is cleared once more after the loop for the tests that follow.
        ContentDigests::reset();
        Fixture f(1);
        const std::string path = f.cache / "ctx/packs/p.pack";
        const std::string md5 = writePack(path, R"([["x", "payload"]])");
        // sha256sum prints 64 hex digits before the file name.
        const std::string own = trimmed(runProgram({"sha256sum", path})).substr(0, 64);
        ContentDigests::Entries entries;
        ContentDigests::Entry entry;
        entry.size = std::filesystem::file_size(path);
        ASSERT_TRUE(Security::Sha256::fromHex(own.data(), own.size(), entry.digest));
        // Flipping one bit of the first byte gives a digest of the right form that is not the
        // pack's own. The pack still matches its MD5, so only the second check can refuse it.
        if (!c.listedBytesAreItsOwn)
            entry.digest[0] ^= 1;
        // Paths are listed with backslashes, while the reference writes the same path with
        // slashes. In the "not listed" case the table is not empty: it lists q.pack, so this shows
        // what happens to a pack missing from a table that was accepted.
        entries.emplace(
            std::make_pair(QXString<char>(c.listed ? "ctx\\packs\\p.pack" : "ctx\\packs\\q.pack"), 1u),
            entry);
        QXString<char> why;
        // Goes through the written form of the table, as write() gives it and accept() reads it
        // back; `why` holds the reason if it is not accepted.
        ASSERT_TRUE(ContentDigests::accept(ContentDigests::write(entries), 0, true, why)) << why;
        CapturedLog log;
        // The MD5 is right in all three cases, so the result depends on the digest table alone.
        EXPECT_EQ(f.manager->RegisterPacksFromDisk({{"p", f.pack("packs/p.pack", md5)}}), c.taken);
        EXPECT_EQ(log.linesWith("Digest mismatch: refused ctx/packs/p.pack").size(), c.taken ? 0u : 1u);
        EXPECT_EQ(std::filesystem::exists(path), c.taken);
        EXPECT_EQ(f.manager->AssetExists("x"), c.taken);
    }
    ContentDigests::reset();
}

// 32 hex digits, the form of an MD5, used for packs that exist only as entries or references. It
// becomes part of the file names the manager builds.
const std::string kA = "0123456789abcdef0123456789abcdef";

// Follows one manifest from the server to the lookups: the query gives its checksum, the remote
// delivers "global.<md5>.manifest", and lookups then turn project, scene, class and routing names
// into pack references. The routing file at the end is really queued, fetched and read.
TEST(PackCacheManagerTest, ManifestLoadAndLookups) {
    Fixture f(1);
    std::filesystem::create_directories(f.served / "ctx/routing");
    // printf writes the five letters without a newline, so the file is exactly the "route" that is
    // expected at the end; the first 32 characters of md5sum's line are its checksum.
    const std::string routingMd5 =
        trimmed(runProgram({"sh", "-c",
                            "printf route > " + f.served / "r.tmp" + " && md5sum " + f.served / "r.tmp"}))
            .substr(0, 32);
    // The three entries of "deps" belong to scene S, the bag's part "" (the whole bag) and part
    // "k", in that order. Each names project 0, bag 0 and a list of part positions: S needs part
    // 1, which is "k"; the whole bag needs part 1; "k" needs part 0, the whole bag.
    const std::string json = R"({"start": [["Go", ")" + routingMd5 + R"("]], "node": [["N", ")" + kA + R"("]],
      "classpacks": [["com.x", ")" +
                             kA + R"("]],
      "projects": [{"name": "P", "scenes": [["S", ")" +
                             kA + R"("]],
        "bags": [{"name": "B", "parts": [["", 0, ")" +
                             kA + R"("], ["k", 3, ")" + kA + R"("]]}]}],
      "deps": [[[0, [[0, [1]]]]], [[0, [[0, [1]]]]], [[0, [[0, [0]]]]]]})";
    const std::string md5 = writeManifest(f.served / "tmp.manifest", json);
    // Both files carry their own checksum in the name, so they can be put in place only now that
    // it is known.
    std::filesystem::rename(f.served / "tmp.manifest", f.served / ("ctx/global." + md5 + ".manifest"));
    std::filesystem::rename(f.served / "r.tmp", f.served / ("ctx/routing/Go." + routingMd5 + ".start"));

    int asked = 0;
    // Takes the place of the server's answer about the current manifest. The counter shows how
    // often the manager asks.
    PackCacheManager::setChecksumQuery([&](const QXString<char>& context, QXString<char>& out) {
        ++asked;
        EXPECT_EQ(context, "ctx");
        out = md5;
        return true;
    });
    CapturedLog log;
    ASSERT_TRUE(f.manager->LoadGlobalManifest());
    EXPECT_FALSE(f.manager->isOffline());
    EXPECT_EQ(f.remote->count("ctx/global." + md5 + ".manifest"), 1u);
    EXPECT_EQ(log.linesWith("Downloaded ").size(), 1u);
    // The checksum is asked for again on each load, hence two queries, but the file of that name
    // is already in the cache, so the remote still has one fetch.
    ASSERT_TRUE(f.manager->LoadGlobalManifest()); // now from the cache
    EXPECT_EQ(f.remote->count("ctx/global." + md5 + ".manifest"), 1u);
    EXPECT_EQ(asked, 2);

    // Lookups: the bag part "k" depends on the whole bag, which depends on "k" again (a cycle).
    PackReferenceMap refs;
    // The project is found as "p" although the manifest says "P". Starting from S the lookup takes
    // in the scene, part "k" and the whole bag; "k" then comes up again and is not followed twice,
    // so there are 3 packs.
    ASSERT_TRUE(f.manager->FindReferencedPacks("p", "S", "", false, refs));
    ASSERT_EQ(refs.size(), 3u);
    // The key is the path without the context, the name the path with it. Part "k" has the number
    // 3 in the manifest, which becomes "_003" in the file name; the whole bag has no number there.
    EXPECT_EQ(refs.at("/packs/P_S_scene." + kA + ".pack").name, "ctx/packs/P_S_scene." + kA + ".pack");
    EXPECT_EQ(refs.at("/packs/P_B_bag_003." + kA + ".pack").source, 2u);
    EXPECT_EQ(refs.at("/packs/P_B_bag." + kA + ".pack").check, kA);
    PackReferenceMap fallback;
    // With the flag set, a part that the bag does not list falls back to the whole bag.
    // PackFileExists() below follows the same rule for "zzz".
    ASSERT_TRUE(f.manager->FindReferencedPacks("P", "B", "unlisted", true, fallback));
    EXPECT_EQ(fallback.count("/packs/P_B_bag." + kA + ".pack"), 1u);
    PackReferenceMap none;
    // There is no entry to fall back on here: the call returns false and names project and entry
    // in the log.
    EXPECT_FALSE(f.manager->FindReferencedPacks("P", "Nope", "", false, none));
    EXPECT_EQ(log.linesWith("Could not find entry in manifest: P.Nope").size(), 1u);
    EXPECT_FALSE(f.manager->FindReferencedPacks("Unknown", "S", "", false, none));
    EXPECT_TRUE(f.manager->PackFileExists("P", "B", "zzz", true));
    EXPECT_FALSE(f.manager->PackFileExists("P", "Nope", "", false));

    PackReference cls;
    // Starts as true, so that the false checked below must have been written by the call.
    bool loaded = true;
    ASSERT_TRUE(f.manager->FindClassPackReference("com.x", cls, loaded));
    EXPECT_EQ(cls.name, "ctx/classpacks/com.x." + kA + ".classpack");
    EXPECT_EQ(cls.source, 2u);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(f.manager->FindClassPackReference("com.none", cls, loaded));

    PackReference route;
    // "N" is in the manifest's "node" list and "Go" in its "start" list. With the flag set only
    // start points are searched.
    EXPECT_FALSE(f.manager->FindReferencedRouting("N", true, route)); // a node is no start point
    ASSERT_TRUE(f.manager->FindReferencedRouting("Go", true, route));
    EXPECT_EQ(route.name, "ctx/routing/Go." + routingMd5 + ".start");
    EXPECT_EQ(route.routing, 1u);
    std::vector<PackReference> queued;
    // Routing files go through the same queue as packs. After the wait the file is in the cache,
    // and its bytes can be read through the reference.
    ASSERT_TRUE(f.manager->QueuePackDownloads(0, {{route.name, route}}, queued));
    ASSERT_EQ(queued.size(), 1u);
    ASSERT_TRUE(f.manager->WaitForPackDownloads(queued));
    ByteString bytes;
    ASSERT_TRUE(f.manager->FetchRegisteredRoutingRef(route, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "route");
}

// Each case lets one step of a manifest load go wrong. If no checksum can be had, a cached
// checksum together with its cached manifest still loads, and the manager then counts as offline.
// Without them, or if the checksum is refused or cannot be stored, the load fails and the manager
// is not offline.
TEST(PackCacheManagerTest, ManifestLoadFailures) {
    const std::string json = R"({"projects": [{"name": "P", "scenes": [["S", ")" + kA + R"("]]}]})";
    struct Case {
        const char* label;
        int query;      // 0 answers the manifest's md5, 1 no answer, 2 throws, 3 answers "../x"
        bool cachedMd5; // a checksum file (the manifest's md5) and the manifest in the cache
        bool writable;  // the local store can write the checksum file
        bool loads;
        bool offline;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"unreachable, cached", 1, true, true, true, true, "Unable to get global manifest checksum"},
        {"throws, cached", 2, true, true, true, true, "Caught IException"},
        {"unreachable, nothing cached", 1, false, true, false, false,
         "Unable to get global manifest checksum"},
        {"checksum write fails", 0, false, false, false, false,
         "Failed to store global manifest checksum as file"},
        {"server checksum not hex", 3, false, true, false, false, "Refusing global manifest checksum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f(1);
        const std::string md5 = writeManifest(f.served / "m", json);
        std::filesystem::create_directories(f.served / "ctx");
        std::filesystem::rename(f.served / "m", f.served / ("ctx/global." + md5 + ".manifest"));
        if (c.cachedMd5) {
            std::filesystem::create_directories(f.cache / "ctx");
            // The file ends with a newline, so the load has to cope with one after the digits.
            std::ofstream(f.cache / "ctx/global.manifest.md5") << md5 << "\n";
            std::filesystem::copy_file(f.served / ("ctx/global." + md5 + ".manifest"),
                                       f.cache / ("ctx/global." + md5 + ".manifest"));
        }
        // A regular file used as the writer's root folder: nothing can be created below it, so
        // each write fails, whatever rights the user running the test has.
        std::ofstream(f.served / "not-a-folder") << "x";
        CountedPointer<ASPackWriter> refusing(new ASPackWriter(f.served / "not-a-folder"));
        // Replaces the fixture's writer, keeping the same context and remote.
        if (!c.writable)
            f.manager->ResetContext("ctx", {CountedPointer<AssetStoreProxy>(f.remote)}, refusing.get());
        // Installed anew for each case, because the fixture's destructor removes it. Query 1 still
        // fills in `out` but returns false, so the manager has to go by the return value.
        PackCacheManager::setChecksumQuery([&](const QXString<char>&, QXString<char>& out) -> bool {
            if (c.query == 2)
                throw IException(IException::kGeneral, "no route");
            // The checksum becomes part of a file name, and "../x" would lead out of the context's
            // folder, so anything that is not hex has to be refused before a path is built from
            // it.
            out = c.query == 3 ? "../x" : md5;
            return c.query != 1;
        });
        CapturedLog log;
        EXPECT_EQ(f.manager->LoadGlobalManifest(), c.loads);
        EXPECT_EQ(f.manager->isOffline(), c.offline);
        EXPECT_FALSE(log.linesWith(c.logged).empty());
    }
}

// Packs r1..r<n> in the served folder; their references keyed in order.
PackReferenceMap servedPacks(Fixture& f, int n) {
    PackReferenceMap refs;
    for (int i = 1; i <= n; ++i) {
        const std::string name = "r" + std::to_string(i) + ".pack";
        // Written to the served folder only, so the cache lacks the pack until it is fetched. Pack
        // r<i> holds one asset, a<i>.
        const std::string md5 =
            writePack(f.served / ("ctx/packs/" + name), "[[\"a" + std::to_string(i) + "\", \"x\"]]");
        refs[name] = f.pack("packs/" + name, md5);
    }
    return refs;
}

// First all six packs are on disk, so queueing registers them at once and returns an empty list.
// Then none is, and the closed gate shows the order in which the workers take them: the last one
// queued goes first.
TEST(PackDownloadQueueTest, OnDiskNothingQueuedMissingServedLastInFirstOut) {
    Fixture f(4);
    PackReferenceMap refs = servedPacks(f, 6);
    // copy_file() does not create folders, so the target folder has to exist.
    std::filesystem::create_directories(f.cache / "ctx/packs");
    for (auto& [key, ref] : refs)
        std::filesystem::copy_file(f.served / ref.name, f.cache / ref.name);
    std::vector<PackReference> queued;
    ASSERT_TRUE(f.manager->QueuePackDownloads(0, refs, queued));
    EXPECT_TRUE(queued.empty());
    EXPECT_TRUE(f.manager->AssetExists("a6"));
    EXPECT_TRUE(f.remote->fetches.empty());

    Fixture g(4);
    PackReferenceMap missing = servedPacks(g, 6);
    missing["local"] = g.pack("packs/local.pack", kA, 1); // source 1: neither queued nor reported
    // Closed before anything is queued, so each worker stops inside its first fetch.
    g.remote->gateOpen = false;
    ASSERT_TRUE(g.manager->QueuePackDownloads(0, missing, queued));
    ASSERT_EQ(queued.size(), 6u);
    // Four workers now hold one fetch each, and two packs are left in the queue.
    g.remote->waitForFetches(4);
    {
        std::lock_guard<std::mutex> hold(g.remote->mutex);
        // Compared as a set, since the order in which the four threads reach the remote is not
        // fixed. Last in, first out over r1 to r6 gives r6, r5, r4 and r3.
        std::set<QXString<char>> first(g.remote->fetches.begin(), g.remote->fetches.end());
        EXPECT_EQ(first, (std::set<QXString<char>>{"ctx/packs/r3.pack", "ctx/packs/r4.pack",
                                                   "ctx/packs/r5.pack", "ctx/packs/r6.pack"}));
    }
    // One held fetch ends, and its worker takes the next pack. Releasing them singly fixes the
    // order of the last two: r2, then r1.
    g.remote->release(1);
    g.remote->waitForFetches(5);
    g.remote->release(1);
    g.remote->waitForFetches(6);
    {
        std::lock_guard<std::mutex> hold(g.remote->mutex);
        // Asserted rather than expected, because the lines below index into the list.
        ASSERT_EQ(g.remote->fetches.size(), 6u);
        EXPECT_EQ(g.remote->fetches[4], "ctx/packs/r2.pack");
        EXPECT_EQ(g.remote->fetches[5], "ctx/packs/r1.pack");
    }
    g.remote->openGate();
    // After the wait the packs are not just on disk but registered, so the read below needs no
    // further call.
    EXPECT_TRUE(g.manager->WaitForPackDownloads(queued));
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(g.manager->ReadAssetBytes("a1", bytes));
}

// The second caller queues a path that is already queued or being fetched. Both waits must succeed
// from the one fetch.
TEST(PackDownloadQueueTest, TwoCallersOneFetch) {
    Fixture f(4);
    PackReferenceMap refs = servedPacks(f, 1);
    f.remote->gateOpen = false;
    std::vector<PackReference> first, second;
    ASSERT_TRUE(f.manager->QueuePackDownloads(0, refs, first));
    ASSERT_TRUE(f.manager->QueuePackDownloads(0, refs, second));
    std::atomic<bool> otherOk{false};
    std::thread other([&] { otherOk = f.manager->WaitForPackDownloads(second); });
    // Waits until a worker is inside the fetch, so that the gate opens on a download which both
    // callers have already asked for.
    f.remote->waitForFetches(1);
    f.remote->openGate();
    EXPECT_TRUE(f.manager->WaitForPackDownloads(first));
    other.join();
    EXPECT_TRUE(otherOk);
    EXPECT_EQ(f.remote->count("ctx/packs/r1.pack"), 1u);
}

// The served folder has no such file, so each copy fails. WaitForPackDownloads() itself makes the
// retries, sleeping before each, and gives up after the third failed attempt.
TEST(PackDownloadQueueTest, FailingFetchRetriesAfter100Then2000Ms) {
    Fixture f(2);
    PackReferenceMap refs{{"gone", f.pack("packs/gone.pack", kA)}};
    std::vector<PackReference> queued;
    ASSERT_TRUE(f.manager->QueuePackDownloads(0, refs, queued));
    CapturedLog log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(f.manager->WaitForPackDownloads(queued));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The two waits add up to 100 + 2000 = 2100 ms, and both fall within the measured call. The
    // upper bound leaves room for a slow machine while still ruling out a third wait of the same
    // length as the second.
    EXPECT_GE(ms.count(), 2100);
    EXPECT_LT(ms.count(), 6000);
    EXPECT_EQ(f.remote->count("ctx/packs/gone.pack"), 3u);
    EXPECT_EQ(log.linesWith("Waiting 100 ms, then will retry").size(), 1u);
    EXPECT_EQ(log.linesWith("Waiting 2000 ms, then will retry").size(), 1u);
}

// The damage is on the server, so each retry brings the same bad bytes. Every attempt is checked
// and deleted, and the asset stays unknown.
TEST(PackDownloadQueueTest, FlippedByteIsRefusedAndDeleted) {
    Fixture f(1);
    // The reference gets its MD5 here, before the byte below is changed.
    PackReferenceMap refs = servedPacks(f, 1);
    {
        std::fstream file(f.served / "ctx/packs/r1.pack", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(-1, std::ios::end);
        file.put('Z');
    }
    // The waits belong to the class and so hold for all managers. They are cut to 1 ms to keep the
    // test short and set back below, since other tests measure the real ones.
    PackCacheManager::gDownloadRetryWaits[0] = PackCacheManager::gDownloadRetryWaits[1] = 1;
    std::vector<PackReference> queued;
    CapturedLog log;
    ASSERT_TRUE(f.manager->QueuePackDownloads(0, refs, queued));
    EXPECT_FALSE(f.manager->WaitForPackDownloads(queued));
    PackCacheManager::gDownloadRetryWaits[0] = 100;
    PackCacheManager::gDownloadRetryWaits[1] = 2000;
    // One mismatch for the first attempt and one for each of the two retries.
    EXPECT_EQ(log.linesWith("Checksum mismatch for ctx/packs/r1.pack").size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(f.cache / "ctx/packs/r1.pack"));
    EXPECT_FALSE(f.manager->AssetExists("a1"));
}

// Covers two ways out of a wait: aborting a queued download, which makes the waiter see a failure
// and retry, and stopping the workers, which ends a wait that nothing else could end.
TEST(PackDownloadQueueTest, AbortWakesAWaiterAndAStoppedPoolEndsWaits) {
    Fixture f(1);
    PackReferenceMap refs = servedPacks(f, 2);
    f.remote->gateOpen = false;
    std::vector<PackReference> busy, waiting;
    ASSERT_TRUE(f.manager->QueuePackDownloads(0, {{"1", refs.at("r1.pack")}}, busy));
    f.remote->waitForFetches(1); // the only worker is now held by r1
    // The single worker is held at the gate, so r2 stays in the queue, where it can still be
    // aborted.
    ASSERT_TRUE(f.manager->QueuePackDownloads(0, {{"2", refs.at("r2.pack")}}, waiting));
    CapturedLog log;
    std::atomic<bool> waiterOk{false};
    std::thread waiter([&] { waiterOk = f.manager->WaitForPackDownloads(waiting); });
    // Gives the other thread time to enter its wait before the abort.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A copy, because the waiter thread is using `waiting` by reference at the same time.
    std::vector<PackReference> abort = waiting;
    f.manager->AbortPackDownloads(abort);
    // Woken by the abort, not after the pool: the worker stays held until the gate opens below, so however
    // long a loaded machine takes to wake the waiter, it cannot have been woken by the pool.
    for (int i = 0; i < 3000 && log.linesWith("Download failed for 1 pack files").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above looks for this line up to 3000 times at 10 ms, about 30 seconds, and stops as
    // soon as it appears.
    EXPECT_EQ(log.linesWith("Download failed for 1 pack files").size(), 1u);
    // Lets r1 finish, so the worker is free for the waiter's retry of r2.
    f.remote->openGate();
    waiter.join();
    EXPECT_TRUE(waiterOk); // its retry fetched r2
    EXPECT_TRUE(f.manager->WaitForPackDownloads(busy));

    // A wait on a path nobody fetches ends when the pool stops.
    std::atomic<bool> ended{false};
    std::chrono::steady_clock::time_point stoppedAt;
    std::chrono::steady_clock::time_point endedAt;
    std::thread lost([&] {
        // This reference was not queued, so no worker will report on it.
        EXPECT_FALSE(f.manager->WaitForPackDownloads({f.pack("packs/never.pack", kA)}));
        endedAt = std::chrono::steady_clock::now();
        ended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stoppedAt = std::chrono::steady_clock::now();
    // `stoppedAt` is taken just before the stop, so the difference checked below is the time the
    // waiter took to notice it.
    f.manager->spinDownWorkers();
    lost.join();
    EXPECT_TRUE(ended);
    // Nobody fetches the path, so only the stop can end the wait; the bound leaves a loaded machine its time.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(endedAt - stoppedAt).count(), 5000);
}

// The program's end stops every thread policy, the download pool among them, without the manager's own stop:
// a path queued afterwards has no loop to fetch it, and its wait ends instead of holding the end up.
TEST(PackDownloadQueueTest, AWaitEndsWhenThePoolIsStoppedByOthers) {
    // Left to a waiter that never ends (the fault), so that the test fails rather than the process.
    auto owned = std::make_unique<Fixture>(2);
    Fixture& f = *owned;
    PackReferenceMap refs = servedPacks(f, 1);
    // Stops the download threads by the name of their policy, behind the manager's back. Queueing
    // below still succeeds and lists the pack, as the file is not on disk.
    ThreadManager::ClearPolicy("PackDownloadWork");
    std::vector<PackReference> queued;
    ASSERT_TRUE(f.manager->QueuePackDownloads(0, refs, queued));
    ASSERT_EQ(queued.size(), 1u);
    // Shared with the thread, because after a detach the thread may outlive this function and must
    // still be able to set the value.
    auto result = std::make_shared<std::promise<bool>>();
    std::future<bool> waited = result->get_future();
    // The list and the promise are captured by value for the same reason; only the fixture is
    // captured by reference.
    std::thread waiter([&f, queued, result] { result->set_value(f.manager->WaitForPackDownloads(queued)); });
    const bool ended = waited.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the wait goes on with nothing left to fetch the path";
    // Joining a thread that does not end would hang the whole run. It is detached instead, and the
    // fixture is given up without being destroyed, since the thread still uses it.
    if (!ended) {
        waiter.detach();
        owned.release();
        return;
    }
    waiter.join();
    // The wait must end as a failure, and the remote must not have been asked at all.
    EXPECT_FALSE(waited.get());
    std::lock_guard<std::mutex> hold(f.remote->mutex);
    EXPECT_TRUE(f.remote->fetches.empty());
}

// The HTTP store fetching from Python's https server over the served folder, trusting `caFile`.
CountedPointer<AssetStoreProxy> httpsRemote(httptest::HttpServer& server, const std::string& caFile) {
    // The store appends paths to the server's "/tree" address. The CA file decides which server
    // certificates it accepts, so passing another CA tests the refusal.
    CountedPointer<ASHttp> store(new ASHttp("localStore", server.url("/tree")));
    store->m_caFile = caFile;
    return CountedPointer<AssetStoreProxy>(store);
}

// The server's request path for the cache-relative `name`.
std::string treePath(const std::string& name) {
    // For example "ctx/packs/a.pack" is requested as "/tree/ctx/packs/a.pack/0.ver". Used to count
    // the server's requests for one file.
    return "/tree/" + name + "/0.ver";
}

// Takes a manifest through the real HTTP store: refused under a foreign CA, fetched once, reused
// from the cache, and loaded offline by a new manager after the server has gone. The steps build
// on each other, since each one relies on what the earlier ones left in the cache folder.
TEST(PackHttpsTest, ManifestFetchedOnceThenCachedOfflineAndFailures) {
    using httptest::HttpServer;
    using httptest::TestCertificates;
    Fixture f(1);
    const std::string md5 =
        writeManifest(f.served / "m", R"({"projects": [{"name": "P", "scenes": [["S", ")" + kA + R"("]]}]})");
    std::filesystem::create_directories(f.served / "ctx");
    const std::string versioned = "ctx/global." + md5 + ".manifest";
    std::filesystem::rename(f.served / "m", f.served / versioned);
    // Captured by reference in the query, so changing it later makes the installed query report
    // failure.
    bool reachable = true;
    // Installed again after a second fixture ends (its end removes the query).
    auto installQuery = [&] {
        PackCacheManager::setChecksumQuery([&](const QXString<char>&, QXString<char>& out) {
            out = md5;
            return reachable;
        });
    };
    installQuery();
    // Held by pointer, so that the server can be stopped in the middle of the test.
    auto server = std::make_unique<HttpServer>(HttpServer::kTls, "", f.served.path());

    // Verification is on: a store trusting another CA fetches nothing (and the checksum file stays).
    f.manager->ResetContext("ctx", {httpsRemote(*server, TestCertificates::get().otherCaFile)},
                            f.writer.get());
    EXPECT_FALSE(f.manager->LoadGlobalManifest());
    EXPECT_FALSE(std::filesystem::exists(f.cache / versioned));
    // The TLS handshake fails before any request is sent, so the server has counted nothing.
    EXPECT_EQ(server->requestsFor(treePath(versioned)), 0u);

    // Fetched once, then read from the cache.
    f.manager->ResetContext("ctx", {httpsRemote(*server, TestCertificates::get().caFile)}, f.writer.get());
    {
        CapturedLog log;
        ASSERT_TRUE(f.manager->LoadGlobalManifest());
        EXPECT_EQ(log.linesWith("Downloaded ").size(), 1u);
    }
    EXPECT_FALSE(f.manager->isOffline());
    EXPECT_EQ(trimmed(runProgram({"md5sum", f.cache / versioned})).substr(0, 32), md5);
    ASSERT_TRUE(f.manager->LoadGlobalManifest());
    // The second load found the file in the cache, so there is still one request.
    EXPECT_EQ(server->requestsFor(treePath(versioned)), 1u);
    PackReferenceMap refs;
    EXPECT_TRUE(f.manager->FindReferencedPacks("P", "S", "", false, refs));

    // A failed checksum write: false, nothing asked of the server.
    {
        Fixture g(1);
        // As in the failure table above, a regular file in place of the folder makes the writer
        // fail.
        std::ofstream(g.served / "not-a-folder") << "x";
        CountedPointer<ASPackWriter> refusing(new ASPackWriter(g.served / "not-a-folder"));
        g.manager->ResetContext("ctx", {httpsRemote(*server, TestCertificates::get().caFile)},
                                refusing.get());
        EXPECT_FALSE(g.manager->LoadGlobalManifest());
        EXPECT_FALSE(g.manager->isOffline());
    }
    // The checksum is stored before the manifest is fetched, so the failed write ended the load
    // without a request.
    EXPECT_EQ(server->requestsFor(treePath(versioned)), 1u);
    installQuery();

    // Server unreachable: the cached checksum loads, offline; with no checksum file nothing loads.
    const std::string url = server->url("/tree");
    server.reset();
    reachable = false;
    auto unreachable = [&]() {
        CountedPointer<ASHttp> store(new ASHttp("localStore", url));
        store->m_caFile = TestCertificates::get().caFile;
        return std::vector<CountedPointer<AssetStoreProxy>>{CountedPointer<AssetStoreProxy>(store)};
    };
    // A new manager over the same cache folder has nothing in memory, so what it loads must come
    // from the files on disk.
    PackCacheManager again(f.cache.path(), 1, 4);
    again.ResetContext("ctx", unreachable(), f.writer.get());
    CapturedLog log;
    EXPECT_TRUE(again.LoadGlobalManifest());
    EXPECT_EQ(log.linesWith("Unable to get global manifest checksum").size(), 1u);
    EXPECT_TRUE(again.isOffline());
    // The same failing query with an empty cache: there is nothing to fall back on, and a failed
    // load does not count as offline.
    Fixture empty(1);
    empty.manager->ResetContext("ctx", unreachable(), empty.writer.get());
    EXPECT_FALSE(empty.manager->LoadGlobalManifest());
    EXPECT_FALSE(empty.manager->isOffline());
}

// Repeats the queue's main rules over the real HTTP store, with the server's own request counts as
// proof: one request for each path however many callers ask, and three for a pack that is damaged
// or absent.
TEST(PackHttpsTest, QueueFetchesEachPathOnceRefusesDamageAndRetries) {
    using httptest::HttpServer;
    Fixture f(4);
    PackReferenceMap refs = servedPacks(f, 6);
    HttpServer server(HttpServer::kTls, "", f.served.path());
    // Puts the HTTP store in place of the folder remote, over the same served files.
    f.manager->ResetContext("ctx", {httpsRemote(server, httptest::TestCertificates::get().caFile)},
                            f.writer.get());

    // Two callers queue the same six packs: each is fetched once; both waits succeed.
    std::vector<PackReference> first, second;
    ASSERT_TRUE(f.manager->QueuePackDownloads(0, refs, first));
    ASSERT_TRUE(f.manager->QueuePackDownloads(0, refs, second));
    EXPECT_EQ(first.size(), 6u);
    std::atomic<bool> otherOk{false};
    std::thread other([&] { otherOk = f.manager->WaitForPackDownloads(second); });
    EXPECT_TRUE(f.manager->WaitForPackDownloads(first));
    other.join();
    EXPECT_TRUE(otherOk);
    for (const auto& [key, ref] : refs)
        EXPECT_EQ(server.requestsFor(treePath(ref.name)), 1u) << ref.name;
    std::vector<unsigned char> bytes;
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(f.manager->ReadAssetBytes("a" + std::to_string(i), bytes)) << i;
    std::vector<PackReference> none;
    ASSERT_TRUE(f.manager->QueuePackDownloads(0, refs, none));
    EXPECT_TRUE(none.empty()); // all on disk and registered now

    // A pack with one flipped byte: refused and deleted on each of its three fetches.
    const std::string damagedMd5 = writePack(f.served / "ctx/packs/d.pack", R"([["d", "damaged"]])");
    {
        std::fstream file(f.served / "ctx/packs/d.pack", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(-1, std::ios::end);
        file.put('Z');
    }
    std::vector<PackReference> queued;
    {
        CapturedLog log;
        PackCacheManager::gDownloadRetryWaits[0] = PackCacheManager::gDownloadRetryWaits[1] = 1;
        ASSERT_TRUE(f.manager->QueuePackDownloads(0, {{"d", f.pack("packs/d.pack", damagedMd5)}}, queued));
        EXPECT_FALSE(f.manager->WaitForPackDownloads(queued));
        PackCacheManager::gDownloadRetryWaits[0] = 100;
        PackCacheManager::gDownloadRetryWaits[1] = 2000;
        EXPECT_EQ(server.requestsFor(treePath("ctx/packs/d.pack")), 3u);
        EXPECT_EQ(log.linesWith("Checksum mismatch for ctx/packs/d.pack").size(), 3u);
        EXPECT_FALSE(std::filesystem::exists(f.cache / "ctx/packs/d.pack"));
        EXPECT_FALSE(f.manager->AssetExists("d"));
    }

    // A pack the server lacks (404): fetched again after 100 ms and after 2000 ms, three times in all.
    queued.clear();
    CapturedLog log;
    ASSERT_TRUE(f.manager->QueuePackDownloads(0, {{"gone", f.pack("packs/gone.pack", kA)}}, queued));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(f.manager->WaitForPackDownloads(queued));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Again 100 + 2000 ms at the least, which also shows that the waits shortened above were set
    // back.
    EXPECT_GE(ms.count(), 2100);
    EXPECT_LT(ms.count(), 8000);
    EXPECT_EQ(server.requestsFor(treePath("ctx/packs/gone.pack")), 3u);
    EXPECT_EQ(log.linesWith("Waiting 2000 ms, then will retry").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(f.cache / "ctx/packs/gone.pack"));
}

} // namespace packcachemanagertest
