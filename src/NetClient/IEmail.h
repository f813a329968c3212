// IEmail: the client proxy of the server's mail interface, "Email". Each method sends one command, waits for
// the reply and reads it; the proxy keeps no state of its own and is made for each piece of work on the mail
// worker. Nothing is caught: an IException from the network, from the server or from a reply that holds
// fewer or other values than expected reaches the caller, and the request is deleted in every case.
//
// Users are named by their bare object id, as the server reads them.
#pragma once

#include <vector>

#include "Net/Client/IClient.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class EmailMessage;

class IEmail : public IClient {
public:
    static const char* const cm_interfaceName; // "Email"

    IEmail();
    ~IEmail() override;

    // The signed value the server leads with; the messages into `out` (resized to the received count).
    int retrieveHeaders(unsigned int user, std::vector<CountedPointer<EmailMessage>>& out);
    // Sends the message's id and its sender's object id. On success the body, the avatar settings and the
    // loaded flag are stored into `message`; on failure it is left as it was.
    bool retrieveMsg(EmailMessage& message);
    bool sendMail(EmailMessage& message);
    bool batchSendMail(const std::vector<CountedPointer<EmailMessage>>& messages);
    // The command named by `command`, with the user and the list.
    bool updateLists(unsigned int user, const QXString<char>& command,
                     const std::vector<CountedPointer<EmailMessage>>& messages);
    bool saveDrafts(unsigned int user, const std::vector<CountedPointer<EmailMessage>>& messages);
    // The out-parameters are overwritten with what was received, whatever the success.
    bool queryUserData(unsigned int user, QXString<char>& lookupName1, QXString<char>& lookupName2,
                       QXString<char>& displayName, bool& flag1);
    bool queryUserID(const QXString<char>& lookupName1, const QXString<char>& lookupName2, unsigned int& user,
                     QXString<char>& displayName, bool& flag1);
    bool markMsgDeleted(unsigned int user, unsigned int messageID);
    bool markMsgUndeleted(unsigned int user, unsigned int messageID);
    bool markMsgRead(unsigned int user, unsigned int messageID);
    bool markMsgUnread(unsigned int user, unsigned int messageID);

    // Reply readers, apart so that they can be fuzzed over any bytes. Each reads the reply values of its
    // command from `reply` (positioned at the first value).
    static int readRetrieveHeadersReply(Request& reply, std::vector<CountedPointer<EmailMessage>>& out);
    static bool readRetrieveMsgReply(Request& reply, EmailMessage& message);
    static bool readQueryUserDataReply(Request& reply, QXString<char>& lookupName1,
                                       QXString<char>& lookupName2, QXString<char>& displayName, bool& flag1);
    static bool readQueryUserIDReply(Request& reply, unsigned int& user, QXString<char>& displayName,
                                     bool& flag1);

private:
    bool mark(const char* command, unsigned int user, unsigned int messageID);
};
