/*
 * Answers the requests load2, merge2 and save2, with which a client reads, merges and replaces the
 * objects stored for a learner. dispatch() insists on an enciphered request, the handler reads its
 * arguments in their fixed order, and learnerOf() checks the type, the session and whose object it
 * is. CourseObjects then does the work inside one transaction on the server's state, and the reply
 * is written into the same Request after a reset. addCachedObjectInterface() connects all this to
 * a server and adds the objects to the state dump.
 */
#include "CourseServer/CachedObjectProxy_i.h"

#include <cstdio>
#include <optional>
#include <set>

#include "AppFramework/Communication/Automation/JsonValue.h"
#include "CourseServer/CourseInterfaces.h"
#include "CourseServer/CourseLearnerData.h"
#include "CourseServer/CourseLearners.h"
#include "CourseServer/CourseObjects.h"
#include "CourseServer/CourseServer.h"
#include "CourseServer/CourseState.h"
#include "CourseServer/DumpJson.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/Request.h"
#include "NetClient/ACachedObjectProxy.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/ITime.h"
#include "Utils/Text/StringConversion.h"
#include "Utils/Values/IException.h"

namespace {

// The one type treated apart: load2() can create it from the course's sample values, and the dump
// shows it as modules instead of raw values.
constexpr const char* kLearnerDataType = "AGData";
// Values nest at most this deep in requests, so in the state; the dump stops there in any case.
constexpr int kMaxObjectDumpDepth = static_cast<int>(Request::cm_maxNesting) + 1;

// Called before a handler reads its arguments, the first of which is the session token.
void requireSecureObjects(const Request& r) {
    if (!r.secure())
        throw IException(IException::kNetNotSecure,
                         QXString<char>("CachedObjectProxy::") + r.command() + " must come enciphered");
}

// Names an object in log lines and error texts, for example "AGData 42".
QXString<char> cachedObjectText(const QXString<char>& type, uint32_t oid) {
    return type + " " + std::to_string(oid).c_str();
}

// A value as JSON: numbers, texts, true and false as themselves, dictionaries as objects, arrays as arrays,
// times as seconds since 1970; any other kind as its text form.
json_value* objectValueJson(const IVariant& value, int depth) {
    // The outermost value has depth 0. With a nesting limit of N, depths 0 to N + 1 are written
    // and anything deeper becomes "...", which ends the recursion.
    if (depth > kMaxObjectDumpDepth)
        return json_string_new("...");
    switch (value.type()) {
    case IVariant::kNull:
        return json_null_new();
    case IVariant::kBool:
        return json_boolean_new(value.toBool());
    case IVariant::kInt16:
    case IVariant::kInt32:
    case IVariant::kInt64:
        return json_integer_new(value.toInt64());
    case IVariant::kTime:
        return json_integer_new(value.toITime().seconds());
    case IVariant::kDictionary: {
        // A null dictionary pointer skips the loop and is shown as an empty object.
        json_value* object = json_object_new(0);
        if (const CountedPointer<VDictionary> dictionary = value.toVDictionary())
            for (const auto& [name, inner] : *dictionary)
                json_object_push(object, StringConversion::ToUtf8(name).c_str(),
                                 objectValueJson(inner, depth + 1));
        return object;
    }
    case IVariant::kArray: {
        json_value* array = json_array_new(0);
        for (const IVariant& inner : value.toVArray())
            json_array_push(array, objectValueJson(inner, depth + 1));
        return array;
    }
    case IVariant::kBlob: {
        // Raw bytes are not written out, only their number: 12 bytes give "<12 bytes>".
        const std::string text = "<" + std::to_string(value.toBlobRef().size()) + " bytes>";
        return json_string_new(text.c_str());
    }
    default:
        // Texts as the client sent them, shown as their characters (DumpJson::text).
        return DumpJson::text(value.toString());
    }
}

// "cachedobjects": one entry per object, by type and learner.
json_value* dumpCachedObjects(const CourseState& state) {
    json_value* list = json_array_new(0);
    for (const CourseObjects::Summary& object : CourseObjects::all(state)) {
        // Eight hexadecimal digits and the closing zero fit with room to spare. Learner 255 is
        // named "000000ff", while "learner" below gives the same id in decimal.
        char name[16];
        std::snprintf(name, sizeof name, "%08x", object.learner);
        json_value* entry = json_object_new(0);
        json_object_push(entry, "type", DumpJson::text(object.type));
        json_object_push(entry, "name", json_string_new(name));
        json_object_push(entry, "learner", json_integer_new(object.learner));
        json_object_push(entry, "version", json_integer_new(object.version));
        json_object_push(entry, "crc", json_integer_new(object.crc));
        json_object_push(entry, "size", json_integer_new(static_cast<int64_t>(object.size)));
        // The learner data as the program's own store reads it: its knowledge-base modules.
        const VDictionary values = object.type == kLearnerDataType
                                       ? CourseLearnerData::modules(object.learner, object.values)
                                       : object.values;
        json_object_push(entry, "values", objectValueJson(IVariant(values), 0));
        json_array_push(list, entry);
    }
    return list;
}

} // namespace

// The object store is opened first, because both the dump section and the interface read from it.
void addCachedObjectInterface(CourseServer& server) {
    CourseObjects::open(server.state());
    server.state().addDumpSection("cachedobjects", &dumpCachedObjects);
    server.addInterface(new CachedObjectProxy_i(server));
}

CachedObjectProxy_i::CachedObjectProxy_i(CourseServer& server)
    : Interface("CachedObjectProxy"), m_server(server) {}

CachedObjectProxy_i::~CachedObjectProxy_i() = default;

// The security check sits in each branch rather than at the top, so an unknown command returns
// false whether or not it came enciphered. An error in a handler leaves as an exception; true
// means that the reply has been written.
bool CachedObjectProxy_i::dispatch(Request& r) {
    if (r.command() == "load2") {
        requireSecureObjects(r);
        load2(r);
        return true;
    }
    if (r.command() == "merge2") {
        requireSecureObjects(r);
        merge2(r);
        return true;
    }
    if (r.command() == "save2") {
        requireSecureObjects(r);
        save2(r);
        return true;
    }
    return false;
}

// The gate all three handlers pass before they touch the store. It throws unless the type is
// valid, the token belongs to an open session and the object is the learner's own. load2() uses
// the learner it returns; the other two call it for the checks alone.
Learner CachedObjectProxy_i::learnerOf(const Request& r, const AuthToken& token, const QXString<char>& type,
                                       uint32_t oid) const {
    if (!ACachedObjectProxy::isValidType(type))
        throw IException(IException::kInvalidArgument,
                         QXString<char>("CachedObjectProxy::") + r.command() + ": not an object type");
    const std::optional<Learner> learner = CourseLearners::bySession(m_server.state(), token);
    if (!learner) {
        QX_LOG(AppLog::kNote, "CourseServer", "CachedObjectProxy_i", "learnerOf",
               "Refusing " << r.command() << " of " << cachedObjectText(type, oid) << " from "
                           << r.address().host << ": no open session of user " << token.user);
        throw IException(IException::kNotAuthorized,
                         QXString<char>("CachedObjectProxy::") + r.command() + ": no open session");
    }
    // An object's id is the id of its learner: learner 7 may ask for object 7 but not for object
    // 8. This refusal and the one above carry the same error code and differ in their text and log
    // line.
    if (learner->oid != oid) {
        QX_LOG(AppLog::kNote, "CourseServer", "CachedObjectProxy_i", "learnerOf",
               "Refusing " << r.command() << " of " << cachedObjectText(type, oid) << " to learner "
                           << learner->oid << " (" << learner->name << "): another learner's object");
        throw IException(IException::kNotAuthorized,
                         QXString<char>("CachedObjectProxy::") + r.command() + ": another learner's object");
    }
    return *learner;
}

// Returns the stored object. Learner data that does not exist yet is first created from the
// course's sample values, when there are any for this learner.
void CachedObjectProxy_i::load2(Request& r) {
    AuthToken token;
    QXString<char> type;
    unsigned int oid = 0;
    unsigned int since = 0;
    r >> token >> type >> oid >> since;
    const Learner learner = learnerOf(r, token, type, oid);
    CourseObjects::Copy copy;
    {
        // The first read, the creation and the second read share one transaction, so they act on
        // the state as a unit. When nothing is found, the throw leaves before commit().
        CourseState::Transaction change(m_server.state());
        bool found = CourseObjects::read(change, type, oid, since, copy);
        if (!found && type == kLearnerDataType) {
            if (const std::optional<VDictionary> sample =
                    CourseLearnerData::sampleValues(m_server.course(), learner)) {
                CourseObjects::create(change, type, oid, *sample);
                // Reads from version 0 instead of the client's since, as an object made a moment
                // ago has no earlier version for the client to build on.
                found = CourseObjects::read(change, type, oid, 0, copy);
                QX_LOG(AppLog::kInfo, "CourseServer", "CachedObjectProxy_i", "load2",
                       "The learner data of " << learner.name << " starts with the course's sample values");
            }
        }
        if (!found)
            throw IException(static_cast<IException::Code>(ACachedObjectProxy::kNotOnServer),
                             cachedObjectText(type, oid) + " is not on the server");
        change.commit();
    }
    // The request object also carries the reply, so it is cleared once the arguments are in local
    // variables. The order written is the order the client must read: version, values, removed
    // names, crc.
    r.reset();
    r << copy.version << static_cast<const VDictionary::base_type&>(copy.values) << copy.removed << copy.crc;
}

// Applies the client's changed values and removed names to the stored object. Unlike load2(), it
// does not create a missing object but reports it as not on the server.
void CachedObjectProxy_i::merge2(Request& r) {
    AuthToken token;
    QXString<char> type;
    unsigned int oid = 0;
    unsigned int since = 0;
    VDictionary::base_type values;
    std::set<QXString<char>> removed;
    unsigned int clientCrc = 0;
    r >> token >> type >> oid >> since >> values >> removed >> clientCrc;
    learnerOf(r, token, type, oid);
    VDictionary changes;
    // The values are read as the dictionary's base type and then moved, not copied, into a full
    // dictionary; values must not be used after this.
    static_cast<VDictionary::base_type&>(changes) = std::move(values);
    CourseObjects::Copy copy;
    {
        CourseState::Transaction change(m_server.state());
        if (!CourseObjects::merge(change, type, oid, changes, removed, copy))
            throw IException(static_cast<IException::Code>(ACachedObjectProxy::kNotOnServer),
                             cachedObjectText(type, oid) + " is not on the server");
        change.commit();
    }
    // Differing checksums are not an error: the merge is already committed, and the client learns
    // the result from the version and crc in the reply.
    if (copy.crc != clientCrc)
        QX_LOG(AppLog::kInfo, "CourseServer", "CachedObjectProxy_i", "merge2",
               cachedObjectText(type, oid)
                   << " merged from version " << since << " into version " << copy.version
                   << ", which holds changes the client did not have");
    r.reset();
    r << copy.version << copy.crc;
}

// Stores the client's values as the whole object in place of what was there. There is no "not on
// the server" case here, in contrast to merge2().
void CachedObjectProxy_i::save2(Request& r) {
    AuthToken token;
    QXString<char> type;
    unsigned int oid = 0;
    unsigned int since = 0;
    VDictionary::base_type values;
    // The arguments are read by position, so since has to be taken out to reach the values behind
    // it.
    r >> token >> type >> oid >> since >> values;
    learnerOf(r, token, type, oid);
    VDictionary whole;
    static_cast<VDictionary::base_type&>(whole) = std::move(values);
    CourseObjects::Copy copy;
    {
        // The block closes the transaction before the reply is written; copy lies outside it
        // because the reply needs the new version and crc.
        CourseState::Transaction change(m_server.state());
        CourseObjects::replace(change, type, oid, whole, copy);
        change.commit();
    }
    r.reset();
    r << copy.version << copy.crc;
}
