// The audio value types: the intrusive reference count and the sample block's reshaping.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/core/AudioBuffer.h"
#include "AudioEngineMix/Source/core/AudioFormat.h"
#include "AudioEngineMix/Source/core/MReferenceCounted.h"

namespace valuetypestest {

using namespace QXAudio;


// Exercises shared ownership through RefCountedPtr and the shape changes of AudioBuffer. Counted
// reports its own destruction through a pointer to a counter that the test owns, so the counter
// must outlive the object and can be read once the object is gone. Its zero hook decides whether
// the last release deletes it, which lets one test keep the object on the stack. The buffer and
// format tests need no helper and check capacities and frame sizes by plain arithmetic.
struct Counted : MReferenceCounted {
    explicit Counted(int* deaths, bool allowDelete = true) : m_deaths(deaths), m_allowDelete(allowDelete) {}
    ~Counted() override { ++*m_deaths; }
    bool onReferenceCountAtZero() override {
        ++zeroCalls;
        return m_allowDelete;
    }
    int zeroCalls = 0;
    int* m_deaths;
    bool m_allowDelete;
};

TEST(RefCountedPtrTest, NewObjectStartsAtZeroAndLastReleaseDeletes) {
    int deaths = 0;
    auto* object = new Counted(&deaths);
    EXPECT_EQ(object->GetReferenceCount(), 0);
    EXPECT_TRUE(object->IsConstructed());
    {
        RefCountedPtr<Counted> first(object);
        EXPECT_EQ(object->GetReferenceCount(), 1);
        RefCountedPtr<Counted> copy(first);
        RefCountedPtr<MReferenceCounted> base(copy);
        // One reference each for first, copy and base; dropping the last two leaves first, whose
        // scope end deletes the object.
        EXPECT_EQ(object->GetReferenceCount(), 3);
        copy.reset();
        base = nullptr;
        EXPECT_EQ(object->GetReferenceCount(), 1);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(RefCountedPtrTest, ObjectRefusingDeletionSurvivesZero) {
    int deaths = 0;
    // An object on the stack must refuse deletion, so reaching zero leads to one call of the hook
    // and no delete.
    Counted object(&deaths, false);
    { RefCountedPtr<Counted> held(&object); }
    EXPECT_EQ(object.zeroCalls, 1);
    EXPECT_EQ(object.GetReferenceCount(), 0);
    EXPECT_EQ(deaths, 0);
}

TEST(RefCountedPtrTest, AssignmentMovesAndSelfAssignmentKeepCounts) {
    int deaths = 0;
    RefCountedPtr<Counted> a(new Counted(&deaths));
    RefCountedPtr<Counted> b(new Counted(&deaths));
    // Self-assignment must not release the sole reference before taking it again, or the object
    // would be gone.
    a = a;
    EXPECT_EQ(a->GetReferenceCount(), 1);
    a = b; // a's first object goes
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(b->GetReferenceCount(), 2);
    RefCountedPtr<Counted> c(std::move(b));
    EXPECT_FALSE(b);
    EXPECT_EQ(c->GetReferenceCount(), 2);
    a.reset();
    c.reset();
    EXPECT_EQ(deaths, 2);
}

TEST(RefCountedPtrTest, CopiesOnManyThreadsLeaveExactlyOneDeletion) {
    int deaths = 0;
    RefCountedPtr<Counted> shared(new Counted(&deaths));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < 20000; ++i) {
                RefCountedPtr<Counted> copy(shared);
                RefCountedPtr<Counted> other = copy;
            }
        });
    for (auto& t : threads)
        t.join();
    // Each thread's lambda held a reference of its own, gone once the thread is joined; a lost or
    // doubled count would leave a number other than 1.
    EXPECT_EQ(shared->GetReferenceCount(), 1);
    shared.reset();
    EXPECT_EQ(deaths, 1);
}

TEST(AudioBufferTest, ChangingChannelsKeepsStorage) {
    AudioBuffer<float> buffer(1024, 2);
    float* storage = buffer.data;
    // The storage holds 1024 * 2 = 2048 samples, which makes 2048 frames of one channel.
    buffer.SetNumChannels(1);
    EXPECT_EQ(buffer.capacityFrames, 2048);
    EXPECT_EQ(buffer.data, storage);
    EXPECT_TRUE(buffer.ownsData);
    buffer.SetNumChannels(3); // 2048 samples hold 682 whole frames of three channels
    EXPECT_EQ(buffer.capacityFrames, 682);
    EXPECT_EQ(buffer.numFrames, 682);
    // A channel count of zero is refused and the shape stays as it was.
    buffer.SetNumChannels(0);
    EXPECT_EQ(buffer.numChannels, 3);
}

TEST(AudioBufferTest, WrappingReleasesOwnedStorageAndOwnsNothing) {
    float outside[8] = {};
    AudioBuffer<float> buffer(16, 2);
    buffer.WrapData(outside, 4, 2);
    EXPECT_EQ(buffer.data, outside);
    EXPECT_EQ(buffer.numFrames, 4);
    EXPECT_EQ(buffer.capacityFrames, 4);
    EXPECT_FALSE(buffer.ownsData);
    AudioBuffer<float> moved(std::move(buffer));
    EXPECT_EQ(moved.data, outside);
    EXPECT_EQ(buffer.data, nullptr);
}

TEST(AudioFormatTest, BytesPerFrameFollowsInterleaving) {
    EXPECT_EQ(BytesPerFrame(AudioFormat{48000, 4, 2, true, true}), 8);
    // Planar data counts one channel's sample per frame: 4 bytes, not 8.
    EXPECT_EQ(BytesPerFrame(AudioFormat{16000, 4, 2, true, false}), 4);
    // 2^30 bytes times 8 channels is 2^33, which needs a result wider than 32 bits.
    EXPECT_EQ(BytesPerFrame(AudioFormat{8000, 0x40000000, 8, true, true}), 0x200000000LL);
}

} // namespace valuetypestest
