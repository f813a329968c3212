#include "Utils/Crypto/GunzipMessage.h"

#include <cryptopp/filters.h>
#include <cryptopp/gzip.h>

#include "Utils/Values/IException.h"

namespace {

// Collects the inflated bytes straight into the caller's ByteString.
class GunzipByteStringSink : public CryptoPP::Bufferless<CryptoPP::Sink> {
public:
    GunzipByteStringSink(ByteString& out, size_t limit) : m_out(out), m_limit(limit) {}
    size_t Put2(const CryptoPP::byte* data, size_t length, int, bool) override {
        if (length > m_limit - m_taken)
            throw IException(IException::kGeneral, "inflated content larger than the limit");
        m_taken += length;
        if (length > 0)
            m_out.append(data, length);
        return 0;
    }

private:
    ByteString& m_out;
    size_t m_limit;
    size_t m_taken = 0;
};

} // namespace

void Security::gunzipMessage(const unsigned char* data, size_t length, size_t expected, ByteString& out,
                             size_t limit) {
    try {
        out.reserve(out.size() + (expected < limit ? expected : limit));
        CryptoPP::Gunzip inflater(new GunzipByteStringSink(out, limit));
        inflater.Put(data, length);
        inflater.MessageEnd();
    } catch (const CryptoPP::Exception& e) {
        throw IException(IException::kTransform, e.what());
    }
}
