/*
 * Builds and parses messages held in one byte buffer: a header with the interface and command
 * names, then the values and an end marker. The streaming operators append values,
 * makeHeaderFinal() adds the marker and the total size, and encryptedForm() wraps the finished
 * bytes in a second header. Incoming bytes enter through construct() or swapMemory(), which parse
 * the header and leave the position at the first value, so that values are read in the order they
 * were written. Scalars travel in the sender's byte order and are swapped by the reader. Both
 * sides must agree on the depth, which decides whether small integers carry tags.
 */
#include "Net/Wire/Request.h"

#include <cstring>

#include "Net/Security/ASecureConnectionAlgorithm.h"
#include "Net/Transport/Connection.h"
#include "Net/Wire/ByteCopy.h"
#include "Net/Wire/LargeBufferCache.h"
#include "Platform/MemoryAdvice.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/IDate.h"
#include "Utils/System/ITime.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/VDictionary.h"

namespace {

// Payloads from this size on reserve room for the whole message at once, the end marker included, so that
// a large blob is copied into the buffer once.
constexpr unsigned kLargePayload = 64 * 1024;

// These tags are left out while m_depth is above 0. Writers and readers must apply the same test:
// an int takes 5 bytes at depth 0 (tag and value) and 4 inside a sequence.
bool isSmallInteger(Request::TypeCode tag) noexcept {
    return tag == Request::kLong || tag == Request::kShort || tag == Request::kChar;
}

// Only these carry a 4-byte length after the tag. The counts of vectors and maps are plain
// payloads instead: a prefix is converted by m_byteOrder, a count is swapped by readCount().
bool hasLengthPrefix(unsigned tag) noexcept {
    return tag == Request::kString || tag == Request::kWString || tag == Request::kBlob;
}

// Uses memcpy because the fields in a message need not be aligned. The bytes keep their order, so
// swapping is left to the caller.
uint32_t loadU32(const unsigned char* p) noexcept {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void storeU32(unsigned char* p, uint32_t v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

// i walks up from the front and j, one past its partner, down from the back: for 4 bytes, 0 swaps
// with 3 and 1 with 2. Sizes 0 and 1 change nothing.
void reverseBytes(void* data, unsigned size) noexcept {
    auto* p = static_cast<unsigned char*>(data);
    for (unsigned i = 0, j = size; i + 1 < j; ++i, --j)
        std::swap(p[i], p[j - 1]);
}

[[noreturn]] void throwReadPastEnd() {
    throw IException(IException::kGeneral, "MemStorage::Read past end");
}

[[noreturn]] void throwTooLarge() {
    throw IException(IException::kNet, "Maximum message size exceeded!!!");
}

// A variant's own value is written and read at depth 0; the depth around it is restored afterwards.
class DepthZero {
public:
    // An int inside a sequence has no tag, yet readVariant() chooses the type by the tag. Depth 0
    // makes the variant's own value carry one, and the destructor restores the depth also when a
    // read or write throws.
    explicit DepthZero(int& depth) : m_depth(depth), m_saved(depth) { m_depth = 0; }
    ~DepthZero() { m_depth = m_saved; }
    DepthZero(const DepthZero&) = delete;
    DepthZero& operator=(const DepthZero&) = delete;

private:
    int& m_depth;
    int m_saved;
};

// One array or dictionary inside a variant, for the nesting limit.
class NestingLevel {
public:
    // The check comes before the increment: when it throws, no destructor runs, so the count must
    // still be unchanged. readVariant() calls itself for nested values, so the limit also bounds
    // the stack an incoming message can use.
    NestingLevel(unsigned& nesting, bool reading) : m_nesting(nesting) {
        if (m_nesting >= Request::cm_maxNesting)
            throw IException(IException::kNetBadType, reading ? "Request values nested too deeply to read."
                                                              : "Request values nested too deeply to write.");
        ++m_nesting;
    }
    ~NestingLevel() { --m_nesting; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

private:
    unsigned& m_nesting;
};

} // namespace

Request::Request(Connection* connection)
    : m_byteOrder(ByteOrder::sm_hostByteOrder), m_senderOrder(ByteOrder::sm_hostByteOrder),
      m_timeout(Connection::cm_requestResponseTimeout), m_buffer(true) {
    m_connection = connection; // a reference of our own
    computeHeader();
}

Request::Request(const QXString<char>& interfaceName, const QXString<char>& command, Connection* connection)
    : m_byteOrder(ByteOrder::sm_hostByteOrder), m_senderOrder(ByteOrder::sm_hostByteOrder),
      m_timeout(Connection::cm_requestResponseTimeout), m_buffer(true), m_interface(interfaceName),
      m_command(command) {
    m_connection = connection;
    // Copies the names into the buffer, which is why the initialiser list has to set them first.
    computeHeader();
}

Request::Request(const QXString<char>& interfaceName, const QXString<char>& command)
    : Request(interfaceName, command, nullptr) {}

// m_headerPeeked and m_nesting are not copied. A new member that belongs to the message has to be
// added here and in operator= alike.
Request::Request(const Request& other)
    : m_connection(other.m_connection), m_byteOrder(other.m_byteOrder), m_senderOrder(other.m_senderOrder),
      m_replyExpected(other.m_replyExpected), m_depth(other.m_depth), m_timeout(other.m_timeout),
      m_finalised(other.m_finalised), m_throughTunnel(other.m_throughTunnel), m_address(other.m_address),
      m_secure(other.m_secure), m_buffer(other.m_buffer), m_interface(other.m_interface),
      m_command(other.m_command), m_headerLength(other.m_headerLength) {}

Request& Request::operator=(const Request& other) {
    if (this != &other) {
        m_connection = other.m_connection;
        m_byteOrder = other.m_byteOrder;
        m_senderOrder = other.m_senderOrder;
        m_replyExpected = other.m_replyExpected;
        m_depth = other.m_depth;
        m_timeout = other.m_timeout;
        m_finalised = other.m_finalised;
        m_throughTunnel = other.m_throughTunnel;
        m_address = other.m_address;
        m_secure = other.m_secure;
        m_buffer = other.m_buffer;
        m_interface = other.m_interface;
        m_command = other.m_command;
        m_headerLength = other.m_headerLength;
        m_headerPeeked = false;
    }
    return *this;
}

Request::~Request() {
    // Offers the storage to the cache; what the cache does not keep is freed as usual. Views
    // handed out by rawData() must not be used from here on.
    LargeBufferCache::give(m_buffer.m_buffer);
}

// Takes an int, not a TypeCode, so that a raw byte found in a message can be named in an error; a
// value without a case yields text with its number.
QXString<char> Request::TypeCodeToString(int code) {
    switch (code) {
    case kUnknown:
        return "unknown";
    case kLongLong:
        return "longlong";
    case kLong:
        return "long";
    case kShort:
        return "short";
    case kChar:
        return "char";
    case kFloat:
        return "float";
    case kDouble:
        return "double";
    case kString:
        return "string";
    case kWString:
        return "wstring";
    case kBlob:
        return "blob";
    case kVector:
        return "vector";
    case kMap:
        return "map";
    case kOther:
        return "other";
    case kException:
        return "exception";
    case kNull:
        return "null";
    case kEnd:
        return "end";
    case kDate:
        return "date";
    case kTime:
        return "time";
    case kMax:
        return "max";
    default: {
        QXString<char> text;
        text.sprintf(64, "error: unknown type(%d)", code);
        return text;
    }
    }
}

// ---- Raw values ----

void Request::need(uint64_t length) const {
    // Checked before the position moves, so a length taken from the message cannot carry a read
    // beyond the buffer.
    if (length > remaining())
        throwReadPastEnd();
}

void Request::expectTag(TypeCode tag) {
    need(1);
    const unsigned char found = m_buffer.m_buffer[m_buffer.m_position];
    // Moved on before the comparison, so after a mismatch the position is already behind the
    // offending tag.
    ++m_buffer.m_position;
    if (found != tag) {
        throw IException(IException::kNetBadType, "Type mismatch in Request::copyTo: expected '" +
                                                      TypeCodeToString(tag) + "', got '" +
                                                      TypeCodeToString(found) + "'");
    }
}

void Request::copyFrom(const void* data, TypeCode tag, unsigned length) {
    ByteString& bytes = m_buffer.m_buffer;
    // The 5 is a tag plus a length prefix, the 4 is the end marker. This is an upper bound, as not
    // every value has both: 100 bytes added to a 50-byte buffer count as 159. Summed in 64 bits so
    // that it cannot wrap before the comparison.
    const uint64_t total = uint64_t(bytes.size()) + 5 + length + 4;
    if (total > UINT32_MAX)
        throwTooLarge();
    if (length >= kLargePayload && bytes.capacity() < total)
        LargeBufferCache::makeRoom(bytes, total, total, total);
    if (!(m_depth > 0 && isSmallInteger(tag))) {
        const unsigned char t = tag;
        m_buffer.Write(&t, 1);
    }
    if (hasLengthPrefix(tag)) {
        unsigned char prefix[4];
        storeU32(prefix, m_byteOrder.toNet(length));
        m_buffer.Write(prefix, 4);
    }
    if (length != 0)
        m_buffer.Write(data, length);
}

// Raw counterpart of copyFrom(): the caller supplies the length, a prefix is skipped without being
// compared with it, and the bytes are not swapped.
void Request::copyTo(void* data, TypeCode tag, unsigned length) {
    if (!(m_depth > 0 && isSmallInteger(tag)))
        expectTag(tag);
    if (hasLengthPrefix(tag) && remaining() >= 4)
        m_buffer.m_position += 4;
    if (length != 0) {
        need(length);
        std::memcpy(data, m_buffer.m_buffer.data() + m_buffer.m_position, length);
        m_buffer.m_position += length;
    }
}

void Request::writeScalar(TypeCode tag, const void* data, unsigned size) {
    // One tag byte and up to 8 value bytes, so size must not exceed 8. Tag and value are gathered
    // here and go out in a single Write().
    unsigned char bytes[1 + 8];
    unsigned n = 0;
    if (!(m_depth > 0 && isSmallInteger(tag)))
        bytes[n++] = tag;
    // A kNull value has no bytes and comes with a null pointer, which memcpy must not be given.
    if (size != 0)
        std::memcpy(bytes + n, data, size);
    n += size;
    if (uint64_t(m_buffer.m_buffer.size()) + n > UINT32_MAX)
        throwTooLarge();
    m_buffer.Write(bytes, n);
}

void Request::readScalar(TypeCode tag, void* data, unsigned size) {
    if (!(m_depth > 0 && isSmallInteger(tag)))
        expectTag(tag);
    need(size);
    std::memcpy(data, m_buffer.m_buffer.data() + m_buffer.m_position, size);
    m_buffer.m_position += size;
    if (swapNeeded())
        reverseBytes(data, size);
}

template <class Bytes> void Request::readBytes(TypeCode tag, Bytes& out) {
    // The length comes from a peek at the prefix; a prefix cut off by the end of the data gives length 0.
    const ByteString& bytes = m_buffer.m_buffer;
    // For the string "abc" the bytes are the tag, a 4-byte prefix and 3 characters, so the prefix
    // starts one byte after the position. The type is judged only afterwards, so a wrong tag still
    // ends in expectTag()'s exception.
    uint32_t length = 0;
    const uint64_t at = m_buffer.m_position;
    if (remaining() >= 5 && hasLengthPrefix(bytes[at]))
        length = m_byteOrder.fromNet(loadU32(bytes.data() + at + 1));
    expectTag(tag);
    if (remaining() >= 4)
        m_buffer.m_position += 4;
    // The length came from the message, so it is held against the bytes left before storage of
    // that size is reserved.
    need(length);
    using Char = typename Bytes::value_type;
    if (length >= Platform::kLargePageAdviceMinimum && out.capacity() < length) {
        // Fresh storage for a large value, advised to use large pages before it is written.
        Bytes fresh;
        fresh.reserve(length);
        Platform::adviseLargePages(fresh.data(), fresh.capacity());
        out.swap(fresh);
    }
    out.assign(reinterpret_cast<const Char*>(bytes.data() + m_buffer.m_position), length);
    m_buffer.m_position += length;
}

// Looks at the next byte without consuming it. The answer is a real tag only where a tagged value
// comes next; at the end of the data it is kUnknown.
Request::TypeCode Request::nextType() const {
    if (remaining() == 0)
        return kUnknown;
    return static_cast<TypeCode>(m_buffer.m_buffer[m_buffer.m_position]);
}

void Request::writeCount(TypeCode tag, size_t count) {
    if (count > UINT32_MAX)
        throwTooLarge();
    const auto n = static_cast<uint32_t>(count);
    copyFrom(&n, tag, 4);
}

uint32_t Request::readCount(TypeCode tag, size_t minElementBytes) {
    uint32_t count;
    copyTo(&count, tag, 4);
    if (swapNeeded())
        count = __builtin_bswap32(count);
    // Callers size containers and loops by the count, so an impossible one is refused here first:
    // 1000 elements of at least 4 bytes need 4000 bytes left.
    if (uint64_t(count) * minElementBytes > remaining())
        throwReadPastEnd();
    return count;
}

// Appends the elements as one untagged block in this machine's byte order; readPacked() has to be
// told the same element size and count.
void Request::writePacked(const void* data, size_t size, size_t count) {
    const uint64_t length = uint64_t(size) * count;
    ByteString& bytes = m_buffer.m_buffer;
    const uint64_t total = uint64_t(bytes.size()) + length + 4;
    if (total > UINT32_MAX)
        throwTooLarge();
    if (length >= kLargePayload && bytes.capacity() < total)
        LargeBufferCache::makeRoom(bytes, total, total, total);
    if (length != 0)
        m_buffer.Write(data, static_cast<unsigned>(length));
}

void Request::readPacked(void* data, size_t size, size_t count) {
    const uint64_t length = uint64_t(size) * count;
    need(length);
    if (length == 0)
        return;
    const unsigned char* from = m_buffer.m_buffer.data() + m_buffer.m_position;
    m_buffer.m_position += length;
    // One pass over the bytes: copied as they are, or reversed element by element while copying.
    if (!swapNeeded() || size == 1) {
        std::memcpy(data, from, length);
    } else if (size == 4) {
        // The destination must be aligned for its elements because it is written through a typed
        // pointer. The message bytes may start at any offset, hence the memcpy into v.
        auto* to = static_cast<uint32_t*>(data);
        for (size_t i = 0; i < count; ++i) {
            uint32_t v;
            std::memcpy(&v, from + 4 * i, 4);
            to[i] = __builtin_bswap32(v);
        }
    } else if (size == 2) {
        auto* to = static_cast<uint16_t*>(data);
        for (size_t i = 0; i < count; ++i) {
            uint16_t v;
            std::memcpy(&v, from + 2 * i, 2);
            to[i] = __builtin_bswap16(v);
        }
    } else {
        std::memcpy(data, from, length);
        auto* p = static_cast<unsigned char*>(data);
        for (size_t i = 0; i < count; ++i)
            reverseBytes(p + i * size, static_cast<unsigned>(size));
    }
}

// ---- Typed values ----

Request& Request::operator<<(unsigned long long v) {
    writeScalar(kLongLong, &v, 8);
    return *this;
}

Request& Request::operator<<(int v) {
    writeScalar(kLong, &v, 4);
    return *this;
}

Request& Request::operator<<(unsigned int v) {
    writeScalar(kLong, &v, 4);
    return *this;
}

Request& Request::operator<<(unsigned short v) {
    writeScalar(kShort, &v, 2);
    return *this;
}

Request& Request::operator<<(unsigned char v) {
    writeScalar(kChar, &v, 1);
    return *this;
}

Request& Request::operator<<(bool v) {
    const unsigned char b = v ? 1 : 0;
    writeScalar(kChar, &b, 1);
    return *this;
}

Request& Request::operator<<(const char* v) {
    // A null pointer is written as an empty string: length 0 makes copyFrom() skip the payload.
    const size_t length = v ? std::strlen(v) : 0;
    if (length > UINT32_MAX)
        throwTooLarge();
    copyFrom(v, kString, static_cast<unsigned>(length));
    return *this;
}

Request& Request::operator<<(const std::string& v) {
    if (v.size() > UINT32_MAX)
        throwTooLarge();
    copyFrom(v.data(), kString, static_cast<unsigned>(v.size()));
    return *this;
}

Request& Request::operator<<(const ByteString& v) {
    if (v.size() > UINT32_MAX)
        throwTooLarge();
    copyFrom(v.data(), kBlob, static_cast<unsigned>(v.size()));
    return *this;
}

Request& Request::operator<<(const ITime& v) {
    // Only the low 32 bits travel, and operator>> widens them without a sign: 0 to 4294967295
    // seconds come back unchanged.
    const auto low = static_cast<uint32_t>(v.seconds());
    writeScalar(kTime, &low, 4);
    return *this;
}

Request& Request::operator<<(const IVariant& v) {
    writeVariant(v);
    return *this;
}

Request& Request::operator>>(unsigned long long& v) {
    readScalar(kLongLong, &v, 8);
    return *this;
}

Request& Request::operator>>(int& v) {
    readScalar(kLong, &v, 4);
    return *this;
}

Request& Request::operator>>(unsigned int& v) {
    readScalar(kLong, &v, 4);
    return *this;
}

Request& Request::operator>>(unsigned short& v) {
    readScalar(kShort, &v, 2);
    return *this;
}

Request& Request::operator>>(unsigned char& v) {
    readScalar(kChar, &v, 1);
    return *this;
}

Request& Request::operator>>(bool& v) {
    unsigned char b;
    readScalar(kChar, &b, 1);
    v = b != 0;
    return *this;
}

Request& Request::operator>>(std::string& v) {
    readBytes(kString, v);
    return *this;
}

Request& Request::operator>>(ByteString& v) {
    readBytes(kBlob, v);
    return *this;
}

// The tag decides the form: kTime64 takes 9 bytes, kTime and kLong take 5. With no data left or
// another tag, v and the position stay as they are and nothing is thrown, so a caller cannot tell
// from the call alone that a time was read.
Request& Request::operator>>(ITime& v) {
    if (remaining() == 0)
        return *this;
    const ByteString& bytes = m_buffer.m_buffer;
    const uint64_t at = m_buffer.m_position;
    const unsigned char tag = bytes[at];
    if (tag == kTime64) {
        need(9);
        uint64_t seconds;
        std::memcpy(&seconds, bytes.data() + at + 1, 8);
        if (swapNeeded())
            seconds = __builtin_bswap64(seconds);
        m_buffer.m_position = at + 9;
        v = ITime(static_cast<int64_t>(seconds));
    } else if (tag == kTime || tag == kLong) {
        need(5);
        uint32_t seconds = loadU32(bytes.data() + at + 1);
        if (swapNeeded())
            seconds = __builtin_bswap32(seconds);
        m_buffer.m_position = at + 5;
        v = ITime(static_cast<int64_t>(seconds));
    }
    return *this;
}

Request& Request::operator>>(IVariant& v) {
    readVariant(v);
    return *this;
}

void Request::writeVariant(const IVariant& v) {
    DepthZero depth(m_depth);
    switch (v.type()) {
    case IVariant::kNull:
        writeScalar(kNull, nullptr, 0);
        break;
    case IVariant::kBool:
        *this << v.toBool();
        break;
    case IVariant::kChar:
        *this << static_cast<unsigned char>(v.toChar());
        break;
    case IVariant::kInt16:
        *this << static_cast<unsigned short>(v.toInt16());
        break;
    case IVariant::kInt32:
        *this << v.toInt32();
        break;
    case IVariant::kDouble: {
        const double d = v.toDouble();
        writeScalar(kDouble, &d, 8);
        break;
    }
    case IVariant::kString:
        *this << static_cast<const std::string&>(v.toStringRef());
        break;
    case IVariant::kTime:
        *this << v.toITime();
        break;
    case IVariant::kDate: {
        const IDate date = v.toIDate();
        // Days since IDate::comEpoch with the time of day as a fraction: two days after it, at
        // 43200 seconds, gives 2.5.
        const double days = double(date.dayNumber()) + date.seconds() / 86400.0 - double(IDate::comEpoch);
        writeScalar(kDate, &days, 8);
        break;
    }
    case IVariant::kBlob:
        *this << v.toBlobRef();
        break;
    case IVariant::kFloat32: {
        const float f = v.toFloat32();
        writeScalar(kFloat, &f, 4);
        break;
    }
    case IVariant::kDictionary: {
        NestingLevel level(m_nesting, false);
        // The variant may hold a null dictionary. It is written as a map with no entries, so it
        // reads back as an empty dictionary and not as null.
        const CountedPointer<VDictionary> dictionary = v.toVDictionary();
        if (dictionary)
            *this << static_cast<const VDictionary::base_type&>(*dictionary);
        else
            writeCount(kMap, 0);
        break;
    }
    case IVariant::kArray: {
        NestingLevel level(m_nesting, false);
        *this << v.toVArray();
        break;
    }
    case IVariant::kInt64:
        *this << static_cast<unsigned long long>(v.toInt64());
        break;
    default:
        throw IException(IException::kNetBadType, "Unknown variant type in Request streaming operator<<.");
    }
}

void Request::readVariant(IVariant& v) {
    DepthZero depth(m_depth);
    // The tag is only looked at here; the read inside the branch consumes it. Each branch changes
    // v only once its value is complete, so an exception midway leaves v as it was.
    switch (nextType()) {
    case kLongLong: {
        unsigned long long x;
        *this >> x;
        // The wire type is unsigned; the cast gives a negative value its sign back, so all bits
        // set becomes -1.
        v = IVariant(static_cast<long long>(x));
        break;
    }
    case kLong: {
        int x;
        *this >> x;
        v = IVariant(x);
        break;
    }
    case kShort: {
        unsigned short x;
        *this >> x;
        v = IVariant(static_cast<short>(x));
        break;
    }
    case kChar: {
        unsigned char x;
        *this >> x;
        // Bools and characters share the kChar tag, and writeVariant() sends a bool as 0 or 1.
        // Those two values become bools here, also when a character was written.
        if (x <= 1)
            v = IVariant(x == 1);
        else
            v = IVariant(static_cast<char>(x));
        break;
    }
    case kFloat: {
        float f;
        readScalar(kFloat, &f, 4);
        v = IVariant(f);
        break;
    }
    case kDouble: {
        double d;
        readScalar(kDouble, &d, 8);
        v = IVariant(d);
        break;
    }
    case kString: {
        auto* text = new QXString<char>;
        IVariant holder(text); // owns the text, also when the read fails
        readBytes(kString, *text);
        v = std::move(holder);
        break;
    }
    case kBlob: {
        auto* blob = new ByteString;
        IVariant holder(blob);
        readBytes(kBlob, *blob);
        v = std::move(holder);
        break;
    }
    case kVector: {
        NestingLevel level(m_nesting, true);
        IVariant array(new IVariant::VArray);
        IVariant::VArray& elements = array.toVArray();
        const uint32_t count = readCount(kVector);
        elements.reserve(Storage::reserveFor(count, sizeof(IVariant)));
        SequenceScope inside(*this);
        for (uint32_t i = 0; i < count; ++i) {
            // Filled in place: a nested array grows storage of its own, so the reference to this
            // element stays valid through the recursive call.
            elements.emplace_back();
            readVariant(elements.back());
        }
        v = std::move(array);
        break;
    }
    case kMap: {
        NestingLevel level(m_nesting, true);
        CountedPointer<VDictionary> dictionary(new VDictionary);
        const uint32_t count = readCount(kMap);
        for (uint32_t i = 0; i < count; ++i) {
            QXString<char> key;
            *this >> key;
            IVariant value;
            readVariant(value);
            dictionary->emplace(std::move(key), std::move(value));
        }
        v = IVariant(dictionary);
        break;
    }
    case kNull:
        // A null is just its tag, and nextType() has already found that byte, so no need() is
        // required.
        ++m_buffer.m_position;
        v.clear();
        break;
    case kDate: {
        double days;
        readScalar(kDate, &days, 8);
        v = IVariant(IDate(days));
        break;
    }
    case kTime: {
        ITime time(int64_t(0));
        *this >> time;
        v = IVariant(time);
        break;
    }
    default:
        throw IException(IException::kNetBadType, "Unknown variant type in Request streaming operator>>.");
    }
}

// ---- Exceptions ----

void Request::setException(const IException& e) {
    // The tag stands alone, without a payload, and lets getException() tell an error from other
    // content. Code and message follow as ordinary values and must be read in that order.
    copyFrom(nullptr, kException, 0);
    *this << static_cast<int>(e.code());
    *this << static_cast<const std::string&>(e.message());
}

IException Request::getException() {
    // A missing exception is reported by returning one, not by throwing, and the position stays
    // where it was.
    if (nextType() != kException)
        return IException(IException::kGeneral, "No exception in Request, but getException called.");
    ++m_buffer.m_position;
    int code;
    *this >> code;
    QXString<char> message;
    *this >> message;
    return IException(static_cast<IException::Code>(code), message);
}

// ---- Header and buffer ----

void Request::computeHeader() {
    const uint64_t headerLength = uint64_t(cm_hdrSize) + m_interface.size() + m_command.size();
    if (headerLength > UINT32_MAX - 4)
        throwTooLarge();
    m_headerLength = static_cast<uint32_t>(headerLength);
    ByteString& bytes = m_buffer.m_buffer;
    // Everything in the buffer is dropped, values included, and resize() zeroes the header before
    // its fields are set. Byte 2 names the order in which this machine stores the integers: the
    // total at 4, the name lengths at 8 and 12.
    bytes.clear();
    bytes.resize(cm_hdrSize);
    bytes[0] = cm_magicFirst;
    bytes[1] = cm_magicPlain;
    bytes[2] = static_cast<unsigned char>(ByteOrder::sm_hostByteOrder);
    bytes[3] = m_replyExpected ? 1 : 0;
    // Provisional: it counts header and names alone until makeHeaderFinal() stores the full size.
    storeU32(&bytes[4], m_headerLength);
    storeU32(&bytes[8], static_cast<uint32_t>(m_interface.size()));
    storeU32(&bytes[12], static_cast<uint32_t>(m_command.size()));
    bytes.append(reinterpret_cast<const unsigned char*>(m_interface.data()), m_interface.size());
    bytes.append(reinterpret_cast<const unsigned char*>(m_command.data()), m_command.size());
    m_buffer.m_position = m_headerLength;
}

void Request::makeHeaderFinal(bool replyExpected) {
    // A message is closed once. A later call changes nothing, not even the reply flag, so the
    // first caller's choice stands.
    if (m_finalised)
        return;
    // A buffer left shorter than a header by a failed parse becomes an empty message first.
    if (m_buffer.m_buffer.size() < cm_hdrSize)
        computeHeader();
    const unsigned char end[4] = {kEnd, 'E', 'N', 'D'};
    if (uint64_t(m_buffer.m_buffer.size()) + sizeof end > UINT32_MAX)
        throwTooLarge();
    // The marker is appended before the size is taken, so the total at byte 4 counts it: 40 bytes
    // of header and values are announced as 44.
    m_buffer.Write(end, sizeof end);
    m_finalised = true;
    m_replyExpected = replyExpected;
    ByteString& bytes = m_buffer.m_buffer;
    bytes[3] = replyExpected ? 1 : 0;
    storeU32(&bytes[4], static_cast<uint32_t>(bytes.size()));
    // The position now points at the header; rewind() takes it to the first value.
    m_buffer.m_position = 0;
}

void Request::reset() {
    m_finalised = false;
    // The new header is written in this machine's order, so an earlier sender's order must not
    // linger and cause swaps. Names, connection and reply flag are kept.
    m_senderOrder = ByteOrder::sm_hostByteOrder;
    computeHeader();
}

void Request::rewind() {
    if (m_headerLength != 0 && m_headerLength <= m_buffer.m_buffer.size())
        m_buffer.m_position = m_headerLength;
}

void Request::rawData(ByteCopy& out) {
    // Expects no reply unless the message was finalised earlier with that flag. The view points
    // into m_buffer, so it holds only until the buffer changes or the request is destroyed.
    makeHeaderFinal(false);
    out.referenceData(m_buffer.m_buffer.data(), static_cast<unsigned>(m_buffer.m_buffer.size()));
}

void Request::construct(const MemStorage& storage, const ByteOrder& order) {
    m_buffer.m_buffer = storage.m_buffer;
    m_buffer.m_position = 0;
    m_byteOrder = order;
    m_finalised = false;
    parseMessageHeader();
}

void Request::swapMemory(MemStorage& storage, const ByteOrder& order) {
    // The caller's storage receives this request's former buffer and position, and keeps them even
    // if the parse below throws.
    m_buffer.m_buffer.swap(storage.m_buffer);
    std::swap(m_buffer.m_position, storage.m_position);
    m_byteOrder = order;
    m_finalised = false;
    parseMessageHeader();
}

void Request::overwrite(uint64_t offset, const void* data, uint32_t length) {
    ByteString& bytes = m_buffer.m_buffer;
    // The first test keeps the subtraction from wrapping. With 100 bytes and offset 98, 2 bytes
    // may be written and a length of 4 throws; the message cannot grow here.
    if (offset > bytes.size() || length > bytes.size() - offset)
        throw IException(IException::kNet, "Request::overwrite past the end of the message");
    std::memcpy(bytes.data() + offset, data, length);
}

const Endpoint& Request::address() const {
    return m_connection ? m_connection->address() : m_address;
}

// Needs just the first cm_hdrSize bytes and returns the announced total, header included, so the
// size can be known before the rest is there. The names and m_secure are left to
// parseMessageHeader().
uint32_t Request::parseConstantHeader() {
    const ByteString& bytes = m_buffer.m_buffer;
    if (bytes.size() < cm_hdrSize)
        throw IException(IException::kNet, "Invalid size specified for header - too small.");
    // Byte 2 is the sender's order, 0 or 1; anything else is no header of this protocol.
    if (bytes[0] != cm_magicFirst || (bytes[1] != cm_magicPlain && bytes[1] != cm_magicEncrypted) ||
        bytes[2] > 1)
        throw IException(IException::kNet, "Not valid header on incoming request.");
    m_senderOrder = bytes[2] == 0 ? ByteOrder::BigEndian : ByteOrder::LittleEndian;
    m_replyExpected = bytes[3] != 0;
    uint32_t total = loadU32(&bytes[4]);
    if (swapNeeded())
        total = __builtin_bswap32(total);
    if (total < cm_hdrSize)
        throw IException(IException::kNet, "Message size specified is invalid!!!");
    if (total > sm_maxMessageSize) {
        QX_LOG(AppLog::kError, "Net", "Request", "parseConstantHeader",
               "Maximum Message Size (" << sm_maxMessageSize << " bytes) is too small for Request of "
                                        << total << " bytes");
        throwTooLarge();
    }
    return total;
}

void Request::parseMessageHeader() {
    ByteString& bytes = m_buffer.m_buffer;
    if (bytes.size() < cm_hdrSize)
        throw IException(IException::kNet, "Invalid size specified for header - too small.");
    if (bytes[0] != cm_magicFirst || (bytes[1] != cm_magicPlain && bytes[1] != cm_magicEncrypted) ||
        bytes[2] > 1)
        throw IException(IException::kNet, "Not valid header on incoming request.");
    m_senderOrder = bytes[2] == 0 ? ByteOrder::BigEndian : ByteOrder::LittleEndian;
    m_replyExpected = bytes[3] != 0;
    m_secure = bytes[1] == cm_magicEncrypted;
    if (m_secure) {
        // Only the channel cipher agreed on the connection can read it; without one the message is refused.
        if (!m_connection)
            throw IException(IException::kNetNotSecure, "not a secure connection");
        ASecureConnectionAlgorithm* algorithm = m_connection->algorithm();
        ByteString plain;
        // Everything behind the outer header is one encrypted message with a header of its own, as
        // encryptedForm() builds it.
        algorithm->decrypt(bytes.data() + cm_hdrSize, static_cast<unsigned>(bytes.size() - cm_hdrSize),
                           plain);
        if (plain.size() < cm_hdrSize)
            throw IException(IException::kNet, "Invalid size specified for header - too small.");
        // The inner header gives the name lengths; the order and the reply flag stay the outer header's.
        bytes.swap(plain);
    }
    uint32_t interfaceLength = loadU32(&bytes[8]);
    uint32_t commandLength = loadU32(&bytes[12]);
    if (swapNeeded()) {
        interfaceLength = __builtin_bswap32(interfaceLength);
        commandLength = __builtin_bswap32(commandLength);
    }
    if (interfaceLength > cm_maxNameSize)
        throw IException(IException::kNet, "Maximum interface size exceeded!!!");
    if (commandLength > cm_maxNameSize)
        throw IException(IException::kNet, "Maximum command size exceeded!!!");
    // Set before need(), which counts from the position: the names have to fit behind the fixed
    // header. Their lengths are added in 64 bits so that the sum cannot wrap.
    m_buffer.m_position = cm_hdrSize;
    need(uint64_t(interfaceLength) + commandLength);
    const char* names = reinterpret_cast<const char*>(bytes.data() + cm_hdrSize);
    m_interface.assign(names, interfaceLength);
    m_command.assign(names + interfaceLength, commandLength);
    m_headerLength = cm_hdrSize + interfaceLength + commandLength;
    m_buffer.m_position = m_headerLength;
}

void Request::encryptedForm(ASecureConnectionAlgorithm& algorithm, ByteString& out) {
    // An open message is finalised with the flag it already has, because the whole plain message,
    // header and end marker included, is what gets encrypted.
    if (!m_finalised)
        makeHeaderFinal(m_replyExpected);
    const ByteString& plain = m_buffer.m_buffer;
    // The name lengths at 8 and 12 stay 0 in the outer header; the real ones travel in the
    // encrypted part.
    out.assign(cm_hdrSize, 0);
    out[0] = cm_magicFirst;
    out[1] = cm_magicEncrypted;
    out[2] = static_cast<unsigned char>(ByteOrder::sm_hostByteOrder);
    out[3] = m_replyExpected ? 1 : 0;
    algorithm.encrypt(plain.data(), static_cast<unsigned>(plain.size()), out);
    if (out.size() > UINT32_MAX)
        throwTooLarge();
    // Stored last because the total is not known until the cipher has written its output.
    storeU32(&out[4], static_cast<uint32_t>(out.size()));
}
