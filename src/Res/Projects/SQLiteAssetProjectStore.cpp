/*
 * Caches asset projects in a SQLite database: a row per project and a row per dependency, tied
 * together by the project's oid. The load, update and erase operations take the store's lock, call
 * Init(), which sets the database up on first use, and go on when it answers true. Updates read
 * the stored record first, then write project and dependency rows in one transaction. When the
 * file cannot be used or a write fails for a lasting reason, the store can move to memory, make
 * its tables there and run the write again.
 */
#include "Res/Projects/SQLiteAssetProjectStore.h"

#include <cstring>
#include <string>

#include "Utils/Log/AppLog.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/SQLite/SQLiteSchema.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace {

// The schema, in this order; what exists already stays as it is.
const char* const s_assetProjectSchema[] = {
    "CREATE TABLE IF NOT EXISTS dependency ( epid int,dependid  int,type  text ); ",
    "create index IF NOT EXISTS dependency_epid_idx on dependency(epid);",
    ("CREATE TABLE IF NOT EXISTS asset_project_res ( oid       int,name      text,crc       int,version   "
     "int,data      blob ); "),
    "create index IF NOT EXISTS asset_project_res_oid_idx on asset_project_res(oid);",
    "create index IF NOT EXISTS asset_project_res_name_idx on asset_project_res(name);",
};

// Oids are stored as signed 32-bit values; the key of a row is that value's 64-bit pattern.
uint64_t assetProjectRowKey(uint32_t oid) {
    // The middle cast carries the sign: oid 5 stays 5, while oid 4294967294 becomes -2 and then
    // the 64-bit pattern of -2. Widening the unsigned value directly would give 4294967294, which
    // does not match the -2 kept in the oid column.
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(oid)));
}

// Undoes the signed storage, so that a stored -2 comes back as oid 4294967294. A column that the
// row lacks reads as 0, which for crc and version is the mark of an incomplete record.
uint32_t assetProjectColumn(const VDictionary& row, const char* column) {
    auto found = row.find(column);
    return found == row.end() ? 0 : static_cast<uint32_t>(found->second.toInt64());
}

} // namespace

assetProjectResourceTable::assetProjectResourceTable(const QXString<char>& database,
                                                     const QXString<char>& table)
    : SQLiteTable(database, table) {}

// Selects a constant instead of the blob, so that a large project is not read just to learn that
// it is there. The table's own lock covers the text built on first use and the statement while it
// runs.
bool assetProjectResourceTable::doesBlobDataExist(uint32_t oid) {
    QX::MutexLock hold(m_lock);
    if (m_dataExistsText.empty())
        m_dataExistsText = "SELECT  1 FROM " + tableName() + " where oid = ? and data is not null ";
    SmartPointer<SQLiteConnection> db = connection();
    SmartPointer<SQLitePreparedStatement> statement = db->prepare(m_dataExistsText);
    const IVariant key(static_cast<int32_t>(oid));
    statement->bind(1, key);
    const int result = statement->step();
    // The statement is stepped once at most, so it is reset here; a SQLite statement left standing
    // on a row keeps its read open and can hold up writers.
    statement->clear_bindings();
    statement->reset();
    return result == 100; // a row
}

dependencyTable::dependencyTable(const QXString<char>& database, const QXString<char>& table)
    : SQLiteTable(database, table) {}

// Adds rows without removing earlier ones, so the caller clears the old set first. A failed insert
// leaves the rows before it in place; updateProj relies on its transaction to take them back.
bool dependencyTable::saveDependencies(uint32_t oid, const OidSet& dependencies, const QXString<char>& type) {
    for (uint32_t depend : dependencies) {
        VDictionary values;
        values["epid"] = IVariant(static_cast<int32_t>(oid));
        values["dependid"] = IVariant(static_cast<int32_t>(depend));
        values["type"] = IVariant(type);
        if (!create(values, nullptr))
            return false;
    }
    return true;
}

void dependencyTable::readDependencies(uint32_t oid, OidSet& dependencies, const QXString<char>& type) {
    VDictionary where;
    where["epid"] = IVariant(static_cast<int32_t>(oid));
    where["type"] = IVariant(type);
    RecordList records;
    query(where, records, true);
    // The caller's set is emptied after the query, so nothing from before the call is mixed in,
    // and a project without dependencies gives an empty set.
    dependencies.clear();
    for (const CountedPointer<VDictionary>& record : records)
        if (record)
            dependencies.insert(assetProjectColumn(*record, "dependid"));
}

SQLiteAssetProjectStore::SQLiteAssetProjectStore(const SmartPointer<SQLiteConnectionInfo>& settings)
    : m_settings(settings) {}

SQLiteAssetProjectStore::~SQLiteAssetProjectStore() = default;

// Callers such as updateProj already hold m_mutex when they come here, so the mutex must allow the
// same thread to lock it again. The flag is set once tables and table objects exist, on disk or in
// memory; until then each call repeats the whole set-up.
bool SQLiteAssetProjectStore::Init() {
    QX::MutexLock hold(m_mutex);
    if (m_initialised)
        return true;
    try {
        m_databaseName = m_settings->name();
        // Registration comes before the lookup by name in the next line, which also needs
        // m_databaseName to be set.
        SQLiteDB::registerDB(m_settings);
        SQLiteDB::getDB(m_databaseName)->checkFile();
        LocalFailure why;
        if (createTables(why)) {
            registerSchemas();
            m_initialised = true;
        } else {
            QX_LOG(AppLog::kError, "Res", "SQLiteAssetProjectStore", "Init",
                   "Could not prepare the project database " << m_databaseName << ": " << why.text());
            m_initialised = moveToMemory(why);
        }
    } catch (const IException& e) {
        // A database that cannot be opened leaves the store without tables; the next call tries again.
        QX_LOG(AppLog::kError, "Res", "SQLiteAssetProjectStore", "Init",
               "Could not prepare the project database " << m_databaseName << ": " << e);
        // The table objects are dropped because dataExists and deleteAllData test these pointers
        // instead of calling Init().
        m_resources = nullptr;
        m_dependencies = nullptr;
    }
    return m_initialised;
}

// Stops at the first statement that fails and reports it in `why`. Tables made before that stay,
// and a later run passes over them because each statement says IF NOT EXISTS. An exception is
// turned into a LocalFailure too, so callers have one kind of reason to judge.
bool SQLiteAssetProjectStore::createTables(LocalFailure& why) {
    try {
        SmartPointer<SQLiteConnection> db = SQLiteDB::getDB(m_databaseName)->connection(true);
        for (const char* statement : s_assetProjectSchema)
            if (db->execute(statement) != 0) {
                why = db->lastFailure();
                return false;
            }
        return true;
    } catch (const IException& e) {
        why = LocalFailure::refused(m_settings->fileName(), e.message());
        return false;
    }
}

// Serves both Init() and a failed write. The database itself decides through keepInMemory whether
// the reason justifies the move; after that the tables are made anew and the table objects
// replaced.
bool SQLiteAssetProjectStore::moveToMemory(const LocalFailure& why) {
    SmartPointer<SQLiteDB> database = SQLiteDB::getDB(m_databaseName);
    if (!database->keepInMemory(why))
        return false;
    // Only a failure that lasts is noted against the drive; a move for another reason goes without
    // this message.
    if (why.lasts())
        why.noteDrive("data folder", "This run keeps the lessons' project data in memory.");
    // A second failure object keeps `why` as the reason for the move, apart from what may go wrong
    // in memory.
    LocalFailure again;
    if (!createTables(again)) {
        QX_LOG(AppLog::kError, "Res", "SQLiteAssetProjectStore", "Init",
               "Could not make the project tables in memory: " << again.text());
        m_resources = nullptr;
        m_dependencies = nullptr;
        return false;
    }
    registerSchemas();
    return true;
}

// The inMemory test ends the retries: updateProj and updateProjOid call themselves again after a
// move, and a failure of that second run finds the database in memory already and is returned as
// false.
bool SQLiteAssetProjectStore::worthMemory(const LocalFailure& why) const {
    return (why.lasts() || why.kind() == LocalFailure::Kind::kDamaged) &&
           !SQLiteDB::getDB(m_databaseName)->inMemory();
}

// The schema and the store's members share the same two table objects. Called after createTables
// has succeeded, so the tables named here exist.
void SQLiteAssetProjectStore::registerSchemas() {
    SmartPointer<SQLiteSchema> schema(new SQLiteSchema(m_databaseName));
    m_resources = new assetProjectResourceTable(m_databaseName, "asset_project_res");
    m_dependencies = new dependencyTable(m_databaseName, "dependency");
    schema->registerTable(m_resources);
    schema->registerTable(m_dependencies);
    SQLiteSchema::registerSchema(schema);
}

void SQLiteAssetProjectStore::updateProjLists(const AssetProjectData&) {}

// Suppose a name sits on oid 7 and the call gives oid 9: `others` becomes {7}, row 7 and its
// dependencies are removed, and row 9 is created with crc 0, version 0 and NULL data. If row 9
// existed under another name, it is renamed and cleared instead.
bool SQLiteAssetProjectStore::updateProjOid(const QXString<char>& name, uint32_t oid) {
    if (oid == 0)
        return false;
    QX::MutexLock hold(m_mutex);
    if (!Init())
        return false;
    SmartPointer<SQLiteConnection> db;
    try {
        // The name lives in the project rows: it must end up on the oid's row alone.
        VDictionary where;
        where["name"] = IVariant(name);
        SQLiteTable::RecordList named;
        m_resources->query(where, named, true);
        std::vector<uint32_t> others;
        for (const auto& row : named)
            if (row && assetProjectColumn(*row, "oid") != oid)
                others.push_back(assetProjectColumn(*row, "oid"));
        QXString<char> storedName;
        uint32_t crc = 0;
        uint32_t version = 0;
        const bool rowExists = readRecord(oid, storedName, crc, version);
        // Leaves before a transaction is opened when the name is already on this row alone; the
        // record keeps its crc, version and data.
        if (rowExists && storedName == name && others.empty())
            return false;
        // `db` stays null until this point, which lets the handler below tell a failure before the
        // connection was made from one that the connection can explain.
        db = SQLiteDB::getDB(m_databaseName)->connection(true);
        if (db->beginTransaction() != 0)
            throw IException(IException::kSQLite, "Could not begin a transaction on " + m_databaseName);
        // Despite its name this is the filter for the removals: the type stays fixed while epid is
        // set to each oid in turn, first the others and at the end the oid that keeps the name.
        VDictionary dependencies;
        dependencies["type"] = IVariant(QXString<char>(RES_DEPENDENCY));
        for (uint32_t other : others) {
            dependencies["epid"] = IVariant(static_cast<int32_t>(other));
            if (!m_dependencies->remove(dependencies) || !m_resources->remove(assetProjectRowKey(other)))
                throw IException(IException::kSQLite,
                                 "Could not remove project " + QXString<char>(std::to_string(other)));
        }
        // The record becomes incomplete, so that the data is fetched again before use.
        VDictionary values;
        // With crc and version both 0, loadProj and loadProjInfo answer false for this row, and
        // updateProj accepts a version from 1 upwards, since it compares with the stored 0.
        values["name"] = IVariant(name);
        values["crc"] = IVariant(int32_t(0));
        values["version"] = IVariant(int32_t(0));
        values["data"] = IVariant();
        bool stored = false;
        if (rowExists) {
            stored = m_resources->update(assetProjectRowKey(oid), values);
        } else {
            // The oid goes in only for a new row; an update finds its row by the key and leaves
            // the column alone.
            values["oid"] = IVariant(static_cast<int32_t>(oid));
            stored = m_resources->create(values, nullptr);
        }
        dependencies["epid"] = IVariant(static_cast<int32_t>(oid));
        if (!stored || !m_dependencies->remove(dependencies))
            throw IException(IException::kSQLite,
                             "Could not store project " + QXString<char>(std::to_string(oid)));
        if (db->endTransaction() != 0)
            throw IException(IException::kSQLite,
                             "Could not commit project " + QXString<char>(std::to_string(oid)));
        return true;
    } catch (const IException& e) {
        const LocalFailure why =
            db ? db->lastFailure() : LocalFailure::refused(m_settings->fileName(), e.message());
        // The reason is taken before this point because the rollback runs another statement on the
        // same connection. The test is needed since a failed begin opens no transaction, and
        // SQLite ends one by itself after some errors.
        if (db && db->inTransaction())
            db->execute("rollback transaction;");
        QX_LOG(AppLog::kWarning, "Supervisor", "IAssetProject", "updateProjOid",
               "While trying to update a definition, caught << " << e << ": " << why.text());
        // The connection is let go before the database may change to memory; the second run asks
        // for its own.
        db = nullptr;
        if (worthMemory(why) && moveToMemory(why))
            return updateProjOid(name, oid);
        return false;
    }
}

// Tells "no row" from "incomplete row": without a row it returns false with crc and version 0 and
// `name` untouched, while a row with both numbers 0 still returns true.
bool SQLiteAssetProjectStore::readRecord(uint32_t oid, QXString<char>& name, uint32_t& crc,
                                         uint32_t& version) {
    crc = 0;
    version = 0;
    CountedPointer<VDictionary> row;
    m_resources->query(assetProjectRowKey(oid), row, false);
    if (!row || row->empty())
        return false;
    crc = assetProjectColumn(*row, "crc");
    version = assetProjectColumn(*row, "version");
    auto found = row->find("name");
    name = found == row->end() ? QXString<char>() : found->second.toString();
    return true;
}

// The version decides whether anything is written, the crc whether the blob is part of it. The
// answer is true when a complete record stands in the store afterwards, also when the stored one
// was kept.
bool SQLiteAssetProjectStore::updateProj(uint32_t oid, const QXString<char>& name, uint32_t crc,
                                         uint32_t version, MemStorage& data, const OidSet& dependencies) {
    QX::MutexLock hold(m_mutex);
    if (!Init())
        return false;
    SmartPointer<SQLiteConnection> db;
    try {
        QXString<char> storedName;
        uint32_t storedCrc = 0;
        uint32_t storedVersion = 0;
        const bool rowExists = oid != 0 && readRecord(oid, storedName, storedCrc, storedVersion);
        const bool complete = rowExists && (storedCrc != 0 || storedVersion != 0);
        // With version 5 stored, an incoming 5 or 4 writes nothing and returns true, as the record
        // is complete; 6 goes on. Without a row the stored version counts as 0, so an incoming 0
        // returns false.
        if (!(storedVersion < version))
            return complete;
        VDictionary values;
        values["name"] = IVariant(name);
        values["crc"] = IVariant(static_cast<int32_t>(crc));
        values["version"] = IVariant(static_cast<int32_t>(version));
        // An equal crc leaves the data column out of the update, so the stored blob stays and is
        // not written again while name, version and dependencies change. An empty buffer is stored
        // as NULL, which doesBlobDataExist takes as no data.
        if (crc != storedCrc)
            values["data"] = data.m_buffer.empty() ? IVariant() : IVariant(data.m_buffer);
        db = SQLiteDB::getDB(m_databaseName)->connection(true);
        // A busy or failing database is an error here, never a silent success: every step is checked.
        if (db->beginTransaction() != 0)
            throw IException(IException::kSQLite, "Could not begin a transaction on " + m_databaseName);
        // A row that exists is updated even when its record is incomplete, so that an oid never gets a
        // second row.
        bool stored = false;
        if (rowExists) {
            stored = m_resources->update(assetProjectRowKey(oid), values);
        } else {
            values["oid"] = IVariant(static_cast<int32_t>(oid));
            stored = m_resources->create(values, nullptr);
        }
        // The old dependency rows must go before the new set is saved, or dependencies that the
        // new version dropped would remain.
        VDictionary where;
        where["epid"] = IVariant(static_cast<int32_t>(oid));
        where["type"] = IVariant(QXString<char>(RES_DEPENDENCY));
        if (!stored || !m_dependencies->remove(where) ||
            !m_dependencies->saveDependencies(oid, dependencies, RES_DEPENDENCY))
            throw IException(IException::kSQLite,
                             "Could not store project " + QXString<char>(std::to_string(oid)));
        if (db->endTransaction() != 0)
            throw IException(IException::kSQLite,
                             "Could not commit project " + QXString<char>(std::to_string(oid)));
        return true;
    } catch (const IException& e) {
        // Nothing of a failed update stays: the open transaction is rolled back.
        const LocalFailure why =
            db ? db->lastFailure() : LocalFailure::refused(m_settings->fileName(), e.message());
        if (db && db->inTransaction())
            db->execute("rollback transaction;");
        QX_LOG(AppLog::kWarning, "Supervisor", "IAssetProject", "updateProj",
               "While trying to update a definition, caught << " << e << ": " << why.text());
        db = nullptr;
        // The write is tried once more in memory, where a full, read-only or failing drive cannot refuse it.
        if (worthMemory(why) && moveToMemory(why))
            return updateProj(oid, name, crc, version, data, dependencies);
        return false;
    }
}

// The outputs are filled even when the answer is false for an incomplete record, so a caller can
// still read its name. With recordOnly, `dependencies` is left as it was.
bool SQLiteAssetProjectStore::loadProjInfo(uint32_t oid, QXString<char>& name, uint32_t& crc,
                                           uint32_t& version, OidSet& dependencies, bool recordOnly) {
    if (oid == 0)
        return false;
    QX::MutexLock hold(m_mutex);
    if (!Init())
        return false;
    if (!readRecord(oid, name, crc, version))
        return false;
    if (!recordOnly)
        m_dependencies->readDependencies(oid, dependencies, RES_DEPENDENCY);
    return crc != 0 || version != 0;
}

bool SQLiteAssetProjectStore::loadProj(uint32_t oid, QXString<char>& name, uint32_t& crc, uint32_t& version,
                                       MemStorage& data, OidSet& dependencies) {
    if (oid == 0)
        return false;
    QX::MutexLock hold(m_mutex);
    if (!Init())
        return false;
    crc = 0;
    version = 0;
    CountedPointer<VDictionary> row;
    // The last argument asks for the blob as well, which readRecord leaves out; this is why the
    // record is read here directly.
    m_resources->query(assetProjectRowKey(oid), row, true);
    if (!row || row->empty())
        return false;
    crc = assetProjectColumn(*row, "crc");
    version = assetProjectColumn(*row, "version");
    auto found = row->find("name");
    name = found == row->end() ? QXString<char>() : found->second.toString();
    ByteString blob;
    found = row->find("data");
    // A NULL column leaves `blob` empty, and `data` is then sized to 0 instead of keeping old
    // content.
    if (found != row->end() && found->second.type() == IVariant::kBlob)
        blob = found->second.toBlobRef();
    data.Size(static_cast<unsigned>(blob.size()));
    if (!blob.empty())
        std::memcpy(data.m_buffer.data(), blob.data(), blob.size());
    // Puts the position back to the start, so that the caller reads from the first byte.
    data.Seek(0, IFile::SeekStart);
    m_dependencies->readDependencies(oid, dependencies, RES_DEPENDENCY);
    return crc != 0 || version != 0;
}

// Two rows of one name give no clear answer, so they count as not found and `oid` stays untouched.
// The oid of an incomplete record is returned as well; its data has to be checked separately.
bool SQLiteAssetProjectStore::loadProjOid(const QXString<char>& name, uint32_t& oid) {
    QX::MutexLock hold(m_mutex);
    if (!Init())
        return false;
    VDictionary where;
    where["name"] = IVariant(name);
    SQLiteTable::RecordList records;
    m_resources->query(where, records, true);
    if (records.size() != 1 || !records.front())
        return false;
    oid = assetProjectColumn(*records.front(), "oid");
    return true;
}

bool SQLiteAssetProjectStore::eraseProj(uint32_t oid) {
    if (oid == 0)
        return false;
    QX::MutexLock hold(m_mutex);
    if (!Init())
        return false;
    VDictionary where;
    where["epid"] = IVariant(static_cast<int32_t>(oid));
    where["type"] = IVariant(QXString<char>(RES_DEPENDENCY));
    // Dependency rows are removed before the project row is looked for, so rows left behind
    // without a project go too. The answer tells whether a project row was found.
    m_dependencies->remove(where);
    QXString<char> name;
    uint32_t crc = 0;
    uint32_t version = 0;
    if (!readRecord(oid, name, crc, version))
        return false;
    m_resources->remove(assetProjectRowKey(oid));
    return true;
}

// Does not start the initialisation: before the table objects exist the answer is simply false.
bool SQLiteAssetProjectStore::dataExists(uint32_t oid) {
    return m_resources && m_resources->doesBlobDataExist(oid);
}

void SQLiteAssetProjectStore::deleteAllData() {
    if (!m_resources || !m_dependencies)
        return;
    m_dependencies->removeAll();
    m_resources->removeAll();
}
