/*
 * Streams status, location and activity states to the server and reads the answers. Reports are
 * sent without waiting for a reply, while the two queries wait and read a flag first. The
 * operators at the end define how a UserState travels inside the states map, in both directions,
 * so a change to one needs the same change in the other.
 */
#include "NetClient/IUserStatus.h"

#include <memory>
#include <set>

#include "Net/Wire/Request.h"

IUserStatus::IUserStatus() : IClient("UserStatus") {}
IUserStatus::~IUserStatus() = default;

void IUserStatus::updateStatus(unsigned int user, const IUserLocation& location, const QXString<char>& text,
                               UserStatus::status status) {
    std::unique_ptr<Request> r(makeRequest("updateStatus", true));
    *r << user << location << text << static_cast<unsigned char>(status);
    r->invoke(false, true);
}

bool IUserStatus::queryActivityState(unsigned int user, const IUserLocation& location,
                                     std::map<QXString<char>, UserStatus::UserState>& states) {
    std::unique_ptr<Request> r(makeRequest("queryActivityState", true));
    *r << user << location << states;
    r->invoke(true, true);
    bool flag = false;
    *r >> flag >> states; // the map reader keeps a key that is already present
    return flag;
}

void IUserStatus::setLocation(unsigned int user, const IUserLocation& location) {
    std::unique_ptr<Request> r(makeRequest("setLocation", true));
    *r << user << location;
    r->invoke(false, true);
}

bool IUserStatus::getUserLocations(unsigned int user, const IUserLocation& location,
                                   std::map<unsigned int, IUserLocation>& locations) {
    // Only the keys are sent; the locations the caller had stored for them are ignored.
    std::set<unsigned int> users;
    for (const auto& entry : locations)
        users.insert(entry.first);
    if (users.empty())
        return false;
    std::unique_ptr<Request> r(makeRequest("getLocations", true));
    *r << user << location << users;
    r->invoke(true, true);
    bool flag = false;
    *r >> flag;
    if (flag) {
        // Received into a separate map and then swapped, so a broken reply leaves `locations`
        // intact. The swap replaces rather than merges: asked for 5 and 7 and answered with 7
        // alone, the caller ends up without 5.
        std::map<unsigned int, IUserLocation> received;
        *r >> received;
        locations.swap(received);
    }
    return flag;
}

Request& operator<<(Request& r, const UserStatus::UserState& state) {
    r << state.m_ids;
    // Written by hand as a count and elements so that each status takes the form of one unsigned
    // char: three statuses give the count 3 and then three byte values.
    r.writeCount(Request::kVector, state.m_statuses.size());
    Request::SequenceScope inside(r);
    for (UserStatus::status s : state.m_statuses)
        r << static_cast<unsigned char>(s);
    return r;
}

Request& operator>>(Request& r, UserStatus::UserState& state) {
    r >> state.m_ids;
    const uint32_t count = r.readCount(Request::kVector, 1);
    // Resizing first drops any statuses the state held before, so a reused object ends with
    // exactly the received ones.
    state.m_statuses.resize(count);
    Request::SequenceScope inside(r);
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char s = 0;
        r >> s;
        state.m_statuses[i] = static_cast<UserStatus::status>(s);
    }
    return r;
}
