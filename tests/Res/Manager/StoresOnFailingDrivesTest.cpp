// Downloads into stores whose drive refuses the writes: each failure is logged in the system's words, the
// cache's drive is said full (or unwritable) once, and what was downloaded is used all the same: held in
// memory for the run (the volume store), or written where the pack writer takes refuge (a temporary folder)
// and read from there by the pack manager.
#include <cerrno>
#include <cstring>
#include <list>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Packs/ASPackWriter.h"
#include "Res/Packs/PackCacheManager.h"
#include "Res/Volumes/ASVolumeStore.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FailingWrites.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/SmallDisk.h"
#include "Utils/Files/FileInfo.h"
#include "Utils/Files/LocalFailure.h"

namespace storesonfailingdrivestest {

// One downloaded file, whole, as the network store hands it over.
std::list<std::vector<QX::FileInfo>> downloaded(const std::string& name, const std::string& bytes) {
    std::vector<QX::FileInfo> pieces;
    pieces.emplace_back(FileVer(name.c_str(), 3, static_cast<uint32_t>(bytes.size())), 0,
                        ByteString(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    return {pieces};
}

// The bytes the search path gives for the name ("" when no store has it).
std::string found(const std::string& name) {
    FileVer ver(name.c_str(), 3, 0);
    CountedPointer<AssetFileHandle> handle = AssetStoreMgr::SearchAndOpen(ver, "nothing-registered", false);
    if (!handle)
        return std::string();
    std::string bytes(handle->size(), '\0');
    unsigned char* into = reinterpret_cast<unsigned char*>(bytes.data());
    bytes.resize(std::max<int32_t>(0, handle->FileSeekRead(into, static_cast<int32_t>(bytes.size()), 0)));
    return bytes;
}

TEST(StoresOnFailingDrives, TheVolumeStoreSaysWhyAndTheDownloadIsHeldInMemory) {
    const struct {
        int error;
        const char* said;
    } cases[] = {
        {ENOSPC, "The disk of the cache is full: "},
        {EIO, "The cache cannot be written: "},
        {EROFS, "The cache cannot be written: "},
        {EACCES, "The cache cannot be written: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        testsupport::ScopedTempDir dir;
        LocalFailure::forgetNotes();
        CountedPointer<ASVolumeStore> store(new ASVolumeStore(dir / "qxassets", 10, 0));
        const std::string name = "media\\count" + std::to_string(c.error) + ".pcm";
        const std::string bytes = testsupport::randomBytes(70000, c.error);
        CapturedLog log;
        std::set<QXString<char>> stored;
        std::string refused;
        ASSERT_TRUE(testsupport::withFailingWrites(
            c.error,
            [&] { AssetStoreMgr::StoreDataInLocalStore(downloaded(name, bytes), store.get(), stored); },
            &refused))
            << refused;
        EXPECT_EQ(stored, std::set<QXString<char>>{name.c_str()});
        // The store's own line names the file and the reason; the drive is said once.
        const std::string reason = std::strerror(c.error);
        EXPECT_EQ(
            log.linesWith("Caught exception creating file: " + dir / "qxassets/vol_00000.bin: " + reason)
                .size(),
            1u)
            << testing::PrintToString(log.lines());
        EXPECT_EQ(log.linesWith(c.said + dir / "qxassets/vol_00000.bin: " + reason +
                                ". This run keeps what it downloads in memory.")
                      .size(),
                  1u)
            << testing::PrintToString(log.lines());
        EXPECT_EQ(found(name), bytes) << "what was downloaded is used all the same";
        // The drive is not tried again this run, and the next download is held as well.
        const std::string later = "media\\later" + std::to_string(c.error) + ".pcm";
        AssetStoreMgr::StoreDataInLocalStore(downloaded(later, "later bytes"), store.get(), stored);
        EXPECT_EQ(found(later), "later bytes");
        EXPECT_TRUE(log.linesWith("vol_00001.bin").empty());
        EXPECT_EQ(log.linesWith("cannot be written").size() + log.linesWith("is full").size(), 1u);
        EXPECT_EQ(store->refusal().error(), c.error);
    }
    LocalFailure::forgetNotes();
}

// A file-system store taking downloads on a drive that refuses them: the file it cannot make is said with the
// reason and held in memory for the run.
TEST(StoresOnFailingDrives, AFileSystemStoreSaysWhyAndTheDownloadIsHeldInMemory) {
    for (int error : {ENOSPC, EIO, EROFS, EACCES}) {
        SCOPED_TRACE(std::strerror(error));
        testsupport::ScopedTempDir dir;
        LocalFailure::forgetNotes();
        CountedPointer<ASFileSystem> store(new ASFileSystem(dir / "lessons", 1000));
        const std::string name = "scenes\\fs" + std::to_string(error) + ".irt";
        CapturedLog log;
        std::set<QXString<char>> stored;
        std::string refused;
        ASSERT_TRUE(testsupport::withFailingWrites(
            error,
            [&] {
                AssetStoreMgr::StoreDataInLocalStore(downloaded(name, "scene bytes"), store.get(), stored);
            },
            &refused))
            << refused;
        EXPECT_EQ(stored, std::set<QXString<char>>{name.c_str()});
        // The folder of the file could not be made: the line names it with the reason.
        EXPECT_EQ(log.linesWith("Cannot write " + dir / "lessons/scenes: " + std::strerror(error)).size(), 1u)
            << testing::PrintToString(log.lines());
        EXPECT_EQ(store->refusal().error(), error);
        EXPECT_EQ(found(name), "scene bytes");
    }
    LocalFailure::forgetNotes();
}

// A full pack cache (a tmpfs filled to its last byte): the pack writer takes refuge in a temporary folder,
// the pack manager reads the file from there, and the refuge goes with the store.
TEST(StoresOnFailingDrives, APackCacheOnAFullDriveWritesWhereItTakesRefuge) {
    testsupport::ScopedTempDir dir;
    testsupport::SmallDisk disk;
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    ASSERT_TRUE(disk.mount(dir / "packs", 1 << 20)) << disk.why();
    ASSERT_TRUE(disk.fill(dir / "packs")) << disk.why();
    LocalFailure::forgetNotes();
    CountedPointer<ASPackWriter> writer(new ASPackWriter(dir / "packs"));
    PackCacheManager manager(dir / "packs", 1, 1);
    manager.ResetContext("1", {}, writer.get());
    CapturedLog log;
    std::set<QXString<char>> stored;
    const std::string bytes = testsupport::randomBytes(20000, 5);
    AssetStoreMgr::StoreDataInLocalStore(downloaded("1\\packs\\Sample_Counting.pack", bytes), writer.get(),
                                         stored);
    EXPECT_EQ(stored, std::set<QXString<char>>{"1\\packs\\Sample_Counting.pack"});
    const std::string refuge = writer->refugePath("1\\packs\\Sample_Counting.pack");
    ASSERT_FALSE(refuge.empty());
    EXPECT_NE(refuge.find("/orrindal-packs."), std::string::npos) << refuge;
    EXPECT_EQ(testsupport::readFile(refuge), bytes);
    EXPECT_EQ(std::string(manager.fullPath("1/packs/Sample_Counting.pack")), refuge);
    EXPECT_EQ(
        log.linesWith("Cannot write " + dir / "packs/1/packs/Sample_Counting.pack.tmp: No space left on "
                                              "device")
            .size(),
        1u)
        << testing::PrintToString(log.lines());
    EXPECT_EQ(log.linesWith("The disk of the cache is full: ").size(), 1u);
    EXPECT_FALSE(IFile::exists(dir / "packs/1/packs/Sample_Counting.pack.tmp"))
        << "nothing half-written stays";
    const std::string folder = refuge.substr(0, refuge.find("/1/packs/"));
    manager.ResetContext("1", {}, nullptr);
    writer = nullptr;
    EXPECT_FALSE(IFile::exists(folder)) << "the refuge goes with the store";
    LocalFailure::forgetNotes();
}

} // namespace storesonfailingdrivestest
