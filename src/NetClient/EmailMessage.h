// EmailMessage: one mail message (sender, recipients, subject, body, time, state flags and the sender's
// avatar settings), shared by reference count. Replies and forwards are composed here; loading the body,
// marking and sending run as jobs on the mail worker (EmailClient::posts).
//
// Jobs never write a message's fields. A job posts its result as a thread message; the handler applies it
// on the thread that processes the queue, before the "Load" or "Send" message the job posts next, so the
// main thread may read the fields at any time without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "NetClient/EmailID.h"
#include "Utils/System/ITime.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class Request;

class EmailMessage : public CountedBody {
public:
    EmailMessage();
    ~EmailMessage() override;

    EmailMessage(const EmailMessage&) = delete;
    EmailMessage& operator=(const EmailMessage&) = delete;

    void addTo(const EmailID& address);
    // This message as a reply to `source` (to all its recipients when `toAll`): recipients, "RE: " subject,
    // two carriage returns and the source's body, its kind code; loaded. True.
    bool makeReplyTo(const EmailMessage& source, bool toAll);
    // This message as a forward of `source`: "FWD: " subject, body and kind code as a reply; the recipients
    // are left alone. True.
    bool makeForward(const EmailMessage& source);

    // Queued jobs; `user` is the logged-in user's object id.
    void load();
    void markRead(unsigned int user);
    void markUnread(unsigned int user);
    void markDeleted(unsigned int user);
    void undelete(unsigned int user);
    void send();

    // The jobs themselves (run on the mail worker).
    void load_();
    void markRead_(unsigned int user);
    void markUnread_(unsigned int user);
    void markDeleted_(unsigned int user);
    void undelete_(unsigned int user);
    void send_();

    // The thread message names of the jobs' results.
    static const QXString<char>* GetMsgClass();       // "EmailMessage"
    static const QXString<char>* GetMsgCommandLoad(); // "Load"
    static const QXString<char>* GetMsgCommandSend(); // "Send"

    EmailID from;
    std::vector<EmailID> toList;
    QXString<char> subject;
    uint32_t kind = 1; // only the low byte travels
    // Set (release) only after the body is in place; readers load it (acquire) before they read the body.
    std::atomic<bool> messageLoaded{false};
    QXString<char> message;
    ITime sentTime;
    uint32_t id = 0;
    bool read = false;
    bool deleted = false;
    bool changedOffline = false;
    std::vector<int32_t> avatarInfo;

private:
    enum class Mark { kRead, kUnread, kDeleted, kUndeleted };
    void queueMark(Mark mark, unsigned int user);
    void mark_(Mark mark, unsigned int user);
};

// The message form of the mail commands: id, sender, recipients, subject, time, kind code (one byte),
// loaded, body, changed offline, read, deleted, avatar settings.
Request& operator<<(Request& r, const EmailMessage& m);
Request& operator>>(Request& r, EmailMessage& m);
// A list of messages: a sequence of message forms. Reading resizes the vector to the received count
// (releasing the surplus), fills empty slots with new messages and reads each in place.
Request& operator<<(Request& r, const std::vector<CountedPointer<EmailMessage>>& list);
Request& operator>>(Request& r, std::vector<CountedPointer<EmailMessage>>& list);
