// Fuzz target for the Storage reader: arbitrary bytes decoded field by field must give values or IException,
// never a crash, a sanitizer report, another exception or an allocation the input did not pay for. Every
// tagged value that reads is written back, read again and written again: the two encodings must agree.
//
// Input: one settings byte (bit 0: compact integers off, bit 1: big-endian, bit 2: string limit 8192,
// bit 3: a back end that cannot tell its size), then any number of steps, each an operation byte (taken
// modulo 16) read from the stream followed by the field that operation reads.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "Support/FuzzSupport.h"

#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/VDictionary.h"

namespace {

// A reading stream of unknown size over the input, like a decompressing filter: it fails at the end.
class UnsizedStorage : public Storage {
public:
    UnsizedStorage(const uint8_t* data, size_t size) : Storage(false, true), m_data(data), m_size(size) {}
    void Write(const void*, unsigned int) override {}
    void Read(void* buffer, unsigned int length) override {
        if (length > m_size - m_pos)
            throw IException(IException::kConversion, "XStorage::Read() past eof");
        if (length > 0)
            std::memcpy(buffer, m_data + m_pos, length);
        m_pos += length;
    }
    uint32_t Size() override { return 0; }
    uint32_t Tell() override { return static_cast<uint32_t>(m_pos); }
    bool Seek(long, IFile::SeekPos) override { return false; }
    bool CanSeek() override { return false; }
    bool atEnd() const { return m_pos == m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

ByteString encode(const IVariant& v) {
    MemStorage out(true);
    out << v;
    return out.m_buffer;
}

// One tagged value read back; true when it was all the bytes held.
bool decode(const ByteString& bytes, IVariant& v) {
    MemStorage in(bytes, false);
    in >> v;
    return in.Remaining() == 0;
}

void step(Storage& s, unsigned op) {
    switch (op % 16) {
    case 0: {
        unsigned char v;
        s >> v;
        break;
    }
    case 1: {
        bool v;
        s >> v;
        break;
    }
    case 2: {
        unsigned short v;
        s >> v;
        break;
    }
    case 3: {
        short v;
        s >> v;
        break;
    }
    case 4: {
        unsigned int v;
        s >> v;
        break;
    }
    case 5: {
        int v;
        s >> v;
        break;
    }
    case 6: {
        unsigned long long v;
        s >> v;
        break;
    }
    case 7: {
        long long v;
        s >> v;
        break;
    }
    case 8: {
        float v;
        s >> v;
        break;
    }
    case 9: {
        double v;
        s >> v;
        break;
    }
    case 10: {
        QXString<char> v;
        s >> v;
        break;
    }
    case 11: {
        QXString<wchar_t> v;
        s >> v;
        break;
    }
    case 12: {
        IVariant v;
        s >> v;
        fuzzsupport::checkRoundTrip(v, encode, decode);
        break;
    }
    case 13: {
        std::map<QXString<char>, IVariant> v;
        s >> v;
        break;
    }
    case 14: {
        std::vector<IVariant> v;
        s >> v;
        fuzzsupport::checkRoundTrip(IVariant(v), encode, decode);
        break;
    }
    default:
        s.ReadSig();
        break;
    }
}

void configure(Storage& s, uint8_t settings) {
    s.m_compactInts = (settings & 1) == 0;
    s.swapBytes((settings & 2) != 0);
    if (settings & 4)
        s.m_maxStringLength = 8192;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t settings = data[0];
    ++data;
    --size;
    try {
        if (settings & 8) {
            UnsizedStorage s(data, size);
            configure(s, settings);
            while (!s.atEnd()) {
                unsigned char op;
                s >> op;
                step(s, op);
            }
        } else {
            MemStorage s(ByteString(data, size), false);
            configure(s, settings);
            while (s.Remaining() > 0) {
                unsigned char op;
                s >> op;
                step(s, op);
            }
        }
    } catch (const IException&) {
        // Damaged input: the expected outcome for most of it.
    }
    // Interned strings live until cleared; no value of this input is left, so clear them to keep the memory
    // of a long run flat.
    UniqueString::cleanup();
    return 0;
}
