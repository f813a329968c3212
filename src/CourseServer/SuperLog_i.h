// SuperLog_i: the course server's "SuperLog", the server side of the program's learner-log client
// (NSuperLog): "sendLogEx" brings one record of the learner event log with the session's token. The record is
// kept (SuperLogRecords) and committed before the reply says true, so an acknowledged record is never lost; a
// record sent again after a lost reply is kept once and acknowledged again.
//
// The reply is false, which makes the client keep the record and try again later, for a token that names no
// open session of its learner and for a record that cannot be read (logged; the server goes on). The
// command carries the session token and must arrive enciphered over the secure channel; one in the clear is
// refused before anything is read.
#pragma once

#include "Net/Server/Interface.h"

class CourseServer;

class SuperLog_i : public Interface {
public:
    explicit SuperLog_i(CourseServer& server);
    ~SuperLog_i() override;

    bool dispatch(Request& request) override;

    // The leading number of "sendLogEx" that names the form of what follows it.
    static constexpr unsigned int kSendLogVersion = 3;

private:
    void sendLogEx(Request& r);

    CourseServer& m_server;
};
