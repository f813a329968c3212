// Whole files for tests: reading and writing a file's bytes in one call, and reproducible random content.
#pragma once

#include <cstddef>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace testsupport {

// The bytes of the file; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the file's bytes with `content`, creating the file when it is missing.
inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// `n` bytes from a Mersenne Twister seeded with `seed`: the same bytes for the same seed.
inline std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

// A regular file that delivers fewer bytes than its size promises: a sysfs attribute claims a page. Empty
// where sysfs is not mounted (a bare chroot), so that a test of short reads can say why it did not run.
inline std::string shortReadFile() {
    const std::string path = "/sys/devices/system/cpu/online";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 4096)
        return {};
    return readFile(path).size() < 4096 ? path : std::string();
}

} // namespace testsupport
