/*
 * Drives the shared local store code through MemLocalStore, whose files, removals and write flag
 * the tests set or read directly. A file is planted with a name, revision, stated size and bytes,
 * and those last two may disagree to imitate a partial copy. A group carries the wanted files:
 * preLoad strikes off what the store can supply, and what is left shows the outcome. The last
 * tests cover line splitting and the chain, which shares ownership of its stores while a separate
 * registry finds them by name.
 */
#include <gtest/gtest.h>

#include "Res/Manager/AssetStoreMgr.h"
#include "Res/ResTestSupport.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Res/Stores/CompressedAssetCheck.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Values/IException.h"

namespace assetstoretest {

using restest::MemHandle;
using restest::MemLocalStore;

// The files go through a registry because that is what Add takes here. The group is returned with
// nothing struck off yet, so a later describe shows what preLoad changed.
CountedPointer<AssetGroup> groupOf(std::initializer_list<FileVer> files) {
    FileVerRegistry registry;
    for (const FileVer& f : files)
        registry.addOrUpdateEntry(f);
    CountedPointer<AssetGroup> group(new AssetGroup("g"));
    EXPECT_TRUE(group->Add(registry));
    return group;
}

// Name, revision and size are joined into one string per file, so a single comparison checks the
// order of the wanted list and the size that preLoad may rewrite.
std::vector<std::string> describe(AssetGroup& group) {
    std::vector<std::string> out;
    for (const FileVer& f : group.wanted())
        out.push_back(std::string(f.name) + ":" + std::to_string(f.revision) + ":" + std::to_string(f.size));
    return out;
}

// dir overwrites the revision and size it is given: the caller's 2 and 99 become the stored 4 and
// 10.
TEST(AssetStore, DirAsksOpenAndFillsRevisionAndSize) {
    CountedPointer<MemLocalStore> store(new MemLocalStore);
    store->add("a", 4, 10, "0123456789");
    store->add("bad", AssetFileHandle::kInvalidRevision, 3, "xyz");
    FileVer a("a", 2, 99);
    EXPECT_TRUE(store->dir(a));
    EXPECT_EQ(a.revision, 4u);
    EXPECT_EQ(a.size, 10u);
    // The 7 and 7 are stale on purpose. A file that isn't found must come back as 0 and 0, not
    // with the values the caller passed in.
    FileVerList list{FileVer("missing", 7, 7), FileVer("a", 0, 0), FileVer("bad", 0, 0)};
    EXPECT_FALSE(store->dir(list));
    auto it = list.begin();
    EXPECT_EQ(it->revision, 0u);
    EXPECT_EQ(it->size, 0u);
    ++it;
    EXPECT_EQ(it->revision, 4u) << "entries after a failure are still filled in";
    EXPECT_EQ((++it)->revision, 0u) << "an invalid revision is not found";
    FileVerList empty;
    // With nothing to look up or publish, nothing can fail, so both list calls answer true.
    EXPECT_TRUE(store->dir(empty));
    AssetStoreChain chain;
    EXPECT_TRUE(store->publishFileList(chain, {}));
}

// A complete copy leaves the wanted list. A partial one stays with a changed size: "half" states
// 10 bytes and holds 5, so its entry goes from 10 to 5. An absent file keeps its entry as it was,
// and no copy is removed.
TEST(AssetStore, PreLoadTakesCompleteFilesAndResumesPartialOnes) {
    CountedPointer<MemLocalStore> store(new MemLocalStore);
    store->add("complete", 1, 4, "abcd");
    store->add("half", 1, 10, "01234");
    CountedPointer<AssetGroup> group = groupOf({{"complete", 1, 4}, {"half", 1, 10}, {"absent", 1, 3}});
    AssetStoreChain chain;
    store->preLoad(chain, *group);
    EXPECT_EQ(describe(*group), (std::vector<std::string>{"half:1:5", "absent:1:3"}));
    EXPECT_TRUE(store->removed.empty());
}

TEST(AssetStore, PreLoadStopsWhenTheGroupIsInterrupted) {
    CountedPointer<MemLocalStore> store(new MemLocalStore);
    store->add("complete", 1, 4, "abcd");
    CountedPointer<AssetGroup> group = groupOf({{"complete", 1, 4}});
    // Interrupted before preLoad starts, the group keeps even a file that the store holds
    // complete.
    group->interrupt();
    AssetStoreChain chain;
    store->preLoad(chain, *group);
    EXPECT_EQ(describe(*group), (std::vector<std::string>{"complete:1:4"}));
    EXPECT_FALSE(group->keepWorking()) << "the interrupt ends the group's work for the rest of the run";
    store->preLoad(chain, *group);
    EXPECT_EQ(group->wanted().size(), 1u);
}

TEST(AssetStore, PreLoadRemovesInvalidAndCorruptCopies) {
    CapturedLog log;
    CountedPointer<MemLocalStore> store(new MemLocalStore);
    store->add("invalid", AssetFileHandle::kInvalidRevision, 5, "SCEN!");
    store->add("unknown", 2, 5, "XXXX!");
    store->add("scene", 2, 5, "SCEN!");
    AssetStoreChain chain;
    // This group doesn't ask for validation, so "unknown" is taken although its content is not
    // recognised. "invalid" is removed from the store and stays wanted.
    CountedPointer<AssetGroup> plain = groupOf({{"invalid", 0, 0}, {"unknown", 2, 5}});
    store->preLoad(chain, *plain);
    EXPECT_EQ(describe(*plain), (std::vector<std::string>{"invalid:0:0"}));
    ASSERT_EQ(store->removed.size(), 1u);
    EXPECT_EQ(store->removed[0].revision, AssetFileHandle::kInvalidRevision);
    EXPECT_TRUE(
        log.contains("Download: From (LocalStore::preLoad): Removing file with invalid version: invalid "
                     "version 4294967295"));

    // The same "unknown" copy is still in the store, since taking a file changes the group and not
    // the store. With validation on, its content is checked and the copy is removed, while "scene"
    // passes.
    CountedPointer<AssetGroup> checked = groupOf({{"unknown", 2, 5}, {"scene", 2, 5}});
    checked->validate(true);
    store->preLoad(chain, *checked);
    EXPECT_EQ(describe(*checked), (std::vector<std::string>{"unknown:2:5"}));
    ASSERT_EQ(store->removed.size(), 2u);
    EXPECT_EQ(store->removed[1].name, "unknown");
    EXPECT_EQ(store->removed[1].revision, 2u);
    // Name and revision identify the copy to remove; the size in the request is left at 0.
    EXPECT_EQ(store->removed[1].size, 0u);
    EXPECT_TRUE(
        log.contains("Download: From (LocalStore::preLoad): Removing corrupt file: unknown version 2"));
}

TEST(AssetStore, PublishFileWritesThePieceAtItsOffset) {
    CapturedLog log;
    CountedPointer<MemLocalStore> store(new MemLocalStore);
    AssetStoreChain chain;
    const auto bytes = [](const char* text) {
        return ByteString(reinterpret_cast<const unsigned char*>(text), strlen(text));
    };
    // Four bytes at offset 2 fill positions 2 to 5 of a 6-byte file. Positions 0 and 1 were not
    // sent, so the check below starts at 2.
    EXPECT_TRUE(store->publishFile(chain, QX::FileInfo(FileVer("p", 3, 6), 2, bytes("cdef"))));
    EXPECT_EQ(store->m_files["p"]->m_bytes.substr(2), "cdef");
    EXPECT_TRUE(log.contains("Download: From (LocalStore::publish): p 3"));
    EXPECT_FALSE(store->publishFile(
        chain, QX::FileInfo(FileVer("q", AssetFileHandle::kInvalidRevision, 1), 0, bytes("x"))));
    // The piece itself is valid here, with revision 1 and offset 0, so the refusal comes from the
    // write flag alone.
    store->m_writeable = false;
    EXPECT_FALSE(store->publishFileList(chain, {QX::FileInfo(FileVer("r", 1, 1), 0, bytes("x"))}));
}

// Each separator ends a piece, even an empty one, so "a,b," gives three pieces and "," gives two.
// Empty text is the exception and gives none rather than one empty piece.
TEST(AssetStore, SplitLines) {
    struct Case {
        const char* text;
        std::vector<QXString<char>> pieces;
    };
    const Case cases[] = {
        {"a,b", {"a", "b"}}, {"a,,b", {"a", "", "b"}}, {"a,b,", {"a", "b", ""}}, {",", {"", ""}}, {"", {}},
        {"abc", {"abc"}},
    };
    for (const Case& c : cases) {
        // Starting with an entry in the output shows that SplitLines appends and leaves earlier
        // entries in place.
        std::vector<QXString<char>> out{"kept"};
        AssetStore::SplitLines(c.text, ',', out);
        std::vector<QXString<char>> expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(out, expected) << c.text;
    }
}

TEST(AssetStoreChain, FindsLocalStoresByExactNameAndCopies) {
    CountedPointer<MemLocalStore> first(new MemLocalStore);
    CountedPointer<MemLocalStore> second(new MemLocalStore);
    AssetStoreMgr::registerStore("first", first.get());
    AssetStoreMgr::registerStore("Second", second.get());
    AssetStoreChain chain;
    // The store is registered but not in this chain, so the lookup finds nothing: a chain searches
    // its own list and not the registry.
    EXPECT_EQ(chain.findLocalStoreByName("first"), nullptr);
    chain.m_localStores = {first, second};
    chain.m_memoryStore = CountedPointer<MemoryStore>(new MemoryStore);
    EXPECT_EQ(chain.findLocalStoreByName("Second"), second.get());
    EXPECT_EQ(chain.findLocalStoreByName("second"), nullptr);
    // The count is taken once the chain holds its reference, so the differences below come from
    // the copy alone.
    const int32_t before = second->refCount();
    {
        AssetStoreChain copy;
        chain.copyTo(copy);
        // Copying a chain onto itself must neither drop its stores nor count them twice. The count
        // below therefore rises by one, for the real copy.
        chain.copyTo(chain);
        EXPECT_EQ(second->refCount(), before + 1);
        EXPECT_EQ(copy.findLocalStoreByName("first"), first.get());
        EXPECT_EQ(copy.m_memoryStore.get(), chain.m_memoryStore.get());
        copy.clear();
        EXPECT_EQ(second->refCount(), before);
    }
    // The local pointer still owns the store after the chain lets go, so the registry can still
    // find it.
    chain.clear();
    EXPECT_EQ(AssetStoreMgr::findStore("Second"), second.get());
    // This was the last reference. The registry holds none of its own, otherwise the store would
    // live on and still be found.
    second = nullptr;
    EXPECT_EQ(AssetStoreMgr::findStore("Second"), nullptr) << "a destroyed store leaves the registry";
    EXPECT_EQ(AssetStoreMgr::findStore("first"), first.get());
}

} // namespace assetstoretest
