// What the status and learner-log clients carry for the curriculum engine: the learner log record and its
// events, and a user's status and activity state.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/SmartBody.h"

class Storage;
class StringStream;

// One learner event of a log record.
class ISuperLogEntry : public CountedBody {
public:
    // The code that stands for an event type name not among the known ones.
    static constexpr unsigned char kUnknownType = 255;

    ISuperLogEntry() = default;
    ISuperLogEntry(const QXString<char>& name, unsigned char eventType, unsigned int offset,
                   const IVariant& data)
        : m_name(name), m_eventType(eventType), m_offset(offset), m_data(data) {}
    ~ISuperLogEntry() override;

    // The event types by name ("Error" 0 ... "OrfActivityEvent" 40): the code of a name (kUnknownType when it
    // is none of them), and the name of a code ("Unknown" for a code without one).
    static unsigned char stringToType(const QXString<char>& name);
    static void typeToString(QXString<char>& out, unsigned type);

    // With dictionary data, the value under `key` (an absent key is added with a null value), valid while the
    // entry holds the dictionary; with any other data a null value that the entry does not keep.
    IVariant& getData(const QXString<char>& key);
    // The text form: name, offset in seconds, the type's name and what the type shows of the data.
    void formatData(StringStream& out) const;
    void toString(QXString<char>& out) const;

    QXString<char> m_name;
    unsigned char m_eventType = 0;
    unsigned int m_offset = 0; // seconds from the record's start time
    IVariant m_data;
};

// A learner log record: one activity's run and its events.
class ISuperLogRecord {
public:
    ISuperLogRecord() = default;
    virtual ~ISuperLogRecord();

    uint64_t m_startTime = 0; // server time, seconds since 1970
    QXString<char> m_activityName;
    QXString<char> m_activityCategory;
    int m_activityDifficulty = 0;
    QXString<char> m_activityScoring;
    std::list<CountedPointer<ISuperLogEntry>> m_entries;
    bool m_flag = false;
};

// The Storage form of a record (start, activity name, category, difficulty, scoring, entries, scored flag)
// and of its entries: a count, then per entry a present flag and, when present, name, type, offset and data.
// A start that does not fit in 32 bits throws IException. Reading one entry takes exactly its bytes, leaving
// the stream at the next one; a null entry reads as a null pointer. Counts are checked against what the
// stream still holds.
Storage& operator<<(Storage& s, const ISuperLogRecord& record);
Storage& operator<<(Storage& s, const std::list<CountedPointer<ISuperLogEntry>>& entries);
Storage& operator<<(Storage& s, const CountedPointer<ISuperLogEntry>& entry);
Storage& operator>>(Storage& s, ISuperLogRecord& record);
Storage& operator>>(Storage& s, std::list<CountedPointer<ISuperLogEntry>>& entries);
Storage& operator>>(Storage& s, CountedPointer<ISuperLogEntry>& entry);

class UserStatus {
public:
    // A user's status; one unsigned byte on the wire.
    enum status : unsigned char { kOffline = 0, kOnline = 1, kBusy = 2, kAway = 3 };

    // The states kept for one activity: ids and their statuses.
    struct UserState {
        std::vector<unsigned int> m_ids;
        std::vector<status> m_statuses;
        bool operator==(const UserState& other) const {
            return m_ids == other.m_ids && m_statuses == other.m_statuses;
        }
    };
};
