/*
 * Translates Linux socket errors into the BSD numbering the program reports, and turns those
 * numbers into texts and exception codes. The two lookups are steps of one path: socketErrorNumber
 * maps errno to a number, and getSockErrString then takes that number, not the errno. Both scan
 * the same table, so a new row serves both directions at once. The rest defines the process-wide
 * network settings and hands out the name server's host.
 */
#include "Net/NetApp.h"

#include <cerrno>

namespace {

// One row per socket error: the Linux errno with the same symbolic name (0 where Linux has none), the number
// of the BSD numbering the error is reported with, its exception code and its text.
struct SocketError {
    int platform;
    int number;
    IException::Code code;
    const char* text;
};

constexpr IException::Code code(int value) {
    return static_cast<IException::Code>(value);
}

// Both scans take the first match, so a platform value or number must not be repeated in a later
// row. Exception codes may repeat: 36 and 37 both give 3086.
const SocketError kSocketErrors[] = {
    {0, NetApp::kHostNotFound, code(3116), "Resolver: Authoritative Answer: Host not found"},
    {EINTR, 4, code(3080), "Interrupted function call"},
    {EBADF, 9, code(3079), "Bad file descriptor"},
    {EACCES, 13, code(3081), "Permission denied"},
    {EFAULT, 14, code(3082), "Bad address"},
    {EINVAL, 22, code(3083), "Invalid argument"},
    {EMFILE, 24, code(3084), "Too many open file descriptors"},
    {EAGAIN, 35, code(3085), "Resource temporarily unavailable"},
    {EINPROGRESS, 36, code(3086), "Operation now in progress"},
    {EALREADY, 37, code(3086), "Operation already in progess"},
    {ENOTSOCK, 38, code(3087), "Socket operation on non-socket"},
    {EDESTADDRREQ, 39, code(3088), "Destination address required"},
    {EMSGSIZE, 40, code(3089), "Message too long"},
    {EPROTOTYPE, 41, code(3090), "Protocol wrong type for socket"},
    {ENOPROTOOPT, 42, code(3090), "Bad protocol option"},
    {EPROTONOSUPPORT, 43, code(3090), "Protocol not supported"},
    {ESOCKTNOSUPPORT, 44, code(3091), "Socket type not supported"},
    {EPFNOSUPPORT, 46, code(3093), "Protocol family not supported"},
    {EAFNOSUPPORT, 47, code(3094), "Address family not supported by protocol family"},
    {EADDRINUSE, 48, code(3095), "Address already in use"},
    {EADDRNOTAVAIL, 49, code(3096), "Cannot assign requested address"},
    {ENETDOWN, 50, code(3097), "Network is down"},
    {ENETUNREACH, 51, code(3098), "Network is unreachable"},
    {ENETRESET, 52, code(3099), "Network dropped connection on reset"},
    {ECONNABORTED, 53, code(3100), "Software caused connection abort"},
    {ECONNRESET, 54, code(3101), "Connection reset by peer"},
    {ENOBUFS, 55, code(3102), "No buffer space available"},
    {EISCONN, 56, code(3103), "Socket is already connected"},
    {ENOTCONN, 57, code(3104), "Socket is not connected"},
    {ESHUTDOWN, 58, code(3105), "Cannot send after socket shutdown"},
    {ETOOMANYREFS, 59, code(3079), "No Message for ETOOMANYREFS"},
    {ETIMEDOUT, 60, code(3106), "Connection timed out"},
    {ECONNREFUSED, 61, code(3107), "Connection refused"},
    {ELOOP, 62, code(3079), "No Message for ELOOP"},
    {ENAMETOOLONG, 63, code(3079), "No Message for ENAMETOOLONG"},
    {EHOSTDOWN, 64, code(3108), "Host is down"},
    {EHOSTUNREACH, 65, code(3109), "No route to host"},
    {ENOTEMPTY, 66, code(3079), "No Message for ENOTEMPTY"},
    {EUSERS, 68, code(3079), "No Message for EUSERS"},
    {EDQUOT, 69, code(3079), "No Message for EDQUOT"},
    {ESTALE, 70, code(3079), "No Message for ESTALE"},
    {EREMOTE, 71, code(3079), "No Message for EREMOTE"},
    {EOPNOTSUPP, 102, code(3092), "Operation not supported"},
};

} // namespace

bool NetApp::getSockErrString(int error, QXString<char>& text, IException::Code& code) {
    if (error == 0)
        return false;
    // Matches the reported number: a timeout must arrive here as 60. The raw errno 110 has no row
    // and would come out as an unknown error.
    for (const SocketError& row : kSocketErrors) {
        if (row.number == error) {
            text = row.text;
            code = row.code;
            return true;
        }
    }
    // Numbers from kUnlistedErrorBase upwards end here too. EPIPE, 32 on Linux, has no row, is
    // reported as 1032 and gets this text, while the caller still holds the number.
    text = "Unknown socket error";
    code = IException::netConnectionError;
    return true;
}

int NetApp::socketErrorNumber(int platformError) {
    if (platformError == 0)
        return 0;
    for (const SocketError& row : kSocketErrors) {
        // The host-lookup row has no errno, so it is never reached by translation; its number is
        // reported directly as kHostNotFound.
        if (row.platform != 0 && row.platform == platformError)
            return row.number;
    }
    // Without the offset, EPERM, 1 on Linux, would read as kHostNotFound; it becomes 1001 instead.
    return kUnlistedErrorBase + platformError;
}

// These are plain statics without a lock, so they must be set before other threads start to read
// them.
QXString<char> NetApp::sm_NShost;
bool NetApp::sm_useCDN = false;
bool NetApp::sm_useCDNForUpdate = false;
QXString<char> NetApp::sm_cdnDomain;
int NetApp::sm_AlwaysUseSendProxy = 0;
bool NetApp::sm_usePackFiles = false;
bool NetApp::sm_allowPeering = false;
QXString<char> NetApp::sm_packFileVersion;

void NetApp::getNSLocation(Endpoint& out) {
    out.host = sm_NShost;
}
