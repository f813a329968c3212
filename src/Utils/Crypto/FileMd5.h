// fileMd5Hex: the MD5 of a whole file as 32 lower-case hex digits, read in pieces (for checking downloaded
// files against the checksum their manifest lists); fileDigests: its MD5, SHA-256 and size in one reading
// (pack files, checked against their manifest's MD5 and the publisher's SHA-256).
#pragma once

#include <cstdint>

#include "Utils/Crypto/EcdsaSignature.h"
#include "Utils/Text/QXString.h"

namespace Security {

// False when the file cannot be opened or read to its end.
bool fileMd5Hex(const QXString<char>& path, QXString<char>& hex);
bool fileDigests(const QXString<char>& path, QXString<char>& md5Hex, Sha256::Digest& sha256, uint64_t& size);

} // namespace Security
