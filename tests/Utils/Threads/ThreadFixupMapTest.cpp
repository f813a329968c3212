/*
 * Checks how ThreadFixupMap numbers references: each thread counts from 1, a node keeps its number
 * while the thread's outermost guard lives, and the table holds a reference to each node until it
 * is dropped. The tests go through writeFixupRef, which asks for a node's number first and then
 * registers the node under it, so "1F" is a first sight and "1" a repeat.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/Threads/ThreadFixupMap.h"
#include "Utils/Values/SmartBody.h"

namespace threadfixupmaptest {

struct FixupNode : public CountedBody {};

using FixupNodeMap = ThreadFixupMap<CountedPointer<FixupNode>>;

// What a message writer does with one reference: its number, and whether it is written in full.
std::string writeFixupRef(FixupNodeMap& map, const CountedPointer<FixupNode>& node) {
    const uint32_t number = map.getFixupMapKey(node.get());
    // Null gets number 0 and is not registered. For other nodes the add succeeds only the first
    // time, so a, b, a gives "1F", "2F", "1".
    const bool full = number != 0 && map.addToFixupMap(number, node);
    return std::to_string(number) + (full ? "F" : "");
}

TEST(ThreadFixupMap, NumbersOncePerGuardAndRestartsAfter) {
    FixupNodeMap map;
    CountedPointer<FixupNode> a(new FixupNode), b(new FixupNode), none;
    {
        ThreadFixupMapGuard guard;
        std::vector<std::string> written;
        for (const auto* node : {&a, &b, &a, &none, &a})
            written.push_back(writeFixupRef(map, *node));
        EXPECT_EQ(written, (std::vector<std::string>{"1F", "2F", "1", "0", "1"}));
        EXPECT_EQ(map.findInFixupMap(2), b);
        EXPECT_EQ(map.findInFixupMap(9), none);
    }
    {
        ThreadFixupMapGuard guard;
        EXPECT_EQ(writeFixupRef(map, b), "1F") << "the outermost guard's end dropped the tables";
    }
}

TEST(ThreadFixupMap, ThreadsNumberApartAndCleanupReachesAll) {
    FixupNodeMap map;
    CountedPointer<FixupNode> a(new FixupNode), b(new FixupNode);
    ThreadFixupMapGuard guard;
    EXPECT_EQ(writeFixupRef(map, a), "1F");
    std::string other;
    std::thread worker([&] {
        ThreadFixupMapGuard workerGuard;
        other = writeFixupRef(map, b);
        other += writeFixupRef(map, a);
    });
    worker.join();
    EXPECT_EQ(other, "1F2F") << "another thread starts at 1 and shares no entries";
    EXPECT_EQ(writeFixupRef(map, b), "2F");

    std::thread cleaner([&] { map.CleanupFixupMaps(); });
    cleaner.join();
    // b was number 2 here before, so starting again at 1 shows that the counter went along with
    // the entries.
    EXPECT_EQ(writeFixupRef(map, b), "1F") << "a clean-up from another thread emptied this thread's tables";

    map.CleanThreadFixupMap();
    EXPECT_EQ(map.GetThreadFixupMap().size(), 0u);
    EXPECT_EQ(writeFixupRef(map, a), "1F");
}

TEST(ThreadFixupMap, DroppingReleasesHeldReferences) {
    FixupNodeMap map;
    CountedPointer<FixupNode> a(new FixupNode);
    {
        ThreadFixupMapGuard guard;
        writeFixupRef(map, a);
        // One reference is the test's own, the other is the table's.
        EXPECT_EQ(a->refCount(), 2);
    }
    EXPECT_EQ(a->refCount(), 1);
}

} // namespace threadfixupmaptest
