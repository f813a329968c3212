/*
 * Signs and checks the requests that group members exchange, and holds what this node knows of its
 * group: its role, status, members and server. A request is made with an empty tag as its first
 * value, filled by sign just before sending and checked by verify on arrival, which also refuses a
 * tag already seen by the same receiver. sendToServer ties these together: it handles the request
 * locally or sends a signed copy, and asks for elections when the server is lost. Group state is
 * guarded by m_mutex, the seen tags by a lock of their own.
 */
#include "PeerGroup/PeerGroup.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <set>
#include <tuple>
#include <utility>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/APeerGroupAddon.h"
#include "Utils/Config/AConfigFile.h"
#include "Utils/Crypto/HmacSha256.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace {

const char* const kPeerGroupLogClass = "PeerGroup";

// The per-process nonce and counter of the tags this process writes.
uint64_t peerGroupTagNonce() {
    // A function-local static, so the value is drawn once, on first use, and stays the same until
    // the process ends. A short or failed read falls back to the steady clock.
    static const uint64_t nonce = [] {
        uint64_t value = 0;
        if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
            value = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return value;
    }();
    return nonce;
}
std::atomic<uint64_t> g_peerGroupTagCounter{0};

// (nonce, counter) pairs seen within the tag window, with the time each was seen.
QX::Mutex g_peerGroupSeenLock;
using PeerGroupSeenKey = std::tuple<const void*, uint64_t, uint64_t>;
// The receiver is part of the key, so one tag can be accepted once by each of several receivers in
// the same process.
std::set<PeerGroupSeenKey> g_peerGroupSeenTags;
// The same keys in the order they were seen, with the time, so that the old ones leave cheaply.
std::deque<std::pair<int64_t, PeerGroupSeenKey>> g_peerGroupSeenOrder;

int64_t peerGroupNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Big-endian, whatever the host's byte order: 0x0102 puts 1 in out[6] and 2 in out[7].
// peerGroupGet64 reads the same layout.
void peerGroupPut64(unsigned char* out, uint64_t v) {
    for (int i = 7; i >= 0; --i, v >>= 8)
        out[i] = static_cast<unsigned char>(v & 0xff);
}
uint64_t peerGroupGet64(const unsigned char* in) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | in[i];
    return v;
}

// The code over the time, nonce and counter, the names (each with a 4-byte big-endian length) and the value
// bytes that follow the tag.
void peerGroupTagCode(Security::HmacSha256& mac, const unsigned char* head24, const Request& r,
                      const unsigned char* values, size_t valueLength, unsigned char* out16) {
    mac.update(head24, 24);
    // The lengths fix where one name ends and the next begins: without them "ab" with "c" and "a"
    // with "bc" would feed the same bytes and give the same code.
    for (const QXString<char>* name : {&r.interfaceName(), &r.command()}) {
        unsigned char length[4];
        const uint32_t n = static_cast<uint32_t>(name->size());
        length[0] = static_cast<unsigned char>(n >> 24);
        length[1] = static_cast<unsigned char>(n >> 16);
        length[2] = static_cast<unsigned char>(n >> 8);
        length[3] = static_cast<unsigned char>(n);
        mac.update(length, 4);
        mac.update(name->data(), name->size());
    }
    mac.update(values, valueLength);
    // Writes 16 bytes, which with the 24 bytes of the head make up the 40-byte tag.
    mac.final(out16, 16);
}

// Security::KeySetting without a built-in value: until the deployment sets a key the group has none.
Security::KeySetting g_peerGroupKey("PeerGroupKey", nullptr);

} // namespace

Security::KeySetting& PeerGroup::keySetting() {
    return g_peerGroupKey;
}

// Takes the key as a 32-byte blob or as text of 64 hex digits. On a false return the key already
// in use stays as it was; a missing value is refused without a warning.
bool PeerGroup::configureKey(const AConfigFile& secrets) {
    const IVariant value = secrets.findValue("Network", "PeerGroupKey", IVariant(), false);
    ByteString key;
    if (value.type() == IVariant::kBlob) {
        key = value.toBlob();
    } else if (!value.isNull()) {
        const std::string hex(value.toString());
        // Text of any other length never enters the loop, so the key stays empty and the size
        // check below refuses it. Each pair gives one byte: "a7" becomes 10 << 4 | 7, which is
        // 167.
        for (size_t i = 0; i + 1 < hex.size() && hex.size() == 64; i += 2) {
            const int high = std::isxdigit(static_cast<unsigned char>(hex[i]))
                                 ? std::stoi(hex.substr(i, 1), nullptr, 16)
                                 : -1;
            const int low = std::isxdigit(static_cast<unsigned char>(hex[i + 1]))
                                ? std::stoi(hex.substr(i + 1, 1), nullptr, 16)
                                : -1;
            if (high < 0 || low < 0) {
                // One bad digit discards the bytes gathered so far, so that a partly decoded key
                // cannot pass.
                key.clear();
                break;
            }
            key.push_back(static_cast<unsigned char>(high << 4 | low));
        }
    }
    if (key.size() != 32) {
        // The value itself is never logged.
        if (!value.isNull())
            QX_LOG(AppLog::kWarning, "Net", kPeerGroupLogClass, "configureKey",
                   "The configured group key is not 32 bytes; peering stays off");
        return false;
    }
    keySetting().set(key);
    return true;
}

// Must be the first value written, since sign looks for it right after the header. Reserving the
// full size lets sign fill it in place without moving the values behind it.
void PeerGroup::writeTagPlaceholder(Request& request) {
    request << ByteString(cm_tagSize, 0);
}

// Returns false, leaving the request unchanged, if it is already finalised, there is no key, or
// the placeholder is not where it is expected.
bool PeerGroup::sign(Request& request) {
    if (request.finalised())
        return false;
    Security::HmacSha256 mac(keySetting());
    if (!mac.keyed())
        return false;
    const ByteString& bytes = request.buffer().m_buffer;
    const uint64_t tagAt = request.headerLength();
    // The placeholder: tag 9, a 4-byte length of 40, then the 40 bytes.
    const uint64_t valuesAt = tagAt + 5 + cm_tagSize;
    // Checks the type and length bytes before overwriting, so that a request made without a
    // placeholder does not lose its first value.
    if (bytes.size() < valuesAt || bytes[tagAt] != Request::kBlob || bytes[tagAt + 1] != 0 ||
        bytes[tagAt + 2] != 0 || bytes[tagAt + 3] != 0 || bytes[tagAt + 4] != cm_tagSize)
        return false;
    unsigned char tag[cm_tagSize];
    // The tag holds the time at 0, the nonce at 8, the counter at 16 and the code at 24. The first
    // three must be filled before the code is computed, because it covers them.
    peerGroupPut64(tag, static_cast<uint64_t>(peerGroupNow()));
    peerGroupPut64(tag + 8, peerGroupTagNonce());
    peerGroupPut64(tag + 16, ++g_peerGroupTagCounter);
    peerGroupTagCode(mac, tag, request, bytes.data() + valuesAt, bytes.size() - valuesAt, tag + 24);
    // The 5 bytes skipped are the blob's type and length, which stay as written.
    request.overwrite(tagAt + 5, tag, cm_tagSize);
    return true;
}

// On success the read position is left just behind the tag, at the first argument. The nonce and
// counter are handed out only then; why is set only on failure.
bool PeerGroup::verify(Request& request, QXString<char>* why, const void* receiver, uint64_t* nonce,
                       uint64_t* counter) {
    auto fail = [why](const char* reason) {
        if (why)
            *why = reason;
        return false;
    };
    Security::HmacSha256 mac(keySetting());
    if (!mac.keyed())
        return fail("no group key");
    request.rewind();
    if (request.nextType() != Request::kBlob)
        return fail("no tag");
    ByteString tag;
    request >> tag;
    if (tag.size() != cm_tagSize)
        return fail("malformed tag");
    const ByteString& bytes = request.buffer().m_buffer;
    const uint64_t valuesAt = request.buffer().m_position;
    // A received message ends with the end marker, which the sender's code did not cover.
    uint64_t valuesEnd = bytes.size();
    // The marker is cut off only if it lies wholly behind the tag. sign runs before the request is
    // finalised, so leaving these 4 bytes in would make the codes differ.
    if (valuesEnd >= valuesAt + 4 && bytes[valuesEnd - 4] == Request::kEnd &&
        std::memcmp(bytes.data() + valuesEnd - 3, Request::sm_endData, 3) == 0)
        valuesEnd -= 4;
    if (valuesEnd < valuesAt)
        return fail("malformed tag");
    unsigned char code[16];
    peerGroupTagCode(mac, tag.data(), request, bytes.data() + valuesAt, valuesEnd - valuesAt, code);
    unsigned char difference = 0;
    // Gathers the differences of all 16 bytes instead of stopping at the first, so the time taken
    // does not tell how many bytes matched.
    for (int i = 0; i < 16; ++i)
        difference |= static_cast<unsigned char>(code[i] ^ tag[24 + i]);
    if (difference)
        return fail("wrong tag");
    const int64_t now = peerGroupNow();
    const int64_t sent = static_cast<int64_t>(peerGroupGet64(tag.data()));
    // The window reaches both ways, to allow for clocks that run ahead as well as behind.
    if (sent > now + cm_tagWindow || sent < now - cm_tagWindow)
        return fail("tag time out of range");
    const std::tuple<const void*, uint64_t, uint64_t> seen(receiver, peerGroupGet64(tag.data() + 8),
                                                           peerGroupGet64(tag.data() + 16));
    // Comes after the code and time checks, so that only correctly signed, current messages take
    // up room among the seen tags.
    QX::MutexLock hold(g_peerGroupSeenLock);
    // A tag older than the window is refused by its time, so its key need not be kept any longer.
    while (!g_peerGroupSeenOrder.empty() && g_peerGroupSeenOrder.front().first < now - 2 * cm_tagWindow) {
        g_peerGroupSeenTags.erase(g_peerGroupSeenOrder.front().second);
        g_peerGroupSeenOrder.pop_front();
    }
    // The insert is both test and record under one lock, so of two threads bringing the same tag
    // only one succeeds.
    if (!g_peerGroupSeenTags.insert(seen).second)
        return fail("repeated tag");
    g_peerGroupSeenOrder.emplace_back(now, seen);
    if (nonce)
        *nonce = std::get<1>(seen);
    if (counter)
        *counter = std::get<2>(seen);
    return true;
}

void PeerGroup::forgetSeenTags() {
    // The set and the queue hold the same keys and must be emptied together.
    QX::MutexLock hold(g_peerGroupSeenLock);
    g_peerGroupSeenTags.clear();
    g_peerGroupSeenOrder.clear();
}

// Builds the id from the last two bytes of an IPv4 address and the port: for bytes 1 and 20 and
// port 5000 it is 276 << 16 | 5000, or 18092936. A host that is not a dotted IPv4 address, such as
// a name, gives the port alone.
unsigned PeerGroup::idFor(const Endpoint& endpoint) {
    in_addr address{};
    const std::string host(endpoint.host);
    if (inet_pton(AF_INET, host.c_str(), &address) != 1)
        return endpoint.port;
    const uint32_t hostOrder = ntohl(address.s_addr);
    return ((hostOrder & 0xffffu) << 16) | endpoint.port;
}

QXString<char> PeerGroup::roleToString(Role r) {
    switch (r) {
    case server:
        return "server";
    case backup:
        return "backup";
    case peer:
        return "peer";
    case waiting:
        return "waiting";
    }
    StringStream s;
    s << "Role " << static_cast<uint32_t>(r) << " was invalid in PeerGroup::roleToString(Role r)";
    // Reached only by a value outside the enumeration, as there is no default case above.
    throw IException(static_cast<IException::Code>(3), s.str());
}

QXString<char> PeerGroup::stateToString(Status st) {
    switch (st) {
    case uninitialized:
        return "uninitialized";
    case available:
        return "available";
    case unavailable:
        return "unavailable";
    case inUse:
        return "inUse";
    case full:
        return "full";
    case notAllowed:
        return "notAllowed";
    case redirect:
        return "redirect";
    }
    StringStream s;
    s << "Status " << static_cast<uint32_t>(st) << " was invalid in PeerGroup::stateToString(Status s)";
    throw IException(static_cast<IException::Code>(3), s.str());
}

// Integer division rounds down, and the result is kept at 1 or more: at 10 percent, 25 seconds
// become 2, and 5 seconds become 0 and then 1.
int PeerGroup::scaledTimeout(int seconds) {
    const int scaled = seconds * sm_timeoutPercent.load() / 100;
    return scaled < 1 ? 1 : scaled;
}

// Before the network is up the location stays at its default, until setIdentity supplies one.
PeerGroup::PeerGroup(const QXString<char>& groupName) : Interface(groupName), m_groupName(groupName) {
    if (NetApp::ready() && ConnectionManager::instance())
        m_myLocation = ConnectionManager::instance()->getLocation();
}

PeerGroup::~PeerGroup() {
    // A group being destroyed has no references left: nothing below may take one (no work items).
    for (auto& [name, addon] : m_addons)
        delete addon;
    m_addons.clear();
}

// Both change under one lock, so no reader holding it sees a new id with an old location.
void PeerGroup::setIdentity(unsigned id, const IUserLocation& location) {
    QX::MutexLock hold(m_mutex);
    m_id = id;
    m_myLocation = location;
}

IUserLocation PeerGroup::myLocation() {
    QX::MutexLock hold(m_mutex);
    return m_myLocation;
}
IUserLocation PeerGroup::serverLocation() {
    QX::MutexLock hold(m_mutex);
    return m_serverLocation;
}
IUserLocation PeerGroup::backupLocation() {
    QX::MutexLock hold(m_mutex);
    return m_backupLocation;
}
// Returns a copy, which the caller can walk without the lock but which does not follow later
// changes.
PeerGroup::MemberMap PeerGroup::members() {
    QX::MutexLock hold(m_mutex);
    return m_members;
}
PeerGroup::Role PeerGroup::role() {
    QX::MutexLock hold(m_mutex);
    return m_role;
}
PeerGroup::Status PeerGroup::status() {
    QX::MutexLock hold(m_mutex);
    return m_status;
}

// Both hooks run with the lock held and before m_role changes, so code they call still reads the
// old role. Setting the current role again runs no hook.
void PeerGroup::role(Role r) {
    QX::MutexLock hold(m_mutex);
    if (r == m_role)
        return;
    // Who serves the group is what an administrator looks for first when peers do not share: each change
    // of this node's role is on the record.
    QX_LOG(AppLog::kInfo, "Net", kPeerGroupLogClass, "role",
           m_groupName << ": this installation is now " << roleToString(r) << " (was " << roleToString(m_role)
                       << ")");
    OnRoleChange(m_role, r);
    addonOnRoleChange(m_role, r);
    m_role = r;
}

// Same order as for the role: the hooks see the old status, and a repeated value is ignored.
void PeerGroup::status(Status s) {
    QX::MutexLock hold(m_mutex);
    if (s == m_status)
        return;
    OnStatusChange(m_status, s);
    addonOnStatusChange(m_status, s);
    m_status = s;
}

// The group takes ownership: an addon is deleted when another takes its name, or with the group.
void PeerGroup::addAddon(const QXString<char>& name, APeerGroupAddon* addon) {
    QX::MutexLock hold(m_mutex);
    auto [it, inserted] = m_addons.emplace(name, addon);
    if (!inserted) {
        delete it->second;
        it->second = addon;
    }
}

void PeerGroup::getPeerList(std::vector<unsigned>& out) {
    QX::MutexLock hold(m_mutex);
    out.clear();
    for (const auto& [id, location] : m_members)
        out.push_back(id);
}

size_t PeerGroup::getPeerCount() {
    QX::MutexLock hold(m_mutex);
    return m_members.size();
}

// Compares the address at which this node would reach each member, which depends on its own
// location, not the member's stored location as such.
bool PeerGroup::isAPeer(const Endpoint& endpoint) {
    QX::MutexLock hold(m_mutex);
    for (const auto& [id, location] : m_members)
        if (m_myLocation.GetConnectionAddress(location) == endpoint)
            return true;
    return false;
}

bool PeerGroup::makeAvailable() {
    QX::MutexLock hold(m_mutex);
    // Without a key no request could be signed, so status and role stay as they are. The result is
    // still true: having no key is not treated as an error.
    if (!keySetting().isSet()) {
        QX_LOG(AppLog::kDebug, "Net", kPeerGroupLogClass, "makeAvailable",
               m_groupName << ": no group key; staying out of groups");
        return true;
    }
    if (m_status == uninitialized || m_status == unavailable) {
        addonOnMakeAvailable();
        status(available);
        role(waiting);
        QX_LOG(AppLog::kDebug, "Net", kPeerGroupLogClass, "makeAvailable",
               m_groupName << " (" << m_myLocation.listener.host << ", port #" << m_myLocation.listener.port
                           << ")");
    }
    return true;
}

bool PeerGroup::makeUnavailable() {
    QX::MutexLock hold(m_mutex);
    QX_LOG(AppLog::kDebug, "Net", kPeerGroupLogClass, "makeUnavailable",
           m_groupName << " (" << m_myLocation.listener.host << ", port #" << m_myLocation.listener.port
                       << ")");
    // The group is left first, while the status is still the old one. A waiting node belongs to no
    // group and has nothing to leave.
    if (m_role != waiting)
        leaveGroup();
    if (m_status != unavailable)
        addonOnMakeUnavailable();
    status(unavailable);
    return true;
}

// Returns null when there is no manager, at shutdown, and for an empty location or port 0, so
// callers must test the result. m_mutex is taken only to copy the own location, not during the
// connection attempt.
CountedPointer<Connection> PeerGroup::connectTo(const IUserLocation& location) {
    ConnectionManager* manager = ConnectionManager::instance();
    if (!manager || ConnectionManager::sm_done || location == IUserLocation::cm_empty)
        return nullptr;
    const Endpoint target = myLocation().GetConnectionAddress(location);
    if (target.port == 0)
        return nullptr;
    return manager->connection(target, true, connectTimeout());
}

// Signing must come directly before the invocation: values added later would not be covered by the
// code, and a finalised request cannot be signed. The timeout is set only when a reply is awaited.
void PeerGroup::invokeSigned(Request& request, bool twoWay, int timeout, Connection* connection) {
    if (!sign(request))
        throw IException(static_cast<IException::Code>(4), "No group key: the request cannot be signed");
    if (twoWay)
        request.timeout(scaledTimeout(timeout));
    if (connection)
        request.invoke(connection, twoWay, true);
    else
        request.invoke(twoWay, true);
}

// The caller owns the returned request. For a server or waiting node the location stays empty, so
// the request gets no connection, which suits sendToServer as it dispatches locally in those
// roles.
Request* PeerGroup::makePeerRequest(const QXString<char>& command, CountedPointer<Connection>& connection) {
    IUserLocation server;
    {
        QX::MutexLock hold(m_mutex);
        if (m_role == backup || m_role == peer)
            server = m_serverLocation;
    }
    if (server != IUserLocation::cm_empty)
        return makePeerRequest(command, server, connection);
    connection = nullptr;
    Request* r = new Request(m_groupName, command);
    writeTagPlaceholder(*r);
    return r;
}

Request* PeerGroup::makePeerRequest(const QXString<char>& command, const IUserLocation& location,
                                    CountedPointer<Connection>& connection) {
    connection = connectTo(location);
    // A failed connection still yields a usable request, so that sendToServer can find the server
    // lost and go on to elections.
    Request* r = connection ? connection->request(m_groupName, command) : new Request(m_groupName, command);
    writeTagPlaceholder(*r);
    return r;
}

// Makes up to four attempts. Each one dispatches locally, sends to the server, or, if the server
// is lost, asks for elections and prepares the next. On return a two-way request holds the reply;
// failure is reported by an exception.
void PeerGroup::sendToServer(Request& request, bool twoWay) {
    CountedPointer<Connection> connection(request.connection());
    if (connection)
        SmartBody::dupl(connection.get());
    for (int round = 0; round < 4; ++round) {
        {
            // The role is looked up again in each round, since elections may have made this node
            // the server.
            QX::MutexLock hold(m_mutex);
            if (m_role == server || m_role == waiting) {
                request.rewind();
                ByteString tag;
                // Skips the tag, so that dispatch starts at the first argument. No check is
                // needed, as the request has not left this process.
                if (request.nextType() == Request::kBlob)
                    request >> tag;
                dispatch(request);
                request.rewind();
                return;
            }
        }
        bool serverLost = !connection;
        if (connection) {
            try {
                // A copy is sent, so that the request stays unsigned and open for another attempt.
                Request copy(request);
                invokeSigned(copy, twoWay, cm_replyTimeout, connection.get());
                // The reply arrived in the copy, so it is moved into the caller's request, from
                // which the caller reads.
                if (twoWay)
                    request = copy;
                return;
            } catch (const IException& e) {
                QX_LOG(AppLog::kWarning, "Net", kPeerGroupLogClass, "sendToServer", "Caught " << e);
                const IUserLocation server = serverLocation();
                // The failure counts against the server only if the connection led to the one
                // known now. If the server has changed meanwhile, the loop ends without elections,
                // so a working server is not removed.
                serverLost = connection->address() == myLocation().GetConnectionAddress(server);
            }
        }
        if (!serverLost)
            break;
        QX_LOG(AppLog::kWarning, "Net", kPeerGroupLogClass, "sendToServer",
               m_groupName << ": Asking backup to hold elections");
        // The lost server is removed before elections are requested.
        removePeer(serverLocation());
        if (!pleaseHoldElections(server))
            break;
        {
            QX::MutexLock hold(m_mutex);
            if (m_role == server || m_role == waiting || m_serverLocation == IUserLocation::cm_empty) {
                QX_LOG(AppLog::kDebug, "Net", kPeerGroupLogClass, "sendToServer",
                       "Avoiding attempt to connect to myself after elections.");
                // With no connection the next round either dispatches locally, if this node now
                // serves or waits, or, if no server is known yet, asks for elections again.
                connection = nullptr;
                continue;
            }
        }
        connection = connectTo(serverLocation());
    }
    QX_LOG(AppLog::kWarning, "Net", kPeerGroupLogClass, "sendToServer",
           m_groupName << ": Elections failed or still incomplete. Unable to send " << request.interfaceName()
                       << "::" << request.command());
    // Reached after four rounds, refused elections, or a failure that was not the current
    // server's. The search methods catch this and return false.
    throw IException(IException::kNet, "Elections failed or still incomplete in sendToServer.");
}
