// CachedObjectProxy_i: the course server's "CachedObjectProxy", the server side of the program's
// cached-object proxies (ACachedObjectProxy): "load2", "merge2" and "save2" over the objects CourseObjects
// keeps per type and learner. Every command must arrive enciphered (the values are the learner's) and carry
// the token of an open session whose learner is the object id it names; anything else is refused before any
// object is read.
//
// The learner data ("AGData") that the state does not hold yet starts, at its first load, as the learner's
// sample values of the course's learners.ini (CourseLearnerData). Any other object that does not exist is
// answered with 2059 ("not on the server"), which tells the client to keep its copy (a load) or send it whole
// (a merge). A merge sets and removes the names it carries on top of the server's object, whatever version it
// is based on; when the server's object holds changes the client did not have, the check value in the reply
// differs from the client's and the client loads the whole object.
#pragma once

#include "Net/Server/Interface.h"

class AuthToken;
class CourseServer;
struct Learner;

class CachedObjectProxy_i : public Interface {
public:
    explicit CachedObjectProxy_i(CourseServer& server);
    ~CachedObjectProxy_i() override;

    bool dispatch(Request& request) override;

private:
    void load2(Request& r);
    void merge2(Request& r);
    void save2(Request& r);
    // The learner of the session the request names, when the object id is that learner's; IException code 4
    // otherwise, and code 3 for a type that names no object.
    Learner learnerOf(const Request& r, const AuthToken& token, const QXString<char>& type,
                      uint32_t oid) const;

    CourseServer& m_server;
};
