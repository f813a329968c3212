// What the status and learner-log clients carry for the curriculum engine: the learner log record and its
// events, and a user's status and activity state.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/SmartBody.h"

// One learner event of a log record.
class ISuperLogEntry : public CountedBody {
public:
    ISuperLogEntry() = default;
    ISuperLogEntry(const QXString<char>& name, unsigned char eventType, unsigned int offset,
                   const IVariant& data)
        : m_name(name), m_eventType(eventType), m_offset(offset), m_data(data) {}
    ~ISuperLogEntry() override;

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
