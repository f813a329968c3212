// Fuzz target for the geometry and paint records of node records: a point list, a pen and a brush read from
// arbitrary bytes under a format version and stream mode taken from the first byte. Only the stream's
// IException may end a read; what was read must write, read back and write again to the same bytes.
#include <cstddef>
#include <cstdint>

#include "AppFramework/Framework/Files/PaintRecords.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

const int kPaintFuzzVersions[8] = {0, 0x90005, 0x90009, 0x9000F, 0x90017, 0x90043, 0x90044, 0x90044};

void paintFuzzMode(MemStorage& s, uint8_t mode) {
    s.m_compactInts = (mode & 0x08) != 0;
    s.swapBytes((mode & 0x10) != 0);
}

// Writes with `write`, reads the bytes back with `read` and writes again: both writes agree.
template <class Value, class Write, class Read>
void paintFuzzRoundTrip(const Value& value, uint8_t mode, Write write, Read read) {
    MemStorage first(true);
    paintFuzzMode(first, mode);
    write(value, first);
    MemStorage in(first.m_buffer, false);
    paintFuzzMode(in, mode);
    Value back;
    read(back, in);
    MemStorage second(true);
    paintFuzzMode(second, mode);
    write(back, second);
    if (second.m_buffer != first.m_buffer || in.Remaining() != 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const int version = kPaintFuzzVersions[mode & 7];
    MemStorage in(ByteString(data + 1, size - 1), false);
    paintFuzzMode(in, mode);
    const int which = (mode >> 5) % 3;
    try {
        if (which == 0) {
            IGeoPolygon2d poly;
            readGeoPoly(poly, in);
            paintFuzzRoundTrip(
                poly, mode, [](const IGeoPolygon2d& p, Storage& s) { writeGeoPoly(p, s); },
                [](IGeoPolygon2d& p, Storage& s) { readGeoPoly(p, s); });
        } else if (which == 1) {
            IPenAttributes pen;
            if (readFrameAttributes(&pen, in, version) != nullptr)
                paintFuzzRoundTrip(
                    pen, mode, [](const IPenAttributes& p, Storage& s) { writeFrameAttributes(&p, s); },
                    [](IPenAttributes& p, Storage& s) {
                        if (readFrameAttributes(&p, s, 0x90044) != &p)
                            __builtin_trap();
                    });
        } else {
            IBrushAttributes* brush = readFillAttributes(nullptr, in, version);
            if (brush != nullptr) {
                paintFuzzRoundTrip(
                    *brush, mode, [](const IBrushAttributes& b, Storage& s) { writeFillAttributes(&b, s); },
                    [](IBrushAttributes& b, Storage& s) {
                        if (readFillAttributes(&b, s, 0x90044) != &b)
                            __builtin_trap();
                    });
                delete brush;
            }
        }
    } catch (const IException&) {
    }
    return 0;
}
