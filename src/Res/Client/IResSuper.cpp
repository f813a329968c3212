/*
 * Turns method calls into Request exchanges with the supervisor. A typical method finds its row
 * with commandRow, creates the Request with begin, streams the arguments in, calls exchange and
 * reads the reply from the same Request, often a flag first and the results only when it is true.
 * The order of the streamed fields is the wire format. The static ask functions use an installed
 * query or projects object when there is one, otherwise a temporary IResSuper; one mutex guards
 * what is installed. ISupervisor adds the calls that stream activity graphs.
 */
#include "Res/Client/IResSuper.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ISocket.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/FileVerRequest.h"
#include "Net/Wire/Request.h"
#include "Res/Assets/IAssetDesc.h"
#include "Res/Assets/KeyedRawData.h"
#include "Utils/Crypto/GzipStorage.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/ITime.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"
#include "Utils/Values/IException.h"

namespace {

using Rule = IResSuper::FlagRule;
constexpr int kResSuperDefault = IResSuper::cm_defaultTimeout;
constexpr int kResSuperNone = IResSuper::cm_noTimeout;

// The second name is the command that commandRow searches for and begin sends; it differs from the
// first only for getAGDefinition, sent as getAGDefn. The true rows are one-way, and their methods
// read no reply. The last column describes what the method body does with its outputs: kUntouched
// leaves them alone on a false flag, kEmptied clears the containers, and kCaught logs an exception
// instead of passing it on. A change in a body therefore needs the matching change here.
const std::vector<IResSuper::Command> s_resSuperCommands = {
    {"getSchedule", "getSchedule", 300, false, Rule::kUntouched},
    {"getAssetDesc", "getAssetDesc", 180, false, Rule::kUntouched},
    {"getAssetVer", "getAssetVer", 180, false, Rule::kUntouched},
    {"setAssetVer", "setAssetVer", kResSuperDefault, false, Rule::kNone},
    {"getAGDefinition", "getAGDefn", 300, false, Rule::kUntouched},
    {"getAssetProject", "getAssetProject", 300, false, Rule::kUntouched},
    {"getAssetProjects", "getAssetProjects", 300, false, Rule::kUntouched},
    {"getProjectOid", "getProjectOid", 300, false, Rule::kNone},
    {"getProjectOids", "getProjectOids", 300, false, Rule::kEmptied},
    {"getCurriculumInfo", "getCurriculumInfo", kResSuperDefault, false, Rule::kNone},
    {"getStartPoints", "getStartPoints", 300, false, Rule::kUntouched},
    {"publishAssetDescs", "publishAssetDescs", kResSuperNone, false, Rule::kNone},
    {"publishAssetDesc", "publishAssetDesc", kResSuperNone, false, Rule::kNone},
    {"publishFileTimes", "publishFileTimes", 20, false, Rule::kCaught},
    {"getFileTimes", "getFileTimes", 20, false, Rule::kCaught},
    {"getUniqueAssetName", "getUniqueAssetName", 20, false, Rule::kCaught},
    {"getAssetFileVerWithUniqueName", "getAssetFileVerWithUniqueName", 20, false, Rule::kCaught},
    {"getUniqueNameToFileVerMap", "getUniqueNameToFileVerMap", kResSuperNone, false, Rule::kCaught},
    {"deletePublishedAsset", "deletePublishedAsset", 20, false, Rule::kCaughtFalse},
    {"assignCurriculum", "assignCurriculum", kResSuperDefault, false, Rule::kNone},
    {"assignStartPoint", "assignStartPoint", kResSuperDefault, false, Rule::kNone},
    {"getEntryPointList", "getEntryPointList", kResSuperDefault, false, Rule::kNone},
    {"getUnusedEntryPointList", "getUnusedEntryPointList", kResSuperDefault, false, Rule::kNone},
    {"getCurriculumPackageList", "getCurriculumPackageList", kResSuperDefault, false, Rule::kNone},
    {"deleteCurriculum", "deleteCurriculum", kResSuperDefault, true, Rule::kNone},
    {"deleteCurriculumEx", "deleteCurriculumEx", kResSuperDefault, true, Rule::kNone},
    {"flushAppCache", "flushAppCache", kResSuperDefault, true, Rule::kNone},
    {"wipeAppCache", "wipeAppCache", kResSuperDefault, true, Rule::kNone},
    {"getUserEntryPoints", "getUserEntryPoints", 300, false, Rule::kEmptied},
    {"findAssetDescs", "findAssetDescs", kResSuperDefault, false, Rule::kNone},
    {"getPubRTFormatVersion", "getPubRTFormatVersion", kResSuperDefault, false, Rule::kNone},
    {"updatePubRTFormatVersion", "updatePubRTFormatVersion", kResSuperDefault, false, Rule::kNone},
    {"getGlobalManifestChecksum", "getGlobalManifestChecksum", kResSuperDefault, false, Rule::kNone},
    {"getCurriculum", "getCurriculum", 300, false, Rule::kUntouched},
    {"publishCurriculum", "publishCurriculum", kResSuperNone, false, Rule::kNone},
    {"dbPublishCurriculum", "dbPublishCurriculum", 45, false, Rule::kNone},
};

// A checksum travels as a long value whose four bytes are kept in the sender's order.
void readResSuperChecksum(Request& r, unsigned int& checksum) {
    r.copyTo(&checksum, Request::kLong, 4);
}

// "Caught <exception>" at level 4, as the catching commands log it.
void logResSuperCaught(const char* method, const IException& e) {
    QX_LOG(AppLog::kWarning, "Author", "IResSuper", method, "Caught " << e);
}

// Guards both the query and the projects pointer. It is held only while they are copied or
// replaced, not while they are called, so an installed query or projects object may itself use the
// ask and install functions without deadlock.
std::mutex s_resSuperAskMutex;
// The object is created on first use and never deleted, so it can still be asked while static
// objects are being destroyed. Callers hold s_resSuperAskMutex for as long as they use the
// reference.
IResSuper::Query& resSuperAskQuery() {
    static IResSuper::Query* query = new IResSuper::Query;
    return *query;
}
// Not owned: installing another pointer does not delete the old object, so whoever installs one
// has to keep it alive while ask calls may use it.
IResSuperProjects* s_resSuperAskProjects = nullptr;

// The lock covers only the copy of the pointer. A call made through that copy may still be running
// after installProjects has replaced it, so the old object cannot be destroyed at once on the
// strength of the replacement alone.
IResSuperProjects* installedResSuperProjects() {
    std::lock_guard<std::mutex> hold(s_resSuperAskMutex);
    return s_resSuperAskProjects;
}

} // namespace

const std::vector<IResSuper::Command>& IResSuper::commandTable() {
    return s_resSuperCommands;
}

// Compares the exact text, case included, from the top of the table. The reference points into the
// static table, so callers can keep it throughout the exchange. An unknown name throws kNotFound
// instead of yielding a default row.
const IResSuper::Command& IResSuper::commandRow(const char* command) {
    for (const Command& row : s_resSuperCommands)
        if (std::strcmp(row.command, command) == 0)
            return row;
    throw IException(IException::kNotFound, QXString<char>("IResSuper: no command ") + command);
}

IResSuper::IResSuper() : IClient("Supervisor") {}
IResSuper::~IResSuper() = default;

// The caller owns the returned Request. The methods here put it into a unique_ptr at once, so that
// it is also released when streaming or the exchange throws.
Request* IResSuper::begin(const Command& row) {
    return makeRequest(row.command, true);
}

// Applies the row's timeout, then sends the request. A row with cm_defaultTimeout leaves the
// Request's own setting alone: getAssetVer sets 180, while setAssetVer sets nothing. A caller that
// has already set a timeout passes timeoutSet as true to keep it.
void IResSuper::exchange(const Command& row, Request& r, bool timeoutSet) {
    if (!timeoutSet && row.timeout != cm_defaultTimeout)
        r.timeout(row.timeout);
    // The first argument is false for one-way rows such as flushAppCache. A row may be marked
    // one-way only if its method reads nothing from the Request afterwards.
    r.invoke(!row.oneWay, true);
}

// Called in pairs around an exchange that may take long: on just before it, off once it has
// returned. Without a connection there is no socket to set, and the call does nothing.
void IResSuper::keepAlive(Request& r, bool on) {
    Connection* connection = r.connection();
    if (!connection)
        return;
    ISocket socket = connection->sock();
    const int descriptor = socket.descriptor();
    // Descriptor 1023 is the last one that gets the option; for -1 or for 1024 and above the
    // socket is left as it is.
    if (descriptor != -1 && descriptor <= 1023)
        socket.setKeepAlive(on);
}

// A false flag leaves both containers untouched. On true, items is cut or grown to the reply's
// count and refilled, whereas the reply's sets are added to those already in the map, where an
// existing key keeps its old set. Pass an empty map to get the reply's sets alone.
bool IResSuper::getSchedule(unsigned int user, std::list<KeyedRawData>& items,
                            std::map<unsigned int, OidSet>& sets) {
    const Command& row = commandRow("getSchedule");
    std::unique_ptr<Request> r(begin(row));
    *r << user;
    exchange(row, *r);
    bool flag = false;
    *r >> flag;
    if (flag)
        *r >> items >> sets;
    return flag;
}

// Only the token's user is sent; the rest of the token takes no part in the request.
bool IResSuper::getSchedule(const AuthToken& token, std::list<KeyedRawData>& items,
                            std::map<unsigned int, OidSet>& sets) {
    return getSchedule(token.user, items, sets);
}

bool IResSuper::getAssetDesc(const QXString<char>& name, const QXString<char>& type,
                             CountedPointer<IAssetDesc>& desc) {
    // Declared before the Request and so destroyed after it, the guard covers the streaming of the
    // descriptor as well as the exchange. The other methods here that stream IAssetDesc objects
    // take one in the same way.
    ThreadFixupMapGuard guard(AThreadFixupMap::kCleanDefault);
    const Command& row = commandRow("getAssetDesc");
    std::unique_ptr<Request> r(begin(row));
    *r << name << type;
    exchange(row, *r);
    bool flag = false;
    *r >> flag;
    if (flag)
        *r >> desc;
    return flag;
}

bool IResSuper::getAssetVer(const QXString<char>& name, const QXString<char>& type, unsigned int& version) {
    const Command& row = commandRow("getAssetVer");
    std::unique_ptr<Request> r(begin(row));
    *r << name << type;
    exchange(row, *r);
    bool flag = false;
    *r >> flag;
    // The version follows only a true flag; otherwise the caller's value stays.
    if (flag)
        *r >> version;
    return flag;
}

bool IResSuper::setAssetVer(const QXString<char>& name, const QXString<char>& type, unsigned int version) {
    const Command& row = commandRow("setAssetVer");
    std::unique_ptr<Request> r(begin(row));
    *r << name << type << version;
    exchange(row, *r);
    bool flag = false;
    *r >> flag;
    return flag;
}

// Conditional fetch behind getAGDefinition and getAssetProject. On entry, checksum and version
// describe the copy the caller holds, and they are sent with the oid. The reply then takes one of
// three forms: up to date, with a version; neither up to date nor found, which returns false; or
// found, with the full object. A true result thus covers two cases, and the caller looks at
// upToDate to tell whether data was replaced.
bool IResSuper::validatedFetch(const Command& row, unsigned int oid, QXString<char>* name, MemStorage& data,
                               unsigned int& checksum, unsigned int& version, bool& upToDate,
                               OidSet& depends) {
    std::unique_ptr<Request> r(begin(row));
    *r << oid << checksum << version;
    exchange(row, *r);
    *r >> upToDate;
    // The caller's bytes, checksum, name and dependencies still hold, so the version alone is
    // replaced. If the caller sent version 7 and the reply carries 9, the same bytes are kept
    // under version 9.
    if (upToDate) {
        *r >> version;
        return true;
    }
    bool found = false;
    *r >> found;
    if (!found)
        return false;
    // Read whole into locals first, so that a reply cut short leaves the caller's copy as it was.
    QXString<char> receivedName;
    // Only the getAssetProject reply carries a name; getAGDefinition passes null. Reading a name
    // that is not there, or skipping one that is, would put every later field out of step.
    if (name)
        *r >> receivedName;
    ByteString bytes;
    *r >> bytes;
    unsigned int receivedChecksum = 0;
    // Taken as raw bytes, just as the crc of a RawDataValidator is, so checksums that arrive by
    // either path can be compared with each other.
    readResSuperChecksum(*r, receivedChecksum);
    unsigned int receivedVersion = 0;
    *r >> receivedVersion;
    // The cast selects the general std::set operator instead of the OidSet overload declared in
    // KeyedRawData.h.
    OidSet receivedDepends;
    *r >> static_cast<std::set<unsigned int>&>(receivedDepends);
    if (name)
        *name = receivedName;
    // As in KeyedRawData::set, data becomes a copy of the bytes, in read mode at position 0.
    data.assume(bytes, false);
    checksum = receivedChecksum;
    version = receivedVersion;
    // The new dependencies replace the old ones, which go away with the local set; they are not
    // added together.
    depends.swap(receivedDepends);
    return true;
}

bool IResSuper::getAGDefinition(unsigned int oid, MemStorage& data, unsigned int& checksum,
                                unsigned int& version, bool& upToDate, OidSet& depends) {
    return validatedFetch(commandRow("getAGDefn"), oid, nullptr, data, checksum, version, upToDate, depends);
}

bool IResSuper::getAssetProject(unsigned int oid, QXString<char>& name, MemStorage& data,
                                unsigned int& checksum, unsigned int& version, bool& upToDate,
                                OidSet& depends) {
    return validatedFetch(commandRow("getAssetProject"), oid, &name, data, checksum, version, upToDate,
                          depends);
}

// This method only sends `have` and does not change it. On true, items is resized to the reply's
// count and its elements are refilled in place; on false it keeps its former contents.
bool IResSuper::getAssetProjects(std::list<RawDataValidator>& have, std::list<KeyedRawData>& items) {
    const Command& row = commandRow("getAssetProjects");
    std::unique_ptr<Request> r(begin(row));
    *r << have;
    exchange(row, *r);
    bool flag = false;
    *r >> flag;
    if (flag)
        *r >> items;
    return flag;
}

unsigned int IResSuper::getProjectOid(const QXString<char>& project) {
    const Command& row = commandRow("getProjectOid");
    std::unique_ptr<Request> r(begin(row));
    *r << project;
    exchange(row, *r);
    // This reply has no flag: the oid is the whole answer and is returned exactly as received.
    unsigned int oid = 0;
    *r >> oid;
    return oid;
}

bool IResSuper::getProjectOids(const std::set<QXString<char>>& projects,
                               std::map<QXString<char>, unsigned int>& oids) {
    const Command& row = commandRow("getProjectOids");
    std::unique_ptr<Request> r(begin(row));
    *r << projects;
    exchange(row, *r);
    bool flag = false;
    *r >> flag;
    // Unlike getSchedule or getAssetDesc, a false flag empties the output here, so entries from an
    // earlier call cannot pass for an answer to this one.
    if (flag)
        *r >> oids;
    else
        oids.clear();
    return flag;
}

bool IResSuper::getCurriculumInfo(const OidSet& ids, std::map<unsigned int, OidSet>& info) {
    const Command& row = commandRow("getCurriculumInfo");
    std::unique_ptr<Request> r(begin(row));
    *r << static_cast<const std::set<unsigned int>&>(ids);
    exchange(row, *r);
    *r >> info;
    // The reply has no flag, so success is judged by count alone. Entries are added to info
    // without clearing it, so it must be empty on entry: with one unrelated entry in it, three ids
    // asked for and three answered, the sizes are 4 and 3 and the result is false.
    return info.size() == ids.size();
}

// Delivers the start points as opaque bytes with their validators. The ISupervisor overload that
// takes a map of joins builds on this and decodes them.
bool IResSuper::getStartPoints(const std::vector<unsigned int>& ids, std::list<KeyedRawData>& items) {
    const Command& row = commandRow("getStartPoints");
    std::unique_ptr<Request> r(begin(row));
    *r << ids;
    exchange(row, *r);
    bool flag = false;
    *r >> flag;
    if (flag)
        *r >> items;
    return flag;
}

// The whole list travels in a single request, and one flag answers for all of it.
bool IResSuper::publishAssetDescs(std::list<CountedPointer<IAssetDesc>>& descs) {
    ThreadFixupMapGuard guard(AThreadFixupMap::kCleanDefault);
    const Command& row = commandRow("publishAssetDescs");
    std::unique_ptr<Request> r(begin(row));
    *r << descs;
    exchange(row, *r);
    bool flag = false;
    *r >> flag;
    return flag;
}

bool IResSuper::publishAssetDesc(CountedPointer<IAssetDesc>& desc) {
    ThreadFixupMapGuard guard(AThreadFixupMap::kCleanDefault);
    const Command& row = commandRow("publishAssetDesc");
    std::unique_ptr<Request> r(begin(row));
    *r << desc;
    exchange(row, *r);
    bool flag = false;
    *r >> flag;
    return flag;
}

// An IException from the lookup, the exchange or the reading is logged and goes no further. The
// flag is declared outside the try block so that it can be returned after the catch; it is false
// when the failure came before it was read.
bool IResSuper::publishFileTimes(const QXString<char>& name, const ITime& first, const ITime& second) {
    bool flag = false;
    try {
        const Command& row = commandRow("publishFileTimes");
        std::unique_ptr<Request> r(begin(row));
        *r << name << first << second;
        exchange(row, *r);
        *r >> flag;
    } catch (const IException& e) {
        logResSuperCaught("publishFileTimes", e);
    }
    return flag;
}

bool IResSuper::getFileTimes(const QXString<char>& name, ITime& first, ITime& second) {
    bool flag = false;
    try {
        const Command& row = commandRow("getFileTimes");
        std::unique_ptr<Request> r(begin(row));
        *r << name;
        exchange(row, *r);
        *r >> flag;
        // The times are present only after a true flag; on false the caller's values stay.
        if (flag)
            *r >> first >> second;
    } catch (const IException& e) {
        logResSuperCaught("getFileTimes", e);
    }
    return flag;
}

bool IResSuper::getUniqueAssetName(const QXString<char>& name, unsigned int number, QXString<char>& unique) {
    bool flag = false;
    try {
        const Command& row = commandRow("getUniqueAssetName");
        std::unique_ptr<Request> r(begin(row));
        *r << name << number;
        exchange(row, *r);
        *r >> flag;
        if (flag) {
            *r >> unique;
            // An empty name counts as a failure even when the server's flag was true. The caller's
            // string has already been overwritten at this point.
            if (unique.empty())
                flag = false;
        }
    } catch (const IException& e) {
        logResSuperCaught("getUniqueAssetName", e);
    }
    return flag;
}

bool IResSuper::getAssetFileVerWithUniqueName(FileVer& fileVer, const QXString<char>& unique) {
    bool flag = false;
    try {
        const Command& row = commandRow("getAssetFileVerWithUniqueName");
        std::unique_ptr<Request> r(begin(row));
        *r << unique;
        exchange(row, *r);
        *r >> flag;
        if (flag)
            *r >> fileVer.name >> fileVer.revision;
    } catch (const IException& e) {
        logResSuperCaught("getAssetFileVerWithUniqueName", e);
    }
    return flag;
}

// The map is both question and answer: its contents are sent as the argument and, on a true flag,
// replaced by the reply.
bool IResSuper::getUniqueNameToFileVerMap(std::map<QXString<char>, FileVer>& fileVers) {
    bool flag = false;
    try {
        const Command& row = commandRow("getUniqueNameToFileVerMap");
        std::unique_ptr<Request> r(begin(row));
        *r << fileVers;
        exchange(row, *r);
        *r >> flag;
        if (flag) {
            // Clearing has to wait until here: the entries are needed as the argument, and they
            // must survive a false answer. Doing it before the read keeps entries of the question
            // from mixing with the reply.
            fileVers.clear();
            *r >> fileVers;
        }
    } catch (const IException& e) {
        logResSuperCaught("getUniqueNameToFileVerMap", e);
    }
    return flag;
}

// The flag is local to the try block, and the catch returns false whatever had been read by then.
bool IResSuper::deletePublishedAsset(const QXString<char>& name) {
    try {
        const Command& row = commandRow("deletePublishedAsset");
        std::unique_ptr<Request> r(begin(row));
        *r << name;
        exchange(row, *r);
        bool flag = false;
        *r >> flag;
        return flag;
    } catch (const IException& e) {
        logResSuperCaught("deletePublishedAsset", e);
        return false;
    }
}

bool IResSuper::assignCurriculum(unsigned int a, unsigned int b, unsigned int c) {
    const Command& row = commandRow("assignCurriculum");
    std::unique_ptr<Request> r(begin(row));
    *r << a << b << c;
    exchange(row, *r);
    bool flag = false;
    *r >> flag;
    return flag;
}

bool IResSuper::assignStartPoint(unsigned int a, unsigned int b, unsigned int c) {
    const Command& row = commandRow("assignStartPoint");
    std::unique_ptr<Request> r(begin(row));
    *r << a << b << c;
    exchange(row, *r);
    bool flag = false;
    *r >> flag;
    return flag;
}

// The reply has no flag. The complete list of names comes first and the complete list of ids
// second, as in the next two methods.
void IResSuper::getEntryPointList(int selector, std::list<QXString<char>>& names,
                                  std::list<unsigned int>& oids) {
    const Command& row = commandRow("getEntryPointList");
    std::unique_ptr<Request> r(begin(row));
    *r << selector;
    exchange(row, *r);
    *r >> names >> oids;
}

void IResSuper::getUnusedEntryPointList(std::list<QXString<char>>& names, std::list<unsigned int>& oids) {
    const Command& row = commandRow("getUnusedEntryPointList");
    std::unique_ptr<Request> r(begin(row));
    exchange(row, *r);
    *r >> names >> oids;
}

void IResSuper::getCurriculumPackageList(std::list<QXString<char>>& names, std::list<unsigned int>& oids) {
    const Command& row = commandRow("getCurriculumPackageList");
    std::unique_ptr<Request> r(begin(row));
    exchange(row, *r);
    *r >> names >> oids;
}

// One-way: no result is read, so a normal return does not tell whether the deletion took place.
void IResSuper::deleteCurriculum(unsigned int a, unsigned int b) {
    const Command& row = commandRow("deleteCurriculum");
    std::unique_ptr<Request> r(begin(row));
    *r << a << b;
    exchange(row, *r);
}

// The mode is streamed as an unsigned char, so the values of ParallelParam have to stay within 0
// to 255. Like deleteCurriculum, this reads no result.
void IResSuper::deleteCurriculumEx(unsigned int a, const OidSet& ids, ParallelParam mode) {
    const Command& row = commandRow("deleteCurriculumEx");
    std::unique_ptr<Request> r(begin(row));
    *r << a << static_cast<const std::set<unsigned int>&>(ids) << static_cast<unsigned char>(mode);
    exchange(row, *r);
}

void IResSuper::flushAppCache() {
    const Command& row = commandRow("flushAppCache");
    std::unique_ptr<Request> r(begin(row));
    exchange(row, *r);
}

void IResSuper::wipeAppCache() {
    const Command& row = commandRow("wipeAppCache");
    std::unique_ptr<Request> r(begin(row));
    exchange(row, *r);
}

bool IResSuper::getUserEntryPoints(unsigned int user, std::list<RawDataValidator>& entries, ITime& stamp,
                                   std::map<unsigned int, OidSet>& sets) {
    const Command& row = commandRow("getUserEntryPoints");
    std::unique_ptr<Request> r(begin(row));
    // The timeout is set before the argument is streamed, and the true passed to exchange stops it
    // from being set a second time. The value is still the row's 300.
    r->timeout(row.timeout);
    *r << user;
    exchange(row, *r, true);
    bool flag = false;
    *r >> flag;
    // Both containers are emptied on a false flag, while stamp keeps the caller's value because
    // the reply is read no further.
    if (!flag) {
        entries.clear();
        sets.clear();
        return false;
    }
    *r >> entries >> stamp;
    // The sets are an optional tail: a reply that ends after the stamp is valid and leaves the map
    // empty. When they are present they are added to what the map holds, as in getSchedule, so a
    // caller that wants only the reply's sets passes an empty map.
    if (r->nextType() == Request::kEnd)
        sets.clear();
    else
        *r >> sets;
    return true;
}

void IResSuper::findAssetDescs(const QXString<char>& pattern, std::list<CountedPointer<IAssetDesc>>& descs) {
    ThreadFixupMapGuard guard(AThreadFixupMap::kCleanDefault);
    const Command& row = commandRow("findAssetDescs");
    std::unique_ptr<Request> r(begin(row));
    *r << pattern;
    exchange(row, *r);
    *r >> descs;
}

unsigned int IResSuper::getPubRTFormatVersion() {
    const Command& row = commandRow("getPubRTFormatVersion");
    std::unique_ptr<Request> r(begin(row));
    exchange(row, *r);
    unsigned int version = 0;
    *r >> version;
    return version;
}

// The fields go out as version, flag, text and token, which is not the order of the parameters.
// Rearranging the stream to match the signature would change the wire format.
bool IResSuper::updatePubRTFormatVersion(unsigned int version, const QXString<char>& text,
                                         const AuthToken& token, bool flag) {
    const Command& row = commandRow("updatePubRTFormatVersion");
    std::unique_ptr<Request> r(begin(row));
    // The token travels enciphered.
    r->secure(true);
    *r << version << flag << text << token;
    exchange(row, *r);
    bool result = false;
    *r >> result;
    return result;
}

bool IResSuper::getGlobalManifestChecksum(const QXString<char>& manifest, QXString<char>& checksum) {
    const Command& row = commandRow("getGlobalManifestChecksum");
    std::unique_ptr<Request> r(begin(row));
    *r << manifest;
    exchange(row, *r);
    // The checksum is read whatever the flag says, so the caller's string is read into on a false
    // result too.
    bool flag = false;
    *r >> flag >> checksum;
    return flag;
}

// The query is copied under the lock and called after its release. The copy stays usable even if
// another thread installs a different query in the meantime. With none installed, a temporary
// proxy asks the supervisor.
uint32_t IResSuper::askPubRTFormatVersion() {
    Query query;
    {
        std::lock_guard<std::mutex> hold(s_resSuperAskMutex);
        query = resSuperAskQuery();
    }
    if (query)
        return query();
    IResSuper proxy;
    return proxy.getPubRTFormatVersion();
}

// An installed projects object answers in place of a request made here; otherwise a proxy is
// created for this one call. The three ask functions that follow choose in the same way, and the
// outputs then follow the rules of whichever object answered.
uint32_t IResSuper::askProjectOid(const QXString<char>& name) {
    if (IResSuperProjects* projects = installedResSuperProjects())
        return projects->getProjectOid(name);
    IResSuper proxy;
    return proxy.getProjectOid(name);
}

bool IResSuper::askProjectOids(const std::set<QXString<char>>& names,
                               std::map<QXString<char>, uint32_t>& oids) {
    if (IResSuperProjects* projects = installedResSuperProjects())
        return projects->getProjectOids(names, oids);
    IResSuper proxy;
    return proxy.getProjectOids(names, oids);
}

bool IResSuper::askAssetProjects(std::list<RawDataValidator>& validators, std::list<KeyedRawData>& out) {
    if (IResSuperProjects* projects = installedResSuperProjects())
        return projects->getAssetProjects(validators, out);
    IResSuper proxy;
    return proxy.getAssetProjects(validators, out);
}

bool IResSuper::askAssetDesc(const QXString<char>& name, const QXString<char>& type,
                             CountedPointer<IAssetDesc>& desc) {
    if (IResSuperProjects* projects = installedResSuperProjects())
        return projects->getAssetDesc(name, type, desc);
    IResSuper proxy;
    return proxy.getAssetDesc(name, type, desc);
}

// Installing an empty Query removes the current one, after which askPubRTFormatVersion goes to the
// supervisor again.
void IResSuper::installPubRTFormatVersionQuery(Query query) {
    std::lock_guard<std::mutex> hold(s_resSuperAskMutex);
    resSuperAskQuery() = std::move(query);
}

// Null removes the installed object and sends later ask calls through a proxy. The pointer is only
// stored, so ownership stays with the caller.
void IResSuper::installProjects(IResSuperProjects* projects) {
    std::lock_guard<std::mutex> hold(s_resSuperAskMutex);
    s_resSuperAskProjects = projects;
}

ISupervisor::ISupervisor() = default;
ISupervisor::~ISupervisor() = default;

// Keeps the two-argument form callable on ISupervisor, where the three-argument overload would
// otherwise hide it. The qualified name is needed: without it the function would call itself.
bool ISupervisor::getStartPoints(const std::vector<unsigned int>& ids, std::list<KeyedRawData>& items) {
    return IResSuper::getStartPoints(ids, items);
}

bool ISupervisor::getCurriculum(unsigned int oid, CountedPointer<agapi::IActivityGraph>& graph) {
    const Command& row = commandRow("getCurriculum");
    std::unique_ptr<Request> r(begin(row));
    *r << oid;
    exchange(row, *r);
    bool flag = false;
    *r >> flag;
    if (!flag)
        return false;
    CountedPointer<agapi::AGNode> root;
    // The stream functions are named from the request's side: streamOut takes a node out of it,
    // and streamIn, used by publishCurriculum, puts one in.
    agapi::IAGStreamRequest::streamOut(*r, root);
    // The cast gives null for an empty root as well as for a node of another type, so both end in
    // the exception. The caller's graph is assigned only after this check and keeps its old value
    // until then.
    auto* activityGraph = dynamic_cast<agapi::IActivityGraph*>(root.get());
    if (!activityGraph)
        throw IException(IException::kNetBadType,
                         "ISupervisor::getCurriculum: the root is no activity graph");
    // The local root still holds the node here, so it stays alive until graph has its own
    // reference.
    graph = activityGraph;
    return true;
}

// Fetches the items, then inflates and decodes each one into a join node filed under its name. An
// item that is not a join ends the call with an exception; the items and the joins filed before it
// stay with the caller.
bool ISupervisor::getStartPoints(const std::vector<unsigned int>& ids,
                                 std::map<QXString<char>, CountedPointer<agapi::IJoinNode>>& joins,
                                 std::list<KeyedRawData>& items) {
    if (!getStartPoints(ids, items))
        return false;
    for (KeyedRawData& item : items) {
        GzipStorage inflating(item.m_data, 6);
        CountedPointer<agapi::AGNode> root;
        agapi::IAGStreamStorage::streamOut(inflating, root);
        // A null root takes the same path as a node of the wrong kind, and isJoin is asked only
        // once there is a node to ask.
        auto* join = root.get() && root->isJoin() ? dynamic_cast<agapi::IJoinNode*>(root.get()) : nullptr;
        if (!join)
            throw IException(IException::kCurriculumData,
                             "ISupervisor::getSchedule: Expected entry point to be join, and it wasn't.");
        // The first join of a name wins, including one the caller's map already held: of items
        // named A, B and A, the third is decoded but not kept.
        if (joins.find(join->name()) == joins.end())
            joins[join->name()] = join; // takes its own reference
    }
    return true;
}

unsigned int ISupervisor::publishCurriculum(CountedPointer<agapi::IActivityGraph>& graph, bool flag) {
    // Without a graph no request is made, and the result is the largest 32-bit value.
    if (!graph.get())
        return 4294967295u;
    const Command& row = commandRow("publishCurriculum");
    std::unique_ptr<Request> r(begin(row));
    *r << flag;
    // The flag is streamed ahead of the graph. The graph goes in as a pointer to its base node
    // type, the same form in which getCurriculum reads one back.
    agapi::IAGStreamRequest::streamIn(*r, CountedPointer<agapi::AGNode>(graph));
    // This row uses cm_noTimeout, so the exchange may wait for as long as the server works.
    // Keep-alive is on for just that wait, after the arguments have been streamed and before the
    // result is read.
    keepAlive(*r, true);
    exchange(row, *r);
    keepAlive(*r, false);
    unsigned int result = 0;
    *r >> result;
    return result;
}

unsigned long long ISupervisor::dbPublishCurriculum(unsigned long long id, const QXString<char>& a,
                                                    const QXString<char>& b, QXString<char>& text) {
    const Command& row = commandRow("dbPublishCurriculum");
    std::unique_ptr<Request> r(begin(row));
    *r << id << a << b;
    keepAlive(*r, true);
    exchange(row, *r);
    keepAlive(*r, false);
    // There is no flag here: the 64-bit result comes first, and the text follows it whatever the
    // result is.
    unsigned long long result = 0;
    *r >> result >> text;
    return result;
}
