/*
 * Keeps the server's state in one SQLite file, registered with SQLiteDB under a name unique in the
 * process, through which connections are fetched. A transaction holds one connection from begin to
 * commit or rollback, and statements prepared through it run as part of that change. A statement
 * owns its bound values until it is reset. The dump asks each registered section for a JSON value
 * and joins them into one text.
 */
#include "CourseServer/CourseState.h"

#include <atomic>
#include <vector>

#include "AppFramework/Communication/Automation/JsonValue.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/Values/IException.h"

#include <sqlite3.h>

namespace {

constexpr IException::Code kStateError = static_cast<IException::Code>(2050);

// A name of its own for each state opened in the process (tests open several).
QXString<char> uniqueDatabaseName() {
    // fetch_add returns the value before the addition, so the names run "CourseState0",
    // "CourseState1" and so on, distinct even when threads open states together.
    static std::atomic<int> counter{0};
    QXString<char> name("CourseState");
    name += std::to_string(counter.fetch_add(1)).c_str();
    return name;
}

// SQLite reports the connection's most recent error, so call this before anything else runs on
// that connection.
QXString<char> sqliteMessage(SQLiteConnection& connection, const char* what) {
    QXString<char> text(what);
    text += ": ";
    text += connection.handle() != nullptr ? sqlite3_errmsg(connection.handle()) : "the database is closed";
    return text;
}

} // namespace

CourseState::CourseState(const std::string& path) : m_path(path), m_name(uniqueDatabaseName()) {
    SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo);
    info->name(m_name);
    info->fileName(QXString<char>(path.c_str()));
    // WAL lets readers continue during a write, and FULL syncs the log at each commit, which the
    // promise to keep acknowledged changes rests on. SQLite sets foreign keys and the timeout per
    // connection; a locked database is waited for up to 10000 ms, that is 10 seconds.
    info->pragmas() = {"journal_mode = WAL;", "synchronous = FULL;", "foreign_keys = ON;",
                       "busy_timeout = 10000;"};
    SQLiteDB::registerDB(info);
    // Asks for a connection now, so that an unusable path fails here and not at the first request.
    SmartPointer<SQLiteConnection> probe = connection();
    if (!probe || !probe->isOpen())
        throw IException(kStateError, QXString<char>("cannot open the server's state ") + path.c_str());
}

CourseState::~CourseState() {
    SQLiteDB::unregisterDB(m_name);
}

SmartPointer<SQLiteConnection> CourseState::connection() const {
    return SQLiteDB::getDB(m_name)->connection(true);
}

void CourseState::ensureSchema(const char* sql) {
    SmartPointer<SQLiteConnection> db = connection();
    // Nothing records which schema has already run, so the SQL must accept tables left by an
    // earlier run, as CREATE TABLE IF NOT EXISTS does.
    if (db->execute(sql) != SQLITE_OK)
        throw IException(kStateError, sqliteMessage(*db, "cannot make the server's tables"));
}

CourseState::Transaction::Transaction(const CourseState& state) : m_connection(state.connection()) {
    if (m_connection->beginTransaction() != SQLITE_OK)
        throw IException(kStateError, sqliteMessage(*m_connection, "cannot begin a change"));
}

CourseState::Transaction::~Transaction() {
    // Also reached after a failed commit, because m_done is set only when the commit succeeded.
    if (!m_done)
        m_connection->execute("rollback transaction;");
}

SmartPointer<SQLitePreparedStatement> CourseState::Transaction::prepare(const char* sql) {
    return m_connection->prepare(sql);
}

void CourseState::Transaction::commit() {
    if (m_connection->endTransaction() != SQLITE_OK)
        throw IException(kStateError, sqliteMessage(*m_connection, "cannot commit a change"));
    m_done = true;
}

CourseState::Statement::Statement(SmartPointer<SQLitePreparedStatement> statement,
                                  std::vector<IVariant> values)
    : m_statement(std::move(statement)), m_values(std::move(values)) {
    // A statement may have been used before: SQLite refuses to bind to one that is still running,
    // and old bindings would otherwise remain in parameters that get no value here, which now read
    // as NULL.
    m_statement->reset();
    m_statement->clear_bindings();
    // SQLite numbers parameters from 1, so m_values[0] goes to the first question mark. A value
    // beyond the last parameter fails to bind and throws.
    for (size_t i = 0; i < m_values.size(); ++i)
        if (m_statement->bind(static_cast<int>(i + 1), static_cast<const IVariant&>(m_values[i])) !=
            SQLITE_OK)
            throw IException(kStateError, QXString<char>("cannot bind a value of ") + m_statement->sql());
}

CourseState::Statement::~Statement() {
    // Runs before m_values is destroyed, so SQLite never holds pointers to freed texts or blobs.
    // The reset also ends a read that was left halfway.
    m_statement->reset();
    m_statement->clear_bindings();
}

bool CourseState::Statement::next(std::vector<IVariant>& row) {
    const int result = m_statement->step();
    if (result == SQLITE_ROW) {
        row.clear();
        m_statement->columns(row);
        return true;
    }
    if (result != SQLITE_DONE)
        throw IException(kStateError, QXString<char>("the statement failed: ") + m_statement->sql());
    // The row keeps its last contents. Stop at the first false, since SQLite starts a finished
    // statement over when it is stepped again.
    return false;
}

int CourseState::Statement::run() {
    const int result = m_statement->step();
    if (result != SQLITE_DONE && result != SQLITE_ROW)
        throw IException(kStateError, QXString<char>("the statement failed: ") + m_statement->sql());
    sqlite3_stmt* handle = m_statement->handle();
    sqlite3* db = handle != nullptr ? sqlite3_db_handle(handle) : nullptr;
    // SQLite counts the rows of the connection's latest INSERT, UPDATE or DELETE: an UPDATE that
    // matches nothing gives 0, while a CREATE TABLE leaves the earlier count standing.
    return db != nullptr ? sqlite3_changes(db) : 0;
}

void CourseState::addDumpSection(const std::string& name, DumpSection section) {
    std::lock_guard<std::mutex> hold(m_sectionsLock);
    m_sections.emplace_back(name, std::move(section));
}

std::string CourseState::dump() const {
    json_value* root = json_object_new(0);
    {
        // Held while the sections run, so a section must not call dump() or addDumpSection() on
        // this state: the mutex is not recursive.
        std::lock_guard<std::mutex> hold(m_sectionsLock);
        for (const auto& [name, section] : m_sections) {
            json_value* value = section(*this);
            json_object_push(root, name.c_str(), value != nullptr ? value : json_null_new());
        }
    }
    const JsonSerializeOptions options{kJsonMultiLine, 0, 4};
    // The measured size includes the ending NUL, which the string made below needs to find its
    // end.
    std::vector<char> text(json_measure_ex(root, options));
    json_serialize_ex(text.data(), root, options);
    // The root owns the values pushed into it, so this frees the sections' values too.
    json_builder_free(root);
    return std::string(text.data());
}
