#include "CourseServer/CourseLearners.h"

#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include <chrono>

#include "CourseServer/CourseFolder.h"
#include "CourseServer/CourseState.h"
#include "Net/Wire/AuthToken.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

#include <sqlite3.h>

namespace {

constexpr IException::Code kLearnersError = static_cast<IException::Code>(2050);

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
)sql";

std::string text(const IVariant& value) {
    return std::string(value.toString().c_str());
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string digestOf(const std::string& token) {
    std::string digest;
    CryptoPP::SHA256 sha;
    CryptoPP::StringSource(
        token, true,
        new CryptoPP::HashFilter(sha, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest))));
    return digest;
}

int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

constexpr const char* kColumns = "SELECT oid, name, domain, crypt, first_name, last_name, school_year, "
                                 "disabled, login_count FROM learners ";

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

} // namespace

std::string Learner::description() const {
    std::string text = firstName;
    if (!lastName.empty())
        text += (text.empty() ? "" : " ") + lastName;
    return text.empty() ? name : text;
}

void CourseLearners::open(CourseState& state, const CourseFolder& course) {
    state.ensureSchema(kSchema);
    ConfigFile accounts(QXString<char>(course.learners().string().c_str()), false);
    AConfigFile::NameSet sections;
    accounts.keys(sections);
    CourseState::Transaction change(state);
    for (const QXString<char>& section : sections) {
        // "<name>.Data" and other dotted sections belong to an account; they are not accounts.
        if (section.find('.') != QXString<char>::npos)
            continue;
        const int64_t oid = accounts.findValue(section, "Oid", IVariant(0), false).toInt64();
        const std::string crypt = text(accounts.findValue(section, "PasswordHash", IVariant(""), false));
        if (oid <= 0 || crypt.empty())
            throw IException(kLearnersError, QXString<char>("learners.ini: the account \"") + section +
                                                 "\" has no Oid or PasswordHash");
        CourseState::Statement(
            change.prepare("INSERT OR IGNORE INTO learners (oid, name, domain, crypt, first_name, "
                           "last_name, school_year) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {number(oid), textValue(lower(section.c_str())), textValue(course.domain()), textValue(crypt),
             accounts.findValue(section, "FirstName", IVariant(""), false),
             accounts.findValue(section, "LastName", IVariant(""), false),
             number(accounts.findValue(section, "SchoolYear", IVariant(0), false).toInt32())})
            .run();
    }
    change.commit();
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
    CourseState::Statement query(
        db->prepare(QXString<char>(kColumns) +
                    "WHERE name = ? AND (domain = ? OR ? = '') ORDER BY oid LIMIT 1"),
        {textValue(lower(name)), textValue(lower(domain)), textValue(lower(domain))});
    return readLearner(query);
}

AuthToken CourseLearners::openSession(CourseState& state, const Learner& learner, const std::string& from) {
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::byte bytes[24];
    random.GenerateBlock(bytes, sizeof bytes);
    std::string tokenText;
    CryptoPP::StringSource(bytes, sizeof bytes, true,
                           new CryptoPP::HexEncoder(new CryptoPP::StringSink(tokenText)));
    CourseState::Transaction change(state);
    CourseState::Statement(
        change.prepare("INSERT INTO sessions (token_digest, oid, opened, address) VALUES (?, ?, ?, ?)"),
        {textValue(digestOf(tokenText)), number(learner.oid), number(now()), textValue(from)})
        .run();
    CourseState::Statement(change.prepare("UPDATE learners SET login_count = login_count + 1 WHERE oid = ?"),
                           {number(learner.oid)})
        .run();
    change.commit();
    return AuthToken(learner.oid, QXString<char>(tokenText.c_str()));
}

std::optional<Learner> CourseLearners::bySession(const CourseState& state, const AuthToken& token) {
    if (token.token.empty())
        return std::nullopt;
    SmartPointer<SQLiteConnection> db = state.connection();
    CourseState::Statement query(
        db->prepare(
            QXString<char>(kColumns) +
            "WHERE oid = ? AND oid IN (SELECT oid FROM sessions WHERE token_digest = ? AND closed IS NULL)"),
        {number(token.user), textValue(digestOf(token.token.c_str()))});
    return readLearner(query);
}

bool CourseLearners::closeSession(CourseState& state, const AuthToken& token) {
    CourseState::Transaction change(state);
    const int closed =
        CourseState::Statement(
            change.prepare(
                "UPDATE sessions SET closed = ? WHERE token_digest = ? AND oid = ? AND closed IS NULL"),
            {number(now()), textValue(digestOf(token.token.c_str())), number(token.user)})
            .run();
    change.commit();
    return closed > 0;
}
