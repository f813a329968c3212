// One computer, many learners: learners log in one after another on one running program, as a class does on a
// school's computer. The course is the sample course with a mail activity of the test's own first
// (tests/data/KelvoryApp/mail_course): its scene reads the learner's in-box, shows its subjects, reads each
// message, keeps a draft and sends mail (zoe to ada and ben, the others to zoe), writes every box to the log,
// and logs the learner off. Nothing of one learner reaches the next: not her mail in the scene or on the
// wire, not her learner data, status, save points or records. A login that fails after the server accepted
// the learner leaves nothing behind: the next login, of the same learner or another, works on the same
// program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "KelvoryApp/Road/CourseSources.h"
#include "KelvoryApp/Road/PackFiles.h"
#include "KelvoryApp/Road/RoadFixture.h"
#include "KelvoryApp/Road/StoreRelay.h"

namespace roadlearners {

namespace {

namespace fs = std::filesystem;

using courseclient::CourseDump;
using courseclient::integer;
using courseclient::length;
using courseclient::text;
using roadfixture::occurrences;

constexpr long long kAda = 1001;
constexpr long long kBen = 1002;
constexpr long long kZoe = 1003;

// The sample course with the mail activity first, built into `dir`/mail with the program's own store beside
// it in its packs.
std::string buildMailCourse(const fs::path& dir) {
    const fs::path sources = roadfixture::copySampleSources(dir / "mail-sources");
    const fs::path data = testsupport::dataPath("KelvoryApp/mail_course");
    fs::copy_file(data / "scenes/Sample.Mail.json", sources / "scenes/Sample.Mail.json");
    fs::copy_file(data / "scripts/Sample/Mail.java", sources / "scripts/Sample/Mail.java");
    std::ofstream(sources / "routing/sample.ini", std::ios::app)
        << testsupport::readFile((data / "routing_mail.ini").string());
    EXPECT_TRUE(roadfixture::replaceInFile(sources / "routing/sample.ini", "follower = Hello",
                                           "follower = Mail", "[Sample.start]"));
    testsupport::Args tools = roadfixture::kBuildTools;
    tools.insert(tools.end(), {"--program-store", testsupport::buildTree() + "/bin/samples"});
    return roadfixture::buildCourse(sources, dir / "mail", tools);
}

// The lines of `text` that hold `part`.
std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(part) != std::string::npos)
            out.push_back(line.substr(line.find(part)));
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

class Learners : public roadfixture::RoadFixture {
protected:
    explicit Learners(ServerPort port = ServerPort::Own) : RoadFixture(port) {}
    std::string course() override { return buildMailCourse(m_dir.path()); }

    struct Account {
        const char* login;
        const char* password;
        const char* name; // as the scene names her (her first name)
    };
    static constexpr Account kAdaAccount{"ada", "apple-five", "Ada"};
    static constexpr Account kBenAccount{"ben", "blue-square", "Ben"};
    static constexpr Account kZoeAccount{"zoe", "green-leaf", "Zoë"};

    // One session at the login scene: the learner logs in, her mail scene reads her in-box and sends her
    // mail, `whileIn` looks at her scene, and she logs off; the login scene shows again. The session's
    // "mail:" lines.
    std::vector<std::string> session(const Account& who, const std::function<void()>& whileIn = {}) {
        const size_t logins = timesShown("OrrindalLogin");
        const size_t sent = occurrences(log(), std::string("mail: ") + who.name + " sent ");
        const size_t from = log().size();
        enterLogin(who);
        EXPECT_TRUE(waitForLog(std::string("mail: ") + who.name + " sent ", sent)) << log();
        if (whileIn)
            whileIn();
        const std::string during = log().substr(from);
        clickStage(0, 145);
        EXPECT_TRUE(sceneShows("OrrindalLogin", logins)) << log();
        return linesWith(during, "mail: ");
    }

    // Types the learner's name and password into the login scene's fields, emptied first (a failed login
    // leaves what was typed), and presses Return.
    void enterLogin(const Account& who) {
        for (const auto& [y, text] : {std::pair<int, const char*>{-85, who.login}, {-15, who.password}}) {
            clickStage(60, y);
            std::vector<std::string> keys{"key", "--delay", "20", "End"};
            keys.insert(keys.end(), 24, "BackSpace");
            xdotool(keys);
            type(text);
        }
        xdotool({"key", "Return"});
    }

    // The learner's cached learner data in the dump, or null.
    static const json_value* learnerData(const CourseDump& dump, long long learner) {
        const json_value& objects = dump["cachedobjects"];
        for (size_t i = 0; i < length(objects); ++i)
            if (integer(objects[i]["learner"]) == learner && text(objects[i]["type"]) == "AGData")
                return &objects[i];
        return nullptr;
    }
    // The subjects of the learner's box in the dump, in order, as "from>to subject".
    static std::vector<std::string> box(const CourseDump& dump, long long learner, const std::string& which) {
        std::vector<std::string> out;
        const json_value& mail = dump["mail"];
        for (size_t i = 0; i < length(mail); ++i) {
            if (integer(mail[i]["learner"]) != learner || text(mail[i]["box"]) != which)
                continue;
            std::string to;
            for (size_t k = 0; k < length(mail[i]["to"]); ++k)
                to += (k == 0 ? "" : ",") + std::to_string(integer(mail[i]["to"][k]));
            out.push_back(std::to_string(integer(mail[i]["from"])) + ">" + to + " " +
                          text(mail[i]["subject"]));
        }
        return out;
    }

    // The log's levels: the scripts' lines are written at 6, the login's at 7.
    testsupport::ScopedEnv m_logLevel{"ORRINDAL_LOG_LEVEL", std::string("7")};
};

// zoe mails ada and ben; then ada, ben and ada again log in on the same running program, each reading her own
// mail. Each session's scene shows and logs its learner's mail only, and the server received nothing of one
// learner in another's session: every box holds its own learner's messages, the learner data its own name,
// and every record of a session is its learner's.
TEST_F(Learners, EachLearnerMeetsOnlyHerOwnMailAndData) {
    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    const std::vector<std::string> zoe = session(kZoeAccount);
    EXPECT_NE(joined(zoe).find("mail: Zoë sent true"), std::string::npos) << joined(zoe);

    struct Expected {
        const Account& who;
        long long id;
        const char* own;     // the subject of the message zoe sent her
        const char* other;   // the other learner's
        const char* written; // what she sends zoe
        const char* otherWritten;
    };
    const Expected sessions[] = {
        {kAdaAccount, kAda, "For Ada only", "For Ben only", "From Ada", "From Ben"},
        {kBenAccount, kBen, "For Ben only", "For Ada only", "From Ben", "From Ada"},
        {kAdaAccount, kAda, "For Ada only", "For Ben only", "From Ada", "From Ben"},
    };
    for (const Expected& e : sessions) {
        SCOPED_TRACE(e.who.login);
        // The scene shows her subject alone: as wide as Cairo draws it (another learner's in-box, or none,
        // would show other words).
        int shown = 0;
        const std::vector<std::string> lines =
            session(e.who, [&] { shown = inkWidthAround(0, -40, 900, 50); });
        EXPECT_NEAR(shown, roadfixture::cairoInkWidth(e.own, "Liberation Sans", 24.0), 4.0);
        const std::string said = joined(lines);
        const std::string me = std::string("mail: ") + e.who.name + " ";
        // Her own box, her own messages (zoe's to her), read and shown; her draft and her mail to zoe.
        EXPECT_NE(said.find(me + "learner=" + std::to_string(e.id) + " box=" + std::to_string(e.id)),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find(me + "headers box=0 from=1003 to=" + std::to_string(e.id) + " subject=" + e.own),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find(me + "shows " + e.own + "\n"), std::string::npos) << said;
        EXPECT_NE(said.find(me + "sent true"), std::string::npos) << said;
        EXPECT_NE(said.find(me + "sent box=3 from=" + std::to_string(e.id) + " to=1003 subject=" + e.written),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find(me + "sent box=2 from=" + std::to_string(e.id) + " to= subject=" + e.who.name +
                            "'s draft"),
                  std::string::npos)
            << said;
        // Nothing of the other learner: not her message, her mail to zoe, her draft, her id.
        for (const std::string& line : lines) {
            EXPECT_EQ(line.rfind(me, 0), 0u) << "another learner's scene ran in her session: " << line;
            for (const std::string& foreign :
                 {std::string(e.other), std::string(e.otherWritten),
                  std::string(e.who.name == std::string("Ada") ? "Ben" : "Ada") + "'s draft"})
                EXPECT_EQ(line.find(foreign), std::string::npos) << line;
            EXPECT_EQ(line.find(std::to_string(e.id == kAda ? kBen : kAda)), std::string::npos) << line;
        }
    }
    // The server refused no mail command: none asked for another learner's box or sent in her name.
    const std::string served = server().log();
    EXPECT_EQ(served.find("another learner's mail"), std::string::npos) << served;
    EXPECT_EQ(served.find("no learner is logged in"), std::string::npos) << served;

    // What the server received: every box is its learner's, every message from its sender. zoe's in-box holds
    // one message from each, sent in their own sessions.
    ASSERT_TRUE(courseclient::waitForDump(server(), [](const CourseDump& d) {
        return box(d, kZoe, "in").size() == 3 && learnerData(d, kBen) != nullptr;
    })) << server().dump();
    CourseDump dump(server().dump());
    EXPECT_EQ(box(dump, kAda, "in"), std::vector<std::string>{"1003>1001 For Ada only"}) << dump.text();
    EXPECT_EQ(box(dump, kBen, "in"), std::vector<std::string>{"1003>1002 For Ben only"}) << dump.text();
    EXPECT_EQ(box(dump, kAda, "sent"), (std::vector<std::string>{"1001>1003 From Ada", "1001>1003 From Ada"}))
        << dump.text();
    EXPECT_EQ(box(dump, kBen, "sent"), std::vector<std::string>{"1002>1003 From Ben"}) << dump.text();
    EXPECT_EQ(box(dump, kAda, "drafts"), std::vector<std::string>{"1001> Ada's draft"}) << dump.text();
    EXPECT_EQ(box(dump, kBen, "drafts"), std::vector<std::string>{"1002> Ben's draft"}) << dump.text();
    EXPECT_EQ(box(dump, kZoe, "in"),
              (std::vector<std::string>{"1001>1003 From Ada", "1002>1003 From Ben", "1001>1003 From Ada"}))
        << dump.text();
    // Each learner's data: her own favourite, her own name as the reader of her mail, her own save point at
    // the mail activity, and nothing else.
    for (const auto& [learner, name, favourite] :
         {std::tuple<long long, const char*, const char*>{kAda, "Ada", "numbers"},
          {kBen, "Ben", "colours"}}) {
        const json_value* data = learnerData(dump, learner);
        ASSERT_NE(data, nullptr) << dump.text();
        const json_value& values = (*data)["values"];
        EXPECT_EQ(text(values["Sample"]["MailReader"]), name) << dump.text();
        EXPECT_EQ(text(values["Profile"]["Favourite"]), favourite) << dump.text();
        EXPECT_EQ(text(values["StartTags"]["Sample"]), "Mail") << dump.text();
        EXPECT_EQ(length(values), 3u) << dump.text();
        EXPECT_EQ(length(values["Sample"]), 1u) << dump.text();
    }
    // Every record of a session is its learner's, and the four sessions are the four logins', in order.
    const json_value& records = dump["superlog"];
    std::map<std::string, long long> learnerOf;
    for (size_t i = 0; i < length(records); ++i) {
        const std::string session = text(records[i]["session"]);
        const long long learner = integer(records[i]["learner"]);
        const auto [it, made] = learnerOf.emplace(session, learner);
        EXPECT_EQ(it->second, learner) << "session " << session << " holds records of two learners";
    }
    EXPECT_EQ(learnerOf.size(), 4u) << dump.text();
    std::vector<long long> opened;
    for (size_t i = 0; i < length(dump["sessions"]); ++i)
        opened.push_back(integer(dump["sessions"][i]["oid"]));
    EXPECT_EQ(opened, (std::vector<long long>{kZoe, kAda, kBen, kAda})) << dump.text();
}

// Logins that fail after the server accepted the learner, one after another on one running program with pack
// files: each says why in words a teacher can act on, leaves the login scene, and leaves nothing behind: the
// same learner, then another, log in and out again on the same program. The course server keeps its port
// (restarted in a row), and its HTTP file server is reached through a relay that can cut the downloads and
// follows the restarted server to its new port.
class FailedLogins : public Learners {
protected:
    FailedLogins() : Learners(ServerPort::Kept) {}
    void SetUp() override {
        Learners::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        m_relay = std::make_unique<roadfixture::StoreRelay>(server().httpPort());
        m_world.writeCourseConfig(roadfixture::packFilesConfig(m_port, m_relay->port(), packs()));
    }
    void TearDown() override {
        Learners::TearDown();
        m_relay.reset();
    }
    fs::path packs() const { return m_dir / "packs"; }

    // The learner's login fails: the login scene stays and says why; the log says the login did not succeed
    // with that outcome, cause and text (the server's address in it).
    void failedLogin(const Account& who, int outcome, const std::string& cause, const std::string& text) {
        const size_t failures = occurrences(log(), "The login did not succeed");
        enterLogin(who);
        ASSERT_TRUE(waitForLog("The login did not succeed", failures)) << log();
        const std::string line =
            "The login did not succeed (outcome " + std::to_string(outcome) + ", " + cause + "): " + text;
        EXPECT_EQ(occurrences(log(), line), 1u) << line << "\n" << log();
        EXPECT_EQ(timesShown("Mail"), m_sessions) << log();
    }
    // A login that works, and the learner's log-off.
    void goodSession(const Account& who) {
        const std::vector<std::string> lines = session(who);
        ++m_sessions;
        EXPECT_EQ(timesShown("Mail"), m_sessions) << log();
        EXPECT_NE(joined(lines).find(std::string("mail: ") + who.name + " sent true"), std::string::npos)
            << joined(lines);
    }
    // The cached routing file of the course's entry point ("routing/Main.<digest>.start").
    fs::path routingFile() const {
        for (const auto& entry : fs::recursive_directory_iterator(packs()))
            if (entry.path().parent_path().filename() == "routing" &&
                entry.path().filename().string().rfind("Main.", 0) == 0)
                return entry.path();
        return {};
    }

    std::unique_ptr<roadfixture::StoreRelay> m_relay;
    size_t m_sessions = 0;
};

TEST_F(FailedLogins, TheNextLoginOfTheSameLearnerAndOfAnotherWorks) {
    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    const std::string server = "the server 127.0.0.1:" + std::to_string(m_port);
    const std::string notLoaded =
        "Your lessons could not be loaded. Check that " + server + " is running, then log in again.";
    struct Row {
        const char* name;
        std::function<void()> breakIt;
        int outcome;
        const char* cause;
        std::string text;
        std::function<void()> mendIt;
    } rows[] = {
        // The first login: the routing is not on this computer yet.
        {"a download that fails: the routing file cut off by its server",
         [&] { m_relay->mode(roadfixture::StoreRelay::kDrop); }, 5, "notLoaded", notLoaded,
         [&] { m_relay->mode(roadfixture::StoreRelay::kPass); }},
        // The sessions before have left the routing file in the cache and ada's login in the login cache.
        {"a damaged routing file with the server away, then the server back",
         [&] {
             stop();
             stopServer();
             const fs::path pack = routingFile();
             ASSERT_FALSE(pack.empty()) << "no routing file in the cache";
             std::string bytes = testsupport::readFile(pack.string());
             ASSERT_GT(bytes.size(), 64u);
             for (size_t at = bytes.size() / 2; at < bytes.size() / 2 + 16; ++at)
                 bytes[at] = char(~bytes[at]);
             std::ofstream(pack, std::ios::binary | std::ios::trunc) << bytes;
             m_sessions = 0;
             start();
             ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
         },
         5, "damaged",
         "A file of this computer is damaged, and " + server + " that mends it is not reachable.",
         [&] {
             startServer();
             ASSERT_TRUE(this->server().running()) << this->server().log();
             m_relay->retarget(this->server().httpPort());
         }},
        // Without pack files the learner's entry points come from the server only: her engine cannot start.
        {"an engine that cannot start: the entry points not kept here, the server away",
         [&] {
             stop();
             writeConfig();
             m_sessions = 0;
             start();
             ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
             stopServer();
         },
         4, "notCached", "Your lessons are not on this computer yet, and " + server + " is not reachable.",
         [&] {
             startServer();
             ASSERT_TRUE(this->server().running()) << this->server().log();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(row.breakIt());
        ASSERT_NO_FATAL_FAILURE(failedLogin(kAdaAccount, row.outcome, row.cause, row.text));
        ASSERT_NO_FATAL_FAILURE(row.mendIt());
        ASSERT_NO_FATAL_FAILURE(goodSession(kAdaAccount));
        ASSERT_NO_FATAL_FAILURE(goodSession(kBenAccount));
        // Each login started clean: no engine of the failed login was there any more.
        const std::string text = log();
        EXPECT_EQ(occurrences(text, "Supervisor has already instanced user"), 0u) << text;
        EXPECT_EQ(occurrences(text, "Multiple Supervisors created"), 0u) << text;
    }
}

} // namespace

} // namespace roadlearners
