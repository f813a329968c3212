// CourseState: what the course server keeps between runs, in one SQLite file beside the course (learners,
// sessions, learner data and other cached objects, learner-log records as received, uploaded logs, mail).
// Each interface creates its own tables when it is made (ensureSchema) and adds a section to the JSON dump
// that tests read (`orrindal-course-server --dump`). Every change a reply acknowledges is committed before
// the reply is written, so a server killed at any moment keeps what it acknowledged.
//
//     CourseState state("/srv/sample.state.sqlite");
//     state.ensureSchema("CREATE TABLE IF NOT EXISTS mail (id INTEGER PRIMARY KEY, box TEXT, data BLOB)");
//     CourseState::Transaction change(state);
//     SmartPointer<SQLitePreparedStatement> insert = change.prepare("INSERT INTO mail (box, data) VALUES (?,
//     ?)");
//     ...
//     change.commit();
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/SmartBody.h"

struct _json_value;
class SQLiteConnection;
class SQLitePreparedStatement;

class CourseState {
public:
    // Registers the file as the named database of this state (made when missing; WAL journal, full
    // synchronous commits, foreign keys on). IException when it cannot be opened.
    explicit CourseState(const std::string& path);
    ~CourseState();

    CourseState(const CourseState&) = delete;
    CourseState& operator=(const CourseState&) = delete;

    const std::string& path() const noexcept { return m_path; }
    // A connection of the calling thread to the state's database.
    SmartPointer<SQLiteConnection> connection() const;
    // Runs the statements (schema text only, never text from a request); IException with SQLite's message on
    // failure.
    void ensureSchema(const char* sql);

    // A prepared statement with its values bound: SQLite reads bound texts and blobs where they lie, so the
    // values live as long as the statement runs. Resets the statement when it ends.
    //     CourseState::Statement rows(db->prepare("SELECT data FROM mail WHERE box = ?"), {IVariant(box)});
    //     for (std::vector<IVariant> row; rows.next(row);) ...
    class Statement {
    public:
        Statement(SmartPointer<SQLitePreparedStatement> statement, std::vector<IVariant> values);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        // The next row's columns; false when there are no more (IException when the statement fails).
        bool next(std::vector<IVariant>& row);
        // Runs a statement that gives no rows; IException when it fails. The number of rows it changed.
        int run();

    private:
        SmartPointer<SQLitePreparedStatement> m_statement;
        std::vector<IVariant> m_values;
    };

    // One change, committed as a whole or not at all: `commit` ends it, leaving scope without commit rolls it
    // back. Changes of several threads are serialised (SQLite's immediate transactions).
    class Transaction {
    public:
        explicit Transaction(const CourseState& state);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        SmartPointer<SQLitePreparedStatement> prepare(const char* sql);
        SQLiteConnection& connection() { return *m_connection; }
        // IException when the commit fails.
        void commit();

    private:
        SmartPointer<SQLiteConnection> m_connection;
        bool m_done = false;
    };

    // The dump: every section's JSON value under its name, in the order the sections were added. A section
    // makes a fresh value each time (owned by the caller, freed with json_builder_free).
    using DumpSection = std::function<_json_value*(const CourseState&)>;
    void addDumpSection(const std::string& name, DumpSection section);
    // The JSON text of every section, four spaces of indentation per level.
    std::string dump() const;

private:
    std::string m_path;
    QXString<char> m_name;
    mutable std::mutex m_sectionsLock;
    std::vector<std::pair<std::string, DumpSection>> m_sections;
};
