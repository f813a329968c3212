// The login and session client against a recording "Security" server of this process (behind the fake
// secure channel): each request's plain bytes against the reference script's, the replies it writes, the
// server's results, the fall-backs to the login cache (time-out, network down), the time correction and the
// session fields.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Net/Transport/ConnectionManager.h"
#include "Net/Wire/IUserLocation.h"
#include "NetClient/AdminTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/System/ITime.h"

namespace iadminlogintest {

using admintest::AdminFixture;
using admintest::AdminMessages;
using admintest::Golden;

// Runs the call and hands back a copy of the IException it threw, so a test can check code and
// message outside the catch block. A call that returns normally gives kUnknown with "nothing
// thrown" instead, which then meets the caller's comparison with the expected code. Exceptions of
// other types pass through to the test framework.
IException thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const IException& e) {
        return e;
    }
    return IException(IException::kUnknown, "nothing thrown");
}

// Needs no fixture, because parseUser and isLoginKey are static and work on text alone. parseUser
// rewrites both of its arguments: a dot inside the name splits it, and the part behind the dot
// replaces whatever domain was passed, as "ignored" shows.
TEST(IAdminParseUser, NormalisesNamesAndDomains) {
    struct Case {
        const char* name;
        const char* domain;
        const char* parsedName;
        const char* parsedDomain;
    } cases[] = {
        {"Ann.Oak.School", "ignored", "ann", "oak.school"},
        {"  Bob  ", " Elm ", "bob", "elm"},
        {"Carl.", "MAPLE", "carl", "maple"},               // a name ending in a dot keeps its domain
        {".Dan.Birch", "x", "dan", "birch"},               // leading dots are skipped
        {"Fay..Pine", "", "fay", "pine"},                  // a run of dots
        {"gus.a.b\nrest", "", "gus", "a.b"},               // up to a line break
        {"Eve@Mail.COM ", " Dom ", "Eve@Mail.COM", "Dom"}, // "@": only trimmed
        {"HAL", "", "hal", ""},
        {"...", "D", "", "d"},
    };
    // Both strings are copied for each case since parseUser changes them in place; the untouched
    // c.name labels a failure.
    for (const Case& c : cases) {
        QXString<char> name = c.name, domain = c.domain;
        IAdmin::parseUser(name, domain);
        EXPECT_EQ(name, c.parsedName) << c.name;
        EXPECT_EQ(domain, c.parsedDomain) << c.name;
    }

    // The section's form decides whether it belongs to a user: "bob." with nothing behind the dot
    // counts, while "Ann.oak" with a capital and "CONFIG.oak" do not. Parsed names come out in
    // lower case, so the keys built from them pass.
    struct KeyCase {
        const char* section;
        bool loginKey;
    } keys[] = {
        {"ann.oak.school", true},        {"bob.", true},        {"a@b.c.d", true},  {"HISTORY", false},
        {"CachedStartingPoints", false}, {"CONFIG.oak", false}, {"Ann.oak", false}, {"", false}};
    for (const KeyCase& k : keys)
        EXPECT_EQ(IAdmin::isLoginKey(k.section), k.loginKey) << k.section;
}

class IAdminLoginTest : public AdminFixture {
protected:
    // The stored requests and replies depend on the listener, this machine's name and address, and
    // the stamp, so they are made inside the running test. Tests that take the network down fetch
    // them before they do so.
    Golden golden() {
        return Golden(listenerHost(), NetApp::localHost(), NetApp::localHostIP(), m_serverTime);
    }
    // The server's clock in the stored login reply: 1000 seconds ahead of ours.
    const int64_t m_serverTime = ITime().seconds() + 1000;
};

// Follows one session from end to end: the request's bytes, the fields filled from the reply, the
// posted message, the cached section, then logoff and the defaults it restores.
TEST_F(IAdminLoginTest, LoginAndLogoffMatchTheReferenceAndFillTheSession) {
    const Golden g = golden();
    server.answer("login", g["reply_login_ok"]);
    server.answer("logoff", g["reply_logoff"]);
    AdminMessages messages;

    // The name carries its own domain, so "ignored" is dropped: "Ann.Oak.School" becomes "ann" and
    // "oak.school", and the login key checked below is "ann.oak.school".
    EXPECT_EQ(admin()->login("Ann.Oak.School", "Pw-Secret-41", "ignored"), IAdmin::loginOk);
    ASSERT_EQ(server.count("login"), 1);
    EXPECT_EQ(testsupport::hex(server.received("login")[0].plain), testsupport::hex(g["request_login"]));
    EXPECT_TRUE(server.received("login")[0].secure);

    EXPECT_TRUE(admin()->isLoggedIn());
    EXPECT_EQ(admin()->authToken().user, 1234u);
    EXPECT_EQ(admin()->authToken().token, "TOKEN-abc-987");
    EXPECT_EQ(admin()->loginKey(), "ann.oak.school");
    EXPECT_EQ(admin()->description(), "Ann Learner");
    EXPECT_EQ(admin()->avatarSettings(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(admin()->loginCount(), 17u);
    EXPECT_EQ(admin()->networkAddress(), "10.9.8.7");
    EXPECT_EQ(admin()->schoolYear(), 2025);
    QXString<char> sessionText;
    EXPECT_TRUE(admin()->sessionID().toString(sessionText));
    // The stamp is fixed when the fixture is built, while the skew is measured at login. If 2
    // seconds pass in between, the skew is 998 rather than 1000; hence the tolerance of 5.
    EXPECT_NEAR(static_cast<double>(IAdmin::serverTimeSkew()), 1000.0, 5.0);
    EXPECT_NEAR(static_cast<double>(IAdmin::serverTime().seconds()), static_cast<double>(m_serverTime), 5.0);
    EXPECT_EQ(NetApp::connMgr()->getLocation().observed, "10.9.8.7");

    // A login that succeeds posts one message with the new skew, so listeners learn the correction
    // without asking for it.
    const std::vector<AdminMessages::Entry> posted = messages.take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].command, "ServerTimeSkew");
    EXPECT_EQ(posted[0].argument.type(), IVariant::kInt32);
    EXPECT_EQ(posted[0].argument.toInt32(), IAdmin::serverTimeSkew());

    // The full save: every key of the user's section, and the domain in the history.
    VDictionary section;
    ASSERT_TRUE(IAdmin::loadCachedInfo("ann.oak.school", section));
    EXPECT_EQ(section["LOGIN_ID"].toString(), "ann");
    EXPECT_EQ(section["DOMAIN"].toString(), "oak.school");
    // "$1$" opens a crypt text of the MD5 scheme, so what the section holds is a hash and not the
    // typed password.
    EXPECT_EQ(section["PASSWORD"].toString().substr(0, 3), "$1$");
    // OID and CLASSNAME hold the user number and the token. A login from the cache rebuilds
    // authToken() from these two, so losing either would break the offline session.
    EXPECT_EQ(section["OID"].toInt32(), 1234);
    EXPECT_EQ(section["CLASSNAME"].toString(), "TOKEN-abc-987");
    EXPECT_EQ(section["SCHOOL_YEAR"].toInt32(), 2025);
    EXPECT_EQ(section["DESCRIPTION"].toString(), "Ann Learner");
    EXPECT_EQ(section["LOGIN_COUNT"].toInt32(), 17);
    // Each number is followed by a space, the last one too.
    EXPECT_EQ(section["AvatarInfo"].toString(), "1 2 3 4 5 6 7 8 ");
    EXPECT_NEAR(static_cast<double>(section["SERVER_TIME"].toITime().seconds()),
                static_cast<double>(m_serverTime), 5.0);
    IVariant history;
    IAdmin::GetDomainHistory(history);
    EXPECT_EQ(history.toVDictionary()->count("oak.school"), 1u);

    // The request carries the token, so it has to be built before the session is reset; afterwards
    // authToken() throws.
    admin()->logoff();
    ASSERT_EQ(server.count("logoff"), 1);
    EXPECT_EQ(testsupport::hex(server.received("logoff")[0].plain), testsupport::hex(g["request_logoff"]));
    EXPECT_TRUE(server.received("logoff")[0].secure) << "the token travels enciphered";
    EXPECT_FALSE(admin()->isLoggedIn());
    // The defaults for avatar settings are seven zeros and 120, not an empty list.
    EXPECT_EQ(admin()->avatarSettings(), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 120}));
    EXPECT_EQ(admin()->loginCount(), 0u);
    EXPECT_EQ(admin()->loginKey(), "");
    const IException e = thrownBy([&] { admin()->authToken(); });
    EXPECT_EQ(e.code(), 3072);
    EXPECT_EQ(std::string(e.message()), "Not logged in");
    EXPECT_EQ(thrownBy([&] { admin()->sessionID(); }).code(), 3072);
}

// Single sign-on and authenticate() share the token handling of login() but differ in what they
// keep: the first leaves login key and cache alone, the second saves a shorter section.
TEST_F(IAdminLoginTest, SingleSignOnAndAuthentication) {
    const Golden g = golden();
    // The ordinary login reply serves here too, since both commands read the same layout.
    server.answer("ssoLogin", g["reply_login_ok"]);
    EXPECT_EQ(admin()->login(QXString<char>("SSO-TOKEN-77")), IAdmin::loginOk);
    ASSERT_EQ(server.count("ssoLogin"), 1);
    EXPECT_EQ(testsupport::hex(server.received("ssoLogin")[0].plain),
              testsupport::hex(g["request_ssoLogin"]));
    EXPECT_TRUE(server.received("ssoLogin")[0].secure);
    EXPECT_EQ(admin()->authToken().user, 1234u);
    EXPECT_EQ(admin()->loginKey(), "") << "single sign-on leaves the login key";
    VDictionary none;
    EXPECT_FALSE(IAdmin::loadCachedInfo("ann.oak.school", none)) << "and never touches the cache";

    // A refused authentication tries no cache and stores nothing.
    admin()->resetDefaults();
    // The refusal comes first, while the cache has no section for Ann. The section found further
    // down can therefore come only from the accepted answer.
    server.answer("auth", g["reply_auth_no"]);
    EXPECT_FALSE(admin()->authenticate("Ann.Oak.School", "Pw-Secret-41", "x", "shared-account"));
    EXPECT_EQ(testsupport::hex(server.received("auth")[0].plain), testsupport::hex(g["request_auth"]));
    EXPECT_FALSE(IAdmin::loadCachedInfo("ann.oak.school", none));
    EXPECT_FALSE(admin()->isLoggedIn());

    // Accepted: the token, the reduced save (no description, count, time or avatar), no session id change.
    server.answer("auth", g["reply_auth_yes"]);
    // "x" gives way to the domain inside the name, just as in login(), so the section is again
    // "ann.oak.school".
    EXPECT_TRUE(admin()->authenticate("Ann.Oak.School", "Pw-Secret-41", "x", "shared-account"));
    EXPECT_EQ(admin()->authToken().token, "TOKEN-abc-987");
    VDictionary section;
    ASSERT_TRUE(IAdmin::loadCachedInfo("ann.oak.school", section));
    EXPECT_EQ(section.count("PASSWORD"), 1u);
    EXPECT_EQ(section.count("DESCRIPTION"), 0u);
    EXPECT_EQ(section.count("SERVER_TIME"), 0u);
    EXPECT_EQ(section.count("AvatarInfo"), 0u);
}

// An answer from the server is final, even a refusal: the client returns its number and does not
// turn to the cache, which is kept for requests that got no answer.
TEST_F(IAdminLoginTest, TheServersResultsAreReturnedAndLeaveTheCacheAlone) {
    const Golden g = golden();
    // Each number from 1 to 8 must come back unchanged. The cache is looked at in every round, so
    // a section written by an early round would show at once.
    for (int result = 1; result <= 8; ++result) {
        server.answer("login", g["reply_login_result_" + std::to_string(result)]);
        EXPECT_EQ(admin()->login("Ann.Oak.School", "Pw-Secret-41", ""), result);
        EXPECT_FALSE(admin()->isLoggedIn());
        VDictionary none;
        EXPECT_FALSE(IAdmin::loadCachedInfo("ann.oak.school", none)) << result;
    }
    // With a cached user, a duplicate login (2) changes nothing in the file.
    server.answer("login", g["reply_login_ok"]);
    loginAnn();
    VDictionary cached;
    ASSERT_TRUE(IAdmin::loadCachedInfo("ann.oak.school", cached));
    server.answer("login", g["reply_login_result_2"]);
    // The password differs from the cached one on purpose: if the client saved before looking at
    // the result, the crypt text compared below would have changed.
    EXPECT_EQ(admin()->login("Ann.Oak.School", "Another-pw", ""), IAdmin::dupLogin);
    VDictionary after;
    ASSERT_TRUE(IAdmin::loadCachedInfo("ann.oak.school", after));
    EXPECT_EQ(after["PASSWORD"].toString(), cached["PASSWORD"].toString());
    EXPECT_EQ(after["SERVER_TIME"].toITime().seconds(), cached["SERVER_TIME"].toITime().seconds());
}

// Covers both ways of getting no answer, first a server that stays silent and then a network that
// is down. Each needs the section that the first successful login stored.
TEST_F(IAdminLoginTest, FallsBackToTheCacheOnATimeOutAndWithTheNetworkDown) {
    const Golden g = golden();
    server.answer("login", g["reply_login_ok"]);
    loginAnn();
    QXString<char> firstSession;
    admin()->sessionID().toString(firstSession);
    // Empties the session but not the cache file, so the values checked after the next login must
    // have been read back from the section.
    admin()->resetDefaults();

    // The server falls silent: the request's own 8 seconds pass. (The connection's time-out cannot be
    // shortened here: the manager hands out only connections of the time-out asked for, and the client asks
    // for none.)
    server.silence("login");
    {
        // The capture lives only in this block, so the counts below concern this one login.
        CapturedLog log;
        EXPECT_EQ(admin()->login("Ann.Oak.School", "Pw-Secret-41", ""), IAdmin::loginOk);
        EXPECT_EQ(log.linesWith("Using local cache").size(), 1u);
        const std::vector<std::string> caught = log.linesWith("IAdmin::login): Caught");
        ASSERT_EQ(caught.size(), 1u);
        // 0xc22 is 3072 + 34 = 3106, the code for a time-out, as the log prints it in hexadecimal.
        EXPECT_NE(caught[0].find("code(0xc22)"), std::string::npos) << "the time-out (3106): " << caught[0];
    }
    QXString<char> secondSession;
    admin()->sessionID().toString(secondSession);
    EXPECT_NE(secondSession, firstSession) << "a cache login makes a new session id";
    EXPECT_EQ(admin()->authToken().user, 1234u);
    EXPECT_EQ(admin()->authToken().token, "TOKEN-abc-987");
    EXPECT_EQ(admin()->description(), "Ann Learner");
    EXPECT_EQ(admin()->avatarSettings(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    admin()->resetDefaults();

    // From here on no request can reach the server, and each result is decided by what the cache
    // holds.
    NetApp::shutdown();
    // Ann logged in here before: her wrong password is a wrong password, not an unknown learner.
    EXPECT_EQ(admin()->login("ann.oak.school", "wrong", ""), IAdmin::authFailure);
    EXPECT_FALSE(admin()->isLoggedIn());
    // Capitals and the split between name and domain do not matter: "ANN" with "Oak.School" leads
    // to the same key, "ann.oak.school", as the single name did.
    EXPECT_EQ(admin()->login("ANN", "Pw-Secret-41", "Oak.School"), IAdmin::loginOk);
    EXPECT_TRUE(admin()->isLoggedIn());
    // Without a cached section nothing can be compared, so the network failure itself is returned;
    // authFailure is kept for a known user whose password does not match.
    EXPECT_EQ(admin()->login("bob.oak.school", "Pw-Secret-41", ""), IAdmin::netFailure) << "nobody cached";
    EXPECT_EQ(admin()->login(QXString<char>("SSO-TOKEN-77")), IAdmin::netFailure) << "no cache for sso";
    EXPECT_TRUE(admin()->authenticate("Ann.Oak.School", "Pw-Secret-41", "", "shared-account"));
    EXPECT_FALSE(admin()->authenticate("Ann.Oak.School", "", "", "shared-account"));
}

// A section without usable crypt text counts as no cached user. The result is therefore
// netFailure, not authFailure, and an empty typed password does not match an empty stored one.
TEST_F(IAdminLoginTest, AnEmptyOrMissingCachedPasswordNeverMatches) {
    NetApp::shutdown();
    // Written by hand, since a successful login would store a PASSWORD along with the other keys.
    VDictionary section;
    section["LOGIN_ID"] = IVariant("cy");
    section["OID"] = IVariant(5u);
    IAdmin::saveCachedInfo("cy.oak", section);
    EXPECT_EQ(admin()->login("cy.oak", "", ""), IAdmin::netFailure);
    section["PASSWORD"] = IVariant("");
    IAdmin::saveCachedInfo("cy.oak", section);
    EXPECT_EQ(admin()->login("cy.oak", "", ""), IAdmin::netFailure);
    EXPECT_EQ(admin()->login("cy.oak", "anything", ""), IAdmin::netFailure);
}

// The client takes the stamp to be half a round trip old. The two clocks are the same here, so a
// skew other than 0 comes from that correction or from rounding to whole seconds.
TEST_F(IAdminLoginTest, HalfTheMonotonicRoundTripCorrectsTheServerTime) {
    // The server stamps its reply with its clock when it sends it, after holding the request 2 seconds.
    auto reply = [](Request& r) {
        // The values stand in the order in which the login reply is read: result, token,
        // description, avatar settings, login count, address, server time, school year. ITime() is
        // evaluated when the handler runs, not when it is registered.
        r << static_cast<unsigned char>(0) << AuthToken(7, "T") << std::string("d")
          << std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 120} << 1u << std::string("10.0.0.1") << ITime()
          << 2024;
    };
    server.answerWith("login", reply);
    // Without a delay the round trip is short and the skew stays near 0; one second either way
    // allows for a clock tick between stamp and reading.
    loginAnn();
    EXPECT_GE(IAdmin::serverTimeSkew(), -1);
    EXPECT_LE(IAdmin::serverTimeSkew(), 1);

    server.answerWith("login", reply);
    // The request waits 2 seconds before it is stamped. Sent at 0 and stamped and received at 2,
    // it counts as 1 second old, so the client puts the server at 3 and the skew at about 1.
    server.delay("login", 2000);
    // A steady clock, so a change of the system time cannot distort the bound used below.
    const auto start = std::chrono::steady_clock::now();
    loginAnn();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Half of a round trip of at least 2 s: 1 s, less one for the clocks' whole seconds; at most half of
    // what the whole login took (more only on a machine slow enough to stretch the round trip).
    EXPECT_GE(IAdmin::serverTimeSkew(), 0);
    // The 0.5 rounds to the nearest second: 2.1 seconds give 1.55, cut to 1 and raised to the
    // floor of 2, while 6 seconds give 3.5, cut to 3.
    EXPECT_LE(IAdmin::serverTimeSkew(), std::max<long>(2, static_cast<long>(elapsed * 0.5 + 0.5)));
}

// The expected year is worked out by Python, apart from the client's own rule: up to July the
// previous year counts, so July 2025 belongs to 2024 and August 2025 to 2025.
TEST_F(IAdminLoginTest, SchoolYearFollowsTheCalendar) {
    const std::string year = testsupport::runProgram(
        {"/usr/bin/python3", "-c",
         "import datetime; d = datetime.date.today(); print(d.year - (1 if d.month <= 7 else 0))"});
    admin()->resetDefaults();
    // Python's print ends its output with a line break, hence the one added here.
    EXPECT_EQ(std::to_string(admin()->schoolYear()) + "\n", year);
}

// logoff() does not let the "Not logged in" exception out to its caller: it logs it, sends no
// request and resets the session all the same.
TEST_F(IAdminLoginTest, LogoffWithNobodyLoggedInLogsAndStillResets) {
    CapturedLog log;
    admin()->logoff();
    EXPECT_EQ(log.linesWith("message: 'Not logged in'").size(), 1u);
    EXPECT_EQ(server.count("logoff"), 0);
    EXPECT_FALSE(admin()->isLoggedIn());
}

// Goes through login, authentication, logoff and a login from the cache under one capture, then
// searches each line for the typed password, the token and the crypt text.
TEST_F(IAdminLoginTest, NoLogLineHoldsAPasswordOrAToken) {
    const Golden g = golden();
    server.answer("login", g["reply_login_ok"]);
    server.answer("auth", g["reply_auth_yes"]);
    server.answer("logoff", g["reply_logoff"]);
    CapturedLog log;
    // Tracing adds the connection's own lines to those searched. The flag is static, so it is
    // cleared again below or later tests would trace as well.
    ConnectionManager::sm_trace = true;
    loginAnn();
    EXPECT_TRUE(admin()->authenticate("Ann.Oak.School", "Pw-Secret-41", "", "shared-account"));
    admin()->logoff();
    NetApp::shutdown();
    EXPECT_EQ(admin()->login("Ann.Oak.School", "Pw-Secret-41", ""), IAdmin::loginOk);
    ConnectionManager::sm_trace = false;
    VDictionary section;
    ASSERT_TRUE(IAdmin::loadCachedInfo("ann.oak.school", section));
    // Read back from the section, because the crypt text is made during the login and is not known
    // beforehand.
    const std::string crypt = section["PASSWORD"].toString();
    // With no captured lines the loop below would pass without checking anything.
    EXPECT_FALSE(log.lines().empty());
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("Pw-Secret-41"), std::string::npos) << line;
        EXPECT_EQ(line.find("TOKEN-abc-987"), std::string::npos) << line;
        EXPECT_EQ(line.find(crypt), std::string::npos) << line;
    }
}

} // namespace iadminlogintest
