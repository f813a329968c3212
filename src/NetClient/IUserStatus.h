// IUserStatus: the client proxy of the server's "UserStatus" interface: reports a learner's status and
// network location, asks for the activity states kept for a learner and for other users' locations.
#pragma once

#include <map>

#include "Net/Client/IClient.h"
#include "Net/Wire/IUserLocation.h"
#include "Supervisor/Api/SuperLog.h"
#include "Utils/Text/QXString.h"

class Request;

class IUserStatus : public IClient {
public:
    IUserStatus();
    ~IUserStatus() override;

    // One-way.
    void updateStatus(unsigned int user, const IUserLocation& location, const QXString<char>& text,
                      UserStatus::status status);
    // Sends the caller's map whole; the reply's map is merged in whatever the flag says: new keys are added,
    // a key the caller had keeps the caller's state. Answers the reply's flag.
    bool queryActivityState(unsigned int user, const IUserLocation& location,
                            std::map<QXString<char>, UserStatus::UserState>& states);
    // One-way.
    void setLocation(unsigned int user, const IUserLocation& location);
    // Asks the locations of the users that are keys of `locations`; on a true reply the map is replaced by
    // the received one. False without any request when the map is empty.
    bool getUserLocations(unsigned int user, const IUserLocation& location,
                          std::map<unsigned int, IUserLocation>& locations);
};

// A user state: a sequence of ids, then a sequence of statuses (one byte each).
Request& operator<<(Request& r, const UserStatus::UserState& state);
Request& operator>>(Request& r, UserStatus::UserState& state);
