// Checksums of the pieces a download reply carries. The download service follows the values of its "prepare"
// and "getNext" replies, of its "pushDownload" reply and of each pushed "dlcb" callback with one more: the
// CRC-32 of each piece's bytes, in the pieces' order. A client that finds that value checks every piece
// against it before the piece can become part of a stored file, so that bytes damaged between the two
// installations are refused (the file stays wanted and the next source is asked). A reply without it (an
// older service) is taken as it is.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "Utils/Files/FileInfo.h"

class Request;

namespace piecechecksums {

// The CRC-32 of each piece's bytes.
std::vector<uint32_t> of(const std::list<QX::FileInfo>& pieces);

// Reads the checksums that follow a reply's own values, when there are any, and drops each piece that does
// not match (all of them when the count differs from the pieces'), logging each refusal with the sender.
// Returns the number of pieces dropped.
size_t check(Request& reply, std::list<QX::FileInfo>& pieces);

} // namespace piecechecksums
