#include "Utils/Crypto/GzipMessage.h"

#include <zlib.h>

#include "Utils/Values/IException.h"

namespace Security {

void gzipMessage(const unsigned char* data, size_t length, int level, ByteString& out) {
    if (level < 0 || level > 9)
        throw IException(IException::kTransform, "gzipMessage: compression level out of range");
    z_stream stream{};
    // Window bits 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw IException(IException::kTransform, "gzipMessage: deflateInit2 failed");
    const size_t start = out.size();
    out.resize(start + deflateBound(&stream, static_cast<uLong>(length)) + 32);
    stream.next_in = const_cast<Bytef*>(data);
    stream.next_out = out.data() + start;
    int result = Z_OK;
    // zlib counts in 32-bit units: feed the input in pieces it can count.
    size_t left = length;
    while (result == Z_OK || result == Z_BUF_ERROR) {
        if (stream.avail_in == 0 && left > 0) {
            const size_t piece = left < 0x40000000u ? left : 0x40000000u;
            stream.avail_in = static_cast<uInt>(piece);
            left -= piece;
        }
        const size_t used = static_cast<size_t>(stream.next_out - out.data());
        if (used == out.size())
            out.resize(out.size() + 65536);
        stream.next_out = out.data() + used;
        const size_t room = out.size() - used;
        stream.avail_out = static_cast<uInt>(room < 0x40000000u ? room : 0x40000000u);
        result = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_END)
            break;
    }
    const size_t used = static_cast<size_t>(stream.next_out - out.data());
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        out.resize(start);
        throw IException(IException::kTransform, "gzipMessage: deflate failed");
    }
    out.resize(used);
}

} // namespace Security
