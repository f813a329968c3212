/*
 * Keeps learners' activity records in an SQLite table and writes them as JSON into the state's
 * dump. A record is stored as the bytes that arrived, together with their byte order, and a digest
 * makes a repeated one a no-op. For the dump, each row's bytes are wrapped in a rebuilt message
 * and parsed by the same read function that takes a record from a request. The table and the dump
 * section are set up by open, which must therefore run before anything is kept.
 */
#include "CourseServer/SuperLogRecords.h"

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <chrono>
#include <vector>

#include "AppFramework/Communication/Automation/JsonValue.h"
#include "CourseServer/CourseState.h"
#include "CourseServer/DumpJson.h"
#include "Net/Wire/Request.h"
#include "Supervisor/Api/SuperLog.h"
#include "Supervisor/Log/SuperLog.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace {

// The UNIQUE digest is what makes INSERT OR IGNORE skip a repeated record. The byte_order column
// holds 1 for little-endian and 0 for big-endian.
constexpr const char* kRecordsSchema = R"sql(
CREATE TABLE IF NOT EXISTS superlog_records (
    id INTEGER PRIMARY KEY,
    digest TEXT NOT NULL UNIQUE,
    oid INTEGER NOT NULL REFERENCES learners(oid),
    session TEXT NOT NULL,
    arrived INTEGER NOT NULL,
    address TEXT NOT NULL,
    byte_order INTEGER NOT NULL,
    record BLOB NOT NULL
);
)sql";

// The names of the message kept records are read back from.
constexpr const char* kStoredInterface = "SuperLog";
constexpr const char* kStoredCommand = "record";

IVariant recordText(const std::string& s) {
    return IVariant(QXString<char>(s));
}

IVariant recordInteger(int64_t n) {
    return IVariant(static_cast<long long>(n));
}

// What makes a record the same one: its learner, its session and its bytes in their byte order.
std::string recordDigest(const SuperLogRecords::Received& r) {
    CryptoPP::SHA256 sha;
    // Each part is preceded by its length, so neighbouring parts cannot run together: session "ab"
    // with bytes "c" hashes differently from session "a" with bytes "bc".
    const auto add = [&sha](const void* data, size_t size) {
        const uint64_t length = size;
        sha.Update(reinterpret_cast<const CryptoPP::byte*>(&length), sizeof length);
        sha.Update(reinterpret_cast<const CryptoPP::byte*>(data), size);
    };
    add(&r.learner, sizeof r.learner);
    add(r.session.data(), r.session.size());
    // The same bytes mean other numbers in the other byte order, so the order counts. Arrival time
    // and address are left out: a record sent again later or from elsewhere is still the same one.
    const unsigned char order = r.order == ByteOrder::LittleEndian ? 1 : 0;
    add(&order, 1);
    add(r.bytes.data(), r.bytes.size());
    CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
    sha.Final(digest);
    std::string text;
    // Each Crypto++ stage owns the one attached to it, so nothing is deleted here. The result is
    // 64 lower-case hex digits.
    CryptoPP::StringSource(digest, sizeof digest, true,
                           new CryptoPP::HexEncoder(new CryptoPP::StringSink(text), false));
    return text;
}

// Writes the value in the given order whatever the host's own: 0x00000102 becomes 02 01 00 00 in
// little-endian and 00 00 01 02 in big-endian. The four bytes must already exist.
void storeU32(ByteString& bytes, size_t at, uint32_t value, ByteOrder::Endian order) {
    for (int i = 0; i < 4; ++i) {
        const int shift = order == ByteOrder::LittleEndian ? 8 * i : 8 * (3 - i);
        bytes[at + i] = static_cast<unsigned char>(value >> shift);
    }
}

json_value* recordJson(const ISuperLogRecord& record) {
    json_value* out = json_object_new(0);
    json_object_push(out, "start", json_integer_new(static_cast<int64_t>(record.m_startTime)));
    json_object_push(out, "activity", DumpJson::text(record.m_activityName));
    json_object_push(out, "category", DumpJson::text(record.m_activityCategory));
    json_object_push(out, "difficulty", json_integer_new(record.m_activityDifficulty));
    json_object_push(out, "scoring", DumpJson::text(record.m_activityScoring));
    json_object_push(out, "scored", json_boolean_new(record.m_flag ? 1 : 0));
    json_value* entries = json_array_new(record.m_entries.size());
    for (const CountedPointer<ISuperLogEntry>& entry : record.m_entries) {
        // An absent entry is written as null, so the others keep their positions.
        if (!entry) {
            json_array_push(entries, json_null_new());
            continue;
        }
        QXString<char> type;
        superengine::SuperLogTypes::typeToString(type, entry->m_eventType);
        json_value* item = json_object_new(0);
        json_object_push(item, "name", DumpJson::text(entry->m_name));
        json_object_push(item, "type", DumpJson::text(type));
        json_object_push(item, "code", json_integer_new(entry->m_eventType));
        json_object_push(item, "offset", json_integer_new(entry->m_offset));
        // Offsets count from the record's start: start 1000 and offset 25 give 1025. The start is
        // widened first, so the sum is formed in 64 bits.
        json_object_push(item, "time",
                         json_integer_new(static_cast<int64_t>(record.m_startTime) + entry->m_offset));
        json_object_push(item, "data", DumpJson::variant(entry->m_data));
        json_array_push(entries, item);
    }
    json_object_push(out, "entries", entries);
    return out;
}

// The "superlog" section: every record in arrival order.
json_value* dumpRecords(const CourseState& state) {
    json_value* records = json_array_new(0);
    SmartPointer<SQLiteConnection> db = state.connection();
    // The left join keeps records whose learner has no row, with an empty login. The columns are
    // read by position below, so the SELECT order and the indexes must change together.
    CourseState::Statement rows(
        db->prepare(
            "SELECT r.id, r.oid, COALESCE(l.name, ''), r.session, r.arrived, r.address, r.byte_order, "
            "r.record FROM superlog_records r LEFT JOIN learners l ON l.oid = r.oid ORDER BY r.id"),
        {});
    for (std::vector<IVariant> row; rows.next(row);) {
        if (row.size() < 8)
            continue;
        json_value* item = json_object_new(0);
        json_object_push(item, "id", json_integer_new(row[0].toInt64()));
        json_object_push(item, "learner", json_integer_new(row[1].toInt64()));
        json_object_push(item, "login", DumpJson::text(row[2].toString()));
        json_object_push(item, "session", DumpJson::text(row[3].toString()));
        json_object_push(item, "arrived", json_integer_new(row[4].toInt64()));
        json_object_push(item, "address", DumpJson::text(row[5].toString()));
        // A fresh record for each row, so nothing of an earlier one shows through.
        ISuperLogRecord record;
        try {
            // A record that cannot be decoded spoils only its own row, which gets a null record
            // and the error text while the dump goes on.
            SuperLogRecords::decode(row[6].toInt32() == 0 ? ByteOrder::BigEndian : ByteOrder::LittleEndian,
                                    row[7].toBlob(), record);
            json_object_push(item, "record", recordJson(record));
        } catch (const IException& e) {
            json_object_push(item, "record", json_null_new());
            json_object_push(item, "error", DumpJson::text(e.message()));
        }
        json_array_push(records, item);
    }
    return records;
}

} // namespace

// The schema creates the table only if it is missing, so this can run on a state that already
// holds records.
void SuperLogRecords::open(CourseState& state) {
    state.ensureSchema(kRecordsSchema);
    state.addDumpSection("superlog", &dumpRecords);
}

// The order and types of the reads are the record's format. Kept records pass through here too, so
// a change affects what is already stored as well as what arrives.
void SuperLogRecords::read(Request& r, ISuperLogRecord& record) {
    // The start travels as an unsigned int, so it is read into one and then assigned to the
    // member.
    unsigned int start = 0;
    r >> start >> record.m_activityName >> record.m_activityCategory >> record.m_activityDifficulty >>
        record.m_activityScoring;
    record.m_startTime = start;
    record.m_entries.clear();
    // Every entry takes at least its present flag.
    const uint32_t count = r.readCount(Request::kVector, 1);
    {
        // The scope covers the entries only; it must end before the closing flag, which belongs to
        // the record and not to the sequence.
        Request::SequenceScope inside(r);
        for (uint32_t i = 0; i < count; ++i) {
            bool present = false;
            r >> present;
            if (!present) {
                // An empty pointer holds the absent entry's place.
                record.m_entries.emplace_back();
                continue;
            }
            CountedPointer<ISuperLogEntry> entry(new ISuperLogEntry());
            r >> entry->m_name >> entry->m_eventType >> entry->m_offset >> entry->m_data;
            record.m_entries.push_back(entry);
        }
    }
    r >> record.m_flag;
}

void SuperLogRecords::decode(ByteOrder::Endian order, const ByteString& bytes, ISuperLogRecord& record) {
    // A message of the sender's byte order around the kept bytes: header, names, the record, the end marker.
    const std::string names = std::string(kStoredInterface) + kStoredCommand;
    const unsigned char end[4] = {Request::kEnd, 'E', 'N', 'D'};
    // The header starts as zeros and is filled in by offset; the names, the record and the end
    // marker are appended behind it.
    ByteString message(Request::cm_hdrSize, 0);
    message[0] = 'Q';
    message[1] = 'X';
    // Must agree with the order given to storeU32 below, since it tells how the header's numbers
    // and the record's bytes are to be read.
    message[2] = order == ByteOrder::LittleEndian ? 1 : 0;
    message.append(reinterpret_cast<const unsigned char*>(names.data()), names.size());
    message.append(bytes);
    message.append(end, sizeof end);
    // Possible only now that everything is appended: the size counts the whole message. Around a
    // 100-byte record that is the header plus 118, from 14 bytes of names and 4 of end marker.
    storeU32(message, 4, static_cast<uint32_t>(message.size()), order);
    // The two names stand together without a separator; the lengths 8 and 6 are what divides
    // "SuperLogrecord".
    storeU32(message, 8, static_cast<uint32_t>(std::char_traits<char>::length(kStoredInterface)), order);
    storeU32(message, 12, static_cast<uint32_t>(std::char_traits<char>::length(kStoredCommand)), order);
    Request stored(kStoredInterface, kStoredCommand);
    stored.construct(MemStorage(message, false), ByteOrder(ByteOrder::sm_hostByteOrder));
    read(stored, record);
    // The record must end exactly at the marker; anything left over means that the bytes do not
    // fit the format.
    if (stored.nextType() != Request::kEnd)
        throw IException(IException::kNet, "a kept learner-log record has bytes after its end");
}

// Stores the bytes without decoding them, so a malformed record is noticed only when it is dumped.
// False means that the same record was already there; the first one's arrival time and address
// then stay.
bool SuperLogRecords::keep(CourseState& state, const Received& received) {
    const int64_t arrived =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    CourseState::Transaction change(state);
    // The count of inserted rows: 1 for a new record, 0 when its digest is already in the table.
    const int added =
        CourseState::Statement(
            change.prepare("INSERT OR IGNORE INTO superlog_records (digest, oid, session, arrived, address, "
                           "byte_order, record) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {recordText(recordDigest(received)), recordInteger(received.learner),
             recordText(received.session), recordInteger(arrived), recordText(received.address),
             recordInteger(received.order == ByteOrder::LittleEndian ? 1 : 0), IVariant(received.bytes)})
            .run();
    change.commit();
    return added > 0;
}
