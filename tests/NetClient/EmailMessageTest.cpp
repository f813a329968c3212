// Mail messages and addresses: replies and forwards composed from a source message, the message jobs (load,
// the four marks, send) against the recording "Email" interface with their results applied on the thread
// that processes the thread messages before "Load" or "Send" is delivered, offline marks, failures that
// leave a message unloaded and unmarked, the address lookups, and the main thread reading a message while its
// jobs run (also under ThreadSanitizer).
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NetClient/EmailClient.h"
#include "NetClient/MailTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Values/VDictionary.h"

namespace emailmessagetest {

using namespace mailtest;

// A job on the mail worker that posts a marker: once the marker is delivered, every result the jobs queued
// before it posted has been applied too.
class EmailMessageTestBarrier : public FuncHandle {
public:
    void run() override { IThreadMessage::Post("EmailMessageTest", "Barrier", IVariant(true)); }
    // The job carries no state, so a fresh object serves as the copy.
    FuncHandle* copy() const override { return new EmailMessageTestBarrier; }
};

// Turns the posted marker into a blocking wait. The handler is registered under the class name the
// marker is posted with, and it is called from ProcessQueue on the thread that waits, so m_seen
// needs no lock.
class EmailMessageTestBarrierWait {
public:
    EmailMessageTestBarrierWait() { m_handler.RegisterFor(UniqueString::Get("EmailMessageTest")); }
    // Queues a marker behind the jobs already queued and processes the queue until it arrives.
    bool waitForJobs() {
        // Cleared for each wait, because tests wait several times with one object and a marker
        // from an earlier wait would end this one at once.
        m_seen = false;
        EmailClient::posts(new EmailMessageTestBarrier, nullptr);
        // The condition does work as well as testing: each poll processes the queue on this
        // thread, which applies the finished results and finally delivers the marker. Without that
        // call the flag would not change.
        return testsupport::waitFor([&] {
            IThreadMessage::ProcessQueue();
            return m_seen;
        });
    }
    void onMessage(const CountedPointer<IThreadMessage>&) { m_seen = true; }

private:
    bool m_seen = false;
    // Declared after m_seen, so the flag exists before the handler can be called and outlives it
    // on destruction. The handler holds this object's address, so the object must stay where it
    // was built.
    IThreadMessageHandler<EmailMessageTestBarrierWait> m_handler{&EmailMessageTestBarrierWait::onMessage,
                                                                 this};
};

// What a message looked like when its "Load" was delivered.
class EmailMessageTestLoadWatch {
public:
    EmailMessageTestLoadWatch() { m_handler.RegisterFor(EmailMessage::GetMsgClass()); }
    void onMessage(const CountedPointer<IThreadMessage>& m) {
        // The same class also posts "Send", whose argument is a bool, so the cast below holds only
        // for "Load".
        if (m->messageName() != EmailMessage::GetMsgCommandLoad())
            return;
        auto* message = static_cast<EmailMessage*>(m->argument().toIPtr());
        // The fields are copied at the moment of delivery. Looking at the message after the wait
        // could not tell whether the body was applied before or after "Load" arrived.
        loads.push_back(Seen{message, message->messageLoaded, message->message, message->avatarInfo});
    }
    struct Seen {
        // Not owned and used for comparing identity; the test's own CountedPointer keeps the
        // message alive.
        EmailMessage* message;
        bool loaded;
        QXString<char> body;
        std::vector<int32_t> avatar;
    };
    std::vector<Seen> loads;

private:
    IThreadMessageHandler<EmailMessageTestLoadWatch> m_handler{&EmailMessageTestLoadWatch::onMessage, this};
};

using EmailMessageJobsTest = MailFixture;

// Runs each row on a new pair of messages. A reply to all replaces the message's own recipients
// with those of the source and appends the sender if he is missing; a plain reply keeps its own
// recipients and appends the sender; a forward leaves them alone. In all three the body becomes
// two carriage returns followed by the source body.
TEST(EmailMessageCompose, RepliesAndForwards) {
    const EmailID me = mailAddress(kUser, "me", "oak", "Me", false, false);
    struct Case {
        const char* name;
        std::vector<EmailID> sourceTo;
        QXString<char> sourceSubject;
        QXString<char> sourceBody;
        std::vector<EmailID> ownTo; // this message's recipients before
        std::function<bool(EmailMessage& self, const EmailMessage& source)> make;
        std::vector<EmailID> expectTo;
        QXString<char> expectSubject;
        QXString<char> expectBody;
    };
    auto replyAll = [](EmailMessage& self, const EmailMessage& s) { return self.makeReplyTo(s, true); };
    auto reply = [](EmailMessage& self, const EmailMessage& s) { return self.makeReplyTo(s, false); };
    auto forward = [](EmailMessage& self, const EmailMessage& s) { return self.makeForward(s); };
    // The prefix is compared with regard to case and is not doubled: "RE: Hello" stays, while "re:
    // hi" becomes "RE: re: hi". The subject "RE" is shorter than the prefix itself and must still
    // be handled, giving "RE: RE". In the first row di() disappears from the recipients and ann(),
    // already listed by the source, is not added twice.
    const Case cases[] = {
        {"reply to all, sender already a recipient",
         {bob(), ann()},
         "Hello",
         "hi",
         {di()},
         replyAll,
         {bob(), ann()},
         "RE: Hello",
         "\r\rhi"},
        {"reply to all, the replying user stays",
         {me, bob()},
         "Hello",
         "",
         {},
         replyAll,
         {me, bob(), ann()},
         "RE: Hello",
         "\r\r"},
        {"plain reply appends the sender",
         {bob()},
         "RE: Hello",
         "x",
         {cy()},
         reply,
         {cy(), ann()},
         "RE: Hello",
         "\r\rx"},
        {"lower-case prefix gets the prefix", {}, "re: hi", "", {}, reply, {ann()}, "RE: re: hi", "\r\r"},
        {"subject shorter than the prefix", {}, "RE", "", {}, reply, {ann()}, "RE: RE", "\r\r"},
        {"forward of an empty body", {bob()}, "News", "", {cy()}, forward, {cy()}, "FWD: News", "\r\r"},
        {"forward keeps its prefix", {}, "FWD: News", "line\r2", {}, forward, {}, "FWD: News", "\r\rline\r2"},
        {"forward of a reply", {}, "RE: x", "", {}, forward, {}, "FWD: RE: x", "\r\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountedPointer<EmailMessage> source(new EmailMessage);
        source->from = ann();
        source->toList = c.sourceTo;
        source->subject = c.sourceSubject;
        source->message = c.sourceBody;
        // Set on the source alone, so finding 9 in the composed message shows that the kind is
        // copied.
        source->kind = 9;
        CountedPointer<EmailMessage> self(new EmailMessage);
        self->toList = c.ownTo;
        // The sender, id, time and avatar list get values of their own here, so that composing
        // would be caught if it overwrote them with those of the source.
        self->from = me;
        self->id = 5;
        self->sentTime = ITime(1234);
        self->avatarInfo = {1};
        EXPECT_TRUE(c.make(*self, *source));
        // Stops the test on a wrong length, as the loop below indexes both lists by the expected
        // size.
        ASSERT_EQ(self->toList.size(), c.expectTo.size());
        for (size_t i = 0; i < c.expectTo.size(); ++i)
            EXPECT_TRUE(self->toList[i] == c.expectTo[i]) << i;
        EXPECT_EQ(self->subject, c.expectSubject);
        EXPECT_EQ(self->message, c.expectBody);
        EXPECT_EQ(self->kind, 9u);
        // A composed message counts as loaded, so a later load would not ask the server and
        // replace the text.
        EXPECT_TRUE(self->messageLoaded);
        EXPECT_TRUE(self->from == me) << "the sender is not changed";
        EXPECT_EQ(self->id, 5u);
        EXPECT_EQ(self->sentTime.seconds(), 1234);
        EXPECT_EQ(self->avatarInfo, std::vector<int32_t>{1});
    }
    // A message replying to itself to all.
    CountedPointer<EmailMessage> self(new EmailMessage);
    self->from = ann();
    self->toList = {bob()};
    self->subject = "Hi";
    self->message = "b";
    // Source and target are the same object here, so composing must not clear a field before it
    // has read it. Emptying the recipients first would lose bob(), and writing the prefix before
    // copying would lose "Hi" or "b".
    EXPECT_TRUE(self->makeReplyTo(*self, true));
    ASSERT_EQ(self->toList.size(), 2u);
    EXPECT_TRUE(self->toList[1] == ann());
    EXPECT_EQ(self->subject, QXString<char>("RE: Hi"));
    EXPECT_EQ(self->message, QXString<char>("\r\rb"));
}

// Each lambda alters one field of a fresh copy, so a field that the comparison left out would keep
// the two equal and fail its own round. The flag rows rely on ann() having flag1 set and flag2
// clear.
TEST(EmailMessageCompose, AddressEquality) {
    EmailID a = ann();
    EXPECT_TRUE(a == a);
    EXPECT_TRUE(a == ann());
    for (const std::function<void(EmailID&)>& change : std::vector<std::function<void(EmailID&)>>{
             [](EmailID& e) { e.userID = 1; }, [](EmailID& e) { e.lookupName1 = "Ann"; },
             [](EmailID& e) { e.lookupName2 = "oak "; }, [](EmailID& e) { e.displayName = ""; },
             [](EmailID& e) { e.flag1 = false; }, [](EmailID& e) { e.flag2 = true; }}) {
        EmailID other = ann();
        change(other);
        EXPECT_FALSE(other == a);
    }
}

TEST_F(EmailMessageJobsTest, LoadAppliesTheBodyBeforeLoadIsDelivered) {
    EmailMessageTestLoadWatch watch;
    EmailMessageTestBarrierWait barrier;
    // The reply is read in the order it is written: success flag, body, avatar list. The three
    // must stay in step with what the load job extracts.
    service->answerWith("retrieveMsg", [](Request& r) {
        r << true << std::string("Loaded body") << std::vector<int32_t>{9, 8};
    });
    CountedPointer<EmailMessage> m = emptyMessage();
    m->id = 77;
    m->from = ann();
    m->load();
    m->load(); // queued before the first applied: asks again, as the body was not loaded when queued
    ASSERT_TRUE(barrier.waitForJobs());
    // Both loads were queued while messageLoaded was still false, and results are applied only
    // when this thread processes the queue, so the second one could not be skipped.
    ASSERT_EQ(watch.loads.size(), 2u);
    EXPECT_EQ(watch.loads[0].message, m.get());
    EXPECT_TRUE(watch.loads[0].loaded) << "applied before Load";
    EXPECT_EQ(watch.loads[0].body, QXString<char>("Loaded body"));
    EXPECT_EQ(watch.loads[0].avatar, (std::vector<int32_t>{9, 8}));
    // Once loaded, a load asks nothing and posts nothing.
    m->load();
    // The wait is what makes the absence meaningful: a job wrongly queued by the third load would
    // have run, and its message would have been delivered, before the counts are compared.
    ASSERT_TRUE(barrier.waitForJobs());
    EXPECT_EQ(watch.loads.size(), 2u);
    EXPECT_EQ(service->count("retrieveMsg"), 2u);
    // The request names the message and its sender.
    Request sent("", "");
    // Decodes the recorded request bytes so that the values can be extracted in the order the
    // client wrote them: message id first, then the sender's userID.
    parseReply(sent, service->received("retrieveMsg")[0]);
    unsigned int id = 0, sender = 0;
    sent >> id >> sender;
    EXPECT_EQ(id, 77u);
    EXPECT_EQ(sender, 1001u);
}

TEST_F(EmailMessageJobsTest, AFailureReplyLeavesTheMessageUnloadedAndUnmarked) {
    EmailMessageTestLoadWatch watch;
    EmailMessageTestBarrierWait barrier;
    // A body and an avatar list follow the false flag on purpose. The message must stay empty,
    // which shows that the flag is heeded before the rest is taken over.
    service->answerWith("retrieveMsg",
                        [](Request& r) { r << false << std::string("junk") << std::vector<int32_t>{1}; });
    for (const char* mark : {"markMsgRead", "markMsgUnread", "markMsgDeleted", "markMsgUndeleted"})
        service->answerWith(mark, [](Request& r) { r << false; });
    CountedPointer<EmailMessage> m = emptyMessage();
    m->load();
    m->markRead(kUser);
    m->markDeleted(kUser);
    ASSERT_TRUE(barrier.waitForJobs());
    // Since "Load" is delivered after a refusal too, a receiver has to look at messageLoaded and
    // cannot take the message itself as success.
    ASSERT_EQ(watch.loads.size(), 1u) << "Load is still posted";
    EXPECT_FALSE(watch.loads[0].loaded);
    EXPECT_FALSE(m->messageLoaded);
    EXPECT_TRUE(m->message.empty());
    EXPECT_FALSE(m->read);
    EXPECT_FALSE(m->deleted);
    // A refusal by the server is not the same as being offline: the mark is dropped and is not
    // kept as a local change.
    EXPECT_FALSE(m->changedOffline);
    // A later load asks again.
    service->answerWith("retrieveMsg",
                        [](Request& r) { r << true << std::string("now") << std::vector<int32_t>(); });
    // The refused load left messageLoaded false, so this one goes to the server again and gets the
    // new answer.
    m->load();
    ASSERT_TRUE(barrier.waitForJobs());
    EXPECT_TRUE(m->messageLoaded);
    EXPECT_EQ(m->message, QXString<char>("now"));
    // A server exception changes nothing and posts nothing.
    service->fail("markMsgUnread", 4711);
    // Set by hand, because the earlier markRead was refused. Starting from true, a markUnread
    // applied despite the exception would show as false.
    m->read = true;
    m->markUnread(kUser);
    ASSERT_TRUE(barrier.waitForJobs());
    EXPECT_TRUE(m->read);
    // One "Load" from the refused load and one from the successful one; the failed mark adds none.
    EXPECT_EQ(watch.loads.size(), 2u);
}

TEST_F(EmailMessageJobsTest, MarksOnlineAndOffline) {
    EmailMessageTestBarrierWait barrier;
    CountedPointer<EmailMessage> m = emptyMessage();
    m->id = 77;
    m->markRead(kUser);
    m->markDeleted(kUser);
    // Processed before the opposite marks are queued, so that the first pair is seen applied.
    // Queued together, the second pair would hide whether the first had any effect.
    ASSERT_TRUE(barrier.waitForJobs());
    EXPECT_TRUE(m->read);
    EXPECT_TRUE(m->deleted);
    EXPECT_FALSE(m->changedOffline) << "the server took the change";
    m->markUnread(kUser);
    m->undelete(kUser);
    ASSERT_TRUE(barrier.waitForJobs());
    EXPECT_FALSE(m->read);
    EXPECT_FALSE(m->deleted);
    for (const char* mark : {"markMsgRead", "markMsgDeleted", "markMsgUnread", "markMsgUndeleted"}) {
        SCOPED_TRACE(mark);
        ASSERT_EQ(service->count(mark), 1u);
        // Each mark has a request of its own, and all four carry the same two values in the same
        // order: the user, then the message id.
        Request sent("", "");
        parseReply(sent, service->received(mark)[0]);
        unsigned int user = 0, id = 0;
        sent >> user >> id;
        EXPECT_EQ(user, kUser);
        EXPECT_EQ(id, 77u);
    }

    NetApp::shutdown();
    // The rows below rest on there being no connection; with one, the server would take the marks
    // and changedOffline would stay false.
    ASSERT_FALSE(EmailClient::connected());
    struct Case {
        const char* name;
        bool read, deleted;
        std::function<void(EmailMessage&)> mark;
        bool expectRead, expectDeleted, expectChanged;
    };
    // Offline, the flag is set directly and changedOffline becomes true only if the flag really
    // changed. Marking a read message read goes from true to true and records nothing, while
    // marking it unread goes from true to false and records a change.
    const Case cases[] = {
        {"read an unread one", false, false, [](EmailMessage& e) { e.markRead(kUser); }, true, false, true},
        {"read a read one", true, false, [](EmailMessage& e) { e.markRead(kUser); }, true, false, false},
        {"unread a read one", true, false, [](EmailMessage& e) { e.markUnread(kUser); }, false, false, true},
        {"unread an unread one", false, false, [](EmailMessage& e) { e.markUnread(kUser); }, false, false,
         false},
        {"delete", false, false, [](EmailMessage& e) { e.markDeleted(kUser); }, false, true, true},
        {"delete a deleted one", false, true, [](EmailMessage& e) { e.markDeleted(kUser); }, false, true,
         false},
        {"undelete", false, true, [](EmailMessage& e) { e.undelete(kUser); }, false, false, true},
        {"undelete a kept one", false, false, [](EmailMessage& e) { e.undelete(kUser); }, false, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new message for each row, since a changedOffline left by one row would spoil the next
        // row that expects false.
        CountedPointer<EmailMessage> offline = emptyMessage();
        offline->read = c.read;
        offline->deleted = c.deleted;
        c.mark(*offline);
        // The worker runs its queue without a connection too, so the marker still arrives and the
        // wait works offline.
        ASSERT_TRUE(barrier.waitForJobs());
        EXPECT_EQ(offline->read, c.expectRead);
        EXPECT_EQ(offline->deleted, c.expectDeleted);
        EXPECT_EQ(offline->changedOffline, c.expectChanged);
    }
}

// Sends the same message twice, first with a connection and then without. Online, the request
// bytes are compared with the recorded ones and the server's answer arrives as the bool of "Send";
// offline, the outcome shows in the log alone.
TEST_F(EmailMessageJobsTest, SendPostsTheServersAnswerOnlyWhenOnline) {
    MailMessages messages;
    EmailMessageTestBarrierWait barrier;
    const MailGolden golden;
    CountedPointer<EmailMessage> m = fullMessage();
    m->send();
    const auto got = messages.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].className, "EmailMessage");
    EXPECT_EQ(got[0].command, "Send");
    EXPECT_TRUE(got[0].argument.toBool());
    ASSERT_EQ(service->count("sendMail"), 1u);
    // Compared as hex, so a difference in the binary request can be read in the failure text.
    EXPECT_EQ(testsupport::hex(service->received("sendMail")[0]),
              testsupport::hex(golden["request_sendMail"]));

    NetApp::shutdown();
    // Capturing starts before the send, because the line is logged while the send is handled.
    CapturedLog log;
    m->send();
    // Lets the queue run empty first; otherwise an empty list of messages could just mean that the
    // job had not finished.
    ASSERT_TRUE(barrier.waitForJobs());
    EXPECT_TRUE(messages.take().empty()) << "nothing sent, nothing posted";
    EXPECT_TRUE(log.contains("Email: From (EmailMessage::send): Using deprecated interface!"));
}

TEST_F(EmailMessageJobsTest, AddressLookups) {
    MailMessages messages;
    // The two lookups answer differently: by names the server returns the id, display name and
    // flag, by id it returns both names, the display name and the flag. Each starts with the
    // success flag.
    service->answerWith("queryUserID",
                        [](Request& r) { r << true << 1001u << std::string("Ann Oak") << true; });
    service->answerWith("queryUserData", [](Request& r) {
        r << true << std::string("ann") << std::string("oak") << std::string("Ann Oak") << true;
    });
    // Without an object id and a second name: false, nothing asked.
    EmailID halfNamed("ann", "");
    EXPECT_FALSE(halfNamed.queryMissingData(true));
    EXPECT_EQ(service->count("queryUserID"), 0u);
    // With both names: the server fills the id, the display name and the first flag.
    EmailID named("ann", "oak");
    // With true the lookup is made within the call and fills the address itself, so the fields can
    // be checked at once.
    EXPECT_TRUE(named.queryMissingData(true));
    EXPECT_EQ(named.userID, 1001u);
    EXPECT_EQ(named.displayName, QXString<char>("Ann Oak"));
    EXPECT_TRUE(named.flag1);
    // Complete: nothing asked.
    EXPECT_TRUE(named.queryMissingData(true));
    EXPECT_EQ(service->count("queryUserData"), 0u);
    // An id alone: the names come from the server.
    EmailID numbered(1001);
    EXPECT_TRUE(numbered.queryMissingData(true));
    EXPECT_EQ(numbered.lookupName1, QXString<char>("ann"));
    EXPECT_EQ(numbered.lookupName2, QXString<char>("oak"));

    // Queued: the job works on its own copy, the caller's address may go at once and stays as it was.
    {
        auto queued = std::make_unique<EmailID>("ann", "oak");
        // With false the call returns before any answer exists, so its result is false although
        // the lookup succeeds later. The userID still being 0 shows that the answer does not go
        // into this address.
        EXPECT_FALSE(queued->queryMissingData(false));
        EXPECT_EQ(queued->userID, 0u);
    }
    const auto got = messages.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].className, "EmailID");
    EXPECT_EQ(got[0].command, "QueryMissingData");
    // The result travels as a dictionary of values, with "success" beside the found fields,
    // because the address that asked may be gone by then.
    const CountedPointer<VDictionary> found = got[0].argument.toVDictionary();
    EXPECT_TRUE((*found)["success"].toBool());
    EXPECT_EQ((*found)["userID"].toInt32(), 1001);
    EXPECT_EQ((*found)["displayName"].toString(), QXString<char>("Ann Oak"));
}

// Queues 24 jobs, three for each of eight messages, and reads the messages without a lock
// meanwhile. That holds only because the results are written by ProcessQueue on this same thread;
// a job writing to a message from the worker would be a data race for ThreadSanitizer to report.
TEST_F(EmailMessageJobsTest, TheMainThreadReadsWhileJobsRun) {
    EmailMessageTestBarrierWait barrier;
    service->answerWith("retrieveMsg",
                        [](Request& r) { r << true << std::string("body") << std::vector<int32_t>{2}; });
    std::vector<CountedPointer<EmailMessage>> list;
    for (int i = 0; i < 8; ++i) {
        CountedPointer<EmailMessage> m = emptyMessage();
        m->id = static_cast<uint32_t>(i);
        m->load();
        m->markRead(kUser);
        m->markDeleted(kUser);
        list.push_back(m);
    }
    // Read every field while the jobs run; the results land only while the queue is processed here.
    size_t seen = 0;
    for (int round = 0; round < 200; ++round) {
        for (const CountedPointer<EmailMessage>& m : list)
            seen += m->message.size() + m->avatarInfo.size() + (m->read ? 1 : 0) + (m->deleted ? 1 : 0) +
                    (m->messageLoaded ? 1 : 0) + m->subject.size();
        IThreadMessage::ProcessQueue();
    }
    // The 200 rounds may end before the jobs do, so the remaining results are brought in here
    // before the final state is checked.
    ASSERT_TRUE(barrier.waitForJobs());
    for (const CountedPointer<EmailMessage>& m : list) {
        EXPECT_TRUE(m->messageLoaded);
        EXPECT_EQ(m->message, QXString<char>("body"));
        EXPECT_TRUE(m->read);
        EXPECT_TRUE(m->deleted);
    }
    volatile size_t sink = seen; // keeps the reads
    (void)sink;
}

} // namespace emailmessagetest
