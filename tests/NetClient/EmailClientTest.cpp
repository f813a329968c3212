// The mail box: the boxes and their moves, the jobs on the "Email" worker against the recording "Email"
// interface (headers appended as received, drafts saved, the out-box sent in a batch), the thread messages
// and their order, failures that leave the boxes alone, the box as the session's own (ended with it, never
// handed to the next learner), and the shutdown that refuses a new mail box, drops queued jobs and ends the
// worker thread.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NetClient/EmailClient.h"
#include "NetClient/MailTestSupport.h"
#include "Utils/Threads/FuncHandle.h"

namespace emailclienttest {

using namespace mailtest;

class EmailClientTest : public MailFixture {
protected:
    EmailClient* mail() { return EmailClient::instance(); }
    Box inBox() {
        Box b;
        mail()->InBox(b);
        return b;
    }
    Box outBox() {
        Box b;
        mail()->OutBox(b);
        return b;
    }
    Box drafts() {
        Box b;
        mail()->Drafts(b);
        return b;
    }
    Box sentBox() {
        Box b;
        mail()->SentBox(b);
        return b;
    }
};

TEST_F(EmailClientTest, BoxesAndTheirMoves) {
    EXPECT_EQ(mail()->id().userID, kUser);
    CountedPointer<EmailMessage> draft = mail()->newMessage();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->from.userID, kUser);
    EXPECT_EQ(draft->avatarInfo, kLoginAvatar) << "the login's avatar settings";
    ASSERT_EQ(drafts(), Box{draft});

    // A message that is not a draft still goes to the out-box; a null one goes nowhere.
    CountedPointer<EmailMessage> stranger(new EmailMessage);
    EXPECT_TRUE(mail()->queueForSend(stranger));
    EXPECT_EQ(drafts(), Box{draft});
    EXPECT_EQ(outBox(), Box{stranger});
    EXPECT_FALSE(mail()->queueForSend(CountedPointer<EmailMessage>()));
    EXPECT_EQ(outBox(), Box{stranger});
    EXPECT_TRUE(mail()->queueForSend(draft));
    EXPECT_TRUE(drafts().empty());
    EXPECT_EQ(outBox(), (Box{stranger, draft}));

    CountedPointer<EmailMessage> second = mail()->newMessage();
    CountedPointer<EmailMessage> third = mail()->newMessage();
    mail()->discardDraft(second);
    mail()->discardDraft(stranger); // not a draft: nothing happens
    EXPECT_EQ(drafts(), Box{third});

    std::vector<EmailID> book{ann()};
    mail()->AddressBook(book);
    EXPECT_TRUE(book.empty()) << "nothing fills the address book";

    Box none;
    EXPECT_FALSE(EmailClient::MailBoxHasUnreadItems(none));
    Box some{fullMessage(), emptyMessage()};
    EXPECT_TRUE(EmailClient::MailBoxHasUnreadItems(some));
    some[1]->read = true;
    EXPECT_FALSE(EmailClient::MailBoxHasUnreadItems(some));
}

TEST_F(EmailClientTest, JobsPostTheirResultsInOrder) {
    MailMessages messages;
    service->answerWith("retrieveHeaders", [](Request& r) { r << -3 << Box{fullMessage(), emptyMessage()}; });
    CountedPointer<EmailMessage> draft = mail()->newMessage();
    draft->subject = "Draft";
    mail()->retrieveNewHeaders();
    mail()->retrieveNewHeaders();
    mail()->saveDrafts();
    mail()->batchSend(); // an empty out-box still asks the server
    const auto got = messages.waitFor(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].className, "EmailClient");
    EXPECT_EQ(got[0].command, "NewHeaders");
    EXPECT_EQ(got[0].argument.toInt32(), -3);
    EXPECT_EQ(got[1].command, "NewHeaders");
    EXPECT_EQ(got[2].command, "BatchSend");
    EXPECT_TRUE(got[2].argument.toBool());

    // Two retrieves of the same messages leave them twice.
    const Box in = inBox();
    ASSERT_EQ(in.size(), 4u);
    EXPECT_EQ(in[0]->id, 77u);
    EXPECT_EQ(in[2]->id, 77u);
    EXPECT_NE(in[0].get(), in[2].get());
    EXPECT_EQ(service->count("saveDrafts"), 1u);
    const std::vector<ByteString> batch = service->received("batchSendMail");
    ASSERT_EQ(batch.size(), 1u);
    Request sent("", "");
    parseReply(sent, batch[0]);
    Box list{emptyMessage()};
    sent >> list;
    EXPECT_TRUE(list.empty()) << "a sequence of count 0";
    Request saved("", "");
    parseReply(saved, service->received("saveDrafts")[0]);
    unsigned int user = 0;
    Box savedList;
    saved >> user >> savedList;
    EXPECT_EQ(user, kUser);
    ASSERT_EQ(savedList.size(), 1u);
    EXPECT_EQ(savedList[0]->subject, QXString<char>("Draft"));
}

TEST_F(EmailClientTest, OnlyTheMessagesOfTheBatchMoveToTheSentBox) {
    MailMessages messages;
    CountedPointer<EmailMessage> first = mail()->newMessage();
    mail()->queueForSend(first);
    service->hold("batchSendMail");
    mail()->batchSend();
    ASSERT_TRUE(service->waitForRequests("batchSendMail", 1));
    CountedPointer<EmailMessage> late = mail()->newMessage();
    mail()->queueForSend(late);
    service->release("batchSendMail");
    const auto got = messages.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].argument.toBool());
    EXPECT_EQ(sentBox(), Box{first});
    EXPECT_EQ(outBox(), Box{late});

    // A refused batch leaves the out-box as it was and still reports.
    service->answerWith("batchSendMail", [](Request& r) { r << false; });
    mail()->batchSend();
    const auto refused = messages.waitFor(1);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].command, "BatchSend");
    EXPECT_FALSE(refused[0].argument.toBool());
    EXPECT_EQ(outBox(), Box{late});
    EXPECT_EQ(sentBox(), Box{first});
}

TEST_F(EmailClientTest, AServerExceptionLeavesTheBoxesAndPostsNothing) {
    MailMessages messages;
    CountedPointer<EmailMessage> queued = mail()->newMessage();
    mail()->queueForSend(queued);
    service->fail("retrieveHeaders", 4711);
    service->fail("batchSendMail", 4712);
    mail()->retrieveNewHeaders();
    mail()->batchSend();
    // The jobs run one after another: once a later job has posted, the failed ones are over. The service
    // takes its answer when a request arrives, so the next answer is set after both have.
    ASSERT_TRUE(service->waitForRequests("retrieveHeaders", 1));
    ASSERT_TRUE(service->waitForRequests("batchSendMail", 1));
    service->answerWith("retrieveHeaders", [](Request& r) { r << 5 << Box(); });
    mail()->retrieveNewHeaders();
    const auto got = messages.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].command, "NewHeaders");
    EXPECT_EQ(got[0].argument.toInt32(), 5);
    EXPECT_TRUE(inBox().empty());
    EXPECT_EQ(outBox(), Box{queued});
    EXPECT_TRUE(sentBox().empty());
    EXPECT_TRUE(messages.take().empty());
}

// One learner's box is never another's: the next learner logged in on the same program gets an empty box of
// their own, whether the log-off ended the first one's session or another login simply followed hers, and
// nobody logged in gets none.
TEST_F(EmailClientTest, TheBoxIsTheSessionsOwn) {
    struct Case {
        const char* name;
        bool endSession; // the log-off ended the session (else only the login changed)
    } cases[] = {{"the session ended at the log-off", true}, {"another learner logged in over it", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first learner's box holds her message and her draft in the out-box.
        ASSERT_NO_FATAL_FAILURE(logIn("MailTestLogin"));
        MailMessages messages;
        service->answerWith("retrieveHeaders", [](Request& r) { r << 1 << Box{fullMessage()}; });
        mail()->retrieveNewHeaders();
        ASSERT_EQ(messages.waitFor(1).size(), 1u);
        mail()->queueForSend(mail()->newMessage());
        EXPECT_EQ(mail()->id().userID, kUser);
        ASSERT_EQ(inBox().size(), 1u);
        ASSERT_EQ(outBox().size(), 1u);
        if (c.endSession) {
            EmailClient::EndSession();
            IAdmin::instance()->resetDefaults();
            try {
                mail();
                ADD_FAILURE() << "a mail box with nobody logged in";
            } catch (const IException& e) {
                EXPECT_EQ(int(e.code()), 3072);
            }
        }
        ASSERT_NO_FATAL_FAILURE(logIn("MailTestLoginOther"));
        EXPECT_EQ(mail()->id().userID, kOtherUser);
        EXPECT_TRUE(inBox().empty());
        EXPECT_TRUE(outBox().empty());
        EXPECT_TRUE(drafts().empty());
        EXPECT_TRUE(sentBox().empty());
        EXPECT_EQ(mail()->newMessage()->from.userID, kOtherUser);
        EmailClient::EndSession();
    }
}

// Runs once and says so, with the kernel's id of the thread it ran on; says so too when deleted.
class EmailClientTestCall : public FuncHandle {
public:
    EmailClientTestCall(std::atomic<bool>& ran, std::atomic<bool>& deleted,
                        std::atomic<pid_t>* thread = nullptr)
        : m_ran(ran), m_deleted(deleted), m_thread(thread) {}
    ~EmailClientTestCall() override { m_deleted = true; }
    void run() override {
        if (m_thread)
            *m_thread = static_cast<pid_t>(syscall(SYS_gettid));
        m_ran = true;
    }
    FuncHandle* copy() const override { return new EmailClientTestCall(m_ran, m_deleted, m_thread); }

private:
    std::atomic<bool>& m_ran;
    std::atomic<bool>& m_deleted;
    std::atomic<pid_t>* m_thread;
};

bool emailClientTestThreadAlive(pid_t thread) {
    return std::filesystem::exists("/proc/self/task/" + std::to_string(thread));
}

TEST(EmailClientShutdown, RefusesANewMailBoxDropsJobsAndEndsTheWorker) {
    EmailClient::Shutdown();
    EmailClient::Startup();
    std::atomic<bool> ran{false}, deleted{false};
    std::atomic<pid_t> worker{0};
    EmailClient::posts(new EmailClientTestCall(ran, deleted, &worker), nullptr);
    ASSERT_TRUE(testsupport::waitFor([&] { return deleted.load(); }));
    EXPECT_TRUE(ran);
    ASSERT_NE(worker.load(), 0);
    EXPECT_NE(worker.load(), static_cast<pid_t>(syscall(SYS_gettid))) << "a worker of its own";

    EmailClient::Shutdown();
    EXPECT_TRUE(testsupport::waitFor([&] { return !emailClientTestThreadAlive(worker); }))
        << "the worker is gone";
    try {
        EmailClient::instance();
        ADD_FAILURE() << "a mail box after shutdown";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 5);
        EXPECT_EQ(std::string(e.message()), "Attempting to create an email client after email is shutdown.");
    }
    std::atomic<bool> ranLate{false}, deletedLate{false};
    EmailClient::posts(new EmailClientTestCall(ranLate, deletedLate), nullptr);
    EXPECT_TRUE(deletedLate) << "dropped at once";
    EXPECT_FALSE(ranLate);
    EmailClient::Startup();
}

} // namespace emailclienttest
