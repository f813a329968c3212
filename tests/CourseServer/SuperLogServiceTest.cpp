// "SuperLog" of the course server through the program's own learner event log and its upload client: ada's
// records, made and uploaded as the Supervisor's log makes them, are in the dump in order with their entries;
// a record sent again is kept once; records of a token that is no open session of its learner, damaged
// records and records in the clear are refused the way the client expects; a server killed right after it
// acknowledged keeps every acknowledged record; any bytes a record carries make valid JSON in the dump.
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CourseServer/CourseClientSupport.h"
#include "CourseServer/CourseDump.h"
#include "Net/Client/IClient.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/Request.h"
#include "NetClient/IAdmin.h"
#include "NetClient/NSuperLog.h"
#include "Supervisor/Log/SuperLog.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/Threads.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace superlogservicetest {

using courseclient::CourseDump;
using courseclient::integer;
using courseclient::length;
using courseclient::text;
using String = QXString<char>;

unsigned char type(const char* name) {
    return superengine::SuperLogTypes::stringToType(name);
}

// The learner event log's host as the Supervisor of the logged-in learner answers it, with the activity the
// test sets; the session, the server clock, the network and the upload are the program's own (the login
// client and NSuperLog).
class CourseLogHost : public superengine::SuperLogHost {
public:
    explicit CourseLogHost(std::string folder) : m_folder(std::move(folder)) {}
    bool loggedIn() override { return true; }
    bool supervisorLoaded() override { return true; }
    bool currentActivity(superengine::SuperLogActivity& out, bool& scored) override {
        out = activity;
        scored = !activity.scoring.empty();
        return true;
    }
    String activityPath() override { return "Sample." + activity.name; }
    bool inTransaction() override { return false; }
    String folder() override { return String(m_folder); }

    superengine::SuperLogActivity activity;

private:
    std::string m_folder;
};

// A record as the event log closes it: its activity, a start and entries of (name, type, offset, data).
struct EntrySpec {
    std::string name;
    const char* type;
    unsigned offset;
    IVariant data;
};
ISuperLogRecord makeRecord(const std::string& activity, uint64_t start,
                           const std::vector<EntrySpec>& entries) {
    ISuperLogRecord record;
    record.m_startTime = start;
    record.m_activityName = activity;
    record.m_activityCategory = "Numbers";
    record.m_activityDifficulty = 2;
    record.m_activityScoring = "Stars";
    record.m_flag = true;
    for (const EntrySpec& e : entries)
        record.m_entries.emplace_back(new ISuperLogEntry(e.name, type(e.type), e.offset, e.data));
    return record;
}

ITime fixedClockA() {
    return ITime(1700000000);
}
ITime fixedClockB() {
    return ITime(1700000777);
}

class SuperLogServiceTest : public courseclient::CourseClientFixture {
protected:
    void TearDown() override {
        IAdmin::setLocalClock(nullptr);
        CourseClientFixture::TearDown();
    }

    // Uploads a record with the program's client; the server's flag.
    static bool upload(const AuthToken& token, const ISuperLogRecord& record, const std::string& session) {
        NSuperLog client;
        unsigned long long oid = 1;
        const bool flag = client.sendLogEx(token, record, String(session), oid);
        EXPECT_EQ(oid, 0u);
        return flag;
    }
    // "sendLogEx" with the usual beginning (form `version`, token, time, host name and address) and then
    // what `rest` writes; the server's flag.
    static bool uploadRaw(unsigned version, const AuthToken& token, const std::function<void(Request&)>& rest,
                          bool secure = true) {
        IClient client("SuperLog");
        std::unique_ptr<Request> r(client.makeRequest("sendLogEx", true));
        r->secure(secure);
        *r << version << token << IAdmin::serverTime() << NetApp::localHost() << NetApp::localHostIP();
        rest(*r);
        r->invoke(true, true);
        bool flag = true;
        *r >> flag;
        return flag;
    }
    std::string session() const { return "6f1c2a3e-0b7d-4c55-9a21-3e4f5a6b7c8d"; }
};

TEST_F(SuperLogServiceTest, TheLearnerEventLogUploadsAdasRecordsAndTheDumpShowsThemInOrder) {
    logIn("ada");
    const std::string folder = m_dir / "superlog";
    CourseLogHost host(folder);
    host.activity = {"Hello", "Greeting", 1, "Stars"};
    QXString<char> sessionId;
    admin()->sessionID().toString(sessionId);
    const int64_t before = IAdmin::serverTime().seconds();
    {
        superengine::SuperLog log(&host);
        VDictionary score;
        score["Score"] = IVariant(4);
        score["Of"] = IVariant(5);
        // What activity execution, a script's assessment call and activity completion log.
        log.logEvent("Hello", type("ActivityBegin"), IVariant("Sample.Hello"));
        log.logEvent("Hello", type("AnswerCorrect"), IVariant("wave"));
        log.logEvent("Hello", type("AssessmentComplete"), IVariant(score));
        log.logEvent("Hello", type("ActivityComplete"), IVariant("Sample.Hello"));
        // The next activity closes Hello's record, which goes up at once.
        host.activity = {"Counting", "Numbers", 2, "Stars"};
        log.logEvent("Counting", type("ActivityBegin"), IVariant("Sample.Counting"));
        log.logEvent("Counting", type("AnswerIncorrect"), IVariant("3 + 4"));
        log.processQueue();
        log.flushStores();
        log.waitForUploads();
    }
    // Every record was acknowledged, so the log removed its files.
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << m_server->log();

    CourseDump dump(m_server->dump());
    const json_value& records = dump["superlog"];
    ASSERT_EQ(length(records), 2u) << dump.text();
    struct Expected {
        std::string activity;
        std::vector<std::string> types;
        std::vector<std::string> names;
    };
    const Expected expected[] = {
        {"Hello",
         {"SupervisorContext", "ActivityBegin", "AnswerCorrect", "AssessmentComplete", "ActivityComplete"},
         {"Context", "Hello", "Hello", "Hello", "Hello"}},
        {"Counting",
         {"SupervisorContext", "ActivityBegin", "AnswerIncorrect"},
         {"Context", "Counting", "Counting"}},
    };
    for (size_t i = 0; i < 2; ++i) {
        const json_value& item = records[int(i)];
        EXPECT_EQ(integer(item["learner"]), 1001);
        EXPECT_EQ(text(item["login"]), "ada");
        EXPECT_EQ(text(item["session"]), std::string(sessionId));
        EXPECT_EQ(text(item["address"]), "127.0.0.1");
        EXPECT_GE(integer(item["arrived"]), before - 2);
        const json_value& record = item["record"];
        EXPECT_EQ(text(record["activity"]), expected[i].activity);
        EXPECT_TRUE(bool(record["scored"]));
        EXPECT_EQ(text(record["scoring"]), "Stars");
        EXPECT_GE(integer(record["start"]), before - 2);
        const json_value& entries = record["entries"];
        ASSERT_EQ(length(entries), expected[i].types.size()) << dump.text();
        for (size_t k = 0; k < expected[i].types.size(); ++k) {
            const json_value& entry = entries[int(k)];
            EXPECT_EQ(text(entry["type"]), expected[i].types[k]) << i << "/" << k;
            EXPECT_EQ(text(entry["name"]), expected[i].names[k]) << i << "/" << k;
            EXPECT_EQ(integer(entry["time"]), integer(record["start"]) + integer(entry["offset"]));
        }
        EXPECT_EQ(text(entries[0]["data"]), "Sample." + expected[i].activity);
    }
    EXPECT_LT(integer(records[0]["id"]), integer(records[1]["id"]));
    EXPECT_EQ(integer(records[0]["record"]["entries"][3]["data"]["Score"]), 4);
    EXPECT_EQ(integer(records[0]["record"]["entries"][3]["data"]["Of"]), 5);
    EXPECT_EQ(text(records[0]["record"]["entries"][4]["data"]), "Sample.Hello");
    EXPECT_EQ(integer(records[0]["record"]["entries"][4]["code"]), 16);
    EXPECT_EQ(text(records[1]["record"]["entries"][2]["data"]), "3 + 4");
    // The session token never reaches the server's log or its state.
    const std::string token(admin()->authToken().token);
    EXPECT_EQ(m_server->log().find(token), std::string::npos);
    EXPECT_EQ(dump.text().find(token), std::string::npos);
}

TEST_F(SuperLogServiceTest, ARecordSentAgainIsKeptOnceAndAsItCame) {
    logIn("ada");
    const AuthToken token = admin()->authToken();
    const ISuperLogRecord record =
        makeRecord("Counting", 1700000000,
                   {{"Counting", "ActivityBegin", 0, IVariant("Sample.Counting")},
                    {"Counting", "ActivityComplete", 42, IVariant("Sample.Counting")}});
    // The client's retry after a lost reply: the same record, sent at another moment.
    IAdmin::setLocalClock(&fixedClockA);
    EXPECT_TRUE(upload(token, record, session()));
    IAdmin::setLocalClock(&fixedClockB);
    EXPECT_TRUE(upload(token, record, session()));
    EXPECT_NE(m_server->log().find("Already kept the learner-log record of \"ada\""), std::string::npos)
        << m_server->log();
    {
        CourseDump dump(m_server->dump());
        ASSERT_EQ(length(dump["superlog"]), 1u) << dump.text();
        EXPECT_EQ(integer(dump["superlog"][0]["record"]["entries"][1]["offset"]), 42);
    }
    // The same activity's record of another session is another record.
    EXPECT_TRUE(upload(token, record, "another-session"));
    CourseDump dump(m_server->dump());
    ASSERT_EQ(length(dump["superlog"]), 2u) << dump.text();
    EXPECT_EQ(text(dump["superlog"][1]["session"]), "another-session");

    // The bytes kept are those the program's client writes for the record, as the sqlite3 tool reads them.
    Request written("SuperLog", "sendLogEx");
    const uint64_t begin = written.buffer().m_position;
    written << record;
    const ByteString& bytes = written.buffer().m_buffer;
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (size_t i = begin; i < bytes.size(); ++i)
        hex += std::string{digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    const std::string kept = testsupport::runProgram(
        {"sqlite3", m_server->state(), "SELECT byte_order, hex(record) FROM superlog_records ORDER BY id"});
    EXPECT_EQ(kept, "1|" + hex + "\n1|" + hex + "\n");
}

TEST_F(SuperLogServiceTest, RecordsOfNoOpenSessionDamagedRecordsAndRecordsInTheClearAreRefused) {
    logIn("ada");
    const AuthToken ada = admin()->authToken();
    const ISuperLogRecord record =
        makeRecord("Hello", 1700000000, {{"Hello", "ActivityBegin", 0, IVariant("Sample.Hello")}});

    // The token must be an open session of the learner it names.
    const AuthToken others[] = {AuthToken(1002, ada.token), AuthToken(1001, "0123456789abcdef"),
                                AuthToken(4242, ada.token)};
    for (const AuthToken& token : others)
        EXPECT_FALSE(upload(token, record, session())) << token.user;
    EXPECT_NE(m_server->log().find("Refusing a learner-log record of user 1002"), std::string::npos)
        << m_server->log();

    // Bytes that are no record in the client's form: refused with false, logged, and the server goes on.
    const auto good = [&](Request& r) { r << record << String(session()); };
    struct Damage {
        const char* what;
        unsigned version;
        std::function<void(Request&)> rest;
    };
    const std::vector<Damage> damaged{
        {"another form", 2, good},
        {"an entry count past the end", 3,
         [&](Request& r) {
             r << 1700000000u << String("Hello") << String("Numbers") << 2 << String("Stars");
             r.writeCount(Request::kVector, 1000);
             {
                 Request::SequenceScope inside(r);
                 r << false;
             }
             r << true << String(session());
         }},
        {"the difficulty as text", 3,
         [&](Request& r) {
             r << 1700000000u << String("Hello") << String("Numbers") << String("2") << String("Stars");
             r.writeCount(Request::kVector, 0);
             r << true << String(session());
         }},
        {"cut after the scoring", 3,
         [&](Request& r) {
             r << 1700000000u << String("Hello") << String("Numbers") << 2 << String("Stars");
         }},
        {"a value after the session", 3,
         [&](Request& r) {
             good(r);
             r << 7;
         }},
    };
    for (const Damage& d : damaged)
        EXPECT_FALSE(uploadRaw(d.version, ada, d.rest)) << d.what;
    EXPECT_NE(m_server->log().find("Refusing a damaged learner-log record from 127.0.0.1"), std::string::npos)
        << m_server->log();

    // The token travels enciphered or not at all: a record in the clear is refused before it is read.
    try {
        uploadRaw(3, ada, good, false);
        ADD_FAILURE() << "a record in the clear was answered";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 3113);
        EXPECT_NE(std::string(e.message()).find("must come enciphered"), std::string::npos) << e.message();
    }
    EXPECT_EQ(length(CourseDump(m_server->dump())["superlog"]), 0u);

    // The server goes on: a good record of ada's session is kept.
    EXPECT_TRUE(uploadRaw(3, ada, good));
    // After log-off her token opens nothing.
    admin()->logoff();
    EXPECT_FALSE(upload(ada, record, "later"));
    CourseDump dump(m_server->dump());
    ASSERT_EQ(length(dump["superlog"]), 1u) << dump.text();
    EXPECT_EQ(text(dump["superlog"][0]["session"]), session());
}

TEST_F(SuperLogServiceTest, AServerKilledRightAfterAnAcknowledgementKeepsEveryAcknowledgedRecord) {
    logIn("ada");
    const AuthToken token = admin()->authToken();
    // A client thread uploads records one after another until the server is gone.
    std::atomic<int> acknowledged{0};
    std::thread uploader([&] {
        for (int i = 0;; ++i) {
            const ISuperLogRecord record = makeRecord("Kill." + std::to_string(i), 1700000000 + i,
                                                      {{"Kill", "ActivityBegin", 0, IVariant(i)}});
            try {
                if (!upload(token, record, session()))
                    return;
            } catch (const IException&) {
                return;
            }
            acknowledged.store(i + 1);
        }
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return acknowledged.load() >= 5; }));
    m_server->stop(SIGKILL);
    uploader.join();
    const int acked = acknowledged.load();

    // A new server process on the same state.
    CourseDump dump(m_server->dump());
    const json_value& records = dump["superlog"];
    // Every acknowledged record, in order; at most the one on its way when the server died beyond them.
    ASSERT_GE(length(records), size_t(acked)) << dump.text();
    ASSERT_LE(length(records), size_t(acked) + 1) << dump.text();
    for (size_t i = 0; i < length(records); ++i)
        EXPECT_EQ(text(records[int(i)]["record"]["activity"]), "Kill." + std::to_string(i));
}

TEST_F(SuperLogServiceTest, AnyBytesARecordCarriesMakeValidJson) {
    logIn("ada");
    VDictionary inner;
    inner["Level"] = IVariant(3);
    VDictionary data;
    data["Ratio"] = IVariant(0.75);
    data["Inner"] = IVariant(inner);
    data["List"] = IVariant(IVariant::VArray{IVariant(1), IVariant("two"), IVariant(true)});
    data["Blob"] = IVariant(ByteString{0x00, 0xAB});
    data["When"] = IVariant(ITime(1700000123));
    // A NUL, a control character, a quote and a Windows-1252 byte in one name.
    const std::string odd("A\0B\x01\"C\xE9", 7);
    const ISuperLogRecord record = makeRecord(
        "Colours", 1700000000, {{odd, "Event", 1, IVariant(data)}, {"Caf\xC3\xA9", "Event", 2, IVariant()}});
    ASSERT_TRUE(upload(admin()->authToken(), record, session()));

    // Python's json module reads the dump and finds the values.
    const std::string file = testsupport::writeTempFile(m_server->dump());
    const std::string shown = testsupport::runProgram(
        {"/usr/bin/python3", "-c",
         "import json,sys\n"
         "e = json.load(open(sys.argv[1], encoding='utf-8'))['superlog'][0]['record']['entries']\n"
         "d = e[0]['data']\n"
         "print(ascii(e[0]['name']), ascii(e[1]['name']), e[1]['data'])\n"
         "print(d['Ratio'], d['Inner']['Level'], d['List'], d['Blob'], d['When'])\n",
         file});
    EXPECT_EQ(shown, "'A\\ufffdB\\ufffd\"C\\xe9' 'Caf\\xe9' None\n"
                     "0.75 3 [1, 'two', True] 00ab 1700000123\n");
}

} // namespace superlogservicetest
