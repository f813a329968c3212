// The own sound container reader: PCM conversion and chunking, ADPCM against Python's audioop (whole, and
// split into odd reads), GSM against toast/untoast, names, seeks that reopen or skip, data that ends early,
// and every header the reader refuses with its report.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/AudioTestSupport.h"
#include "AudioEngineMix/Source/core/AudioException.h"
#include "AudioEngineMix/Source/data_sources/SoundContainers.h"
#include "AudioEngineMix/Source/data_sources/orrindalAudioIO.h"

namespace orrindalaudioiotest {

using namespace QXAudio;
using namespace soundcontainers;

// Runs the container reader against files that exist only in an in-memory store and checks the
// floats it delivers. A test builds a container with ownContainer, adds it to the fixture's store,
// opens it by name and compares what comes back with samples scaled by expectedFloat. The coded
// formats take their reference bytes from outside programs run in a temporary directory. A file
// has to be in the store before a reader opens it, and readFrames leaves the reader placed after
// the frames it returned, which the end-of-data checks rely on.
std::string pcmBytes(const std::vector<int16_t>& samples) {
    std::string out(samples.size() * 2, '\0');
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

// An odd last byte is dropped, because the size is halved rounding down: 7 bytes give 3 samples.
std::vector<int16_t> samplesOf(const std::string& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Where `got` first differs from the start of `reference`; got.size() when it is a prefix of it.
size_t firstDifference(const std::string& got, const std::string& reference) {
    // The length is tested before the byte, so a result longer than the reference stops at the
    // reference's end instead of indexing past it: 10 matching bytes against 8 return 8.
    for (size_t i = 0; i < got.size(); ++i)
        if (i >= reference.size() || got[i] != reference[i])
            return i;
    return got.size();
}

// The two signs have different divisors so that both extremes land exactly on the limits: -32768
// gives -1.0 and 32767 gives 1.0. As a result -16384 is exactly -0.5, while 16384 is slightly more
// than 0.5.
float expectedFloat(int16_t s) {
    return s < 0 ? float(s) / 32768.0f : float(s) / 32767.0f;
}

// Reads `frames` frames in one call; the floats delivered.
std::vector<float> readFrames(orrindalAudioIO& reader, unsigned frames) {
    std::vector<float> out(frames);
    // The buffer writes straight into the vector's storage and is mono, so one frame is one float
    // here.
    AudioBuffer<float> buffer(out.data(), int(frames), 1);
    // Goes in as the number of frames wanted and comes back as the number delivered, which may be
    // smaller.
    unsigned got = frames;
    EXPECT_TRUE(reader.Read(&got, &buffer));
    // Cuts off the undelivered tail, so callers can detect a short read from the size alone.
    out.resize(got);
    return out;
}

// Gives each test a fresh store on the search path and a fresh list of reports. The store is
// declared first, so it is destroyed last.
class OrrindalReader : public testing::Test {
protected:
    SoundStoreScope m_store;
    audiotest::ReportCapture m_reports;
};

TEST_F(OrrindalReader, PcmConvertsEachSampleAndServesLargeReadsInChunks) {
    // Both extremes, zero, the smallest negative step and a half-scale value of either sign, so
    // each branch of the scaling is used.
    const std::vector<int16_t> edges = {-32768, 32767, 16384, 0, -1, -16384};
    // The header's data length counts bytes, not samples: six samples make 12.
    m_store.add("edges.wav.pcm", ownContainer({.dataLength = uint32_t(edges.size() * 2)}, pcmBytes(edges)));
    orrindalAudioIO reader;
    ASSERT_TRUE(reader.OpenForReading("edges.wav.pcm"));
    const std::vector<float> got = readFrames(reader, unsigned(edges.size()));
    ASSERT_EQ(got.size(), edges.size());
    EXPECT_EQ(got[0], -1.0f);
    EXPECT_EQ(got[1], 1.0f);
    EXPECT_EQ(got[2], 16384.0f / 32767.0f);
    for (size_t i = 0; i < edges.size(); ++i)
        EXPECT_EQ(got[i], expectedFloat(edges[i])) << i;
    AudioFormat format;
    ASSERT_TRUE(reader.GetAudioFormat(format));
    // The format describes what Read delivers, 4-byte floats, although the container stores 16-bit
    // samples.
    EXPECT_EQ(format, (AudioFormat{8000, 4, 1, true, true}));
    // The reader refuses an output format even when it is the very one it has just reported.
    EXPECT_FALSE(reader.SetOutputFormat(format));

    // 20000 bytes are 10000 frames; 25000 frames of a longer file come in reads of 10000, 10000 and 5000.
    std::vector<int16_t> ramp(25000);
    // The products outgrow 16 bits and wrap, so the ramp covers both signs: sample 4682 is 32774,
    // stored as -32762.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t(i * 7);
    // The container carries all 50000 bytes but declares 20000, so the frame count checked below
    // has to come from the header and not from the file's size.
    m_store.add("short.wav.pcm", ownContainer({.dataLength = 20000}, pcmBytes(ramp)));
    m_store.add("ramp.wav.pcm", ownContainer({.dataLength = 50000}, pcmBytes(ramp)));
    orrindalAudioIO shortReader;
    ASSERT_TRUE(shortReader.OpenForReading("short.wav.pcm"));
    EXPECT_EQ(shortReader.GetNumberOfFrames(), 10000u);
    orrindalAudioIO rampReader;
    ASSERT_TRUE(rampReader.OpenForReading("ramp.wav.pcm"));
    // Opening has already read the header; clearing the log leaves just the sample reads to
    // compare.
    m_store.handle("ramp.wav.pcm").calls.clear();
    const std::vector<float> all = readFrames(rampReader, 25000);
    ASSERT_EQ(all.size(), 25000u);
    // Each entry is a byte count and a file offset. The data starts at 64, so the second chunk
    // begins at 64 + 20000 = 20064 and the third at 40064.
    EXPECT_EQ(m_store.handle("ramp.wav.pcm").calls,
              (std::vector<restest::MemHandle::Call>{{20000, 64}, {20000, 20064}, {10000, 40064}}));
    // A stride of 997 takes samples from each of the three chunks; 9970 and 10967 lie on either
    // side of the first chunk border.
    for (size_t i = 0; i < ramp.size(); i += 997)
        EXPECT_EQ(all[i], expectedFloat(ramp[i])) << i;
    // Nothing left to read: the PCM error.
    AudioBuffer<float> buffer(4, 1);
    unsigned frames = 4;
    try {
        // All 25000 frames are consumed, so this read finds no data and has to throw instead of
        // returning zero frames.
        rampReader.Read(&frames, &buffer);
        ADD_FAILURE() << "no exception";
    } catch (const AudioException& e) {
        EXPECT_STREQ(e.GetMessage(), "AudioData_QX::readFromFile CGsm::SeekRead() failed  m_bGSM=false");
        EXPECT_EQ(e.GetCode(), -1);
    }
}

TEST_F(OrrindalReader, NamesEndingIn22kAreOpenedAsTheyAreOthersConverted) {
    // Two samples are enough, since this test looks only at which names open.
    const std::string file = ownContainer({.dataLength = 4}, pcmBytes({1, 2}));
    m_store.add("voice_22k.wav.pcm", file);
    m_store.add("shout.wav.pcm", file);
    m_store.add("a_22k", file);
    struct Case {
        const char* name;
        bool opens;
    };
    // The first two names differ in the case of the K: the lower-case ending is looked up
    // unchanged, while the upper-case one is replaced, so "shout_22K.wav.pcm" finds the stored
    // "shout.wav.pcm". The ending "_22K.wav.pcm" is itself 12 characters long, which is why a
    // shorter name cannot carry it.
    const Case cases[] = {
        {"voice_22k.wav.pcm", true},  // as it is
        {"shout_22K.wav.pcm", true},  // capital K: the ending becomes ".wav.pcm"
        {"voice_22K.wav.pcm", false}, // converted to "voice.wav.pcm", which no store holds
        {"a_22k", true},              // shorter than 12 characters: unchanged
    };
    for (const Case& c : cases) {
        orrindalAudioIO reader;
        EXPECT_EQ(reader.OpenForReading(c.name), c.opens) << c.name;
        // IsValid has to agree with the result of the open, for failures as well.
        EXPECT_EQ(reader.IsValid(), c.opens) << c.name;
    }
}

TEST_F(OrrindalReader, AdpcmMatchesAudioopWholeAndInOddReads) {
    testsupport::ScopedTempDir dir;
    testsupport::runProgram({"/usr/bin/python3", referenceScript(), "adpcm", dir.path()});
    const std::string coded = testsupport::readFile(dir / "adpcm.bin");
    const std::string reference = testsupport::readFile(dir / "adpcm_pcm.bin");
    // A coded byte holds two 4-bit samples and each decodes to two bytes, hence the factor of
    // four.
    ASSERT_EQ(reference.size(), coded.size() * 4);
    // For coded data the header's length counts decoded bytes, so it is the size of the reference
    // and not of the stored data.
    m_store.add("speech.wav.pcm",
                ownContainer({.sig = "ADPC", .dataLength = uint32_t(reference.size())}, coded));

    orrindalAudioIO whole;
    ASSERT_TRUE(whole.OpenForReading("speech.wav.pcm"));
    ASSERT_EQ(whole.GetNumberOfFrames(), reference.size() / 2);
    const std::vector<float> got = readFrames(whole, whole.GetNumberOfFrames());
    const std::vector<int16_t> expected = samplesOf(reference);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(got[i], expectedFloat(expected[i])) << "sample " << i;

    // Decoded bytes in reads of 3 and 5 (the owed high byte opens each second read) equal the reference.
    orrindalAudioIO split;
    ASSERT_TRUE(split.OpenForReading("speech.wav.pcm"));
    std::string bytes;
    // A round takes 8 bytes, so the loop stops while fewer than 8 remain and no read runs past the
    // end of the data.
    for (int round = 0; bytes.size() + 8 <= reference.size(); ++round) {
        // Three bytes are one sample and the low byte of the next; five are the owed high byte and
        // two more samples, so each round ends on a whole sample.
        for (unsigned part : {3u, 5u}) {
            char out[8];
            // readFromFile takes a place in the file, so the 64 bytes before the data are added to
            // the reader's position within the decoded data.
            const unsigned at = 64 + split.GetPosition();
            split.readFromFile(out, part, at);
            bytes.append(out, part);
        }
    }
    EXPECT_EQ(firstDifference(bytes, reference), bytes.size());
}

TEST_F(OrrindalReader, AdpcmSeeksBackwardByReopeningForwardBySkipping) {
    testsupport::ScopedTempDir dir;
    testsupport::runProgram({"/usr/bin/python3", referenceScript(), "adpcm", dir.path()});
    const std::string coded = testsupport::readFile(dir / "adpcm.bin");
    const std::vector<int16_t> expected = samplesOf(testsupport::readFile(dir / "adpcm_pcm.bin"));
    m_store.add("seek.wav.pcm",
                ownContainer({.sig = "ADPC", .dataLength = uint32_t(expected.size() * 2)}, coded));
    orrindalAudioIO reader;
    ASSERT_TRUE(reader.OpenForReading("seek.wav.pcm"));
    // Puts the reader at frame 900, which makes the first step below a backward one.
    readFrames(reader, 900);
    struct Step {
        unsigned frame;
        bool reopens;
    };
    // After each step five frames are read, so the positions run 900 to 301 (back), 306 to 1201
    // (forward), 1206 to 0 (back) and 5 to 1995 (forward). The odd targets start at the second
    // sample of a coded byte. ADPCM samples build on those before them, so going back means
    // decoding again from the start.
    for (const Step& step : {Step{301, true}, Step{1201, false}, Step{0, true}, Step{1995, false}}) {
        // Clears the calls of the previous step, so the first entry left belongs to this seek.
        m_store.handle("seek.wav.pcm").calls.clear();
        ASSERT_TRUE(reader.Seek(step.frame));
        // Reopening reads the header from offset 0 first.
        const auto& calls = m_store.handle("seek.wav.pcm").calls;
        // An empty log counts as not reopened, and testing for it first keeps front() off an empty
        // list.
        EXPECT_EQ(!calls.empty() && calls.front().offset == 0, step.reopens) << step.frame;
        // Comparing the samples after the seek shows that the decoder's state was carried to the
        // target, not just the position.
        const std::vector<float> got = readFrames(reader, 5);
        ASSERT_EQ(got.size(), 5u) << step.frame;
        for (unsigned i = 0; i < 5; ++i)
            EXPECT_EQ(got[i], expectedFloat(expected[step.frame + i])) << step.frame << "+" << i;
    }
}

TEST_F(OrrindalReader, AdpcmDataThatEndsEarlyStopsTheRead) {
    testsupport::ScopedTempDir dir;
    testsupport::runProgram({"/usr/bin/python3", referenceScript(), "adpcm", dir.path()});
    const std::string coded = testsupport::readFile(dir / "adpcm.bin");
    m_store.add("cut.wav.pcm",
                ownContainer({.sig = "ADPC", .dataLength = uint32_t(coded.size() * 4)}, coded));
    orrindalAudioIO reader;
    ASSERT_TRUE(reader.OpenForReading("cut.wav.pcm"));
    // Only 100 stored bytes have arrived: 200 samples, and the read stops there instead of asking again.
    m_store.handle("cut.wav.pcm").setWritten(64 + 100);
    // The read still succeeds and reports the shorter count: 100 coded bytes at two samples each.
    const std::vector<float> got = readFrames(reader, reader.GetNumberOfFrames());
    EXPECT_EQ(got.size(), 200u);
}

TEST_F(OrrindalReader, GsmMatchesUntoastAndReportsReadsPastTheLastFrame) {
    testsupport::ScopedTempDir dir;
    testsupport::runProgram({"/usr/bin/python3", referenceScript(), "raw", dir / "in.raw", "8000", "0.5"});
    // The -l option makes toast take linear samples, and -c sends the result to standard output,
    // which runProgram returns.
    const std::string frames = testsupport::runProgram({"toast", "-l", "-c", dir / "in.raw"});
    ASSERT_EQ(frames.size() % 33, 0u);
    testsupport::writeFile(dir / "in.gsm", frames);
    const std::string decoded = testsupport::runProgram({"untoast", "-l", "-c", dir / "in.gsm"});
    // A 33-byte GSM frame decodes to 160 samples, which are 320 bytes.
    ASSERT_EQ(decoded.size(), frames.size() / 33 * 320);
    m_store.add("gsm.wav.pcm", ownContainer({.sig = "GSMA", .dataLength = uint32_t(decoded.size())}, frames));
    orrindalAudioIO reader;
    ASSERT_TRUE(reader.OpenForReading("gsm.wav.pcm"));
    const std::vector<float> got = readFrames(reader, reader.GetNumberOfFrames());
    const std::vector<int16_t> expected = samplesOf(decoded);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(got[i], expectedFloat(expected[i])) << "sample " << i;

    // Odd byte reads hand out the same bytes.
    orrindalAudioIO odd;
    ASSERT_TRUE(odd.OpenForReading("gsm.wav.pcm"));
    std::string bytes;
    // Collects 1000 bytes: three whole decoded frames of 320 and part of a fourth, so bytes left
    // over from a frame must survive between reads.
    while (bytes.size() + 8 <= 1000)
        for (unsigned part : {3u, 5u}) {
            char out[8];
            // The offset stays 0 throughout and the bytes still advance, so for GSM the reader
            // follows its own position.
            odd.readFromFile(out, part, 0);
            bytes.append(out, part);
        }
    EXPECT_EQ(firstDifference(bytes, decoded), bytes.size());

    // One frame past the last: the GSM error.
    AudioBuffer<float> buffer(160, 1);
    unsigned more = 160;
    try {
        // The earlier read took all the frames, so this one starts at the end of the data.
        reader.Read(&more, &buffer);
        ADD_FAILURE() << "no exception";
    } catch (const AudioException& e) {
        // Unlike the PCM error, this message has no m_bGSM ending.
        EXPECT_STREQ(e.GetMessage(), "AudioData_QX::readFromFile CGsm::SeekRead() failed");
    }
}

TEST_F(OrrindalReader, GsmLastFrameCutShortDecodesWhatArrived) {
    testsupport::ScopedTempDir dir;
    testsupport::runProgram({"/usr/bin/python3", referenceScript(), "raw", dir / "in.raw", "8000", "0.1"});
    const std::string frames = testsupport::runProgram({"toast", "-l", "-c", dir / "in.raw"});
    const size_t count = frames.size() / 33;
    // The header promises all the frames while the last one has only 23 of its 33 bytes. Such a
    // file is still accepted at opening.
    m_store.add("cut.wav.pcm", ownContainer({.sig = "GSMA", .dataLength = uint32_t(count * 320)},
                                            frames.substr(0, frames.size() - 10)));
    orrindalAudioIO reader;
    ASSERT_TRUE(reader.OpenForReading("cut.wav.pcm"));
    // The cut frame counts in full: it still yields 160 samples, though their values are not
    // compared.
    EXPECT_EQ(readFrames(reader, reader.GetNumberOfFrames()).size(), count * 160);
}

TEST_F(OrrindalReader, RefusedHeadersAreReportedAsCorruptFiles) {
    const std::string samples = pcmBytes(std::vector<int16_t>(100, 5));
    struct Case {
        const char* what;
        std::string bytes; // empty: an empty file
    };
    // Lengths sit just past what the data can hold: 100 samples are 200 bytes, so 202 is too long
    // for PCM; as ADPCM the same 200 bytes decode to 800, so 801 is too long; seven GSM frames
    // decode to 2240, so 2241 is too long. The offset case keeps just the first 64 bytes of a file
    // whose data should start at 100000.
    const std::vector<Case> cases = {
        {"signature", ownContainer({.sig = "WAVE", .dataLength = 200}, samples)},
        {"version 0x10006", ownContainer({.version = 0x10006, .dataLength = 200}, samples)},
        {"two channels", ownContainer({.channels = 2, .dataLength = 200}, samples)},
        {"rate 0", ownContainer({.rate = 0, .dataLength = 200}, samples)},
        {"rate 192001", ownContainer({.rate = 192001, .dataLength = 200}, samples)},
        {"8-bit samples", ownContainer({.bits = 8, .dataLength = 200}, samples)},
        {"0-bit samples", ownContainer({.bits = 0, .dataLength = 200}, samples)},
        {"PCM past the end", ownContainer({.dataLength = 202}, samples)},
        {"offset past the end", ownContainer({.dataLength = 2, .dataOffset = 100000}, "").substr(0, 64)},
        {"ADPCM past the end", ownContainer({.sig = "ADPC", .dataLength = 801}, samples)},
        {"GSM past the end",
         ownContainer({.sig = "GSMA", .dataLength = 7 * 320 + 1}, std::string(7 * 33, 'x'))},
        {"header cut short", ownContainer({.dataLength = 200}, samples).substr(0, 20)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        // A capture for each case starts empty, so exactly one report can be demanded. It ends
        // with the loop body, after which the fixture's own capture receives the report on the
        // missing file.
        audiotest::ReportCapture reports;
        // Revision 7 is the number the report shows in brackets.
        m_store.add("bad.wav.pcm", c.bytes, 7);
        orrindalAudioIO reader;
        EXPECT_FALSE(reader.OpenForReading("bad.wav.pcm")) << c.what;
        EXPECT_FALSE(reader.IsValid()) << c.what;
        const auto got = reports.reports();
        // Has to stop the test on a mismatch, because the next lines index the first report.
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(got[0].message, "Corrupt File bad.wav.pcm (7)! Caught ") << c.what;
        EXPECT_EQ(got[0].code, -1);
    }
    // A missing asset: revision 0; the reader is not valid and says so.
    orrindalAudioIO missing;
    EXPECT_FALSE(missing.OpenForReading("missing.wav.pcm"));
    EXPECT_EQ(m_reports.count("Corrupt File missing.wav.pcm (0)! Caught "), 1u);
    AudioFormat format;
    AudioBuffer<float> buffer(4, 1);
    unsigned frames = 4;
    // Runs the three operations in turn on the unopened reader, each of which has to throw. The
    // error carries code 0, where running out of PCM data carried -1.
    for (int op = 0; op < 3; ++op) {
        try {
            if (op == 0)
                missing.GetAudioFormat(format);
            else if (op == 1)
                missing.Read(&frames, &buffer);
            else
                missing.Seek(1);
            ADD_FAILURE() << "no exception for operation " << op;
        } catch (const AudioException& e) {
            EXPECT_STREQ(e.GetMessage(), "Audio file was not opened successfully");
            EXPECT_EQ(e.GetCode(), 0);
        }
    }
}

TEST_F(OrrindalReader, DataSourceStreamsTheFileAndReportsAFailedOpen) {
    std::vector<int16_t> ramp(3000);
    // The values run from -16000 to 16989 and so stay within 16 bits.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t(int(i) * 11 - 16000);
    m_store.add("ramp.wav.pcm", ownContainer({.dataLength = 6000}, pcmBytes(ramp)));
    AudioDataSource_orrindal source(FileVer("ramp.wav.pcm", 0, 0), nullptr, 1);
    ASSERT_TRUE(source.IsValid());
    // 6000 bytes at two bytes a frame.
    EXPECT_EQ(source.GetNumFrames(), 3000u);
    EXPECT_EQ(*source.GetAudioFormat(), (AudioFormat{8000, 4, 1, true, true}));
    EXPECT_EQ(source.GetNumTimesToPlay(), 1u);
    // -1 loops: the data source's count for without end.
    AudioDataSource_orrindal looped(FileVer("ramp.wav.pcm", 0, 0), nullptr, -1);
    // The source stores endless play as a count of 0, so the -1 passed in must not come back.
    EXPECT_EQ(looped.GetNumTimesToPlay(), 0u);

    // Constructing a source on a missing file does not throw; the failure shows in IsValid and in
    // the report.
    AudioDataSource_orrindal missing(FileVer("nothing.wav.pcm", 0, 0), nullptr, 1);
    EXPECT_FALSE(missing.IsValid());
    EXPECT_EQ(m_reports.count("File open FAILED"), 1u);
}

} // namespace orrindalaudioiotest
