/*
 * Turns each mail call into one round trip: a request named after the command is built, the
 * arguments are streamed in wire order, invoke sends it and waits, and the reply is streamed back
 * out. Replies with more than a bare success flag go through the static read functions, which need
 * only a Request at its first value and no connection. The commands differ in name, arguments and
 * reply shape, so the order of the << and >> chains is the protocol and must match the server's.
 */
#include "NetClient/IEmail.h"

#include <memory>

#include "Net/Wire/Request.h"
#include "NetClient/EmailMessage.h"

const char* const IEmail::cm_interfaceName = "Email";

IEmail::IEmail() : IClient(cm_interfaceName, cm_interfaceName) {}

IEmail::~IEmail() = default;

// The leading number is returned as received. It is not compared with the number of messages read
// into `out`, so a caller that needs the count should use the size of `out`.
int IEmail::readRetrieveHeadersReply(Request& reply, std::vector<CountedPointer<EmailMessage>>& out) {
    int value = 0;
    reply >> value >> out;
    return value;
}

// All three values are read into locals before `message` is touched. A reply that breaks off after
// the flag therefore throws with the message unchanged, and a failed one is still read to its end.
bool IEmail::readRetrieveMsgReply(Request& reply, EmailMessage& message) {
    bool success = false;
    QXString<char> body;
    std::vector<int32_t> avatar;
    reply >> success >> body >> avatar;
    if (success) {
        message.message = body;
        message.avatarInfo = avatar;
        // Set last, once body and avatar settings are both in place, so the flag stands for a
        // complete message.
        message.messageLoaded = true;
    }
    return success;
}

// The values go straight into the caller's variables, in wire order. If the reply ends after
// lookupName1, the exception leaves that one overwritten and displayName as it was, so use the
// results only after a normal return of true.
bool IEmail::readQueryUserDataReply(Request& reply, QXString<char>& lookupName1, QXString<char>& lookupName2,
                                    QXString<char>& displayName, bool& flag1) {
    bool success = false;
    reply >> success >> lookupName1 >> lookupName2 >> displayName >> flag1;
    return success;
}

bool IEmail::readQueryUserIDReply(Request& reply, unsigned int& user, QXString<char>& displayName,
                                  bool& flag1) {
    bool success = false;
    reply >> success >> user >> displayName >> flag1;
    return success;
}

int IEmail::retrieveHeaders(unsigned int user, std::vector<CountedPointer<EmailMessage>>& out) {
    std::unique_ptr<Request> request(makeRequest("retrieveHeaders", true));
    *request << user;
    request->invoke(true, true);
    return readRetrieveHeadersReply(*request, out);
}

bool IEmail::retrieveMsg(EmailMessage& message) {
    std::unique_ptr<Request> request(makeRequest("retrieveMsg", true));
    *request << message.id << message.from.userID;
    request->invoke(true, true);
    return readRetrieveMsgReply(*request, message);
}

bool IEmail::sendMail(EmailMessage& message) {
    std::unique_ptr<Request> request(makeRequest("sendMail", true));
    *request << message;
    request->invoke(true, true);
    bool success = false;
    *request >> success;
    return success;
}

bool IEmail::batchSendMail(const std::vector<CountedPointer<EmailMessage>>& messages) {
    std::unique_ptr<Request> request(makeRequest("batchSendMail", true));
    *request << messages;
    request->invoke(true, true);
    bool success = false;
    *request >> success;
    return success;
}

// The command is chosen at run time, but the shape is fixed: user, then the list, answered by a
// single bool. A command with other arguments or another reply cannot go through here.
bool IEmail::updateLists(unsigned int user, const QXString<char>& command,
                         const std::vector<CountedPointer<EmailMessage>>& messages) {
    std::unique_ptr<Request> request(makeRequest(command, true));
    *request << user << messages;
    request->invoke(true, true);
    bool success = false;
    *request >> success;
    return success;
}

bool IEmail::saveDrafts(unsigned int user, const std::vector<CountedPointer<EmailMessage>>& messages) {
    return updateLists(user, "saveDrafts", messages);
}

bool IEmail::queryUserData(unsigned int user, QXString<char>& lookupName1, QXString<char>& lookupName2,
                           QXString<char>& displayName, bool& flag1) {
    std::unique_ptr<Request> request(makeRequest("queryUserData", true));
    *request << user;
    request->invoke(true, true);
    return readQueryUserDataReply(*request, lookupName1, lookupName2, displayName, flag1);
}

bool IEmail::queryUserID(const QXString<char>& lookupName1, const QXString<char>& lookupName2,
                         unsigned int& user, QXString<char>& displayName, bool& flag1) {
    std::unique_ptr<Request> request(makeRequest("queryUserID", true));
    *request << lookupName1 << lookupName2;
    request->invoke(true, true);
    return readQueryUserIDReply(*request, user, displayName, flag1);
}

// Shared body of the four mark calls, which differ in the command name alone. The user goes before
// the message id; both are unsigned int, so the compiler would not notice a swap.
bool IEmail::mark(const char* command, unsigned int user, unsigned int messageID) {
    std::unique_ptr<Request> request(makeRequest(command, true));
    *request << user << messageID;
    request->invoke(true, true);
    bool success = false;
    *request >> success;
    return success;
}

bool IEmail::markMsgDeleted(unsigned int user, unsigned int messageID) {
    return mark("markMsgDeleted", user, messageID);
}

bool IEmail::markMsgUndeleted(unsigned int user, unsigned int messageID) {
    return mark("markMsgUndeleted", user, messageID);
}

bool IEmail::markMsgRead(unsigned int user, unsigned int messageID) {
    return mark("markMsgRead", user, messageID);
}

bool IEmail::markMsgUnread(unsigned int user, unsigned int messageID) {
    return mark("markMsgUnread", user, messageID);
}
