/*
 * Answers the four user-status commands and keeps what they report in two tables of the course
 * state, one row per learner for status and location and one row per learner and name for activity
 * states. A command's arguments are read first, then sender decides whether the learner may speak
 * from that address, and only then is anything stored or looked up. Writes go through a
 * transaction, reads through the state's connection. The two-way commands reset the request before
 * writing their answer into it; the one-way ones write none. The schema must exist before a
 * command or the dump section runs its queries.
 */
#include "CourseServer/UserStatus_i.h"

#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AppFramework/Communication/Automation/JsonValue.h"
#include "CourseServer/CourseInterfaces.h"
#include "CourseServer/CourseLearners.h"
#include "CourseServer/CourseServer.h"
#include "CourseServer/CourseState.h"
#include "CourseServer/DumpJson.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/IUserLocation.h"
#include "Net/Wire/Request.h"
#include "NetClient/IUserStatus.h"
#include "Supervisor/Api/SuperLog.h"
#include "Utils/Log/AppLog.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/Values/IVariant.h"

#define USERSTATUS_I_LOG(level, function, text) QX_LOG(level, "CourseServer", "UserStatus_i", function, text)

namespace {

// IF NOT EXISTS keeps the rows of an earlier run, but it also means that a column added here does
// not reach a table that already exists. All columns of user_status except oid may be null: a
// learner who has only sent a location has no status yet.
constexpr const char* kStatusSchema = R"sql(
CREATE TABLE IF NOT EXISTS user_status (
    oid INTEGER PRIMARY KEY REFERENCES learners(oid),
    status INTEGER,
    status_text TEXT,
    status_time INTEGER,
    listener_host TEXT,
    listener_port INTEGER,
    proxy_host TEXT,
    proxy_port INTEGER,
    observed TEXT,
    location_time INTEGER
);
CREATE TABLE IF NOT EXISTS user_activity_states (
    oid INTEGER NOT NULL REFERENCES learners(oid),
    name TEXT NOT NULL,
    ids TEXT NOT NULL,
    statuses TEXT NOT NULL,
    PRIMARY KEY (oid, name)
);
)sql";

using StateMap = std::map<QXString<char>, UserStatus::UserState>;

IVariant statusText(const std::string& s) {
    return IVariant(QXString<char>(s));
}

IVariant statusInteger(int64_t n) {
    return IVariant(static_cast<long long>(n));
}

// Wall-clock seconds, so two stored times can run backwards when the system clock is set back.
int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The numbers of a kept list, written by numbersText: decimal, separated by blanks.
template <class T> std::string numbersText(const std::vector<T>& values) {
    std::string text;
    // The cast lets ids and statuses share this template and be written as plain numbers. The
    // values 3 and 17 become "3 17"; an empty list becomes an empty text, which satisfies the NOT
    // NULL columns.
    for (const T& v : values)
        text += (text.empty() ? "" : " ") + std::to_string(static_cast<unsigned long>(v));
    return text;
}

// Reads back what numbersText wrote: "3 17" gives 3 and 17, an empty text gives an empty list.
// Reading ends at the first piece that is not a number, and whatever follows it is dropped without
// an error.
std::vector<unsigned long> numbersOf(const std::string& text) {
    std::vector<unsigned long> values;
    std::istringstream in(text);
    for (unsigned long v = 0; in >> v;)
        values.push_back(v);
    return values;
}

// The location kept: what the client sent, its observed address the one the server sees.
void keepLocation(CourseState::Transaction& change, uint32_t oid, IUserLocation location,
                  const QXString<char>& seen) {
    // The parameter is a copy, so the caller's location keeps the address the client sent.
    location.observed = seen;
    // The upsert touches only the location columns, so a status stored earlier survives a new
    // location. Replacing the whole row instead would clear it.
    CourseState::Statement(
        change.prepare(
            "INSERT INTO user_status (oid, listener_host, listener_port, proxy_host, proxy_port, "
            "observed, location_time) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (oid) DO UPDATE SET "
            "listener_host = excluded.listener_host, listener_port = excluded.listener_port, "
            "proxy_host = excluded.proxy_host, proxy_port = excluded.proxy_port, "
            "observed = excluded.observed, location_time = excluded.location_time"),
        {statusInteger(oid), IVariant(location.listener.host), statusInteger(location.listener.port),
         IVariant(location.proxy.host), statusInteger(location.proxy.port), IVariant(location.observed),
         statusInteger(secondsNow())})
        .run();
}

// Used both for the answer of queryActivityState and for the dump, so the two show the same stored
// data. A learner without rows gives an empty map.
StateMap keptStates(const CourseState& state, uint32_t oid) {
    StateMap states;
    SmartPointer<SQLiteConnection> db = state.connection();
    CourseState::Statement rows(
        db->prepare("SELECT name, ids, statuses FROM user_activity_states WHERE oid = ? ORDER BY name"),
        {statusInteger(oid)});
    for (std::vector<IVariant> row; rows.next(row);) {
        UserStatus::UserState& kept = states[row[0].toString()];
        for (unsigned long id : numbersOf(row[1].toString().c_str()))
            kept.m_ids.push_back(static_cast<unsigned int>(id));
        for (unsigned long s : numbersOf(row[2].toString().c_str()))
            kept.m_statuses.push_back(static_cast<UserStatus::status>(s));
    }
    return states;
}

json_value* endpointJson(const QXString<char>& host, int64_t port) {
    json_value* out = json_object_new(2);
    json_object_push(out, "host", DumpJson::text(host));
    json_object_push(out, "port", json_integer_new(port));
    return out;
}

// Keeps "never reported" apart from a reported 0 in the dump.
json_value* integerOrNull(const IVariant& v) {
    return v.isNull() ? json_null_new() : json_integer_new(v.toInt64());
}

json_value* textOrNull(const IVariant& v) {
    return v.isNull() ? json_null_new() : DumpJson::text(v.toString());
}

// The "userstatus" section: one object per learner with anything kept, by oid.
json_value* dumpStatus(const CourseState& state) {
    // The left join brings in learners who have activity states but no user_status row; their
    // status and location columns come back null. The WHERE clause drops learners who have
    // neither.
    json_value* learners = json_array_new(0);
    SmartPointer<SQLiteConnection> db = state.connection();
    CourseState::Statement rows(
        db->prepare(
            "SELECT l.oid, l.name, s.status, s.status_text, s.status_time, s.listener_host, "
            "s.listener_port, s.proxy_host, s.proxy_port, s.observed, s.location_time FROM learners l "
            "LEFT JOIN user_status s ON s.oid = l.oid WHERE s.oid IS NOT NULL OR l.oid IN "
            "(SELECT oid FROM user_activity_states) ORDER BY l.oid"),
        {});
    for (std::vector<IVariant> row; rows.next(row);) {
        if (row.size() < 11)
            continue;
        const uint32_t oid = static_cast<uint32_t>(row[0].toInt64());
        json_value* item = json_object_new(0);
        json_object_push(item, "learner", json_integer_new(oid));
        json_object_push(item, "login", DumpJson::text(row[1].toString()));
        json_object_push(item, "status", integerOrNull(row[2]));
        json_object_push(item, "text", textOrNull(row[3]));
        json_object_push(item, "statusTime", integerOrNull(row[4]));
        // location_time tells whether a location is kept, the same test getLocations makes in its
        // query. The host and port columns are read only when it is set.
        if (row[10].isNull()) {
            json_object_push(item, "location", json_null_new());
        } else {
            json_value* location = json_object_new(3);
            json_object_push(location, "listener", endpointJson(row[5].toString(), row[6].toInt64()));
            json_object_push(location, "proxy", endpointJson(row[7].toString(), row[8].toInt64()));
            json_object_push(location, "observed", DumpJson::text(row[9].toString()));
            json_object_push(item, "location", location);
        }
        json_object_push(item, "locationTime", integerOrNull(row[10]));
        json_value* states = json_object_new(0);
        for (const auto& [name, kept] : keptStates(state, oid)) {
            json_value* ids = json_array_new(kept.m_ids.size());
            for (unsigned int id : kept.m_ids)
                json_array_push(ids, json_integer_new(id));
            json_value* statuses = json_array_new(kept.m_statuses.size());
            for (UserStatus::status s : kept.m_statuses)
                json_array_push(statuses, json_integer_new(s));
            json_value* entry = json_object_new(2);
            json_object_push(entry, "ids", ids);
            json_object_push(entry, "statuses", statuses);
            // The name goes through DumpJson::text so that keys get the same treatment as the
            // other texts of the dump. The push copies the key's characters, and this temporary
            // value belongs to no tree, so it has to be freed here, after the push.
            json_value* key = DumpJson::text(name);
            json_object_push(states, key->u.string.ptr, entry);
            json_builder_free(key);
        }
        json_object_push(item, "activityStates", states);
        json_array_push(learners, item);
    }
    return learners;
}

} // namespace

// The tables are created before the dump section and the interface that query them are registered.
void addUserStatusInterface(CourseServer& server) {
    server.state().ensureSchema(kStatusSchema);
    server.state().addDumpSection("userstatus", &dumpStatus);
    server.addInterface(new UserStatus_i(server));
}

UserStatus_i::UserStatus_i(CourseServer& server) : Interface("UserStatus"), m_server(server) {}

UserStatus_i::~UserStatus_i() = default;

// The result tells only whether the command is known here: a refused learner still gives true,
// because the handler has dealt with the request.
bool UserStatus_i::dispatch(Request& r) {
    if (r.command() == "updateStatus")
        updateStatus(r);
    else if (r.command() == "setLocation")
        setLocation(r);
    else if (r.command() == "queryActivityState")
        queryActivityState(r);
    else if (r.command() == "getLocations")
        getLocations(r);
    else
        return false;
    return true;
}

// Every handler calls this before it stores or returns anything. The learner must exist and have a
// session that is not closed and whose address equals the request's host; the port plays no part,
// so the learner may use several connections from one host.
std::optional<Learner> UserStatus_i::sender(const Request& r, unsigned int user) {
    const std::string from = r.address().host.c_str();
    std::optional<Learner> learner = CourseLearners::byOid(m_server.state(), user);
    if (learner) {
        SmartPointer<SQLiteConnection> db = m_server.state().connection();
        CourseState::Statement open(
            db->prepare("SELECT 1 FROM sessions WHERE oid = ? AND closed IS NULL AND address = ? LIMIT 1"),
            {statusInteger(user), statusText(from)});
        std::vector<IVariant> row;
        if (open.next(row))
            return learner;
    }
    USERSTATUS_I_LOG(AppLog::kNote, r.command().c_str(),
                     "Refusing UserStatus::" << r.command() << " for user " << user << " from " << from
                                             << ": no open session of that learner from there");
    return std::nullopt;
}

void UserStatus_i::updateStatus(Request& r) {
    unsigned int user = 0;
    IUserLocation location;
    std::string text;
    unsigned char status = 0;
    r >> user >> location >> text >> status;
    const std::optional<Learner> learner = sender(r, user);
    if (!learner)
        return;
    // Location and status are written in one transaction. keepLocation has to come first: it
    // creates the learner's row if there is none, and the UPDATE after it would otherwise match
    // nothing and lose a first status.
    CourseState::Transaction change(m_server.state());
    keepLocation(change, learner->oid, location, r.address().host);
    CourseState::Statement(
        change.prepare("UPDATE user_status SET status = ?, status_text = ?, status_time = ? "
                       "WHERE oid = ?"),
        {statusInteger(status), statusText(text), statusInteger(secondsNow()), statusInteger(learner->oid)})
        .run();
    change.commit();
    // The cast makes the log show the status byte as a number, not as a character.
    USERSTATUS_I_LOG(AppLog::kInfo, "updateStatus",
                     "Status " << static_cast<int>(status) << " of \"" << learner->name << "\"");
}

void UserStatus_i::setLocation(Request& r) {
    unsigned int user = 0;
    IUserLocation location;
    r >> user >> location;
    const std::optional<Learner> learner = sender(r, user);
    if (!learner)
        return;
    CourseState::Transaction change(m_server.state());
    keepLocation(change, learner->oid, location, r.address().host);
    change.commit();
    USERSTATUS_I_LOG(AppLog::kInfo, "setLocation",
                     "Location of \"" << learner->name << "\": " << location.listener.host << ":"
                                      << location.listener.port);
}

void UserStatus_i::queryActivityState(Request& r) {
    unsigned int user = 0;
    IUserLocation location;
    StateMap states;
    r >> user >> location >> states;
    const std::optional<Learner> learner = sender(r, user);
    // The arguments have been read out by now; from here on the request carries the answer.
    // Reading more arguments after this point would not work.
    r.reset();
    if (!learner) {
        r << false << StateMap();
        return;
    }
    // Delete and inserts share one transaction, so the old set is replaced as a whole. A name
    // missing from the new map disappears, and an empty map leaves the learner with no states.
    CourseState::Transaction change(m_server.state());
    CourseState::Statement(change.prepare("DELETE FROM user_activity_states WHERE oid = ?"),
                           {statusInteger(learner->oid)})
        .run();
    // Prepared once and bound anew for each state. The map's keys are unique, so the primary key
    // of oid and name cannot clash after the delete.
    SmartPointer<SQLitePreparedStatement> insert =
        change.prepare("INSERT INTO user_activity_states (oid, name, ids, statuses) VALUES (?, ?, ?, ?)");
    for (const auto& [name, state] : states)
        CourseState::Statement(insert, {statusInteger(learner->oid), IVariant(name),
                                        statusText(numbersText(state.m_ids)),
                                        statusText(numbersText(state.m_statuses))})
            .run();
    change.commit();
    // Read back from the table after the commit, so the answer shows what was stored.
    r << true << keptStates(m_server.state(), learner->oid);
}

void UserStatus_i::getLocations(Request& r) {
    unsigned int user = 0;
    IUserLocation location;
    std::set<unsigned int> users;
    r >> user >> location >> users;
    const std::optional<Learner> learner = sender(r, user);
    r.reset();
    if (!learner) {
        // A refusal is the bare false with no map after it, unlike queryActivityState.
        r << false;
        return;
    }
    std::map<unsigned int, IUserLocation> found;
    SmartPointer<SQLiteConnection> db = m_server.state().connection();
    SmartPointer<SQLitePreparedStatement> query =
        db->prepare("SELECT listener_host, listener_port, proxy_host, proxy_port, observed FROM user_status "
                    "WHERE oid = ? AND location_time IS NOT NULL");
    // Only the asking learner needs an open session; the users asked about do not. The set holds
    // each of them once.
    for (unsigned int other : users) {
        CourseState::Statement rows(query, {statusInteger(other)});
        std::vector<IVariant> row;
        if (!rows.next(row))
            continue;
        // The entry is made only after a row was found, since indexing the map earlier would add
        // an empty location for a user without one.
        IUserLocation& kept = found[other];
        kept.listener = Endpoint(row[0].toString(), static_cast<unsigned short>(row[1].toInt32()));
        kept.proxy = Endpoint(row[2].toString(), static_cast<unsigned short>(row[3].toInt32()));
        kept.observed = row[4].toString();
    }
    r << true << found;
}
