// The pack manifest parser on mutated manifest content (the bytes after inflating), and the gzip step on the
// same input taken as a compressed file. Every entry that survives must have a pack path below the context
// folder, and every routing file a name below its routing folder.
#include <cstddef>
#include <cstdint>

#include "Res/Packs/PackManifest.h"
#include "Utils/Values/IException.h"

namespace {

void checkPackPath(const QXString<char>& path) {
    if (path.empty() || path[0] != '/' || path.find("/../") != QXString<char>::npos ||
        path.find('\0') != QXString<char>::npos || path.find("//") != QXString<char>::npos)
        __builtin_trap();
}

// A routing file's name goes below the context's routing folder: relative, with no ".." component.
void checkRoutingFile(const QXString<char>& file) {
    if (file.empty() || file[0] == '/' || file == ".." || file.rfind("../", 0) == 0 ||
        file.find("/../") != QXString<char>::npos || file.find('\0') != QXString<char>::npos)
        __builtin_trap();
}

void checkManifest(const PackManifest& m) {
    for (const auto* table : {&m.m_startRouting, &m.m_nodeRouting})
        for (const auto& [name, file] : *table)
            checkRoutingFile(file);
    for (const auto& [package, reference] : m.m_classPacks)
        checkPackPath(reference.name);
    for (const auto& [locator, project] : m.m_projects) {
        for (const auto& [scene, entry] : project.m_scenePacks)
            checkPackPath(entry.m_packPath);
        for (const auto& [bag, entry] : project.m_bagPacks)
            checkPackPath(entry.m_packPath);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteString bytes(std::basic_string<unsigned char>(data, size));
    try {
        SimpleByteStream stream(bytes);
        PackManifest m;
        PackManifest::parseManifest(stream, "fuzz", m);
        checkManifest(m);
    } catch (const IException&) {
    }
    try {
        SimpleByteStream inflated;
        PackManifest::unzipManifest(bytes, inflated);
        PackManifest m;
        PackManifest::parseManifest(inflated, "fuzz", m);
        checkManifest(m);
    } catch (const IException&) {
    }
    return 0;
}
