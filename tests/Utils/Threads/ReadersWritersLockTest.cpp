/*
 * Tests a readers-writers lock whose count() shows its state: positive for the number of read
 * holds, negative for the depth of the writing thread's holds, and 0 when free. Attempt runs a
 * competing action on its own thread, and the tests check whether it finishes within a limit while
 * the main thread changes its holds. Covered are sharing, nesting, promotion, demotion and the
 * temporary release of write holds, followed by a stress run with readers and writers mixed.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/Threads/ReadersWritersLock.h"

namespace readerswriterslocktest {


using namespace std::chrono_literals;

// Runs `action` on another thread and tells whether it has finished.
class Attempt {
public:
    explicit Attempt(std::function<void()> action)
        : m_thread([this, action = std::move(action)] {
              // The flag is set only after the action has returned, so its scoped holds are
              // already released when doneWithin() reports true. Tests rely on this when they
              // check count() right afterwards.
              action();
              m_done = true;
          }) {}
    ~Attempt() {
        // Waits for the action to end, since destroying a joinable thread terminates the process.
        // The lock must be in a state that lets the action finish.
        if (m_thread.joinable())
            m_thread.join();
    }
    bool doneWithin(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!m_done && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return m_done;
    }
    void join() { m_thread.join(); }

private:
    // Must precede m_thread: the thread starts during construction and writes this flag, which has
    // to be initialized by then.
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

TEST(ReadersWritersLock, ReadersShareTheLock) {
    QX::ReadersWritersLock lock;
    QX::ReaderLock mine(lock);
    Attempt other([&] {
        QX::ReaderLock theirs(lock);
        EXPECT_EQ(lock.count(), 2);
    });
    EXPECT_TRUE(other.doneWithin(5000ms));
    EXPECT_EQ(lock.count(), 1);
}

TEST(ReadersWritersLock, WriterNestsReadAndWriteHolds) {
    QX::ReadersWritersLock lock;
    lock.writerIn();
    lock.readerIn();
    lock.writerIn();
    // Each nested hold of the writing thread, read or write, takes the count one further down: -1,
    // -2, -3.
    EXPECT_EQ(lock.count(), -3);

    Attempt reader([&] { QX::ReaderLock hold(lock); });
    // The holds are given back in a different order than a strict reversal by kind would need; two
    // releases bring -3 to -1, which still shuts the reader out.
    lock.writerOut();
    lock.readerOut();
    EXPECT_EQ(lock.count(), -1);
    EXPECT_FALSE(reader.doneWithin(50ms));
    lock.writerOut();
    EXPECT_TRUE(reader.doneWithin(5000ms));
    EXPECT_EQ(lock.count(), 0);
}

TEST(ReadersWritersLock, LastReaderLetsAWaitingWriterIn) {
    QX::ReadersWritersLock lock;
    lock.readerIn();
    lock.readerIn();
    Attempt writer([&] { QX::WriterLock hold(lock); });
    lock.readerOut();
    EXPECT_FALSE(writer.doneWithin(50ms));
    lock.readerOut();
    EXPECT_TRUE(writer.doneWithin(5000ms));
}

TEST(ReadersWritersLock, OutermostWriterOutWakesEveryWaitingReader) {
    QX::ReadersWritersLock lock;
    lock.writerIn();
    std::atomic<int> inside{0};
    std::atomic<bool> leave{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            QX::ReaderLock hold(lock);
            ++inside;
            while (!leave)
                std::this_thread::sleep_for(1ms);
        });
    }
    // Gives the readers time to reach the lock, so that the zero below reflects blocking and not
    // threads that have yet to start.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(inside.load(), 0);
    lock.writerOut();
    for (int i = 0; i < 5000 && inside < 3; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(inside.load(), 3); // all three read at once
    EXPECT_EQ(lock.count(), 3);
    // The readers keep their holds until this point, which is what makes the count of 3 above
    // stable.
    leave = true;
    for (auto& t : readers)
        t.join();
}

TEST(ReadersWritersLock, PromoteWaitsUntilTheOtherReadersLeave) {
    QX::ReadersWritersLock lock;
    std::atomic<bool> reading{false};
    std::atomic<bool> go{false};
    std::atomic<int32_t> countAfterPromote{0};
    lock.readerIn(); // the other reader
    Attempt promoter([&] {
        lock.readerIn();
        reading = true;
        while (!go)
            std::this_thread::sleep_for(1ms);
        // The count goes from 2 to 1 as the promoter drops its read hold, to 0 when the main
        // thread leaves, and then to -1 for the new writer. Keeping the read hold while waiting
        // would stop the count from ever reaching 0.
        lock.promoteReaderToWriter();
        countAfterPromote = lock.count();
        lock.writerOut();
    });
    while (!reading)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(lock.count(), 2);
    go = true;
    EXPECT_FALSE(promoter.doneWithin(50ms));
    EXPECT_EQ(lock.count(), 1); // the promoter gave up its read hold and waits as a writer
    lock.readerOut();
    EXPECT_TRUE(promoter.doneWithin(5000ms));
    EXPECT_EQ(countAfterPromote.load(), -1);
    EXPECT_EQ(lock.count(), 0);
}

TEST(ReadersWritersLock, DemoteAdmitsReadersButNoWriter) {
    QX::ReadersWritersLock lock;
    lock.writerIn();
    Attempt writer([&] { QX::WriterLock hold(lock); });
    // The single write hold turns into a single read hold, so the count goes from -1 to 1 without
    // the lock being free in between for the waiting writer.
    lock.demoteWriterToReader();
    EXPECT_EQ(lock.count(), 1);
    Attempt reader([&] { QX::ReaderLock hold(lock); });
    EXPECT_TRUE(reader.doneWithin(5000ms));
    EXPECT_FALSE(writer.doneWithin(50ms));
    lock.readerOut();
    EXPECT_TRUE(writer.doneWithin(5000ms));
}

TEST(ReadersWritersLock, PromoteAndDemoteInsideANestedWriteHoldKeepTheDepth) {
    QX::ReadersWritersLock lock;
    lock.writerIn();
    lock.readerIn();
    // This thread is already the writer, so promotion does not have to wait for anyone. Both
    // conversions leave the two holds in place, and the count stays at -2.
    lock.promoteReaderToWriter();
    EXPECT_EQ(lock.count(), -2);
    lock.demoteWriterToReader();
    EXPECT_EQ(lock.count(), -2);
    lock.readerOut();
    lock.writerOut();
    EXPECT_EQ(lock.count(), 0);
}

// A writer that gives up its write holds before a read hold nested in them: the last release frees the lock.
TEST(ReadersWritersLock, NestedReadHoldReleasedLastFreesTheLock) {
    QX::ReadersWritersLock lock;
    lock.writerIn();
    lock.readerIn();
    Attempt writer([&] { QX::WriterLock hold(lock); });
    lock.writerOut();
    EXPECT_FALSE(writer.doneWithin(50ms));
    lock.readerOut();
    EXPECT_TRUE(writer.doneWithin(5000ms));
    EXPECT_EQ(lock.count(), 0);
}

TEST(WriterUnlock, FreesTheLockForItsScopeAndRestoresTheDepth) {
    QX::ReadersWritersLock lock;
    QX::WriterLock outer(lock);
    QX::WriterLock inner(lock);
    {
        // Gives up both write holds, -2 to 0, and takes the same depth back at the end of the
        // block. The other writer therefore has to finish inside the block.
        QX::WriterUnlock released(lock);
        EXPECT_EQ(lock.count(), 0);
        Attempt otherWriter([&] {
            QX::WriterLock hold(lock);
            EXPECT_EQ(lock.count(), -1);
        });
        EXPECT_TRUE(otherWriter.doneWithin(5000ms));
    }
    EXPECT_EQ(lock.count(), -2);
    // Still this thread's: a read hold nests.
    lock.readerIn();
    EXPECT_EQ(lock.count(), -3);
    lock.readerOut();
    // Another thread's WriterUnlock releases nothing.
    Attempt stranger([&] { QX::WriterUnlock nothing(lock); });
    EXPECT_TRUE(stranger.doneWithin(5000ms));
    EXPECT_EQ(lock.count(), -2);
}

// Readers and writers from several threads: a writer never overlaps anyone, and under ThreadSanitizer the
// holds must order every access to the guarded data.
TEST(ReadersWritersLock, ConcurrentReadersAndWritersExcludeEachOther) {
    QX::ReadersWritersLock lock;
    // Deliberately not atomic: only the lock orders access to these values.
    long data[4] = {0, 0, 0, 0};
    std::atomic<int> writersInside{0};
    std::atomic<int> readersInside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Among 300 consecutive values of i, exactly 100 satisfy this for each t, so the
                // four threads make 400 writes. The offset t makes the threads write at different
                // iterations.
                if ((i + t) % 3 == 0) {
                    QX::WriterLock hold(lock);
                    if (++writersInside != 1 || readersInside != 0)
                        overlap = true;
                    for (long& d : data)
                        ++d;
                    --writersInside;
                } else {
                    QX::ReaderLock hold(lock);
                    ++readersInside;
                    // A reader that ran in the middle of a write could see the first element
                    // already raised and the last one not yet.
                    if (writersInside != 0 || data[0] != data[3])
                        overlap = true;
                    --readersInside;
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(data[0], 400);
    EXPECT_EQ(lock.count(), 0);
}


} // namespace readerswriterslocktest
