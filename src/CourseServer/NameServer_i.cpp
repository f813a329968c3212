/*
 * Tells clients where a named server is found; the only endpoint it gives out is its own. dispatch
 * calls m_names anew for each lookup, so a change in the set it returns shows in the next answer.
 * A name outside the set is logged and answered with empty values rather than an exception.
 */
#include "CourseServer/NameServer_i.h"

#include <string>
#include <vector>

#include "Net/Wire/Request.h"
#include "Utils/Log/AppLog.h"

NameServer_i::NameServer_i(const Endpoint& self, Names names)
    : Interface("NameServer"), m_self(self), m_names(std::move(names)) {}

NameServer_i::~NameServer_i() = default;

bool NameServer_i::dispatch(Request& r) {
    if (r.command() == "LocateServer") {
        std::string query;
        r >> query;
        const bool served = m_names().count(QXString<char>(query.c_str())) != 0;
        if (!served)
            QX_LOG(AppLog::kNote, "CourseServer", "NameServer_i", "dispatch",
                   "No server of \"" << query << "\" asked by " << r.address().host);
        r.reset();
        // The conditional mixes the port with an int 0, so the cast is what fixes the type written
        // to the reply.
        r << (served ? m_self.host : QXString<char>())
          << static_cast<unsigned short>(served ? m_self.port : 0);
        return true;
    }
    if (r.command() == "GetServerList") {
        std::string query;
        std::vector<Endpoint> known;
        r >> query >> known;
        // Taken once, so that the test and the names sent back come from the same set. When the
        // query matches, carried gets the whole set, not just the name asked for.
        const std::set<QXString<char>> names = m_names();
        const bool served = names.count(QXString<char>(query.c_str())) != 0;
        std::vector<Endpoint> servers;
        std::set<QXString<char>> carried;
        if (served) {
            servers.push_back(m_self);
            carried = names;
        } else {
            QX_LOG(AppLog::kNote, "CourseServer", "NameServer_i", "dispatch",
                   "No server of \"" << query << "\" asked by " << r.address().host);
        }
        r.reset();
        r << servers << carried;
        return true;
    }
    return false;
}
