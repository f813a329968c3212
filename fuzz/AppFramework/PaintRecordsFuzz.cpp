// Fuzz target for the geometry and paint records of node records: a point list, a vector path (every
// layout), a pen and a brush read from arbitrary bytes under a format version and stream mode taken from the
// first byte. Only the stream's IException may end a read; what was read must write, read back and write
// again to the same bytes. A path that was read is also measured, hit-tested and walked, which must end.
#include <cstddef>
#include <cstdint>

#include "AppFramework/Framework/Files/PaintRecords.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

const int kPaintFuzzVersions[8] = {0, 0x90005, 0x90009, 0x9000F, 0x90017, 0x90043, 0x90044, 0x90044};
// Paths: no file, current records, legacy op streams with float and with integer bounds.
const uint32_t kPathFuzzVersions[8] = {0, 0x90028, 0x90044, 0x90027, 0x8000E, 0x8000D, 0x70000, 0};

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

// Every query of a path read from the input runs to its end.
void pathFuzzQueries(const IGeoPath2d& path) {
    path.updateBounds();
    const tRect<float>& b = path.m_bounds;
    const tPoint<float> probes[] = {tPoint<float>(b.left, b.top),
                                    tPoint<float>((b.left + b.right) / 2, b.top), tPoint<float>(0, 0)};
    for (const tPoint<float>& p : probes) {
        (void)path.HitTestEdges(p, true, 1.0f);
        (void)path.ContainsPoint(p, true, 1.0f);
    }
    IGeoPath2d::ReadIterator it(path);
    IGeoPath2d::ReadIterator::TangentInfo info;
    (void)it.FindFirstValidTangent(info);
    (void)it.FindLastValidTangent(info);
    tPoint<float> current(0, 0);
    for (it.Restart(); !it.AtEnd(); it.Next()) {
        IGeoPath2d::ReadIterator::SegmentData data;
        it.GenerateSegmentData(current, data, 6);
        tPoint<float> point;
        float parameter = 0;
        it.ComputeSegmentPos(0.5f, data, point, parameter);
        (void)it.ComputeSegmentLength(data);
        it.CalcCursorPos(current);
    }
    IGeoPath2d edited = path;
    edited.RemovePoint(0);
    edited.InsertLineTo(1, tPoint<float>(1, 1));
    IGeoPath2d relative;
    edited.ConvertAbsoluteToRelative(relative);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const int version = kPaintFuzzVersions[mode & 7];
    MemStorage in(ByteString(data + 1, size - 1), false);
    paintFuzzMode(in, mode);
    const int which = (mode >> 5) % 4;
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
        } else if (which == 3) {
            const uint32_t pathVersion = kPathFuzzVersions[mode & 7];
            IGeoPath2d path;
            const bool read =
                (mode & 7) == 0 || (mode & 7) == 7 ? path.Read(std::nullopt, in) : path.Read(pathVersion, in);
            if (read) {
                pathFuzzQueries(path);
                // The current layout keeps every op byte and float bit: written, read outside a file and
                // written again, the bytes agree.
                paintFuzzRoundTrip(
                    path, mode, [](const IGeoPath2d& p, Storage& s) { p.Write(s); },
                    [](IGeoPath2d& p, Storage& s) {
                        if (!p.Read(std::nullopt, s))
                            __builtin_trap();
                    });
            }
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
