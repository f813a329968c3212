/*
 * Measures header and contents first, then writes them from the same sorted map, so offsets and
 * data agree and nothing is written before the size limit is checked.
 */
#include "CourseBuild/PackFileWriter.h"

namespace coursebuild {

namespace {

void packLe32(std::string& out, uint64_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

} // namespace

bool PackFileWriter::write(std::string& out, std::string& error) const {
    uint64_t headerLength = 0;
    uint64_t total = 0;
    for (const auto& [name, bytes] : m_assets) {
        if (name.empty()) {
            error = "an asset without a name";
            return false;
        }
        headerLength += 12 + name.size();
        total += bytes.size();
    }
    if (4 + headerLength + total > kMaxPackBytes) {
        error = "the pack would pass " + std::to_string(kMaxPackBytes) + " bytes";
        return false;
    }
    out.clear();
    out.reserve(size_t(4 + headerLength + total));
    packLe32(out, headerLength);
    // An entry is three 32-bit numbers and the name: one asset "a" of 5 bytes has a 13-byte
    // header, starts at 17 and ends the file at 22.
    uint64_t offset = 4 + headerLength;
    for (const auto& [name, bytes] : m_assets) {
        packLe32(out, offset);
        packLe32(out, bytes.size());
        packLe32(out, name.size());
        out += name;
        offset += bytes.size();
    }
    for (const auto& [name, bytes] : m_assets)
        out += bytes;
    return true;
}

} // namespace coursebuild
