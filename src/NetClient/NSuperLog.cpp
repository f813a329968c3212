/*
 * Uploads one log record in a single request and waits for the server's flag. The record is
 * written by the operator below, between the sender's details and the session, and its range check
 * throws while the request is still being filled, so nothing has been sent by then.
 */
#include "NetClient/NSuperLog.h"

#include <memory>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/Request.h"
#include "NetClient/IAdmin.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IException.h"

NSuperLog::NSuperLog() : IClient("SuperLog") {}
NSuperLog::~NSuperLog() = default;

bool NSuperLog::sendLogEx(const AuthToken& token, const ISuperLogRecord& record,
                          const QXString<char>& session, unsigned long long& oid) {
    // Cleared before anything can throw. The reply carries only the flag, so no id is ever read
    // into it.
    oid = 0;
    std::unique_ptr<Request> r(makeRequest("sendLogEx", true));
    // The token travels enciphered.
    r->secure(true);
    *r << 3u << token << IAdmin::serverTime() << NetApp::localHost() << NetApp::localHostIP() << record
       << session;
    r->timeout(240);
    r->invoke(true, true);
    bool flag = false;
    *r >> flag;
    return flag;
}

Request& operator<<(Request& r, const ISuperLogRecord& record) {
    // The time is narrowed to 32 bits below: 4294967295 still passes, while 4294967296 would
    // become 0 and is refused.
    if (record.m_startTime >= 4294967296ull)
        throw IException(IException::kOutOfRange, "ISuperLogRecord::operator<<");
    r << static_cast<unsigned int>(record.m_startTime) << record.m_activityName << record.m_activityCategory
      << record.m_activityDifficulty << record.m_activityScoring;
    // The count includes null entries, each of which is sent as a lone false. Three entries with
    // the middle one null give 3, true and four values, false, true and four values.
    r.writeCount(Request::kVector, record.m_entries.size());
    {
        // The inner block ends the sequence scope before the record's own flag is written after
        // the entries.
        Request::SequenceScope inside(r);
        for (const CountedPointer<ISuperLogEntry>& entry : record.m_entries) {
            r << static_cast<bool>(entry);
            if (entry)
                r << entry->m_name << entry->m_eventType << entry->m_offset << entry->m_data;
        }
    }
    return r << record.m_flag;
}
