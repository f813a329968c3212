// Host patterns and the allowed/denied decision, checked against Python's ipaddress: masks and network parts
// of every prefix length, membership, patterns that are refused (a host that does not resolve, a prefix
// outside 0 to 32), and RestrictedHostList's rules.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Net/SocketTestSupport.h"
#include "Net/Transport/HostList.h"
#include "Net/Transport/ISocket.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Values/IException.h"

namespace hostlisttest {

// Turns a mask or network into dotted text, the form in which the reference script prints them, so
// the two can be compared as strings.
std::string dotted(unsigned int address) {
    QXString<char> text;
    ISocket::makeIPString(address, text, true);
    return std::string(text);
}

TEST(HostList, MasksNetworksAndMembershipAgreeWithPython) {
    struct Case {
        std::string address;
        int prefix;
        std::string candidate;
    };
    std::vector<Case> cases;
    const char* addresses[] = {"10.1.200.3",      "192.168.1.7", "172.16.255.254", "1.2.3.4",
                               "255.255.255.255", "0.0.0.0",     "127.0.0.1",      "169.254.3.4"};
    const char* candidates[] = {"10.1.0.1", "10.2.0.1",        "192.168.1.7", "192.168.0.7",   "172.17.0.1",
                                "1.2.3.5",  "255.255.255.254", "127.0.0.2",   "169.254.200.1", "0.0.0.1"};
    // 33 prefixes times 8 addresses give 264 cases. The candidate shifts with both: address 2 with
    // prefix 9 takes candidate 11 % 10 = 1, which is 10.2.0.1. Every address therefore meets each
    // candidate at several prefix lengths.
    for (int prefix = 0; prefix <= 32; ++prefix)
        for (size_t a = 0; a < std::size(addresses); ++a)
            cases.push_back({addresses[a], prefix,
                             candidates[(a + static_cast<size_t>(prefix)) % std::size(candidates)]});
    std::string input;
    for (const Case& c : cases)
        input += c.address + "/" + std::to_string(c.prefix) + " " + c.candidate + "\n";
    // All cases go to Python in a single run. The answers carry no key, so the loop below has to
    // read them in the order in which the cases were written.
    const std::string file = testsupport::writeTempFile(input);
    std::istringstream reference(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("Net/hostlist_reference.py"), file}));

    for (const Case& c : cases) {
        std::string mask;
        std::string network;
        // Once the output has run out, the extractions leave this untouched, so -1 marks a missing
        // answer and the case is not compared with stale values.
        int inside = -1;
        reference >> mask >> network >> inside;
        ASSERT_NE(inside, -1) << "the reference script ended early";
        HostList list;
        const std::string pattern = c.address + "/" + std::to_string(c.prefix);
        ASSERT_TRUE(list.add(pattern.c_str())) << pattern;
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(dotted(list.masks()[0]), mask) << pattern;
        EXPECT_EQ(dotted(list.networks()[0]), network) << pattern;
        // Membership is checked through both overloads, the numeric address and the text, which
        // must agree.
        EXPECT_EQ(list.contains(ISocket::getNetAddr(c.candidate.c_str())), inside == 1)
            << pattern << " " << c.candidate;
        EXPECT_EQ(list.contains(QXString<char>(c.candidate.c_str())), inside == 1)
            << pattern << " " << c.candidate;
    }
}

TEST(HostList, ParseSplitsAtCommasAndBlanks) {
    HostList list;
    EXPECT_TRUE(list.parse("10.1.0.0/16, 192.168.1.7"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(dotted(list.masks()[0]), "255.255.0.0");
    EXPECT_EQ(dotted(list.masks()[1]), "255.255.255.255");
    EXPECT_TRUE(list.contains(ISocket::getNetAddr("10.1.200.3")));
    EXPECT_FALSE(list.contains(ISocket::getNetAddr("10.2.0.1")));
    EXPECT_TRUE(list.contains(QXString<char>("192.168.1.7")));

    // More entries join the ones there; empty pieces and a trailing slash are nothing special.
    if (sockettest::resolvesLocalhost()) {
        EXPECT_TRUE(list.parse(" ,,127.0.0.0/ localhost  "));
        EXPECT_EQ(list.size(), 4u);
        EXPECT_EQ(dotted(list.masks()[2]), "255.255.255.255");
        EXPECT_TRUE(list.contains(QXString<char>("localhost")));
    }

    HostList all;
    // Prefix 0 gives an all-zero mask, so every address matches, even 0. An empty list, by
    // contrast, contains nothing.
    EXPECT_TRUE(all.add("10.0.0.0/0"));
    EXPECT_TRUE(all.contains(ISocket::getNetAddr("203.0.113.9")));
    EXPECT_TRUE(all.contains(0u));
    EXPECT_FALSE(HostList().contains(0u));
}

TEST(HostList, RefusesBadPrefixes) {
    CapturedLog log;
    const char* refused[] = {"10.0.0.0/33", "10.0.0.0/-1", "10.0.0.0/abc", "10.0.0.0/100",
                             "10.0.0.0/ 8", "10.0.0.256",  "/8",           "10.0.0.0/+8"};
    for (const char* pattern : refused) {
        HostList list;
        EXPECT_FALSE(list.add(pattern)) << pattern;
        EXPECT_TRUE(list.empty()) << pattern;
    }
    // One line for each refused pattern.
    EXPECT_EQ(log.linesWith("Refusing host pattern").size(), std::size(refused));

    // parse reports a refused entry and keeps the others.
    HostList deny;
    // The false result reports the /40, but the entries on either side of it are still added. A
    // caller that ignores the result works with a shorter list.
    EXPECT_FALSE(deny.parse("10.0.0.0/8, 192.168.0.0/40, 127.0.0.1"));
    EXPECT_EQ(deny.size(), 2u);
}

// Names that do not resolve, looked up in a network namespace of the test's own so that no query leaves the
// machine: such a pattern is refused (an unresolvable deny entry is an error, never a silent allow), and such
// a host is never verified.
TEST(HostList, UnresolvableHostsInANamespaceOfTheirOwn) {
    ORR_TEST_IN_BARE_NETWORK("1");
    CapturedLog log;
    // A prefix does not rescue a name without an address, and a leading digit does not turn a name
    // into one.
    for (const char* pattern : {"no-such-host.invalid", "no-such-host.invalid/8", "1nosuchhost.invalid/24"}) {
        HostList list;
        EXPECT_FALSE(list.add(pattern)) << pattern;
        EXPECT_TRUE(list.empty()) << pattern;
    }
    EXPECT_TRUE(log.contains(
        "Net: From (HostList::add): Refusing host pattern no-such-host.invalid: the host does not resolve"));
    HostList deny;
    EXPECT_FALSE(deny.parse("no-such-host.invalid 127.0.0.5"));
    EXPECT_EQ(deny.size(), 1u);
    EXPECT_FALSE(deny.contains(QXString<char>("no-such-host.invalid")));

    // Even with no lists at all, a host has to resolve before it is accepted.
    EXPECT_FALSE(RestrictedHostList().verify("no-such-host.invalid"));
    EXPECT_FALSE(RestrictedHostList(HostList(), deny).verify("no-such-host.invalid"));
}

TEST(RestrictedHostList, AllowedAndDeniedRules) {
    const RestrictedHostList open;
    EXPECT_TRUE(open.verify("127.0.0.1"));
    if (sockettest::resolvesLocalhost()) {
        EXPECT_TRUE(open.verify("localhost"));
    }
    // With no lists an empty host passes; once an allowed list exists it is refused, as checked
    // below.
    EXPECT_TRUE(open.verify(""));

    HostList allowed;
    allowed.parse("127.0.0.0/8");
    HostList denied;
    denied.parse("127.0.0.5");
    const RestrictedHostList rules(allowed, denied);
    EXPECT_TRUE(rules.verify("127.0.0.1"));
    EXPECT_FALSE(rules.verify("127.0.0.5")) << "in both lists: denied";
    EXPECT_FALSE(rules.verify("10.0.0.1")) << "not allowed";
    EXPECT_FALSE(rules.verify("")) << "an allowed list exists";

    // An empty allowed list sets no limit, so hosts that are not denied pass.
    const RestrictedHostList denyOnly(HostList(), denied);
    EXPECT_TRUE(denyOnly.verify("10.0.0.1"));
    EXPECT_FALSE(denyOnly.verify("127.0.0.5"));

    CapturedLog log;
    // The form with a name reports a refusal by throwing, not through a result. The name begins
    // the exception's message and also appears in the log line.
    EXPECT_NO_THROW(rules.verify("Upload", "127.0.0.1"));
    try {
        rules.verify("Upload", "127.0.0.5");
        FAIL() << "a denied host passed";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 4);
        EXPECT_EQ(std::string(e.message()), "Upload - Not Authorized");
    }
    EXPECT_TRUE(log.contains("Net: From (RestrictedHost::verify): Upload denied to 127.0.0.5"));
}

} // namespace hostlisttest
