// The download client against a server of this test on 127.0.0.1: the values each command sends in order,
// the replies it reads, the errors that reach the caller, and the "getNext" time-out rule.
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Net/FakeServerTestSupport.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/FileVerRequest.h"
#include "Net/Wire/Request.h"
#include "Res/Download/Download.h"
#include "Utils/Values/IException.h"

namespace downloadtest {

using fakeserver::Answer;
using fakeserver::FakeServer;

// Checks the download client alone, against a scripted server whose handler is written in each
// test. The handler reads the values of a request in wire order, clears the same request object
// and writes the reply into it, or throws to make the client receive an error. The test then
// compares what the handler saw with what the client returned. The fixture starts networking
// afresh for each test, and the time-out test needs no server because it only computes a value.
class DownloadClient : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::shutdown();
        NetApp::resetSettings();
        NetApp::init();
        NetApp::sm_AlwaysUseSendProxy = NetApp::kProxyNever;
    }
    void TearDown() override {
        NetApp::shutdown();
        NetApp::resetSettings();
    }
    // The size is that of the whole file and not of this piece: piece("p", 1, 2, 1, "b") is the
    // second byte of a two-byte file. The bytes come from a C string, so they cannot contain a
    // zero.
    static QX::FileInfo piece(const char* name, unsigned rev, unsigned size, unsigned offset,
                              const char* bytes) {
        const std::string b(bytes);
        return QX::FileInfo(FileVer(name, rev, size), offset, ByteString(b.begin(), b.end()));
    }
};

TEST_F(DownloadClient, PrepareGetNextCancelSendTheirValuesInOrder) {
    // Declared before the server, whose handler writes to it by reference, so it is still there
    // while the server is being destroyed.
    std::vector<std::string> seen;
    FakeServer server([&](Request& r) {
        const std::string command(r.command());
        seen.push_back(std::string(r.interfaceName()) + "." + command);
        if (command == "prepare") {
            std::list<FileVer> files;
            uint32_t chunk = 0, version = 0;
            std::string path;
            int32_t wait = 0;
            bool group = false;
            // The values are read in the order in which the client must write them. The two
            // FileVer entries come first, then chunk size, path, wait, group flag and version; the
            // checks below would catch two values that changed places.
            r >> files >> chunk >> path >> wait >> group >> version;
            EXPECT_EQ(files.size(), 2u);
            EXPECT_EQ(std::string(files.back().name), "b");
            EXPECT_EQ(files.back().size, 7u) << "the start offset travels in the second number";
            EXPECT_EQ(chunk, 1000u);
            EXPECT_EQ(path, "peers");
            EXPECT_EQ(wait, -1);
            EXPECT_TRUE(group);
            EXPECT_EQ(version, 42u);
            // Request and reply share one object, so what was received has to be cleared before
            // the answer is written.
            r.reset();
            r << std::list<QX::FileInfo>{piece("a", 3, 3, 0, "abc")} << 9u;
        } else if (command == "getNext") {
            uint32_t token = 0;
            r >> token;
            // An exception thrown in the handler travels back as an error reply. The client raises
            // it again with the same code and text, as the last getNext of this test checks.
            if (token != 9)
                throw IException(IException::kFileVersion, "Unrecognized token - not found in prepared list");
            r.reset();
            r << std::list<QX::FileInfo>{piece("b", 1, 2, 0, "xy")} << true;
        } else if (command == "cancel") {
            uint32_t token = 0;
            r >> token;
            EXPECT_EQ(token, 9u);
            r.reset();
        }
        return Answer::kReply;
    });
    Download client("Download", 1000);
    client.useSpecificEndpoint(server.endpoint());
    FileVerList files{FileVer("a", 3, 0), FileVer("b", 1, 7)};
    // The list starts with an old entry on purpose: one piece after prepare proves that the reply
    // replaced the content and was not appended.
    std::list<QX::FileInfo> pieces{piece("old", 1, 1, 0, "z")};
    EXPECT_EQ(client.prepare(files, "peers", -1, true, pieces, 42), 9u);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(std::string(pieces.front().name), "a");
    EXPECT_EQ(std::string(pieces.front().data.begin(), pieces.front().data.end()), "abc");
    EXPECT_TRUE(client.getNext(9, pieces));
    ASSERT_EQ(pieces.size(), 1u) << "the list is replaced";
    EXPECT_EQ(std::string(pieces.front().name), "b");
    client.cancel(9);
    try {
        // Token 10 was never given out. The fourth entry in "seen" shows that the client does not
        // judge tokens itself but sends the request and lets the server refuse.
        client.getNext(10, pieces);
        ADD_FAILURE() << "answered";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kFileVersion);
        EXPECT_EQ(std::string(e.message()), "Unrecognized token - not found in prepared list");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Download.prepare", "Download.getNext", "Download.cancel",
                                              "Download.getNext"}));
}

TEST_F(DownloadClient, DirPublishAndIncrement) {
    FakeServer server([&](Request& r) {
        const std::string command(r.command());
        if (command == "dir") {
            std::list<FileVer> files;
            std::string path;
            r >> files >> path;
            EXPECT_EQ(path, "");
            // The answer to a "dir" is written into the revision of each entry: 5 for the name
            // this server knows, 0 for others.
            for (FileVer& f : files)
                f.revision = f.name == "known" ? 5 : 0;
            r.reset();
            // The flag goes before the list, and the client must read them in that order.
            r << false << files;
        } else if (command == "publish") {
            std::list<QX::FileInfo> pieces;
            r >> pieces;
            r.reset();
            // The reply is true only if both pieces arrived, so the client's result also proves
            // that the list was sent whole.
            r << (pieces.size() == 2);
        } else if (command == "publishingIncrement") {
            r.reset();
            r << 4u;
        }
        return Answer::kReply;
    });
    Download client("Download", 65536);
    client.useSpecificEndpoint(server.endpoint());
    // The second entry starts with revision 9, so the 0 found afterwards must come from the reply
    // and cannot be a leftover.
    FileVerList files{FileVer("known", 0, 0), FileVer("unknown", 9, 9)};
    EXPECT_FALSE(client.dir(files, ""));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.front().revision, 5u);
    EXPECT_EQ(files.back().revision, 0u);
    EXPECT_TRUE(client.publish({piece("p", 1, 2, 0, "a"), piece("p", 1, 2, 1, "b")}));
    EXPECT_EQ(client.publishingIncrement(), 4u);
}

TEST_F(DownloadClient, GetNextTimeoutIsAtLeastAMinute) {
    struct Case {
        uint32_t chunk;
        int seconds;
    };
    // The expected values fit 15 seconds for each full 1024 bytes of the chunk, with a floor of
    // 60. 5120 is 5 units and gives 75; 65536 is 64 units and gives 960; 66559 is one byte short
    // of 65 units and stays at 960. 1000 is no full unit, so the floor applies.
    for (const Case& c :
         {Case{0, 60}, Case{1000, 60}, Case{4096, 60}, Case{5120, 75}, Case{65536, 960}, Case{66559, 960}}) {
        Download client("Download", c.chunk);
        EXPECT_EQ(client.getNextTimeout(), c.seconds) << c.chunk;
    }
}

} // namespace downloadtest
