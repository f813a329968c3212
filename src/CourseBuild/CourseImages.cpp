// The image step: every images/<stem>.png of the course, decoded by Cairo, becomes a compressed image cache
// file in the store (CourseImages.h). Files are taken in name order; a file that is not a PNG picture, or
// whose name cannot become a store name, fails the build with its name and the reason.
#include "CourseBuild/CourseImages.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseStore.h"
#include "Platform/FileBytes.h"
#include "Platform/PngImage.h"
#include "Utils/Crypto/GzipMessage.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace coursebuild {

namespace {

constexpr uint32_t kCacheSignature = 0x43414348; // "CACH"
// The newest image cache format; plain 32-bit pixels read the same in every version.
constexpr uint32_t kCacheFormatVersion = 0x10004;
constexpr int kGzipLevel = 9;

// Letters, digits, "_", "-" and "." (not first): names that are the same on every file system and in every
// store, and that scene descriptions can write as they are.
bool isMediaStem(const std::string& stem) {
    if (stem.empty() || stem[0] == '.')
        return false;
    return std::all_of(stem.begin(), stem.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.';
    });
}

void appendBigEndian32(ByteString& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
}

} // namespace

std::string imageAssetName(const std::string& stem) {
    return mediaAssetBase(stem) + ".png.cmp";
}

ByteString imageCacheFile(const Platform::PngImage& image, uint32_t revision) {
    const std::vector<uint32_t>& pixels = image.Pixels();
    // The pixels in the program's memory order: the 0xAARRGGBB words little-endian, bytes B, G, R, A. The
    // program draws a 32-bit cached image opaque, whatever its alpha bytes hold, so a transparent part would
    // show as black: the picture is laid on white (the stages' colour) here, and every pixel is opaque.
    ByteString data(pixels.size() * 4, 0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t alpha = pixels[i] >> 24;
        for (int b = 0; b < 3; ++b) {
            const uint32_t colour = (pixels[i] >> (8 * b)) & 0xFF;
            data[i * 4 + size_t(b)] =
                static_cast<unsigned char>((colour * alpha + 255 * (255 - alpha) + 127) / 255);
        }
        data[i * 4 + 3] = 0xFF;
    }
    // The header through the same stream encoding the image cache reads with (compact integers).
    MemStorage out(true);
    out.WriteSig(kCacheSignature);
    out.WriteSig(kCacheFormatVersion);
    out.WriteSig(revision);
    out << uint32_t(image.Width()) << uint32_t(image.Height()) << int32_t(0) << int32_t(0);
    out << static_cast<char>(32) << static_cast<unsigned char>(0) << uint32_t(data.size());
    out.Write(data.data(), static_cast<unsigned int>(data.size()));
    return out.m_buffer;
}

ByteString cmp2File(const ByteString& content) {
    ByteString out(reinterpret_cast<const unsigned char*>("CMP2"), 4);
    appendBigEndian32(out, 0);
    for (size_t i = 8; i < 12; ++i)
        out.push_back(i < content.size() ? content[i] : 0);
    appendBigEndian32(out, uint32_t(content.size()));
    Security::gzipMessage(reinterpret_cast<const unsigned char*>(content.data()), content.size(), kGzipLevel,
                          out);
    return out;
}

bool buildImages(BuildContext& ctx) {
    const std::filesystem::path folder = ctx.source / "images";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return true; // a course without pictures
    std::vector<std::filesystem::path> files;
    for (const auto& entry : Platform::FolderEntries(folder, error))
        files.push_back(entry.path());
    if (error)
        return ctx.fail(folder, "cannot list: " + error.message());
    std::sort(files.begin(), files.end());

    CourseStore store(ctx.store());
    bool ok = true;
    for (const std::filesystem::path& path : files) {
        const std::string stem = path.stem().string();
        if (path.extension() != ".png" || !std::filesystem::is_regular_file(path, error)) {
            ok = ctx.fail(path, "not a picture: the images folder holds <name>.png files only");
            continue;
        }
        if (!isMediaStem(stem)) {
            ok = ctx.fail(path, "a picture's name may hold ASCII letters (a to z, A to Z), digits, \"_\", "
                                "\"-\" and \".\" (not first)");
            continue;
        }
        std::string bytes;
        int failure = 0;
        if (!Platform::ReadFileBytes(path.string(), bytes, &failure)) {
            ok = ctx.fail(path, std::string("cannot read: ") + std::strerror(failure));
            continue;
        }
        std::string why;
        std::unique_ptr<Platform::PngImage> image = Platform::PngImage::Decode(bytes, why);
        if (!image) {
            ok = ctx.fail(path, why);
            continue;
        }
        try {
            if (!store.write(imageAssetName(stem), kImageRevision,
                             cmp2File(imageCacheFile(*image, kImageRevision)), why))
                ok = ctx.fail(path, why);
        } catch (const IException& e) {
            ok = ctx.fail(path, "cannot compress: " + std::string(e.message()));
        }
    }
    return ok;
}

} // namespace coursebuild
