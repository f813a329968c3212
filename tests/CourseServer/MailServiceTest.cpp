// "Email" of the course server through the program's own mail clients (EmailClient, EmailMessage, EmailID,
// IEmail): ada finds ben by his lookup names and mails him; the message is in ben's in-box, ada's sent box
// and the dump; ben's program gets the header once per session, loads the body, marks it read and deleted; a
// learner's drafts are the list saved last. Mail is refused where nobody is logged in, for another learner's
// box and as another sender, and a message to nobody of the course is not sent.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CourseServer/CourseClientSupport.h"
#include "CourseServer/CourseDumpSupport.h"
#include "NetClient/EmailClient.h"
#include "NetClient/EmailID.h"
#include "NetClient/EmailMessage.h"
#include "NetClient/IEmail.h"
#include "Utils/Values/IException.h"

namespace mailservicetest {

using Box = EmailClient::Box;
using courseclient::queryDump;

constexpr uint32_t kAda = 1001;
constexpr uint32_t kBen = 1002;

class MailServiceTest : public courseclient::CourseClientFixture {
protected:
    void SetUp() override {
        CourseClientFixture::SetUp();
        EmailClient::Startup();
    }
    void TearDown() override {
        EmailClient::Shutdown();
        EmailClient::Startup();
        CourseClientFixture::TearDown();
    }

    // A new session of the learner, with a new mail box.
    EmailClient& mailOf(const std::string& learner) {
        EmailClient::Shutdown();
        if (admin()->isLoggedIn())
            admin()->logoff();
        logIn(learner);
        EmailClient::Startup();
        return *EmailClient::instance();
    }
    // Asks for the new headers and waits for them: their number as the server gives it.
    int retrieveNewHeaders(EmailClient& mail) {
        mail.retrieveNewHeaders();
        const auto posted = m_posted.waitFor("NewHeaders");
        EXPECT_TRUE(posted.has_value());
        return posted ? posted->argument.toInt32() : -1;
    }
    std::string dumpedMail() {
        return queryDump(m_server->dump(),
                         "[[e['learner'], e['box'], e['from'], e['to'], e['subject'], e['body'], e['read'], "
                         "e['deleted']] for e in d['mail']]");
    }
    // A message of `from` to the addresses, as the program composes one.
    static CountedPointer<EmailMessage> message(uint32_t from, const std::vector<EmailID>& to,
                                                const char* subject) {
        CountedPointer<EmailMessage> m(new EmailMessage);
        m->from = EmailID(from);
        m->toList = to;
        m->subject = subject;
        m->message = "body";
        return m;
    }

    courseclient::PostedMessages m_posted{"EmailClient", "EmailMessage"};
};

// A key of a sample learner's account, as the course's sources give it.
std::string sampleAccount(const std::string& learner, const char* key) {
    ConfigFile accounts(QXString<char>((testsupport::sourceDir() + "/courses/sample/learners.ini").c_str()),
                        false);
    return accounts.findValue(QXString<char>(learner.c_str()), key, IVariant(""), false).toString().c_str();
}

TEST_F(MailServiceTest, AdaMailsBen) {
    EmailClient* mail = &mailOf("ada");
    // The native mail of the scripts names a learner by login name and domain.
    EmailID ben("ben", "sample");
    ASSERT_TRUE(ben.queryMissingData(true));
    EXPECT_EQ(ben.userID, kBen);
    EXPECT_EQ(std::string(ben.displayName),
              sampleAccount("ben", "FirstName") + " " + sampleAccount("ben", "LastName"));
    EmailID byId(kBen);
    ASSERT_TRUE(byId.queryMissingData(true));
    EXPECT_EQ(std::string(byId.lookupName1) + "@" + std::string(byId.lookupName2), "ben@sample");
    EmailID nobody("nobody", "sample");
    EXPECT_FALSE(nobody.queryMissingData(true));

    CountedPointer<EmailMessage> draft = mail->newMessage();
    draft->addTo(ben);
    draft->subject = "Apples";
    draft->message = "I counted five!";
    mail->saveDrafts();
    // One mail worker: the drafts are saved when the answer to a later job comes (ada's in-box is empty).
    EXPECT_EQ(retrieveNewHeaders(*mail), 0);
    EXPECT_EQ(dumpedMail(),
              "[[1001, \"drafts\", 1001, [1002], \"Apples\", \"I counted five!\", false, false]]");

    mail->queueForSend(draft);
    mail->batchSend();
    const auto sent = m_posted.waitFor("BatchSend");
    ASSERT_TRUE(sent.has_value());
    EXPECT_TRUE(sent->argument.toBool());
    mail->saveDrafts(); // now without it
    EXPECT_EQ(retrieveNewHeaders(*mail), 0);
    EXPECT_EQ(dumpedMail(), "[[1001, \"sent\", 1001, [1002], \"Apples\", \"I counted five!\", false, false], "
                            "[1002, \"in\", 1001, [1002], \"Apples\", \"I counted five!\", false, false]]");

    mail = &mailOf("ben");
    EXPECT_EQ(retrieveNewHeaders(*mail), 1);
    Box inBox;
    mail->InBox(inBox);
    ASSERT_EQ(inBox.size(), 1u);
    CountedPointer<EmailMessage> received = inBox[0];
    EXPECT_EQ(std::string(received->subject), "Apples");
    EXPECT_EQ(received->from.userID, kAda);
    EXPECT_EQ(std::string(received->from.displayName), "Ada Lovelace");
    ASSERT_EQ(received->toList.size(), 1u);
    EXPECT_EQ(received->toList[0].userID, kBen);
    EXPECT_FALSE(received->messageLoaded.load());
    EXPECT_FALSE(received->read);

    received->load();
    ASSERT_TRUE(m_posted.waitFor("Load").has_value());
    EXPECT_TRUE(received->messageLoaded.load());
    EXPECT_EQ(std::string(received->message), "I counted five!");
    EXPECT_EQ(received->avatarInfo, draft->avatarInfo);

    received->markRead(kBen);
    received->markDeleted(kBen);
    // One mail worker: the marks are done when the next headers come, and the header does not come twice.
    EXPECT_EQ(retrieveNewHeaders(*mail), 0);
    mail->InBox(inBox);
    EXPECT_EQ(inBox.size(), 1u);
    EXPECT_EQ(
        queryDump(m_server->dump(), "[[e['read'], e['deleted']] for e in d['mail'] if e['box'] == 'in']"),
        "[[true, true]]");

    // The next session of ben gets his in-box again, with its flags.
    mail = &mailOf("ben");
    EXPECT_EQ(retrieveNewHeaders(*mail), 1);
    mail->InBox(inBox);
    ASSERT_EQ(inBox.size(), 1u);
    EXPECT_TRUE(inBox[0]->read);
    EXPECT_TRUE(inBox[0]->deleted);
}

TEST_F(MailServiceTest, RefusesOtherLearnersMailAndMailWithoutASession) {
    IEmail email;
    Box out;
    const auto refused = [&](const char* what, auto&& call) {
        try {
            call();
            ADD_FAILURE() << what << " was answered";
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), IException::kNotAuthorized) << what << ": " << e.message();
        }
    };
    refused("headers while nobody is logged in", [&] { email.retrieveHeaders(kAda, out); });
    refused("a lookup while nobody is logged in", [&] {
        QXString<char> display;
        bool flag = false;
        unsigned int user = 0;
        email.queryUserID("ben", "", user, display, flag);
    });

    logIn("ada");
    refused("ben's headers", [&] { email.retrieveHeaders(kBen, out); });
    refused("a mark in ben's box", [&] { email.markMsgRead(kBen, 1); });
    refused("ben's drafts", [&] { email.saveDrafts(kBen, {message(kBen, {}, "draft")}); });
    refused("a message as ben", [&] { email.sendMail(*message(kBen, {EmailID(kAda)}, "from ben?")); });
    refused("a batch with a message as ben", [&] {
        email.batchSendMail({message(kAda, {EmailID(kBen)}, "one"), message(kBen, {EmailID(kAda)}, "two")});
    });
    // Mail to nobody of the course is not sent, nor is the batch it is in.
    EXPECT_FALSE(email.sendMail(*message(kAda, {EmailID("nobody", "")}, "lost")));
    EXPECT_FALSE(email.sendMail(*message(kAda, {}, "to no one")));
    EXPECT_FALSE(email.batchSendMail(
        {message(kAda, {EmailID(kBen)}, "fine"), message(kAda, {EmailID(4242)}, "lost")}));
    EXPECT_EQ(dumpedMail(), "[]");

    // A message ada sent herself is no message of ben's.
    ASSERT_TRUE(email.sendMail(*message(kAda, {EmailID(kAda)}, "note to self")));
    ASSERT_EQ(email.retrieveHeaders(kAda, out), 1);
    const uint32_t id = out[0]->id;
    admin()->logoff();
    refused("ada's headers after she logged off", [&] { email.retrieveHeaders(kAda, out); });
    logIn("ben");
    EmailMessage asked;
    asked.id = id;
    asked.from = EmailID(kAda);
    EXPECT_FALSE(email.retrieveMsg(asked));
    EXPECT_FALSE(asked.messageLoaded.load());
    EXPECT_FALSE(email.markMsgDeleted(kBen, id));
    EXPECT_EQ(queryDump(m_server->dump(), "sorted(set(e['learner'] for e in d['mail']))"), "[1001]");
    EXPECT_NE(m_server->log().find("another learner's mail"), std::string::npos);
}

} // namespace mailservicetest
