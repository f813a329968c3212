// fileMd5Hex: the MD5 of a whole file as 32 lower-case hex digits, read in pieces (for checking downloaded
// files against the checksum their manifest lists).
#pragma once

#include "Utils/Text/QXString.h"

namespace Security {

// False when the file cannot be opened or read to its end.
bool fileMd5Hex(const QXString<char>& path, QXString<char>& hex);

} // namespace Security
