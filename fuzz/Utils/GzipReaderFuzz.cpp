// Fuzz target for the gzip reader: arbitrary bytes inflated through GzipStorage must give data or IException,
// never a crash, a sanitizer report, another exception or unbounded memory. Data that inflates cleanly to the
// end must compress and inflate back to itself.
//
// Input: one settings byte (the low 4 bits choose the read size, from 1 byte to 32 KiB; bit 4: read stream
// values instead of raw pieces; bit 5: stop after the first read and let Close() check the rest), then the
// gzip member. At most kMaxOutput bytes are read, so that a member that inflates hugely ends quickly.
#include <cstddef>
#include <cstdint>

#include "Utils/Crypto/GzipStorage.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Storage/MemStorage.h"

namespace {

constexpr size_t kMaxOutput = 4 << 20;

void checkRoundTrip(const ByteString& data) {
    MemStorage packed(true);
    {
        GzipStorage gz(packed, 6);
        gz.Write(data.data(), static_cast<unsigned int>(data.size()));
        gz.Close();
    }
    MemStorage in(packed.m_buffer, false);
    GzipStorage gz(in, 6);
    ByteString again(data.size(), 0);
    gz.ReadRaw(again.data(), static_cast<unsigned int>(again.size()));
    gz.Close();
    if (again != data || gz.Size() != data.size())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t settings = data[0];
    const unsigned int piece = 1u << (settings & 15);
    MemStorage in(ByteString(data + 1, size - 1), false);
    ByteString out;
    bool whole = false;
    try {
        GzipStorage gz(in, 6);
        gz.m_maxStringLength = 8192;
        if (settings & 16) {
            while (gz.Tell() < kMaxOutput) {
                IVariant value;
                gz >> value;
            }
        } else {
            ByteString buffer(piece, 0);
            while (out.size() < kMaxOutput) {
                gz.Read(piece); // as many as are left, up to a piece
                try {
                    gz.ReadRaw(buffer.data(), piece);
                } catch (const IException& e) {
                    if (e.code() != IException::kConversion)
                        throw;
                    // Past the end: take the last bytes one by one.
                    unsigned char byte;
                    for (;;) {
                        try {
                            gz.ReadRaw(&byte, 1);
                        } catch (const IException& end) {
                            if (end.code() != IException::kConversion)
                                throw;
                            break;
                        }
                        out.push_back(byte);
                    }
                    whole = true;
                    break;
                }
                out.append(buffer.data(), piece);
                if (settings & 32)
                    break;
            }
            gz.Close();
        }
    } catch (const IException&) {
        return 0;
    }
    if (whole && out.size() <= 64 * 1024)
        checkRoundTrip(out);
    return 0;
}
