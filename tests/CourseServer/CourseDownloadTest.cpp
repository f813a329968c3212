// The course server's "Download" and HTTP, as the program meets them: the program's "Download" client and
// network store fetch files of the course's store (and get nothing for an asset the store lacks or a search
// path it does not serve); the program's pack manager, with the HTTP store over libcurl as its remote store,
// loads the global manifest (its checksum as the server would give it) and fetches the packs of a scene, its
// bag and a class package into a cache of its own, checked against their MD5s; curl fetches files under both
// request forms of the HTTP store; and the HTTP server refuses what it must (a table of requests).
//
// The course served is the sample course the build made, copied, with the fixture's sound, scenes, bag and
// classes added to its store and its packs made again by the packs step.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseFixture.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "Res/Download/Download.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Http/ASHttp.h"
#include "Res/Packs/ASPackWriter.h"
#include "Res/Packs/PackCacheManager.h"
#include "Res/Remote/ASNet.h"
#include "TestSupport/CourseServerProcess.h"
#include "TestSupport/HttpTestClient.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/ScopedValue.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace coursedownloadtest {

namespace fs = std::filesystem;
using coursefixture::readBytes;

class CourseDownload : public testing::Test {
protected:
    // The course, made once per test process.
    static void SetUpTestSuite() {
        s_dir = new testsupport::ScopedTempDir;
        const fs::path course = *s_dir / "course";
        fs::copy(testsupport::builtCourse("sample"), course, fs::copy_options::recursive);
        // The copied packs were made before the fixture's files joined the store, so they are
        // dropped and buildPacks below makes the whole folder anew.
        fs::remove_all(course / "packs");
        coursefixture::writeSources(*s_dir / "source");
        coursebuild::BuildContext ctx;
        ctx.source = *s_dir / "source";
        ctx.output = course;
        ctx.courseIni = std::make_unique<ConfigFile>(QXString<char>((course / "course.ini").c_str()), true);
        // Sounds, then graphs and classes, go into the store before buildPacks runs, since packs
        // can hold only what the store has by then. A failed ASSERT returns at once and skips the
        // steps after it.
        ASSERT_TRUE(coursebuild::buildSounds(ctx)) << testing::PrintToString(ctx.errors);
        coursefixture::writeGraphsAndClasses(ctx.store());
        ASSERT_TRUE(coursebuild::buildPacks(ctx)) << testing::PrintToString(ctx.errors);
        // manifestChecksum reads course.ini from disk, so what the build steps set in memory has
        // to be written out here.
        ASSERT_TRUE(ctx.courseIni->commit());
        // Links inside the served folder: one out of it, one to a folder outside, one to a file inside.
        const fs::path context = course / "packs" / coursebuild::kPackContext;
        // The links come last because the context folder exists again only after buildPacks.
        // HttpRefusesWhatItMustNotServe asks for all three and expects 404.
        fs::create_symlink("/etc/passwd", context / "leak");
        fs::create_directory_symlink("/etc", context / "etc");
        // The target is relative, so it resolves beside the link to a file that is served under
        // its own name. A 404 for "inside" therefore comes from its being a link, not from where
        // it leads.
        fs::create_symlink("global.manifest.md5", context / "inside");
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override {
        m_server =
            std::make_unique<testsupport::CourseServerProcess>(course().string(), m_state / "state.sqlite");
        // A fatal failure in SetUp keeps the test body from running, so tests may use m_server and
        // its ports without checking them again.
        ASSERT_TRUE(m_server->running()) << m_server->log();
        ASSERT_NE(m_server->httpPort(), 0) << m_server->log();
    }

    static fs::path course() { return fs::path(s_dir->path()) / "course"; }
    // Takes the path with forward slashes, as on disk; the clients ask for the same asset with
    // backslashes, "media\\tone.tms" for "media/tone.tms".
    static std::string stored(const std::string& relative) {
        return readBytes(course() / "store" / relative);
    }
    // Opens the file anew at each call and gives an empty string when the entry is absent.
    static std::string manifestChecksum() {
        ConfigFile ini(QXString<char>((course() / "course.ini").c_str()), false);
        return std::string(ini.findValue("Packs", "GlobalManifest", IVariant(""), false).toString());
    }
    std::string base() { return "http://127.0.0.1:" + std::to_string(m_server->httpPort()); }

    static inline testsupport::ScopedTempDir* s_dir = nullptr;
    // Declared before m_server and so destroyed after it: the folder with the state file outlasts
    // the object that runs the server.
    testsupport::ScopedTempDir m_state;
    // Nothing in this fixture starts NetApp, so the flag is set by hand for the length of a test.
    testsupport::ScopedValue<std::atomic<bool>> m_ready{NetApp::sm_ready, true};
    std::unique_ptr<testsupport::CourseServerProcess> m_server;
};

// The files of a pulled download, put together from their pieces.
std::map<std::string, std::string> download(Download& client, const FileVerList& files,
                                            const QXString<char>& searchPath = "") {
    // Keyed by the name the server gives in its reply. A file the server leaves out gets no entry,
    // so callers can count what came.
    std::map<std::string, std::string> got;
    std::list<QX::FileInfo> pieces;
    // A token of 0 means this first reply already holds everything; any other value is passed to
    // getNext for the rest.
    uint32_t token = client.prepare(files, searchPath, 1, false, pieces, 0xFFFFFFFF);
    for (;;) {
        for (const QX::FileInfo& piece : pieces) {
            std::string& file = got[std::string(piece.name)];
            // A piece has to start where the file's earlier ones ended: after a first piece of
            // 4096 bytes the next must have offset 4096. A gap, a repeat or a swapped order shows
            // up here.
            EXPECT_EQ(file.size(), piece.offset) << piece.name;
            file.append(piece.data.begin(), piece.data.end());
        }
        // The loop handles the whole list each time round, so it relies on getNext replacing the
        // pieces, not adding to them. When getNext returns false the list still holds unread
        // pieces, which the code below adds; with token 0 they were added already, and the check
        // there keeps them from being added twice.
        if (token == 0 || !client.getNext(token, pieces))
            break;
    }
    // The last reply of getNext holds pieces too.
    if (token != 0)
        for (const QX::FileInfo& piece : pieces)
            got[std::string(piece.name)].append(piece.data.begin(), piece.data.end());
    return got;
}

TEST_F(CourseDownload, DownloadServesTheStoreAndGivesNothingForWhatItLacks) {
    Download client("Download", 4096); // small chunks: the sound comes in many
    // The client is pointed straight at the server's port, as this fixture sets up no name server
    // for it to ask.
    client.useSpecificEndpoint(Endpoint("127.0.0.1", m_server->port()));
    const std::map<std::string, std::string> got =
        download(client, {FileVer("media\\count.pcm", 1, 0), FileVer("media\\tone.tms", 1, 0),
                          FileVer("media\\nothing.pcm", 1, 0)});
    ASSERT_EQ(got.size(), 2u) << "the asset the store lacks is left out";
    EXPECT_EQ(got.at("media\\count.pcm"), stored("media/count.pcm"));
    EXPECT_EQ(got.at("media\\tone.tms"), stored("media/tone.tms"));
    // Guards the test itself: above 16384 bytes the sound needs at least five chunks of 4096, so
    // download has to go through getNext.
    EXPECT_GT(stored("media/count.pcm").size(), 4096u * 4);

    // A missing asset is no error even when it is the only one asked for: the result is just
    // empty. An unserved search path, below, throws instead.
    EXPECT_TRUE(download(client, {FileVer("media\\nothing.pcm", 1, 0)}).empty());
    // Only the course's own search path is served.
    std::list<QX::FileInfo> pieces;
    EXPECT_THROW(
        client.prepare({FileVer("media\\count.pcm", 1, 0)}, "peerStore", 1, false, pieces, 0xFFFFFFFF),
        IException);

    // The network store fetches a single file into a local store, and reports a file it cannot get.
    testsupport::ScopedTempDir local;
    CountedPointer<ASFileSystem> files(new ASFileSystem(local.path().c_str(), 10));
    ASNet net("localStore", "Download");
    net.serverEP(QXString<char>("127.0.0.1:" + std::to_string(m_server->port())));
    AssetStoreProxy::FetchResults results;
    ASSERT_TRUE(net.fetchRemoteFile("media\\tone.pho", results, files.get())) << results.error;
    // The backslash in the asset name becomes a folder level in the local store.
    EXPECT_EQ(readBytes(local / "media/tone.pho"), stored("media/tone.pho"));
    EXPECT_EQ(results.bytes, stored("media/tone.pho").size());
    AssetStoreProxy::FetchResults missing;
    EXPECT_FALSE(net.fetchRemoteFile("media\\nothing.pcm", missing, files.get()));
    EXPECT_NE(std::string(missing.error).find("Could not download entire file"), std::string::npos)
        << missing.error;
}

TEST_F(CourseDownload, ThePackManagerFetchesPacksOverHttp) {
    testsupport::ScopedValue noProxy(NetApp::sm_ProxyConfig, NetApp::ProxyConfig());
    // Changed only after the guard above has saved the old settings, so they come back when the
    // test ends. With system settings in use, a proxy could take the requests meant for the
    // loopback address.
    NetApp::sm_ProxyConfig.useSystemSettings = false;
    testsupport::ScopedValue fetchLatest(NetApp::sm_fetchLatestManifest, true);
    // The server's "Supervisor" answers with the checksum course.ini records; here the test does.
    const std::string checksum = manifestChecksum();
    // An MD5 in hex has 32 characters. A missing entry in course.ini stops the test here, not
    // later as a puzzling manifest failure.
    ASSERT_EQ(checksum.size(), 32u);
    // The query is static state of PackCacheManager and outlives this statement, so the lambda
    // holds its own copy of the checksum. It returns true for the course's context alone.
    PackCacheManager::setChecksumQuery([checksum](const QXString<char>& context, QXString<char>& out) {
        out = checksum.c_str();
        return context == coursebuild::kPackContext;
    });
    // A destructor clears the query because a failed ASSERT returns from the middle of the test; a
    // plain call at the end would be skipped and later tests would inherit the query.
    struct RestoreQuery {
        ~RestoreQuery() { PackCacheManager::setChecksumQuery(nullptr); }
    } restore;

    testsupport::ScopedTempDir cache;
    CountedPointer<AssetStoreProxy> http(new ASHttp("packWriter", base().c_str()));
    // Writer and manager work on the same folder: what the writer stores from HTTP is what the
    // manager reads. The writer is declared outside the block, so it outlives the manager that
    // gets its raw pointer.
    CountedPointer<ASPackWriter> writer(new ASPackWriter(cache.path().c_str()));
    {
        PackCacheManager manager(cache.path().c_str(), 2, 4);
        manager.ResetContext(coursebuild::kPackContext, {http}, writer.get());
        // The cache folder is new and empty, so the manifest can come only from the server.
        ASSERT_TRUE(manager.LoadGlobalManifest()) << m_server->log();
        EXPECT_FALSE(manager.isOffline());

        PackReferenceMap references;
        ASSERT_TRUE(manager.FindReferencedPacks("Quiz", "Counting", "", false, references));
        PackReference classes;
        bool loaded = true;
        ASSERT_TRUE(manager.FindClassPackReference("Quiz", classes, loaded));
        // The class package's pack is looked up separately and added to the scene's. The map is
        // keyed by pack name, so a pack found both ways would be queued once.
        references[classes.name] = classes;
        std::vector<PackReference> queued;
        ASSERT_TRUE(manager.QueuePackDownloads(0, references, queued));
        EXPECT_EQ(queued.size(), 3u);
        ASSERT_TRUE(manager.WaitForPackDownloads(queued)) << m_server->log();

        // Maps the name the program asks for to the store file whose bytes it must get; for scenes
        // and bags the two differ in folder and in case.
        const std::map<std::string, std::string> assets{
            {"scenegraphs\\quiz_counting.irt", "QX/Quiz/Counting.irt"},
            {"scenegraphs\\quiz_shared.iab", "QX/Quiz/Shared.iab"},
            {"media\\tone.pho", "media/tone.pho"},
            {"classes\\Quiz.Helper$1.qxcls", "classes/Quiz.Helper$1.qxcls"},
        };
        for (const auto& [asset, file] : assets) {
            std::vector<unsigned char> bytes;
            ASSERT_TRUE(manager.ReadAssetBytes(asset.c_str(), bytes)) << asset;
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), stored(file)) << asset;
        }
    }
    // What the cache holds is what the server holds.
    const fs::path served = course() / "packs" / coursebuild::kPackContext;
    // Counted so that an empty cache cannot pass by never entering the loop: one manifest and
    // three packs make 4. The global.manifest.md5 file is neither compared nor counted.
    size_t fetched = 0;
    for (const auto& entry :
         fs::recursive_directory_iterator(fs::path(cache.path()) / coursebuild::kPackContext))
        if (entry.is_regular_file() && entry.path().filename() != "global.manifest.md5") {
            const fs::path relative =
                fs::relative(entry.path(), fs::path(cache.path()) / coursebuild::kPackContext);
            EXPECT_EQ(readBytes(entry.path()), readBytes(served / relative)) << relative;
            ++fetched;
        }
    EXPECT_EQ(fetched, 4u) << "the manifest and three packs";
}

TEST_F(CourseDownload, BothRequestFormsServeTheSameFile) {
    const std::string name = "global." + manifestChecksum() + ".manifest";
    const std::string expected = readBytes(course() / "packs" / coursebuild::kPackContext / name);
    // With --silent and --fail, curl prints nothing on an HTTP error, so an empty expected text
    // would match a failed fetch.
    ASSERT_FALSE(expected.empty());
    // The last path spells the "g" of "global" as %67, so the server has to decode escapes before
    // it looks up the name.
    for (const std::string& path : {"/1/" + name + "/0.ver", "/packStore/1/" + name, "/1/" + name,
                                    "/1/%67lobal." + manifestChecksum() + ".manifest"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(testsupport::runProgram({"curl", "--silent", "--fail", "--noproxy", "*", base() + path}),
                  expected);
    }
    // The HTTP store fetches under either template.
    testsupport::ScopedValue noProxy(NetApp::sm_ProxyConfig, NetApp::ProxyConfig());
    NetApp::sm_ProxyConfig.useSystemSettings = false;
    for (const bool cdn : {false, true}) {
        testsupport::ScopedValue useCdn(NetApp::sm_useCDN, cdn);
        CountedPointer<ASHttp> http(new ASHttp("packWriter", base().c_str()));
        // A new cache for each turn, so the second template cannot pass on the file the first one
        // fetched.
        testsupport::ScopedTempDir cache;
        CountedPointer<ASPackWriter> writer(new ASPackWriter(cache.path().c_str()));
        AssetStoreProxy::FetchResults results;
        ASSERT_TRUE(http->fetchRemoteFile(("1\\" + name).c_str(), results, writer.get())) << results.error;
        EXPECT_EQ(readBytes(cache / ("1/" + name)), expected) << http->pathTemplate();
    }
}

TEST_F(CourseDownload, HttpRefusesWhatItMustNotServe) {
    const std::string md5Path = "/1/global.manifest.md5";
    struct Case {
        std::string request;
        std::string status;
        // Whether the server ends the connection after its reply. In the table below the 400 and
        // 405 cases close, and the 200 and 404 cases stay open.
        bool closes;
    };
    // Ends with the blank line that closes the request head, so it must come last; extra headers
    // go before it.
    const std::string host = "Host: 127.0.0.1\r\n\r\n";
    std::string manyHeaders;
    // Together with Host these make 65 header lines.
    for (int i = 0; i < 64; ++i)
        manyHeaders += "X-" + std::to_string(i) + ": v\r\n";
    // A target that is malformed or tries to climb out gets 400, whether its dots and slashes are
    // plain or escaped; a well-formed path with nothing to serve gets 404. Thus "//etc/passwd" is
    // a 400 but "/etc/passwd" a 404, being only a relative name under the served folder. Lowercase
    // "get" gets 405 because HTTP methods are case-sensitive.
    const std::vector<Case> cases{
        {"GET " + md5Path + " HTTP/1.1\r\n" + host, "HTTP/1.1 200 OK", false},
        {"GET /1/../../course.ini HTTP/1.1\r\n" + host, "HTTP/1.1 400 Bad Request", true},
        {"GET /1/%2e%2e/%2E%2E/course.ini HTTP/1.1\r\n" + host, "HTTP/1.1 400 Bad Request", true},
        {"GET /1/..%2f..%2fcourse.ini HTTP/1.1\r\n" + host, "HTTP/1.1 400 Bad Request", true},
        {"GET //etc/passwd HTTP/1.1\r\n" + host, "HTTP/1.1 400 Bad Request", true},
        {"GET /%2Fetc%2Fpasswd HTTP/1.1\r\n" + host, "HTTP/1.1 400 Bad Request", true},
        {"GET http://127.0.0.1/etc/passwd HTTP/1.1\r\n" + host, "HTTP/1.1 400 Bad Request", true},
        {"GET /1/%00x HTTP/1.1\r\n" + host, "HTTP/1.1 400 Bad Request", true},
        {"GET /1/%zz HTTP/1.1\r\n" + host, "HTTP/1.1 400 Bad Request", true},
        {"GET /etc/passwd HTTP/1.1\r\n" + host, "HTTP/1.1 404 Not Found", false},
        {"GET /1/missing.pack/0.ver HTTP/1.1\r\n" + host, "HTTP/1.1 404 Not Found", false},
        {"GET /1/packs HTTP/1.1\r\n" + host, "HTTP/1.1 404 Not Found", false},
        {"GET /1/leak HTTP/1.1\r\n" + host, "HTTP/1.1 404 Not Found", false},
        {"GET /1/etc/passwd HTTP/1.1\r\n" + host, "HTTP/1.1 404 Not Found", false},
        {"GET /1/inside HTTP/1.1\r\n" + host, "HTTP/1.1 404 Not Found", false},
        {"POST " + md5Path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
         "HTTP/1.1 405 Method Not Allowed", true},
        {"PUT " + md5Path + " HTTP/1.1\r\n" + host, "HTTP/1.1 405 Method Not Allowed", true},
        {"get " + md5Path + " HTTP/1.1\r\n" + host, "HTTP/1.1 405 Method Not Allowed", true},
        {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host, "HTTP/1.1 400 Bad Request", true},
        {"GET " + md5Path + " HTTP/1.1\r\nX-Long: " + std::string(9000, 'b') + "\r\n" + host,
         "HTTP/1.1 400 Bad Request", true},
        {"GET " + md5Path + " HTTP/1.1\r\n" + manyHeaders + host, "HTTP/1.1 400 Bad Request", true},
        {"GET " + md5Path + " HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", true},
        {"GET " + md5Path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc",
         "HTTP/1.1 400 Bad Request", true},
        {"GET " + md5Path + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 400 Bad Request", true},
        {"GET " + md5Path + " HTTP/2.0\r\n" + host, "HTTP/1.1 400 Bad Request", true},
        {"GET  " + md5Path + " HTTP/1.1\r\n" + host, "HTTP/1.1 400 Bad Request", true},
        {"GET " + md5Path + " HTTP/1.1\r\nHost : x\r\n\r\n", "HTTP/1.1 400 Bad Request", true},
        {"GET " + md5Path + " HTTP/1.1\r\nHost: x\rY: z\r\n\r\n", "HTTP/1.1 400 Bad Request", true},
    };
    for (const Case& c : cases) {
        // Cut to 60 characters because some requests carry 9000 bytes of filler.
        SCOPED_TRACE(c.request.substr(0, 60));
        // Each case needs its own connection, since many of them end with the server closing it.
        testsupport::HttpTestClient client(m_server->httpPort());
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send(c.request));
        const testsupport::HttpTestClient::Reply reply = client.read();
        ASSERT_TRUE(reply.received);
        EXPECT_EQ(reply.statusLine, c.status);
        if (c.status.find("405") != std::string::npos)
            EXPECT_NE(reply.headers.find("Allow: GET, HEAD\r\n"), std::string::npos) << reply.headers;
        if (c.closes)
            EXPECT_TRUE(client.closedByServer());
        else
            EXPECT_EQ(client.exchange("GET " + md5Path + " HTTP/1.1\r\n" + host), "HTTP/1.1 200 OK")
                << "the connection serves the next request";
    }
}

TEST_F(CourseDownload, HttpKeepsConnectionsOpenAsTheClientAsks) {
    const std::string md5 = readBytes(course() / "packs" / coursebuild::kPackContext / "global.manifest.md5");
    const std::string get = "GET /1/global.manifest.md5 HTTP/1.1\r\nHost: x\r\n\r\n";
    {
        // HTTP/1.1 keeps the connection; requests sent together are answered in turn.
        testsupport::HttpTestClient client(m_server->httpPort());
        // Both requests go out in one send, before any reply is read.
        ASSERT_TRUE(client.send(get + get));
        for (int i = 0; i < 2; ++i) {
            const testsupport::HttpTestClient::Reply reply = client.read();
            EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
            EXPECT_EQ(reply.body, md5);
        }
        // HEAD answers the GET's head without its body: the reply to a request sent right after it follows
        // the head at once (this client reads a reply's Content-Length bytes, here the next reply's start).
        ASSERT_TRUE(client.send("HEAD /1/global.manifest.md5 HTTP/1.1\r\nHost: x\r\n\r\n" + get));
        const testsupport::HttpTestClient::Reply head = client.read();
        EXPECT_EQ(head.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(head.contentLength, long(md5.size()));
        // The status line with its line end is 17 characters. Finding it at the start of the
        // "body" proves that no body followed the HEAD reply. The client is now partway into the
        // next reply, so the following block opens a new connection.
        EXPECT_EQ(head.body.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    }
    {
        // The same for a file that is not there.
        testsupport::HttpTestClient client(m_server->httpPort());
        // The GETs behind the HEAD supply the bytes that the client will read as the 404's body.
        ASSERT_TRUE(client.send("HEAD /1/nothing HTTP/1.1\r\nHost: x\r\n\r\n" + get + get));
        const testsupport::HttpTestClient::Reply head = client.read();
        EXPECT_EQ(head.statusLine, "HTTP/1.1 404 Not Found");
        // With a length of 0 the comparison below would set two empty strings against each other
        // and prove nothing.
        ASSERT_GT(head.contentLength, 0);
        // The expected text is cut to the announced length: for a length of 10 it is "HTTP/1.1 2".
        EXPECT_EQ(head.body, std::string("HTTP/1.1 200 OK\r\n").substr(0, size_t(head.contentLength)));
    }
    // Three ways to a closed connection: HTTP/1.0 by default, an explicit close, and a list in
    // which close wins over keep-alive, here on a 404 that would otherwise stay open.
    for (const std::string& closing : std::vector<std::string>{
             "GET /1/global.manifest.md5 HTTP/1.0\r\n\r\n",
             "GET /1/global.manifest.md5 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
             "GET /1/nothing HTTP/1.1\r\nHost: x\r\nConnection: keep-alive, close\r\n\r\n"}) {
        SCOPED_TRACE(closing);
        testsupport::HttpTestClient client(m_server->httpPort());
        ASSERT_TRUE(client.send(closing));
        const testsupport::HttpTestClient::Reply reply = client.read();
        ASSERT_TRUE(reply.received);
        EXPECT_NE(reply.headers.find("Connection: close\r\n"), std::string::npos) << reply.headers;
        // The header only announces the close; this checks that it happens.
        EXPECT_TRUE(client.closedByServer());
    }
}

} // namespace coursedownloadtest
