// GzipStorage: an XStorage whose transformation compresses what is written into one gzip member (RFC 1952)
// on the target, or inflates the gzip member that the target holds from its position to its end. Bytes after
// the member's trailer are not data: reading them fails like a damaged member (IException code 7170).
//
// Reads inflate only what they need (XStorage), so a small member that inflates hugely is handed out in the
// pieces asked for. A trailer that does not match the data fails the read that reaches it, or Close().
#pragma once

#include "Utils/Crypto/XStorage.h"

class GzipStorage : public XStorage {
public:
    // Compresses into `target` when it is being written (deflate level `level`, a 32 KiB window, stored
    // blocks for data that does not compress, no file name, comment or time), else inflates it. A level
    // outside 0 to 9 throws IException code 7170.
    GzipStorage(Storage& target, int level);
};
