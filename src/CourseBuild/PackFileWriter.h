// PackFileWriter: the bytes of one pack file as the pack manager reads them: a header that lists every asset
// (its offset from the start of the file, its size and its name, integers unsigned 32-bit little-endian),
// then the assets one after another in the header's order. Assets are listed in name order, so the same
// assets always give the same bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace coursebuild {

class PackFileWriter {
public:
    // The most bytes a pack may have: its offsets are 32-bit.
    static constexpr uint64_t kMaxPackBytes = 0xFFFFFFFFull;

    // Adds (or replaces) the asset of that name.
    void add(const std::string& name, std::string bytes) { m_assets[name] = std::move(bytes); }
    bool empty() const { return m_assets.empty(); }
    size_t count() const { return m_assets.size(); }

    // The pack's bytes; false (with the reason) when they would pass kMaxPackBytes or a name is empty.
    bool write(std::string& out, std::string& error) const;

private:
    std::map<std::string, std::string> m_assets;
};

} // namespace coursebuild
