/*
 * Builds the whole BMP in memory, 54 header bytes and then the rows, and only then opens the
 * target, so a rejected size leaves the file untouched. The canvas overload feeds the general one
 * through a lambda.
 */
#include "AppFramework/GRAPHICS/Image/CanvasBmp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "AppFramework/GRAPHICS/Image/ACanvas.h"

namespace {

// Low byte first whatever the machine's byte order: 54 in 4 bytes gives 36 00 00 00 in hex.
void putLE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    // write may take only part of the data, so the loop resumes behind the bytes already taken.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

bool CanvasBmp::Write(const QXString<char>& path, int width, int height, const PixelSource& pixel) {
    // Sizes up to 32768 keep the file within 32-bit fields.
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768)
        return false;
    // Rounds up to a multiple of 4: width 5 has 15 pixel bytes and gives 16, so one zero is added.
    const uint32_t rowBytes = (uint32_t(width) * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * uint32_t(height);
    std::vector<uint8_t> out;
    out.reserve(54 + imageBytes);
    out.push_back('B');
    out.push_back('M');
    putLE(out, 54 + imageBytes, 4);
    putLE(out, 0, 4);
    putLE(out, 54, 4);
    putLE(out, 40, 4); // BITMAPINFOHEADER
    putLE(out, uint32_t(width), 4);
    putLE(out, uint32_t(height), 4);
    putLE(out, 1, 2);
    putLE(out, 24, 2);
    putLE(out, 0, 4); // uncompressed
    putLE(out, imageBytes, 4);
    putLE(out, 2835, 4); // 72 dpi
    putLE(out, 2835, 4);
    putLE(out, 0, 4);
    putLE(out, 0, 4);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const IRGB c = pixel(x, y);
            out.push_back(c.blue);
            out.push_back(c.green);
            out.push_back(c.red);
        }
        for (uint32_t pad = uint32_t(width) * 3; pad < rowBytes; ++pad)
            out.push_back(0);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, out.data(), out.size());
    // close stands first so that the descriptor is released after a failed write too.
    return ::close(fd) == 0 && written;
}

bool CanvasBmp::Write(const QXString<char>& path, ACanvas& canvas) {
    return Write(path, canvas.GetWidth(), canvas.GetHeight(),
                 [&canvas](int x, int y) { return canvas.GetColor(y, x); });
}
