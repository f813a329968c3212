// ACOStore: where cached objects (ACachedObjectProxy) are kept between runs, one record per type and oid. A
// record is the header (oid, ccoVersion, localRevision, generation: four compact integers, in clear) and
// the body (the values and the changed names, in the compact Storage encoding) enciphered with the default
// cipher of ACachedObjectProxy::sm_BlockCiphers; readers try every cipher in turn.
//
// The algorithms are shared here; a store only finds, replaces and removes record bytes. COFSStore keeps one
// file per object, COSQLiteStore one row per object. Callers hold ACachedObjectProxy::sm_copLock.
#pragma once

#include <set>

#include "NetClient/ACachedObjectProxy.h"
#include "Utils/Files/LocalFailure.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class ACOStore : public SmartBody {
public:
    ~ACOStore() override = default;

    virtual void init() = 0;
    // Reads the stored copy of the proxy's type and the header's oid into the proxy when it is newer than
    // `header`; true when the proxy now holds a stored copy (a record no cipher reads is removed and gives
    // false). With no record and a header of ccoVersion and localRevision 0 the proxy is emptied, clean.
    virtual bool readData(ACachedObjectProxy* proxy, ACachedObjectProxy::DataHeader& header);
    // Stores the proxy's copy under its type and oid; true when stored. A failure keeps the proxy's values,
    // changed names and dirty flag, and the old record.
    virtual bool writeData(ACachedObjectProxy* proxy);
    // The stored copy of (type, oid) without touching any proxy; false when there is none or it cannot be
    // read whole (nothing is removed).
    bool readCopy(const QXString<char>& type, uint32_t oid, ACachedObjectProxy::DataHeader& header,
                  VDictionary& modules, std::set<QXString<char>>& names);

    // The record of a copy, and its readers (also used on bytes from outside: peers, damaged files).
    static ByteString encodeRecord(const ACachedObjectProxy& proxy);
    // The header of a record, and where its body starts; false when the bytes hold no whole header.
    static bool readRecordHeader(const ByteString& record, ACachedObjectProxy::DataHeader& header,
                                 uint64_t& bodyStart);
    // Deciphers the body with each cipher in turn into `modules` and `names`; false when none reads it.
    static bool readRecordBody(const ByteString& record, uint64_t bodyStart, VDictionary& modules,
                               std::set<QXString<char>>& names, const QXString<char>& type);
    // The clear body alone (the values, then the changed names), and its reader (IException on bad data).
    static ByteString encodeBody(const VDictionary& modules, const std::set<QXString<char>>& names);
    static void decodeBody(const ByteString& clear, VDictionary& modules, std::set<QXString<char>>& names);

protected:
    // The stored record of (type, oid): true with its bytes, false when there is none. IException on a
    // failure to read.
    virtual bool findRecord(const QXString<char>& type, uint32_t oid, ByteString& record) = 0;
    // Replaces the record of (type, oid) whole; false (or IException) when it could not, the old one kept.
    virtual bool storeRecord(const QXString<char>& type, uint32_t oid, const ByteString& record) = 0;
    virtual void removeRecord(const QXString<char>& type, uint32_t oid) = 0;

private:
    void removeDamaged(const QXString<char>& type, uint32_t oid);
    // The proxy's values are now those of the store: they become what its later changes are based on.
    static void setBase(ACachedObjectProxy* proxy);
};

// One enciphered file per object: "<cache>/cco/<type>/%08x.bin", and "<cache>/cco/version" holding the
// layout version 6.
class COFSStore : public ACOStore {
public:
    static constexpr uint32_t kVersion = 6;

    void init() override;
    // "<cache>/cco/<type>/%08x.bin".
    static QXString<char> objectPath(const QXString<char>& type, uint32_t oid);

protected:
    bool findRecord(const QXString<char>& type, uint32_t oid, ByteString& record) override;
    bool storeRecord(const QXString<char>& type, uint32_t oid, const ByteString& record) override;
    void removeRecord(const QXString<char>& type, uint32_t oid) override;
};

class SQLiteConnectionInfo;
class SQLiteTable;

// One row per object in the table "cached_objects" (type text, name text: "%08x" of the oid, data blob).
// A write deletes the rows of (type, name) and inserts one in a single transaction.
class COSQLiteStore : public ACOStore {
public:
    explicit COSQLiteStore(const SmartPointer<SQLiteConnectionInfo>& info);
    ~COSQLiteStore() override;

    // Registers the database, sets a damaged file aside (SQLiteDB::checkFile) and makes the table; a file
    // where the table cannot be made leaves the database in memory for the run, said once for its drive.
    void init() override;
    // Whether the database is kept in memory this run; the file it was registered with.
    bool inMemory() const;
    QXString<char> fileName() const;

protected:
    bool findRecord(const QXString<char>& type, uint32_t oid, ByteString& record) override;
    // One transaction; a drive that refuses it for good (full, read-only, failing) or a damaged file moves
    // the database to memory and the record is stored there. Throws IException 2048 with the reason
    // otherwise.
    bool storeRecord(const QXString<char>& type, uint32_t oid, const ByteString& record) override;
    void removeRecord(const QXString<char>& type, uint32_t oid) override;

private:
    // Makes the table and its index and the table's wrapper; false with `why` when the table cannot be made.
    bool makeTable(LocalFailure& why);
    bool tryStore(const QXString<char>& type, uint32_t oid, const ByteString& record, LocalFailure& why);
    // Moves the database to memory after `why` and makes the table there; true when that worked.
    bool moveToMemory(const LocalFailure& why);

    SmartPointer<SQLiteConnectionInfo> m_info;
    SmartPointer<SQLiteTable> m_table;
};
