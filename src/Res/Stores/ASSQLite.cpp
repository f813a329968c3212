/*
 * Keeps asset files inside an SQLite database: one row per directory, one per file revision, and a
 * blob row under the file row's oid that holds the bytes. The store finds or makes these rows
 * under its lock and hands out a handle carrying the file's row; the handle then reads and writes
 * the blob in place, small reads going through a window held in memory. A new file starts with
 * status 1 and a zeroed blob of its full size, and the write that first reaches the declared end
 * sets status 0, which is how lookups tell complete files from partial ones. If the database can't
 * be opened at construction, the table pointers stay empty and the store answers with null or
 * false.
 */
#include "Res/Stores/ASSQLite.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "Res/Manager/AssetStoreMgr.h"
#include "Utils/Log/AppLog.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/SQLite/SQLiteIncrementalBlob.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/SQLite/SQLiteSchema.h"

namespace {

// SQLite's own result codes, compared with what step() and openResult() return, so the values must
// match the library's.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteConstraint = 19;
constexpr int kSqliteRow = 100;
constexpr int kSqliteDone = 101;

// Run each time a store is constructed. On a database that already has the tables, these
// statements fail and change nothing. The unique indexes keep one row per path and one per
// directory, name and revision, so several revisions of a file can stand side by side.
const char* const kAssetSchemaStatements[] = {
    "CREATE TABLE as_directory ( oid  INTEGER PRIMARY KEY,path text not null ); ",
    "create unique index  as_directory_path_idx on as_directory(path);",
    "CREATE TABLE as_file ( oid       INTEGER PRIMARY KEY,dir_oid   int,name      text ,revision  int,size   "
    "   "
    "int,status    int,bytes_written int ,greatest_pos_written int ); ",
    "create unique index  as_file_dirnamerevision_idx on as_file(dir_oid, name, revision);",
    "CREATE TABLE as_resource_blob ( oid       INTEGER PRIMARY KEY ,data      blob ); ",
};

const QXString<char> kFileTable("as_file");
const QXString<char> kDirTable("as_directory");
const QXString<char> kBlobTable("as_resource_blob");

// Built from kFileTable, so it must stay below it: globals in one source file are initialised in
// the order they are defined. getFile appends its where clause to this text.
const QXString<char> kLatestRevisionHead("SELECT oid ,dir_oid ,name ,revision,size  ,status ,bytes_written "
                                         ",greatest_pos_written  FROM " +
                                         kFileTable);

void sleepAssetStoreMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A transaction on the calling thread's pooled connection of the database, begun only when none is open on
// it (so operations that call each other share the outer one), ended when the scope ends.
class AssetDbTransaction {
public:
    explicit AssetDbTransaction(const QXString<char>& database)
        : m_connection(SQLiteDB::getDB(database)->connection(true)) {
        // If beginTransaction fails, m_began stays false and the work goes on without a
        // transaction of its own; the destructor then ends nothing.
        if (!m_connection->inTransaction())
            m_began = m_connection->beginTransaction() == 0;
    }
    ~AssetDbTransaction() {
        if (m_began)
            m_connection->endTransaction();
    }
    // A copy would end the same transaction a second time.
    AssetDbTransaction(const AssetDbTransaction&) = delete;
    AssetDbTransaction& operator=(const AssetDbTransaction&) = delete;
    SQLiteConnection& connection() { return *m_connection; }

private:
    SmartPointer<SQLiteConnection> m_connection;
    bool m_began = false;
};

// Resets a statement (bindings cleared) when the scope ends.
class AssetStatementReset {
public:
    // Declare it after the statement pointer: locals are destroyed in reverse order, so the reset
    // runs while the statement is still held.
    explicit AssetStatementReset(SQLitePreparedStatement& s) : m_statement(s) {}
    ~AssetStatementReset() {
        m_statement.clear_bindings();
        m_statement.reset();
    }
    AssetStatementReset(const AssetStatementReset&) = delete;
    AssetStatementReset& operator=(const AssetStatementReset&) = delete;

private:
    SQLitePreparedStatement& m_statement;
};

SmartPointer<SQLiteConnection> assetDbConnection(const QXString<char>& database) {
    return SQLiteDB::getDB(database)->connection(true);
}

// Reads a column as a number, giving 0 for a missing row, a missing column or a NULL. Callers that
// must tell NULL from 0, as FileSeekWrite does for greatest_pos_written, have to look at the
// variant themselves.
int64_t recordInt(const ASFileTable::Record& row, const char* column) {
    if (!row)
        return 0;
    auto found = row->find(QXString<char>(column));
    return found == row->end() || found->second.isNull() ? 0 : found->second.toInt64();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// ASResourceBlobTable

ASResourceBlobTable::ASResourceBlobTable(const QXString<char>& database)
    : SQLiteTable(database, kBlobTable) {}

// Makes the blob at its final size, filled with zeros, because SQLite's incremental blob writes
// can change bytes but not the length. The oid must be that of the file row, since the handle
// opens the blob by it. False when the insert did not finish, including when a blob with this oid
// exists.
bool ASResourceBlobTable::createBlobRow(uint64_t oid, int64_t size) {
    SmartPointer<SQLiteConnection> connection = assetDbConnection(schemaName());
    SmartPointer<SQLitePreparedStatement> statement =
        connection->prepare("insert into " + kBlobTable + " (oid, data ) VALUES (?, zeroblob(?) ); ");
    AssetStatementReset resetAfter(*statement);
    statement->bind(1, oid);
    IVariant bytes(static_cast<long long>(size));
    statement->bind(2, bytes);
    int rc = statement->step();
    // Up to ten more tries, 100 ms apart, so a locked database holds the caller for about a second
    // of sleep before the insert is given up.
    for (int retry = 0; rc == kSqliteBusy && retry < 10; ++retry) {
        QX_LOG(AppLog::kWarning, "download", "ASResourceBlobTable", "createBlobRow",
               "DB busy on insert with zeroblob, will retry. ");
        sleepAssetStoreMs(100);
        // A statement must be reset before it is stepped again; the bound oid and size survive a
        // reset, so they need no new binding.
        statement->reset();
        rc = statement->step();
    }
    if (rc == kSqliteConstraint)
        QX_LOG(AppLog::kWarning, "download", "ASResourceBlobTable", "createBlobRow",
               "Constraint violation on createBlobRow");
    return rc == kSqliteDone;
}

// ---------------------------------------------------------------------------------------------------------
// ASFileTable

ASFileTable::ASFileTable(const QXString<char>& database, const SmartPointer<SQLiteTable>& dirs,
                         const SmartPointer<ASResourceBlobTable>& blobs)
    : SQLiteTable(database, kFileTable), m_dirs(dirs), m_blobs(blobs) {}

// Gives the directory key under which a file is stored, with forward slashes and the trailing
// slash kept: "a\b\c.txt" gives "a/b/". A name without a separator is returned whole and serves as
// its own directory; getFileName then gives an empty name, so path plus name still spells the
// file.
QXString<char> ASFileTable::getDirPart(const QXString<char>& name) {
    QXString<char> converted(name);
    std::replace(converted.begin(), converted.end(), '\\', '/');
    const size_t slash = converted.rfind('/');
    return slash == QXString<char>::npos ? converted : QXString<char>(converted.substr(0, slash + 1));
}

// Gives what follows the last separator of either kind: "a\b\c.txt" gives "c.txt". Without a
// separator the result is empty, matching getDirPart, which keeps the whole name in that case. A
// name whose only separator is its first character comes back unchanged.
QXString<char> ASFileTable::getFileName(const QXString<char>& name) {
    const size_t separator = name.find_last_of("/\\");
    if (separator == QXString<char>::npos)
        return QXString<char>();
    if (separator == 0 && name.find_first_of("/\\", 1) == QXString<char>::npos)
        return name;
    return QXString<char>(name.substr(separator + 1));
}

// Looks the path up by exact match, so callers pass it through getDirPart first. With `create`
// false a missing directory gives false and leaves `oid` untouched; lookups and removals use that
// to avoid adding directory rows.
bool ASFileTable::directoryOid(const QXString<char>& path, bool create, uint64_t& oid) {
    VDictionary criteria;
    criteria["path"] = IVariant(path);
    RecordList found;
    m_dirs->query(criteria, found, true);
    if (found.size() == 1) {
        oid = static_cast<uint64_t>(recordInt(found.front(), "oid"));
        return true;
    }
    if (!found.empty() || !create)
        return false;
    if (!m_dirs->create(criteria, &oid)) {
        QX_LOG(AppLog::kWarning, "download", "ASFileTable", "saveFile", "Unable to create directory" << path);
        return false;
    }
    return true;
}

// Finds the newest revision that is at least ver.revision, or an empty record. A negative status
// matches any status. With revisions 3 and 5 complete and 7 still being written, asking for 4 with
// status 0 gives 5, with status -1 it gives 7, and asking for 8 gives nothing.
ASFileTable::Record ASFileTable::getFile(const FileVer& ver, int status) {
    uint64_t dirOid = 0;
    if (!directoryOid(getDirPart(ver.name), false, dirOid))
        return Record();
    SmartPointer<SQLiteConnection> connection = assetDbConnection(schemaName());
    const QXString<char> sql =
        status < 0 ? kLatestRevisionHead +
                         " where dir_oid = ? and name = ? and revision >= ? order by revision desc limit 1"
                   : kLatestRevisionHead + " where dir_oid = ? and name = ? and status = ? and revision >= ? "
                                           "order by revision desc limit 1";
    SmartPointer<SQLitePreparedStatement> statement = connection->prepare(sql);
    AssetStatementReset resetAfter(*statement);
    IVariant dir(static_cast<long long>(dirOid));
    IVariant fileName(getFileName(ver.name));
    IVariant wantedStatus(status);
    IVariant revision(static_cast<long long>(ver.revision));
    // The status placeholder exists only in the second form of the query, so the position of the
    // revision shifts: third without a status, fourth with one.
    int index = 1;
    statement->bind(index++, dir);
    statement->bind(index++, fileName);
    if (status >= 0)
        statement->bind(index++, wantedStatus);
    statement->bind(index++, revision);
    if (statement->step() != kSqliteRow || statement->data_count() == 0)
        return Record();
    Record row(new VDictionary);
    statement->columns(*row);
    return row;
}

// Updates the row with the same directory, name and revision, or inserts a new one together with
// its blob. Other revisions of the file are left alone.
bool ASFileTable::saveFile(const Record& values, const QXString<char>& name) {
    uint64_t dirOid = 0;
    if (!directoryOid(getDirPart(name), true, dirOid))
        return false;
    AssetDbTransaction transaction(schemaName());
    const QXString<char> fileName = getFileName(name);
    VDictionary criteria;
    criteria["dir_oid"] = IVariant(static_cast<long long>(dirOid));
    criteria["name"] = IVariant(fileName);
    criteria["revision"] = IVariant(recordInt(values, "revision"));
    RecordList found;
    query(criteria, found, true);
    if (found.size() == 1) {
        VDictionary update = criteria;
        for (const char* column : {"size", "status", "bytes_written"})
            update[column] = IVariant(recordInt(values, column));
        return SQLiteTable::update(static_cast<uint64_t>(recordInt(found.front(), "oid")), update);
    }
    if (found.size() > 1)
        return false;
    // bytes_written and greatest_pos_written are not set here and stay NULL. The handle reads the
    // first as 0 and takes the second to mean that nothing has been written.
    VDictionary insert = criteria;
    insert["size"] = IVariant(recordInt(values, "size"));
    insert["status"] = IVariant(recordInt(values, "status"));
    uint64_t oid = 0;
    if (!create(insert, &oid)) {
        QX_LOG(AppLog::kInfo, "download", "ASFileTable", "saveFile", "Unable to create " << fileName);
        return false;
    }
    // The new file row's oid becomes the blob's key; this is the only link between the two tables.
    if (!m_blobs->createBlobRow(oid, recordInt(values, "size"))) {
        QX_LOG(AppLog::kWarning, "download", "ASFileTable", "saveFile", "Unable to create a zero'd blob");
        return false;
    }
    return true;
}

// Removes every revision of the file, since the criteria hold no revision. The directory row
// stays, even when this was its last file.
bool ASFileTable::removeFile(const QXString<char>& name) {
    uint64_t dirOid = 0;
    if (!directoryOid(getDirPart(name), false, dirOid))
        return false;
    // The blob rows go with their file rows, in one transaction, so no blob is left without its file.
    AssetDbTransaction transaction(schemaName());
    VDictionary criteria;
    criteria["dir_oid"] = IVariant(static_cast<long long>(dirOid));
    criteria["name"] = IVariant(getFileName(name));
    RecordList found;
    query(criteria, found, true);
    for (const Record& row : found)
        if (!m_blobs->remove(static_cast<uint64_t>(recordInt(row, "oid"))))
            return false;
    return remove(criteria);
}

// Appends to `out` and returns true only if this call added something. Names come straight from
// the file rows: a file with several revisions appears once for each, partial files are included,
// and files in subdirectories are not, because the path must match exactly.
bool ASFileTable::getFilesInDirectory(const QXString<char>& dir, std::vector<QXString<char>>& out) {
    QXString<char> path(dir);
    std::replace(path.begin(), path.end(), '\\', '/');
    // Stored directory paths end in a slash, so "a\b" has to become "a/b/" to match.
    if (path.empty() || path.back() != '/')
        path += "/";
    SmartPointer<SQLiteConnection> connection = assetDbConnection(schemaName());
    SmartPointer<SQLitePreparedStatement> statement =
        connection->prepare("SELECT name FROM " + kFileTable + " as f, " + kDirTable +
                            " as d where f.dir_oid = d.oid and d.path = ? ");
    AssetStatementReset resetAfter(*statement);
    IVariant bound(path);
    statement->bind(1, bound);
    const size_t before = out.size();
    while (statement->step() == kSqliteRow) {
        IVariant value;
        statement->column(0, value);
        if (!value.isNull())
            out.push_back(value.toString());
    }
    return out.size() > before;
}

// Joins path and name back into the full file name. Status is not looked at, so partial files are
// listed too, and the revisions of one file are handed over in ascending order, the newest last.
bool ASFileTable::getFileCatalog(FileVerRegistry& out) {
    SmartPointer<SQLiteConnection> connection = assetDbConnection(schemaName());
    SmartPointer<SQLitePreparedStatement> statement =
        connection->prepare("SELECT " + kDirTable + ".path, " + kFileTable + ".name, " + kFileTable +
                            ".revision, " + kFileTable + ".size FROM " + kFileTable + " INNER JOIN " +
                            kDirTable + " ON " + kFileTable + ".dir_oid=" + kDirTable + ".oid ORDER BY " +
                            kDirTable + ".path, " + kFileTable + ".name, " + kFileTable + ".revision");
    AssetStatementReset resetAfter(*statement);
    bool any = false;
    while (statement->step() == kSqliteRow) {
        std::vector<IVariant> row;
        statement->columns(row);
        if (row.size() != 4)
            continue;
        out.addOrUpdateEntry(FileVer(row[0].toString() + row[1].toString(),
                                     static_cast<unsigned>(row[2].toInt64()),
                                     static_cast<unsigned>(row[3].toInt64())));
        any = true;
    }
    return any;
}

// Tells whether the statement ran, not whether a row was changed: SQLite also reports an update
// that matches no row as done. A busy database gives false at once, without a retry.
bool ASFileTable::updateStatus(uint64_t oid, unsigned status, uint32_t bytesWritten, int64_t greatestPos) {
    SmartPointer<SQLiteConnection> connection = assetDbConnection(schemaName());
    SmartPointer<SQLitePreparedStatement> statement =
        connection->prepare("update " + kFileTable +
                            " SET status = ?, bytes_written = ?, greatest_pos_written = ?  where oid = ? ;");
    AssetStatementReset resetAfter(*statement);
    IVariant s(static_cast<long long>(status));
    IVariant written(static_cast<long long>(bytesWritten));
    IVariant greatest(static_cast<long long>(greatestPos));
    statement->bind(1, s);
    statement->bind(2, written);
    statement->bind(3, greatest);
    statement->bind(4, oid);
    return statement->step() == kSqliteDone;
}

// ---------------------------------------------------------------------------------------------------------
// ASSQLiteFile

ASSQLiteFile::ASSQLiteFile(ASSQLite* store, const ASFileTable::Record& row)
    : AssetFileHandle(row ? (*row)["name"].toString() : QXString<char>(),
                      static_cast<uint32_t>(recordInt(row, "revision")),
                      static_cast<uint32_t>(recordInt(row, "size"))),
      m_row(row) {
    m_store = store; // a new reference
    if (row) {
        m_bytesWritten = static_cast<uint32_t>(recordInt(row, "bytes_written"));
    } else {
        // Marks a handle without a row; FileSeekWrite refuses to write when it sees this value.
        m_bytesWritten = 0xFFFFFFFF;
        m_valid = false;
    }
}

// Taking the store lock and letting it go at once makes the destruction of a valid handle wait for
// a store operation running on another thread.
ASSQLiteFile::~ASSQLiteFile() {
    QX::MutexLock hold(m_handleLock);
    dropWindow();
    if (isValid() && m_store) {
        QX::MutexLock waitForStore(m_store->storeLock());
    }
}

uint64_t ASSQLiteFile::oid() const {
    return static_cast<uint64_t>(recordInt(m_row, "oid"));
}

// Nothing to do here: FileSeekWrite recognises the end by the position of the write.
void ASSQLiteFile::MarkEOF() {}

// Clearing a vector keeps its memory, so shrink_to_fit is called to ask for it to be given back.
void ASSQLiteFile::dropWindow() {
    m_window.clear();
    m_window.shrink_to_fit();
    m_hasWindow = false;
    m_windowStart = 0;
}

// Loads the bytes from `pos` on, up to the window's capacity or the end of the file. The old
// window goes first, so after a failure no stale bytes can be served. False at or past the end.
bool ASSQLiteFile::fillWindow(int32_t pos) {
    dropWindow();
    const int64_t available = int64_t(size()) - pos;
    if (pos < 0 || available <= 0)
        return false;
    const int32_t n = int32_t(std::min<int64_t>(kWindowCapacity, available));
    m_window.resize(size_t(n));
    // db_read takes the pointer by reference and so needs a named variable, not the result of
    // data().
    unsigned char* into = m_window.data();
    if (db_read(into, n, pos) != n) {
        dropWindow();
        return false;
    }
    m_windowStart = pos;
    m_hasWindow = true;
    return true;
}

// Reads straight from the blob, all or nothing: the result is `n` or 0. It takes m_handleLock
// although read already holds it on the same thread, so that lock must be re-entrant.
int32_t ASSQLiteFile::db_read(unsigned char*& dst, int32_t n, int32_t pos) {
    QX::MutexLock hold(m_handleLock);
    // Added in 64 bits, because a position of 2,000,000,000 plus a length of 500,000,000 would
    // overflow int32_t and could slip past the check.
    if (!m_row || !m_store || n < 0 || pos < 0 || int64_t(pos) + n > int64_t(size()))
        return 0;
    if (n == 0)
        return 0;
    AssetDbTransaction transaction(m_store->databaseName());
    SmartPointer<SQLiteConnection> connection = assetDbConnection(m_store->databaseName());
    SmartPointer<SQLiteTable> blobs(new SQLiteTable(m_store->databaseName(), kBlobTable));
    SmartPointer<SQLiteIncrementalBlob> blob(new SQLiteIncrementalBlob(blobs, connection, "data", oid()));
    if (!blob->isOpen() || blob->read(dst, n, pos) != 0)
        return 0;
    return n;
}

// Returns the number of bytes copied, which is less than `len` near the end of the file and 0 on
// failure.
int32_t ASSQLiteFile::read(unsigned char*& data, int32_t len, int32_t offset) {
    QX::MutexLock hold(m_handleLock);
    if (len <= 0 || offset < 0 || !data)
        return 0;
    // Never past the declared size: the blob holds exactly that many bytes.
    const int64_t inFile = int64_t(size()) - offset;
    if (inFile <= 0)
        return 0;
    len = int32_t(std::min<int64_t>(len, inFile));
    // A request larger than the window gains nothing from it and goes directly to the caller's
    // buffer.
    if (len > kWindowCapacity) {
        dropWindow();
        return db_read(data, len, offset);
    }
    const int32_t windowEnd = m_windowStart + int32_t(m_window.size());
    if (!m_hasWindow || offset < m_windowStart || offset >= windowEnd)
        if (!fillWindow(offset))
            return 0;
    // The end of the window is worked out anew because fillWindow may just have moved it.
    const int32_t fromWindow = std::min<int32_t>(len, m_windowStart + int32_t(m_window.size()) - offset);
    std::memcpy(data, m_window.data() + (offset - m_windowStart), size_t(fromWindow));
    // Two windows are enough, as `len` is at most one capacity here. With a capacity of 100 and a
    // window over bytes 0 to 99, a read of 40 at 80 copies 20, refills from 100 and copies the
    // other 20. If the refill fails, the first 20 still count.
    if (fromWindow < len) {
        if (!fillWindow(offset + fromWindow))
            return fromWindow;
        const int32_t rest = std::min<int32_t>(len - fromWindow, int32_t(m_window.size()));
        std::memcpy(data + fromWindow, m_window.data(), size_t(rest));
        return fromWindow + rest;
    }
    return len;
}

// Writes into the blob and records the progress in the file row, both on the thread's connection
// and inside one transaction. Returns `len`, or 0 when nothing was accepted; a failed write leaves
// the counters as they were.
int32_t ASSQLiteFile::FileSeekWrite(const unsigned char* data, int32_t len, int32_t offset) {
    QX::MutexLock hold(m_handleLock);
    // The window may hold the bytes about to be overwritten, so a later read has to fetch them
    // again.
    dropWindow();
    if (!isValid() || m_bytesWritten == 0xFFFFFFFF || !m_store || !data || len < 0 || offset < 0)
        return 0;
    // A write must stay inside the blob, which holds exactly the declared size.
    if (int64_t(offset) + len > int64_t(size()))
        return 0;
    AssetDbTransaction transaction(m_store->databaseName());
    SmartPointer<SQLiteConnection> connection = assetDbConnection(m_store->databaseName());
    SmartPointer<SQLiteTable> blobs(new SQLiteTable(m_store->databaseName(), kBlobTable));
    SmartPointer<SQLiteIncrementalBlob> blob(new SQLiteIncrementalBlob(blobs, connection, "data", oid()));
    // Only a busy database is worth another try, at most two of them 30 ms apart; any other open
    // error falls through to the check below.
    for (int retry = 0; !blob->isOpen() && blob->openResult() == kSqliteBusy && retry < 2; ++retry) {
        QX_LOG(AppLog::kNote, "Download", "ASSQLiteFile", "FileSeekWrite",
               "DB busy on blob open, will retry.");
        sleepAssetStoreMs(30);
        blob =
            SmartPointer<SQLiteIncrementalBlob>(new SQLiteIncrementalBlob(blobs, connection, "data", oid()));
    }
    if (!blob->isOpen()) {
        QX_LOG(AppLog::kNote, "Res", "ASSQLiteFile", "FileSeekWrite",
               "unexpected status = " << blob->openResult() << " while opening blob");
        return 0;
    }
    const int rc = blob->write(data, len, offset);
    // Lets go of the blob before updateStatus runs on the same connection, instead of at the end
    // of the scope.
    blob = SmartPointer<SQLiteIncrementalBlob>();
    if (rc != 0) {
        QX_LOG(AppLog::kNote, "Res", "ASSQLiteFile", "FileSeekWrite",
               "unexpected status = " << rc << " while writing blob");
        return 0;
    }
    // Counts the bytes passed in, so a range written twice is counted twice; completion is
    // therefore judged by position, not by this sum.
    m_bytesWritten = m_bytesWritten + uint32_t(len);
    // Position of the last byte written. For a file of 100 bytes, 60 bytes at 0 give 59 and status
    // 1; then 40 bytes at 60 give 99, and since 60 + 40 reaches the size, status 0.
    const int64_t last = int64_t(offset) + len - 1;
    unsigned status = 1;
    // An empty greatest position means nothing was written yet (read as 0 it would keep a one-byte file from
    // ever completing).
    const IVariant& greatest = (*m_row)["greatest_pos_written"];
    const int64_t greatestSoFar = greatest.isNull() ? -1 : greatest.toInt64();
    if (last > greatestSoFar) {
        (*m_row)["greatest_pos_written"] = IVariant(static_cast<long long>(last));
        status = int64_t(offset) + len >= int64_t(size()) ? 0 : 1;
    }
    m_store->fileTable()->updateStatus(oid(), status, m_bytesWritten, last);
    return len;
}

// ---------------------------------------------------------------------------------------------------------
// ASSQLite

ASSQLite::ASSQLite(const SmartPointer<SQLiteConnectionInfo>& info) : m_databaseFile(info->fileName()) {
    SQLiteConnection test;
    // Leaves m_files empty on failure; the other methods test it before they touch the database.
    if (test.open(m_databaseFile) != 0)
        return;
    m_databaseName = info->name();
    // Must come before the first assetDbConnection call, which finds the database by its
    // registered name.
    SQLiteDB::registerDB(info);
    {
        SmartPointer<SQLiteConnection> connection = assetDbConnection(m_databaseName);
        for (const char* statement : kAssetSchemaStatements)
            connection->execute(statement);
    }
    m_dirs = SmartPointer<SQLiteTable>(new SQLiteTable(m_databaseName, kDirTable));
    m_blobs = SmartPointer<ASResourceBlobTable>(new ASResourceBlobTable(m_databaseName));
    // Comes last of the three, since it is handed the other two: it looks up directories through
    // m_dirs and makes and removes blobs through m_blobs.
    m_files = SmartPointer<ASFileTable>(new ASFileTable(m_databaseName, m_dirs, m_blobs));
    // The tables must exist by now, so metadata is loaded only after the schema statements have
    // run.
    m_dirs->loadMetaData();
    m_blobs->loadMetaData();
    m_files->loadMetaData();
    SmartPointer<SQLiteSchema> schema(new SQLiteSchema(m_databaseName));
    schema->registerTable(m_dirs.get());
    schema->registerTable(m_blobs.get());
    schema->registerTable(m_files.get());
    SQLiteSchema::registerSchema(schema);
    test.close();
}

ASSQLite::~ASSQLite() = default;

void ASSQLite::registerStoreKind() {
    // The maker returns a new store even when its database could not be opened; such a store
    // simply finds nothing.
    AssetStoreMgr::registerStoreKind("sqlite", [](const AssetStoreMgr::StoreKindArgs& args) -> AssetStore* {
        SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo(&args.settings));
        return new ASSQLite(info);
    });
}

bool ASSQLite::isSQLite() const {
    return true;
}

bool ASSQLite::isWriteable() const {
    return m_writeable;
}

void ASSQLite::flushCache(unsigned flags) {
    QX::MutexLock hold(m_storeLock);
    // Only the lowest flag bit has an effect here; other bits are ignored.
    if ((flags & 0x1) && m_files)
        SQLiteDB::getDB(m_databaseName)->releaseDBCache();
}

// The caller must hold m_storeLock. A complete file wins over a partial one even if the partial
// one is newer: with revision 5 complete and 7 being written, asking for 4 gives 5 whatever
// acceptPartial says.
CountedPointer<AssetFileHandle> ASSQLite::openLocked(const FileVer& ver, bool acceptPartial) {
    AssetDbTransaction transaction(m_databaseName);
    ASFileTable::Record row = m_files->getFile(ver, 0);
    if (!row && acceptPartial)
        row = m_files->getFile(ver);
    if (!row)
        return nullptr;
    return CountedPointer<AssetFileHandle>(new ASSQLiteFile(this, row));
}

CountedPointer<AssetFileHandle> ASSQLite::open(const FileVer& ver, bool acceptPartial) {
    QX::MutexLock hold(m_storeLock);
    if (!m_files)
        return nullptr;
    return openLocked(ver, acceptPartial);
}

// Returns a handle to write the file through, or null when a complete copy of this or a newer
// revision is already stored. The transaction opened here is shared by the lookups and saves
// below.
CountedPointer<AssetFileHandle> ASSQLite::create(const FileVer& ver) {
    QX::MutexLock hold(m_storeLock);
    if (!m_files)
        return nullptr;
    AssetDbTransaction transaction(m_databaseName);
    if (openLocked(ver, false))
        return nullptr;
    // A partial file of exactly this revision is taken up again, with its row and its count of
    // bytes written, instead of being started over.
    if (ASFileTable::Record writing = m_files->getFile(ver, 1))
        if (recordInt(writing, "revision") == int64_t(ver.revision))
            return CountedPointer<AssetFileHandle>(new ASSQLiteFile(this, writing));
    if (ver.size != 0) {
        ASFileTable::Record values(new VDictionary);
        (*values)["revision"] = IVariant(static_cast<long long>(ver.revision));
        (*values)["size"] = IVariant(static_cast<long long>(ver.size));
        (*values)["status"] = IVariant(1);
        (*values)["bytes_written"] = IVariant(0);
        if (!m_files->saveFile(values, ver.name)) {
            QX_LOG(AppLog::kWarning, "Download", "ASSQLite", "create", "Unable to create " << ver.name);
            // Ten more tries with 30 ms before each, about 0.3 seconds of sleep in all, during
            // which m_storeLock stays held and other store calls wait.
            for (int retry = 0; retry < 10; ++retry) {
                sleepAssetStoreMs(30);
                if (m_files->saveFile(values, ver.name)) {
                    QX_LOG(AppLog::kWarning, "Download", "ASSQLite", "create",
                           "Success trying to recreate " << ver.name);
                    break;
                }
                QX_LOG(AppLog::kWarning, "Download", "ASSQLite", "create",
                       "Failed trying to recreate " << ver.name);
            }
        }
    } else {
        // No row is made for an empty file, so the lookup below finds something only if a suitable
        // row was there before.
        QX_LOG(AppLog::kDebug, "Download", "ASSQLite", "create",
               "Did not try to create 0 byte file " << ver.name);
    }
    CountedPointer<AssetFileHandle> handle = openLocked(ver, true);
    if (!handle)
        QX_LOG(AppLog::kWarning, "Download", "ASSQLite", "create",
               "Failed to create " << ver.name << " (" << ver.revision << ") size = " << ver.size);
    return handle;
}

// Only the name is passed on, so ver.revision has no influence on what is removed.
bool ASSQLite::remove(const FileVer& ver) {
    QX::MutexLock hold(m_storeLock);
    return m_files && m_files->removeFile(ver.name);
}

bool ASSQLite::files(const QXString<char>& dir, std::vector<QXString<char>>& out) {
    QX::MutexLock hold(m_storeLock);
    return m_files && m_files->getFilesInDirectory(dir, out);
}

bool ASSQLite::allFiles(FileVerRegistry& out) {
    QX::MutexLock hold(m_storeLock);
    return m_files && m_files->getFileCatalog(out);
}

// Deletes the rows but keeps the tables and indexes, so the store can be filled again without
// being reopened. A store that is not writeable is left as it is.
void ASSQLite::Purge() {
    if (!m_writeable || !m_files)
        return;
    SmartPointer<SQLiteConnection> connection = assetDbConnection(m_databaseName);
    for (const char* statement :
         {"DELETE FROM as_directory; ", "DELETE FROM as_file; ", "DELETE FROM as_resource_blob; "})
        connection->execute(statement);
}
