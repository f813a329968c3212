// Email_i: the course server's "Email", the server side of the program's mail client (IEmail, EmailClient,
// EmailMessage, EmailID) over the mail boxes CourseMail keeps.
//
// Who asks: the mail commands name their learner by bare object id and carry no session token, so the server
// takes the caller to be the learner of the newest open session opened from the request's address
// (CourseMail::callerAt). A command from an address where no learner is logged in, or one that names another
// learner's box or sends as another learner, is refused with IException code 4 before anything changes; the
// client's mail jobs end there and post nothing. On one machine every program shares that address: the check
// keeps a learner who logged off or never logged in out, not one program from another.
#pragma once

#include "CourseServer/CourseMail.h"
#include "Net/Server/Interface.h"

class CourseServer;

class Email_i : public Interface {
public:
    explicit Email_i(CourseServer& server);
    ~Email_i() override;

    bool dispatch(Request& request) override;

private:
    void retrieveHeaders(Request& r, const CourseMail::Caller& caller);
    void retrieveMsg(Request& r, const CourseMail::Caller& caller);
    void sendMail(Request& r, const CourseMail::Caller& caller, bool batch);
    void saveDrafts(Request& r, const CourseMail::Caller& caller);
    void queryUserData(Request& r);
    void queryUserID(Request& r);
    void mark(Request& r, const CourseMail::Caller& caller, CourseMail::Flag flag, bool value);
    // IException code 4 unless `learner` is the caller.
    static void requireOwnBox(const Request& r, const CourseMail::Caller& caller, uint32_t learner);

    CourseServer& m_server;
};
