// NetApp: the network's process-wide services: its socket error table (the error numbers that socket
// failures are reported with, their exception codes and their texts), and the settings read at network
// start-up that the asset stores consult (name server, content-delivery network, packs, peering).
#pragma once

#include "Net/Endpoint.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/IException.h"

class NetApp {
public:
    // The error number of a failed host-name lookup.
    static constexpr int kHostNotFound = 1;
    // The number that Linux error numbers without a row in the table are reported as: this plus the Linux
    // number, so that the original number stays visible and never reads as another row.
    static constexpr int kUnlistedErrorBase = 1000;

    // The text and exception code of a socket error number (the BSD numbering: 60 timed out, 54 connection
    // reset, 38 not a socket, ...). 0 returns false and leaves both untouched; every other number sets them
    // and returns true (3079 "Unknown socket error" for a number without a row).
    static bool getSockErrString(int error, QXString<char>& text, IException::Code& code);

    // The number in the table's numbering of a Linux error number (errno): ETIMEDOUT (110) gives 60,
    // ECONNRESET (104) 54, ENOTSOCK (88) 38, and so on by symbolic name. 0 stays 0; a number without a row
    // gives kUnlistedErrorBase plus the number.
    static int socketErrorNumber(int platformError);

    // The host name of the name server the installation is configured for.
    static QXString<char> sm_NShost;
    // Downloads (and the application update's downloads) go through a content-delivery network.
    static bool sm_useCDN;
    static bool sm_useCDNForUpdate;
    static QXString<char> sm_cdnDomain;
    // 1 when every request is sent through a proxy.
    static int sm_AlwaysUseSendProxy;
    // The default search path lists the pack store (else the local store) and the peer store accordingly.
    static bool sm_usePackFiles;
    static bool sm_allowPeering;
    // The pack file version handed to the pack manager as its load context.
    static QXString<char> sm_packFileVersion;

    // The name server's location: its host name (sm_NShost); the port is left as it is.
    static void getNSLocation(Endpoint& out);
};
