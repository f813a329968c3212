/*
 * Stores mail between learners and answers the queries on their boxes. A message is one row in
 * mail_messages, its recipients are rows in mail_recipients, and a row in mail_boxes puts it into
 * a learner's box with that box's own flags. send and replaceDrafts write all three through
 * storeMailMessage and putMailInBox, while newHeaders, body and mark find messages by their box
 * rows. The functions that write take the caller's transaction and leave the commit to the caller.
 * open must have made the tables before any of this.
 */
#include "CourseServer/CourseMail.h"

#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>

#include "AppFramework/Communication/Automation/JsonValue.h"
#include "CourseServer/CourseLearners.h"
#include "CourseServer/DumpJson.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IVariant.h"

namespace {

// AUTOINCREMENT keeps the id of a deleted message from being given out again, which matters
// because replaceDrafts deletes messages at every save. The cascades remove recipients and box
// rows along with their message; SQLite carries them out only on a connection with foreign keys
// switched on. delivered holds the digest of the session that last received the header, and is
// empty until one has.
constexpr const char* kMailSchema = R"sql(
CREATE TABLE IF NOT EXISTS mail_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    sender INTEGER NOT NULL,
    subject TEXT NOT NULL,
    body TEXT NOT NULL,
    kind INTEGER NOT NULL,
    sent INTEGER NOT NULL,
    avatar TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS mail_recipients (
    message INTEGER NOT NULL REFERENCES mail_messages (id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    learner INTEGER NOT NULL,
    lookup1 TEXT NOT NULL,
    lookup2 TEXT NOT NULL,
    display TEXT NOT NULL,
    PRIMARY KEY (message, position)
);
CREATE TABLE IF NOT EXISTS mail_boxes (
    learner INTEGER NOT NULL,
    box TEXT NOT NULL,
    message INTEGER NOT NULL REFERENCES mail_messages (id) ON DELETE CASCADE,
    read INTEGER NOT NULL DEFAULT 0,
    deleted INTEGER NOT NULL DEFAULT 0,
    delivered TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (learner, box, message)
);
)sql";

IVariant mailNumber(int64_t n) {
    return IVariant(static_cast<long long>(n));
}

IVariant mailText(const std::string& s) {
    return IVariant(QXString<char>(s.c_str()));
}

int64_t mailNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Avatar settings as the state keeps them: the numbers separated by commas.
std::string mailAvatarText(const std::vector<int32_t>& avatar) {
    // The values 0, 0 and 120 become "0,0,120"; an empty list becomes an empty text, which
    // mailAvatarOf turns back into an empty list.
    std::string text;
    for (size_t i = 0; i < avatar.size(); ++i)
        text += (i ? "," : "") + std::to_string(avatar[i]);
    return text;
}

// The reverse of mailAvatarText. An item that is no number counts as 0 and keeps its place, so
// "1,,3" gives 1, 0, 3.
std::vector<int32_t> mailAvatarOf(const std::string& text) {
    std::vector<int32_t> avatar;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        avatar.push_back(static_cast<int32_t>(std::strtol(item.c_str(), nullptr, 10)));
    return avatar;
}

// Stores one message with its recipients as given (no box holds it yet); its id.
int64_t storeMailMessage(CourseState::Transaction& change, uint32_t sender, const EmailMessage& message,
                         const std::vector<EmailID>& recipients, int64_t sent) {
    // Only the low eight bits of the kind are stored: 0x105 is kept as 5.
    CourseState::Statement(
        change.prepare("INSERT INTO mail_messages (sender, subject, body, kind, sent, avatar) "
                       "VALUES (?, ?, ?, ?, ?, ?)"),
        {mailNumber(sender), IVariant(message.subject), IVariant(message.message),
         mailNumber(message.kind & 0xFFu), mailNumber(sent), mailText(mailAvatarText(message.avatarInfo))})
        .run();
    int64_t id = 0;
    {
        // The id must be fetched before the recipients are inserted, because each of those inserts
        // changes what last_insert_rowid() answers.
        CourseState::Statement last(change.prepare("SELECT last_insert_rowid()"), {});
        std::vector<IVariant> row;
        if (last.next(row))
            id = row[0].toInt64();
    }
    // The index is stored as the position, so mailRecipientsOf can give the list back in its
    // order. It is also the key within the message, which lets one learner stand in the list
    // twice.
    for (size_t i = 0; i < recipients.size(); ++i)
        CourseState::Statement(
            change.prepare("INSERT INTO mail_recipients (message, position, learner, lookup1, "
                           "lookup2, display) VALUES (?, ?, ?, ?, ?, ?)"),
            {mailNumber(id), mailNumber(static_cast<int64_t>(i)), mailNumber(recipients[i].userID),
             IVariant(recipients[i].lookupName1), IVariant(recipients[i].lookupName2),
             IVariant(recipients[i].displayName)})
            .run();
    return id;
}

// A learner named twice in one message still gets a single entry in the box: the second insert
// meets the same key and is ignored, leaving the first row and its flags alone.
void putMailInBox(CourseState::Transaction& change, uint32_t learner, const char* box, int64_t message) {
    CourseState::Statement(
        change.prepare("INSERT OR IGNORE INTO mail_boxes (learner, box, message) VALUES (?, ?, ?)"),
        {mailNumber(learner), IVariant(box), mailNumber(message)})
        .run();
}

// The recipients of a message as stored.
std::vector<EmailID> mailRecipientsOf(SQLiteConnection& db, int64_t message) {
    std::vector<EmailID> recipients;
    CourseState::Statement rows(db.prepare("SELECT learner, lookup1, lookup2, display FROM mail_recipients "
                                           "WHERE message = ? ORDER BY position"),
                                {mailNumber(message)});
    for (std::vector<IVariant> row; rows.next(row);) {
        // The names are those stored with the message, not looked up again, so a later change to
        // the account does not alter them. mailSenderAddress works the other way and asks for the
        // account at reading time.
        EmailID address(static_cast<unsigned int>(row[0].toInt64()));
        address.lookupName1 = row[1].toString();
        address.lookupName2 = row[2].toString();
        address.displayName = row[3].toString();
        recipients.push_back(address);
    }
    return recipients;
}

EmailID mailSenderAddress(const CourseState& state, uint32_t sender) {
    const std::optional<Learner> learner = CourseLearners::byOid(state, sender);
    // A sender without an account still gets an address, made of the object id alone.
    return learner ? CourseMail::addressOf(*learner) : EmailID(sender);
}

} // namespace

void CourseMail::open(CourseState& state) {
    state.ensureSchema(kMailSchema);
}

std::optional<CourseMail::Caller> CourseMail::callerAt(const CourseState& state, const std::string& host) {
    // The sessions of the learner accounts (CourseLearners): the newest one still open from that address.
    SmartPointer<SQLiteConnection> db = state.connection();
    // When several sessions are open from one address, the one opened last is chosen; rowid
    // decides between sessions with the same opening time.
    CourseState::Statement rows(db->prepare("SELECT oid, token_digest FROM sessions WHERE closed IS NULL AND "
                                            "address = ? ORDER BY opened DESC, rowid DESC LIMIT 1"),
                                {mailText(host)});
    std::vector<IVariant> row;
    if (!rows.next(row))
        return std::nullopt;
    // The digest goes along with the learner because newHeaders compares it with the delivered
    // column to tell what this session already has.
    return Caller{static_cast<uint32_t>(row[0].toInt64()), std::string(row[1].toString().c_str())};
}

EmailID CourseMail::addressOf(const Learner& learner) {
    EmailID address(learner.oid);
    address.lookupName1 = learner.name.c_str();
    address.lookupName2 = learner.domain.c_str();
    address.displayName = learner.description().c_str();
    address.flag1 = !learner.disabled;
    return address;
}

std::optional<Learner> CourseMail::learnerOf(const CourseState& state, const EmailID& address) {
    // A nonzero id decides alone: when no account has it, the result is empty even if the lookup
    // names would have matched one.
    if (address.userID != 0)
        return CourseLearners::byOid(state, address.userID);
    if (address.lookupName1.empty())
        return std::nullopt;
    return CourseLearners::byName(state, address.lookupName1.c_str(), address.lookupName2.c_str());
}

// Works in two passes, so that a refusal leaves nothing in the transaction: one unknown recipient
// in the third message also stops the first two. An empty list of messages stores nothing and
// succeeds.
bool CourseMail::send(const CourseState& state, CourseState::Transaction& change, uint32_t sender,
                      const Messages& messages) {
    // Every recipient of every message is resolved before anything is stored.
    std::vector<std::vector<Learner>> recipients;
    for (const CountedPointer<EmailMessage>& message : messages) {
        std::vector<Learner> resolved;
        for (const EmailID& address : message->toList) {
            std::optional<Learner> learner = learnerOf(state, address);
            if (!learner)
                return false;
            resolved.push_back(std::move(*learner));
        }
        if (resolved.empty())
            return false;
        // Every message adds exactly one entry or ends the call, so recipients[i] belongs to
        // messages[i] in the second pass.
        recipients.push_back(std::move(resolved));
    }
    const int64_t sent = mailNow();
    for (size_t i = 0; i < messages.size(); ++i) {
        // The stored addresses are rebuilt from the accounts found, so names the client sent along
        // are not kept and a recipient given only by name is stored with its object id.
        std::vector<EmailID> addresses;
        for (const Learner& learner : recipients[i])
            addresses.push_back(addressOf(learner));
        const int64_t id = storeMailMessage(change, sender, *messages[i], addresses, sent);
        for (const Learner& learner : recipients[i])
            putMailInBox(change, learner.oid, "in", id);
        // A learner who writes to himself gets two rows, one in each box, as the box is part of
        // the key.
        putMailInBox(change, sender, "sent", id);
    }
    return true;
}

// Picks the in-box rows whose delivered digest is not the caller's, then writes the caller's
// digest into them. A new message has an empty digest: session A gets it once and not again, and a
// later session B gets it anew, as the row still names A. Just one session is remembered per row,
// so after B has fetched, A would be given the message again.
CourseMail::Messages CourseMail::newHeaders(const CourseState& state, CourseState::Transaction& change,
                                            const Caller& caller) {
    Messages headers;
    {
        // The rows are read to the end, and the statement closed, before the loop below updates
        // the column this query filters on.
        CourseState::Statement rows(
            change.prepare(
                "SELECT m.id, m.sender, m.subject, m.kind, m.sent, b.read, b.deleted FROM mail_boxes b "
                "JOIN mail_messages m ON m.id = b.message WHERE b.learner = ? AND b.box = 'in' AND "
                "b.delivered <> ? ORDER BY m.id"),
            {mailNumber(caller.learner), mailText(caller.session)});
        for (std::vector<IVariant> row; rows.next(row);) {
            CountedPointer<EmailMessage> header(new EmailMessage);
            header->id = static_cast<uint32_t>(row[0].toInt64());
            // Only the sender's id is known here; the loop below replaces it with the full
            // address.
            header->from = EmailID(static_cast<unsigned int>(row[1].toInt64()));
            header->subject = row[2].toString();
            header->kind = static_cast<uint32_t>(row[3].toInt64());
            header->sentTime = ITime(row[4].toInt64());
            header->read = row[5].toInt64() != 0;
            header->deleted = row[6].toInt64() != 0;
            headers.push_back(std::move(header));
        }
    }
    for (CountedPointer<EmailMessage>& header : headers) {
        header->from = mailSenderAddress(state, header->from.userID);
        header->toList = mailRecipientsOf(change.connection(), header->id);
        CourseState::Statement(
            change.prepare("UPDATE mail_boxes SET delivered = ? WHERE learner = ? AND box = "
                           "'in' AND message = ?"),
            {mailText(caller.session), mailNumber(caller.learner), mailNumber(header->id)})
            .run();
    }
    return headers;
}

// Answers only when the message is in the learner's in-box or sent box and really comes from the
// given sender, so knowing an id is not enough, and drafts are not served. On false, text and
// avatar are left as they were.
bool CourseMail::body(CourseState::Transaction& change, uint32_t learner, uint32_t message, uint32_t sender,
                      QXString<char>& text, std::vector<int32_t>& avatar) {
    CourseState::Statement rows(
        change.prepare(
            "SELECT body, avatar FROM mail_messages m WHERE id = ? AND sender = ? AND EXISTS (SELECT 1 "
            "FROM mail_boxes b WHERE b.message = m.id AND b.learner = ? AND b.box IN ('in', 'sent'))"),
        {mailNumber(message), mailNumber(sender), mailNumber(learner)});
    std::vector<IVariant> row;
    if (!rows.next(row))
        return false;
    text = row[0].toString();
    avatar = mailAvatarOf(row[1].toString().c_str());
    return true;
}

bool CourseMail::mark(CourseState::Transaction& change, uint32_t learner, uint32_t message, Flag flag,
                      bool value) {
    // A column name cannot be bound as a parameter, so each flag has its own fixed statement. For
    // a message the learner sent to himself, the update reaches both the in-box and the sent row.
    const char* sql = flag == Flag::kRead
                          ? "UPDATE mail_boxes SET read = ? WHERE learner = ? AND message = ? AND "
                            "box IN ('in', 'sent')"
                          : "UPDATE mail_boxes SET deleted = ? WHERE learner = ? AND message = ? "
                            "AND box IN ('in', 'sent')";
    return CourseState::Statement(change.prepare(sql),
                                  {mailNumber(value ? 1 : 0), mailNumber(learner), mailNumber(message)})
               .run() > 0;
}

// Deletes the old drafts as messages, and the cascades take their recipients and box rows along.
// Nobody else loses mail by this, because each draft is stored as a message of its own that lies
// in no other box. An empty list just clears the box.
void CourseMail::replaceDrafts(CourseState::Transaction& change, uint32_t learner, const Messages& drafts) {
    CourseState::Statement(
        change.prepare("DELETE FROM mail_messages WHERE id IN (SELECT message FROM mail_boxes "
                       "WHERE learner = ? AND box = 'drafts')"),
        {mailNumber(learner)})
        .run();
    const int64_t saved = mailNow();
    for (const CountedPointer<EmailMessage>& draft : drafts) {
        // Recipients are stored as the program gave them, not resolved as in send, so an
        // unfinished draft may have none or name someone unknown. Each save gives the drafts new
        // ids.
        const int64_t id = storeMailMessage(change, learner, *draft, draft->toList, saved);
        putMailInBox(change, learner, "drafts", id);
    }
}

// Goes by box rows, so a message from one learner to two others appears three times, each time
// with the flags of that box.
_json_value* CourseMail::dump(const CourseState& state) {
    SmartPointer<SQLiteConnection> db = state.connection();
    json_value* list = json_array_new(0);
    CourseState::Statement rows(
        db->prepare(
            "SELECT b.learner, b.box, m.id, m.sender, m.subject, m.body, m.kind, m.sent, b.read, b.deleted "
            "FROM mail_boxes b JOIN mail_messages m ON m.id = b.message ORDER BY b.learner, b.box, m.id"),
        {});
    for (std::vector<IVariant> row; rows.next(row);) {
        json_value* entry = json_object_new(0);
        json_object_push(entry, "learner", json_integer_new(row[0].toInt64()));
        json_object_push(entry, "box", DumpJson::text(row[1].toString()));
        json_object_push(entry, "id", json_integer_new(row[2].toInt64()));
        json_object_push(entry, "from", json_integer_new(row[3].toInt64()));
        json_value* to = json_array_new(0);
        // Only object ids are listed; a draft recipient given by name alone shows as 0.
        for (const EmailID& address : mailRecipientsOf(*db, row[2].toInt64()))
            json_array_push(to, json_integer_new(address.userID));
        json_object_push(entry, "to", to);
        json_object_push(entry, "subject", DumpJson::text(row[4].toString()));
        json_object_push(entry, "body", DumpJson::text(row[5].toString()));
        json_object_push(entry, "kind", json_integer_new(row[6].toInt64()));
        json_object_push(entry, "sent", json_integer_new(row[7].toInt64()));
        json_object_push(entry, "read", json_boolean_new(row[8].toInt64() != 0));
        json_object_push(entry, "deleted", json_boolean_new(row[9].toInt64() != 0));
        json_array_push(list, entry);
    }
    return list;
}
