// gzipMessage: deflates bytes held in memory into one gzip member (RFC 1952) with zlib in a single pass: the
// fast path for large one-shot payloads (log uploads), where a streaming GzipStorage would cost more.
#pragma once

#include <cstddef>

#include "Utils/Text/QXString.h"

namespace Security {

// Appends to `out` one gzip member of `data` deflated at `level` (0 to 9; a 32 KiB window, no file name,
// comment or time). Throws IException kTransform (7170) for a level outside 0 to 9 or when zlib fails.
void gzipMessage(const unsigned char* data, size_t length, int level, ByteString& out);

} // namespace Security
