// Security_i: what the login client asks beside logins: the learner's permissions and avatar values, the
// course's configuration items and domains, the machine report and log uploads.
#include <cctype>
#include <map>
#include <set>
#include <vector>

#include "CourseServer/CourseFolder.h"
#include "CourseServer/CourseLearners.h"
#include "CourseServer/CourseLogs.h"
#include "CourseServer/CourseServer.h"
#include "CourseServer/Security_i.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/Request.h"
#include "Utils/Crypto/GunzipMessage.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace {

std::string lowerCase(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The learner of the open session `token` names; IException kNotAuthorized for any other token.
Learner sessionLearner(const CourseState& state, const Request& r, const AuthToken& token) {
    std::optional<Learner> learner = CourseLearners::bySession(state, token);
    if (!learner) {
        QX_LOG(AppLog::kNote, "CourseServer", "Security_i", r.command().c_str(),
               "No open session of user " << token.user << " for " << r.address().host);
        throw IException(IException::kNotAuthorized,
                         QXString<char>("Security::") + r.command() + ": the session is not open");
    }
    return *learner;
}

// A text of an upload, refused beyond `limit` bytes.
void checkLength(const std::string& text, const char* what) {
    if (text.size() > Security_i::kMaxLogText)
        throw IException(IException::kInvalidArgument,
                         QXString<char>("Security::recordLog: the ") + what + " is too long");
}

// The machine report of "requestLog", read in the order the client writes it; only what the server uses is
// kept, the rest is read to check the report's form.
struct MachineReport {
    std::string domain;
    std::string host;
    bool previousRunUnclean = false;
};

MachineReport readMachineReport(Request& r) {
    MachineReport report;
    std::string text;
    unsigned char byte = 0;
    unsigned int figure = 0;
    bool present = false;
    r >> report.domain >> report.host >> text >> byte >> byte;
    for (int i = 0; i < 7; ++i)
        r >> figure; // memory load, then physical, swap and virtual totals and free amounts
    r >> present;
    if (present) {
        unsigned long long bytes = 0;
        r >> bytes >> bytes >> bytes;
    } else {
        r >> text; // why the disk figures are missing
    }
    r >> present;
    if (present) {
        int number = 0;
        r >> text >> text >> number >> number >> number;
    }
    r >> present;
    if (present)
        r >> figure;
    unsigned short half = 0;
    r >> report.previousRunUnclean >> text >> half >> half >> figure;
    r >> present >> present >> byte >> byte >> byte >> text;
    r >> present >> byte;
    for (int i = 0; i < 6; ++i)
        r >> half; // largest, smallest and current display size
    r >> present >> present;
    if (r.nextType() != Request::kEnd)
        throw IException(IException::kNetBadType, "Security::requestLog: the report goes on past its end");
    return report;
}

} // namespace

void Security_i::permissions(Request& r) {
    AuthToken token;
    r >> token;
    const Learner learner = sessionLearner(m_server.state(), r, token);
    std::set<QXString<char>> names;
    for (const std::string& name : CourseLearners::permissions(m_server.state(), learner.oid))
        names.insert(QXString<char>(name));
    r.reset();
    r << names;
}

void Security_i::getConfigItems(Request& r) {
    std::string name;
    r >> name;
    // The course's own domain has configuration items, none of them set: the program keeps its own.
    const bool found = lowerCase(name) == lowerCase(m_server.course().domain());
    r.reset();
    r << found;
    if (found) {
        const std::map<QXString<char>, VDictionary::base_type> none;
        r << none << none;
    }
    r << ITime();
}

void Security_i::getDomains(Request& r) {
    std::string query;
    VDictionary::base_type filter;
    r >> query >> filter;
    // The course's one domain, named by the course, when the query is empty or part of it.
    const std::string domain = m_server.course().domain();
    VDictionary::base_type domains;
    if (lowerCase(domain).find(lowerCase(query)) != std::string::npos)
        domains[QXString<char>(domain)] = IVariant(QXString<char>(m_server.course().name()));
    r.reset();
    r << !domains.empty() << domains;
}

void Security_i::setAvatarInfo(Request& r) {
    AuthToken token;
    unsigned int user = 0;
    std::vector<int> values;
    r >> token >> user >> values;
    const std::optional<Learner> learner = CourseLearners::bySession(m_server.state(), token);
    const bool accepted =
        learner && user == token.user && !values.empty() && values.size() <= CourseLearners::kMaxAvatarValues;
    if (accepted)
        CourseLearners::setAvatar(m_server.state(), learner->oid,
                                  std::vector<int32_t>(values.begin(), values.end()));
    else
        QX_LOG(AppLog::kNote, "CourseServer", "Security_i", "setAvatarInfo",
               "Refusing avatar values for user " << user << " from " << r.address().host);
    r.reset();
    r << accepted;
}

void Security_i::requestLog(Request& r) {
    const MachineReport report = readMachineReport(r);
    // The log is wanted when the program's previous run did not end cleanly.
    QX_LOG(AppLog::kInfo, "CourseServer", "Security_i", "requestLog",
           "Machine report from " << r.address().host << " (domain \"" << report.domain << "\"): "
                                  << (report.previousRunUnclean ? "the previous run did not end cleanly"
                                                                : "the previous run ended cleanly"));
    r.reset();
    r << report.previousRunUnclean;
}

void Security_i::recordLog(Request& r) {
    UploadedLog log;
    ByteString blob;
    r >> log.host >> log.address >> log.description >> blob >> log.domain;
    checkLength(log.host, "host name");
    checkLength(log.address, "host address");
    checkLength(log.description, "description");
    checkLength(log.domain, "domain");
    // The content: one Storage string, gzipped.
    ByteString plain;
    Security::gunzipMessage(blob.data(), blob.size(), 0, plain, kMaxLogContent + 16);
    MemStorage stream(plain, false);
    QXString<char> content;
    stream >> content;
    if (content.size() > kMaxLogContent || stream.Remaining() != 0)
        throw IException(IException::kInvalidArgument,
                         "Security::recordLog: the log is not one text of at most 4 MiB");
    log.content = std::move(content);
    log.from = r.address().host.c_str();
    const uint32_t id = CourseLogs::add(m_server.state(), log);
    QX_LOG(AppLog::kInfo, "CourseServer", "Security_i", "recordLog",
           "Kept log " << id << " (" << log.content.size() << " bytes) from " << r.address().host);
    r.reset();
    r << static_cast<unsigned int>(id);
}
