// NetApp: the network's process-wide services. So far its socket error table: the error numbers that socket
// failures are reported with, their exception codes and their texts.
#pragma once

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
};
