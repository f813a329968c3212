/*
 * Checks the store that assembles downloaded pieces in memory and serves a file once all its bytes
 * are present. Pieces enter through storeFileData, which keeps state per name between calls and
 * reports the names it completed; reading goes through open and a handle. Pieces of one revision
 * must follow each other without gap or overlap, starting at 0. A bad piece drops an unfinished
 * file but leaves a finished one being served. A newer revision replaces an older one, and preLoad
 * strikes off wanted files that are held complete at the wanted revision or later.
 */
#include <gtest/gtest.h>

#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Res/Stores/MemoryStore.h"
#include "TestSupport/CapturingLogger.h"

namespace memorystoretest {

// The size is that of the whole file and not of this piece; the store compares the two to tell
// when the file is complete.
QX::FileInfo piece(const std::string& name, uint32_t revision, uint32_t size, uint32_t offset,
                   const std::string& bytes) {
    return QX::FileInfo(FileVer(name, revision, size), offset,
                        ByteString(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// Pushes each piece as a file of its own, as separate downloads would; returns the names completed.
std::set<QXString<char>> push(MemoryStore& store, std::initializer_list<QX::FileInfo> pieces) {
    // The outer list has one entry per file and the inner vector that file's pieces. Giving each
    // piece its own entry makes the store join them through its kept state.
    std::list<std::vector<QX::FileInfo>> list;
    for (const QX::FileInfo& p : pieces)
        list.push_back({p});
    std::set<QXString<char>> completed;
    store.storeFileData(list, completed);
    return completed;
}

std::string readAll(MemoryStore& store, const std::string& name, uint32_t revision = 0) {
    CountedPointer<AssetFileHandle> h = store.open(FileVer(name, revision, 0), false);
    if (!h)
        return "<none>";
    std::string out(h->size(), '\0');
    // Cutting the string to the count Load returns makes a short read show up as a shorter result
    // instead of trailing zero bytes.
    out.resize(size_t(h->Load(reinterpret_cast<unsigned char*>(out.data()), int32_t(out.size()))));
    return out;
}

// All thirty characters differ, so a piece that lands in the wrong place or is repeated changes
// what is read back.
const std::string kThirty = "0123456789abcdefghijABCDEFGHIJ";

TEST(MemoryStore, PiecesInOrderCompleteAFile) {
    CountedPointer<MemoryStore> store(new MemoryStore);
    EXPECT_TRUE(push(*store, {piece("f", 1, 30, 0, kThirty.substr(0, 10))}).empty());
    EXPECT_EQ(readAll(*store, "f"), "<none>") << "served only when all its bytes are there";
    EXPECT_TRUE(push(*store, {piece("f", 1, 30, 10, kThirty.substr(10, 10))}).empty());
    // The third piece brings the total to 30 of 30, and only this push names the file as
    // completed. The first two, at 10 and 20 bytes, returned an empty set.
    EXPECT_EQ(push(*store, {piece("f", 1, 30, 20, kThirty.substr(20))}), std::set<QXString<char>>{"f"});
    CountedPointer<AssetFileHandle> h = store->open(FileVer("f", 1, 0), false);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->size(), 30u);
    EXPECT_EQ(h->bytesWritten(), 30u);
    EXPECT_EQ(readAll(*store, "f"), kThirty);
    // The held revision 1 is older than the requested 2, so there is no handle.
    EXPECT_EQ(readAll(*store, "f", 2), "<none>");
    unsigned char buffer[8];
    // Reading 8 bytes from position 26 of 30 leaves 4 to copy, and the call returns that number.
    EXPECT_EQ(h->FileSeekRead(buffer, 8, 26), 4) << "the bytes really copied";
    // A handle from this store accepts no writes: the count is 0 and the content stays as
    // downloaded.
    EXPECT_EQ(h->FileSeekWrite(buffer, 4, 0), 0);
    EXPECT_TRUE(store->isLocalStore());
    AssetStoreChain chain;
    // publishFile answers false and stores nothing, even for a piece that would complete its file.
    EXPECT_FALSE(store->publishFile(chain, piece("g", 1, 1, 0, "x")));
    EXPECT_EQ(readAll(*store, "g"), "<none>");
}

TEST(MemoryStore, RejectedPieces) {
    struct Case {
        const char* what;
        std::vector<QX::FileInfo> pieces; // pushed in order, after the first
        std::string message;              // logged for the last piece
        std::string served;               // what "f" reads afterwards ("<none>": nothing served)
        bool kept;                        // whether a restart at 0 of revision 1 continues the file
    };
    // With 10 bytes held, the next piece must start at 10: 20 leaves a gap and 5 overlaps. In the
    // case past the size, 25 held plus 10 new bytes make 35, above the stated 30. In the last two
    // cases revision 1 is already complete, so the rejected piece changes nothing and the file is
    // still served.
    const std::vector<Case> cases = {
        {"gap",
         {piece("f", 1, 30, 0, kThirty.substr(0, 10)), piece("f", 1, 30, 20, kThirty.substr(20))},
         "Entry writing out of order for: f v1",
         "<none>",
         false},
        {"overlap",
         {piece("f", 1, 30, 0, kThirty.substr(0, 10)), piece("f", 1, 30, 5, kThirty.substr(5, 10))},
         "Entry writing out of order for: f v1",
         "<none>",
         false},
        {"new file not at 0",
         {piece("f", 1, 30, 10, kThirty.substr(10, 10))},
         "Adding new file failed, startpos invalid for: f v1",
         "<none>",
         false},
        {"sizes differ",
         {piece("f", 1, 30, 0, kThirty.substr(0, 10)), piece("f", 1, 40, 10, kThirty.substr(10, 10))},
         "Inconsistent sizes for: f v1",
         "<none>",
         false},
        {"past the size",
         {piece("f", 1, 30, 0, kThirty.substr(0, 25)), piece("f", 1, 30, 25, kThirty.substr(20))},
         "Entry writing past stated size: f v1",
         "<none>",
         false},
        {"already complete",
         {piece("f", 1, 30, 0, kThirty), piece("f", 1, 30, 0, std::string(30, 'x'))},
         "Entry writing when already exists for: f v1",
         kThirty,
         true},
        {"newer not at 0",
         {piece("f", 1, 30, 0, kThirty), piece("f", 2, 30, 10, kThirty.substr(10, 10))},
         "Update to new file failed, startpos invalid for: f v2",
         kThirty,
         true},
    };
    for (const Case& c : cases) {
        CapturedLog log;
        CountedPointer<MemoryStore> store(new MemoryStore);
        std::set<QXString<char>> completed;
        // Each piece goes in with a call of its own, so the piece being tested meets the state
        // left by the one before it.
        for (const QX::FileInfo& p : c.pieces)
            store->storeFileData({{p}}, completed);
        EXPECT_TRUE(log.contains("Download: From (MemoryStore::storeFileData): " + c.message)) << c.what;
        EXPECT_EQ(readAll(*store, "f"), c.served) << c.what;
        // A dropped file starts again from 0.
        if (!c.kept) {
            // Completing in a single push proves that nothing of the dropped file remains;
            // leftover bytes would make a piece at 0 count as out of order.
            EXPECT_EQ(push(*store, {piece("f", 1, 30, 0, kThirty)}), std::set<QXString<char>>{"f"}) << c.what;
            EXPECT_EQ(readAll(*store, "f"), kThirty) << c.what;
        }
    }
}

TEST(MemoryStore, RevisionsReplaceAndOlderOnesAreIgnored) {
    CapturedLog log;
    CountedPointer<MemoryStore> store(new MemoryStore);
    // The log is already capturing, so the check below also shows that storing a first revision is
    // silent.
    push(*store, {piece("f", 5, 3, 0, "old")});
    EXPECT_TRUE(push(*store, {piece("f", 4, 3, 0, "low")}).empty());
    EXPECT_EQ(readAll(*store, "f"), "old");
    EXPECT_TRUE(log.lines().empty()) << "an older revision is ignored without a message";
    // The replacement may have another size, 5 instead of 3, because sizes must agree only within
    // one revision.
    EXPECT_EQ(push(*store, {piece("f", 6, 5, 0, "newer")}), std::set<QXString<char>>{"f"});
    EXPECT_EQ(readAll(*store, "f", 6), "newer");
    // A handle of the replaced revision reads nothing more.
    push(*store, {piece("g", 1, 2, 0, "g1")});
    // This handle is opened while revision 1 is current and outlives its replacement. It must then
    // return 0 bytes, not the old content or that of revision 2.
    CountedPointer<AssetFileHandle> old = store->open(FileVer("g", 1, 0), false);
    push(*store, {piece("g", 2, 2, 0, "g2")});
    unsigned char buffer[2];
    EXPECT_EQ(old->Load(buffer, 2), 0);
}

TEST(MemoryStore, PreLoadTakesHeldCompleteFiles) {
    CountedPointer<MemoryStore> store(new MemoryStore);
    // Revision 7 satisfies a request for 5, but 2 does not satisfy a request for 3. "partial" has
    // the right revision with 2 of its 4 bytes, so it stays wanted too.
    push(*store,
         {piece("newer", 7, 1, 0, "n"), piece("older", 2, 1, 0, "o"), piece("partial", 1, 4, 0, "pa")});
    FileVerRegistry registry;
    for (const FileVer& v :
         {FileVer("newer", 5, 0), FileVer("older", 3, 0), FileVer("partial", 1, 0), FileVer("absent", 1, 0)})
        registry.addOrUpdateEntry(v);
    CountedPointer<AssetGroup> group(new AssetGroup("g"));
    group->Add(registry);
    AssetStoreChain chain;
    store->preLoad(chain, *group);
    std::vector<std::string> left;
    for (const FileVer& v : group->wanted())
        left.push_back(v.name);
    // The files left over keep the order in which they were added.
    EXPECT_EQ(left, (std::vector<std::string>{"older", "partial", "absent"}));
}

} // namespace memorystoretest
