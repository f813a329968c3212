#include "CourseServer/Security_i.h"

#include <vector>

#include <cryptopp/misc.h>

#include "CourseServer/CourseInterfaces.h"
#include "CourseServer/CourseLearners.h"
#include "CourseServer/CourseServer.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/Request.h"
#include "Utils/Crypto/Password.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IException.h"

namespace {

constexpr IException::Code kNotSecure = static_cast<IException::Code>(3113);

void requireSecure(const Request& r) {
    if (!r.secure())
        throw IException(kNotSecure, QXString<char>("Security::") + r.command() + " must come enciphered");
}

// Whether the password hashed with the stored crypt text's salt gives that crypt text (compared in constant
// time).
bool passwordMatches(const std::string& crypt, const std::string& password) {
    const QXString<char> theirs =
        Password(QXString<char>(password.c_str()), QXString<char>(crypt.c_str())).cryptText();
    return theirs.size() == crypt.size() &&
           CryptoPP::VerifyBufsEqual(reinterpret_cast<const CryptoPP::byte*>(theirs.data()),
                                     reinterpret_cast<const CryptoPP::byte*>(crypt.data()), crypt.size());
}

} // namespace

void addSecurityInterface(CourseServer& server) {
    CourseLearners::open(server.state(), server.course());
    server.addInterface(new Security_i(server));
}

Security_i::Security_i(CourseServer& server) : Interface("Security"), m_server(server) {}

Security_i::~Security_i() = default;

bool Security_i::dispatch(Request& r) {
    if (r.command() == "login") {
        requireSecure(r);
        login(r);
        return true;
    }
    if (r.command() == "logoff") {
        requireSecure(r);
        logoff(r);
        return true;
    }
    return false;
}

void Security_i::login(Request& r) {
    std::string name;
    std::string password;
    Endpoint listener;
    std::string domain;
    r >> name >> password >> listener >> domain;
    const std::optional<Learner> learner = CourseLearners::byName(m_server.state(), name, domain);
    const bool known = learner && passwordMatches(learner->crypt, password);
    r.reset();
    if (!known) {
        QX_LOG(AppLog::kNote, "CourseServer", "Security_i", "login",
               "Refusing the login of \"" << name << "\" from " << r.address().host);
        r << static_cast<unsigned char>(kAuthFailure);
        return;
    }
    if (learner->disabled) {
        r << static_cast<unsigned char>(kDisabled);
        return;
    }
    const AuthToken token = CourseLearners::openSession(m_server.state(), *learner, r.address().host.c_str());
    QX_LOG(AppLog::kInfo, "CourseServer", "Security_i", "login",
           "Logged in \"" << name << "\" (" << learner->oid << ") from " << r.address().host);
    const std::vector<int> avatar{0, 0, 0, 0, 0, 0, 0, 120};
    r << static_cast<unsigned char>(kLoginOk) << token << QXString<char>(learner->description().c_str())
      << avatar << static_cast<unsigned int>(learner->loginCount + 1) << r.address().host << ITime()
      << static_cast<int>(learner->schoolYear);
}

void Security_i::logoff(Request& r) {
    AuthToken token;
    unsigned int user = 0;
    r >> token >> user;
    const bool closed = token.user == user && CourseLearners::closeSession(m_server.state(), token);
    if (!closed)
        QX_LOG(AppLog::kNote, "CourseServer", "Security_i", "logoff",
               "No open session of user " << user << " to close for " << r.address().host);
    if (r.replyExpected()) {
        r.reset();
        r << closed;
    }
}
