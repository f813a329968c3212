// "Security" of the course server through the program's login client: a sample learner logs in with the
// password of the course's sources and gets her session, her name and the server's clock; a wrong password and
// an unknown learner are refused with the login failure; a login that comes in the clear is refused before it is
// read; log-off closes the session.
#include <string>

#include <gtest/gtest.h>

#include "CourseServer/CourseClientSupport.h"
#include "Net/Client/IClient.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/Request.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IException.h"

namespace securityservicetest {

using courseclient::samplePassword;

class SecurityServiceTest : public courseclient::CourseClientFixture {};

TEST_F(SecurityServiceTest, ASampleLearnerLogsInAndOff) {
    logIn("ada");
    EXPECT_TRUE(admin()->isLoggedIn());
    EXPECT_EQ(admin()->authToken().user, 1001u);
    EXPECT_FALSE(admin()->authToken().token.empty());
    EXPECT_EQ(std::string(admin()->description()), "Ada Lovelace");
    EXPECT_EQ(admin()->schoolYear(), 3);
    EXPECT_EQ(admin()->loginCount(), 1u);
    // The server's clock is this machine's: no skew beyond a second or two.
    EXPECT_LE(std::abs(IAdmin::serverTimeSkew()), 2);
    admin()->logoff();
    EXPECT_FALSE(admin()->isLoggedIn());

    // A second login counts.
    logIn("ada");
    EXPECT_EQ(admin()->loginCount(), 2u);
    // Upper case and the course's domain are the same account.
    EXPECT_EQ(admin()->login("ADA.sample", samplePassword("ada").c_str(), ""), IAdmin::loginOk);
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

TEST_F(SecurityServiceTest, ALoginInTheClearIsRefusedUnread) {
    IClient security("Security");
    std::unique_ptr<Request> request(security.makeRequest("login", true));
    *request << std::string("ada") << samplePassword("ada") << Endpoint() << std::string("");
    try {
        request->invoke(true, true);
        FAIL() << "a login in the clear was answered";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 3113);
        EXPECT_NE(std::string(e.message()).find("must come enciphered"), std::string::npos) << e.message();
    }
}

} // namespace securityservicetest
