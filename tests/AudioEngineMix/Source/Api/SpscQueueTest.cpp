// The bounded single-producer single-consumer queue: exact capacity, failure when full or empty, order kept
// across the wrap, records leaving as copies (their slots keep storage), and two threads passing references.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/Api/AudioProcessorDataOut.h"
#include "AudioEngineMix/Source/Api/SpscQueue.h"
#include "AudioEngineMix/Source/core/MReferenceCounted.h"

namespace spscqueuetest {

using namespace QXAudio;

TEST(SpscQueue, HoldsExactlyItsCapacity) {
    // 15 lies just below a power of two, so a ring that rounded its size up to 16 would accept the
    // extra item below and fail.
    for (size_t capacity : {1u, 15u, 16u, 1024u}) {
        SCOPED_TRACE(capacity);
        SpscQueue<int> queue(capacity);
        int value = -1;
        EXPECT_FALSE(queue.try_dequeue(value));
        // A failed dequeue must leave the caller's value untouched.
        EXPECT_EQ(value, -1);
        for (size_t i = 0; i < capacity; ++i)
            ASSERT_TRUE(queue.try_enqueue(static_cast<int>(i)));
        EXPECT_FALSE(queue.try_enqueue(-2));
        EXPECT_EQ(queue.size_approx(), capacity);
        ASSERT_TRUE(queue.try_dequeue(value));
        EXPECT_EQ(value, 0);
        EXPECT_TRUE(queue.try_enqueue(-3)); // one slot free again
        EXPECT_FALSE(queue.try_enqueue(-4));
    }
}

TEST(SpscQueue, KeepsOrderAcrossTheWrap) {
    SpscQueue<int> queue(15);
    int next = 0, expected = 0, value = 0;
    for (int round = 0; round < 100; ++round) {
        // Each round adds 1 to 12 items and drains to at most 3, so the fill level keeps shifting
        // while items pass the end of the ring many times. The peak is 14 (round 11 adds 12 to the
        // 2 that round 10 left), so no enqueue meets a full queue of 15.
        for (int i = 0; i < 1 + round % 12; ++i)
            ASSERT_TRUE(queue.try_enqueue(next++));
        while (queue.size_approx() > static_cast<size_t>(round % 4)) {
            ASSERT_TRUE(queue.try_dequeue(value));
            ASSERT_EQ(value, expected++);
        }
    }
    // Round 99 leaves 99 % 4 = 3 items, so there is a front to look at.
    ASSERT_NE(queue.front(), nullptr);
    EXPECT_EQ(*queue.front(), expected);
}

TEST(SpscQueue, RecordsLeaveAsCopiesAndSlotsKeepTheirStorage) {
    AudioProcessorRecordQueue queue(15);
    ReserveRecords(queue, 1024);
    AudioProcessorDataOut record;
    record.data = {1.0f, 2.0f, 3.0f};
    record.text = "peak";
    ASSERT_TRUE(queue.try_enqueue(record));
    AudioProcessorDataOut out;
    ASSERT_TRUE(queue.try_dequeue(out));
    EXPECT_EQ(out.data, record.data);
    EXPECT_EQ(out.text, "peak");
    // Had the dequeue moved a slot's vector out, that slot would have lost its reserved 1024
    // floats, and the minimum over all slots would show it.
    size_t smallest = SIZE_MAX;
    queue.ForEachSlot(
        [&](AudioProcessorDataOut& slot) { smallest = std::min(smallest, slot.data.capacity()); });
    EXPECT_GE(smallest, 1024u);
}

class Counted : public MReferenceCounted {
public:
    explicit Counted(int value) : value(value) { live.fetch_add(1); }
    ~Counted() override { live.fetch_sub(1); }
    const int value;
    // Counts living instances; atomic because the producer creates objects while the consumer
    // releases them.
    static std::atomic<int> live;
};
std::atomic<int> Counted::live{0};

TEST(SpscQueue, TwoThreadsPassReferencesInOrder) {
    constexpr int kItems = 100000;
    SpscQueue<RefCountedPtr<Counted>> queue(1024);
    std::thread producer([&] {
        for (int i = 0; i < kItems;) {
            // A refused attempt drops its temporary reference and leaves i alone, so the same
            // number is built anew after the yield and none is skipped.
            if (queue.try_enqueue(RefCountedPtr<Counted>(new Counted(i))))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    int expected = 0;
    RefCountedPtr<Counted> item;
    while (expected < kItems) {
        if (queue.try_dequeue(item)) {
            ASSERT_EQ(item->value, expected);
            ++expected;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    // The variable still holds the last object dequeued, which would keep the count at 1.
    item.reset();
    EXPECT_EQ(Counted::live.load(), 0); // nothing stays referenced in the slots
}

} // namespace spscqueuetest
