// Request: the message of the system's own network protocol. An interface name, a command name and a
// sequence of typed values, each a one-byte tag and its payload, between a 16-byte header and an end marker.
// Writer and reader agree per command on the order and types of the values; every typed read checks the tag.
// Other subsystems also keep Request bytes as a compact typed record (construct, swapMemory).
//
// Wire form: "QX" (or "QZ" for the encrypted form), the sender's byte order (1 little-endian, 0 big-endian),
// the reply flag, then the total length and the two name lengths as 32-bit numbers, then the names, the
// values and tag 15 "END". Numbers are in the sender's order; the length prefix of strings and blobs is
// big-endian.
//
// Containers: a sequence is tag 10, its element count and the elements; a map is tag 11, its pair count and
// each key and value. Inside a sequence (depth above 0) 32-, 16- and 8-bit integers and bools lose their tag
// byte, and so do those inside records and maps written as elements. A variant resets the depth to 0 for its
// own value, so everything inside a variant keeps its tags.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "Net/Wire/Endpoint.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/ByteOrder.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class ASecureConnectionAlgorithm;
class ByteCopy;
class Connection;
class IException;
class ITime;
class IVariant;

class Request {
public:
    // The tag byte of a value.
    enum TypeCode : uint8_t {
        kUnknown = 0,
        kLongLong = 1, // 8 bytes
        kLong = 2,     // 4 bytes, signed or unsigned
        kShort = 3,    // 2 bytes
        kChar = 4,     // 1 byte: a character, an unsigned byte or a bool
        kFloat = 5,
        kDouble = 6,
        kString = 7,  // big-endian byte count, then the bytes
        kWString = 8, // reserved: never written, accepted by no typed read
        kBlob = 9,    // big-endian byte count, then the bytes
        kVector = 10, // element count, then the elements
        kMap = 11,    // pair count, then key and value of each pair
        kOther = 12,
        kException = 13, // followed by the code (32-bit integer) and the message (string)
        kNull = 14,
        kEnd = 15,    // the three bytes "END"
        kDate = 16,   // double: days since 30 December 1899, the fraction being the time of day
        kTime = 17,   // low 32 bits of the seconds since 1970
        kTime64 = 18, // seconds since 1970 in 64 bits; read, never written
        kMax = 255,
    };

    static constexpr uint32_t cm_hdrSize = 16;
    // The first two bytes of every message: 'Q', then 'X' for a plain body or 'Z' for an enciphered one.
    static constexpr unsigned char cm_magicFirst = 'Q';
    static constexpr unsigned char cm_magicPlain = 'X';
    static constexpr unsigned char cm_magicEncrypted = 'Z';
    // The largest total length accepted on receipt.
    static inline uint32_t sm_maxMessageSize = 33554432;
    static constexpr const char* sm_endData = "END";
    // The longest interface or command name accepted on receipt.
    static constexpr uint32_t cm_maxNameSize = 128;
    // How deeply arrays and dictionaries may nest inside variants. Deeper data, read or written, is
    // IException 3076, so that a hostile message cannot exhaust the stack.
    static constexpr unsigned cm_maxNesting = 64;

    // A message about to be read from `connection` (empty names).
    explicit Request(Connection* connection);
    // A message to `command` of `interfaceName`, sent on `connection`.
    Request(const QXString<char>& interfaceName, const QXString<char>& command, Connection* connection);
    // A message without a connection (tunnelled, datagram or stored).
    Request(const QXString<char>& interfaceName, const QXString<char>& command);
    // Every field, the buffer included; the connection is shared.
    Request(const Request& other);
    Request& operator=(const Request& other);
    virtual ~Request();

    // The printed name of a tag; "error: unknown type(%d)" for any other number.
    static QXString<char> TypeCodeToString(int code);

    // Writing; each appends one value at the position and returns the Request.
    Request& operator<<(unsigned long long v); // tag 1, always tagged
    Request& operator<<(int v);                // tag 2
    Request& operator<<(unsigned int v);       // tag 2
    Request& operator<<(unsigned short v);     // tag 3
    Request& operator<<(unsigned char v);      // tag 4
    Request& operator<<(bool v);               // tag 4, 0 or 1
    Request& operator<<(const char* v);        // tag 7; a null pointer is the empty string
    Request& operator<<(const std::string& v); // tag 7 (also QXString<char>)
    Request& operator<<(const ByteString& v);  // tag 9
    Request& operator<<(const ITime& v);       // tag 17, always tagged
    // By the variant's type; IException 3076 for interned strings, pointers and script references.
    Request& operator<<(const IVariant& v);

    // Reading; each reads one value at the position. At the end of the data every read but a time and a
    // variant raises IException 1 "MemStorage::Read past end"; another tag raises 3076.
    Request& operator>>(unsigned long long& v);
    Request& operator>>(int& v);
    Request& operator>>(unsigned int& v);
    Request& operator>>(unsigned short& v);
    Request& operator>>(unsigned char& v);
    Request& operator>>(bool& v);
    // A length field cut off by the end of the data reads as the empty string.
    Request& operator>>(std::string& v);
    Request& operator>>(ByteString& v);
    // Tag 18 (8 bytes), 17 or 2 (4 bytes, zero-extended); at any other tag or at the end of the data nothing
    // is read and the time is left as it was.
    Request& operator>>(ITime& v);
    // By the next tag; IException 3076 "Unknown variant type in Request streaming operator>>." at a tag
    // without a variant form or at the end of the data.
    Request& operator>>(IVariant& v);

    // The tag at the position, not consumed; 0 at the end of the data.
    TypeCode nextType() const;

    // Raw value access, for container templates and custom forms. copyFrom writes the tag (left out at a
    // depth above 0 for tags 2, 3 and 4), for tags 7 to 9 the length big-endian, then `length` bytes of
    // `data`. copyTo reads and checks the tag under the same rule, for tags 7 to 9 skips the length field
    // when it is there, then reads `length` bytes into `data`.
    void copyFrom(const void* data, TypeCode tag, unsigned length);
    void copyTo(void* data, TypeCode tag, unsigned length);

    // Raises the sequence depth for a scope: the elements of a sequence are written and read inside one.
    class SequenceScope {
    public:
        explicit SequenceScope(Request& r) : m_request(r) { ++m_request.m_depth; }
        ~SequenceScope() { --m_request.m_depth; }
        SequenceScope(const SequenceScope&) = delete;
        SequenceScope& operator=(const SequenceScope&) = delete;

    private:
        Request& m_request;
    };
    int depth() const noexcept { return m_depth; }

    // Container support: writes tag 10 or 11 and the count (IException 3072 beyond 32 bits); reads them, the
    // count converted from the sender's order and checked against the bytes left, each element taking at
    // least `minElementBytes` (IException 1 "MemStorage::Read past end" when they cannot be there).
    void writeCount(TypeCode tag, size_t count);
    uint32_t readCount(TypeCode tag, size_t minElementBytes = 1);
    // Sequences of 32-, 16- and 8-bit integers as one block of `count` elements of `size` bytes (their tags
    // are left out inside a sequence); reading converts them from the sender's order.
    void writePacked(const void* data, size_t size, size_t count);
    void readPacked(void* data, size_t size, size_t count);

    // Appends the exception form: tag 13, the code (32-bit integer), the message (string).
    void setException(const IException& e);
    // The exception at the position when the next tag is 13; otherwise code 1 "No exception in Request, but
    // getException called.".
    IException getException();

    // Empties the buffer to the header and the two names, in the host's order, the header length as total
    // length; the position is at its end.
    void computeHeader();
    // Closes the message once: appends tag 15 and "END", sets the reply flag, writes the total length and
    // moves the position to 0. A finalised message is left as it is.
    void makeHeaderFinal(bool replyExpected);
    // Ready for reply values: a fresh header for the same names, the host's order. The names, connection,
    // secure flag and time-out stay.
    void reset();
    // Moves the position back to the first value.
    void rewind();
    // Finalises the message (no reply expected) and lets `out` refer to its bytes, valid while the Request
    // lives unchanged.
    void rawData(ByteCopy& out);
    // Takes a copy of a complete message (received or stored), converts with `order` (the host's) and parses
    // the header; the position is at the first value.
    void construct(const MemStorage& storage, const ByteOrder& order);
    // The same, exchanging buffers with `storage` instead of copying.
    void swapMemory(MemStorage& storage, const ByteOrder& order);
    // The connection's address, or the stored address without a connection.
    const Endpoint& address() const;
    // The address of a request without a connection (a datagram's sender, a stored request's origin).
    void address(const Endpoint& e) { m_address = e; }
    // Replaces `length` bytes of the message at `offset` (a fixed-size value written as a placeholder and
    // filled in once the rest is known). IException 3072 beyond the end of the message.
    void overwrite(uint64_t offset, const void* data, uint32_t length);

    // Checks the magic, takes the sender's order and the reply flag from the first 16 bytes and returns the
    // total length, checked against 16 and sm_maxMessageSize (IException 3072).
    uint32_t parseConstantHeader();
    // Parses the complete message in the buffer: the magic, the flags, decryption of the encrypted form
    // with the connection's channel cipher (IException 3113 without one), the name lengths (at most
    // cm_maxNameSize) and the names; the position moves to the first value.
    void parseMessageHeader();

    // The encrypted form of the message (finalised first when it is not): "QZ", the host's order, the reply
    // flag, the total length and 8 zero bytes, then the cipher text of the whole plain message.
    void encryptedForm(ASecureConnectionAlgorithm& algorithm, ByteString& out);

    // Transport. invoke finalises the message and sends it (tunnelled, encrypted when secure, plain
    // otherwise); with `waitForResponse` it waits for the reply (the smaller of the connection's and this
    // time-out when both are above 0; none for -1), reads it into this Request and throws the exception a
    // reply carries. No reply in time: the address goes on the failure list, the connection is disconnected
    // and 3106 is thrown; a reply that cannot be read is 3078 "Error while getting response". With
    // `lockConn` the connection's lock is held from the send to the end of the reply. A different
    // `connection` is adopted first (unless tunnelled).
    void invoke(Connection* connection, bool waitForResponse, bool lockConn);
    void invoke(bool waitForResponse, bool lockConn);
    // A one-way send under the connection's lock.
    void send();
    // The reply, one-way and unlocked; without a connection the message is only finalised.
    void respond(Connection* connection);
    virtual void respond();
    // Sends the encrypted form, first agreeing a channel cipher when the connection has none; a failed send
    // reconnects and tries again `retry` more times.
    void secureSend(Connection* connection, unsigned retry);
    // Whether the next bytes on the connection begin a message of this protocol ("QX" or "QZ"; one byte
    // answers from "Q" alone). Never throws. A whole header seen there stays on the stream and is kept for
    // the getNextMessage that follows, which then takes it together with the start of the message.
    bool isQXRequest();
    // The same over the bytes already waiting, never waiting for more: `nothing` is set (and false answered)
    // when there are none.
    bool isQXRequestWaiting(bool& nothing);
    // Reads and checks the 16-byte header; false on failure. The buffer holds the header only: the rest
    // grows as its bytes arrive, never to what a header announces.
    virtual bool getMessageHeader();
    // Reads one complete message and parses it; false on failure (logged; the buffer emptied and the
    // connection disconnected).
    virtual bool getNextMessage();

    const QXString<char>& interfaceName() const noexcept { return m_interface; }
    const QXString<char>& command() const noexcept { return m_command; }
    Connection* connection() const noexcept { return m_connection.get(); }
    bool replyExpected() const noexcept { return m_replyExpected; }
    bool finalised() const noexcept { return m_finalised; }
    bool secure() const noexcept { return m_secure; }
    void secure(bool on) noexcept { m_secure = on; }
    bool throughTunnel() const noexcept { return m_throughTunnel; }
    void throughTunnel(bool on) noexcept { m_throughTunnel = on; }
    // Seconds to wait for the reply; -1: no waiting step.
    int timeout() const noexcept { return m_timeout; }
    void timeout(int seconds) noexcept { m_timeout = seconds; }
    const ByteOrder& byteOrder() const noexcept { return m_byteOrder; }
    ByteOrder::Endian senderOrder() const noexcept { return m_senderOrder; }
    uint32_t headerLength() const noexcept { return m_headerLength; }
    // Every byte of the message, header included.
    const MemStorage& buffer() const noexcept { return m_buffer; }

protected:
    // Whether numbers read from the values need their bytes reversed.
    bool swapNeeded() const noexcept { return m_senderOrder != m_byteOrder.order(); }
    // Writes one scalar: its tag (unless left out) and `size` bytes.
    void writeScalar(TypeCode tag, const void* data, unsigned size);
    // Reads one scalar of `size` bytes after its tag (unless left out), converted from the sender's order.
    void readScalar(TypeCode tag, void* data, unsigned size);
    // Reads a string or blob value of tag `tag` into `out`.
    template <class Bytes> void readBytes(TypeCode tag, Bytes& out);
    // isQXRequest (`wait`) or isQXRequestWaiting.
    bool checkProtocol(bool wait, bool& nothing);
    // Reads the tag byte, IException 3076 when it is not `tag`.
    void expectTag(TypeCode tag);
    void writeVariant(const IVariant& v);
    void readVariant(IVariant& v);
    // Throws IException 1 "MemStorage::Read past end" unless `length` bytes are left.
    void need(uint64_t length) const;
    uint64_t remaining() const noexcept {
        const size_t size = m_buffer.m_buffer.size();
        return m_buffer.m_position < size ? size - m_buffer.m_position : 0;
    }

    CountedPointer<Connection> m_connection;
    ByteOrder m_byteOrder;
    ByteOrder::Endian m_senderOrder;
    bool m_replyExpected = false;
    int m_depth = 0;
    int m_timeout;
    bool m_finalised = false;
    bool m_throughTunnel = false;
    Endpoint m_address;
    bool m_secure = false;
    MemStorage m_buffer;
    QXString<char> m_interface;
    QXString<char> m_command;
    uint32_t m_headerLength = 0;
    // The header isQXRequest saw on the connection without taking it, for the getNextMessage that follows.
    bool m_headerPeeked = false;
    std::array<unsigned char, cm_hdrSize> m_peekedHeader{};
    // Arrays and dictionaries open inside variants at this moment, for cm_maxNesting.
    unsigned m_nesting = 0;
};

// Sequences (tag 10) and maps (tag 11) of any element type that has Request operators. Reading resizes a
// vector or list to the count and reads each element; a set or map receives the elements as they are read,
// and a key already present keeps its value.

namespace request_detail {
// Element types whose sequences are one packed block: their tags are left out inside a sequence.
template <class T>
inline constexpr bool packed = std::is_same_v<T, int> || std::is_same_v<T, unsigned int> ||
                               std::is_same_v<T, unsigned short> || std::is_same_v<T, unsigned char>;

template <class Sequence> Request& writeSequence(Request& r, const Sequence& s) {
    r.writeCount(Request::kVector, s.size());
    Request::SequenceScope inside(r);
    for (const auto& element : s)
        r << element;
    return r;
}

// Reads `count` elements into a vector or list that already has been cut to at most `count` elements:
// those present are read in place, the others are appended one by one, so that memory grows only with the
// elements that actually arrive.
template <class Sequence> void readElements(Request& r, Sequence& s, uint32_t count) {
    Request::SequenceScope inside(r);
    for (auto& element : s)
        r >> element;
    for (size_t i = s.size(); i < count; ++i) {
        s.emplace_back();
        r >> s.back();
    }
}
} // namespace request_detail

template <class T, class A> Request& operator<<(Request& r, const std::vector<T, A>& v) {
    if constexpr (request_detail::packed<T>) {
        r.writeCount(Request::kVector, v.size());
        Request::SequenceScope inside(r);
        r.writePacked(v.data(), sizeof(T), v.size());
        return r;
    } else {
        return request_detail::writeSequence(r, v);
    }
}

template <class T, class A> Request& operator>>(Request& r, std::vector<T, A>& v) {
    if constexpr (request_detail::packed<T>) {
        const uint32_t count = r.readCount(Request::kVector, sizeof(T));
        v.resize(count);
        Request::SequenceScope inside(r);
        r.readPacked(v.data(), sizeof(T), count);
    } else {
        const uint32_t count = r.readCount(Request::kVector);
        if (v.size() > count)
            v.resize(count);
        request_detail::readElements(r, v, count);
    }
    return r;
}

template <class T, class A> Request& operator<<(Request& r, const std::list<T, A>& l) {
    return request_detail::writeSequence(r, l);
}

template <class T, class A> Request& operator>>(Request& r, std::list<T, A>& l) {
    const uint32_t count = r.readCount(Request::kVector);
    if (l.size() > count)
        l.resize(count);
    request_detail::readElements(r, l, count);
    return r;
}

template <class T, class C, class A> Request& operator<<(Request& r, const std::set<T, C, A>& s) {
    return request_detail::writeSequence(r, s);
}

template <class T, class C, class A> Request& operator>>(Request& r, std::set<T, C, A>& s) {
    const uint32_t count = r.readCount(Request::kVector);
    Request::SequenceScope inside(r);
    for (uint32_t i = 0; i < count; ++i) {
        T element{};
        r >> element;
        s.insert(std::move(element));
    }
    return r;
}

template <class K, class V, class C, class A> Request& operator<<(Request& r, const std::map<K, V, C, A>& m) {
    r.writeCount(Request::kMap, m.size());
    for (const auto& [key, value] : m)
        r << key << value;
    return r;
}

template <class K, class V, class C, class A> Request& operator>>(Request& r, std::map<K, V, C, A>& m) {
    const uint32_t count = r.readCount(Request::kMap);
    for (uint32_t i = 0; i < count; ++i) {
        K key{};
        r >> key;
        V value{};
        r >> value;
        m.emplace(std::move(key), std::move(value));
    }
    return r;
}
