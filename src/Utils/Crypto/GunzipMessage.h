// gunzipMessage: inflates one whole gzip stream (RFC 1952) held in memory with Crypto++'s Gunzip, which
// checks the gzip header and, at the end of the message, the CRC-32 and the length of the trailer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Utils/Text/QXString.h"

namespace Security {

// Appends the inflated content of `data` to `out` (reserving `expected` bytes first). Throws IException
// kTransform (7170) with the library's message when the stream is damaged or ends early, and kGeneral when
// the inflated content would pass `limit` bytes (what was inflated so far stays in `out`).
void gunzipMessage(const unsigned char* data, size_t length, size_t expected, ByteString& out,
                   size_t limit = SIZE_MAX);

} // namespace Security
