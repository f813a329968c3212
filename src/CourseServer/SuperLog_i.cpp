/*
 * Takes in one learner-log record per "sendLogEx", stores its raw bytes and answers with a single
 * boolean. The message is parsed to its end first, then the token is resolved to a learner, and
 * only after both is anything written, so a refused record leaves the state as it was. Parsing
 * checks the record and finds where its bytes start and stop; what is stored is that slice of the
 * request buffer, not the parsed object.
 */
#include "CourseServer/SuperLog_i.h"

#include <optional>
#include <string>

#include "CourseServer/CourseInterfaces.h"
#include "CourseServer/CourseLearners.h"
#include "CourseServer/CourseServer.h"
#include "CourseServer/SuperLogRecords.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/Request.h"
#include "Supervisor/Api/SuperLog.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IException.h"

#define SUPERLOG_I_LOG(level, text) QX_LOG(level, "CourseServer", "SuperLog_i", "sendLogEx", text)

void addSuperLogInterface(CourseServer& server) {
    // The table is opened before the interface is added, so no command can reach sendLogEx ahead
    // of it.
    SuperLogRecords::open(server.state());
    server.addInterface(new SuperLog_i(server));
}

SuperLog_i::SuperLog_i(CourseServer& server) : Interface("SuperLog"), m_server(server) {}

SuperLog_i::~SuperLog_i() = default;

bool SuperLog_i::dispatch(Request& r) {
    if (r.command() == "sendLogEx") {
        if (!r.secure())
            throw IException(IException::kNetNotSecure, "SuperLog::sendLogEx must come enciphered");
        sendLogEx(r);
        return true;
    }
    return false;
}

void SuperLog_i::sendLogEx(Request& r) {
    const std::string from = r.address().host.c_str();
    unsigned int version = 0;
    AuthToken token;
    ITime sent(0);
    std::string host;
    std::string address;
    ISuperLogRecord record;
    std::string session;
    uint64_t begin = 0;
    uint64_t end = 0;
    // The reads stay together in this block so that an IException from a short or malformed
    // message becomes the reply false instead of leaving the method.
    try {
        r >> version;
        if (version != kSendLogVersion)
            throw IException(IException::kNet,
                             QXString<char>("unknown form ") + std::to_string(version).c_str());
        r >> token >> sent >> host >> address;
        // The positions before and after the read bound the record: with begin 60 and end 200 the
        // 140 bytes from 60 to 199 are kept. The session follows end and is stored in its own
        // field.
        begin = r.buffer().m_position;
        SuperLogRecords::read(r, record);
        end = r.buffer().m_position;
        r >> session;
        if (r.nextType() != Request::kEnd)
            throw IException(IException::kNet, "values after the session");
    } catch (const IException& e) {
        SUPERLOG_I_LOG(AppLog::kWarning,
                       "Refusing a damaged learner-log record from " << from << ": " << e.message());
        r.reset();
        r << false;
        return;
    }
    const std::optional<Learner> learner = CourseLearners::bySession(m_server.state(), token);
    if (!learner) {
        SUPERLOG_I_LOG(AppLog::kNote, "Refusing a learner-log record of user "
                                          << token.user << " from " << from
                                          << ": no open session of that learner has this token");
        r.reset();
        r << false;
        return;
    }
    SuperLogRecords::Received received;
    received.learner = learner->oid;
    received.session = session;
    received.address = from;
    received.order = r.senderOrder();
    // This refers to the request's own buffer, so the slice must be copied out before the reset
    // below prepares the reply.
    const ByteString& message = r.buffer().m_buffer;
    received.bytes.assign(message.data() + begin, message.data() + end);
    // An IException from keep leaves the method before true is written, so a failed write is not
    // acknowledged. A duplicate gets true as well; fresh alters nothing but the log text.
    const bool fresh = SuperLogRecords::keep(m_server.state(), received);
    SUPERLOG_I_LOG(AppLog::kInfo, (fresh ? "Kept" : "Already kept")
                                      << " the learner-log record of \"" << learner->name
                                      << "\" for activity \"" << record.m_activityName << "\" (session "
                                      << session << ")");
    r.reset();
    r << true;
}
