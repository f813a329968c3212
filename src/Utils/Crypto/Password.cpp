/*
 * Makes and checks salted MD5 crypt texts. Every change of the clear text goes through encrypt(),
 * which settles the salt, mixes clear text and salt through two MD5 runs, reorders the digest and
 * stores tag, salt and Base64 hash as one string. validate() feeds the stored crypt text back in
 * as the salt, so a candidate is hashed under the same salt and the two strings can be compared.
 */
#include "Utils/Crypto/Password.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/random.h>

// Crypto++ keeps MD5 in its Weak namespace and expects this macro before md5.h is included.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/md5.h>
#include <cryptopp/misc.h>
#include <cryptopp/secblock.h>

#include "Utils/Values/IException.h"
#include "Utils/Text/StringStream.h"

namespace {

const char kTag[] = "$1$";
constexpr size_t kTagLength = 3;
constexpr size_t kSaltLength = 8;
constexpr size_t kHashLength = 22;

// Fills `buffer` from the kernel's cryptographically secure generator.
void secureRandom(unsigned char* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from what has already arrived.
        ssize_t n = getrandom(buffer + done, length - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            StringStream ss;
            ss << "getrandom failed: " << std::strerror(errno);
            throw IException(IException::kGeneral, ss.str());
        }
        done += static_cast<size_t>(n);
    }
}

QXString<char> base64(const unsigned char* data, size_t length) {
    std::string out;
    // The source pumps everything through within its constructor, so `out` is complete on the next
    // line; it also owns and frees the encoder and the sink. The final false turns line breaks
    // off.
    CryptoPP::StringSource(data, length, true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false));
    return out;
}

// Eight Base64 characters over eight random bytes.
QXString<char> freshSalt() {
    CryptoPP::SecByteBlock bytes(8);
    secureRandom(bytes.data(), bytes.size());
    // Eight bytes encode to 12 characters; the 8 kept ones carry the first 6 bytes.
    return base64(bytes.data(), bytes.size()).substr(0, kSaltLength);
}

} // namespace

Password::Password(const QXString<char>& clear, const QXString<char>& salt) : m_clearText(clear) {
    encrypt(salt);
}

Password::~Password() = default;

void Password::clearText(const QXString<char>& clear) {
    m_clearText = clear;
    encrypt(QXString<char>());
}

QXString<char> Password::clearText() const {
    return m_clearText;
}

QXString<char> Password::cryptText() const {
    return m_cryptText;
}

bool Password::validate(const QXString<char>& candidate) const {
    const QXString<char> mine = cryptText();
    const Password other(candidate, mine);
    const QXString<char> theirs = other.cryptText();
    // The comparison below reads mine.size() bytes from both buffers, so the lengths must agree
    // first.
    if (theirs.size() != mine.size())
        return false;
    return CryptoPP::VerifyBufsEqual(reinterpret_cast<const CryptoPP::byte*>(theirs.data()),
                                     reinterpret_cast<const CryptoPP::byte*>(mine.data()), mine.size());
}

void Password::encrypt(const QXString<char>& salt) {
    using CryptoPP::byte;
    QXString<char> s = salt.empty() ? freshSalt() : salt;
    if (s.compare(0, kTagLength, kTag) == 0) {
        size_t end = s.find('$', kTagLength);
        // For "$1$abcdefgh$..." the next "$" is at 11, giving length 8; for "$1$abc" there is
        // none, giving 6 - 3 = 3.
        size_t length = (end == QXString<char>::npos ? s.size() : end) - kTagLength;
        s = s.substr(kTagLength, std::min(length, kSaltLength));
    }

    const QXString<char> p = clearText();
    const byte* pb = reinterpret_cast<const byte*>(p.data());
    const byte* sb = reinterpret_cast<const byte*>(s.data());
    const size_t n = p.size();

    CryptoPP::Weak::MD5 a;
    a.Update(pb, n);
    a.Update(sb, s.size());

    CryptoPP::SecByteBlock db(CryptoPP::Weak::MD5::DIGESTSIZE);
    {
        CryptoPP::Weak::MD5 b;
        b.Update(pb, n);
        b.Update(sb, s.size());
        b.Update(pb, n);
        b.Final(db.data());
    }
    // Adds as many digest bytes as the clear text is long, at most 16 a round: a length of 20 adds
    // 16, then 4.
    for (size_t k = n; k > 0; k -= std::min<size_t>(k, 16))
        a.Update(db.data(), std::min<size_t>(k, 16));
    // The loop below uses db[0] as its zero byte, so this must come after the digest has been
    // used.
    std::fill(db.begin(), db.end(), 0);
    // Walks the bits of the length from the lowest up: a length of 5 (binary 101) adds a zero
    // byte, the whole clear text, then a zero byte. Stored crypt texts depend on this exact
    // sequence.
    for (size_t j = n; j != 0; j >>= 1) {
        if (j & 1)
            a.Update(db.data(), 1);
        else
            a.Update(pb, n);
    }

    CryptoPP::SecByteBlock d(CryptoPP::Weak::MD5::DIGESTSIZE);
    a.Final(d.data());
    // Output byte i is digest byte kOrder[i], so the encoded text starts with digest bytes 0, 6,
    // 12, 1.
    static const int kOrder[16] = {0, 6, 12, 1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 5, 11};
    CryptoPP::SecByteBlock shuffled(16);
    for (int i = 0; i < 16; ++i)
        shuffled[i] = d[kOrder[i]];

    QXString<char> crypt(kTag);
    crypt += s;
    crypt += '$';
    // Sixteen bytes encode to 24 characters, the last two being "=" padding; keeping 22 drops just
    // the padding.
    crypt += base64(shuffled.data(), shuffled.size()).substr(0, kHashLength);
    m_cryptText = crypt;
}
