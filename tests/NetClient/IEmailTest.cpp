// The mail service proxy: the request of each of the twelve commands against the golden bytes of
// tests/data/NetClient/email_reference.py (Python struct), sent through the name service to a recording
// "Email" interface of this process; the reply readers over the script's replies (resizing of the received
// list, the out-parameters, short and mistyped replies); and failures over the network.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NetClient/IEmail.h"
#include "NetClient/MailTestSupport.h"

namespace iemailtest {

using namespace mailtest;

// SetUp builds a new FakeMailService for each test, so canned answers and recorded requests never
// carry over from one test to the next.
class IEmailTest : public MailFixture {};

TEST_F(IEmailTest, EachCommandSendsTheGoldenRequest) {
    const MailGolden golden;
    // golden completes the name "request_..." in the script's output, while command is the key
    // under which the service records the request. They differ where one command has several
    // cases, as with batchSendMail_empty, and for updateLists, which sends the command name it is
    // given, here "archiveFolders".
    struct Case {
        const char* golden;
        const char* command;
        std::function<bool(IEmail&)> call;
    };
    // Each lambda returns true only if the call also read its reply as expected, so one pass
    // checks both directions. Commands without an answer set up below get the service's default
    // reply, a single true.
    const Case cases[] = {
        {"retrieveHeaders", "retrieveHeaders",
         [](IEmail& e) {
             Box out;
             return e.retrieveHeaders(kUser, out) == 0 && out.empty();
         }},
        {"retrieveMsg", "retrieveMsg",
         [](IEmail& e) {
             CountedPointer<EmailMessage> m = fullMessage();
             return e.retrieveMsg(*m);
         }},
        // Three recipients, the kind code 0x1234 travelling as 0x34.
        {"sendMail", "sendMail", [](IEmail& e) { return e.sendMail(*fullMessage()); }},
        {"batchSendMail", "batchSendMail",
         [](IEmail& e) {
             return e.batchSendMail({fullMessage(), emptyMessage()});
         }},
        {"batchSendMail_empty", "batchSendMail", [](IEmail& e) { return e.batchSendMail({}); }},
        {"updateLists", "archiveFolders",
         [](IEmail& e) { return e.updateLists(kUser, "archiveFolders", {emptyMessage()}); }},
        {"saveDrafts", "saveDrafts", [](IEmail& e) { return e.saveDrafts(kUser, {fullMessage()}); }},
        {"saveDrafts_empty", "saveDrafts", [](IEmail& e) { return e.saveDrafts(kUser, {}); }},
        {"queryUserData", "queryUserData",
         [](IEmail& e) {
             QXString<char> a, b, c;
             bool f = false;
             return e.queryUserData(1001, a, b, c, f);
         }},
        {"queryUserID", "queryUserID",
         [](IEmail& e) {
             unsigned int user = 0;
             QXString<char> name;
             bool f = false;
             return e.queryUserID("ann", "oak", user, name, f);
         }},
        {"markMsgDeleted", "markMsgDeleted", [](IEmail& e) { return e.markMsgDeleted(kUser, 77); }},
        {"markMsgUndeleted", "markMsgUndeleted", [](IEmail& e) { return e.markMsgUndeleted(kUser, 77); }},
        {"markMsgRead", "markMsgRead", [](IEmail& e) { return e.markMsgRead(kUser, 77); }},
        {"markMsgUnread", "markMsgUnread", [](IEmail& e) { return e.markMsgUnread(kUser, 77); }},
    };
    // Replies of the right shape for the commands that do not answer with a flag alone.
    service->answerWith("retrieveHeaders", [](Request& r) { r << 0 << Box(); });
    service->answerWith("retrieveMsg",
                        [](Request& r) { r << true << std::string("b") << std::vector<int32_t>(); });
    service->answerWith("queryUserData", [](Request& r) {
        r << true << std::string("ann") << std::string("oak") << std::string("Ann Oak") << true;
    });
    service->answerWith("queryUserID",
                        [](Request& r) { r << true << 1001u << std::string("Ann Oak") << true; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        // Received requests pile up per command over the whole loop, and batchSendMail and
        // saveDrafts each occur twice. For the second batchSendMail case before is 1, so two
        // recorded requests are expected and the last one is compared.
        const size_t before = service->count(c.command);
        IEmail email;
        EXPECT_TRUE(c.call(email));
        const std::vector<ByteString> got = service->received(c.command);
        // Exactly one new request proves that the call sent something and did not send it twice.
        // The check is fatal because back() on an empty vector would be undefined.
        ASSERT_EQ(got.size(), before + 1);
        // The service copies the buffer on entering dispatch, before reset() turns the same
        // Request over to the reply, so these are the bytes as they arrived.
        EXPECT_EQ(testsupport::hex(got.back()), testsupport::hex(golden[std::string("request_") + c.golden]));
    }
}

// The reply readers are static and work on any parsed Request, so these blocks call them directly,
// without the service or a connection.
TEST_F(IEmailTest, ReplyReadersOverTheGoldenReplies) {
    const MailGolden golden;
    {
        // Four messages held, two received: the vector ends with exactly two, the surplus released.
        CountedPointer<EmailMessage> surplus(new EmailMessage);
        CountedPointer<EmailMessage> reused(new EmailMessage);
        reused->subject = "old";
        // Each slot covers a different path: slot 0 holds a message with an old subject that must
        // be overwritten, slot 1 is null and must be given a new message, and slots 2 and 3 lie
        // beyond the two received and must go.
        Box out{reused, nullptr, surplus, emptyMessage()};
        Request r("", "");
        parseReply(r, golden["reply_retrieveHeaders"]);
        // The result is a number carried in the reply, not the size of the list: -7 comes back
        // although two messages were read.
        EXPECT_EQ(IEmail::readRetrieveHeadersReply(r, out), -7);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].get(), reused.get()) << "read in place";
        // Before the read there were two references, the local pointer and slot 2 of the vector;
        // the local one keeps the object alive for this check.
        EXPECT_EQ(surplus->refCount(), 1) << "the vector's reference is gone";
        ASSERT_TRUE(out[1]);
        const EmailMessage& first = *out[0];
        EXPECT_EQ(first.id, 77u);
        EXPECT_TRUE(first.from == ann());
        ASSERT_EQ(first.toList.size(), 3u);
        EXPECT_TRUE(first.toList[1] == cy());
        EXPECT_EQ(first.subject, QXString<char>("Hello"));
        EXPECT_EQ(first.sentTime.seconds(), 1700000000);
        EXPECT_EQ(first.kind, 0x34u) << "the low byte, widened";
        EXPECT_TRUE(first.messageLoaded);
        EXPECT_EQ(first.message, QXString<char>("Body\rtext"));
        EXPECT_TRUE(first.read);
        EXPECT_FALSE(first.deleted);
        EXPECT_EQ(first.avatarInfo, (std::vector<int32_t>{3, -1, 4}));
        const EmailMessage& second = *out[1];
        EXPECT_EQ(second.id, 78u);
        EXPECT_TRUE(second.from == bob());
        EXPECT_EQ(second.toList.size(), 1u);
        EXPECT_EQ(second.subject, QXString<char>("RE: Hello"));
        EXPECT_EQ(second.kind, 2u);
        EXPECT_TRUE(second.changedOffline);
        EXPECT_TRUE(second.deleted);
        EXPECT_EQ(second.avatarInfo, std::vector<int32_t>{7});
    }
    {
        // Starts with one message, so that an empty result shows the list was cleared and not
        // merely left alone.
        Box out{emptyMessage()};
        Request r("", "");
        parseReply(r, golden["reply_retrieveHeaders_none"]);
        EXPECT_EQ(IEmail::readRetrieveHeadersReply(r, out), 0);
        EXPECT_TRUE(out.empty());
    }
    {
        EmailMessage m;
        Request r("", "");
        parseReply(r, golden["reply_retrieveMsg_ok"]);
        EXPECT_TRUE(IEmail::readRetrieveMsgReply(r, m));
        // The flag is false in a new message, so a successful read has to set it along with the
        // body.
        EXPECT_TRUE(m.messageLoaded);
        EXPECT_EQ(m.message, QXString<char>("Loaded body"));
        EXPECT_EQ(m.avatarInfo, (std::vector<int32_t>{9, 8, 7}));
    }
    {
        // A failure leaves the message as it was, so that a later load asks again.
        EmailMessage m;
        // Seeded so that an untouched list can be told from one that the reader cleared or
        // replaced.
        m.avatarInfo = {4};
        Request r("", "");
        parseReply(r, golden["reply_retrieveMsg_fail"]);
        EXPECT_FALSE(IEmail::readRetrieveMsgReply(r, m));
        EXPECT_FALSE(m.messageLoaded);
        EXPECT_TRUE(m.message.empty());
        EXPECT_EQ(m.avatarInfo, std::vector<int32_t>{4});
    }
    {
        // The starting values all differ from the expected ones, so a field the reader skips is
        // noticed.
        QXString<char> a = "x", b = "x", display = "x";
        bool flag = false;
        Request r("", "");
        parseReply(r, golden["reply_queryUserData"]);
        EXPECT_TRUE(IEmail::readQueryUserDataReply(r, a, b, display, flag));
        EXPECT_EQ(a, QXString<char>("ann"));
        EXPECT_EQ(b, QXString<char>("oak"));
        EXPECT_EQ(display, QXString<char>("Ann Oak"));
        EXPECT_TRUE(flag);
        // A refusal still overwrites the out-parameters with what came.
        Request no("", "");
        // Read into the variables just filled: a goes from "ann" to empty and flag from true to
        // false, which fresh variables could not show.
        parseReply(no, golden["reply_queryUserData_no"]);
        EXPECT_FALSE(IEmail::readQueryUserDataReply(no, a, b, display, flag));
        EXPECT_TRUE(a.empty());
        EXPECT_EQ(display, QXString<char>("?"));
        EXPECT_FALSE(flag);
    }
    {
        unsigned int user = 0;
        QXString<char> display;
        bool flag = false;
        Request r("", "");
        parseReply(r, golden["reply_queryUserID"]);
        EXPECT_TRUE(IEmail::readQueryUserIDReply(r, user, display, flag));
        EXPECT_EQ(user, 1001u);
        EXPECT_EQ(display, QXString<char>("Ann Oak"));
        EXPECT_TRUE(flag);
    }
}

TEST_F(IEmailTest, ShortAndMistypedRepliesAreExceptions) {
    const MailGolden golden;
    const std::vector<std::pair<std::string, std::function<void(Request&)>>> cases = {
        {"reply_retrieveHeaders_short",
         [](Request& r) {
             Box out;
             IEmail::readRetrieveHeadersReply(r, out);
         }},
        {"reply_retrieveMsg_mistyped",
         [](Request& r) {
             EmailMessage m;
             IEmail::readRetrieveMsgReply(r, m);
             EXPECT_FALSE(m.messageLoaded);
         }},
        {"reply_queryUserID_short",
         [](Request& r) {
             unsigned int user = 0;
             QXString<char> display;
             bool flag = false;
             IEmail::readQueryUserIDReply(r, user, display, flag);
         }},
    };
    for (const auto& [name, read] : cases) {
        SCOPED_TRACE(name);
        Request r("", "");
        // Parsing stays outside EXPECT_THROW: the reply must be well formed as a message, and only
        // the reader may throw.
        parseReply(r, golden[name]);
        EXPECT_THROW(read(r), IException);
    }
}

// The steps share one service and one network, so the shutdown comes last; every earlier step
// needs the listener.
TEST_F(IEmailTest, FailuresOverTheNetworkReachTheCaller) {
    // The server's own exception.
    service->fail("markMsgRead", 4711);
    // A try block instead of EXPECT_THROW, because the code has to be compared too: 4711 is thrown
    // inside dispatch and must reach the caller unchanged.
    try {
        IEmail email;
        email.markMsgRead(kUser, 1);
        ADD_FAILURE() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 4711);
    }
    // A reply that ends early: the out-parameters keep what was read before.
    service->answerWith("queryUserData", [](Request& r) { r << true << std::string("ann"); });
    // The reply holds only the flag and one string, so a becomes "ann" and a later read throws
    // before display is reached. Callers must therefore not take the out-parameters as unchanged
    // after an exception.
    QXString<char> a, b = "kept", display = "kept";
    bool flag = true;
    IEmail email;
    EXPECT_THROW(email.queryUserData(1001, a, b, display, flag), IException);
    EXPECT_EQ(a, QXString<char>("ann"));
    EXPECT_EQ(display, QXString<char>("kept"));
    // The received list replaces the caller's over the network too.
    service->answerWith("retrieveHeaders", [](Request& r) { r << 3 << Box{fullMessage()}; });
    // Three messages held and one received leave one. The returned 3 is again the number from the
    // reply, and this call reuses the proxy whose previous call threw.
    Box out{emptyMessage(), emptyMessage(), emptyMessage()};
    EXPECT_EQ(email.retrieveHeaders(kUser, out), 3);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->toList.size(), 3u);
    // Networking down: the proxy cannot connect.
    NetApp::shutdown();
    // Constructed outside EXPECT_THROW, so making a proxy must succeed even without networking;
    // the failure belongs to the call. TearDown shuts networking down once more, so
    // NetApp::shutdown has to bear being repeated.
    IEmail offline;
    EXPECT_THROW(offline.markMsgRead(kUser, 1), IException);
}

} // namespace iemailtest
