// The sounds step: a WAV becomes the own sound container that the audio engine's reader decodes sample for
// sample as sox decodes the WAV (the fixture's sound, also with an extensible format chunk and with a padded
// chunk before its data, and the sample course's); the speech texts become the ".tms" and ".pho" files that
// the timeline's word and phoneme readers read back; and every fault (a WAV the reader cannot play, a word
// list out of order or past the sound's end, an unknown phoneme, speech without its sound, a name that cannot
// be an asset's) fails the step with the file and, for speech, the line.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Timelines/PhonemeTrack.h"
#include "AppFramework/Framework/Timelines/WordTrack.h"
#include "AudioEngineMix/Source/core/AudioBuffer.h"
#include "AudioEngineMix/Source/data_sources/orrindalAudioIO.h"
#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseFixture.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "TestSupport/CourseServerProcess.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace coursesoundstest {

namespace fs = std::filesystem;
using coursefixture::readBytes;
using coursefixture::soxWav;
using coursefixture::writeText;

// A built store on the default search path, for the program's readers that open assets by name.
class StoreOnDefaultPath {
public:
    // The store is registered under its name first, because the search path then refers to it by
    // that name. The name is fixed, so keep one such object at a time; the tests make one per case
    // and let it go at the end of the loop's body.
    explicit StoreOnDefaultPath(const fs::path& store)
        : m_store(new ASFileSystem(store.string().c_str(), 100)) {
        AssetStoreMgr::registerStore("builtCourseStore", m_store.get());
        AssetStoreMgr::StoreConfig config;
        AssetStoreMgr::registerPath(AssetStoreMgr::sm_defaultSearchPath, "builtCourseStore", config);
    }
    // Undoes the constructor in reverse, so the search path is gone before the store it refers to.
    // m_store is released only after this body, which keeps the pointer passed here valid.
    ~StoreOnDefaultPath() {
        AssetStoreMgr::unregisterPath(AssetStoreMgr::sm_defaultSearchPath);
        AssetStoreMgr::unregisterStore(m_store.get());
    }

private:
    // Holds the store for as long as the asset manager is registered with its raw pointer.
    CountedPointer<ASFileSystem> m_store;
};

// The samples sox decodes from a WAV, as the reader's floats: s / 32768 below 0, s / 32767 from 0 up.
std::vector<float> soxFloats(const fs::path& wav) {
    // Asks sox for headerless signed 16-bit little-endian samples on its standard output, the
    // layout the loop below takes apart.
    const std::string raw = testsupport::runProgram(
        {"sox", wav.string(), "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
    std::vector<float> out;
    // Steps by whole samples: the bound i + 1 leaves out a lone last byte and makes empty output
    // give an empty list.
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        // Each byte passes through uint8_t first, or a negative char would spread its sign over
        // the other half. The bytes FF 7F give 32767 and so 1.0; 00 80 give -32768 and so -1.0.
        const auto s = int16_t(uint16_t(uint8_t(raw[i])) | uint16_t(uint8_t(raw[i + 1])) << 8);
        out.push_back(s < 0 ? float(s) / 32768.0f : float(s) / 32767.0f);
    }
    return out;
}

// Gives the rate as text without soxi's line end, ready to compare with std::to_string of the
// reader's rate.
std::string soxRate(const fs::path& wav) {
    std::string rate = testsupport::runProgram({"soxi", "-r", wav.string()});
    while (!rate.empty() && rate.back() == '\n')
        rate.pop_back();
    return rate;
}

// Lowest byte first, as RIFF sizes are stored: 5 becomes 05 00 00 00. The list of chars keeps the
// zero bytes, which a plain C string would end at.
std::string le32(uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

// The same sound in other forms a WAV may take: its format chunk extensible (format 0xFFFE with the PCM
// sub-format), and an odd-sized chunk with its pad byte before the data.
std::string extensibleWav(const std::string& plain) {
    // These offsets hold only for a plain header: 12 bytes of RIFF, size and WAVE, then 8 of chunk
    // name and size, put the format's 16 bytes at 20 and the next chunk at 36. The test checks
    // that before calling this.
    const std::string format = plain.substr(20, 16);
    // Only the two bytes of the format tag are replaced; the 14 after them (channels, rates, bits)
    // stay. With the 24 bytes added behind them the chunk grows from 16 to 40. The explicit
    // lengths are needed because the literals contain zero bytes.
    std::string ext = "\xFE\xFF" + format.substr(2) + std::string("\x16\x00\x10\x00", 4) + le32(4) +
                      std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    const std::string rest = plain.substr(36);
    const std::string body = "WAVE" + std::string("fmt ") + le32(uint32_t(ext.size())) + ext + rest;
    // The RIFF size counts what follows it, so it is taken anew from the longer body; the data
    // chunk's own size stays as it was.
    return "RIFF" + le32(uint32_t(body.size())) + body;
}
std::string paddedChunkWav(const std::string& plain) {
    // The 28 bytes from offset 8 are WAVE and the whole format chunk. LIST states 5 bytes but 6
    // follow: the pad byte is not in the chunk's size, though it is in the RIFF size. A reader
    // that skips just 5 would look for the data chunk one byte early.
    const std::string body =
        plain.substr(8, 28) + "LIST" + le32(5) + std::string("abcde\0", 6) + plain.substr(36);
    return "RIFF" + le32(uint32_t(body.size())) + body;
}

TEST(CourseSounds, TheReaderDecodesEachSoundAsSoxDecodesItsWav) {
    testsupport::ScopedTempDir dir;
    coursebuild::BuildContext ctx;
    ctx.source = dir / "source";
    ctx.output = dir / "built";
    coursefixture::writeSources(ctx.source);
    const std::string plain = readBytes(ctx.source / "sounds/tone.wav");
    // extensibleWav and paddedChunkWav cut at fixed offsets, so the format chunk must come first
    // and be 16 bytes long; otherwise the test stops here.
    ASSERT_EQ(plain.substr(12, 8), std::string("fmt \x10\x00\x00\x00", 8)) << "sox writes a plain format";
    // Both variants go into the sounds folder before the build, so one run of the step converts
    // all three forms.
    writeText(ctx.source / "sounds/extensible.wav", extensibleWav(plain));
    writeText(ctx.source / "sounds/padded.wav", paddedChunkWav(plain));
    ASSERT_TRUE(coursebuild::buildSounds(ctx)) << testing::PrintToString(ctx.errors);

    struct Case {
        fs::path wav;
        fs::path store;
        std::string asset;
    };
    const std::vector<Case> cases{
        {ctx.source / "sounds/tone.wav", ctx.store(), "media\\tone.pcm"},
        {ctx.source / "sounds/extensible.wav", ctx.store(), "media\\extensible.pcm"},
        {ctx.source / "sounds/padded.wav", ctx.store(), "media\\padded.pcm"},
        // The sample course the build made.
        {fs::path(testsupport::sourceDir()) / "courses/sample/sounds/count.wav",
         fs::path(testsupport::builtCourse("sample")) / "store", "media\\count.pcm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asset);
        StoreOnDefaultPath path(c.store);
        const std::vector<float> expected = soxFloats(c.wav);
        // Without this, a sox run that gave nothing would be matched by a reader that gave
        // nothing.
        ASSERT_FALSE(expected.empty());
        QXAudio::orrindalAudioIO reader;
        ASSERT_TRUE(reader.OpenForReading(c.asset.c_str()));
        // In mono a frame is one sample, so the counts must agree. It stops the case on a
        // difference, as the buffer below is sized from the expected samples.
        ASSERT_EQ(reader.GetNumberOfFrames(), expected.size());
        QXAudio::AudioFormat format;
        ASSERT_TRUE(reader.GetAudioFormat(format));
        EXPECT_EQ(std::to_string(format.sampleRate), soxRate(c.wav));
        EXPECT_EQ(format.numChannels, 1);
        std::vector<float> got(expected.size());
        // The buffer works on got's own memory, so Read fills the vector that is compared
        // afterwards.
        QXAudio::AudioBuffer<float> buffer(got.data(), int(got.size()), 1);
        unsigned frames = unsigned(got.size());
        ASSERT_TRUE(reader.Read(&frames, &buffer));
        // Exact equality without a tolerance: soxFloats scales by the same two divisors as the
        // reader, so the floats have to match to the last bit.
        EXPECT_EQ(got, expected);
    }
}

// Builds the fixture's speech, then opens the written tracks by asset name through the program's
// own readers, and does the same with the sample course that the build tree already holds.
TEST(CourseSounds, SpeechReadsBackThroughTheTimelineReaders) {
    testsupport::ScopedTempDir dir;
    coursebuild::BuildContext ctx;
    ctx.source = dir / "source";
    ctx.output = dir / "built";
    coursefixture::writeSources(ctx.source);
    ASSERT_TRUE(coursebuild::buildSounds(ctx)) << testing::PrintToString(ctx.errors);

    // Times are in milliseconds from the start of the sound, here and in Phoneme.
    struct Word {
        uint32_t start, end;
        std::string text;
    };
    struct Phoneme {
        uint32_t start, end, code;
    };
    struct Case {
        fs::path store;
        std::string base;
        std::vector<Word> words;
        std::vector<Phoneme> phonemes;
    };
    const std::vector<Case> cases{
        // Touching words, a CR line end, a blank line, a comment and a word beyond ASCII; phonemes by symbol
        // (one and two code points) and by code.
        {ctx.store(),
         "media\\tone",
         {{0, 250, "tone"}, {250, 500, "naïve"}, {600, 750, "end"}},
         {{0, 100, 0x74},
          {100, 200, 0x0},
          {200, 300, 0x61026A},
          {300, 400, 0x650000},
          {400, 500, 0x20},
          {600, 750, 0x14B}}},
        {fs::path(testsupport::builtCourse("sample")) / "store",
         "media\\count",
         {{0, 300, "one"},
          {400, 700, "two"},
          {800, 1100, "three"},
          {1200, 1500, "four"},
          {1600, 1900, "five"}},
         {{0, 100, 0x77},
          {100, 200, 0x28C},
          {200, 300, 0x6E},
          {400, 550, 0x74},
          {550, 700, 0x75},
          {800, 900, 0x3B8},
          {900, 1000, 0x279},
          {1000, 1100, 0x69},
          {1200, 1300, 0x66},
          {1300, 1400, 0x254},
          {1400, 1500, 0x279},
          {1600, 1700, 0x66},
          {1700, 1800, 0x61026A},
          {1800, 1900, 0x76}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        StoreOnDefaultPath path(c.store);
        QXAudio::WordTrack words;
        ASSERT_TRUE(words.Open(FileVer((c.base + ".tms").c_str(), 1, 0)));
        // The count is settled before the loop, so that each index asked for exists and an extra
        // word in the track is not overlooked.
        ASSERT_EQ(words.GetNumWords(), int(c.words.size()));
        for (size_t i = 0; i < c.words.size(); ++i) {
            QXAudio::TimedString word;
            ASSERT_TRUE(words.GetWordDataAtIndex(int(i), word));
            EXPECT_EQ(word.startTime, c.words[i].start) << i;
            EXPECT_EQ(word.endTime, c.words[i].end) << i;
            EXPECT_EQ(std::string(word.text), c.words[i].text) << i;
        }
        QXAudio::PhonemeTrack phonemes;
        ASSERT_TRUE(phonemes.Open(FileVer((c.base + ".pho").c_str(), 1, 0)));
        ASSERT_EQ(phonemes.GetNumPhonemes(), int(c.phonemes.size()));
        for (size_t i = 0; i < c.phonemes.size(); ++i) {
            QXAudio::TimedLong phoneme;
            ASSERT_TRUE(phonemes.GetPhonemeDataAtIndex(int(i), phoneme));
            EXPECT_EQ(phoneme.startTime, c.phonemes[i].start) << i;
            EXPECT_EQ(phoneme.endTime, c.phonemes[i].end) << i;
            EXPECT_EQ(phoneme.value, c.phonemes[i].code) << i;
        }
    }
}

TEST(CourseSounds, FaultsFailTheStepWithFileAndLine) {
    struct Case {
        std::string name;
        // Writes the case's sounds folder.
        std::function<void(const fs::path& sounds)> write;
        std::vector<std::string> says;
    };
    // Gives the speech cases a valid x.wav of 750 ms, so that the fault found is the one in their
    // text and there is an end to check times against.
    const auto tone = [](const fs::path& sounds) { coursefixture::toneWav(sounds / "x.wav"); };
    // Returns a writer that runs later, in the loop below, so it captures the tone writer and the
    // text by copy; references would outlive what they refer to.
    const auto withWords = [tone](std::string words) {
        return [tone, words](const fs::path& sounds) {
            tone(sounds);
            writeText(sounds / "x.words", words);
        };
    };
    const auto withPhonemes = [tone](std::string phonemes) {
        return [tone, phonemes](const fs::path& sounds) {
            tone(sounds);
            writeText(sounds / "x.phonemes", phonemes);
        };
    };
    const std::vector<Case> cases{
        {"stereo",
         [](const fs::path& s) {
             soxWav(s / "x.wav", {"-r", "8000", "-c", "2", "-b", "16"}, {"synth", "0.1", "sine", "440"});
         },
         {"x.wav: 2 channels: only mono is taken"}},
        {"8 bits",
         [](const fs::path& s) {
             soxWav(s / "x.wav", {"-r", "8000", "-c", "1", "-b", "8"}, {"synth", "0.1", "sine", "440"});
         },
         {"x.wav: 8-bit samples: only 16-bit PCM is taken"}},
        {"floating point",
         [](const fs::path& s) {
             soxWav(s / "x.wav", {"-r", "8000", "-c", "1", "-e", "floating-point", "-b", "32"},
                    {"synth", "0.1", "sine", "440"});
         },
         {"x.wav: not PCM (format 3)"}},
        {"A-law",
         [](const fs::path& s) {
             soxWav(s / "x.wav", {"-r", "8000", "-c", "1", "-e", "a-law"}, {"synth", "0.1", "sine", "440"});
         },
         {"x.wav: not PCM (format 6)"}},
        {"not a WAV",
         [](const fs::path& s) { writeText(s / "x.wav", "ID3 not a wave file at all"); },
         {"x.wav: not a RIFF WAVE file"}},
        {"cut short",
         [tone](const fs::path& s) {
             // The first half keeps the header, so the data chunk still states its full length
             // while about half of the bytes are there.
             tone(s);
             const std::string whole = readBytes(s / "x.wav");
             writeText(s / "x.wav", whole.substr(0, whole.size() / 2));
         },
         {"x.wav: the chunk \"data\" runs past the end of the file"}},
        {"words out of order",
         withWords("0 100 one\n300 400 three\n200 300 two\n"),
         {"x.words: line 3: starts at 200 ms, before the entry above ends (400 ms)"}},
        {"words overlapping",
         withWords("0 300 one\n250 400 two\n"),
         {"x.words: line 2: starts at 250 ms, before the entry above ends (300 ms)"}},
        {"word past the end",
         withWords("0 100 one\n700 751 two\n"),
         {"x.words: line 2: ends at 751 ms, beyond the sound's end (750 ms)"}},
        {"word ending where it starts",
         withWords("100 100 one\n"),
         {"x.words: line 1: starts at 100 ms, not before its end 100 ms"}},
        {"words without times",
         withWords("one two three\n\n5 x four\n"),
         {"x.words: line 1: expected \"<start ms> <end ms> ...\"", "x.words: line 3: expected"}},
        {"word missing", withWords("0 100\n"), {"x.words: line 1: no word after the times"}},
        {"word not UTF-8", withWords("0 100 caf\xE9\n"), {"x.words: line 1: the word is not UTF-8"}},
        {"unknown phoneme",
         withPhonemes("0 100 t\n# a comment\n100 200 q\n200 300 0x12345\n"),
         {"x.phonemes: line 3: unknown phoneme \"q\"", "x.phonemes: line 4: unknown phoneme \"0x12345\""}},
        {"two phonemes on a line",
         withPhonemes("0 100 t ə\n"),
         {"x.phonemes: line 1: expected one phoneme after the times"}},
        {"phoneme past the end", withPhonemes("0 800 t\n"), {"x.phonemes: line 1: ends at 800 ms"}},
        {"speech without its sound",
         [](const fs::path& s) { writeText(s / "y.words", "0 100 one\n"); },
         {"y.words: speech without its sound y.wav"}},
        {"name that is no asset name",
         [](const fs::path& s) { coursefixture::toneWav(s / "my tone.wav"); },
         {"my tone.wav: a sound's name may hold ASCII letters (a to z, A to Z), digits"}},
        {"names differing in case",
         [](const fs::path& s) {
             // Needs a file system that tells letter case apart; elsewhere the second call would
             // write over the first file.
             coursefixture::toneWav(s / "Tone.wav");
             coursefixture::toneWav(s / "tone.wav");
         },
         {"another sound has the same name in other letter case"}},
        {"another kind of file",
         [](const fs::path& s) { writeText(s / "notes.txt", "to do"); },
         {"notes.txt: not a sound (.wav) or its speech (.words, .phonemes)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedTempDir dir;
        coursebuild::BuildContext ctx;
        ctx.source = dir / "source";
        ctx.output = dir / "built";
        // The writers only put files into this folder, so it has to be there before they run.
        fs::create_directories(ctx.source / "sounds");
        c.write(ctx.source / "sounds");
        // Does not stop the case, so the messages are still checked, and shown, when the step
        // wrongly succeeds.
        EXPECT_FALSE(coursebuild::buildSounds(ctx));
        for (const std::string& says : c.says) {
            // Each wanted text may be in any of the errors: their order is not checked, and errors
            // beyond the wanted ones are accepted.
            bool found = false;
            for (const std::string& error : ctx.errors)
                found = found || error.find(says) != std::string::npos;
            EXPECT_TRUE(found) << says << "\n" << testing::PrintToString(ctx.errors);
        }
    }
}

} // namespace coursesoundstest
