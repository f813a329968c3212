/*
 * Checks how file names are spread over partitions by a hash and how a store built from several
 * partition stores passes its calls on. The id tests use the hash scheme alone. The others mostly
 * register one recording in-memory store per id, act through the partition store, and then read
 * what each part noted down. A part has to be registered for an id before files that hash to it
 * can be created.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Res/Files/ASPartitionStore.h"
#include "Res/ResTestSupport.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"

namespace aspartitionstoretest {

using restest::MemLocalStore;

// A local store that counts the calls the partition store forwards.
class CountingStore : public MemLocalStore {
public:
    // Keeps only the batch size, which is enough to tell five calls with one handle each from a
    // single call with five.
    bool done(const std::vector<CountedPointer<AssetFileHandle>>& handles) override {
        doneSizes.push_back(handles.size());
        return true;
    }
    void requested(const FileVer& ver) override { requests.push_back(ver.name); }
    // Adds its entry even when it is about to report false, so a caller that dropped the names of
    // a failing part would be noticed.
    bool files(const QXString<char>& dir, std::vector<QXString<char>>& out) override {
        out.push_back("from " + std::to_string(id));
        return hasDir;
    }
    unsigned id = 0;
    bool hasDir = true;
    std::vector<size_t> doneSizes;
    std::vector<std::string> requests;
};

struct Partitioned {
    explicit Partitioned(uint32_t count)
        : scheme(new ASHashStoreAlgorithm(count)), store(new ASPartitionStore(scheme)) {
        // A std::set iterates in ascending order and the ids run from 0 to count - 1, so parts[id]
        // is the store registered for that id. The tests index parts on that basis.
        std::set<uint32_t> ids;
        scheme->getAllPartitionIds(ids);
        for (uint32_t id : ids) {
            CountedPointer<CountingStore> part(new CountingStore);
            part->id = id;
            parts.push_back(part);
            store->registerStoreForPartitionId(id, CountedPointer<LocalStore>(part));
        }
    }
    SmartPointer<ASPartitionStoreAlgorithm> scheme;
    CountedPointer<ASPartitionStore> store;
    std::vector<CountedPointer<CountingStore>> parts;
};

// The expected ids come from an independent MurmurHash3 that first checks itself against published vectors.
TEST(ASHashStoreAlgorithm, IdsAgreeWithAnIndependentHashOfTheBackslashName) {
    std::istringstream table(
        testsupport::runProgram({"python3", testsupport::dataPath("Res/partition_reference.py")}));
    std::string nameHex;
    uint32_t count = 0, expected = 0;
    int rows = 0;
    while (table >> nameHex >> count >> expected) {
        // The table writes an empty name as "-", because >> skips whitespace and could never
        // deliver an empty field.
        const ByteString raw = nameHex == "-" ? ByteString() : testsupport::bytes(nameHex);
        const std::string name(raw.begin(), raw.end());
        ASHashStoreAlgorithm scheme(count);
        EXPECT_EQ(scheme.getPartitionId(FileVer(name, 1, 0)), expected) << name << " " << count;
        ++rows;
    }
    // Without this count a script that printed nothing would pass, since the loop would end before
    // its first check.
    EXPECT_EQ(rows, 54);
}

TEST(ASHashStoreAlgorithm, IdsAndCounts) {
    ASHashStoreAlgorithm scheme(4);
    // The stray 99 shows that the set is replaced and not merely added to.
    std::set<uint32_t> ids{99};
    scheme.getAllPartitionIds(ids);
    EXPECT_EQ(ids, (std::set<uint32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(scheme.isPartitionIdValid(3));
    EXPECT_FALSE(scheme.isPartitionIdValid(4));
    // Both slash styles give the same id, and the differing second argument has no influence on
    // it.
    EXPECT_EQ(scheme.getPartitionId(FileVer("a/b/c", 1, 0)), scheme.getPartitionId(FileVer("a\\b\\c", 2, 0)));
    scheme.setNumHashes(0);
    EXPECT_EQ(scheme.getNumHashes(), 1u) << "every name needs a partition";
    EXPECT_EQ(scheme.getPartitionId(FileVer("anything", 1, 0)), 0u);
}

TEST(ASPartitionStore, ForwardsEachFileToItsPartition) {
    Partitioned p(4);
    const FileVer ver("scenes/main.qxscn", 2, 5);
    const uint32_t id = p.scheme->getPartitionId(ver);
    ASSERT_TRUE(p.store->create(ver));
    EXPECT_EQ(p.parts[id]->m_files.count("scenes/main.qxscn"), 1u);
    for (uint32_t other = 0; other < 4; ++other) {
        if (other != id) {
            EXPECT_TRUE(p.parts[other]->m_files.empty());
        }
    }
    EXPECT_TRUE(p.store->open(FileVer("scenes\\main.qxscn", 0, 0), false) == nullptr)
        << "the backslash name reaches the same partition, whose fake keys by the exact text";
    EXPECT_TRUE(p.store->open(ver, false));
    p.store->requested(ver);
    EXPECT_EQ(p.parts[id]->requests, std::vector<std::string>{"scenes/main.qxscn"});
    EXPECT_TRUE(p.store->remove(ver));
    EXPECT_FALSE(p.store->open(ver, false));
}

TEST(ASPartitionStore, WholeStoreOperationsAskEveryPartition) {
    Partitioned p(3);
    EXPECT_TRUE(p.store->isWriteable());
    p.parts[1]->m_writeable = false;
    EXPECT_FALSE(p.store->isWriteable());
    std::vector<QXString<char>> names;
    EXPECT_TRUE(p.store->files("d", names));
    // Part 0 is asked first and now reports failure, yet parts 1 and 2 must still be asked.
    p.parts[0]->hasDir = false;
    names.clear();
    EXPECT_FALSE(p.store->files("d", names));
    EXPECT_EQ(names, (std::vector<QXString<char>>{"from 0", "from 1", "from 2"}))
        << "still lists what was found";

    std::vector<CountedPointer<AssetFileHandle>> batch;
    for (const char* name : {"a", "b", "c", "d", "e"})
        batch.push_back(CountedPointer<AssetFileHandle>(new restest::MemHandle(name, 1, 1, "x")));
    // A null handle belongs to no partition and has to be skipped: six entries go in and five
    // calls come out.
    batch.push_back(nullptr);
    p.store->done(batch);
    size_t calls = 0;
    for (const auto& part : p.parts) {
        // Five names over three partitions means at least two share one, so a store that grouped
        // its handles would show a size above 1 here.
        for (size_t size : part->doneSizes)
            EXPECT_EQ(size, 1u);
        calls += part->doneSizes.size();
    }
    EXPECT_EQ(calls, 5u);
}

TEST(ASPartitionStore, FilesWithoutAPartitionAreNotServed) {
    SmartPointer<ASPartitionStoreAlgorithm> scheme(new ASHashStoreAlgorithm(2));
    CountedPointer<ASPartitionStore> store(new ASPartitionStore(scheme));
    const FileVer ver("x", 1, 1);
    EXPECT_FALSE(store->create(ver));
    EXPECT_FALSE(store->open(ver, true));
    EXPECT_FALSE(store->remove(ver));
    store->requested(ver);
    // With no part registered there is none that could refuse, so the answer is true although
    // create() has just failed.
    EXPECT_TRUE(store->isWriteable());
    EXPECT_FALSE(store->getPartitionFor(0));
    CountedPointer<MemLocalStore> part(new MemLocalStore);
    // Registering the single id this name hashes to is enough; the other partition stays without a
    // store.
    store->registerStoreForPartitionId(scheme->getPartitionId(ver), CountedPointer<LocalStore>(part));
    EXPECT_TRUE(store->create(ver));
}

} // namespace aspartitionstoretest
