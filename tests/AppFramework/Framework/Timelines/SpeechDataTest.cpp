// Speech data of audio tracks: the phoneme table entry by entry against a table extracted from its
// description, timed words (".tms") and phonemes (".pho") read from files our writer makes, their lookups,
// the reports of damaged files, and the speech settings through a file's string table.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/Timelines/PhonemeTrack.h"
#include "AppFramework/Framework/Timelines/SpeechInfo.h"
#include "AppFramework/Framework/Timelines/WordTrack.h"
#include "AudioEngineMix/Source/core/AudioErrorHandler.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/ResTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"

namespace speechdatatest {

using namespace QXAudio;

// Times are in milliseconds. The end is exclusive, as the lookups at 1100 and 1900 below show.
struct Word {
    uint32_t start;
    uint32_t end;
    std::string text;
};

// Passes the size explicitly, because the data contains zero bytes that would otherwise end the
// string early.
std::string speechBytes(const MemStorage& s) {
    return std::string(reinterpret_cast<const char*>(s.m_buffer.data()), s.m_buffer.size());
}

// Layout: four signature bytes, the version, four zero bytes, the count, then start, end and text
// of each word. UINT32_MAX as count stands for the real number of words, and any other value is
// written as given, so the header can disagree with the content.
std::string tmsFile(const std::vector<Word>& words, const char* sig = "TMSS", uint32_t count = UINT32_MAX) {
    MemStorage s(true);
    s.WriteRaw(sig, 4);
    s.WriteSig(0x10005);
    // The length is given because a string literal of zero bytes has no length that could be
    // measured.
    s.WriteRaw("\0\0\0\0", 4);
    s << (count == UINT32_MAX ? uint32_t(words.size()) : count);
    for (const Word& w : words)
        s << w.start << w.end << QXString<char>(w.text);
    return speechBytes(s);
}

// Same header as the word files, but the version can be chosen too, for the test of a version the
// reader refuses.
std::string phoFile(const std::vector<TimedLong>& entries, const char* sig = "PHOS",
                    uint32_t version = 0x10005, uint32_t count = UINT32_MAX) {
    MemStorage s(true);
    s.WriteRaw(sig, 4);
    s.WriteSig(version);
    s.WriteRaw("\0\0\0\0", 4);
    s << (count == UINT32_MAX ? uint32_t(entries.size()) : count);
    // The file holds start, end, value, while the braces in the tests list the value first: {0x6F,
    // 0, 100} is written as 0, 100, 0x6F.
    for (const TimedLong& e : entries)
        s << e.startTime << e.endTime << e.value;
    return speechBytes(s);
}

// Reports of the audio error hook while it lives.
class SpeechReports {
public:
    // Installs the hook and empties the list, since the static list outlives the object and may
    // still hold reports of an earlier test.
    SpeechReports() {
        m_previous = AudioErrorHandler::SetReportHandler(&record);
        list().clear();
    }
    // Puts the earlier handler back, so reports after the test do not end up in the list.
    ~SpeechReports() { AudioErrorHandler::SetReportHandler(m_previous); }
    // Static, because the hook is a plain function without an object to reach. All instances share
    // this one list.
    static std::vector<std::pair<std::string, int>>& list() {
        static std::vector<std::pair<std::string, int>> reports;
        return reports;
    }

private:
    static void record(bool, const char* message, int code) { list().emplace_back(message, code); }
    AudioErrorHandler::ReportHandler m_previous;
};

class SpeechData : public testing::Test {
protected:
    // The store is registered first because the path refers to it by name. TearDown undoes the two
    // steps in reverse order.
    void SetUp() override {
        AssetStoreMgr::registerStore("speechTests", m_store.get());
        AssetStoreMgr::StoreConfig config;
        AssetStoreMgr::registerPath("default", "speechTests", config);
    }
    void TearDown() override {
        AssetStoreMgr::unregisterPath("default");
        AssetStoreMgr::unregisterStore(m_store.get());
    }
    void add(const std::string& name, const std::string& bytes) {
        m_store->add(name, 1, uint32_t(bytes.size()), bytes);
    }

    // Holds a counted reference for the whole test, while the registration is given only the raw
    // pointer.
    CountedPointer<restest::MemLocalStore> m_store{new restest::MemLocalStore};
    SpeechReports m_reports;
};

// Each line has a hexadecimal code, a name and a decimal mouth shape, separated by tabs. The codes
// are collected so that the second half can prove its unknown codes are absent from the table.
TEST(SpeechPhonemes, TableMatchesTheExtractedTableEntryByEntry) {
    std::ifstream table(testsupport::dataPath("AppFramework/phonemes.tsv"));
    std::string line;
    std::vector<unsigned> codes;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string hex, name, mouth;
        std::getline(fields, hex, '\t');
        std::getline(fields, name, '\t');
        std::getline(fields, mouth, '\t');
        const unsigned code = unsigned(std::stoul(hex, nullptr, 16));
        QXString<char> got;
        LWVAudio::PhonemeToString(code, got);
        EXPECT_EQ(got, name) << hex;
        EXPECT_EQ(LWVAudio::PhonemeToMouth(code), unsigned(std::stoul(mouth))) << hex;
        codes.push_back(code);
    }
    // If the table cannot be opened, the loop runs zero times and checks nothing. This assertion
    // turns that into a failure.
    ASSERT_FALSE(codes.empty());
    // Codes next to listed ones, and a lone second code point, are unknown: " " and the rest shape.
    for (unsigned code : {0x1u, 0x63u, 0x71u, 0x6F0000u, 0x28Bu, 0x61026Bu, 0xFFFFFFFFu}) {
        // Guards the test itself: a code that was listed in the table would make the two checks
        // below meaningless.
        ASSERT_EQ(std::count(codes.begin(), codes.end(), code), 0);
        QXString<char> got;
        LWVAudio::PhonemeToString(code, got);
        EXPECT_EQ(got, " ") << std::hex << code;
        EXPECT_EQ(LWVAudio::PhonemeToMouth(code), 2u) << std::hex << code;
    }
    // Fixed values that do not come from the table file. The whole code is looked up and not just
    // its leading part: 0x6F gives shape 5, but 0x6F028A gives 1.
    EXPECT_EQ(LWVAudio::PhonemeToMouth(0x6F), 5u);
    EXPECT_EQ(LWVAudio::PhonemeToMouth(0x6F028A), 1u);
    EXPECT_EQ(LWVAudio::PhonemeToMouth(0x2A3), 0u);
}

TEST_F(SpeechData, WordsAreFoundByTimeIndexAndClipping) {
    add("line.tms",
        tmsFile({{900, 1100, "once"}, {1200, 1900, "upon"}, {1900, 2300, "a"}, {2300, 2301, "time"}}));
    WordTrack track;
    EXPECT_TRUE(track.Open(FileVer("line.tms", 0, 0)));
    ASSERT_EQ(track.GetNumWords(), 4);
    struct Case {
        unsigned ms;
        const char* word;
        unsigned index;
    };
    // A word covers its start but not its end: "once" is found at 900 and 1099, not at 1100. The
    // index counts from 1, so 0 can mean that no word was found.
    const Case cases[] = {
        {899, "", 0},      {900, "once", 1},  {1099, "once", 1},
        {1100, "", 0},     {1899, "upon", 2}, {1900, "a", 3}, // touching words: the second one
        {2300, "time", 4}, {2301, "", 0},
    };
    for (const Case& c : cases) {
        // Preset to a value no lookup returns, so a call that leaves the index untouched is
        // noticed.
        unsigned index = 99;
        EXPECT_EQ(track.GetWordAtTime(c.ms, index), c.word) << c.ms;
        EXPECT_EQ(index, c.index) << c.ms;
        // Filled with old content, because a miss must clear the text and not only return false.
        TimedString data{1, 2, "stale"};
        EXPECT_EQ(track.GetWordDataAtTime(c.ms, data, index), c.index != 0) << c.ms;
        EXPECT_EQ(data.text, c.word);
    }
    // Only words lying wholly inside the range are kept. "once" starts at 900, before it, and "a"
    // ends at 2300, after it, so "upon" from 1200 to 1900 remains.
    const std::vector<TimedString> clipped = track.GetClippedWords(1000, 2000);
    ASSERT_EQ(clipped.size(), 1u);
    EXPECT_EQ(clipped[0].text, "upon");
    EXPECT_EQ(track.GetClippedWords(0, 5000).size(), 4u);
    TimedString word{7, 8, "stale"};
    // Here the index counts from 0, unlike the one returned by the time lookups: 3 is the fourth
    // word.
    EXPECT_TRUE(track.GetWordDataAtIndex(3, word));
    EXPECT_EQ(word.startTime, 2300u);
    // One below the first and one past the last index. Both must fail and reset every field of the
    // output.
    for (int bad : {-1, 4}) {
        word = TimedString{7, 8, "stale"};
        EXPECT_FALSE(track.GetWordDataAtIndex(bad, word));
        EXPECT_EQ(word.startTime, 0u);
        EXPECT_EQ(word.endTime, 0u);
        EXPECT_EQ(word.text, "");
    }
}

// Open returns true in all these cases, so damage shows only in the number of words and in the
// log. A missing file is not logged at all.
TEST_F(SpeechData, DamagedWordFilesKeepWhatWasReadAndLog) {
    const std::string longWord(LWVAudio::kMaxWordBytes + 1, 'w');
    struct Case {
        const char* what;
        std::string bytes;
        size_t words;
        bool logged;
    };
    // Words read before the damage stay: the cut at 22 bytes and the oversized second word each
    // leave one. A count the file cannot hold is refused first, so not even its one intact word is
    // kept.
    const std::vector<Case> cases = {
        {"missing", "", 0, false},
        {"signature", tmsFile({{1, 2, "a"}}, "TMSX"), 0, true},
        {"cut in the second word", tmsFile({{1, 2, "one"}, {3, 4, "two"}}).substr(0, 22), 1, true},
        {"count beyond the file", tmsFile({{1, 2, "one"}}, "TMSS", 0x7FFFFFF0), 0, true},
        {"word above the limit", tmsFile({{1, 2, "ok"}, {3, 4, longWord}}), 1, true},
    };
    for (const Case& c : cases) {
        // Empty bytes stand for the missing file: nothing is added, and the name opened below is
        // one the store never received.
        if (!c.bytes.empty())
            add("bad.tms", c.bytes);
        // A new capture for each case, so the expected number of messages is exactly one or none.
        testsupport::LogCapture log;
        WordTrack track;
        EXPECT_TRUE(track.Open(FileVer(c.bytes.empty() ? "none.tms" : "bad.tms", 0, 0))) << c.what;
        EXPECT_EQ(size_t(track.GetNumWords()), c.words) << c.what;
        EXPECT_EQ(log.matching("Corrupt file: ").size(), c.logged ? 1u : 0u) << c.what;
    }
    // An empty file: no words, nothing logged.
    add("empty.tms", "");
    testsupport::LogCapture log;
    WordTrack empty;
    EXPECT_TRUE(empty.Open(FileVer("empty.tms", 0, 0)));
    EXPECT_EQ(empty.GetNumWords(), 0);
    EXPECT_TRUE(log.matching("Corrupt file: ").empty());
}

TEST_F(SpeechData, PhonemesAreFoundFromTheHintForward) {
    add("mouth.pho", phoFile({{0x6F, 0, 100}, {0x6D, 100, 250}, {0x61026A, 250, 400}}));
    PhonemeTrack track;
    ASSERT_TRUE(track.Open(FileVer("mouth.pho", 0, 0)));
    EXPECT_TRUE(track.IsLoaded());
    // The search starts at the hint and writes back the index it found. For 120 it moves from 0 to
    // entry 1, which covers 100 to 250, and for 399 on to entry 2.
    unsigned hint = 0;
    EXPECT_EQ(track.GetPhonemeAtTime(120, &hint), 0x6Du);
    EXPECT_EQ(hint, 1u);
    EXPECT_EQ(track.GetPhonemeAtTime(399, &hint), 0x61026Au);
    EXPECT_EQ(hint, 2u);
    // A hint past the entry that covers the time: silence, and the hint stays.
    EXPECT_EQ(track.GetPhonemeAtTime(50, &hint), 0u);
    EXPECT_EQ(hint, 2u);
    // Without a hint the search starts at the first entry, so the time that was missed with hint 2
    // is found.
    EXPECT_EQ(track.GetPhonemeAtTime(50, nullptr), 0x6Fu);
    EXPECT_EQ(track.GetPhonemeAtTime(400, nullptr), 0u);
    // A hint beyond the three entries finds nothing and reads no entry outside the list.
    unsigned far = 100;
    EXPECT_EQ(track.GetPhonemeAtTime(50, &far), 0u);
    // Preset to nonzero values, so the sum is 0 only if the failed lookup cleared the fields.
    TimedLong entry{1, 2, 3};
    EXPECT_FALSE(track.GetPhonemeDataAtTime(500, entry, nullptr));
    EXPECT_EQ(entry.value + entry.startTime + entry.endTime, 0u);
    hint = 0;
    ASSERT_TRUE(track.GetPhonemeDataAtTime(260, entry, &hint));
    EXPECT_EQ(entry.startTime, 250u);
    EXPECT_EQ(hint, 2u);
    EXPECT_TRUE(track.GetPhonemeDataAtIndex(0, entry));
    EXPECT_EQ(entry.value, 0x6Fu);
    EXPECT_FALSE(track.GetPhonemeDataAtIndex(3, entry));
    EXPECT_EQ(entry.value, 0u);
}

// Unlike the word track, Open returns false in every case here, even for a missing file, and at
// least one report is made. Entries read before the damage are still kept.
TEST_F(SpeechData, DamagedPhonemeFilesAreReported) {
    struct Case {
        const char* what;
        std::string name;
        std::string bytes;
        std::vector<std::pair<std::string, int>> reports;
        int kept;
    };
    // How much survives depends on the cut. With 24 bytes the first entry is read and kept. With
    // 18 bytes too little is left for the two entries announced, so none is kept, as with the
    // count of 1000000.
    const std::vector<Case> cases = {
        {"version 0x10006",
         "new.pho",
         phoFile({{1, 0, 5}}, "PHOS", 0x10006),
         {{"Corrupt phoneme file detected: [IException(4101) ResStorage::Read]new.pho (0)\n", 1}},
         0},
        {"signature",
         "sig.pho",
         phoFile({{1, 0, 5}}, "PHOX"),
         {{"Invalid signature in phoneme file: sig.pho (0). Sig = 50484f58", -1},
          {"Corrupt phoneme file detected: [IException(4096) Invalid Signature.]sig.pho (0)\n", 1}},
         0},
        {"cut in the second entry",
         "cut.pho",
         phoFile({{0x61026A, 0, 5}, {0x61026A, 5, 9}}).substr(0, 24),
         {},
         1},
        {"cut in the count's reach", "short.pho", phoFile({{1, 0, 5}, {2, 5, 9}}).substr(0, 18), {}, 0},
        {"count beyond the file", "count.pho", phoFile({{1, 0, 5}}, "PHOS", 0x10005, 1000000), {}, 0},
        {"missing", "missing.pho", "", {}, 0},
    };
    for (const Case& c : cases) {
        if (!c.bytes.empty())
            add(c.name, c.bytes);
        // The list is shared and static, so the reports of the previous case must be removed
        // first.
        SpeechReports::list().clear();
        PhonemeTrack track;
        EXPECT_FALSE(track.Open(FileVer(c.name, 0, 0))) << c.what;
        EXPECT_EQ(track.GetNumPhonemes(), c.kept) << c.what;
        const auto& got = SpeechReports::list();
        // Stops here when there is no report, because back() below must not be called on an empty
        // list.
        ASSERT_FALSE(got.empty()) << c.what;
        if (!c.reports.empty()) {
            EXPECT_EQ(got, c.reports) << c.what;
        } else {
            EXPECT_EQ(got.back().second, 1) << c.what;
            // A search limited to position 0 tests whether the text starts with this prefix. The
            // exception's code and wording are left open in these cases.
            EXPECT_EQ(got.back().first.rfind("Corrupt phoneme file detected: [IException(", 0), 0u) << c.what;
        }
    }
}

TEST(SpeechSettings, RoundTripThroughTheFileStringTable) {
    SpeechInfo written;
    written.m_actorNode = UniqueString::Get("Actors\\Owl");
    written.m_mouthNode = UniqueString::Get("Beak");
    written.m_dialogue = "Who goes there?";
    written.m_voice = 3;
    written.m_pitch = 170;
    written.m_rate = 90;
    written.m_vmode = 1;
    written.m_contour = 400;
    for (bool full : {true, false}) {
        FileBase writer("writer");
        // Fills the first places of the table, so the node names do not get the first ids and a
        // reader that mixed up positions would be noticed.
        writer.GetStringTable().RegisterString(UniqueString::GetEmpty());
        writer.GetStringTable().RegisterString(UniqueString::Get("Something else"));
        // Must come before Write, which stores the node names as places in this table.
        written.RegisterSharedResources(writer);
        MemStorage out(true);
        written.Write(&writer, full, out);

        // The reading file's table holds the same strings in the same places, as a table read from the file.
        FileBase reader("reader");
        // Cleared before copying, so each string gets the same place as in the writer's table. An
        // entry left at the front would shift every id.
        reader.GetStringTable().clear();
        for (const QXString<char>* s : writer.GetStringTable().strings())
            reader.GetStringTable().AppendString(s);
        MemStorage in(out, false);
        SpeechInfo read;
        read.Read(&reader, full, in);
        EXPECT_EQ(read.m_actorNode, written.m_actorNode);
        EXPECT_EQ(read.m_mouthNode, written.m_mouthNode);
        // Without the full form only the node names travel. The other settings checked here keep
        // the defaults of a new object: no dialogue, pitch 150, rate 200, contour 0.
        EXPECT_EQ(read.m_dialogue, full ? written.m_dialogue : "");
        EXPECT_EQ(read.m_pitch, full ? 170u : 150u);
        EXPECT_EQ(read.m_rate, full ? 90u : 200u);
        EXPECT_EQ(read.m_contour, full ? 400u : 0u);
        // Nothing may be left over, so reader and writer agree on the extent of both forms.
        EXPECT_EQ(in.Remaining(), 0u);
    }
    // Ids past the end of the table read as its entry 0.
    FileBase reader("short");
    reader.GetStringTable().RegisterString(UniqueString::GetEmpty());
    MemStorage in(false);
    MemStorage ids(true);
    // The table has a single entry, so both ids lie past its end. These two numbers are the whole
    // record, because the short form holds nothing but the node names.
    ids << 7u << 9u;
    in = ids.m_buffer;
    SpeechInfo read;
    read.Read(&reader, false, in);
    EXPECT_EQ(read.m_actorNode, UniqueString::GetEmpty());
    EXPECT_EQ(read.m_mouthNode, UniqueString::GetEmpty());
}

} // namespace speechdatatest
