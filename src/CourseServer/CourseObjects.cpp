/*
 * Keeps named values per object, an object being a type and a learner, with a version that lets a
 * reader fetch just what changed since its last copy. Every value row carries the version at which
 * it was last set or removed; create, merge and replace first write the value rows and then call
 * settleObject, which brings the object's version, check value and size in line with them. read
 * compares the row versions with the reader's. All changes run in the caller's transaction, which
 * the caller commits, and open must have made the tables.
 */
#include "CourseServer/CourseObjects.h"

#include <chrono>

#include "Utils/Crypto/Crc32Storage.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

constexpr IException::Code kCourseObjectsError = static_cast<IException::Code>(2050);

// One row per object; one row per value name, whose value is NULL once the name was removed (at `version`).
constexpr const char* kCourseObjectsSchema = R"sql(
CREATE TABLE IF NOT EXISTS cached_objects (
    type TEXT NOT NULL,
    learner INTEGER NOT NULL,
    version INTEGER NOT NULL,
    crc INTEGER NOT NULL,
    size INTEGER NOT NULL,
    changed INTEGER NOT NULL,
    PRIMARY KEY (type, learner)
);
CREATE TABLE IF NOT EXISTS cached_object_values (
    type TEXT NOT NULL,
    learner INTEGER NOT NULL,
    name TEXT NOT NULL,
    version INTEGER NOT NULL,
    value BLOB,
    PRIMARY KEY (type, learner, name),
    FOREIGN KEY (type, learner) REFERENCES cached_objects (type, learner) ON DELETE CASCADE
);
)sql";

IVariant objectNumber(int64_t n) {
    return IVariant(static_cast<long long>(n));
}

int64_t objectsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A value in its compact stream form, as the check value runs over it.
ByteString encodeObjectValue(const IVariant& value) {
    MemStorage out(true);
    out << value;
    return out.m_buffer;
}

IVariant decodeObjectValue(const IVariant& column, const QXString<char>& name) {
    // A removed value is NULL in the column and would fail here, so callers leave such rows out
    // before decoding.
    if (column.type() != IVariant::kBlob)
        throw IException(kCourseObjectsError, "the stored value \"" + name + "\" is no stream form");
    MemStorage in(column.toBlobRef(), false);
    IVariant value;
    in >> value;
    // Bytes left over mean that the column holds something other than exactly one value, which is
    // refused rather than cut short.
    if (in.m_position != in.m_buffer.size())
        throw IException(kCourseObjectsError, "the stored value \"" + name + "\" has bytes after its end");
    return value;
}

// The values the object holds now.
VDictionary liveObjectValues(SQLiteConnection& db, const QXString<char>& type, uint32_t learner) {
    VDictionary values;
    CourseState::Statement rows(db.prepare("SELECT name, value FROM cached_object_values WHERE type = ? AND "
                                           "learner = ? AND value IS NOT NULL"),
                                {IVariant(type), objectNumber(learner)});
    for (std::vector<IVariant> row; rows.next(row);) {
        const QXString<char> name = row[0].toString();
        values[name] = decodeObjectValue(row[1], name);
    }
    return values;
}

// Sets one value at `version` unless it holds those bytes already; whether it changed.
bool setObjectValue(CourseState::Transaction& change, const QXString<char>& type, uint32_t learner,
                    const QXString<char>& name, const IVariant& value, uint32_t version) {
    const ByteString bytes = encodeObjectValue(value);
    {
        // Equal bytes leave the row and its version untouched, so a reader is not sent a value it
        // already has. A removed name has NULL here, never equals the new bytes, and is therefore
        // set again below.
        CourseState::Statement old(
            change.prepare(
                "SELECT value FROM cached_object_values WHERE type = ? AND learner = ? AND name = ?"),
            {IVariant(type), objectNumber(learner), IVariant(name)});
        std::vector<IVariant> row;
        if (old.next(row) && row[0].type() == IVariant::kBlob && row[0].toBlobRef() == bytes)
            return false;
    }
    CourseState::Statement(
        change.prepare("INSERT INTO cached_object_values (type, learner, name, version, value) "
                       "VALUES (?, ?, ?, ?, ?) ON CONFLICT (type, learner, name) DO UPDATE "
                       "SET version = excluded.version, value = excluded.value"),
        {IVariant(type), objectNumber(learner), IVariant(name), objectNumber(version), IVariant(bytes)})
        .run();
    return true;
}

// Marks a value removed at `version`; whether the object held it.
bool removeObjectValue(CourseState::Transaction& change, const QXString<char>& type, uint32_t learner,
                       const QXString<char>& name, uint32_t version) {
    // The row stays, with its value emptied, so that read can still report the removal to readers
    // with an older version. A name already removed is not matched: it keeps its first removal
    // version and does not count as a change.
    return CourseState::Statement(
               change.prepare("UPDATE cached_object_values SET version = ?, value = NULL "
                              "WHERE type = ? AND learner = ? AND name = ? AND value IS NOT "
                              "NULL"),
               {objectNumber(version), IVariant(type), objectNumber(learner), IVariant(name)})
               .run() > 0;
}

// Gives the object `version` and the check value and size of what it holds now; the check value into `out`.
void settleObject(CourseState::Transaction& change, const QXString<char>& type, uint32_t learner,
                  uint32_t version, CourseObjects::Copy& out) {
    // Has to run after the last value change of a version, because it reads all live values back
    // and computes the check value and size from them; a later change would leave both out of
    // date.
    uint64_t size = 0;
    out.version = version;
    out.crc = CourseObjects::checkValue(liveObjectValues(change.connection(), type, learner), &size);
    CourseState::Statement(
        change.prepare(
            "UPDATE cached_objects SET version = ?, crc = ?, size = ?, changed = ? WHERE type = ? AND "
            "learner = ?"),
        {objectNumber(version), objectNumber(out.crc), objectNumber(static_cast<int64_t>(size)),
         objectNumber(objectsNow()), IVariant(type), objectNumber(learner)})
        .run();
}

} // namespace

void CourseObjects::open(CourseState& state) {
    state.ensureSchema(kCourseObjectsSchema);
}

// Runs over each name followed by its value, in the order the dictionary gives them, so the same
// values in another order would give another result. Tell() then gives the number of bytes that
// went through.
uint32_t CourseObjects::checkValue(const VDictionary& values, uint64_t* size) {
    Crc32Storage crc(true);
    for (const auto& [name, value] : values)
        crc << name << value;
    if (size)
        *size = crc.Tell();
    return crc.crc32();
}

// When the object does not exist, *version is not touched; replace relies on this and keeps its
// starting 0.
bool CourseObjects::exists(CourseState::Transaction& change, const QXString<char>& type, uint32_t learner,
                           uint32_t* version) {
    CourseState::Statement query(
        change.prepare("SELECT version FROM cached_objects WHERE type = ? AND learner = ?"),
        {IVariant(type), objectNumber(learner)});
    std::vector<IVariant> row;
    if (!query.next(row))
        return false;
    if (version)
        *version = static_cast<uint32_t>(row[0].toInt64());
    return true;
}

bool CourseObjects::read(CourseState::Transaction& change, const QXString<char>& type, uint32_t learner,
                         uint32_t since, Copy& out) {
    CourseState::Statement query(
        change.prepare("SELECT version, crc FROM cached_objects WHERE type = ? AND learner = ?"),
        {IVariant(type), objectNumber(learner)});
    std::vector<IVariant> row;
    if (!query.next(row))
        return false;
    out.version = static_cast<uint32_t>(row[0].toInt64());
    out.crc = static_cast<uint32_t>(row[1].toInt64());
    out.values.clear();
    out.removed.clear();
    // A reader with no version, or with one the object has not reached, gets everything. With the
    // object at version 5, since 3 gives the rows of versions 4 and 5, since 5 gives none, and
    // since 9 gives the full copy. A full copy lists no removed names, so the reader has to
    // replace what it holds.
    if (since == 0 || since > out.version) {
        out.values = liveObjectValues(change.connection(), type, learner);
        return true;
    }
    CourseState::Statement changed(
        change.prepare("SELECT name, value FROM cached_object_values WHERE type = ? "
                       "AND learner = ? AND version > ?"),
        {IVariant(type), objectNumber(learner), objectNumber(since)});
    while (changed.next(row)) {
        const QXString<char> name = row[0].toString();
        // There is one row per name, so only its latest state is seen: a name removed at version 4
        // and set again at 5 is reported as a value, not as removed.
        if (row[1].isNull())
            out.removed.insert(name);
        else
            out.values[name] = decodeObjectValue(row[1], name);
    }
    return true;
}

void CourseObjects::create(CourseState::Transaction& change, const QXString<char>& type, uint32_t learner,
                           const VDictionary& values) {
    // The object's row must come first, because the value rows refer to it. Its check value and
    // size are 0 only until settleObject fills them in. The primary key allows no second object
    // for the same type and learner.
    CourseState::Statement(
        change.prepare("INSERT INTO cached_objects (type, learner, version, crc, size, changed) "
                       "VALUES (?, ?, 1, 0, 0, ?)"),
        {IVariant(type), objectNumber(learner), objectNumber(objectsNow())})
        .run();
    for (const auto& [name, value] : values)
        setObjectValue(change, type, learner, name, value, 1);
    Copy settled;
    settleObject(change, type, learner, 1, settled);
}

bool CourseObjects::merge(CourseState::Transaction& change, const QXString<char>& type, uint32_t learner,
                          const VDictionary& values, const std::set<QXString<char>>& removed, Copy& out) {
    uint32_t version = 0;
    if (!exists(change, type, learner, &version))
        return false;
    // The rows get the next number first, and the object itself takes it only if something
    // changed. At version 4, setting a value to the bytes it already has leaves the object at 4,
    // while one new value makes both the row and the object 5.
    const uint32_t next = version + 1;
    bool changed = false;
    // The |= calls the function every time; written with ||, the first change would keep the
    // remaining values from being stored.
    for (const auto& [name, value] : values)
        changed |= setObjectValue(change, type, learner, name, value, next);
    for (const QXString<char>& name : removed)
        if (values.count(name) == 0)
            changed |= removeObjectValue(change, type, learner, name, next);
    // The caller gets back only the version and check value, with both lists empty.
    out.values.clear();
    out.removed.clear();
    if (changed) {
        settleObject(change, type, learner, next, out);
    } else {
        // Asking for changes since the current version finds no rows, so this just fetches the
        // stored version and check value.
        Copy current;
        read(change, type, learner, version, current);
        out.version = current.version;
        out.crc = current.crc;
    }
    return true;
}

void CourseObjects::replace(CourseState::Transaction& change, const QXString<char>& type, uint32_t learner,
                            const VDictionary& values, Copy& out) {
    uint32_t version = 0;
    // A missing object is entered at version 0, so the step below makes its first real version 1,
    // the same as create gives.
    if (!exists(change, type, learner, &version))
        CourseState::Statement(
            change.prepare("INSERT INTO cached_objects (type, learner, version, crc, size, "
                           "changed) VALUES (?, ?, 0, 0, 0, ?)"),
            {IVariant(type), objectNumber(learner), objectNumber(objectsNow())})
            .run();
    // Unlike merge, this raises the version even when the values are the same as before.
    const uint32_t next = version + 1;
    // The loop runs over a dictionary already read in full, so the removals do not disturb an open
    // query.
    for (const auto& [name, value] : liveObjectValues(change.connection(), type, learner))
        if (values.count(name) == 0)
            removeObjectValue(change, type, learner, name, next);
    // Values that stay the same keep their older row version, so after a replace a reader is still
    // sent only the differences.
    for (const auto& [name, value] : values)
        setObjectValue(change, type, learner, name, value, next);
    out.values.clear();
    out.removed.clear();
    settleObject(change, type, learner, next, out);
}

std::vector<CourseObjects::Summary> CourseObjects::all(const CourseState& state) {
    std::vector<Summary> objects;
    SmartPointer<SQLiteConnection> db = state.connection();
    CourseState::Statement rows(
        db->prepare("SELECT type, learner, version, crc, size FROM cached_objects ORDER BY type, learner"),
        {});
    for (std::vector<IVariant> row; rows.next(row);) {
        Summary object;
        object.type = row[0].toString();
        object.learner = static_cast<uint32_t>(row[1].toInt64());
        object.version = static_cast<uint32_t>(row[2].toInt64());
        object.crc = static_cast<uint32_t>(row[3].toInt64());
        object.size = static_cast<uint64_t>(row[4].toInt64());
        objects.push_back(std::move(object));
    }
    // The values are read in a second pass, after the list of objects is complete, with one query
    // for each object.
    for (Summary& object : objects)
        object.values = liveObjectValues(*db, object.type, object.learner);
    return objects;
}
