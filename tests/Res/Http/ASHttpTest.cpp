// The HTTP store against a Python web server of the test on 127.0.0.1 (plain and TLS with certificates made
// by openssl): the request URL of both templates, the stored file compared with cmp, the failures with their
// texts, the time limits, interrupts from another thread, tinyproxy as the manual and the environment's
// proxy, and the factory's "http" kind with its settings.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "Net/SocketTestSupport.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/LargeBufferCache.h"
#include "Res/Http/ASHttp.h"
#include "Res/Http/HttpDownloadWorkCurl.h"
#include "Res/Http/HttpTestSupport.h"
#include "Res/Manager/ManagerTestSupport.h"
#include "Res/ResTestSupport.h"
#include "Res/Stores/AssetStoreChain.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedEnv.h"
#include "Utils/Values/IException.h"

namespace ashttptest {

using httptest::HttpServer;
using httptest::OpenTinyProxy;
using httptest::TestCertificates;

// Network settings that use no proxy unless a test says so; restored afterwards.
class ASHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The proxy settings and the CDN flag are static and shared by the whole process, so each
        // test starts from a known state instead of what ran before it.
        m_saved = NetApp::sm_ProxyConfig;
        NetApp::sm_ProxyConfig = NetApp::ProxyConfig();
        NetApp::sm_ProxyConfig.useSystemSettings = false;
        NetApp::sm_useCDN = false;
    }
    // Runs even when a fatal assertion ends a test early, so a shortened stall time or a CDN flag
    // left on does not reach the next test.
    void TearDown() override {
        NetApp::sm_ProxyConfig = m_saved;
        NetApp::sm_useCDN = false;
        HttpDownloadWorkCurl::sm_stallSeconds = 30;
    }

    // A store for `base` that trusts the test CA, and a fetch of `name` into `local`.
    static CountedPointer<ASHttp> makeStore(const std::string& base) {
        // The local store name matters as well as the URL: with the CDN flag on, "localStore" gets
        // the packStore template while "updatefs" keeps the one with a revision.
        CountedPointer<ASHttp> store(new ASHttp("localStore", base));
        store->m_caFile = TestCertificates::get().caFile;
        return store;
    }
    static bool fetch(ASHttp& store, const std::string& name, restest::MemLocalStore& local,
                      AssetStoreProxy::FetchResults& results) {
        return store.fetchRemoteFile(name, results, &local);
    }

    NetApp::ProxyConfig m_saved;
};

TEST_F(ASHttpTest, BuildsPortTemplateBaseAndHostFromTheUrl) {
    struct Case {
        const char* url;
        bool cdn;
        const char* local;
        uint16_t port;
        const char* pathTemplate;
        const char* base;
        const char* host;
    };
    // An explicit port wins; otherwise the scheme decides, whatever its case: 443 for https, 21
    // for ftp, and 80 for http or an unknown scheme. The last URL holds a broken percent escape,
    // which leaves base and host empty while port and template keep their defaults.
    const Case cases[] = {
        {"http://127.0.0.1:8080/base", false, "localStore", 8080, "%b/%f/%v.ver",
         "http://127.0.0.1:8080/base", "127.0.0.1"},
        {"http://127.0.0.1/base", false, "localStore", 80, "%b/%f/%v.ver", "http://127.0.0.1/base",
         "127.0.0.1"},
        {"HTTPS://Cdn.Example.test/x", false, "localStore", 443, "%b/%f/%v.ver", "HTTPS://Cdn.Example.test/x",
         "Cdn.Example.test"},
        {"https://[::1]:8443/x", false, "localStore", 8443, "%b/%f/%v.ver", "https://[::1]:8443/x", "[::1]"},
        {"https://cdn.test/a b#c", true, "localStore", 443, "%b/packStore/%f", "https://cdn.test/a%20b%7Cc",
         "cdn.test"},
        {"https://cdn.test", true, "updatefs", 443, "%b/%f/%v.ver", "https://cdn.test", "cdn.test"},
        {"ftp://files.test/x", false, "localStore", 21, "%b/%f/%v.ver", "ftp://files.test/x", "files.test"},
        {"gopherx://files.test/x", false, "localStore", 80, "%b/%f/%v.ver", "gopherx://files.test/x",
         "files.test"},
        {"http://h.test/%zz", false, "localStore", 80, "%b/%f/%v.ver", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Set before construction, so the flag already has its value while the store is built as
        // well as when the getters are read.
        NetApp::sm_useCDN = c.cdn;
        CountedPointer<ASHttp> store(new ASHttp(c.local, c.url));
        EXPECT_EQ(store->port(), c.port);
        EXPECT_EQ(store->pathTemplate(), c.pathTemplate);
        EXPECT_EQ(store->baseUrl(), c.base);
        EXPECT_EQ(store->host(), c.host);
    }
    // %b becomes the base, %f the name with its backslashes turned into slashes, and %v becomes 0.
    EXPECT_EQ(ASHttp::expandTemplate("%b/%f/%v.ver", "http://h/base", "a\\b.pack"),
              "http://h/base/a/b.pack/0.ver");
    EXPECT_EQ(ASHttp::expandTemplate("%b/packStore/%f", "http://h", "a\\b.pack"),
              "http://h/packStore/a/b.pack");
}

TEST_F(ASHttpTest, TakesNoPartInGroupsAndIsCompatibleWithAWriteableLocalStoreOrAMemoryStore) {
    CountedPointer<ASHttp> store(new ASHttp("cache", "http://127.0.0.1/"));
    AssetStoreChain chain;
    // An empty chain offers neither a local store nor a memory store, so a download would have
    // nowhere to go.
    EXPECT_FALSE(store->isCompatibleWithChain(chain));
    CountedPointer<restest::MemLocalStore> local(new restest::MemLocalStore);
    local->name("cache");
    local->m_writeable = false;
    chain.m_localStores.push_back(CountedPointer<LocalStore>(local));
    EXPECT_FALSE(store->isCompatibleWithChain(chain)) << "not writeable";
    local->m_writeable = true;
    EXPECT_TRUE(store->isCompatibleWithChain(chain));
    AssetStoreChain withMemory;
    // This chain has no local store at all; the memory store alone is enough.
    withMemory.m_memoryStore = CountedPointer<MemoryStore>(new MemoryStore);
    EXPECT_TRUE(store->isCompatibleWithChain(withMemory));

    CountedPointer<AssetGroup> group(new AssetGroup("g"));
    group->wanted().push_back(FileVer("a", 1, 1));
    // The wanted list must come back untouched, so the file is still there for another store to
    // supply.
    store->preLoad(chain, *group);
    EXPECT_EQ(group->wanted().size(), 1u);
    EXPECT_FALSE(store->publishFile(chain, QX::FileInfo()));
    EXPECT_FALSE(store->fetchRemoteFileChecksum("a", nullptr, local.get(), nullptr));
    EXPECT_FALSE(store->isLocalStore());
}

TEST_F(ASHttpTest, FetchesOverTlsAndStoresTheServedBytesAsRevisionOne) {
    const std::string served = testsupport::randomBytes(300001, 7);
    HttpServer server(HttpServer::kTls, served);
    // The order of the two rounds matters. The server numbers its requests from 0, so the download
    // template is request 0, the CDN one request 1, and the fetch with the capital scheme further
    // down request 2.
    for (bool cdn : {false, true}) {
        SCOPED_TRACE(cdn ? "content-delivery network" : "download server");
        NetApp::sm_useCDN = cdn;
        CountedPointer<ASHttp> store = makeStore(server.url("/files/base"));
        CountedPointer<restest::MemLocalStore> local(new restest::MemLocalStore);
        AssetStoreProxy::FetchResults results;
        ASSERT_TRUE(fetch(*store, "a\\b.pack", *local, results)) << results.error;
        EXPECT_EQ(results.error, "");
        EXPECT_EQ(results.bytes, served.size());
        // The server's own port, which the pack cache's "Downloaded ... from" line names.
        EXPECT_EQ(results.source, "127.0.0.1:" + std::to_string(server.port()));
        const std::string request = server.request(cdn ? 1 : 0);
        // The search text includes the quotes around the path, so a path with anything added
        // before or after it would not match.
        EXPECT_NE(request.find(cdn ? "\"/files/base/packStore/a/b.pack\"" : "\"/files/base/a/b.pack/0.ver\""),
                  std::string::npos)
            << request;
        EXPECT_NE(request.find("\"agent\": \"Orrindal (Linux)\""), std::string::npos) << request;
        // The URL carries forward slashes, but the local store must get the name exactly as the
        // caller gave it.
        ASSERT_EQ(local->m_files.count("a\\b.pack"), 1u);
        const auto& stored = local->m_files["a\\b.pack"];
        // The requested path may end in 0.ver, yet the file is stored as revision 1 with either
        // template.
        EXPECT_EQ(stored->revision(), 1u);
        EXPECT_EQ(stored->size(), served.size());
        const std::string servedFile = testsupport::writeTempFile(served);
        const std::string storedFile = testsupport::writeTempFile(stored->m_bytes);
        // cmp prints nothing when two files are equal, so empty output is the passing result.
        EXPECT_EQ(testsupport::runProgram({"cmp", servedFile, storedFile}), "");
    }

    // A scheme in capitals still means https; "#" in a name arrives as "%7C".
    NetApp::sm_useCDN = false;
    std::string upper = server.url("/files/base");
    // Replaces the five letters of "https" and leaves the rest of the URL as it was.
    upper.replace(0, 5, "HTTPS");
    CountedPointer<ASHttp> store = makeStore(upper);
    CountedPointer<restest::MemLocalStore> local(new restest::MemLocalStore);
    AssetStoreProxy::FetchResults results;
    ASSERT_TRUE(fetch(*store, "x#y z.pack", *local, results)) << results.error;
    EXPECT_EQ(results.source, "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_NE(server.request(2).find("\"/files/base/x%7Cy%20z.pack/0.ver\""), std::string::npos)
        << server.request(2);
    EXPECT_EQ(local->m_files.count("x#y z.pack"), 1u) << "stored under the name as given";
}

// Bodies of a megabyte or more are received into the storage the previous large body left behind
// (LargeBufferCache; storage above its warm size is advised freeable while kept): each stored file is still
// exactly what its server sent, whether the kept storage held a longer or a shorter body before.
TEST_F(ASHttpTest, LargeBodiesFetchedOneAfterAnotherStoreTheirOwnBytes) {
    // Starts with an empty cache, so that the storage counted after the first fetch comes from
    // this test.
    LargeBufferCache::clear();
    // Both sizes are above one megabyte, so both bodies take the cached path, and they differ in
    // length so that bytes left over from the longer one would show up in the shorter.
    const std::string longer = testsupport::randomBytes(3 * 1048576 + 5, 11);
    const std::string shorter = testsupport::randomBytes(2 * 1048576 + 3, 12);
    HttpServer longServer(HttpServer::kTls, longer);
    HttpServer shortServer(HttpServer::kTls, shorter);
    // Fetches one body and hands back the bytes that were stored. It uses EXPECT throughout
    // because a fatal ASSERT returns without a value, which does not compile in a lambda that
    // returns a string.
    const auto fetchBig = [&](const std::string& base, size_t size) -> std::string {
        CountedPointer<ASHttp> store = makeStore(base);
        CountedPointer<restest::MemLocalStore> local(new restest::MemLocalStore);
        AssetStoreProxy::FetchResults results;
        EXPECT_TRUE(fetch(*store, "big", *local, results)) << results.error;
        EXPECT_EQ(results.bytes, size);
        EXPECT_EQ(local->m_files.count("big"), 1u);
        // The count stays at 1 through all five fetches, so kept storage does not pile up.
        EXPECT_EQ(LargeBufferCache::keptCount(), 1u) << "the body's storage is kept for the next one";
        // The count check comes first because operator[] on a missing name would insert a null
        // pointer, which would then be dereferenced. Moving the bytes out is fine, as the local
        // store ends with this call.
        return local->m_files.count("big") ? std::move(local->m_files["big"]->m_bytes) : std::string();
    };
    // First a body above the warm size: the others are received into its kept storage.
    const size_t huge = LargeBufferCache::cm_warmCapacity + 1048576 + 17;
    // The number in the path tells the server how many bytes to send, so no body of this size has
    // to be prepared in the test.
    const std::string hugeStored = fetchBig(longServer.url("/sized/" + std::to_string(huge)), huge);
    // Has to be fatal: compare() below throws when its start position lies beyond the end of a
    // shorter string.
    ASSERT_EQ(hugeStored.size(), huge);
    std::string cycle(256, '\0');
    for (size_t i = 0; i < cycle.size(); ++i)
        cycle[i] = static_cast<char>(i);
    size_t wrongCycles = 0;
    // Compares 256 bytes at a time. In the last block huge - at cuts the pattern down to the bytes
    // that remain, just as compare() cuts the stored side. Counting the wrong blocks gives one
    // failure message instead of thousands.
    for (size_t at = 0; at < huge; at += cycle.size())
        wrongCycles += hugeStored.compare(at, cycle.size(), cycle, 0, huge - at) != 0 ? 1 : 0;
    EXPECT_EQ(wrongCycles, 0u) << "the server sends the bytes 0 to 255 over and over";
    int round = 0;
    // With the huge body before it, this order covers both cases: a shorter body after a longer
    // one, and a longer after a shorter.
    for (const std::string* served : {&longer, &shorter, &longer, &shorter}) {
        SCOPED_TRACE(round++);
        const std::string stored =
            fetchBig((served == &longer ? longServer : shortServer).url("/files"), served->size());
        EXPECT_EQ(stored.size(), served->size());
        // A plain == inside EXPECT_TRUE keeps megabytes of binary data out of the failure message,
        // which EXPECT_EQ would print.
        EXPECT_TRUE(stored == *served) << "the stored bytes differ from the served ones";
    }
    // Releases the kept storage, so it does not stay behind for the tests that follow.
    LargeBufferCache::clear();
}

TEST_F(ASHttpTest, ReportsEachFailureWithItsText) {
    HttpServer plain(HttpServer::kPlain, "the body");
    HttpServer secure(HttpServer::kTls, "the body");
    const std::string plainPort = std::to_string(plain.port());
    // Nothing is expected to listen on this port, so the connection attempt is turned down at
    // once.
    const std::string refused = "http://127.0.0.1:" + std::to_string(soaptunneltest::freeLoopbackPort());
    struct Case {
        std::string base;
        std::string name;
        std::string error; // the whole text, or its start when it ends with "*"
    };
    // An empty error text marks a fetch that must succeed. Ten redirects are followed and the
    // eleventh is refused with libcurl's code 47, too many redirects. In the full texts the URL
    // appears without scheme and host, from the port onwards.
    const std::vector<Case> cases = {
        {plain.url("/missing"), "a\\b.pack",
         "HTTP status = 404 (HTTP/1.0 404 Not Found) for :" + plainPort + "/missing/a/b.pack/0.ver"},
        {plain.url("/empty"), "a", "Downloaded 0 bytes"},
        {plain.url("/hop/10"), "a", ""},
        {plain.url("/hop/11"), "a",
         "Stream not open or error (HTTP: error = 47) for :" + plainPort + "/hop/11/a/0.ver"},
        {secure.url("/tohttp/" + plainPort), "a", "Stream not open or error (HTTP: error = 42) for *"},
        {refused, "a", "Stream not open or error (POSIX: errno.h errno = 111 Connection refused) for *"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        CountedPointer<ASHttp> store = makeStore(c.base);
        CountedPointer<restest::MemLocalStore> local(new restest::MemLocalStore);
        AssetStoreProxy::FetchResults results;
        EXPECT_EQ(fetch(*store, c.name, *local, results), c.error.empty());
        // Drops the star and compares that many leading characters. substr() shortens itself at
        // the end of the string, so an error text that is too short fails the check instead of
        // throwing.
        if (!c.error.empty() && c.error.back() == '*') {
            EXPECT_EQ(results.error.substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1));
        } else {
            EXPECT_EQ(results.error, c.error);
        }
        // A failed download must leave nothing in the local store, not even an empty file.
        EXPECT_EQ(local->m_files.empty(), !c.error.empty());
    }
    // One request each for the missing and the empty file. /hop/10 takes ten redirects plus the
    // final answer, and /hop/11 stops at its eleventh reply, which asks for one redirect too many.
    // That makes 24; following the redirect from https to http would have made it 25.
    EXPECT_EQ(plain.requests(), 1u + 1u + 11u + 11u)
        << "nothing was sent in the clear after the https redirect";

    // A certificate of another CA; a local store that takes nothing.
    CountedPointer<ASHttp> store = makeStore(secure.url("/files"));
    store->m_caFile = TestCertificates::get().otherCaFile;
    CountedPointer<restest::MemLocalStore> local(new restest::MemLocalStore);
    AssetStoreProxy::FetchResults results;
    EXPECT_FALSE(fetch(*store, "a", *local, results));
    // rfind() with position 0 can only match at the very start, so a result of 0 means the text
    // begins with this prefix. The error number that follows is left open.
    EXPECT_EQ(results.error.rfind("Stream not open or error (SSL: error = ", 0), 0u) << results.error;
    // The right CA has to be back in place, or this fetch would fail in the TLS handshake again
    // and never reach the step that stores the data.
    store->m_caFile = TestCertificates::get().caFile;
    local->m_writeable = false;
    EXPECT_FALSE(fetch(*store, "a\\b.pack", *local, results));
    // This message names the file as the caller wrote it, with its backslash, unlike the download
    // errors, which show the URL path.
    EXPECT_EQ(results.error, "ASHttp: Error storing data into local store, file: a\\b.pack");
}

TEST_F(ASHttpTest, RefusesBodiesAboveTheLimitWithOrWithoutALength) {
    HttpServer server(HttpServer::kPlain);
    // A declared length can be checked before the body arrives, while a body without one can only
    // be caught by counting what comes in. Exactly 1000 bytes still pass, so the limit is
    // inclusive.
    for (const char* kind : {"/sized/5000", "/unsized/5000", "/sized/1000"}) {
        SCOPED_TRACE(kind);
        CountedPointer<ASHttp> store = makeStore(server.url(kind));
        store->m_maxBytes = 1000;
        CountedPointer<restest::MemLocalStore> local(new restest::MemLocalStore);
        AssetStoreProxy::FetchResults results;
        // Goes through std::string because == on two char pointers would compare addresses and not
        // text.
        const bool fits = std::string(kind) == "/sized/1000";
        EXPECT_EQ(fetch(*store, "", *local, results), fits) << results.error;
        if (!fits) {
            EXPECT_EQ(results.error.rfind("Response larger than the limit of 1000 bytes for ", 0), 0u)
                << results.error;
        }
    }
}

TEST_F(ASHttpTest, AMuteServerEndsAfterTenSecondsWithNoErrorText) {
    HttpServer mute(HttpServer::kMute);
    CapturedLog log;
    // Drives the work item directly, without a store around it, so that its own error text and
    // output can be examined.
    CountedPointer<HttpDownloadWork> work(HttpDownloadWork::create());
    ByteString body;
    work->m_url = mute.url("/files/a");
    work->m_host = "127.0.0.1";
    // The work item is only lent this buffer through a pointer, so the buffer must stay alive for
    // as long as the transfer runs.
    work->m_output = &body;
    const auto began = std::chrono::steady_clock::now();
    work->start();
    work->done();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The log line below speaks of 1000 rounds, which over ten seconds makes about 10 ms a round.
    // The upper bound leaves room for a busy machine.
    EXPECT_GE(seconds, 9.5);
    EXPECT_LE(seconds, 13.0);
    // Running out of rounds is not reported as an error, so the empty body and the log line are
    // the signs of it here.
    EXPECT_EQ(work->m_error, "");
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(
        log.linesWith("Stopping after max numTimes = 1000 for :" + std::to_string(mute.port()) + "/files/a")
            .size(),
        1u);
}

TEST_F(ASHttpTest, AServerThatStallsMidBodyFailsAfterTheLowSpeedTime) {
    // Shortens the limit from the 30 seconds that TearDown puts back; it must be set before the
    // transfer begins.
    HttpDownloadWorkCurl::sm_stallSeconds = 2;
    HttpServer server(HttpServer::kPlain);
    CountedPointer<ASHttp> store = makeStore(server.url("/stall"));
    CountedPointer<restest::MemLocalStore> local(new restest::MemLocalStore);
    AssetStoreProxy::FetchResults results;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(fetch(*store, "a", *local, results));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The lower bound shows that the transfer really waited for the stall limit and did not fail
    // at once for another reason.
    EXPECT_GE(seconds, 1.5);
    EXPECT_LE(seconds, 15.0) << "libcurl measures the speed over a window of about five seconds";
    EXPECT_EQ(results.error.rfind("Stream not open or error (", 0), 0u) << results.error;
}

TEST_F(ASHttpTest, AnInterruptFromAnotherThreadEndsTheTransferWithinASecond) {
    HttpServer server(HttpServer::kPlain);
    HttpServer mute(HttpServer::kMute);
    // Once the body flows, and while waiting for the first byte.
    for (const std::string& url : {server.url("/stall/a"), mute.url("/files/a")}) {
        SCOPED_TRACE(url);
        CountedPointer<HttpDownloadWork> work(HttpDownloadWork::create());
        ByteString body;
        work->m_url = url;
        work->m_host = "127.0.0.1";
        work->m_output = &body;
        std::atomic<bool> started{false};
        // An ordinary variable is enough here, although the other thread writes it: it is read
        // only after join(), which makes that write visible.
        std::chrono::steady_clock::time_point interrupted;
        std::thread other([&] {
            while (!started)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The flag is raised just before start() is called, so this pause is what gives the
            // transfer time to get under way before it is interrupted.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // Taken before the interrupt, so the time measured includes the call itself.
            interrupted = std::chrono::steady_clock::now();
            work->interrupt();
        });
        started = true;
        // start() runs the transfer on this thread and returns when it is over, which is why the
        // interrupt has to come from another one.
        work->start();
        const auto ended = std::chrono::steady_clock::now();
        // The other thread uses work and interrupted by reference, so it must have ended before
        // either is read further or goes out of scope.
        other.join();
        EXPECT_LE(std::chrono::duration<double>(ended - interrupted).count(), 1.2);
        // An interrupt was asked for by the caller, so it must not look like a failed download.
        EXPECT_EQ(work->m_error, "");
        EXPECT_TRUE(body.empty()) << "no partial body is left behind";
    }
}

TEST_F(ASHttpTest, GoesThroughTheManualProxyOrTheEnvironmentsAndHonoursNoProxy) {
    HttpServer plain(HttpServer::kPlain, "plain body");
    HttpServer secure(HttpServer::kTls, "secure body");
    OpenTinyProxy proxy;
    const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    // The two kinds of target look different to the proxy: https opens a tunnel with CONNECT to
    // host and port, while http sends a GET with the full URL. The counts of both lines add up
    // over the whole test.
    const std::string secureTarget = "CONNECT 127.0.0.1:" + std::to_string(secure.port());
    const std::string plainTarget = "GET http://127.0.0.1:" + std::to_string(plain.port());
    // Checks for success itself, so the callers below can ignore the result. A fetch that bypasses
    // the proxy must therefore still reach its server.
    const auto fetchFrom = [](HttpServer& server) {
        CountedPointer<ASHttp> store = makeStore(server.url("/files"));
        CountedPointer<restest::MemLocalStore> local(new restest::MemLocalStore);
        AssetStoreProxy::FetchResults results;
        const bool ok = fetch(*store, "a", *local, results);
        EXPECT_TRUE(ok) << results.error;
        return ok;
    };

    NetApp::sm_ProxyConfig.manual = true;
    NetApp::sm_ProxyConfig.host = "127.0.0.1";
    NetApp::sm_ProxyConfig.port = proxy.port();
    {
        testsupport::ScopedEnv noProxy("no_proxy", std::string("127.0.0.1"));
        fetchFrom(secure);
        fetchFrom(plain);
    }
    EXPECT_EQ(proxy.logged(secureTarget), 1u) << "manual: https through CONNECT";
    EXPECT_EQ(proxy.logged(plainTarget), 1u) << "manual: http through the proxy, no_proxy aside";

    // Resetting the whole structure switches the manual proxy off again, so from here on only the
    // environment can supply one.
    NetApp::sm_ProxyConfig = NetApp::ProxyConfig();
    NetApp::sm_ProxyConfig.useSystemSettings = true;
    {
        testsupport::ScopedEnv https("https_proxy", "http://" + address);
        testsupport::ScopedEnv http("http_proxy", "http://" + address);
        testsupport::ScopedEnv noProxy("no_proxy", std::string("other.test"));
        fetchFrom(secure);
        fetchFrom(plain);
        EXPECT_EQ(proxy.logged(secureTarget), 2u) << "https_proxy";
        EXPECT_EQ(proxy.logged(plainTarget), 2u) << "http_proxy";
        testsupport::ScopedEnv bypass("no_proxy", std::string("other.test, 127.0.0.0/8"));
        fetchFrom(secure);
        fetchFrom(plain);
        EXPECT_EQ(proxy.logged(secureTarget), 2u) << "no_proxy";
        EXPECT_EQ(proxy.logged(plainTarget), 2u) << "no_proxy";
    }
    NetApp::sm_ProxyConfig.useSystemSettings = false;
    {
        testsupport::ScopedEnv https("https_proxy", "http://" + address);
        fetchFrom(secure);
        EXPECT_EQ(proxy.logged(secureTarget), 2u) << "neither manual nor the system's: no proxy";
    }
    // Fetches through the proxy and direct ones both arrive here: https was fetched once in each
    // of the four situations, and plain http in the first three.
    EXPECT_EQ(secure.requests(), 4u);
    EXPECT_EQ(plain.requests(), 3u);
}

TEST_F(ASHttpTest, DescribesFailuresByDomain) {
    using D = HttpDownloadWorkCurl::ErrorDomain;
    struct Case {
        D domain;
        int number;
        const char* text;
    };
    // Only the POSIX domain adds the system's own text for the number; the others print the number
    // alone after their prefix.
    for (const Case& c : {Case{D::kNetDB, 6, "NetDB: error = 6"}, Case{D::kSSL, 60, "SSL: error = 60"},
                          Case{D::kHTTP, 47, "HTTP: error = 47"},
                          Case{D::kPOSIX, 111, "POSIX: errno.h errno = 111 Connection refused"},
                          Case{D::kCustom, 28, "Custom: error = 28"}}) {
        QXString<char> text;
        HttpDownloadWorkCurl::mapStreamError(text, c.domain, c.number);
        EXPECT_EQ(text, c.text);
    }
}

// A work item whose transfer throws what the test says.
class ThrowingWork : public HttpDownloadWork {
public:
    explicit ThrowingWork(int kind) : m_kind(kind) {}
    // Only sets the flag, so no proxy settings are looked up for a transfer that never happens.
    void configureProxy() override { m_proxyConfigured = true; }
    bool downloadURL(const QXString<char>&) override {
        if (m_kind == 0)
            throw IException(IException::kInvalidArgument, "bad URL");
        if (m_kind == 1)
            throw std::runtime_error("out of luck");
        // An int derives from no exception class, so only a catch-all handler can stop it.
        throw 42;
    }
    int m_kind;
};

TEST_F(ASHttpTest, StartTurnsEveryExceptionIntoAnErrorText) {
    // Indexed by the kind given to ThrowingWork. For IException only the prefix is checked; the
    // text after it is left open.
    const char* expected[] = {"Caught IException: ", "Caught std::exception: out of luck",
                              "Caught unknown exception"};
    for (int kind = 0; kind < 3; ++kind) {
        CountedPointer<ThrowingWork> work(new ThrowingWork(kind));
        // No exception may leave start(), since the caller learns of failures from m_error alone.
        EXPECT_NO_THROW(work->start());
        EXPECT_EQ(work->m_error.rfind(expected[kind], 0), 0u) << work->m_error;
    }
}

// A name that does not resolve, in a network namespace of its own so that no lookup leaves the machine.
TEST_F(ASHttpTest, ANameThatDoesNotResolveGivesTheNetDbText) {
    ORR_TEST_IN_BARE_NETWORK("none");
    CountedPointer<ASHttp> store = makeStore("http://no-such-host.invalid/files");
    CountedPointer<restest::MemLocalStore> local(new restest::MemLocalStore);
    AssetStoreProxy::FetchResults results;
    EXPECT_FALSE(fetch(*store, "a", *local, results));
    // libcurl's code 6 means that the host could not be resolved. This URL names no port, so the
    // text begins with the path and not with a colon and a number as in the failures above.
    EXPECT_EQ(results.error, "Stream not open or error (NetDB: error = 6) for /files/a/0.ver");
}

class ASHttpFactory : public managertest::StoreManagerFixture {};

TEST_F(ASHttpFactory, TypeHttpMakesAnHttpStoreWithTheApplicationsSettings) {
    HttpServer server(HttpServer::kTls, "body");
    // Makes the "http" type known, which has to happen before a store of that type is asked for by
    // name.
    ASHttp::registerStoreKind();
    set("remote", "type", "http");
    set("remote", "url", server.url("/files").c_str());
    set("remote", "localStore", "cache");
    set("AppConfig", "HttpUserAgent", "Tester/1.0");
    set("AppConfig", "HttpCAFile", TestCertificates::get().caFile.c_str());
    set("AppConfig", "HttpMaxBytes", IVariant(int64_t(4)));
    // All settings are in place before the store is made, and the lines below read them back from
    // it or see them in the request.
    CountedPointer<AssetStore> made = AssetStoreMgr::findOrCreateStore("remote", m_config);
    CountedPointer<ASHttp> http = store<ASHttp>("remote");
    ASSERT_TRUE(http);
    EXPECT_EQ(http->localStoreName(), "cache");
    EXPECT_EQ(http->m_maxBytes, 4u);
    CountedPointer<restest::MemLocalStore> local(new restest::MemLocalStore);
    AssetStoreProxy::FetchResults results;
    // The served body "body" is exactly four bytes long, so it just fits the configured limit of
    // 4.
    EXPECT_TRUE(http->fetchRemoteFile("a", results, local.get())) << results.error;
    // The configured agent takes the place of the default one that the TLS test expects.
    EXPECT_NE(server.request(0).find("\"agent\": \"Tester/1.0\""), std::string::npos) << server.request(0);
}

} // namespace ashttptest
