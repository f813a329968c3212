// NSuperLog: the client proxy of the server's "SuperLog" interface: uploads one learner log record.
#pragma once

#include "Net/Client/IClient.h"
#include "Supervisor/Api/SuperLog.h"
#include "Utils/Text/QXString.h"

class AuthToken;
class Request;

class NSuperLog : public IClient {
public:
    NSuperLog();
    ~NSuperLog() override;

    // Sends the record with the token, the server time and this host's name and address, enciphered (the
    // token is a secret), and answers the server's flag. `oid` is set to 0 in every case. A record whose
    // start time does not fit 32 bits is IException 6 before anything is sent.
    bool sendLogEx(const AuthToken& token, const ISuperLogRecord& record, const QXString<char>& session,
                   unsigned long long& oid);
};

// The record's wire form: start time (32 bits; IException 6 "ISuperLogRecord::operator<<" for 2^32 or more,
// before anything is written), name, category, difficulty, scoring, the entries (each a bool "set", then for
// a set entry its name, event type, offset and data), the flag.
Request& operator<<(Request& r, const ISuperLogRecord& record);
