// "Proxy" of the course server through the program's listen-proxy client (IProxy): the server grants no
// relay, with the refusal the program's post-login set-up reads (false, no endpoint), so nothing is announced
// after it.
#include <gtest/gtest.h>

#include "CourseServer/CourseClientSupport.h"
#include "Net/Wire/Endpoint.h"
#include "NetClient/IProxy.h"

namespace proxyservicetest {

class ProxyServiceTest : public courseclient::CourseClientFixture {};

TEST_F(ProxyServiceTest, GrantsNoRelay) {
    logIn("ada");
    IProxy* proxy = IProxy::instance();
    Endpoint relay("127.0.0.1", 9);
    EXPECT_FALSE(proxy->makeProxy(admin()->authToken().user, relay));
    EXPECT_EQ(relay, Endpoint::empty);
    EXPECT_FALSE(proxy->establishConnection(admin()->authToken().user));
    EXPECT_NE(m_server->log().find("No listen proxy for user 1001"), std::string::npos);
}

} // namespace proxyservicetest
