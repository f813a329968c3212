// Fuzz target for the INI and manifest readers: arbitrary text parsed by ConfigFileParser and by
// ManifestFile::parse. Neither may throw, crash or report to a sanitizer, and no manifest entry may build a
// path that leaves its location's folder. The manifest read is compared with an installed one read from the
// same text, which may throw only IException.
#include <cstddef>
#include <cstdint>

#include "Utils/Config/ConfigFileParser.h"
#include "Utils/Values/IException.h"
#include "Utils/Files/ManifestFile.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/VDictionary.h"

namespace {

// Whether `path` has a ".." component, with either separator.
bool climbs(const QXString<char>& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == QXString<char>::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QXString<char> text(reinterpret_cast<const char*>(data), size);

    VSectionMap sections;
    ConfigFileParser(sections).parse(text);
    StringStream written;
    for (const auto& [name, section] : sections)
        ConfigFileParser::print(name, section, written);

    ManifestFile manifest;
    manifest.parse(text);
    for (auto& [name, entry] : manifest.m_files) {
        if (climbs(entry.fullPath()))
            __builtin_trap();
    }
    ManifestFile::StatusMap byStatus;
    manifest.getFilesByStatus(byStatus);
    ManifestFileEntry found;
    manifest.findManifestFile(found);

    ManifestFile installed;
    installed.parse(QXString<char>("[filelist]\n") + text);
    ManifestFile::EntryMap added, updated, skipped, pruned, orphaned;
    try {
        installed.compareWith(manifest, added, updated, skipped, pruned, orphaned);
    } catch (const IException&) {
    }
    return 0;
}
