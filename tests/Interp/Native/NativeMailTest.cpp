// The natives' mail routine sending for real: with a user logged in, the recipient's names are looked up on
// the recording "Email" interface and the message that reaches its "sendMail" carries the logged-in sender
// (and the avatar settings of the login), the looked-up recipient, the subject and the body; a recipient the
// server does not know gives false and sends nothing. A mail queued in one learner's session and run once
// another learner is logged in is not sent in that learner's name.
#include <gtest/gtest.h>

#include <string>

#include "Interp/Native/NativeInterface.h"
#include "NetClient/MailTestSupport.h"

namespace nativemailtest {

using namespace mailtest;

class NativeMail : public MailFixture {
protected:
    // The recipient's address as the server's lookup answers it: found or not, object id, display name and
    // first flag.
    void answerLookup(bool found, unsigned int user, const char* display) {
        service->answerWith("queryUserID",
                            [=](Request& r) { r << found << user << std::string(display) << true; });
    }
    NativeInterface m_bridge{nullptr};
};

TEST_F(NativeMail, AMessageSentCarriesSenderRecipientSubjectAndBody) {
    MailMessages messages;
    answerLookup(true, 2001, "Bob Elm");
    ASSERT_TRUE(m_bridge.sendMessageFunc("bob", "elm", "Lunch", "At noon\rby the oak"));

    // The recipient was looked up by its two names.
    ASSERT_EQ(service->count("queryUserID"), 1u);
    Request lookup("", "");
    parseReply(lookup, service->received("queryUserID")[0]);
    std::string first, second;
    lookup >> first >> second;
    EXPECT_EQ(first, "bob");
    EXPECT_EQ(second, "elm");

    // Sending is the mail thread's job: its answer comes back as "Send".
    const auto got = messages.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].className, "EmailMessage");
    EXPECT_EQ(got[0].command, "Send");
    EXPECT_TRUE(got[0].argument.toBool());
    ASSERT_EQ(service->count("sendMail"), 1u);
    Request sent("", "");
    parseReply(sent, service->received("sendMail")[0]);
    CountedPointer<EmailMessage> received(new EmailMessage);
    sent >> *received;
    const EmailMessage& message = *received;
    EXPECT_EQ(message.from.userID, kUser) << "the logged-in user sends";
    EXPECT_EQ(message.avatarInfo, kLoginAvatar);
    ASSERT_EQ(message.toList.size(), 1u);
    EXPECT_EQ(message.toList[0].userID, 2001u);
    EXPECT_EQ(message.toList[0].lookupName1, QXString<char>("bob"));
    EXPECT_EQ(message.toList[0].lookupName2, QXString<char>("elm"));
    EXPECT_EQ(message.toList[0].displayName, QXString<char>("Bob Elm"));
    EXPECT_EQ(message.subject, QXString<char>("Lunch"));
    EXPECT_EQ(message.message, QXString<char>("At noon\rby the oak"));
    EXPECT_TRUE(message.messageLoaded);
}

TEST_F(NativeMail, ARecipientTheServerDoesNotKnowSendsNothing) {
    MailMessages messages;
    answerLookup(false, 0, "");
    EXPECT_FALSE(m_bridge.sendMessageFunc("nobody", "here", "Lunch", "At noon"));
    EXPECT_EQ(service->count("queryUserID"), 1u);
    EXPECT_EQ(service->count("sendMail"), 0u);
    EXPECT_TRUE(messages.take().empty());
}

// The deferred send runs for the learner who queued it only: queued by another learner (who has logged off
// since, the logged-in user being kUser now), nothing is looked up or sent; by kUser it is sent.
TEST_F(NativeMail, ADeferredMailOfALearnerWhoLoggedOffIsNotSentInTheNextLearnersName) {
    MailMessages messages;
    answerLookup(true, 2001, "Bob Elm");
    EXPECT_FALSE(NativeInterface::sendMessageDeferred(kUser + 1, "bob", "elm", "For Bob", "from the other"));
    EXPECT_EQ(service->count("queryUserID"), 0u);
    EXPECT_EQ(service->count("sendMail"), 0u);
    EXPECT_TRUE(NativeInterface::sendMessageDeferred(kUser, "bob", "elm", "Lunch", "At noon"));
    ASSERT_EQ(messages.waitFor(1).size(), 1u);
    EXPECT_EQ(service->count("sendMail"), 1u);
}

} // namespace nativemailtest
