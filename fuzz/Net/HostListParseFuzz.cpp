// Fuzz target for host-list texts (configuration): HostList::parse of the input. Texts that would be looked
// up as host names are skipped, so that no query leaves the machine; what remains are dotted addresses,
// prefixes and separators. Every entry must be a prefix mask with its network part inside it, contain its
// own network, and parse must report true exactly when every pattern became an entry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Net/Transport/HostList.h"

namespace {

bool isHostListFuzzText(const std::string& text) {
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit && c != '.' && c != '/' && c != ',' && c != ' ' && c != '-' && c != '+')
            return false;
    }
    return true;
}

size_t hostListPatterns(const std::string& text) {
    size_t patterns = 0;
    bool inPiece = false;
    for (char c : text) {
        const bool separator = c == ',' || c == ' ';
        if (!separator && !inPiece)
            ++patterns;
        inPiece = !separator;
    }
    return patterns;
}

bool isPrefixMask(unsigned int networkOrder) {
    const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
    const uint32_t mask = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return (mask | (mask - 1)) == 0xFFFFFFFFu || mask == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!isHostListFuzzText(text))
        return 0;
    HostList list;
    const bool all = list.parse(QXString<char>(text.c_str()));
    if (all != (list.size() == hostListPatterns(text)))
        __builtin_trap();
    for (size_t i = 0; i < list.size(); ++i) {
        const unsigned int network = list.networks()[i];
        const unsigned int mask = list.masks()[i];
        if ((network & mask) != network || !isPrefixMask(mask) || !list.contains(network))
            __builtin_trap();
    }
    return 0;
}
