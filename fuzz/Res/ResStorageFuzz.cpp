// Fuzz target for the asset stream: any asset bytes, plain or "CMP2" (a gzip stream behind a 16-byte header),
// must give a stream or an IException, never a crash, a sanitizer report or an allocation the input did not
// pay for. Consistency checks (traps): a plain asset reads back exactly its bytes; an inflated one serves
// exactly its content and refuses to read past it.
//
// Input: the first byte chooses the form: even, the rest is the asset as it stands; odd, the rest follows the
// "CMP2" signature (so most inputs reach the inflater); the stated size then comes from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Res/Stores/AssetFileHandle.h"
#include "Res/Streams/ResStorage.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

// A handle over the fuzzer's bytes, all written.
class ResStorageFuzzHandle : public AssetFileHandle {
public:
    explicit ResStorageFuzzHandle(std::string bytes)
        : AssetFileHandle("fuzz", 1, uint32_t(bytes.size())), m_bytes(std::move(bytes)) {
        m_bytesWritten = uint32_t(m_bytes.size());
    }
    int32_t FileSeekWrite(const unsigned char*, int32_t, int32_t) override { return 0; }
    void MarkEOF() override {}
    int32_t read(unsigned char*& data, int32_t len, int32_t offset) override {
        if (offset < 0 || len < 0 || size_t(offset) > m_bytes.size())
            return 0;
        const size_t n = std::min(size_t(len), m_bytes.size() - size_t(offset));
        std::memcpy(data, m_bytes.data() + offset, n);
        return int32_t(n);
    }

private:
    std::string m_bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        AppLog::setMaxLogLevel(-1);
        return true;
    }();
    (void)quiet;
    if (size == 0 || size > (1u << 20))
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool compressed = (data[0] & 1) != 0;
    if (compressed)
        bytes = "CMP2" + bytes;
    CountedPointer<ResStorageFuzzHandle> handle(new ResStorageFuzzHandle(bytes));
    try {
        ResStorage stream(*handle, false);
        const bool isCompressed = bytes.size() >= 16 && bytes.compare(0, 4, "CMP2") == 0;
        const uint64_t available = stream.Remaining();
        if (!isCompressed && (stream.Size() != bytes.size() || available != bytes.size()))
            __builtin_trap();
        std::string out(size_t(available), '\0');
        if (!out.empty())
            stream.Read(out.data(), uint32_t(out.size()));
        if (!isCompressed && out != bytes)
            __builtin_trap();
        if (isCompressed && out.size() >= 12 && out.compare(8, 4, bytes, 8, 4) != 0)
            __builtin_trap();
        char one;
        bool refused = false;
        try {
            stream.Read(&one, 1);
        } catch (const IException&) {
            refused = true;
        }
        if (!refused)
            __builtin_trap();
    } catch (const IException&) {
    }
    return 0;
}
