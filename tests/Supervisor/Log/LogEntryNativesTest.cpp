// The log entry, user status and assessment natives through the script machine over a real event log: event
// types by name, the record's customisation (and its transaction copy), the record's start time against Python's
// time.localtime, identifiers read back by Python's uuid, and a log that was shut down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Supervisor/Log/SuperLog.h"
#include "Supervisor/Log/SuperLogFakes.h"
#include "Supervisor/SuperNativesTestSupport.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/ScopedTimeZone.h"

namespace logentrynativestest {

using supernativestest::ScriptMachine;

// Drives the script-facing log functions by name through ScriptMachine, with a real SuperLog
// behind them and a fake host supplying activity, scoring and clock. A test changes the host's
// fields, runs a script function with IVariant arguments and compares the text or number it
// returns, looking into the log's current record where the answer alone is not enough. The log and
// its script side are installed globally around each test. Customisation lives in the log and
// carries over from call to call, so the order of calls within a test matters.
class LogEntryNatives : public ::testing::Test {
protected:
    void SetUp() override {
        superengine::ISuperLog::install(&log);
        supapi::ScriptLog::install(&scripts);
    }
    // Runs before the fixture's members are destroyed, so the installed pointers are cleared, in
    // reverse order, while the objects behind them still exist.
    void TearDown() override {
        supapi::ScriptLog::install(nullptr);
        superengine::ISuperLog::install(nullptr);
    }
    // Flattens a copy of the current record into name and type pairs, oldest entry first; the list
    // is empty when there is no open record.
    std::vector<std::pair<std::string, int>> entries() {
        ISuperLogRecord record;
        log.currentRecord(record);
        std::vector<std::pair<std::string, int>> out;
        for (const auto& entry : record.m_entries)
            out.emplace_back(std::string(entry->m_name), entry->m_eventType);
        return out;
    }
    // name|category|scored after one customisation step.
    std::string step(int which, const char* text, int mode) {
        return m.text("customizeParts", {IVariant(which), IVariant(text), IVariant(mode)});
    }

    // The declaration order matters: host needs the folder's path and log needs the host's
    // address. Destruction runs the other way, so the log goes while its host and folder are still
    // there.
    testsupport::ScopedTempDir dir;
    superlogfakes::FakeHost host{dir.path()};
    superengine::SuperLog log{&host};
    superengine::SuperLogScripts scripts;
    ScriptMachine m;
};

TEST_F(LogEntryNatives, EventTypesAreFoundByTheirExactName) {
    const struct {
        const char* name;
        int type;
    } cases[] = {{"Error", 0},          {"AnswerCorrect", 19}, {"answercorrect", 255},
                 {"OrfActivityEvent", 40}, {"TransCommit", 36}, {"Nonsense", 255}};
    // The first event opens the record (with its context entry).
    m.text("log", {IVariant("Event"), IVariant("open"), IVariant("")});
    // The expected answer is the host's default activity as name, category, scored and difficulty.
    // The event type does not affect it, so it is the same for known and unknown names.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ISuperLogRecord before;
        log.currentRecord(before);
        EXPECT_EQ(m.text("log", {IVariant(c.name), IVariant("entry"), IVariant("payload")}),
                  "Reading.Cats|Teach|true|2");
        ISuperLogRecord after;
        log.currentRecord(after);
        // One script call logs twice, first with the payload and then without data, so walking
        // back from the newest entry meets the one without data first. The assertion stops the
        // test before the iterator could run past a shorter list.
        ASSERT_EQ(after.m_entries.size(), before.m_entries.size() + 2);
        auto it = after.m_entries.rbegin();
        EXPECT_EQ(std::string((*it)->m_name), "entry without data");
        EXPECT_TRUE((*it)->m_data.isNull());
        ++it;
        EXPECT_EQ((*it)->m_eventType, c.type);
        EXPECT_EQ((*it)->m_data.toString(), "payload") << "a copy of the script's variant";
    }
    // The type's printed name for 255.
    QXString<char> name;
    superengine::SuperLogTypes::typeToString(name, 255);
    EXPECT_EQ(name, "Unknown");
}

TEST_F(LogEntryNatives, CustomisationModesAndCategories) {
    // The activity is unscored, so a "true" below can only come from score mode 2.
    host.activity = {"Cats", "Teach", 3, "Score"};
    host.scored = false;
    // Name mode 1 puts the text before the activity's name, 2 after it and 3 in its place, even
    // when empty; 0 and 9 leave the name alone. Categories match by exact case, so "review" gives
    // the activity's "Teach". No row inherits from the one before: "Nope" after "Bench" gives
    // "Teach" again.
    const struct {
        const char* category;
        const char* name;
        int nameMode;
        int scoreMode;
        const char* expected;
    } customize[] = {
        {"", "Big", 0, 0, "Cats|Teach|false"},
        {"", "Big", 1, 0, "BigCats|Teach|false"},
        {"", "Big", 2, 2, "CatsBig|Teach|true"},
        {"Review", "Big", 3, 1, "Big|Review|false"},
        {"review", "Big", 9, 3, "Cats|Teach|false"},
        {"Bench", "", 1, 0, "Cats|Bench|false"},
        {"Bench", "", 3, 0, "|Bench|false"},
        {"Nope", "X", 2, 2, "CatsX|Teach|true"},
    };
    for (const auto& c : customize) {
        SCOPED_TRACE(std::string(c.category) + "/" + c.name + "/" + std::to_string(c.nameMode));
        EXPECT_EQ(m.text("customize", {IVariant(c.category), IVariant(c.name), IVariant(c.nameMode),
                                       IVariant(c.scoreMode)}),
                  c.expected);
    }
    // One part at a time: 0 name, 1 category, 2 score, 3 clear (the record itself is not scored).
    const struct {
        int which;
        const char* text;
        int mode;
        const char* expected;
    } parts[] = {
        {3, "", 0, "Cats|Teach|false"},         {0, "Pre", 1, "PreCats|Teach|false"},
        {1, "Review", 0, "PreCats|Review|false"}, {1, "review", 0, "PreCats|Review|false"},
        {2, "", 2, "PreCats|Review|true"},      {0, "Post", 7, "Cats|Review|true"},
        {1, "", 0, "Cats|Teach|true"},          {2, "", 3, "Cats|Teach|false"},
        {2, "", 2, "Cats|Teach|true"},          {0, "Only", 3, "Only|Teach|true"},
    };
    // Here each row builds on the last. The rejected "review" leaves "Review" standing, while an
    // empty category returns to "Teach". Name mode 7 drops the earlier "Pre" and score mode 3
    // drops the forced score, so both fall back to the activity's own values.
    for (const auto& p : parts) {
        SCOPED_TRACE(std::to_string(p.which) + " " + p.text);
        EXPECT_EQ(step(p.which, p.text, p.mode), p.expected);
    }
    // The next activity's record keeps the customisation; a transaction works on a copy.
    host.activity = {"Dogs", "Fluency", 1, "S"};
    host.scored = false;
    // The category is already empty, so this step changes nothing and serves to read the state:
    // name mode 3 still gives "Only", while "Fluency" comes from the new activity.
    EXPECT_EQ(step(1, "", 0), "Only|Fluency|true") << "scored kept";
    EXPECT_EQ(m.text("log", {IVariant("Event"), IVariant("e"), IVariant("")}), "Only|Fluency|true|1");
    log.beginTransaction();
    // A new name step replaces the old one entirely: mode 2 gives "Dogs" + "Inside", with no trace
    // of "Only".
    EXPECT_EQ(step(0, "Inside", 2), "DogsInside|Fluency|true");
    log.rollbackTransaction();
    EXPECT_EQ(step(1, "", 0), "Only|Fluency|true") << "rolled back with the transaction";
    log.beginTransaction();
    step(0, "Kept", 1);
    log.commitTransaction();
    EXPECT_EQ(step(1, "", 0), "KeptDogs|Fluency|true");
}

TEST_F(LogEntryNatives, StartTimeFieldsAreTheLocalCalendarsAsPythonReadsThem) {
    const char* const zones[] = {"UTC", "America/New_York", "Asia/Kolkata"};
    // The two instants fall in January and July, so New York is read in both winter and summer
    // time; Kolkata adds an offset with a half hour.
    for (uint64_t now : {uint64_t(1579000000), uint64_t(1719999999)}) {
        for (const char* zone : zones) {
            SCOPED_TRACE(std::string(zone) + " " + std::to_string(now));
            testsupport::ScopedTimeZone tz(zone);
            // A record lasts as long as its activity and keeps its start time, so each round needs
            // a name of its own, such as "At1579000000UTC", for the new clock value to count.
            host.activity = {"At" + QXString<char>(std::to_string(now)) + zone, "Teach", 1, ""};
            host.now = now;
            std::string fields;
            for (int field = 0; field < 6; ++field)
                fields += std::to_string(m.run("startField", {IVariant(field)}).toInt32()) + " ";
            // Python gives the full year and months from 1, so 2020 and January become 120 and 0,
            // as in C's struct tm. The end=' ' matches the trailing space of the fields joined
            // above.
            const std::string python = testsupport::runProgram(
                {"/usr/bin/python3", "-c",
                 "import time; t = time.localtime(" + std::to_string(now) +
                     "); print(t.tm_year - 1900, t.tm_mon - 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, end=' ')"});
            EXPECT_EQ(fields, python);
        }
    }
    testsupport::ScopedTimeZone utc("UTC");
    host.activity = {"January", "Teach", 1, ""};
    host.now = 1579000000; // 2020-01-14
    EXPECT_EQ(m.run("startField", {IVariant(0)}).toInt32(), 120);
    EXPECT_EQ(m.run("startField", {IVariant(1)}).toInt32(), 0);
}

TEST_F(LogEntryNatives, NewIdentifiersReadBackUnchangedByPythonsUuid) {
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i) {
        const std::string out = m.text("guid", {});
        // The script's answer carries more text after the identifier, so only the part before the
        // first space is kept.
        ids.push_back(out.substr(0, out.find(' ')));
        // 32 hex digits and 4 hyphens.
        ASSERT_EQ(ids.back().size(), 36u);
        EXPECT_EQ(ids.back().find_first_not_of("0123456789abcdef-"), std::string::npos) << ids.back();
    }
    EXPECT_NE(ids[0], ids[1]);
    std::string program = "import uuid\nfor t in [";
    for (const std::string& id : ids)
        program += "'" + id + "',";
    program += "]:\n    print(str(uuid.UUID(t)), end=' ')";
    std::string expected;
    for (const std::string& id : ids)
        expected += id + " ";
    // uuid.UUID prints the canonical lower-case form, so equality shows that digits, their order
    // and the hyphens are already canonical.
    EXPECT_EQ(testsupport::runProgram({"/usr/bin/python3", "-c", program}), expected);
    EXPECT_EQ(m.bridge().m_resources.takeAllScriptOwned().size(), 0u) << "each released by Variant.Release";
}

TEST_F(LogEntryNatives, AShutDownLogAnswersEmptyAndKeepsNoCustomisation) {
    step(0, "Name", 3);
    log.shutdown();
    // Counted after the shutdown, so the comparison below concerns the late event alone.
    const size_t before = entries().size();
    EXPECT_EQ(m.text("log", {IVariant("Event"), IVariant("late"), IVariant("x")}), "||false|0");
    EXPECT_EQ(entries().size(), before);
    EXPECT_EQ(m.text("customize", {IVariant("Review"), IVariant("N"), IVariant(3), IVariant(2)}), "||false");
    testsupport::ScopedTimeZone utc("UTC");
    // Start time 0 is 1970, hence 70. UTC is set because in a zone west of it that instant still
    // falls in 1969.
    EXPECT_EQ(m.run("startField", {IVariant(0)}).toInt32(), 70) << "the epoch";
}

} // namespace logentrynativestest
