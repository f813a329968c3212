/*
 * Turns typed values into bytes and back on top of the Write and Read that a back end supplies.
 * The insertion operators reduce a value to fixed-width or compact integers and raw bytes; the
 * extraction operators undo the same steps, fetching through take or copying from a window the
 * back end lent. Variants, maps and arrays recurse through these operators and share one nesting
 * count. Reader and writer must agree on the compact flag, the byte order and the sequence of
 * types, since only a variant carries a tag saying what follows.
 */
#include "Utils/Storage/Storage.h"

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "Utils/System/IDate.h"
#include "Utils/Values/IException.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/VDictionary.h"

namespace {

const char* const kBadTag = "default case: unexpected IVariant::type() in Storage stream operator";

// Reads a T and makes the variant hold it.
template <class T> void readAs(Storage& s, IVariant& v) {
    // The value is read completely before the variant is assigned, so a read that throws leaves
    // the variant as it was.
    T value;
    s >> value;
    v = IVariant(value);
}

} // namespace

// Counts one array or dictionary body being written or read for as long as it lives.
class StorageNesting {
public:
    explicit StorageNesting(Storage& s) : m_storage(s) {
        // The test comes before the increment because a constructor that throws gets no destructor
        // call; the count then still equals the number of live guards. In compact form one nested
        // array costs only a tag byte and a count byte, so without this limit a short damaged
        // stream could recurse until the stack runs out.
        if (m_storage.m_nesting >= Storage::kMaxNesting)
            throw IException(IException::kGeneral,
                             "Storage: arrays and dictionaries nested deeper than 64 levels");
        ++m_storage.m_nesting;
    }
    ~StorageNesting() { --m_storage.m_nesting; }
    StorageNesting(const StorageNesting&) = delete;
    StorageNesting& operator=(const StorageNesting&) = delete;

private:
    Storage& m_storage;
};

Storage::Storage(bool writeMode, bool compactInts)
    : m_maxStringLength(kDefaultMaxStringLength), m_compactInts(compactInts), m_writeMode(writeMode),
      m_hostOrder(ByteOrder::sm_hostByteOrder), m_streamOrder(ByteOrder::LittleEndian) {}

Storage::~Storage() = default;

uint64_t Storage::Remaining() {
    // The answer of a back end that cannot tell what is left; readBytesInto then takes a long
    // value in pieces instead of allocating its stated length at once.
    return kUnknownRemaining;
}

void Storage::swapBytes(bool swap) noexcept {
    // The argument is relative to the host: true selects big-endian on a little-endian machine and
    // little-endian on a big-endian one, so the same call gives different streams on the two.
    const ByteOrder::Endian host = m_hostOrder.order();
    if (swap)
        m_streamOrder = host == ByteOrder::BigEndian ? ByteOrder::LittleEndian : ByteOrder::BigEndian;
    else
        m_streamOrder = host;
}

// Fixed-width values: the host's bytes, reversed when the stream order differs (the same as converting
// through m_hostOrder, without a call per value).

template <class T> void Storage::writeFixed(T v) {
    if (swapBytes())
        v = ByteOrder::reversed(v);
    Write(&v, sizeof v);
}

template <class T> T Storage::readFixed() {
    T v;
    take(&v, sizeof v);
    return swapBytes() ? ByteOrder::reversed(v) : v;
}

void Storage::writeLength(size_t length) {
    // Tested before anything is written, so a refused length leaves the stream unchanged. The
    // length itself goes out as an unsigned int and follows the compact flag: 5 takes one byte,
    // 300 takes three.
    if (length > UINT32_MAX)
        throw IException(IException::kInvalidArgument, "Storage: a length over 4294967295 cannot be stored");
    *this << static_cast<unsigned int>(length);
}

void Storage::writeAll(const void* data, uint64_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (length > 0) {
        // Write takes an unsigned int count, so larger data goes out in pieces of 1 GiB: 2.5 GiB
        // becomes two full pieces and one half.
        const unsigned int piece = length > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(length);
        Write(p, piece);
        p += piece;
        length -= piece;
    }
}

Storage& Storage::operator<<(unsigned char v) {
    Write(&v, 1);
    return *this;
}

Storage& Storage::operator<<(bool v) {
    return *this << static_cast<unsigned char>(v ? 1 : 0);
}

Storage& Storage::operator<<(unsigned short v) {
    writeFixed<uint16_t>(v);
    return *this;
}

// Compact integers: one byte holding the value, or a marker byte followed by the value in 2, 4 or 8 bytes in
// the stream order. The whole number goes to the back end in one Write.

template <class T> void Storage::writeMarked(unsigned char marker, T v) {
    unsigned char buf[1 + sizeof(T)];
    buf[0] = marker;
    if (swapBytes())
        v = ByteOrder::reversed(v);
    // Copied rather than stored through a T pointer, because buf + 1 need not be aligned for T.
    std::memcpy(buf + 1, &v, sizeof v);
    Write(buf, sizeof buf);
}

Storage& Storage::operator<<(unsigned int v) {
    // Bytes 0xFE and 0xFF are markers, so 253 is the largest value held in one byte. In
    // little-endian order 253 is FD, 254 is FE FE 00 and 65535 is FF FF FF 00 00.
    if (!m_compactInts)
        writeFixed<uint32_t>(v);
    else if (v <= 253)
        *this << static_cast<unsigned char>(v);
    else if (v <= 65534)
        writeMarked<uint16_t>(0xFE, static_cast<uint16_t>(v));
    else
        writeMarked<uint32_t>(0xFF, v);
    return *this;
}

Storage& Storage::operator<<(int v) {
    // The markers 0x7E and 0x7F are the bytes of 126 and 127, so the one-byte form stops at 125.
    // Negative values use the upper half: -1 is FF and -126 is 82, while -127 becomes 7E 81 FF in
    // little-endian order.
    if (!m_compactInts)
        writeFixed<uint32_t>(static_cast<uint32_t>(v));
    else if (v >= -126 && v <= 125)
        *this << static_cast<unsigned char>(v);
    else if (v >= -32766 && v <= 32766)
        writeMarked<uint16_t>(0x7E, static_cast<uint16_t>(v));
    else
        writeMarked<uint32_t>(0x7F, static_cast<uint32_t>(v));
    return *this;
}

Storage& Storage::operator<<(unsigned long long v) {
    // Three markers are needed here, so the one-byte form stops at 252 and the encoding is not
    // that of unsigned int: 253 is the single byte FD there but FD FD 00 here. Changing a field
    // between the two types changes the stream format.
    if (!m_compactInts)
        writeFixed<uint64_t>(v);
    else if (v <= 252)
        *this << static_cast<unsigned char>(v);
    else if (v <= 65534)
        writeMarked<uint16_t>(0xFD, static_cast<uint16_t>(v));
    else if (v <= 4294967294u)
        writeMarked<uint32_t>(0xFE, static_cast<uint32_t>(v));
    else
        writeMarked<uint64_t>(0xFF, v);
    return *this;
}

Storage& Storage::operator<<(long long v) {
    // The one-byte form ends at 124, against 125 for int. The value 125 is written as 7D 7D 00;
    // read as an int it would give 125 from the first byte and leave two bytes behind, putting
    // later reads out of step.
    if (!m_compactInts)
        writeFixed<uint64_t>(static_cast<uint64_t>(v));
    else if (v >= -125 && v <= 124)
        *this << static_cast<unsigned char>(v);
    else if (v >= -32766 && v <= 32766)
        writeMarked<uint16_t>(0x7D, static_cast<uint16_t>(v));
    else if (v >= -2147483646 && v <= 2147483646)
        writeMarked<uint32_t>(0x7E, static_cast<uint32_t>(v));
    else
        writeMarked<uint64_t>(0x7F, static_cast<uint64_t>(v));
    return *this;
}

Storage& Storage::operator<<(float v) {
    // The bit pattern travels as an integer, so it can be byte-swapped without passing through a
    // float, and it is never made compact.
    writeFixed<uint32_t>(std::bit_cast<uint32_t>(v));
    return *this;
}

Storage& Storage::operator<<(double v) {
    writeFixed<uint64_t>(std::bit_cast<uint64_t>(v));
    return *this;
}

Storage& Storage::operator<<(const char* v) {
    // Null is stored as length 0 and so reads back as an empty string. The text ends at its first
    // zero byte, whereas the QXString overload below writes size() bytes, zeros included.
    const size_t length = v ? std::strlen(v) : 0;
    writeLength(length);
    if (length > 0)
        Write(v, static_cast<unsigned int>(length));
    return *this;
}

Storage& Storage::operator<<(const QXString<char>& v) {
    writeLength(v.size());
    if (!v.empty())
        Write(v.data(), static_cast<unsigned int>(v.size()));
    return *this;
}

Storage& Storage::operator<<(const QXString<wchar_t>& v) {
    // UTF-16: a character above U+FFFF is written as its two surrogate halves, and the count is of units.
    std::vector<uint16_t> units;
    // The units are collected first because the count precedes them in the stream and is known
    // only once the characters above U+FFFF have been split. They are swapped as they are added,
    // so the array can be written as raw bytes.
    units.reserve(v.size());
    const bool swap = swapBytes();
    auto put = [&](uint32_t unit) {
        const auto u = static_cast<uint16_t>(unit);
        units.push_back(swap ? ByteOrder::reversed(u) : u);
    };
    for (wchar_t c : v) {
        const auto code = static_cast<uint32_t>(c);
        if (code > 0xFFFF && code <= 0x10FFFF) {
            // For U+1F600 the offset is 0xF600: its upper bits, 0x3D, give D83D and its low ten
            // bits, 0x200, give DE00.
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            put(code & 0xFFFF); // codes beyond Unicode keep their low 16 bits
        }
    }
    writeLength(units.size());
    if (!units.empty())
        writeAll(units.data(), static_cast<uint64_t>(units.size()) * 2);
    return *this;
}

void Storage::WriteSig(unsigned int sig) {
    // The high byte goes first whatever the stream order or compact flag: 0x41424344 is written as
    // 41 42 43 44. ReadSig rebuilds the number by the same shifts, so neither setting affects a
    // signature.
    const unsigned char buf[4] = {static_cast<unsigned char>(sig >> 24),
                                  static_cast<unsigned char>(sig >> 16), static_cast<unsigned char>(sig >> 8),
                                  static_cast<unsigned char>(sig)};
    Write(buf, 4);
}

unsigned int Storage::ReadSig() {
    unsigned char buf[4];
    take(buf, 4);
    return (static_cast<unsigned int>(buf[0]) << 24) | (static_cast<unsigned int>(buf[1]) << 16) |
           (static_cast<unsigned int>(buf[2]) << 8) | buf[3];
}

unsigned int Storage::ReadColor() {
    // Read as an ordinary unsigned int, so unlike a signature a color follows the compact flag and
    // the stream order.
    unsigned int color;
    *this >> color;
    return color;
}

Storage& Storage::operator>>(unsigned char& v) {
    take(&v, 1);
    return *this;
}

Storage& Storage::operator>>(char& v) {
    take(&v, 1);
    return *this;
}

Storage& Storage::operator>>(bool& v) {
    // Read into a byte first, because a bool object must not hold a byte other than 0 or 1; a
    // nonzero byte counts as true.
    unsigned char b;
    take(&b, 1);
    v = b != 0;
    return *this;
}

Storage& Storage::operator>>(unsigned short& v) {
    v = readFixed<uint16_t>();
    return *this;
}

Storage& Storage::operator>>(short& v) {
    v = static_cast<short>(readFixed<uint16_t>());
    return *this;
}

Storage& Storage::operator>>(unsigned int& v) {
    if (!m_compactInts) {
        v = readFixed<uint32_t>();
        return *this;
    }
    unsigned char b;
    take(&b, 1);
    // The first byte is either the value or the width of what follows: FE 2C 01 in little-endian
    // order gives 300.
    if (b <= 0xFD)
        v = b;
    else if (b == 0xFE)
        v = readFixed<uint16_t>();
    else
        v = readFixed<uint32_t>();
    return *this;
}

Storage& Storage::operator>>(int& v) {
    if (!m_compactInts) {
        v = static_cast<int32_t>(readFixed<uint32_t>());
        return *this;
    }
    signed char b;
    take(&b, 1);
    // As a signed char, bytes 80 to FF are negative and pass this test as values, which leaves
    // only 7E and 7F as markers. The cast to int16_t below restores the sign: 81 FF is 0xFF81,
    // which would be 65409 without it and is -127 with it.
    if (b <= 125)
        v = b;
    else if (b == 0x7E)
        v = static_cast<int16_t>(readFixed<uint16_t>());
    else
        v = static_cast<int32_t>(readFixed<uint32_t>());
    return *this;
}

Storage& Storage::operator>>(unsigned long long& v) {
    if (!m_compactInts) {
        v = readFixed<uint64_t>();
        return *this;
    }
    unsigned char b;
    take(&b, 1);
    if (b <= 0xFC)
        v = b;
    else if (b == 0xFD)
        v = readFixed<uint16_t>();
    else if (b == 0xFE)
        v = readFixed<uint32_t>();
    else
        v = readFixed<uint64_t>();
    return *this;
}

Storage& Storage::operator>>(long long& v) {
    if (!m_compactInts) {
        v = static_cast<int64_t>(readFixed<uint64_t>());
        return *this;
    }
    signed char b;
    take(&b, 1);
    // The markers are those of the long long writer, one lower than for int. The narrower forms
    // are cast to their signed type before widening: -40000 arrives as 0xFFFF63C0 and would
    // otherwise become 4294927296.
    if (b <= 124)
        v = b;
    else if (b == 0x7D)
        v = static_cast<int16_t>(readFixed<uint16_t>());
    else if (b == 0x7E)
        v = static_cast<int32_t>(readFixed<uint32_t>());
    else
        v = static_cast<int64_t>(readFixed<uint64_t>());
    return *this;
}

Storage& Storage::operator>>(unsigned long& v) {
    // The value is taken in the 64-bit encoding, whose markers differ from those of unsigned int,
    // so it must have been written in that form.
    unsigned long long w;
    *this >> w;
    v = w;
    return *this;
}

Storage& Storage::operator>>(long& v) {
    long long w;
    *this >> w;
    v = w;
    return *this;
}

Storage& Storage::operator>>(float& v) {
    v = std::bit_cast<float>(readFixed<uint32_t>());
    return *this;
}

Storage& Storage::operator>>(double& v) {
    v = std::bit_cast<double>(readFixed<uint64_t>());
    return *this;
}

template <class Bytes> void Storage::readBytesInto(Bytes& out, uint64_t length) {
    using Char = typename Bytes::value_type;
    if (m_window != nullptr) {
        // Straight from the lent bytes when they hold the whole value.
        const uint64_t position = *m_windowPosition;
        const size_t size = m_window->size();
        // Comparing the position first keeps the unsigned subtraction from wrapping. If the window
        // holds only part of the value, nothing is consumed here and the paths below fetch all of
        // it. The position moves after the copy, so a failed allocation loses no bytes.
        if (position <= size && length <= size - position) {
            out.assign(reinterpret_cast<const Char*>(m_window->data() + position),
                       static_cast<size_t>(length));
            *m_windowPosition = position + length;
            return;
        }
    }
    uint64_t remaining = 0;
    // Remaining is asked only for lengths over kReadChunk, so short strings do not pay for the
    // lookup.
    if (length > kReadChunk)
        remaining = Remaining();
    // The whole length is allocated at once only when it is small or the stream confirms that it
    // holds that many bytes. kUnknownRemaining is ruled out by name, since it is a marker and not
    // a count to compare with.
    if (length <= kReadChunk || (remaining != kUnknownRemaining && length <= remaining)) {
        out.resize(length);
        auto* p = reinterpret_cast<unsigned char*>(out.data());
        while (length > 0) {
            const unsigned int piece = length > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(length);
            take(p, piece);
            p += piece;
            length -= piece;
        }
        return;
    }
    // The stream cannot back the length, or cannot tell: take it piece by piece as it arrives, so that a
    // damaged length costs no more memory than the bytes actually there.
    out.clear();
    uint64_t done = 0;
    while (done < length) {
        const uint64_t piece = length - done < kReadChunk ? length - done : kReadChunk;
        // The output grows by one piece before each take, so if the stream ends early its size
        // exceeds the bytes read by at most kReadChunk.
        out.resize(done + piece);
        take(reinterpret_cast<unsigned char*>(out.data()) + done, static_cast<unsigned int>(piece));
        done += piece;
    }
}

void Storage::readBytes(QXString<char>& out, uint64_t length) {
    readBytesInto(out, length);
}

void Storage::readBytes(ByteString& out, uint64_t length) {
    readBytesInto(out, length);
}

Storage& Storage::operator>>(QXString<char>& v) {
    unsigned int length;
    *this >> length;
    // The limit is checked before any memory is taken for the text, but the length has already
    // been consumed, so a caller that catches this finds the stream just after it. Writing has no
    // such check: a string over the reader's limit can be stored and then refused here.
    if (length > m_maxStringLength) {
        QXString<char> message;
        message.sprintf(96, "Storage::operator>>(String&) overflow (%u > %u)", length, m_maxStringLength);
        throw IException(IException::kGeneral, message);
    }
    readBytes(v, length);
    return *this;
}

Storage& Storage::operator>>(QXString<wchar_t>& v) {
    unsigned int count;
    *this >> count;
    if (count > m_maxStringLength) {
        QXString<char> message;
        message.sprintf(96, "Storage::operator>>(WString&) overflow (%u > %u)", count, m_maxStringLength);
        throw IException(IException::kGeneral, message);
    }
    ByteString raw;
    // The count is of UTF-16 units, two bytes each. It is widened before doubling, as 0x80000000 *
    // 2 would be 0 in 32 bits.
    readBytes(raw, static_cast<uint64_t>(count) * 2);
    v.clear();
    v.reserve(count);
    const bool swap = swapBytes();
    auto unitAt = [&](size_t i) {
        uint16_t unit;
        std::memcpy(&unit, raw.data() + 2 * i, 2);
        return swap ? ByteOrder::reversed(unit) : unit;
    };
    // UTF-16: a first surrogate half followed by a second is one character; a half alone stays as it is.
    for (size_t i = 0; i < count; ++i) {
        const uint32_t unit = unitAt(i);
        // The test of i + 1 keeps unitAt inside `raw` when the last unit is a first half; that
        // half is then stored alone.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
            const uint32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600. The extra step
                // of i below skips the second half, already used.
                v.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                ++i;
                continue;
            }
        }
        v.push_back(static_cast<wchar_t>(unit));
    }
    return *this;
}

// Tagged values.

Storage& operator<<(Storage& s, const IVariant& v) {
    // The tag selects the branch of the reading operator, so each case must write the type that
    // the same case there reads: kInt32 as int and kInt64 as long long, whose compact forms
    // differ.
    const IVariant::IVariantType tag = v.type();
    s << static_cast<unsigned char>(tag);
    switch (tag) {
    case IVariant::kNull:
        break;
    case IVariant::kBool:
        s << v.toBool();
        break;
    case IVariant::kChar:
        s << v.toChar();
        break;
    case IVariant::kInt16:
        s << static_cast<short>(v.toInt16());
        break;
    case IVariant::kInt32:
        s << static_cast<int>(v.toInt32());
        break;
    case IVariant::kDouble:
        s << v.toDouble();
        break;
    case IVariant::kString:
    case IVariant::kUnstr:
        s << v.toStringRef();
        break;
    case IVariant::kTime:
        s << static_cast<unsigned int>(v.toITime().seconds());
        break;
    case IVariant::kDate:
        s << v.toIDate().serial();
        break;
    case IVariant::kBlob: {
        const ByteString& blob = v.toBlobRef();
        s.writeLength(blob.size());
        if (!blob.empty())
            s.Write(blob.data(), static_cast<unsigned int>(blob.size()));
        break;
    }
    case IVariant::kFloat32:
        s << v.toFloat32();
        break;
    case IVariant::kDictionary: {
        const CountedPointer<VDictionary> dict = v.toVDictionary();
        if (dict) {
            // The cast selects the map overload, which opens its own nesting level. The branch for
            // no dictionary opens one itself, so it meets the same depth limit as the empty
            // dictionary that is read back.
            s << static_cast<const std::map<QXString<char>, IVariant>&>(*dict);
        } else {
            StorageNesting nested(s);
            s << 0u; // a holder of no dictionary is stored as an empty one
        }
        break;
    }
    case IVariant::kArray: {
        StorageNesting nested(s);
        const IVariant::VArray& array = v.toVArray();
        s.writeLength(array.size());
        for (const IVariant& element : array)
            s << element;
        break;
    }
    case IVariant::kInt64:
        s << static_cast<long long>(v.toInt64());
        break;
    default:
        throw IException(IException::kInvalidArgument, kBadTag);
    }
    return s;
}

Storage& operator>>(Storage& s, IVariant& v) {
    // The variant is replaced only once its new value has been read in full, except for an array,
    // which is filled in place and may be left partly read when a read throws.
    unsigned char tag;
    s >> tag;
    switch (tag) {
    case IVariant::kNull:
        v.clear();
        break;
    case IVariant::kBool:
        readAs<bool>(s, v);
        break;
    case IVariant::kChar:
        readAs<char>(s, v);
        break;
    case IVariant::kInt16:
        readAs<short>(s, v);
        break;
    case IVariant::kInt32:
        readAs<int>(s, v);
        break;
    case IVariant::kDouble:
        readAs<double>(s, v);
        break;
    case IVariant::kString: {
        // The unique_ptr frees the string if reading it throws; release then hands it to the
        // variant.
        auto text = std::make_unique<QXString<char>>();
        s >> *text;
        v = IVariant(text.release());
        break;
    }
    case IVariant::kTime: {
        unsigned int seconds;
        s >> seconds;
        v = IVariant(ITime(static_cast<int64_t>(seconds)));
        break;
    }
    case IVariant::kDate: {
        double serial;
        s >> serial;
        v = IVariant(IDate(serial));
        break;
    }
    case IVariant::kUnstr: {
        QXString<char> text;
        s >> text;
        v = IVariant(UniqueString::Get(text));
        break;
    }
    case IVariant::kBlob: {
        unsigned int length;
        s >> length;
        auto blob = std::make_unique<ByteString>();
        // m_maxStringLength is not applied to blobs; for a damaged length only the piecewise
        // reading in readBytes holds back the allocation.
        s.readBytes(*blob, length);
        v = IVariant(blob.release());
        break;
    }
    case IVariant::kFloat32:
        readAs<float>(s, v);
        break;
    case IVariant::kDictionary: {
        // A fresh dictionary is filled, so the one the variant held before, which other holders
        // may share, is not changed by the read.
        CountedPointer<VDictionary> dict(new VDictionary);
        s >> static_cast<std::map<QXString<char>, IVariant>&>(*dict);
        v = dict;
        break;
    }
    case IVariant::kArray:
        // The elements are read into the array that the variant becomes; one it already holds is reused.
        if (v.type() != IVariant::kArray)
            v = IVariant(new IVariant::VArray);
        s >> v.toVArray();
        break;
    case IVariant::kInt64:
        readAs<long long>(s, v);
        break;
    default:
        throw IException(IException::kInvalidArgument, kBadTag);
    }
    return s;
}

Storage& operator<<(Storage& s, const std::map<QXString<char>, IVariant>& m) {
    StorageNesting nested(s);
    s.writeLength(m.size());
    // std::map iterates in key order, so the order in which entries were inserted does not affect
    // the bytes.
    for (const auto& [key, value] : m) {
        s << key;
        s << value;
    }
    return s;
}

Storage& operator>>(Storage& s, std::map<QXString<char>, IVariant>& m) {
    StorageNesting nested(s);
    unsigned int count;
    s >> count;
    // No reservation: the map grows by one entry per entry actually read.
    for (unsigned int i = 0; i < count; ++i) {
        QXString<char> key;
        s >> key;
        // The map is not cleared: entries whose keys are not in the stream stay. A key already
        // present, from before or from earlier in the stream, keeps its entry and the later value
        // is read over it.
        s >> m.try_emplace(std::move(key)).first->second;
    }
    return s;
}

Storage& operator>>(Storage& s, std::vector<IVariant>& v) {
    StorageNesting nested(s);
    unsigned int count;
    s >> count;
    // With 5 elements and a count of 3, two are cut and three read over; with 2 elements and a
    // count of 4, two are read over and two appended. The result has exactly `count` elements
    // unless a read throws.
    if (v.size() > count)
        v.resize(count);
    const size_t present = v.size();
    for (size_t i = 0; i < present; ++i)
        s >> v[i];
    if (count > present) {
        // Elements beyond those present are added as they are read, never all at once on the count's word.
        v.reserve(present + Storage::reserveFor(count - present, sizeof(IVariant)));
        while (v.size() < count) {
            v.emplace_back();
            s >> v.back();
        }
    }
    return s;
}
