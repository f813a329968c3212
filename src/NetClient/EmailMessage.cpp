/*
 * Composes replies and forwards, runs the load, mark and send jobs, and serialises messages. A
 * queued call copies the message's fields into a job for the mail worker, and the job talks to the
 * server with that copy. What a load or mark finds comes back as an EmailJobResult through the
 * thread message queue, whose handler writes the real message. The calls ending in an underscore
 * run the same job on the calling thread, but their results take the same way through the queue.
 */
#include "NetClient/EmailMessage.h"

#include <utility>

#include "Interp/Api/ScriptHandles.h"
#include "Net/Wire/Request.h"
#include "NetClient/EmailClient.h"
#include "NetClient/IEmail.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IVariant.h"

namespace {

// The smallest message form inside a sequence: an untagged id, the smallest address form (id, three empty
// tagged strings, two flags), empty recipients, subject, time, kind, loaded, body, three flags and empty
// avatar settings. A count of messages is checked against the bytes left with it.
constexpr size_t kMinMessageFormBytes = 55;

// What a job found, applied to the message on the thread that processes the thread messages.
class EmailJobResult : public IThreadMessage {
public:
    // The two marked kinds differ in one point: online means the server accepted the change,
    // offline means it was never asked, so the message may have to remember the difference.
    enum class Kind { kLoaded, kMarkedOnline, kMarkedOffline };

    EmailJobResult(EmailMessage* target, Kind kind)
        : IThreadMessage(className(), UniqueString::Get("Apply"), IVariant()), m_target(target),
          m_kind(kind) {
        // A count of 0 means nobody shares the message by reference, so none is taken: taking and
        // dropping one could delete an object its owner still uses. Such an owner must keep the
        // message alive until the result has been applied.
        if (target->refCount() > 0)
            m_keep = CountedPointer<EmailMessage>(static_cast<EmailMessage*>(SmartBody::dupl(target)));
    }

    static const QXString<char>* className() {
        static const QXString<char>* const name = UniqueString::Get("EmailMessage.JobResult");
        return name;
    }

    void apply() const {
        EmailMessage& m = *m_target;
        switch (m_kind) {
        case Kind::kLoaded:
            m.message = body;
            m.avatarInfo = avatar;
            // Stored last, with release, so that a thread which sees true by an acquire load also
            // sees the body and avatar settings written above.
            m.messageLoaded.store(true, std::memory_order_release);
            break;
        case Kind::kMarkedOnline:
        case Kind::kMarkedOffline:
            const bool offline = m_kind == Kind::kMarkedOffline;
            bool& flag = (setsRead ? m.read : m.deleted);
            // Compared before the assignment below, or the old value would be lost. Marking an
            // unread message read offline sets changedOffline; marking it read once more changes
            // nothing and leaves the flag as it was.
            if (offline && flag != value)
                m.changedOffline = true;
            flag = value;
            break;
        }
    }

    QXString<char> body;
    std::vector<int32_t> avatar;
    bool setsRead = true;
    bool value = false;

private:
    EmailMessage* m_target;
    CountedPointer<EmailMessage> m_keep;
    Kind m_kind;
};

// Applies the jobs' results. Made once and never destroyed, so that it outlives every queue user.
class EmailJobResultHandler : public AMThreadMessageHandler {
public:
    // A message of another type under the same class name is ignored.
    void HandleThreadMessage(const CountedPointer<IThreadMessage>& message) override {
        if (const auto* result = dynamic_cast<const EmailJobResult*>(message.get()))
            result->apply();
    }
};

void installEmailJobResultHandler() {
    // The initialiser of a local static runs once even when several threads arrive together, so
    // the handler is registered a single time however often this is called.
    static AMThreadMessageHandler* const handler = [] {
        auto* h = new EmailJobResultHandler;
        IThreadMessage::GetQueue()->Register(h, EmailJobResult::className());
        return h;
    }();
    (void)handler;
}

void postEmailJobResult(EmailJobResult* result) {
    installEmailJobResultHandler();
    IThreadMessage::Post(CountedPointer<IThreadMessage>(result));
}

// A queued message job: a copy of the message's fields taken when it was queued (the job reads only the
// copy), and the message itself, kept alive when it is shared.
class EmailMessageJob : public CountedBody {
public:
    enum class Kind { kLoad, kRead, kUnread, kDeleted, kUndeleted, kSend };

    // Runs on the thread that asks for the job, while the fields may still be read there.
    // EmailMessage cannot be copied as a whole, so a field added to it that a job needs must be
    // added to this list too.
    EmailMessageJob(EmailMessage& target, Kind kind, unsigned int user)
        : m_target(&target), m_kind(kind), m_user(user), m_copy(new EmailMessage) {
        if (target.refCount() > 0)
            m_keep = CountedPointer<EmailMessage>(static_cast<EmailMessage*>(SmartBody::dupl(&target)));
        EmailMessage& c = *m_copy;
        c.from = target.from;
        c.toList = target.toList;
        c.subject = target.subject;
        c.kind = target.kind;
        // The acquire load comes before the body is read, to pair with the release store of
        // whoever filled it in. Relaxed is enough for the store, because no other thread knows the
        // copy yet.
        c.messageLoaded.store(target.messageLoaded.load(std::memory_order_acquire), std::memory_order_relaxed);
        c.message = target.message;
        c.sentTime = target.sentTime;
        c.id = target.id;
        c.read = target.read;
        c.deleted = target.deleted;
        c.changedOffline = target.changedOffline;
        c.avatarInfo = target.avatarInfo;
    }

    void run() {
        switch (m_kind) {
        case Kind::kLoad:
            load();
            break;
        case Kind::kSend:
            send();
            break;
        default:
            mark();
            break;
        }
    }

private:
    // A message already loaded when the job was made ends here without any thread message.
    // Otherwise "Load" is posted even if the server gave nothing, so a listener must check
    // messageLoaded rather than take "Load" as success.
    void load() {
        if (m_copy->messageLoaded)
            return;
        IEmail email;
        if (email.retrieveMsg(*m_copy)) {
            auto* result = new EmailJobResult(m_target, EmailJobResult::Kind::kLoaded);
            result->body = m_copy->message;
            result->avatar = m_copy->avatarInfo;
            postEmailJobResult(result);
        }
        IThreadMessage::Post(EmailMessage::GetMsgClass(), EmailMessage::GetMsgCommandLoad(),
                             IVariant(static_cast<IPtr>(m_target)));
    }

    // Without a connection the job ends silently: no "Send" message is posted, so a caller must
    // not wait for one. With a connection "Send" carries the server's success or failure.
    void send() {
        QX_LOG(AppLog::kWarning, "Email", "EmailMessage", "send", "Using deprecated interface!");
        if (!EmailClient::connected())
            return;
        IEmail email;
        const bool success = email.sendMail(*m_copy);
        IThreadMessage::Post(EmailMessage::GetMsgClass(), EmailMessage::GetMsgCommandSend(),
                             IVariant(success));
    }

    void mark() {
        // Two booleans describe the four marks: setsRead picks the field and value what goes into
        // it. Read is (true, true), unread (true, false), deleted (false, true) and undeleted
        // (false, false).
        const bool setsRead = m_kind == Kind::kRead || m_kind == Kind::kUnread;
        const bool value = m_kind == Kind::kRead || m_kind == Kind::kDeleted;
        // Offline is the assumption until the server has accepted the mark, so without a
        // connection the change is still applied locally.
        EmailJobResult::Kind how = EmailJobResult::Kind::kMarkedOffline;
        if (EmailClient::connected()) {
            IEmail email;
            bool success = false;
            switch (m_kind) {
            case Kind::kRead:
                success = email.markMsgRead(m_user, m_copy->id);
                break;
            case Kind::kUnread:
                success = email.markMsgUnread(m_user, m_copy->id);
                break;
            case Kind::kDeleted:
                success = email.markMsgDeleted(m_user, m_copy->id);
                break;
            default:
                success = email.markMsgUndeleted(m_user, m_copy->id);
                break;
            }
            if (!success)
                return; // the server kept its state: so does this side
            how = EmailJobResult::Kind::kMarkedOnline;
        }
        auto* result = new EmailJobResult(m_target, how);
        result->setsRead = setsRead;
        result->value = value;
        postEmailJobResult(result);
    }

    // Used for writing results only; the job reads m_copy. m_keep is what holds a shared message
    // alive behind this raw pointer.
    EmailMessage* m_target;
    CountedPointer<EmailMessage> m_keep;
    Kind m_kind;
    unsigned int m_user;
    CountedPointer<EmailMessage> m_copy;
};

void queueEmailMessageJob(EmailMessage& target, EmailMessageJob::Kind kind, unsigned int user) {
    installEmailJobResultHandler();
    auto* job = new EmailMessageJob(target, kind, user);
    EmailClient::posts(new FuncHandleM(job, &EmailMessageJob::run), job);
    SmartBody::release(job); // posts took its own reference
}

// Talks to the server before it returns, but the fields change only when the thread message queue
// is processed: right after load_ the message may still be unloaded. The counted pointer frees the
// job at the end.
void runEmailMessageJob(EmailMessage& target, EmailMessageJob::Kind kind, unsigned int user) {
    installEmailJobResultHandler();
    CountedPointer<EmailMessageJob> job(new EmailMessageJob(target, kind, user));
    job->run();
}

// `prefix` in front of the source's subject unless it already begins with it (byte by byte).
QXString<char> prefixedEmailSubject(const char* prefix, const QXString<char>& subject) {
    const QXString<char> p(prefix);
    // The size test keeps a subject shorter than the prefix from being compared. "RE: Maths" stays
    // as it is in a reply, "re: Maths" becomes "RE: re: Maths", and a forward of "RE: Maths"
    // becomes "FWD: RE: Maths".
    if (subject.size() >= p.size() && subject.compare(0, p.size(), p) == 0)
        return subject;
    return p + subject;
}

} // namespace

EmailMessage::EmailMessage() = default;

EmailMessage::~EmailMessage() {
    // A script still holding the handle of a discarded draft reaches nothing from now on.
    ScriptHandles::forget(this);
}

const QXString<char>* EmailMessage::GetMsgClass() {
    static const QXString<char>* const name = UniqueString::Get("EmailMessage");
    return name;
}

const QXString<char>* EmailMessage::GetMsgCommandLoad() {
    static const QXString<char>* const name = UniqueString::Get("Load");
    return name;
}

const QXString<char>* EmailMessage::GetMsgCommandSend() {
    static const QXString<char>* const name = UniqueString::Get("Send");
    return name;
}

void EmailMessage::addTo(const EmailID& address) {
    toList.push_back(address);
}

// With toAll the recipients are replaced by the source's, plus its sender if missing: recipients A
// and B with sender C give A, B, C, while sender B gives A, B. The match uses every address field,
// so the same user under another display name is added again.
bool EmailMessage::makeReplyTo(const EmailMessage& source, bool toAll) {
    if (toAll) {
        if (&source != this)
            toList = source.toList;
        bool present = false;
        for (const EmailID& address : toList)
            present = present || address == source.from;
        if (!present)
            toList.push_back(source.from);
    } else {
        // Appended, not assigned: recipients this message already had stay in front of the sender.
        toList.push_back(source.from);
    }
    // Read the source's fields before writing ours: a message may reply to itself.
    QXString<char> newSubject = prefixedEmailSubject(EmailClient::sm_RE, source.subject);
    QXString<char> newBody = QXString<char>("\r\r") + source.message;
    subject = std::move(newSubject);
    message = std::move(newBody);
    kind = source.kind;
    messageLoaded.store(true, std::memory_order_release);
    return true;
}

// Quotes the source's body as it stands, so the source should be loaded first: with an empty body
// the forward holds just the two carriage returns. The same holds for makeReplyTo.
bool EmailMessage::makeForward(const EmailMessage& source) {
    QXString<char> newSubject = prefixedEmailSubject(EmailClient::sm_FWD, source.subject);
    QXString<char> newBody = QXString<char>("\r\r") + source.message;
    subject = std::move(newSubject);
    message = std::move(newBody);
    kind = source.kind;
    messageLoaded.store(true, std::memory_order_release);
    return true;
}

// The user id is 0 here and in send because those jobs never use it; only the marks pass it to the
// server.
void EmailMessage::load() {
    queueEmailMessageJob(*this, EmailMessageJob::Kind::kLoad, 0);
}

void EmailMessage::markRead(unsigned int user) {
    queueEmailMessageJob(*this, EmailMessageJob::Kind::kRead, user);
}

void EmailMessage::markUnread(unsigned int user) {
    queueEmailMessageJob(*this, EmailMessageJob::Kind::kUnread, user);
}

void EmailMessage::markDeleted(unsigned int user) {
    queueEmailMessageJob(*this, EmailMessageJob::Kind::kDeleted, user);
}

void EmailMessage::undelete(unsigned int user) {
    queueEmailMessageJob(*this, EmailMessageJob::Kind::kUndeleted, user);
}

void EmailMessage::send() {
    queueEmailMessageJob(*this, EmailMessageJob::Kind::kSend, 0);
}

void EmailMessage::load_() {
    runEmailMessageJob(*this, EmailMessageJob::Kind::kLoad, 0);
}

void EmailMessage::markRead_(unsigned int user) {
    runEmailMessageJob(*this, EmailMessageJob::Kind::kRead, user);
}

void EmailMessage::markUnread_(unsigned int user) {
    runEmailMessageJob(*this, EmailMessageJob::Kind::kUnread, user);
}

void EmailMessage::markDeleted_(unsigned int user) {
    runEmailMessageJob(*this, EmailMessageJob::Kind::kDeleted, user);
}

void EmailMessage::undelete_(unsigned int user) {
    runEmailMessageJob(*this, EmailMessageJob::Kind::kUndeleted, user);
}

void EmailMessage::send_() {
    runEmailMessageJob(*this, EmailMessageJob::Kind::kSend, 0);
}

// The kind is cut to its low byte: 0x102 is written as 2 and comes back as 2. The field order must
// match the reader below.
Request& operator<<(Request& r, const EmailMessage& m) {
    r << m.id << m.from << m.toList << m.subject << m.sentTime << static_cast<unsigned char>(m.kind & 0xFFu)
      << m.messageLoaded.load(std::memory_order_acquire) << m.message << m.changedOffline << m.read << m.deleted
      << m.avatarInfo;
    return r;
}

Request& operator>>(Request& r, EmailMessage& m) {
    unsigned char kind = 0;
    // Kind and loaded are read into locals, since kind is one byte in the stream but 32 bits in
    // the message, and loaded may be published only once the body has been read.
    bool loaded = false;
    r >> m.id >> m.from >> m.toList >> m.subject >> m.sentTime >> kind >> loaded >> m.message >>
        m.changedOffline >> m.read >> m.deleted >> m.avatarInfo;
    m.kind = kind;
    m.messageLoaded.store(loaded, std::memory_order_release);
    return r;
}

Request& operator<<(Request& r, const std::vector<CountedPointer<EmailMessage>>& list) {
    // The count includes empty slots, so each slot must write one form, or the reader would take
    // the following bytes for a message.
    r.writeCount(Request::kVector, list.size());
    Request::SequenceScope inside(r);
    for (const CountedPointer<EmailMessage>& m : list) {
        if (m)
            r << *m;
        else
            r << EmailMessage(); // an empty slot travels as an empty message
    }
    return r;
}

Request& operator>>(Request& r, std::vector<CountedPointer<EmailMessage>>& list) {
    const uint32_t count = r.readCount(Request::kVector, kMinMessageFormBytes);
    // Five messages held and three received: the last two are dropped and the first three
    // overwritten. Two held and four received: two are overwritten and two appended.
    if (list.size() > count)
        list.resize(count);
    Request::SequenceScope inside(r);
    // Messages already in the list are kept and refilled, so anyone else holding a reference to
    // one sees its new contents.
    for (CountedPointer<EmailMessage>& m : list) {
        if (!m)
            m = CountedPointer<EmailMessage>(new EmailMessage);
        r >> *m;
    }
    // The rest one by one, so that memory grows only with what was really read.
    for (size_t i = list.size(); i < count; ++i) {
        CountedPointer<EmailMessage> m(new EmailMessage);
        r >> *m;
        list.push_back(std::move(m));
    }
    return r;
}
