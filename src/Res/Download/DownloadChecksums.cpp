/*
 * Computes and verifies the CRC-32 list that travels behind the pieces of a reply. The sending
 * side calls of() on the list it has just written, and the receiving side calls check(), which
 * removes mismatching pieces in place.
 */
#include "Res/Download/DownloadChecksums.h"

#include "Net/Wire/Endpoint.h"
#include "Net/Wire/Request.h"
#include "Utils/Crypto/Crc32Storage.h"
#include "Utils/Log/AppLog.h"

namespace piecechecksums {

namespace {

// zlib's CRC-32: the checksum of every piece both ways, where Crypto++'s table-driven CRC32 (the same values)
// took half the time of a pull.
uint32_t crc32(const ByteString& bytes) {
    return Crc32Storage::of(bytes.data(), bytes.size());
}

} // namespace

std::vector<uint32_t> of(const std::list<QX::FileInfo>& pieces) {
    std::vector<uint32_t> out;
    out.reserve(pieces.size());
    for (const QX::FileInfo& piece : pieces)
        out.push_back(crc32(piece.data));
    return out;
}

size_t check(Request& reply, std::list<QX::FileInfo>& pieces) {
    const Endpoint& from = reply.address();
    const Request::TypeCode next = reply.nextType();
    if (next == Request::kUnknown || next == Request::kEnd)
        return 0;
    std::vector<uint32_t> checksums;
    reply >> checksums;
    // Settled before the loop so that a checksum list of another length is never indexed; every
    // piece is then refused.
    const bool counted = checksums.size() == pieces.size();
    size_t dropped = 0;
    size_t index = 0;
    // The index advances for erased pieces too, which keeps both lists in step: when the second of
    // three pieces is dropped, the third is still compared with checksums[2].
    for (auto it = pieces.begin(); it != pieces.end(); ++index) {
        if (counted && crc32(it->data) == checksums[index]) {
            ++it;
            continue;
        }
        QX_LOG(AppLog::kError, "Download", "Download", "checkPieces",
               "Checksum mismatch: refused the piece of " << it->name << " v" << it->revision << " at "
                                                          << it->offset << " from " << from.host << ":"
                                                          << from.port);
        it = pieces.erase(it);
        ++dropped;
    }
    return dropped;
}

} // namespace piecechecksums
