// The Opus container readers: packets that opusenc made, lifted from the Ogg pages and wrapped in "OPUS" and
// "OVBR" containers, decode as opusdec decodes them; packet sizes of old headers, seeks with their pre-roll,
// the partial last packet, decode errors, the factory, and every header the readers refuse.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <opus/opus.h>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/AudioTestSupport.h"
#include "AudioEngineMix/Source/core/AudioException.h"
#include "AudioEngineMix/Source/data_sources/AudioDataSource_OpusWrapper.h"
#include "AudioEngineMix/Source/data_sources/OpusAudioIO.h"
#include "AudioEngineMix/Source/data_sources/OpusContainerBlockIO.h"
#include "AudioEngineMix/Source/data_sources/OpusVBRBlockIO.h"
#include "AudioEngineMix/Source/data_sources/SoundContainers.h"

namespace opusaudioiotest {

using namespace QXAudio;
using namespace soundcontainers;

// One encoding seen from two sides: the raw packets that go into the test containers and the
// samples that decoding them should give.
struct Encoded {
    OggOpus ogg;
    std::vector<float> reference; // opusdec's float output at 48 kHz, pre-skip removed
};

// Encodes `seconds` of the test signal with opusenc and decodes the result with opusdec.
Encoded encode(const testsupport::ScopedTempDir& dir, int channels, const std::vector<std::string>& options,
               const char* seconds = "1.5") {
    // The channel count is part of the file name, so mono and stereo runs in one directory do not
    // overwrite each other.
    const std::string wav = dir / ("in" + std::to_string(channels) + ".wav");
    const std::string opus = dir / ("out" + std::to_string(channels) + ".opus");
    testsupport::runProgram(
        {"/usr/bin/python3", referenceScript(), "wav", wav, "48000", std::to_string(channels), seconds});
    std::vector<std::string> args = {"opusenc", "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(wav);
    args.push_back(opus);
    testsupport::runProgram(args);
    Encoded result;
    result.ogg = liftOggOpus(testsupport::readFile(opus));
    // Raw floats at 48000 Hz are requested so that no resampling or rounding to integers comes
    // between opusdec's output and the reader's.
    result.reference =
        floatsOf(testsupport::runProgram({"opusdec", "--quiet", "--rate", "48000", "--float", opus, "-"}));
    return result;
}

// Joins packets without any length marks. A reader can split the result again only when all
// packets have the same size, or from a separate table of ends as OVBR has.
std::string concat(const std::vector<std::string>& packets) {
    std::string out;
    for (const std::string& p : packets)
        out += p;
    return out;
}

// Everything the reader delivers, in reads of `framesPerRead` frames.
std::vector<float> readAll(OpusAudioIO& reader, unsigned framesPerRead, int channels) {
    std::vector<float> out;
    std::vector<float> block(size_t(framesPerRead) * channels);
    // Stops on a failed read as well as on zero frames, so a decode error looks like the end here.
    // Callers must check the length of the result.
    for (;;) {
        AudioBuffer<float> buffer(block.data(), int(framesPerRead), channels);
        // Read overwrites this with the frames it delivered, so it has to be set again on each
        // pass.
        unsigned frames = framesPerRead;
        if (!reader.Read(&frames, &buffer) || frames == 0)
            break;
        out.insert(out.end(), block.begin(), block.begin() + long(frames) * channels);
    }
    return out;
}

// The readers deliver the encoder's pre-skip as ordinary samples while opusdec removes it, so the
// comparison starts preSkip * channels samples in. Ours may be longer at the end, since whole
// packets are decoded. As the assertions are fatal only to this function, a caller carries on
// after a failure.
void expectMatchesReference(const std::vector<float>& ours, const Encoded& encoded, int channels) {
    const size_t skip = size_t(encoded.ogg.preSkip) * channels;
    ASSERT_GT(ours.size(), skip);
    ASSERT_GE(ours.size() - skip, encoded.reference.size());
    for (size_t i = 0; i < encoded.reference.size(); ++i)
        ASSERT_NEAR(ours[skip + i], encoded.reference[i], 1e-5) << "sample " << i;
}

// Each test puts container bytes into m_store under a file name and opens them by that name. The
// store also logs the reads on each handle, which lets the seek tests check what was fetched.
class OpusReaders : public testing::Test {
protected:
    SoundStoreScope m_store;
    audiotest::ReportCapture m_reports;
    testsupport::ScopedTempDir m_dir;
};

TEST_F(OpusReaders, CbrContainerDecodesAsOpusdec) {
    const Encoded encoded = encode(m_dir, 1, {"--hard-cbr", "--bitrate", "32"});
    ASSERT_GT(encoded.ogg.packets.size(), 50u);
    for (const std::string& p : encoded.ogg.packets)
        ASSERT_EQ(p.size(), 80u);
    const std::string data = concat(encoded.ogg.packets);
    m_store.add("cbr.opus", opusContainer({.dataBytes = uint32_t(data.size())}, data));
    orrindalOpusAudioIO reader(new OpusContainerBlockIO);
    ASSERT_TRUE(reader.OpenForReading("cbr.opus"));
    // 20 ms at 48000 Hz are 960 frames. The total counts whole packets, pre-skip included.
    EXPECT_EQ(reader.GetNumberOfFrames(), encoded.ogg.packets.size() * 960);
    AudioFormat format;
    reader.GetAudioFormat(format);
    EXPECT_EQ(format, (AudioFormat{48000, 4, 1, true, false}));
    // 700 frames per read: most reads end inside a packet and the next starts with the kept samples.
    expectMatchesReference(readAll(reader, 700, 1), encoded, 1);
}

TEST_F(OpusReaders, VbrContainerDecodesAsOpusdecMonoAndStereo) {
    for (int channels : {1, 2}) {
        const Encoded encoded = encode(m_dir, channels, {});
        ASSERT_EQ(encoded.ogg.channels, channels);
        const std::string name = "vbr" + std::to_string(channels) + ".opus";
        m_store.add(name, ovbrContainer({.channels = int16_t(channels)}, encoded.ogg.packets));
        OpusVBRAudioIO reader(new OpusVBRBlockIO);
        ASSERT_TRUE(reader.OpenForReading(name.c_str()));
        AudioFormat format;
        reader.GetAudioFormat(format);
        EXPECT_EQ(format, (AudioFormat{48000, 4, channels, true, channels > 1}));
        // Only the format the reader already delivers is accepted. Another sample rate or 16-bit
        // integers are refused, so the reader itself does no conversion.
        EXPECT_TRUE(reader.SetOutputFormat(format));
        EXPECT_FALSE(reader.SetOutputFormat(AudioFormat{44100, 4, channels, true, channels > 1}));
        EXPECT_FALSE(reader.SetOutputFormat(AudioFormat{48000, 2, channels, false, channels > 1}));
        // 1001 frames is no multiple of 960, so reads keep crossing packet borders, and in stereo
        // the samples carried over must stay paired.
        expectMatchesReference(readAll(reader, 1001, channels), encoded, channels);
    }
}

TEST_F(OpusReaders, OldHeadersTakePacketSizesFromFrameSizeAndBitrate) {
    struct Case {
        uint32_t version;
        int32_t bitrate;
        int32_t rate;
        int32_t framesize;
        int32_t packetBytes; // in the header (version 0x10004 on)
        int expectedBytes;
        int expectedSamples;
    };
    // Only the 0x10003 rows follow the header's bitrate: 32000 bit/s for 20 ms is 80 bytes, 48000
    // for 5 ms is 30. The 0x10002 row, and later versions with packetBytes 0, come out as 16000
    // bit/s would: 60 ms gives 120, 20 ms gives 40, 2.5 ms gives 5. A packetBytes above zero, here
    // 77, is taken as it stands.
    const Case cases[] = {
        {0x10003, 32000, 48000, 5004, 0, 80, 960},   {0x10003, 16000, 48000, 5004, 0, 40, 960},
        {0x10003, 64000, 48000, 5004, 0, 160, 960},  {0x10003, 48000, 48000, 5002, 0, 30, 240},
        {0x10002, 64000, 48000, 5006, 0, 120, 2880}, {0x10004, 32000, 24000, 5004, 0, 40, 480},
        {0x10005, 32000, 16000, 5005, 77, 77, 960},  {0x10005, 32000, 48000, 5001, 0, 5, 120},
    };
    for (const Case& c : cases) {
        m_store.add("old.opus", opusContainer({.version = c.version,
                                               .bitrate = c.bitrate,
                                               .sampleRate = c.rate,
                                               .framesize = c.framesize,
                                               .packetBytes = c.packetBytes,
                                               .dataBytes = 1000},
                                              std::string(1000, '\0')));
        // Only the block reader is opened and nothing is decoded, so a payload of zeros will do.
        OpusContainerBlockIO block;
        ASSERT_TRUE(block.OpenForReading("old.opus")) << c.version << " " << c.bitrate;
        EXPECT_EQ(block.GetPacketBytes(), c.expectedBytes) << c.version << " " << c.bitrate;
        EXPECT_EQ(block.GetFrameSamples(), c.expectedSamples) << c.version << " " << c.bitrate;
        // The division drops a partial packet: 1000 bytes at 80 each are 12 packets, with 40 bytes
        // left over.
        EXPECT_EQ(block.GetPacketCount(), 1000 / c.expectedBytes);
    }
}

// An Opus decoder needs some packets to settle after a jump, so a seek begins 80 ms early, at a
// packet border, and throws away what comes before the target.
TEST_F(OpusReaders, SeeksStartAPreRollBeforeTheTarget) {
    const Encoded encoded = encode(m_dir, 1, {"--hard-cbr", "--bitrate", "32"});
    const std::string data = concat(encoded.ogg.packets);
    // At 24000 Hz a packet gives 480 samples and the pre-roll is 1920 frames.
    m_store.add("half.opus", opusContainer({.sampleRate = 24000, .dataBytes = uint32_t(data.size())}, data));
    {
        OpusContainerBlockIO block;
        ASSERT_TRUE(block.OpenForReading("half.opus"));
        EXPECT_EQ(block.GetFrameSamples(), 480);
        // Forgets the reads made while opening, so the count below is that of the seek alone.
        m_store.handle("half.opus").calls.clear();
        ASSERT_TRUE(block.Seek(5000, IBlockIO::kBeginning));
        // (5000 - 1920) / 480 = 6 whole packets: decoding starts at packet 6, 2120 frames are dropped.
        const auto& calls = m_store.handle("half.opus").calls;
        // Dropping 2120 frames at 480 a packet takes five packets, with one read for each.
        ASSERT_EQ(calls.size(), 5u);
        // The payload starts at byte 128, after the header, and packet 6 lies 6 * 80 bytes into
        // it.
        EXPECT_EQ(calls.front().offset, 128 + 6 * 80);
        // The position is where decoding stands, 5280, not the 5000 asked for. The 280 frames
        // between are decoded already.
        EXPECT_EQ(block.GetPosition(), 2880u + 5 * 480u);
    }

    // OVBR: Seek(10000) decodes from frame 5760 (packet 6) and drops 4240 frames.
    m_store.add("vbr.opus", ovbrContainer({}, encoded.ogg.packets));
    OpusVBRAudioIO reader(new OpusVBRBlockIO);
    ASSERT_TRUE(reader.OpenForReading("vbr.opus"));
    // Reads to the end first, so the seek has to go backwards with a decoder that carries state
    // from the last packets.
    readAll(reader, 3000, 1);
    auto& handle = m_store.handle("vbr.opus");
    handle.calls.clear();
    ASSERT_TRUE(reader.Seek(10000));
    ASSERT_FALSE(handle.calls.empty());
    // The payload is the last part of the container, so its offset is the file size less the
    // payload size, whatever the length of the table before it.
    const int32_t dataOffset = int32_t(handle.m_bytes.size() - data.size());
    // With a 48000 Hz stream the pre-roll is 3840 frames: (10000 - 3840) / 960 gives packet 6. The
    // 6 * 80 holds because these packets were encoded at a constant size.
    EXPECT_EQ(handle.calls.front().offset, dataOffset + 6 * 80);
    std::vector<float> after(500);
    AudioBuffer<float> buffer(after.data(), 500, 1);
    unsigned frames = 500;
    ASSERT_TRUE(reader.Read(&frames, &buffer));
    ASSERT_EQ(frames, 500u);
    // A fresh decoder from packet 6, 4240 frames dropped, gives the same samples.
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
    std::vector<float> fresh;
    // Six packets give 5760 frames, enough for the 4240 dropped and the 500 compared.
    for (size_t k = 6; k < 12; ++k) {
        // 5760 samples are 120 ms at 48000 Hz, the longest an Opus packet can be, so the decoder
        // has room for any of them.
        float pcm[5760];
        const std::string& p = encoded.ogg.packets[k];
        const int n = opus_decode_float(decoder, reinterpret_cast<const unsigned char*>(p.data()),
                                        int(p.size()), pcm, 5760, 0);
        fresh.insert(fresh.end(), pcm, pcm + n);
    }
    opus_decoder_destroy(decoder);
    // Compared exactly, without a tolerance: a decoder started at the same packet must give the
    // same floats, and any state kept from before the seek would show.
    for (size_t i = 0; i < 500; ++i)
        ASSERT_EQ(after[i], fresh[4240 + i]) << i;

    // Seek(0) restarts at the first packet; a seek to where the decoder stands reads nothing.
    handle.calls.clear();
    // The seek only moves the position. The first packet is fetched by the next read, which the
    // offset check below confirms.
    ASSERT_TRUE(reader.Seek(0));
    EXPECT_TRUE(handle.calls.empty());
    const std::vector<float> again = readAll(reader, 4000, 1);
    EXPECT_EQ(handle.calls.front().offset, dataOffset);
    expectMatchesReference(again, encoded, 1);
    // The position comes from the block reader, as it is the one that knows how far decoding has
    // gone. After readAll that is the end of the stream.
    auto* block = static_cast<OpusVBRBlockIO*>(reader.GetBlock());
    handle.calls.clear();
    ASSERT_TRUE(reader.Seek(block->GetPosition()));
    EXPECT_TRUE(handle.calls.empty());
}

TEST_F(OpusReaders, PartialLastPacketIsNeverDecoded) {
    const Encoded encoded = encode(m_dir, 1, {"--hard-cbr", "--bitrate", "32"}, "0.3");
    // 30 stray bytes are less than one packet of 80, though the header counts them as data.
    const std::string data = concat(encoded.ogg.packets) + std::string(30, '\x55');
    m_store.add("partial.opus", opusContainer({.dataBytes = uint32_t(data.size())}, data));
    orrindalOpusAudioIO reader(new OpusContainerBlockIO);
    ASSERT_TRUE(reader.OpenForReading("partial.opus"));
    // The frame count is rounded down to whole packets, so the tail adds nothing to it.
    EXPECT_EQ(reader.GetNumberOfFrames(), encoded.ogg.packets.size() * 960);
    m_store.handle("partial.opus").calls.clear();
    EXPECT_EQ(readAll(reader, 960, 1).size(), encoded.ogg.packets.size() * 960);
    // No read may start at or past the first byte of the tail.
    for (const auto& call : m_store.handle("partial.opus").calls)
        EXPECT_LT(call.offset, int32_t(128 + encoded.ogg.packets.size() * 80));
    // The end is reached when the whole packets are used up, even with 30 bytes still unread.
    EXPECT_TRUE(reader.GetBlock()->IsAtEnd());
}

// Packets 0 and 1 are good, packet 2 is broken and packet 3 is good again. The first read still
// succeeds with the 1920 frames it had copied, and the error shows only in the next read, which
// fails with zero frames and does not skip on to packet 3.
TEST_F(OpusReaders, DecodeErrorEndsTheReadWithWhatWasCopied) {
    const Encoded encoded = encode(m_dir, 1, {}, "0.2");
    std::vector<std::string> packets(encoded.ogg.packets.begin(), encoded.ogg.packets.begin() + 4);
    // The length is given because the second byte is zero and would otherwise end the string.
    packets[2] = std::string("\x03\x00", 2); // a code-3 packet of no frames: invalid
    m_store.add("broken.opus", ovbrContainer({}, packets));
    OpusVBRAudioIO reader(new OpusVBRBlockIO);
    ASSERT_TRUE(reader.OpenForReading("broken.opus"));
    std::vector<float> block(4 * 960);
    AudioBuffer<float> buffer(block.data(), 4 * 960, 1);
    unsigned frames = 4 * 960;
    ASSERT_TRUE(reader.Read(&frames, &buffer));
    EXPECT_EQ(frames, 2u * 960);
    frames = 960;
    EXPECT_FALSE(reader.Read(&frames, &buffer));
    EXPECT_EQ(frames, 0u);
}

// OVBR packets are decoded at 48000 Hz whatever rate the header states, so the format must report
// the rate of the samples really delivered.
TEST_F(OpusReaders, HeaderRateOtherThan48kIsReportedAs48k) {
    const Encoded encoded = encode(m_dir, 2, {}, "0.2");
    m_store.add("rate.opus", ovbrContainer({.channels = 2, .sampleRate = 44100}, encoded.ogg.packets));
    OpusVBRAudioIO reader(new OpusVBRBlockIO);
    ASSERT_TRUE(reader.OpenForReading("rate.opus"));
    AudioFormat format;
    reader.GetAudioFormat(format);
    EXPECT_EQ(format.sampleRate, 48000);
    // A mono buffer of 100 frames holds 50 stereo frames: the read never writes past it.
    std::vector<float> storage(100);
    AudioBuffer<float> mono(storage.data(), 100, 1);
    unsigned frames = 100;
    ASSERT_TRUE(reader.Read(&frames, &mono));
    EXPECT_EQ(frames, 50u);
}

// A refused file is tried three times, each leaving one "Corrupt File" report, and then a last
// report says that opening failed. The reader stays invalid afterwards.
TEST_F(OpusReaders, RefusedHeadersFailThreeAttempts) {
    const std::vector<std::string> packets = {std::string(100, 'a'), std::string(100, 'b')};
    // 800 bytes is the true payload size, which the OPUS rows state as dataBytes unless the size
    // itself is under test, as with 801.
    const std::string cbr(800, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        bool vbr;
    };
    // The `ends` are running totals, so packet sizes are their differences: {150, 100} would make
    // the second packet -50 bytes long, {100, 100} makes it empty, and {3153, 3160} makes the
    // first one 3153 bytes. With the default ends of 100 and 200, a dataBytes of 150 cuts through
    // the second packet.
    const std::vector<Case> cases = {
        {"OVBR cut short", ovbrContainer({}, packets).substr(0, 18), true},
        {"OVBR signature on OPUS", ovbrContainer({}, packets), false},
        {"OPUS signature on OVBR", opusContainer({.dataBytes = 800}, cbr), true},
        {"OVBR version", ovbrContainer({.version = 0x10006}, packets), true},
        {"OVBR no channels", ovbrContainer({.channels = 0}, packets), true},
        {"OVBR three channels", ovbrContainer({.channels = 3}, packets), true},
        {"OVBR count beyond file", ovbrContainer({.packetCount = 1000000, .ends = {100, 200}}, packets),
         true},
        {"OVBR negative count", ovbrContainer({.packetCount = -5, .ends = {}}, {}), true},
        {"OVBR ends falling", ovbrContainer({.ends = {150, 100}}, packets), true},
        {"OVBR empty packet", ovbrContainer({.ends = {100, 100}}, packets), true},
        {"OVBR packet too long", ovbrContainer({.ends = {3153, 3160}}, {std::string(3160, 'x')}), true},
        {"OVBR end past data", ovbrContainer({.dataBytes = 150}, packets), true},
        {"OVBR data past file", ovbrContainer({.dataOffset = 5000}, packets), true},
        {"OPUS version", opusContainer({.version = 0x10006, .dataBytes = 800}, cbr), false},
        {"OPUS framesize 5000", opusContainer({.framesize = 5000, .dataBytes = 800}, cbr), false},
        {"OPUS framesize 5007", opusContainer({.framesize = 5007, .dataBytes = 800}, cbr), false},
        {"OPUS rate 44100", opusContainer({.sampleRate = 44100, .dataBytes = 800}, cbr), false},
        {"OPUS reported rate 0", opusContainer({.samplesPerSec = 0, .dataBytes = 800}, cbr), false},
        {"OPUS packet 3829", opusContainer({.packetBytes = 3829, .dataBytes = 800}, cbr), false},
        {"OPUS packet -1", opusContainer({.packetBytes = -1, .dataBytes = 800}, cbr), false},
        {"OPUS data past file", opusContainer({.dataBytes = 801}, cbr), false},
        {"OPUS too much sound",
         opusContainer({.framesize = 5006, .packetBytes = 1, .dataBytes = 800000}, cbr), false},
        {"empty", "", true},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the count of four reports starts from nothing.
        audiotest::ReportCapture reports;
        // The 9 given here comes back in the report text as "(9)".
        m_store.add("bad.opus", c.bytes, 9);
        std::unique_ptr<OpusAudioIO> reader;
        if (c.vbr)
            reader = std::make_unique<OpusVBRAudioIO>(new OpusVBRBlockIO);
        else
            reader = std::make_unique<orrindalOpusAudioIO>(new OpusContainerBlockIO);
        EXPECT_FALSE(reader->OpenForReading("bad.opus")) << c.what;
        EXPECT_FALSE(reader->IsValid()) << c.what;
        const auto got = reports.reports();
        // Fatal, because the lines below index the first four reports.
        ASSERT_EQ(got.size(), 4u) << c.what;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(got[size_t(i)].message, "Corrupt File bad.opus (9)! Caught ") << c.what;
            EXPECT_EQ(got[size_t(i)].code, -1);
        }
        EXPECT_EQ(got[3].message, "Failed to open audio file:");
        EXPECT_EQ(got[3].code, 0);
        AudioBuffer<float> buffer(4, 2);
        unsigned frames = 4;
        // Reading from a reader that never opened throws instead of returning false as a decode
        // error does.
        EXPECT_THROW(reader->Read(&frames, &buffer), AudioException) << c.what;
    }
}

// The files share the .opus extension, so only the first bytes can tell the factory which reader
// to build.
TEST_F(OpusReaders, FactoryPicksTheReaderBySignature) {
    const Encoded encoded = encode(m_dir, 2, {}, "0.3");
    m_store.add("voice.opus", ovbrContainer({.channels = 2}, encoded.ogg.packets));
    m_store.add("cbr.opus", opusContainer({.samplesPerSec = 24000, .sampleRate = 24000, .dataBytes = 800},
                                          std::string(800, '\0')));
    // Long enough to hold a signature, but one that neither reader knows.
    m_store.add("other.opus", std::string("WAVE") + std::string(100, '\0'));
    const AudioFormat wanted{48000, 4, 2, true, true};
    RefCountedPtr<IAudioDataSource> vbr =
        AudioDataSource_OpusWrapper::OpenOpusDataSource(FileVer("voice.opus", 0, 0), &wanted, 1);
    ASSERT_TRUE(vbr);
    EXPECT_TRUE(vbr->IsValid());
    EXPECT_EQ(*vbr->GetAudioFormat(), wanted);
    RefCountedPtr<IAudioDataSource> cbr =
        AudioDataSource_OpusWrapper::OpenOpusDataSource(FileVer("cbr.opus", 0, 0), nullptr, -1);
    ASSERT_TRUE(cbr);
    EXPECT_TRUE(cbr->IsValid());
    EXPECT_EQ(*cbr->GetAudioFormat(), (AudioFormat{24000, 4, 1, true, false}));
    EXPECT_EQ(vbr->GetNumTimesToPlay(), 1u);
    EXPECT_EQ(cbr->GetNumTimesToPlay(), 0u); // -1 loops without end
    // An unknown signature and a file that does not exist both give a null source, and neither
    // leaves a report, as the last check shows.
    EXPECT_FALSE(AudioDataSource_OpusWrapper::OpenOpusDataSource(FileVer("other.opus", 0, 0), nullptr, 1));
    EXPECT_FALSE(AudioDataSource_OpusWrapper::OpenOpusDataSource(FileVer("none.opus", 0, 0), nullptr, 1));
    EXPECT_TRUE(m_reports.reports().empty());
}

} // namespace opusaudioiotest
