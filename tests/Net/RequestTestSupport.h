// Helpers for the message tests: hexadecimal text of bytes, the bytes of a finalised message, parsing bytes
// into a Request, and a test connection with an address and a channel cipher of its own.
#pragma once

#include <string>

#include "Net/Security/ASecureConnectionAlgorithm.h"
#include "Net/Transport/Connection.h"
#include "Net/Wire/Request.h"
#include "TestSupport/Hex.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace requesttest {

// "515801...": two lower-case hexadecimal digits per byte; and the bytes of such text, blanks ignored.
using testsupport::bytes;
using testsupport::hex;

// The message after makeHeaderFinal.
inline ByteString finalBytes(Request& r, bool replyExpected) {
    r.makeHeaderFinal(replyExpected);
    return r.buffer().m_buffer;
}

// A Request parsed from complete message bytes, in the host's order.
inline void parseInto(Request& r, const ByteString& message) {
    MemStorage stored(message, false);
    r.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
}

// A cipher for the tests: a marker, then every byte XOR 0x5A. Deciphering text without the marker fails as a
// real cipher's check does. Counts its destruction.
class MarkerCipher : public ASecureConnectionAlgorithm {
public:
    explicit MarkerCipher(int* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~MarkerCipher() override {
        if (m_destroyed)
            ++*m_destroyed;
    }
    int encrypt(const unsigned char* data, unsigned int length, ByteString& out) override {
        out.append(reinterpret_cast<const unsigned char*>("CIPH"), 4);
        for (unsigned i = 0; i < length; ++i)
            out.push_back(data[i] ^ 0x5A);
        return static_cast<int>(length + 4);
    }
    int decrypt(const unsigned char* data, unsigned int length, ByteString& out) override {
        if (length < 4 ||
            ByteString(data, 4) != ByteString(reinterpret_cast<const unsigned char*>("CIPH"), 4))
            throw IException(IException::kTransform, "cipher check failed");
        for (unsigned i = 4; i < length; ++i)
            out.push_back(data[i] ^ 0x5A);
        return static_cast<int>(length - 4);
    }

private:
    int* m_destroyed;
};

// A connection with a peer address and, optionally, a channel cipher.
class TestConnection : public Connection {
public:
    explicit TestConnection(const Endpoint& remote) { m_remote = remote; }
};

} // namespace requesttest
