// The socket error table (every row by symbolic name, with this machine's numbers from Python's errno), the
// connection's exception texts, and the address rules of ISocket (subnet and network against Python's
// ipaddress, address texts, dotted-text parsing). Name lookups that must fail run in a network namespace of
// their own (unshare), so that no query leaves the machine.
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ISocket.h"
#include "Net/Transport/NetApp.h"
#include "Net/SocketTestSupport.h"
#include "Net/Wire/Endpoint.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Values/IException.h"

namespace sockettablestest {

using Str = QXString<char>;

// One expected row. number is both what socketErrorNumber must return for the errno called name
// and what getSockErrString takes to give code and text. The row with an empty name has no errno
// behind it, so only its code and text are checked.
struct Row {
    const char* name; // the errno name; "" for the resolver's row
    int number;
    int code;
    const char* text;
};

// The table as the system reports it: the BSD numbering, the exception code and the text.
const Row kRows[] = {
    {"", 1, 3116, "Resolver: Authoritative Answer: Host not found"},
    {"EINTR", 4, 3080, "Interrupted function call"},
    {"EBADF", 9, 3079, "Bad file descriptor"},
    {"EACCES", 13, 3081, "Permission denied"},
    {"EFAULT", 14, 3082, "Bad address"},
    {"EINVAL", 22, 3083, "Invalid argument"},
    {"EMFILE", 24, 3084, "Too many open file descriptors"},
    {"EAGAIN", 35, 3085, "Resource temporarily unavailable"},
    {"EINPROGRESS", 36, 3086, "Operation now in progress"},
    {"EALREADY", 37, 3086, "Operation already in progess"},
    {"ENOTSOCK", 38, 3087, "Socket operation on non-socket"},
    {"EDESTADDRREQ", 39, 3088, "Destination address required"},
    {"EMSGSIZE", 40, 3089, "Message too long"},
    {"EPROTOTYPE", 41, 3090, "Protocol wrong type for socket"},
    {"ENOPROTOOPT", 42, 3090, "Bad protocol option"},
    {"EPROTONOSUPPORT", 43, 3090, "Protocol not supported"},
    {"ESOCKTNOSUPPORT", 44, 3091, "Socket type not supported"},
    {"EPFNOSUPPORT", 46, 3093, "Protocol family not supported"},
    {"EAFNOSUPPORT", 47, 3094, "Address family not supported by protocol family"},
    {"EADDRINUSE", 48, 3095, "Address already in use"},
    {"EADDRNOTAVAIL", 49, 3096, "Cannot assign requested address"},
    {"ENETDOWN", 50, 3097, "Network is down"},
    {"ENETUNREACH", 51, 3098, "Network is unreachable"},
    {"ENETRESET", 52, 3099, "Network dropped connection on reset"},
    {"ECONNABORTED", 53, 3100, "Software caused connection abort"},
    {"ECONNRESET", 54, 3101, "Connection reset by peer"},
    {"ENOBUFS", 55, 3102, "No buffer space available"},
    {"EISCONN", 56, 3103, "Socket is already connected"},
    {"ENOTCONN", 57, 3104, "Socket is not connected"},
    {"ESHUTDOWN", 58, 3105, "Cannot send after socket shutdown"},
    {"ETOOMANYREFS", 59, 3079, "No Message for ETOOMANYREFS"},
    {"ETIMEDOUT", 60, 3106, "Connection timed out"},
    {"ECONNREFUSED", 61, 3107, "Connection refused"},
    {"ELOOP", 62, 3079, "No Message for ELOOP"},
    {"ENAMETOOLONG", 63, 3079, "No Message for ENAMETOOLONG"},
    {"EHOSTDOWN", 64, 3108, "Host is down"},
    {"EHOSTUNREACH", 65, 3109, "No route to host"},
    {"ENOTEMPTY", 66, 3079, "No Message for ENOTEMPTY"},
    {"EUSERS", 68, 3079, "No Message for EUSERS"},
    {"EDQUOT", 69, 3079, "No Message for EDQUOT"},
    {"ESTALE", 70, 3079, "No Message for ESTALE"},
    {"EREMOTE", 71, 3079, "No Message for EREMOTE"},
    {"EOPNOTSUPP", 102, 3092, "Operation not supported"},
};

// This machine's errno numbers by name, from Python.
std::map<std::string, int> linuxNumbers() {
    // Each name in kRows goes to the script as an argument, and the script answers with pairs of
    // name and number separated by white space. The numbers therefore come from a separate process
    // and not from the errno macros of the C++ build.
    std::vector<std::string> args = {"/usr/bin/python3", testsupport::dataPath("Net/errno_reference.py")};
    // The resolver's row is left out because it has no errno name that Python could look up.
    for (const Row& row : kRows)
        if (*row.name)
            args.push_back(row.name);
    std::istringstream out(testsupport::runProgram(args));
    std::map<std::string, int> numbers;
    std::string name;
    int number = 0;
    // Reading ends at the first pair that doesn't parse. A name the script didn't answer is then
    // absent from the map, and the test that uses the map fails on that row by name.
    while (out >> name >> number)
        numbers[name] = number;
    return numbers;
}

unsigned int addr(const char* dotted) {
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, dotted, &a), 1) << dotted;
    return a.s_addr;
}

std::string dotted(unsigned int address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Checks two steps for each row: this machine's errno to the table's number, then that number to
// code and text. For ECONNREFUSED, which is 111 on common Linux machines, the first step must give
// 61 and the second 3107 with "Connection refused".
TEST(SocketErrorTable, EveryRowByNameFromThisMachinesNumbers) {
    const std::map<std::string, int> numbers = linuxNumbers();
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        if (*row.name) {
            // The check has to come before at(), which would throw on a missing name instead of
            // reporting the row.
            ASSERT_TRUE(numbers.count(row.name));
            EXPECT_EQ(NetApp::socketErrorNumber(numbers.at(row.name)), row.number);
        }
        // The starting text matches no row, so a call that returns true without writing the text
        // fails the comparison below.
        Str text = "untouched";
        IException::Code code = IException::kUnknown;
        ASSERT_TRUE(NetApp::getSockErrString(row.number, text, code));
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(text, row.text);
    }
}

TEST(SocketErrorTable, ZeroUnknownAndUnlistedNumbers) {
    Str text = "kept";
    IException::Code code = IException::kNotFound;
    // Zero means that there is no error: the call returns false and must leave both outputs as the
    // caller set them.
    EXPECT_FALSE(NetApp::getSockErrString(0, text, code));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(code, IException::kNotFound);

    // 45 and 67 are gaps between rows of the table, and 1000 + EPIPE is the form socketErrorNumber
    // gives an errno without a row. All of these still count as errors: the call returns true and
    // overwrites both outputs with the general code and text.
    for (int number : {3079, 67, 45, 1000 + EPIPE}) {
        ASSERT_TRUE(NetApp::getSockErrString(number, text, code));
        EXPECT_EQ(code, 3079);
        EXPECT_EQ(text, "Unknown socket error");
    }
    // Zero must stay zero and not become 1000, or a call without an error would read as an unknown
    // one.
    EXPECT_EQ(NetApp::socketErrorNumber(0), 0);
    // Linux numbers without a row never read as another row (EPERM is not the resolver's 1, ENOPKG's 65 is
    // not EHOSTUNREACH).
    EXPECT_EQ(NetApp::socketErrorNumber(EPERM), 1000 + EPERM);
    EXPECT_EQ(NetApp::socketErrorNumber(ENOPKG), 1000 + ENOPKG);
    // With EPIPE at 32 this gives 1032, the same value that was read above as an unknown socket
    // error.
    EXPECT_EQ(NetApp::socketErrorNumber(EPIPE), 1000 + EPIPE);
}

// The message is the prefix, then "Connection: errno (N): ", then the table's text. The fallback
// counts only when error is 0: error 0 with fallback 57 reports 57, while error 61 with fallback
// 57 reports 61. A null prefix and an empty one both add nothing.
TEST(SocketErrorTable, ConnectionExceptions) {
    struct Case {
        int error;
        int fallback;
        const char* prefix;
        int code;
        const char* text;
    } cases[] = {
        {60, 0, nullptr, 3106, "Connection: errno (60): Connection timed out"},
        {54, 0, "Connection closed gracefully but unexpectedly: ", 3101,
         "Connection closed gracefully but unexpectedly: Connection: errno (54): Connection reset by peer"},
        {38, 0, "", 3087, "Connection: errno (38): Socket operation on non-socket"},
        {0, 57, "HOST='h', PORT=(5) : ", 3104,
         "HOST='h', PORT=(5) : Connection: errno (57): Socket is not connected"},
        {61, 57, nullptr, 3107, "Connection: errno (61): Connection refused"},
        {3079, 0, nullptr, 3079, "Connection: errno (3079): Unknown socket error"},
        {1, 0, nullptr, 3116, "Connection: errno (1): Resolver: Authoritative Answer: Host not found"},
    };
    for (const Case& c : cases) {
        // A new exception for each case, so that the code and message of the case before can't
        // satisfy the checks.
        IException e(IException::kGeneral, "IException thrown.");
        ASSERT_TRUE(Connection::makeException(c.error, e, c.fallback, c.prefix));
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.message(), c.text);
    }
    IException e(IException::kGeneral, "IException thrown.");
    // With error and fallback both 0 there is nothing to report: the result is false and the
    // exception keeps its code and message, even though a prefix was given.
    EXPECT_FALSE(Connection::makeException(0, e, 0, "ignored"));
    EXPECT_EQ(e.code(), IException::kGeneral);
    EXPECT_EQ(e.message(), "IException thrown.");
}

TEST(SocketAddresses, SubnetAndNetworkAgreeWithPythonIpaddress) {
    // Eight pairs with 33 prefix lengths each give 264 cases. The range includes both ends: at 0
    // no bit is compared and any two addresses match, at 32 they must be equal. Prefix 0 is the
    // delicate one, because shifting a 32-bit value by 32 is undefined in C++.
    const std::vector<std::pair<const char*, const char*>> pairs = {
        {"10.0.1.5", "10.0.2.7"},         {"192.168.4.77", "192.168.4.1"}, {"192.168.4.77", "192.168.5.77"},
        {"172.16.0.1", "172.31.255.254"}, {"0.0.0.0", "255.255.255.255"},  {"127.0.0.1", "127.0.0.1"},
        {"10.1.2.3", "10.1.2.2"},         {"128.0.0.0", "0.0.0.0"},
    };
    std::string input;
    std::vector<std::tuple<unsigned, unsigned, unsigned>> cases;
    for (const auto& [a, b] : pairs)
        for (unsigned prefix = 0; prefix <= 32; ++prefix) {
            // The text for Python and the list of cases grow together, one line and one entry at a
            // time. The answers carry no key and are matched by position alone, so the two must
            // keep the same order.
            input += std::string(a) + " " + b + " " + std::to_string(prefix) + "\n";
            cases.emplace_back(addr(a), addr(b), prefix);
        }
    std::istringstream out(
        testsupport::runProgram({"/usr/bin/python3", testsupport::dataPath("Net/subnet_reference.py"),
                                 testsupport::writeTempFile(input)}));
    for (const auto& [a, b, prefix] : cases) {
        int same = -1;
        std::string network;
        // An answer that is missing or malformed ends the test here, since all later answers would
        // be out of step.
        ASSERT_TRUE(out >> same >> network);
        SCOPED_TRACE(dotted(a) + " " + dotted(b) + " /" + std::to_string(prefix));
        EXPECT_EQ(ISocket::inSameSubnet(a, b, prefix), same == 1);
        EXPECT_EQ(dotted(ISocket::getNetwork(a, prefix)), network);
        // The overload that takes the second address as text has to agree with the numeric one.
        EXPECT_EQ(ISocket::inSameSubnet(a, Str(dotted(b)), prefix), same == 1);
    }
    // The examples the rule is known by.
    EXPECT_TRUE(ISocket::inSameSubnet(addr("10.0.1.5"), addr("10.0.2.7"), 16));
    // A /16 compares only 10.0 with 10.0, while a /24 also compares the third octets, 1 and 2,
    // which differ.
    EXPECT_FALSE(ISocket::inSameSubnet(addr("10.0.1.5"), addr("10.0.2.7"), 24));
    EXPECT_EQ(dotted(ISocket::getNetwork(addr("192.168.4.77"), 24)), "192.168.4.0");
}

TEST(SocketAddresses, AddressTexts) {
    struct Case {
        const char* address;
        bool keepZero;
        const char* text;
    } cases[] = {
        {"0.0.0.0", false, ""},
        {"0.0.0.0", true, "0.0.0.0"},
        {"127.0.0.1", false, "127.0.0.1"},
        {"255.255.255.255", false, "255.255.255.255"},
        {"10.20.30.40", true, "10.20.30.40"},
    };
    for (const Case& c : cases) {
        // The text starts non-empty, so the empty result expected for address 0 without keepZero
        // shows that the call clears what was there.
        Str text = "old";
        ISocket::makeIPString(addr(c.address), text, c.keepZero);
        EXPECT_EQ(text, c.text) << c.address << " keepZero " << c.keepZero;
        Endpoint e;
        // The endpoint's host follows the same rule for address 0 as the text does, and the port
        // is carried over as given.
        ISocket::makeEndpoint(addr(c.address), 4242, e, c.keepZero);
        EXPECT_EQ(e, Endpoint(c.text, 4242));
    }
}

TEST(SocketAddresses, DottedTextsAndLocalNames) {
    struct Case {
        const char* host;
        const char* address; // nullptr: 0
        int error;
    } cases[] = {
        {"", nullptr, 0},
        {"127.0.0.1", "127.0.0.1", 0},
        {"10.0.0.255", "10.0.0.255", 0},
        {"255.255.255.255", "255.255.255.255", 0},
        {"256.1.1.1", nullptr, 22}, // an octet above 255 never becomes the broadcast address
        {"1.2.3", nullptr, 22},
        {"1.2.3.4.5", nullptr, 22},
        {"127.1", nullptr, 22},
        {"...", nullptr, 22},
    };
    for (const Case& c : cases) {
        // The last error is set to a value no case expects, so a 22 found afterwards comes from
        // this lookup and not from the case before.
        ISocket::setLastError(-1);
        const unsigned int result = ISocket::getNetAddr(Str(c.host));
        // An empty host and a malformed text both give 0, so the result alone doesn't tell them
        // apart. Short forms such as 127.1, which inet_aton would accept, are refused here: four
        // octets are required.
        EXPECT_EQ(result, c.address ? addr(c.address) : 0u) << c.host;
        if (c.error) {
            EXPECT_EQ(ISocket::lastError(), c.error) << c.host;
        }
    }
    // The list starts with an unrelated entry to show that the lookup appends and doesn't clear
    // what the caller already holds.
    std::vector<unsigned int> list = {7};
    EXPECT_TRUE(ISocket::getNetAddr(Str("10.1.1.1"), list));
    EXPECT_EQ(list, (std::vector<unsigned int>{7, addr("10.1.1.1")}));
    list.clear();
    // An empty host and a bad text both return false and add nothing.
    EXPECT_FALSE(ISocket::getNetAddr(Str(""), list));
    EXPECT_FALSE(ISocket::getNetAddr(Str("999.0.0.1"), list));
    EXPECT_TRUE(list.empty());
}

// Lookups, in a network namespace with no network: a name from /etc/hosts resolves; names that do not
// (also those that begin with a digit) give 0 and error 1, and connecting or sending to them fails without a
// connect to address 0 (which would reach this machine).
TEST(SocketAddresses, FailedLookupsInANamespaceOfTheirOwn) {
    ORR_TEST_IN_BARE_NETWORK("1");
    // A name the machine knows (/etc/hosts) resolves, and every address of it is listed.
    if (sockettest::resolvesLocalhost()) {
        EXPECT_EQ(ISocket::getNetAddr(Str("localhost")), addr("127.0.0.1"));
        std::vector<unsigned int> local;
        EXPECT_TRUE(ISocket::getNetAddr(Str("localhost"), local));
        // This has to stop the test on an empty list, because front() on an empty vector is
        // undefined.
        ASSERT_FALSE(local.empty());
        EXPECT_EQ(local.front(), addr("127.0.0.1"));
    }

    // The .invalid domain is reserved and never resolves. Two of the names begin like a number, so
    // a parser that stopped at the first character that doesn't fit could take them for addresses.
    for (const char* name : {"no-such-host.invalid", "1nosuchhost.invalid", "0x7f000001.invalid"}) {
        // Cleared for each name, so that the host-not-found error must come from this lookup and
        // not from the previous round.
        ISocket::setLastError(0);
        EXPECT_EQ(ISocket::getNetAddr(Str(name)), 0u) << name;
        EXPECT_EQ(ISocket::lastError(), NetApp::kHostNotFound) << name;
        std::vector<unsigned int> list;
        EXPECT_FALSE(ISocket::getNetAddr(Str(name), list));

        ISocket s;
        ASSERT_TRUE(s.create(ASocket::kStream, ASocket::kIPv4));
        // The second argument asks connect to close the socket on failure. That has to hold for a
        // failed lookup as well, and the error must still be readable after the close.
        EXPECT_FALSE(s.connect(Endpoint(name, 80), true));
        EXPECT_EQ(ISocket::lastError(), NetApp::kHostNotFound);
        EXPECT_FALSE(s.valid());

        ISocket udp;
        ASSERT_TRUE(udp.create(ASocket::kDatagram, ASocket::kIPv4));
        // A failed sendto is reported as -1, and the socket is closed by hand below, since
        // destroying an ISocket doesn't close its descriptor.
        EXPECT_EQ(udp.sendto(Endpoint(name, 9), "x", 1), -1);
        EXPECT_EQ(ISocket::lastError(), NetApp::kHostNotFound);
        udp.close(false);
    }
    // An empty host is the broadcast case and reaches the system (which finds no route for it in this
    // namespace: 51), while a host that gives address 0 is refused before any call (39).
    ISocket udp;
    ASSERT_TRUE(udp.create(ASocket::kDatagram, ASocket::kIPv4));
    // Linux wants SO_BROADCAST set before it sends to the broadcast address, and can otherwise
    // answer with EACCES, which the table numbers 13.
    ASSERT_TRUE(udp.setBroadcast(true));
    EXPECT_EQ(udp.sendto(Endpoint("", 9), "x", 1), -1);
    EXPECT_EQ(ISocket::lastError(), 51);
    EXPECT_EQ(udp.sendto(Endpoint("0.0.0.0", 9), "x", 1), -1);
    EXPECT_EQ(ISocket::lastError(), 39);
    udp.close(false);
}

} // namespace sockettablestest
