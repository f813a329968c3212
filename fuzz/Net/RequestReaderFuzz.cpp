// Fuzz target for the Request reader: arbitrary bytes parsed as a received message and read value by value
// must give values or IException, never a crash, a sanitizer report, another exception or an allocation the
// input did not pay for. Every variant that reads is written into a new message, read again and written
// again: the two encodings must agree.
//
// Input: one settings byte (bits 0-4: the first reader, counted up for each further value; bit 5: the
// message arrives on a connection with a channel cipher, so that the encrypted form is deciphered), then the
// message bytes.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "Support/FuzzSupport.h"

#include "Net/Security/ASecureConnectionAlgorithm.h"
#include "Net/Transport/Connection.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/FileVerRequest.h"
#include "Net/Wire/IUserLocation.h"
#include "Net/Wire/Request.h"
#include "Utils/Files/FileInfo.h"
#include "Utils/System/IDate.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/VDictionary.h"

namespace {

using Str = QXString<char>;

// Deciphers by XOR with 0x5A: any bytes decipher, so mutated cipher text reaches the inner header.
class XorCipher : public ASecureConnectionAlgorithm {
public:
    int encrypt(const unsigned char* data, unsigned int length, ByteString& out) override {
        for (unsigned i = 0; i < length; ++i)
            out.push_back(data[i] ^ 0x5A);
        return static_cast<int>(length);
    }
    int decrypt(const unsigned char* data, unsigned int length, ByteString& out) override {
        return encrypt(data, length, out);
    }
};

// A received message: the bytes go into the buffer as a connection's reader puts them there.
class ReceivedRequest : public Request {
public:
    explicit ReceivedRequest(Connection* c) : Request(c) {}
    void load(const uint8_t* data, size_t size) {
        m_buffer.m_buffer.assign(data, size);
        m_buffer.m_position = 0;
    }
};

ByteString encode(const IVariant& v) {
    Request r("F", "z");
    r << v;
    r.makeHeaderFinal(false);
    return r.buffer().m_buffer;
}

// A complete message read back as a stored one, in the host's order; true when the value was its last.
bool decode(const ByteString& message, IVariant& v) {
    Request again(static_cast<Connection*>(nullptr));
    MemStorage stored(message, false);
    again.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
    again >> v;
    return again.nextType() == Request::kEnd;
}

void readOne(Request& r, unsigned op) {
    switch (op % 20) {
    case 0: {
        IVariant v;
        r >> v;
        fuzzsupport::checkRoundTrip(v, encode, decode);
        break;
    }
    case 1: {
        int v;
        r >> v;
        break;
    }
    case 2: {
        unsigned long long v;
        r >> v;
        break;
    }
    case 3: {
        unsigned short v;
        r >> v;
        break;
    }
    case 4: {
        bool v;
        r >> v;
        break;
    }
    case 5: {
        Str v;
        r >> v;
        break;
    }
    case 6: {
        ByteString v;
        r >> v;
        break;
    }
    case 7: {
        ITime v(0);
        r >> v;
        break;
    }
    case 8: {
        std::vector<int> v;
        r >> v;
        break;
    }
    case 9: {
        std::vector<Str> v;
        r >> v;
        break;
    }
    case 10: {
        std::list<unsigned short> v;
        r >> v;
        break;
    }
    case 11: {
        std::set<unsigned int> v;
        r >> v;
        break;
    }
    case 12: {
        std::map<Str, IVariant> v;
        r >> v;
        break;
    }
    case 13: {
        std::map<unsigned int, IUserLocation> v;
        r >> v;
        break;
    }
    case 14: {
        AuthToken v;
        r >> v;
        break;
    }
    case 15: {
        std::vector<QX::FileInfo> v;
        r >> v;
        break;
    }
    case 16: {
        std::vector<std::vector<IVariant>> v;
        r >> v;
        break;
    }
    case 17: {
        IException e = r.getException();
        (void)e;
        break;
    }
    case 18: {
        std::vector<std::map<unsigned char, std::vector<unsigned short>>> v;
        r >> v;
        break;
    }
    default: {
        Request::SequenceScope inside(r);
        unsigned char v;
        r >> v;
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t settings = data[0];
    ++data;
    --size;
    CountedPointer<Connection> connection(new Connection);
    if (settings & 0x20)
        connection->secure(new XorCipher);
    ReceivedRequest r(connection.get());
    r.load(data, size);
    try {
        // A message from a socket passes the constant header first; a stored one goes straight to the names.
        try {
            r.parseConstantHeader();
        } catch (const IException&) {
        }
        r.parseMessageHeader();
        unsigned op = settings & 0x1F;
        for (;;) {
            const uint64_t before = r.buffer().m_position;
            if (r.nextType() == Request::kEnd || before >= r.buffer().m_buffer.size())
                break;
            readOne(r, op++);
            if (r.buffer().m_position == before)
                break; // a time read at another tag takes nothing
        }
    } catch (const IException&) {
        // Damaged input: the expected outcome for most of it.
    }
    // Whatever was read, the Request can be emptied and used for a reply.
    r.reset();
    r << 1;
    r.makeHeaderFinal(false);
    return 0;
}
