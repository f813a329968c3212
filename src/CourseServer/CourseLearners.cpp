/*
 * Keeps the learner accounts, sessions, permissions, sign-on tokens and avatars in the state's
 * SQLite database. open() has to run first: it creates the tables the other methods query and
 * copies the accounts of learners.ini into them. Lookups read through state.connection(), and
 * those for accounts build a Learner from one shared column list; changes go through a
 * CourseState::Transaction and last only once it is committed. Session tokens are stored as
 * digests and sign-on tokens as salted crypts, so a presented token is hashed again before it is
 * matched.
 */
#include "CourseServer/CourseLearners.h"

#include <cryptopp/hex.h>
#include <cryptopp/misc.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>

#include "AppFramework/Communication/Automation/JsonValue.h"
#include "CourseServer/CourseFolder.h"
#include "CourseServer/CourseState.h"
#include "CourseServer/DumpJson.h"
#include "Net/Wire/AuthToken.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Crypto/Password.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

#include <sqlite3.h>

namespace {

constexpr IException::Code kLearnersError = static_cast<IException::Code>(2050);

// With IF NOT EXISTS a state that already has a table keeps it with its rows, so a column changed
// here does not reach such a table. NULL has a meaning in two columns: sessions.closed is NULL
// while the session is open, and sso_tokens.used while the token is unused.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS learners (
    oid INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    domain TEXT NOT NULL,
    crypt TEXT NOT NULL,
    first_name TEXT NOT NULL DEFAULT '',
    last_name TEXT NOT NULL DEFAULT '',
    school_year INTEGER NOT NULL DEFAULT 0,
    disabled INTEGER NOT NULL DEFAULT 0,
    login_count INTEGER NOT NULL DEFAULT 0,
    UNIQUE (name, domain)
);
CREATE TABLE IF NOT EXISTS sessions (
    token_digest TEXT PRIMARY KEY,
    oid INTEGER NOT NULL REFERENCES learners(oid),
    opened INTEGER NOT NULL,
    closed INTEGER,
    address TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS learner_permissions (
    oid INTEGER NOT NULL REFERENCES learners(oid),
    name TEXT NOT NULL,
    PRIMARY KEY (oid, name)
);
CREATE TABLE IF NOT EXISTS sso_tokens (
    crypt TEXT PRIMARY KEY,
    oid INTEGER NOT NULL REFERENCES learners(oid),
    used INTEGER
);
CREATE TABLE IF NOT EXISTS avatars (
    oid INTEGER PRIMARY KEY REFERENCES learners(oid),
    settings TEXT NOT NULL
);
)sql";

std::string text(const IVariant& value) {
    return std::string(value.toString().c_str());
}

// Account names are stored and looked up in this form, so letter case does not tell them apart.
// The cast to unsigned char is needed because std::tolower is undefined for the negative values a
// signed char holds for bytes above 127.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Gives the SHA-256 of the token as 64 hexadecimal digits. Opening, finding and closing a session
// all rely on this same text, so another hash or encoding would cut off the sessions already
// stored. The source pumps the whole token through in its constructor and deletes the filters
// attached to it.
std::string digestOf(const std::string& token) {
    std::string digest;
    CryptoPP::SHA256 sha;
    CryptoPP::StringSource(
        token, true,
        new CryptoPP::HashFilter(sha, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest))));
    return digest;
}

// Whole seconds since the Unix epoch. Sessions opened within the same second get equal times,
// which is why the dump also sorts by rowid.
int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// readLearner() takes these columns by position, so the two must change together. The blank at the
// end lets a query append its WHERE directly.
constexpr const char* kColumns = "SELECT oid, name, domain, crypt, first_name, last_name, school_year, "
                                 "disabled, login_count FROM learners ";

// Reads one row and returns nothing when there is none, so an unknown learner is an empty optional
// and not an error. The size check covers the indexes 0 to 8 used below. A disabled account is
// returned like the others, with its flag set, for the caller to judge.
std::optional<Learner> readLearner(CourseState::Statement& statement) {
    std::vector<IVariant> row;
    if (!statement.next(row) || row.size() < 9)
        return std::nullopt;
    Learner learner;
    learner.oid = static_cast<uint32_t>(row[0].toInt64());
    learner.name = text(row[1]);
    learner.domain = text(row[2]);
    learner.crypt = text(row[3]);
    learner.firstName = text(row[4]);
    learner.lastName = text(row[5]);
    learner.schoolYear = row[6].toInt32();
    learner.disabled = row[7].toInt32() != 0;
    learner.loginCount = static_cast<uint32_t>(row[8].toInt64());
    return learner;
}

IVariant textValue(const std::string& s) {
    return IVariant(QXString<char>(s.c_str()));
}

IVariant number(int64_t n) {
    return IVariant(static_cast<long long>(n));
}

// The names of a "Permissions" value: separated by commas or blanks.
std::vector<std::string> permissionNames(const std::string& value) {
    // The comma added to the value ends the last name like the others, so nothing is left over
    // after the loop. Empty names are dropped: "read, write" yields "read" at the comma, nothing
    // at the blank and "write" at the added comma.
    std::vector<std::string> names;
    std::string name;
    for (const char c : value + ",") {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            if (!name.empty())
                names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    return names;
}

// A fresh session token: 24 random bytes in hexadecimal.
std::string freshSessionText() {
    // The generator seeds itself from the operating system and is made for each call, so threads
    // share no generator state. The 24 bytes become 48 hexadecimal digits.
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::byte bytes[24];
    random.GenerateBlock(bytes, sizeof bytes);
    std::string tokenText;
    CryptoPP::StringSource(bytes, sizeof bytes, true,
                           new CryptoPP::HexEncoder(new CryptoPP::StringSink(tokenText)));
    return tokenText;
}

// Opens a session inside `change` (which the caller commits).
AuthToken openSessionIn(CourseState::Transaction& change, const Learner& learner, const std::string& from) {
    // The clear text leaves this function only in the returned token; the table gets its digest,
    // so the token cannot be read back from the state later.
    const std::string tokenText = freshSessionText();
    CourseState::Statement(
        change.prepare("INSERT INTO sessions (token_digest, oid, opened, address) VALUES (?, ?, ?, ?)"),
        {textValue(digestOf(tokenText)), number(learner.oid), number(now()), textValue(from)})
        .run();
    // Counted in SQL, not from learner.loginCount, which may be out of date by now. The Learner
    // passed in keeps its old count.
    CourseState::Statement(change.prepare("UPDATE learners SET login_count = login_count + 1 WHERE oid = ?"),
                           {number(learner.oid)})
        .run();
    return AuthToken(learner.oid, QXString<char>(tokenText.c_str()));
}

// Every row of `sql` as a JSON array of objects, one entry per column named in `names` (integers, texts, and
// null for SQL NULL).
json_value* rowsAsJson(const CourseState& state, const char* sql, std::initializer_list<const char*> names) {
    json_value* rows = json_array_new(0);
    // Declared before the statement, so the connection reference is released after the statement
    // that uses it. The other lookups keep the same order.
    SmartPointer<SQLiteConnection> db = state.connection();
    CourseState::Statement query(db->prepare(sql), {});
    for (std::vector<IVariant> row; query.next(row);) {
        json_value* object = json_object_new(names.size());
        size_t column = 0;
        for (const char* name : names) {
            // Names and columns are paired by position; a list of names longer than the SELECT
            // makes at() throw.
            const IVariant& value = row.at(column++);
            json_value* field = nullptr;
            // Tested before the types, so that the `closed` of an open session appears as null and
            // not as a number or text.
            if (value.isNull())
                field = json_null_new();
            else if (value.type() == IVariant::kInt64 || value.type() == IVariant::kInt32)
                field = json_integer_new(value.toInt64());
            else
                field = DumpJson::text(value.toString());
            json_object_push(object, name, field);
        }
        json_array_push(rows, object);
    }
    return rows;
}

} // namespace

// Joins the two names with one blank, or gives the one that is present: an empty first name and
// "Lee" give "Lee", with no blank in front. When both are empty the account name stands in.
std::string Learner::description() const {
    std::string text = firstName;
    if (!lastName.empty())
        text += (text.empty() ? "" : " ") + lastName;
    return text.empty() ? name : text;
}

// Brings the accounts of learners.ini into the state in one transaction, so an account refused
// half-way leaves none of those before it behind. It can run again on a filled state: rows already
// there stay as they are, login counts included, and only new ones are added.
void CourseLearners::open(CourseState& state, const CourseFolder& course) {
    state.ensureSchema(kSchema);
    ConfigFile accounts(QXString<char>(course.learners().string().c_str()), false);
    AConfigFile::NameSet sections;
    accounts.keys(sections);
    CourseState::Transaction change(state);
    std::map<int64_t, std::string> oids;
    for (const QXString<char>& section : sections) {
        // "<name>.Data" and other dotted sections belong to an account; they are not accounts.
        if (section.find('.') != QXString<char>::npos)
            continue;
        // A missing Oid reads as 0 and a missing PasswordHash as empty text, and the check below
        // refuses both.
        const int64_t oid = accounts.findValue(section, "Oid", IVariant(0), false).toInt64();
        const std::string crypt = text(accounts.findValue(section, "PasswordHash", IVariant(""), false));
        if (oid <= 0 || crypt.empty())
            throw IException(kLearnersError, QXString<char>("learners.ini: the account \"") + section +
                                                 "\" has no Oid or PasswordHash");
        // Checked here because INSERT OR IGNORE would drop the second account silently. A failed
        // emplace keeps the first entry, so oids[oid] still names the earlier account for the
        // message.
        if (!oids.emplace(oid, section.c_str()).second)
            throw IException(kLearnersError, QXString<char>("learners.ini: the accounts \"") +
                                                 oids[oid].c_str() + "\" and \"" + section +
                                                 "\" have the same Oid");
        const std::string name = lower(section.c_str());
        // The insert is ignored on a taken oid as well as on a taken name and domain. If the state
        // has oid 7 as "ann" and the file now gives 7 to "bob", the row stays ann's, and the
        // inserts below, which ask for oid and name together, add nothing for bob.
        CourseState::Statement(
            change.prepare("INSERT OR IGNORE INTO learners (oid, name, domain, crypt, first_name, "
                           "last_name, school_year) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {number(oid), textValue(name), textValue(course.domain()), textValue(crypt),
             accounts.findValue(section, "FirstName", IVariant(""), false),
             accounts.findValue(section, "LastName", IVariant(""), false),
             number(accounts.findValue(section, "SchoolYear", IVariant(0), false).toInt32())})
            .run();
        // Permissions and the token go to the account only where the state's account of that oid is this one.
        for (const std::string& permission :
             permissionNames(text(accounts.findValue(section, "Permissions", IVariant(""), false))))
            CourseState::Statement(change.prepare("INSERT OR IGNORE INTO learner_permissions (oid, name) "
                                                  "SELECT oid, ? FROM learners WHERE oid = ? AND name = ?"),
                                   {textValue(permission), number(oid), textValue(name)})
                .run();
        // The hash is the table's key, so reading the same file again adds no second row, and a
        // token already used stays used.
        const std::string sso = text(accounts.findValue(section, "SSOTokenHash", IVariant(""), false));
        if (!sso.empty())
            CourseState::Statement(change.prepare("INSERT OR IGNORE INTO sso_tokens (crypt, oid) "
                                                  "SELECT ?, oid FROM learners WHERE oid = ? AND name = ?"),
                                   {textValue(sso), number(oid), textValue(name)})
                .run();
    }
    change.commit();

    // The dump sections select no password crypt and no token digest; a new column here would show
    // up in the dump.
    state.addDumpSection("learners", [](const CourseState& s) {
        return rowsAsJson(s, "SELECT name, oid, login_count FROM learners ORDER BY oid",
                          {"name", "oid", "loginCount"});
    });
    state.addDumpSection("sessions", [](const CourseState& s) {
        return rowsAsJson(s, "SELECT oid, opened, closed, address FROM sessions ORDER BY opened, rowid",
                          {"oid", "opened", "closed", "address"});
    });
    // The sign-on tokens by learner and when each was used (null while unused); never the token's crypt.
    state.addDumpSection("ssotokens", [](const CourseState& s) {
        return rowsAsJson(s, "SELECT oid, used FROM sso_tokens ORDER BY oid, rowid", {"oid", "used"});
    });
}

// Hashes the clear text with the salt taken from `crypt` and compares the results. An empty crypt
// matches nothing, whatever the clear text is.
bool CourseLearners::cryptMatches(const std::string& crypt, const std::string& clear) {
    if (crypt.empty())
        return false;
    const QXString<char> theirs =
        Password(QXString<char>(clear.data(), clear.size()), QXString<char>(crypt.c_str())).cryptText();
    // The sizes are compared first because VerifyBufsEqual reads crypt.size() bytes from both
    // buffers. Its running time does not depend on where the first difference lies, unlike that of
    // a plain string comparison.
    return theirs.size() == crypt.size() &&
           CryptoPP::VerifyBufsEqual(reinterpret_cast<const CryptoPP::byte*>(theirs.data()),
                                     reinterpret_cast<const CryptoPP::byte*>(crypt.data()), crypt.size());
}

std::optional<Learner> CourseLearners::byOid(const CourseState& state, uint32_t oid) {
    SmartPointer<SQLiteConnection> db = state.connection();
    CourseState::Statement query(db->prepare(QXString<char>(kColumns) + "WHERE oid = ?"), {number(oid)});
    return readLearner(query);
}

std::optional<Learner> CourseLearners::byName(const CourseState& state, const std::string& name,
                                              const std::string& domain) {
    // An empty domain is the course's own: the one account of that name.
    SmartPointer<SQLiteConnection> db = state.connection();
    // Each ? is bound separately, so the domain is passed twice. When it is empty, the test ? = ''
    // holds for every row, and the order with LIMIT 1 settles on the lowest oid of that name.
    CourseState::Statement query(
        db->prepare(QXString<char>(kColumns) +
                    "WHERE name = ? AND (domain = ? OR ? = '') ORDER BY oid LIMIT 1"),
        {textValue(lower(name)), textValue(lower(domain)), textValue(lower(domain))});
    return readLearner(query);
}

// The token is returned only after the commit, so the caller does not receive one whose session
// was not stored.
AuthToken CourseLearners::openSession(CourseState& state, const Learner& learner, const std::string& from) {
    CourseState::Transaction change(state);
    const AuthToken token = openSessionIn(change, learner, from);
    change.commit();
    return token;
}

std::optional<Learner> CourseLearners::bySession(const CourseState& state, const AuthToken& token) {
    if (token.token.empty())
        return std::nullopt;
    SmartPointer<SQLiteConnection> db = state.connection();
    // Both halves of the token must fit: the digest must be that of an open session, and the
    // session must belong to token.user. The text of one learner's token sent with another
    // learner's oid finds nothing.
    CourseState::Statement query(
        db->prepare(
            QXString<char>(kColumns) +
            "WHERE oid = ? AND oid IN (SELECT oid FROM sessions WHERE token_digest = ? AND closed IS NULL)"),
        {number(token.user), textValue(digestOf(token.token.c_str()))});
    return readLearner(query);
}

bool CourseLearners::closeSession(CourseState& state, const AuthToken& token) {
    CourseState::Transaction change(state);
    // The condition closed IS NULL keeps the first closing time. Closing the same session again
    // changes no row and returns false, as does a token whose text and learner do not belong
    // together.
    const int closed =
        CourseState::Statement(
            change.prepare(
                "UPDATE sessions SET closed = ? WHERE token_digest = ? AND oid = ? AND closed IS NULL"),
            {number(now()), textValue(digestOf(token.token.c_str())), number(token.user)})
            .run();
    change.commit();
    return closed > 0;
}

// Used tokens count too, so this stays true after the last one has been spent.
bool CourseLearners::hasSsoTokens(const CourseState& state) {
    SmartPointer<SQLiteConnection> db = state.connection();
    CourseState::Statement query(db->prepare("SELECT 1 FROM sso_tokens LIMIT 1"), {});
    std::vector<IVariant> row;
    return query.next(row);
}

std::optional<SsoToken> CourseLearners::unusedSsoToken(const CourseState& state, const std::string& token) {
    if (token.empty())
        return std::nullopt;
    // Each token has a salt of its own, so the text is hashed with each unused token's salt in turn.
    SmartPointer<SQLiteConnection> db = state.connection();
    CourseState::Statement query(db->prepare("SELECT crypt, oid FROM sso_tokens WHERE used IS NULL"), {});
    std::optional<SsoToken> found;
    // `found` is tested first, so no further hash is computed after a match; the remaining rows
    // are only stepped over. The token is not marked as used here, which is left to
    // openSsoSession().
    for (std::vector<IVariant> row; query.next(row);)
        if (!found && cryptMatches(text(row[0]), token))
            found = SsoToken{text(row[0]), static_cast<uint32_t>(row[1].toInt64())};
    return found;
}

std::optional<AuthToken> CourseLearners::openSsoSession(CourseState& state, const Learner& learner,
                                                        const SsoToken& token, const std::string& from) {
    // Marking the token and opening the session share one transaction, so a token is not spent
    // without a session. The update tests used IS NULL again because another login may have spent
    // the token since unusedSsoToken() found it; that case ends with no row changed.
    CourseState::Transaction change(state);
    const int used = CourseState::Statement(change.prepare("UPDATE sso_tokens SET used = ? "
                                                           "WHERE crypt = ? AND oid = ? AND used IS NULL"),
                                            {number(now()), textValue(token.crypt), number(learner.oid)})
                         .run();
    if (used == 0)
        return std::nullopt; // rolled back: nothing changed
    const AuthToken session = openSessionIn(change, learner, from);
    change.commit();
    return session;
}

// A learner without permissions and an unknown oid both give an empty set.
std::set<std::string> CourseLearners::permissions(const CourseState& state, uint32_t oid) {
    SmartPointer<SQLiteConnection> db = state.connection();
    CourseState::Statement query(db->prepare("SELECT name FROM learner_permissions WHERE oid = ?"),
                                 {number(oid)});
    std::set<std::string> names;
    for (std::vector<IVariant> row; query.next(row);)
        names.insert(text(row[0]));
    return names;
}

std::vector<int32_t> CourseLearners::avatar(const CourseState& state, uint32_t oid) {
    SmartPointer<SQLiteConnection> db = state.connection();
    CourseState::Statement query(db->prepare("SELECT settings FROM avatars WHERE oid = ?"), {number(oid)});
    std::vector<IVariant> row;
    // These eight values stand in only while the learner has no row. An empty list that was stored
    // is a row with empty text and comes back empty.
    if (!query.next(row))
        return {0, 0, 0, 0, 0, 0, 0, 120};
    // The values as setAvatar wrote them: decimal numbers separated by blanks.
    std::vector<int32_t> values;
    const std::string settings = text(row[0]);
    const char* at = settings.c_str();
    // strtol skips the blank before each number and moves `end` past it. For "3 0 120" it yields
    // 3, 0 and 120; the fourth call finds no digits and leaves `end` at `at`, which ends the loop.
    for (char* end = nullptr;; at = end) {
        const long value = std::strtol(at, &end, 10);
        if (end == at)
            break;
        values.push_back(static_cast<int32_t>(value));
    }
    return values;
}

// Writes the list as avatar() reads it, so {3, 0, 120} becomes "3 0 120". The oid is the table's
// primary key, so REPLACE leaves one row per learner. The number of values and their ranges are
// not checked here.
void CourseLearners::setAvatar(CourseState& state, uint32_t oid, const std::vector<int32_t>& values) {
    std::string settings;
    for (const int32_t value : values)
        settings += (settings.empty() ? "" : " ") + std::to_string(value);
    CourseState::Transaction change(state);
    CourseState::Statement(change.prepare("INSERT OR REPLACE INTO avatars (oid, settings) VALUES (?, ?)"),
                           {number(oid), textValue(settings)})
        .run();
    change.commit();
}
