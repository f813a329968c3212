// Security_i: the command table, dispatch, logins (name and password, single sign-on), authentication for a
// shared account, and log-off.
#include "CourseServer/Security_i.h"

#include <vector>

#include "CourseServer/CourseInterfaces.h"
#include "CourseServer/CourseLearners.h"
#include "CourseServer/CourseLogs.h"
#include "CourseServer/CourseServer.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/Request.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IException.h"

// Learners and logs are opened before the interface is added, so no command can arrive before
// their storage is set up.
void addSecurityInterface(CourseServer& server) {
    CourseLearners::open(server.state(), server.course());
    CourseLogs::open(server.state());
    server.addInterface(new Security_i(server));
}

Security_i::Security_i(CourseServer& server) : Interface("Security"), m_server(server) {}

Security_i::~Security_i() = default;

// The one place where a command gets its name, its encipherment rule and its handler; a handler
// without a row here is never called.
std::span<const Security_i::Command> Security_i::commands() {
    // "getConfigItems" and "getDomains" carry nothing of a learner, and the client sends them plain.
    static const Command table[] = {
        {"login", true, &Security_i::login},
        {"ssoLogin", true, &Security_i::ssoLogin},
        {"auth", true, &Security_i::auth},
        {"logoff", true, &Security_i::logoff},
        {"permissions", true, &Security_i::permissions},
        {"getConfigItems", false, &Security_i::getConfigItems},
        {"getDomains", false, &Security_i::getDomains},
        {"setAvatarInfo", true, &Security_i::setAvatarInfo},
        {"requestLog", true, &Security_i::requestLog},
        {"recordLog", true, &Security_i::recordLog},
    };
    return table;
}

// The return value only tells whether the command is known: a handler that refuses still gives
// true, having written its own reply, and exceptions pass through to the caller.
bool Security_i::dispatch(Request& r) {
    for (const Command& command : commands()) {
        if (r.command() != command.name)
            continue;
        // Checked before the handler runs, so no argument of a refused request is extracted.
        if (command.secure && !r.secure())
            throw IException(IException::kNetNotSecure,
                             QXString<char>("Security::") + r.command() + " must come enciphered");
        (this->*command.handle)(r);
        return true;
    }
    return false;
}

// The order and the casts fix the reply's layout and must stay as the client reads them. The
// learner was fetched before this session was opened, so the present login is added to the count:
// a stored 4 is sent as 5.
void Security_i::writeLoginReply(Request& r, const Learner& learner, const AuthToken& token) {
    r << static_cast<unsigned char>(kLoginOk) << token << QXString<char>(learner.description().c_str())
      << CourseLearners::avatar(m_server.state(), learner.oid)
      << static_cast<unsigned int>(learner.loginCount + 1) << r.address().host << ITime()
      << static_cast<int>(learner.schoolYear);
}

void Security_i::login(Request& r) {
    std::string name;
    std::string password;
    Endpoint listener;
    std::string domain;
    // All arguments are taken out before the reset below empties the request for the reply. The
    // listener is not used, but has to be read to reach the domain.
    r >> name >> password >> listener >> domain;
    const std::optional<Learner> learner = CourseLearners::byName(m_server.state(), name, domain);
    // The tests run left to right: a learner must exist before its crypt text is touched, and the
    // length limit comes before the costly hashing. An unknown name and a wrong password end in
    // the same answer.
    const bool known = learner && password.size() <= kMaxSecretLength &&
                       CourseLearners::cryptMatches(learner->crypt, password);
    r.reset();
    if (!known) {
        QX_LOG(AppLog::kNote, "CourseServer", "Security_i", "login",
               "Refusing the login of \"" << name << "\" from " << r.address().host);
        r << static_cast<unsigned char>(kAuthFailure);
        return;
    }
    // Tested only after the password has matched, so a wrong password never reveals that the
    // account is disabled.
    if (learner->disabled) {
        r << static_cast<unsigned char>(kDisabled);
        return;
    }
    const AuthToken token = CourseLearners::openSession(m_server.state(), *learner, r.address().host.c_str());
    QX_LOG(AppLog::kInfo, "CourseServer", "Security_i", "login",
           "Logged in \"" << name << "\" (" << learner->oid << ") from " << r.address().host);
    writeLoginReply(r, *learner, token);
}

// Works through optionals: an overlong text, an unknown token or a missing learner each leave the
// next value empty, and all of them arrive at the one kInvalidToken answer. A course without
// tokens is told apart earlier by kSsoConfig.
void Security_i::ssoLogin(Request& r) {
    std::string text;
    Endpoint listener;
    r >> text >> listener;
    CourseState& state = m_server.state();
    r.reset();
    if (!CourseLearners::hasSsoTokens(state)) {
        QX_LOG(AppLog::kNote, "CourseServer", "Security_i", "ssoLogin",
               "Refusing a single sign-on from " << r.address().host << ": the course gives no tokens");
        r << static_cast<unsigned char>(kSsoConfig);
        return;
    }
    const std::optional<SsoToken> token =
        text.size() <= kMaxSecretLength ? CourseLearners::unusedSsoToken(state, text) : std::nullopt;
    const std::optional<Learner> learner = token ? CourseLearners::byOid(state, token->oid) : std::nullopt;
    // Comes before the session is opened, so a disabled learner gets none.
    if (learner && learner->disabled) {
        r << static_cast<unsigned char>(kDisabled);
        return;
    }
    // This can come back empty although the token was found unused a moment ago, so its result,
    // not the earlier lookup, decides the login.
    const std::optional<AuthToken> session =
        learner ? CourseLearners::openSsoSession(state, *learner, *token, r.address().host.c_str())
                : std::nullopt;
    if (!session) {
        QX_LOG(AppLog::kNote, "CourseServer", "Security_i", "ssoLogin",
               "Refusing an unknown or used single sign-on token from " << r.address().host);
        r << static_cast<unsigned char>(kInvalidToken);
        return;
    }
    QX_LOG(AppLog::kInfo, "CourseServer", "Security_i", "ssoLogin",
           "Logged in \"" << learner->name << "\" (" << learner->oid << ") by single sign-on from "
                          << r.address().host);
    writeLoginReply(r, *learner, *session);
}

// Differs from login in its answer: a disabled account gets the same plain false as a wrong
// password, and success carries only the token. The client text is read but not used.
void Security_i::auth(Request& r) {
    std::string name;
    std::string password;
    std::string domain;
    std::string client;
    r >> name >> password >> domain >> client;
    const std::optional<Learner> learner = CourseLearners::byName(m_server.state(), name, domain);
    const bool accepted = learner && !learner->disabled && password.size() <= kMaxSecretLength &&
                          CourseLearners::cryptMatches(learner->crypt, password);
    r.reset();
    if (!accepted) {
        QX_LOG(AppLog::kNote, "CourseServer", "Security_i", "auth",
               "Refusing the authentication of \"" << name << "\" from " << r.address().host);
        r << false;
        return;
    }
    const AuthToken token = CourseLearners::openSession(m_server.state(), *learner, r.address().host.c_str());
    QX_LOG(AppLog::kInfo, "CourseServer", "Security_i", "auth",
           "Authenticated \"" << name << "\" (" << learner->oid << ") from " << r.address().host);
    r << true << token;
}

void Security_i::logoff(Request& r) {
    AuthToken token;
    unsigned int user = 0;
    r >> token >> user;
    // The user number is compared first, so a token of user 7 sent with user 8 closes nothing. A
    // session that is not open is answered with false, not with an exception.
    const bool closed = token.user == user && CourseLearners::closeSession(m_server.state(), token);
    if (!closed)
        QX_LOG(AppLog::kNote, "CourseServer", "Security_i", "logoff",
               "No open session of user " << user << " to close for " << r.address().host);
    r.reset();
    r << closed;
}
