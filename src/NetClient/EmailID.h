// EmailID: the address of one user of the mail service: the user's object id on the server, the name shown
// for the user, two lookup names from which the server finds the object id, and two flags the server gives
// their meaning. A plain value; queryMissingData asks the server for whatever half is missing.
#pragma once

#include "Utils/Text/QXString.h"

class Request;

class EmailID {
public:
    EmailID() = default;
    explicit EmailID(unsigned int userID) : userID(userID) {}
    EmailID(const QXString<char>& lookupName1, const QXString<char>& lookupName2)
        : lookupName1(lookupName1), lookupName2(lookupName2) {}
    EmailID(const EmailID&) = default;
    EmailID& operator=(const EmailID&) = default;
    virtual ~EmailID() = default;

    // Same object, or every field equal (names byte by byte).
    bool operator==(const EmailID& other) const;

    // true: asks at once (on this thread) and answers whether the address is complete. false: queues the
    // question as a mail job on a copy of this address and answers false; the job posts ("EmailID",
    // "QueryMissingData", a dictionary of the looked-up fields) and never writes this address.
    bool queryMissingData(bool synchronous);
    // With an object id: complete when both lookup names are set, otherwise "queryUserData" fills the names,
    // the display name and the first flag. Without one: false when a lookup name is empty, otherwise
    // "queryUserID" fills the object id, the display name and the first flag. The server's success.
    bool queryMissingData_();

    // The thread message of a queued lookup: ("EmailID", "QueryMissingData").
    static const QXString<char>* GetMsgClass();
    static const QXString<char>* GetMsgCommandQueryMissingData();

    unsigned int userID = 0;
    QXString<char> displayName;
    QXString<char> lookupName1;
    QXString<char> lookupName2;
    bool flag1 = false;
    bool flag2 = false;
};

// The address form of the mail commands: object id, both lookup names, display name, both flags.
Request& operator<<(Request& r, const EmailID& id);
Request& operator>>(Request& r, EmailID& id);
