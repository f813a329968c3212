// The WAV writer and its processor: sizes and samples read back by soxi and Python's wave and struct, abort
// keeping the earlier file, a second Setup completing the first file, the disable case, names refused or cut
// to their last component, and a process killed mid-recording leaving the earlier file intact.
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/AudioTestSupport.h"
#include "AudioEngineMix/Source/audio_processors/AP_Writer.h"
#include "AudioEngineMix/Source/writers/AudioWriter_Wav.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunInChild.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/Threads.h"

namespace audiowritertest {

using namespace QXAudio;

// A link with no target counts as absent, since stat follows links, and so does a path that stat
// fails on for another reason.
bool fileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

std::string wavFileText(const std::string& path) {
    return testsupport::readFile(path);
}

// A failed open ends only this helper: ASSERT returns from the function it stands in, so the
// calling test runs on without the file.
void writeText(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

// Reads four bytes, low byte first, as WAV headers store sizes. Each goes through unsigned char
// because a plain char may be signed and a byte from 0x80 up would then fill the higher bits with
// ones. 4000 is stored as A0 0F 00 00 and gives 160 + (15 << 8) = 4000. The caller checks
// beforehand that the text reaches `at` + 3.
uint32_t u32At(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

class WriterFixture : public testing::Test {
protected:
    // The recording directory is static, shared by every writer of the process, so the old one is
    // read before the temporary folder replaces it. m_dir is already built here because it is
    // declared first.
    WriterFixture() : m_services(100) {
        m_previousDirectory = AudioWriter_Wav::GetRecordingDirectory();
        AudioWriter_Wav::SetRecordingDirectory(m_dir.path().c_str());
    }
    // This body runs before the members are destroyed: the background services stop while the
    // temporary folder still exists, and then the next test finds the directory setting as it was.
    ~WriterFixture() override {
        m_services.Shutdown();
        AudioWriter_Wav::SetRecordingDirectory(m_previousDirectory);
    }
    std::string in(const std::string& name) const { return m_dir.path() + "/" + name; }
    // The tests poll with this after Close, an abort or a disable before they look at the finished
    // file. The result has to be asserted, or a writer that does not close goes unnoticed.
    bool waitClosed(IAudioWriter& writer) {
        return testsupport::waitFor([&] { return writer.IsClosed(); });
    }
    // `frames` stereo frames cycling through `values`, written in blocks of 256 frames.
    void writeFrames(IAudioWriter& writer, int frames, const std::vector<float>& values) {
        // Samples are interleaved, two to a frame. The values cycle by sample, not by frame, so a
        // list of eight repeats every four frames.
        std::vector<float> samples(static_cast<size_t>(frames) * 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = values[i % values.size()];
        for (int done = 0; done < frames; done += 256) {
            // The last block may be short: 1000 frames go out as 256, 256, 256 and 232.
            const int count = std::min(256, frames - done);
            AudioBuffer<float> block(samples.data() + static_cast<size_t>(done) * 2, count, 2);
            // The block only points into `samples`, at two floats per frame. A refused block ends
            // this helper, not the test that called it.
            ASSERT_TRUE(writer.WriteSamples(block, count));
        }
    }

    // Declared before the services so that it is destroyed after them; members go in reverse
    // order.
    testsupport::ScopedTempDir m_dir;
    AudioBGServices m_services;
    QXString<char> m_previousDirectory;
    audiotest::ReportCapture m_reports;
};

// Goes through the whole life of one recording, then checks the file three ways: raw header bytes,
// soxi, and every sample as Python reads it.
TEST_F(WriterFixture, FileReadsBackWithRightSizesAndSamples) {
    RefCountedPtr<AudioWriter_Wav> writer(new AudioWriter_Wav(&m_services));
    ASSERT_TRUE(writer->Setup("take", 48000, 2));
    const int frames = 1000;
    writeFrames(*writer, frames, {1.5f, -1.5f, 0.5f, -0.5f, 0.0f, -1.0f, 1.0f, 0.25f});
    writer->Close();
    ASSERT_TRUE(waitClosed(*writer));

    const std::string path = in("take.wav");
    // While recording, the data stands under the name with "~" added. Once the writer is closed
    // only the final name may be left.
    EXPECT_FALSE(fileExists(path + "~"));
    const std::string bytes = wavFileText(path);
    // A 44-byte header and four bytes per frame (two channels of 16 bits): 4044 bytes for 1000
    // frames. It is an ASSERT because the header reads below need those bytes.
    ASSERT_EQ(bytes.size(), 44u + 4u * frames);
    // The size at offset 4 leaves out the first eight bytes of the file, hence 4044 - 8 = 4036;
    // the one at offset 40 counts sample data alone, 4000.
    EXPECT_EQ(u32At(bytes, 4), 4u * frames + 36u);
    EXPECT_EQ(u32At(bytes, 40), 4u * frames);
    // soxi -s counts samples per channel, so the answer is 1000, not 2000.
    EXPECT_EQ(testsupport::runProgram({"soxi", "-s", path}), std::to_string(2 * frames / 2) + "\n");
    EXPECT_EQ(testsupport::runProgram({"soxi", "-r", path}), "48000\n");

    // The script's output is four numbers for the format and then the samples in file order,
    // separated by blanks, which is how they are taken off the stream here.
    std::istringstream read(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AudioEngineMix/wav_read.py"), path}));
    int channels = 0, width = 0, rate = 0, count = 0;
    read >> channels >> width >> rate >> count;
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(count, frames);
    // One entry per value written above. 1.5 and -1.5 stop at the ends of the 16-bit range; 0.5 *
    // 32767 = 16383.5 is cut to 16383, and 0.25 * 32767 = 8191.75 to 8191.
    const int expected[] = {32767, -32768, 16383, -16384, 0, -32768, 32767, 8191};
    for (int i = 0; i < 2 * frames; ++i) {
        int value = 0;
        // ASSERT stops at the first wrong or absent sample, where EXPECT could print two thousand
        // failures.
        ASSERT_TRUE(read >> value);
        ASSERT_EQ(value, expected[i % 8]) << i;
    }
}

// The rows tell cutting toward zero from its neighbours: rounding down would turn -0.00001 into
// -1, and rounding to nearest would turn 0.99999 (about 32766.67) into 32767. NaN, which compares
// false with every limit, has to come out as 0.
TEST(AudioWriterConversion, SamplesFollowTheTruncationRule) {
    const struct {
        float x;
        int16_t expected;
    } rows[] = {{1.5f, 32767},     {-1.5f, -32768},
                {0.5f, 16383},     {-0.5f, -16384},
                {1.0f, 32767},     {-1.0f, -32768},
                {0.0f, 0},         {-0.00001f, 0},
                {0.99999f, 32766}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& row : rows)
        EXPECT_EQ(AudioWriter_Wav::ConvertSample(row.x), row.expected) << row.x;
}

TEST_F(WriterFixture, AbortKeepsTheEarlierFileAndReportsTwo) {
    writeText(in("take.wav"), "earlier recording");
    // The test keeps its own reference beside the processor's, so the writer can still be asked
    // about its state after the abort.
    RefCountedPtr<AudioWriter_Wav> writer(new AudioWriter_Wav(&m_services));
    AP_Writer processor("take", false, RefCountedPtr<IAudioWriter>(writer));
    AudioProcessorSetupData setup{2, 48000, 512};
    AudioProcessorOutputConfig out;
    processor.Setup(setup, out);
    ASSERT_TRUE(processor.IsWriting());
    AudioBuffer<float> block(512, 2);
    AudioProcessorDataOut result;
    AudioProcessData data;
    data.buffer = &block;
    data.dataOut = &result;
    processor.Process(data);
    processor.AbortWriting();
    // One more block goes in after the abort, and the aborted state is checked only after it.
    processor.Process(data);
    EXPECT_TRUE(writer->HasBeenAborted());
    ASSERT_TRUE(waitClosed(*writer));
    EXPECT_EQ(wavFileText(in("take.wav")), "earlier recording");
    EXPECT_FALSE(fileExists(in("take.wav~")));

    // With the writer closed, the next Process hands out the pair that ends the recording. Its
    // second number tells the outcome: 2 here for an abort, 1 in the disable test for a completed
    // file. The processor then switches itself off.
    processor.Process(data);
    EXPECT_EQ(result.data, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_FALSE(processor.IsEnabled());
    // Emptied first, so that the pair of the call before cannot pass for a second report.
    result.data.clear();
    processor.Process(data); // reported once
    EXPECT_TRUE(result.data.empty());
}

TEST_F(WriterFixture, SecondSetupCompletesTheFirstFile) {
    RefCountedPtr<AudioWriter_Wav> writer(new AudioWriter_Wav(&m_services));
    ASSERT_TRUE(writer->Setup("first", 22050, 2));
    writeFrames(*writer, 300, {0.5f});
    // There is no Close before this and no wait after it: the second Setup must itself have
    // finished the first file by the time it returns, header sizes included (300 frames, 1200
    // bytes).
    ASSERT_TRUE(writer->Setup("second", 22050, 2));
    // The first file is complete, under its temporary name.
    const std::string first = wavFileText(in("first.wav~"));
    ASSERT_EQ(first.size(), 44u + 4u * 300);
    EXPECT_EQ(u32At(first, 40), 1200u);
    writeFrames(*writer, 100, {0.5f});
    writer->Close();
    ASSERT_TRUE(waitClosed(*writer));
    // Only the 100 frames written after the second Setup, 400 bytes, are in this file; nothing of
    // the first recording spills into it.
    EXPECT_EQ(wavFileText(in("second.wav")).size(), 44u + 400u);
    // A recording ended by another Setup keeps its "~" name and does not get the final one.
    EXPECT_FALSE(fileExists(in("first.wav")));
}

TEST_F(WriterFixture, DisablingWhileWritingClosesTheFileButKeepsWriting) {
    RefCountedPtr<AudioWriter_Wav> writer(new AudioWriter_Wav(&m_services));
    AP_Writer processor("take", true, RefCountedPtr<IAudioWriter>(writer));
    AudioProcessorSetupData setup{2, 48000, 512};
    AudioProcessorOutputConfig out;
    processor.Setup(setup, out);
    // Disabling closes the writer, yet the processor still counts as enabled and writing. It takes
    // DataSourceFinished to end the writing, and the Process call after that to give the pair.
    processor.EnableProcessing(false);
    ASSERT_TRUE(waitClosed(*writer));
    EXPECT_TRUE(processor.IsEnabled());
    EXPECT_TRUE(processor.IsWriting());
    AudioBuffer<float> block(512, 2);
    AudioProcessorDataOut result;
    AudioProcessData data;
    data.buffer = &block;
    data.dataOut = &result;
    processor.Process(data); // to the closed writer, which ignores it; no pair yet
    EXPECT_TRUE(result.data.empty());
    processor.DataSourceFinished(false);
    EXPECT_FALSE(processor.IsWriting());
    processor.Process(data);
    EXPECT_EQ(result.data, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_TRUE(fileExists(in("take.wav")));
}

TEST_F(WriterFixture, NamesAreCutToTheirLastComponentOrRefused) {
    // Both "/" and "\" separate components, and a name without an extension gets ".wav" while
    // "take2.mp3" keeps its own. The refusal is judged after the cut: "a/.." leaves ".." and
    // "dir/" leaves nothing. In "bad\x01name" the escape ends at the "n", which is no hex digit,
    // so the name holds one control character.
    const struct {
        const char* name;
        const char* file; // null: refused
    } rows[] = {{"a/b/take2.mp3", "take2.mp3"},
                {"..\\up\\x", "x.wav"},
                {"take", "take.wav"},
                {"", nullptr},
                {".", nullptr},
                {"..", nullptr},
                {"a/..", nullptr},
                {"bad\x01name", nullptr},
                {"dir/", nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RefCountedPtr<AudioWriter_Wav> writer(new AudioWriter_Wav(&m_services));
        const bool opened = writer->Setup(row.name, 48000, 2);
        EXPECT_EQ(opened, row.file != nullptr);
        if (!opened) {
            // A refused Setup leaves the writer closed, so there is nothing to close or wait for.
            EXPECT_TRUE(writer->IsClosed());
            continue;
        }
        writer->Close();
        ASSERT_TRUE(waitClosed(*writer));
        EXPECT_TRUE(fileExists(in(row.file)));
    }
    RefCountedPtr<AudioWriter_Wav> writer(new AudioWriter_Wav(&m_services));
    // 256 characters is one more than the 255 bytes Linux file systems commonly allow for a name.
    // The same writer then refuses a sample rate of zero and a channel count of zero.
    EXPECT_FALSE(writer->Setup(std::string(256, 'a').c_str(), 48000, 2));
    EXPECT_FALSE(writer->Setup("fine", 0, 2));
    EXPECT_FALSE(writer->Setup("fine", 48000, 0));
}

TEST_F(WriterFixture, TemporaryFileIsNeverFollowedAsALink) {
    writeText(in("elsewhere"), "not ours");
    // The link stands exactly where the temporary file would go. Opening through it would
    // overwrite the file it points to, so Setup has to fail and leave that text alone.
    ASSERT_EQ(::symlink(in("elsewhere").c_str(), in("take.wav~").c_str()), 0);
    RefCountedPtr<AudioWriter_Wav> writer(new AudioWriter_Wav(&m_services));
    EXPECT_FALSE(writer->Setup("take", 48000, 2));
    EXPECT_EQ(wavFileText(in("elsewhere")), "not ours");
}

TEST_F(WriterFixture, FullRingLosesTheBlockWithAReport) {
    RefCountedPtr<AudioWriter_Wav> writer(new AudioWriter_Wav(&m_services));
    // Suspended before Setup, so that no background pass can make room in the ring while the block
    // is offered.
    m_services.Suspend(); // nothing drains
    ASSERT_TRUE(writer->Setup("take", 8000, 1));
    std::vector<float> samples(40000, 0.1f); // five seconds, the ring holds two
    AudioBuffer<float> block(samples.data(), 40000, 1);
    // A block that does not fit is dropped whole, not written in part: 40000 samples against room
    // for 16000 leave a file of only its 44-byte header.
    EXPECT_FALSE(writer->WriteSamples(block, 40000));
    EXPECT_EQ(
        m_reports.count("AudioWriter_Wav::AddSamples has insufficient space to buffer incoming audio data. "
                        "Increase the streaming buffer size."),
        1u);
    // Resumed before Close, so that the background work the wait depends on can run.
    m_services.Resume();
    writer->Close();
    ASSERT_TRUE(waitClosed(*writer));
    EXPECT_EQ(wavFileText(in("take.wav")).size(), 44u);
}

TEST_F(WriterFixture, KilledRecordingLeavesTheEarlierFileIntact) {
    writeText(in("take.wav"), "earlier recording");
    // The child records into this process's folder.
    const int status = testsupport::runInChild(
        [] {
            // The lambda captures nothing; the folder reaches the child through the shared values
            // passed beside it.
            AudioWriter_Wav::SetRecordingDirectory(testsupport::sharedValue("folder").c_str());
            AudioBGServices services(100);
            RefCountedPtr<AudioWriter_Wav> writer(new AudioWriter_Wav(&services));
            // The codes 3 and 4 tell a failed Setup and a kill that did not happen from the
            // expected end.
            if (!writer->Setup("take", 48000, 2))
                return 3;
            std::vector<float> samples(1024, 0.5f);
            AudioBuffer<float> block(samples.data(), 512, 2);
            writer->WriteSamples(block, 512);
            // SIGKILL cannot be caught, so no destructor or exit handler gets to close or rename
            // the file.
            raise(SIGKILL);
            return 4;
        },
        {{"folder", m_dir.path()}});
    // A death by signal is given as 128 plus its number, here 128 + 9 = 137.
    ASSERT_EQ(status, 128 + SIGKILL);
    EXPECT_EQ(wavFileText(in("take.wav")), "earlier recording");
}

} // namespace audiowritertest
