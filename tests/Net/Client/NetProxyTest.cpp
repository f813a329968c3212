// The SOAP tunnel against a stand-in web service of the test (Python's http.server, plain and under ssl with
// certificates made by openssl), checked with Python's xml.etree and base64: the envelope, the reply swapped
// in, one-way calls, exception replies, SOAP 1.2 and 1.1 faults, broken and silent services, certificate
// checks, plain http refused off this machine, and one proxy and connection per thread.
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Net/Client/NetProxy.h"
#include "Net/Client/SoapTunnelTestSupport.h"
#include "Net/SocketTestSupport.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "Net/Wire/RequestTunnel.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Values/IException.h"

namespace netproxytest {

using soaptunneltest::SoapService;
using soaptunneltest::TestCertificates;

// Tests here make their requests directly and mark them for the tunnel, so they do not depend on
// the send-proxy mode. Static settings and proxies are cleared before and after each test, since
// both would otherwise carry over.
class NetProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::shutdown();
        NetApp::resetSettings();
        // Keeps proxy variables in the environment of the test run from redirecting calls meant
        // for the local service.
        NetApp::sm_ProxyConfig.useSystemSettings = false;
        NetProxy::cleanup();
    }
    void TearDown() override {
        NetProxy::cleanup();
        NetApp::shutdown();
        NetApp::resetSettings();
    }

    // Proxies made from now on post to `uri`.
    static void useEndpoint(const std::string& uri) {
        // A proxy takes its URI when it is made, so changing the setting alone would leave an
        // existing proxy posting to the old service.
        NetProxy::cleanup();
        NetApp::sm_sendProxyURI = uri.c_str();
    }

    // A timeout of 0 leaves the request's own default in place; any other value is in seconds.
    static std::unique_ptr<Request> tunnelled(const std::string& payload, int timeout = 0) {
        auto r = std::make_unique<Request>("Status", "hello");
        r->throughTunnel(true);
        *r << payload;
        if (timeout)
            r->timeout(timeout);
        return r;
    }

    // The exception a tunnelled two-way call raises (code 0 when none).
    static IException failure(const std::string& payload = "ping", int timeout = 0) {
        // Hands the exception back by value so that a test can check its code and text. Callers
        // expect a non-zero code, so a call that unexpectedly succeeds shows up as code 0 with the
        // text "no exception".
        std::unique_ptr<Request> r = tunnelled(payload, timeout);
        try {
            r->invoke(true, true);
        } catch (const IException& e) {
            return e;
        }
        return IException(static_cast<IException::Code>(0), "no exception");
    }
};

// Puts JSON string quotes around the text without escaping anything, which is enough for the hex
// and decimal digits passed to it.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

TEST_F(NetProxyTest, EnvelopeCarriesTheWireFormAndTheReplyIsSwappedIn) {
    const TestCertificates& certs = TestCertificates::get();
    struct Case {
        const char* name;
        bool tls;
        const char* mode;
    };
    for (const Case& c : {Case{"plain", false, "reply"}, Case{"tls", true, "reply"},
                          Case{"header and unknown element in the response", false, "extra"}}) {
        SCOPED_TRACE(c.name);
        // Empty certificate and key strings make the service speak plain http; the tls case passes
        // both and posts to an https URI.
        SoapService service(c.mode, soaptunneltest::replyWire("pong"), c.tls ? certs.serverCert : "",
                            c.tls ? certs.serverKey : "");
        NetApp::sm_tunnelCAFile = certs.caFile.c_str();
        useEndpoint(service.uri(c.tls ? "https" : "http"));

        std::unique_ptr<Request> r = tunnelled("ping");
        // The copy is taken before the call because a two-way invoke swaps the reply into r.
        // Finalising the copy's header brings it to the form that is sent, so its hex can be
        // compared with the input the service decoded.
        Request sent(*r);
        sent.makeHeaderFinal(true);
        const std::string wire = soaptunneltest::wireHex(sent);
        r->invoke(true, true);
        std::string answer;
        *r >> answer;
        EXPECT_EQ(answer, "pong");

        const std::string facts = service.request();
        ASSERT_FALSE(facts.empty());
        // Matched as one string, so the prefixes, their URIs and their order are all fixed.
        const std::string namespaces =
            "\"namespaces\": [[\"SOAP-ENV\", \"http://www.w3.org/2003/05/soap-envelope\"], "
            "[\"SOAP-ENC\", \"http://www.w3.org/2003/05/soap-encoding\"], "
            "[\"xsi\", \"http://www.w3.org/2001/XMLSchema-instance\"], "
            "[\"xsd\", \"http://www.w3.org/2001/XMLSchema\"], "
            "[\"ns1\", \"http://www.orrindal.net/ws/WSNetSoap\"], "
            "[\"Orrindal\", \"http://www.orrindal.net/ws\"], "
            "[\"ns2\", \"http://www.orrindal.net/ws/WSNetSoap12\"]]";
        EXPECT_NE(facts.find(namespaces), std::string::npos) << facts;
        EXPECT_NE(facts.find("\"body\": \"{http://www.orrindal.net/ws}QXRequest\""), std::string::npos)
            << facts;
        EXPECT_NE(facts.find("\"children\": [\"{http://www.orrindal.net/ws}input\"]"), std::string::npos)
            << facts;
        EXPECT_NE(facts.find("\"header\": false"), std::string::npos) << facts;
        EXPECT_NE(facts.find("\"input_hex\": " + quoted(wire)), std::string::npos) << facts << "\n" << wire;
        // The action's quotes are escaped once by the service's JSON and again for this C++
        // literal, hence the three backslashes before each quote.
        EXPECT_NE(facts.find("application/soap+xml; charset=utf-8; action=\\\"http://www.orrindal.net/ws/"
                             "QXRequest\\\""),
                  std::string::npos)
            << facts;
        // Together with the next check this shows the body is sent with a stated length and not in
        // chunks.
        EXPECT_EQ(facts.find("\"content_length\": null"), std::string::npos) << facts;
        EXPECT_NE(facts.find("\"chunked\": null"), std::string::npos) << facts;
        EXPECT_NE(facts.find("\"path\": \"/ws/\""), std::string::npos) << facts;
    }
}

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Reading each char as unsigned keeps bytes from 0x80 up from giving a negative index. The
    // high half comes first: 0x9c gives digits[9] and digits[12], so "9c".
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// The envelope's bytes are pinned: a small request's body equals, byte for byte, the envelope recorded in
// tests/data/Net/tunnel_request_envelope.xml; a larger one still carries its exact wire form, with a
// Content-Length equal to the body sent (gSOAP measures the envelope before writing it).
TEST_F(NetProxyTest, EnvelopeBytesArePinned) {
    // Binary mode keeps line ends as recorded; a translated one would break the byte comparison.
    std::ifstream in(testsupport::dataPath("Net/tunnel_request_envelope.xml"), std::ios::binary);
    const std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(recorded.empty());
    SoapService service("reply", soaptunneltest::replyWire("pong"));
    useEndpoint(service.uri());

    std::unique_ptr<Request> small = tunnelled("ping");
    small->invoke(true, true);
    const std::string facts = service.request(0);
    EXPECT_NE(facts.find("\"body_hex\": " + quoted(hexOf(recorded))), std::string::npos) << facts;

    // Request 0 was the small one above, so the loop's first call is request 1 at the same
    // service.
    size_t index = 1;
    // The service prints each request's facts on a pipe the test reads after the call: 20000 bytes keep the
    // line within what a pipe holds.
    for (size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{20000}}) {
        SCOPED_TRACE(size);
        std::unique_ptr<Request> r = tunnelled(std::string(size, '\x9c'));
        Request sent(*r);
        sent.makeHeaderFinal(true);
        const std::string wire = soaptunneltest::wireHex(sent);
        // An exception is recorded as a failure with its code and text instead of ending the test,
        // so the service's view of the request can still be checked.
        try {
            r->invoke(true, true);
        } catch (const IException& e) {
            ADD_FAILURE() << e.code() << " " << e.message();
        }
        const std::string more = service.request(index++);
        EXPECT_NE(more.find("\"input_hex\": " + quoted(wire)), std::string::npos) << more.substr(0, 2000);
        const size_t at = more.find("\"body_length\": ");
        ASSERT_NE(at, std::string::npos);
        // The key with its quotes, colon and blank is 15 characters long, so the number starts at
        // `at + 15` and runs to the next comma or brace. For a body of 1234 bytes the end is at
        // `at + 19`, which leaves 4 characters. It is quoted again for the next check because the
        // header value is reported as a string.
        const std::string length = more.substr(at + 15, more.find_first_of(",}", at) - at - 15);
        EXPECT_NE(more.find("\"content_length\": " + quoted(length)), std::string::npos)
            << more.substr(0, 2000);
    }
}

TEST_F(NetProxyTest, OneWayCallLeavesTheRequestAsSent) {
    SoapService service("reply", soaptunneltest::replyWire("ignored"));
    useEndpoint(service.uri());
    std::unique_ptr<Request> r = tunnelled("fire and forget");
    r->invoke(false, true);
    // No copy is needed here: a one-way call swaps nothing in, so the request still holds exactly
    // what the service received.
    const std::string wire = soaptunneltest::wireHex(*r);
    const std::string facts = service.request();
    EXPECT_NE(facts.find("\"input_hex\": " + quoted(wire)), std::string::npos) << facts;
    // Moves reading back to the start, so the payload that was written can be read out of the same
    // request.
    r->rewind();
    std::string payload;
    *r >> payload;
    EXPECT_EQ(payload, "fire and forget");
}

TEST_F(NetProxyTest, ExceptionReplyRaisesTheServersCodeAndText) {
    SoapService service("reply", soaptunneltest::replyWire("Object 17 is locked", 3240));
    useEndpoint(service.uri());
    const IException e = failure();
    // The code carried in the reply comes through unchanged, unlike failures of the tunnel itself,
    // which the other tests see as 3078.
    EXPECT_EQ(e.code(), 3240);
    EXPECT_EQ(std::string(e.message()), "Object 17 is locked");
}

TEST_F(NetProxyTest, FaultsAndBrokenServicesGive3078) {
    struct Case {
        const char* mode;
        const char* message; // the whole text, or (with `part`) a part of it
        bool part;
    };
    // The two faults and the missing result have fixed texts and are compared whole. For the last
    // three the wording comes from the transport, so only a telling part is required.
    const Case cases[] = {
        {"fault12", "The service is resting", false},
        {"fault11", "Old service says no", false},
        {"noresult", "Error while getting response", false},
        {"close", "HTTP", true},
        {"garbage", "HTTP", true},
        {"silent", "timed out", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SoapService service(c.mode);
        useEndpoint(service.uri());
        const auto start = std::chrono::steady_clock::now();
        const IException e = failure("ping", 2);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(e.code(), 3078) << e.message();
        if (c.part)
            EXPECT_NE(std::string(e.message()).find(c.message), std::string::npos) << e.message();
        else
            EXPECT_EQ(std::string(e.message()), c.message);
        // The bound is far above the 2 s time-out to allow for a slow machine, yet still catches a
        // call that ignores the time-out.
        EXPECT_LT(took, std::chrono::seconds(20)) << "the request's time-out of 2 s bounds the wait";
    }
}

TEST_F(NetProxyTest, ResponseLargerThanTheLargestReplyIsRefused) {
    // The limit is static and shared with later tests, so it is put back below. The block in
    // between uses only EXPECT checks, which do not return from the test when they fail, so the
    // restoring line is still reached.
    const uint32_t saved = Request::sm_maxMessageSize;
    Request::sm_maxMessageSize = 4096;
    {
        SoapService service("reply", soaptunneltest::replyWire(std::string(200000, 'x')));
        useEndpoint(service.uri());
        const IException e = failure();
        EXPECT_EQ(e.code(), 3078) << e.message();
        EXPECT_NE(std::string(e.message()).find("max message length"), std::string::npos) << e.message();
        // The request did arrive, so it is the 200000-character reply that was refused against the
        // limit of 4096, and the call was not repeated.
        EXPECT_EQ(service.requests(), 1u);
    }
    Request::sm_maxMessageSize = saved;
    // Checked with the saved limit back in force. Base64 turns 3 bytes into 4 characters, so 32
    // MiB (33554432 bytes) grow to about 44739243 characters, and the response limit has to lie
    // above that to leave room for the envelope.
    EXPECT_GT(NetProxy::maxResponseLength(), uint64_t{4} * 32 * 1024 * 1024 / 3);
}

TEST_F(NetProxyTest, CertificateAndHostNameAreChecked) {
    const TestCertificates& certs = TestCertificates::get();
    struct Case {
        const char* name;
        std::string cert;
        std::string key;
        std::string caFile; // empty: the system's store
    };
    // The first two cases present a good certificate that the chosen store cannot vouch for. The
    // third has the right CA but a certificate issued for another host name, so only the name
    // check can refuse it.
    const Case cases[] = {
        {"unknown CA against the system store", certs.serverCert, certs.serverKey, ""},
        {"another CA's file", certs.serverCert, certs.serverKey, certs.otherCaFile},
        {"certificate for another host", certs.otherHostCert, certs.otherHostKey, certs.caFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoapService service("reply", soaptunneltest::replyWire("pong"), c.cert, c.key);
        NetApp::sm_tunnelCAFile = c.caFile.c_str();
        useEndpoint(service.uri("https"));
        const IException e = failure();
        EXPECT_EQ(e.code(), 3078) << e.message();
        // The refusal happens in the TLS handshake, before any HTTP is sent, so the service never
        // gets to see the request.
        EXPECT_EQ(service.requests(), 0u);
    }
}

TEST_F(NetProxyTest, UnreachableServiceGivesTheTransportMessage) {
    // Nothing listens on this port, so the connection itself fails.
    const int port = soaptunneltest::freeLoopbackPort();
    useEndpoint("http://127.0.0.1:" + std::to_string(port) + "/ws/");
    const IException e = failure();
    EXPECT_EQ(e.code(), 3078);
    // The text depends on the platform's network error, so the test only asks that there is one.
    EXPECT_FALSE(std::string(e.message()).empty());
}

TEST_F(NetProxyTest, PlainHttpToAnotherHostIsRefusedBeforeConnecting) {
    ORR_TEST_IN_BARE_NETWORK("refuse");
    for (const char* uri : {"http://10.11.12.13/ws/", "http://127.0.0.1.example.test/ws/",
                            "http://128.0.0.1:80/ws/", "ftp://127.0.0.1/ws/"}) {
        SCOPED_TRACE(uri);
        useEndpoint(uri);
        const auto start = std::chrono::steady_clock::now();
        const IException e = failure();
        EXPECT_EQ(e.code(), 3078);
        // A connection attempt to an address that does not answer could wait much longer, so a
        // quick failure points to a refusal based on the URI alone.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << e.message();
    }
}

TEST_F(NetProxyTest, EachThreadHasItsOwnProxyAndConnection) {
    SoapService service("reply", soaptunneltest::replyWire("pong"));
    useEndpoint(service.uri());
    CapturedLog log;
    // Two calls per thread are needed to tell reuse from a new connection: the second should find
    // the proxy and the connection of the first.
    auto twoCalls = [] {
        for (int i = 0; i < 2; ++i) {
            std::unique_ptr<Request> r = tunnelled("ping");
            r->invoke(true, true);
            std::string answer;
            *r >> answer;
            EXPECT_EQ(answer, "pong");
        }
    };
    std::thread first(twoCalls);
    std::thread second(twoCalls);
    // Both threads have to finish before the log and the service's counters are compared.
    first.join();
    second.join();
    EXPECT_EQ(log.linesWith("Creating a new NetProxy for thread id = ").size(), 2u);
    EXPECT_EQ(service.requests(), 4u);
    EXPECT_EQ(service.connections(), 2u) << "each thread keeps its connection open between calls";

    // A thread's proxy keeps its endpoint until cleanup; afterwards the new URI applies.
    twoCalls();
    SoapService moved("reply", soaptunneltest::replyWire("moved"));
    // Set directly and not through useEndpoint, whose cleanup would drop the old proxy and hide
    // what is tested here.
    NetApp::sm_sendProxyURI = moved.uri().c_str();
    twoCalls();
    EXPECT_EQ(moved.requests(), 0u);
    // Four requests came from the two threads and four from this thread's two rounds; the second
    // round still went to the old service although the URI had changed.
    EXPECT_EQ(service.requests(), 8u);
    NetProxy::cleanup();
    std::unique_ptr<Request> r = tunnelled("ping");
    r->invoke(true, true);
    std::string answer;
    *r >> answer;
    EXPECT_EQ(answer, "moved");
    // Three proxies are gone by now: one for each of the two threads and this thread's first. The
    // one just made for the new URI is still alive.
    EXPECT_EQ(log.linesWith("Deleting proxy").size(), 3u);
}

TEST_F(NetProxyTest, ResponsesReadThroughTheReceiveCallback) {
    struct Case {
        const char* seed;
        int code; // 0: the reply "pong" is read
        const char* message;
    };
    const Case cases[] = {
        {"reply.bin", 0, ""},
        {"extra.bin", 0, ""},
        {"chunked.bin", 0, ""},
        {"noresult.bin", 3078, "Error while getting response"},
        {"fault12.bin", 3078, "resting"},
        {"fault11.bin", 3078, "no"},
    };
    // Feeds recorded HTTP responses to the same parser without a network. Each case gets a new
    // request, because a successful read replaces its contents with the reply.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::ifstream in(testsupport::dataPath(std::string("Net/tunnel_response_fuzz_seeds/") + c.seed),
                         std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty());
        Request r("Status", "hello");
        r << std::string("ping");
        r.makeHeaderFinal(true);
        try {
            NetProxy::readResponse(r, ByteString(text.begin(), text.end()));
            // Reached only when the response was accepted, so a case that expects an error code
            // fails here instead of passing unnoticed.
            EXPECT_EQ(c.code, 0);
            std::string answer;
            r >> answer;
            EXPECT_EQ(answer, "pong");
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(std::string(e.message()), c.message);
        }
    }
    // Cut short at every length: an error, never a reply.
    std::ifstream in(testsupport::dataPath("Net/tunnel_response_fuzz_seeds/reply.bin"), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Cut points are sampled every 7 bytes from the empty response up, and at least two bytes are
    // always missing. Writing the bound as `length + 1 < size` also avoids the wrap-around that
    // `size - 1` would give for an empty file.
    for (size_t length = 0; length + 1 < whole.size(); length += 7) {
        Request r("Status", "hello");
        r.makeHeaderFinal(true);
        EXPECT_THROW(NetProxy::readResponse(r, ByteString(whole.begin(), whole.begin() + length)), IException)
            << length;
    }
    // A Content-Length that is no decimal number is refused (a negative one was taken as a length near 2^64).
    // One beyond the largest response is never allocated (an error reply's body was read into memory of the
    // stated length): an error reply is refused; a whole envelope under a success status still reads.
    const std::regex contentLength("Content-Length: *[0-9]+", std::regex::icase);
    // The match stops before the carriage return, so replacing the status line leaves its line
    // ending intact.
    const std::regex status("^HTTP/1\\.1 200 [^\\r]*");
    // Without a match regex_replace returns its input unchanged, and the cases below would then
    // test the untouched response.
    ASSERT_TRUE(std::regex_search(whole, contentLength));
    ASSERT_TRUE(std::regex_search(whole, status));
    // The smallest length that is over the limit, to pin the boundary next to the far larger
    // number in the list.
    const std::string beyond = std::to_string(NetProxy::maxResponseLength() + 1);
    for (const char* code : {"200 OK", "504 Gateway Timeout"}) {
        const std::string reply = std::regex_replace(whole, status, std::string("HTTP/1.1 ") + code);
        for (const std::string value : {"-339", "-1", "+12", "x", "322222222222222", beyond.c_str()}) {
            SCOPED_TRACE(std::string(code) + ", " + value);
            const std::string text =
                std::regex_replace(reply, contentLength, std::string("Content-Length: ") + value);
            Request r("Status", "hello");
            r.makeHeaderFinal(true);
            // A value whose first character is no digit is refused under either status: "-339" and
            // "+12" start below '0' and "x" above '9'. The two oversized numbers start with a
            // digit, so they are refused only with 504, where code[0] is '5'; with 200 the whole
            // envelope is there and is read.
            const bool refused = value[0] < '0' || value[0] > '9' || code[0] == '5';
            if (refused)
                EXPECT_THROW(NetProxy::readResponse(r, ByteString(text.begin(), text.end())), IException);
            else
                EXPECT_NO_THROW(NetProxy::readResponse(r, ByteString(text.begin(), text.end())));
        }
    }
}

TEST_F(NetProxyTest, TunnelIsInstalledInTheInvocationHook) {
    // Request::invoke can hand a request to the tunnel only through an installed hook, so a build
    // that left out the registration fails here with a clear cause.
    EXPECT_NE(RequestTunnel::installed(), nullptr);
}

} // namespace netproxytest
