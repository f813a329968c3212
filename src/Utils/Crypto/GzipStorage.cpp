#include "Utils/Crypto/GzipStorage.h"

#include <cryptopp/gzip.h>

#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"
#include "Utils/Text/StringStream.h"

namespace {

// Gunzip for exactly one member: Crypto++'s own passes anything after the trailer on as if it were data.
class MemberGunzip : public CryptoPP::Gunzip {
public:
    size_t Put2(const CryptoPP::byte* data, size_t length, int messageEnd, bool blocking) override {
        if (m_ended && length > 0)
            throw trailingData();
        return Gunzip::Put2(data, length, messageEnd, blocking);
    }

protected:
    void ProcessPoststreamTail() override {
        Gunzip::ProcessPoststreamTail();
        m_ended = true;
        if (!m_inQueue.IsEmpty())
            throw trailingData();
    }

private:
    static Err trailingData() {
        return Err(CryptoPP::Exception::INVALID_DATA_FORMAT, "Gunzip: data after the end of the gzip member");
    }

    bool m_ended = false;
};

CryptoPP::BufferedTransformation* makeFilter(bool writing, int level) {
    const char* kind = writing ? "Gzip" : "Gunzip";
    try {
        if (writing)
            return new CryptoPP::Gzip(nullptr, static_cast<unsigned int>(level), 15, true);
        return new MemberGunzip;
    } catch (const CryptoPP::Exception& e) {
        QX_LOG(AppLog::kError, "Crypto", "GzipStorage", "GzipStorage",
               "Mommy! Caught " << e.what() << " on " << kind);
        throw IException(IException::kTransform, e.what());
    } catch (...) {
        QX_LOG(AppLog::kError, "Crypto", "GzipStorage", "GzipStorage",
               "Mommy! Caught unknown exception on " << kind);
        throw IException(IException::kTransform, "Unknown exception from CryptoPP");
    }
}

} // namespace

GzipStorage::GzipStorage(Storage& target, int level)
    : XStorage(target, makeFilter(target.m_writeMode, level)) {}
