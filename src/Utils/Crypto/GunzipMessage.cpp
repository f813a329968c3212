#include "Utils/Crypto/GunzipMessage.h"

#include <cryptopp/filters.h>
#include <cryptopp/gzip.h>

#include "Utils/Values/IException.h"

namespace {

// Collects the inflated bytes straight into the caller's ByteString.
class GunzipByteStringSink : public CryptoPP::Bufferless<CryptoPP::Sink> {
public:
    explicit GunzipByteStringSink(ByteString& out) : m_out(out) {}
    size_t Put2(const CryptoPP::byte* data, size_t length, int, bool) override {
        if (length > 0)
            m_out.append(data, length);
        return 0;
    }

private:
    ByteString& m_out;
};

} // namespace

void Security::gunzipMessage(const unsigned char* data, size_t length, size_t expected, ByteString& out) {
    try {
        out.reserve(out.size() + expected);
        CryptoPP::Gunzip inflater(new GunzipByteStringSink(out));
        inflater.Put(data, length);
        inflater.MessageEnd();
    } catch (const CryptoPP::Exception& e) {
        throw IException(IException::kTransform, e.what());
    }
}
