// "Security" of the course server through the program's login client: a sample learner logs in with the
// password of the course's sources, or once with her single-sign-on token, or authenticates for a shared
// account, and gets a session that the server honours until she logs off; wrong passwords, unknown learners,
// unknown and used tokens are refused with the results the client reads; every command that carries a secret
// is refused unread in the clear; a command the server does not serve gets 3075; no password, token or crypt
// text reaches the server's log or its dump.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "CourseServer/SecurityTestSupport.h"
#include "CourseServer/Security_i.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/Endpoint.h"
#include "Utils/Crypto/Password.h"
#include "Utils/System/ITime.h"

namespace securityservicetest {

using courseclient::samplePassword;
using securitytest::Dump;
using securitytest::sampleValue;

class SecurityServiceTest : public securitytest::SecurityFixture {};

TEST_F(SecurityServiceTest, ASampleLearnerLogsInAndOff) {
    logIn("ada");
    EXPECT_TRUE(admin()->isLoggedIn());
    EXPECT_EQ(admin()->authToken().user, 1001u);
    EXPECT_FALSE(admin()->authToken().token.empty());
    EXPECT_EQ(std::string(admin()->description()),
              sampleValue("ada", "FirstName") + " " + sampleValue("ada", "LastName"));
    EXPECT_EQ(admin()->schoolYear(), 3);
    EXPECT_EQ(admin()->loginCount(), 1u);
    EXPECT_EQ(admin()->avatarSettings(), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 120}));
    // The server's clock is this machine's: no skew beyond a second or two.
    EXPECT_LE(std::abs(IAdmin::serverTimeSkew()), 2);
    const AuthToken first = admin()->authToken();
    admin()->logoff();
    EXPECT_FALSE(admin()->isLoggedIn());

    // A second login counts.
    logIn("ada");
    EXPECT_EQ(admin()->loginCount(), 2u);
    // Upper case and the course's domain are the same account.
    EXPECT_EQ(admin()->login("ADA.sample", samplePassword("ada").c_str(), ""), IAdmin::loginOk);

    // The dump: the account's logins, and each session with its state; the first one closed.
    Dump dump(m_server->dump());
    const auto learners = dump.section("learners");
    ASSERT_EQ(learners.size(), 3u) << dump.text();
    EXPECT_EQ(Dump::text(learners[0], "name"), "ada");
    EXPECT_EQ(Dump::integer(learners[0], "oid"), 1001);
    EXPECT_EQ(Dump::integer(learners[0], "loginCount"), 3);
    EXPECT_EQ(Dump::integer(learners[1], "loginCount"), 0);
    const auto sessions = dump.section("sessions");
    ASSERT_EQ(sessions.size(), 3u) << dump.text();
    EXPECT_EQ(Dump::integer(sessions[0], "oid"), 1001);
    EXPECT_EQ(Dump::text(sessions[0], "address"), "127.0.0.1");
    EXPECT_GE(Dump::integer(sessions[0], "closed"), Dump::integer(sessions[0], "opened"));
    EXPECT_TRUE(Dump::isNull(sessions[1], "closed"));
    EXPECT_EQ(dump.text().find(std::string(first.token)), std::string::npos) << "no token in the dump";
}

TEST_F(SecurityServiceTest, WrongPasswordsAndUnknownLearnersAreRefused) {
    struct Case {
        std::string name, password, domain;
    };
    const Case cases[] = {
        {"ada", "not-her-password", ""},
        {"ada", "", ""},
        {"ada", samplePassword("ben"), ""},
        {"nobody", samplePassword("ada"), ""},
        {"ada", samplePassword("ada"), "another.domain"},
        // A token is no password.
        {"ada", sampleValue("ada", "SSOToken"), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(admin()->login(c.name.c_str(), c.password.c_str(), c.domain.c_str()), IAdmin::authFailure)
            << c.name << " / " << c.password << " / " << c.domain;
        EXPECT_FALSE(admin()->isLoggedIn());
    }
    EXPECT_NE(m_server->log().find("Refusing the login of \"nobody\""), std::string::npos);
    // The password never reaches the server's log.
    EXPECT_EQ(m_server->log().find(samplePassword("ada")), std::string::npos);
}

TEST_F(SecurityServiceTest, ASingleSignOnTokenLogsItsLearnerInOnce) {
    const std::string token = sampleValue("ben", "SSOToken");
    ASSERT_FALSE(token.empty());
    // Every token unused at first: the dump names the learners, not the tokens.
    auto usedTimes = [&] {
        std::vector<std::string> used;
        const Dump dump(m_server->dump());
        for (const auto& row : dump.section("ssotokens"))
            used.push_back(std::to_string(Dump::integer(row, "oid")) +
                           (Dump::isNull(row, "used") ? " unused" : " used"));
        return used;
    };
    EXPECT_EQ(usedTimes(), (std::vector<std::string>{"1001 unused", "1002 unused", "1003 unused"}));
    ASSERT_EQ(admin()->login(QXString<char>(token)), IAdmin::loginOk) << m_server->log();
    EXPECT_EQ(usedTimes(), (std::vector<std::string>{"1001 unused", "1002 used", "1003 unused"}));
    EXPECT_EQ(m_server->dump().find(token), std::string::npos) << "no token in the dump";
    EXPECT_EQ(admin()->authToken().user, 1002u);
    EXPECT_EQ(std::string(admin()->description()),
              sampleValue("ben", "FirstName") + " " + sampleValue("ben", "LastName"));
    EXPECT_EQ(admin()->loginCount(), 1u);
    EXPECT_TRUE(admin()->checkAuth("learner", false)) << "the session is open";
    admin()->logoff();

    // Used up; unknown texts, another learner's password and the empty text are no tokens.
    for (const std::string& other : {token, token + "x", samplePassword("ben"), std::string()})
        EXPECT_EQ(admin()->login(QXString<char>(other)), IAdmin::invalidToken) << other;
    // Another learner's token still works.
    EXPECT_EQ(admin()->login(QXString<char>(sampleValue("ada", "SSOToken"))), IAdmin::loginOk);
    EXPECT_EQ(admin()->authToken().user, 1001u);
    EXPECT_EQ(m_server->log().find(token), std::string::npos) << "no token in the log";
}

TEST_F(SecurityServiceTest, AccountsOfAnotherCourse) {
    // The built sample course with accounts of the test's own.
    auto courseWith = [&](const std::string& name, const std::string& accounts) {
        const std::string course = m_dir / name;
        std::filesystem::copy(testsupport::builtCourse("sample"), course,
                              std::filesystem::copy_options::recursive);
        std::ofstream(course + "/learners.ini", std::ios::trunc) << accounts;
        return course;
    };
    const std::string hash(Password("cleo-reads-4", "").cryptText());

    // Two accounts with one oid: the server does not open the course.
    const std::string twice = courseWith("twice", "[cleo]\nOid = 7\nPasswordHash = " + hash +
                                                      "\n[dora]\nOid = 7\nPasswordHash = " + hash);
    std::string out;
    EXPECT_EQ(testsupport::runProgramStatus({testsupport::courseServerProgram(), "--course", twice, "--state",
                                             m_dir / "twice.sqlite", "--dump"},
                                            out),
              1);

    // No account has a token: single sign-on is not set up.
    const std::string plain =
        courseWith("plain", "[cleo]\nOid = 7\nFirstName = Cleo\nPasswordHash = " + hash);
    testsupport::CourseServerProcess server(plain, m_dir / "plain.sqlite");
    ASSERT_TRUE(server.running()) << server.log();
    useServer(server.port());
    EXPECT_EQ(admin()->login(QXString<char>(sampleValue("ada", "SSOToken"))), IAdmin::ssoConfig);
    EXPECT_EQ(admin()->login("cleo", "cleo-reads-4", ""), IAdmin::loginOk);
    EXPECT_EQ(std::string(admin()->description()), "Cleo");
}

TEST_F(SecurityServiceTest, ASharedAccountAuthenticatesIntoASession) {
    const char* const shared = "Sharing Account (ActiveX)";
    EXPECT_FALSE(admin()->authenticate("ben", "not-his-password", "", shared));
    EXPECT_FALSE(admin()->authenticate("nobody", samplePassword("ben").c_str(), "", shared));
    EXPECT_FALSE(admin()->isLoggedIn());

    ASSERT_TRUE(admin()->authenticate("Ben", samplePassword("ben").c_str(), "sample", shared))
        << m_server->log();
    EXPECT_EQ(admin()->authToken().user, 1002u);
    // The token names an open session: the server answers for it.
    EXPECT_TRUE(admin()->checkAuth("learner", false));
    admin()->logoff();
    Dump dump(m_server->dump());
    ASSERT_EQ(dump.section("sessions").size(), 1u);
    EXPECT_FALSE(Dump::isNull(dump.section("sessions")[0], "closed"));
}

TEST_F(SecurityServiceTest, CommandsForAClosedOrForeignSessionAreRefused) {
    logIn("ada");
    const AuthToken ada = admin()->authToken();
    logIn("ben");
    const AuthToken ben = admin()->authToken();
    admin()->logoff();

    // Ben's session is closed; Ada's token does not open Ben's account.
    for (const AuthToken& token : {ben, AuthToken(ben.user, ada.token), AuthToken(ada.user, "0123abcd")}) {
        const IException e = securitytest::refusal("permissions", true, [&](Request& r) { r << token; });
        EXPECT_EQ(e.code(), IException::kNotAuthorized) << token.user << ": " << e.message();
        EXPECT_NE(std::string(e.message()).find("the session is not open"), std::string::npos) << e.message();
        bool accepted = true;
        *securitytest::ask("setAvatarInfo", true,
                           [&](Request& r) {
                               r << token << token.user << std::vector<int>{1, 2, 3};
                           }) >>
            accepted;
        EXPECT_FALSE(accepted) << token.user;
        bool closed = true;
        *securitytest::ask("logoff", true, [&](Request& r) { r << token << token.user; }) >> closed;
        EXPECT_FALSE(closed) << token.user;
    }
    // Ada's session stays open through all of it, and closes once.
    std::set<QXString<char>> names;
    *securitytest::ask("permissions", true, [&](Request& r) { r << ada; }) >> names;
    EXPECT_EQ(names, (std::set<QXString<char>>{"learner", "printing"}));
    for (const bool expected : {true, false}) {
        bool closed = !expected;
        *securitytest::ask("logoff", true, [&](Request& r) { r << ada << ada.user; }) >> closed;
        EXPECT_EQ(closed, expected);
    }
}

TEST_F(SecurityServiceTest, EveryCommandThatCarriesASecretIsRefusedUnreadInTheClear) {
    for (const Security_i::Command& command : Security_i::commands()) {
        if (!command.secure)
            continue;
        // No values at all: a command that were read would fail on its first value instead.
        const IException e = securitytest::refusal(command.name, false, [](Request&) {});
        EXPECT_EQ(e.code(), IException::kNetNotSecure) << command.name << ": " << e.message();
        EXPECT_NE(std::string(e.message()).find("must come enciphered"), std::string::npos) << e.message();
    }
    // A whole login in the clear, too.
    const IException e = securitytest::refusal("login", false, [](Request& r) {
        r << std::string("ada") << samplePassword("ada") << Endpoint() << std::string("");
    });
    EXPECT_EQ(e.code(), IException::kNetNotSecure);
    EXPECT_TRUE(securitytest::Dump(m_server->dump()).section("sessions").empty());
}

TEST_F(SecurityServiceTest, ACommandTheServerDoesNotServeGetsNotFound) {
    logIn("ada");
    // The pass-through sends it enciphered; the dispatcher answers what no command of the interface takes.
    try {
        admin()->RequestServer("getLessonScores", IVariant(1001), false, "IAdmin", "ProcessReceiveToken");
        FAIL() << "answered";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kNetUnknownCommand);
        EXPECT_EQ(std::string(e.message()), "Security::getLessonScores not found");
    }
}

TEST_F(SecurityServiceTest, NoSecretReachesTheServersLogOrItsDump) {
    logIn("ada");
    const std::string adaSession(admin()->authToken().token);
    EXPECT_TRUE(admin()->checkAuth("printing", false));
    admin()->logoff();
    ASSERT_EQ(admin()->login(QXString<char>(sampleValue("ben", "SSOToken"))), IAdmin::loginOk);
    const std::string benSession(admin()->authToken().token);
    EXPECT_EQ(admin()->login("ben", "a-wrong-guess", ""), IAdmin::authFailure);
    EXPECT_TRUE(admin()->authenticate("ada", samplePassword("ada").c_str(), "", "Sharing Account (ActiveX)"));

    const std::string log = m_server->log();
    const std::string dump = m_server->dump();
    ASSERT_NE(log.find("Logged in \"ada\""), std::string::npos) << log;
    for (const std::string& secret :
         {samplePassword("ada"), samplePassword("ben"), std::string("a-wrong-guess"),
          sampleValue("ben", "SSOToken"), adaSession, benSession, std::string("$1$")}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
    }
}

} // namespace securityservicetest
