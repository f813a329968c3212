// com.orrindal.Email (a mail sent from a thread of its own), com.orrindal.EmailMessage (one message, held by
// handle while a box holds it) and com.orrindal.EmailClient (the logged-in user's boxes and address book).
// Results of the mail jobs reach scripts as thread messages ("EmailClient"/"NewHeaders", "BatchSend";
// "EmailMessage"/"Load", "Send").
//
// A message forgets its handle when it is destroyed (a discarded draft), so a script still holding it gets
// the neutral values. Texts a script gives a message are at most servicenatives::sm_maxMailText bytes, and at
// most servicenatives::sm_maxMailSends "sendMessageAsync" items are queued or running; beyond either the
// request is refused with a warning.
#include <algorithm>
#include <atomic>
#include <vector>

#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/ServiceNatives.h"
#include "NetClient/EmailClient.h"
#include "NetClient/EmailMessage.h"
#include "NetClient/IAdmin.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"

namespace servicenatives {

using systemnatives::getPointer;
using systemnatives::readString;

namespace {

// The number of send slots in use. takeMailSlot and the copy constructor of MailSendCall raise it,
// and the destructor of MailSendCall lowers it, so each raise must end up owned by exactly one
// MailSendCall.
std::atomic<int32_t> g_mailSends{0};

// Turns the handle in a slot into the message. The result can be null, as when the message has
// been destroyed, so each caller tests it before use.
EmailMessage* messageAt(const NativeCall& call, uint32_t slot) {
    return static_cast<EmailMessage*>(getPointer<ScriptHandles::kEmailMessage>(call, call.i(slot)));
}

// Uses the same handle kind as messageAt, so a handle made here can be resolved there.
int32_t messageHandle(const NativeCall& call, const EmailMessage* message) {
    return call.bridge().m_resources.getHandle(message, ScriptHandles::kEmailMessage);
}

// A text a script gives a message: refused (false, a warning) beyond the limit.
bool mailTextFits(const QXString<char>& text, const char* what, const char* function) {
    // The limit is read once, so the test and the warning use the same figure even if it changes
    // in between.
    const int32_t limit = sm_maxMailText.load(std::memory_order_relaxed);
    // The limit itself still fits: with a limit of 100, a text of 100 bytes passes and one of 101
    // is refused. Bytes are counted, so a letter that takes two bytes in UTF-8 counts twice.
    if (text.size() <= size_t(limit))
        return true;
    QX_LOG(AppLog::kWarning, "Interp", "NativeInterface", function,
           "Refused: the " << what << " has " << text.size() << " bytes (the limit is " << limit << ")");
    return false;
}

// A new com.orrindal.EmailID of the address; its reference.
int32_t makeEmailID(const NativeCall& call, const EmailID& id) {
    // Function-local statics: the names are looked up on the first call and reused afterwards.
    static const QXString<char>* const cls = UniqueString::Get("com.orrindal.EmailID");
    static const QXString<char>* const idField = UniqueString::Get("m_id");
    static const QXString<char>* const nameField = UniqueString::Get("m_displayName");
    // The string comes first because the object's name field is filled with its reference.
    const int32_t name = call.machine().NewString(id.displayName);
    // Fields are given as raw 32-bit words, so the user number and the string reference are both
    // cast to that form.
    const NativeCall::FieldValue fields[] = {{idField, uint32_t(id.userID)}, {nameField, uint32_t(name)}};
    return call.newValueObject(cls, fields, 2);
}

// A new array of com.orrindal.EmailID objects, one per address in order; its reference.
int32_t makeEmailIDs(const NativeCall& call, const std::vector<EmailID>& ids) {
    static const QXString<char>* const cls = UniqueString::Get("com.orrindal.EmailID");
    Interpreter& machine = call.machine();
    // The array has one place per address, and an empty list asks for length 0 rather than giving
    // null.
    const int array = machine.NewArray(uint32_t(ids.size()), cls);
    for (size_t k = 0; k < ids.size(); ++k) {
        const int32_t object = makeEmailID(call, ids[k]);
        // The handle table may have moved while the object was made.
        machine.m_handles[array].m_object->m_data[k] = uint32_t(object);
    }
    return array;
}

// Fills out with the box a script names by number, for EmailClient_getBox and
// EmailClient_MailBoxHasUnreadItems. A number outside 0 to 3 is no error: it gives an empty box.
void copyBox(EmailClient& client, int32_t box, EmailClient::Box& out) {
    switch (box) {
    case 0:
        client.InBox(out);
        break;
    case 1:
        client.OutBox(out);
        break;
    case 2:
        client.Drafts(out);
        break;
    case 3:
        client.SentBox(out);
        break;
    default:
        out.clear();
        break;
    }
}

// The deferred send's bound call: one of the limited items, its slot free again when it goes.
class MailSendCall : public FuncHandle {
public:
    // Does not raise g_mailSends: it takes over the slot that takeMailSlot has already counted.
    // Building one without a slot would make the destructor lower the count once too often.
    MailSendCall(uint32_t sender, QXString<char> r1, QXString<char> r2, QXString<char> subject,
                 QXString<char> body)
        : m_sender(sender), m_r1(std::move(r1)), m_r2(std::move(r2)), m_subject(std::move(subject)),
          m_body(std::move(body)) {}
    // A copy has a destructor of its own, so it must count itself. One slot taken gives 1, a copy
    // makes it 2, and destroying both brings it back to 0; without the raise it would end at -1.
    // The limit is not tested here, so copies can push the count above it for a while. As the
    // class declares no move constructor, moving one also comes through here.
    MailSendCall(const MailSendCall& other)
        : FuncHandle(), m_sender(other.m_sender), m_r1(other.m_r1), m_r2(other.m_r2),
          m_subject(other.m_subject), m_body(other.m_body) {
        g_mailSends.fetch_add(1, std::memory_order_acq_rel);
    }
    // Runs whether or not the mail was sent, so an item dropped from the queue gives its slot back
    // too.
    ~MailSendCall() override { g_mailSends.fetch_sub(1, std::memory_order_acq_rel); }
    // Uses the sender stored when the mail was queued and does not ask who is logged in at the
    // time it runs.
    void run() override { NativeInterface::sendMessageDeferred(m_sender, m_r1, m_r2, m_subject, m_body); }
    FuncHandle* copy() const override { return new MailSendCall(*this); }

private:
    // IAdmin::kNobody when no user could be read at queueing time.
    uint32_t m_sender;
    QXString<char> m_r1, m_r2, m_subject, m_body;
};

// Claims a slot by compare-and-exchange, so the test against the limit and the raise are one step.
// With a limit of 4 and a count of 3, two threads may both read 3; one changes it to 4, the
// other's exchange fails and loads 4 into queued, and its loop ends in a refusal. A separate test
// and add could let both in.
bool takeMailSlot() {
    const int32_t limit = sm_maxMailSends.load(std::memory_order_relaxed);
    // A failed exchange refreshes this value, so each turn of the loop tests the current count and
    // the warning reports the last one seen.
    int32_t queued = g_mailSends.load(std::memory_order_acquire);
    while (queued < limit)
        if (g_mailSends.compare_exchange_weak(queued, queued + 1, std::memory_order_acq_rel))
            return true;
    QX_LOG(AppLog::kWarning, "Interp", "NativeInterface", "Email_sendMessageAsync",
           "Refused: " << queued << " mails are already waiting to be sent (the limit is " << limit << ")");
    return false;
}

} // namespace

#define NATIVE(name)                                                                                         \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// --- com.orrindal.Email ---

NATIVE(Email_sendMessageAsync) {
    NativeCall call(bridge, sp, handles);
    QXString<char> r1 = readString(call, 0);
    QXString<char> r2 = readString(call, 1);
    QXString<char> subject = readString(call, 2);
    QXString<char> body = readString(call, 3);
    // The slot is taken last: if a text check failed after it, no MailSendCall would exist to give
    // the slot back. The tests stop at the first refusal, so at most one warning is logged.
    if (!mailTextFits(subject, "subject", "Email_sendMessageAsync") ||
        !mailTextFits(body, "body", "Email_sendMessageAsync") || !takeMailSlot())
        return call.none();
    // The learner of the session that queues it: the mail leaves in no one else's name. With nobody logged
    // in nothing is sent (the worker logs it).
    uint32_t sender = IAdmin::kNobody;
    // If reading the user throws, sender keeps IAdmin::kNobody and the item is queued all the
    // same.
    try {
        sender = IAdmin::instance()->authToken().user;
    } catch (const IException&) {
    }
    // The slot taken above belongs to the call from here on; it frees it when it goes.
    auto* send = new MailSendCall(sender, std::move(r1), std::move(r2), std::move(subject), std::move(body));
    // The work item gets the raw pointer, and send is neither used nor deleted here after this.
    ThreadManager::GetThreadPolicy()->submit(new IBackgroundWork(send, "Email_sendMessageAsync"));
    return call.none();
}

// --- com.orrindal.EmailMessage ---

NATIVE(EmailMessage_markDeleted) {
    NativeCall call(bridge, sp, handles);
    // The flag chooses the direction: true marks the message deleted, false takes the mark back.
    const bool deleted = call.b(1);
    EmailMessage* message = messageAt(call, 0);
    if (message == nullptr)
        return call.none();
    // Both reading the user and changing the message are inside the try. A failure is logged and
    // goes no further, so the script carries on without learning of it.
    try {
        const unsigned int user = IAdmin::instance()->authToken().user;
        if (deleted)
            message->markDeleted(user);
        else
            message->undelete(user);
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Interp", "NativeInterface", "EmailMessage_markDeleted",
               "Caught " << e.toString());
    }
    return call.none();
}

NATIVE(EmailMessage_markRead) {
    NativeCall call(bridge, sp, handles);
    // Works like EmailMessage_markDeleted: true marks the message read, false marks it unread, and
    // an IException ends in the log.
    const bool read = call.b(1);
    EmailMessage* message = messageAt(call, 0);
    if (message == nullptr)
        return call.none();
    try {
        const unsigned int user = IAdmin::instance()->authToken().user;
        if (read)
            message->markRead(user);
        else
            message->markUnread(user);
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Interp", "NativeInterface", "EmailMessage_markRead",
               "Caught " << e.toString());
    }
    return call.none();
}

NATIVE(EmailMessage_makeReplyTo) {
    NativeCall call(bridge, sp, handles);
    const bool all = call.b(2);
    EmailMessage* message = messageAt(call, 0);
    const EmailMessage* source = messageAt(call, 1);
    // Slot 0 is the message to fill in and slot 1 the one it answers. A dead handle in either
    // slot, or the same message in both, changes nothing, so a message is not rebuilt from itself.
    if (message != nullptr && source != nullptr && message != source)
        message->makeReplyTo(*source, all);
    return call.none();
}

NATIVE(EmailMessage_makeForward) {
    NativeCall call(bridge, sp, handles);
    EmailMessage* message = messageAt(call, 0);
    const EmailMessage* source = messageAt(call, 1);
    // The same conditions as in EmailMessage_makeReplyTo, but with no "all" flag to read.
    if (message != nullptr && source != nullptr && message != source)
        message->makeForward(*source);
    return call.none();
}

NATIVE(EmailMessage_from) {
    NativeCall call(bridge, sp, handles);
    const EmailMessage* message = messageAt(call, 0);
    // Null is the neutral value here, since there is no address to make an object from; the other
    // getters give a string, flag or array instead.
    if (message == nullptr)
        return call.pushNull();
    const EmailID from = message->from;
    return call.pushReference(makeEmailID(call, from));
}

NATIVE(EmailMessage_subject) {
    NativeCall call(bridge, sp, handles);
    const EmailMessage* message = messageAt(call, 0);
    return call.pushString(message != nullptr ? message->subject : QXString<char>());
}

NATIVE(EmailMessage_deleted) {
    NativeCall call(bridge, sp, handles);
    const EmailMessage* message = messageAt(call, 0);
    // A message that is gone counts as deleted.
    return call.pushBool(message == nullptr || message->deleted);
}

NATIVE(EmailMessage_read) {
    NativeCall call(bridge, sp, handles);
    const EmailMessage* message = messageAt(call, 0);
    // The neutral value is false here, the opposite of EmailMessage_deleted.
    return call.pushBool(message != nullptr && message->read);
}

NATIVE(EmailMessage_sentTime) {
    NativeCall call(bridge, sp, handles);
    const EmailMessage* message = messageAt(call, 0);
    // A dead handle gives an array of six zeros, so a script that indexes the result does not meet
    // null.
    if (message == nullptr) {
        const int32_t zeros[6] = {};
        return call.pushReference(systemnatives::newIntArray(call, zeros, 6));
    }
    const ITime sent = message->sentTime;
    return call.pushReference(systemnatives::newDateArray(call, sent));
}

NATIVE(EmailMessage_message) {
    NativeCall call(bridge, sp, handles);
    EmailMessage* message = messageAt(call, 0);
    if (message == nullptr)
        return call.pushString(QXString<char>());
    // The acquire load pairs with the release store in EmailMessage_setMessage: once the flag is
    // seen set, the text written before it can be read.
    if (message->messageLoaded.load(std::memory_order_acquire))
        return call.pushString(message->message);
    // The body is not there yet. This asks for it and answers with an empty string, so the script
    // has to ask again after the load. Every call that finds the flag clear comes through here.
    message->load();
    return call.pushString(QXString<char>());
}

NATIVE(EmailMessage_toList) {
    NativeCall call(bridge, sp, handles);
    const EmailMessage* message = messageAt(call, 0);
    // The list is copied before any script object is made, and a dead handle gives an empty array.
    const std::vector<EmailID> to = message != nullptr ? message->toList : std::vector<EmailID>();
    return call.pushReference(makeEmailIDs(call, to));
}

NATIVE(EmailMessage_avatarInfo) {
    NativeCall call(bridge, sp, handles);
    const EmailMessage* message = messageAt(call, 0);
    // Eight zeros for a dead handle; for a live one the length is whatever the message holds.
    if (message == nullptr) {
        const int32_t zeros[8] = {};
        return call.pushReference(systemnatives::newIntArray(call, zeros, 8));
    }
    const std::vector<int32_t> avatar = message->avatarInfo;
    return call.pushReference(systemnatives::newIntArray(call, avatar.data(), uint32_t(avatar.size())));
}

NATIVE(EmailMessage_messageLoaded) {
    NativeCall call(bridge, sp, handles);
    const EmailMessage* message = messageAt(call, 0);
    // A dead handle reports true, so a script that waits for the body does not wait on a message
    // that will never load.
    return call.pushBool(message == nullptr || message->messageLoaded.load(std::memory_order_acquire));
}

NATIVE(EmailMessage_setSubject) {
    NativeCall call(bridge, sp, handles);
    QXString<char> subject = readString(call, 1);
    EmailMessage* message = messageAt(call, 0);
    // The handle is tested first, so a dead one causes no size warning. A refused subject leaves
    // the old one in place.
    if (message != nullptr && mailTextFits(subject, "subject", "EmailMessage_setSubject"))
        message->subject = std::move(subject);
    return call.none();
}

NATIVE(EmailMessage_setMessage) {
    NativeCall call(bridge, sp, handles);
    QXString<char> body = readString(call, 1);
    EmailMessage* message = messageAt(call, 0);
    if (message != nullptr && mailTextFits(body, "body", "EmailMessage_setMessage")) {
        // The text is stored before the flag. In the other order, a reader that saw the flag set
        // could pick up the body too early.
        message->message = std::move(body);
        message->messageLoaded.store(true, std::memory_order_release);
    }
    return call.none();
}

NATIVE(EmailMessage_addTo) {
    NativeCall call(bridge, sp, handles);
    const int32_t user = call.i(1);
    const QXString<char> name = readString(call, 2);
    EmailMessage* message = messageAt(call, 0);
    if (message != nullptr) {
        // The script's signed int is reinterpreted as unsigned with its bits unchanged; no check
        // is made that the user exists.
        EmailID recipient(static_cast<unsigned int>(user));
        recipient.displayName = name;
        message->addTo(recipient);
    }
    return call.none();
}

// --- com.orrindal.EmailClient ---

NATIVE(EmailClient_newMessage) {
    NativeCall call(bridge, sp, handles);
    // The drafts box holds the message; the handle holds no reference of its own.
    const CountedPointer<EmailMessage> draft = EmailClient::instance()->newMessage();
    return call.pushInt(messageHandle(call, draft.get()));
}

NATIVE(EmailClient_getBox) {
    NativeCall call(bridge, sp, handles);
    const int32_t which = call.i(0);
    // The local box holds counted references, so the messages stay alive while their handles are
    // made. After the return, a handle is good only as long as something else holds its message.
    EmailClient::Box box;
    copyBox(*EmailClient::instance(), which, box);
    std::vector<int32_t> ids;
    ids.reserve(box.size());
    // The handles come out in the order of the box.
    for (const CountedPointer<EmailMessage>& message : box)
        ids.push_back(messageHandle(call, message.get()));
    return call.pushReference(systemnatives::newIntArray(call, ids.data(), uint32_t(ids.size())));
}

NATIVE(EmailClient_getAddrBook) {
    NativeCall call(bridge, sp, handles);
    std::vector<EmailID> book;
    EmailClient::instance()->AddressBook(book);
    return call.pushReference(makeEmailIDs(call, book));
}

NATIVE(EmailClient_MailBoxHasUnreadItems) {
    NativeCall call(bridge, sp, handles);
    const int32_t which = call.i(0);
    EmailClient::Box box;
    // An unknown box number leaves the box empty, so the answer is the one for an empty list.
    copyBox(*EmailClient::instance(), which, box);
    return call.pushBool(EmailClient::MailBoxHasUnreadItems(box));
}

NATIVE(EmailClient_discardDraft) {
    NativeCall call(bridge, sp, handles);
    EmailClient* client = EmailClient::instance();
    EmailMessage* message = messageAt(call, 0);
    // The handle holds no reference, so the raw pointer alone does not keep the message alive.
    // tryDupl has to succeed before a CountedPointer is built on it; if it fails, the request is
    // dropped without a word.
    if (message != nullptr && SmartBody::tryDupl(message))
        client->discardDraft(CountedPointer<EmailMessage>(message));
    return call.none();
}

NATIVE(EmailClient_queueForSend) {
    NativeCall call(bridge, sp, handles);
    EmailClient* client = EmailClient::instance();
    EmailMessage* message = messageAt(call, 0);
    // The same guard as in EmailClient_discardDraft. Queueing does not start the sending here;
    // that is asked for by EmailClient_BatchSend.
    if (message != nullptr && SmartBody::tryDupl(message))
        client->queueForSend(CountedPointer<EmailMessage>(message));
    return call.none();
}

NATIVE(EmailClient_BatchSend) {
    NativeCall call(bridge, sp, handles);
    EmailClient::instance()->batchSend();
    return call.none();
}

NATIVE(EmailClient_SaveDrafts) {
    NativeCall call(bridge, sp, handles);
    EmailClient::instance()->saveDrafts();
    return call.none();
}

NATIVE(EmailClient_RetrieveNewHeaders) {
    NativeCall call(bridge, sp, handles);
    EmailClient::instance()->retrieveNewHeaders();
    return call.none();
}

NATIVE(EmailClient_getId) {
    NativeCall call(bridge, sp, handles);
    // The id is copied first, and the script object is then built from the copy.
    const EmailID id = EmailClient::instance()->id();
    return call.pushReference(makeEmailID(call, id));
}

#undef NATIVE

} // namespace servicenatives
