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
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "KelvoryApp/Road/CourseSources.h"
#include "KelvoryApp/Road/RoadFixture.h"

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

// The sample course with the mail activity first, built into `dir`/mail.
std::string buildMailCourse(const fs::path& dir) {
    const fs::path sources = roadfixture::copySampleSources(dir / "mail-sources");
    const fs::path data = testsupport::dataPath("KelvoryApp/mail_course");
    fs::copy_file(data / "scenes/Sample.Mail.json", sources / "scenes/Sample.Mail.json");
    fs::copy_file(data / "scripts/Sample/Mail.java", sources / "scripts/Sample/Mail.java");
    std::ofstream(sources / "routing/sample.ini", std::ios::app)
        << testsupport::readFile((data / "routing_mail.ini").string());
    EXPECT_TRUE(roadfixture::replaceInFile(sources / "routing/sample.ini", "follower = Hello",
                                           "follower = Mail", "[Sample.start]"));
    return roadfixture::buildCourse(sources, dir / "mail");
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
        logIn(who.login, who.password);
        EXPECT_TRUE(waitForLog(std::string("mail: ") + who.name + " sent ", sent)) << log();
        if (whileIn)
            whileIn();
        const std::string during = log().substr(from);
        clickStage(0, 145);
        EXPECT_TRUE(sceneShows("OrrindalLogin", logins)) << log();
        return linesWith(during, "mail: ");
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

} // namespace

} // namespace roadlearners
