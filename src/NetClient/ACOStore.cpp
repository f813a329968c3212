/*
 * Moves cached objects between proxies in memory and enciphered records in a file or SQLite store.
 * Reading goes from findRecord through the clear header, which decides whether the copy is wanted,
 * to a body tried with each cipher; writing runs encodeRecord and then storeRecord. The base class
 * keeps the proxy's header, flags and base checksum in step with what was stored, while the stores
 * deal only in bytes. init has to run before other calls: it checks the file layout version or
 * opens the table. The reading and writing algorithms and both init methods take sm_copLock.
 */
#include "NetClient/ACOStore.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "Net/Transport/ConnectionManager.h"
#include "NetClient/IAdmin.h"
#include "Platform/FileBytes.h"
#include "Utils/Crypto/ABlockCipherImpl.h"
#include "Utils/Crypto/QXBlockCipherProvider.h"
#include "Utils/Files/AtomicFileWriter.h"
#include "Utils/Files/IFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/SQLite/SQLiteRow.h"
#include "Utils/SQLite/SQLiteSchema.h"
#include "Utils/SQLite/SQLiteTable.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

using Header = ACachedObjectProxy::DataHeader;

// Fixed width with leading zeros, so oid 255 gives "000000ff". The file name and the row name are
// both built from it, so another format would no longer find the records already stored.
QXString<char> coStoreHex8(uint32_t oid) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", oid);
    return text;
}

QXString<char> coStoreFolder() {
    return IAdmin::sm_cacheRootDir + "/cco";
}

bool coStoreReadFile(const QXString<char>& path, ByteString& out) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    // A file that cannot be opened gives false, while an error during reading throws, so a partly
    // read record is not taken for a whole one.
    if (!file)
        return false;
    out.clear();
    unsigned char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        out.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    // Taken before fclose, which can itself change the system's last error.
    const LocalFailure why = LocalFailure::last(path);
    std::fclose(file);
    if (failed)
        throw IException(IException::kFile, "Cannot read " + why.text());
    return true;
}

} // namespace

// ---- records

ByteString ACOStore::encodeBody(const VDictionary& modules, const std::set<QXString<char>>& names) {
    MemStorage out(true);
    // The order is values, name count, names, and decodeBody reads back in exactly this order.
    out << static_cast<const VDictionary::base_type&>(modules);
    out << static_cast<unsigned int>(names.size());
    for (const QXString<char>& name : names)
        out << name;
    return out.m_buffer;
}

void ACOStore::decodeBody(const ByteString& clear, VDictionary& modules, std::set<QXString<char>>& names) {
    // Everything is decoded into locals and moved out only at the end. An exception halfway
    // therefore leaves the caller's values and names as they were, which lets readRecordBody try
    // the next cipher on the same outputs.
    MemStorage in(clear, false);
    VDictionary::base_type values;
    in >> values;
    unsigned int count = 0;
    in >> count;
    std::set<QXString<char>> read;
    for (unsigned int i = 0; i < count; ++i) {
        QXString<char> name;
        in >> name; // each name takes at least its length: a false count runs out of bytes, never memory
        read.insert(std::move(name));
    }
    static_cast<VDictionary::base_type&>(modules) = std::move(values);
    names = std::move(read);
}

ByteString ACOStore::encodeRecord(const ACachedObjectProxy& proxy) {
    Security::ABlockCipherImpl* cipher = ACachedObjectProxy::sm_BlockCiphers
                                             ? ACachedObjectProxy::sm_BlockCiphers->getDefaultCipher()
                                             : nullptr;
    if (!cipher)
        throw IException(IException::kTransform, "No cipher for cached objects");
    MemStorage out(true);
    // The header stays in clear so that readData can compare oid and revision before any
    // deciphering. readRecordHeader must read the same four fields in the same order.
    out << proxy.m_header.oid << proxy.m_header.ccoVersion << proxy.m_header.localRevision
        << proxy.m_header.generation;
    ByteString record = out.m_buffer;
    // A proxy without a dictionary is written as one with no values; setBase treats it the same
    // way, so the checksum matches the record.
    record += cipher->encipher(
        encodeBody(proxy.m_modules ? *proxy.m_modules : VDictionary(), proxy.m_changedNames));
    return record;
}

bool ACOStore::readRecordHeader(const ByteString& record, Header& header, uint64_t& bodyStart) {
    try {
        MemStorage in(record, false);
        // Read into a local first, so a record that ends early leaves the caller's header and
        // bodyStart unchanged.
        Header read;
        in >> read.oid >> read.ccoVersion >> read.localRevision >> read.generation;
        header = read;
        // The body's start is taken from the stream position after the fourth field, so no fixed
        // header length is assumed.
        bodyStart = in.Tell();
        return true;
    } catch (const IException&) {
        return false;
    }
}

bool ACOStore::readRecordBody(const ByteString& record, uint64_t bodyStart, VDictionary& modules,
                              std::set<QXString<char>>& names, const QXString<char>& type) {
    const Security::QXBlockCipherProvider* ciphers = ACachedObjectProxy::sm_BlockCiphers.get();
    // A start beyond the end would make substr throw; a start equal to the size passes and yields
    // an empty body.
    if (!ciphers || bodyStart > record.size())
        return false;
    const ByteString body = record.substr(static_cast<size_t>(bodyStart));
    // The record does not say which cipher wrote it, so a cipher is accepted when its output
    // decodes without an exception. If the second of three fits, index 0 fails and is logged,
    // index 1 returns true and index 2 is not tried.
    for (int i = 0; i < ciphers->getCipherCount(); ++i) {
        Security::ABlockCipherImpl* cipher = ciphers->getCipher(i);
        if (!cipher)
            continue;
        try {
            decodeBody(cipher->decipher(body), modules, names);
            return true;
        } catch (const IException& e) {
            QX_LOG(AppLog::kNote, "Database", "ACachedObjectProxy", "readData", type << ": Caught " << e);
        } catch (const std::exception& e) {
            QX_LOG(AppLog::kWarning, "Database", "ACachedObjectProxy", "readData",
                   type << ": Caught std_exception: " << e.what());
        } catch (...) {
            // A failure of whatever kind only ends this attempt; the loop goes on with the next
            // cipher.
            QX_LOG(AppLog::kWarning, "Database", "ACachedObjectProxy", "readData",
                   "Caught unknown exception!");
        }
    }
    return false;
}

// ---- the shared algorithms

void ACOStore::removeDamaged(const QXString<char>& type, uint32_t oid) {
    QX_LOG(AppLog::kWarning, "Database", "ACachedObjectProxy", "readData",
           "Removing cached " << type << " object for user " << oid);
    // A failed removal is logged and goes no further, so readData can still answer false to its
    // caller.
    try {
        removeRecord(type, oid);
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Database", "ACachedObjectProxy", "readData", "Caught " << e);
    }
}

void ACOStore::setBase(ACachedObjectProxy* proxy) {
    // The checksum covers the values the proxy holds at this moment, so callers assign m_modules
    // first and call this only after a load, a reset or a successful store.
    proxy->m_baseCrc = ACachedObjectProxy::crc32(proxy->m_modules ? *proxy->m_modules : VDictionary());
    proxy->m_based = true;
    proxy->m_savedNames.clear();
}

bool ACOStore::readCopy(const QXString<char>& type, uint32_t oid, Header& header, VDictionary& modules,
                        std::set<QXString<char>>& names) {
    QX::MutexLock hold(ACachedObjectProxy::sm_copLock);
    // The file store uses the type as a folder name, so it is checked before a path is built from
    // it.
    if (!ACachedObjectProxy::isValidType(type))
        return false;
    ByteString record;
    try {
        if (!findRecord(type, oid, record))
            return false;
    } catch (const IException& e) {
        QX_LOG(AppLog::kNote, "Database", "ACachedObjectProxy", "readData", "Caught " << e);
        return false;
    }
    Header stored;
    uint64_t bodyStart = 0;
    // A record filed under one oid but naming another is refused here without being removed,
    // unlike in readData.
    if (!readRecordHeader(record, stored, bodyStart) || stored.oid != oid)
        return false;
    if (!readRecordBody(record, bodyStart, modules, names, type))
        return false;
    // Set last, so the caller's header changes only when the body was read too.
    header = stored;
    return true;
}

bool ACOStore::readData(ACachedObjectProxy* proxy, Header& header) {
    // writeData calls this method while it holds the same lock, so sm_copLock must allow the same
    // thread to lock it again.
    QX::MutexLock hold(ACachedObjectProxy::sm_copLock);
    const QXString<char> type = proxy->m_type;
    if (!ACachedObjectProxy::isValidType(type))
        return false;
    ByteString record;
    try {
        if (!findRecord(type, header.oid, record)) {
            // A header with both numbers at 0 means the caller knows no copy yet, so the proxy
            // starts out empty and clean. With other numbers its present values are left alone.
            // The answer is false in both cases, since nothing was loaded.
            if (header.ccoVersion == 0 && header.localRevision == 0) {
                proxy->m_modules = CountedPointer<VDictionary>(new VDictionary);
                proxy->m_changedNames.clear();
                proxy->m_stale = false;
                proxy->m_dirty = false;
                setBase(proxy);
            }
            return false;
        }
    } catch (const IException& e) {
        // A failed lookup does not show that the record is absent, so the proxy is not emptied
        // here.
        QX_LOG(AppLog::kNote, "Database", "ACachedObjectProxy", "readData", "Caught " << e);
        return false;
    }
    Header stored;
    uint64_t bodyStart = 0;
    if (!readRecordHeader(record, stored, bodyStart)) {
        QX_LOG(AppLog::kNote, "Database", "ACachedObjectProxy", "readData",
               "Caught a record shorter than its header");
        removeDamaged(type, header.oid);
        return false;
    }
    if (stored.oid != header.oid) {
        QX_LOG(AppLog::kError, "IAdmin", "CachedObjectProxy", "readData", "Corrupt header");
        removeDamaged(type, header.oid);
        return false;
    }
    // False here means that the caller's copy is at least as recent, not that the record is
    // missing or damaged; the proxy and the record both stay.
    if (!stored.newerThan(header))
        return false;
    // A new dictionary is filled, so the proxy's own stays whole until the swap below.
    CountedPointer<VDictionary> modules(new VDictionary);
    std::set<QXString<char>> names;
    const bool read = readRecordBody(record, bodyStart, *modules, names, type);
    if (!read) {
        modules = CountedPointer<VDictionary>(new VDictionary);
        names.clear();
    }
    // These steps also run when no cipher could read the body: the proxy then takes the stored
    // header with empty values, and the method still ends with false.
    proxy->m_modules = modules;
    proxy->m_changedNames = std::move(names);
    header = stored;
    proxy->m_header = stored;
    proxy->m_stale = false;
    proxy->m_dirty = false;
    // Has to come after m_modules is replaced, because the checksum is taken from the proxy's
    // current values.
    setBase(proxy);
    if (ConnectionManager::sm_trace) {
        QXString<char> list;
        for (const auto& entry : *proxy->m_modules)
            list += "\n\t" + entry.first; // names only: values stay out of the log
        QX_LOG(AppLog::kDebug, "IAdmin", "ACachedObjectProxy", "readData",
               type << " map for " << stored.oid << list);
    }
    if (!read) {
        // A copy nobody can read is no found copy: the next check against the server brings it back whole.
        removeDamaged(type, stored.oid);
        return false;
    }
    return true;
}

bool ACOStore::writeData(ACachedObjectProxy* proxy) {
    QX::MutexLock hold(ACachedObjectProxy::sm_copLock);
    if (!ACachedObjectProxy::isValidType(proxy->m_type))
        return false;
    // Stale means that another proxy of the same type and oid has stored since. A stale copy with
    // local revisions of its own is refused outright; one at localRevision 0 goes on to be
    // compared with the stored header.
    if (proxy->m_stale) {
        if (proxy->m_header.localRevision != 0)
            return false;
        const Header remembered = proxy->m_header;
        // With a header of zeros, readData loads whatever stored copy ranks above nothing, so
        // m_header then shows what the store holds.
        proxy->m_header.ccoVersion = 0;
        proxy->m_header.localRevision = 0;
        proxy->m_header.generation = 0;
        Header probe = proxy->m_header;
        readData(proxy, probe);
        // If the store holds something newer than the remembered header, the write is refused and
        // the proxy keeps the stored copy just loaded.
        if (proxy->m_header.newerThan(remembered))
            return false;
        proxy->m_header.oid = remembered.oid;
        proxy->m_header.ccoVersion = remembered.ccoVersion;
        proxy->m_header.generation = remembered.generation;
        // The remembered localRevision is 0 on this path, so the record is written with
        // localRevision 1.
        proxy->m_header.localRevision = remembered.localRevision + 1;
    }
    try {
        // Encoded only now, because the header fields set above are part of the record.
        const ByteString record = encodeRecord(*proxy);
        // A plain false is turned into an exception so that both ways a store can report failure
        // end in the same handler.
        if (!storeRecord(proxy->m_type, proxy->m_header.oid, record))
            throw IException(IException::kFile, "The store refused the record");
    } catch (const IException& e) {
        // The copy in memory and the old record stay: they may be the only ones left.
        QX_LOG(AppLog::kNote, "Database", "ACachedObjectProxy", "writeData", "Caught " << e);
        return false;
    } catch (const std::exception& e) {
        QX_LOG(AppLog::kWarning, "Database", "ACachedObjectProxy", "writeData",
               "Caught std_exception: " << e.what());
        return false;
    }
    // Reached only after a successful store; clearing the flags earlier would make unsaved changes
    // look saved.
    proxy->m_dirty = false;
    proxy->m_stale = false;
    setBase(proxy);
    // Other live proxies of the same object now hold an outdated copy. If two proxies share oid 7
    // and the first stores, the second becomes stale; with localRevision 2 its own writeData is
    // refused until the flag is cleared, as readData does when it loads a copy.
    for (ACachedObjectProxy* other : ACachedObjectProxy::sm_active)
        if (other != proxy && other->m_type == proxy->m_type && other->m_header.oid == proxy->m_header.oid)
            other->m_stale = true;
    return true;
}

// ---- file store

QXString<char> COFSStore::objectPath(const QXString<char>& type, uint32_t oid) {
    return coStoreFolder() + "/" + type + "/" + coStoreHex8(oid) + ".bin";
}

void COFSStore::init() {
    namespace fs = std::filesystem;
    QX::MutexLock hold(ACachedObjectProxy::sm_copLock);
    const fs::path folder(coStoreFolder().c_str());
    const QXString<char> versionPath = coStoreFolder() + "/version";
    std::error_code error;
    fs::create_directories(folder, error);
    // Stays 0 when there is no version file but the folder has contents, so such a folder differs
    // from kVersion and is purged below.
    uint32_t version = 0;
    ByteString bytes;
    bool present = false;
    try {
        present = coStoreReadFile(versionPath, bytes);
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "initialize", "Caught " << e);
        return; // unreadable: nothing is purged
    }
    if (present) {
        try {
            MemStorage in(bytes, false);
            in >> version;
        } catch (const IException&) {
            QX_LOG(AppLog::kWarning, "IAdmin", "ACachedObjectProxy", "initialize",
                   "Unreadable cache version; keeping the cache");
            return;
        }
    } else {
        // No version: a first start when the folder holds nothing, else a layout older than versions.
        bool empty = true;
        for (const auto& entry : Platform::FolderEntries(folder, error)) {
            (void)entry;
            empty = false;
            break;
        }
        if (empty) {
            MemStorage out(true);
            out << kVersion;
            AtomicFileWriter::replace(versionPath, out.m_buffer.data(), out.m_buffer.size());
            return;
        }
    }
    // The test is for equality, so with kVersion at 6 a folder marked 5 and one marked 7 are both
    // purged.
    if (version == kVersion)
        return;
    QX_LOG(AppLog::kNote, "IAdmin", "ACachedObjectProxy", "initialize",
           "Purging cache version " << version << ".  Creating new version " << kVersion);
    // The version file goes with the rest and is written again last. If the purge stops halfway,
    // the next start finds either the old version or leftovers without one, and purges again.
    for (const auto& entry : Platform::FolderEntries(folder, error))
        fs::remove_all(entry.path(), error);
    fs::create_directories(folder, error);
    MemStorage out(true);
    out << kVersion;
    AtomicFileWriter::replace(versionPath, out.m_buffer.data(), out.m_buffer.size());
}

bool COFSStore::findRecord(const QXString<char>& type, uint32_t oid, ByteString& record) {
    std::error_code error;
    // The type's folder is made on a lookup as well. An error here is not reported; the open that
    // follows then fails and gives false.
    std::filesystem::create_directories((coStoreFolder() + "/" + type).c_str(), error);
    return coStoreReadFile(objectPath(type, oid), record);
}

bool COFSStore::storeRecord(const QXString<char>& type, uint32_t oid, const ByteString& record) {
    std::error_code error;
    std::filesystem::create_directories((coStoreFolder() + "/" + type).c_str(), error);
    if (AtomicFileWriter::replace(objectPath(type, oid), record.data(), record.size()))
        return true;
    // This store reports a failed write by throwing, with the system's reason in the text;
    // writeData logs it and returns false.
    throw IException(IException::kFile, "Cannot write " + LocalFailure::last(objectPath(type, oid)).text());
}

void COFSStore::removeRecord(const QXString<char>& type, uint32_t oid) {
    IFile::remove(objectPath(type, oid));
}

// ---- SQLite store

COSQLiteStore::COSQLiteStore(const SmartPointer<SQLiteConnectionInfo>& info) : m_info(info) {}

COSQLiteStore::~COSQLiteStore() = default;

void COSQLiteStore::init() {
    QX::MutexLock hold(ACachedObjectProxy::sm_copLock);
    // Registration comes first because getDB finds the database by name, and the file is checked
    // before makeTable opens a connection to it.
    SQLiteDB::registerDB(m_info);
    SQLiteDB::getDB(m_info->name())->checkFile();
    LocalFailure why;
    if (makeTable(why))
        return;
    QX_LOG(AppLog::kError, "IAdmin", "COSQLiteStore", "init",
           "Cannot make the cached-object table of " << m_info->name() << ": " << why.text());
    // If this fails as well, m_table stays null: lookups and stores throw, which the shared
    // algorithms turn into false, and removals do nothing.
    if (!moveToMemory(why))
        QX_LOG(AppLog::kError, "IAdmin", "COSQLiteStore", "init",
               "The cached objects cannot be kept, not even in memory");
}

bool COSQLiteStore::inMemory() const {
    return SQLiteDB::getDB(m_info->name())->inMemory();
}

QXString<char> COSQLiteStore::fileName() const {
    return m_info->fileName();
}

bool COSQLiteStore::makeTable(LocalFailure& why) {
    try {
        SmartPointer<SQLiteConnection> connection = SQLiteDB::getDB(m_info->name())->connection(true);
        // An existing table stays as it is.
        if (connection->execute(
                "CREATE TABLE IF NOT EXISTS cached_objects ( type text,name text,data blob ); ") != 0) {
            why = connection->lastFailure();
            return false;
        }
        // Every store deletes and every read looks up one object by type and name; without an index each of
        // them scans the whole table. A store made before the index existed gets it here, on its next open.
        if (connection->execute(
                "CREATE INDEX IF NOT EXISTS cached_objects_type_name ON cached_objects (type, name);") != 0)
            QX_LOG(AppLog::kError, "IAdmin", "COSQLiteStore", "init",
                   "Could not index the cached-object table of " << m_info->name() << ": "
                                                                 << connection->lastFailure().text());
        // A failed index was only logged, since lookups work without it, just more slowly. When
        // this runs again after a move to memory, it replaces m_table and registers a new schema
        // under the same name.
        SmartPointer<SQLiteSchema> schema(new SQLiteSchema(m_info->name()));
        m_table = SmartPointer<SQLiteTable>(new SQLiteTable(m_info->name(), "cached_objects"));
        schema->registerTable(m_table.get());
        SQLiteSchema::registerSchema(schema);
        return true;
    } catch (const IException& e) {
        // Turned into a LocalFailure so that init and moveToMemory handle exceptions and failed
        // statements alike.
        why = LocalFailure::refused(m_info->fileName(), e.message());
        return false;
    }
}

bool COSQLiteStore::moveToMemory(const LocalFailure& why) {
    SmartPointer<SQLiteDB> database = SQLiteDB::getDB(m_info->name());
    // The switch must succeed before the table is made, or makeTable would run against the file
    // that has just failed.
    if (!database->keepInMemory(why))
        return false;
    if (why.lasts())
        why.noteDrive("data folder", "This run keeps the learner's data in memory: it reaches the course "
                                     "server while this computer is connected to it.");
    LocalFailure again;
    if (makeTable(again))
        return true;
    QX_LOG(AppLog::kError, "IAdmin", "COSQLiteStore", "init",
           "Cannot make the cached-object table in memory: " << again.text());
    // Drops the wrapper made for the file, so later calls see that no table is open instead of
    // querying one that the memory database lacks.
    m_table = SmartPointer<SQLiteTable>();
    return false;
}

namespace {

// The keys are the table's column names. Lookup, removal and insertion all use this one function,
// so they address the same row.
VDictionary coStoreCriteria(const QXString<char>& type, uint32_t oid) {
    VDictionary criteria;
    criteria["name"] = IVariant(coStoreHex8(oid));
    criteria["type"] = IVariant(type);
    return criteria;
}

} // namespace

bool COSQLiteStore::findRecord(const QXString<char>& type, uint32_t oid, ByteString& record) {
    // Thrown rather than answered with false, because false means no record, and readData would
    // then empty a proxy whose header is 0.
    if (!m_table)
        throw IException(IException::kSQLite, "The cached-object table is not open");
    SQLiteTable::RowList rows;
    if (!m_table->queryWithBlob(coStoreCriteria(type, oid), rows, true) || rows.empty())
        return false;
    CountedPointer<VDictionary>& properties = rows.front()->properties();
    // A row whose data is null or not a blob still counts as found, with empty bytes.
    // readRecordHeader then fails on them, and readData removes the row as damaged.
    record.clear();
    if (properties) {
        const auto data = properties->find("data");
        if (data != properties->end() && data->second.type() == IVariant::kBlob)
            record = data->second.toBlobRef();
    }
    return true;
}

bool COSQLiteStore::tryStore(const QXString<char>& type, uint32_t oid, const ByteString& record,
                             LocalFailure& why) {
    SmartPointer<SQLiteConnection> db = SQLiteDB::getDB(m_info->name())->connection(true);
    // The failure is read before the rollback, which would replace it.
    auto fail = [&](const char* step) {
        why = db->lastFailure();
        QX_LOG(AppLog::kWarning, "Database", "COSQLiteStore", "storeRecord",
               "Could not " << step << " " << type << " " << coStoreHex8(oid) << " in " << m_info->name()
                            << ": " << why.text());
        // A failed begin leaves no transaction open, so there may be nothing to roll back.
        if (db->inTransaction())
            db->execute("rollback transaction;");
        // The constant false lets each failing step log, roll back and leave with a single return.
        return false;
    };
    try {
        if (db->beginTransaction() != 0)
            return fail("begin a transaction for");
        // The insert needs the two key columns as well as the data, so it starts from the same
        // criteria as the removal.
        VDictionary values = coStoreCriteria(type, oid);
        values["data"] = record.empty() ? IVariant() : IVariant(record);
        // The removal keeps the table at one row per object. Both steps share the transaction, so
        // if the insert fails, the rollback brings the old row back.
        if (!m_table->remove(coStoreCriteria(type, oid)) || !m_table->create(values, nullptr))
            return fail("store");
        // A commit can still fail after both statements succeeded, for instance on a full disk, so
        // the record counts as stored only after this.
        if (db->endTransaction() != 0)
            return fail("commit");
        return true;
    } catch (const IException& e) {
        // Called for its log line, its rollback and the reason it puts in why; its result is not
        // needed.
        fail("store");
        // The exception's text is used only when the connection gave no failure or an unspecific
        // one, so a precise reason such as a damaged file survives for storeRecord to act on.
        if (!why.failed() || why.kind() == LocalFailure::Kind::kOther)
            why = LocalFailure::refused(m_info->fileName(), e.message());
        return false;
    }
}

bool COSQLiteStore::storeRecord(const QXString<char>& type, uint32_t oid, const ByteString& record) {
    if (!m_table)
        throw IException(IException::kSQLite, "The cached-object table is not open");
    LocalFailure why;
    if (tryStore(type, oid, record, why))
        return true;
    // A drive that refuses the file for good, or a file found damaged: the run goes on in memory, and the
    // record is stored there (a damaged file is set aside at the next start).
    const bool movable = why.lasts() || why.kind() == LocalFailure::Kind::kDamaged;
    // The conditions run in order: a database already in memory is not moved again, and the second
    // attempt needs the table that moveToMemory has just made. On a drive that stays read-only,
    // the first attempt fails, the move succeeds, and the second attempt stores the record in
    // memory and returns true.
    if (movable && !SQLiteDB::getDB(m_info->name())->inMemory() && moveToMemory(why) &&
        tryStore(type, oid, record, why))
        return true;
    // Carries the reason of the latest attempt, since a second tryStore overwrites why. writeData
    // catches this, so the proxy stays dirty and keeps its changes.
    throw IException(IException::kSQLite,
                     "Could not store " + type + " " + coStoreHex8(oid) + ": " + why.text());
}

void COSQLiteStore::removeRecord(const QXString<char>& type, uint32_t oid) {
    // Without an open table there is nothing to remove, so this returns quietly where findRecord
    // and storeRecord throw.
    if (m_table)
        m_table->remove(coStoreCriteria(type, oid));
}
