/*
 * Answers the client's catalog queries from one SupervisorCatalog, built at start and shared
 * unchanged with the dump section. dispatch picks a handler by command name; the handler takes its
 * arguments from the request, works out the answer, then resets that same request and writes the
 * reply into it, so arguments must be read before the reset. Checksums and versions let a client
 * keep its copies: userEntryPoints sends only these validators, and startPoints sends the bytes
 * behind them. Two handlers look beyond the catalog: userEntryPoints queries the session table,
 * and globalManifestChecksum reads the packs folder.
 */
#include "CourseServer/Supervisor_i.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AppFramework/Communication/Automation/JsonValue.h"
#include "CourseServer/CourseFolder.h"
#include "CourseServer/CourseInterfaces.h"
#include "CourseServer/CourseServer.h"
#include "CourseServer/CourseState.h"
#include "CourseServer/DumpJson.h"
#include "CourseServer/SupervisorCatalog.h"
#include "Net/Wire/Request.h"
#include "Platform/FileBytes.h"
#include "Res/Assets/KeyedRawData.h"
#include "Res/Client/IResSuper.h"
#include "Utils/Crypto/FileMd5.h"
#include "Utils/Log/AppLog.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/System/ITime.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"
#include "Utils/Values/IException.h"

namespace {

// Whether the client's table has the command (every command it has that the server does not answer is
// refused).
bool isSupervisorCommand(const QXString<char>& command) {
    // A linear search of the client's own command table, reached only for commands without a
    // handler.
    for (const IResSuper::Command& row : IResSuper::commandTable())
        if (command == row.command)
            return true;
    return false;
}

// Whether the learner has a session that is open and was opened from `host`. The sessions are the login
// service's (CourseLearners); a command that names a learner without carrying a token is answered only on
// this condition.
bool learnerHasSessionFrom(const CourseState& state, uint32_t learner, const std::string& host) {
    // Declared before the query, so the statement is destroyed first and the connection outlives
    // it.
    SmartPointer<SQLiteConnection> db = state.connection();
    // A NULL in closed marks a session as still open. The query asks only whether a row exists, so
    // one is enough, and the host is bound as a value, not pasted into the SQL text.
    CourseState::Statement query(
        db->prepare("SELECT 1 FROM sessions WHERE oid = ? AND address = ? AND closed IS NULL LIMIT 1"),
        {IVariant(static_cast<long long>(learner)), IVariant(QXString<char>(host.c_str()))});
    std::vector<IVariant> row;
    return query.next(row);
}

// A stored copy with this validator is the served object's state (a version of 0 stands for no copy).
bool copyIsCurrent(uint32_t crc, uint32_t version, const SupervisorCatalog::Served& served) {
    // Against a served version 3, a copy with the same checksum is current at version 3 or 5 but
    // not at 2. A different checksum makes it stale whatever its version.
    return version != 0 && crc == served.crc && version >= served.version;
}

// Repacks the catalog's set as the container type the replies are written with.
std::set<unsigned int> plainOids(const OidSet& oids) {
    return std::set<unsigned int>(oids.begin(), oids.end());
}

// The pack context folder a client names: one plain folder name inside packs/.
bool packContextUsable(const std::string& context) {
    // The text comes from the client and is joined to a path, so a leading dot (and with it ".."),
    // both slashes and a NUL are refused, and the length is capped.
    return !context.empty() && context.size() <= 128 && context[0] != '.' &&
           context.find_first_of("/\\") == std::string::npos && context.find('\0') == std::string::npos;
}

// The checksum of the one global manifest "global.<32 hex>.manifest" of packs/<context>, checked against the
// file's own MD5; false when there is none, more than one, or it does not match its name.
bool globalManifestChecksumOf(const CourseFolder& course, const std::string& context,
                              QXString<char>& checksum) {
    // This test has to come before the context is used to build the folder path below.
    if (!packContextUsable(context))
        return false;
    std::error_code error;
    std::vector<std::filesystem::path> found;
    // The error is not looked at: a folder that yields no entries ends as the "not exactly one"
    // case below.
    for (const auto& entry : Platform::FolderEntries(course.packs() / context, error)) {
        const std::string name = entry.path().filename().string();
        const std::string prefix = "global.";
        const std::string suffix = ".manifest";
        // A matching name is 48 characters long: 7 for the prefix, 32 digits and 9 for the suffix.
        // The length is compared first, since for a name shorter than the suffix the subtraction
        // in the last test would wrap around.
        if (name.size() != prefix.size() + 32 + suffix.size() || name.rfind(prefix, 0) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string hex = name.substr(prefix.size(), 32);
        // Upper-case digits disqualify a name, so such a file is passed over as if it were no
        // global manifest.
        if (std::all_of(hex.begin(), hex.end(),
                        [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }))
            found.push_back(entry.path());
    }
    // With two candidates nothing here tells which is valid, so none is chosen.
    if (found.size() != 1)
        return false;
    QXString<char> md5;
    if (!Security::fileMd5Hex(QXString<char>(found[0].string().c_str()), md5))
        return false;
    const std::string name = found[0].filename().string();
    // Position 7 is where "global." ends, so this cuts out the same 32 digits that were tested
    // above. Comparing them with the file's real MD5 keeps a changed or cut-off manifest from
    // being announced under its old checksum.
    if (md5 != QXString<char>(name.substr(7, 32).c_str())) {
        QX_LOG(AppLog::kError, "CourseServer", "Supervisor_i", "getGlobalManifestChecksum",
               "The global manifest " << found[0].string() << " does not match its checksum");
        return false;
    }
    // Set on success alone; the false returns leave the caller's string as it was.
    checksum = md5;
    return true;
}

// Builds the tree from the inside out and hands over root, from which the other values hang. JSON
// keys are text, so oids are written as strings there: curriculum 5 with the entries 12 and 14
// becomes "5": [12, 14].
json_value* supervisorDump(const SupervisorCatalog& catalog) {
    json_value* root = json_object_new(0);
    json_value* curricula = json_object_new(0);
    for (const auto& [oid, entries] : catalog.curricula()) {
        json_value* list = json_array_new(0);
        for (uint32_t entry : entries)
            json_array_push(list, json_integer_new(entry));
        json_object_push(curricula, std::to_string(oid).c_str(), list);
    }
    json_object_push(root, "curricula", curricula);
    // Entry points and definitions have the same map type, so one loop writes both; their names
    // are dumped, not their bytes.
    for (const auto& [section, served] : {std::pair{"entryPoints", &catalog.entryPoints()},
                                          std::pair{"definitions", &catalog.definitions()}}) {
        json_value* names = json_object_new(0);
        for (const auto& [oid, object] : *served)
            json_object_push(names, std::to_string(oid).c_str(), DumpJson::text(object.name));
        json_object_push(root, section, names);
    }
    json_value* projects = json_object_new(0);
    for (const auto& [name, oid] : catalog.projectOids())
        json_object_push(projects, name.c_str(), json_integer_new(oid));
    json_object_push(root, "projects", projects);
    json_object_push(root, "runtimeFormatVersion", json_integer_new(catalog.runtimeFormatVersion()));
    return root;
}

} // namespace

void addSupervisorInterface(CourseServer& server) {
    // Reading the catalog comes first because it throws on a damaged course, in which case neither
    // the interface nor the dump section is registered. The interface and the dump function each
    // hold a reference, so the catalog lives until both are gone.
    auto catalog = std::make_shared<const SupervisorCatalog>(server.course());
    server.addInterface(new Supervisor_i(server, catalog));
    server.state().addDumpSection("supervisor",
                                  [catalog](const CourseState&) { return supervisorDump(*catalog); });
}

Supervisor_i::Supervisor_i(CourseServer& server, std::shared_ptr<const SupervisorCatalog> catalog)
    : Interface("Supervisor"), m_server(server), m_catalog(std::move(catalog)) {}

Supervisor_i::~Supervisor_i() = default;

// Has three outcomes: a command in the table runs its handler and returns true, a command the
// client knows but the table lacks throws kNetUnsupported, and an unknown one returns false. A new
// command therefore needs just a handler and a row here. The table is static and built on the
// first call.
bool Supervisor_i::dispatch(Request& r) {
    const std::string command = r.command().c_str();
    static const std::map<std::string, void (Supervisor_i::*)(Request&)> handlers{
        {"getUserEntryPoints", &Supervisor_i::userEntryPoints},
        {"getStartPoints", &Supervisor_i::startPoints},
        {"getAGDefn", &Supervisor_i::graphDefinition},
        {"getCurriculumInfo", &Supervisor_i::curriculumInfo},
        {"getProjectOid", &Supervisor_i::projectOid},
        {"getProjectOids", &Supervisor_i::projectOids},
        {"getAssetProjects", &Supervisor_i::assetProjects},
        {"getAssetDesc", &Supervisor_i::assetDesc},
        {"getAssetVer", &Supervisor_i::assetVer},
        {"getGlobalManifestChecksum", &Supervisor_i::globalManifestChecksum},
        {"getPubRTFormatVersion", &Supervisor_i::pubRTFormatVersion},
    };
    if (const auto handler = handlers.find(command); handler != handlers.end()) {
        (this->*handler->second)(r);
        return true;
    }
    if (isSupervisorCommand(r.command())) {
        QX_LOG(AppLog::kNote, "CourseServer", "Supervisor_i", "dispatch",
               "Refusing Supervisor::" << command << " from " << r.address().host);
        throw IException(IException::kNetUnsupported, QXString<char>("Supervisor::") + r.command() +
                                                          " is not served by the course server");
    }
    return false;
}

// The learner number serves only to pass the session test; the list that follows is the same for
// every learner. Failing the test throws, whereas a course without entry points gets a plain
// false.
void Supervisor_i::userEntryPoints(Request& r) {
    unsigned int user = 0;
    r >> user;
    const std::string host = r.address().host.c_str();
    if (!learnerHasSessionFrom(m_server.state(), user, host)) {
        QX_LOG(AppLog::kNote, "CourseServer", "Supervisor_i", "getUserEntryPoints",
               "Refusing the entry points of learner " << user << " to " << host
                                                       << ", which has no session of theirs");
        throw IException(IException::kNotAuthorized,
                         QXString<char>("Supervisor::getUserEntryPoints: learner ") +
                             std::to_string(user).c_str() + " has no open session from this address");
    }
    // Oid, checksum and version go out without the bytes, so the client can compare them with its
    // copies and ask startPoints for what it lacks.
    std::list<RawDataValidator> entries;
    for (const auto& [oid, served] : m_catalog->entryPoints())
        entries.emplace_back(oid, served.crc, served.version);
    std::map<unsigned int, std::set<unsigned int>> curricula;
    for (const auto& [oid, entryPoints] : m_catalog->curricula())
        curricula[oid] = plainOids(entryPoints);
    r.reset();
    if (entries.empty()) {
        r << false;
        return;
    }
    // The order of these four values is the reply's format, so the client must read them in the
    // same sequence.
    r << true << entries << m_catalog->listed() << curricula;
}

// All or nothing: if 12 is known and 99 is not, the reply is a lone false and the item already
// gathered for 12 is dropped. An empty request gets true with an empty list, and an oid asked for
// twice is sent twice.
void Supervisor_i::startPoints(Request& r) {
    std::vector<unsigned int> ids;
    r >> ids;
    std::list<KeyedRawData> items;
    bool all = true;
    for (unsigned int oid : ids) {
        const auto found = m_catalog->entryPoints().find(oid);
        if (found == m_catalog->entryPoints().end()) {
            all = false;
            break;
        }
        const SupervisorCatalog::Served& served = found->second;
        // The item is created in the list and filled in place, which spares copying the finished
        // object with its bytes.
        items.emplace_back();
        items.back().set(served.bytes, RawDataValidator(oid, served.crc, served.version), served.depends);
    }
    r.reset();
    if (!all) {
        r << false;
        return;
    }
    r << true << items;
}

// The leading flags tell three replies apart: true with the version means the client's copy is
// current; false, true brings the bytes, checksum, version and dependencies; false, false means
// there is no such definition.
void Supervisor_i::graphDefinition(Request& r) {
    unsigned int oid = 0;
    unsigned int crc = 0;
    unsigned int version = 0;
    r >> oid >> crc >> version;
    const auto found = m_catalog->definitions().find(oid);
    r.reset();
    if (found == m_catalog->definitions().end()) {
        r << false << false;
        return;
    }
    const SupervisorCatalog::Served& served = found->second;
    // A client without a copy can send version 0, which is never current and so brings the full
    // data.
    if (copyIsCurrent(crc, version, served)) {
        r << true << static_cast<unsigned int>(served.version);
        return;
    }
    // The checksum travels as a long whose bytes are those of this machine, as the client reads it.
    r << false << true << served.bytes;
    r.copyFrom(&served.crc, Request::kLong, 4);
    r << static_cast<unsigned int>(served.version) << plainOids(served.depends);
}

// Unknown oids are left out of the map without an error: asked for 5 and 9 when only 5 exists, the
// reply holds 5 alone. There is no leading flag, so an empty map is the answer when none is known.
void Supervisor_i::curriculumInfo(Request& r) {
    std::set<unsigned int> ids;
    r >> ids;
    std::map<unsigned int, std::set<unsigned int>> info;
    for (unsigned int oid : ids)
        if (const auto found = m_catalog->curricula().find(oid); found != m_catalog->curricula().end())
            info[oid] = plainOids(found->second);
    r.reset();
    r << info;
}

void Supervisor_i::projectOid(Request& r) {
    std::string name;
    r >> name;
    const auto found = m_catalog->projectOids().find(QXString<char>(name.c_str()));
    r.reset();
    // 0 stands for an unknown name. It cannot be mistaken for a project, because the catalog
    // refuses 0 as an oid.
    r << static_cast<unsigned int>(found == m_catalog->projectOids().end() ? 0 : found->second);
}

void Supervisor_i::projectOids(Request& r) {
    std::set<std::string> names;
    r >> names;
    std::map<std::string, unsigned int> oids;
    for (const std::string& name : names)
        if (const auto found = m_catalog->projectOids().find(QXString<char>(name.c_str()));
            found != m_catalog->projectOids().end())
            oids[name] = found->second;
    r.reset();
    // The flag says whether a map follows: false comes alone when no name is known, otherwise the
    // map holds the known names and omits the rest.
    r << !oids.empty();
    if (!oids.empty())
        r << oids;
}

void Supervisor_i::assetProjects(Request& r) {
    std::list<RawDataValidator> have;
    r >> have;
    // One entry per validator, in order: the data when the caller's copy is not the current one, else none.
    std::list<KeyedRawData> items;
    for (const RawDataValidator& copy : have) {
        items.emplace_back();
        const auto found = m_catalog->projects().find(copy.m_oid);
        if (found == m_catalog->projects().end()) {
            // An unknown project still takes up its place, so that answers and validators stay in
            // step. Its version 0 sets it apart from a current copy, which also gets empty bytes
            // but carries the served version 1.
            items.back().set(ByteString(), RawDataValidator(copy.m_oid, 0, 0), OidSet());
            continue;
        }
        const SupervisorCatalog::Served& served = found->second;
        const RawDataValidator current(copy.m_oid, served.crc, served.version);
        if (copyIsCurrent(copy.m_crc, copy.m_version, served))
            items.back().set(ByteString(), current, OidSet());
        else
            items.back().set(served.bytes, current, served.depends);
    }
    r.reset();
    r << true << items;
}

void Supervisor_i::assetDesc(Request& r) {
    std::string name;
    std::string type;
    r >> name >> type;
    const CountedPointer<IAssetDesc> desc =
        m_catalog->descriptor(QXString<char>(name.c_str()), QXString<char>(type.c_str()));
    // Set before the descriptor is written and held until the method ends, in the same mode
    // readProjects uses when it reads descriptors.
    ThreadFixupMapGuard numbering(AThreadFixupMap::kCleanDefault);
    r.reset();
    r << static_cast<bool>(desc);
    if (desc)
        r << desc;
}

// Answers with a flag and, if it is true, a number whose source depends on the type: the published
// update's version for "R", otherwise the revision stored in the asset's descriptor.
void Supervisor_i::assetVer(Request& r) {
    std::string name;
    std::string type;
    r >> name >> type;
    // "R": a release of the program, known by its manifest's name.
    if (type == "R") {
        uint32_t version = 0;
        const bool found = m_catalog->releaseVersion(QXString<char>(name.c_str()), version);
        r.reset();
        r << found;
        if (found)
            r << static_cast<unsigned int>(version);
        return;
    }
    // Just the revision is sent, not the descriptor, so this needs no numbering guard as assetDesc
    // does.
    const CountedPointer<IAssetDesc> desc =
        m_catalog->descriptor(QXString<char>(name.c_str()), QXString<char>(type.c_str()));
    r.reset();
    r << static_cast<bool>(desc);
    if (desc)
        r << static_cast<unsigned int>(desc->m_revision);
}

// Reads no arguments and sends the number without a flag, since the catalog has a value even when
// course.ini names none.
void Supervisor_i::pubRTFormatVersion(Request& r) {
    r.reset();
    r << static_cast<unsigned int>(m_catalog->runtimeFormatVersion());
}

void Supervisor_i::globalManifestChecksum(Request& r) {
    std::string context;
    r >> context;
    QXString<char> checksum;
    // The folder is examined and the manifest hashed on each call, so a manifest replaced while
    // the server runs is noticed by the next request.
    const bool found = globalManifestChecksumOf(m_server.course(), context, checksum);
    r.reset();
    // The checksum is written even when found is false, as the empty string it started out as, so
    // this reply has two values in both cases.
    r << found << checksum;
}
