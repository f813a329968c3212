/*
 * Answers the course server's mail commands by unpacking each request, checking who asks and
 * handing the work to CourseMail. dispatch finds the command in a table and works out the learner
 * behind the request's address. Handlers that are told whose box to use or who is sending check
 * that with requireOwnBox before they open a transaction. The same Request carries the arguments
 * in and the answer out, so a handler reads everything before r.reset() and writes the reply after
 * it.
 */
#include "CourseServer/Email_i.h"

#include <optional>

#include "CourseServer/CourseInterfaces.h"
#include "CourseServer/CourseLearners.h"
#include "CourseServer/CourseServer.h"
#include "Net/Wire/Request.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

// Opens the mail store before the interface is added, so that no mail command is dispatched ahead
// of it.
void addEmailInterface(CourseServer& server) {
    CourseMail::open(server.state());
    server.state().addDumpSection("mail", &CourseMail::dump);
    server.addInterface(new Email_i(server));
}

Email_i::Email_i(CourseServer& server) : Interface("Email"), m_server(server) {}

Email_i::~Email_i() = default;

bool Email_i::dispatch(Request& r) {
    using Flag = CourseMail::Flag;
    struct Command {
        const char* name;
        void (*serve)(Email_i& self, Request& r, const CourseMail::Caller& caller);
    };
    // sendMail and batchSendMail differ only in how their arguments are read, and the four mark
    // commands only in the flag and the value it is given.
    static const Command commands[] = {
        {"retrieveHeaders",
         [](Email_i& s, Request& r, const CourseMail::Caller& c) { s.retrieveHeaders(r, c); }},
        {"retrieveMsg", [](Email_i& s, Request& r, const CourseMail::Caller& c) { s.retrieveMsg(r, c); }},
        {"sendMail", [](Email_i& s, Request& r, const CourseMail::Caller& c) { s.sendMail(r, c, false); }},
        {"batchSendMail",
         [](Email_i& s, Request& r, const CourseMail::Caller& c) { s.sendMail(r, c, true); }},
        {"saveDrafts", [](Email_i& s, Request& r, const CourseMail::Caller& c) { s.saveDrafts(r, c); }},
        {"queryUserData", [](Email_i& s, Request& r, const CourseMail::Caller&) { s.queryUserData(r); }},
        {"queryUserID", [](Email_i& s, Request& r, const CourseMail::Caller&) { s.queryUserID(r); }},
        {"markMsgRead",
         [](Email_i& s, Request& r, const CourseMail::Caller& c) { s.mark(r, c, Flag::kRead, true); }},
        {"markMsgUnread",
         [](Email_i& s, Request& r, const CourseMail::Caller& c) { s.mark(r, c, Flag::kRead, false); }},
        {"markMsgDeleted",
         [](Email_i& s, Request& r, const CourseMail::Caller& c) { s.mark(r, c, Flag::kDeleted, true); }},
        {"markMsgUndeleted",
         [](Email_i& s, Request& r, const CourseMail::Caller& c) { s.mark(r, c, Flag::kDeleted, false); }},
    };
    for (const Command& command : commands) {
        if (r.command() != command.name)
            continue;
        // The caller is looked up only once a name has matched, so an unknown command returns
        // false with its arguments unread, whoever sent it. The two query commands ignore the
        // caller but still need a learner to be logged in.
        const std::optional<CourseMail::Caller> caller =
            CourseMail::callerAt(m_server.state(), r.address().host.c_str());
        if (!caller) {
            QX_LOG(AppLog::kNote, "CourseServer", "Email_i", "dispatch",
                   "Refusing " << r.command() << " from " << r.address().host
                               << ": no learner is logged in there");
            throw IException(IException::kNotAuthorized,
                             QXString<char>("Email::") + r.command() + ": no learner is logged in");
        }
        command.serve(*this, r, *caller);
        return true;
    }
    return false;
}

// Handlers call this after reading their arguments and before opening a transaction, so the
// exception leaves the mail as it was.
void Email_i::requireOwnBox(const Request& r, const CourseMail::Caller& caller, uint32_t learner) {
    if (learner == caller.learner)
        return;
    QX_LOG(AppLog::kNote, "CourseServer", "Email_i", "dispatch",
           "Refusing " << r.command() << " for learner " << learner << " to learner " << caller.learner
                       << ": another learner's mail");
    throw IException(IException::kNotAuthorized,
                     QXString<char>("Email::") + r.command() + ": another learner's mail");
}

void Email_i::retrieveHeaders(Request& r, const CourseMail::Caller& caller) {
    unsigned int user = 0;
    r >> user;
    requireOwnBox(r, caller, user);
    CourseMail::Messages headers;
    {
        // The block commits and ends the transaction before the reply is written, so it is held no
        // longer than the fetch needs.
        CourseState::Transaction change(m_server.state());
        headers = CourseMail::newHeaders(m_server.state(), change, caller);
        change.commit();
    }
    r.reset();
    r << static_cast<int>(headers.size()) << headers;
}

// The request names a message and its sender but no box: caller.learner is passed as the owner, so
// requireOwnBox has nothing to compare. A message that is not found is no error; the reply keeps
// its three fields, led by false.
void Email_i::retrieveMsg(Request& r, const CourseMail::Caller& caller) {
    unsigned int message = 0;
    unsigned int sender = 0;
    r >> message >> sender;
    QXString<char> body;
    std::vector<int32_t> avatar;
    bool found = false;
    {
        CourseState::Transaction change(m_server.state());
        found = CourseMail::body(change, caller.learner, message, sender, body, avatar);
        change.commit();
    }
    if (!found)
        QX_LOG(AppLog::kNote, "CourseServer", "Email_i", "retrieveMsg",
               "Learner " << caller.learner << " has no message " << message << " of learner " << sender);
    r.reset();
    r << found << body << avatar;
}

void Email_i::sendMail(Request& r, const CourseMail::Caller& caller, bool batch) {
    CourseMail::Messages messages;
    if (batch) {
        r >> messages;
    } else {
        // A single message is put into a list of one, so that both commands share the checks and
        // the send below.
        CountedPointer<EmailMessage> message(new EmailMessage);
        r >> *message;
        messages.push_back(message);
    }
    // Each message names its own sender, so a single one naming another learner refuses the whole
    // batch before anything is sent.
    for (const CountedPointer<EmailMessage>& message : messages)
        requireOwnBox(r, caller, message->from.userID);
    bool sent = false;
    {
        CourseState::Transaction change(m_server.state());
        sent = CourseMail::send(m_server.state(), change, caller.learner, messages);
        // One transaction covers the whole batch and is committed only when send accepted it, so
        // the messages are committed together or not at all.
        if (sent)
            change.commit();
    }
    if (sent)
        QX_LOG(AppLog::kInfo, "CourseServer", "Email_i", "sendMail",
               "Learner " << caller.learner << " sent " << messages.size() << " message(s)");
    else
        QX_LOG(AppLog::kNote, "CourseServer", "Email_i", "sendMail",
               "Not sending the mail of learner "
                   << caller.learner << ": a message names no learner of the course among its recipients");
    r.reset();
    r << sent;
}

// There is no result to report as in sendMail: true is written once the commit has been made, and
// a refusal leaves by the exception.
void Email_i::saveDrafts(Request& r, const CourseMail::Caller& caller) {
    unsigned int user = 0;
    CourseMail::Messages drafts;
    r >> user >> drafts;
    requireOwnBox(r, caller, user);
    {
        CourseState::Transaction change(m_server.state());
        CourseMail::replaceDrafts(change, caller.learner, drafts);
        change.commit();
    }
    r.reset();
    r << true;
}

// Looks a learner up by object id. An unknown id still gets all five fields, false followed by
// those of a default EmailID, so the reply has one layout in both cases.
void Email_i::queryUserData(Request& r) {
    unsigned int user = 0;
    r >> user;
    const std::optional<Learner> learner = CourseLearners::byOid(m_server.state(), user);
    const EmailID address = learner ? CourseMail::addressOf(*learner) : EmailID();
    r.reset();
    r << learner.has_value() << address.lookupName1 << address.lookupName2 << address.displayName
      << address.flag1;
}

void Email_i::queryUserID(Request& r) {
    EmailID asked;
    r >> asked.lookupName1 >> asked.lookupName2;
    // An empty first lookup name is answered as not found without a lookup; the second name is not
    // tested here and is left to learnerOf.
    const std::optional<Learner> learner =
        asked.lookupName1.empty() ? std::nullopt : CourseMail::learnerOf(m_server.state(), asked);
    const EmailID address = learner ? CourseMail::addressOf(*learner) : EmailID();
    r.reset();
    r << learner.has_value() << address.userID << address.displayName << address.flag1;
}

// flag and value come from the command table, so markMsgUnread arrives as kRead with false. The
// commit is made whether or not a message was marked, and the reply tells the client which it was.
void Email_i::mark(Request& r, const CourseMail::Caller& caller, CourseMail::Flag flag, bool value) {
    unsigned int user = 0;
    unsigned int message = 0;
    r >> user >> message;
    requireOwnBox(r, caller, user);
    bool marked = false;
    {
        CourseState::Transaction change(m_server.state());
        marked = CourseMail::mark(change, caller.learner, message, flag, value);
        change.commit();
    }
    r.reset();
    r << marked;
}
