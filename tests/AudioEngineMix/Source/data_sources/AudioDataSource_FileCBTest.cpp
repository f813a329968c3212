// The file data source over raw float files made by sox: what it hands out, byte for byte, equals sox's own
// trim and repeat of the same file, for one-shot, looped, endless and ranged playback from a streaming ring
// refilled by the background thread and from a memory buffer; plus resets, names, bad formats and readers
// that fail.
#include <chrono>
#include <climits>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/AudioTestSupport.h"
#include "AudioEngineMix/Source/core/IAudioEngine.h"
#include "AudioEngineMix/Source/data_sources/AudioDataSource_FileCB.h"
#include "AudioEngineMix/Source/data_sources/TestReaders.h"
#include "AudioEngineMix/Source/utils/AudioDataIOBuffer.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/Threads.h"

using namespace QXAudio;
using namespace std::chrono_literals;
using audiotest::ClaimingReader;
using audiotest::RawFloatReader;

namespace {

// Plays a generated two-tone sound through AudioDataSource_FileCB and compares the bytes with an
// independent reference. The fixture creates the sound once for the suite; makeSource opens it
// through a counting reader, and OnAssignedChannel makes the source fetch its buffer from a
// FakeEngine, either a small ring or a block for the whole range. After that, drain pulls samples
// like a channel, and soxReference supplies the expected bytes. A time range has to be set before
// the channel is assigned, because the memory buffer is sized from it. After each test the fixture
// checks that no source and no extra thread is left.
constexpr int kRate = 8000;
constexpr int kChannels = 2;
constexpr long kFrames = 3 * kRate; // the test sound lasts three seconds

// Hands out buffers as the engine does: a ring of the given size, or a memory buffer of the source's size.
class FakeEngine : public IAudioEngine {
public:
    FakeEngine(bool streaming, unsigned ringBytes) : m_streaming(streaming), m_ringBytes(ringBytes) {}

    RefCountedPtr<IDataIOBuffer> CreateAudioDataBuffer(DataSourceLocation, unsigned size) override {
        return AudioDataIOBuffer::Create(m_streaming, size);
    }
    RefCountedPtr<IDataIOBuffer> CreateAudioDataBuffer(const RefCountedPtr<IAudioDataSource>& source,
                                                       DataSourceLocation, unsigned) override {
        // Stands for an engine that has no buffer to give; the source must cope with the null.
        if (m_refuse)
            return nullptr;
        // In memory mode the size comes from the source's current range, so one second of the test
        // sound asks for 8000 * 8 = 64000 bytes, however many loops are set. The ring size is
        // ignored there.
        return AudioDataIOBuffer::Create(m_streaming,
                                         m_streaming ? m_ringBytes : source->GetTotalSizeInBytes());
    }
    AudioBGServices* GetBGServices() override { return &m_services; }
    int GetMaxFramesPerBufferRequest() override { return 512; }
    bool startRecording(RefCountedPtr<IAudioDataSource_InputDevce>) override { return true; }
    void stopRecording(RefCountedPtr<IAudioDataSource_InputDevce>) override {}

    bool m_refuse = false;

private:
    bool m_streaming;
    unsigned m_ringBytes;
    AudioBGServices m_services{100};
};

// Binary mode keeps the sample bytes unchanged on platforms that translate line ends. A file that
// can't be opened gives an empty string, which the size check in SetUp or the comparison in a test
// then catches.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class FileSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sm_sound = testsupport::writeTempFile("");
        // The raw f32 output has no header, so rate and channel count must be given again wherever
        // the file is read. The two channels carry different tones, 440 and 660 Hz, so swapped or
        // shifted channels would show in the comparison.
        testsupport::runProgram({"sox", "-n", "-r", std::to_string(kRate), "-c", std::to_string(kChannels),
                                 "-t", "f32", sm_sound, "synth", "3", "sine", "440", "sine", "660"});
        sm_bytes = readFile(sm_sound);
    }
    static void TearDownTestSuite() { std::remove(sm_sound.c_str()); }

    void SetUp() override {
        // 24000 frames of 2 channels and 4 bytes make 192000 bytes. If sox is absent or fails, the
        // test stops here and not in a confusing comparison later.
        ASSERT_EQ(sm_bytes.size(), static_cast<size_t>(kFrames * kChannels * 4));
        m_trackedBefore = ObjectTracker<AudioDataSource_FileCB>::GetCount();
        m_base = testsupport::baselineThreadCount();
    }
    // Runs after the test body has returned, when its local sources and engines are already
    // destroyed. Threads may need a moment to end, so their number is waited for, while the count
    // of live sources must match at once.
    void TearDown() override {
        EXPECT_EQ(ObjectTracker<AudioDataSource_FileCB>::GetCount(), m_trackedBefore);
        EXPECT_TRUE(testsupport::waitForThreadsBackTo(m_base)) << testsupport::threadNames();
    }

    // The default name is evaluated at each call, so it picks up the path set in SetUpTestSuite.
    // Every reader made here counts into the same m_counters, so read counts add up over the
    // sources of one test; the fixture object, and with it the counters, is new for each test.
    RefCountedPtr<AudioDataSource_FileCB> makeSource(unsigned loops, const std::string& name = sm_sound) {
        return RefCountedPtr<AudioDataSource_FileCB>(new AudioDataSource_FileCB(
            new RawFloatReader(kRate, kChannels, &m_counters), name, nullptr, loops));
    }

    // sox's frames [start, end) of the test sound, `loops` times.
    static std::string soxReference(long start, long end, unsigned loops) {
        const std::string out = testsupport::writeTempFile("");
        // In sox's trim, the suffix "s" counts samples per channel, that is frames, and "=" makes
        // the end a position from the start of the sound and not a length. Start 8000 and end
        // 16000 give "8000s" and "=16000s", which cuts 8000 frames.
        std::vector<std::string> args = {"sox",
                                         "-t",
                                         "f32",
                                         "-r",
                                         std::to_string(kRate),
                                         "-c",
                                         std::to_string(kChannels),
                                         sm_sound,
                                         "-t",
                                         "f32",
                                         out,
                                         "trim",
                                         std::to_string(start) + "s",
                                         "=" + std::to_string(end) + "s"};
        // The repeat effect takes the number of extra passes: 3 loops become "repeat 2", and one
        // loop needs no effect. Zero loops, which the source plays without end, has no finite
        // reference, so that test builds its own expectation.
        if (loops > 1) {
            args.push_back("repeat");
            args.push_back(std::to_string(loops - 1));
        }
        testsupport::runProgram(args);
        std::string bytes = readFile(out);
        std::remove(out.c_str());
        return bytes;
    }

    // Takes samples as a channel would, in random block sizes, until the source finishes or `limit` bytes
    // arrived; every block is read in place before the next call.
    static std::string drain(AudioDataSource_FileCB& source, size_t limit = SIZE_MAX) {
        // The fixed seed gives the same series of block sizes on every run, so a failure can be
        // repeated.
        std::mt19937 random(7);
        std::string out;
        AudioBuffer<float> block;
        // Bounds the loop in case the source neither finishes nor delivers; the caller's
        // comparison then fails instead of the test hanging.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!source.HasFinished() && out.size() < limit && std::chrono::steady_clock::now() < deadline) {
            // numFrames is the request, 1 to 700 frames, and the call overwrites it with the
            // number delivered, so it must be set anew each round. The limit is tested between
            // blocks, so the result can pass it by up to a block of 5600 bytes.
            block.numFrames = 1 + static_cast<int>(random() % 700);
            const unsigned frames = source.GetAudioSamples(block);
            EXPECT_EQ(static_cast<unsigned>(block.numFrames), frames);
            out.append(reinterpret_cast<const char*>(block.data), frames * kChannels * 4);
            // No frames without being finished means that the ring has run dry, and the pause
            // gives the background thread time to refill it.
            if (frames == 0)
                std::this_thread::sleep_for(1ms);
        }
        return out;
    }

    static inline std::string sm_sound;
    static inline std::string sm_bytes;
    RawFloatReader::Counters m_counters;
    size_t m_trackedBefore = 0;
    int m_base = 0;
};

TEST_F(FileSourceTest, OpensTheWholeSound) {
    RefCountedPtr<AudioDataSource_FileCB> source = makeSource(1);
    ASSERT_TRUE(source->IsValid());
    EXPECT_EQ(source->GetNumFrames(), static_cast<unsigned>(kFrames));
    EXPECT_EQ(source->GetSourceDuration(), 3.0f);
    EXPECT_EQ(source->GetTimeRange(), (AudioTimeRange{0.0f, 3.0f}));
    EXPECT_EQ(source->GetTotalSizeInBytes(), sm_bytes.size());
    EXPECT_EQ(*source->GetAudioFormat(), (AudioFormat{kRate, 4, kChannels, true, true}));
    // Streaming is a property of the assigned buffer, so a source without one says false.
    EXPECT_FALSE(source->IsStreaming());
    EXPECT_TRUE(source->IsSharable());
    EXPECT_FALSE(source->CanModifyFormat());
    EXPECT_EQ(source->GetNumTimesToPlay(), 1u);
    AudioBuffer<float> block(16, 2);
    EXPECT_EQ(source->GetAudioSamples(block), 0u); // no buffer yet: nothing handed out
}

// One row of the playback table. The stored range is what the source should keep after putting the
// ends in order and clamping them to the sound: 2 to 1 seconds becomes 1 to 2, and 2 to 10 becomes
// 2 to 3.
struct Playback {
    const char* label;
    bool streaming;
    unsigned loops;
    float start, end; // the time range asked for
    float storedStart, storedEnd;
    long firstFrame, endFrame; // the frames sox cuts for it
};

TEST_F(FileSourceTest, HandsOutWhatSoxCutsAndRepeats) {
    const Playback cases[] = {
        {"one-shot, streaming", true, 1, 0.0f, 3.0f, 0.0f, 3.0f, 0, kFrames},
        {"one-shot, memory", false, 1, 0.0f, 3.0f, 0.0f, 3.0f, 0, kFrames},
        {"3 loops, streaming", true, 3, 0.0f, 3.0f, 0.0f, 3.0f, 0, kFrames},
        {"3 loops, memory", false, 3, 0.0f, 3.0f, 0.0f, 3.0f, 0, kFrames},
        {"reversed range", true, 1, 2.0f, 1.0f, 1.0f, 2.0f, 8000, 16000},
        {"reversed range, 3 loops", true, 3, 2.0f, 1.0f, 1.0f, 2.0f, 8000, 16000},
        {"range past the end", true, 2, 2.0f, 10.0f, 2.0f, 3.0f, 16000, kFrames},
        {"range past the end, memory", false, 2, 2.0f, 10.0f, 2.0f, 3.0f, 16000, kFrames},
        {"negative start", false, 1, -1.0f, 0.5f, 0.0f, 0.5f, 0, 4000},
    };
    for (const Playback& c : cases) {
        SCOPED_TRACE(c.label);
        // 16384 bytes hold 2048 frames, less than the shortest streamed range of 8000 frames, so
        // the streaming cases can't pass without refills.
        FakeEngine engine(c.streaming, 16384);
        RefCountedPtr<AudioDataSource_FileCB> source = makeSource(c.loops);
        source->SetTimeRange(AudioTimeRange{c.start, c.end});
        EXPECT_EQ(source->GetTimeRange(), (AudioTimeRange{c.storedStart, c.storedEnd}));
        EXPECT_EQ(source->GetTotalSizeInBytes(), static_cast<unsigned>((c.endFrame - c.firstFrame) * 8));
        source->OnAssignedChannel(&engine, nullptr);
        EXPECT_EQ(source->IsStreaming(), c.streaming);
        const std::string played = drain(*source);
        EXPECT_TRUE(source->HasFinished());
        // Comparing inside EXPECT_TRUE keeps a failure from printing hundreds of kilobytes of
        // samples; the size is shown instead.
        EXPECT_TRUE(played == soxReference(c.firstFrame, c.endFrame, c.loops))
            << played.size() << " bytes handed out";
        AudioBuffer<float> block(64, 2);
        EXPECT_EQ(source->GetAudioSamples(block), 0u); // finished: nothing more
        source->OnUnassignedChannel(&engine, nullptr);
        // The background registration may let go of its reference slightly after the call, so the
        // count is polled. Reaching 1 before the loop body ends also means that the source goes
        // before the engine whose services it used.
        EXPECT_TRUE(testsupport::waitFor([&] { return source->GetReferenceCount() == 1; }));
    }
}

TEST_F(FileSourceTest, OneShotStreamingUnregistersOnceEverythingIsFetched) {
    FakeEngine engine(true, 16384);
    RefCountedPtr<AudioDataSource_FileCB> source = makeSource(1);
    source->OnAssignedChannel(&engine, nullptr);
    EXPECT_EQ(source->GetReferenceCount(), 2); // the registration's reference
    const std::string played = drain(*source);
    EXPECT_TRUE(played == sm_bytes);
    // The whole range was in the ring before the last bytes were handed out: the registration has ended.
    EXPECT_TRUE(testsupport::waitFor([&] { return source->GetReferenceCount() == 1; }));
    EXPECT_EQ(source->GetBytesFetched(), sm_bytes.size());
    // Assigned again, it plays again from the start of its range.
    source->OnAssignedChannel(&engine, nullptr);
    EXPECT_FALSE(source->HasFinished());
    EXPECT_TRUE(drain(*source) == sm_bytes);
    source->OnUnassignedChannel(&engine, nullptr);
    EXPECT_TRUE(testsupport::waitFor([&] { return source->GetReferenceCount() == 1; }));
}

TEST_F(FileSourceTest, ZeroLoopsRepeatWithoutEnd) {
    for (bool streaming : {true, false}) {
        SCOPED_TRACE(streaming ? "streaming" : "memory");
        FakeEngine engine(streaming, 16384);
        RefCountedPtr<AudioDataSource_FileCB> source = makeSource(0);
        source->SetTimeRange(AudioTimeRange{0.5f, 1.0f}); // frames 4000 to 8000
        source->OnAssignedChannel(&engine, nullptr);
        // One pass is 4000 frames or 32000 bytes, so the limit of 325000 bytes stops in the
        // eleventh pass and covers ten joins between passes.
        const std::string played = drain(*source, 10 * 32000 + 5000);
        EXPECT_FALSE(source->HasFinished());
        // Whole passes, cut from byte 4000 * 8 of the sound, are added until they cover what was
        // played, and the surplus is cut off in the comparison.
        std::string expected;
        while (expected.size() < played.size())
            expected += sm_bytes.substr(4000 * 8, 32000);
        EXPECT_TRUE(played == expected.substr(0, played.size())) << played.size();
        source->OnUnassignedChannel(&engine, nullptr);
        EXPECT_TRUE(testsupport::waitFor([&] { return source->GetReferenceCount() == 1; }));
    }
}

TEST_F(FileSourceTest, MemorySourceResetsWithoutReadingAgain) {
    FakeEngine engine(false, 0);
    RefCountedPtr<AudioDataSource_FileCB> source = makeSource(2);
    source->OnAssignedChannel(&engine, nullptr);
    EXPECT_EQ(source->GetReferenceCount(), 1); // everything fetched at once: no refills
    const std::string twice = sm_bytes + sm_bytes;
    EXPECT_TRUE(drain(*source) == twice);
    const int reads = m_counters.reads;
    // Both loops came from the same memory, so one read serves them, and the count must not move
    // after the two resets either.
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(source->ResetToBeginning());
    EXPECT_FALSE(source->HasFinished());
    AudioBuffer<float> block;
    block.numFrames = 4000;
    EXPECT_EQ(source->GetAudioSamples(block), 4000u);
    // 4000 frames at 8000 per second are half a second.
    EXPECT_DOUBLE_EQ(source->GetTimePlayed(), 0.5);
    EXPECT_TRUE(source->ResetToBeginning());
    EXPECT_DOUBLE_EQ(source->GetTimePlayed(), 0.0);
    EXPECT_TRUE(drain(*source) == twice);
    EXPECT_EQ(m_counters.reads, reads);
}

TEST_F(FileSourceTest, ReaderFailingThreeRefillsEndsTheData) {
    audiotest::ReportCapture reports;
    FakeEngine engine(true, 16384);
    m_counters.failFromRead = 3; // the first fill and one refill succeed, then every read fails
    RefCountedPtr<AudioDataSource_FileCB> source = makeSource(1);
    source->OnAssignedChannel(&engine, nullptr);
    const std::string played = drain(*source);
    EXPECT_TRUE(source->HasFinished()); // the channel ends instead of waiting for ever
    // Everything fetched before the failures still has to be played, and nothing beyond it.
    EXPECT_EQ(played.size(), source->GetBytesFetched());
    // More than one ring's worth proves that the refill after the first fill was played too.
    EXPECT_GT(played.size(), 16384u);
    EXPECT_LT(played.size(), sm_bytes.size());
    EXPECT_TRUE(played == sm_bytes.substr(0, played.size()));
    // Two good reads and at least three failed ones. A single failure must not end the data.
    EXPECT_GE(m_counters.reads, 5);
    // The channel was never unassigned here, so the registration has to end by itself once the
    // reads have failed.
    EXPECT_TRUE(testsupport::waitFor([&] { return source->GetReferenceCount() == 1; }));
}

TEST_F(FileSourceTest, MissingFileOrBufferHandsOutNothing) {
    audiotest::ReportCapture reports;
    RefCountedPtr<AudioDataSource_FileCB> missing = makeSource(1, sm_sound + ".missing");
    EXPECT_FALSE(missing->IsValid());
    ASSERT_EQ(reports.reports().size(), 1u);
    EXPECT_EQ(reports.reports()[0].message, "File open FAILED");
    EXPECT_EQ(reports.reports()[0].code, 1);
    EXPECT_TRUE(reports.reports()[0].error);

    FakeEngine engine(false, 0);
    engine.m_refuse = true;
    RefCountedPtr<AudioDataSource_FileCB> source = makeSource(1);
    source->OnAssignedChannel(&engine, nullptr);
    // With no buffer there is nothing to refill, so no registration holds a second reference.
    EXPECT_EQ(source->GetReferenceCount(), 1);
    AudioBuffer<float> block(32, 2);
    EXPECT_EQ(source->GetAudioSamples(block), 0u);
    // Handing out nothing for want of a buffer does not count as having played to the end.
    EXPECT_FALSE(source->HasFinished());
}

TEST_F(FileSourceTest, NamesShowTheLastPathPart) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"Sounds\\Voice/intro.ops", "Voice/intro.ops"},
        {"a/b\\c/d.pcm", "c/d.pcm"},
        {"dir/sub/intro.ops", "intro.ops"},
        {"intro.ops", "intro.ops"},
        {"folder\\", ""},
    };
    // A backslash takes precedence: the text after the last one is shown, forward slashes
    // included, so "a/b\c/d.pcm" gives "c/d.pcm". With forward slashes alone, the text after the
    // last one remains. The reader merely claims a format and a length, so no such files need to
    // exist.
    for (const auto& c : cases) {
        RefCountedPtr<AudioDataSource_FileCB> source(new AudioDataSource_FileCB(
            new ClaimingReader(AudioFormat{kRate, 4, 1, true, true}, 100), c.name, nullptr, 1));
        EXPECT_EQ(source->GetDebugName(), c.shown) << c.name;
    }
}

TEST_F(FileSourceTest, FormatsAndSizesAreChecked) {
    audiotest::ReportCapture reports;
    const struct {
        const char* label;
        AudioFormat format;
        unsigned frames;
        bool valid;
    } cases[] = {
        {"largest that fits", {48000, 4, 2, true, true}, 0x1FFFFFFFu, true},
        {"2^32 bytes", {48000, 4, 2, true, true}, 0x20000000u, false},
        {"6 channels", {48000, 4, 6, true, true}, 0x0AAAAAAAu, true},
        {"16-bit samples", {22050, 2, 1, false, false}, 100, false},
        {"planar stereo", {48000, 4, 2, true, false}, 100, false},
        {"no sample rate", {0, 4, 1, true, true}, 100, false},
        {"negative rate", {-8000, 4, 1, true, true}, 100, false},
        {"no channels", {48000, 4, 0, true, true}, 100, false},
        {"255 channels", {48000, 4, 255, true, true}, 100, true},
        // 2^30 channels of 4 bytes: a frame of 2^32 bytes, which the 32-bit counters would see as 0
        {"2^30 channels", {48000, 4, 1 << 30, true, true}, 1, false},
        {"empty sound", {48000, 4, 1, true, true}, 0, true},
        {"a duration no float holds", {48000, 4, 1, true, true}, 12345, true},
    };
    // The byte size must fit 32 bits: 0x1FFFFFFF frames of 8 bytes are 0xFFFFFFF8, while one frame
    // more gives 2^32. With 6 channels, 0x0AAAAAAA frames of 24 bytes are 0xFFFFFFF0 and still
    // fit.
    for (const auto& c : cases) {
        RefCountedPtr<AudioDataSource_FileCB> source(
            new AudioDataSource_FileCB(new ClaimingReader(c.format, c.frames), "x", nullptr, 1));
        EXPECT_EQ(source->IsValid(), c.valid) << c.label;
        if (c.valid) { // the whole sound, to its last frame
            // 12345 frames at 48000 Hz last 0.2571875 seconds, which a float can't hold exactly.
            // The size must still be 12345 * 4 = 49380 bytes, so rounding the duration must not
            // cost a frame.
            EXPECT_EQ(source->GetTotalSizeInBytes(),
                      c.frames * static_cast<unsigned>(BytesPerFrame(c.format)))
                << c.label;
        }
    }
    // An output format the reader refuses leaves the reader's own; the channel count is always the file's.
    const AudioFormat asked{44100, 4, 1, true, true};
    RefCountedPtr<AudioDataSource_FileCB> source(new AudioDataSource_FileCB(
        new ClaimingReader(AudioFormat{8000, 4, 2, true, true}, 800), "x", &asked, 1));
    // Asked for 44100 Hz mono, the source keeps 8000 Hz stereo, and the duration follows the kept
    // rate: 800 / 8000 = 0.1 seconds.
    EXPECT_EQ(*source->GetAudioFormat(), (AudioFormat{8000, 4, 2, true, true}));
    EXPECT_EQ(source->GetSourceDuration(), 0.1f);
}

TEST_F(FileSourceTest, EmptySoundFinishesAfterItsLoops) {
    FakeEngine engine(false, 0);
    RefCountedPtr<AudioDataSource_FileCB> source(new AudioDataSource_FileCB(
        new ClaimingReader(AudioFormat{kRate, 4, 1, true, true}, 0), "x", nullptr, 2));
    source->OnAssignedChannel(&engine, nullptr);
    EXPECT_EQ(source->GetReferenceCount(), 1); // nothing to fetch: not registered for refills
    AudioBuffer<float> block(8, 1);
    EXPECT_EQ(source->GetAudioSamples(block), 0u);
    EXPECT_FALSE(source->HasFinished());
    // The call before set numFrames to the 0 frames delivered, so the request is made again. Each
    // call ends one pass of the empty sound, which is why the source with two loops finishes on
    // the second call and not on the first.
    block.numFrames = 8;
    EXPECT_EQ(source->GetAudioSamples(block), 0u);
    EXPECT_TRUE(source->HasFinished());
}

} // namespace
