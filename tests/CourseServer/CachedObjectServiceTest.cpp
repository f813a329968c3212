// "CachedObjectProxy" of the course server through the program's own cached-object proxies and its learner
// data store (AGData): a learner's first load gives the sample values of the course's sources; a value the
// program writes and saves is in the dump and in the next load, also from a fresh local cache after the
// server was killed and started again on its state; copies of two installations merge, removals included, and
// a copy brought up to date incrementally agrees with the server's check value, which is zlib's CRC-32 over
// the values; other learners' objects, unknown sessions and requests in the clear are refused as the client
// expects.
#include <signal.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "CourseServer/CourseClientSupport.h"
#include "CourseServer/CourseDumpSupport.h"
#include "Net/Client/IClient.h"
#include "Net/Wire/Request.h"
#include "NetClient/ACachedObjectProxy.h"
#include "Supervisor/Data/AGData.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/SQLiteTestSupport.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Values/IException.h"

namespace cachedobjectservicetest {

using courseclient::queryDump;

constexpr uint32_t kAda = 1001;
constexpr uint32_t kBen = 1002;

// A learner's sample value in the course's sources ([<learner>.Data] of learners.ini).
std::string sampleValue(const std::string& learner, const char* key) {
    ConfigFile accounts(QXString<char>((testsupport::sourceDir() + "/courses/sample/learners.ini").c_str()),
                        false);
    return accounts.findValue(QXString<char>((learner + ".Data").c_str()), key, IVariant(""), false)
        .toString()
        .c_str();
}

int s_cacheCounter = 0;

class CachedObjectServiceTest : public courseclient::CourseClientFixture {
protected:
    void SetUp() override {
        CourseClientFixture::SetUp();
        if (!HasFatalFailure())
            useCache("first");
    }
    void TearDown() override {
        closeCache();
        CourseClientFixture::TearDown();
    }

    // Makes the program's local object cache the one named (a SQLite file of its own in the test's folder),
    // as another installation of the program would have it.
    void useCache(const std::string& name) {
        closeCache();
        m_database = "course_objects_" + std::to_string(++s_cacheCounter);
        MemoryConfigFile config(true);
        config.insert("CachedObject", "name", IVariant(QXString<char>(m_database.c_str())));
        config.insert("CachedObject", "filename", IVariant(QXString<char>((m_dir / (name + ".db")).c_str())));
        ACachedObjectProxy::initialize(config);
        waitIdle();
    }
    void closeCache() {
        waitIdle();
        ACachedObjectProxy::deinitialize();
        if (!m_database.empty())
            SQLiteDB::unregisterDB(m_database.c_str());
        m_database.clear();
    }
    // Until the upload thread has nothing running or queued.
    static void waitIdle() {
        CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy("singleton");
        testsupport::waitFor(
            [&] { return !policy || (policy->numberWorking() == 0 && policy->numberWaiting() == 0); });
    }

    // The logged-in learner's data as the program loads it.
    CountedPointer<AGData> load() {
        CountedPointer<AGData> data(new AGData(admin()->authToken()));
        data->loadData(admin()->authToken().user);
        return data;
    }
    // The status the proxies reported last for objects of each type since the last look (Synchronized 0,
    // Unsynchronized 1, Invalid -1).
    std::map<std::string, int> statuses() {
        std::map<std::string, int> last;
        for (const auto& entry : m_posted.take()) {
            const CountedPointer<VDictionary> value = entry.argument.toVDictionary();
            if (entry.command == "ccoStatus" && value)
                last[(*value)["type"].toString().c_str()] = (*value)["status"].toInt32();
        }
        return last;
    }
    // The learner data of the dump, as the program's AGData reads it: {learner: {module: values}}.
    std::string dumpedLearnerData() {
        return queryDump(
            m_server->dump(),
            "{str(o['learner']): o['values'] for o in d['cachedobjects'] if o['type'] == 'AGData'}");
    }
    // The check value and size of every object of the dump are those zlib gives over the object's values in
    // the compact stream form (tests/data/CourseServer/object_crc_reference.py).
    void expectCheckValuesOfZlib() {
        const std::string json = m_server->dump();
        std::string reference = testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("CourseServer/object_crc_reference.py"),
             testsupport::writeTempFile(json)});
        while (!reference.empty() && reference.back() == '\n')
            reference.pop_back();
        EXPECT_EQ(
            queryDump(json, "[[o['type'], o['learner'], o['crc'], o['size']] for o in d['cachedobjects']]"),
            reference);
    }
    std::string dumpedVersions() {
        return queryDump(m_server->dump(),
                         "[[o['type'], o['learner'], o['version']] for o in d['cachedobjects']]");
    }

    courseclient::PostedMessages m_posted{"Super"};
    sqlitetest::ScopedSQLiteState m_sqlite;
    std::string m_database;
};

TEST_F(CachedObjectServiceTest, LearnersStartWithTheSampleValuesOfTheCourse) {
    for (const std::string learner : {"ada", "ben"}) {
        logIn(learner);
        statuses();
        CountedPointer<AGData> data = load();
        EXPECT_EQ(std::string(data->getData("Profile", "Favourite").toString()),
                  sampleValue(learner, "Profile.Favourite"))
            << learner;
        // Both objects are in step: the learner data by its check value, the configuration (which the server
        // does not have) as an empty copy.
        EXPECT_EQ(statuses(), (std::map<std::string, int>{{"AGData", 0}, {"ConfigData", 0}})) << learner;
        admin()->logoff();
    }
    EXPECT_EQ(dumpedLearnerData(), "{\"1001\": {\"Profile\": {\"Favourite\": \"" +
                                       sampleValue("ada", "Profile.Favourite") +
                                       "\"}}, \"1002\": {\"Profile\": {\"Favourite\": \"" +
                                       sampleValue("ben", "Profile.Favourite") + "\"}}}");
    EXPECT_EQ(dumpedVersions(), "[[\"AGData\", 1001, 1], [\"AGData\", 1002, 1]]");
    expectCheckValuesOfZlib();
}

TEST_F(CachedObjectServiceTest, ASavedValueOutlivesAKilledServer) {
    logIn("ada");
    const std::string favourite = sampleValue("ada", "Profile.Favourite");
    CountedPointer<AGData> data = load();
    data->setData("Hello", "Next", IVariant("Counting"));
    data->saveData(kAda, true);
    const std::string saved =
        "{\"1001\": {\"Hello\": {\"Next\": \"Counting\"}, \"Profile\": {\"Favourite\": \"" + favourite +
        "\"}}}";
    EXPECT_EQ(dumpedLearnerData(), saved);

    // Killed at once after the reply: the value was committed before it.
    m_server->stop(SIGKILL);
    m_server = std::make_unique<testsupport::CourseServerProcess>(testsupport::builtCourse("sample"),
                                                                  m_dir / "state.sqlite");
    ASSERT_TRUE(m_server->running()) << m_server->log();
    EXPECT_EQ(dumpedLearnerData(), saved);

    // Another installation, with nothing cached, loads it from the new server; the session still holds.
    NetApp::shutdown();
    NetApp::sm_NSport = m_server->port();
    NetApp::init();
    ASSERT_TRUE(NetApp::ready());
    useCache("second");
    statuses();
    data = load();
    EXPECT_EQ(std::string(data->getData("Hello", "Next").toString()), "Counting");
    EXPECT_EQ(std::string(data->getData("Profile", "Favourite").toString()), favourite);
    EXPECT_EQ(statuses()["AGData"], 0);
    data->setData("Hello", "Next", IVariant("Colours"));
    data->saveData(kAda, true);
    EXPECT_EQ(dumpedVersions(), "[[\"AGData\", 1001, 3]]");
}

TEST_F(CachedObjectServiceTest, CopiesOfTwoInstallationsMerge) {
    logIn("ada");
    const AuthToken ada = admin()->authToken();
    CapturedLog log;
    load()->saveData(kAda, true); // nothing changed: nothing sent
    {
        CountedPointer<AGData> first = load();
        first->setData("Hello", "Next", IVariant("Counting"));
        first->saveData(kAda, true); // version 2
    }
    useCache("second");
    {
        CountedPointer<AGData> second = load(); // the whole object, version 2
        second->setData("Counting", "Score", IVariant(5));
        second->saveData(kAda, true); // version 3
    }
    // The first installation writes on its copy of version 2 without loading: the server merges the change on
    // top of version 3, and the client, whose check value then differs, takes the whole object.
    useCache("first");
    {
        CountedPointer<AGData> first(new AGData(ada));
        first->setData("Colours", "Done", IVariant(1));
        first->saveData(kAda, true); // version 4
    }
    EXPECT_EQ(dumpedVersions(), "[[\"AGData\", 1001, 4]]");
    const std::string merged = dumpedLearnerData();
    EXPECT_EQ(merged,
              "{\"1001\": {\"Colours\": {\"Done\": 1}, \"Counting\": {\"Score\": 5}, \"Hello\": {\"Next\": "
              "\"Counting\"}, \"Profile\": {\"Favourite\": \"" +
                  sampleValue("ada", "Profile.Favourite") + "\"}}}");
    statuses();
    CountedPointer<AGData> first = load();
    EXPECT_EQ(statuses()["AGData"], 0);
    EXPECT_EQ(first->getData("Colours", "Done").toInt32(), 1);
    EXPECT_EQ(first->getData("Counting", "Score").toInt32(), 5);

    // A name removed from the object (version 5) ...
    {
        CountedPointer<CachedObjectProxy> proxy(new CachedObjectProxy(ada, "AGData", "CachedObjectProxy"));
        proxy->load(kAda, false);
        proxy->m_modules->erase("Counting");
        proxy->m_changedNames.insert("Counting");
        proxy->m_dirty = true;
        proxy->commit(true);
    }
    // ... and the second installation's copy of version 3 brought up to date with what changed since: the
    // removal and the first installation's module, in step with the server's check value at the first try.
    useCache("second");
    statuses();
    CountedPointer<AGData> second = load();
    EXPECT_EQ(statuses()["AGData"], 0);
    EXPECT_EQ(second->moduleNames(IDataLocation::kKnowledgeBase),
              (std::vector<QXString<char>>{"Colours", "Hello", "Profile"}));
    EXPECT_TRUE(log.linesWith("Incremental load failed").empty());
    EXPECT_TRUE(log.linesWith("Corrupt").empty());
    EXPECT_EQ(dumpedVersions(), "[[\"AGData\", 1001, 5]]");

    // An object the server has never had, saved whole when its merge hears that (2059).
    CountedPointer<CachedObjectProxy> notes(new CachedObjectProxy(ada, "Notes", "CachedObjectProxy"));
    notes->save(kAda, "Seen", IVariant(3));
    notes->commit(true);
    EXPECT_EQ(
        queryDump(m_server->dump(), "[o['values'] for o in d['cachedobjects'] if o['type'] == 'Notes']"),
        "[{\"Seen\": 3}]");
    expectCheckValuesOfZlib();
}

TEST_F(CachedObjectServiceTest, RefusesOtherLearnersUnknownSessionsAndTheClear) {
    logIn("ada");
    const AuthToken ada = admin()->authToken();
    struct Case {
        const char* what;
        const char* command;
        AuthToken token;
        const char* type;
        uint32_t oid;
        bool secure;
        int code;
    };
    const Case cases[] = {
        {"ben's learner data", "load2", ada, "AGData", kBen, true, 4},
        {"a merge into ben's", "merge2", ada, "AGData", kBen, true, 4},
        {"a save over ben's", "save2", ada, "AGData", kBen, true, 4},
        {"a made-up session", "load2", AuthToken(kAda, "00112233"), "AGData", kAda, true, 4},
        {"ada's session text for ben", "load2", AuthToken(kBen, ada.token), "AGData", kBen, true, 4},
        {"in the clear", "load2", ada, "AGData", kAda, false, 3113},
        {"a merge in the clear", "merge2", ada, "AGData", kAda, false, 3113},
        {"a type that names no object", "load2", ada, "../AGData", kAda, true, 3},
    };
    IClient objects("CachedObjectProxy");
    for (const Case& c : cases) {
        std::unique_ptr<Request> request(objects.makeRequest(c.command, true));
        request->secure(c.secure);
        *request << c.token << QXString<char>(c.type) << c.oid << 0u;
        if (std::string(c.command) == "merge2")
            *request << VDictionary::base_type{{"Evil", IVariant(1)}} << std::set<QXString<char>>() << 0u;
        if (std::string(c.command) == "save2")
            *request << VDictionary::base_type{{"Evil", IVariant(1)}};
        try {
            request->invoke(true, true);
            ADD_FAILURE() << c.what << " was answered";
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.message();
        }
    }
    EXPECT_EQ(dumpedVersions(), "[]");
    EXPECT_NE(m_server->log().find("another learner's object"), std::string::npos);
    // The session's token never reaches the server's log.
    EXPECT_EQ(m_server->log().find(ada.token.c_str()), std::string::npos);

    // The program's own proxy, asked for ben's object, keeps its empty copy and says it has none.
    CountedPointer<CachedObjectProxy> proxy(new CachedObjectProxy(ada, "AGData", "CachedObjectProxy"));
    statuses();
    EXPECT_FALSE(proxy->loadObject(kBen, false));
    EXPECT_EQ(statuses()["AGData"], -1);

    // A session that was closed opens nothing any more.
    admin()->logoff();
    EXPECT_FALSE(proxy->loadObject(kAda, false));
    EXPECT_EQ(dumpedVersions(), "[]");
}

} // namespace cachedobjectservicetest
