// The image step's form of a course's pictures: images/<stem>.png becomes the image cache file that image
// nodes load by name ("CACH": 32-bit opaque pixels in the program's B,G,R,A order, transparent parts laid on
// white because the program draws such images opaque), compressed as a
// CMP2 file (a 16-byte header, then one gzip member) and stored as "media\<stem>.png.cmp" at revision 1.
#pragma once

#include <cstdint>
#include <string>

#include "Utils/Text/QXString.h"

namespace Platform {
class PngImage;
}

namespace coursebuild {

// The revision of every image the course builder stores.
constexpr uint32_t kImageRevision = 1;

// The store's name of images/<stem>.png: mediaAssetBase(stem) + ".png.cmp".
std::string imageAssetName(const std::string& stem);

// The image cache file of the picture (not compressed), at `revision`.
ByteString imageCacheFile(const Platform::PngImage& image, uint32_t revision);
// `content` as a CMP2 file whose header repeats the content's bytes 8 to 11 (the image's revision).
ByteString cmp2File(const ByteString& content);

} // namespace coursebuild
