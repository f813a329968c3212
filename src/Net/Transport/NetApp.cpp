/*
 * Translates socket errors between the Linux errno, the BSD-style number the program reports, an
 * exception code and a text. One constant table drives it all: socketErrorNumber turns an errno
 * into the reported number, and that number is what getSockErrString and socketErrorText take.
 * Numbers without a row are shifted by kUnlistedErrorBase on the way in and shifted back for the
 * system's text. The functions keep no state between calls.
 */
#include "Net/Transport/NetApp.h"

#include <cerrno>
#include <cstring>

namespace {

// One row per socket error: the Linux errno with the same symbolic name (0 where Linux has none), the number
// of the BSD numbering the error is reported with, its exception code and its text.
struct SocketErrorRow {
    int platform;
    int number;
    IException::Code code;
    const char* text;
};

constexpr IException::Code socketErrorCode(int value) {
    return static_cast<IException::Code>(value);
}

// Each number must appear in one row only: on a duplicate getSockErrString would take the first
// row but socketErrorText the last with an errno. Codes may repeat, as 3079 and 3086 do, so a code
// does not lead back to one number. EAGAIN also covers EWOULDBLOCK, which has the same value on
// Linux.
const SocketErrorRow kSocketErrors[] = {
    {0, NetApp::kHostNotFound, socketErrorCode(3116), "Resolver: Authoritative Answer: Host not found"},
    {EINTR, 4, socketErrorCode(3080), "Interrupted function call"},
    {EBADF, 9, socketErrorCode(3079), "Bad file descriptor"},
    {EACCES, 13, socketErrorCode(3081), "Permission denied"},
    {EFAULT, 14, socketErrorCode(3082), "Bad address"},
    {EINVAL, 22, socketErrorCode(3083), "Invalid argument"},
    {EMFILE, 24, socketErrorCode(3084), "Too many open file descriptors"},
    {EAGAIN, 35, socketErrorCode(3085), "Resource temporarily unavailable"},
    {EINPROGRESS, 36, socketErrorCode(3086), "Operation now in progress"},
    {EALREADY, 37, socketErrorCode(3086), "Operation already in progess"},
    {ENOTSOCK, 38, socketErrorCode(3087), "Socket operation on non-socket"},
    {EDESTADDRREQ, 39, socketErrorCode(3088), "Destination address required"},
    {EMSGSIZE, 40, socketErrorCode(3089), "Message too long"},
    {EPROTOTYPE, 41, socketErrorCode(3090), "Protocol wrong type for socket"},
    {ENOPROTOOPT, 42, socketErrorCode(3090), "Bad protocol option"},
    {EPROTONOSUPPORT, 43, socketErrorCode(3090), "Protocol not supported"},
    {ESOCKTNOSUPPORT, 44, socketErrorCode(3091), "Socket type not supported"},
    {EPFNOSUPPORT, 46, socketErrorCode(3093), "Protocol family not supported"},
    {EAFNOSUPPORT, 47, socketErrorCode(3094), "Address family not supported by protocol family"},
    {EADDRINUSE, 48, socketErrorCode(3095), "Address already in use"},
    {EADDRNOTAVAIL, 49, socketErrorCode(3096), "Cannot assign requested address"},
    {ENETDOWN, 50, socketErrorCode(3097), "Network is down"},
    {ENETUNREACH, 51, socketErrorCode(3098), "Network is unreachable"},
    {ENETRESET, 52, socketErrorCode(3099), "Network dropped connection on reset"},
    {ECONNABORTED, 53, socketErrorCode(3100), "Software caused connection abort"},
    {ECONNRESET, 54, socketErrorCode(3101), "Connection reset by peer"},
    {ENOBUFS, 55, socketErrorCode(3102), "No buffer space available"},
    {EISCONN, 56, socketErrorCode(3103), "Socket is already connected"},
    {ENOTCONN, 57, socketErrorCode(3104), "Socket is not connected"},
    {ESHUTDOWN, 58, socketErrorCode(3105), "Cannot send after socket shutdown"},
    {ETOOMANYREFS, 59, socketErrorCode(3079), "No Message for ETOOMANYREFS"},
    {ETIMEDOUT, 60, socketErrorCode(3106), "Connection timed out"},
    {ECONNREFUSED, 61, socketErrorCode(3107), "Connection refused"},
    {ELOOP, 62, socketErrorCode(3079), "No Message for ELOOP"},
    {ENAMETOOLONG, 63, socketErrorCode(3079), "No Message for ENAMETOOLONG"},
    {EHOSTDOWN, 64, socketErrorCode(3108), "Host is down"},
    {EHOSTUNREACH, 65, socketErrorCode(3109), "No route to host"},
    {ENOTEMPTY, 66, socketErrorCode(3079), "No Message for ENOTEMPTY"},
    {EUSERS, 68, socketErrorCode(3079), "No Message for EUSERS"},
    {EDQUOT, 69, socketErrorCode(3079), "No Message for EDQUOT"},
    {ESTALE, 70, socketErrorCode(3079), "No Message for ESTALE"},
    {EREMOTE, 71, socketErrorCode(3079), "No Message for EREMOTE"},
    {EOPNOTSUPP, 102, socketErrorCode(3092), "Operation not supported"},
};

} // namespace

bool NetApp::getSockErrString(int error, QXString<char>& text, IException::Code& code) {
    if (error == 0)
        return false;
    for (const SocketErrorRow& row : kSocketErrors) {
        if (row.number == error) {
            text = row.text;
            code = row.code;
            return true;
        }
    }
    // Shifted numbers end here too: 1032 has no row, so its exception carries the general code and
    // text, while socketErrorText can still name the error.
    text = "Unknown socket error";
    code = IException::netConnectionError;
    return true;
}

int NetApp::socketErrorNumber(int platformError) {
    if (platformError == 0)
        return 0;
    for (const SocketErrorRow& row : kSocketErrors) {
        if (row.platform != 0 && row.platform == platformError)
            return row.number;
    }
    // EPERM is 1 on Linux and would read as kHostNotFound if passed on unchanged; it becomes 1001
    // instead. Likewise EPIPE, 32, becomes 1032.
    return kUnlistedErrorBase + platformError;
}

std::string NetApp::socketErrorText(int error) {
    // Answered before the table is searched, because this row has no errno and would otherwise end
    // in the longer resolver text.
    if (error == kHostNotFound)
        return "Host not found";
    // Undoes the shift, so 1032 gives 32 again. The rows' numbers all lie below the base, so the
    // loop cannot replace a value found this way; for 60 it finds ETIMEDOUT.
    int platform = error > kUnlistedErrorBase ? error - kUnlistedErrorBase : 0;
    for (const SocketErrorRow& row : kSocketErrors)
        if (row.number == error && row.platform != 0)
            platform = row.platform;
    if (platform != 0) {
        char buffer[128];
        // The GNU strerror_r: the text, in the buffer or a static string of the library's.
        return strerror_r(platform, buffer, sizeof buffer);
    }
    // Left for numbers that lead to no errno: 0 gives "no error", and an unlisted number such as 5
    // gives "Unknown socket error". The code is needed only for the call and is dropped.
    QXString<char> text;
    IException::Code code{};
    return getSockErrString(error, text, code) ? std::string(text) : std::string("no error");
}
