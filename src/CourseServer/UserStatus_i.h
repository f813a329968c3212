// UserStatus_i: the course server's "UserStatus", the server side of the program's user-status client
// (IUserStatus) that the learner's status heartbeat calls. It keeps per learner, latest report winning:
//   "updateStatus" (one-way)      the status byte, its text and the learner's network location;
//   "setLocation" (one-way)       the network location;
//   "queryActivityState"          the learner's activity states: the map sent replaces the one kept; the
//                                 answer is true and the map kept;
//   "getLocations"                the locations kept of the users asked for (users without one are left
//                                 out), with true.
// A command counts only for a learner with an open session from the address the command comes from (the
// commands carry a user number but no token); others are refused: logged, and a two-way command answered
// false (with an empty map for "queryActivityState"). The location's observed address is kept as the
// address the server sees, whatever the client claims. The dump section is "userstatus".
#pragma once

#include <optional>

#include "Net/Server/Interface.h"

class CourseServer;
struct Learner;

class UserStatus_i : public Interface {
public:
    explicit UserStatus_i(CourseServer& server);
    ~UserStatus_i() override;

    bool dispatch(Request& request) override;

private:
    void updateStatus(Request& r);
    void setLocation(Request& r);
    void queryActivityState(Request& r);
    void getLocations(Request& r);
    // The learner `user` when a session of that learner is open from the request's address; logs the
    // refusal otherwise.
    std::optional<Learner> sender(const Request& r, unsigned int user);

    CourseServer& m_server;
};
