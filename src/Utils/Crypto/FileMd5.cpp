#include "Utils/Crypto/FileMd5.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

bool Security::fileMd5Hex(const QXString<char>& path, QXString<char>& hex) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    CryptoPP::Weak::MD5 md5;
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
        md5.Update(buffer.data(), size_t(n));
    }
    ::close(fd);
    if (!ok)
        return false;
    unsigned char digest[CryptoPP::Weak::MD5::DIGESTSIZE];
    md5.Final(digest);
    static const char kHex[] = "0123456789abcdef";
    hex.clear();
    for (unsigned char b : digest) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 15]);
    }
    return true;
}
