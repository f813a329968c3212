// AssetStoreReport: what a message tells the user when an asset could not be had from the stores of a search
// path: each store by its name and its place ("samples (the folder /x)", "course (the course server at
// h:p)"), which servers the path downloads from and which of those the network has lately failed to reach.
// From that it chooses the message: the network is blamed only when a server of the path could not be
// reached; a cause start-up found on this computer (a missing folder, file or store) is named instead; and
// otherwise the asset is said to be in none of the stores, with what the user can check.
//
//     const AssetFailureMessage m = AssetStoreReport::missingAsset("The login scene Main.Login", advice,
//                                                                   partsNetworkText);
//     OS_MessageBox(m.caption, m.text, 1);
#pragma once

#include <vector>

#include "Utils/Text/QXString.h"

struct SearchPathReport {
    // Every store of the path as "name (place)", separated by ", " (in search order).
    QXString<char> stores;
    // The servers the path downloads from, and of those the ones on the connection manager's failure list.
    std::vector<QXString<char>> servers;
    // The servers the network failed to reach lately (on the connection manager's failure list), or whose
    // transfer broke off in the last two minutes.
    std::vector<QXString<char>> unreachable;
    // The path has stores that download (a server's, peers', a web server's).
    bool remoteStores = false;
    // The program's network runs (off with "GoOnline" false, or when it could not start): without it the
    // downloading stores are not asked.
    bool networkOn = false;

    // Whether the network is why an asset could not be had: the path has downloading stores and they could
    // not be asked, or a server of theirs could not be reached.
    bool networkIsTheCause() const { return remoteStores && (!networkOn || !unreachable.empty()); }
};

struct AssetFailureMessage {
    QXString<char> caption;
    QXString<char> text;
    bool networkCause = false; // the text is the network's (a server could not be reached)
};

namespace AssetStoreReport {

// The report of a registered search path (the default one when `pathName` is empty); an unknown path gives
// an empty report.
SearchPathReport searchPath(const QXString<char>& pathName = QXString<char>());

// A transfer from `server` ("host:port", as the store's remoteServer gives it) that broke off: for two
// minutes the report counts the server as one the network failed to reach.
void noteTransferFailure(const QXString<char>& server);

// "the course server at h:p" (or "the course servers at a, b") for a list of servers.
QXString<char> serversText(const std::vector<QXString<char>>& servers);

// "the course server at h:p does not answer" (or "the course servers at a, b do not answer").
QXString<char> notAnswering(const std::vector<QXString<char>>& servers);

// A file of this computer's caches found damaged (a checksum that does not match, contents that do not read):
// `path` is the file (set aside or dropped by its store), `what` says what it held. A message about
// something missing then names the damage instead of saying it was never on this computer. A good copy that
// later takes its place takes the note back (mended).
void noteDamaged(const QXString<char>& path, const QXString<char>& what);
void mended(const QXString<char>& path);
// The damaged files noted and not mended, "what (path)" each, separated by "; "; empty when there are none.
QXString<char> damagedText();
// The sentence that tells of damaged files when the server that mends them cannot be reached: "A file of
// this computer is damaged: ... The course server at h:p does not answer, and it is needed to mend it: ..."
// Empty when no damaged file is noted.
QXString<char> damageMessage();
// Forgets every note (tests).
void forgetDamaged();

// The message for `what` (a sentence's subject: "The login scene Main.OrrindalLogin") that no store of the
// default search path could give. `advice` says what the user can check when the asset is simply not there;
// `networkText` is the text kept when the network is the cause (a server of the path could not be reached).
// The problems start-up noted on this computer (OS_StartupProblemLines) come first when there are any.
// `plural`: `what` names several things ("The program's common script classes").
AssetFailureMessage missingAsset(const QXString<char>& what, const QXString<char>& advice,
                                 const QXString<char>& networkText, bool plural = false);

} // namespace AssetStoreReport
