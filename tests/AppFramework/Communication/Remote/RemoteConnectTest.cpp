// The remote command connection over real loopback sockets: the command table with good and bad lines, the
// line and byte readers (over a socket pair), the pack upload into a temporary pack store, the remote login's
// answer line, the bounds on what a peer may send, and shutdown.
#include <sys/socket.h>

#include <cerrno>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Communication/Remote/RemoteTestSupport.h"
#include "Net/Transport/Connection.h"

namespace remoteconnecttest {

using remotetest::Client;
using remotetest::RemoteFixture;

using RemoteSession = RemoteFixture;

// Each case sends its bytes on a new connection, and the server must close it without sending a
// byte back. The case then looks for the log line that names the reason.
TEST_F(RemoteSession, CommandLinesThatEndTheSession) {
    // The limit is lowered so that an announced size of 1001 is one byte too many. The fixture's
    // TearDown puts the saved value back.
    RemoteConnect::sm_maxUploadBytes = 1000;
    struct Case {
        std::string sent;
        const char* logged; // a log line that must contain this, "" for none
    } cases[] = {
        {"sessionEnd\n", ""},
        {"SessionEnd\n", "Unknown command type received. Killing session"},
        {"sessionEnd\r\n", "Unknown command type received. Killing session"},
        {"\n", "Unknown command type received. Killing session"},
        {"packStoreUpload\n0\n", "Invalid file count: 0"},
        {"packStoreUpload\n-4\n", "Invalid file count: -4"},
        {"packStoreUpload\nmany\n", "Invalid file count: many"},
        {"packStoreUpload\n99999\n", "Invalid file count: 99999"},
        {"packStoreUpload\n1\nx.pack\n0\n", "Invalid file size: 0"},
        {"packStoreUpload\n1\nx.pack\n1001\n", "File too large: 1001 bytes"},
        {"packStoreUpload\n1\n../escape.pack\n3\nabc", "Refusing file name: ../escape.pack"},
        {"packStoreUpload\n1\n/tmp/abs.pack\n3\nabc", "Refusing file name: /tmp/abs.pack"},
        {"packStoreUpload\n1\nsub\\x.pack\n3\nabc", "Refusing file name: sub\\x.pack"},
        {"packStoreUpload\n1\n..\n3\nabc", "Refusing file name: .."},
        {"packStoreUpload\n1\n\n3\nabc", "Refusing file name: "},
        {std::string(RemoteConnect::kMaxLineLength + 10, 'a') + "\n", "Line longer than 65536 bytes"},
        {"launchScene\nLab\nGame\n0123456789abcdef0123456789abcdef\n", ""},
        {"deployAGData\nEntry\nBeginSDF \n", "Bad Token [BeginSDF ] Expected BeginSDF"},
        {"deployAGData\nEntry\nBeginSDF\r\n", "Bad Token [BeginSDF?] Expected BeginSDF"},
    };
    for (const Case& c : cases) {
        // The trace is cut to 60 characters because one case sends a line longer than 65536 bytes.
        SCOPED_TRACE(c.sent.substr(0, 60));
        CapturedLog log;
        Client client(m_port);
        ASSERT_TRUE(client.connected());
        client.send(c.sent);
        // Waiting for the close comes first, so the log is searched once the session has ended.
        EXPECT_TRUE(client.closedWithoutReply());
        if (*c.logged != '\0') {
            EXPECT_FALSE(log.linesWith(c.logged).empty());
        }
    }
    // Packs are stored in packs/7.2, so "../escape.pack" taken literally would land one folder up,
    // at packs/escape.pack.
    EXPECT_FALSE(remotetest::fileExists(m_dir / "packs/escape.pack"));
    EXPECT_FALSE(remotetest::fileExists("/tmp/abs.pack"));
    // This belongs to the launchScene case in the table: its lines are well formed, but no
    // manifest was written for its checksum.
    EXPECT_TRUE(drained().empty()) << "a launch without its manifest posts nothing";
}

TEST_F(RemoteSession, CommandsThatKeepTheSessionAndTheReaderTakesNothingOfTheNext) {
    Client client(m_port);
    // A line in two sends, then two commands in one.
    client.send("auth");
    // This send finishes the first command, gives its login line and already holds the next
    // command word. A reader that took more than one line and dropped the surplus would lose the
    // second authUser, and the next reply would never come.
    client.send("User\ndTpwOmQ=\nauthUser\n");
    EXPECT_EQ(client.readLine(), "Login OK:0\n");
    client.send("dTpwOmQ=\n");
    EXPECT_EQ(client.readLine(), "Login OK:0\n");
    EXPECT_TRUE(sessionContinues(client));
    client.send("sessionEnd\n");
    EXPECT_TRUE(client.closedWithoutReply());
}

// Each row sets the code that the recording login returns, then checks the one reply line and the
// three fields the login was given. Codes 0 and 8 both answer "Login OK", followed by their own
// number. The row with a trailing CR expects the same fields as the rows without it.
TEST_F(RemoteSession, AuthUserAnswersOneLineForEveryResult) {
    struct Case {
        int code;
        const char* base64; // of the login line
        const char* reply;
        const char* asked; // name|password|domain
    } cases[] = {
        {0, "YWxpY2U6czNjcmV0OnNjaG9vbA==", "Login OK:0\n", "alice|s3cret|school"},
        {1, "YWxpY2U6czNjcmV0OnNjaG9vbA==\r", "Authentication Failure:1\n", "alice|s3cret|school"},
        {2, "YWxpY2U6czNjcmV0OnNjaG9vbA==", "Duplicate Login:2\n", "alice|s3cret|school"},
        {3, "YWxpY2U6czNjcmV0OnNjaG9vbA==", "Net Failure:3\n", "alice|s3cret|school"},
        {4, "YWxpY2U6czNjcmV0OnNjaG9vbA==", "Disabled for Domain:4\n", "alice|s3cret|school"},
        {5, "YWxpY2U6czNjcmV0OnNjaG9vbA==", "No Class:5\n", "alice|s3cret|school"},
        {6, "YWxpY2U6czNjcmV0OnNjaG9vbA==", "Restricted due to Location/Time:6\n", "alice|s3cret|school"},
        {7, "YWxpY2U6czNjcmV0OnNjaG9vbA==", "Invalid Token:7\n", "alice|s3cret|school"},
        {8, "YWxpY2U6czNjcmV0OnNjaG9vbA==", "Login OK:8\n", "alice|s3cret|school"},
        // "alice::school": adjacent colons make one separator, so the domain is read as the password.
        {0, "YWxpY2U6OnNjaG9vbA==", "Login OK:0\n", "alice|school|"},
        // "bob": the missing fields are empty.
        {1, "Ym9i", "Authentication Failure:1\n", "bob||"},
        // Not Base64: the decoder skips what is outside its alphabet.
        {1, "!!!", "Authentication Failure:1\n", "||"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base64);
        CapturedLog log;
        // The code is set before the client connects, because the session's thread reads it when
        // it calls the login.
        m_login.m_code = c.code;
        // The login collects its calls over all rows, so a row checks that exactly one was added
        // rather than the total.
        const size_t before = m_login.calls().size();
        Client client(m_port);
        client.send(std::string("authUser\n") + c.base64 + "\n");
        EXPECT_EQ(client.readLine(), c.reply);
        ASSERT_EQ(m_login.calls().size(), before + 1);
        EXPECT_EQ(m_login.calls().back(), c.asked);
        client.send("sessionEnd\n");
        EXPECT_TRUE(client.closedWithoutReply());
        EXPECT_TRUE(log.linesWith("s3cret").empty()) << "the password is never logged";
        // Both checks come after the session has closed, so they cover what it logged from the
        // command to its end.
        EXPECT_TRUE(log.linesWith(c.base64).empty()) << "nor the login line";
    }
}

TEST_F(RemoteSession, ALoginLineOutOfStepIsNotQuotedInTheLog) {
    CapturedLog log;
    Client client(m_port);
    // A login line arrives where a command word is expected. The log may give its length only: 28
    // characters, with the LF not counted.
    client.send("YWxpY2U6czNjcmV0OnNjaG9vbA==\n");
    EXPECT_TRUE(client.closedWithoutReply());
    EXPECT_EQ(log.linesWith("Handling command: (28 bytes)").size(), 1u);
    EXPECT_TRUE(log.linesWith("YWxpY2U6czNjcmV0OnNjaG9vbA==").empty());
}

TEST_F(RemoteSession, AuthUserWithoutItsLineEndsWithoutAReply) {
    Client client(m_port);
    client.send("authUser\nYWxp");
    // Only the sending direction is closed, so the client could still receive a reply if one came.
    // The server sees the stream end in the middle of the login line and must not pass the part it
    // has to the login.
    client.shutdownSending();
    EXPECT_TRUE(client.closedWithoutReply());
    EXPECT_TRUE(m_login.calls().empty());
}

TEST_F(RemoteSession, UploadedPacksLandInThePackFileVersionFolder) {
    Client client(m_port);
    // Spaces around the count; a size line with a CR; bytes followed directly by the next name line; a file
    // of bytes that look like lines.
    client.send("packStoreUpload\n  4 \nglobal.0123456789abcdef0123456789abcdef.manifest\n8\r\nmanifest"
                "globalx.pack\n3\nabc"
                "local.keep.pack\n2\nkl"
                "lines.bin\n6\nA\nB\r\n\n");
    // The reply proves that the upload took exactly the announced bytes: the last file is 6 long
    // (A, LF, B, CR, LF, LF), and one byte more or less would spoil the authUser line behind it.
    // It also means the upload is finished, so the files can be read now.
    EXPECT_TRUE(sessionContinues(client));
    // A manifest sent as "global.<checksum>.manifest" is stored under "local." instead, the name
    // that the launch commands' manifest check looks for.
    EXPECT_EQ(remotetest::readFile(packPath("local.0123456789abcdef0123456789abcdef.manifest")), "manifest");
    EXPECT_FALSE(remotetest::fileExists(packPath("global.0123456789abcdef0123456789abcdef.manifest")));
    // The name starts with "global" but has no dot after it, so it is kept as it is.
    EXPECT_EQ(remotetest::readFile(packPath("globalx.pack")), "abc");
    EXPECT_EQ(remotetest::readFile(packPath("local.keep.pack")), "kl");
    EXPECT_EQ(remotetest::readFile(packPath("lines.bin")), "A\nB\r\n\n");
    // Four files were stored, yet the pack manager is told to use the local manifest just once for
    // the whole upload.
    EXPECT_EQ(remotetest::packRecord().callsSoFar(), std::vector<std::string>{"useLocal"});

    // An LF after a file's bytes is read as the next (empty) name line: refused, the session ends, the file
    // stored before stays.
    client.send("packStoreUpload\n2\nfirst.pack\n1\nF\nsecond.pack\n1\nS");
    EXPECT_TRUE(client.closedWithoutReply());
    EXPECT_EQ(remotetest::readFile(packPath("first.pack")), "F");
    // The transfer stops at the refused empty name, so the lines for the second file are not acted
    // on.
    EXPECT_FALSE(remotetest::fileExists(packPath("second.pack")));
}

TEST_F(RemoteSession, WithoutAPackStoreTheUploadEnds) {
    // This removes the store that the fixture's SetUp registered, which leaves the upload no
    // folder to write to.
    AssetStoreMgr::clearSearchPaths();
    CapturedLog log;
    Client client(m_port);
    client.send("packStoreUpload\n1\nx.pack\n1\nx");
    EXPECT_TRUE(client.closedWithoutReply());
    EXPECT_FALSE(log.linesWith("NULL pack store").empty());
}

TEST_F(RemoteSession, AStalledCommandEndsAfterTheIdleLimit) {
    // One second is well below the 10 seconds that the client waits for the close. TearDown
    // restores the saved limit.
    RemoteConnect::sm_idleSeconds = 1;
    CapturedLog log;
    Client client(m_port);
    // 11 of the 100 announced bytes are sent and the connection stays open, so only the idle limit
    // can end the wait.
    client.send("packStoreUpload\n1\nslow.pack\n100\nonly a part");
    EXPECT_TRUE(client.closedWithoutReply());
    EXPECT_FALSE(log.linesWith("No data for 1 seconds. Killing session").empty());
    // The bytes that did arrive must not be left behind as a truncated pack.
    EXPECT_FALSE(remotetest::fileExists(packPath("slow.pack")));
}

TEST_F(RemoteSession, AfterShutdownTheNextDataEndsTheSession) {
    Client client(m_port);
    // The exchange makes sure the session is already being served before the shutdown, so the test
    // covers a running session and not a refused new one.
    EXPECT_TRUE(sessionContinues(client));
    RemoteConnect::Kill();
    // This is a complete command that would normally be answered, so a close without a reply comes
    // from the shutdown.
    client.send("authUser\ndTpwOmQ=\n");
    EXPECT_TRUE(client.closedWithoutReply());
}

TEST_F(RemoteSession, OnlyTheListenersPortIsServed) {
    // A session on a connection whose local port is not the listener's is refused at its first data.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // The connection takes over pair[0]; the test closes only pair[1] itself. Neither port, 5 or
    // 6, is the one the listener was given.
    CountedPointer<Connection> other(
        new Connection(ISocket(pair[0]), true, Endpoint("127.0.0.1", 5), Endpoint("127.0.0.1", 6)));
    // The line is a valid command of 11 bytes, so the refusal cannot be due to its content.
    ASSERT_EQ(::send(pair[1], "sessionEnd\n", 11, MSG_NOSIGNAL), 11);
    EXPECT_FALSE(RemoteConnect::ConnectionHandler(other.get()));
    char left[16];
    const ssize_t answered = ::recv(pair[1], left, sizeof left, MSG_DONTWAIT);
    // The handler has returned, so the close must already be visible without waiting. An open
    // connection would give EAGAIN and fail here. ECONNRESET also counts as closed, since a Unix
    // socket closed with unread data reports that to its peer.
    EXPECT_TRUE(answered == 0 || (answered < 0 && errno == ECONNRESET)) << "closed without an answer";
    EXPECT_FALSE(RemoteConnect::ConnectionHandler(nullptr));
    ::close(pair[1]);
}

// The readers over one end of a socket pair.
class LineReader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_pair), 0);
        // The connection owns m_pair[0] from here on, while m_pair[1] stays with the fixture as
        // the peer's end.
        m_connection = CountedPointer<Connection>(
            new Connection(ISocket(m_pair[0]), true, Endpoint("127.0.0.1", 1), Endpoint("127.0.0.1", 2)));
    }
    void TearDown() override {
        m_connection = CountedPointer<Connection>();
        // After peerCloses the descriptor is -1 and is skipped, because a second close could hit a
        // descriptor that was reused in the meantime.
        if (m_pair[1] >= 0)
            ::close(m_pair[1]);
    }
    // Writing and reading happen on the same thread, so the bytes must fit into the socket's
    // buffers or the send would block for good.
    void peerSends(const std::string& bytes) {
        ASSERT_EQ(::send(m_pair[1], bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    void peerCloses() {
        ::close(m_pair[1]);
        m_pair[1] = -1;
    }
    // Reads the raw descriptor, not the connection, to show what the readers left in the socket.
    // It does not wait: an empty socket gives an empty string.
    std::string rest() {
        char buffer[8192];
        const ssize_t n = ::recv(m_pair[0], buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }
    int m_pair[2] = {-1, -1};
    CountedPointer<Connection> m_connection;
};

TEST_F(LineReader, LinesAndCountedBytes) {
    const std::string longLine(3000, 'L');
    peerSends("first\r\n" + longLine + "\n\nBYTES\nxyNEXT");
    // The old content must be replaced by the line, not extended.
    QXString<char> line("old");
    ASSERT_TRUE(RemoteConnect::ReadLineFromConnection(*m_connection, line));
    EXPECT_EQ(line, "first\r") << "a CR stays part of the line";
    ASSERT_TRUE(RemoteConnect::ReadLineFromConnection(*m_connection, line));
    EXPECT_EQ(std::string(line.c_str()), longLine);
    ASSERT_TRUE(RemoteConnect::ReadLineFromConnection(*m_connection, line));
    // The empty line between two LFs is a successful read, which callers must be able to tell from
    // a failure.
    EXPECT_EQ(line, "");
    ByteString bytes;
    // The count covers 5 letters, the LF and "xy". An LF has no special meaning in a counted read.
    ASSERT_TRUE(RemoteConnect::ReadBytesFromConnection(*m_connection, 8, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "BYTES\nxy");
    EXPECT_EQ(rest(), "NEXT") << "nothing beyond the count is taken";
}

TEST_F(LineReader, TheEndOfTheStreamFailsAnUnfinishedRead) {
    peerSends("no line feed");
    peerCloses();
    QXString<char> line;
    EXPECT_FALSE(RemoteConnect::ReadLineFromConnection(*m_connection, line));
    ByteString bytes;
    // The 12 bytes sent before the end are not offered again after the failed line read, so even 4
    // bytes cannot be had.
    EXPECT_FALSE(RemoteConnect::ReadBytesFromConnection(*m_connection, 4, bytes));
}

TEST_F(LineReader, ALineAtTheLimitIsReadAndOneByteMoreIsNot) {
    peerSends(std::string(RemoteConnect::kMaxLineLength, 'a') + "\n" +
              std::string(RemoteConnect::kMaxLineLength + 1, 'b') + "\n");
    QXString<char> line;
    ASSERT_TRUE(RemoteConnect::ReadLineFromConnection(*m_connection, line));
    // The limit counts the characters without the LF, so a line of exactly kMaxLineLength passes.
    EXPECT_EQ(line.size(), RemoteConnect::kMaxLineLength);
    EXPECT_FALSE(RemoteConnect::ReadLineFromConnection(*m_connection, line));
}

TEST(RemoteNames, PlainFileNamesOnly) {
    for (const char* good : {"a.pack", "local.0123.manifest", "global.x", "name with space"})
        EXPECT_TRUE(RemoteConnect::isPlainFileName(good)) << good;
    // Two adjacent dots are refused anywhere in the name, even in "a..b", where they are not a
    // path step. Both kinds of slash are refused too.
    for (const char* bad : {"", ".", "..", "../a", "a/../b", "a..b", "/abs", "dir/a", "dir\\a"})
        EXPECT_FALSE(RemoteConnect::isPlainFileName(bad)) << bad;
    // The explicit length 3 keeps the NUL inside the string. Read as a C string it would end after
    // "a" and look like a plain name.
    EXPECT_FALSE(RemoteConnect::isPlainFileName(QXString<char>(std::string("a\0b", 3))));
}

} // namespace remoteconnecttest
