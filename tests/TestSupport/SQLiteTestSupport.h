// Helpers for the SQLite wrapper tests: a database registered under a unique name in a temporary folder and
// unregistered again, the "DEFAULT" settings restored, a recorder of the SQL texts a handle runs, and the
// sqlite3 command-line tool (run once, or kept running with a pipe to its standard input).
#pragma once

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport/PipedProcess.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/SQLite/SQLiteSchema.h"

extern char** environ;

namespace sqlitetest {

// Keeps the registered "DEFAULT" settings as they were, and releases the schema registry and every pool at
// the end, so that a test leaves the process as it found it.
class ScopedSQLiteState {
public:
    ScopedSQLiteState() {
        QX::MutexLock hold(SQLiteDB::sm_dbMapMutex);
        auto it = SQLiteDB::sm_registeredDBMap.find("DEFAULT");
        if (it != SQLiteDB::sm_registeredDBMap.end())
            m_default = it->second;
    }
    ~ScopedSQLiteState() {
        SQLiteDB::shutdown();
        QX::MutexLock hold(SQLiteDB::sm_dbMapMutex);
        if (m_default)
            SQLiteDB::sm_registeredDBMap["DEFAULT"] = m_default;
        else
            SQLiteDB::sm_registeredDBMap.erase("DEFAULT");
    }
    ScopedSQLiteState(const ScopedSQLiteState&) = delete;
    ScopedSQLiteState& operator=(const ScopedSQLiteState&) = delete;

private:
    SmartPointer<SQLiteConnectionInfo> m_default;
};

inline int s_databaseCounter = 0;

// A database registered under a name of its own, with its file in a temporary folder (not created here),
// unregistered when the object goes.
class ScopedDatabase {
public:
    explicit ScopedDatabase(const std::vector<std::string>& pragmas = {},
                            const std::string& fileName = "test.db")
        : m_name("sqlitetest" + std::to_string(getpid()) + "_" + std::to_string(++s_databaseCounter)),
          m_path(m_dir / fileName) {
        SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo);
        info->name(m_name);
        info->fileName(m_path);
        for (const std::string& p : pragmas)
            info->pragmas().push_back(p);
        SQLiteDB::registerDB(info);
    }
    ~ScopedDatabase() { SQLiteDB::unregisterDB(m_name); }
    ScopedDatabase(const ScopedDatabase&) = delete;
    ScopedDatabase& operator=(const ScopedDatabase&) = delete;

    const std::string& name() const { return m_name; }
    const std::string& path() const { return m_path; }
    const testsupport::ScopedTempDir& dir() const { return m_dir; }
    SmartPointer<SQLiteDB> db() const { return SQLiteDB::getDB(m_name); }

private:
    testsupport::ScopedTempDir m_dir;
    std::string m_name;
    std::string m_path;
};

// Records the text of every statement a handle runs: as prepared, and with its bound values written in.
class StatementTrace {
public:
    explicit StatementTrace(sqlite3* handle) : m_handle(handle) {
        sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &StatementTrace::callback, this);
    }
    ~StatementTrace() { sqlite3_trace_v2(m_handle, 0, nullptr, nullptr); }
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    std::vector<std::string> texts() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_texts;
    }
    std::vector<std::string> expanded() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_expanded;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_texts.clear();
        m_expanded.clear();
    }

private:
    static int callback(unsigned, void* self, void* p, void*) {
        auto* trace = static_cast<StatementTrace*>(self);
        auto* statement = static_cast<sqlite3_stmt*>(p);
        char* expanded = sqlite3_expanded_sql(statement);
        std::lock_guard<std::mutex> hold(trace->m_mutex);
        trace->m_texts.emplace_back(sqlite3_sql(statement));
        trace->m_expanded.emplace_back(expanded ? expanded : "");
        sqlite3_free(expanded);
        return 0;
    }

    sqlite3* m_handle;
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
    std::vector<std::string> m_expanded;
};

// What the sqlite3 tool prints for `sql` on the database file `path`.
inline std::string cli(const std::string& path, const std::string& sql) {
    return testsupport::runProgram({"sqlite3", path, sql});
}

// The sqlite3 tool running on a database file, reading statements from a pipe.
class CliSession {
public:
    explicit CliSession(const std::string& path) : m_process({"sqlite3", path}) {}

    void send(const std::string& text) { m_process.send(text); }

    // Reads the tool's output until it contains `marker`; false after 30 seconds.
    bool waitForOutput(const std::string& marker) {
        return m_process.readUntil(
            [&](const std::string& received) { return received.find(marker) != std::string::npos; },
            std::chrono::seconds(30));
    }

    // Ends the session (end of input) and waits for the tool; true when it exited with status 0.
    bool finish() { return m_process.finish(); }

private:
    testsupport::PipedProcess m_process;
};

} // namespace sqlitetest
