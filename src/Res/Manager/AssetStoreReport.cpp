/*
 * Turns the state of a search path into messages a user can act on when an asset cannot be had.
 * Two records kept for the run feed it: the servers whose transfers broke off, with the time, and
 * the damaged cache files. Each has its own mutex, held just while that record is read or changed.
 * A report of the path's stores and servers is built afresh for each message, and missingAsset
 * weighs it with the damage and the start-up problems to choose one cause.
 */
#include "Res/Manager/AssetStoreReport.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Utils/System/OS.h"

namespace {

using Str = QXString<char>;

void addStore(Str& list, const AssetStore* store) {
    if (store == nullptr)
        return;
    const Str where = store->whereText();
    // Gives entries such as "pack (C:\packs), local": the place follows in brackets only when the
    // store has one, and the comma comes only from the second entry on.
    list += (list.empty() ? "" : ", ") + (store->name().empty() ? Str("(unnamed)") : store->name());
    if (!where.empty())
        list += " (" + where + ")";
}

// The transfers that broke off lately: server -> when (seconds of the steady clock).
struct BrokenTransfers {
    std::mutex mutex;
    std::map<Str, std::chrono::steady_clock::time_point> when;
};

BrokenTransfers& brokenTransfers() {
    static BrokenTransfers* transfers = new BrokenTransfers; // never destroyed: downloads may note at exit
    return *transfers;
}

constexpr std::chrono::seconds kBrokenTransferMemory{120};

// The damaged cache files of this run: path -> what it held.
struct DamagedFiles {
    std::mutex mutex;
    std::map<Str, Str> files;
};

DamagedFiles& damagedFiles() {
    static DamagedFiles* files = new DamagedFiles; // never destroyed, as the broken transfers
    return *files;
}

bool transferBrokeLately(const Str& server) {
    BrokenTransfers& transfers = brokenTransfers();
    std::lock_guard<std::mutex> hold(transfers.mutex);
    const auto found = transfers.when.find(server);
    // An old entry is not removed, it just stops counting: a break 119 seconds ago still answers
    // true, one of 120 seconds does not. The steady clock keeps this right when the system time is
    // changed.
    return found != transfers.when.end() &&
           std::chrono::steady_clock::now() - found->second < kBrokenTransferMemory;
}

// Whether the network failed to reach "host:port" lately. A URL or a name without a port is not looked up.
bool failedLately(const Str& server) {
    if (transferBrokeLately(server))
        return true;
    // The last colon parts host and port, and a slash marks a URL.
    const size_t colon = server.rfind(':');
    if (colon == Str::npos || server.find('/') != Str::npos)
        return false;
    char* end = nullptr;
    const long port = std::strtol(server.c_str() + colon + 1, &end, 10);
    // The whole rest must be a number in the port range: "host:8080" passes, "host:80x" stops at
    // the 'x', and "host:" gives 0. The check comes before the cast to unsigned short, which would
    // wrap a larger number into some other port.
    if (end == nullptr || *end != '\0' || port <= 0 || port > 65535)
        return false;
    ConnectionManager* connections = ConnectionManager::instance();
    return connections != nullptr && connections->getFailureCount(Endpoint(
                                         server.substr(0, colon), static_cast<unsigned short>(port))) > 0;
}

} // namespace

namespace AssetStoreReport {

// Lists the stores in the order pack, local, remote. A path that gives no chain yields a report
// with only the network state filled in. The chain is a copy, so the stores are asked for their
// names and servers without holding the registry lock.
SearchPathReport searchPath(const QXString<char>& pathName) {
    SearchPathReport report;
    report.networkOn = NetApp::ready();
    AssetStoreChain chain;
    if (!AssetStoreMgr::GetStoreChain(pathName, chain))
        return report;
    addStore(report.stores, chain.m_packStore.get());
    for (const auto& local : chain.m_localStores)
        addStore(report.stores, local.get());
    for (const auto& remote : chain.m_remoteStores) {
        addStore(report.stores, remote.get());
        report.remoteStores = report.remoteStores || remote;
        const Str server = remote ? remote->remoteServer() : Str();
        // A remote store that names no server still counts in `remoteStores` and in the store
        // list, but there is nothing to test or show for it.
        if (server.empty())
            continue;
        report.servers.push_back(server);
        if (failedLately(server))
            report.unreachable.push_back(server);
    }
    return report;
}

void noteTransferFailure(const QXString<char>& server) {
    if (server.empty())
        return;
    BrokenTransfers& transfers = brokenTransfers();
    std::lock_guard<std::mutex> hold(transfers.mutex);
    // A further failure overwrites the time, so the 120 seconds run from the latest break. The
    // text must equal what remoteServer() gives, or searchPath will not find the entry.
    transfers.when[server] = std::chrono::steady_clock::now();
}

QXString<char> serversText(const std::vector<QXString<char>>& servers) {
    // Starts with a small "the" so that it fits inside a sentence; missingAsset relies on that
    // first letter when it begins a sentence with it. An empty list would leave the text without
    // an address, so callers deal with that case first.
    Str text = servers.size() > 1 ? "the course servers at " : "the course server at ";
    for (size_t i = 0; i < servers.size(); ++i)
        text += (i == 0 ? "" : ", ") + servers[i];
    return text;
}

QXString<char> notAnswering(const std::vector<QXString<char>>& servers) {
    if (servers.empty())
        return "the course server does not answer";
    return serversText(servers) + (servers.size() > 1 ? " do not answer" : " does not answer");
}

void noteDamaged(const QXString<char>& path, const QXString<char>& what) {
    DamagedFiles& damaged = damagedFiles();
    std::lock_guard<std::mutex> hold(damaged.mutex);
    // One entry for each path: a second report on the same file replaces the first description.
    damaged.files[path] = what;
}

void mended(const QXString<char>& path) {
    DamagedFiles& damaged = damagedFiles();
    std::lock_guard<std::mutex> hold(damaged.mutex);
    damaged.files.erase(path);
}

QXString<char> damagedText() {
    DamagedFiles& damaged = damagedFiles();
    std::lock_guard<std::mutex> hold(damaged.mutex);
    Str text;
    // The map keeps the paths sorted, so the text has a stable order, as in "what1 (a); what2
    // (b)". No damage gives an empty text, which damageMessage uses as its test.
    for (const auto& [path, what] : damaged.files)
        text += (text.empty() ? "" : "; ") + what + " (" + path + ")";
    return text;
}

QXString<char> damageMessage() {
    // damagedText has released its mutex by the time it returns, so the search path is examined
    // without holding it.
    const Str damaged = damagedText();
    if (damaged.empty())
        return Str();
    const SearchPathReport report = searchPath();
    Str reason = report.networkOn ? notAnswering(report.servers) : Str("Orrindal runs without its network");
    // The reason opens a sentence here. Neither branch above can give an empty text, so index 0
    // exists; the cast to unsigned char is needed because toupper is undefined for negative
    // values.
    reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
    return "A file of this computer is damaged: " + damaged + ". " + reason +
           ", and the course server is needed to mend it: connect this computer to it, then log in again.";
}

void forgetDamaged() {
    DamagedFiles& damaged = damagedFiles();
    std::lock_guard<std::mutex> hold(damaged.mutex);
    damaged.files.clear();
}

// Tries the causes from the most specific to the most general, and the first that fits returns.
// `networkText` is used only for an unreachable server and `advice` only in the last case, so a
// caller cannot count on either being shown.
AssetFailureMessage missingAsset(const QXString<char>& what, const QXString<char>& advice,
                                 const QXString<char>& networkText, bool plural) {
    const Str is = plural ? " are" : " is";
    const SearchPathReport report = searchPath();
    const Str stores = report.stores.empty() ? Str("none: the search path names no store that could be made")
                                             : report.stores;
    AssetFailureMessage message;
    // A file of this computer found damaged while the server that would mend it cannot be asked: that is the
    // cause, not a lesson never brought here.
    const Str damage = damageMessage();
    // Damage alone is not enough: when the network is not the cause, the search goes on to the
    // cases below.
    if (!damage.empty() && report.networkIsTheCause()) {
        message.caption = "A file of this computer is damaged";
        message.text = what + is + " not usable.\n\n" + damage;
        message.networkCause = true;
        return message;
    }
    // Comes before the network cases, so a problem found at start-up is named even when a server
    // is unreachable too.
    const Str problems = OS_StartupProblemLines();
    if (!problems.empty()) {
        message.caption = "Error";
        message.text = what + is + " in none of the stores Orrindal looks in: " + stores +
                       ".\n\nStart-up found the cause on this computer:" + problems;
        return message;
    }
    // Needs the network to be on; with it off, an earlier failure to reach a server must not hide
    // that the program runs offline.
    if (!report.unreachable.empty() && report.networkOn && report.remoteStores) {
        Str server = serversText(report.unreachable);
        // Replaces the small 't' of "the course server", as the text starts a sentence here.
        server[0] = 'T';
        message.caption = "Network error";
        message.text = networkText + "\n\n" + server + " cannot be reached.";
        message.networkCause = true;
        return message;
    }
    if (report.networkIsTheCause()) {
        message.caption = "Running offline";
        message.text = what + is + " not on this computer, and Orrindal runs without its network, so " +
                       (report.servers.empty() ? Str("the course server") : serversText(report.servers)) +
                       " is not asked.\nConnect this computer to the network (and set GoOnline = true in the "
                       "settings if it is false), then start Orrindal again.";
        message.networkCause = true;
        return message;
    }
    // No cause was found, so the message lists the stores that were searched and leaves
    // `networkCause` unset.
    message.caption = "Error";
    message.text = what + is + " in none of the stores Orrindal looks in: " + stores + "." +
                   (advice.empty() ? Str() : "\n" + advice);
    return message;
}

} // namespace AssetStoreReport
