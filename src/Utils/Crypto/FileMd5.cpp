#include "Utils/Crypto/FileMd5.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Feeds every byte of the file to `take`; false when it cannot be opened or read to its end.
template <class Take> bool fileMd5ReadAll(const QXString<char>& path, Take take) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<unsigned char> buffer(1 << 16); // pieces of 64 KiB: no faster in larger ones
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        take(buffer.data(), size_t(n));
    }
    ::close(fd);
    return ok;
}

QXString<char> fileMd5HexOf(CryptoPP::Weak::MD5& md5) {
    unsigned char digest[CryptoPP::Weak::MD5::DIGESTSIZE];
    md5.Final(digest);
    static const char kHex[] = "0123456789abcdef";
    QXString<char> hex;
    for (unsigned char b : digest) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 15]);
    }
    return hex;
}

} // namespace

bool Security::fileMd5Hex(const QXString<char>& path, QXString<char>& hex) {
    CryptoPP::Weak::MD5 md5;
    if (!fileMd5ReadAll(path, [&](const unsigned char* data, size_t length) { md5.Update(data, length); }))
        return false;
    hex = fileMd5HexOf(md5);
    return true;
}

bool Security::fileDigests(const QXString<char>& path, QXString<char>& md5Hex, Sha256::Digest& sha256,
                           uint64_t& size) {
    CryptoPP::Weak::MD5 md5;
    Sha256 sha;
    uint64_t total = 0;
    if (!fileMd5ReadAll(path, [&](const unsigned char* data, size_t length) {
            md5.Update(data, length);
            sha.update(data, length);
            total += length;
        }))
        return false;
    md5Hex = fileMd5HexOf(md5);
    sha256 = sha.final();
    size = total;
    return true;
}
